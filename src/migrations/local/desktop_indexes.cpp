#include "migrations/local/desktop_indexes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "persistence/catalog/profile_unit_ids.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/value.hpp"
#include "persistence/inventory/ledger_queries.hpp"
#include "persistence/reporting/party_statement.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/reporting/stock_reports.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "persistence/trading/order_search.hpp"
#include "persistence/trading/party_balances.hpp"
#include "persistence/trading/sales_order_queries.hpp"
#include "persistence/trading/sales_order_repository.hpp"

namespace ferrovane::migrations::local {

namespace {

struct DesktopIndex {
  std::string_view table;
  std::string_view sql;
};

// The size follows the entries, so that branches adding indexes never disagree on it.
constexpr auto kIndexes = std::to_array<DesktopIndex>({
    // Every read of a customer's or supplier's balance: its orders and its
    // money movements, each index holding every column the balance reads, so
    // the rows of one party are read in order from the index alone.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer_amount ON sales_orders "
     "(tenant_id, customer_id, status, deleted_at, total_amount)"},
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_supplier_amount ON purchase_orders "
     "(tenant_id, supplier_id, status, deleted_at, total_amount)"},
    {"transactions",
     "CREATE INDEX IF NOT EXISTS idx_local_transactions_party_amount ON transactions (tenant_id, "
     "party_type, party_id, status, deleted_at, tx_type, reference_type, amount)"},
    // The transactions that pay an expense (its paid amount on every read,
    // the mirror a payment posts or a cancellation reverses, and their
    // outbox rows): found by the document they reference, not by scanning.
    {"transactions",
     "CREATE INDEX IF NOT EXISTS idx_local_transactions_reference ON transactions (reference_id, "
     "version)"},
    // Replaced by the two below (their first form held no further columns).
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_local_inventory_ledger_order"},
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_local_inventory_ledger_location_order"},
    // Replaced by the two below (they ordered by the second alone).
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_local_inventory_ledger_shown"},
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_local_inventory_ledger_location_shown"},
    // The stock ledger's pages, counts and totals, newest first: the
    // timestamps are RFC 3339 texts ordered by their second through
    // datetime() and then by their fraction (db::sqlite_instant_order), so
    // only an index on those expressions serves the order and the day
    // ranges; the columns after the order are every other one those reads
    // test or add up, so a count or a total never leaves the index. One for
    // the whole tenant and one per location (a branch user's ledger).
    {"inventory_ledger",
     "CREATE INDEX IF NOT EXISTS idx_local_inventory_ledger_instants ON inventory_ledger "
     "(tenant_id, datetime(performed_at), CASE WHEN substr(performed_at, 20, 1) = '.' THEN "
     "CAST(substr(performed_at, 20) AS REAL) ELSE 0.0 END, datetime(created_at), CASE WHEN "
     "substr(created_at, 20, 1) = '.' THEN CAST(substr(created_at, 20) AS REAL) ELSE 0.0 END, id, "
     "product_id, location_id, performed_by, movement_type, quantity) WHERE deleted_at IS NULL"},
    {"inventory_ledger",
     "CREATE INDEX IF NOT EXISTS idx_local_inventory_ledger_location_instants ON inventory_ledger "
     "(tenant_id, location_id, datetime(performed_at), CASE WHEN substr(performed_at, 20, 1) = "
     "'.' THEN CAST(substr(performed_at, 20) AS REAL) ELSE 0.0 END, datetime(created_at), CASE "
     "WHEN substr(created_at, 20, 1) = '.' THEN CAST(substr(created_at, 20) AS REAL) ELSE 0.0 END, "
     "id, product_id, performed_by, movement_type, quantity) WHERE deleted_at IS NULL"},
    // The shared indexes of the stock ledger by product, by product and
    // location, and by product, location and moment as stored: the stock
    // sums' index below begins with the same columns and finds the same
    // entries (the desktop orders a bin's entries by datetime(performed_at),
    // which only that one holds). Every entry a write makes went into each
    // of them, and each line of an order is another product: another page of
    // each to read, change and write, so the pages a large dispatch or edit
    // touched outgrew the writer's cache (docs/database.md, "Kept figures").
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_inventory_ledger_product_id"},
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_inventory_ledger_stock"},
    {"inventory_ledger", "DROP INDEX IF EXISTS idx_inventory_ledger_bin_performed_desc"},
    // The kept recognised lines' index by product and day, beside the one by
    // product, branch and day with the same columns: a product's lines of
    // every branch are read from that one, branch by branch. Each line of an
    // order is another product, so each was another page of both to read,
    // change and write.
    {"local_recognized_sales", "DROP INDEX IF EXISTS local_recognized_sales_products"},
    // Every product by name, deleted ones included: the stock snapshot list
    // shows the snapshots of every product row and orders them by product
    // name, which the shared index (live products only) cannot serve; with
    // this one the list walks the products in order and sorts only the few
    // locations of each, instead of sorting every snapshot of the tenant.
    {"products",
     "CREATE INDEX IF NOT EXISTS idx_local_products_name ON products (tenant_id, name)"},
    // Each product's live profile with its three unit ids, read from the
    // index alone: a product search's unit summary, the stock pages' units.
    // (The unfiltered product list reads the compact one made below,
    // persistence/catalog/profile_unit_ids.hpp.)
    {"product_uom_profile",
     "CREATE INDEX IF NOT EXISTS idx_local_product_uom_profile_units ON product_uom_profile "
     "(tenant_id, product_id, stock_unit_id, default_purchase_unit_id, default_sales_unit_id) "
     "WHERE deleted_at IS NULL"},
    // The change capture of a production order's postings and lines and of a
    // display status's events reads every row of its parent, deleted ones
    // included, which the shared partial indexes cannot serve.
    {"inventory_ledger",
     "CREATE INDEX IF NOT EXISTS idx_local_inventory_ledger_reference_capture ON "
     "inventory_ledger (reference_id, version)"},
    {"production_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_production_order_items_capture ON "
     "production_order_items (production_order_id)"},
    {"product_display_events",
     "CREATE INDEX IF NOT EXISTS idx_local_product_display_events_capture ON "
     "product_display_events (display_status_id, version)"},
    // A customer's open orders in the order the customer credit walks them,
    // with every column that walk reads.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer_walk ON sales_orders "
     "(tenant_id, customer_id, order_date, created_at, status, deleted_at, total_amount, id)"},
    // The sales-order list, newest change first, for the whole tenant and
    // for one branch; a customer's orders come from the balance index above.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_updated ON sales_orders (tenant_id, "
     "updated_at, id) WHERE deleted_at IS NULL"},
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_location_updated ON sales_orders "
     "(tenant_id, location_id, updated_at, id) WHERE deleted_at IS NULL"},
    // The orders made from a quotation (the search finds orders by their
    // quotation's number).
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_quotation ON sales_orders (tenant_id, "
     "quotation_id) WHERE quotation_id IS NOT NULL"},
    // An order's lines in order, live or not (the outbox records soft-deleted
    // lines too), its charges and its commission entries by order.
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_order ON sales_order_items (so_id, "
     "created_at, id)"},
    // An order's lines read with the tenant beside the order: without it the
    // planner prefers the shared (tenant, id) key and walks every line of the
    // tenant (the estimated weight, the lines a save reconciles).
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_order_tenant ON sales_order_items "
     "(so_id, tenant_id, deleted_at)"},
    // The open lines of one product (its reservation at a location, kept on
    // the snapshot by every order change that may move it).
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_product ON sales_order_items "
     "(tenant_id, product_id) WHERE deleted_at IS NULL AND product_id IS NOT NULL"},
    // The confirmed orders of a branch: what still holds stock there (the
    // reservations a dispatch or an order's save works out again for many
    // products at once, read from these orders' lines alone).
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_confirmed ON sales_orders (tenant_id, "
     "location_id) WHERE status = 'confirmed' AND deleted_at IS NULL"},
    // The selling reports over a range of days: the booked orders of each day
    // with what the reports read of them (branch, total, customer), and an
    // order's live lines with their quantities, totals and bill reference
    // (the pending deliveries, the salesperson shares), from the index alone
    // (deleted_at is held too: without it the planner reads the table for it).
    // Only statements that ask for the booked orders in these words use the
    // first.
    // Replaced by the booked orders' index below (as a covering index of every
    // order of the tenant it drew the planner away from looking orders up by id).
    {"sales_orders", "DROP INDEX IF EXISTS idx_local_sales_orders_day_totals"},
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_booked_days ON sales_orders (tenant_id, "
     "order_date, location_id, total_amount, customer_id, id, status, deleted_at) WHERE "
     "deleted_at IS NULL AND status NOT IN ('draft', 'cancelled')"},
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_report ON sales_order_items "
     "(so_id, tenant_id, deleted_at, id, product_id, stock_quantity, shipped_stock_quantity, "
     "line_total, bill_reference) WHERE deleted_at IS NULL"},
    // The lines not dispatched in full (their ten-thousandths as the reports
    // compare them, exactly: reporting::scaled_term): the pending deliveries
    // look only at these. (It replaces the index that compared them through
    // doubles.)
    {"sales_order_items", "DROP INDEX IF EXISTS idx_local_sales_order_items_undispatched"},
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_not_dispatched ON sales_order_items "
     "(so_id, tenant_id, deleted_at, id, product_id, stock_quantity, shipped_stock_quantity) WHERE "
     "deleted_at IS NULL AND COALESCE(exact_scaled(stock_quantity), 0) > "
     "COALESCE(exact_scaled(shipped_stock_quantity), 0)"},
    {"sales_order_charges",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_charges_order ON sales_order_charges "
     "(sales_order_id)"},
    {"commission_entries",
     "CREATE INDEX IF NOT EXISTS idx_local_commission_entries_order ON commission_entries "
     "(sales_order_id)"},
    // The purchase-order list, newest change first, for the whole tenant
    // and for one branch, and an order's lines in order, live or not (the
    // outbox records soft-deleted lines too).
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_updated ON purchase_orders "
     "(tenant_id, updated_at, id) WHERE deleted_at IS NULL"},
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_location_updated ON purchase_orders "
     "(tenant_id, location_id, updated_at, id) WHERE deleted_at IS NULL"},
    {"purchase_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_order_items_order ON purchase_order_items "
     "(po_id, created_at, id)"},
    // A purchase order's live lines with what the supplier net profit adds up
    // of them (product, quantity, total), read from the index alone.
    {"purchase_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_order_items_totals ON purchase_order_items "
     "(po_id, tenant_id, deleted_at, product_id, stock_quantity, line_total) WHERE deleted_at IS "
     "NULL"},
    // A quotation's lines in order and its charges, live or not (the list
    // and the change capture), and the list of quotations, newest change first.
    {"quotation_items",
     "CREATE INDEX IF NOT EXISTS idx_local_quotation_items_quotation ON quotation_items "
     "(quotation_id, created_at, id)"},
    {"quotation_charges",
     "CREATE INDEX IF NOT EXISTS idx_local_quotation_charges_quotation ON quotation_charges "
     "(quotation_id, created_at, id)"},
    {"quotations",
     "CREATE INDEX IF NOT EXISTS idx_local_quotations_updated ON quotations (tenant_id, "
     "updated_at, id) WHERE deleted_at IS NULL"},
    // An evaluation's mark rows, live or not, by the evaluation (the change
    // capture's scans; the shared indexes lead with the tenant).
    {"employee_evaluation_marks",
     "CREATE INDEX IF NOT EXISTS idx_local_employee_evaluation_marks_capture ON "
     "employee_evaluation_marks (evaluation_id, version)"},
    // The length of the longest evaluation kept, in days, at the end of this
    // index: it bounds how long before a period an evaluation overlapping
    // it can begin, so the period's evaluations are walked from there.
    {"employee_evaluations",
     "CREATE INDEX IF NOT EXISTS idx_local_employee_evaluations_length ON employee_evaluations "
     "(tenant_id, (julianday(period_end) - julianday(period_start))) WHERE deleted_at IS NULL"},
    // Deliveries: the list newest first (the tenant's and one branch's), an
    // order's deliveries (the over-delivery guard, the order's progress), a
    // driver's open deliveries, and the lines and trail of one delivery,
    // live or not (the reads and the change capture's scans); the shared
    // indexes lead with the tenant or the order line.
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_created ON deliveries (tenant_id, "
     "created_at, id) WHERE deleted_at IS NULL"},
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_location_created ON deliveries (tenant_id, "
     "from_location_id, created_at, id) WHERE deleted_at IS NULL"},
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_order ON deliveries (tenant_id, "
     "sales_order_id)"},
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_driver ON deliveries (tenant_id, driver_id) "
     "WHERE driver_id IS NOT NULL"},
    {"delivery_items",
     "CREATE INDEX IF NOT EXISTS idx_local_delivery_items_delivery ON delivery_items "
     "(delivery_id, version)"},
    {"delivery_activity",
     "CREATE INDEX IF NOT EXISTS idx_local_delivery_activity_delivery ON delivery_activity "
     "(delivery_id, version)"},
    // A damage case's lines and history rows by the case (the reads and the
    // change capture's scans), and the case list, newest first.
    {"damage_case_items",
     "CREATE INDEX IF NOT EXISTS idx_local_damage_case_items_case ON damage_case_items "
     "(damage_case_id, version)"},
    {"damage_case_activity",
     "CREATE INDEX IF NOT EXISTS idx_local_damage_case_activity_case ON damage_case_activity "
     "(damage_case_id, version)"},
    {"damage_cases",
     "CREATE INDEX IF NOT EXISTS idx_local_damage_cases_created ON damage_cases (tenant_id, "
     "created_at)"},
    // A sales return's lines and history rows by the return (the reads and
    // the change capture's scans), and the customer's returns (its pane).
    {"sales_return_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_return_items_return ON sales_return_items "
     "(sales_return_id, version)"},
    {"sales_return_activity",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_return_activity_return ON "
     "sales_return_activity (sales_return_id, version)"},
    {"sales_returns",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_returns_customer ON sales_returns (tenant_id, "
     "customer_id, created_at)"},
    // A purchase return's lines and history rows by the return (the reads and
    // the change capture's scans), and the supplier's returns (what its order
    // lines still hold).
    {"purchase_return_items",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_return_items_return ON "
     "purchase_return_items (purchase_return_id, version)"},
    {"purchase_return_activity",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_return_activity_return ON "
     "purchase_return_activity (purchase_return_id, version)"},
    {"purchase_returns",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_returns_supplier ON purchase_returns "
     "(tenant_id, supplier_id)"},
    // A document's payments by the document (the change capture's scans).
    {"transaction_allocations",
     "CREATE INDEX IF NOT EXISTS idx_local_transaction_allocations_document ON "
     "transaction_allocations (applies_to_id)"},
    // The documents of the profit and loss found by their day, so that a
    // range reads its own days of each, not every document of the tenant:
    // completed returns by return day, expenses by the day of their date
    // (the statement compares DATE(expense_date)), payroll runs by pay day,
    // damage cases by damage day, and the supplier credits of a case by the
    // case.
    {"sales_returns",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_returns_day ON sales_returns (tenant_id, "
     "return_date) WHERE deleted_at IS NULL"},
    {"expenses",
     "CREATE INDEX IF NOT EXISTS idx_local_expenses_day ON expenses (tenant_id, "
     "DATE(expense_date)) WHERE deleted_at IS NULL"},
    {"payroll_runs",
     "CREATE INDEX IF NOT EXISTS idx_local_payroll_runs_pay_day ON payroll_runs (tenant_id, "
     "pay_date) WHERE deleted_at IS NULL"},
    {"damage_cases",
     "CREATE INDEX IF NOT EXISTS idx_local_damage_cases_day ON damage_cases (tenant_id, "
     "damage_date) WHERE deleted_at IS NULL"},
    {"transactions",
     "CREATE INDEX IF NOT EXISTS idx_local_transactions_document ON transactions (tenant_id, "
     "reference_type, reference_id) WHERE deleted_at IS NULL"},
    // The figures of every listed run (count, gross and net of its live
    // items) read from the index alone, without visiting the items' rows.
    {"payroll_items",
     "CREATE INDEX IF NOT EXISTS idx_local_payroll_items_figures ON payroll_items (tenant_id, "
     "payroll_run_id, gross_amount, net_amount) WHERE deleted_at IS NULL"},
    // A period's attendance summed employee by employee from the index
    // alone: each one's days lie together in it, in date order, with the
    // columns the sums read (the table's rows of one employee lie apart, a
    // day's rows having been written together). It replaces an index by date
    // first, which left the rows to be gathered and sorted by employee.
    {"employee_attendance", "DROP INDEX IF EXISTS idx_local_employee_attendance_period"},
    {"employee_attendance",
     "CREATE INDEX IF NOT EXISTS idx_local_employee_attendance_days ON employee_attendance "
     "(tenant_id, employee_id, attendance_date, status, hours_worked, overtime_hours) WHERE "
     "deleted_at IS NULL"},
    // The evaluations overlapping a pay period, found from the end of their
    // periods: the walk starts at the period's first day and never visits
    // the years of evaluations that ended before it.
    {"employee_evaluations",
     "CREATE INDEX IF NOT EXISTS idx_local_employee_evaluations_period_end ON "
     "employee_evaluations (tenant_id, period_end, period_start, employee_id, bonus_percentage) "
     "WHERE deleted_at IS NULL"},
    // The report run history, newest first a page at a time: the page is
    // read from the index in order instead of sorting every run of the tenant.
    {"report_runs",
     "CREATE INDEX IF NOT EXISTS idx_local_report_runs_newest ON report_runs (tenant_id, "
     "created_at, id) WHERE deleted_at IS NULL"},
    // A party's statement: its money by direction and day with every column
    // the statement's balances sum or test (the deletion too: a column only
    // the index's own condition names still sends every row to the table),
    // so the balances before and after a range are read from the index
    // alone, and the range's own entries found by it. It replaces an earlier
    // one without the deletion.
    {"transactions", "DROP INDEX IF EXISTS idx_local_transactions_party_date"},
    {"transactions",
     "CREATE INDEX IF NOT EXISTS idx_local_transactions_party_days ON transactions (tenant_id, "
     "party_type, party_id, tx_type, tx_date, status, deleted_at, reference_type, amount, "
     "location_id) WHERE deleted_at IS NULL"},
    // A party's money of a range with every column its statement lists,
    // found by the party first: a read by tenant and reference alone (the
    // money of a document) has no leading column of it to walk, and keeps
    // to its own index.
    {"transactions",
     "CREATE INDEX IF NOT EXISTS idx_local_transactions_party_listed ON transactions (party_id, "
     "tenant_id, party_type, tx_type, tx_date, status, deleted_at, reference_type, amount, "
     "location_id, method, id, reference_id, tx_number, notes) WHERE deleted_at IS NULL"},
    // A supplier's purchase orders by day (the statement's range).
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_supplier_date ON purchase_orders "
     "(tenant_id, supplier_id, order_date, status, deleted_at, total_amount)"},
    // The items of an order with their bill data and totals: the statement's
    // bill-date shift, the orders of other days its range lists for their
    // items billed in it, and its breakdown read them from the index alone.
    // And the tenant's items billed on given days: where they are fewer
    // than the customer's orders, a statement finds those orders from them.
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_billing ON sales_order_items (so_id, "
     "tenant_id, deleted_at, bill_date, line_total, bill_reference)"},
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_bill_date ON sales_order_items "
     "(tenant_id, bill_date, so_id) WHERE deleted_at IS NULL AND bill_date IS NOT NULL"},
    // A customer's counted orders by day with every column its statement
    // lists: the documents of a range read from the index alone.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_statement ON sales_orders (tenant_id, "
     "customer_id, order_date, status, deleted_at, id, so_number, total_amount, tax_amount, "
     "shipping_amount, location_id) WHERE deleted_at IS NULL AND status NOT IN "
     "('draft','cancelled')"},
    // The reports over a range of days: the orders of the range, and the
    // deliveries by the day their goods left (the recognition day), read
    // from the index instead of every order and delivery of the tenant.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_order_date ON sales_orders (tenant_id, "
     "order_date) WHERE deleted_at IS NULL"},
    {"purchase_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_orders_order_date ON purchase_orders "
     "(tenant_id, order_date) WHERE deleted_at IS NULL"},
    // (Its first form held the UTC day; a range of business days in the
    // tenant's zone is a range of moments.)
    {"deliveries", "DROP INDEX IF EXISTS idx_local_deliveries_recognition_day"},
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_recognition_moment ON deliveries "
     "(tenant_id, unixepoch(COALESCE(dispatched_at, delivered_at, updated_at))) WHERE deleted_at "
     "IS NULL"},
    // The stock reports' sums per product and location (valuation, reorder
    // levels, idle stock, what left stock): the ledger read in product and
    // location order from the index alone, with every column those sums test
    // or add up, instead of visiting a million rows of the table.
    {"inventory_ledger",
     "CREATE INDEX IF NOT EXISTS idx_local_inventory_ledger_stock_sums ON inventory_ledger "
     "(tenant_id, product_id, location_id, datetime(performed_at), movement_type, quantity, "
     "unit_cost, reference_type) WHERE deleted_at IS NULL"},
    // The delivery and driver reports: deliveries by the day they belong to
    // (the scheduled date, else the UTC day they were made), with what the
    // driver counts read from the index alone.
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_report_day ON deliveries (tenant_id, "
     "COALESCE(scheduled_date, date(created_at)), driver_id, status, from_location_id) WHERE "
     "deleted_at IS NULL"},
    // The customer activity report: each customer's orders of a range of
    // days, summed from the index alone.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer_days ON sales_orders "
     "(tenant_id, customer_id, order_date, status, location_id, total_amount) WHERE deleted_at "
     "IS NULL"},
    // The profit and loss over a range of days: a delivery's lines with their
    // quantities, what each order line had dispatched by a day, a delivery's
    // (or an order's) ledger cost of one product, and an order's lines with
    // their value, each read from the index alone for the row that needs it.
    {"delivery_items",
     "CREATE INDEX IF NOT EXISTS idx_local_delivery_items_pnl ON delivery_items (tenant_id, "
     "delivery_id, product_id, stock_quantity, sales_order_item_id) WHERE deleted_at IS NULL"},
    {"delivery_items",
     "CREATE INDEX IF NOT EXISTS idx_local_delivery_items_line_dispatched ON delivery_items "
     "(tenant_id, sales_order_item_id, delivery_id, product_id, stock_quantity) WHERE deleted_at "
     "IS NULL"},
    {"inventory_ledger",
     "CREATE INDEX IF NOT EXISTS idx_local_inventory_ledger_reference_cost ON inventory_ledger "
     "(tenant_id, reference_type, reference_id, product_id, movement_type, quantity, unit_cost) "
     "WHERE deleted_at IS NULL"},
    {"sales_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_order_items_value ON sales_order_items "
     "(tenant_id, so_id, id, product_id, stock_quantity, unit_price) WHERE deleted_at IS NULL"},
    // A product's live purchase lines with their order and quantity (the
    // supplier net profit's purchases of every supplier of a product).
    {"purchase_order_items",
     "CREATE INDEX IF NOT EXISTS idx_local_purchase_order_items_product ON purchase_order_items "
     "(tenant_id, product_id, deleted_at, po_id, stock_quantity) WHERE deleted_at IS NULL"},
    // The sales register of the booked orders: in the order it lists them
    // (day, number, id) with every column it reads or tests, so a capped list
    // stops after its rows instead of sorting every order of the range.
    // Partial on the booked orders in the register's words: as an index of
    // every live order it drew other lists by day and number (a customer's
    // lines) away from their own indexes.
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_register_booked ON sales_orders "
     "(tenant_id, order_date, so_number, id, customer_id, location_id, total_amount, status) "
     "WHERE "
     "deleted_at IS NULL AND status NOT IN ('draft', 'cancelled')"},
});

constexpr std::array<std::string_view, 5> kStatements{
    kIndexes[0].sql, kIndexes[1].sql, kIndexes[2].sql, kIndexes[3].sql, kIndexes[4].sql};

// The product search index: every products row's SKU and name in an FTS5
// table with the trigram tokenizer (case folded), keyed by the products
// rowid, kept by three triggers. The list search looks its candidates up
// here and still applies its LIKE condition to each (product_repository).
// The triggers are created last and in the same transaction as the fill, so
// their presence means the index is complete; a database without any of
// them (a new one, or one whose products table was replaced) gets the index
// built afresh from the table.
constexpr std::string_view kSearchTable = "products_search";
constexpr std::array<std::string_view, 3> kSearchTriggers{
    "products_search_insert", "products_search_update", "products_search_delete"};
constexpr std::string_view kBuildSearchIndex =
    R"sql(DROP TRIGGER IF EXISTS products_search_insert;
DROP TRIGGER IF EXISTS products_search_update;
DROP TRIGGER IF EXISTS products_search_delete;
DROP TABLE IF EXISTS products_search;
CREATE VIRTUAL TABLE products_search USING fts5(sku, name, tokenize = 'trigram case_sensitive 0');
INSERT INTO products_search (rowid, sku, name) SELECT rowid, sku, name FROM products;
CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN
  INSERT OR REPLACE INTO products_search (rowid, sku, name) VALUES (new.rowid, new.sku, new.name);
END;
CREATE TRIGGER products_search_update AFTER UPDATE OF sku, name ON products BEGIN
  DELETE FROM products_search WHERE rowid = old.rowid;
  INSERT OR REPLACE INTO products_search (rowid, sku, name) VALUES (new.rowid, new.sku, new.name);
END;
CREATE TRIGGER products_search_delete AFTER DELETE ON products BEGIN
  DELETE FROM products_search WHERE rowid = old.rowid;
END;
)sql";

bool exists(persistence::db::Executor& db, std::string_view type, std::string_view name) {
  return db
      .fetch_optional("SELECT name FROM sqlite_master WHERE type = $1 AND name = $2",
                      {persistence::db::Value::text(std::string(type)),
                       persistence::db::Value::text(std::string(name))})
      .has_value();
}

bool search_index_complete(persistence::db::Executor& db) {
  if (!exists(db, "table", kSearchTable)) return false;
  for (auto trigger : kSearchTriggers)
    if (!exists(db, "trigger", trigger)) return false;
  return true;
}

// Runs `work` in one transaction on `db`: a new one on a pool or a
// connection, a part joined to it inside a transaction.
template <class Work>
void atomically(persistence::db::Executor& db, Work&& work) {
  namespace pdb = persistence::db;
  if (auto* pool = dynamic_cast<pdb::Pool*>(&db)) {
    auto tx = pool->begin();
    work(tx);
    tx.commit();
  } else if (auto* outer = dynamic_cast<pdb::Transaction*>(&db)) {
    auto tx = pdb::Transaction::join(*outer);
    work(tx);
    tx.commit();
  } else if (auto* conn = dynamic_cast<pdb::Connection*>(&db)) {
    pdb::Transaction tx(*conn, pdb::TransactionMode::Immediate);
    work(tx);
    tx.commit();
  } else {
    work(db);
  }
}

// Every kept table of this file (the product search index above, and those
// below) is started the same way: none is made while one of its source tables is missing (a
// schema of a partial list of migrations); one that is there and complete
// (its tables, indexes and triggers as this build writes them: SQLite keeps
// each one's statement as it was written, so an earlier form is told apart
// by its text) is left as it is; any other is made afresh by one script, its
// triggers last, in one transaction, so that no write falls between its
// fill and its triggers.

// Whether every one of `tables` exists.
bool tables_exist(persistence::db::Executor& db, std::span<const std::string_view> tables) {
  for (const auto table : tables)
    if (!exists(db, "table", table)) return false;
  return true;
}

// A kept table left as it is while `complete(db)` holds, else made afresh by
// the script `build()` returns.
template <class Complete, class Build>
void keep_complete(persistence::db::Executor& db, Complete complete, Build build) {
  if (complete(db)) return;
  atomically(db, [&](persistence::db::Executor& tx) {
    // Checked again under the write lock: another start may have made it.
    if (!complete(tx)) tx.run_script(build());
  });
}

// The same for a kept table made from `tables`: nothing while one of them is
// missing.
template <class Complete, class Build>
void keep(persistence::db::Executor& db, std::span<const std::string_view> tables,
          Complete complete, Build build) {
  if (tables_exist(db, tables)) keep_complete(db, complete, build);
}

// The statement SQLite keeps for table, index or trigger `name`, if any.
std::optional<std::string> stored_sql(persistence::db::Executor& db, std::string_view type,
                                      std::string_view name) {
  const auto row = db.fetch_optional("SELECT sql FROM sqlite_master WHERE type = $1 AND name = $2",
                                     {persistence::db::Value::text(std::string(type)),
                                      persistence::db::Value::text(std::string(name))});
  if (!row) return std::nullopt;
  return row->optional_text("sql");
}

// Whether `name` is there as `create` makes it.
bool as_written(persistence::db::Executor& db, std::string_view type, std::string_view name,
                std::string_view create) {
  return stored_sql(db, type, name) == create;
}

// A kept table's triggers, each as its name and the statement that makes it.
using Triggers = std::vector<std::pair<std::string, std::string>>;

// Adds the trigger `name` on `table`: `event` (its time and statement), run
// when `when` holds (empty, or " WHEN ..."), doing `body`.
void add_trigger(Triggers& out, std::string_view name, const std::string& event,
                 const std::string& table, const std::string& when, const std::string& body) {
  out.emplace_back(std::string(name), "CREATE TRIGGER " + std::string(name) + " " + event + " ON " +
                                          table + when + " BEGIN\n" + body + "END");
}

// Whether every trigger is there as written now: one missing, or written by
// an earlier form of its statement, makes its kept figures built afresh.
bool triggers_as_written(persistence::db::Executor& db, const Triggers& triggers) {
  for (const auto& [name, sql] : triggers)
    if (!as_written(db, "trigger", name, sql)) return false;
  return true;
}

// Adds to `out` the trigger `name` run after `when` (its event, table and
// condition), doing `body` (its statements, each ending in ";\n").
auto after_triggers(Triggers& out) {
  return [&out](std::string_view name, std::string_view when, std::string_view body) {
    out.emplace_back(std::string(name), "CREATE TRIGGER " + std::string(name) + " AFTER " +
                                            std::string(when) + " BEGIN\n" + std::string(body) +
                                            "END");
  };
}

// A build script's lines dropping the triggers named, and making `triggers`.
std::string drop_triggers(std::span<const std::string_view> names) {
  std::string script;
  for (const auto name : names) script += "DROP TRIGGER IF EXISTS " + std::string(name) + ";\n";
  return script;
}

std::string drop_triggers(const Triggers& triggers) {
  std::string script;
  for (const auto& [name, sql] : triggers) script += "DROP TRIGGER IF EXISTS " + name + ";\n";
  return script;
}

std::string create_triggers(const Triggers& triggers) {
  std::string script;
  for (const auto& [name, sql] : triggers) script += sql + ";\n";
  return script;
}

// The tables of a list of sources, in their order.
template <class Source, std::size_t N>
constexpr std::array<std::string_view, N> tables_of(const std::array<Source, N>& sources) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = sources[i].table;
  return out;
}

constexpr std::array<std::string_view, 1> kSearchSources{"products"};

// The order search index (persistence/trading/order_search): the texts of
// every row of the source tables, each under a key of its own (an INTEGER
// PRIMARY KEY, which survives VACUUM, unlike the rowid of a table keyed by a
// text id), with the row's id and the row its text leads to. One trigger per
// table and change replaces the row's entry; it is built afresh whenever its
// tables or any trigger are missing, or a trigger is not as written now.
std::string search_text(std::string_view text, std::string_view row) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && i + 1 < text.size() && text[i + 1] == '.') {
      out += row;
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

constexpr std::array<std::string_view, 3> kSearchEvents{"insert", "update", "delete"};

std::string order_search_trigger_name(const persistence::trading::OrderSearchSource& s,
                                      std::string_view event) {
  return "local_order_search_" + std::string(s.table) + "_" + std::string(event);
}

std::string order_search_trigger(const persistence::trading::OrderSearchSource& s,
                                 std::string_view event) {
  const std::string kind = std::to_string(s.kind);
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  std::string sql = "CREATE TRIGGER " + order_search_trigger_name(s, event) + " AFTER ";
  if (event == "insert") sql += "INSERT";
  if (event == "update") sql += "UPDATE OF " + std::string(s.columns);
  if (event == "delete") sql += "DELETE";
  // An INSERT OR REPLACE deletes the row it replaces without its trigger:
  // the insert clears the id's entry too.
  const std::string gone = event == "insert" ? "new" : "old";
  sql += " ON " + std::string(s.table) + " BEGIN\n  DELETE FROM " + index +
         " WHERE rowid = (SELECT key FROM " + keys + " WHERE source_id = " + gone +
         ".id AND kind = " + kind + ");\n  DELETE FROM " + keys + " WHERE source_id = " + gone +
         ".id AND kind = " + kind + ";\n";
  if (event != "delete") {
    sql += "  INSERT INTO " + keys + " (kind, source_id, document_id) VALUES (" + kind +
           ", new.id, new." + std::string(s.document) + ");\n  INSERT INTO " + index +
           " (rowid, body) VALUES (last_insert_rowid(), " + search_text(s.text, "new.") + ");\n";
  }
  return sql + "END";
}

Triggers order_search_triggers() {
  Triggers out;
  for (const auto& s : persistence::trading::kOrderSearchSources) {
    for (const auto event : kSearchEvents)
      out.emplace_back(order_search_trigger_name(s, event), order_search_trigger(s, event));
  }
  return out;
}

// Its tables and the keys' index as written (below).
bool order_search_shaped(persistence::db::Executor& db);

bool order_search_complete(persistence::db::Executor& db) {
  return order_search_shaped(db) && triggers_as_written(db, order_search_triggers());
}

std::string order_search_keys_table() {
  return "CREATE TABLE " + std::string(persistence::trading::kOrderSearchKeys) +
         " (key INTEGER PRIMARY KEY, kind INTEGER NOT NULL, source_id TEXT NOT NULL, "
         "document_id TEXT)";
}

std::string order_search_keys_index() {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  return "CREATE UNIQUE INDEX " + keys + "_source ON " + keys + " (source_id, kind)";
}

// The entries of the source rows `where` picks (over `t`, each source
// table), added: their keys, then their texts under those keys.
std::string order_search_rows(const std::string& where) {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  std::string script;
  for (const auto& s : persistence::trading::kOrderSearchSources) {
    const std::string kind = std::to_string(s.kind);
    script += "INSERT INTO " + keys + " (kind, source_id, document_id) SELECT " + kind + ", id, " +
              std::string(s.document) + " FROM " + std::string(s.table) + " t WHERE " + where +
              ";\n";
    script += "INSERT INTO " + index + " (rowid, body) SELECT k.key, " + search_text(s.text, "t.") +
              " FROM " + keys + " k JOIN " + std::string(s.table) +
              " t ON t.id = k.source_id WHERE k.kind = " + kind + " AND " + where + ";\n";
  }
  return script;
}

std::string build_order_search(bool fill = true) {
  const std::string keys(persistence::trading::kOrderSearchKeys);
  const std::string index(persistence::trading::kOrderSearchTable);
  std::string script = drop_triggers(order_search_triggers());
  script += "DROP TABLE IF EXISTS " + index + ";\nDROP TABLE IF EXISTS " + keys + ";\n";
  script += order_search_keys_table() + ";\n" + order_search_keys_index() + ";\n";
  script += "CREATE VIRTUAL TABLE " + index +
            " USING fts5(body, tokenize = 'trigram case_sensitive 0');\n";
  if (fill) script += order_search_rows("1 = 1");
  script += create_triggers(order_search_triggers());
  return script;
}

constexpr auto kOrderSearchTables = tables_of(persistence::trading::kOrderSearchSources);

// The kept paid amounts of sales orders (persistence/trading/
// sales_order_queries, read by the customer credit): a row per order that has
// live allocations of posted, live transactions, holding their sum in
// ten-thousandths, how many there are, and how many of them could not be
// added that way (see below). Each write of an allocation adds or takes away
// its own amount, a change of a transaction's status or deletion adds or
// takes away its allocations' amounts, and the rarer writes (a new
// transaction, a moved transaction or order, a new order) add up the orders
// they touch again from their allocations. Built afresh whenever it or any
// trigger is missing or not as written now.
//
// The amounts are numeric-affinity columns: one with at most four places
// below 10^11 is held exactly enough that rounding it times 10^4 gives its
// exact ten-thousandths. Any other (a text the column kept as written, more
// places, a larger amount) is counted in `odd` instead, and the read adds up
// that order from its allocations. A sum that leaves the integer range
// becomes a REAL, which the read treats the same way.
constexpr std::array<std::string_view, 10> kPaidTriggers{
    "local_sales_order_paid_allocation_insert",  "local_sales_order_paid_allocation_update",
    "local_sales_order_paid_allocation_delete",  "local_sales_order_paid_transaction_insert",
    "local_sales_order_paid_transaction_status", "local_sales_order_paid_transaction_moved",
    "local_sales_order_paid_transaction_delete", "local_sales_order_paid_order_insert",
    "local_sales_order_paid_order_update",       "local_sales_order_paid_order_delete"};

// Whether allocation `a`'s amount is added as ten-thousandths, and what it adds.
std::string paid_exact(const std::string& a) {
  return "typeof(" + a + ".amount) IN ('integer', 'real') AND abs(" + a +
         ".amount) < 100000000000 AND " + a + ".amount = round(" + a + ".amount, 4)";
}

// The columns (paid, odd, n) one allocation `a` adds, times `sign`.
std::string paid_terms(const std::string& a, const std::string& sign) {
  return "(" + sign + ") * CASE WHEN " + paid_exact(a) + " THEN CAST(round(" + a +
         ".amount * 10000) AS INTEGER) ELSE 0 END, (" + sign + ") * CASE WHEN " + paid_exact(a) +
         " THEN 0 ELSE 1 END, (" + sign + ")";
}

std::string paid_upsert(const std::string& select) {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  return "  INSERT INTO " + table + " (order_id, tenant_id, customer_id, paid, odd, n) " + select +
         " ON CONFLICT (order_id) DO UPDATE SET paid = paid + excluded.paid, odd = odd + "
         "excluded.odd, n = n + excluded.n;\n";
}

// The rows the orders `ids` (a list or a subquery) no longer need.
std::string paid_drop_empty(const std::string& ids) {
  return "  DELETE FROM " + std::string(persistence::trading::kSalesOrderPaidTable) +
         " WHERE order_id IN (" + ids + ") AND n <= 0;\n";
}

// One allocation row `a` (new or old) added (`sign` 1) or taken away (-1),
// when it counts: live, to a sales order of its tenant, of a posted, live
// transaction.
std::string paid_allocation(const std::string& a, const std::string& sign) {
  return paid_upsert("SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms(a, sign) +
                     " FROM sales_orders s WHERE s.id = " + a +
                     ".applies_to_id AND s.tenant_id = " + a + ".tenant_id AND " + a +
                     ".applies_to_type = 'sales_order' AND " + a +
                     ".deleted_at IS NULL AND EXISTS (SELECT 1 FROM transactions t WHERE "
                     "t.tenant_id = " +
                     a + ".tenant_id AND t.id = " + a +
                     ".transaction_id AND t.deleted_at IS NULL AND t.status = 'posted')");
}

// The live sales-order allocations of transaction row `t`, added or taken
// away by `sign`. Found by the transaction: a condition on the kind of
// document would let the planner walk every sales-order allocation of the
// tenant instead.
std::string paid_transaction(const std::string& t, const std::string& sign) {
  return paid_upsert("SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms("ta", sign) +
                     " FROM transaction_allocations ta CROSS JOIN sales_orders s ON s.id = "
                     "ta.applies_to_id AND s.tenant_id = ta.tenant_id WHERE ta.tenant_id = " +
                     t + ".tenant_id AND ta.transaction_id = " + t +
                     ".id AND ta.deleted_at IS NULL AND ta.applies_to_type || '' = 'sales_order'");
}

// The documents a transaction's live allocations pay.
std::string paid_by(std::string_view row) {
  const std::string r(row);
  return "SELECT applies_to_id FROM transaction_allocations WHERE tenant_id = " + r +
         ".tenant_id AND transaction_id = " + r + ".id AND deleted_at IS NULL";
}

// The rows of the orders `ids` (a list or a subquery) added up again from
// every allocation that counts.
std::string paid_refresh(const std::string& ids) {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  return "  DELETE FROM " + table + " WHERE order_id IN (" + ids + ");\n" +
         paid_upsert("SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms("ta", "1") +
                     " FROM sales_orders s CROSS JOIN transaction_allocations ta ON ta.tenant_id "
                     "= s.tenant_id AND ta.applies_to_type = 'sales_order' AND ta.applies_to_id "
                     "= s.id AND ta.deleted_at IS NULL CROSS JOIN transactions t ON t.tenant_id "
                     "= ta.tenant_id AND t.id = ta.transaction_id WHERE s.id IN (" +
                     ids + ") AND t.deleted_at IS NULL AND t.status = 'posted'");
}

// 1 when transaction row `row` is posted and live, else 0 (never NULL).
std::string posted_live(std::string_view row) {
  const std::string r(row);
  return "(" + r + ".status IS 'posted' AND " + r + ".deleted_at IS NULL)";
}

Triggers paid_triggers() {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  Triggers out;
  const auto trigger = after_triggers(out);
  trigger(kPaidTriggers[0],
          "INSERT ON transaction_allocations WHEN new.applies_to_type = 'sales_order'",
          paid_allocation("new", "1"));
  trigger(kPaidTriggers[1],
          "UPDATE OF tenant_id, transaction_id, applies_to_type, applies_to_id, amount, "
          "deleted_at ON transaction_allocations",
          paid_allocation("old", "-1") + paid_allocation("new", "1") +
              paid_drop_empty("old.applies_to_id"));
  trigger(kPaidTriggers[2], "DELETE ON transaction_allocations",
          paid_allocation("old", "-1") + paid_drop_empty("old.applies_to_id"));
  // A new transaction normally has no allocations yet; one replaced by a
  // pulled row may have, and its orders are added up again.
  trigger(kPaidTriggers[3], "INSERT ON transactions", paid_refresh(paid_by("new")));
  trigger(kPaidTriggers[4],
          "UPDATE OF status, deleted_at ON transactions WHEN old.id = new.id AND old.tenant_id = "
          "new.tenant_id AND " +
              posted_live("old") + " IS NOT " + posted_live("new"),
          paid_transaction("new", "CASE WHEN " + posted_live("new") + " THEN 1 ELSE -1 END") +
              paid_drop_empty(paid_by("new")));
  // A transaction given another id or tenant: its allocations follow it by
  // the cascade, and the orders of both are added up again.
  trigger(kPaidTriggers[5],
          "UPDATE OF id, tenant_id ON transactions WHEN old.id IS NOT new.id OR old.tenant_id IS "
          "NOT new.tenant_id",
          paid_refresh(paid_by("old") + " UNION " + paid_by("new")));
  // Only without enforced keys can a transaction go before its allocations.
  trigger(kPaidTriggers[6], "DELETE ON transactions WHEN " + posted_live("old"),
          paid_transaction("old", "-1") + paid_drop_empty(paid_by("old")));
  trigger(kPaidTriggers[7], "INSERT ON sales_orders", paid_refresh("new.id"));
  trigger(kPaidTriggers[8], "UPDATE OF id, tenant_id, customer_id ON sales_orders",
          paid_refresh("old.id, new.id"));
  trigger(kPaidTriggers[9], "DELETE ON sales_orders",
          "  DELETE FROM " + table + " WHERE order_id = old.id;\n");
  return out;
}

// The triggers of earlier forms of the table, dropped with it.
constexpr std::array<std::string_view, 1> kOldPaidTriggers{
    "local_sales_order_paid_transaction_update"};

std::string build_paid_amounts(bool fill = true) {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  std::string script = drop_triggers(kPaidTriggers) + drop_triggers(kOldPaidTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table +
            " (order_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT, customer_id TEXT, paid INTEGER "
            "NOT NULL, odd INTEGER NOT NULL, n INTEGER NOT NULL) WITHOUT ROWID;\n";
  // Every allocation that counts, added up by the triggers' upsert: the
  // allocations read in their table's order (their transactions were made
  // beside them), sorted by order, so that the rows are written one after
  // another (read by order, through an index, each would be a read of the
  // tables somewhere else); the index after the fill (kept under each
  // upsert, it would be written in the customers' order).
  if (fill)
    script += paid_upsert(
        "SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms("ta", "1") +
        " FROM transaction_allocations ta NOT INDEXED CROSS JOIN transactions t ON t.tenant_id = "
        "ta.tenant_id AND t.id = ta.transaction_id CROSS JOIN sales_orders s ON s.tenant_id = "
        "ta.tenant_id AND s.id = ta.applies_to_id WHERE ta.applies_to_type = 'sales_order' AND "
        "ta.deleted_at IS NULL AND t.deleted_at IS NULL AND t.status = 'posted' ORDER BY s.id");
  script += "CREATE INDEX " + table + "_customer ON " + table +
            " (tenant_id, customer_id, order_id, paid, odd);\n";
  script += create_triggers(paid_triggers());
  return script;
}

bool paid_amounts_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kSalesOrderPaidTable) &&
         triggers_as_written(db, paid_triggers());
}

constexpr std::array<std::string_view, 3> kPaidSources{"sales_orders", "transactions",
                                                       "transaction_allocations"};

// The kept inbound sums of each product (persistence/inventory/inbound_cost):
// a row is dropped by these triggers whenever an entry of an inbound kind of
// its product is written, and added up again on the next read. Built afresh
// (empty) whenever any trigger is missing, so a row never outlives a change
// its triggers did not see.
constexpr std::string_view kInboundTable = "local_inbound_costs";
constexpr std::array<std::string_view, 3> kInboundTriggers{
    "local_inbound_costs_insert", "local_inbound_costs_update", "local_inbound_costs_delete"};
constexpr std::string_view kBuildInboundCosts =
    R"sql(DROP TRIGGER IF EXISTS local_inbound_costs_insert;
DROP TRIGGER IF EXISTS local_inbound_costs_update;
DROP TRIGGER IF EXISTS local_inbound_costs_delete;
DROP TABLE IF EXISTS local_inbound_costs;
CREATE TABLE local_inbound_costs (
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  quantity TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (tenant_id, product_id)
) WITHOUT ROWID;
CREATE TRIGGER local_inbound_costs_insert AFTER INSERT ON inventory_ledger
WHEN new.movement_type IN ('receipt', 'production_in', 'correction') BEGIN
  DELETE FROM local_inbound_costs WHERE tenant_id = new.tenant_id AND product_id = new.product_id;
END;
CREATE TRIGGER local_inbound_costs_update AFTER UPDATE ON inventory_ledger
WHEN old.movement_type IN ('receipt', 'production_in', 'correction')
  OR new.movement_type IN ('receipt', 'production_in', 'correction') BEGIN
  DELETE FROM local_inbound_costs WHERE tenant_id = old.tenant_id AND product_id = old.product_id;
  DELETE FROM local_inbound_costs WHERE tenant_id = new.tenant_id AND product_id = new.product_id;
END;
CREATE TRIGGER local_inbound_costs_delete AFTER DELETE ON inventory_ledger
WHEN old.movement_type IN ('receipt', 'production_in', 'correction') BEGIN
  DELETE FROM local_inbound_costs WHERE tenant_id = old.tenant_id AND product_id = old.product_id;
END;
)sql";

bool inbound_costs_complete(persistence::db::Executor& db) {
  if (!exists(db, "table", kInboundTable)) return false;
  for (auto trigger : kInboundTriggers)
    if (!exists(db, "trigger", trigger)) return false;
  return true;
}

// The source of the kept figures of the stock ledger (these and the two below).
constexpr std::array<std::string_view, 1> kLedgerSources{"inventory_ledger"};

// The kept entry counts of the stock ledger (persistence/inventory/
// ledger_queries): the live entries of each product per location (and under
// location '' for all locations together), stored quantity text and UTC
// month of their performed time, with the same entries per day of that month
// in one column per day, so that the ledger page's total, its deep pages and
// its summary add up a few rows per product (one per month of the range, the
// days of a month the range cuts added from its day columns) instead of
// walking every entry. Three triggers keep them under every write of the
// ledger; a table or trigger missing or written differently makes them built
// afresh from the ledger, in the same transaction as the triggers.
std::string ledger_day_key(std::string_view row) {
  return "COALESCE(date(" + std::string(row) + ".performed_at), '')";
}

std::string ledger_month_key(std::string_view row) {
  return "substr(" + ledger_day_key(row) + ", 1, 7)";
}

// The day of the month of a row's performed time, 0 when it does not parse.
std::string ledger_day_number(std::string_view row) {
  return "CAST(substr(" + ledger_day_key(row) + ", 9, 2) AS INTEGER)";
}

std::string ledger_day_columns() {
  std::string out;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    out += ", " + persistence::inventory::ledger_day_column(d);
  return out;
}

// The entries of each day of the month counted, in the order of the day
// columns: the integer sums of the rows' day numbers matching each one.
std::string ledger_day_sums() {
  std::string out;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    out += ", SUM(day = " + std::to_string(d) + ")";
  return out;
}

std::string ledger_count_add(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  std::string days;
  std::string added;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d) {
    const std::string c = persistence::inventory::ledger_day_column(d);
    days += ", day.n = " + std::to_string(d);
    added += ", " + c + " = " + c + " + excluded." + c;
  }
  return "  INSERT INTO " + table + " (tenant_id, location_id, product_id, month, quantity, n" +
         ledger_day_columns() + ") SELECT " + r + ".tenant_id, place.id, " + r + ".product_id, " +
         ledger_month_key(row) + ", " + r + ".quantity, 1" + days +
         " FROM (SELECT '' AS id UNION " + "ALL SELECT " + r + ".location_id) place, (SELECT " +
         ledger_day_number(row) + " AS n) day WHERE " + r +
         ".deleted_at IS NULL ON CONFLICT DO UPDATE SET n = n + 1" + added + ";\n";
}

std::string ledger_count_remove(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  const std::string key =
      " WHERE " + r + ".deleted_at IS NULL AND tenant_id = " + r +
      ".tenant_id AND location_id IN ('', " + r + ".location_id) AND product_id = " + r +
      ".product_id AND month = " + ledger_month_key(row) + " AND quantity = " + r + ".quantity";
  std::string days;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d) {
    const std::string c = persistence::inventory::ledger_day_column(d);
    days +=
        ", " + c + " = " + c + " - (" + ledger_day_number(row) + " = " + std::to_string(d) + ")";
  }
  return "  UPDATE " + table + " SET n = n - 1" + days + key + ";\n  DELETE FROM " + table + key +
         " AND n <= 0;\n";
}

Triggers ledger_count_triggers() {
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  return {
      {table + "_insert", "CREATE TRIGGER " + table +
                              "_insert AFTER INSERT ON inventory_ledger BEGIN\n" +
                              ledger_count_add("new") + "END"},
      {table + "_update",
       "CREATE TRIGGER " + table +
           "_update AFTER UPDATE OF tenant_id, location_id, product_id, performed_at, quantity, "
           "deleted_at ON inventory_ledger BEGIN\n" +
           ledger_count_remove("old") + ledger_count_add("new") + "END"},
      {table + "_delete", "CREATE TRIGGER " + table +
                              "_delete AFTER DELETE ON inventory_ledger BEGIN\n" +
                              ledger_count_remove("old") + "END"},
  };
}

std::string ledger_counts_table() {
  std::string sql = "CREATE TABLE " + std::string(persistence::inventory::kLedgerMonthCountsTable) +
                    " (tenant_id TEXT NOT NULL, location_id TEXT NOT NULL, product_id TEXT NOT "
                    "NULL, month TEXT NOT NULL, quantity TEXT NOT NULL, n INTEGER NOT NULL";
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    sql += ", " + persistence::inventory::ledger_day_column(d) + " INTEGER NOT NULL";
  return sql + ", PRIMARY KEY (tenant_id, location_id, product_id, month, quantity)) WITHOUT ROWID";
}

std::string build_ledger_counts(bool fill = true) {
  const std::string months(persistence::inventory::kLedgerMonthCountsTable);
  const std::string days(persistence::inventory::kLedgerDayCountsTable);
  std::string script;
  // The earlier form kept a table of day counts beside the month counts.
  for (const char* event : {"_insert", "_update", "_delete"})
    script += "DROP TRIGGER IF EXISTS " + days + event + ";\n";
  script += drop_triggers(ledger_count_triggers());
  script += "DROP TABLE IF EXISTS " + days + ";\nDROP TABLE IF EXISTS " + months + ";\n";
  script += ledger_counts_table() + ";\n";
  if (!fill) return script + create_triggers(ledger_count_triggers());
  const std::string sums = ledger_day_sums();
  // Each location's rows from the ledger read in its own order (through an
  // index, each entry would be a read of the table somewhere else), sorted
  // into the table's; then the rows of all locations together added up from
  // those (a location's rows are its entries' counts: the same sums, from
  // fewer rows than the entries).
  script += "INSERT INTO " + months + " (tenant_id, location_id, product_id, month, quantity, n" +
            ledger_day_columns() + ") SELECT tenant_id, place, product_id, month, quantity, " +
            "COUNT(*)" + sums +
            " FROM (SELECT l.tenant_id, l.location_id AS place, l.product_id, " +
            ledger_month_key("l") + " AS month, l.quantity, " + ledger_day_number("l") +
            " AS day FROM inventory_ledger l NOT INDEXED WHERE l.deleted_at IS NULL) GROUP BY 1, "
            "2, 3, 4, 5;\n";
  std::string totals;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    totals += ", SUM(" + persistence::inventory::ledger_day_column(d) + ")";
  script += "INSERT INTO " + months + " (tenant_id, location_id, product_id, month, quantity, n" +
            ledger_day_columns() + ") SELECT tenant_id, '', product_id, month, quantity, SUM(n)" +
            totals + " FROM " + months + " GROUP BY tenant_id, product_id, month, quantity;\n";
  script += create_triggers(ledger_count_triggers());
  return script;
}

bool ledger_counts_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::inventory::kLedgerMonthCountsTable) &&
         !exists(db, "table", persistence::inventory::kLedgerDayCountsTable) &&
         triggers_as_written(db, ledger_count_triggers());
}

// The kept month sums of the stock reports (persistence/reporting/
// stock_reports): one row per tenant, product, location and UTC month with
// the sums of its live entries. An insert adds what the row adds, a delete
// takes it away, an update does both; the last sale of a month an entry
// leaves is read again from the ledger (one index range of that product and
// location), and a month left without entries is dropped. A sum past the
// integer range turns REAL and the reports then walk the ledger. Built
// afresh from the ledger, row by row through the same upsert (SUM would fail
// where the triggers turn REAL), whenever the table or a trigger is missing
// or not as written now.
std::string stock_month_key(std::string_view row) {
  const std::string r(row);
  return "tenant_id = " + r + ".tenant_id AND product_id = " + r +
         ".product_id AND location_id = " + r +
         ".location_id AND month = " + persistence::reporting::stock::stock_month_terms(row).month;
}

std::string stock_month_add(std::string_view row, const std::string& from,
                            const std::string& order = "") {
  const std::string r(row);
  const auto t = persistence::reporting::stock::stock_month_terms(row);
  return "  INSERT INTO " + std::string(persistence::reporting::stock::kStockMonthSumsTable) +
         " (tenant_id, product_id, location_id, month, quantity, receipt_quantity, "
         "receipt_value, outgoing, last_sale, n) SELECT " +
         r + ".tenant_id, " + r + ".product_id, " + r + ".location_id, " + t.month + ", " +
         t.quantity + ", " + t.receipt_quantity + ", " + t.receipt_value + ", " + t.outgoing +
         ", " + t.last_sale + ", 1" + from + " WHERE " + t.counted + order +
         " ON CONFLICT DO UPDATE SET quantity = quantity + excluded.quantity, receipt_quantity = "
         "receipt_quantity + excluded.receipt_quantity, receipt_value = receipt_value + "
         "excluded.receipt_value, outgoing = outgoing + excluded.outgoing, last_sale = CASE WHEN "
         "excluded.last_sale IS NULL OR last_sale >= excluded.last_sale THEN last_sale ELSE "
         "excluded.last_sale END, n = n + 1;\n";
}

std::string stock_month_remove(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::reporting::stock::kStockMonthSumsTable);
  const auto t = persistence::reporting::stock::stock_month_terms(row);
  const std::string key = " WHERE " + t.counted + " AND " + stock_month_key(row);
  const std::string at = "datetime(l.performed_at)";
  return "  UPDATE " + table + " SET quantity = quantity - " + t.quantity +
         ", receipt_quantity = receipt_quantity - " + t.receipt_quantity +
         ", receipt_value = receipt_value - " + t.receipt_value + ", outgoing = outgoing - " +
         t.outgoing + ", n = n - 1" + key + ";\n  UPDATE " + table +
         " SET last_sale = (SELECT MAX(" + at +
         ") FROM inventory_ledger l WHERE l.tenant_id = " + table +
         ".tenant_id AND l.product_id = " + table + ".product_id AND l.location_id = " + table +
         ".location_id AND l.deleted_at IS NULL AND " + at + " > " + table + ".month || '-' AND " +
         at + " < " + table + ".month || '-32' AND l.movement_type = 'sale')" + key + " AND " + r +
         ".movement_type = 'sale';\n  DELETE FROM " + table + key + " AND n <= 0;\n";
}

Triggers stock_month_triggers() {
  const auto& names = persistence::reporting::stock::kStockMonthSumsTriggers;
  return {
      {std::string(names[0]), "CREATE TRIGGER " + std::string(names[0]) +
                                  " AFTER INSERT ON inventory_ledger BEGIN\n" +
                                  stock_month_add("new", "") + "END"},
      {std::string(names[1]),
       "CREATE TRIGGER " + std::string(names[1]) +
           " AFTER UPDATE OF tenant_id, product_id, location_id, movement_type, quantity, "
           "unit_cost, reference_type, performed_at, deleted_at ON inventory_ledger BEGIN\n" +
           stock_month_remove("old") + stock_month_add("new", "") + "END"},
      {std::string(names[2]), "CREATE TRIGGER " + std::string(names[2]) +
                                  " AFTER DELETE ON inventory_ledger BEGIN\n" +
                                  stock_month_remove("old") + "END"},
  };
}

// Keyed month first, so that a range of months is one range of the table and
// a new month's rows go at its end.
std::string stock_month_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::stock::kStockMonthSumsTable) +
         " (tenant_id TEXT NOT NULL, month TEXT NOT NULL, product_id TEXT NOT NULL, location_id "
         "TEXT NOT NULL, quantity INTEGER NOT NULL, receipt_quantity INTEGER NOT NULL, "
         "receipt_value INTEGER NOT NULL, outgoing INTEGER NOT NULL, last_sale TEXT, n INTEGER "
         "NOT NULL, PRIMARY KEY (tenant_id, month, product_id, location_id)) WITHOUT ROWID";
}

constexpr std::string_view kStockMonthOddIndex = "local_stock_month_sums_odd";

std::string build_stock_month_sums(bool fill = true) {
  const std::string table(persistence::reporting::stock::kStockMonthSumsTable);
  std::string script = drop_triggers(stock_month_triggers());
  script += "DROP TABLE IF EXISTS " + table + ";\n" + stock_month_table() + ";\nCREATE INDEX " +
            std::string(kStockMonthOddIndex) + " ON " + table + " (tenant_id) WHERE " +
            std::string(persistence::reporting::stock::kStockMonthOdd) + ";\n";
  // In the table's order, so that its pages are filled one after another,
  // from the ledger read in its own (through an index, each entry would be a
  // read of the table somewhere else).
  if (fill)
    script += stock_month_add("r", " FROM inventory_ledger r NOT INDEXED", " ORDER BY 1, 4, 2, 3");
  script += create_triggers(stock_month_triggers());
  return script;
}

bool stock_month_sums_complete(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::reporting::stock::kStockMonthSumsTable,
                    stock_month_table()) &&
         exists(db, "index", kStockMonthOddIndex) &&
         triggers_as_written(db, stock_month_triggers());
}

// The kept balances of customers and suppliers (persistence/trading/
// party_balances): one row per tenant, kind of party, party and location
// (the row's location, '' without one) with the sum of its counted rows in
// ten-thousandths, raised less lowered. The counted rows are a party's
// orders that are live and neither draft nor cancelled, and its posted, live
// transactions that pay it (lowered) or charge it (raised, by the reference
// types its balance counts). Each write of an order or a transaction takes
// away what its old row added and adds what its new row adds; a row left
// without counted rows is dropped. Built afresh whenever the table or any
// trigger is missing or not as written now.
//
// An amount that cannot be added as ten-thousandths (see the paid amounts
// above) is counted in `odd`, and the read adds up that party from its rows;
// so is a sum that left the integer range (it becomes a REAL).
struct BalanceSource {
  std::string_view table;
  std::string_view name;        // of the triggers
  std::string_view party_type;  // an expression of the row `@.`
  std::string_view party;       // the party column
  std::string_view amount;      // the amount column
  std::string_view direction;   // 1 raised, -1 lowered, NULL not counted (of `@.`)
  std::string_view counted;     // the row's own condition (of `@.`)
  std::string_view columns;     // what an update must change to move the balance
};

constexpr std::array<BalanceSource, 3> kBalanceSources{{
    {"sales_orders", "sales_orders", "'customer'", "customer_id", "total_amount", "1",
     "@.deleted_at IS NULL AND @.status NOT IN ('draft', 'cancelled')",
     "tenant_id, customer_id, location_id, status, deleted_at, total_amount"},
    {"purchase_orders", "purchase_orders", "'supplier'", "supplier_id", "total_amount", "1",
     "@.deleted_at IS NULL AND @.status NOT IN ('draft', 'cancelled')",
     "tenant_id, supplier_id, location_id, status, deleted_at, total_amount"},
    {"transactions", "transactions", "@.party_type", "party_id", "amount",
     "CASE WHEN @.party_type = 'customer' THEN CASE WHEN @.tx_type = 'in' THEN -1 WHEN @.tx_type "
     "= 'out' AND @.reference_type IN ('opening_balance', 'manual_charge', 'sales_return') THEN 1 "
     "END WHEN @.party_type = 'supplier' THEN CASE WHEN @.tx_type = 'out' THEN -1 WHEN @.tx_type "
     "= 'in' AND @.reference_type IN ('opening_balance', 'manual_charge') THEN 1 END END",
     "@.status = 'posted' AND @.deleted_at IS NULL",
     "tenant_id, party_type, party_id, location_id, tx_type, reference_type, status, deleted_at, "
     "amount"},
}};

// `text` with every "@." naming row `row` ("new", "old" or a table alias).
std::string of_row(std::string_view text, std::string_view row) {
  return search_text(text, std::string(row) + ".");
}

// The ten-thousandths of `amount` when they are exact, else NULL. A number
// (the numeric-affinity columns) with at most four places below 10^11; a
// text (the text columns) of the form [-]digits[.digits], at most eleven
// digits before the point and one to four after it. Anything else is added
// up by the read from the stored text.
std::string ten_thousandths(const std::string& amount) {
  const std::string u = "(CASE WHEN substr(" + amount + ", 1, 1) = '-' THEN substr(" + amount +
                        ", 2) ELSE " + amount + " END)";
  const std::string point = "instr(" + u + ", '.')";
  return "CASE WHEN typeof(" + amount + ") IN ('integer', 'real') THEN CASE WHEN abs(" + amount +
         ") < 100000000000 AND " + amount + " = round(" + amount + ", 4) THEN CAST(round(" +
         amount + " * 10000) AS INTEGER) END WHEN typeof(" + amount + ") = 'text' THEN CASE WHEN " +
         u + " NOT GLOB '*[^0-9.]*' AND ((" + point + " = 0 AND length(" + u +
         ") BETWEEN 1 AND 11) OR (" + point + " BETWEEN 2 AND 12 AND length(" + u + ") - " + point +
         " BETWEEN 1 AND 4 AND instr(substr(" + u + ", " + point +
         " + 1), '.') = 0)) THEN (CASE WHEN substr(" + amount +
         ", 1, 1) = '-' THEN -1 ELSE 1 END) * (CAST(CASE WHEN " + point + " = 0 THEN " + u +
         " ELSE substr(" + u + ", 1, " + point + " - 1) END AS INTEGER) * 10000 + CASE WHEN " +
         point + " = 0 THEN 0 ELSE CAST(substr(substr(" + u + ", " + point +
         " + 1) || '000', 1, 4) AS INTEGER) END) END END";
}

// What row `row` of `s` adds, times `sign`: the upsert of its key, with a
// FROM clause (`from`, empty in a trigger) for the build.
std::string balance_add(const BalanceSource& s, std::string_view row, const std::string& sign,
                        const std::string& from) {
  const std::string r(row);
  const std::string amount = r + "." + std::string(s.amount);
  const std::string exact = ten_thousandths(amount);
  const std::string direction = "(" + of_row(s.direction, row) + ")";
  const std::string table(persistence::trading::kPartyBalancesTable);
  return "  INSERT INTO " + table +
         " (tenant_id, party_type, party_id, location_id, balance, odd, n) SELECT " + r +
         ".tenant_id, " + of_row(s.party_type, row) + ", " + r + "." + std::string(s.party) +
         ", COALESCE(" + r + ".location_id, ''), (" + sign + ") * " + direction + " * COALESCE(" +
         exact + ", 0), (" + sign + ") * (" + amount + " IS NOT NULL AND (" + exact +
         ") IS NULL), (" + sign + ")" + from + " WHERE " + direction + " IS NOT NULL AND " + r +
         ".tenant_id IS NOT NULL AND " + r + "." + std::string(s.party) + " IS NOT NULL AND " +
         of_row(s.counted, row) +
         " ON CONFLICT DO UPDATE SET balance = balance + excluded.balance, odd = odd + "
         "excluded.odd, n = n + excluded.n;\n";
}

// The key of old row `row` dropped when no counted row is left in it.
std::string balance_drop_empty(const BalanceSource& s, std::string_view row) {
  const std::string r(row);
  return "  DELETE FROM " + std::string(persistence::trading::kPartyBalancesTable) +
         " WHERE tenant_id = " + r + ".tenant_id AND party_type = " + of_row(s.party_type, row) +
         " AND party_id = " + r + "." + std::string(s.party) + " AND location_id = COALESCE(" + r +
         ".location_id, '') AND n <= 0;\n";
}

Triggers balance_triggers() {
  const std::string table(persistence::trading::kPartyBalancesTable);
  Triggers out;
  for (const auto& s : kBalanceSources) {
    const std::string name = table + "_" + std::string(s.name);
    const std::string on = " ON " + std::string(s.table) + " BEGIN\n";
    out.emplace_back(name + "_insert", "CREATE TRIGGER " + name + "_insert AFTER INSERT" + on +
                                           balance_add(s, "new", "1", "") + "END");
    out.emplace_back(name + "_update",
                     "CREATE TRIGGER " + name + "_update AFTER UPDATE OF " +
                         std::string(s.columns) + on + balance_add(s, "old", "-1", "") +
                         balance_add(s, "new", "1", "") + balance_drop_empty(s, "old") + "END");
    out.emplace_back(name + "_delete", "CREATE TRIGGER " + name + "_delete AFTER DELETE" + on +
                                           balance_add(s, "old", "-1", "") +
                                           balance_drop_empty(s, "old") + "END");
  }
  return out;
}

std::string party_balances_table() {
  return "CREATE TABLE " + std::string(persistence::trading::kPartyBalancesTable) +
         " (tenant_id TEXT NOT NULL, party_type TEXT NOT NULL, party_id TEXT NOT NULL, "
         "location_id TEXT NOT NULL, balance INTEGER NOT NULL, odd INTEGER NOT NULL, n INTEGER "
         "NOT NULL, PRIMARY KEY (tenant_id, party_type, party_id, location_id)) WITHOUT ROWID";
}

std::string build_party_balances(bool fill = true) {
  const std::string table(persistence::trading::kPartyBalancesTable);
  std::string script = drop_triggers(balance_triggers());
  script += "DROP TABLE IF EXISTS " + table + ";\n" + party_balances_table() + ";\n";
  // Row by row through the upsert, so that a sum past the integer range
  // becomes a REAL as it does under the triggers (SUM would fail instead).
  if (fill)
    for (const auto& s : kBalanceSources)
      script += balance_add(s, "r", "1", " FROM " + std::string(s.table) + " r");
  script += create_triggers(balance_triggers());
  return script;
}

bool party_balances_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kPartyBalancesTable) &&
         triggers_as_written(db, balance_triggers());
}

constexpr auto kBalanceTables = tables_of(kBalanceSources);

// The kept bill-date shifts of sales order lines
// (persistence/reporting/party_statement.hpp, kBillShiftTable): a row per
// live line with a bill date other than its counted order's day. The rows
// of a line are made again from the line and its order whenever either is
// written in a way that can change them: a line's own insert, update or
// delete, and an order's insert, delete, or change of key, customer,
// location, day, status or deletion (a changed key reaches the lines by the
// cascade as well). An insert clears its keys first: an INSERT OR REPLACE
// deletes the row it replaces without its trigger.
constexpr std::array<std::string_view, 6> kBillShiftTriggers{
    "local_sales_bill_shift_item_insert",  "local_sales_bill_shift_item_update",
    "local_sales_bill_shift_item_delete",  "local_sales_bill_shift_order_insert",
    "local_sales_bill_shift_order_update", "local_sales_bill_shift_order_delete"};

// The rows of the lines `where` picks (over i, the lines, and o, their orders).
std::string bill_shift_rows(const std::string& where) {
  return "  INSERT INTO " + std::string(persistence::reporting::statement::kBillShiftTable) +
         " (item_id, so_id, tenant_id, customer_id, location_id, order_date, bill_date, "
         "line_total, later_day) SELECT i.id, i.so_id, o.tenant_id, o.customer_id, o.location_id, "
         "o.order_date, i.bill_date, i.line_total, max(o.order_date, i.bill_date) FROM "
         "sales_order_items i CROSS JOIN sales_orders o ON o.tenant_id = i.tenant_id AND o.id = "
         "i.so_id WHERE " +
         where +
         " AND i.deleted_at IS NULL AND i.bill_date IS NOT NULL AND o.deleted_at IS NULL AND "
         "o.status NOT IN ('draft','cancelled') AND o.order_date IS NOT NULL AND i.bill_date IS "
         "NOT o.order_date;\n";
}

std::string bill_shift_drop(const std::string& where) {
  return "  DELETE FROM " + std::string(persistence::reporting::statement::kBillShiftTable) +
         " WHERE " + where + ";\n";
}

Triggers bill_shift_triggers() {
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string order_lines = "i.so_id = new.id AND i.tenant_id = new.tenant_id";
  trigger(kBillShiftTriggers[0], "INSERT ON sales_order_items",
          bill_shift_drop("item_id = new.id") + bill_shift_rows("i.id = new.id"));
  trigger(kBillShiftTriggers[1],
          "UPDATE OF id, tenant_id, so_id, bill_date, line_total, deleted_at ON "
          "sales_order_items",
          bill_shift_drop("item_id IN (old.id, new.id)") + bill_shift_rows("i.id = new.id"));
  trigger(kBillShiftTriggers[2], "DELETE ON sales_order_items",
          bill_shift_drop("item_id = old.id"));
  trigger(kBillShiftTriggers[3], "INSERT ON sales_orders",
          bill_shift_drop("so_id = new.id AND tenant_id = new.tenant_id") +
              bill_shift_rows(order_lines));
  trigger(kBillShiftTriggers[4],
          "UPDATE OF id, tenant_id, customer_id, location_id, order_date, status, deleted_at ON "
          "sales_orders WHEN old.id IS NOT new.id OR old.tenant_id IS NOT new.tenant_id OR "
          "old.customer_id IS NOT new.customer_id OR old.location_id IS NOT new.location_id OR "
          "old.order_date IS NOT new.order_date OR old.status IS NOT new.status OR "
          "old.deleted_at IS NOT new.deleted_at",
          bill_shift_drop("so_id = old.id AND tenant_id = old.tenant_id") +
              bill_shift_drop("so_id = new.id AND tenant_id = new.tenant_id") +
              bill_shift_rows(order_lines));
  trigger(kBillShiftTriggers[5], "DELETE ON sales_orders",
          bill_shift_drop("so_id = old.id AND tenant_id = old.tenant_id"));
  return out;
}

std::string build_bill_shift() {
  const std::string table(persistence::reporting::statement::kBillShiftTable);
  std::string script = drop_triggers(kBillShiftTriggers);
  // The line total is kept as stored: the statement adds it up as it adds
  // the line's own.
  script += "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table +
            " (item_id TEXT NOT NULL PRIMARY KEY, so_id TEXT NOT NULL, tenant_id TEXT, "
            "customer_id TEXT, location_id TEXT, order_date TEXT, bill_date TEXT, line_total "
            "TEXT, later_day TEXT) WITHOUT ROWID;\n";
  script += bill_shift_rows("1 = 1");
  script += create_triggers(bill_shift_triggers());
  return script;
}

bool bill_shift_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::reporting::statement::kBillShiftTable) &&
         triggers_as_written(db, bill_shift_triggers());
}

// The sources of the kept sales-order lines (these, the booked lines below).
constexpr std::array<std::string_view, 2> kOrderLineSources{"sales_orders", "sales_order_items"};

void create_bill_shift(persistence::db::Executor& db) {
  if (!tables_exist(db, kOrderLineSources)) return;
  if (!db.fetch_optional("SELECT name FROM pragma_table_info('sales_order_items') WHERE name = "
                         "'bill_date'"))
    return;
  keep_complete(db, bill_shift_complete, build_bill_shift);
  // Its indexes: an order's lines (the triggers), and a customer's lines by
  // their later day (the balances) and by bill day (the orders of other
  // days a statement's range lists for a line billed in it).
  const std::string table(persistence::reporting::statement::kBillShiftTable);
  db.execute("CREATE INDEX IF NOT EXISTS " + table + "_order ON " + table + " (so_id, tenant_id)");
  db.execute("CREATE INDEX IF NOT EXISTS " + table + "_customer ON " + table +
             " (tenant_id, customer_id, later_day, order_date, bill_date, line_total, "
             "location_id)");
  db.execute("CREATE INDEX IF NOT EXISTS " + table + "_billed ON " + table +
             " (tenant_id, customer_id, bill_date, so_id)");
}

// The kept recognised sale lines (persistence/reporting/trading_reports.hpp,
// kRecognizedSalesTable): every write that can change an order's recognised
// lines notes the order (kRecognizedSalesPendingTable), and its rows are made
// again once, at the end of the write, from the same statement the first
// fill runs (the table's delete, which the connection runs before every
// commit, db/local_tables.hpp): an order's own insert or update of what the
// terms read; its lines', charges' and deliveries' (old and new order) note
// all its rows (the order's value, discount, tax and charges are spread over
// every line). A delivery line's own write and a ledger sale row of a
// delivery reach only the lines of their product on their delivery (its
// quantity and cost of the product): they note those
// (kRecognizedSalesPendingLinesTable). So an order of n lines written line
// by line costs n, not n * n. An order's delete and a delivery line's delete
// or change take its own rows away at once. A tenant whose zone changed is
// noted (zone_stale_triggers). Built afresh whenever the table or any
// trigger is missing or not as written now, a tenant is noted, or an order
// is left noted (a file closed between a write outside a transaction and its
// settling).
constexpr std::array<std::string_view, 23> kRecognizedSalesTriggers{
    "local_recognized_sales_order_insert",    "local_recognized_sales_order_update",
    "local_recognized_sales_order_delete",    "local_recognized_sales_item_insert",
    "local_recognized_sales_item_update",     "local_recognized_sales_item_delete",
    "local_recognized_sales_charge_insert",   "local_recognized_sales_charge_update",
    "local_recognized_sales_charge_delete",   "local_recognized_sales_delivery_insert",
    "local_recognized_sales_delivery_update", "local_recognized_sales_delivery_delete",
    "local_recognized_sales_line_insert",     "local_recognized_sales_line_update",
    "local_recognized_sales_line_delete",     "local_recognized_sales_ledger_insert",
    "local_recognized_sales_ledger_update",   "local_recognized_sales_ledger_delete",
    "local_recognized_sales_tenant_insert",   "local_recognized_sales_tenant_update",
    "local_recognized_sales_tenant_delete",   "local_recognized_sales_pending_whole",
    "local_recognized_sales_pending_lines"};

// " WHEN old.c IS NOT new.c OR ..." over `columns`.
std::string any_changed(std::initializer_list<std::string_view> columns) {
  std::string out = " WHEN ";
  bool first = true;
  for (const auto c : columns) {
    if (!first) out += " OR ";
    first = false;
    out += "old." + std::string(c) + " IS NOT new." + std::string(c);
  }
  return out;
}

// Whether a delivery's business day changed (each in its tenant's zone).
std::string day_changed() {
  namespace pnl = persistence::reporting::pnl;
  return pnl::delivery_day({}, "old") + " IS NOT " + pnl::delivery_day({}, "new");
}

// A tenant record's change of zone, and its insert or delete while kept rows
// of it (in `kept`) are there: the moments of its deliveries fall on other
// business days. Making every kept row of a tenant again inside that write
// would hold the write lock for minutes on a large file; the tenant is noted
// in `stale` instead, the reports read its documents, and the next start
// makes the kept table afresh (emptying `stale`).
//
// The note names no conflict clause of its own: a trigger's OR IGNORE gives
// way to the policy of the statement that fired it, and the pull writes a
// tenants row with an upsert, under which a second note of one tenant (its
// old and new id being the same) failed the pull's whole write. Each note
// is written only where there is none.
template <class Trigger>
void zone_stale_triggers(const Trigger& trigger, std::span<const std::string_view> names,
                         std::string_view stale, std::string_view kept) {
  const std::string s(stale);
  const auto note = [&](const std::string& id) {
    return "  INSERT INTO " + s + " (tenant_id) SELECT " + id +
           " WHERE NOT EXISTS (SELECT 1 FROM " + s + " WHERE tenant_id = " + id + ");\n";
  };
  const auto with_rows = [&](const char* row) {
    return " WHEN EXISTS (SELECT 1 FROM " + std::string(kept) + " WHERE tenant_id = " + row +
           ".id)";
  };
  trigger(names[0], "INSERT ON tenants" + with_rows("new"), note("new.id"));
  trigger(names[1],
          "UPDATE OF id, timezone ON tenants WHEN old.id IS NOT new.id OR old.timezone IS NOT "
          "new.timezone",
          note("old.id") + note("new.id"));
  trigger(names[2], "DELETE ON tenants" + with_rows("old"), note("old.id"));
}

// The table of tenants noted by zone_stale_triggers.
std::string stale_table(std::string_view name) {
  return "CREATE TABLE " + std::string(name) +
         " (tenant_id TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID";
}

// Whether table `stale` is there as written and notes no tenant.
bool none_stale(persistence::db::Executor& db, std::string_view stale) {
  return as_written(db, "table", stale, stale_table(stale)) &&
         !db.fetch_optional("SELECT 1 AS stale FROM " + std::string(stale) + " LIMIT 1");
}

Triggers recognized_sales_triggers() {
  namespace rt = persistence::reporting::trading;
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string table(rt::kRecognizedSalesTable);
  const std::string pending(rt::kRecognizedSalesPendingTable);
  const std::string noted(rt::kRecognizedSalesPendingLinesTable);
  // Notes every row of order `order` of tenant `tenant` (expressions over a
  // trigger's row). Not INSERT OR IGNORE: the writing statement's own
  // conflict clause would replace a note already there.
  const auto whole = [&](const std::string& tenant, const std::string& order) {
    return "  INSERT INTO " + pending + " (tenant_id, so_id, whole) SELECT " + tenant + ", " +
           order + ", 1 WHERE " + tenant + " IS NOT NULL AND " + order +
           " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = " + tenant + " AND p.so_id = " + order + ");\n  UPDATE " +
           pending + " SET whole = 1 WHERE tenant_id = " + tenant + " AND so_id = " + order +
           " AND whole = 0;\n";
  };
  const auto of = [](std::string_view row, std::string_view column) {
    return std::string(row) + "." + std::string(column);
  };
  const auto one = [&](std::string_view row, std::string_view column) {
    return whole(of(row, "tenant_id"), of(row, column));
  };
  const auto both = [&](std::string_view column) {
    return one("old", column) + one("new", column);
  };
  // Notes the lines of product `product` of delivery `delivery` of tenant
  // `tenant`, under the delivery's order (unless all its rows are noted),
  // when its goods left: the lines of any other delivery have no rows (a
  // delivery's own change of that notes its order).
  const auto lines = [&](const std::string& tenant, const std::string& delivery,
                         const std::string& product) {
    const std::string of_delivery =
        " FROM deliveries d WHERE d.tenant_id = " + tenant + " AND d.id = " + delivery +
        " AND d.status IN ('dispatched', 'delivered') AND d.deleted_at IS NULL AND "
        "d.sales_order_id IS NOT NULL AND " +
        product + " IS NOT NULL";
    return "  INSERT INTO " + pending +
           " (tenant_id, so_id, whole) SELECT d.tenant_id, d.sales_order_id, 0" + of_delivery +
           " AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = d.tenant_id AND p.so_id = d.sales_order_id);\n  INSERT INTO " +
           noted +
           " (tenant_id, so_id, delivery_id, product_id) SELECT d.tenant_id, "
           "d.sales_order_id, d.id, " +
           product + of_delivery + " AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = d.tenant_id AND p.so_id = d.sales_order_id AND p.whole = 1) "
           "AND NOT EXISTS (SELECT 1 FROM " +
           noted +
           " n WHERE n.tenant_id = d.tenant_id AND n.so_id = d.sales_order_id AND n.delivery_id = "
           "d.id AND n.product_id = " +
           product + ");\n";
  };
  const auto lines_of = [&](std::string_view row, std::string_view delivery) {
    return lines(of(row, "tenant_id"), of(row, delivery), of(row, "product_id"));
  };

  // A new order, order line or charge changes nothing before the order has
  // a delivery whose goods left; a new delivery line or ledger row nothing
  // before its delivery's goods left; a new delivery nothing before its
  // goods leave.
  const std::string left = "status IN ('dispatched', 'delivered') AND deleted_at IS NULL";
  const auto with_deliveries = [&](std::string_view column) {
    return " WHEN EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = new.tenant_id AND "
           "sales_order_id = new." +
           std::string(column) + " AND " + left + ")";
  };
  const auto of_left_delivery = [&](std::string_view column) {
    return "EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = new.tenant_id AND id = new." +
           std::string(column) + " AND " + left + ")";
  };
  trigger(kRecognizedSalesTriggers[0], "INSERT ON sales_orders" + with_deliveries("id"),
          one("new", "id"));
  trigger(kRecognizedSalesTriggers[1],
          "UPDATE OF id, tenant_id, customer_id, status, deleted_at, discount_amount, tax_amount, "
          "shipping_amount ON sales_orders" +
              any_changed({"id", "tenant_id", "customer_id", "deleted_at", "discount_amount",
                           "tax_amount", "shipping_amount"}) +
              // Of its status only whether it is cancelled counts.
              " OR (old.status = 'cancelled') IS NOT (new.status = 'cancelled')",
          both("id"));
  trigger(kRecognizedSalesTriggers[2], "DELETE ON sales_orders",
          "  DELETE FROM " + table + " WHERE so_id = old.id;\n");

  trigger(kRecognizedSalesTriggers[3], "INSERT ON sales_order_items" + with_deliveries("so_id"),
          one("new", "so_id"));
  trigger(kRecognizedSalesTriggers[4],
          "UPDATE OF id, tenant_id, so_id, product_id, unit_price, stock_quantity, line_total, "
          "tax_rate, deleted_at ON sales_order_items" +
              any_changed({"id", "tenant_id", "so_id", "product_id", "unit_price", "stock_quantity",
                           "line_total", "tax_rate", "deleted_at"}),
          both("so_id"));
  trigger(kRecognizedSalesTriggers[5], "DELETE ON sales_order_items", one("old", "so_id"));

  trigger(kRecognizedSalesTriggers[6],
          "INSERT ON sales_order_charges" + with_deliveries("sales_order_id"),
          one("new", "sales_order_id"));
  trigger(kRecognizedSalesTriggers[7],
          "UPDATE OF id, tenant_id, sales_order_id, billed_to, charge_kind, amount, deleted_at ON "
          "sales_order_charges" +
              any_changed({"id", "tenant_id", "sales_order_id", "billed_to", "charge_kind",
                           "amount", "deleted_at"}),
          both("sales_order_id"));
  trigger(kRecognizedSalesTriggers[8], "DELETE ON sales_order_charges",
          one("old", "sales_order_id"));

  trigger(kRecognizedSalesTriggers[9],
          "INSERT ON deliveries WHEN new.status IN ('dispatched', 'delivered') AND new.deleted_at "
          "IS NULL",
          one("new", "sales_order_id"));
  trigger(kRecognizedSalesTriggers[10],
          "UPDATE OF id, tenant_id, sales_order_id, status, deleted_at, from_location_id, "
          "dispatched_at, delivered_at, updated_at ON deliveries" +
              any_changed({"id", "tenant_id", "sales_order_id", "deleted_at", "from_location_id"}) +
              // Of its status only whether its goods left counts.
              " OR (old.status IN ('dispatched', 'delivered')) IS NOT (new.status IN "
              "('dispatched', 'delivered'))" +
              " OR " + day_changed(),
          both("sales_order_id"));
  trigger(kRecognizedSalesTriggers[11], "DELETE ON deliveries", one("old", "sales_order_id"));

  trigger(kRecognizedSalesTriggers[12],
          "INSERT ON delivery_items WHEN " + of_left_delivery("delivery_id"),
          lines_of("new", "delivery_id"));
  trigger(kRecognizedSalesTriggers[13],
          "UPDATE OF id, tenant_id, delivery_id, sales_order_item_id, product_id, stock_quantity, "
          "deleted_at ON delivery_items" +
              any_changed({"id", "tenant_id", "delivery_id", "sales_order_item_id", "product_id",
                           "stock_quantity", "deleted_at"}),
          // A line given another key leaves its kept row behind.
          "  DELETE FROM " + table + " WHERE line_id = old.id;\n" + lines_of("old", "delivery_id") +
              lines_of("new", "delivery_id"));
  trigger(kRecognizedSalesTriggers[14], "DELETE ON delivery_items",
          "  DELETE FROM " + table + " WHERE line_id = old.id;\n" + lines_of("old", "delivery_id"));

  const std::string sale_of_delivery =
      " WHEN new.reference_type = 'delivery' AND new.movement_type = 'sale' AND " +
      of_left_delivery("reference_id");
  trigger(kRecognizedSalesTriggers[15], "INSERT ON inventory_ledger" + sale_of_delivery,
          lines_of("new", "reference_id"));
  trigger(kRecognizedSalesTriggers[16],
          "UPDATE OF tenant_id, reference_type, reference_id, product_id, movement_type, "
          "quantity, unit_cost, deleted_at ON inventory_ledger WHEN ((old.reference_type = "
          "'delivery' AND old.movement_type = 'sale') OR (new.reference_type = 'delivery' AND "
          "new.movement_type = 'sale')) AND (" +
              any_changed({"tenant_id", "reference_type", "reference_id", "product_id",
                           "movement_type", "quantity", "unit_cost", "deleted_at"})
                  .substr(6) +
              ")",
          lines_of("old", "reference_id") + lines_of("new", "reference_id"));
  trigger(kRecognizedSalesTriggers[17],
          "DELETE ON inventory_ledger WHEN old.reference_type = 'delivery' AND old.movement_type "
          "= 'sale'",
          lines_of("old", "reference_id"));

  zone_stale_triggers(trigger, std::span(kRecognizedSalesTriggers).subspan(18, 3),
                      rt::kRecognizedSalesStaleTable, table);

  // The noted orders' rows made again, at the end of the write.
  trigger(kRecognizedSalesTriggers[21], "DELETE ON " + pending + " WHEN old.whole = 1",
          rt::recognized_sales_refresh("old.tenant_id", "old.so_id") + "  DELETE FROM " + noted +
              " WHERE tenant_id = old.tenant_id AND so_id = old.so_id;\n");
  trigger(kRecognizedSalesTriggers[22], "DELETE ON " + pending + " WHEN old.whole = 0",
          rt::recognized_sales_refresh_noted_lines("old.tenant_id", "old.so_id"));
  return out;
}

std::string recognized_sales_pending_table() {
  return "CREATE TABLE " +
         std::string(persistence::reporting::trading::kRecognizedSalesPendingTable) +
         " (tenant_id TEXT NOT NULL, so_id TEXT NOT NULL, whole INTEGER NOT NULL, PRIMARY KEY "
         "(tenant_id, so_id)) WITHOUT ROWID";
}

std::string recognized_sales_pending_lines_table() {
  return "CREATE TABLE " +
         std::string(persistence::reporting::trading::kRecognizedSalesPendingLinesTable) +
         " (tenant_id TEXT NOT NULL, so_id TEXT NOT NULL, delivery_id TEXT NOT NULL, product_id "
         "TEXT NOT NULL, PRIMARY KEY (tenant_id, so_id, delivery_id, product_id)) WITHOUT ROWID";
}

std::string recognized_sales_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kRecognizedSalesTable) +
         " (line_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT, day TEXT, location_id TEXT, "
         "product_id TEXT, customer_id TEXT, so_id TEXT, units, revenue, cogs, selling_expenses, "
         "single INTEGER NOT NULL DEFAULT 0, pnl_units, "
         "pnl_revenue, pnl_cogs, pnl_tax_collected, pnl_other_income, pnl_selling_expenses) "
         "WITHOUT ROWID";
}

// The profit and loss's reads (the lines of a range of days, of the whole
// business and of one branch, with every column it adds up), and one
// branch's lines of a range and a product's lines at one branch for the
// selling reports, the branch before the day.
std::string recognized_sales_pnl_indexes() {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  const std::string terms =
      "pnl_units, pnl_revenue, pnl_cogs, pnl_tax_collected, pnl_other_income, "
      "pnl_selling_expenses)";
  return "CREATE INDEX " + table + "_pnl_days ON " + table +
         " (tenant_id, day, location_id, product_id, " + terms + ";\nCREATE INDEX " + table +
         "_branch_days ON " + table +
         " (tenant_id, location_id, day, product_id, customer_id, so_id, units, revenue, cogs, "
         "selling_expenses, " +
         terms + ";\nCREATE INDEX " + table + "_branch_products ON " + table +
         " (tenant_id, product_id, location_id, day, so_id, single, units, revenue, cogs, "
         "pnl_revenue, pnl_cogs);\n";
}

std::string build_recognized_sales(bool fill = true) {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  std::string script = drop_triggers(kRecognizedSalesTriggers);
  // The terms are the scaled amounts (or NULL) the reports add up: their
  // columns have no type, so a scaled amount beyond SQLite's integers stays
  // the exact text exact_scaled gives (an INTEGER column would make it a
  // real); the same holds for the kept lines' sums per order and day and for
  // the kept booked lines.
  script += "DROP TABLE IF EXISTS " + table + ";\n" + recognized_sales_table() + ";\n";
  // Made on every tenant's days as its record has them now.
  const std::string stale(persistence::reporting::trading::kRecognizedSalesStaleTable);
  script += "DROP TABLE IF EXISTS " + stale + ";\n" + stale_table(stale) + ";\n";
  const std::string pending(persistence::reporting::trading::kRecognizedSalesPendingTable);
  const std::string noted(persistence::reporting::trading::kRecognizedSalesPendingLinesTable);
  script += "DROP TABLE IF EXISTS " + pending + ";\n" + recognized_sales_pending_table() +
            ";\nDROP TABLE IF EXISTS " + noted + ";\n" + recognized_sales_pending_lines_table() +
            ";\n";
  if (fill) script += persistence::reporting::trading::recognized_sales_refresh("", "");
  // An order's rows (the triggers; a return's order and product), the rows
  // of a range of days, and a customer's rows of a range of days, each with
  // every column the reports read of them (a product's: the index by
  // product, branch and day below).
  script += "CREATE INDEX " + table + "_order ON " + table +
            " (so_id, tenant_id, product_id, day, location_id);\nCREATE INDEX " + table +
            "_days ON " + table +
            " (tenant_id, day, location_id, product_id, customer_id, so_id, units, revenue, cogs, "
            "selling_expenses, pnl_revenue, pnl_cogs, pnl_selling_expenses);\nCREATE INDEX " +
            table + "_customers ON " + table +
            " (tenant_id, customer_id, day, location_id, so_id, revenue, cogs, "
            "selling_expenses, pnl_revenue, pnl_cogs, pnl_selling_expenses);\n" +
            recognized_sales_pnl_indexes();
  script += create_triggers(recognized_sales_triggers());
  return script;
}

bool recognized_sales_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  for (const auto* index :
       {"_order", "_days", "_customers", "_pnl_days", "_branch_days", "_branch_products"})
    if (!exists(db, "index", table + index)) return false;
  const std::string pending(persistence::reporting::trading::kRecognizedSalesPendingTable);
  const std::string noted(persistence::reporting::trading::kRecognizedSalesPendingLinesTable);
  return as_written(db, "table", table, recognized_sales_table()) &&
         stored_sql(db, "index", table + "_customers").value_or("").find(" pnl_revenue,") !=
             std::string::npos &&
         stored_sql(db, "index", table + "_branch_products").value_or("").find(" pnl_cogs)") !=
             std::string::npos &&
         as_written(db, "table", pending, recognized_sales_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + pending + " LIMIT 1") &&
         as_written(db, "table", noted, recognized_sales_pending_lines_table()) &&
         none_stale(db, persistence::reporting::trading::kRecognizedSalesStaleTable) &&
         triggers_as_written(db, recognized_sales_triggers());
}

constexpr std::array<std::string_view, 7> kRecognizedSalesSources{
    "sales_orders", "sales_order_items", "sales_order_charges",
    "deliveries",   "delivery_items",    "inventory_ledger",
    "tenants"};

// The kept sale days (persistence/reporting/pnl.hpp, kSaleDaysTable): kept
// by difference by triggers on the kept lines, which are only ever inserted
// (an INSERT OR REPLACE: the row it replaces is taken away from its day
// before it) and deleted; an update (none is written, but a file may be
// edited by hand) takes the old row away and adds the new one. Made afresh
// with them (dropping the kept lines drops these triggers).
constexpr std::array<std::string_view, 4> kSaleDayTriggers{
    "local_pnl_sale_days_replace", "local_pnl_sale_days_insert", "local_pnl_sale_days_update",
    "local_pnl_sale_days_delete"};

// The table the sums of the days of lines replaced in place were noted in
// before they were kept by difference: dropped with the old triggers.
constexpr std::string_view kOldSaleDaysPendingTable = "local_pnl_sale_days_pending";

Triggers sale_day_triggers() {
  namespace pnl = persistence::reporting::pnl;
  const std::string lines(persistence::reporting::trading::kRecognizedSalesTable);
  Triggers out;
  const auto trigger = [&](std::string_view name, const std::string& event, const std::string& when,
                           const std::string& body) {
    add_trigger(out, name, event, lines, when, body);
  };
  trigger(kSaleDayTriggers[0], "BEFORE INSERT",
          " WHEN EXISTS (SELECT 1 FROM " + lines + " WHERE line_id = new.line_id)",
          pnl::sale_days_take_replaced("new"));
  trigger(kSaleDayTriggers[1], "AFTER INSERT", "", pnl::sale_days_add("new", 1));
  trigger(kSaleDayTriggers[2],
          "AFTER UPDATE OF tenant_id, day, location_id, pnl_units, pnl_revenue, pnl_cogs, "
          "pnl_tax_collected, pnl_other_income, pnl_selling_expenses",
          "", pnl::sale_days_add("old", -1) + pnl::sale_days_add("new", 1));
  trigger(kSaleDayTriggers[3], "AFTER DELETE", "", pnl::sale_days_add("old", -1));
  return out;
}

std::string sale_days_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kSaleDaysTable) +
         " (tenant_id TEXT NOT NULL, day TEXT NOT NULL, location_id TEXT NOT NULL, lines INTEGER "
         "NOT NULL, units, revenue, cogs, tax_collected, other_income, selling_expenses, PRIMARY "
         "KEY (tenant_id, day, location_id)) WITHOUT ROWID";
}

std::string build_sale_days(bool fill = true) {
  namespace pnl = persistence::reporting::pnl;
  std::string script = drop_triggers(kSaleDayTriggers);
  script += "DROP TABLE IF EXISTS " + std::string(pnl::kSaleDaysTable) +
            ";\nDROP TABLE IF EXISTS " + std::string(kOldSaleDaysPendingTable) + ";\n" +
            sale_days_table() + ";\n";
  if (fill) script += pnl::sale_days_refresh();
  script += create_triggers(sale_day_triggers());
  return script;
}

bool sale_days_complete(persistence::db::Executor& db) {
  namespace pnl = persistence::reporting::pnl;
  return as_written(db, "table", pnl::kSaleDaysTable, sale_days_table()) &&
         !exists(db, "table", kOldSaleDaysPendingTable) &&
         triggers_as_written(db, sale_day_triggers());
}

// The kept booked spans (persistence/reporting/pnl.hpp, kBookedSpansTable):
// the spans of an order's lines are made again from the same statement the
// first fill runs whenever anything they are made from is written: the
// order's insert, delete, or change of key, branch, day, discount, deletion
// or of being booked at all; a line's insert, delete or change of what the
// spans read; a delivery's change of whether its goods left or of their day
// (the orders of its lines); and a delivery line's insert into a delivery
// whose goods left, its delete or change (the order of its order line, old
// and new). An order's discount is spread over all its lines, so each of
// those writes touches every span of the order: the triggers only note the
// order in kBookedSpansPendingTable, and its spans are made once, at the
// end of the write (the table's delete, which the connection runs before
// every commit, db/local_tables.hpp), so that an order of n lines costs n,
// not n * n. A tenant whose zone changed is noted (zone_stale_triggers).
// The kept sums of the open-ended spans (pnl.hpp, kBookedOpenDaysTable)
// follow the spans, which are only ever inserted and deleted: a trigger on
// each notes the day of an open-ended span in kBookedOpenDaysPendingTable,
// and the noted days' sums, with their months' and years', are added up
// again once, at the end of the write, after the spans were made (the
// connection empties that table after the orders').
// Built afresh, with the sums, whenever a table or any trigger is missing or
// not as written now, a tenant is noted, or an order or a day is left noted
// (a file closed between a write outside a transaction and its settling).
constexpr std::array<std::string_view, 19> kBookedSpanTriggers{
    "local_pnl_booked_spans_order_insert",      "local_pnl_booked_spans_order_update",
    "local_pnl_booked_spans_order_delete",      "local_pnl_booked_spans_item_insert",
    "local_pnl_booked_spans_item_update",       "local_pnl_booked_spans_item_delete",
    "local_pnl_booked_spans_delivery_insert",   "local_pnl_booked_spans_delivery_update",
    "local_pnl_booked_spans_delivery_delete",   "local_pnl_booked_spans_line_insert",
    "local_pnl_booked_spans_line_update",       "local_pnl_booked_spans_line_delete",
    "local_pnl_booked_spans_tenant_insert",     "local_pnl_booked_spans_tenant_update",
    "local_pnl_booked_spans_tenant_delete",     "local_pnl_booked_spans_pending_delete",
    "local_pnl_booked_open_days_span_insert",   "local_pnl_booked_open_days_span_delete",
    "local_pnl_booked_open_days_pending_delete"};

Triggers booked_span_triggers() {
  namespace pnl = persistence::reporting::pnl;
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string table(pnl::kBookedSpansTable);
  // The orders of order lines `items`, and of the lines of deliveries
  // `deliveries`, of tenants `tenants`.
  const auto item_orders = [](const std::string& tenants, const std::string& items) {
    return "SELECT so_id FROM sales_order_items WHERE tenant_id IN (" + tenants + ") AND id IN (" +
           items + ")";
  };
  const auto delivery_orders = [&](const std::string& tenants, const std::string& deliveries) {
    return item_orders(
        tenants, "SELECT sales_order_item_id FROM delivery_items WHERE tenant_id IN (" + tenants +
                     ") AND delivery_id IN (" + deliveries + ")");
  };
  // Notes the orders `orders` of tenants `tenants` (as for
  // booked_spans_refresh) whose spans are to be made again.
  const std::string pending(pnl::kBookedSpansPendingTable);
  const auto note = [&](const std::string& tenants, const std::string& orders) {
    // Not INSERT OR IGNORE: the writing statement's own conflict clause
    // would replace it.
    return "  INSERT INTO " + pending +
           " (tenant_id, so_id) SELECT so.tenant_id, so.id FROM sales_orders so WHERE "
           "so.tenant_id IN (" +
           tenants + ") AND so.id IN (" + orders + ") AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = so.tenant_id AND p.so_id = so.id);\n";
  };
  const std::string booked =
      "(old.status NOT IN ('draft', 'cancelled')) IS NOT (new.status NOT "
      "IN ('draft', 'cancelled'))";
  trigger(kBookedSpanTriggers[0], "INSERT ON sales_orders", note("new.tenant_id", "new.id"));
  trigger(kBookedSpanTriggers[1],
          "UPDATE OF id, tenant_id, location_id, order_date, status, deleted_at, discount_amount "
          "ON sales_orders" +
              any_changed({"id", "tenant_id", "location_id", "order_date", "deleted_at",
                           "discount_amount"}) +
              " OR " + booked,
          note("old.tenant_id, new.tenant_id", "old.id, new.id"));
  trigger(kBookedSpanTriggers[2], "DELETE ON sales_orders",
          "  DELETE FROM " + table + " WHERE so_id = old.id;\n");
  trigger(kBookedSpanTriggers[3], "INSERT ON sales_order_items",
          note("new.tenant_id", "new.so_id"));
  trigger(kBookedSpanTriggers[4],
          "UPDATE OF id, tenant_id, so_id, product_id, unit_price, stock_quantity, line_total, "
          "deleted_at ON sales_order_items" +
              any_changed({"id", "tenant_id", "so_id", "product_id", "unit_price", "stock_quantity",
                           "line_total", "deleted_at"}),
          // A line given another key leaves its spans behind.
          "  DELETE FROM " + table + " WHERE line_id = old.id;\n" +
              note("old.tenant_id, new.tenant_id", "old.so_id, new.so_id"));
  trigger(kBookedSpanTriggers[5], "DELETE ON sales_order_items",
          note("old.tenant_id", "old.so_id"));
  const std::string left = "status IN ('dispatched', 'delivered') AND deleted_at IS NULL";
  trigger(kBookedSpanTriggers[6],
          "INSERT ON deliveries WHEN new.status IN ('dispatched', 'delivered') AND new.deleted_at "
          "IS NULL",
          note("new.tenant_id", delivery_orders("new.tenant_id", "new.id")));
  // A delivery whose goods have not left, before and after, has no span
  // (its day follows its last change until it is dispatched).
  const std::string either_left =
      "((old.status IN ('dispatched', 'delivered') AND old.deleted_at IS NULL) OR (new.status IN "
      "('dispatched', 'delivered') AND new.deleted_at IS NULL))";
  trigger(
      kBookedSpanTriggers[7],
      "UPDATE OF id, tenant_id, status, deleted_at, dispatched_at, delivered_at, updated_at ON "
      "deliveries WHEN (" +
          any_changed({"id", "tenant_id", "deleted_at"}).substr(std::string_view(" WHEN ").size()) +
          " OR (old.status IN ('dispatched', 'delivered')) IS NOT (new.status IN "
          "('dispatched', 'delivered'))" +
          " OR " + day_changed() + ") AND " + either_left,
      note("old.tenant_id, new.tenant_id",
           delivery_orders("old.tenant_id, new.tenant_id", "old.id, new.id")));
  trigger(kBookedSpanTriggers[8], "DELETE ON deliveries",
          note("old.tenant_id", delivery_orders("old.tenant_id", "old.id")));
  trigger(kBookedSpanTriggers[9],
          "INSERT ON delivery_items WHEN EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = "
          "new.tenant_id AND id = new.delivery_id AND " +
              left + ")",
          note("new.tenant_id", item_orders("new.tenant_id", "new.sales_order_item_id")));
  // Only the lines of deliveries whose goods left make spans: a planned
  // delivery's lines are written (its full update sends them all again)
  // without making the order's spans, and their days' sums, again.
  const auto of_left = [&](const std::string& row) {
    return "EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = " + row +
           ".tenant_id AND id = " + row + ".delivery_id AND " + left + ")";
  };
  trigger(kBookedSpanTriggers[10],
          "UPDATE OF tenant_id, delivery_id, sales_order_item_id, stock_quantity, deleted_at ON "
          "delivery_items WHEN (" +
              any_changed({"tenant_id", "delivery_id", "sales_order_item_id", "stock_quantity",
                           "deleted_at"})
                  .substr(std::string_view(" WHEN ").size()) +
              ") AND (" + of_left("old") + " OR " + of_left("new") + ")",
          note("old.tenant_id, new.tenant_id",
               item_orders("old.tenant_id, new.tenant_id",
                           "old.sales_order_item_id, new.sales_order_item_id")));
  trigger(kBookedSpanTriggers[11], "DELETE ON delivery_items WHEN " + of_left("old"),
          note("old.tenant_id", item_orders("old.tenant_id", "old.sales_order_item_id")));
  zone_stale_triggers(trigger, std::span(kBookedSpanTriggers).subspan(12, 3),
                      pnl::kBookedSpansStaleTable, table);
  trigger(kBookedSpanTriggers[15], "DELETE ON " + pending,
          pnl::booked_spans_refresh("old.tenant_id", "old.so_id"));
  // The days of the open-ended spans written.
  const std::string days(pnl::kBookedOpenDaysPendingTable);
  const auto note_day = [&](const char* row) {
    const std::string r(row);
    const std::string key = r + ".tenant_id, COALESCE(" + r + ".location_id, ''), " + r + ".lo";
    return "  INSERT INTO " + days + " (tenant_id, location_id, day) SELECT " + key +
           " WHERE NOT EXISTS (SELECT 1 FROM " + days + " p WHERE p.tenant_id = " + r +
           ".tenant_id AND p.location_id = COALESCE(" + r + ".location_id, '') AND p.day = " + r +
           ".lo);\n";
  };
  trigger(kBookedSpanTriggers[16], "INSERT ON " + table + " WHEN new.reach = -1", note_day("new"));
  trigger(kBookedSpanTriggers[17], "DELETE ON " + table + " WHEN old.reach = -1", note_day("old"));
  trigger(kBookedSpanTriggers[18], "DELETE ON " + days,
          pnl::booked_open_days_refresh("old.tenant_id", "old.location_id", "old.day"));
  return out;
}

std::string booked_open_days_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedOpenDaysTable) +
         " (tenant_id TEXT NOT NULL, level INTEGER NOT NULL, period TEXT NOT NULL, location_id "
         "TEXT NOT NULL, amount, PRIMARY KEY (tenant_id, level, period, location_id)) WITHOUT "
         "ROWID";
}

std::string booked_open_days_pending_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedOpenDaysPendingTable) +
         " (tenant_id TEXT NOT NULL, location_id TEXT NOT NULL, day TEXT NOT NULL, PRIMARY KEY "
         "(tenant_id, location_id, day)) WITHOUT ROWID";
}

std::string booked_spans_pending_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedSpansPendingTable) +
         " (tenant_id TEXT NOT NULL, so_id TEXT NOT NULL, PRIMARY KEY (tenant_id, so_id)) WITHOUT "
         "ROWID";
}

std::string booked_spans_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedSpansTable) +
         " (line_id TEXT NOT NULL, lo TEXT NOT NULL, tenant_id TEXT, so_id TEXT, location_id "
         "TEXT, product_id TEXT, hi TEXT, reach INTEGER NOT NULL, amount, PRIMARY KEY (line_id, "
         "lo)) WITHOUT ROWID";
}

// Its indexes: an order's spans (the triggers), and the spans of a reach
// near a day, for the whole business and for one branch, with every column
// the balance reads.
std::string booked_spans_indexes() {
  const std::string t(persistence::reporting::pnl::kBookedSpansTable);
  return "CREATE INDEX " + t + "_order ON " + t + " (so_id);\nCREATE INDEX " + t + "_reach ON " +
         t + " (tenant_id, reach, lo, hi, location_id, product_id, amount);\nCREATE INDEX " + t +
         "_branch_reach ON " + t +
         " (tenant_id, location_id, reach, lo, hi, product_id, amount);\n";
}

std::string build_booked_spans(bool fill = true) {
  const std::string table(persistence::reporting::pnl::kBookedSpansTable);
  std::string script = drop_triggers(kBookedSpanTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + booked_spans_table() + ";\n";
  // Made on every tenant's days as its record has them now.
  const std::string stale(persistence::reporting::pnl::kBookedSpansStaleTable);
  script += "DROP TABLE IF EXISTS " + stale + ";\n" + stale_table(stale) + ";\n";
  const std::string pending(persistence::reporting::pnl::kBookedSpansPendingTable);
  script += "DROP TABLE IF EXISTS " + pending + ";\n" + booked_spans_pending_table() + ";\n";
  if (fill) script += persistence::reporting::pnl::booked_spans_refresh("", "");
  script += booked_spans_indexes();
  const std::string open(persistence::reporting::pnl::kBookedOpenDaysTable);
  const std::string days(persistence::reporting::pnl::kBookedOpenDaysPendingTable);
  script += "DROP TABLE IF EXISTS " + open + ";\n" + booked_open_days_table() + ";\n";
  script += "DROP TABLE IF EXISTS " + days + ";\n" + booked_open_days_pending_table() + ";\n";
  if (fill) script += persistence::reporting::pnl::booked_open_days_refresh("", "", "");
  script += create_triggers(booked_span_triggers());
  return script;
}

bool booked_spans_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::pnl::kBookedSpansTable);
  for (const auto* index : {"_order", "_reach", "_branch_reach"})
    if (!exists(db, "index", table + index)) return false;
  const std::string pending(persistence::reporting::pnl::kBookedSpansPendingTable);
  const std::string days(persistence::reporting::pnl::kBookedOpenDaysPendingTable);
  return as_written(db, "table", table, booked_spans_table()) &&
         none_stale(db, persistence::reporting::pnl::kBookedSpansStaleTable) &&
         as_written(db, "table", pending, booked_spans_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + pending + " LIMIT 1") &&
         as_written(db, "table", persistence::reporting::pnl::kBookedOpenDaysTable,
                    booked_open_days_table()) &&
         as_written(db, "table", days, booked_open_days_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + days + " LIMIT 1") &&
         triggers_as_written(db, booked_span_triggers());
}

constexpr std::array<std::string_view, 5> kBookedSpanSources{
    "sales_orders", "sales_order_items", "deliveries", "delivery_items", "tenants"};

// The kept lines' sums per order, day, branch and customer
// (persistence/reporting/trading_reports.hpp, kRecognizedOrderDaysTable):
// kept by triggers on the kept lines, which are only ever inserted (an
// INSERT OR REPLACE: the row it replaces is taken away before it) and
// deleted. Made afresh with them (dropping the kept lines drops these
// triggers).
constexpr std::array<std::string_view, 4> kOrderDaysTriggers{
    "local_recognized_order_days_replace", "local_recognized_order_days_insert",
    "local_recognized_order_days_update", "local_recognized_order_days_delete"};

Triggers order_days_triggers() {
  namespace tr = persistence::reporting::trading;
  const std::string lines(tr::kRecognizedSalesTable);
  Triggers out;
  // `event` (its time and statement) on the kept lines, run when `when` holds.
  const auto trigger = [&](std::string_view name, const std::string& event, const std::string& when,
                           const std::string& body) {
    add_trigger(out, name, event, lines, when, body);
  };
  // The row an INSERT OR REPLACE replaces, taken away first.
  const std::string sums(tr::kRecognizedOrderDaysTable);
  const auto replaced = [&](const char* column) {
    return std::string(column) + " = exact_sub(" + column + ", (SELECT COALESCE(r.pnl_" + column +
           ", 0) FROM " + lines + " r WHERE r.line_id = new.line_id))";
  };
  const std::string key =
      " WHERE (so_id, day, location_id, customer_id, tenant_id) = (SELECT COALESCE(r.so_id, ''), "
      "COALESCE(r.day, ''), COALESCE(r.location_id, ''), COALESCE(r.customer_id, ''), "
      "COALESCE(r.tenant_id, '') FROM " +
      lines + " r WHERE r.line_id = new.line_id)";
  trigger(kOrderDaysTriggers[0], "BEFORE INSERT",
          " WHEN EXISTS (SELECT 1 FROM " + lines + " WHERE line_id = new.line_id)",
          "  UPDATE " + sums + " SET lines = lines - 1, " + replaced("revenue") + ", " +
              replaced("cogs") + ", " + replaced("selling_expenses") + key + ";\n  DELETE FROM " +
              sums + key + " AND lines = 0;\n");
  trigger(kOrderDaysTriggers[1], "AFTER INSERT", "", tr::recognized_order_days_add("new", 1));
  trigger(kOrderDaysTriggers[2],
          "AFTER UPDATE OF so_id, day, location_id, customer_id, tenant_id, pnl_revenue, pnl_cogs, "
          "pnl_selling_expenses",
          "", tr::recognized_order_days_add("old", -1) + tr::recognized_order_days_add("new", 1));
  trigger(kOrderDaysTriggers[3], "AFTER DELETE", "", tr::recognized_order_days_add("old", -1));
  return out;
}

std::string order_days_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kRecognizedOrderDaysTable) +
         " (so_id TEXT NOT NULL, day TEXT NOT NULL, location_id TEXT NOT NULL, customer_id TEXT "
         "NOT NULL, tenant_id TEXT NOT NULL, lines INTEGER NOT NULL, revenue NOT NULL, cogs NOT "
         "NULL, selling_expenses NOT NULL, PRIMARY KEY (so_id, day, "
         "location_id, customer_id, tenant_id)) WITHOUT ROWID";
}

// Its index: each customer's days, with every column customer net profit
// reads (a range of up to a quarter reads the kept lines by day instead).
std::string order_days_index() {
  const std::string t(persistence::reporting::trading::kRecognizedOrderDaysTable);
  return "CREATE INDEX " + t + "_customers ON " + t +
         " (tenant_id, customer_id, day, location_id, so_id, revenue, cogs, selling_expenses)";
}

// The rows of the kept lines where `where` holds (every line: ""), added up.
std::string order_days_rows(std::string_view where = {}) {
  namespace tr = persistence::reporting::trading;
  return "  INSERT INTO " + std::string(tr::kRecognizedOrderDaysTable) +
         " (so_id, day, location_id, customer_id, tenant_id, lines, revenue, cogs, "
         "selling_expenses) SELECT COALESCE(so_id, ''), COALESCE(day, ''), "
         "COALESCE(location_id, ''), COALESCE(customer_id, ''), COALESCE(tenant_id, ''), "
         "COUNT(*), exact_sum(COALESCE(pnl_revenue, 0)), exact_sum(COALESCE(pnl_cogs, 0)), "
         "exact_sum(COALESCE(pnl_selling_expenses, 0)) FROM " +
         std::string(tr::kRecognizedSalesTable) +
         (where.empty() ? std::string() : " WHERE " + std::string(where)) +
         " GROUP BY COALESCE(so_id, ''), COALESCE(day, ''), COALESCE(location_id, ''), "
         "COALESCE(customer_id, ''), COALESCE(tenant_id, '');\n";
}

std::string build_order_days(bool fill = true) {
  namespace tr = persistence::reporting::trading;
  const std::string table(tr::kRecognizedOrderDaysTable);
  std::string script = drop_triggers(kOrderDaysTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + order_days_table() + ";\n";
  if (fill) script += order_days_rows();
  script += order_days_index() + ";\n";
  script += create_triggers(order_days_triggers());
  return script;
}

bool order_days_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kRecognizedOrderDaysTable);
  return as_written(db, "table", table, order_days_table()) &&
         as_written(db, "index", table + "_customers", order_days_index()) &&
         triggers_as_written(db, order_days_triggers());
}

constexpr std::array<std::string_view, 1> kOrderDaysSources{
    persistence::reporting::trading::kRecognizedSalesTable};

// The kept lines' sums per product, month and branch
// (persistence/reporting/trading_reports.hpp, kRecognizedProductMonthsTable),
// with the index of the kept lines that are not alone for their order and
// product: kept by triggers on the kept lines as the sums above are (a
// line's `single` is also set by an update once its order's rows are made).
// Made afresh with them.
constexpr std::array<std::string_view, 5> kProductMonthTriggers{
    "local_recognized_product_months_replace", "local_recognized_product_months_insert",
    "local_recognized_product_months_update", "local_recognized_product_months_single",
    "local_recognized_product_months_delete"};

Triggers product_month_triggers() {
  namespace tr = persistence::reporting::trading;
  const std::string lines(tr::kRecognizedSalesTable);
  Triggers out;
  const auto trigger = [&](std::string_view name, const std::string& event, const std::string& when,
                           const std::string& body) {
    add_trigger(out, name, event, lines, when, body);
  };
  trigger(kProductMonthTriggers[0], "BEFORE INSERT",
          " WHEN EXISTS (SELECT 1 FROM " + lines + " WHERE line_id = new.line_id)",
          tr::recognized_product_months_take_replaced("new"));
  trigger(kProductMonthTriggers[1], "AFTER INSERT", "",
          tr::recognized_product_months_add("new", 1));
  const std::string moved = any_changed(
      {"tenant_id", "day", "location_id", "product_id", "units", "pnl_revenue", "pnl_cogs"});
  trigger(
      kProductMonthTriggers[2],
      "AFTER UPDATE OF tenant_id, day, location_id, product_id, single, units, pnl_revenue, "
      "pnl_cogs",
      moved,
      tr::recognized_product_months_add("old", -1) + tr::recognized_product_months_add("new", 1));
  // Only `single` changed (the update that follows the making of an order's
  // rows): its month counts the line alone or not, nothing else moves.
  trigger(kProductMonthTriggers[3], "AFTER UPDATE OF single",
          " WHEN (old.single <> 0) IS NOT (new.single <> 0) AND NOT (" + moved.substr(6) + ")",
          "  UPDATE " + std::string(tr::kRecognizedProductMonthsTable) +
              " SET singles = singles + (new.single <> 0) - (old.single <> 0) WHERE (tenant_id, "
              "month, location_id, product_id) = (COALESCE(new.tenant_id, ''), "
              "COALESCE(substr(new.day, 1, 7), ''), COALESCE(new.location_id, ''), "
              "COALESCE(new.product_id, ''));\n");
  trigger(kProductMonthTriggers[4], "AFTER DELETE", "",
          tr::recognized_product_months_add("old", -1));
  return out;
}

std::string product_months_table() {
  return "CREATE TABLE " +
         std::string(persistence::reporting::trading::kRecognizedProductMonthsTable) +
         " (tenant_id TEXT NOT NULL, month TEXT NOT NULL, location_id TEXT NOT NULL, product_id "
         "TEXT NOT NULL, lines INTEGER NOT NULL, singles INTEGER NOT NULL, units NOT NULL, "
         "revenue NOT NULL, cogs NOT NULL, PRIMARY KEY (tenant_id, month, location_id, "
         "product_id)) WITHOUT ROWID";
}

std::string shared_lines_index() {
  namespace tr = persistence::reporting::trading;
  return "CREATE INDEX " + std::string(tr::kRecognizedSalesSharedIndex) + " ON " +
         std::string(tr::kRecognizedSalesTable) +
         " (tenant_id, day, location_id, product_id, so_id) WHERE single = 0";
}

// The rows of the kept lines where `where` holds (every line: ""), added up.
std::string product_months_rows(std::string_view where = {}) {
  namespace tr = persistence::reporting::trading;
  const std::string key =
      "COALESCE(tenant_id, ''), COALESCE(substr(day, 1, 7), ''), COALESCE(location_id, ''), "
      "COALESCE(product_id, '')";
  return "  INSERT INTO " + std::string(tr::kRecognizedProductMonthsTable) +
         " (tenant_id, month, location_id, product_id, lines, singles, units, revenue, cogs) "
         "SELECT " +
         key +
         ", COUNT(*), SUM(single <> 0), COALESCE(scaled_total(units), 0), "
         "exact_sum(COALESCE(pnl_revenue, 0)), exact_sum(COALESCE(pnl_cogs, 0)) FROM " +
         std::string(tr::kRecognizedSalesTable) +
         (where.empty() ? std::string() : " WHERE " + std::string(where)) + " GROUP BY " + key +
         ";\n";
}

// Made afresh, or (not `fill`) empty with its triggers, the index of the
// kept lines left as it is.
std::string build_product_months(bool fill = true) {
  namespace tr = persistence::reporting::trading;
  const std::string table(tr::kRecognizedProductMonthsTable);
  std::string script = drop_triggers(kProductMonthTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + product_months_table() + ";\n";
  if (fill) {
    script += "DROP INDEX IF EXISTS " + std::string(tr::kRecognizedSalesSharedIndex) + ";\n" +
              shared_lines_index() + ";\n";
    script += product_months_rows();
  }
  script += create_triggers(product_month_triggers());
  return script;
}

bool product_months_complete(persistence::db::Executor& db) {
  namespace tr = persistence::reporting::trading;
  return as_written(db, "table", tr::kRecognizedProductMonthsTable, product_months_table()) &&
         as_written(db, "index", tr::kRecognizedSalesSharedIndex, shared_lines_index()) &&
         triggers_as_written(db, product_month_triggers());
}

// The kept booked sales lines (persistence/reporting/trading_reports.hpp,
// kBookedLinesTable): a row per live line of a live order that is neither a
// draft nor cancelled, with its order's day and branch and the scaled terms
// (the reports' own expression) of its stock quantity and total, so that a
// report adds up the very integers it would add from the lines. The rows of
// a line are made again from the line and its order whenever either is
// written in a way that can change them: a line's insert, update or delete,
// and an order's insert, delete, or change of key, branch, day, status or
// deletion. A line's row is found by the line; an order's rows by its lines
// (a row always names its line's order: a line moved to another order is
// made again). An insert clears its key first: an INSERT OR REPLACE deletes
// the row it replaces without its trigger.
constexpr std::array<std::string_view, 6> kBookedLineTriggers{
    "local_booked_sales_lines_item_insert",  "local_booked_sales_lines_item_update",
    "local_booked_sales_lines_item_delete",  "local_booked_sales_lines_order_insert",
    "local_booked_sales_lines_order_update", "local_booked_sales_lines_order_delete"};

// The rows of the lines `where` picks (over i, the lines, and o, their orders).
std::string booked_line_rows(const std::string& where) {
  namespace tr = persistence::reporting::trading;
  const auto b = persistence::db::BackendKind::Sqlite;
  return "  INSERT INTO " + std::string(tr::kBookedLinesTable) +
         " (item_id, so_id, tenant_id, product_id, order_date, location_id, quantity, revenue) "
         "SELECT i.id, i.so_id, i.tenant_id, i.product_id, o.order_date, o.location_id, " +
         tr::scaled_term(b, "i.stock_quantity") + ", " + tr::scaled_term(b, "i.line_total") +
         " FROM sales_order_items i CROSS JOIN sales_orders o ON o.tenant_id = i.tenant_id AND "
         "o.id = i.so_id WHERE " +
         where +
         " AND i.deleted_at IS NULL AND o.deleted_at IS NULL AND o.status NOT IN "
         "('draft','cancelled');\n";
}

std::string booked_line_drop(const std::string& where) {
  return "  DELETE FROM " + std::string(persistence::reporting::trading::kBookedLinesTable) +
         " WHERE " + where + ";\n";
}

// The rows of the lines of order row `row` dropped.
std::string booked_order_drop(const std::string& row) {
  return booked_line_drop("item_id IN (SELECT id FROM sales_order_items WHERE so_id = " + row +
                          ".id)");
}

Triggers booked_line_triggers() {
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string order_lines = "i.so_id = new.id AND i.tenant_id = new.tenant_id";
  trigger(kBookedLineTriggers[0], "INSERT ON sales_order_items",
          booked_line_drop("item_id = new.id") + booked_line_rows("i.id = new.id"));
  trigger(kBookedLineTriggers[1],
          "UPDATE OF id, tenant_id, so_id, product_id, stock_quantity, line_total, deleted_at ON "
          "sales_order_items",
          booked_line_drop("item_id IN (old.id, new.id)") + booked_line_rows("i.id = new.id"));
  trigger(kBookedLineTriggers[2], "DELETE ON sales_order_items",
          booked_line_drop("item_id = old.id"));
  trigger(kBookedLineTriggers[3], "INSERT ON sales_orders",
          booked_order_drop("new") + booked_line_rows(order_lines));
  trigger(kBookedLineTriggers[4],
          "UPDATE OF id, tenant_id, location_id, order_date, status, deleted_at ON sales_orders "
          "WHEN old.id IS NOT new.id OR old.tenant_id IS NOT new.tenant_id OR old.location_id IS "
          "NOT new.location_id OR old.order_date IS NOT new.order_date OR old.status IS NOT "
          "new.status OR old.deleted_at IS NOT new.deleted_at",
          booked_order_drop("old") + booked_order_drop("new") + booked_line_rows(order_lines));
  trigger(kBookedLineTriggers[5], "DELETE ON sales_orders", booked_order_drop("old"));
  return out;
}

// Its index: a product's rows by day with every column the reports add up
// (a range of more than a few days walks the products and reads each one's
// days of the range from the index alone).
std::string booked_line_index() {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  return "CREATE INDEX " + table + "_product ON " + table +
         " (tenant_id, product_id, order_date, location_id, quantity, revenue);\n";
}

std::string booked_line_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kBookedLinesTable) +
         " (item_id TEXT NOT NULL PRIMARY KEY, so_id TEXT NOT NULL, tenant_id TEXT, product_id "
         "TEXT, order_date TEXT, location_id TEXT, quantity, revenue) WITHOUT "
         "ROWID";
}

std::string build_booked_lines(bool fill = true) {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  std::string script = drop_triggers(kBookedLineTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + booked_line_table() + ";\n";
  if (fill) script += booked_line_rows("1 = 1");
  script += booked_line_index();
  script += create_triggers(booked_line_triggers());
  return script;
}

bool booked_lines_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  return as_written(db, "table", table, booked_line_table()) &&
         exists(db, "index", table + "_product") && triggers_as_written(db, booked_line_triggers());
}

// The kept salesperson orders (persistence/reporting/trading_reports.hpp,
// kSalesTeamOrdersTable): a row per booked order with a live line, telling
// whether it goes whole to one employee's entry. An order's row is made
// again from the order, its lines and its salesperson records whenever one
// of them is written in a way that can change it: an order's insert,
// delete, or change of key, branch, day, total, deletion or of being booked
// at all; a line's or a record's insert into a booked order, its delete, and
// a change of what picks its records (key, order, bill reference, employee,
// commission value, deletion). Those writes note the order
// (kSalesTeamPendingTable) and its row is made once, at the end of the write
// (the table's delete, which the connection runs before every commit): an
// order's lines written one by one would each make the whole order again.
// An insert clears the order's row first (an INSERT OR REPLACE deletes the
// row it replaces without its trigger). Built afresh when an order is left
// noted (a file closed between a write outside a transaction and its
// settling).
constexpr std::array<std::string_view, 10> kSalesTeamTriggers{
    "local_sales_team_orders_order_insert",    "local_sales_team_orders_order_update",
    "local_sales_team_orders_order_delete",    "local_sales_team_orders_item_insert",
    "local_sales_team_orders_item_update",     "local_sales_team_orders_item_delete",
    "local_sales_team_orders_salesman_insert", "local_sales_team_orders_salesman_update",
    "local_sales_team_orders_salesman_delete", "local_sales_team_orders_pending_delete"};

Triggers sales_team_triggers() {
  namespace tr = persistence::reporting::trading;
  Triggers out;
  const auto trigger = after_triggers(out);
  // Notes the orders `orders` (a list over a trigger's rows), each once.
  // Not INSERT OR IGNORE: the writing statement's own conflict clause would
  // replace a note already there.
  const std::string pending(tr::kSalesTeamPendingTable);
  const auto note = [&](std::initializer_list<std::string_view> orders) {
    std::string sql;
    for (const auto order : orders) {
      const std::string o(order);
      sql += "  INSERT INTO " + pending + " (so_id) SELECT " + o + " WHERE " + o +
             " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + pending + " WHERE so_id = " + o +
             ");\n";
    }
    return sql;
  };
  const auto of_booked = [](std::string_view order) {
    return " WHEN EXISTS (SELECT 1 FROM sales_orders o WHERE o.id = " + std::string(order) +
           " AND o.deleted_at IS NULL AND o.status NOT IN ('draft', 'cancelled'))";
  };
  trigger(kSalesTeamTriggers[0], "INSERT ON sales_orders", note({"new.id"}));
  trigger(kSalesTeamTriggers[1],
          "UPDATE OF id, tenant_id, location_id, order_date, total_amount, status, deleted_at ON "
          "sales_orders" +
              any_changed({"id", "tenant_id", "location_id", "order_date", "total_amount"}) +
              // Of its status and deletion only whether it is booked counts.
              " OR (old.status NOT IN ('draft', 'cancelled')) IS NOT (new.status NOT IN ('draft', "
              "'cancelled')) OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL)",
          note({"old.id", "new.id"}));
  trigger(kSalesTeamTriggers[2], "DELETE ON sales_orders", note({"old.id"}));
  // A line added to an order kept whole, going where its other lines go,
  // changes nothing (an order's lines added one by one are not each
  // followed by the whole order made again).
  trigger(kSalesTeamTriggers[3],
          "INSERT ON sales_order_items" + of_booked("new.so_id") + " AND NOT (" +
              tr::sales_team_line_keeps_order("new") + ")",
          note({"new.so_id"}));
  trigger(kSalesTeamTriggers[4],
          "UPDATE OF tenant_id, so_id, line_total, bill_reference, deleted_at ON "
          "sales_order_items" +
              any_changed({"tenant_id", "so_id", "line_total", "bill_reference"}) +
              " OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL)",
          note({"old.so_id", "new.so_id"}));
  trigger(kSalesTeamTriggers[5], "DELETE ON sales_order_items", note({"old.so_id"}));
  trigger(kSalesTeamTriggers[6],
          "INSERT ON sales_order_bill_salesmen" + of_booked("new.sales_order_id"),
          note({"new.sales_order_id"}));
  trigger(kSalesTeamTriggers[7],
          "UPDATE OF tenant_id, sales_order_id, bill_reference, employee_id, commission_value, "
          "deleted_at ON sales_order_bill_salesmen" +
              any_changed({"tenant_id", "sales_order_id", "bill_reference", "employee_id",
                           "commission_value"}) +
              " OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL)",
          note({"old.sales_order_id", "new.sales_order_id"}));
  trigger(kSalesTeamTriggers[8], "DELETE ON sales_order_bill_salesmen",
          note({"old.sales_order_id"}));
  // The noted orders' rows made again, at the end of the write.
  trigger(kSalesTeamTriggers[9], "DELETE ON " + pending,
          tr::sales_team_orders_refresh("old.so_id"));
  return out;
}

std::string sales_team_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kSalesTeamOrdersTable) +
         " (so_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT, order_date TEXT, location_id TEXT, "
         "total INTEGER, whole INTEGER NOT NULL, salesperson TEXT) WITHOUT ROWID";
}

std::string sales_team_pending_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kSalesTeamPendingTable) +
         " (so_id TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID";
}

std::string sales_team_parts_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kSalesTeamPartsTable) +
         " (order_date TEXT NOT NULL, so_id TEXT NOT NULL, kind INTEGER NOT NULL, part_id TEXT NOT "
         "NULL, amount TEXT, total TEXT, bill_reference TEXT, employee_id TEXT, commission_type "
         "TEXT, PRIMARY KEY (order_date, so_id, kind, part_id)) WITHOUT ROWID";
}

// Its index: the whole (or shared) orders of a range of days, by day and id
// (the order their parts lie in), with every column the report reads of
// them.
std::string sales_team_index() {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  return "CREATE INDEX " + table + "_days ON " + table +
         " (tenant_id, whole, order_date, so_id, location_id, salesperson, total)";
}

std::string build_sales_team(bool fill = true) {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  std::string script = drop_triggers(kSalesTeamTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\nDROP TABLE IF EXISTS " +
            std::string(persistence::reporting::trading::kSalesTeamPartsTable) + ";\n" +
            sales_team_table() + ";\n" + sales_team_parts_table() + ";\n";
  const std::string pending(persistence::reporting::trading::kSalesTeamPendingTable);
  script += "DROP TABLE IF EXISTS " + pending + ";\n" + sales_team_pending_table() + ";\n";
  if (fill) script += persistence::reporting::trading::sales_team_orders_refresh("");
  script += sales_team_index() + ";\n";
  script += create_triggers(sales_team_triggers());
  return script;
}

bool sales_team_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  const std::string pending(persistence::reporting::trading::kSalesTeamPendingTable);
  return as_written(db, "table", table, sales_team_table()) &&
         as_written(db, "table", persistence::reporting::trading::kSalesTeamPartsTable,
                    sales_team_parts_table()) &&
         as_written(db, "index", table + "_days", sales_team_index()) &&
         as_written(db, "table", pending, sales_team_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + pending + " LIMIT 1") &&
         triggers_as_written(db, sales_team_triggers());
}

constexpr std::array<std::string_view, 3> kSalesTeamSources{"sales_orders", "sales_order_items",
                                                            "sales_order_bill_salesmen"};

// ---- old forms set aside --------------------------------------------------
//
// A kept table of an earlier form (its statement or an index not as this
// build writes it) is made anew. Dropping it frees every page of it and of
// its indexes in one statement: at a million lines 21 s for the recognised
// lines' 448,000 pages, as the cipher opens every file with secure delete on
// and so writes each freed page back zeroed (5 s with it off: the engine
// still reads every page to free it). In the background mode the start sets
// such a table aside instead, in its short transaction: renamed after
// kAsidePrefix and a number, the legacy way (the triggers of other tables
// that write it keep its name, and so write the new table the start makes
// under it), its own triggers dropped, and its indexes renamed after it in
// the schema (so that the new table's indexes take their names) and left as
// they are: indexes of its rows. The worker then frees it (free_aside_chunk)
// before it fills: each chunk one short write transaction deleting its
// first rows by rowid or primary key, their index entries with them, and
// dropping it once it is empty. The file stays whole throughout (an
// integrity check passes, and a backup made meanwhile restores: its
// objects are set_aside_object). A stopped worker goes on at
// the next start; a start at once drops what is left.

constexpr std::string_view kAsidePrefix = "local_kept_aside_";

std::string sql_literal(std::string_view key) {
  std::string out = "'";
  for (const char c : key) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// The tables set aside, in the order they are freed.
std::vector<std::string> aside_tables(persistence::db::Executor& db) {
  std::vector<std::string> out;
  for (const auto& row :
       db.fetch_all("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB '" +
                    std::string(kAsidePrefix) + "[0-9]*' ORDER BY length(name), name"))
    out.push_back(row.text("name"));
  return out;
}

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += c;
  }
  return out + "\"";
}

// The statement of index `index` of table `table` (as the engine stores it:
// "CREATE [UNIQUE] INDEX name ON table ...") under the name `name`; none
// when it is not of that form.
std::optional<std::string> renamed_index_sql(const std::string& sql, const std::string& table,
                                             const std::string& name) {
  const auto head = sql.find(" INDEX ");
  const auto on = sql.find(" ON " + quoted_name(table) + " ");
  if (sql.rfind("CREATE ", 0) != 0 || head == std::string::npos || on == std::string::npos ||
      on < head)
    return std::nullopt;
  return sql.substr(0, head + 7) + quoted_name(name) + sql.substr(on);
}

// Sets `table` aside, when it is there (see above). Not a virtual table
// (the order search's): its pages are those of its own tables, which only
// it may write, and the build's script drops it.
void set_aside(persistence::db::Executor& tx, std::string_view table) {
  namespace pdb = persistence::db;
  if (!exists(tx, "table", table)) return;
  if (stored_sql(tx, "table", table).value_or("").starts_with("CREATE VIRTUAL TABLE")) return;
  const auto text = [](std::string_view v) { return pdb::Value::text(std::string(v)); };
  for (const auto& row :
       tx.fetch_all("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = $1",
                    {text(table)}))
    tx.execute("DROP TRIGGER " + quoted_name(row.text("name")));
  std::int64_t next = 1;
  for (const auto& name : aside_tables(tx))
    next = std::max<std::int64_t>(next, std::stoll(name.substr(kAsidePrefix.size())) + 1);
  const std::string aside = std::string(kAsidePrefix) + std::to_string(next);
  tx.execute("PRAGMA legacy_alter_table = ON");
  try {
    tx.execute("ALTER TABLE " + quoted_name(table) + " RENAME TO " + aside);
  } catch (...) {
    tx.execute("PRAGMA legacy_alter_table = OFF");
    throw;
  }
  tx.execute("PRAGMA legacy_alter_table = OFF");
  // Its indexes, renamed after it so that the new table's take their
  // names (those the engine makes for a constraint are renamed with it).
  // They stay indexes of its rows, so the file stays whole throughout (an
  // index's pages read as a table of their own would hold the NULLs of its
  // columns as keys, which a table without rowid may not); its rows are
  // then deleted a few at a time, their index entries with them.
  std::vector<std::pair<std::string, std::string>> renamed;
  for (const auto& row :
       tx.fetch_all("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = $1 "
                    "AND sql IS NOT NULL ORDER BY name",
                    {text(aside)})) {
    const std::string index = row.text("name");
    const std::string name = aside + "_" + std::to_string(renamed.size() + 1);
    if (auto sql = renamed_index_sql(row.text("sql"), aside, name))
      renamed.emplace_back(index, std::move(*sql));
    else
      tx.execute("DROP INDEX " + quoted_name(index));
  }
  if (renamed.empty()) return;
  tx.execute("PRAGMA writable_schema = ON");
  try {
    for (std::size_t i = 0; i < renamed.size(); ++i) {
      const std::string name = aside + "_" + std::to_string(i + 1);
      tx.execute("UPDATE sqlite_master SET name = $2, sql = $3 WHERE type = 'index' AND name = $1",
                 {text(renamed[i].first), text(name), text(renamed[i].second)});
    }
  } catch (...) {
    tx.execute("PRAGMA writable_schema = RESET");
    throw;
  }
  // Off again, with the schema read anew from what was written.
  tx.execute("PRAGMA writable_schema = RESET");
}

// The longest a chunk may hold the write gate for (KeptChunkSize::limit),
// from the begin of its transaction on: a progress handler on its
// connection interrupts whatever statement runs past it, and the chunk is
// taken back whole. The commit runs under it too: the work left for the end
// of a write (the tables settled then) and what the full-text tables write
// at the commit (the order search's segments, and their merges: a chunk of
// 4,000 rows that took 43 ms spent up to 442 ms in its commit at a million
// lines); the pages written to the log are not statements and run whole.
// The limit of the chunk this thread is making, if any: read by the progress
// handler on whichever thread runs a statement. The handler stays on the
// connection once the chunk has handed it back (taking it off then would
// race with its next user), and is inert on every other thread.
struct ThreadChunkLimit {
  std::optional<std::chrono::steady_clock::time_point> until;
  std::optional<std::chrono::steady_clock::time_point> fired;
};
thread_local ThreadChunkLimit t_chunk_limit;

int check_chunk_limit(void*) {
  auto& limit = t_chunk_limit;
  if (!limit.until) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (now < *limit.until) return 0;
  if (!limit.fired) limit.fired = now;
  return 1;
}

class ChunkLimit {
 public:
  ChunkLimit(persistence::db::Transaction& tx, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return;
    persistence::db::Connection* conn = &tx.connection();
    if (auto* pooled = dynamic_cast<persistence::db::PooledConnection*>(conn))
      conn = &pooled->raw();
    sqlite_ = dynamic_cast<persistence::db::SqliteConnection*>(conn);
    if (!sqlite_) return;
    t_chunk_limit = {std::chrono::steady_clock::now() + limit, std::nullopt};
    sqlite3_progress_handler(sqlite_->handle(), kSteps, &check_chunk_limit, nullptr);
  }
  ~ChunkLimit() { lift(); }
  ChunkLimit(const ChunkLimit&) = delete;
  ChunkLimit& operator=(const ChunkLimit&) = delete;

  // Commits `tx` under the limit (see above), then lifts it.
  void commit(persistence::db::Transaction& tx) {
    settled_ = std::chrono::steady_clock::now();
    tx.commit();
    lift();
  }
  // When the chunk's commit began.
  std::chrono::steady_clock::time_point settled() const noexcept { return settled_; }
  // Whether the limit interrupted a statement, and when.
  bool overran() const noexcept { return fired().has_value(); }
  std::optional<std::chrono::steady_clock::time_point> fired() const noexcept {
    return sqlite_ ? t_chunk_limit.fired : fired_;
  }
  // Takes `tx` back after the interruption. The engine takes back the whole
  // transaction of an interrupted write itself: begun again (empty), so
  // that the transaction's own rollback ends it as any other. A commit that
  // failed has ended `tx` already (and handed its connection back).
  void take_back(persistence::db::Transaction& tx) {
    sqlite3* db = sqlite_ ? sqlite_->handle() : nullptr;
    lift();
    if (!tx.active()) return;
    if (db && sqlite3_get_autocommit(db) != 0) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    tx.rollback();
  }

 private:
  // The engine's steps between two looks at the clock: most take tens of
  // nanoseconds, but one that reads a page the file's cache does not hold
  // waits for the disk, and at 2,000 steps a chunk of the recognised lines
  // was interrupted 350-900 ms into a limit of 250 ms (a look costs about
  // 20 ns).
  static constexpr int kSteps = 100;

  // Off for this thread; what it did is kept.
  void lift() noexcept {
    if (!sqlite_) return;
    fired_ = t_chunk_limit.fired;
    t_chunk_limit = {};
    sqlite_ = nullptr;
  }

  persistence::db::SqliteConnection* sqlite_ = nullptr;
  std::chrono::steady_clock::time_point settled_;
  std::optional<std::chrono::steady_clock::time_point> fired_;
};

// Runs `work` (which commits `tx` through `limit`) and answers true, or
// answers false when `limit` interrupted it: `tx` is then rolled back.
template <class Work>
bool within(persistence::db::Transaction& tx, ChunkLimit& limit, Work&& work) {
  try {
    work();
    return true;
  } catch (const persistence::db::Error&) {
    if (!limit.overran()) throw;
    limit.take_back(tx);
    return false;
  }
}

// Frees up to `rows` rows of the first table set aside, in one write
// transaction on `pool`, dropping it once it is empty: its name, the rows
// deleted, whether it was dropped. None when nothing is set aside.
struct FreedChunk {
  std::string table;
  std::int64_t rows = 0;
  bool dropped = false;
};

void free_aside_chunk_in(persistence::db::Transaction& tx, std::int64_t rows, ChunkLimit& limit,
                         FreedChunk& out) {
  const auto aside = aside_tables(tx);
  if (aside.empty()) {
    limit.commit(tx);
    return;
  }
  out.table = aside.front();
  const std::int64_t n = std::max<std::int64_t>(rows, 1);
  out.rows = tx.fetch_one("SELECT COUNT(*) AS n FROM (SELECT 1 FROM " + out.table + " LIMIT " +
                          std::to_string(n) + ")")
                 .i64("n");
  if (out.rows < n) {
    // What is left takes no longer to free than a chunk's rows.
    tx.execute("DROP TABLE " + out.table);
    out.dropped = true;
    limit.commit(tx);
    return;
  }
  // A row is found by its rowid, or by its primary key in a table without
  // rowid (whose key columns hold no NULL).
  std::string key = "rowid";
  if (tx.fetch_optional("SELECT 1 AS wr FROM pragma_table_list WHERE schema = 'main' AND name = " +
                        sql_literal(out.table) + " AND wr = 1")) {
    key.clear();
    for (const auto& c : tx.fetch_all("SELECT name FROM pragma_table_info(" +
                                      sql_literal(out.table) + ") WHERE pk > 0 ORDER BY pk"))
      key += (key.empty() ? "" : ", ") + quoted_name(c.text("name"));
  }
  tx.execute("DELETE FROM " + out.table + " WHERE (" + key + ") IN (SELECT " + key + " FROM " +
             out.table + " LIMIT " + std::to_string(n) + ")");
  limit.commit(tx);
}

FreedChunk free_aside_chunk(persistence::db::Pool& pool, std::int64_t rows,
                            std::chrono::milliseconds limit, KeptChunk& times) {
  FreedChunk out;
  const auto asked = std::chrono::steady_clock::now();
  auto tx = pool.begin();
  const auto began = std::chrono::steady_clock::now();
  times.waited = began - asked;
  ChunkLimit bound(tx, limit);
  times.overran = !within(tx, bound, [&] { free_aside_chunk_in(tx, rows, bound, out); });
  if (times.overran) {
    times.working = *bound.fired() - began;
    times.taking_back = std::chrono::steady_clock::now() - *bound.fired();
  } else {
    times.working = bound.settled() - began;
    times.committing = std::chrono::steady_clock::now() - bound.settled();
  }
  return out;
}

// ---- kept tables filled in the background ---------------------------------
//
// Making the largest kept tables afresh at a start (after an update that
// writes their statements differently, or a tenant's change of zone) takes
// minutes on a large file, and one transaction would hold every other
// writer back meanwhile. At a start each of them is made empty instead,
// with its indexes and triggers, in one short transaction that also notes
// it as being built (kKeptBuildsTable, and its readers' tables in
// kKeptBuildingTable, so that they read the documents meanwhile:
// db::local_table_ready). From then on every write keeps it; a worker
// (build_kept_chunk) then makes the rows of the sales orders in key order,
// a few hundred orders at a time, each chunk one short write transaction
// that takes the chunk's orders' rows away and makes them again from the
// documents by the same statements the triggers run for the orders they
// note. That is right for both kinds of trigger: one that makes an order's
// rows again makes them early (its chunk makes them once more), and one
// that adds a difference to a row of an order whose chunk is not done yet
// leaves a row its chunk replaces. The tables kept by difference from the
// kept lines (order days, sale days, product months) start empty with them
// and follow every row the chunks make, so they are ready when the lines
// are. The chunk that finds no order left takes the notes away. A build
// stopped midway goes on at the next start from the last chunk done; one
// whose tables are made afresh again starts over.
//
// The kept tables of other sources are made the same way by keys of their
// own (ChunkKey): the order search by its source rows' ids, the ledger's
// entry counts and the stock month sums by the tenant and product of the
// ledger's entries, the party balances by tenant and party. Each kept row
// of those adds up rows of one key only, so a chunk that takes away the
// rows of its range of keys and makes them again from the documents, in
// one transaction, leaves them right whatever the triggers did before, as
// for the orders; ranges of keys cover the whole key space (the first from
// the start, the last to the end), so rows of keys since gone go with them.
//
// Dropping a large table frees every page of it and of its indexes, a
// minute or more at a million lines. So a table whose own statement and
// indexes are as written (only its triggers differ, a tenant's zone
// changed, an order was left noted) keeps its rows: only its triggers and
// its notes are made again, and each chunk first takes away every row of
// its range of order keys (an order deleted since has none made again).
// Its readers read the documents until its last chunk is made, as for one
// made empty.

std::string kept_builds_table() {
  return "CREATE TABLE IF NOT EXISTS " + std::string(persistence::db::kKeptBuildsTable) +
         " (build TEXT NOT NULL PRIMARY KEY, after TEXT NOT NULL, done INTEGER NOT NULL, total "
         "INTEGER NOT NULL, seconds REAL NOT NULL, finished INTEGER NOT NULL) WITHOUT ROWID";
}

std::string kept_building_table() {
  return "CREATE TABLE IF NOT EXISTS " + std::string(persistence::db::kKeptBuildingTable) +
         " (table_name TEXT NOT NULL PRIMARY KEY, build TEXT NOT NULL) WITHOUT ROWID";
}

// A range of a build's keys: after the row value `after` and up to `upto`
// (each of one quoted value per key column; none: from the first key, to
// the last).
struct KeyRange {
  std::optional<std::vector<std::string>> after;
  std::optional<std::vector<std::string>> upto;

  // The condition that `columns` (one per key column, compared as one row
  // value) are in the range.
  std::string of(std::initializer_list<std::string_view> columns) const {
    std::string row;
    for (const auto c : columns) row += (row.empty() ? "" : ", ") + std::string(c);
    if (columns.size() > 1) row = "(" + row + ")";
    const auto value = [&](const std::vector<std::string>& v) {
      std::string out;
      for (const auto& x : v) out += (out.empty() ? "" : ", ") + x;
      return v.size() > 1 ? "(" + out + ")" : out;
    };
    std::string out;
    if (after) out = row + " > " + value(*after);
    if (upto) out += (out.empty() ? "" : " AND ") + row + " <= " + value(*upto);
    return out.empty() ? "1 = 1" : out;
  }
  std::string of(std::string_view column) const { return of({column}); }
};

// The key a kept table is made in chunks of: its columns (in the rows the
// statements below give, compared in this order), the statement giving the
// keys in `from` in key order, at most $1 of them, each with the source
// rows it stands for as `lines` (what a chunk works through; a key of none
// counts as one), and the statement counting the keys there are, as `n`,
// for the progress.
struct ChunkKey {
  std::vector<std::string_view> columns;
  std::string (*keys)(const KeyRange& from);
  std::string_view total;
};

// The sales orders, with their lines.
const ChunkKey kOrderKey{
    {"id"},
    [](const KeyRange& from) {
      return "SELECT o.id, o.tenant_id, (SELECT COUNT(*) FROM sales_order_items i WHERE i.so_id = "
             "o.id) AS lines FROM sales_orders o WHERE " +
             from.of("o.id") + " ORDER BY o.id LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM sales_orders"};

// The products of the live entries of the stock ledger, per tenant, with
// their entries: the ledger's index by product read alone.
const ChunkKey kLedgerProductKey{
    {"tenant_id", "product_id"},
    [](const KeyRange& from) {
      return "SELECT tenant_id, product_id, COUNT(*) AS lines FROM inventory_ledger WHERE "
             "deleted_at IS NULL AND " +
             from.of({"tenant_id", "product_id"}) +
             " GROUP BY tenant_id, product_id ORDER BY tenant_id, product_id LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM (SELECT DISTINCT tenant_id, product_id FROM inventory_ledger WHERE "
    "deleted_at IS NULL)"};

// A kept table made in chunks of its key: its name (the first of the tables
// its readers ask for), those tables, its key, whether its tables and
// indexes are as written, the script making it empty, the script making
// only its triggers and notes again, and the script making the rows of
// `range` again (given the keys found in it, `keys`, and their tenants,
// `tenants`, each a list of quoted values, when the key rows have those
// columns: the last key column, and tenant_id). Whatever a kept row adds up
// comes from source rows of the same key: so a chunk that takes its range's
// rows away and makes them again from the documents, in one transaction,
// leaves them right, whatever the triggers did to them before.
struct ChunkedBuild {
  std::string_view build;
  std::vector<std::string_view> tables;
  const ChunkKey& key;
  bool (*shaped)(persistence::db::Executor& db);
  std::string (*empty)();
  std::string (*refill)();
  std::string (*chunk)(const std::string& tenants, const std::string& keys, const KeyRange& range);
};

bool recognized_sales_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  for (const auto* index :
       {"_order", "_days", "_customers", "_pnl_days", "_branch_days", "_branch_products"})
    if (!exists(db, "index", table + index)) return false;
  return as_written(db, "table", table, recognized_sales_table()) &&
         stored_sql(db, "index", table + "_customers").value_or("").find(" pnl_revenue,") !=
             std::string::npos &&
         stored_sql(db, "index", table + "_branch_products").value_or("").find(" pnl_cogs)") !=
             std::string::npos;
}

std::string refill_recognized_sales() {
  namespace rt = persistence::reporting::trading;
  const std::string stale(rt::kRecognizedSalesStaleTable);
  const std::string pending(rt::kRecognizedSalesPendingTable);
  const std::string noted(rt::kRecognizedSalesPendingLinesTable);
  return drop_triggers(kRecognizedSalesTriggers) + "DROP TABLE IF EXISTS " + stale + ";\n" +
         stale_table(stale) + ";\nDROP TABLE IF EXISTS " + pending + ";\n" +
         recognized_sales_pending_table() + ";\nDROP TABLE IF EXISTS " + noted + ";\n" +
         recognized_sales_pending_lines_table() + ";\n" +
         create_triggers(recognized_sales_triggers());
}

bool booked_spans_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::pnl::kBookedSpansTable);
  for (const auto* index : {"_order", "_reach", "_branch_reach"})
    if (!exists(db, "index", table + index)) return false;
  return as_written(db, "table", table, booked_spans_table()) &&
         as_written(db, "table", persistence::reporting::pnl::kBookedOpenDaysTable,
                    booked_open_days_table());
}

std::string refill_booked_spans() {
  namespace pnl = persistence::reporting::pnl;
  const std::string stale(pnl::kBookedSpansStaleTable);
  const std::string pending(pnl::kBookedSpansPendingTable);
  const std::string days(pnl::kBookedOpenDaysPendingTable);
  return drop_triggers(kBookedSpanTriggers) + "DROP TABLE IF EXISTS " + stale + ";\n" +
         stale_table(stale) + ";\nDROP TABLE IF EXISTS " + pending + ";\n" +
         booked_spans_pending_table() + ";\nDROP TABLE IF EXISTS " + days + ";\n" +
         booked_open_days_pending_table() + ";\n" + create_triggers(booked_span_triggers());
}

bool sales_team_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  return as_written(db, "table", table, sales_team_table()) &&
         as_written(db, "table", persistence::reporting::trading::kSalesTeamPartsTable,
                    sales_team_parts_table()) &&
         as_written(db, "index", table + "_days", sales_team_index());
}

std::string refill_sales_team() {
  const std::string pending(persistence::reporting::trading::kSalesTeamPendingTable);
  return drop_triggers(kSalesTeamTriggers) + "DROP TABLE IF EXISTS " + pending + ";\n" +
         sales_team_pending_table() + ";\n" + create_triggers(sales_team_triggers());
}

bool paid_amounts_shaped(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kSalesOrderPaidTable);
}

std::string refill_paid_amounts() {
  return drop_triggers(kPaidTriggers) + drop_triggers(kOldPaidTriggers) +
         create_triggers(paid_triggers());
}

bool booked_lines_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  return as_written(db, "table", table, booked_line_table()) &&
         exists(db, "index", table + "_product");
}

std::string refill_booked_lines() {
  return drop_triggers(kBookedLineTriggers) + create_triggers(booked_line_triggers());
}

// The parts of `range` over (tenant_id, `column`), each a condition on
// those columns (of the row `row`, "" for none) that an index on them reads
// as one range: one for each tenant the range cuts (`tenant` quoted), and
// one for the whole tenants between them (no `tenant`).
struct TenantPart {
  std::optional<std::string> tenant;
  std::string where;
};

std::vector<TenantPart> tenant_parts(const KeyRange& range, std::string_view column,
                                     std::string_view row = "") {
  const std::string r = row.empty() ? std::string() : std::string(row) + ".";
  const std::string tenant = r + "tenant_id";
  const std::string c = r + std::string(column);
  const auto& a = range.after;
  const auto& b = range.upto;
  const auto of = [&](const std::string& t, const std::string& cut) {
    return TenantPart{t, tenant + " = " + t + " AND " + cut};
  };
  if (a && b && a->at(0) == b->at(0))
    return {of(a->at(0), c + " > " + a->at(1) + " AND " + c + " <= " + b->at(1))};
  std::vector<TenantPart> out;
  if (a) out.push_back(of(a->at(0), c + " > " + a->at(1)));
  std::string whole;
  if (a) whole = tenant + " > " + a->at(0);
  if (b) whole += (whole.empty() ? "" : " AND ") + tenant + " < " + b->at(0);
  out.push_back({std::nullopt, whole.empty() ? "1 = 1" : whole});
  if (b) out.push_back(of(b->at(0), c + " <= " + b->at(1)));
  return out;
}

// The rows of `table` (keyed by tenant_id, `between`, `column`, ...) in
// `range` (over tenant_id and `column`) taken away: those of a tenant the
// range cuts through each of its `between` values (found one seek at a
// time), so that each is a few ranges of the table's key.
std::string delete_tenant_keyed(std::string_view table, std::string_view between,
                                std::string_view column, const KeyRange& range) {
  const std::string t(table);
  const std::string v(between);
  std::string out;
  for (const auto& part : tenant_parts(range, column)) {
    if (!part.tenant) {
      out += "  DELETE FROM " + t + " WHERE " + part.where + ";\n";
      continue;
    }
    const std::string mine = "tenant_id = " + *part.tenant;
    out += "  DELETE FROM " + t + " WHERE " + v +
           " IN (WITH RECURSIVE v(x) AS (SELECT (SELECT MIN(" + v + ") FROM " + t + " WHERE " +
           mine + ") UNION ALL SELECT (SELECT MIN(" + v + ") FROM " + t + " WHERE " + mine +
           " AND " + v +
           " > v.x) FROM v WHERE v.x IS NOT NULL) SELECT x FROM v WHERE x IS NOT NULL) AND " +
           part.where + ";\n";
  }
  return out;
}

std::string delete_tenant_products(std::string_view table, std::string_view between,
                                   const KeyRange& range) {
  return delete_tenant_keyed(table, between, "product_id", range);
}

// The customers and suppliers, per tenant, with their orders and money
// movements.
const ChunkKey kPartyKey{
    {"tenant_id", "party_id"},
    [](const KeyRange& from) {
      const std::string range = from.of({"tenant_id", "id"});
      return "SELECT tenant_id, party_id, (SELECT COUNT(*) FROM sales_orders o WHERE o.tenant_id "
             "= p.tenant_id AND o.customer_id = p.party_id) + (SELECT COUNT(*) FROM "
             "purchase_orders o WHERE o.tenant_id = p.tenant_id AND o.supplier_id = p.party_id) + "
             "(SELECT COUNT(*) FROM transactions t WHERE t.tenant_id = p.tenant_id AND "
             "t.party_type IN ('customer', 'supplier') AND t.party_id = p.party_id) AS lines FROM "
             "(SELECT tenant_id, id AS party_id FROM customers WHERE " +
             range + " UNION SELECT tenant_id, id FROM suppliers WHERE " + range +
             " ORDER BY 1, 2 LIMIT $1) p";
    },
    "SELECT (SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM suppliers) AS n"};

bool party_balances_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::trading::kPartyBalancesTable, party_balances_table());
}

std::string refill_party_balances() {
  return drop_triggers(balance_triggers()) + create_triggers(balance_triggers());
}

// The balances of the parties of `range` added up again from their rows
// (of a transaction, only a customer's or a supplier's count), each tenant
// the range cuts read through the sources' party indexes.
std::string party_balances_chunk(const KeyRange& range) {
  std::string out = delete_tenant_keyed(persistence::trading::kPartyBalancesTable, "party_type",
                                        "party_id", range);
  for (const auto& s : kBalanceSources) {
    const bool typed = std::string_view(s.table) == "transactions";
    for (const auto& part : tenant_parts(range, s.party)) {
      std::string where = part.where;
      if (typed && part.tenant)
        where = "tenant_id = " + *part.tenant + " AND party_type IN ('customer', 'supplier') AND " +
                where.substr(where.find(" AND ") + 5);
      out += balance_add(
          s, "r", "1", " FROM (SELECT * FROM " + std::string(s.table) + " WHERE " + where + ") r");
    }
  }
  return out;
}

bool order_search_shaped(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kOrderSearchTable) &&
         as_written(db, "table", persistence::trading::kOrderSearchKeys,
                    order_search_keys_table()) &&
         as_written(db, "index", std::string(persistence::trading::kOrderSearchKeys) + "_source",
                    order_search_keys_index());
}

std::string refill_order_search() {
  return drop_triggers(order_search_triggers()) + create_triggers(order_search_triggers());
}

// The rows of the order search's sources, by id (the same id in two of them
// is one key).
const ChunkKey kOrderSearchKey{
    {"id"},
    [](const KeyRange& from) {
      std::string sql;
      for (const auto& s : persistence::trading::kOrderSearchSources)
        sql += (sql.empty() ? "" : " UNION ") +
               ("SELECT id, 1 AS lines FROM " + std::string(s.table) + " WHERE " + from.of("id"));
      return sql + " ORDER BY 1 LIMIT $1";
    },
    [] {
      static const std::string sql = [] {
        std::string out = "SELECT 0";
        for (const auto& s : persistence::trading::kOrderSearchSources)
          out += " + (SELECT COUNT(*) FROM " + std::string(s.table) + ")";
        return out + " AS n";
      }();
      return std::string_view(sql);
    }()};

bool ledger_counts_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::inventory::kLedgerMonthCountsTable,
                    ledger_counts_table()) &&
         !exists(db, "table", persistence::inventory::kLedgerDayCountsTable);
}

std::string refill_ledger_counts() {
  return drop_triggers(ledger_count_triggers()) + create_triggers(ledger_count_triggers());
}

// The counts of the products of `range`, made again from their live
// entries: each location's and all locations' together (where the triggers
// add an entry to both, the same sums), in one pass of the entries.
std::string ledger_counts_chunk(const KeyRange& range) {
  const std::string months(persistence::inventory::kLedgerMonthCountsTable);
  const std::string sums = ledger_day_sums();
  return delete_tenant_products(months, "location_id", range) + "  INSERT INTO " + months +
         " (tenant_id, location_id, product_id, month, quantity, n" + ledger_day_columns() +
         ") SELECT tenant_id, place, product_id, month, quantity, COUNT(*)" + sums +
         " FROM (SELECT l.tenant_id, CASE WHEN w.whole THEN '' ELSE l.location_id END AS place, "
         "l.product_id, " +
         ledger_month_key("l") + " AS month, l.quantity, " + ledger_day_number("l") +
         " AS day FROM inventory_ledger l CROSS JOIN (SELECT 0 AS whole UNION ALL SELECT 1) w "
         "WHERE l.deleted_at IS NULL AND " +
         range.of({"l.tenant_id", "l.product_id"}) + ") GROUP BY 1, 2, 3, 4, 5;\n";
}

bool stock_month_sums_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::reporting::stock::kStockMonthSumsTable,
                    stock_month_table()) &&
         exists(db, "index", kStockMonthOddIndex);
}

std::string refill_stock_month_sums() {
  return drop_triggers(stock_month_triggers()) + create_triggers(stock_month_triggers());
}

// The days of the kept lines, per tenant, with their lines: the lines'
// index by day read alone.
const ChunkKey kLineDayKey{
    {"tenant_id", "day"},
    [](const KeyRange& from) {
      const std::string lines(persistence::reporting::trading::kRecognizedSalesTable);
      return "SELECT tenant_id, day, COUNT(*) AS lines FROM " + lines + " INDEXED BY " + lines +
             "_pnl_days WHERE tenant_id IS NOT NULL AND day IS NOT NULL AND " +
             from.of({"tenant_id", "day"}) +
             " GROUP BY tenant_id, day ORDER BY tenant_id, day LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM (SELECT DISTINCT tenant_id, day FROM local_recognized_sales "
    "INDEXED BY local_recognized_sales_pnl_days WHERE tenant_id IS NOT NULL AND day IS NOT NULL)"};

// The products of the kept lines, per tenant, with their lines (a month
// holds too many lines for a chunk): the lines' index by product read
// alone.
const ChunkKey kLineProductKey{
    {"tenant_id", "product_id"},
    [](const KeyRange& from) {
      const std::string lines(persistence::reporting::trading::kRecognizedSalesTable);
      return "SELECT tenant_id, product_id, COUNT(*) AS lines FROM " + lines + " INDEXED BY " +
             lines +
             "_branch_products WHERE tenant_id IS NOT NULL AND product_id IS NOT NULL AND " +
             from.of({"tenant_id", "product_id"}) +
             " GROUP BY tenant_id, product_id ORDER BY tenant_id, product_id LIMIT $1";
    },
    "SELECT COUNT(*) AS n FROM (SELECT DISTINCT tenant_id, product_id FROM "
    "local_recognized_sales INDEXED BY local_recognized_sales_branch_products WHERE tenant_id IS "
    "NOT NULL AND product_id IS NOT NULL)"};

const std::vector<ChunkedBuild>& chunked_builds() {
  namespace rt = persistence::reporting::trading;
  namespace pnl = persistence::reporting::pnl;
  static const std::vector<ChunkedBuild> builds{
      {persistence::trading::kOrderSearchTable,
       {persistence::trading::kOrderSearchTable, persistence::trading::kOrderSearchKeys},
       kOrderSearchKey,
       order_search_shaped,
       [] { return build_order_search(false); },
       refill_order_search,
       [](const std::string&, const std::string&, const KeyRange& range) {
         const std::string keys(persistence::trading::kOrderSearchKeys);
         return "  DELETE FROM " + std::string(persistence::trading::kOrderSearchTable) +
                " WHERE rowid IN (SELECT key FROM " + keys + " WHERE " + range.of("source_id") +
                ");\n  DELETE FROM " + keys + " WHERE " + range.of("source_id") + ";\n" +
                order_search_rows(range.of("t.id"));
       }},
      {persistence::inventory::kLedgerMonthCountsTable,
       {persistence::inventory::kLedgerMonthCountsTable},
       kLedgerProductKey,
       ledger_counts_shaped,
       [] { return build_ledger_counts(false); },
       refill_ledger_counts,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return ledger_counts_chunk(range);
       }},
      {persistence::reporting::stock::kStockMonthSumsTable,
       {persistence::reporting::stock::kStockMonthSumsTable},
       kLedgerProductKey,
       stock_month_sums_shaped,
       [] { return build_stock_month_sums(false); },
       refill_stock_month_sums,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return delete_tenant_products(persistence::reporting::stock::kStockMonthSumsTable, "month",
                                       range) +
                stock_month_add(
                    "r", " FROM inventory_ledger r",
                    " AND " + range.of({"r.tenant_id", "r.product_id"}) + " ORDER BY 1, 4, 2, 3");
       }},
      {persistence::trading::kPartyBalancesTable,
       {persistence::trading::kPartyBalancesTable},
       kPartyKey,
       party_balances_shaped,
       [] { return build_party_balances(false); },
       refill_party_balances,
       [](const std::string&, const std::string&, const KeyRange& range) {
         return party_balances_chunk(range);
       }},
      {rt::kRecognizedSalesTable,
       {rt::kRecognizedSalesTable, rt::kRecognizedOrderDaysTable, pnl::kSaleDaysTable,
        rt::kRecognizedProductMonthsTable},
       kOrderKey,
       recognized_sales_shaped,
       [] { return build_recognized_sales(false); },
       refill_recognized_sales,
       [](const std::string& tenants, const std::string& orders, const KeyRange& range) {
         return "  DELETE FROM " + std::string(rt::kRecognizedSalesTable) + " WHERE " +
                range.of("so_id") + ";\n" + rt::recognized_sales_refresh(tenants, orders);
       }},
      // Made alone (the kept lines as they are): each chunk adds up the
      // kept lines of its range of orders again, whatever the triggers on
      // the lines did to its rows before.
      {rt::kRecognizedOrderDaysTable,
       {rt::kRecognizedOrderDaysTable},
       kOrderKey,
       [](persistence::db::Executor&) { return false; },
       [] { return build_order_days(false); },
       [] { return build_order_days(false); },
       [](const std::string&, const std::string&, const KeyRange& range) {
         return "  DELETE FROM " + std::string(rt::kRecognizedOrderDaysTable) + " WHERE " +
                range.of("so_id") + ";\n" + order_days_rows(range.of("so_id"));
       }},
      // The same for the days' sums, in chunks of days...
      {pnl::kSaleDaysTable,
       {pnl::kSaleDaysTable},
       kLineDayKey,
       [](persistence::db::Executor&) { return false; },
       [] { return build_sale_days(false); },
       [] { return build_sale_days(false); },
       [](const std::string&, const std::string&, const KeyRange& range) {
         return "  DELETE FROM " + std::string(pnl::kSaleDaysTable) + " WHERE " +
                range.of({"tenant_id", "day"}) + ";\n" +
                pnl::sale_days_refresh(range.of({"k.tenant_id", "k.day"}));
       }},
      // ... and the products' months, in chunks of products. A line of no
      // tenant, day or product is kept under "" for it: made again with
      // the last range.
      {rt::kRecognizedProductMonthsTable,
       {rt::kRecognizedProductMonthsTable},
       kLineProductKey,
       [](persistence::db::Executor&) { return false; },
       [] { return build_product_months(false); },
       [] { return build_product_months(false); },
       [](const std::string&, const std::string&, const KeyRange& range) {
         const std::string table(rt::kRecognizedProductMonthsTable);
         std::string out =
             "  DELETE FROM " + table + " WHERE " + range.of({"tenant_id", "product_id"}) + ";\n" +
             product_months_rows(
                 "tenant_id IS NOT NULL AND product_id IS NOT NULL AND day IS NOT NULL AND " +
                 range.of({"tenant_id", "product_id"}));
         if (!range.upto)
           out += "  DELETE FROM " + table +
                  " WHERE tenant_id = '' OR month = '' OR product_id = '';\n" +
                  product_months_rows("tenant_id IS NULL OR day IS NULL OR product_id IS NULL");
         return out;
       }},
      {pnl::kBookedSpansTable,
       {pnl::kBookedSpansTable, pnl::kBookedOpenDaysTable},
       kOrderKey,
       booked_spans_shaped,
       [] { return build_booked_spans(false); },
       refill_booked_spans,
       [](const std::string& tenants, const std::string& orders, const KeyRange& range) {
         // The spans' open days are noted by their triggers and added up
         // again at the commit.
         return "  DELETE FROM " + std::string(pnl::kBookedSpansTable) + " WHERE " +
                range.of("so_id") + ";\n" + pnl::booked_spans_refresh(tenants, orders);
       }},
      {rt::kSalesTeamOrdersTable,
       {rt::kSalesTeamOrdersTable},
       kOrderKey,
       sales_team_shaped,
       [] { return build_sales_team(false); },
       refill_sales_team,
       [](const std::string&, const std::string& orders, const KeyRange& range) {
         const std::string table(rt::kSalesTeamOrdersTable);
         return "  DELETE FROM " + std::string(rt::kSalesTeamPartsTable) +
                " WHERE (order_date, so_id) IN (SELECT order_date, so_id FROM " + table +
                " WHERE " + range.of("so_id") + ");\n  DELETE FROM " + table + " WHERE " +
                range.of("so_id") + ";\n" + rt::sales_team_orders_refresh(orders);
       }},
      {persistence::trading::kSalesOrderPaidTable,
       {persistence::trading::kSalesOrderPaidTable},
       kOrderKey,
       paid_amounts_shaped,
       [] { return build_paid_amounts(false); },
       refill_paid_amounts,
       [](const std::string&, const std::string& orders, const KeyRange& range) {
         return "  DELETE FROM " + std::string(persistence::trading::kSalesOrderPaidTable) +
                " WHERE " + range.of("order_id") + ";\n" + paid_refresh(orders);
       }},
      {rt::kBookedLinesTable,
       {rt::kBookedLinesTable},
       kOrderKey,
       booked_lines_shaped,
       [] { return build_booked_lines(false); },
       refill_booked_lines,
       // Its rows are found by their lines (it has no index by order).
       [](const std::string&, const std::string& orders, const KeyRange&) {
         return booked_line_drop("item_id IN (SELECT id FROM sales_order_items WHERE so_id IN (" +
                                 orders + "))") +
                booked_line_rows("i.so_id IN (" + orders + ")");
       }},
  };
  return builds;
}

const ChunkedBuild& chunked_build(std::string_view name) {
  for (const auto& b : chunked_builds())
    if (b.build == name) return b;
  throw std::logic_error("no kept table is built in chunks as " + std::string(name));
}

bool building(persistence::db::Executor& db, std::string_view build) {
  return db
      .fetch_optional("SELECT 1 AS building FROM " +
                          std::string(persistence::db::kKeptBuildsTable) +
                          " WHERE build = $1 AND finished = 0",
                      {persistence::db::Value::text(std::string(build))})
      .has_value();
}

// Notes `b` as being built from its first key on.
void note_building(persistence::db::Executor& db, const ChunkedBuild& b) {
  namespace pdb = persistence::db;
  const std::string build(b.build);
  db.execute(
      "INSERT OR REPLACE INTO " + std::string(pdb::kKeptBuildsTable) +
          " (build, after, done, total, seconds, finished) SELECT $1, '', 0, n, 0, 0 FROM (" +
          std::string(b.key.total) + ")",
      {pdb::Value::text(build)});
  for (const auto table : b.tables)
    db.execute("INSERT OR REPLACE INTO " + std::string(pdb::kKeptBuildingTable) +
                   " (table_name, build) VALUES ($1, $2)",
               {pdb::Value::text(std::string(table)), pdb::Value::text(build)});
}

// Takes the notes of `build` away: its tables are ready. Its row stays,
// finished, while another build goes on (the progress counts it), and the
// last build to finish takes every row away.
void note_built(persistence::db::Executor& db, std::string_view build) {
  namespace pdb = persistence::db;
  const auto key = pdb::Value::text(std::string(build));
  const std::string builds(pdb::kKeptBuildsTable);
  db.execute("DELETE FROM " + std::string(pdb::kKeptBuildingTable) + " WHERE build = $1", {key});
  db.execute("UPDATE " + builds + " SET finished = 1, done = MAX(done, total) WHERE build = $1",
             {key});
  if (!db.fetch_optional("SELECT 1 AS left FROM " + builds + " WHERE finished = 0"))
    db.execute("DELETE FROM " + builds);
}

// A kept table built in chunks: at once, as keep does (and one left being
// built in the background made afresh now, its notes taken away), or, in
// the background, made empty and noted when it is not complete.
template <class Complete, class Build>
void keep_chunked(persistence::db::Executor& db, std::span<const std::string_view> tables,
                  Complete complete, Build build, std::string_view name, KeptBuilds builds) {
  if (!tables_exist(db, tables)) return;
  const ChunkedBuild& b = chunked_build(name);
  if (builds == KeptBuilds::at_once) {
    if (complete(db) && !building(db, name)) return;
    atomically(db, [&](persistence::db::Executor& tx) {
      if (complete(tx) && !building(tx, name)) return;
      tx.run_script(build());
      note_built(tx, name);
    });
    return;
  }
  if (complete(db)) return;
  atomically(db, [&](persistence::db::Executor& tx) {
    if (complete(tx)) return;
    if (b.shaped(tx)) {
      tx.run_script(b.refill());
    } else {
      for (const auto table : b.tables) set_aside(tx, table);
      if (b.build == persistence::reporting::trading::kSalesTeamOrdersTable)
        set_aside(tx, persistence::reporting::trading::kSalesTeamPartsTable);
      tx.run_script(b.empty());
    }
    note_building(tx, b);
  });
}

// A table kept from the kept lines by difference (a dependant of theirs):
// as keep_chunked, but at once while the kept lines are empty (made empty
// at this start, with it): made from none, that costs nothing.
template <class Complete, class Build>
void keep_from_lines(persistence::db::Executor& db, Complete complete, Build build,
                     std::string_view name, KeptBuilds builds) {
  if (!tables_exist(db, kOrderDaysSources)) return;
  const bool none = !db.fetch_optional(
      "SELECT 1 AS kept FROM " +
      std::string(persistence::reporting::trading::kRecognizedSalesTable) + " LIMIT 1");
  keep_chunked(db, kOrderDaysSources, complete, build, name, none ? KeptBuilds::at_once : builds);
}

}  // namespace

bool kept_tables_stale(persistence::db::Executor& db) {
  for (const std::string_view stale : {persistence::reporting::pnl::kBookedSpansStaleTable,
                                       persistence::reporting::trading::kRecognizedSalesStaleTable})
    if (exists(db, "table", stale) &&
        db.fetch_optional("SELECT 1 AS stale FROM " + std::string(stale) + " LIMIT 1"))
      return true;
  return false;
}

std::span<const std::string_view> desktop_index_statements() {
  return kStatements;
}

bool set_aside_object(std::string_view name) {
  if (!name.starts_with(kAsidePrefix)) return false;
  const auto rest = name.substr(kAsidePrefix.size());
  return !rest.empty() && rest.front() >= '0' && rest.front() <= '9' &&
         rest.find_first_not_of("0123456789_") == std::string_view::npos;
}

void create_desktop_indexes(persistence::db::Executor& db, KeptBuilds builds) {
  for (const auto& index : kIndexes) {
    // A schema without the table (a partial list of migrations) gets no index.
    if (exists(db, "table", index.table)) db.execute(index.sql);
  }
  if (exists(db, "table", "product_uom_profile"))
    db.execute(persistence::catalog::profile_unit_ids_index_sql());
  // The kept tables, each after those it is made from.
  keep(db, kSearchSources, search_index_complete, [] { return kBuildSearchIndex; });
  db.execute(kept_builds_table());
  db.execute(kept_building_table());
  if (builds == KeptBuilds::at_once && !aside_tables(db).empty())
    atomically(db, [&](persistence::db::Executor& tx) {
      for (const auto& table : aside_tables(tx)) tx.execute("DROP TABLE " + table);
    });
  const auto at_once = [](auto build) { return [build] { return build(true); }; };
  keep_chunked(db, kOrderSearchTables, order_search_complete, at_once(build_order_search),
               persistence::trading::kOrderSearchTable, builds);
  keep_chunked(db, kPaidSources, paid_amounts_complete, at_once(build_paid_amounts),
               persistence::trading::kSalesOrderPaidTable, builds);
  keep(db, kLedgerSources, inbound_costs_complete, [] { return kBuildInboundCosts; });
  keep_chunked(db, kLedgerSources, ledger_counts_complete, at_once(build_ledger_counts),
               persistence::inventory::kLedgerMonthCountsTable, builds);
  keep_chunked(db, kBalanceTables, party_balances_complete, at_once(build_party_balances),
               persistence::trading::kPartyBalancesTable, builds);
  keep_chunked(db, kLedgerSources, stock_month_sums_complete, at_once(build_stock_month_sums),
               persistence::reporting::stock::kStockMonthSumsTable, builds);
  create_bill_shift(db);
  keep_chunked(db, kRecognizedSalesSources, recognized_sales_complete,
               at_once(build_recognized_sales),
               persistence::reporting::trading::kRecognizedSalesTable, builds);
  keep_from_lines(db, order_days_complete, at_once(build_order_days),
                  persistence::reporting::trading::kRecognizedOrderDaysTable, builds);
  keep_from_lines(db, sale_days_complete, at_once(build_sale_days),
                  persistence::reporting::pnl::kSaleDaysTable, builds);
  // Made empty in the background, the product months leave the index of
  // the kept lines they come with as it is: made again here when it is not
  // as written.
  if (builds == KeptBuilds::in_background && tables_exist(db, kOrderDaysSources) &&
      !as_written(db, "index", persistence::reporting::trading::kRecognizedSalesSharedIndex,
                  shared_lines_index()))
    atomically(db, [](persistence::db::Executor& tx) {
      tx.run_script("DROP INDEX IF EXISTS " +
                    std::string(persistence::reporting::trading::kRecognizedSalesSharedIndex) +
                    ";\n" + shared_lines_index() + ";\n");
    });
  keep_from_lines(db, product_months_complete, at_once(build_product_months),
                  persistence::reporting::trading::kRecognizedProductMonthsTable, builds);
  keep_chunked(db, kOrderLineSources, booked_lines_complete, at_once(build_booked_lines),
               persistence::reporting::trading::kBookedLinesTable, builds);
  keep_chunked(db, kBookedSpanSources, booked_spans_complete, at_once(build_booked_spans),
               persistence::reporting::pnl::kBookedSpansTable, builds);
  keep_chunked(db, kSalesTeamSources, sales_team_complete, at_once(build_sales_team),
               persistence::reporting::trading::kSalesTeamOrdersTable, builds);
}

std::vector<KeptBuild> kept_builds(persistence::db::Executor& db) {
  std::vector<KeptBuild> out;
  if (!exists(db, "table", persistence::db::kKeptBuildsTable)) return out;
  const auto rows = db.fetch_all("SELECT build, done, total, seconds, finished FROM " +
                                 std::string(persistence::db::kKeptBuildsTable));
  for (const auto& b : chunked_builds()) {
    for (const auto& row : rows) {
      if (row.text("build") != b.build) continue;
      out.push_back({std::string(b.build), row.i64("done"), row.i64("total"), row.real("seconds"),
                     row.i64("finished") != 0});
    }
  }
  return out;
}

namespace {

// The quoted values of a key where a build left off (`after` as stored:
// the key's one value, or the JSON array of its values; empty, from the
// first key, for a key of more than one column).
std::optional<std::vector<std::string>> stored_key(persistence::db::Executor& db,
                                                   const ChunkKey& key, const std::string& after) {
  if (key.columns.size() == 1) return std::vector<std::string>{sql_literal(after)};
  if (after.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& row : db.fetch_all("SELECT value FROM json_each($1) ORDER BY key",
                                      {persistence::db::Value::text(after)}))
    out.push_back(sql_literal(row.text("value")));
  return out;
}

// A key row's key as stored, and as quoted values.
std::string key_to_store(persistence::db::Executor& db, const ChunkKey& key,
                         const persistence::db::Row& row) {
  if (key.columns.size() == 1) return row.text(key.columns.front());
  std::string array;
  persistence::db::Values values;
  for (const auto column : key.columns) {
    values.push_back(persistence::db::Value::text(row.text(column)));
    array += (array.empty() ? "$" : ", $") + std::to_string(values.size());
  }
  return db.fetch_one("SELECT json_array(" + array + ") AS k", values).text("k");
}

std::vector<std::string> quoted_key(const ChunkKey& key, const persistence::db::Row& row) {
  std::vector<std::string> out;
  for (const auto column : key.columns) out.push_back(sql_literal(row.text(column)));
  return out;
}

// The keys a chunk takes in `from`, in key order, as many as `size` holds,
// and whether they are the last there are: read in batches that grow, so
// a chunk of a few keys of many lines reads no more than a few of them, up
// to kKeyBatch keys (keys of few lines followed by keys of many, as the
// days of a young business before those of a busy one, would otherwise
// have a batch count hundreds of thousands of lines the chunk never takes).
constexpr std::int64_t kKeyBatch = 64;

struct ChunkKeys {
  std::vector<persistence::db::Row> keys;
  std::int64_t lines = 0;
  bool last = false;
};

ChunkKeys chunk_keys(persistence::db::Executor& db, const ChunkKey& key, KeyRange from,
                     KeptChunkSize size) {
  namespace pdb = persistence::db;
  ChunkKeys out;
  std::int64_t batch = 16;
  for (;;) {
    const auto rows = db.fetch_all(key.keys(from), {pdb::Value::i64(batch)});
    for (const auto& row : rows) {
      const std::int64_t lines = std::max<std::int64_t>(row.i64("lines"), 1);
      if (!out.keys.empty() && (out.lines + lines > size.lines ||
                                static_cast<std::int64_t>(out.keys.size()) >= size.orders))
        return out;
      out.keys.push_back(row);
      out.lines += lines;
    }
    if (static_cast<std::int64_t>(rows.size()) < batch) {
      out.last = true;
      return out;
    }
    from.after = quoted_key(key, rows.back());
    batch = std::min<std::int64_t>(batch * 4, kKeyBatch);
  }
}

// The rows of the next keys of `b` as many as `size` holds, in `tx`, and
// its commit (build_kept_chunk).
void fill_kept_chunk(persistence::db::Transaction& tx, const ChunkedBuild& b, KeptChunkSize size,
                     ChunkLimit& limit, std::chrono::steady_clock::time_point started,
                     KeptChunk& out) {
  namespace pdb = persistence::db;
  // Read again under the write lock: another connection may have gone on.
  const auto state = tx.fetch_optional("SELECT after FROM " + std::string(pdb::kKeptBuildsTable) +
                                           " WHERE build = $1 AND finished = 0",
                                       {pdb::Value::text(out.build)});
  if (!state) {
    limit.commit(tx);
    return;
  }
  KeyRange range{stored_key(tx, b.key, state->text("after")), std::nullopt};
  const auto taken = chunk_keys(tx, b.key, range, size);
  const auto& keys = taken.keys;
  std::string ids;
  std::string tenants;
  std::vector<std::string> seen;
  for (const auto& key : keys) {
    ids += (ids.empty() ? "" : ", ") + sql_literal(key.text(b.key.columns.back()));
    if (!key.has_column("tenant_id")) continue;
    const std::string tenant = key.text("tenant_id");
    if (std::find(seen.begin(), seen.end(), tenant) == seen.end()) {
      tenants += (tenants.empty() ? "" : ", ") + sql_literal(tenant);
      seen.push_back(tenant);
    }
  }
  out.orders = static_cast<std::int64_t>(keys.size());
  out.lines = taken.lines;
  if (!taken.last) range.upto = quoted_key(b.key, keys.back());
  if (!keys.empty() || !range.upto)
    tx.run_script(b.chunk(tenants.empty() ? "NULL" : tenants, ids.empty() ? "NULL" : ids, range));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (taken.last) {
    note_built(tx, b.build);
    out.finished = true;
  } else {
    tx.execute("UPDATE " + std::string(pdb::kKeptBuildsTable) +
                   " SET after = $2, done = done + $3, seconds = seconds + $4 WHERE build = $1",
               {pdb::Value::text(out.build), pdb::Value::text(key_to_store(tx, b.key, keys.back())),
                pdb::Value::i64(out.orders), pdb::Value::real(seconds)});
  }
  limit.commit(tx);
}

}  // namespace

std::string next_kept_chunk(persistence::db::Executor& db) {
  if (const auto aside = aside_tables(db); !aside.empty()) return aside.front();
  for (const auto& b : kept_builds(db))
    if (!b.finished) return b.table;
  return {};
}

KeptChunk build_kept_chunk(persistence::db::Pool& pool, KeptChunkSize size) {
  if (const auto aside = aside_tables(pool); !aside.empty()) {
    KeptChunk times;
    const auto freed = free_aside_chunk(pool, size.lines, size.limit, times);
    // One interrupted before it named its table goes on with the same one.
    if (!freed.table.empty() || times.overran)
      return {.build = freed.table.empty() ? aside.front() : freed.table,
              .lines = freed.rows,
              .finished = freed.dropped && !times.overran,
              .more = true,
              .freeing = true,
              .overran = times.overran,
              .waited = times.waited,
              .committing = times.committing,
              .working = times.working,
              .taking_back = times.taking_back};
  }
  const auto builds = kept_builds(pool);
  const auto first =
      std::find_if(builds.begin(), builds.end(), [](const KeptBuild& k) { return !k.finished; });
  if (first == builds.end()) return {};
  const ChunkedBuild& b = chunked_build(first->table);
  const auto started = std::chrono::steady_clock::now();
  KeptChunk out;
  out.build = std::string(b.build);
  auto tx = pool.begin();
  const auto began = std::chrono::steady_clock::now();
  out.waited = began - started;
  ChunkLimit limit(tx, size.limit);
  if (!within(tx, limit, [&] { fill_kept_chunk(tx, b, size, limit, started, out); })) {
    out.finished = false;
    out.overran = true;
    out.more = true;
    out.working = *limit.fired() - began;
    out.taking_back = std::chrono::steady_clock::now() - *limit.fired();
    return out;
  }
  out.working = limit.settled() - began;
  out.committing = std::chrono::steady_clock::now() - limit.settled();
  out.more = !out.finished || std::count_if(builds.begin(), builds.end(),
                                            [](const KeptBuild& k) { return !k.finished; }) > 1;
  return out;
}

}  // namespace ferrovane::migrations::local
