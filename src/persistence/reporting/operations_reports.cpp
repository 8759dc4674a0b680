/*
 * Builds the statements behind the reports on quotations, deliveries, drivers, returns and damage,
 * payroll, investments, points and customer activity, and runs each through fetch with its bound
 * values and the caller's sink. Values are bound by position, so a value list must keep the order
 * of the $ numbers in its statement, and that order differs between reports. The two delivery
 * reports take their rows from deliveries_of_days and must append the three values of day_values
 * where they told it to look for them. An optional filter reads "column = $n OR $n IS NULL", so a
 * null value switches it off. Each sort ends on an id, so that the row cap cuts ties at the same
 * place every time.
 */
#include "persistence/reporting/operations_reports.hpp"

#include <exception>
#include <string>

#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting::operations {

namespace {

// The live deliveries of the tenant that belong to the days from $2 to $3,
// each with its `day`: its scheduled date, else the business day it was
// created on (most deliveries have no scheduled date) in the zone bound as
// `zone` (db::tenant_business_zone), so one made at 00:30 in Karachi is on
// that Karachi day, not on the UTC day before. The days of those made
// unscheduled are a range of moments, from the first moment of the first day
// (bound as `first`) up to that of the day after the last (`end`), the
// values day_values gives. So the scheduled ones and the others are read
// apart, each half from the desktop's index of it (desktop_indexes.cpp): the
// scheduled by their date, the others by the moment they were made, instead
// of every delivery of the tenant.
std::string deliveries_of_days(db::BackendKind b, std::string_view columns, std::string_view zone,
                               std::string_view first, std::string_view end) {
  // The views are copied because a std::string does not join with a string_view by +. `columns`
  // goes unchanged into both halves, so its names must carry the alias d and include whatever the
  // outer query later joins, filters or shows.
  const std::string c(columns);
  const std::string z(zone);
  const std::string lo(first);
  const std::string hi(end);
  // Ends in AND: each half adds its own test on scheduled_date. One half demands a date and the
  // other demands none, so no delivery is in both and UNION ALL needs no removal of duplicates.
  const std::string own = "FROM deliveries d WHERE d.tenant_id = $1 AND d.deleted_at IS NULL AND ";
  // The scheduled date is compared as text because $2 and $3 are bound as text; year-month-day
  // text sorts in calendar order. created_at is compared bare, as a moment, and converted to the
  // zone only to name the day.
  if (b == db::BackendKind::Postgres)
    return "(SELECT " + c + ", CAST(d.scheduled_date AS TEXT) AS day " + own +
           "d.scheduled_date IS NOT NULL AND CAST(d.scheduled_date AS TEXT) >= $2 AND "
           "CAST(d.scheduled_date AS TEXT) <= $3 UNION ALL SELECT " +
           c + ", CAST(CAST(d.created_at AT TIME ZONE " + z + " AS DATE) AS TEXT) AS day " + own +
           "d.scheduled_date IS NULL AND d.created_at >= " + lo + " AND d.created_at < " + hi + ")";
  // Both sides of the created_at test go through unixepoch, so whole seconds are compared and not
  // two texts that may be written differently. SQLite uses an index on an expression only when the
  // query repeats that expression, so keep the form unixepoch(d.created_at). business_day is no
  // SQLite built-in: the connection must have it registered.
  return "(SELECT " + c + ", d.scheduled_date AS day " + own +
         "d.scheduled_date IS NOT NULL AND d.scheduled_date >= $2 AND d.scheduled_date <= $3 "
         "UNION ALL SELECT " +
         c + ", business_day(unixepoch(d.created_at), " + z + ") AS day " + own +
         "d.scheduled_date IS NULL AND unixepoch(d.created_at) >= unixepoch(" + lo +
         ") AND unixepoch(d.created_at) < unixepoch(" + hi + "))";
}

// The zone, first and end values of deliveries_of_days for the days from
// `from` to `to`.
db::Values day_values(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                      const BusinessDate& to) {
  // One zone serves both bounds and the day shown for each row; with two different zones a
  // delivery could pass the range test and still carry a day outside it.
  const std::string zone = repository_call([&] { return db::tenant_business_zone(db, tenant); });
  // The end is the start of the day after `to` and is itself excluded, so the last day counts in
  // full. For 10 March alone in a zone five hours ahead of UTC, the range runs from 19:00 UTC on
  // the 9th up to, but not including, 19:00 UTC on the 10th.
  return {db::Value::text(zone), db::day_start_value(db.backend(), from, zone),
          db::day_start_value(db.backend(), to.add_days(1), zone)};
}

}  // namespace

// Oldest quotations come first, so the cap drops the latest ones. The customer join does not test
// deleted_at, so a quotation stays listed after its customer is deleted.
std::vector<db::Row> quotation_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                    const BusinessDate& to, std::int64_t cap,
                                    const db::RowSink* sink) {
  return fetch(
      db,
      "SELECT CAST(q.quote_date AS TEXT) AS date, q.quote_number, c.name AS customer_name, "
      "CAST(q.total_amount AS TEXT) AS total_amount, q.status, CASE WHEN q.converted_to_so_id IS "
      "NOT NULL THEN 'yes' ELSE 'no' END AS converted FROM quotations q JOIN customers c ON "
      "c.tenant_id = q.tenant_id AND c.id = q.customer_id WHERE q.tenant_id = $1 AND "
      "q.deleted_at IS NULL AND q.quote_date >= $2 AND q.quote_date <= $3 ORDER BY q.quote_date, "
      "q.quote_number, q.id LIMIT $4",
      {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to), db::Value::i64(cap)},
      sink);
}

// Sorted by the computed day, which is not among the columns returned: a delivery without a
// scheduled date shows a null date yet stands among those of the day it was created. Customer and
// driver are left joins, so a delivery lacking either is still listed.
std::vector<db::Row> delivery_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& to, const std::optional<Uuid>& driver,
                                   const std::optional<Uuid>& location, std::int64_t cap,
                                   const db::RowSink* sink) {
  static const TextPerBackend kSql([](db::BackendKind b) {
    return "SELECT CAST(d.scheduled_date AS TEXT) AS scheduled_date, d.delivery_number, c.name "
           "AS customer_name, drv.name AS driver_name, d.status, d.dispatched_at, d.delivered_at "
           "FROM " +
           deliveries_of_days(b,
                              "d.id, d.tenant_id, d.scheduled_date, d.delivery_number, "
                              "d.customer_id, d.driver_id, d.from_location_id, d.status, "
                              "d.dispatched_at, d.delivered_at",
                              "$7", "$8", "$9") +
           " d LEFT JOIN customers c ON c.tenant_id = d.tenant_id AND c.id = "
           "d.customer_id LEFT JOIN drivers drv ON drv.tenant_id = d.tenant_id AND drv.id = "
           "d.driver_id WHERE (d.driver_id = $5 OR $5 IS NULL) AND (d.from_location_id = $6 OR "
           "$6 IS NULL) ORDER BY d.day, d.delivery_number, d.id LIMIT $4";
  });
  // Six values fill $1 to $6, so the three added next land on $7, $8 and $9, the names given to
  // deliveries_of_days above. A new filter has to shift those names too.
  db::Values values{db::Value::uuid(tenant),       db::Value::text(from.to_text()),
                    db::Value::text(to.to_text()), db::Value::i64(cap),
                    optional_uuid(driver),         optional_uuid(location)};
  for (auto& v : day_values(db, tenant, from, to)) values.push_back(std::move(v));
  return fetch(db, kSql(db.backend()), values, sink);
}

// Lists drivers without deliveries as well, with '0' in both counts. The location filter sits
// inside the grouped subquery for that reason: it narrows what is counted, not which drivers
// appear.
std::vector<db::Row> driver_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                 const BusinessDate& to, const std::optional<Uuid>& location,
                                 std::int64_t cap, const db::RowSink* sink) {
  // The range's deliveries counted per driver first, then every live driver.
  static const TextPerBackend kSql([](db::BackendKind b) {
    // Counts are returned as text but sorted as numbers, so 10 deliveries rank above 9. Grouping
    // before the join gives one row per driver: three deliveries of which two are 'delivered' give
    // '3' and '2'.
    return "SELECT drv.name AS driver_name, drv.vehicle_number, CAST(COALESCE(g.deliveries, 0) "
           "AS TEXT) AS delivery_count, CAST(COALESCE(g.delivered, 0) AS TEXT) AS "
           "completed_count FROM drivers drv LEFT JOIN (SELECT d.driver_id, COUNT(*) AS "
           "deliveries, SUM(CASE WHEN d.status = 'delivered' THEN 1 ELSE 0 END) AS delivered "
           "FROM " +
           deliveries_of_days(b, "d.driver_id, d.status, d.from_location_id", "$6", "$7", "$8") +
           " d WHERE d.driver_id IS NOT NULL AND (d.from_location_id = $5 OR $5 IS NULL) GROUP "
           "BY d.driver_id) g ON g.driver_id = drv.id WHERE drv.tenant_id = $1 AND "
           "drv.deleted_at IS NULL ORDER BY COALESCE(g.deliveries, 0) DESC, drv.name, drv.id "
           "LIMIT $4";
  });
  // There is no driver filter here, so the location is $5 and the day values start at $6, one
  // earlier than in delivery_rows.
  db::Values values{db::Value::uuid(tenant), db::Value::text(from.to_text()),
                    db::Value::text(to.to_text()), db::Value::i64(cap), optional_uuid(location)};
  for (auto& v : day_values(db, tenant, from, to)) values.push_back(std::move(v));
  return fetch(db, kSql(db.backend()), values, sink);
}

// Returns one row per line of a record, not one per record: a purchase return with three live
// items gives three rows that repeat its date, number and status. A sales return matches neither
// line join, so it gives one row with null quantity and unit cost.
std::vector<db::Row> returns_damage_rows(db::Executor& db, const Uuid& tenant,
                                         const BusinessDate& from, const BusinessDate& to,
                                         const std::optional<Uuid>& location, std::int64_t cap,
                                         const db::RowSink* sink) {
  static const std::string kSql = [] {
    // Writes one arm of the union. All arms need the same columns in the same order, since UNION
    // ALL matches them by position. `amount` is inserted as an SQL expression, hence the inner
    // quotes in "'0.0000'"; the arguments are spliced in as text, so pass fixed words only.
    const auto kind = [](std::string_view table, std::string_view alias, std::string_view type,
                         std::string_view number, std::string_view day, std::string_view amount) {
      const std::string a(alias);
      return "SELECT " + a + ".id AS record_id, CAST(" + a + "." + std::string(day) +
             " AS TEXT) AS date, '" + std::string(type) + "' AS record_type, " + a + "." +
             std::string(number) + " AS reference_number, " + a + ".status, " +
             std::string(amount) + " AS amount, " + a + ".reason FROM " + std::string(table) + " " +
             a + " WHERE " + a + ".tenant_id = $1 AND " + a + ".deleted_at IS NULL AND " + a +
             ".status NOT IN ('draft', 'cancelled') AND (" + a +
             ".location_id = $5 OR $5 IS NULL) " + "AND " + a + "." + std::string(day) +
             " >= $2 AND " + a + "." + std::string(day) + " <= $3";
    };
    // The LIMIT stands inside the CTE, before the lines are joined, so the cap counts records: a
    // cap of 100 can return more than 100 rows, but no record loses some of its lines. The sort is
    // repeated outside because a CTE's order does not survive the joins. Each line join tests
    // record_type, so at most one of pri and il is filled and COALESCE picks that one. Only sales
    // returns carry an amount, and they have one row each, so adding up the amounts counts none
    // twice.
    return "WITH records AS (SELECT * FROM (" +
           kind("sales_returns", "sr", "sales_return", "sr_number", "return_date",
                "CAST(sr.refund_total AS TEXT)") +
           " UNION ALL " +
           kind("purchase_returns", "pr", "purchase_return", "pr_number", "return_date",
                "'0.0000'") +
           " UNION ALL " +
           kind("damage_cases", "dc", "damage_case", "dc_number", "damage_date", "'0.0000'") +
           ") u ORDER BY date, record_type, CAST(record_id AS TEXT) LIMIT $4) SELECT "
           "CAST(r.record_id AS TEXT) AS id, r.date, r.record_type, r.reference_number, "
           "r.status, r.amount, r.reason, CAST(COALESCE(pri.stock_quantity, il.quantity) AS "
           "TEXT) AS quantity, CAST(COALESCE(pri.unit_cost, il.unit_cost) AS TEXT) AS unit_cost "
           "FROM records r LEFT JOIN purchase_return_items pri ON r.record_type = "
           "'purchase_return' AND pri.tenant_id = $1 AND pri.purchase_return_id = r.record_id "
           "AND pri.deleted_at IS NULL LEFT JOIN inventory_ledger il ON r.record_type = "
           "'damage_case' AND il.tenant_id = $1 AND il.reference_type = 'damage_case' AND "
           "il.reference_id = r.record_id AND il.deleted_at IS NULL AND il.movement_type = "
           "'damage' ORDER BY r.date, r.record_type, CAST(r.record_id AS "
           "TEXT), CAST(COALESCE(pri.id, il.id) AS TEXT)";
  }();
  return fetch(db, kSql,
               {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                db::Value::i64(cap), optional_uuid(location)},
               sink);
}

// Runs are chosen by pay date, not by the period they cover: a March run paid on 5 April belongs
// to April. The latest come first, so the cap drops the oldest.
std::vector<db::Row> payroll_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                  const BusinessDate& to, const std::optional<Uuid>& location,
                                  std::int64_t cap, const db::RowSink* sink) {
  static const TextPerBackend kSql([](db::BackendKind b) {
    // COUNT(pi2.id) skips the null row that the left join makes for a run without items, giving 0
    // where COUNT(*) would give 1. The items' deleted_at test belongs in the ON clause; in WHERE
    // it would drop a run whose items are all deleted.
    return "SELECT CAST(pr.period_start AS TEXT) AS period_start, CAST(pr.period_end AS TEXT) AS "
           "period_end, CAST(pr.pay_date AS TEXT) AS pay_date, pr.run_number, pr.status, "
           "CAST(COUNT(pi2.id) AS TEXT) AS employee_count, CAST(" +
           scaled_sum_or_null(b, "pi2.gross_amount") + " AS TEXT) AS gross_scaled, CAST(" +
           scaled_sum_or_null(b, "pi2.net_amount") +
           " AS TEXT) AS net_scaled FROM payroll_runs pr LEFT JOIN payroll_items pi2 ON "
           "pi2.tenant_id = pr.tenant_id AND pi2.payroll_run_id = pr.id AND pi2.deleted_at IS "
           "NULL WHERE pr.tenant_id = $1 AND pr.deleted_at IS NULL AND pr.pay_date >= $2 AND "
           "pr.pay_date <= $3 AND (pr.location_id = $4 OR $4 IS NULL) GROUP BY pr.id, "
           "pr.period_start, pr.period_end, pr.pay_date, pr.run_number, pr.status ORDER BY "
           "pr.pay_date DESC, pr.run_number DESC, pr.id LIMIT $5";
  });
  // Here the location is $4 and the cap $5, the reverse of returns_damage_rows.
  return fetch(db, kSql(db.backend()),
               {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                optional_uuid(location), db::Value::i64(cap)},
               sink);
}

// Only the start date is tested, so an investment begun before `from` is left out even if it is
// still running during the range.
std::vector<db::Row> investment_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                     const BusinessDate& to, std::int64_t cap,
                                     const db::RowSink* sink) {
  return fetch(
      db,
      "SELECT inv.name AS investor_name, CAST(i.principal_amount AS TEXT) AS principal_amount, "
      "CAST(i.start_date AS TEXT) AS start_date, CAST(i.end_date AS TEXT) AS end_date, i.status, "
      "i.investment_number FROM investments i JOIN investors inv ON inv.tenant_id = i.tenant_id "
      "AND inv.id = i.investor_id WHERE i.tenant_id = $1 AND i.deleted_at IS NULL AND "
      "i.start_date >= $2 AND i.start_date <= $3 ORDER BY i.start_date DESC, "
      "i.investment_number DESC, i.id LIMIT $4",
      {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to), db::Value::i64(cap)},
      sink);
}

// Starts from the ledger entries, so a customer without a live entry in the range gets no row,
// unlike in customer_activity_rows.
std::vector<db::Row> points_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                 const BusinessDate& to, std::int64_t cap,
                                 const db::RowSink* sink) {
  static const TextPerBackend kSql([](db::BackendKind b) {
    // The same sum expression is shown and sorted by. The sort does not use the points_scaled
    // column, which is text: there '900' would rank above '1000'.
    const std::string sum = scaled_sum_or_null(b, "cpl.points");
    return "SELECT c.name AS customer_name, CAST(" + sum +
           " AS TEXT) AS points_scaled, CAST(COUNT(*) AS TEXT) AS entry_count FROM "
           "customer_points_ledger cpl JOIN customers c ON c.tenant_id = cpl.tenant_id AND c.id "
           "= cpl.customer_id WHERE cpl.tenant_id = $1 AND cpl.deleted_at IS NULL AND "
           "cpl.entry_date >= $2 AND cpl.entry_date <= $3 GROUP BY c.id, c.name ORDER BY " +
           scaled_descending(b, sum) + ", c.name, c.id LIMIT $4";
  });
  return fetch(
      db, kSql(db.backend()),
      {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to), db::Value::i64(cap)},
      sink);
}

// Lists every live customer the filter allows, including those without a counted order in the
// range, who show a count of '0' and no last order date.
std::vector<db::Row> customer_activity_rows(db::Executor& db, const Uuid& tenant,
                                            const BusinessDate& from, const BusinessDate& to,
                                            const std::optional<Uuid>& customer,
                                            const std::optional<Uuid>& location, std::int64_t cap,
                                            const db::RowSink* sink) {
  static const TextPerBackend kSql([](db::BackendKind b) {
    const std::string sum = scaled_sum_or_null(b, "so.total_amount");
    // All tests on the order stand in the ON clause; moved to WHERE, they would remove the
    // customers without orders. The CASE sends those customers to the end before any sum is
    // compared, since Postgres and SQLite place nulls differently in a descending sort. A customer
    // whose orders add up to zero therefore still ranks above one with none, and the cap cuts the
    // inactive ones first.
    return "SELECT c.name AS customer_name, c.city, CAST(COUNT(DISTINCT so.id) AS TEXT) AS "
           "order_count, CAST(" +
           sum +
           " AS TEXT) AS total_scaled, CAST(MAX(so.order_date) AS TEXT) AS last_order_date FROM "
           "customers c LEFT JOIN sales_orders so ON so.tenant_id = c.tenant_id AND "
           "so.customer_id = c.id AND so.deleted_at IS NULL AND so.status NOT IN ('draft', "
           "'cancelled') AND so.order_date >= $2 AND so.order_date <= $3 AND (so.location_id = "
           "$6 OR $6 IS NULL) WHERE c.tenant_id = $1 AND c.deleted_at IS NULL AND (c.id = $5 OR "
           "$5 IS NULL) GROUP BY "
           "c.id, c.name, c.city ORDER BY CASE WHEN COUNT(so.id) = 0 THEN 1 ELSE 0 END, " +
           scaled_descending(b, sum) + ", c.name, c.id LIMIT $4";
  });
  return fetch(db, kSql(db.backend()),
               {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                db::Value::i64(cap), optional_uuid(customer), optional_uuid(location)},
               sink);
}

}  // namespace ferrovane::persistence::reporting::operations
