#include "persistence/reporting/pnl.hpp"

#include <array>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/logging.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "records/engine/domain_forms.hpp"

namespace ferrovane::persistence::reporting::pnl {

namespace {

using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;

// The profit and loss queries' log target.
constexpr std::string_view kPnlLogTarget = "ferrovane_persistence::reporting::pnl";

// The eleven stored lines, in the order of the statement's columns.
constexpr std::array<std::string_view, 11> kColumns{
    "revenue", "returns",       "cogs",         "returned_cost",       "damage_loss", "expenses",
    "payroll", "tax_collected", "other_income", "booked_undispatched", "units"};

// The moment the stock of delivery `d` (its alias) left.
std::string moment_of(std::string_view d) {
  const std::string a(d);
  return "COALESCE(" + a + ".dispatched_at, " + a + ".delivered_at, " + a + ".updated_at)";
}

BusinessDate read_day(std::string_view text, bool is_end) {
  auto day = records::parse_date_text(text);
  if (!day) {
    if (is_end) {
      throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                  "invalid date_to: '" + std::string(text) + "'");
    }
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation, day.error());
  }
  return day.value();
}

// The day after 9999-12-31 is a bound like any other: bound, it sorts after
// every date and instant of that day (persistence/db/value).
std::string following_day(const BusinessDate& day) {
  return day.add_days(1).to_text();
}

// A stored figure as a decimal, rounded half to even to four places.
Decimal figure(const db::Row& row, std::string_view column) {
  try {
    return Decimal::round_half_even(db::decimal_column(row, column), 4);
  } catch (const db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
}

Decimal checked(domain::shared::Result<Decimal> value) {
  if (!value) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Internal,
                                "profit and loss figure overflow");
  }
  return value.value();
}

std::string filter_text(const PnlFilter& filter) {
  std::string out = "PnlFilter { location_id: ";
  out += filter.location_id ? "Some(" + filter.location_id->to_string() + ")" : "None";
  out += ", product_ids: [";
  for (std::size_t i = 0; i < filter.product_ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += filter.product_ids[i].to_string();
  }
  out += "] }";
  return out;
}

}  // namespace

DayRule day_rule(db::Executor& db, const Uuid& tenant) {
  try {
    return DayRule{db.backend(), db::tenant_business_zone(db, tenant)};
  } catch (const db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
}

namespace {

// The zone argument of the desktop's day functions: the rule's zone, or the
// record of the tenant of delivery `d`.
std::string zone_argument(const DayRule& rule, std::string_view d) {
  if (!rule.zone.empty()) return "'" + rule.zone + "'";
  return "(SELECT z.timezone FROM tenants z WHERE z.id = " + std::string(d) + ".tenant_id)";
}

}  // namespace

std::string delivery_day(const DayRule& rule, std::string_view delivery) {
  const std::string moment = moment_of(delivery);
  if (rule.backend == db::BackendKind::Postgres)
    return "CAST(" + moment + " AT TIME ZONE '" + rule.zone + "' AS DATE)";
  return "business_day(unixepoch(" + moment + "), " + zone_argument(rule, delivery) + ")";
}

std::string delivery_in_days(const DayRule& rule, std::string_view first, std::string_view end) {
  std::string out;
  const auto both = [&](const std::string& lo, const std::string& hi) {
    if (!first.empty()) out += lo;
    if (!end.empty()) out += (out.empty() ? "" : " AND ") + hi;
  };
  if (rule.backend == db::BackendKind::Postgres) {
    const std::string day = delivery_day(rule, "d");
    both(day + " >= " + std::string(first), day + " < " + std::string(end));
    return out;
  }
  // The moments themselves against the days' first seconds: the deliveries'
  // index on the moment serves the range.
  const std::string moment = "unixepoch(" + moment_of("d") + ")";
  const std::string zone = zone_argument(rule, "d");
  both(moment + " >= business_day_start(" + std::string(first) + ", " + zone + ")",
       moment + " < business_day_start(" + std::string(end) + ", " + zone + ")");
  return out;
}

std::string product_filter_clause(const std::vector<Uuid>& ids, std::string_view column) {
  if (ids.empty()) return {};
  std::string out = " AND ";
  out += column;
  out += " IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += '\'' + ids[i].to_string() + '\'';
  }
  out += ')';
  return out;
}

namespace {

// A line's weight, by which an order's own discount, tax and charges are
// spread over its lines, is its gross: its quantity times its price in the
// unit it was entered in when it keeps that entry (2 boxes at 1,700 weigh
// 3,400, where 24 pieces at the rounded 141.6667 would weigh 3,400.0008),
// else its stock quantity times its price per stock unit, as every line
// without an entry was weighed. `t` is the line table's alias with its dot
// ("" for none); `exact`: in the desktop's exact arithmetic
// (persistence/db/exact_functions.hpp).
std::string line_entered(std::string_view t) {
  const std::string a(t);
  return a + "entered_quantity IS NOT NULL AND " + a + "entered_price IS NOT NULL";
}

std::string line_gross(std::string_view t, bool exact) {
  const std::string a(t);
  if (exact)
    return "CASE WHEN " + line_entered(t) + " THEN exact_mul(" + a + "entered_quantity, " + a +
           "entered_price) ELSE exact_mul(" + a + "unit_price, " + a + "stock_quantity) END";
  return "(CASE WHEN " + line_entered(t) + " THEN CAST(" + a +
         "entered_quantity AS NUMERIC) * CAST(" + a + "entered_price AS NUMERIC) ELSE CAST(" + a +
         "unit_price AS NUMERIC) * CAST(" + a + "stock_quantity AS NUMERIC) END)";
}

// The weight of `q` stock units of line `soi` is part_weight(q) over
// part_scale(): for a line with an entry its gross times q over its stock
// quantity, kept as a numerator and a denominator so that each share of it
// is still divided once.
std::string part_weight(std::string_view q, bool exact) {
  const std::string s(q);
  if (exact)
    return "CASE WHEN " + line_entered("soi.") + " THEN exact_mul(" + s +
           ", exact_mul(soi.entered_quantity, soi.entered_price)) ELSE exact_mul(" + s +
           ", soi.unit_price) END";
  return "(CASE WHEN " + line_entered("soi.") + " THEN " + s +
         " * CAST(soi.entered_quantity AS NUMERIC) * CAST(soi.entered_price AS NUMERIC) ELSE " + s +
         " * CAST(soi.unit_price AS NUMERIC) END)";
}

std::string part_scale(bool exact) {
  return "(CASE WHEN " + line_entered("soi.") +
         (exact ? " THEN soi.stock_quantity ELSE 1 END)"
                : " THEN CAST(soi.stock_quantity AS NUMERIC) ELSE 1 END)");
}

// `q` stock units' share of line `soi` in what the order `v` is worth.
std::string share_of(std::string_view q, std::string_view v) {
  return part_weight(q, false) + " * 1.0 / NULLIF(" + part_scale(false) + " * " + std::string(v) +
         ", 0)";
}

// `q` stock units' share of line `soi` of `x`, of the order worth `v`.
std::string exact_share_of(std::string_view q, std::string_view x, std::string_view v) {
  return "exact_div(exact_mul(" + part_weight(q, true) + ", " + std::string(x) + "), exact_mul(" +
         part_scale(true) + ", " + std::string(v) + "))";
}

// The terms of one recognised sale line: over its delivery line `di`, order
// line `soi`, order `so`, the order's value `ov.value` and charges `ch`, and
// its delivery's quantity `dq.quantity` and cost `dc.cost` of the product.
const std::string kDeliveredShare = share_of("CAST(di.stock_quantity AS NUMERIC)", "ov.value");
const std::string kRecognizedSaleTerms =
    R"(CAST(di.stock_quantity AS NUMERIC) AS units,
           CAST(di.stock_quantity AS NUMERIC) * 1.0 / NULLIF(CAST(soi.stock_quantity AS NUMERIC), 0) * CAST(soi.line_total AS NUMERIC)
               - )" +
    kDeliveredShare + R"(
                 * (CAST(so.discount_amount AS NUMERIC) - (ov.value - ov.net)) AS revenue,
           COALESCE(dc.cost, 0) * CAST(di.stock_quantity AS NUMERIC) * 1.0 / NULLIF(dq.quantity, 0) AS cogs,
           CAST(di.stock_quantity AS NUMERIC) * 1.0 / NULLIF(CAST(soi.stock_quantity AS NUMERIC), 0) * CAST(soi.line_total AS NUMERIC)
               * CAST(soi.tax_rate AS NUMERIC) / 100.0
               + )" +
    kDeliveredShare + R"( * (CAST(so.tax_amount AS NUMERIC) - ov.line_tax) AS tax_collected,
           )" +
    kDeliveredShare + R"(
               * (COALESCE(ch.other_income, 0) + CAST(so.shipping_amount AS NUMERIC)) AS other_income,
           )" +
    kDeliveredShare + R"(
               * COALESCE(ch.selling_expenses, 0) AS selling_expenses,
           CAST(di.stock_quantity AS NUMERIC) * 1.0 / NULLIF(CAST(soi.stock_quantity AS NUMERIC), 0)
               * ()" +
    line_gross("soi.", false) + R"( - CAST(soi.line_total AS NUMERIC))
               + )" +
    kDeliveredShare + R"(
                 * (CAST(so.discount_amount AS NUMERIC) - (ov.value - ov.net)) AS discount,
           )" +
    kDeliveredShare + R"(
               * COALESCE(ch.round_off_share, 0) AS round_off_share)";

// What makes a delivery line of an order line a recognised sale.
constexpr std::string_view kRecognizedSaleLive =
    R"(di.deleted_at IS NULL AND d.deleted_at IS NULL AND soi.deleted_at IS NULL AND so.deleted_at IS NULL
      AND so.status <> 'cancelled'
      AND d.status IN ('dispatched', 'delivered'))";

// The order values' sum over the order lines.
const std::string kOrderValue = "SUM(" + line_gross("", false) + ") AS value";
// What the order's lines charge after their own discounts, and their own
// tax: the rest of the order's discount and tax is the order's own, spread
// over its lines by value.
constexpr std::string_view kOrderNet = "SUM(CAST(line_total AS NUMERIC)) AS net";
constexpr std::string_view kOrderLineTax =
    "SUM(CAST(line_total AS NUMERIC) * CAST(tax_rate AS NUMERIC) / 100.0) AS line_tax";
// The delivery quantities' sum over the delivery lines.
constexpr std::string_view kDeliveryQuantity = "SUM(CAST(stock_quantity AS NUMERIC)) AS quantity";
// The delivery costs' sums over the ledger's sale rows of deliveries.
constexpr std::string_view kDeliveryCost =
    R"(SUM(-CAST(quantity AS NUMERIC) * CAST(COALESCE(unit_cost, '0') AS NUMERIC)) AS cost,
           SUM(-CAST(quantity AS NUMERIC)) AS quantity)";
constexpr std::string_view kDeliveryCostRows =
    "deleted_at IS NULL AND movement_type = 'sale' AND reference_type = 'delivery'";
// The order charges' three sums.
constexpr std::string_view kOrderCharges =
    R"(SUM(CASE WHEN billed_to = 'company' AND charge_kind <> 'round_off'
                    THEN CAST(amount AS NUMERIC) ELSE 0 END) AS selling_expenses,
           SUM(CASE WHEN billed_to = 'customer' AND charge_kind <> 'round_off'
                    THEN CAST(amount AS NUMERIC) ELSE 0 END) AS other_income,
           SUM(CASE WHEN charge_kind = 'round_off' THEN CAST(amount AS NUMERIC) ELSE 0 END) AS round_off_share)";

// The same terms and sums in the desktop's exact arithmetic
// (persistence/db/exact_functions.hpp), for what it keeps and adds up: each
// share multiplied out before its one division, so that a share that does
// not end is rounded once, where it is made, at the 28 or so places the
// arithmetic holds; every sum of them is exact, and the figures are rounded
// to four places only once, at the end (figure()), as PostgreSQL's are.
const std::string kExactSaleTerms =
    R"(di.stock_quantity AS units,
           exact_sub(exact_div(exact_mul(di.stock_quantity, soi.line_total), soi.stock_quantity),
                     )" +
    exact_share_of("di.stock_quantity",
                   "exact_sub(so.discount_amount, exact_sub(ov.value, ov.net))", "ov.value") +
    R"() AS revenue,
           exact_div(exact_mul(COALESCE(dc.cost, 0), di.stock_quantity), dq.quantity) AS cogs,
           exact_add(exact_div(exact_mul(exact_mul(di.stock_quantity, soi.line_total), soi.tax_rate),
                               exact_mul(soi.stock_quantity, 100)),
                     )" +
    exact_share_of("di.stock_quantity", "exact_sub(so.tax_amount, ov.line_tax)", "ov.value") +
    R"() AS tax_collected,
           )" +
    exact_share_of("di.stock_quantity",
                   "exact_add(COALESCE(ch.other_income, 0), so.shipping_amount)", "ov.value") +
    R"( AS other_income,
           )" +
    exact_share_of("di.stock_quantity", "COALESCE(ch.selling_expenses, 0)", "ov.value") +
    R"( AS selling_expenses,
           exact_add(exact_div(exact_mul(di.stock_quantity,
                                         exact_sub()" +
    line_gross("soi.", true) + R"(,
                                                   soi.line_total)),
                               soi.stock_quantity),
                     )" +
    exact_share_of("di.stock_quantity",
                   "exact_sub(so.discount_amount, exact_sub(ov.value, ov.net))", "ov.value") +
    R"() AS discount,
           )" +
    exact_share_of("di.stock_quantity", "COALESCE(ch.round_off_share, 0)", "ov.value") +
    R"( AS round_off_share)";
const std::string kExactOrderValue = "exact_sum(" + line_gross("", true) + ") AS value";
constexpr std::string_view kExactOrderNet = "exact_sum(line_total) AS net";
constexpr std::string_view kExactOrderLineTax =
    "exact_sum(exact_div(exact_mul(line_total, tax_rate), 100)) AS line_tax";
constexpr std::string_view kExactDeliveryQuantity = "exact_sum(stock_quantity) AS quantity";
constexpr std::string_view kExactDeliveryCost =
    R"(exact_sum(exact_mul(exact_sub(0, quantity), COALESCE(unit_cost, '0'))) AS cost,
           exact_sum(exact_sub(0, quantity)) AS quantity)";
constexpr std::string_view kExactOrderCharges =
    R"(exact_sum(CASE WHEN billed_to = 'company' AND charge_kind <> 'round_off'
                    THEN amount ELSE 0 END) AS selling_expenses,
           exact_sum(CASE WHEN billed_to = 'customer' AND charge_kind <> 'round_off'
                    THEN amount ELSE 0 END) AS other_income,
           exact_sum(CASE WHEN charge_kind = 'round_off' THEN amount ELSE 0 END) AS round_off_share)";

// delivery_costs and order_costs; `of_order_deliveries` narrows the ledger
// rows read; `exact`: in the desktop's exact arithmetic.
std::string delivery_and_order_costs(const std::string& of_order_deliveries, bool exact) {
  std::string sql = R"(delivery_costs AS (
    SELECT reference_id AS delivery_id, product_id,
           )";
  sql += exact ? kExactDeliveryCost : kDeliveryCost;
  sql += R"(
    FROM inventory_ledger
    WHERE tenant_id = $1 AND )";
  sql += kDeliveryCostRows;
  sql += of_order_deliveries;
  sql += R"(
    GROUP BY reference_id, product_id
),
order_costs AS (
    SELECT d.sales_order_id, c.product_id, )";
  sql += exact ? "exact_div(exact_sum(c.cost), exact_sum(c.quantity))"
               : "SUM(c.cost) * 1.0 / NULLIF(SUM(c.quantity), 0)";
  sql += R"( AS unit_cost
    FROM delivery_costs c
    JOIN deliveries d ON d.tenant_id = $1 AND d.id = c.delivery_id
    WHERE d.deleted_at IS NULL AND d.status IN ('dispatched', 'delivered')
    GROUP BY d.sales_order_id, c.product_id
),
)";
  return sql;
}

std::string recognized_returns_part(const std::vector<Uuid>& product_ids, bool exact) {
  std::string sql = R"(recognized_returns AS (
    SELECT sr.id AS return_id, sr.sales_order_id AS so_id, sri.product_id AS product_id,
           sr.customer_id AS customer_id, sr.location_id AS location_id, sr.return_date AS date,
           )";
  sql += exact ? R"(sri.stock_quantity AS units,
           sri.line_total AS returns,
           CASE WHEN sri.restock_action = 'restock' AND sr.customer_id IS NOT NULL
                THEN exact_mul(sri.stock_quantity, COALESCE(oc.unit_cost, p.cost_price, 0))
                ELSE 0 END AS returned_cost)"
               : R"(CAST(sri.stock_quantity AS NUMERIC) AS units,
           CAST(sri.line_total AS NUMERIC) AS returns,
           CASE WHEN sri.restock_action = 'restock' AND sr.customer_id IS NOT NULL
                THEN CAST(sri.stock_quantity AS NUMERIC)
                     * COALESCE(oc.unit_cost, CAST(p.cost_price AS NUMERIC), 0)
                ELSE 0 END AS returned_cost)";
  sql += R"(
    FROM sales_return_items sri
    JOIN sales_returns sr ON sr.tenant_id = sri.tenant_id AND sr.id = sri.sales_return_id
    JOIN products p ON p.tenant_id = sri.tenant_id AND p.id = sri.product_id
    LEFT JOIN order_costs oc ON oc.sales_order_id = sr.sales_order_id AND oc.product_id = sri.product_id
    WHERE sri.tenant_id = $1
      AND sri.deleted_at IS NULL AND sr.deleted_at IS NULL
      AND sr.status = 'completed'
      AND sr.return_date >= $2 AND sr.return_date < $3
      AND (sr.location_id = $4 OR $4 IS NULL))";
  sql += product_filter_clause(product_ids, "sri.product_id");
  sql += "\n)";
  return sql;
}

// The orders of the range's completed returns (of the products, when named).
std::string returned_orders(const std::vector<Uuid>& product_ids) {
  std::string sql = R"(SELECT sr.sales_order_id AS so_id FROM sales_returns sr
    WHERE sr.tenant_id = $1 AND sr.deleted_at IS NULL AND sr.status = 'completed'
      AND sr.sales_order_id IS NOT NULL AND sr.return_date >= $2 AND sr.return_date < $3
      AND (sr.location_id = $4 OR $4 IS NULL))";
  if (!product_ids.empty()) {
    sql +=
        "\n      AND EXISTS (SELECT 1 FROM sales_return_items sri WHERE sri.tenant_id = $1 AND "
        "sri.sales_return_id = sr.id AND sri.deleted_at IS NULL";
    sql += product_filter_clause(product_ids, "sri.product_id");
    sql += ")";
  }
  return sql;
}

constexpr std::string_view kOfPeriodOrderDeliveries =
    " AND reference_id IN (SELECT od.id FROM deliveries od WHERE od.tenant_id = $1 AND "
    "od.sales_order_id IN (SELECT so_id FROM period_orders))";

}  // namespace

std::string recognized_lines_cte(const DayRule& days, const std::vector<Uuid>& product_ids,
                                 bool period_orders_only) {
  // The desktop works the terms out and adds them up exactly, as the kept
  // lines hold them; PostgreSQL's NUMERIC is exact.
  const bool exact = days.backend == db::BackendKind::Sqlite;
  std::string sql;
  // The narrowing conditions (nothing for the whole tenant).
  std::string of_orders;
  std::string of_deliveries;
  std::string of_order_deliveries;
  if (period_orders_only) {
    if (product_ids.empty()) {
      sql += R"(period_deliveries AS (
    SELECT d.id AS delivery_id, d.sales_order_id AS so_id
    FROM deliveries d
    WHERE d.tenant_id = $1 AND d.deleted_at IS NULL AND d.status IN ('dispatched', 'delivered')
      AND )";
    } else {
      // Only the deliveries with a line of the products, found from the
      // products' order lines: no other delivery has a line listed.
      sql += R"(period_deliveries AS (
    SELECT d.id AS delivery_id, d.sales_order_id AS so_id
    FROM sales_order_items soi
    JOIN delivery_items di ON di.tenant_id = soi.tenant_id AND di.sales_order_item_id = soi.id
                          AND di.deleted_at IS NULL
    JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = di.delivery_id
    WHERE soi.tenant_id = $1 AND soi.deleted_at IS NULL)";
      sql += product_filter_clause(product_ids, "soi.product_id");
      sql += R"(
      AND d.deleted_at IS NULL AND d.status IN ('dispatched', 'delivered')
      AND )";
    }
    sql += delivery_in_days(days, "$2", "$3");
    sql += R"( AND (d.from_location_id = $4 OR $4 IS NULL)
),
period_orders AS (
    SELECT so_id FROM period_deliveries
    UNION
    )";
    sql += returned_orders(product_ids);
    sql += "\n),\n";
    of_orders = " AND so_id IN (SELECT so_id FROM period_orders)";
    of_deliveries = " AND delivery_id IN (SELECT delivery_id FROM period_deliveries)";
    // Every delivery of those orders: the returns' average delivered cost reads them.
    of_order_deliveries = kOfPeriodOrderDeliveries;
  }
  sql += "order_values AS (\n    SELECT so_id, ";
  sql += exact ? kExactOrderValue : kOrderValue;
  sql += ", ";
  sql += exact ? kExactOrderNet : kOrderNet;
  sql += ", ";
  sql += exact ? kExactOrderLineTax : kOrderLineTax;
  sql += R"(
    FROM sales_order_items
    WHERE tenant_id = $1 AND deleted_at IS NULL)";
  sql += of_orders;
  sql += R"(
    GROUP BY so_id
),
delivery_quantities AS (
    SELECT delivery_id, product_id, )";
  sql += exact ? kExactDeliveryQuantity : kDeliveryQuantity;
  sql += R"(
    FROM delivery_items
    WHERE tenant_id = $1 AND deleted_at IS NULL)";
  sql += of_deliveries;
  sql += R"(
    GROUP BY delivery_id, product_id
),
)";
  sql += delivery_and_order_costs(of_order_deliveries, exact);
  sql += "order_charges AS (\n    SELECT sales_order_id,\n           ";
  sql += exact ? kExactOrderCharges : kOrderCharges;
  sql += R"(
    FROM sales_order_charges
    WHERE tenant_id = $1 AND deleted_at IS NULL)";
  if (period_orders_only) sql += " AND sales_order_id IN (SELECT so_id FROM period_orders)";
  sql += R"(
    GROUP BY sales_order_id
),
recognized_sales AS (
    SELECT so.id AS so_id, soi.id AS soi_id, soi.product_id AS product_id, so.customer_id AS customer_id,
           d.from_location_id AS location_id,
           )";
  sql += delivery_day(days, "d");
  sql += " AS date,\n           ";
  sql += exact ? kExactSaleTerms : kRecognizedSaleTerms;
  sql += R"(
    FROM delivery_items di
    JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = di.delivery_id
    JOIN sales_order_items soi ON soi.tenant_id = di.tenant_id AND soi.id = di.sales_order_item_id
                              AND soi.product_id = di.product_id
    JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND so.id = soi.so_id AND so.id = d.sales_order_id
    JOIN order_values ov ON ov.so_id = so.id
    JOIN delivery_quantities dq ON dq.delivery_id = d.id AND dq.product_id = di.product_id
    LEFT JOIN delivery_costs dc ON dc.delivery_id = d.id AND dc.product_id = di.product_id
    LEFT JOIN order_charges ch ON ch.sales_order_id = so.id
    WHERE di.tenant_id = $1
      AND )";
  sql += kRecognizedSaleLive;
  sql += "\n      AND ";
  sql += delivery_in_days(days, "$2", "$3");
  sql += "\n      AND (d.from_location_id = $4 OR $4 IS NULL)";
  sql += product_filter_clause(product_ids, "soi.product_id");
  sql += "\n),\n";
  sql += recognized_returns_part(product_ids, exact);
  return sql;
}

std::string recognized_returns_cte(db::BackendKind backend, const std::vector<Uuid>& product_ids) {
  const bool exact = backend == db::BackendKind::Sqlite;
  std::string sql = "period_orders AS (\n    ";
  sql += returned_orders(product_ids);
  sql += "\n),\n";
  sql += delivery_and_order_costs(std::string(kOfPeriodOrderDeliveries), exact);
  sql += recognized_returns_part(product_ids, exact);
  return sql;
}

namespace {

// The sum named `alias` among `sums` ("SUM(...) AS alias" parts, comma
// separated), without its name.
std::string sum_named(std::string_view sums, std::string_view alias) {
  const std::string named = " AS " + std::string(alias);
  std::size_t end = sums.find(named);
  while (end != std::string_view::npos && end + named.size() < sums.size() &&
         sums[end + named.size()] != ',' && sums[end + named.size()] != '\n')
    end = sums.find(named, end + 1);
  const std::size_t comma = sums.rfind(",\n", end);
  std::size_t begin = comma == std::string_view::npos ? 0 : comma + 2;
  while (begin < end && sums[begin] == ' ') ++begin;
  return std::string(sums.substr(begin, end - begin));
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string recognized_sales_select(std::string_view tenants, std::string_view orders,
                                    std::string_view lines) {
  // The orders first, then their deliveries and lines (CROSS JOIN keeps
  // SQLite's planner from walking every delivery line of the tenant). An
  // order's value, net, tax and charges are the chain's sums, each made once
  // per statement for the orders it reads (a grouped subquery, joined by the
  // order): looked up for every line, they would be made again for each of
  // them, n lines of an order costing n * n. A delivery's quantity and cost
  // of the product are looked up for the line by their own index (a few rows
  // each).
  // The kept lines hold exact terms (the P&L adds them up exactly): those of
  // kExactSaleTerms that they keep, the very operations on the very values,
  // so that each comes out as there to the last digit; but the parts several
  // terms share (a line's quantity times its price and times its total, the
  // order's discount, tax and charges left to spread) worked out once per
  // line, in a subquery of their own (the OFFSET keeps it from being
  // flattened into the terms, which would work each part out again where it
  // is read), with the delivery's quantity and cost of the product.
  const std::string terms =
      R"(q.units AS units,
           exact_sub(exact_div(q.quantity_total, q.line_units),
                     exact_div(exact_mul(q.quantity_value, q.discount_left), q.scaled_value)) AS revenue,
           exact_div(exact_mul(COALESCE(q.delivery_cost, 0), q.units), q.delivery_units) AS cogs,
           exact_add(exact_div(exact_mul(q.quantity_total, q.tax_rate),
                               exact_mul(q.line_units, 100)),
                     exact_div(exact_mul(q.quantity_value, q.tax_left), q.scaled_value)) AS tax_collected,
           exact_div(exact_mul(q.quantity_value, q.other_income), q.scaled_value) AS other_income,
           exact_div(exact_mul(q.quantity_value, COALESCE(q.selling_expenses, 0)),
                     q.scaled_value) AS selling_expenses)";
  const std::string parts =
      R"(di.stock_quantity AS units, soi.stock_quantity AS line_units, soi.tax_rate AS tax_rate,
           exact_mul()" +
      part_scale(true) + R"(, ov.value) AS scaled_value,
           exact_mul(di.stock_quantity, soi.line_total) AS quantity_total,
           )" +
      part_weight("di.stock_quantity", true) + R"( AS quantity_value,
           exact_sub(so.discount_amount, exact_sub(ov.value, ov.net)) AS discount_left,
           exact_sub(so.tax_amount, ov.line_tax) AS tax_left,
           exact_add(COALESCE(ch.other_income, 0), so.shipping_amount) AS other_income,
           ch.selling_expenses AS selling_expenses,
           (SELECT )" +
      sum_named(kExactDeliveryQuantity, "quantity") +
      " FROM delivery_items x WHERE x.tenant_id = d.tenant_id AND x.delivery_id = d.id AND "
      "x.product_id = di.product_id AND x.deleted_at IS NULL) AS delivery_units, "
      "(SELECT " +
      sum_named(kExactDeliveryCost, "cost") +
      " FROM inventory_ledger x WHERE x.tenant_id = d.tenant_id AND x.reference_type = "
      "'delivery' AND x.reference_id = d.id AND x.product_id = di.product_id AND x.deleted_at IS "
      "NULL AND x.movement_type = 'sale') AS delivery_cost";
  // The orders' own rows of a table whose order column is `column`.
  const auto of_orders = [&](std::string_view column) {
    if (orders.empty()) return std::string();
    return " AND x.tenant_id IN (" + std::string(tenants) + ") AND x." + std::string(column) +
           " IN (" + std::string(orders) + ")";
  };
  std::string sql =
      R"(SELECT di.id AS line_id, so.tenant_id AS tenant_id, so.id AS so_id, soi.id AS soi_id,
           soi.product_id AS product_id, so.customer_id AS customer_id,
           d.from_location_id AS location_id, )";
  // Each row's own tenant's zone: a trigger runs this for any tenant.
  sql += delivery_day(DayRule{}, "d");
  sql += " AS date,\n           ";
  sql += parts;
  sql +=
      "\n    FROM sales_orders so\n    CROSS JOIN (SELECT x.tenant_id AS tenant_id, x.so_id AS "
      "so_id, ";
  sql += kExactOrderValue;
  sql += ", ";
  sql += kExactOrderNet;
  sql += ", ";
  sql += kExactOrderLineTax;
  sql += " FROM sales_order_items x WHERE x.deleted_at IS NULL" + of_orders("so_id") +
         " GROUP BY x.tenant_id, x.so_id) ov ON ov.tenant_id = so.tenant_id AND ov.so_id = so.id";
  sql += R"(
    CROSS JOIN deliveries d ON d.tenant_id = so.tenant_id AND d.sales_order_id = so.id
    CROSS JOIN delivery_items di ON di.tenant_id = d.tenant_id AND di.delivery_id = d.id
    CROSS JOIN sales_order_items soi ON soi.tenant_id = di.tenant_id AND soi.id = di.sales_order_item_id
                              AND soi.product_id = di.product_id AND soi.so_id = so.id
    LEFT JOIN (SELECT x.tenant_id AS tenant_id, x.sales_order_id AS sales_order_id, )";
  sql += kExactOrderCharges;
  sql += " FROM sales_order_charges x WHERE x.deleted_at IS NULL" + of_orders("sales_order_id") +
         " GROUP BY x.tenant_id, x.sales_order_id) ch ON ch.tenant_id = so.tenant_id AND "
         "ch.sales_order_id = so.id\n    WHERE ";
  if (!orders.empty())
    sql += "so.tenant_id IN (" + std::string(tenants) + ") AND so.id IN (" + std::string(orders) +
           ")\n      AND ";
  if (!lines.empty()) sql += std::string(lines) + "\n      AND ";
  sql += kRecognizedSaleLive;
  return "SELECT q.line_id, q.tenant_id, q.so_id, q.soi_id, q.product_id, q.customer_id, "
         "q.location_id, q.date,\n           " +
         terms + "\n    FROM (" + sql + "\n    LIMIT -1 OFFSET 0) q";
}

namespace {

// A booked span's reach: how far before a day its start may lie when the
// span still holds on that day. A span of at most 2^k days has reach k (up
// to kSpanReaches - 1); a longer one kSpanReaches; one without an end -1.
constexpr int kSpanReaches = 14;

// The terms of what a line of live order `so` (line `soi`, the order's
// value `value`) had not had dispatched once `dispatched` had left; `exact`:
// in the desktop's exact arithmetic.
std::string undispatched_value(std::string_view dispatched, std::string_view value,
                               std::string_view net, bool exact) {
  const std::string d = "COALESCE(" + std::string(dispatched) + ", 0)";
  const std::string v(value);
  if (exact) {
    const std::string left = "exact_sub(soi.stock_quantity, " + d + ")";
    return "CASE WHEN exact_cmp(soi.stock_quantity, " + d + ") > 0 THEN exact_sub(exact_div(" +
           "exact_mul(" + left + ", soi.line_total), soi.stock_quantity), " +
           exact_share_of(
               left,
               "exact_sub(so.discount_amount, exact_sub(" + v + ", " + std::string(net) + "))", v) +
           ") ELSE 0 END";
  }
  return "CASE WHEN CAST(soi.stock_quantity AS NUMERIC) > " + d +
         " THEN (CAST(soi.stock_quantity AS NUMERIC) - " + d +
         ") * 1.0 / NULLIF(CAST(soi.stock_quantity AS NUMERIC), 0)\n"
         "                     * CAST(soi.line_total AS NUMERIC)\n"
         "                     - " +
         share_of("(CAST(soi.stock_quantity AS NUMERIC) - " + d + ")", v) +
         "\n                       * (CAST(so.discount_amount AS NUMERIC) - (" + v + " - " +
         std::string(net) + "))\n                ELSE 0 END";
}

// The sum `sum` over the live lines of order `so`.
std::string order_lines_sum(std::string_view sum) {
  return "(SELECT " + std::string(sum) +
         " FROM sales_order_items v WHERE v.tenant_id = so.tenant_id AND v.deleted_at IS NULL AND "
         "v.so_id = so.id)";
}

// A line's live dispatched delivery lines, with the day `day` of each.
std::string line_dispatches(std::string_view line, std::string_view where) {
  // The line's delivery lines first (CROSS JOIN keeps SQLite from walking
  // the tenant's deliveries for each line).
  return "FROM delivery_items di CROSS JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = "
         "di.delivery_id WHERE di.tenant_id = so.tenant_id AND di.sales_order_item_id = " +
         std::string(line) +
         " AND di.deleted_at IS NULL AND d.deleted_at IS NULL AND d.status IN ('dispatched', "
         "'delivered') AND " +
         std::string(where);
}

// The last sales order whose kept rows build `build` has made, as the
// statement reads it from the build's note; past every id (a blob sorts
// after every text) once the build has finished.
std::string kept_upto(std::string_view build) {
  return "COALESCE((SELECT w.after FROM " + std::string(db::kKeptBuildsTable) +
         " w WHERE w.build = '" + std::string(build) + "' AND w.finished = 0), x'')";
}

// The booked balance at the end of the range from the kept spans: those of
// the lines ordered before $3 that hold on $3, each found by its reach; those
// without an end, of every product, from their kept sums by the day, month
// and year they start in (the years before $3's, the months of its year
// before its month, the days of its month before it).
// `upto` (kept_upto): only the spans of the orders up to it, the open-ended
// ones among them read one by one (their kept sums hold the spans of every
// order).
std::string booked_spans_at_end(const PnlFilter& filter, bool with_location,
                                std::string_view upto = {}) {
  const std::string table(kBookedSpansTable);
  const std::string head = "    SELECT NULL AS date, 0, 0, 0, 0, 0, 0, 0, 0, 0, b.amount, 0" +
                           std::string(with_location ? ", b.location_id AS location_id" : "") +
                           "\n    FROM " + table + " b\n    WHERE b.tenant_id = $1 AND " +
                           (filter.location_id ? "b.location_id = $4" : "$4 IS NULL") +
                           product_filter_clause(filter.product_ids, "b.product_id") +
                           (upto.empty() ? std::string() : " AND b.so_id <= " + std::string(upto)) +
                           " AND ";
  std::string sql;
  if (filter.product_ids.empty() && upto.empty()) {
    const std::string sums =
        "    SELECT NULL AS date, 0, 0, 0, 0, 0, 0, 0, 0, 0, o.amount, 0" +
        std::string(with_location ? ", NULLIF(o.location_id, '') AS location_id" : "") +
        "\n    FROM " + std::string(kBookedOpenDaysTable) + " o\n    WHERE o.tenant_id = $1 AND " +
        (filter.location_id ? "o.location_id = $4" : "$4 IS NULL") + " AND ";
    sql = sums + "o.level = 2 AND o.period < substr($3, 1, 4)\n    UNION ALL\n" + sums +
          "o.level = 1 AND o.period >= substr($3, 1, 4) AND o.period < substr($3, 1, 7)\n    "
          "UNION ALL\n" +
          sums + "o.level = 0 AND o.period >= substr($3, 1, 7) AND o.period < $3";
  } else {
    sql = head + "b.reach = -1 AND b.lo < $3";
  }
  for (int k = 0; k < kSpanReaches; ++k)
    sql += "\n    UNION ALL\n" + head + "b.reach = " + std::to_string(k) +
           " AND b.lo >= DATE($3, '-" + std::to_string(1 << k) +
           " days') AND b.lo < $3 AND b.hi >= $3";
  sql += "\n    UNION ALL\n" + head + "b.reach = " + std::to_string(kSpanReaches) +
         " AND b.lo < $3 AND b.hi >= $3";
  return sql;
}

}  // namespace

namespace {

// The kept sale days' sums, each of the kept lines' pnl_ term of its name.
constexpr std::array<const char*, 6> kSaleDayTerms{
    "units", "revenue", "cogs", "tax_collected", "other_income", "selling_expenses"};

}  // namespace

std::string sale_days_refresh(std::string_view where) {
  const std::string lines(trading::kRecognizedSalesTable);
  // A term of no value (a line of no quantity) adds nothing: as 0, so that
  // the sums that follow the lines by difference can take it away again.
  std::string sums = "k.tenant_id, k.day, COALESCE(k.location_id, ''), COUNT(*)";
  for (const auto* column : kSaleDayTerms)
    sums += ", exact_sum(COALESCE(k.pnl_" + std::string(column) + ", 0))";
  return "  INSERT INTO " + std::string(kSaleDaysTable) +
         " (tenant_id, day, location_id, lines, units, revenue, cogs, tax_collected, "
         "other_income, selling_expenses) SELECT " +
         sums + " FROM " + lines + " k INDEXED BY " + lines +
         "_pnl_days WHERE k.tenant_id IS NOT NULL AND k.day IS NOT NULL" +
         (where.empty() ? std::string() : " AND (" + std::string(where) + ")") +
         " GROUP BY k.tenant_id, k.day, k.location_id;\n";
}

namespace {

// The statements adding (sign 1) or taking away (sign -1) a kept line to or
// from its day's sums, its columns given by `column` (an expression of the
// named column of the line).
template <class Column>
std::string sale_day_change(const Column& column, int sign) {
  const std::string days(kSaleDaysTable);
  const std::string key = "tenant_id = " + column("tenant_id") + " AND day = " + column("day") +
                          " AND location_id = COALESCE(" + column("location_id") + ", '')";
  std::string set = sign > 0 ? "lines = lines + 1" : "lines = lines - 1";
  for (const auto* term : kSaleDayTerms)
    set += ", " + std::string(term) + " = exact_" + (sign > 0 ? "add(" : "sub(") + term +
           ", COALESCE(" + column("pnl_" + std::string(term)) + ", 0))";
  std::string sql;
  if (sign > 0) {
    // A line without a tenant or a day is on no day. Not INSERT OR IGNORE:
    // the writing statement's own conflict clause would replace the day.
    sql += "  INSERT INTO " + days +
           " (tenant_id, day, location_id, lines, units, revenue, cogs, tax_collected, "
           "other_income, selling_expenses) SELECT " +
           column("tenant_id") + ", " + column("day") + ", COALESCE(" + column("location_id") +
           ", ''), 0, 0, 0, 0, 0, 0, 0 WHERE " + column("tenant_id") + " IS NOT NULL AND " +
           column("day") + " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + days + " WHERE " + key +
           ");\n";
  }
  sql += "  UPDATE " + days + " SET " + set + " WHERE " + key + ";\n";
  if (sign < 0) sql += "  DELETE FROM " + days + " WHERE " + key + " AND lines <= 0;\n";
  return sql;
}

}  // namespace

std::string sale_days_add(std::string_view row, int sign) {
  const std::string r(row);
  return sale_day_change([&](const std::string& c) { return r + "." + c; }, sign);
}

std::string sale_days_take_replaced(std::string_view row) {
  const std::string r(row);
  const std::string lines(trading::kRecognizedSalesTable);
  return sale_day_change(
      [&](const std::string& c) {
        return "(SELECT r." + c + " FROM " + lines + " r WHERE r.line_id = " + r + ".line_id)";
      },
      -1);
}

bool pnl_kept(db::Executor& db) {
  return db::local_table_ready(db, kBookedSpansTable) &&
         db::local_table_ready(db, kBookedOpenDaysTable) &&
         db::local_table_ready(db, kSaleDaysTable) &&
         db::local_table_ready(db, trading::kRecognizedSalesTable);
}

PnlKept pnl_kept_parts_for(db::Executor& db, const Uuid& tenant) {
  PnlKept out;
  try {
    out.sales = db::local_table_ready(db, kSaleDaysTable) &&
                db::local_table_ready(db, trading::kRecognizedSalesTable);
    out.booked = db::local_table_ready(db, kBookedSpansTable) &&
                 db::local_table_ready(db, kBookedOpenDaysTable);
  } catch (const db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
  out.sales = out.sales && trading::recognized_sales_kept_for(db, tenant);
  try {
    const auto current = [&](std::string_view stale) {
      return db::local_table_ready(db, stale) &&
             !db.fetch_optional(
                 "SELECT 1 AS stale FROM " + std::string(stale) + " WHERE tenant_id = $1",
                 {db::Value::text(tenant.to_string())});
    };
    // The build filling `table`, while one does.
    const bool builds = db::local_table_ready(db, db::kKeptBuildingTable);
    const auto filled_by = [&](std::string_view table) -> std::string {
      if (!builds) return {};
      const auto row = db.fetch_optional(
          "SELECT build FROM " + std::string(db::kKeptBuildingTable) + " WHERE table_name = $1",
          {db::Value::text(std::string(table))});
      return row ? row->text("build") : std::string();
    };
    const std::string lines(trading::kRecognizedSalesTable);
    const std::string spans(kBookedSpansTable);
    // The lines filled by their own build (the days' sums with them), or
    // filled and only their days' sums being made again.
    if (!out.sales)
      out.sales_partly = current(trading::kRecognizedSalesStaleTable) &&
                         (filled_by(lines) == lines ||
                          (db::local_table_ready(db, lines) && !filled_by(kSaleDaysTable).empty()));
    if (out.booked)
      out.booked = current(kBookedSpansStaleTable);
    else
      out.booked_partly = current(kBookedSpansStaleTable) && filled_by(spans) == spans;
  } catch (const db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
  return out;
}

bool pnl_kept_for(db::Executor& db, const Uuid& tenant) {
  const PnlKept kept = pnl_kept_parts_for(db, tenant);
  return kept.sales && kept.booked;
}

namespace {

// The sum of the kept open-ended spans of tenant `t`, branch `l` ('' for
// none) that start on day `d` (statement texts), or NULL for none: read in
// the order of the spans' index by branch, as every refresh reads them.
std::string open_spans_sum(std::string_view t, std::string_view l, std::string_view d) {
  const std::string spans(kBookedSpansTable);
  return "(SELECT exact_sum(b.amount) FROM " + spans + " b INDEXED BY " + spans +
         "_branch_reach WHERE b.tenant_id = " + std::string(t) + " AND b.location_id IS NULLIF(" +
         std::string(l) + ", '') AND b.reach = -1 AND b.lo = " + std::string(d) + ")";
}

// The sum of the kept rows of level `level` of tenant `t` and branch `l`
// whose period's first `width` characters are `p`, or NULL for none.
std::string open_rows_sum(int level, int width, std::string_view t, std::string_view l,
                          std::string_view p) {
  const std::string x(p);
  return "(SELECT exact_sum(o.amount) FROM " + std::string(kBookedOpenDaysTable) +
         " o WHERE o.tenant_id = " + std::string(t) + " AND o.level = " + std::to_string(level) +
         " AND o.period >= " + x + " AND o.period < (" + x +
         " || char(1114111)) AND substr(o.period, 1, " + std::to_string(width) + ") = " + x +
         " AND o.location_id = " + std::string(l) + ")";
}

}  // namespace

std::string booked_open_days_refresh(std::string_view tenant, std::string_view location,
                                     std::string_view day) {
  const std::string table(kBookedOpenDaysTable);
  const std::string insert =
      "  INSERT INTO " + table + " (tenant_id, location_id, level, period, amount) SELECT ";
  if (tenant.empty()) {
    // Every key the spans have, then every month and year of those.
    const auto level_of = [&](int level, int width) {
      const std::string p = "substr(period, 1, " + std::to_string(width) + ")";
      return insert + "k.tenant_id, k.location_id, " + std::to_string(level) +
             ", k.period, k.amount FROM (SELECT k.tenant_id, k.location_id, k.period, " +
             open_rows_sum(level - 1, width, "k.tenant_id", "k.location_id", "k.period") +
             " AS amount FROM (SELECT DISTINCT tenant_id, location_id, " + p + " AS period FROM " +
             table + " WHERE level = " + std::to_string(level - 1) +
             ") k) k WHERE k.amount IS NOT NULL;\n";
    };
    return "  DELETE FROM " + table + ";\n" + insert +
           "k.tenant_id, k.location_id, 0, k.lo, k.amount FROM (SELECT k.tenant_id, "
           "k.location_id, k.lo, " +
           open_spans_sum("k.tenant_id", "k.location_id", "k.lo") +
           " AS amount FROM (SELECT DISTINCT tenant_id, COALESCE(location_id, '') AS location_id, "
           "lo FROM " +
           std::string(kBookedSpansTable) +
           " WHERE reach = -1 AND tenant_id IS NOT NULL) k) k WHERE k.amount IS NOT NULL;\n" +
           level_of(1, 7) + level_of(2, 4);
  }
  const std::string t(tenant), l(location), d(day);
  const std::string month = "substr(" + d + ", 1, 7)";
  const std::string year = "substr(" + d + ", 1, 4)";
  const auto remake = [&](int level, const std::string& period, const std::string& amount) {
    return "  DELETE FROM " + table + " WHERE tenant_id = " + t +
           " AND level = " + std::to_string(level) + " AND period = " + period +
           " AND location_id = " + l + ";\n" + insert + t + ", " + l + ", " +
           std::to_string(level) + ", " + period + ", s.amount FROM (SELECT " + amount +
           " AS amount) s WHERE s.amount IS NOT NULL;\n";
  };
  // The day from its spans, then its month from the days, its year from
  // the months.
  return remake(0, d, open_spans_sum(t, l, d)) +
         remake(1, month, open_rows_sum(0, 7, t, l, month)) +
         remake(2, year, open_rows_sum(1, 4, t, l, year));
}

std::string booked_spans_refresh(std::string_view tenants, std::string_view orders) {
  const std::string table(kBookedSpansTable);
  // Each row's own tenant's zone: a trigger runs this for any tenant.
  const std::string day = delivery_day(DayRule{}, "d");
  std::string sql;
  std::string of_orders = "1 = 1";
  if (!orders.empty()) {
    const std::string t(tenants), o(orders);
    of_orders = "so.tenant_id IN (" + t + ") AND so.id IN (" + o + ")";
    // The orders' spans, and any span of one of their lines still kept
    // under another order.
    sql += "  DELETE FROM " + table + " WHERE so_id IN (" + o +
           ") OR line_id IN (SELECT id FROM sales_order_items WHERE tenant_id IN (" + t +
           ") AND so_id IN (" + o + "));\n";
  }
  // The live lines of the orders that are neither drafts nor cancelled.
  const std::string lines =
      " FROM sales_orders so CROSS JOIN sales_order_items soi ON soi.tenant_id = so.tenant_id AND "
      "soi.so_id = so.id";
  const std::string live = " WHERE " + of_orders +
                           " AND soi.deleted_at IS NULL AND so.deleted_at IS NULL AND so.status "
                           "NOT IN ('draft', 'cancelled')";
  // Each order's value and net over its live lines, summed once for all
  // its spans (not once a span: an order of n lines costs n, not n * n).
  const std::string order_sums =
      "(SELECT v.tenant_id, v.so_id, exact_sum(" + line_gross("v.", true) +
      ") AS value, exact_sum(v.line_total) AS net FROM sales_order_items v WHERE v.deleted_at IS "
      "NULL" +
      (orders.empty() ? std::string()
                      : " AND v.tenant_id IN (" + std::string(tenants) + ") AND v.so_id IN (" +
                            std::string(orders) + ")") +
      " GROUP BY v.tenant_id, v.so_id)";
  // Each line's starts: its order's day, and every later day on which some
  // of it left. A span runs from one start to the next (or on without end),
  // with what the line had not had dispatched by its start.
  const std::string starts =
      "SELECT soi.id AS line_id, so.order_date AS lo" + lines + live + " UNION SELECT soi.id, " +
      day + lines +
      " CROSS JOIN delivery_items di ON di.tenant_id = soi.tenant_id AND di.sales_order_item_id = "
      "soi.id CROSS JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = di.delivery_id" +
      live +
      " AND di.deleted_at IS NULL AND d.deleted_at IS NULL AND d.status IN ('dispatched', "
      "'delivered') AND " +
      day + " > so.order_date";
  // Each span's end and what its line had dispatched by its start, looked
  // up once (a subquery of its own, which the OFFSET keeps from being
  // flattened into the next: the amount reads the dispatched quantity three
  // times), with what the amount is made from.
  const std::string span_parts =
      "SELECT s.line_id, s.lo, so.tenant_id, so.id AS so_id, so.location_id, soi.product_id, "
      "(SELECT MIN(" +
      day + ") " + line_dispatches("s.line_id", day + " > s.lo") +
      ") AS hi, (SELECT exact_sum(di.stock_quantity) " +
      line_dispatches("s.line_id", day + " <= s.lo") +
      ") AS dispatched, soi.stock_quantity, soi.line_total, soi.unit_price, soi.entered_quantity, "
      "soi.entered_price, so.discount_amount, "
      "o.value, o.net FROM (" +
      starts +
      ") s CROSS JOIN sales_order_items soi ON soi.id = s.line_id CROSS JOIN sales_orders so ON "
      "so.tenant_id = soi.tenant_id AND so.id = soi.so_id CROSS JOIN " +
      order_sums + " o ON o.tenant_id = so.tenant_id AND o.so_id = so.id LIMIT -1 OFFSET 0";
  std::string amount = undispatched_value("q.dispatched", "q.value", "q.net", true);
  for (const auto* column :
       {"stock_quantity", "line_total", "unit_price", "entered_quantity", "entered_price"})
    amount = replaced(amount, "soi." + std::string(column), "q." + std::string(column));
  amount = replaced(amount, "so.discount_amount", "q.discount_amount");
  const std::string spans =
      "SELECT q.line_id, q.lo, q.tenant_id, q.so_id, q.location_id, q.product_id, q.hi, " + amount +
      " AS amount FROM (" + span_parts + ") q";
  std::string reach = "CASE WHEN r.hi IS NULL THEN -1";
  for (int k = 0; k < kSpanReaches; ++k)
    reach += " WHEN julianday(r.hi) - julianday(r.lo) <= " + std::to_string(1 << k) + " THEN " +
             std::to_string(k);
  reach += " ELSE " + std::to_string(kSpanReaches) + " END";
  sql += "  INSERT INTO " + table +
         " (line_id, lo, tenant_id, so_id, location_id, product_id, hi, reach, amount) SELECT "
         "r.line_id, r.lo, r.tenant_id, r.so_id, r.location_id, r.product_id, r.hi, " +
         reach + ", r.amount FROM (" + spans +
         // The OFFSET keeps the spans a subquery of their own: flattened into
         // this one, a span's end and amount (each a lookup of the line's
         // deliveries) would be worked out again for every term that reads
         // them (the reach's fifteen).
         " LIMIT -1 OFFSET 0) r WHERE r.amount IS NOT NULL AND exact_cmp(r.amount, 0) <> 0;\n";
  return sql;
}

std::string pnl_events_cte(const DayRule& days, const PnlFilter& filter, bool with_booked,
                           bool long_range, bool with_location, PnlKept kept) {
  // Each event's branch, as its own document names it (for the figures of
  // every branch from one statement).
  const auto at = [&](std::string_view column) {
    return with_location ? ", " + std::string(column) + " AS location_id" : std::string();
  };
  const std::string p = filter.product_ids.empty() ? "1 = 1" : "1 = 0";
  // The desktop works every figure out and adds it up exactly (its own
  // arithmetic is binary floating point); PostgreSQL's NUMERIC is exact.
  const bool exact = days.backend == db::BackendKind::Sqlite;
  // Exact or PostgreSQL's own form of a sum, a product's sum and a value.
  const auto sum = [&](const std::string& x) { return (exact ? "exact_sum(" : "SUM(") + x + ")"; };
  const auto num = [&](const std::string& column) {
    return exact ? column : "CAST(" + column + " AS NUMERIC)";
  };
  // The deliveries whose goods left in the range.
  std::string in_range = R"(d.tenant_id = $1 AND d.deleted_at IS NULL
      AND d.status IN ('dispatched', 'delivered')
      AND )";
  in_range += delivery_in_days(days, "$2", "$3");
  in_range += " AND (d.from_location_id = $4 OR $4 IS NULL)";
  // Read partly: the documents only of the orders the kept lines do not hold yet.
  const std::string sales_upto(
      kept.sales_partly && !kept.sales ? kept_upto(trading::kRecognizedSalesTable) : std::string());
  if (!sales_upto.empty()) in_range += " AND d.sales_order_id > " + sales_upto;
  // Every part reads only the orders, deliveries and documents of the range:
  // an order's value and charges for the orders of the range's deliveries,
  // a delivery's quantities and costs, an order's average delivered cost
  // and what each order line had dispatched by the end, each looked up for
  // the row that needs it.
  std::string sql;
  if (filter.product_ids.empty()) {
    sql +=
        "sale_orders AS (\n    SELECT d.sales_order_id AS so_id\n    FROM deliveries d\n"
        "    WHERE ";
    sql += in_range;
  } else {
    // The orders with a line of the products, found from those lines.
    sql += R"(sale_orders AS (
    SELECT d.sales_order_id AS so_id
    FROM sales_order_items soi
    JOIN delivery_items di ON di.tenant_id = soi.tenant_id AND di.sales_order_item_id = soi.id
                          AND di.deleted_at IS NULL
    JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = di.delivery_id
    WHERE soi.tenant_id = $1 AND soi.deleted_at IS NULL)";
    sql += product_filter_clause(filter.product_ids, "soi.product_id");
    sql += "\n      AND ";
    sql += in_range;
  }
  sql += "\n),\norder_values AS (\n    SELECT so_id, ";
  if (exact) {
    sql += std::string(kExactOrderValue) + ",\n           " + std::string(kExactOrderNet) +
           ",\n           " + std::string(kExactOrderLineTax);
  } else {
    sql += "SUM(" + line_gross("", false) + R"() AS value,
           SUM(CAST(line_total AS NUMERIC)) AS net,
           SUM(CAST(line_total AS NUMERIC) * CAST(tax_rate AS NUMERIC) / 100.0) AS line_tax)";
  }
  sql += R"(
    FROM sales_order_items
    WHERE tenant_id = $1 AND deleted_at IS NULL)";
  // (Read partly, only the orders after those the kept lines hold.)
  if (!long_range)
    sql += " AND so_id IN (SELECT so_id FROM sale_orders)";
  else if (!sales_upto.empty())
    sql += " AND so_id > " + sales_upto;
  sql += R"(
    GROUP BY so_id
),
order_charges AS (
    SELECT sales_order_id,
           )" +
         sum("CASE WHEN billed_to = 'company' AND charge_kind <> 'round_off'\n                    "
             "THEN " +
             num("amount") + " ELSE 0 END") +
         R"( AS selling_expenses,
           )" +
         sum("CASE WHEN billed_to = 'customer' AND charge_kind <> 'round_off'\n                    "
             "THEN " +
             num("amount") + " ELSE 0 END") +
         R"( AS other_income
    FROM sales_order_charges
    WHERE tenant_id = $1 AND deleted_at IS NULL)";
  if (!long_range)
    sql += " AND sales_order_id IN (SELECT so_id FROM sale_orders)";
  else if (!sales_upto.empty())
    sql += " AND sales_order_id > " + sales_upto;
  sql += R"(
    GROUP BY sales_order_id
),
recognized_sales AS (
    SELECT )";
  sql += delivery_day(days, "d");
  sql += " AS date,\n           d.from_location_id AS location_id,\n";
  if (exact) {
    // The kept lines' exact terms, a delivery's quantity and cost of the
    // product looked up for the line.
    std::string terms(
        kExactSaleTerms.substr(0, kExactSaleTerms.find(" AS selling_expenses") +
                                      std::string_view(" AS selling_expenses").size()));
    terms =
        replaced(terms, "dq.quantity",
                 "(SELECT exact_sum(q.stock_quantity) FROM delivery_items q WHERE q.tenant_id = "
                 "$1 AND q.delivery_id = d.id AND q.deleted_at IS NULL AND q.product_id = "
                 "di.product_id)");
    terms = replaced(terms, "dc.cost",
                     "(SELECT exact_sum(exact_mul(exact_sub(0, l.quantity), COALESCE(l.unit_cost, "
                     "'0'))) FROM inventory_ledger l WHERE l.tenant_id = $1 AND l.reference_type = "
                     "'delivery' AND l.reference_id = d.id AND l.deleted_at IS NULL AND "
                     "l.movement_type = 'sale' AND l.product_id = di.product_id)");
    sql += "           " + terms;
  } else {
    sql += R"(           CAST(di.stock_quantity AS NUMERIC) AS units,
           CAST(di.stock_quantity AS NUMERIC) * 1.0 / NULLIF(CAST(soi.stock_quantity AS NUMERIC), 0) * CAST(soi.line_total AS NUMERIC)
               - )" +
           kDeliveredShare + R"(
                 * (CAST(so.discount_amount AS NUMERIC) - (ov.value - ov.net)) AS revenue,
           COALESCE((SELECT SUM(-CAST(l.quantity AS NUMERIC) * CAST(COALESCE(l.unit_cost, '0') AS NUMERIC))
                     FROM inventory_ledger l
                     WHERE l.tenant_id = $1 AND l.reference_type = 'delivery' AND l.reference_id = d.id
                       AND l.deleted_at IS NULL AND l.movement_type = 'sale'
                       AND l.product_id = di.product_id), 0)
               * CAST(di.stock_quantity AS NUMERIC) * 1.0
               / NULLIF((SELECT SUM(CAST(q.stock_quantity AS NUMERIC))
                         FROM delivery_items q
                         WHERE q.tenant_id = $1 AND q.delivery_id = d.id AND q.deleted_at IS NULL
                           AND q.product_id = di.product_id), 0) AS cogs,
           CAST(di.stock_quantity AS NUMERIC) * 1.0 / NULLIF(CAST(soi.stock_quantity AS NUMERIC), 0) * CAST(soi.line_total AS NUMERIC)
               * CAST(soi.tax_rate AS NUMERIC) / 100.0
               + )" +
           kDeliveredShare + R"( * (CAST(so.tax_amount AS NUMERIC) - ov.line_tax) AS tax_collected,
           )" +
           kDeliveredShare + R"(
               * (COALESCE(ch.other_income, 0) + CAST(so.shipping_amount AS NUMERIC)) AS other_income,
           )" +
           kDeliveredShare + R"(
               * COALESCE(ch.selling_expenses, 0) AS selling_expenses)";
  }
  sql += R"(
    FROM deliveries d
    JOIN delivery_items di ON di.tenant_id = d.tenant_id AND di.delivery_id = d.id
    JOIN sales_order_items soi ON soi.tenant_id = di.tenant_id AND soi.id = di.sales_order_item_id
                              AND soi.product_id = di.product_id
    JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND so.id = soi.so_id AND so.id = d.sales_order_id
    JOIN order_values ov ON ov.so_id = so.id
    LEFT JOIN order_charges ch ON ch.sales_order_id = so.id
    WHERE )";
  sql += in_range;
  sql += R"(
      AND di.deleted_at IS NULL AND soi.deleted_at IS NULL AND so.deleted_at IS NULL
      AND so.status <> 'cancelled')";
  sql += product_filter_clause(filter.product_ids, "soi.product_id");
  sql += "\n),\n";
  // The desktop keeps every recognised sale line with its terms: the chain
  // above is left out and the sales are read from the kept lines below.
  if (kept.sales) sql.clear();
  if (!sales_upto.empty()) {
    // The kept lines of the orders the build has made, added up per day and
    // branch, read from an index holding every term (of every branch, one
    // branch after another: the branches those lines hold, each found by one
    // seek, the last row, NULL, finding the lines without one).
    const std::string kept_lines(trading::kRecognizedSalesTable);
    sql += "kept_sales AS (\n    SELECT k.day AS date, k.location_id AS location_id";
    for (const auto* term :
         {"units", "revenue", "cogs", "tax_collected", "other_income", "selling_expenses"})
      sql += ", exact_sum(k.pnl_" + std::string(term) + ") AS " + term;
    if (!filter.product_ids.empty()) {
      sql += "\n    FROM " + kept_lines + " k\n    WHERE k.tenant_id = $1 AND " +
             (filter.location_id ? std::string("k.location_id = $4") : std::string("$4 IS NULL")) +
             product_filter_clause(filter.product_ids, "k.product_id");
    } else if (filter.location_id) {
      sql += "\n    FROM " + kept_lines + " k INDEXED BY " + kept_lines +
             "_branch_days\n    WHERE k.tenant_id = $1 AND k.location_id = $4";
    } else {
      sql += "\n    FROM (WITH RECURSIVE kb(l) AS (SELECT (SELECT MIN(location_id) FROM " +
             kept_lines + " INDEXED BY " + kept_lines +
             "_branch_days WHERE tenant_id = $1) UNION ALL SELECT (SELECT MIN(location_id) FROM " +
             kept_lines + " INDEXED BY " + kept_lines +
             "_branch_days WHERE tenant_id = $1 AND location_id > kb.l) FROM kb WHERE kb.l IS NOT "
             "NULL) SELECT l FROM kb) kb\n    CROSS JOIN " +
             kept_lines + " k INDEXED BY " + kept_lines +
             "_branch_days ON k.tenant_id = $1 AND k.location_id IS kb.l\n    WHERE $4 IS NULL";
    }
    sql += " AND k.day >= $2 AND k.day < $3 AND k.so_id <= " + sales_upto +
           "\n    GROUP BY k.day, k.location_id\n),\n";
  }
  sql += R"(recognized_returns AS (
    SELECT sr.return_date AS date, sr.location_id AS location_id,
           )";
  if (exact) {
    sql += R"(sri.line_total AS returns,
           CASE WHEN sri.restock_action = 'restock' AND sr.customer_id IS NOT NULL
                THEN exact_mul(sri.stock_quantity,
                     COALESCE((SELECT exact_div(exact_sum(exact_mul(exact_sub(0, l.quantity), COALESCE(l.unit_cost, '0'))),
                                                exact_sum(exact_sub(0, l.quantity))))";
  } else {
    sql += R"(CAST(sri.line_total AS NUMERIC) AS returns,
           CASE WHEN sri.restock_action = 'restock' AND sr.customer_id IS NOT NULL
                THEN CAST(sri.stock_quantity AS NUMERIC)
                     * COALESCE((SELECT SUM(-CAST(l.quantity AS NUMERIC) * CAST(COALESCE(l.unit_cost, '0') AS NUMERIC))
                                        * 1.0 / NULLIF(SUM(-CAST(l.quantity AS NUMERIC)), 0))";
  }
  sql += R"(
                                 FROM deliveries od
                                 JOIN inventory_ledger l ON l.tenant_id = od.tenant_id
                                                        AND l.reference_type = 'delivery'
                                                        AND l.reference_id = od.id
                                 WHERE od.tenant_id = $1 AND od.sales_order_id = sr.sales_order_id
                                   AND od.deleted_at IS NULL AND od.status IN ('dispatched', 'delivered')
                                   AND l.deleted_at IS NULL AND l.movement_type = 'sale'
                                   AND l.product_id = sri.product_id),
                                )" +
         num("p.cost_price") + (exact ? ", 0))" : ", 0)") + R"(
                ELSE 0 END AS returned_cost
    FROM sales_return_items sri
    JOIN sales_returns sr ON sr.tenant_id = sri.tenant_id AND sr.id = sri.sales_return_id
    JOIN products p ON p.tenant_id = sri.tenant_id AND p.id = sri.product_id
    WHERE sri.tenant_id = $1
      AND sri.deleted_at IS NULL AND sr.deleted_at IS NULL
      AND sr.status = 'completed'
      AND sr.return_date >= $2 AND sr.return_date < $3
      AND (sr.location_id = $4 OR $4 IS NULL))";
  sql += product_filter_clause(filter.product_ids, "sri.product_id");
  sql +=
      R"(
),
range_damage_cases AS (
    SELECT dc.id, dc.damage_date, dc.location_id
    FROM damage_cases dc
    WHERE dc.tenant_id = $1 AND dc.deleted_at IS NULL
      AND dc.damage_date >= $2 AND dc.damage_date < $3
      AND (dc.location_id = $4 OR $4 IS NULL)
),
damage_values AS (
    SELECT reference_id, )" +
      (exact ? std::string("exact_sum(exact_mul(exact_sub(0, quantity), COALESCE(unit_cost, '0')))")
             : std::string(
                   "SUM(-CAST(quantity AS NUMERIC) * CAST(COALESCE(unit_cost, '0') AS NUMERIC))")) +
      R"( AS value
    FROM inventory_ledger
    WHERE tenant_id = $1 AND deleted_at IS NULL
      AND movement_type = 'damage' AND reference_type = 'damage_case'
      AND reference_id IN (SELECT id FROM range_damage_cases))";
  sql += product_filter_clause(filter.product_ids, "product_id");
  sql += R"(
    GROUP BY reference_id
),
damage_credits AS (
    SELECT reference_id, )" +
         sum(num("amount")) + R"( AS value
    FROM transactions
    WHERE tenant_id = $1 AND deleted_at IS NULL AND status = 'posted'
      AND reference_type = 'damage_case' AND party_type = 'supplier' AND tx_type = 'out'
      AND reference_id IN (SELECT id FROM range_damage_cases)
    GROUP BY reference_id
),
events AS (
    SELECT date, revenue, 0 AS returns, cogs, 0 AS returned_cost, 0 AS damage_loss,
           CASE WHEN )";
  sql += p;
  sql += R"( THEN selling_expenses ELSE 0 END AS expenses,
           0 AS payroll, tax_collected, other_income, 0 AS booked_undispatched, units)";
  sql += at("location_id");
  if (kept.sales) {
    // The kept lines of the range, read in day order from an index holding
    // every term.
    const bool per_day = !with_booked;
    // Added up here, in the index's order (per day and branch for the days,
    // as one row for the totals), so that the statement's final sums add a
    // few rows, not every line of the range.
    const auto term = [&](const char* column, const char* name) {
      return "exact_sum(k." + std::string(column) + ") AS " + std::string(name);
    };
    if (filter.product_ids.empty()) {
      // Every product: the kept sums of each day and branch.
      sql += std::string("\n    FROM (SELECT ") +
             (per_day ? "s.day AS date, NULLIF(s.location_id, '') AS location_id, "
                      : "NULL AS date, NULL AS location_id, ") +
             (per_day ? "s.units AS units, s.revenue AS revenue, s.cogs AS cogs, s.tax_collected "
                        "AS tax_collected, s.other_income AS other_income, s.selling_expenses "
                        "AS selling_expenses"
                      : "exact_sum(s.units) AS units, exact_sum(s.revenue) AS revenue, "
                        "exact_sum(s.cogs) AS cogs, exact_sum(s.tax_collected) AS tax_collected, "
                        "exact_sum(s.other_income) AS other_income, exact_sum(s.selling_expenses) "
                        "AS selling_expenses") +
             "\n          FROM " + std::string(kSaleDaysTable) +
             " s\n          WHERE s.tenant_id = $1 AND " +
             (filter.location_id ? "s.location_id = $4" : "$4 IS NULL") +
             " AND s.day >= $2 AND s.day < $3) recognized_sales";
    }
    if (!filter.product_ids.empty()) {
      sql += std::string("\n    FROM (SELECT ") +
             (per_day ? "k.day AS date, k.location_id AS location_id, "
                      : "NULL AS date, NULL AS location_id, ") +
             term("pnl_units", "units") + ", " + term("pnl_revenue", "revenue") + ", " +
             term("pnl_cogs", "cogs") + ", " + term("pnl_tax_collected", "tax_collected") + ", " +
             term("pnl_other_income", "other_income") + ", " +
             term("pnl_selling_expenses", "selling_expenses") + "\n          FROM ";
      const std::string kept_lines(trading::kRecognizedSalesTable);
      sql += kept_lines + " k";
      // A product's lines are found by the product.
      if (filter.product_ids.empty())
        sql += " INDEXED BY " + kept_lines + (filter.location_id ? "_branch_days" : "_pnl_days");
      sql += "\n          WHERE k.tenant_id = $1 AND ";
      sql += filter.location_id ? "k.location_id = $4" : "$4 IS NULL";
      sql += " AND k.day >= $2 AND k.day < $3";
      sql += product_filter_clause(filter.product_ids, "k.product_id");
      if (per_day) sql += " GROUP BY k.day, k.location_id";
      sql += ") recognized_sales";
    }
  } else {
    sql += "\n    FROM recognized_sales";
  }
  if (!sales_upto.empty()) {
    sql += R"(
    UNION ALL
    SELECT date, revenue, 0, cogs, 0, 0, CASE WHEN )" +
           p + " THEN selling_expenses ELSE 0 END, 0, tax_collected, other_income, 0, units" +
           at("location_id") + "\n    FROM kept_sales";
  }
  sql += R"(
    UNION ALL
    SELECT date, 0, returns, 0, returned_cost, 0, 0, 0, 0, 0, 0, 0)";
  sql += at("location_id");
  sql += R"(
    FROM recognized_returns
    UNION ALL
    SELECT DATE(e.expense_date), 0, 0, 0, 0, 0, )" +
         num("e.total_amount") + R"(, 0, 0, 0, 0, 0)";
  sql += at("e.location_id");
  sql += R"(
    FROM expenses e
    WHERE e.tenant_id = $1 AND e.deleted_at IS NULL
      AND e.status <> 'cancelled'
      AND DATE(e.expense_date) >= $2 AND DATE(e.expense_date) < $3
      AND (e.location_id = $4 OR $4 IS NULL)
      -- Charges are recognized on dispatch above, rather than their mirrored expense date.
      AND COALESCE(e.source_document_type, '') <> 'sales_order_charge'
      AND NOT EXISTS (SELECT 1 FROM expense_categories ec WHERE ec.tenant_id = e.tenant_id AND ec.id = e.category_id AND ec.code = 'PAYROLL')
      AND )";
  sql += p;
  sql += R"(
    UNION ALL
    SELECT pr.pay_date, 0, 0, 0, 0, 0, 0, )" +
         num("pi.net_amount") + R"(, 0, 0, 0, 0)";
  sql += at("pr.location_id");
  sql += R"(
    FROM payroll_items pi
    JOIN payroll_runs pr ON pr.tenant_id = pi.tenant_id AND pr.id = pi.payroll_run_id
    WHERE pi.tenant_id = $1 AND pi.deleted_at IS NULL AND pr.deleted_at IS NULL
      AND pr.status = 'paid'
      AND pr.pay_date >= $2 AND pr.pay_date < $3
      AND (pr.location_id = $4 OR $4 IS NULL)
      AND )";
  sql += p;
  sql += R"(
    UNION ALL
    SELECT dc.damage_date, 0, 0, 0, 0,
           )" +
         (exact ? std::string("CASE WHEN exact_cmp(dv.value, COALESCE(cr.value, 0)) > 0 THEN "
                              "exact_sub(dv.value, COALESCE(cr.value, 0)) ELSE 0 END")
                : std::string("CASE WHEN dv.value > COALESCE(cr.value, 0) THEN dv.value - "
                              "COALESCE(cr.value, 0) ELSE 0 END")) +
         R"(,
           0, 0, 0, 0, 0, 0)";
  sql += at("dc.location_id");
  sql += R"(
    FROM range_damage_cases dc
    JOIN damage_values dv ON dv.reference_id = dc.id
    LEFT JOIN damage_credits cr ON cr.reference_id = dc.id)";
  // Read partly: the kept spans of the orders the build has made, the
  // documents of the others.
  const std::string booked_upto(kept.booked_partly && !kept.booked ? kept_upto(kBookedSpansTable)
                                                                   : std::string());
  if (with_booked && (kept.booked || !booked_upto.empty())) {
    sql += R"(
    UNION ALL
    -- The as-of booked balance is informational and has no recognition day.
)";
    sql += booked_spans_at_end(filter, with_location, booked_upto);
  }
  if (with_booked && !kept.booked) {
    // What each line of a live order placed before the end had not had
    // dispatched by then (its dispatched quantity looked up per line).
    sql += R"(
    UNION ALL
    -- The as-of booked balance is informational and has no recognition day.
    SELECT NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0,
           )";
    std::string dispatched = "(SELECT " + sum(num("di.stock_quantity")) + R"(
                 FROM delivery_items di
                 JOIN deliveries d ON d.tenant_id = di.tenant_id AND d.id = di.delivery_id
                 WHERE di.tenant_id = $1 AND di.sales_order_item_id = soi.id AND di.deleted_at IS NULL
                   AND d.deleted_at IS NULL AND d.status IN ('dispatched', 'delivered')
                   AND )";
    dispatched += delivery_in_days(days, "", "$3");
    dispatched += ")";
    if (exact)
      sql += undispatched_value(dispatched,
                                order_lines_sum("exact_sum(" + line_gross("v.", true) + ")"),
                                order_lines_sum("exact_sum(v.line_total)"), true);
    else
      sql += undispatched_value(dispatched, order_lines_sum("SUM(" + line_gross("v.", false) + ")"),
                                order_lines_sum("SUM(CAST(v.line_total AS NUMERIC))"), false);
    sql += ",\n           0";
    sql += at("so.location_id");
    sql += R"(
    FROM sales_orders so
    JOIN sales_order_items soi ON soi.tenant_id = so.tenant_id AND soi.so_id = so.id
    WHERE so.tenant_id = $1 AND soi.deleted_at IS NULL AND so.deleted_at IS NULL
      AND so.status NOT IN ('draft', 'cancelled')
      AND so.order_date < $3
      AND (so.location_id = $4 OR $4 IS NULL))";
    if (!booked_upto.empty()) sql += "\n      AND so.id > " + booked_upto;
    sql += product_filter_clause(filter.product_ids, "soi.product_id");
  }
  sql += "\n)";
  return sql;
}

namespace {

// The statement's sum of line `column` over its events, as a text: on the
// desktop in exact arithmetic (figure() rounds it to four places once).
std::string final_sum(db::BackendKind backend, std::string_view column) {
  const std::string c(column);
  if (backend == db::BackendKind::Sqlite) return "COALESCE(exact_sum(" + c + "), '0') AS " + c;
  return "CAST(COALESCE(SUM(" + c + "), 0) AS TEXT) AS " + c;
}

}  // namespace

std::string next_day(std::string_view day) {
  return following_day(read_day(day, true));
}

std::vector<db::Row> pnl_rows(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                              std::string_view from, std::string_view to, const PnlFilter& filter,
                              bool by_day) {
  const std::string end = next_day(to);
  const BusinessDate first = read_day(from, false);
  std::string select;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) select += ", ";
    select += final_sum(backend, kColumns[i]);
  }
  // A range of more than a quarter holds most orders: their values are read
  // in the stored order of the lines instead of being looked up one by one
  // (with products named, their orders are few).
  const bool long_range = filter.product_ids.empty() && first.add_days(92) < read_day(end, true);
  std::string sql = "WITH " +
                    pnl_events_cte(day_rule(db, tenant), filter, !by_day, long_range, false,
                                   pnl_kept_parts_for(db, tenant)) +
                    " SELECT ";
  sql += by_day ? "CAST(date AS TEXT) AS date," : "";
  sql += " " + select + " FROM events";
  sql += by_day ? " WHERE date IS NOT NULL GROUP BY date ORDER BY date" : "";
  const db::Values values{db::uuid_value(backend, tenant), db::Value::date(first),
                          db::Value::date(read_day(end, true)),
                          db::optional_uuid_value(backend, filter.location_id)};
  try {
    return db.fetch_all(sql, values);
  } catch (const db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
}

namespace {

// The eleven stored lines as the statement summed them, in kColumns order.
using PnlRawLines = std::array<Decimal, 11>;

PnlRawLines pnl_raw_lines(const db::Row& row) {
  PnlRawLines out;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    try {
      out[i] = db::decimal_column(row, kColumns[i]);
    } catch (const db::Error& e) {
      throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
    }
  }
  return out;
}

PnlTotals pnl_totals_of_raw(const PnlRawLines& raw) {
  const auto line = [&](std::size_t i) { return Decimal::round_half_even(raw[i], 4); };
  PnlTotals t;
  t.revenue = line(0);
  t.returns = line(1);
  t.cogs = line(2);
  t.returned_cost = line(3);
  t.damage_loss = line(4);
  t.expenses = line(5);
  t.payroll = line(6);
  t.net_revenue = checked(Decimal::checked_sub(t.revenue, t.returns));
  t.gross_profit = checked(
      Decimal::checked_add(checked(Decimal::checked_sub(t.net_revenue, t.cogs)), t.returned_cost));
  Decimal net = checked(Decimal::checked_sub(t.gross_profit, t.damage_loss));
  net = checked(Decimal::checked_sub(net, t.expenses));
  t.net_profit = checked(Decimal::checked_sub(net, t.payroll));
  t.tax_collected = line(7);
  t.other_income = line(8);
  t.booked_undispatched = line(9);
  t.units = line(10);
  return t;
}

}  // namespace

PnlBranchDays pnl_by_day_and_location(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                                      std::string_view from, std::string_view to) {
  logging::write(logging::Level::debug, kPnlLogTarget,
                 "pnl_by_day_and_location backend={} tenant={} from={} to={}",
                 backend == db::BackendKind::Postgres ? "Postgres" : "Sqlite", tenant.to_string(),
                 from, to);
  const std::string end = next_day(to);
  const BusinessDate first = read_day(from, false);
  const BusinessDate last = read_day(end, true);
  std::string sql = "WITH " +
                    pnl_events_cte(day_rule(db, tenant), {}, false, first.add_days(92) < last, true,
                                   pnl_kept_parts_for(db, tenant)) +
                    " SELECT CAST(date AS TEXT) AS date, CAST(location_id AS TEXT) AS location_id";
  for (const auto column : kColumns) sql += ", " + final_sum(backend, column);
  sql += " FROM events WHERE date IS NOT NULL GROUP BY date, location_id ORDER BY date";
  std::vector<db::Row> rows;
  try {
    rows = db.fetch_all(sql, {db::uuid_value(backend, tenant), db::Value::date(first),
                              db::Value::date(last), db::optional_uuid_value(backend, {})});
  } catch (const db::Error& e) {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
  PnlBranchDays out;
  // The tenant's day: its branches' sums added exactly, then rounded as one.
  std::string day;
  PnlRawLines tenant_day;
  const auto close_day = [&] {
    if (!day.empty()) out.tenant.push_back({day, pnl_totals_of_raw(tenant_day)});
  };
  for (const auto& row : rows) {
    std::string date;
    std::optional<std::string> location;
    try {
      date = row.text("date");
      location = row.optional_text("location_id");
    } catch (const db::Error& e) {
      throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
    }
    const PnlRawLines raw = pnl_raw_lines(row);
    if (date != day) {
      close_day();
      day = date;
      tenant_day = raw;
    } else {
      for (std::size_t i = 0; i < raw.size(); ++i)
        tenant_day[i] = checked(Decimal::checked_add(tenant_day[i], raw[i]));
    }
    if (location) out.by_location[*location].push_back({date, pnl_totals_of_raw(raw)});
  }
  close_day();
  return out;
}

PnlTotals pnl_row_from_row(const db::Row& row) {
  PnlTotals t;
  t.revenue = figure(row, "revenue");
  t.returns = figure(row, "returns");
  t.cogs = figure(row, "cogs");
  t.returned_cost = figure(row, "returned_cost");
  t.damage_loss = figure(row, "damage_loss");
  t.expenses = figure(row, "expenses");
  t.payroll = figure(row, "payroll");
  t.net_revenue = checked(Decimal::checked_sub(t.revenue, t.returns));
  t.gross_profit = checked(
      Decimal::checked_add(checked(Decimal::checked_sub(t.net_revenue, t.cogs)), t.returned_cost));
  Decimal net = checked(Decimal::checked_sub(t.gross_profit, t.damage_loss));
  net = checked(Decimal::checked_sub(net, t.expenses));
  t.net_profit = checked(Decimal::checked_sub(net, t.payroll));
  t.tax_collected = figure(row, "tax_collected");
  t.other_income = figure(row, "other_income");
  t.booked_undispatched = figure(row, "booked_undispatched");
  t.units = figure(row, "units");
  return t;
}

PnlTotals pnl_totals(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                     std::string_view from, std::string_view to, const PnlFilter& filter) {
  logging::write(logging::Level::debug, kPnlLogTarget,
                 "pnl_totals backend={} tenant={} from={} to={} filter={}",
                 backend == db::BackendKind::Postgres ? "Postgres" : "Sqlite", tenant.to_string(),
                 from, to, filter_text(filter));
  const auto rows = pnl_rows(db, backend, tenant, from, to, filter, false);
  if (rows.empty()) return PnlTotals{};
  return pnl_row_from_row(rows.front());
}

std::vector<PnlDay> pnl_by_day(db::Executor& db, db::BackendKind backend, const Uuid& tenant,
                               std::string_view from, std::string_view to,
                               const PnlFilter& filter) {
  logging::write(logging::Level::debug, kPnlLogTarget,
                 "pnl_by_day backend={} tenant={} from={} to={} filter={}",
                 backend == db::BackendKind::Postgres ? "Postgres" : "Sqlite", tenant.to_string(),
                 from, to, filter_text(filter));
  const auto rows = pnl_rows(db, backend, tenant, from, to, filter, true);
  std::vector<PnlDay> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    PnlDay day;
    try {
      day.date = row.text("date");
    } catch (const db::Error& e) {
      throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
    }
    day.totals = pnl_row_from_row(row);
    out.push_back(std::move(day));
  }
  return out;
}

}  // namespace ferrovane::persistence::reporting::pnl
