/*
 * Fills a database with a large, fully repeatable set of stock, sales and payroll rows and then
 * times the reports over it. The seeding is SQL text put together from small helpers, each of
 * which turns a row number into an id, a date, a branch or an amount. The figure functions open
 * their own pool on a database path and expect the seeded rows to be there. They run each report
 * once through an executor that records its fetches, then replay those fetches bare, so that the
 * engine, the executor and the reply can each be set against the SQL alone. Medians are printed to
 * standard output.
 */
#include "stock_operations_bench.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "application/reporting/executor.hpp"
#include "application/reporting/run.hpp"
#include "application/reporting/shaping.hpp"
#include "bench_support.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/transaction.hpp"
#include "run_floor.hpp"

namespace ferrovane::bench::reporting {

namespace {

namespace db = persistence::db;
namespace rex = application::reporting::executor;
namespace rpa = application::reporting::params;
using domain::shared::Uuid;
using SteadyClock = std::chrono::steady_clock;

// The seeded rows' ids: 00000000-0000-4000-8<kind>-<number>, both as digits.
std::string row_id(int kind, std::string_view number_sql) {
  // The result is an SQL expression, not an id: SQLite works it out for each row. Kind 2 with "i %
  // 5000" gives the id ending in 8002-000000000003 for row 5003, which is how child rows name
  // their parents without a join.
  return fmt::format("printf('00000000-0000-4000-8{:03}-%012d', {})", kind, number_sql);
}
std::string one_id(int kind, long number) {
  // Same layout as row_id, made here in C++ for an id that is needed as a literal.
  return fmt::format("00000000-0000-4000-8{:03}-{:012}", kind, number);
}

// The numbers become part of the stored ids, so the order matters: stock_ledger_write_figures
// spells products as 8001 and its own entries as 8999 in its SQL. New kinds belong at the end and
// below 999.
enum Kind {
  kProduct = 1,
  kCustomer,
  kOrder,
  kOrderLine,
  kDriver,
  kDelivery,
  kQuotation,
  kTransfer,
  kStockTake,
  kStockTakeLine,
  kDamage,
  kSalesReturn,
  kPurchaseReturn,
  kPurchaseReturnLine,
  kEmployee,
  kPayrollRun,
  kPayrollItem,
  kInvestor,
  kInvestment,
  kPoints,
  kLedger,
  kSnapshot,
  kBranch,
};

// kBranch is 23, so this is 00000000-0000-4000-8023-000000000002.
const std::string kNorth = one_id(kBranch, 2);

// A series 0..n-1 as the table "n(i)".
std::string series(long n) {
  // The recursion stops once i + 1 reaches the limit, so 3 gives 0, 1 and 2; the first row comes
  // before any test, so even 0 would give one row. The trailing space lets an INSERT follow
  // directly.
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {}) ", n);
}
// A day of 2024-2025 picked by `expr`, and an instant on it.
std::string day_of(std::string_view expr) {
  // The inner parentheses keep a sum such as "i * 3 + 30" whole before the remainder is taken.
  // 1000 becomes offset 270, which is 2024-09-27; the largest offset, 729, is 2025-12-30.
  return fmt::format("date('2024-01-01', '+' || (({}) % 730) || ' days')", expr);
}
std::string instant_of(std::string_view expr) {
  // Falls on the same day as day_of for the same expression, because the added seconds stay below
  // 86,400. For 1 it gives 2024-01-02T02:11:59Z.
  return fmt::format(
      "strftime('%Y-%m-%dT%H:%M:%SZ', '2024-01-01', '+' || (({0}) % 730) || ' days', '+' || "
      "((({0}) * 7919) % 86400) || ' seconds')",
      expr);
}
std::string branch_of(std::string_view expr) {
  // Every third number goes to the north branch and the rest to the main one. Rows built from the
  // same number therefore share a branch, as a delivery does with its order.
  return fmt::format("CASE WHEN ({}) % 3 = 0 THEN '{}' ELSE '{}' END", expr, kNorth, kLocation);
}
std::string amount_of(std::string_view expr, int whole) {
  // Yields decimal text with four places, from 1 up to just under whole + 1, so never zero. For 5
  // and 50 the whole part is 6 and the fraction 185, giving '6.0185'.
  return fmt::format("printf('%d.%04d', (({0}) % {1}) + 1, (({0}) * 37) % 10000)", expr, whole);
}

}  // namespace

void seed_stock_operations(db::Pool& pool) {
  // All the inserts share one transaction, so a reader on another connection sees either none of
  // the rows or the full set. The cache size below is negative, which SQLite takes as KiB: about
  // 1.5 GB.
  auto tx = pool.begin();
  // Room for every page the seeding changes, so none is written twice.
  tx.execute("PRAGMA cache_size = -1500000");
  // Every statement gets the tenant as $1 and the user as $2, even where it names only $1; ids and
  // expressions are pasted into the text.
  const auto run = [&](const std::string& sql) { tx.execute(sql, texts({kTenant, kUser})); };
  run("INSERT INTO locations (id, tenant_id, name, code) VALUES ('" + kNorth +
      "', $1, 'North', 'NORTH')");
  // Only every fourth product has a low-stock threshold; the others keep NULL. The 'BP-' prefix is
  // what the next statement finds these rows by.
  run(series(2000) +
      "INSERT INTO products (id, tenant_id, sku, name, cost_price, low_stock_threshold, status) "
      "SELECT " +
      row_id(kProduct, "i") + ", $1, 'BP-' || i, printf('Bench product %05d', i), " +
      amount_of("i", 50) + ", CASE WHEN i % 4 = 0 THEN '40.0000' END, 'active' FROM n");
  // Must follow the products, since it selects from them. All three units are the same one, so no
  // conversion between units comes into play.
  run("INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) SELECT id, tenant_id, '" +
      kUnit + "', '" + kUnit + "', '" + kUnit + "' FROM products WHERE sku LIKE 'BP-%'");
  // The CASE has no ELSE, so every third customer, from number 2 on, has a NULL city.
  run(series(5000) + "INSERT INTO customers (id, tenant_id, code, name, city) SELECT " +
      row_id(kCustomer, "i") +
      ", $1, 'CB-' || i, 'Customer ' || i, CASE i % 3 WHEN 0 THEN 'Lahore' WHEN 1 THEN "
      "'Karachi' END FROM n");
  // Of each 20 orders one is a draft, one is cancelled and 18 are confirmed. The customer is i %
  // 5000, a rule that deliveries and quotations repeat to agree with their order.
  run(series(250'000) +
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, order_date, "
      "status, subtotal, total_amount, created_by) SELECT " +
      row_id(kOrder, "i") + ", $1, 'SOB-' || i, " + row_id(kCustomer, "i % 5000") + ", " +
      branch_of("i") + ", " + day_of("i") +
      ", CASE i % 20 WHEN 0 THEN 'draft' WHEN 1 THEN 'cancelled' ELSE 'confirmed' END, " +
      amount_of("i", 900) + ", " + amount_of("i", 900) + ", $2 FROM n");
  run(series(1'000'000) +
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
      "unit_price, line_total) SELECT " +
      row_id(kOrderLine, "i") + ", $1, " + row_id(kOrder, "i / 4") + ", " +
      row_id(kProduct, "(i * 13) % 2000") + ", '2.0000', '10.0000', '20.0000' FROM n");
  run(series(50) + "INSERT INTO drivers (id, tenant_id, code, name, vehicle_number) SELECT " +
      row_id(kDriver, "i") + ", $1, 'DB-' || i, 'Driver ' || i, 'V-' || i FROM n");
  // Delivery i belongs to order i and repeats its customer and branch. The timestamps follow the
  // status: remainder 0 is planned with neither, 1 has only a dispatch time, 2 and 3 have both.
  // The scheduled date depends on i being even instead, so delivered rows occur with and without
  // one.
  run(series(200'000) +
      "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
      "from_location_id, driver_id, status, scheduled_date, dispatched_at, delivered_at, "
      "created_at, updated_at) SELECT " +
      row_id(kDelivery, "i") + ", $1, 'DLB-' || i, " + row_id(kOrder, "i % 250000") + ", " +
      row_id(kCustomer, "(i % 250000) % 5000") + ", " + branch_of("i") + ", " +
      row_id(kDriver, "i % 50") +
      ", CASE i % 4 WHEN 0 THEN 'planned' WHEN 1 THEN 'dispatched' ELSE 'delivered' END, CASE "
      "WHEN i % 2 = 0 THEN " +
      day_of("i") + " END, CASE WHEN i % 4 > 0 THEN " + instant_of("i") +
      " END, CASE WHEN i % 4 > 1 THEN " + instant_of("i") + " END, " + instant_of("i") + ", " +
      instant_of("i") + " FROM n");
  // The status and the order id test the same i % 3, so a quotation names an order exactly when it
  // is converted. That order is number i, whose customer is the quotation's own.
  run(series(50'000) +
      "INSERT INTO quotations (id, tenant_id, quote_number, customer_id, quote_date, "
      "valid_until, status, total_amount, converted_to_so_id, created_by) SELECT " +
      row_id(kQuotation, "i") + ", $1, 'QTB-' || i, " + row_id(kCustomer, "i % 5000") + ", " +
      day_of("i * 3") + ", " + day_of("i * 3 + 30") +
      ", CASE WHEN i % 3 = 0 THEN 'converted' ELSE 'sent' END, " + amount_of("i", 5000) +
      ", CASE WHEN i % 3 = 0 THEN " + row_id(kOrder, "i") + " END, $2 FROM n");
  // The two CASEs mirror each other, so a transfer always joins two different branches: even
  // numbers go from the main branch to the north one, odd numbers back.
  run(series(5000) +
      "INSERT INTO stock_transfers (id, tenant_id, transfer_number, from_location_id, "
      "to_location_id, status, initiated_by, created_at, updated_at) SELECT " +
      row_id(kTransfer, "i") + ", $1, 'TRB-' || i, CASE WHEN i % 2 = 0 THEN '" + kLocation +
      "' ELSE '" + kNorth + "' END, CASE WHEN i % 2 = 0 THEN '" + kNorth + "' ELSE '" + kLocation +
      "' END, 'received', $2, " + instant_of("i * 7") + ", " + instant_of("i * 7") + " FROM n");
  run(series(500) +
      "INSERT INTO stock_takes (id, tenant_id, stock_take_number, location_id, status, "
      "initiated_by, created_at, updated_at) SELECT " +
      row_id(kStockTake, "i") + ", $1, 'STB-' || i, " + branch_of("i") + ", 'completed', $2, " +
      instant_of("i * 71") + ", " + instant_of("i * 71") + " FROM n");
  run(series(20'000) +
      "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, system_quantity, "
      "counted_quantity, discrepancy) SELECT " +
      row_id(kStockTakeLine, "i") + ", $1, " + row_id(kStockTake, "i % 500") + ", " +
      row_id(kProduct, "i / 500") + ", '10.0000', '9.5000', '-0.5000' FROM n");
  run(series(5000) +
      "INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, damage_date, "
      "status, reason) SELECT " +
      row_id(kDamage, "i") + ", $1, 'DCB-' || i, 'in_house', " + branch_of("i") + ", " +
      day_of("i * 11") + ", 'completed', 'Broken' FROM n");
  // Two returns for each customer, as 10,000 rows are spread over 5,000 customers; the factor 5 in
  // the date steps through the two years faster than one day a row.
  run(series(10'000) +
      "INSERT INTO sales_returns (id, tenant_id, sr_number, customer_id, location_id, "
      "return_date, status, refund_total) SELECT " +
      row_id(kSalesReturn, "i") + ", $1, 'SRB-' || i, " + row_id(kCustomer, "i % 5000") + ", " +
      branch_of("i") + ", " + day_of("i * 5") + ", 'completed', " + amount_of("i", 300) +
      " FROM n");
  run(series(5000) +
      "INSERT INTO purchase_returns (id, tenant_id, pr_number, location_id, return_date, "
      "status) SELECT " +
      row_id(kPurchaseReturn, "i") + ", $1, 'PRB-' || i, " + branch_of("i") + ", " +
      day_of("i * 13") + ", 'approved' FROM n");
  run(series(10'000) +
      "INSERT INTO purchase_return_items (id, tenant_id, purchase_return_id, product_id, unit_id, "
      "stock_quantity, unit_cost) SELECT " +
      row_id(kPurchaseReturnLine, "i") + ", $1, " + row_id(kPurchaseReturn, "i % 5000") + ", " +
      row_id(kProduct, "i % 2000") + ", '" + kUnit + "', '3.0000', " + amount_of("i", 40) +
      " FROM n");
  run(series(200) + "INSERT INTO employees (id, tenant_id, code, full_name) SELECT " +
      row_id(kEmployee, "i") + ", $1, 'EB-' || i, 'Employee ' || i FROM n");
  // A run a month at each branch over the two years.
  run(series(48) +
      "INSERT INTO payroll_runs (id, tenant_id, run_number, location_id, period_start, "
      "period_end, pay_date, status, created_by) SELECT " +
      row_id(kPayrollRun, "i") + ", $1, 'PAYB-' || i, CASE WHEN i % 2 = 0 THEN '" + kLocation +
      "' ELSE '" + kNorth +
      "' END, date('2024-01-01', '+' || (i / 2) || ' months'), date('2024-01-01', '+' || (i / 2 "
      "+ 1) || ' months', '-1 day'), date('2024-01-01', '+' || (i / 2 + 1) || ' months', '-1 "
      "day'), 'paid', $2 FROM n");
  // 9,600 is 48 runs times 200 employees, so each employee has one item in each run; item 450 is
  // employee 50 in run 2. The user_id column takes the employee's id here.
  run(series(9600) +
      "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
      "net_amount) SELECT " +
      row_id(kPayrollItem, "i") + ", $1, " + row_id(kPayrollRun, "i / 200") + ", " +
      row_id(kEmployee, "i % 200") + ", " + amount_of("i", 90000) + ", " + amount_of("i", 80000) +
      " FROM n");
  run(series(100) + "INSERT INTO investors (id, tenant_id, code, name) SELECT " +
      row_id(kInvestor, "i") + ", $1, 'IB-' || i, 'Investor ' || i FROM n");
  // Fifty investments for each investor. An investor's number and its investments' numbers are
  // both even or both odd, so one investor's investments are all active or all drafts.
  run(series(5000) +
      "INSERT INTO investments (id, tenant_id, investment_number, investor_id, principal_amount, "
      "start_date, status, created_by) SELECT " +
      row_id(kInvestment, "i") + ", $1, 'INVB-' || i, " + row_id(kInvestor, "i % 100") + ", " +
      amount_of("i", 900000) + ", " + day_of("i * 17") +
      ", CASE WHEN i % 2 = 0 THEN 'active' ELSE 'draft' END, $2 FROM n");
  // The minus sign is joined on as text before the amount, so a redeem entry is negative: entry 4
  // is '-5.0148'. Three entries in four are earnings.
  run(series(200'000) +
      "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
      "entry_type, created_by) SELECT " +
      row_id(kPoints, "i") + ", $1, " + row_id(kCustomer, "i % 5000") + ", " + day_of("i") +
      ", CASE WHEN i % 4 = 0 THEN '-' ELSE '' END || " + amount_of("i", 100) +
      ", CASE WHEN i % 4 = 0 THEN 'redeem' ELSE 'earn' END, $2 FROM n");
  // One row for each product at each of the two branches, 2000 times 2: i / 2 picks the product
  // and i % 2 the branch.
  run(series(4000) +
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand) "
      "SELECT " +
      row_id(kSnapshot, "i") + ", $1, " + row_id(kProduct, "i / 2") +
      ", CASE WHEN i % 2 = 0 THEN '" + kLocation + "' ELSE '" + kNorth + "' END, " +
      amount_of("i", 60) + " FROM n");
  // The ledger: per 20 rows 6 receipts, 10 sales (one in ten with a
  // dispatch note naming its delivery), a transfer out and in, a damage
  // line of a damage case, an adjustment in.
  const std::string k = "(i % 20)";
  // The sign is put on as text: sales, transfers out and damage are negative, the rest positive.
  // Only receipts and damage carry a unit cost, and receipts and adjustments have no reference id.
  // The test i % 10 = 6 below 16 holds only for remainder 6, one sale in the ten. Row 26 is such a
  // sale: product 182, quantity '-9.0962', reference and note naming delivery 26.
  run(series(1'000'000) +
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, transfer_id, notes, performed_by, "
      "performed_at, created_at, updated_at) SELECT " +
      row_id(kLedger, "i") + ", $1, " + row_id(kProduct, "(i * 7) % 2000") + ", " + branch_of("i") +
      ", CASE WHEN " + k + " < 6 THEN 'receipt' WHEN " + k + " < 16 THEN 'sale' WHEN " + k +
      " = 16 THEN 'transfer_out' WHEN " + k + " = 17 THEN 'transfer_in' WHEN " + k +
      " = 18 THEN 'damage' ELSE 'adjustment_in' END, CASE "
      "WHEN " +
      k + " BETWEEN 6 AND 16 OR " + k + " = 18 THEN '-' ELSE '' END || " + amount_of("i", 9) +
      ", CASE WHEN " + k + " < 6 OR " + k + " = 18 THEN " + amount_of("i", 40) +
      " END, CASE WHEN " + k + " < 6 THEN 'purchase_order' WHEN " + k +
      " < 16 AND i % 10 = 6 THEN 'delivery' WHEN " + k + " < 16 THEN 'sales_order' WHEN " + k +
      " < 18 THEN 'stock_transfer' WHEN " + k +
      " = 18 THEN 'damage_case' ELSE 'adjustment' END, CASE WHEN " + k +
      " < 16 AND i % 10 = 6 "
      "THEN " +
      row_id(kDelivery, "i % 200000") + " WHEN " + k + " BETWEEN 6 AND 15 THEN " +
      row_id(kOrder, "i % 250000") + " WHEN " + k + " IN (16, 17) THEN " +
      row_id(kTransfer, "i % 5000") + " WHEN " + k + " = 18 THEN " + row_id(kDamage, "i % 5000") +
      " END, CASE WHEN " + k + " IN (16, 17) THEN " + row_id(kTransfer, "i % 5000") +
      " END, CASE WHEN " + k + " < 16 AND i % 10 = 6 THEN 'Delivery dispatch ' || " +
      row_id(kDelivery, "i % 200000") + " END, $2, " + instant_of("i") + ", " + instant_of("i") +
      ", " + instant_of("i") + " FROM n");
  tx.commit();
}

namespace {

// The pool with every fetch kept (text and values), so a run's statements can
// be run again bare and their plans asked for.
class KeptStatements final : public db::Executor {
 public:
  // Holds the pool by reference, so the pool must outlive this object.
  explicit KeptStatements(db::Pool& pool) : pool_(pool) {}
  db::BackendKind backend() const override { return db::BackendKind::Sqlite; }
  // Owns its text and values, because a replay happens long after the call that passed them in has
  // returned.
  struct Kept {
    std::string sql;
    db::Values values;
  };
  std::vector<Kept> kept;

 protected:
  // Passed on without being kept, so that replaying the kept list only repeats fetches.
  std::uint64_t do_execute(std::string_view sql, db::Params params) override {
    return pool_.execute(sql, params);
  }
  std::vector<db::Row> do_fetch_all(std::string_view sql, db::Params params) override {
    // Recorded before the fetch, in call order and with repeats, so a replay does the same number
    // of statements as the report did.
    kept.push_back({std::string(sql), db::Values(params.begin(), params.end())});
    return pool_.fetch_all(sql, params);
  }
  void do_run_script(std::string_view sql) override { pool_.run_script(sql); }

 private:
  db::Pool& pool_;
};

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3. There must be at least one sample.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The stock and operations reports the figures run, in their order, and the
// three ranges of each.
const std::vector<const char*> kStockCodes{
    "inventory_valuation",     "low_stock_alert",        "slow_moving_stock",
    "inventory_turnover",      "stock_movement",         "stock_transfer_register",
    "stock_takeover_variance", "quotation_conversion",   "delivery_performance",
    "driver_activity",         "returns_damage_summary", "payroll_summary",
    "investment_summary",      "loyalty_points_summary", "customer_activity"};

// Whether `name` is one of the comma-separated `list`.
bool listed(const std::string& list, std::string_view name) {
  // The added commas make only whole names match, also at either end of the list: "day" is found
  // in "day,month" but "mon" is not. Spaces are not trimmed, so the list must have none.
  return ("," + list + ",").find("," + std::string(name) + ",") != std::string::npos;
}

}  // namespace

// What the kept month sums add to a ledger write: 2,000 entries of the
// ledger's last month (as postings come: into the month of their day) for
// every product at one branch, inserted in one transaction, with the
// triggers and with them dropped (both rolled back), medians of rounds.
void stock_ledger_write_figures(const std::filesystem::path& db_path) {
  auto owned = open_app_pool(db_path);
  auto& pool = *owned;
  // Returns the seconds the insert alone took. Dropping a trigger is part of the transaction in
  // SQLite, so the rollback brings the triggers back for the next round.
  const auto insert = [&](bool kept) {
    auto tx = pool.begin();
    if (!kept)
      for (const char* t : {"local_stock_month_sums_insert", "local_stock_month_sums_update",
                            "local_stock_month_sums_delete"})
        tx.execute(std::string("DROP TRIGGER IF EXISTS ") + t);
    // Started after the drops, so that their cost does not count against the run without triggers.
    const auto start = SteadyClock::now();
    // Kind 999 keeps these ids apart from the seeded ledger rows, and the rollback lets each round
    // use them again. With 2000 rows and a step of 7, each product is hit exactly once; the days
    // run from 2025-12-01 to 2025-12-31.
    tx.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 2000) "
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, performed_by, performed_at) SELECT "
        "printf('00000000-0000-4000-8999-%012d', i), $1, printf('00000000-0000-4000-8001-%012d', "
        "(i * 7) % 2000), $2, CASE WHEN i % 3 = 0 THEN 'receipt' ELSE 'sale' END, CASE WHEN i % "
        "3 = 0 THEN '5.0000' ELSE '-1.0000' END, CASE WHEN i % 3 = 0 THEN '2.5000' END, "
        "'purchase_order', $3, strftime('%Y-%m-%dT%H:%M:%SZ', '2025-12-01', '+' || (i % 31) || "
        "' days') FROM n",
        texts({kTenant, kLocation, kUser}));
    // Read before the rollback, so the figure covers the insert and its triggers but no end of
    // transaction.
    const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
    tx.rollback();
    return took;
  };
  std::vector<double> with;
  std::vector<double> without;
  // The two variants take turns, so a slow spell of the machine is likely to touch both and not
  // just one.
  for (int round = 0; round < 5; ++round) {
    with.push_back(insert(true));
    without.push_back(insert(false));
  }
  const double w = median_of(with);
  const double wo = median_of(without);
  // The last figure spreads the difference over the 2,000 entries: 60 ms against 50 ms is 5.0 us
  // an entry. Noise can make it negative.
  std::printf(
      "ledger writes: 2,000 entries in one transaction %.1f ms with the kept month sums, %.1f ms "
      "without (%.1f us an entry more)\n",
      w * 1e3, wo * 1e3, (w - wo) / 2000 * 1e6);
  std::fflush(stdout);
}

// An empty `codes` means every report; otherwise it is a comma-separated list without spaces,
// matched by listed().
void stock_operations_figures(const std::filesystem::path& db_path, const std::string& codes) {
  auto pool = open_app_pool(db_path);
  EngineHost host(pool);
  // FV_BENCH_CALLING=1: each run also through an engine that runs its task on
  // this thread (not a goal figure; engine minus it is what running the
  // command on a runtime worker costs: the worker's wake-up and hand-over,
  // and the worker's core).
  const bool with_calling = std::getenv("FV_BENCH_CALLING") != nullptr;
  std::optional<EngineHost> calling_host;
  // Built only on request; calling_call dereferences it unchecked, so each use has to stay behind
  // with_calling.
  if (with_calling) calling_host.emplace(pool, TaskPlace::CallingThread);
  Elsewhere elsewhere;  // where each timed part's preceding run record is written
  const Uuid tenant = Uuid::parse(kTenant).value();
  // FV_BENCH_ROUNDS and FV_BENCH_RANGES ("day,month,year") narrow a run while a plan is studied.
  const int kRounds =
      std::getenv("FV_BENCH_ROUNDS") ? std::atoi(std::getenv("FV_BENCH_ROUNDS")) : 5;
  const std::string chosen_ranges =
      std::getenv("FV_BENCH_RANGES") ? std::getenv("FV_BENCH_RANGES") : "day,month,year";
  // A fixed date, so that the parameters parse to the same values whatever day the bench runs.
  const auto today = domain::shared::BusinessDate::parse("2026-01-15").value();
  std::printf(
      "\nstock and operations reports over 1,000,000 ledger rows and 1,000,000 order lines (at "
      "least %d rounds each, medians; the floor is the report's own statements, the session, the "
      "two "
      "permission reads, the definition and the run record)\n",
      kRounds);
  // The table is looked up first because counting rows in a table that does not exist is an error
  // in SQLite.
  if (pool->fetch_optional("SELECT name FROM sqlite_master WHERE type = 'table' AND name = "
                           "'local_stock_month_sums'")) {
    std::printf("kept month sums of the ledger: %lld rows\n",
                static_cast<long long>(
                    pool->fetch_one("SELECT COUNT(*) AS n FROM local_stock_month_sums").i64("n")));
  }
  std::printf(
      "(executor: the report's own executor, its statements and cells, against its statements "
      "alone; load average %.2f)\n",
      [] {
        // Starts at zero, so there is a defined value to print even if no load average can be
        // read.
        double load[1] = {0};
        ::getloadavg(load, 1);
        return load[0];
      }());
  std::printf("%-24s %-6s %10s %10s %7s %11s %10s %7s %7s %6s %6s\n", "report", "range",
              "engine ms", "bare ms", "ratio", "executor ms", "stmts ms", "ratio", "rows", "stmts",
              "rounds");
  for (const char* code : kStockCodes) {
    if (!codes.empty() && !listed(codes, code)) continue;
    const std::string report =
        pool->fetch_one("SELECT id FROM report_definitions WHERE code = $1", texts({code}))
            .text("id");
    for (const auto& r : kReportRanges) {
      if (!listed(chosen_ranges, r.name)) continue;
      nlohmann::json parameters = {{"date_from", r.from}, {"date_to", r.to}};
      // The statements the report runs, as it runs them.
      KeptStatements keeping(*pool);
      // This untimed run fills `keeping.kept` for the replays below and gives the row count that
      // is printed.
      const auto content =
          rex::execute(keeping, tenant, code, rpa::parse_params(parameters, today));
      // Serialised once, outside the timed calls, so that building the request is not counted as
      // engine time.
      const std::string payload =
          nlohmann::json{{"input", {{"reportId", report}, {"parameters", parameters}}}}.dump();
      const auto engine_call = [&] { host.call("reporting_run_report", payload); };
      const auto calling_call = [&] { calling_host->call("reporting_run_report", payload); };
      // The run's whole SQL around the report's statements (run_floor.hpp).
      RunFloor floor(*pool, report, parameters.dump());
      const auto write_run = [&] { elsewhere.run([&] { floor.record_run(); }); };
      // Replays the report's fetches at the point of the floor where a run would make them, and
      // drops the rows: no cells and no reply are built.
      const auto bare_call = [&] {
        floor.call([&] {
          for (const auto& s : keeping.kept) pool->fetch_all(s.sql, s.values);
        });
      };
      // The report's own part: its executor (statements and cells) against
      // its statements alone.
      const auto params = rpa::parse_params(parameters, today);
      // Goes straight to the pool and not through `keeping`, so the list being replayed does not
      // grow and no copying is timed.
      const auto executor_call = [&] { rex::execute(*pool, tenant, code, params); };
      const auto statements_call = [&] {
        for (const auto& s : keeping.kept) pool->fetch_all(s.sql, s.values);
      };
      std::vector<double> engine_s;
      std::vector<double> bare_s;
      std::vector<double> executor_s;
      std::vector<double> statements_s;
      std::vector<double> calling_s;
      // Every timed part starts as a run does after another: right after a
      // run record's write, which makes the readers' page caches start
      // afresh. The write runs on a thread of its own (`elsewhere`), so
      // that neither side finds what it wrote warm in its own core's caches:
      // on the bench's thread it favoured the floor and the executor, on the
      // engine's worker the engine. Measured on a 15-core machine (five
      // cores, load 7-8), the day figures with the write on the bench's
      // thread: payroll_summary engine 0.67 ms against a floor of 0.30,
      // driver_activity 1.10 against 0.62, and 0.39 and 0.77 ms on the
      // calling thread; with the write on the engine's worker 0.38 against
      // 0.39 and 0.83 against 0.69 (an earlier, slower machine showed the
      // floor the same either way, the engine faster only by not being
      // woken). A run in the program follows writes made by other commands'
      // workers and by the sync, neither of which is its own thread.
      const auto timed = [&](const auto& f) {
        // Has to finish before the clock starts: the write prepares the state of the caches and is
        // not part of the figure.
        write_run();
        const auto start = SteadyClock::now();
        f();
        return std::chrono::duration<double>(SteadyClock::now() - start).count();
      };
      // More rounds for a quick report (about 1.5 s of engine runs), so that
      // its medians stand above this shared machine's noise.
      const double first = timed(engine_call);
      // The first call only sets the count and is not a sample. With 5 asked for, a first call of
      // 0.5 s gives 5 rounds, 0.25 s gives 6 and 0.01 s the cap of 101.
      const int rounds = quick_rounds(kRounds, first);
      for (int round = 0; round < rounds; ++round) {
        // Odd rounds change the order, so that neither the engine nor the floor always comes first
        // and gains or loses by what ran before it.
        if (round % 2 == 0) {
          engine_s.push_back(timed(engine_call));
          executor_s.push_back(timed(executor_call));
          bare_s.push_back(timed(bare_call));
          statements_s.push_back(timed(statements_call));
          if (with_calling) calling_s.push_back(timed(calling_call));
        } else {
          if (with_calling) calling_s.push_back(timed(calling_call));
          bare_s.push_back(timed(bare_call));
          statements_s.push_back(timed(statements_call));
          engine_s.push_back(timed(engine_call));
          executor_s.push_back(timed(executor_call));
        }
      }
      const double e = median_of(engine_s);
      const double b = median_of(bare_s);
      const double x = median_of(executor_s);
      const double st = median_of(statements_s);
      // Both ratios are medians over medians, not medians of per-round ratios: 0.9 ms against 0.6
      // ms prints 1.50. Rows and statements are those of the recording run.
      std::printf("%-24s %-6s %10.2f %10.2f %7.2f %11.2f %10.2f %7.2f %7zu %6zu %6d\n", code,
                  r.name, e * 1e3, b * 1e3, e / b, x * 1e3, st * 1e3, x / st, content.rows.size(),
                  keeping.kept.size(), rounds);
      if (with_calling) {
        const double c = median_of(calling_s);
        std::printf("%-24s %-6s %10.2f ms on the calling thread (ratio to bare %.2f)\n", "", r.name,
                    c * 1e3, c / b);
      }
      std::fflush(stdout);
      {
        // The plan of each statement the run made, with its own time.
        for (const auto& s : keeping.kept) {
          // Goes through the same `timed`, so each sample again follows a fresh run record; the
          // middle one of three is printed.
          std::vector<double> took;
          for (int round = 0; round < 3; ++round)
            took.push_back(timed([&] { pool->fetch_all(s.sql, s.values); }));
          std::printf("  plan (%.2f ms): %s%s\n", median_of(took) * 1e3,
                      s.sql.substr(0, 150).c_str(), s.sql.size() > 150 ? " ..." : "");
          // EXPLAIN QUERY PLAN returns the plan's steps without running the statement; the text is
          // in the column "detail".
          for (const auto& row : pool->fetch_all("EXPLAIN QUERY PLAN " + s.sql, s.values))
            std::printf("    %s\n", row.optional_text("detail").value_or("").c_str());
        }
        std::fflush(stdout);
      }
    }
  }
}

// Splits a report's time after its SQL into stages, each timed on its own: building rows, making
// cells, writing the reply, writing the chart and freeing the content. Reports and ranges are
// chosen as in stock_operations_figures.
void stock_reply_figures(const std::filesystem::path& db_path, const std::string& codes) {
  auto pool = open_app_pool(db_path);
  const Uuid tenant = Uuid::parse(kTenant).value();
  // Used as it stands, with no extra rounds for quick reports; it has to be 1 or more, since
  // median_of needs a sample.
  const int kRounds =
      std::getenv("FV_BENCH_ROUNDS") ? std::atoi(std::getenv("FV_BENCH_ROUNDS")) : 15;
  const std::string chosen_ranges =
      std::getenv("FV_BENCH_RANGES") ? std::getenv("FV_BENCH_RANGES") : "day,month,year";
  const auto today = domain::shared::BusinessDate::parse("2026-01-15").value();
  double load[1] = {0};
  ::getloadavg(load, 1);
  std::printf(
      "\nrows between statements and reply (%d rounds, medians, ms; /10k: per 10,000 rows; load "
      "average %.2f)\n",
      kRounds, load[0]);
  std::printf("%-24s %-6s %7s %9s %9s %9s %9s %9s %9s %11s %11s %10s\n", "report", "range", "rows",
              "fetched", "stepped", "executor", "reply", "chart", "free", "cells/10k", "reply/10k",
              "free/10k");
  for (const char* code : kStockCodes) {
    if (!codes.empty() && !listed(codes, code)) continue;
    const auto definition = pool->fetch_one(
        "SELECT id, parameters_schema FROM report_definitions WHERE code = $1", texts({code}));
    const Uuid report = Uuid::parse(definition.text("id")).value();
    const auto chart_type = application::reporting::shaping::chart_type_param(
        nlohmann::json(definition.text("parameters_schema")));
    for (const auto& r : kReportRanges) {
      if (!listed(chosen_ranges, r.name)) continue;
      const auto params =
          rpa::parse_params(nlohmann::json{{"date_from", r.from}, {"date_to", r.to}}, today);
      KeptStatements keeping(*pool);
      const auto content = rex::execute(keeping, tenant, code, params);
      std::vector<double> fetched, stepped, executed, replied, charted, freed;
      // Gathers something from nearly every stage, so that the optimiser cannot drop work whose
      // result is otherwise unused.
      std::size_t sink = 0;
      // Writes no run record first, unlike the `timed` of stock_operations_figures, so these times
      // should not be set beside that table's.
      const auto timed = [](const auto& f) {
        const auto start = SteadyClock::now();
        f();
        return std::chrono::duration<double>(SteadyClock::now() - start).count();
      };
      for (int round = 0; round < kRounds; ++round) {
        fetched.push_back(timed([&] {
          for (const auto& s : keeping.kept) sink += pool->fetch_all(s.sql, s.values).size();
        }));
        // Steps through the same statements by row views, so the gap to `fetched` shows what
        // building the row objects costs.
        stepped.push_back(timed([&] {
          for (const auto& s : keeping.kept)
            db::for_each_row_view(*pool, s.sql, s.values, [&](const db::RowView& row) {
              // Looks at the first column of each row, which keeps the loop body from being empty.
              sink += row.storage(0) == db::Storage::Null;
            });
        }));
        executed.push_back(
            timed([&] { sink += rex::execute(*pool, tenant, code, params).rows.size(); }));
        // Works from the content of the recording run, so no SQL falls into this figure.
        replied.push_back(timed([&] {
          sink += application::reporting::run::reply_text(report, content, chart_type).size();
        }));
        // Without a chart type the string stays empty and the time is close to zero.
        charted.push_back(timed([&] {
          std::string chart;
          if (chart_type)
            application::reporting::shaping::write_chart(chart, *chart_type, content.columns,
                                                         content.rows);
          sink += chart.size();
        }));
        // The copy is made before the clock starts, so only its destruction is timed; `content`
        // itself is needed again in the next round.
        std::optional<application::reporting::shaping::ReportContent> copy(content);
        freed.push_back(timed([&] { copy.reset(); }));
      }
      // Counted as at least 1, so that an empty report does not divide by zero.
      const double rows = static_cast<double>(std::max<std::size_t>(content.rows.size(), 1));
      const double f = median_of(fetched) * 1e3, st = median_of(stepped) * 1e3,
                   x = median_of(executed) * 1e3, rp = median_of(replied) * 1e3,
                   fr = median_of(freed) * 1e3, ch = median_of(charted) * 1e3;
      // The cells figure is the executor's time less the fetches': 12 ms and 8 ms over 20,000 rows
      // give 2.00 ms per 10,000. The two are measured apart, so on small reports it can fall below
      // zero.
      std::printf("%-24s %-6s %7zu %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %11.2f %11.2f %10.2f\n",
                  code, r.name, content.rows.size(), f, st, x, rp, ch, fr, (x - f) / rows * 1e4,
                  rp / rows * 1e4, fr / rows * 1e4);
      std::fflush(stdout);
      // Makes the output depend on `sink`, which is what keeps the sums above alive.
      if (sink == 0) std::printf(" ");
    }
  }
}

}  // namespace ferrovane::bench::reporting
