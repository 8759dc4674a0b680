/*
 * Builds and runs the statements behind the stock reports, for SQLite and PostgreSQL, and gives
 * their rows back or hands them to a sink. Reports over days first turn the tenant's business days
 * into UTC instants. The valuation sums, slow-moving and turnover reads then ask
 * stock_months_serve whether the kept month sums may be used: if so, stock_month_span splits the
 * range and stock_month_source writes the rows to sum, otherwise the ledger is summed directly.
 * Both ways must give the same rows, so a change to one needs its twin in the other.
 */
#include "persistence/reporting/stock_reports.hpp"

#include <exception>
#include <initializer_list>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/text_cell.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting::stock {

namespace {

using domain::errors::CustomerProgramsError;

bool stock_on_pg(db::BackendKind b) {
  return b == db::BackendKind::Postgres;
}

// An instant column, and a bound instant, as the ledger compares them.
std::string stock_at(db::BackendKind b, std::string_view column) {
  // SQLite keeps instants as text, and datetime() brings them to one UTC form that compares in
  // time order: 2024-05-01T00:30:00.500Z becomes 2024-05-01 00:30:00. Both sides of a comparison
  // must be wrapped, or unlike texts are compared. The fraction is dropped, which moves no entry
  // across a bound as long as the bound is a whole second.
  return stock_on_pg(b) ? std::string(column) : "datetime(" + std::string(column) + ")";
}

// The first moment of the tenant's business day `day` (persistence/db/
// business_day.hpp): the ranges' days are the tenant's, so a sale at 00:30
// in Karachi counts on that Karachi day, not on the UTC day before.
struct StockDays {
  // start() gives the instant for month arithmetic in C++, value() the same moment as a parameter
  // to bind in the back end's form. Both take the one zone held here, so the bounds of a statement
  // agree.
  db::BackendKind backend;
  std::string zone;
  db::UtcTime start(const BusinessDate& day) const { return db::business_day_start_utc(day, zone); }
  db::Value value(const BusinessDate& day) const { return db::day_start_value(backend, day, zone); }
};

// The zone is read from the database once per report, ahead of the report's own statement. That
// read does not go through fetch, so it is wrapped here to fail in the same way.
StockDays stock_days(db::Executor& db, const Uuid& tenant) {
  return {db.backend(), repository_call([&] { return db::tenant_business_zone(db, tenant); })};
}

// The stock unit of product p (uc.symbol, else its name).
constexpr std::string_view kStockUnitJoins =
    " LEFT JOIN product_uom_profile pup ON pup.tenant_id = p.tenant_id AND pup.product_id = p.id "
    "LEFT JOIN unit_catalog uc ON uc.tenant_id = p.tenant_id AND uc.id = pup.stock_unit_id";

// ---- the kept month sums (SQLite) ----------------------------------------

// The kept months are UTC months; the range's ends are the first moments of
// the tenant's days, which in most zones fall inside a UTC day.
std::string stock_month_of(db::UtcTime t) {
  // An instant on 9 March 2024 gives "2024-03". With four-digit years these texts sort in time
  // order, which the month comparisons in stock_month_source rely on.
  return BusinessDate(std::chrono::floor<std::chrono::days>(t)).to_text().substr(0, 7);
}

// The first moment of the UTC month of `t`.
db::UtcTime stock_first_of_month(db::UtcTime t) {
  // Flooring to days first also holds for instants before 1970, where a plain cast would round up
  // to the next day.
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(t)};
  return db::day_start_utc(std::chrono::sys_days{d.year() / d.month() / 1});
}

// The first moment of the UTC month after that of `t`.
db::UtcTime stock_next_month(db::UtcTime t) {
  // Months are added to the first of the month, which exists in every month, and December rolls
  // over to January of the next year. An instant that already is the first moment of a month still
  // gives the month after it, so stock_month_span tests for that case before calling this.
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(t)};
  return db::day_start_utc(
      std::chrono::sys_days{(d.year() / d.month() / 1) + std::chrono::months{1}});
}

// The instants [from, end) as the kept whole UTC months [month_from,
// month_to) (month_from absent: every month before month_to) and the
// ledger's ranges of instants of the months the range cuts.
struct StockMonthSpan {
  // While this is false, month_from and month_to are not set and must not be read.
  bool months = false;
  std::optional<std::string> month_from;
  // Exclusive: "2024-04" takes the kept months up to and including March.
  std::string month_to;
  // Half-open and apart from the kept months and from each other, so that no ledger entry is
  // summed twice. There are at most two, one before the whole months and one after.
  std::vector<std::pair<db::UtcTime, db::UtcTime>> cuts;
};

// From 10 January to 5 April the whole months are February and March (month_from "2024-02",
// month_to "2024-04"), and the cuts are 10 January to 1 February and 1 April to 5 April. Together
// they cover the range once, without gap or overlap.
StockMonthSpan stock_month_span(const std::optional<db::UtcTime>& from, db::UtcTime end) {
  StockMonthSpan s;
  // The month holding `end` is not whole within the range, so the kept months stop before it; its
  // days up to `end` become the last cut.
  const db::UtcTime hi = stock_first_of_month(end);
  std::optional<db::UtcTime> lo;
  // A range that begins exactly at a month's first moment can use that month whole; any later
  // start must wait for the next one.
  if (from) lo = stock_first_of_month(*from) == *from ? *from : stock_next_month(*from);
  // Without a start there is always a whole span before `hi`. With one, at least one whole month
  // must lie between `lo` and `hi`.
  if (!from || *lo < hi) {
    s.months = true;
    if (lo) s.month_from = stock_month_of(*lo);
    s.month_to = stock_month_of(hi);
    if (from && *from < *lo) s.cuts.emplace_back(*from, *lo);
    // An `end` that is itself the first moment of a month leaves nothing to cut here.
    if (hi < end) s.cuts.emplace_back(hi, end);
  } else if (*from < end) {
    // No whole month fits, though the range may still cross a month's end: from 20 January to 10
    // February both `lo` and `hi` are 1 February, and the range is one cut. An empty or reversed
    // range gets neither months nor cuts.
    s.cuts.emplace_back(*from, end);
  }
  return s;
}

// Positional parameters of a statement built piece by piece.
struct StockBinds {
  std::vector<db::Value> values;
  // Appends the value and gives back its own placeholder, "$1" for the first. The text may be used
  // several times in the statement while the value is bound once. Since each call names the value
  // it added, two calls within one expression may run in either order.
  std::string add(db::Value v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  }
};

// Whether the kept sums serve the tenant's reads on `db`: SQLite, the table
// and its triggers there and filled, every kept sum still an integer, the
// dates inside years 1-9999.
bool stock_months_serve(db::Executor& db, const Uuid& tenant,
                        std::initializer_list<BusinessDate> dates) {
  // The kept sums are read with SQLite's functions and catalogue only, so PostgreSQL takes the
  // ledger statements.
  if (stock_on_pg(db.backend())) return false;
  // Outside these years the text of a date no longer has a four-digit year, and its first seven
  // characters would not be a month that sorts in time order.
  for (const auto& d : dates)
    if (d.year() < 1 || d.year() > 9999) return false;
  const std::string table(kStockMonthSumsTable);
  // One table and three triggers make the 4 tested below. With a trigger gone, ledger changes
  // could pass the sums by, so a smaller count sends the caller to the ledger.
  const auto parts = db.fetch_one(
      "SELECT COUNT(*) AS n FROM sqlite_master WHERE (type = 'table' AND name = $1) OR (type = "
      "'trigger' AND tbl_name = 'inventory_ledger' AND name IN ($2, $3, $4))",
      {db::Value::text(table), db::Value::text(std::string(kStockMonthSumsTriggers[0])),
       db::Value::text(std::string(kStockMonthSumsTriggers[1])),
       db::Value::text(std::string(kStockMonthSumsTriggers[2]))});
  // Not while a start's build fills them in the background.
  if (parts.i64("n") != 4 || !db::local_table_ready(db, kStockMonthSumsTable)) return false;
  // stock_month_source's columns are added with plain SUM, which is exact only over integers. A
  // single odd row of this tenant is enough to use the ledger instead; other tenants' rows do not
  // matter.
  return !db.fetch_optional("SELECT 1 AS odd FROM " + table + " WHERE tenant_id = $1 AND " +
                                std::string(kStockMonthOdd) + " LIMIT 1",
                            {db::Value::uuid(tenant)})
              .has_value();
}

// The rows (product_id, location_id, quantity, receipt_quantity,
// receipt_value, outgoing, last_sale) whose sums per product and location
// are the ledger's over `span`: the kept months, then the ledger's entries
// of the cut days. `tenant` and `location` are placeholders already bound
// (`location` may be NULL: every location).
std::string stock_month_source(StockBinds& binds, const StockMonthSpan& span,
                               const std::string& tenant, const std::string& location,
                               bool receipts) {
  // Each part selects the same seven columns in the same order, because UNION ALL matches columns
  // by position and not by name.
  std::vector<std::string> parts;
  if (span.months) {
    std::string where = " WHERE tenant_id = " + tenant;
    // Left out when the range has no start, so that the oldest kept month is included.
    if (span.month_from) where += " AND month >= " + binds.add(db::Value::text(*span.month_from));
    where += " AND month < " + binds.add(db::Value::text(span.month_to));
    // These columns are already scaled, like the terms taken from the ledger below, so the two
    // kinds of rows can be added together.
    parts.push_back(
        "SELECT product_id, location_id, quantity, receipt_quantity, receipt_value, outgoing, "
        "last_sale FROM " +
        std::string(kStockMonthSumsTable) + where + " AND (location_id = " + location + " OR " +
        location + " IS NULL)");
  }
  // The cut days. With the receipts (the valuation): one range of the
  // ledger's index per product and location with entries in their months
  // (every such place has a kept row there), read from that index alone.
  // Without: the days' entries in time order from the ledger's own index,
  // which holds every column then read.
  const StockMonthTerms t = stock_month_terms("il");
  // The same datetime form is used for the column here and for the bounds further down; a bare
  // column on one side would compare differently written texts.
  const std::string at = stock_at(db::BackendKind::Sqlite, "il.performed_at");
  for (const auto& [a, b] : span.cuts) {
    // Without receipts a constant 0 stands in their columns. It keeps the shape of the row and
    // keeps unit_cost and the receipt condition out of the statement, so the index alone can
    // answer it.
    std::string part = "SELECT il.product_id, il.location_id, " + t.quantity + " AS quantity, " +
                       (receipts ? t.receipt_quantity : "0") + " AS receipt_quantity, " +
                       (receipts ? t.receipt_value : "0") + " AS receipt_value, " + t.outgoing +
                       " AS outgoing, " + t.last_sale + " AS last_sale FROM ";
    // The places come from the kept rows of the months the cut touches. Since `b` is exclusive, a
    // nanosecond is taken off: a cut ending at 1 February 00:00 looks in January only. DISTINCT
    // matters when a cut touches two months, as a place with a kept row in both would otherwise
    // join its ledger entries twice. SQLite runs a CROSS JOIN in the order written, so the places
    // drive the lookups in the ledger.
    if (receipts)
      part += "(SELECT DISTINCT product_id, location_id FROM " + std::string(kStockMonthSumsTable) +
              " WHERE tenant_id = " + tenant +
              " AND month >= " + binds.add(db::Value::text(stock_month_of(a))) + " AND month <= " +
              binds.add(db::Value::text(stock_month_of(b - std::chrono::nanoseconds(1)))) +
              " AND (location_id = " + location + " OR " + location +
              " IS NULL)) k CROSS JOIN inventory_ledger il WHERE il.tenant_id = " + tenant +
              " AND il.product_id = k.product_id AND il.location_id = k.location_id AND ";
    else
      part += "inventory_ledger il WHERE il.tenant_id = " + tenant +
              " AND (il.location_id = " + location + " OR " + location + " IS NULL) AND ";
    // Deleted entries are left out and the interval is half-open, so an entry exactly at `b`
    // belongs to what follows the cut, not to the cut.
    parts.push_back(part + "il.deleted_at IS NULL AND " + at + " >= datetime(" +
                    binds.add(db::timestamp_value(db::BackendKind::Sqlite, a)) + ") AND " + at +
                    " < datetime(" + binds.add(db::timestamp_value(db::BackendKind::Sqlite, b)) +
                    ")");
  }
  // A range without months or cuts still needs a valid inner SELECT. This one has the seven
  // columns and no rows, so the grouped query around it gives no rows either.
  if (parts.empty())
    return "SELECT NULL AS product_id, NULL AS location_id, 0 AS quantity, 0 AS "
           "receipt_quantity, 0 AS receipt_value, 0 AS outgoing, NULL AS last_sale WHERE 0";
  std::string out;
  // UNION ALL and not UNION: two parts may hold identical rows, such as the same place and
  // quantity in a kept month and in a cut, and both must be counted.
  for (const auto& part : parts) out += (out.empty() ? "" : " UNION ALL ") + part;
  return out;
}

// The receipt test for a row under another name. kReceiptCostCondition is written for the alias
// il, and each "il." in it is replaced as text, so the condition must contain no other word ending
// that way. For the row "x", "il." becomes "x.".
std::string stock_receipt_of(std::string_view row) {
  std::string condition(kReceiptCostCondition);
  const std::string to = std::string(row) + ".";
  // The search goes on behind the text just put in. For the row "il" the replacement equals what
  // was found, and searching from the same place again would never end.
  for (std::size_t at = condition.find("il."); at != std::string::npos;
       at = condition.find("il.", at + to.size()))
    condition.replace(at, 3, to);
  // The outer parentheses keep the test whole when it is placed beside other conditions.
  return "(" + std::string(row) + ".unit_cost IS NOT NULL AND " + condition + ")";
}

}  // namespace

// The SQL for what one ledger row adds to a month's sums, with `row` as the name the row goes by
// in the statement. The values are given in the order of StockMonthTerms's fields. The expressions
// are SQLite's only.
StockMonthTerms stock_month_terms(std::string_view row) {
  const std::string r(row);
  const auto b = db::BackendKind::Sqlite;
  const std::string at = stock_at(b, r + ".performed_at");
  // Scaled by 10,000 as a whole number; this text is reused in the terms below, so they agree on
  // the quantity's rounding.
  const std::string q = scaled_term(b, r + ".quantity");
  const std::string receipt = stock_receipt_of(row);
  // Both factors of the receipt value are scaled, so it carries 10,000 twice: 5 units at 2.50 are
  // 50000 * 25000 = 1250000000, which is 12.5 times 100,000,000. The outgoing term takes every
  // negative quantity, whatever its movement type, while last_sale takes sales only and is NULL
  // for other rows, which MAX ignores. The closing condition rejects deleted rows and those whose
  // instant SQLite cannot read, as these belong to no month.
  return {"substr(" + at + ", 1, 7)",
          q,
          "CASE WHEN " + receipt + " THEN " + q + " ELSE 0 END",
          "CASE WHEN " + receipt + " THEN " + q + " * " + scaled_term(b, r + ".unit_cost") +
              " ELSE 0 END",
          "CASE WHEN " + q + " < 0 THEN " + q + " ELSE 0 END",
          "CASE WHEN " + r + ".movement_type = 'sale' THEN " + at + " END",
          "(" + r + ".deleted_at IS NULL AND " + at + " IS NOT NULL)"};
}

// Gives stock and receipt sums per product and location from all entries before the start of
// `day_after`, so the valuation day itself is counted in full. It covers every location;
// valuation_rows is the read with a location filter.
std::vector<db::Row> valuation_sums(db::Executor& db, const Uuid& tenant,
                                    const BusinessDate& day_after, const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // Shared by both ways below, so the subquery named ss must offer product_id, location_id,
  // quantity, receipt_quantity and receipt_value in each. Sums leave as text; receipt_value
  // carries the scale twice, and cost_price is not scaled at all.
  const std::string shown =
      "SELECT CAST(p.id AS TEXT) AS product_id, CAST(ss.location_id AS TEXT) AS location_id, "
      "p.name AS product_name, p.sku, CAST(ss.quantity AS TEXT) AS quantity_scaled, "
      "CAST(ss.receipt_quantity AS TEXT) AS receipt_quantity_scaled, CAST(ss.receipt_value AS "
      "TEXT) AS receipt_value_scaled8, COALESCE(uc.symbol, uc.name) AS unit, loc.name AS "
      "location_name, CAST(p.cost_price AS TEXT) AS cost_price FROM ";
  // A place whose location has no row is kept with a null name, while stock of a deleted product
  // is dropped. The ids at the end of the ordering settle equal names, so repeated reads give the
  // same order.
  const std::string joined =
      " ss JOIN products p ON p.tenant_id = $1 AND p.id = ss.product_id LEFT JOIN locations loc "
      "ON loc.tenant_id = p.tenant_id AND loc.id = ss.location_id" +
      std::string(kStockUnitJoins) +
      " WHERE p.deleted_at IS NULL ORDER BY p.name, loc.name, p.id, ss.location_id";
  if (stock_months_serve(db, tenant, {day_after})) {
    StockBinds binds;
    // Must be the first value bound, because `joined` and the source name the tenant as "$1".
    binds.add(db::Value::uuid(tenant));
    // A NULL location switches the source's location filter off.
    const std::string every = binds.add(db::Value::null(db::ValueKind::uuid));
    // Without a start, the span is every kept month before the one holding the end, plus that
    // month's days as a cut. The last argument asks for the receipt columns.
    const std::string source = stock_month_source(
        binds, stock_month_span(std::nullopt, days.start(day_after)), "$1", every, true);
    // Kept months and cuts give several rows for one place, so they are added up once more here.
    return fetch(db,
                 shown +
                     "(SELECT src.product_id, src.location_id, SUM(src.quantity) AS "
                     "quantity, SUM(src.receipt_quantity) AS receipt_quantity, "
                     "SUM(src.receipt_value) AS receipt_value FROM (" +
                     source + ") src GROUP BY src.product_id, src.location_id)" + joined,
                 std::move(binds.values), sink);
  }
  // The same test as stock_receipt_of writes, for the alias il used in the ledger statement.
  const std::string receipt = "il.unit_cost IS NOT NULL AND " + std::string(kReceiptCostCondition);
  // An entry that fails the receipt test still changes the quantity but adds 0 to the receipts. A
  // receipt of 10 at 4.00 and an entry of -3 outside the test give quantity 70000,
  // receipt_quantity 100000 and receipt_value 4000000000.
  const std::string sql =
      shown + "(SELECT il.product_id, il.location_id, " + scaled_sum_or_null(b, "il.quantity") +
      " AS quantity, SUM(CASE WHEN " + receipt + " THEN " + scaled_term(b, "il.quantity") +
      " ELSE 0 END) AS receipt_quantity, SUM(CASE WHEN " + receipt + " THEN " +
      scaled_term(b, "il.quantity") + " * " + scaled_term(b, "il.unit_cost") +
      " ELSE 0 END) AS receipt_value FROM inventory_ledger il WHERE il.tenant_id = $1 AND "
      "il.deleted_at IS NULL AND " +
      stock_at(b, "il.performed_at") + " < " + stock_at(b, "$2") +
      " GROUP BY il.product_id, il.location_id)" + joined;
  return fetch(db, sql, {db::Value::uuid(tenant), days.value(day_after)}, sink);
}

// Stock per product and location before `day_after`, for one location or, when `location` is
// absent, for all. It sums the ledger on both back ends and carries no receipt sums.
std::vector<db::Row> valuation_rows(db::Executor& db, const Uuid& tenant,
                                    const std::optional<Uuid>& location,
                                    const BusinessDate& day_after, const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // $2 appears twice so that a NULL turns the filter off within the same statement text, and the
  // text stays the same with and without a location.
  const std::string sql =
      "SELECT CAST(p.id AS TEXT) AS product_id, p.name AS product_name, p.sku, CAST(ss.quantity "
      "AS TEXT) AS quantity_scaled, COALESCE(uc.symbol, uc.name) AS unit, loc.name AS "
      "location_name, CAST(p.cost_price AS TEXT) AS cost_price FROM (SELECT il.product_id, "
      "il.location_id, " +
      scaled_sum_or_null(b, "il.quantity") +
      " AS quantity FROM inventory_ledger il WHERE il.tenant_id = $1 AND il.deleted_at IS NULL "
      "AND " +
      stock_at(b, "il.performed_at") + " < " + stock_at(b, "$3") +
      " AND (il.location_id = $2 OR $2 IS NULL) GROUP BY il.product_id, il.location_id) ss JOIN "
      "products p ON p.tenant_id = $1 AND p.id = ss.product_id LEFT JOIN locations loc ON "
      "loc.tenant_id = p.tenant_id AND loc.id = ss.location_id" +
      std::string(kStockUnitJoins) +
      " WHERE p.deleted_at IS NULL ORDER BY p.name, loc.name, p.id, ss.location_id";
  return fetch(db, sql, {db::Value::uuid(tenant), optional_uuid(location), days.value(day_after)},
               sink);
}

// Gives one row per product and distinct unit cost with the quantity received at it, over all
// locations. There is no ORDER BY, so a caller must not rely on the order of the rows.
std::vector<db::Row> receipt_cost_rows(db::Executor& db, const Uuid& tenant,
                                       const BusinessDate& day_after) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // One text for both the column and the GROUP BY, which have to be the same expression. Grouping
  // by the scaled cost puts 2.5 and 2.5000 together under 25000.
  const std::string cost = scaled_term(b, "il.unit_cost");
  const std::string sql = "SELECT CAST(il.product_id AS TEXT) AS product_id, CAST(" + cost +
                          " AS TEXT) AS cost_scaled, CAST(" + scaled_sum_or_null(b, "il.quantity") +
                          " AS TEXT) AS quantity_scaled FROM inventory_ledger il WHERE "
                          "il.tenant_id = $1 AND il.deleted_at IS NULL AND il.unit_cost IS NOT "
                          "NULL AND " +
                          stock_at(b, "il.performed_at") + " < " + stock_at(b, "$2") + " AND " +
                          std::string(kReceiptCostCondition) + " GROUP BY il.product_id, " + cost;
  return fetch(db, sql, {db::Value::uuid(tenant), days.value(day_after)});
}

// Lists active products whose stock is below their threshold; it depends on no day, since it reads
// the snapshots as they stand. Without a location each snapshot place is held against the
// threshold by itself, not the product's total.
std::vector<db::Row> low_stock_rows(db::Executor& db, const Uuid& tenant,
                                    const std::optional<Uuid>& location, const db::RowSink* sink) {
  const auto b = db.backend();
  // The stock now is each place's snapshot, the ledger's sum that every
  // posting keeps: one row per product and snapshot location (the
  // filter's alone when given), or one row with none.
  const std::string sql =
      "SELECT p.name AS product_name, p.sku, CAST(COALESCE(g.quantity, 0) AS TEXT) AS "
      "quantity_scaled, COALESCE(uc.symbol, uc.name) AS unit, CAST(p.low_stock_threshold AS "
      "TEXT) AS low_stock_threshold, loc.name AS location_name, CASE WHEN EXISTS (SELECT 1 FROM "
      "inventory_ledger any_il WHERE any_il.tenant_id = p.tenant_id AND any_il.product_id = p.id "
      "AND any_il.deleted_at IS NULL) THEN 'low' ELSE 'never_stocked' END AS stock_status FROM "
      "products p LEFT JOIN (SELECT ss.product_id, ss.location_id, " +
      scaled_sum_or_null(b, "ss.quantity_on_hand") +
      " AS quantity FROM stock_snapshots ss WHERE ss.tenant_id = $1 AND ss.deleted_at IS NULL "
      "AND (ss.location_id = $2 OR $2 IS NULL) GROUP BY ss.product_id, ss.location_id) g ON "
      "g.product_id = p.id LEFT JOIN locations loc ON loc.tenant_id = p.tenant_id AND loc.id = "
      "COALESCE($2, g.location_id)" +
      std::string(kStockUnitJoins) +
      " WHERE p.tenant_id = $1 AND p.deleted_at IS NULL AND p.status = 'active' AND "
      "p.low_stock_threshold IS NOT NULL AND COALESCE(g.quantity, 0) < " +
      scaled_term(b, "p.low_stock_threshold") + " ORDER BY stock_status, p.name, p.id, loc.name";
  // Both sides of the comparison are scaled: with a threshold of 5, a stock of 49999 is listed and
  // 50000 is not. A product without a snapshot counts as 0, and with a filter it is shown under
  // that location's name. 'never_stocked' means no live ledger entry at any location, even when $2
  // names one.
  return fetch(db, sql, {db::Value::uuid(tenant), optional_uuid(location)}, sink);
}

// Lists places that hold stock at the end of the range and had no sale from `cutoff` up to
// `day_after`, largest stock first and at most `cap` rows. Places with no sale at all are
// included, with a null last sale.
std::vector<db::Row> slow_moving_rows(db::Executor& db, const Uuid& tenant,
                                      const BusinessDate& cutoff, const BusinessDate& day_after,
                                      const std::optional<Uuid>& location, std::int64_t cap,
                                      const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // Both ways below must name their subquery's columns quantity and last_sale for this list.
  const std::string shown =
      "SELECT p.name AS product_name, p.sku, CAST(g.quantity AS TEXT) AS quantity_scaled, "
      "COALESCE(uc.symbol, uc.name) AS unit, loc.name AS location_name, g.last_sale AS "
      "last_sale_date FROM ";
  // The text ends in "AND ", so each caller has to add its own test for the missing sale. The
  // tenant's placeholder is passed in because the two statements number their parameters
  // separately.
  const auto joined = [](std::string_view tenant_at) {
    const std::string t(tenant_at);
    return " g JOIN products p ON p.tenant_id = " + t +
           " AND p.id = g.product_id JOIN locations loc ON loc.tenant_id = " + t +
           " AND loc.id = g.location_id" + std::string(kStockUnitJoins) +
           " WHERE p.deleted_at IS NULL AND p.status = 'active' AND g.quantity > 0 AND ";
  };
  if (stock_months_serve(db, tenant, {cutoff, day_after})) {
    // The kept months and the cut days give the stock at the end and the
    // last sale before it; no sale from the cut-off on is a last sale
    // before it (or none).
    StockBinds binds;
    const std::string t = binds.add(db::Value::uuid(tenant));
    const std::string place = binds.add(optional_uuid(location));
    // Passing false leaves the receipts out, since only quantity and last_sale are used here.
    const std::string source = stock_month_source(
        binds, stock_month_span(std::nullopt, days.start(day_after)), t, place, false);
    // The cut-off is the start of the tenant's day: a sale at that very moment is a recent one and
    // takes the place off the list, a sale a second earlier leaves it on.
    const std::string cut = binds.add(days.value(cutoff));
    const std::string limit = binds.add(db::Value::i64(cap));
    // Every binds.add has run before this call. An add written among its arguments could run after
    // the values were moved away, as C++ does not fix the order of arguments.
    return fetch(db,
                 shown +
                     "(SELECT src.product_id, src.location_id, SUM(src.quantity) AS "
                     "quantity, MAX(src.last_sale) AS last_sale FROM (" +
                     source + ") src GROUP BY src.product_id, src.location_id)" + joined(t) +
                     "(g.last_sale IS NULL OR g.last_sale < datetime(" + cut +
                     ")) ORDER BY g.quantity DESC, p.name, loc.name LIMIT " + limit,
                 std::move(binds.values), sink);
  }
  const std::string at = stock_at(b, "il.performed_at");
  // Per product and location in one pass: the stock at the end, the last
  // sale before it, and whether a sale fell on or after the cut-off.
  const std::string sql =
      shown + "(SELECT il.product_id, il.location_id, " + scaled_sum_or_null(b, "il.quantity") +
      " AS quantity, MAX(CASE WHEN il.movement_type = 'sale' THEN " + at +
      " END) AS last_sale, MAX(CASE WHEN il.movement_type = 'sale' AND " + at +
      " >= " + stock_at(b, "$2") +
      " THEN 1 ELSE 0 END) AS sold_lately FROM inventory_ledger il WHERE il.tenant_id = $1 AND "
      "il.deleted_at IS NULL AND " +
      at + " < " + stock_at(b, "$3") +
      " AND (il.location_id = $5 OR $5 IS NULL) GROUP BY il.product_id, il.location_id)" +
      joined("$1") + "g.sold_lately = 0 ORDER BY g.quantity DESC, p.name, loc.name LIMIT $4";
  // The numbers follow this list, not their place in the SQL: $4 is the cap and $5 the location,
  // though the location filter stands earlier in the text.
  return fetch(db, sql,
               {db::Value::uuid(tenant), days.value(cutoff), days.value(day_after),
                db::Value::i64(cap), optional_uuid(location)},
               sink);
}

// Sets what left stock during the range against what is in stock now, per product, best movers
// first. The current stock comes from the snapshots and does not change with the range.
std::vector<db::Row> turnover_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& day_after,
                                   const std::optional<Uuid>& location, std::int64_t cap,
                                   const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // Outgoing quantities are negative, so the sum is turned round: entries of -3 and -2 sum to
  // -50000 and show as 50000. A product with nothing outgoing has no sum and shows 0.
  const std::string sold = "COALESCE(0 - sold.quantity, 0)";
  // Opens the WITH clause and ends in a comma, so the definition of `sold` must follow directly.
  // With a location the snapshots are limited to it, as the ledger entries are.
  const auto stock = [&](std::string_view tenant_at, std::string_view place) {
    const std::string t(tenant_at);
    const std::string l(place);
    return "WITH stock AS (SELECT ss.product_id, " + scaled_sum_or_null(b, "ss.quantity_on_hand") +
           " AS quantity FROM stock_snapshots ss WHERE ss.tenant_id = " + t +
           " AND ss.deleted_at IS NULL AND (ss.location_id = " + l + " OR " + l +
           " IS NULL) GROUP BY ss.product_id), ";
  };
  // Starts from `stock`, so a product without a live snapshot in the chosen place is not listed
  // even if it was sold. The LEFT JOIN keeps products that had no outgoing entry.
  const auto shown = [&](std::string_view tenant_at, std::string_view limit) {
    return " SELECT p.name AS product_name, p.sku, CAST(" + sold +
           " AS TEXT) AS units_sold_scaled, CAST(stock.quantity AS TEXT) AS current_stock_scaled "
           "FROM stock JOIN products p ON p.tenant_id = " +
           std::string(tenant_at) +
           " AND p.id = stock.product_id LEFT JOIN sold ON sold.product_id = stock.product_id "
           "WHERE p.deleted_at IS NULL ORDER BY " +
           sold + " DESC, p.name, p.id LIMIT " + std::string(limit);
  };
  if (stock_months_serve(db, tenant, {from, day_after})) {
    StockBinds binds;
    const std::string t = binds.add(db::Value::uuid(tenant));
    const std::string place = binds.add(optional_uuid(location));
    // This range has a start, so days can be cut at both ends. A `from` that is not before
    // `day_after` gives a source without rows, and the products are then listed with 0 sold.
    const std::string source = stock_month_source(
        binds, stock_month_span(days.start(from), days.start(day_after)), t, place, false);
    const std::string limit = binds.add(db::Value::i64(cap));
    return fetch(db,
                 stock(t, place) +
                     "sold AS (SELECT src.product_id, SUM(src.outgoing) AS quantity FROM (" +
                     source + ") src GROUP BY src.product_id)" + shown(t, limit),
                 std::move(binds.values), sink);
  }
  // The test for a scaled quantity below 0 does here what the outgoing column does in the kept
  // sums: every kind of outgoing entry counts, not sales alone.
  const std::string sql =
      stock("$1", "$5") + "sold AS (SELECT il.product_id, " + scaled_sum_or_null(b, "il.quantity") +
      " AS quantity FROM inventory_ledger il WHERE il.tenant_id = $1 AND il.deleted_at IS NULL "
      "AND " +
      scaled_term(b, "il.quantity") + " < 0 AND " + stock_at(b, "il.performed_at") +
      " >= " + stock_at(b, "$2") + " AND " + stock_at(b, "il.performed_at") + " < " +
      stock_at(b, "$3") + " AND (il.location_id = $5 OR $5 IS NULL) GROUP BY il.product_id)" +
      shown("$1", "$4");
  return fetch(db, sql,
               {db::Value::uuid(tenant), days.value(from), days.value(day_after),
                db::Value::i64(cap), optional_uuid(location)},
               sink);
}

// Lists ledger entries of the range, newest first, each with the number of the document it refers
// to. `cap` limits the entries read from the ledger, before any join.
std::vector<db::Row> movement_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& day_after,
                                   const std::optional<Uuid>& location,
                                   const std::optional<Uuid>& product, std::int64_t cap,
                                   const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // The type is tested in the ON clause, so an entry of another type keeps its row with a null
  // number; in a WHERE clause it would be lost. Equal ids in two document tables are also kept
  // apart by it.
  const auto doc = [](std::string_view table, std::string_view alias, std::string_view type) {
    return " LEFT JOIN " + std::string(table) + " " + std::string(alias) + " ON " +
           std::string(alias) + ".tenant_id = il.tenant_id AND " + std::string(alias) +
           ".id = il.reference_id AND il.reference_type = '" + std::string(type) + "'";
  };
  // The page of the range is read first, newest first from the ledger's
  // own order (on SQLite the unary "+" keeps the filters from choosing an
  // index that does not give that order); only its rows are joined.
  const std::string plus = stock_on_pg(b) ? "" : "+";
  // Used twice: inside to choose the page, and outside because joins do not promise to keep a
  // subquery's order. This works because the outer subquery is named il as well and passes on
  // performed_at, created_at and id.
  const std::string newest = stock_at(b, "il.performed_at") + " DESC, " +
                             stock_at(b, "il.created_at") + " DESC, il.id DESC";
  // The inner SELECT must list every il column that the joins, the outer columns or the ordering
  // use; transfer_id, for one, is there only for the join to stock_transfers.
  const std::string sql =
      "SELECT il.performed_at AS date, p.name AS product_name, p.sku, loc.name AS "
      "location_name, il.movement_type, CAST(il.quantity AS TEXT) AS quantity, "
      "COALESCE(uc.symbol, uc.name) AS unit, il.notes, il.reference_type, CAST(il.reference_id "
      "AS TEXT) AS reference_id, po.po_number, so.so_number, sr.sr_number, pr.pr_number, "
      "dc.dc_number, skt.stock_take_number AS skt_number, dl.delivery_number, dl_so.so_number AS "
      "dl_so_number, st.transfer_number FROM (SELECT il.id, il.tenant_id, il.product_id, "
      "il.location_id, il.movement_type, il.quantity, il.notes, il.reference_type, "
      "il.reference_id, il.transfer_id, il.performed_at, il.created_at FROM inventory_ledger il "
      "WHERE il.tenant_id = $1 AND il.deleted_at IS NULL AND " +
      stock_at(b, "il.performed_at") + " >= " + stock_at(b, "$2") + " AND " +
      stock_at(b, "il.performed_at") + " < " + stock_at(b, "$3") + " AND (" + plus +
      "il.location_id = $4 OR $4 IS NULL) AND (" + plus +
      "il.product_id = $6 OR $6 IS NULL) ORDER BY " + newest +
      " LIMIT $5) il JOIN products p ON p.tenant_id = il.tenant_id AND p.id = il.product_id JOIN "
      "locations loc ON loc.tenant_id = il.tenant_id AND loc.id = il.location_id" +
      std::string(kStockUnitJoins) + doc("purchase_orders", "po", "purchase_order") +
      doc("sales_orders", "so", "sales_order") + doc("sales_returns", "sr", "sales_return") +
      doc("purchase_returns", "pr", "purchase_return") + doc("damage_cases", "dc", "damage_case") +
      doc("stock_takes", "skt", "stock_take") + doc("deliveries", "dl", "delivery") +
      " LEFT JOIN sales_orders dl_so ON dl_so.tenant_id = dl.tenant_id AND dl_so.id = "
      "dl.sales_order_id LEFT JOIN stock_transfers st ON st.tenant_id = il.tenant_id AND st.id = "
      "il.transfer_id ORDER BY " +
      newest;
  // $4 is the location, $5 the cap and $6 the product; a NULL for either id turns its filter off.
  return fetch(db, sql,
               {db::Value::uuid(tenant), days.value(from), days.value(day_after),
                optional_uuid(location), db::Value::i64(cap), optional_uuid(product)},
               sink);
}

// Finds a text to show for ids whose table is not known, by asking each lookup for all of them. An
// id found nowhere is simply absent from the result, and a statement that fails is passed over
// instead of being thrown to the caller.
std::vector<std::pair<std::string, std::string>> movement_reference_texts(
    db::Executor& db, const Uuid& tenant, const std::vector<Uuid>& ids) {
  // Bound in batches: one statement per table and batch, never one list of
  // every identifier.
  constexpr std::size_t kBatch = 500;
  struct Lookup {
    const char* sql;  // {} stands for the placeholder list
    const char* column;
    // When true the text is wrapped: a product named Blue Pen is given as "item (Blue Pen)".
    bool item;
  };
  // The result holds the pairs in this order of tables, and within one batch in the order the
  // database gives them. Each statement binds the tenant as $1 and holds one "{}".
  static constexpr Lookup kLookups[] = {
      {"SELECT CAST(id AS TEXT) AS id, delivery_number AS shown FROM deliveries WHERE tenant_id "
       "= $1 AND id IN ({})",
       "shown", false},
      {"SELECT CAST(id AS TEXT) AS id, so_number AS shown FROM sales_orders WHERE tenant_id = $1 "
       "AND id IN ({})",
       "shown", false},
      {"SELECT CAST(id AS TEXT) AS id, po_number AS shown FROM purchase_orders WHERE tenant_id "
       "= $1 AND id IN ({})",
       "shown", false},
      {"SELECT CAST(soi.id AS TEXT) AS id, p.name AS shown FROM sales_order_items soi JOIN "
       "products p ON p.tenant_id = soi.tenant_id AND p.id = soi.product_id WHERE soi.tenant_id "
       "= $1 AND soi.id IN ({})",
       "shown", true},
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& lookup : kLookups) {
    // 1,200 ids make batches of 500, 500 and 200 for each of the four lookups, twelve statements
    // in all. Without ids no statement runs.
    for (std::size_t start = 0; start < ids.size(); start += kBatch) {
      const std::size_t end = std::min(ids.size(), start + kBatch);
      std::string list;
      std::vector<db::Value> values{db::Value::uuid(tenant)};
      for (std::size_t i = start; i < end; ++i) {
        if (i > start) list += ", ";
        // $1 is the tenant, so each batch starts again at $2 and a full one ends at $501.
        list += "$" + std::to_string(i - start + 2);
        values.push_back(db::Value::uuid(ids[i]));
      }
      std::string sql(lookup.sql);
      sql.replace(sql.find("{}"), 2, list);
      // A row whose two texts are not both there adds nothing; the batch's
      // pairs count only when its statement ran to its end.
      std::vector<std::pair<std::string, std::string>> batch;
      // Column positions are looked up on a statement's first row and reused for the rest, as they
      // cannot change while it runs. They are declared inside the loop so that each statement
      // finds its own.
      std::optional<std::size_t> id_at;
      std::optional<std::size_t> shown_at;
      bool found = false;
      // Reads one text without copying it. A row view may hold a complete row, which is searched
      // by column name, or stand on the SQLite row being stepped, which is read by its position.
      // An absent column gives no value.
      const auto text_at =
          [](const db::RowView& row, std::string_view column,
             const std::optional<std::size_t>& at) -> std::optional<std::string_view> {
        if (const db::Row* held = row.held_row()) {
          const auto i = held->find(column);
          if (!i) return std::nullopt;
          if (const std::string* t = db::text_in_place(*held, *i)) return *t;
          return std::nullopt;
        }
        if (!at) return std::nullopt;
        return row.sqlite_text(*at);
      };
      try {
        db::for_each_row_view(db, sql, values, [&](const db::RowView& row) {
          if (!found) {
            id_at = row.find("id");
            shown_at = row.find(lookup.column);
            found = true;
          }
          const auto id = text_at(row, "id", id_at);
          const auto shown = text_at(row, lookup.column, shown_at);
          if (!id || !shown) return;
          // The views point into the current row, so both texts are copied into strings before the
          // next row is stepped to.
          batch.emplace_back(std::string(*id), lookup.item ? "item (" + std::string(*shown) + ")"
                                                           : std::string(*shown));
        });
      } catch (const std::exception&) {
        // Leaves this batch's pairs unused and goes on with the next batch; the pairs already in
        // `out` stay.
        continue;  // its identifiers stay unresolved
      }
      for (auto& pair : batch) out.push_back(std::move(pair));
    }
  }
  return out;
}

// Lists transfers created in the range, newest first. The three location filters are independent
// and all must hold: `from_location` and `to_location` each fix one end, while `either` accepts
// the place at whichever end it stands. An absent one is bound as NULL and filters nothing.
std::vector<db::Row> transfer_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& day_after,
                                   const std::optional<Uuid>& from_location,
                                   const std::optional<Uuid>& to_location,
                                   const std::optional<Uuid>& either, std::int64_t cap,
                                   const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // The locations table is joined twice, as f for the sending and tl for the receiving end, and
  // both must have a row for the transfer to appear.
  const std::string sql =
      "SELECT t.created_at AS date, t.transfer_number, f.name AS from_location, tl.name AS "
      "to_location, t.status, t.notes FROM stock_transfers t JOIN locations f ON f.tenant_id = "
      "t.tenant_id AND f.id = t.from_location_id JOIN locations tl ON tl.tenant_id = t.tenant_id "
      "AND tl.id = t.to_location_id WHERE t.tenant_id = $1 AND t.deleted_at IS NULL AND " +
      stock_at(b, "t.created_at") + " >= " + stock_at(b, "$2") + " AND " +
      stock_at(b, "t.created_at") + " < " + stock_at(b, "$3") +
      " AND (t.from_location_id = $5 OR $5 IS NULL) AND (t.to_location_id = $6 OR $6 IS NULL) "
      "AND (t.from_location_id = $7 OR t.to_location_id = $7 OR $7 IS NULL) ORDER BY " +
      stock_at(b, "t.created_at") + " DESC, t.transfer_number DESC LIMIT $4";
  // $4 is the cap, and $5, $6 and $7 are the three locations in the order of the function's
  // parameters.
  return fetch(
      db, sql,
      {db::Value::uuid(tenant), days.value(from), days.value(day_after), db::Value::i64(cap),
       optional_uuid(from_location), optional_uuid(to_location), optional_uuid(either)},
      sink);
}

// Gives one row per counted item of the stock takes created in the range, so `cap` counts items
// and not stock takes, and the last take listed may be cut short.
std::vector<db::Row> stock_take_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                     const BusinessDate& day_after,
                                     const std::optional<Uuid>& location, std::int64_t cap,
                                     const db::RowSink* sink) {
  const auto b = db.backend();
  const StockDays days = stock_days(db, tenant);
  // The quantities and the discrepancy are shown as stored, with no arithmetic here. Ordering by
  // st.id after the instant keeps the items of two takes created in the same second from mixing.
  const std::string sql =
      "SELECT st.created_at AS date, loc.name AS location_name, st.status, p.name AS "
      "product_name, p.sku, CAST(sti.system_quantity AS TEXT) AS system_quantity, "
      "CAST(sti.counted_quantity AS TEXT) AS counted_quantity, CAST(sti.discrepancy AS TEXT) AS "
      "discrepancy FROM stock_takes st JOIN locations loc ON loc.tenant_id = st.tenant_id AND "
      "loc.id = st.location_id JOIN stock_take_items sti ON sti.tenant_id = st.tenant_id AND "
      "sti.stock_take_id = st.id JOIN products p ON p.tenant_id = sti.tenant_id AND p.id = "
      "sti.product_id WHERE st.tenant_id = $1 AND st.deleted_at IS NULL AND " +
      stock_at(b, "st.created_at") + " >= " + stock_at(b, "$2") + " AND " +
      stock_at(b, "st.created_at") + " < " + stock_at(b, "$3") +
      " AND (st.location_id = $5 OR $5 IS NULL) ORDER BY " + stock_at(b, "st.created_at") +
      " DESC, st.id, p.name, sti.id LIMIT $4";
  // $5 is the location, bound after the cap; a NULL there takes in the stock takes of every
  // location.
  return fetch(db, sql,
               {db::Value::uuid(tenant), days.value(from), days.value(day_after),
                db::Value::i64(cap), optional_uuid(location)},
               sink);
}

}  // namespace ferrovane::persistence::reporting::stock
