#include "persistence/reporting/trading_reports.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/trading/sales_order_queries.hpp"

namespace ferrovane::persistence::reporting::trading {

namespace {

using domain::errors::CustomerProgramsError;
using finance::scaled_sum;
namespace trading_queries = persistence::trading;

db::Value tenant_value(const db::Executor& db, const Period& p) {
  return db::uuid_value(db.backend(), p.tenant);
}
db::Value maybe_uuid(const db::Executor& db, const std::optional<Uuid>& id) {
  return db::optional_uuid_value(db.backend(), id);
}
db::Value maybe_text(const std::optional<std::string>& text) {
  return text ? db::Value::text(*text) : db::Value::null(db::ValueKind::text);
}

// The booked orders of a period: live, neither draft nor cancelled, dated in
// the range, of the branch ($4) when one is given.
constexpr std::string_view kBookedOrders =
    "so.tenant_id = $1 AND so.deleted_at IS NULL AND so.status NOT IN ('draft', 'cancelled') AND "
    "so.order_date >= $2 AND so.order_date <= $3 AND (so.location_id = $4 OR $4 IS NULL)";

// The orders of the sales register: $6 a customer, $7 a status (without one
// the booked orders, in the words of the desktop's register index, which is
// partial on them).
std::string register_orders(const std::optional<std::string>& status) {
  return std::string(
             "FROM sales_orders so JOIN customers c ON c.tenant_id = so.tenant_id AND c.id = "
             "so.customer_id WHERE so.tenant_id = $1 AND so.deleted_at IS NULL AND so.order_date "
             ">= $2 AND so.order_date <= $3 AND (so.location_id = $4 OR $4 IS NULL) AND "
             "(so.customer_id = $6 OR $6 IS NULL) AND ") +
         (status ? "so.status = $7" : "so.status NOT IN ('draft', 'cancelled') AND $7 IS NULL");
}

// The stock unit's symbol, else its name, of the product aliased `product`.
std::string unit_joins(std::string_view product) {
  const std::string p(product);
  return " LEFT JOIN product_uom_profile up ON up.tenant_id = " + p +
         ".tenant_id AND up.product_id = " + p +
         ".id AND up.deleted_at IS NULL LEFT JOIN unit_catalog uc ON uc.tenant_id = "
         "up.tenant_id AND uc.id = up.stock_unit_id AND uc.deleted_at IS NULL";
}

// The larger of two scaled terms.
std::string larger(std::string_view a, std::string_view b) {
  const std::string x(a);
  const std::string y(b);
  return "CASE WHEN " + x + " >= " + y + " THEN " + x + " ELSE " + y + " END";
}

BusinessDate day_after(const BusinessDate& day) {
  return BusinessDate::parse(pnl::next_day(day.to_text())).value();
}

// Terms of the recognised lines and returns (pnl::recognized_lines_cte) gone
// on with: on the desktop they are exact decimal texts, worked with exactly.
std::string negated(db::BackendKind b, std::string_view term) {
  if (b == db::BackendKind::Sqlite) return "exact_sub(0, " + std::string(term) + ")";
  return "-" + std::string(term);
}
std::string difference(db::BackendKind b, std::string_view x, std::string_view y) {
  if (b == db::BackendKind::Sqlite)
    return "exact_sub(" + std::string(x) + ", " + std::string(y) + ")";
  return std::string(x) + " - " + std::string(y);
}
// x / y, 0 where y is 0.
std::string quotient_or_zero(db::BackendKind b, std::string_view x, std::string_view y) {
  const std::string n(x);
  const std::string d(y);
  if (b == db::BackendKind::Sqlite)
    return "CASE WHEN exact_cmp(" + d + ", 0) = 0 THEN 0 ELSE exact_div(" + n + ", " + d + ") END";
  return "CASE WHEN " + d + " = 0 THEN 0 ELSE " + n + " * 1.0 / " + d + " END";
}

}  // namespace

// ---- sales orders ------------------------------------------------------------

std::vector<db::Row> sales_register_rows(db::Executor& db, const Period& p,
                                         const std::optional<Uuid>& customer,
                                         const std::optional<std::string>& status,
                                         std::int64_t cap) {
  const std::string sql =
      "SELECT CAST(so.order_date AS TEXT) AS date, so.so_number AS order_number, c.name AS "
      "customer_name, CAST(so.total_amount AS TEXT) AS total_amount, so.status AS status " +
      register_orders(status) + " ORDER BY so.order_date, so.so_number, so.id LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), db::Value::i64(cap),
                              maybe_uuid(db, customer), maybe_text(status)});
  });
}

db::Row sales_register_totals(db::Executor& db, const Period& p,
                              const std::optional<Uuid>& customer,
                              const std::optional<std::string>& status) {
  const std::string sql = "SELECT CAST(" + scaled_sum(db.backend(), "so.total_amount") +
                          " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS orders " +
                          register_orders(status) + " AND $5 = $5";
  return repository_call([&] {
    return db.fetch_one(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), db::Value::i64(0),
                              maybe_uuid(db, customer), maybe_text(status)});
  });
}

namespace {

// The posted allocations to order `so`, scaled (0 without any).
std::string allocated_term(db::BackendKind backend) {
  return "COALESCE((SELECT " + scaled_sum_or_null(backend, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND "
         "t.id = ta.transaction_id WHERE ta.tenant_id = so.tenant_id AND ta.applies_to_type = "
         "'sales_order' AND ta.applies_to_id = so.id AND ta.deleted_at IS NULL AND t.deleted_at "
         "IS NULL AND t.status = 'posted'), 0)";
}

// The same amount. On the desktop it is read from the order's kept paid sum
// (one look-up by the order instead of its allocations and their
// transactions): an order without a kept row has no allocation that counts,
// and a sum the table could not keep exactly is added up from the
// allocations as elsewhere. The kept sum is the same rounding of each amount
// to ten-thousandths.
std::string collected_term(db::Executor& db) {
  const auto b = db.backend();
  if (!trading_queries::sales_order_paid_kept(db)) return allocated_term(b);
  return "COALESCE((SELECT CASE WHEN kp.odd = 0 AND typeof(kp.paid) = 'integer' THEN kp.paid "
         "ELSE " +
         allocated_term(b) + " END FROM " + std::string(trading_queries::kSalesOrderPaidTable) +
         " kp WHERE kp.order_id = so.id), 0)";
}

}  // namespace

std::vector<db::Row> sales_by_day_rows(db::Executor& db, const Period& p, bool collected,
                                       std::int64_t cap) {
  const auto b = db.backend();
  std::string sql = "SELECT CAST(so.order_date AS TEXT) AS date, CAST(" +
                    scaled_sum(b, "so.total_amount") +
                    " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS order_count";
  if (collected)
    sql += ", CAST(" + scaled_total(b, collected_term(db)) + " AS TEXT) AS collected_scaled";
  sql += " FROM sales_orders so WHERE " + std::string(kBookedOrders) +
         " GROUP BY so.order_date ORDER BY so.order_date LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), db::Value::i64(cap)});
  });
}

db::Row sales_by_day_totals(db::Executor& db, const Period& p) {
  const auto b = db.backend();
  const std::string sql =
      "SELECT CAST(" + scaled_sum(b, "so.total_amount") +
      " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS order_count, CAST(COALESCE(" +
      scaled_total(b, collected_term(db)) +
      ", 0) AS TEXT) AS collected_scaled FROM sales_orders so WHERE " + std::string(kBookedOrders);
  return repository_call([&] {
    return db.fetch_one(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location)});
  });
}

std::vector<db::Row> top_customer_rows(db::Executor& db, const Period& p, std::int64_t limit) {
  const std::string sum = scaled_sum(db.backend(), "so.total_amount");
  const std::string sql =
      "SELECT c.name AS customer_name, CAST(" + sum +
      " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS order_count FROM sales_orders so JOIN "
      "customers c ON c.tenant_id = so.tenant_id AND c.id = so.customer_id WHERE " +
      std::string(kBookedOrders) + " GROUP BY c.id, c.name ORDER BY " +
      scaled_descending(db.backend(), sum) + ", c.name, c.id LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), db::Value::i64(limit)});
  });
}

// ---- products ----------------------------------------------------------------

namespace {

// How the kept recognised sale lines of a range are read: not at all (no
// kept table), by day (a range of up to a quarter: its days' rows, then
// grouped), or by product or customer (a longer range: the rows of each
// product or customer come grouped from their own index, one look-up each,
// instead of sorting most of the year's rows).
enum class KeptRead { none, by_day, by_group };

KeptRead kept_read(db::Executor& db, const Period& p) {
  if (!recognized_sales_kept_for(db, p.tenant)) return KeptRead::none;
  return p.from.add_days(92) < day_after(p.to) ? KeptRead::by_group : KeptRead::by_day;
}

// The grouping column and " FROM ... GROUP BY ..." of the kept lines `k` of
// the range per `column` (product_id or customer_id, whose rows `outer` of
// `table` hold).
struct KeptGroups {
  std::string key;
  std::string from;
};

KeptGroups kept_groups(KeptRead read, std::string_view column, std::string_view table,
                       std::string_view outer, bool branch,
                       std::string_view kept_table = kRecognizedSalesTable) {
  const std::string c(column);
  const std::string o(outer);
  const std::string kept(kept_table);
  // One branch's kept lines are read from the indexes with the branch before
  // the day (the lines, and a product's lines), so that the other branch's
  // lines of the range are never walked; the other reads leave $4 NULL.
  const bool by_branch = branch && kept_table == kRecognizedSalesTable &&
                         (read == KeptRead::by_day || table == "products");
  const std::string range = by_branch ? "k.location_id = $4 AND k.day >= $2 AND k.day < $3"
                                      : "k.day >= $2 AND k.day < $3 AND (k.location_id = $4 OR "
                                        "$4 IS NULL)";
  const std::string of_branch = by_branch ? "_branch" : "";
  // Each read names its index: the table's other indexes lead with the same
  // columns, and whether the planner has figures for them (ANALYZE) would
  // otherwise decide which it walks.
  // The kept lines have one index by product, the branch before the day: a
  // product's lines of every branch are read one branch after another. The
  // branches are those the kept lines hold, each found by one seek in the
  // index by branch (the last row, NULL, finds the lines without one), so a
  // branch deleted since, or not synchronised yet, still counts.
  if (read == KeptRead::by_group && table == "products" && !by_branch &&
      kept_table == kRecognizedSalesTable)
    return {o + ".id",
            " FROM " + std::string(table) + " " + o +
                " CROSS JOIN (WITH RECURSIVE kb(l) AS (SELECT (SELECT MIN(location_id) FROM " +
                kept + " INDEXED BY " + kept +
                "_branch_days WHERE tenant_id = $1) UNION ALL SELECT (SELECT MIN(location_id) "
                "FROM " +
                kept + " INDEXED BY " + kept +
                "_branch_days WHERE tenant_id = $1 AND location_id > kb.l) FROM kb WHERE kb.l IS "
                "NOT NULL) SELECT l FROM kb) kb CROSS JOIN " +
                kept + " k INDEXED BY " + kept + "_branch_" + std::string(table) +
                " ON k.tenant_id = " + o + ".tenant_id AND k." + c + " = " + o +
                ".id AND k.location_id IS kb.l AND k.day >= $2 AND k.day < $3 WHERE " + o +
                ".tenant_id = $1 GROUP BY " + o + ".id"};
  if (read == KeptRead::by_group)
    return {o + ".id", " FROM " + std::string(table) + " " + o + " CROSS JOIN " + kept +
                           " k INDEXED BY " + kept + of_branch + "_" + std::string(table) +
                           " ON k.tenant_id = " + o + ".tenant_id AND k." + c + " = " + o +
                           ".id AND " + range + " WHERE " + o + ".tenant_id = $1 GROUP BY " + o +
                           ".id"};
  return {"k." + c, " FROM " + kept + " k INDEXED BY " + kept + of_branch +
                        "_days WHERE k.tenant_id = $1 AND " + range + " GROUP BY k." + c};
}

// The distinct orders of the kept lines `k` of a group: a line alone for its
// order and product (`single`) is an order of its own, the others are
// counted apart.
std::string kept_order_count() {
  return "(COALESCE(SUM(k.single), 0) + COUNT(DISTINCT CASE WHEN k.single = 0 THEN k.so_id END))";
}

// sales_by_product's totals from the kept lines: `sold` the CTEs ending in
// `sold` (product_id, quantity, revenue, cost and order_count of its kept
// lines in the range), then the returns of the range. A product's orders are
// its sale orders and those of its returns that have no sale line of it in
// the range.
std::string kept_product_totals_of(db::BackendKind b, const std::string& sold) {
  return "WITH " + pnl::recognized_returns_cte(b, {}) + ", " + sold +
         ", returned AS (SELECT rr.product_id AS "
         "product_id, " +
         scaled_sum_or_null(b, negated(b, "rr.units")) + " AS quantity, " +
         scaled_sum_or_null(b, negated(b, "rr.returns")) + " AS revenue, " +
         scaled_sum_or_null(b, negated(b, "rr.returned_cost")) +
         " AS cost, COUNT(DISTINCT CASE WHEN NOT EXISTS (SELECT 1 FROM " +
         std::string(kRecognizedSalesTable) + " k INDEXED BY " +
         std::string(kRecognizedSalesTable) +
         "_order WHERE k.so_id = rr.so_id AND k.tenant_id = $1 AND k.product_id = rr.product_id "
         "AND "
         "k.day >= $2 AND k.day < $3 AND (k.location_id = $4 OR $4 IS NULL)) THEN rr.so_id END) "
         "AS order_count FROM recognized_returns rr GROUP BY rr.product_id), totals AS (SELECT "
         "product_id, COALESCE(" +
         scaled_total(b, "quantity") + ", 0) AS quantity, COALESCE(" + scaled_total(b, "revenue") +
         ", 0) AS revenue, COALESCE(" + scaled_total(b, "cost") +
         ", 0) AS cost, SUM(order_count) AS order_count FROM (SELECT "
         "product_id, quantity, revenue, cost, order_count FROM sold UNION ALL SELECT product_id, "
         "quantity, revenue, cost, order_count FROM returned) m GROUP BY product_id)";
}

// The same, each product's shares of its orders' amounts added up unrounded
// from the lines' exact terms and scaled once.
std::string kept_product_totals(db::BackendKind b, KeptRead read, bool branch) {
  const KeptGroups g = kept_groups(read, "product_id", "products", "pp", branch);
  return kept_product_totals_of(
      b, "sold AS (SELECT " + g.key + " AS product_id, COALESCE(" + scaled_total(b, "k.units") +
             ", 0) AS quantity, COALESCE(exact_scaled(exact_sum(k.pnl_revenue)), 0) AS revenue, "
             "COALESCE(exact_scaled(exact_sum(k.pnl_cogs)), 0) AS cost, " +
             (read == KeptRead::by_group ? kept_order_count()
                                         : std::string("COUNT(DISTINCT k.so_id)")) +
             " AS order_count" + g.from + ")");
}

// The whole months of a range: from its first day that starts a month ($6)
// to the first day of the month its last day is in, or the day after it when
// that starts a month ($7); none when the range holds no whole month.
std::optional<std::pair<BusinessDate, BusinessDate>> whole_months(const Period& p) {
  using namespace std::chrono;
  const auto month_start = [](const BusinessDate& d) {
    const auto ymd = d.ymd();
    return BusinessDate(year_month_day(ymd.year() / ymd.month() / 1));
  };
  const BusinessDate first =
      p.from.day() == 1 ? p.from
                        : BusinessDate(year_month_day(month_start(p.from).ymd() + months(1)));
  const BusinessDate end = month_start(day_after(p.to));
  if (!(first < end)) return std::nullopt;
  return std::pair{first, end};
}

// The same totals over a range with whole months in it: those months from
// the kept month sums, the days before and after them from the kept lines.
// A product's orders are counted as its `single` lines of the months (each
// alone for its order and product, so an order no other line counts) and
// its distinct orders among its other lines of the months and its lines of
// the days around them.
std::string kept_product_month_totals(db::BackendKind b, bool branch) {
  const std::string kept(kRecognizedSalesTable);
  const std::string months(kRecognizedProductMonthsTable);
  // The kept lines of days [from, to) by the index of the range's days (of
  // its branch, with one, before the day).
  const auto lines = [&](const std::string& columns, const char* from, const char* to) {
    const std::string range = std::string("k.day >= ") + from + " AND k.day < " + to;
    return "SELECT " + columns + " FROM " + kept + " k INDEXED BY " + kept +
           (branch ? "_branch_days WHERE k.tenant_id = $1 AND k.location_id = $4 AND " + range
                   : "_days WHERE k.tenant_id = $1 AND " + range +
                         " AND (k.location_id = $4 OR $4 IS NULL)");
  };
  const std::string terms =
      "k.product_id AS product_id, k.units AS units, k.pnl_revenue AS "
      "revenue, k.pnl_cogs AS cost, 0 AS singles";
  const std::string orders = "k.product_id AS product_id, k.so_id AS so_id";
  return kept_product_totals_of(
      b,
      "month_parts AS (SELECT m.product_id AS product_id, m.units AS units, m.revenue AS "
      "revenue, m.cogs AS cost, m.singles AS singles FROM " +
          months +
          " m WHERE m.tenant_id = $1 AND m.month >= substr($6, 1, 7) AND m.month < substr($7, "
          "1, 7) AND (m.location_id = $4 OR $4 IS NULL) UNION ALL " +
          lines(terms, "$2", "$6") + " UNION ALL " + lines(terms, "$7", "$3") + "), shared AS (" +
          lines(orders, "$2", "$6") + " UNION " + lines(orders, "$7", "$3") + " UNION SELECT " +
          orders + " FROM " + kept + " k INDEXED BY " + std::string(kRecognizedSalesSharedIndex) +
          " WHERE k.single = 0 AND k.tenant_id = $1 AND k.day >= $6 AND k.day < $7 AND "
          "(k.location_id = $4 OR $4 IS NULL)), shared_counts AS (SELECT product_id, COUNT(*) "
          "AS n FROM shared GROUP BY product_id), parts AS (SELECT product_id, COALESCE(" +
          scaled_total(b, "units") +
          ", 0) AS quantity, COALESCE(exact_scaled(exact_sum(revenue)), 0) AS revenue, "
          "COALESCE(exact_scaled(exact_sum(cost)), 0) AS cost, SUM(singles) AS singles FROM "
          "month_parts GROUP BY product_id), sold AS (SELECT pa.product_id AS product_id, "
          "pa.quantity AS quantity, pa.revenue AS revenue, pa.cost AS cost, pa.singles + "
          "COALESCE(sc.n, 0) AS order_count FROM parts pa LEFT JOIN shared_counts sc ON "
          "sc.product_id = pa.product_id)");
}

}  // namespace

std::vector<db::Row> sales_by_product_rows(db::Executor& db, const Period& p,
                                           const std::optional<Uuid>& product, std::int64_t cap) {
  const auto b = db.backend();
  std::vector<Uuid> ids;
  if (product) ids.push_back(*product);
  // Every product's lines on the desktop come from the kept lines (a range's
  // whole months from their sums); one product's from its own deliveries'
  // chain.
  const KeptRead read = product ? KeptRead::none : kept_read(db, p);
  const auto months =
      read != KeptRead::none && repository_call([&] { return recognized_product_months_kept(db); })
          ? whole_months(p)
          : std::nullopt;
  const std::string totals =
      months ? kept_product_month_totals(b, p.location.has_value())
      : read != KeptRead::none
          ? kept_product_totals(b, read, p.location.has_value())
          : "WITH " + pnl::recognized_lines_cte(pnl::day_rule(db, p.tenant), ids, true) +
                ", movements AS (SELECT product_id, so_id, units, revenue, cogs FROM "
                "recognized_sales UNION ALL SELECT product_id, so_id, " +
                negated(b, "units") + ", " + negated(b, "returns") + ", " +
                negated(b, "returned_cost") +
                " FROM recognized_returns), totals AS (SELECT product_id, " +
                scaled_sum(b, "units") + " AS quantity, COALESCE(" +
                exact_scaled_sum(b, "revenue") + ", 0) AS revenue, COALESCE(" +
                exact_scaled_sum(b, "cogs") + ", 0)" +
                " AS cost, COUNT(DISTINCT so_id) AS order_count FROM movements GROUP BY "
                "product_id)";
  const std::string sql =
      totals +
      " SELECT p.name AS product_name, p.sku AS sku, COALESCE(uc.symbol, uc.name) AS unit, "
      "CAST(t.quantity AS TEXT) AS quantity_scaled, CAST(t.revenue AS TEXT) AS revenue_scaled, "
      "CAST(t.cost AS TEXT) AS cost_scaled, CAST(t.order_count AS TEXT) AS order_count FROM "
      "totals t JOIN products p ON p.tenant_id = $1 AND p.id = t.product_id" +
      unit_joins("p") + " ORDER BY " + scaled_descending(b, "t.revenue") +
      ", p.name, p.id LIMIT $5";
  db::Values params{tenant_value(db, p), db::Value::date(p.from), db::Value::date(day_after(p.to)),
                    maybe_uuid(db, p.location), db::Value::i64(cap)};
  if (months) {
    params.push_back(db::Value::date(months->first));
    params.push_back(db::Value::date(months->second));
  }
  return repository_call([&] { return db.fetch_all(sql, params); });
}

bool booked_lines_kept(db::Executor& db) {
  return repository_call([&] { return db::local_table_ready(db, kBookedLinesTable); });
}

namespace {

// On the desktop, from the kept booked lines (no order is read): the
// products in id order, each one's days of the range from the table's
// product index, so the groups come in order without sorting every line of
// the range.
std::string kept_product_performance() {
  return "SELECT p.name AS product_name, p.sku AS sku, CAST(COALESCE(scaled_total(k.quantity), "
         "0) AS TEXT) AS quantity_scaled, CAST(COALESCE(scaled_total(k.revenue), 0) AS TEXT) AS "
         "revenue_scaled "
         "FROM products p CROSS JOIN " +
         std::string(kBookedLinesTable) +
         " k ON k.tenant_id = p.tenant_id AND k.product_id = p.id WHERE p.tenant_id = $1 AND "
         "p.deleted_at IS NULL AND k.order_date >= $2 AND k.order_date <= $3 AND (k.location_id "
         "= $4 OR $4 IS NULL) GROUP BY p.id, p.name, p.sku ORDER BY " +
         scaled_descending(db::BackendKind::Sqlite, "COALESCE(scaled_total(k.revenue), 0)") +
         ", p.name, p.id";
}

}  // namespace

std::vector<db::Row> product_performance_rows(db::Executor& db, const Period& p) {
  const auto b = db.backend();
  const std::string revenue = scaled_sum(b, "soi.line_total");
  const std::string sql =
      // A range of a few days reads its orders' lines: walking every
      // product would cost more.
      p.to >= p.from.add_days(14) && booked_lines_kept(db)
          ? kept_product_performance()
          : "SELECT p.name AS product_name, p.sku AS sku, CAST(" +
                scaled_sum(b, "soi.stock_quantity") + " AS TEXT) AS quantity_scaled, CAST(" +
                revenue +
                " AS TEXT) AS revenue_scaled FROM sales_order_items soi JOIN sales_orders so ON "
                "so.tenant_id = soi.tenant_id AND so.id = soi.so_id JOIN products p ON "
                "p.tenant_id = soi.tenant_id AND p.id = soi.product_id WHERE soi.deleted_at IS "
                "NULL AND p.deleted_at IS NULL AND " +
                std::string(kBookedOrders) + " GROUP BY p.id, p.name, p.sku ORDER BY " +
                scaled_descending(b, revenue) + ", p.name, p.id";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location)});
  });
}

// ---- sales team --------------------------------------------------------------

namespace {

// A stored amount held exactly as four places (on SQLite a number below
// 10^11 with no further places, as the kept sums take it; any other form is
// left to the reader of the single rows, which reads or refuses it as ever).
std::string four_place_amount(db::BackendKind backend, std::string_view column) {
  const std::string c(column);
  if (backend == db::BackendKind::Postgres) return c + " IS NOT NULL";
  return "typeof(" + c + ") IN ('integer', 'real') AND abs(" + c + ") < 100000000000 AND " + c +
         " = round(" + c + ", 4)";
}

// 1 when booked order `so` goes whole to one salesperson entry, else 0: at
// most one live salesperson record, for the whole order (no bill reference),
// with a readable commission value and, when its employee is live, a name;
// at least one live line, and a total and line totals held as four places.
// Every line of such an order gets that record (or none: "Unassigned"), so
// its shares add up to its total under one entry. Any other order is shared
// out line by line.
std::string whole_order_term(db::BackendKind b) {
  const std::string commission = four_place_amount(b, "x.commission_value");
  return "CASE WHEN " + four_place_amount(b, "so.total_amount") +
         " AND (SELECT COUNT(*) + COALESCE(SUM(CASE WHEN x.bill_reference IS NULL AND "
         "(x.commission_value IS NULL OR (" +
         commission +
         ")) AND (e.id IS NULL OR e.full_name IS NOT NULL) THEN 0 ELSE 2 END), 0) FROM "
         "sales_order_bill_salesmen x LEFT JOIN employees e ON e.tenant_id = x.tenant_id AND e.id "
         "= x.employee_id AND e.deleted_at IS NULL WHERE x.tenant_id = so.tenant_id AND "
         "x.sales_order_id = so.id AND x.deleted_at IS NULL) <= 1 AND (SELECT CASE WHEN COUNT(*) "
         "> 0 AND SUM(CASE WHEN " +
         four_place_amount(b, "soi.line_total") +
         " THEN 0 ELSE 1 END) = 0 THEN 1 ELSE 0 END FROM sales_order_items soi WHERE "
         "soi.tenant_id = so.tenant_id AND soi.so_id = so.id AND soi.deleted_at IS NULL) = 1 THEN "
         "1 ELSE 0 END";
}

}  // namespace

namespace {

// The booked orders of the range in the kept salesperson orders `k`, whole
// (1) or not (0).
std::string kept_team_orders(int whole) {
  return "k.tenant_id = $1 AND k.whole = " + std::to_string(whole) +
         " AND k.order_date >= $2 AND k.order_date <= $3 AND (k.location_id = $4 OR $4 IS NULL)";
}

// A stored amount that reads as exactly the four places its scaled term
// holds: its text in the four-place form the program writes ("12.5000",
// "-0.2500": digits, no leading zero, four fraction digits), below 10^14 so
// that the scaled sums of many stay within SQLite's integers; or a number
// with no further places, an integer below 10^14 or a real below 10^11 (a
// double holds no more digits exactly). The text is checked as text: a
// double would blur the last places of an amount beyond about 9e11.
std::string exact_four_places(std::string_view column) {
  const std::string c(column);
  const std::string sign = "(" + c + " GLOB '-*')";
  const std::string digits = "(length(" + c + ") - 5 - " + sign + ")";
  return "(CASE typeof(" + c + ") WHEN 'text' THEN (" + c +
         " GLOB '[0-9]*.[0-9][0-9][0-9][0-9]' OR " + c +
         " GLOB '-[0-9]*.[0-9][0-9][0-9][0-9]') AND " + digits + " BETWEEN 1 AND 14 AND substr(" +
         c + ", 1 + " + sign + ", " + digits + ") NOT GLOB '*[^0-9]*' AND (" + digits +
         " = 1 OR substr(" + c + ", 1 + " + sign + ", 1) <> '0') WHEN 'integer' THEN abs(" + c +
         ") < 100000000000000 WHEN 'real' THEN abs(" + c + ") < 100000000000 AND " + c +
         " = round(" + c + ", 4) ELSE 0 END)";
}

}  // namespace

std::vector<db::Row> sales_performance_whole_orders(db::Executor& db, const Period& p) {
  const auto b = db.backend();
  const std::string id = "COALESCE(CAST(e.id AS TEXT), '')";
  const std::string name = "COALESCE(e.full_name, 'Unassigned')";
  // On the desktop each employee's whole orders summed from the kept rows,
  // then named (employees whose row is gone meet under "Unassigned").
  const std::string sql =
      sales_team_orders_kept(db)
          ? "SELECT " + id + " AS salesperson_id, " + name +
                " AS salesperson_name, CAST(scaled_total(g.revenue) AS TEXT) AS revenue_scaled, "
                "CAST(SUM(g.orders) AS TEXT) AS order_count FROM (SELECT k.salesperson AS "
                "salesperson, scaled_total(k.total) AS revenue, COUNT(*) AS orders FROM " +
                std::string(kSalesTeamOrdersTable) + " k WHERE " + kept_team_orders(1) +
                " GROUP BY k.salesperson) g LEFT JOIN employees e ON e.tenant_id = $1 AND e.id "
                "= g.salesperson AND e.deleted_at IS NULL GROUP BY " +
                id + ", " + name + " ORDER BY " + id + ", " + name
          : "SELECT " + id + " AS salesperson_id, " + name + " AS salesperson_name, CAST(" +
                scaled_sum(b, "so.total_amount") +
                " AS TEXT) AS revenue_scaled, CAST(COUNT(*) AS TEXT) AS order_count FROM "
                "sales_orders so LEFT JOIN sales_order_bill_salesmen sbs ON sbs.tenant_id = "
                "so.tenant_id AND sbs.sales_order_id = so.id AND sbs.deleted_at IS NULL LEFT JOIN "
                "employees e ON e.tenant_id = sbs.tenant_id AND e.id = sbs.employee_id AND "
                "e.deleted_at IS NULL WHERE " +
                std::string(kBookedOrders) + " AND " + whole_order_term(b) + " = 1 GROUP BY " + id +
                ", " + name + " ORDER BY " + id + ", " + name;
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location)});
  });
}

namespace {

// The booked orders shared out line by line (found first, on the desktop
// from the booked orders' day index).
std::string shared_orders(db::BackendKind b) {
  return "WITH shared AS MATERIALIZED (SELECT so.id AS id, so.total_amount AS total_amount FROM "
         "sales_orders so WHERE " +
         std::string(kBookedOrders) + " AND " + whole_order_term(b) + " = 0) ";
}

}  // namespace

std::vector<db::Row> sales_performance_lines(db::Executor& db, const Period& p) {
  const std::string sql =
      shared_orders(db.backend()) +
      "SELECT CAST(so.id AS TEXT) AS order_id, CAST(so.total_amount AS TEXT) AS order_total, "
      "CAST(soi.id AS TEXT) AS item_id, CAST(soi.line_total AS TEXT) AS line_total, "
      "soi.bill_reference AS bill_reference FROM shared so JOIN sales_order_items soi ON "
      "soi.tenant_id = $1 AND soi.so_id = so.id AND soi.deleted_at IS NULL";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location)});
  });
}

std::vector<db::Row> sales_performance_records(db::Executor& db, const Period& p) {
  const std::string sql =
      shared_orders(db.backend()) +
      "SELECT CAST(so.id AS TEXT) AS order_id, CAST(sbs.id AS TEXT) AS record_id, "
      "sbs.bill_reference AS bill_reference, COALESCE(CAST(e.id AS TEXT), '') AS salesperson_id, "
      "COALESCE(e.full_name, 'Unassigned') AS salesperson_name, sbs.commission_type AS "
      "commission_type, CAST(sbs.commission_value AS TEXT) AS commission_value FROM shared so "
      "JOIN sales_order_bill_salesmen sbs ON sbs.tenant_id = $1 AND sbs.sales_order_id = so.id "
      "AND sbs.deleted_at IS NULL LEFT JOIN employees e ON e.tenant_id = sbs.tenant_id AND e.id "
      "= sbs.employee_id AND e.deleted_at IS NULL";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location)});
  });
}

bool for_each_kept_sales_performance_part(db::Executor& db, const Period& p,
                                          const std::function<void(const db::RowView&)>& sink) {
  if (!sales_team_orders_kept(db)) return false;
  // The orders by day and id, as the kept rows' index holds them (so the
  // order asked for needs no sort), each one's parts together.
  const std::string sql =
      "SELECT p.kind AS kind, CAST(k.so_id AS TEXT) AS order_id, p.part_id AS part_id, p.amount "
      "AS line_total, p.amount AS commission_value, p.total AS order_total, p.bill_reference AS "
      "bill_reference, COALESCE(CAST(e.id AS "
      "TEXT), '') AS salesperson_id, COALESCE(e.full_name, 'Unassigned') AS salesperson_name, "
      "p.commission_type AS commission_type FROM " +
      std::string(kSalesTeamOrdersTable) + " k INDEXED BY " + std::string(kSalesTeamOrdersTable) +
      "_days CROSS JOIN " + std::string(kSalesTeamPartsTable) +
      " p ON p.order_date = k.order_date AND p.so_id = k.so_id LEFT JOIN employees e ON p.kind = "
      "1 AND e.tenant_id = $1 AND e.id = p.employee_id AND e.deleted_at IS NULL WHERE " +
      kept_team_orders(0) + " ORDER BY k.order_date, k.so_id";
  repository_call([&] {
    db::for_each_row_view(db, sql,
                          {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                           maybe_uuid(db, p.location)},
                          sink);
  });
  return true;
}

bool sales_team_orders_kept(db::Executor& db) {
  return repository_call([&] { return db::local_table_ready(db, kSalesTeamOrdersTable); });
}

namespace {

// The live records (as `x`) of the order of line row `l`.
std::string team_records_of(std::string_view x, std::string_view l) {
  const std::string r(x);
  const std::string line(l);
  return "sales_order_bill_salesmen " + r + " WHERE " + r + ".tenant_id = " + line +
         ".tenant_id AND " + r + ".sales_order_id = " + line + ".so_id AND " + r +
         ".deleted_at IS NULL";
}

// The bill reference of line row `l` that picks its records: its own when a
// record of its order has it, else NULL (the records without one).
std::string team_reference(std::string_view l) {
  const std::string line(l);
  return "CASE WHEN " + line + ".bill_reference IS NOT NULL AND EXISTS (SELECT 1 FROM " +
         team_records_of("x", line) + " AND x.bill_reference = " + line + ".bill_reference) THEN " +
         line + ".bill_reference END";
}

}  // namespace

std::string sales_team_line_keeps_order(std::string_view line) {
  const std::string l(line);
  const std::string picked =
      team_records_of("r", l) + " AND r.bill_reference IS (" + team_reference(l) + ")";
  return l + ".deleted_at IS NULL AND " + exact_four_places(l + ".line_total") +
         " AND EXISTS (SELECT 1 FROM " + std::string(kSalesTeamOrdersTable) +
         " k WHERE k.so_id = " + l + ".so_id AND k.tenant_id = " + l +
         ".tenant_id AND k.whole = 1 AND k.salesperson IS (SELECT MIN(r.employee_id) FROM " +
         picked + ") AND k.salesperson IS (SELECT MAX(r.employee_id) FROM " + picked + "))";
}

std::string sales_team_orders_refresh(std::string_view orders) {
  const std::string table(kSalesTeamOrdersTable);
  const std::string o(orders);
  const auto b = db::BackendKind::Sqlite;
  // The records a line's bill reference picks: a line whose reference names
  // a record goes to that reference's records, any other line to the
  // records without one.
  const std::string picked = team_records_of("r", "l") + " AND r.bill_reference IS l.reference";
  // Per line its reference, then the lowest and highest employee id of its
  // records (both NULL without any: "Unassigned"); per order the count of
  // its lines, of those held exactly, of those going to one employee, and
  // of the distinct employees (NULL counted as one). Each step a subquery
  // of its own (the OFFSET keeps it from being flattened into the next,
  // which reads its lookups more than once; a few lines' references are
  // left to be looked up where they are read).
  const std::string lines =
      "SELECT l.tenant_id AS tenant_id, l.so_id AS so_id, " + exact_four_places("l.line_total") +
      " AS exact, (SELECT MIN(r.employee_id) FROM " + picked +
      ") AS lo, (SELECT MAX(r.employee_id) FROM " + picked +
      ") AS hi FROM (SELECT l.tenant_id, l.so_id, l.line_total, " + team_reference("l") +
      " AS reference FROM sales_order_items l WHERE l.deleted_at IS NULL" +
      (o.empty() ? std::string(" LIMIT -1 OFFSET 0") : " AND l.so_id IN (" + o + ")") + ") l";
  const std::string per_order =
      "SELECT m.tenant_id AS tenant_id, m.so_id AS so_id, COUNT(*) AS lines, SUM(m.exact) AS "
      "exact, SUM(m.lo IS m.hi) AS single, COUNT(DISTINCT m.lo) + MAX(m.lo IS NULL) AS employees, "
      "MIN(m.lo) AS employee FROM (" +
      lines + " LIMIT -1 OFFSET 0) m GROUP BY m.tenant_id, m.so_id";
  const std::string whole =
      "CASE WHEN " + exact_four_places("so.total_amount") +
      " AND k.exact = k.lines AND k.single = k.lines AND k.employees = 1 AND NOT EXISTS (SELECT 1 "
      "FROM sales_order_bill_salesmen r WHERE r.tenant_id = so.tenant_id AND r.sales_order_id = "
      "so.id AND r.deleted_at IS NULL AND (r.employee_id IS NULL OR NOT (r.commission_value IS "
      "NULL OR " +
      exact_four_places("r.commission_value") + "))) THEN 1 ELSE 0 END";
  const std::string parts(kSalesTeamPartsTable);
  std::string sql;
  // An order's parts lie under its day, which its row holds (an order
  // without a day is in no range: it has none).
  if (!o.empty())
    sql += "  DELETE FROM " + parts + " WHERE order_date IN (SELECT order_date FROM " + table +
           " WHERE so_id IN (" + o + ")) AND so_id IN (" + o + ");\n  DELETE FROM " + table +
           " WHERE so_id IN (" + o + ");\n";
  // The parts of the orders that are not whole, after their rows.
  const std::string shared = " WHERE k.whole = 0 AND k.order_date IS NOT NULL" +
                             (o.empty() ? std::string() : " AND k.so_id IN (" + o + ")") + ";\n";
  const std::string parts_rows =
      "  INSERT INTO " + parts +
      " (order_date, so_id, kind, part_id, amount, total, bill_reference, employee_id, "
      "commission_type) SELECT k.order_date, k.so_id, 0, CAST(l.id AS TEXT), CAST(l.line_total AS "
      "TEXT), CAST(so.total_amount "
      "AS TEXT), l.bill_reference, NULL, NULL FROM " +
      table +
      " k CROSS JOIN sales_orders so ON so.id = k.so_id CROSS JOIN sales_order_items l ON "
      "l.tenant_id = k.tenant_id AND l.so_id = k.so_id AND l.deleted_at IS NULL" +
      shared + "  INSERT INTO " + parts +
      " (order_date, so_id, kind, part_id, amount, total, bill_reference, employee_id, "
      "commission_type) SELECT k.order_date, k.so_id, 1, CAST(r.id AS TEXT), "
      "CAST(r.commission_value AS TEXT), NULL, "
      "r.bill_reference, r.employee_id, r.commission_type FROM " +
      table +
      " k CROSS JOIN sales_order_bill_salesmen r ON r.tenant_id = k.tenant_id AND "
      "r.sales_order_id = k.so_id AND r.deleted_at IS NULL" +
      shared;
  return sql + "  INSERT INTO " + table +
         " (so_id, tenant_id, order_date, location_id, total, whole, salesperson) SELECT so_id, "
         "tenant_id, order_date, location_id, total, whole, CASE WHEN whole = 1 THEN employee END "
         "FROM (SELECT so.id AS so_id, so.tenant_id AS tenant_id, so.order_date AS order_date, "
         "so.location_id AS location_id, " +
         scaled_term(b, "so.total_amount") + " AS total, " + whole +
         " AS whole, k.employee AS employee FROM (" + per_order +
         ") k CROSS JOIN sales_orders so ON so.tenant_id = k.tenant_id AND so.id = k.so_id WHERE "
         "so.deleted_at IS NULL AND so.status NOT IN ('draft', 'cancelled'));\n" +
         parts_rows;
}

// ---- profitability -----------------------------------------------------------

namespace {

// recognized_* .. per-customer sales and returns, and their customers (on
// the desktop the sales from the kept lines, their terms already scaled).
std::string customer_profit_ctes(db::Executor& db, const Period& p) {
  const auto b = db.backend();
  const KeptRead read = kept_read(db, p);
  // A longer range per customer from the kept lines' sums per order, day
  // and branch when they are there (a quarter of the rows: an order's lines
  // of one day together).
  const bool order_days = read == KeptRead::by_group && recognized_order_days_kept(db);
  const KeptGroups g = kept_groups(read, "customer_id", "customers", "cc", p.location.has_value(),
                                   order_days ? kRecognizedOrderDaysTable : kRecognizedSalesTable);
  // A customer's shares of its orders' amounts (over lines and deliveries)
  // added up unrounded and scaled once: the kept lines' exact terms, or the
  // order days' exact sums of them.
  const auto kept_sum = [&](const char* column) {
    return "COALESCE(exact_scaled(exact_sum(k." + std::string(order_days ? "" : "pnl_") + column +
           ")), 0)";
  };
  const auto sum = [&](const char* column) {
    return "COALESCE(" + exact_scaled_sum(b, column) + ", 0)";
  };
  const std::string sales =
      read != KeptRead::none
          ? pnl::recognized_returns_cte(b, {}) + ", sales AS (SELECT " + g.key +
                " AS customer_id, COUNT(DISTINCT k.so_id) AS order_count, " + kept_sum("revenue") +
                " AS net_sales, " + kept_sum("cogs") + " AS cogs, " + kept_sum("selling_expenses") +
                " AS charge_cost" + g.from + ")"
          : pnl::recognized_lines_cte(pnl::day_rule(db, p.tenant), {}, true) +
                ", sales AS (SELECT customer_id, COUNT(DISTINCT so_id) AS order_count, " +
                sum("revenue") + " AS net_sales, " + sum("cogs") + " AS cogs, " +
                sum("selling_expenses") +
                " AS charge_cost FROM recognized_sales GROUP BY "
                "customer_id)";
  return "WITH " + sales + ", rets AS (SELECT customer_id, " + scaled_sum(b, "returns") +
         " AS refunds, " + scaled_sum(b, "returned_cost") +
         " AS restocked_cost FROM recognized_returns GROUP BY customer_id), ids AS (SELECT "
         "customer_id FROM sales UNION SELECT customer_id FROM rets) ";
}

constexpr std::string_view kCustomerProfitFrom =
    " FROM ids JOIN customers c ON c.tenant_id = $1 AND c.id = ids.customer_id LEFT JOIN sales s "
    "ON s.customer_id = ids.customer_id LEFT JOIN rets r ON r.customer_id = ids.customer_id WHERE "
    "(c.id = $5 OR $5 IS NULL)";

}  // namespace

std::vector<db::Row> customer_profit_rows(db::Executor& db, const Period& p,
                                          const std::optional<Uuid>& customer, std::int64_t cap,
                                          const db::RowSink* sink) {
  const std::string sql =
      customer_profit_ctes(db, p) +
      "SELECT c.name AS customer_name, CAST(COALESCE(s.order_count, 0) AS TEXT) AS order_count, "
      "CAST(COALESCE(s.net_sales, 0) AS TEXT) AS net_sales_scaled, CAST(COALESCE(s.cogs, 0) AS "
      "TEXT) AS cogs_scaled, CAST(COALESCE(s.charge_cost, 0) AS TEXT) AS charge_cost_scaled, "
      "CAST(COALESCE(r.refunds, 0) AS TEXT) AS refunds_scaled, CAST(COALESCE(r.restocked_cost, 0) "
      "AS TEXT) AS restocked_cost_scaled" +
      std::string(kCustomerProfitFrom) + " ORDER BY c.name, c.id LIMIT $6";
  const db::Values values{
      tenant_value(db, p),        db::Value::date(p.from),  db::Value::date(day_after(p.to)),
      maybe_uuid(db, p.location), maybe_uuid(db, customer), db::Value::i64(cap)};
  return repository_call([&] {
    if (sink == nullptr) return db.fetch_all(sql, values);
    db::for_each_row_view(db, sql, values, *sink);
    return std::vector<db::Row>{};
  });
}

db::Row customer_profit_totals(db::Executor& db, const Period& p,
                               const std::optional<Uuid>& customer) {
  const auto b = db.backend();
  const std::string sql =
      customer_profit_ctes(db, p) + "SELECT CAST(COALESCE(" + scaled_total(b, "s.net_sales") +
      ", 0) AS TEXT) AS net_sales_scaled, "
      "CAST(COALESCE(" +
      scaled_total(b, "s.cogs") + ", 0) AS TEXT) AS cogs_scaled, CAST(COALESCE(" +
      scaled_total(b, "s.charge_cost") + ", 0) AS TEXT) AS charge_cost_scaled, CAST(COALESCE(" +
      scaled_total(b, "r.refunds") + ", 0) AS TEXT) AS refunds_scaled, CAST(COALESCE(" +
      scaled_total(b, "r.restocked_cost") + ", 0) AS TEXT) AS restocked_cost_scaled" +
      std::string(kCustomerProfitFrom);
  return repository_call([&] {
    return db.fetch_one(
        sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(day_after(p.to)),
              maybe_uuid(db, p.location), maybe_uuid(db, customer)});
  });
}

std::vector<db::Row> supplier_profit_rows(db::Executor& db, const Period& p, const Uuid& supplier,
                                          std::int64_t cap) {
  const auto b = db.backend();
  // The supplier's own purchases are found from its orders, and what every
  // supplier bought of each of its products from that product's lines: the
  // purchases of other products are never read. Each figure adds up the same
  // per-line terms as a sum per supplier and product would.
  const std::string booked_purchase =
      "poi.deleted_at IS NULL AND po.deleted_at IS NULL AND po.status NOT IN ('draft', "
      "'cancelled')";
  // What the range sold of them: on the desktop from the kept booked lines.
  const std::string sold =
      booked_lines_kept(db)
          ? "SELECT k.product_id AS product_id, COALESCE(scaled_total(k.quantity), 0) AS qty, "
            "COALESCE(scaled_total(k.revenue), 0) AS revenue FROM " +
                std::string(kBookedLinesTable) +
                " k WHERE k.tenant_id = $1 AND k.product_id IN (SELECT product_id FROM mine) AND "
                "k.order_date >= $2 AND k.order_date <= $3 AND (k.location_id = $4 OR $4 IS "
                "NULL) GROUP BY k.product_id"
          : "SELECT soi.product_id AS product_id, " + scaled_sum(b, "soi.stock_quantity") +
                " AS qty, " + scaled_sum(b, "soi.line_total") +
                " AS revenue FROM sales_order_items soi JOIN sales_orders so ON so.tenant_id = "
                "soi.tenant_id AND so.id = soi.so_id WHERE soi.deleted_at IS NULL AND "
                "soi.product_id IN (SELECT product_id FROM mine) AND " +
                std::string(kBookedOrders) + " GROUP BY soi.product_id";
  const std::string sql =
      "WITH mine AS (SELECT poi.product_id AS product_id, " + scaled_sum(b, "poi.stock_quantity") +
      " AS my_qty, " + scaled_sum(b, "poi.line_total") +
      " AS my_cost FROM purchase_orders po JOIN purchase_order_items poi ON poi.tenant_id = "
      "po.tenant_id AND poi.po_id = po.id WHERE po.tenant_id = $1 AND po.supplier_id = $5 AND " +
      booked_purchase + " GROUP BY poi.product_id HAVING " + scaled_sum(b, "poi.stock_quantity") +
      " > 0), everyone AS (SELECT m.product_id AS product_id, (SELECT " +
      scaled_sum(b, "poi.stock_quantity") +
      " FROM purchase_order_items poi JOIN purchase_orders po ON po.tenant_id = poi.tenant_id AND "
      "po.id = poi.po_id WHERE poi.tenant_id = $1 AND poi.product_id = m.product_id AND " +
      booked_purchase + ") AS total_qty FROM mine m), sold AS (" + sold +
      ") SELECT p.name AS product_name, p.sku AS sku, CAST(mine.my_qty AS "
      "TEXT) AS my_qty_scaled, CAST(mine.my_cost AS TEXT) AS my_cost_scaled, "
      "CAST(everyone.total_qty AS TEXT) AS total_qty_scaled, CAST(COALESCE(sold.qty, 0) AS TEXT) "
      "AS sold_qty_scaled, CAST(COALESCE(sold.revenue, 0) AS TEXT) AS revenue_scaled FROM mine "
      "JOIN everyone ON everyone.product_id = mine.product_id JOIN products p ON p.tenant_id = $1 "
      "AND p.id = mine.product_id LEFT JOIN sold ON sold.product_id = mine.product_id ORDER BY "
      "p.name, p.id LIMIT $6";
  return repository_call([&] {
    return db.fetch_all(
        sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
              maybe_uuid(db, p.location), db::uuid_value(b, supplier), db::Value::i64(cap)});
  });
}

namespace {

constexpr std::string_view kRoundOffFrom =
    " FROM sales_order_charges ch JOIN sales_orders so ON so.tenant_id = ch.tenant_id AND so.id = "
    "ch.sales_order_id LEFT JOIN customers c ON c.tenant_id = so.tenant_id AND c.id = "
    "so.customer_id WHERE ch.charge_kind = 'round_off' AND ch.deleted_at IS NULL AND "
    "(so.customer_id = $5 OR $5 IS NULL) AND ";

}  // namespace

std::vector<db::Row> round_off_rows(db::Executor& db, const Period& p,
                                    const std::optional<Uuid>& customer, std::int64_t cap) {
  const std::string sql =
      "SELECT SUBSTR(CAST(so.order_date AS TEXT), 1, 7) AS month, CAST(so.customer_id AS TEXT) "
      "AS customer_id, CAST(so.id AS TEXT) AS order_id, COALESCE(c.name, '') AS customer_name, "
      "CAST(ch.amount AS TEXT) AS amount" +
      std::string(kRoundOffFrom) + std::string(kBookedOrders) +
      " ORDER BY so.order_date, ch.id LIMIT $6";
  return repository_call([&] {
    return db.fetch_all(
        sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
              maybe_uuid(db, p.location), maybe_uuid(db, customer), db::Value::i64(cap)});
  });
}

db::Row round_off_totals(db::Executor& db, const Period& p, const std::optional<Uuid>& customer) {
  const std::string sql = "SELECT CAST(" + scaled_sum(db.backend(), "ch.amount") +
                          " AS TEXT) AS total_scaled, CAST(COUNT(DISTINCT so.id) AS TEXT) AS "
                          "orders, CAST(COUNT(DISTINCT so.customer_id) AS TEXT) AS customers" +
                          std::string(kRoundOffFrom) + std::string(kBookedOrders);
  return repository_call([&] {
    return db.fetch_one(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), maybe_uuid(db, customer)});
  });
}

// ---- product insight ---------------------------------------------------------

namespace {

// recognized_* of the product and product_lines (its sale lines and its
// return lines negated). $5 is the product.
std::string product_lines_ctes(const pnl::DayRule& days, const Uuid& product) {
  const auto b = days.backend;
  return "WITH " + pnl::recognized_lines_cte(days, {product}, true) +
         ", product_lines AS (SELECT rs.date AS date, rs.so_id AS order_id, rs.soi_id AS line_id, "
         "rs.customer_id AS customer_id, so.so_number AS order_number, c.name AS customer_name, "
         "l.name AS branch_name, COALESCE(uc.symbol, uc.name) AS unit, rs.units AS quantity, " +
         quotient_or_zero(b, "rs.revenue", "rs.units") +
         " AS rate, rs.revenue AS "
         "line_total, rs.cogs AS cost, rs.selling_expenses AS selling_expenses, "
         "rs.round_off_share AS round_off_share, 0 AS is_return FROM recognized_sales rs JOIN "
         "sales_orders so ON so.tenant_id = $1 AND so.id = rs.so_id LEFT JOIN customers c ON "
         "c.tenant_id = $1 AND c.id = rs.customer_id AND c.deleted_at IS NULL LEFT JOIN locations "
         "l ON l.tenant_id = $1 AND l.id = rs.location_id AND l.deleted_at IS NULL JOIN products "
         "pr ON pr.tenant_id = $1 AND pr.id = rs.product_id" +
         unit_joins("pr") +
         " WHERE rs.product_id = $5 UNION ALL SELECT rr.date AS date, rr.so_id AS order_id, "
         "rr.return_id AS line_id, rr.customer_id AS customer_id, sr.sr_number AS order_number, "
         "c.name AS customer_name, l.name AS branch_name, COALESCE(uc.symbol, uc.name) AS unit, " +
         negated(b, "rr.units") + " AS quantity, " + quotient_or_zero(b, "rr.returns", "rr.units") +
         " AS rate, " + negated(b, "rr.returns") + " AS line_total, " +
         negated(b, "rr.returned_cost") +
         " AS cost, 0 AS selling_expenses, 0 AS "
         "round_off_share, 1 AS is_return FROM recognized_returns rr JOIN sales_returns sr ON "
         "sr.tenant_id = $1 AND sr.id = rr.return_id LEFT JOIN customers c ON c.tenant_id = $1 "
         "AND c.id = rr.customer_id AND c.deleted_at IS NULL LEFT JOIN locations l ON "
         "l.tenant_id = $1 AND l.id = rr.location_id AND l.deleted_at IS NULL JOIN products pr ON "
         "pr.tenant_id = $1 AND pr.id = rr.product_id" +
         unit_joins("pr") + " WHERE rr.product_id = $5) ";
}

}  // namespace

std::vector<db::Row> product_insight_rows(db::Executor& db, const Period& p, const Uuid& product,
                                          const BusinessDate& first_day) {
  const auto b = db.backend();
  const std::string sql =
      product_lines_ctes(pnl::day_rule(db, p.tenant), product) +
      "SELECT CAST(date AS TEXT) AS date, order_number, customer_name, branch_name, unit, "
      "CAST(is_return AS TEXT) AS is_return, CAST(order_id AS TEXT) AS order_id, CAST(customer_id "
      "AS TEXT) AS customer_id, "
      "CAST(" +
      scaled_term(b, "quantity") + " AS TEXT) AS quantity_scaled, CAST(" + scaled_term(b, "rate") +
      " AS TEXT) AS rate_scaled, CAST(" + scaled_term(b, "line_total") +
      " AS TEXT) AS line_total_scaled, CAST(" + scaled_term(b, "cost") +
      " AS TEXT) AS cost_scaled, CAST(" + scaled_term(b, difference(b, "cost", "line_total")) +
      " AS TEXT) AS loss_scaled, CAST(" + scaled_term(b, "selling_expenses") +
      " AS TEXT) AS selling_scaled, CAST(" + scaled_term(b, "round_off_share") +
      " AS TEXT) AS round_off_scaled, CAST(line_total AS TEXT) AS line_total_exact, CAST(cost AS "
      "TEXT) AS cost_exact, CAST(selling_expenses AS TEXT) AS selling_exact, CAST(round_off_share "
      "AS TEXT) AS round_off_exact FROM product_lines ORDER BY date, order_number, CAST(line_id AS "
      "TEXT)";
  return repository_call([&] {
    return db.fetch_all(
        sql, {tenant_value(db, p), db::Value::date(first_day), db::Value::date(day_after(p.to)),
              maybe_uuid(db, p.location), db::uuid_value(b, product)});
  });
}

db::Row product_insight_stock(db::Executor& db, const Period& p, const Uuid& product) {
  const auto b = db.backend();
  const std::string shipped = scaled_term(b, "soi.shipped_stock_quantity");
  const std::string delivered = "COALESCE((SELECT SUM(" + scaled_term(b, "di.delivered_quantity") +
                                ") FROM delivery_items di JOIN deliveries d ON d.tenant_id = "
                                "di.tenant_id AND d.id = di.delivery_id WHERE di.tenant_id = $1 "
                                "AND di.sales_order_item_id = soi.id AND di.deleted_at IS NULL AND "
                                "d.deleted_at IS NULL AND d.status = 'delivered'), 0)";
  // The product's open lines are found from the product (the booked orders'
  // day index, which the words NOT IN would let the planner take, would walk
  // every order).
  const std::string sql =
      "SELECT CAST((SELECT " + scaled_sum(b, "ss.quantity_on_hand") +
      " FROM stock_snapshots ss WHERE ss.tenant_id = $1 AND ss.product_id = $3 AND ss.deleted_at "
      "IS NULL AND (ss.location_id = $2 OR $2 IS NULL)) AS TEXT) AS on_hand, CAST((SELECT "
      "COALESCE(SUM(o.owed), 0) FROM (SELECT " +
      scaled_term(b, "soi.stock_quantity") + " - " + larger(shipped, delivered) +
      " AS owed FROM sales_order_items soi JOIN sales_orders so ON so.tenant_id = soi.tenant_id "
      "AND so.id = soi.so_id WHERE soi.tenant_id = $1 AND soi.product_id = $3 AND soi.deleted_at "
      "IS NULL AND so.deleted_at IS NULL AND so.status <> 'draft' AND so.status <> 'cancelled' "
      "AND (so.location_id = $2 OR $2 IS NULL)) o WHERE o.owed > 0) AS TEXT) AS reserved, "
      "CAST((SELECT COALESCE(SUM(x.due), 0) FROM (SELECT " +
      scaled_term(b, "poi.stock_quantity") + " - " + scaled_term(b, "poi.received_quantity") +
      " AS due FROM purchase_order_items poi JOIN purchase_orders po ON po.tenant_id = "
      "poi.tenant_id AND po.id = poi.po_id WHERE poi.tenant_id = $1 AND poi.product_id = $3 AND "
      "poi.deleted_at IS NULL AND po.deleted_at IS NULL AND po.status NOT IN ('draft', "
      "'cancelled') AND (po.location_id = $2 OR $2 IS NULL)) x WHERE x.due > 0) AS TEXT) AS "
      "incoming";
  return repository_call([&] {
    return db.fetch_one(
        sql, {tenant_value(db, p), maybe_uuid(db, p.location), db::uuid_value(b, product)});
  });
}

// ---- open order lines --------------------------------------------------------

std::vector<db::Row> open_sales_lines(db::Executor& db, const Period& p,
                                      const std::optional<Uuid>& customer, std::int64_t named) {
  const auto b = db.backend();
  const std::string ordered = scaled_term(b, "soi.stock_quantity");
  const std::string dispatched = scaled_term(b, "soi.shipped_stock_quantity");
  const std::string delivered =
      "COALESCE((SELECT SUM(" + scaled_term(b, "di.delivered_quantity") +
      ") FROM delivery_items di JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = "
      "di.delivery_id WHERE di.tenant_id = soi.tenant_id AND di.sales_order_item_id = soi.id AND "
      "di.deleted_at IS NULL AND d.deleted_at IS NULL AND d.status = 'delivered' AND "
      "d.sales_order_id = so.id), 0)";
  // A line is owed goods when it is ordered beyond the larger of the
  // dispatched and delivered quantities, each NULL read as 0 as the report
  // reads it. The lines not dispatched in full are found first (in the words
  // of the desktop's index of those lines, from which they are read), each
  // one's deliveries added up once; then the lines delivered in full and
  // those without their customer or branch are left out.
  // Only the first lines in the list's order are named: the lines of the
  // days up to the one on which the `named` ($6) lines are reached. The
  // others are given with their order and quantities only (they count in
  // the figures, nobody reads their names), and after the named ones.
  const std::string is_named = "(n.last_day IS NULL OR o.order_date <= n.last_day)";
  const std::string sql =
      "WITH undispatched AS MATERIALIZED (SELECT so.id AS order_id, so.order_date AS order_date, "
      "so.customer_id AS customer_id, so.location_id AS location_id, soi.id AS line_id, "
      "soi.product_id AS product_id, " +
      ordered + " AS ordered, " + dispatched + " AS dispatched, " + delivered +
      " AS delivered FROM sales_orders so JOIN sales_order_items soi ON soi.tenant_id = "
      "so.tenant_id AND soi.so_id = so.id WHERE soi.deleted_at IS NULL AND (so.customer_id = $5 "
      "OR $5 IS NULL) AND " +
      std::string(kBookedOrders) + " AND COALESCE(" + ordered + ", 0) > COALESCE(" + dispatched +
      ", 0)), open_lines AS MATERIALIZED (SELECT u.* FROM undispatched u WHERE "
      "COALESCE(u.ordered, 0) > u.delivered AND EXISTS (SELECT 1 FROM customers c WHERE "
      "c.tenant_id = $1 AND c.id = u.customer_id) AND EXISTS (SELECT 1 FROM locations l WHERE "
      "l.tenant_id = $1 AND l.id = u.location_id)), named_until AS (SELECT MIN(r.order_date) AS "
      "last_day FROM (SELECT order_date, SUM(COUNT(*)) OVER (ORDER BY order_date) AS upto FROM "
      "open_lines GROUP BY order_date) r WHERE r.upto >= $6) SELECT CAST(o.order_id AS TEXT) AS "
      "order_id, CAST(o.order_date AS TEXT) AS order_date, so.so_number AS order_number, c.name "
      "AS customer_name, c.phone AS phone, l.name AS location_name, pr.name AS product_name, "
      "COALESCE(uc.symbol, uc.name) AS unit, CAST(o.ordered AS TEXT) AS ordered_scaled, "
      "CAST(o.dispatched AS TEXT) AS dispatched_scaled, CAST(o.delivered AS TEXT) AS "
      "delivered_scaled FROM open_lines o CROSS JOIN named_until n LEFT JOIN sales_orders so ON " +
      is_named + " AND so.tenant_id = $1 AND so.id = o.order_id LEFT JOIN customers c ON " +
      is_named + " AND c.tenant_id = $1 AND c.id = o.customer_id LEFT JOIN locations l ON " +
      is_named + " AND l.tenant_id = $1 AND l.id = o.location_id LEFT JOIN products pr ON " +
      is_named + " AND pr.tenant_id = $1 AND pr.id = o.product_id" + unit_joins("pr") +
      " ORDER BY CASE WHEN " + is_named +
      " THEN 0 ELSE 1 END, o.order_date, so.so_number, o.order_id, o.line_id";
  return repository_call([&] {
    return db.fetch_all(
        sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
              maybe_uuid(db, p.location), maybe_uuid(db, customer), db::Value::i64(named)});
  });
}

namespace {

// The live purchase orders of a period, of the branch ($4) when one is given.
constexpr std::string_view kLivePurchases =
    "po.tenant_id = $1 AND po.deleted_at IS NULL AND po.order_date >= $2 AND po.order_date <= $3 "
    "AND (po.location_id = $4 OR $4 IS NULL)";
constexpr std::string_view kBookedPurchases = " AND po.status NOT IN ('draft', 'cancelled')";

}  // namespace

std::vector<db::Row> open_purchase_lines(db::Executor& db, const Period& p,
                                         const std::optional<Uuid>& supplier) {
  const auto b = db.backend();
  const std::string sql =
      "SELECT CAST(po.id AS TEXT) AS order_id, CAST(po.order_date AS TEXT) AS order_date, "
      "po.po_number AS order_number, s.name AS supplier_name, s.phone AS phone, "
      "CAST(po.expected_date AS TEXT) AS expected_date, l.name AS location_name, pr.name AS "
      "product_name, COALESCE(uc.symbol, uc.name) AS unit, CAST(" +
      scaled_term(b, "poi.stock_quantity") + " AS TEXT) AS ordered_scaled, CAST(" +
      scaled_term(b, "poi.received_quantity") + " AS TEXT) AS received_scaled, CAST(" +
      scaled_term(b, "poi.damaged_quantity") +
      " AS TEXT) AS damaged_scaled FROM purchase_order_items poi JOIN purchase_orders po ON "
      "po.tenant_id = poi.tenant_id AND po.id = poi.po_id JOIN suppliers s ON s.tenant_id = "
      "po.tenant_id AND s.id = po.supplier_id JOIN locations l ON l.tenant_id = po.tenant_id AND "
      "l.id = po.location_id JOIN products pr ON pr.tenant_id = poi.tenant_id AND pr.id = "
      "poi.product_id" +
      unit_joins("pr") +
      " WHERE poi.deleted_at IS NULL AND (po.supplier_id = $5 OR $5 IS NULL) AND " +
      std::string(kLivePurchases) + std::string(kBookedPurchases) + " AND COALESCE(" +
      scaled_term(b, "poi.stock_quantity") + ", 0) > COALESCE(" +
      scaled_term(b, "poi.received_quantity") +
      ", 0) ORDER BY po.order_date, po.po_number, "
      "po.id, poi.id";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), maybe_uuid(db, supplier)});
  });
}

// ---- purchases ---------------------------------------------------------------

std::vector<db::Row> purchase_summary_rows(db::Executor& db, const Period& p, std::int64_t cap,
                                           const db::RowSink* sink) {
  const std::string sql =
      "SELECT CAST(po.order_date AS TEXT) AS date, po.po_number AS order_number, s.name AS "
      "supplier_name, CAST(po.total_amount AS TEXT) AS total_amount, po.status AS status FROM "
      "purchase_orders po JOIN suppliers s ON s.tenant_id = po.tenant_id AND s.id = "
      "po.supplier_id WHERE " +
      std::string(kLivePurchases) + " ORDER BY po.order_date, po.po_number, po.id LIMIT $5";
  const db::Values values{tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                          maybe_uuid(db, p.location), db::Value::i64(cap)};
  return repository_call([&] {
    if (sink == nullptr) return db.fetch_all(sql, values);
    db::for_each_row_view(db, sql, values, *sink);
    return std::vector<db::Row>{};
  });
}

std::vector<db::Row> purchase_register_rows(db::Executor& db, const Period& p,
                                            const std::optional<Uuid>& supplier,
                                            const std::optional<std::string>& status,
                                            std::int64_t cap, const db::RowSink* sink) {
  const std::string sql =
      "SELECT CAST(po.order_date AS TEXT) AS date, po.po_number AS order_number, s.name AS "
      "supplier_name, pr.name AS product_name, pr.sku AS sku, CAST(poi.stock_quantity AS TEXT) AS "
      "quantity, COALESCE(uc.symbol, uc.name) AS unit, CAST(poi.unit_price AS TEXT) AS "
      "unit_price, CAST(poi.line_total AS TEXT) AS line_total FROM purchase_order_items poi JOIN "
      "purchase_orders po ON po.tenant_id = poi.tenant_id AND po.id = poi.po_id JOIN suppliers s "
      "ON s.tenant_id = po.tenant_id AND s.id = po.supplier_id JOIN products pr ON pr.tenant_id = "
      "poi.tenant_id AND pr.id = poi.product_id" +
      unit_joins("pr") +
      " WHERE poi.deleted_at IS NULL AND (po.supplier_id = $6 OR $6 IS NULL) AND (po.status = $7 "
      "OR ($7 IS NULL AND po.status NOT IN ('draft', 'cancelled'))) AND " +
      std::string(kLivePurchases) + " ORDER BY po.order_date, po.po_number, po.id, poi.id LIMIT $5";
  const db::Values values{tenant_value(db, p),   db::Value::date(p.from),
                          db::Value::date(p.to), maybe_uuid(db, p.location),
                          db::Value::i64(cap),   maybe_uuid(db, supplier),
                          maybe_text(status)};
  return repository_call([&] {
    if (sink == nullptr) return db.fetch_all(sql, values);
    db::for_each_row_view(db, sql, values, *sink);
    return std::vector<db::Row>{};
  });
}

std::vector<db::Row> top_supplier_rows(db::Executor& db, const Period& p, std::int64_t limit) {
  const std::string sum = scaled_sum(db.backend(), "po.total_amount");
  const std::string sql =
      "SELECT s.name AS supplier_name, CAST(" + sum +
      " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS order_count FROM purchase_orders po "
      "JOIN suppliers s ON s.tenant_id = po.tenant_id AND s.id = po.supplier_id WHERE " +
      std::string(kLivePurchases) + std::string(kBookedPurchases) +
      " GROUP BY s.id, s.name ORDER BY " + scaled_descending(db.backend(), sum) +
      ", s.name, s.id LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), db::Value::i64(limit)});
  });
}

std::vector<db::Row> purchase_category_rows(db::Executor& db, const Period& p, std::int64_t cap) {
  const std::string sum = scaled_sum(db.backend(), "poi.line_total");
  const std::string sql =
      "SELECT COALESCE(at.name, 'Uncategorized') AS category, CAST(COUNT(DISTINCT pr.id) AS TEXT) "
      "AS product_count, CAST(COUNT(DISTINCT po.id) AS TEXT) AS order_count, CAST(" +
      sum +
      " AS TEXT) AS total_scaled FROM purchase_order_items poi JOIN purchase_orders po ON "
      "po.tenant_id = poi.tenant_id AND po.id = poi.po_id JOIN products pr ON pr.tenant_id = "
      "poi.tenant_id AND pr.id = poi.product_id LEFT JOIN attribute_templates at ON at.tenant_id "
      "= pr.tenant_id AND at.id = pr.attribute_template_id WHERE poi.deleted_at IS NULL AND " +
      std::string(kLivePurchases) + std::string(kBookedPurchases) +
      " GROUP BY at.id, at.name ORDER BY " + scaled_descending(db.backend(), sum) +
      ", COALESCE(at.name, 'Uncategorized') LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql, {tenant_value(db, p), db::Value::date(p.from), db::Value::date(p.to),
                              maybe_uuid(db, p.location), db::Value::i64(cap)});
  });
}

// ---- kept recognised sale lines (desktop) ------------------------------------

bool recognized_sales_kept(db::Executor& db) {
  return db::local_table_ready(db, kRecognizedSalesTable);
}

bool recognized_sales_kept_for(db::Executor& db, const Uuid& tenant) {
  return repository_call([&] {
    return db::local_table_ready(db, kRecognizedSalesTable) &&
           db::local_table_ready(db, kRecognizedSalesStaleTable) &&
           !db.fetch_optional("SELECT 1 AS stale FROM " + std::string(kRecognizedSalesStaleTable) +
                                  " WHERE tenant_id = $1",
                              {db::Value::text(tenant.to_string())});
  });
}

bool recognized_order_days_kept(db::Executor& db) {
  return db::local_table_ready(db, kRecognizedOrderDaysTable);
}

std::string recognized_order_days_add(std::string_view row, int sign) {
  const std::string r(row);
  // The lines' exact terms, added exactly (exact_functions.hpp).
  const auto term = [&](const char* column) {
    return std::string(column) + " = exact_" + (sign > 0 ? "add(" : "sub(") + column +
           ", COALESCE(" + r + ".pnl_" + column + ", 0))";
  };
  const std::string key = "COALESCE(" + r + ".so_id, ''), COALESCE(" + r + ".day, ''), COALESCE(" +
                          r + ".location_id, ''), COALESCE(" + r + ".customer_id, ''), COALESCE(" +
                          r + ".tenant_id, '')";
  const std::string table(kRecognizedOrderDaysTable);
  if (sign > 0)
    return "  INSERT INTO " + table +
           " (so_id, day, location_id, customer_id, tenant_id, lines, revenue, cogs, "
           "selling_expenses) VALUES (" +
           key + ", 1, COALESCE(" + r + ".pnl_revenue, 0), COALESCE(" + r +
           ".pnl_cogs, 0), COALESCE(" + r +
           ".pnl_selling_expenses, 0)) ON CONFLICT (so_id, day, location_id, customer_id, "
           "tenant_id) DO UPDATE SET lines = lines + 1, revenue = exact_add(revenue, "
           "excluded.revenue), cogs = exact_add(cogs, excluded.cogs), selling_expenses = "
           "exact_add(selling_expenses, excluded.selling_expenses);\n";
  const std::string where =
      " WHERE (so_id, day, location_id, customer_id, tenant_id) = (" + key + ")";
  return "  UPDATE " + table + " SET lines = lines - 1, " + term("revenue") + ", " + term("cogs") +
         ", " + term("selling_expenses") + where + ";\n  DELETE FROM " + table + where +
         " AND lines = 0;\n";
}

bool recognized_product_months_kept(db::Executor& db) {
  return db::local_table_ready(db, kRecognizedProductMonthsTable);
}

namespace {

// The statements adding (sign 1) or taking away (sign -1) a kept line to or
// from its month's sums, its columns given by `column` (an expression of the
// named column of the line).
template <class Column>
std::string product_month_change(const Column& column, int sign) {
  const std::string table(kRecognizedProductMonthsTable);
  const std::string key = "COALESCE(" + column("tenant_id") + ", ''), COALESCE(substr(" +
                          column("day") + ", 1, 7), ''), COALESCE(" + column("location_id") +
                          ", ''), COALESCE(" + column("product_id") + ", '')";
  const std::string single = "(" + column("single") + " <> 0)";
  const std::string units = "COALESCE(" + column("units") + ", 0)";
  const std::string revenue = "COALESCE(" + column("pnl_revenue") + ", 0)";
  const std::string cost = "COALESCE(" + column("pnl_cogs") + ", 0)";
  if (sign > 0)
    return "  INSERT INTO " + table +
           " (tenant_id, month, location_id, product_id, lines, singles, units, revenue, cogs) "
           "VALUES (" +
           key + ", 1, " + single + ", " + units + ", " + revenue + ", " + cost +
           ") ON CONFLICT (tenant_id, month, location_id, product_id) DO UPDATE SET lines = lines "
           "+ 1, singles = singles + excluded.singles, units = scaled_add(units, excluded.units), "
           "revenue = exact_add(revenue, excluded.revenue), cogs = exact_add(cogs, "
           "excluded.cogs);\n";
  const std::string where = " WHERE (tenant_id, month, location_id, product_id) = (" + key + ")";
  return "  UPDATE " + table + " SET lines = lines - 1, singles = singles - " + single +
         ", units = scaled_sub(units, " + units + "), revenue = exact_sub(revenue, " + revenue +
         "), cogs = exact_sub(cogs, " + cost + ")" + where + ";\n  DELETE FROM " + table + where +
         " AND lines = 0;\n";
}

}  // namespace

std::string recognized_product_months_add(std::string_view row, int sign) {
  const std::string r(row);
  return product_month_change([&](const std::string& c) { return r + "." + c; }, sign);
}

std::string recognized_product_months_take_replaced(std::string_view row) {
  const std::string r(row);
  const std::string lines(kRecognizedSalesTable);
  return product_month_change(
      [&](const std::string& c) {
        return "(SELECT o." + c + " FROM " + lines + " o WHERE o.line_id = " + r + ".line_id)";
      },
      -1);
}

namespace {

// The kept rows made by `select` (pnl's recognized_sales_select); `single`:
// with each row's `single` worked out among the rows made (a fill of the
// whole table, where they are all the rows of their orders).
std::string kept_rows_insert(const std::string& select, bool single = false) {
  // Each line's scaled terms rounded from its exact terms (as PostgreSQL
  // rounds its NUMERIC ones), which the P&L's sums keep beside them. The
  // OFFSET keeps the select a subquery of its own: flattened into this one,
  // each term (and the lookups it makes) would be worked out once for each
  // of the two columns that read it.
  return "  INSERT OR REPLACE INTO " + std::string(kRecognizedSalesTable) +
         " (line_id, tenant_id, day, location_id, product_id, customer_id, so_id, units, revenue, "
         "cogs, selling_expenses, pnl_units, pnl_revenue, pnl_cogs, pnl_tax_collected, "
         "pnl_other_income, pnl_selling_expenses" +
         std::string(single ? ", single" : "") +
         ") SELECT r.line_id, r.tenant_id, r.date, "
         "r.location_id, r.product_id, r.customer_id, r.so_id, "
         "exact_scaled(r.units), exact_scaled(r.revenue), exact_scaled(r.cogs), "
         "exact_scaled(r.selling_expenses)" +
         ", r.units, r.revenue, r.cogs, r.tax_collected, r.other_income, r.selling_expenses" +
         std::string(single ? ", r.so_id IS NOT NULL AND r.tenant_id IS NOT NULL AND r.product_id "
                              "IS NOT NULL AND COUNT(*) OVER (PARTITION BY r.so_id, r.tenant_id, "
                              "r.product_id) = 1"
                            : "") +
         " FROM (" + select + " LIMIT -1 OFFSET 0) r;\n";
}

}  // namespace

std::string recognized_sales_refresh(std::string_view tenants, std::string_view orders) {
  const std::string table(kRecognizedSalesTable);
  std::string sql;
  // The orders' rows, and any row of a line of their deliveries still kept
  // under another order.
  if (!orders.empty()) {
    const std::string t(tenants);
    sql += "  DELETE FROM " + table + " WHERE so_id IN (" + std::string(orders) +
           ") OR line_id IN (SELECT id FROM delivery_items WHERE tenant_id IN (" + t +
           ") AND deleted_at IS NULL AND delivery_id IN (SELECT id FROM deliveries WHERE "
           "tenant_id IN (" +
           t + ") AND sales_order_id IN (" + std::string(orders) + ")));\n";
  }
  // The rows made are all the rows of their orders (every other row of them
  // is deleted above), so each one's `single` is counted among them as it is
  // written: an update of every row afterwards would write each row, its
  // indexes and its month's sums a second time.
  return sql + kept_rows_insert(pnl::recognized_sales_select(tenants, orders), true);
}

std::string recognized_sales_single_update(std::string_view orders, std::string_view products) {
  const std::string table(kRecognizedSalesTable);
  std::string where;
  if (!orders.empty()) where += " WHERE so_id IN (" + std::string(orders) + ")";
  if (!products.empty())
    where += (where.empty() ? " WHERE" : " AND") + std::string(" product_id IN (") +
             std::string(products) + ")";
  // A pair's rows are always all of its order: an order's rows are made
  // together, a delivery's lines of a product with that product's pairs.
  return "  UPDATE " + table + " SET single = (SELECT COUNT(*) FROM " + table +
         " o WHERE o.so_id = " + table + ".so_id AND o.tenant_id = " + table +
         ".tenant_id AND o.product_id = " + table + ".product_id) = 1" + where + ";\n";
}

std::string recognized_sales_refresh_noted_lines(std::string_view tenant, std::string_view order) {
  const std::string t(tenant);
  const std::string o(order);
  const std::string noted(kRecognizedSalesPendingLinesTable);
  const std::string of_order = " WHERE n.tenant_id = " + t + " AND n.so_id = " + o;
  // Only a live delivery line has a kept row (a line deleted, or given other
  // keys, takes its own row away as it is written), so the lines looked up
  // are the live ones, as the whole order's refresh does: through the index
  // of a delivery's live lines by product, one probe a noted product, where
  // over all the delivery's lines each noted product walked every line.
  return "  DELETE FROM " + std::string(kRecognizedSalesTable) +
         " WHERE line_id IN (SELECT di.id FROM " + noted +
         " n CROSS JOIN delivery_items di ON di.tenant_id = n.tenant_id AND di.delivery_id = "
         "n.delivery_id AND di.product_id = n.product_id AND di.deleted_at IS NULL" +
         of_order + ");\n" +
         kept_rows_insert(pnl::recognized_sales_select(
             t, o,
             "EXISTS (SELECT 1 FROM " + noted +
                 " n WHERE n.tenant_id = di.tenant_id AND n.so_id = so.id AND n.delivery_id = d.id "
                 "AND n.product_id = di.product_id)")) +
         recognized_sales_single_update(o, "SELECT n.product_id FROM " + noted + " n" + of_order) +
         "  DELETE FROM " + noted + " WHERE tenant_id = " + t + " AND so_id = " + o + ";\n";
}

}  // namespace ferrovane::persistence::reporting::trading
