// The statements of the selling and buying reports: sales orders, the goods
// recognised on dispatch (pnl.hpp's recognized_sales and recognized_returns),
// the sales team, round-off charges, open order lines and purchase orders.
//
// Each returns the rows of one statement; rules 1, 2, 4, 5 and 6 of
// rules.hpp hold here (summed money and quantities as `*_scaled` sums, a
// stored amount its own text, `cap` a LIMIT).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting::trading {

using domain::shared::BusinessDate;
using domain::shared::Uuid;

struct Period {
  Uuid tenant;
  BusinessDate from;
  BusinessDate to;
  std::optional<Uuid> location;
};

// The scaled value of one amount expression (no sum), for the back end.
using reporting::scaled_term;

// ---- sales orders ------------------------------------------------------------

// One row per live order (date, order_number, customer_name, total_amount,
// status); without a status the drafts and cancelled orders are left out.
std::vector<db::Row> sales_register_rows(db::Executor& db, const Period& p,
                                         const std::optional<Uuid>& customer,
                                         const std::optional<std::string>& status,
                                         std::int64_t cap);
// The same orders' total (total_scaled) and count (orders): the figures of a
// capped register.
db::Row sales_register_totals(db::Executor& db, const Period& p,
                              const std::optional<Uuid>& customer,
                              const std::optional<std::string>& status);
// One row per order day of the booked orders: date, total_scaled,
// order_count and, with `collected`, collected_scaled (the posted
// allocations to the day's orders, whenever made).
std::vector<db::Row> sales_by_day_rows(db::Executor& db, const Period& p, bool collected,
                                       std::int64_t cap);
// The whole range's total_scaled, order_count and collected_scaled.
db::Row sales_by_day_totals(db::Executor& db, const Period& p);
// One row per customer of the booked orders, highest total first:
// customer_name, total_scaled, order_count.
std::vector<db::Row> top_customer_rows(db::Executor& db, const Period& p, std::int64_t limit);

// ---- products ----------------------------------------------------------------

// Goods recognised in the range net of completed returns, per product:
// product_name, sku, unit, quantity_scaled, revenue_scaled, cost_scaled,
// order_count; highest revenue first.
std::vector<db::Row> sales_by_product_rows(db::Executor& db, const Period& p,
                                           const std::optional<Uuid>& product, std::int64_t cap);
// The desktop's kept booked sales lines (SQLite only; made and kept by
// migrations/local/desktop_indexes): one row per live line of a booked
// order (live, neither draft nor cancelled) with its item_id, so_id,
// tenant_id, product_id, the order's order_date and location_id, and the
// scaled terms (scaled_term) of its stock quantity and line total, quantity
// and revenue. Sums over them are the sums over the lines themselves.
inline constexpr std::string_view kBookedLinesTable = "local_booked_sales_lines";
// Whether the kept lines are there.
bool booked_lines_kept(db::Executor& db);

// The ordered lines of the booked orders per live product: product_name,
// sku, quantity_scaled, revenue_scaled; highest revenue first, then name.
// Every product (the classes rank all of them).
std::vector<db::Row> product_performance_rows(db::Executor& db, const Period& p);

// ---- sales team --------------------------------------------------------------

// The booked orders that go whole to one salesperson entry (at most one
// salesperson record, for the whole order, and amounts held as four places):
// per entry (salesperson_id ('' for none), salesperson_name ('Unassigned')),
// revenue_scaled (their totals) and order_count; by entry.
std::vector<db::Row> sales_performance_whole_orders(db::Executor& db, const Period& p);
// Every other booked order is shared out line by line, from its lines and
// its salesperson records read apart (in no particular order):
// One row per live line (order_id, order_total, item_id, line_total,
// bill_reference).
std::vector<db::Row> sales_performance_lines(db::Executor& db, const Period& p);
// One row per live salesperson record (order_id, record_id, bill_reference,
// salesperson_id ('' without a live employee), salesperson_name
// ('Unassigned' without a name), commission_type, commission_value).
std::vector<db::Row> sales_performance_records(db::Executor& db, const Period& p);
// On the desktop the whole orders are summed from the kept salesperson
// orders below, and the other orders' lines and records read from their kept
// parts instead (for_each_kept_sales_performance_part).

// With the kept salesperson orders (the desktop): the parts of every order of
// the range that is not whole, order by order (by day and id; each order's
// parts together, its lines of kind 0 and its records of kind 1, in no
// particular order among themselves), handed to `sink`
// as they are read: kind, order_id, part_id, line_total and commission_value
// (both the part's amount: a line's total, a record's commission value),
// order_total (a line's order's), bill_reference,
// salesperson_id ('' without a live employee), salesperson_name
// ('Unassigned' without a name) and commission_type (a record's). False,
// with nothing read, without them.
bool for_each_kept_sales_performance_part(db::Executor& db, const Period& p,
                                          const std::function<void(const db::RowView&)>& sink);

// The desktop's kept salesperson orders (SQLite only; made and kept by
// migrations/local/desktop_indexes): one row per booked order (live,
// neither draft nor cancelled) with a live line: so_id, tenant_id,
// order_date, location_id, total (the scaled_term of its total), whole (1
// when every line goes to the records of one and the same employee, or every
// line to none, and its total, line totals and commission values are held as
// exactly four places or fewer, else 0) and, for a whole order, salesperson
// (that employee's id, NULL for none). A whole order's shares add up to its
// total under that employee's entry, whatever the employee row holds.
inline constexpr std::string_view kSalesTeamOrdersTable = "local_sales_team_orders";
// And for each order that is not whole and has a day, its parts as the
// sharing reads them (keyed by order_date, so_id, kind, part_id): its lines (kind 0: part_id the
// line's id, amount its line total, total the order's total, bill_reference) and its live
// salesperson records (kind 1: part_id the record's id, amount its commission value,
// bill_reference, employee_id, commission_type), each cell as the statements over the source rows
// read it.
inline constexpr std::string_view kSalesTeamPartsTable = "local_sales_team_parts";
// The orders (so_id) written since their kept salesperson rows were made:
// made again once each when the connection empties the table at the end of
// the write (db/local_tables.hpp, kSettledAtCommitTables), so that an order's
// lines written one by one do not each make the whole order again.
inline constexpr std::string_view kSalesTeamPendingTable = db::kSettledAtCommitTables[1];
// Whether the kept salesperson orders are there.
bool sales_team_orders_kept(db::Executor& db);
// The statements (each ending in ";\n") that make the kept rows of orders
// `orders` (an SQL list or subquery over a trigger's rows) again, or, empty,
// of every order.
std::string sales_team_orders_refresh(std::string_view orders);
// True (an SQL condition over line row `line`, e.g. "new") when adding that
// line leaves its order's kept row as it is: a live line held exactly, of an
// order kept whole, whose records are that order's one employee's (or none
// when it has none).
std::string sales_team_line_keeps_order(std::string_view line);

// ---- profitability -----------------------------------------------------------

// Per customer: customer_name, order_count, net_sales_scaled, cogs_scaled,
// charge_cost_scaled, refunds_scaled, restocked_cost_scaled.
// With a sink, each row is handed to it as the statement is stepped and none
// is given back.
std::vector<db::Row> customer_profit_rows(db::Executor& db, const Period& p,
                                          const std::optional<Uuid>& customer, std::int64_t cap,
                                          const db::RowSink* sink = nullptr);
// The same over every customer: one row of those sums.
db::Row customer_profit_totals(db::Executor& db, const Period& p,
                               const std::optional<Uuid>& customer);
// Per product bought from the supplier (all time): product_name, sku,
// my_qty_scaled, my_cost_scaled, total_qty_scaled, and what the booked
// orders of the range sold of it: sold_qty_scaled, revenue_scaled.
std::vector<db::Row> supplier_profit_rows(db::Executor& db, const Period& p, const Uuid& supplier,
                                          std::int64_t cap);
// One row per round-off charge of the booked orders: month, customer_id,
// order_id, customer_name, amount.
std::vector<db::Row> round_off_rows(db::Executor& db, const Period& p,
                                    const std::optional<Uuid>& customer, std::int64_t cap);
// Their total_scaled, orders and customers.
db::Row round_off_totals(db::Executor& db, const Period& p, const std::optional<Uuid>& customer);

// ---- product insight ---------------------------------------------------------

// The product's sale and return lines (returns negated) from `first_day`
// (the earlier of the period's start and the forecast window's) to the
// period's end, by date, number and line: date, order_number,
// customer_name, branch_name, unit, is_return (0 or 1), order_id,
// customer_id, and scaled per line: quantity_scaled, rate_scaled,
// line_total_scaled, cost_scaled, loss_scaled (cost less line total),
// selling_scaled (its share of the company charges), round_off_scaled; and
// the same amounts unrounded (line_total_exact, cost_exact, selling_exact,
// round_off_exact: a line's shares of its order's amounts as worked out,
// NULL as 0), which the figures add up and round once. The report's list
// and figures are both taken from these rows.
std::vector<db::Row> product_insight_rows(db::Executor& db, const Period& p, const Uuid& product,
                                          const BusinessDate& first_day);
// Its stock, whatever the period: on_hand (snapshots), reserved (what its
// open sales lines still owe) and incoming (what its open purchase lines
// still bring), scaled.
db::Row product_insight_stock(db::Executor& db, const Period& p, const Uuid& product);

// ---- open order lines --------------------------------------------------------

// Lines of booked sales orders of the range still owed goods (ordered beyond
// the larger of dispatched and delivered): order_id, order_date,
// order_number, customer_name, phone, location_name, product_name, unit,
// ordered_scaled, dispatched_scaled, delivered_scaled (the live items of
// delivered deliveries of the order). At least the first `named` lines in the
// list's order (date, order number, order, line) come first and named; the
// others follow with order_id, order_date and the quantities only (the
// order number and the names NULL).
std::vector<db::Row> open_sales_lines(db::Executor& db, const Period& p,
                                      const std::optional<Uuid>& customer, std::int64_t named);
// Lines of booked purchase orders of the range still due (ordered beyond
// received): order_id, order_date,
// order_number, supplier_name, phone, expected_date, location_name,
// product_name, unit, ordered_scaled, received_scaled, damaged_scaled.
std::vector<db::Row> open_purchase_lines(db::Executor& db, const Period& p,
                                         const std::optional<Uuid>& supplier);

// ---- purchases ---------------------------------------------------------------

// Every live purchase order, drafts and cancelled ones too: date,
// order_number, supplier_name, total_amount, status. With a sink, each row
// is handed to it as the statement is stepped and none is given back.
std::vector<db::Row> purchase_summary_rows(db::Executor& db, const Period& p, std::int64_t cap,
                                           const db::RowSink* sink = nullptr);
// One row per line of the booked orders (or of the orders of `status`):
// date, order_number, supplier_name, product_name, sku, quantity, unit,
// unit_price, line_total. With a sink, as purchase_summary_rows.
std::vector<db::Row> purchase_register_rows(db::Executor& db, const Period& p,
                                            const std::optional<Uuid>& supplier,
                                            const std::optional<std::string>& status,
                                            std::int64_t cap, const db::RowSink* sink = nullptr);
// Per supplier of the booked orders: supplier_name, total_scaled,
// order_count; highest total first.
std::vector<db::Row> top_supplier_rows(db::Executor& db, const Period& p, std::int64_t limit);
// Per product template ('Uncategorized' without one): category,
// product_count, order_count, total_scaled; highest total first.
std::vector<db::Row> purchase_category_rows(db::Executor& db, const Period& p, std::int64_t cap);

// ---- kept recognised sale lines (desktop) ------------------------------------

// The desktop's kept recognised sale lines: a row per delivery line that is
// a recognised sale (pnl.hpp's recognized_sales, whatever its day), keyed by
// the delivery line, with its day, branch, product, customer and order and
// its terms already scaled as the reports sum them (units, revenue, cogs,
// selling_expenses: the scaled_term of each), and whether it is the only row
// of its order and product (single); and the same terms as the profit and
// loss adds them up, unscaled (pnl_units, pnl_revenue, pnl_cogs,
// pnl_tax_collected, pnl_other_income, pnl_selling_expenses: columns of no
// declared type, so each keeps the value the statement made). Kept by triggers that make an
// order's rows again whenever anything they are made from is written
// (migrations/local/kept_tables/recognized_sales.cpp); never on PostgreSQL.
inline constexpr std::string_view kRecognizedSalesTable = "local_recognized_sales";
// The tenants whose kept lines fell on other days since they were made: a
// tenant record's change of time zone (or its insert or delete while it has
// kept lines) notes the tenant here, the reports read its documents instead,
// and the next start makes the kept lines afresh (which empties it).
inline constexpr std::string_view kRecognizedSalesStaleTable = "local_recognized_sales_stale";
// Whether `db` has the kept table (the desktop's SQLite database).
bool recognized_sales_kept(db::Executor& db);
// Whether the kept lines serve tenant `tenant`: there, and not on the days of
// a zone it no longer has.
bool recognized_sales_kept_for(db::Executor& db, const Uuid& tenant);
// The kept lines added up per order, day, branch and customer (keyed by
// so_id, day, location_id, customer_id, tenant_id, each '' for NULL): how
// many lines, and the sums of their revenue, cogs and selling_expenses
// (NULL as 0, as the reports' COALESCE(SUM(..), 0) takes them). Kept by
// triggers on the kept lines themselves; customer net profit reads them.
inline constexpr std::string_view kRecognizedOrderDaysTable = "local_recognized_order_days";
bool recognized_order_days_kept(db::Executor& db);
// The statements (each ending in ";\n") adding (sign 1) or taking away
// (sign -1) kept line row `row` (a trigger's new or old) to or from its sums.
std::string recognized_order_days_add(std::string_view row, int sign);
// The kept lines added up per tenant, month ('YYYY-MM' of their day),
// branch and product (keyed by tenant_id, month, location_id, product_id,
// each '' for NULL): how many lines and how many of them are `single`, the
// sum of their scaled units and the exact sums of their pnl_revenue and
// pnl_cogs (NULL as 0). Kept by triggers on the kept lines themselves;
// sales_by_product reads a range's whole months from them.
inline constexpr std::string_view kRecognizedProductMonthsTable = "local_recognized_product_months";
// The index of the kept lines that are not `single` (their order has other
// lines of their product), partial on them: with the month sums it counts
// a range's distinct orders of each product.
inline constexpr std::string_view kRecognizedSalesSharedIndex = "local_recognized_sales_shared";
bool recognized_product_months_kept(db::Executor& db);
// The statements (each ending in ";\n") adding (sign 1) or taking away
// (sign -1) kept line row `row` (a trigger's new or old) to or from its
// month's sums.
std::string recognized_product_months_add(std::string_view row, int sign);
// The statements taking away the kept line an INSERT OR REPLACE of row
// `row` (a trigger's new) replaces, before it does.
std::string recognized_product_months_take_replaced(std::string_view row);
// The statements (each ending in ";\n") that make the kept rows of orders
// `orders` of tenants `tenants` again (SQL lists or subqueries over a
// trigger's old and new rows), or, both empty, of every order.
std::string recognized_sales_refresh(std::string_view tenants, std::string_view orders);
// The orders (tenant_id, so_id) written since their kept rows were made, to
// be made again once each when the connection empties the table at the end
// of the write (db/local_tables.hpp, kSettledAtCommitTables): `whole` 1 for
// every row of the order (a change of the order, its lines, charges or
// deliveries: the order's value, discount, tax and charges are spread over
// all its lines), 0 for the rows of the delivery lines noted in
// kRecognizedSalesPendingLinesTable only (a delivery line's own write or a
// ledger row reaches the lines of its product on its delivery).
inline constexpr std::string_view kRecognizedSalesPendingTable = db::kSettledAtCommitTables[0];
// The products of deliveries (tenant_id, so_id, delivery_id, product_id)
// whose lines are to be made again with their order's noted row.
inline constexpr std::string_view kRecognizedSalesPendingLinesTable =
    "local_recognized_sales_pending_lines";
// The statements (each ending in ";\n") that make the noted lines of order
// `order` of tenant `tenant` (a trigger's old row's columns) again and clear
// their notes.
std::string recognized_sales_refresh_noted_lines(std::string_view tenant, std::string_view order);
// The statement setting each kept row's `single` (1 when it is the only row
// of its order and product) for the rows of orders `orders` (and products
// `products` when given; both empty: every row). The refreshes above end
// with it for their orders (a full fill makes each row's `single` as it
// writes it).
std::string recognized_sales_single_update(std::string_view orders, std::string_view products);

}  // namespace ferrovane::persistence::reporting::trading
