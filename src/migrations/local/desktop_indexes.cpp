#include "migrations/local/desktop_indexes.hpp"

#include <array>
#include <span>
#include <string_view>

#include "migrations/local/kept_tables/kept_internal.hpp"
#include "persistence/catalog/profile_unit_ids.hpp"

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
    // A customer's orders newest change first with what the list filters
    // them by, from the index alone: a search whose text a customer's name,
    // code or phone holds lists every order of that customer, read here for
    // each matching customer instead of order by order from the table. Found
    // by the customer first: a read of the whole tenant (the list's count)
    // has no leading column of it to walk and keeps to the narrower indexes
    // (this one's entries outgrow the page cache).
    {"sales_orders",
     "CREATE INDEX IF NOT EXISTS idx_local_sales_orders_customer_updated ON sales_orders "
     "(customer_id, tenant_id, updated_at, id, status, location_id, deleted_at) WHERE "
     "deleted_at IS NULL"},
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
    // The delivery and driver reports: deliveries by the day they belong to,
    // their scheduled date, else the tenant's business day they were made on,
    // with what the driver counts read from the index alone. (Its first form
    // held the scheduled date, else the UTC day of the making, which the
    // reports' days no longer are; the days of the deliveries made
    // unscheduled are a range of moments in the tenant's zone, so those are
    // read by the moment, the scheduled ones by their date.)
    {"deliveries", "DROP INDEX IF EXISTS idx_local_deliveries_report_day"},
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_report_scheduled ON deliveries (tenant_id, "
     "scheduled_date, driver_id, status, from_location_id) WHERE deleted_at IS NULL AND "
     "scheduled_date IS NOT NULL"},
    {"deliveries",
     "CREATE INDEX IF NOT EXISTS idx_local_deliveries_report_moment ON deliveries (tenant_id, "
     "unixepoch(created_at), driver_id, status, from_location_id) WHERE deleted_at IS NULL AND "
     "scheduled_date IS NULL"},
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

}  // namespace

std::span<const std::string_view> desktop_index_statements() {
  return kStatements;
}

void create_desktop_indexes(persistence::db::Executor& db, KeptBuilds builds) {
  kept::settle_left_notes(db);
  for (const auto& index : kIndexes) {
    // A schema without the table (a partial list of migrations) gets no index.
    if (kept::exists(db, "table", index.table)) db.execute(index.sql);
  }
  if (kept::exists(db, "table", "product_uom_profile"))
    db.execute(persistence::catalog::profile_unit_ids_index_sql());
  // The kept tables, each after those it is made from.
  kept::start_product_search(db, builds);
  kept::start_builds(db, builds);
  kept::start_set_aside(db, builds);
  kept::start_order_search(db, builds);
  kept::start_paid_amounts(db, builds);
  kept::start_inbound_costs(db, builds);
  kept::start_ledger_counts(db, builds);
  kept::start_party_balances(db, builds);
  kept::start_stock_month_sums(db, builds);
  kept::start_bill_shift(db, builds);
  kept::start_recognized_sales(db, builds);
  kept::start_order_days(db, builds);
  kept::start_sale_days(db, builds);
  kept::start_product_months(db, builds);
  kept::start_booked_lines(db, builds);
  kept::start_booked_spans(db, builds);
  kept::start_sales_team(db, builds);
}

}  // namespace ferrovane::migrations::local
