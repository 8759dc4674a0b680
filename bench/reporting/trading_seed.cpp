/*
 * Builds the seed data as SQL text and lets SQLite compute the rows. The small helpers return SQL
 * expressions, not values; seed_trading joins them into INSERT ... SELECT statements, and
 * with_sizes puts the row counts in place of the $ keys just before each one runs. The expressions
 * name columns such as i, j, q and k, so a statement can use one only if its WITH clause or
 * subquery supplies those names. Headers, lines and ledger rows agree because they repeat the same
 * arithmetic on the row number, so a formula must change everywhere it is used.
 */
#include "trading_seed.hpp"

#include <fmt/format.h>

#include "bench_support.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::bench::trading_seed {

namespace {

namespace db = persistence::db;

// The SQL of seeded_row_id for table `table` and the row number expression.
std::string id_sql(int table, std::string_view n) {
  // fmt fills in the table number now and leaves %012x for SQLite's printf to fill per row: table
  // 10 with "i" gives '0190f5a2-000a-4000-8000-' and i in twelve hex digits. seeded_row_id must
  // keep the same layout.
  return fmt::format("printf('0190f5a2-{:04x}-4000-8000-%012x', {})", table, n);
}

// Row numbers 0 .. count - 1 as `n(i)`.
std::string numbers(std::string_view count) {
  // The first SELECT yields 0 before the limit is tested, so a count of 0 still gives one row. The
  // count is pasted in as text and may be an expression such as "$P * 2".
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {}) ", count);
}

// The parts of order line j of order i = j / 4 (k = j % 4).
constexpr const char* kLineProduct = "((j / 4) * 7 + (j % 4) * 13) % $P";
constexpr const char* kLineQty = "(1 + j % 9)";
// A product's price in cents and its cost.
std::string price_cents(std::string_view p) {
  // Gives 1000 to 9999 cents; product 40 costs 1000 + 1480 = 2480. The inner brackets matter
  // because `p` is often a whole expression ending in a % of its own.
  return fmt::format("(1000 + (({}) * 37) % 9000)", p);
}
// Product 57 gives 5 + 17 and 57, so '22.57'. The purchase orders compute the same cost in cents,
// and the two must stay equal.
std::string cost_text(std::string_view p) {
  return fmt::format("printf('%d.%02d', 5 + ({0}) % 40, ({0}) % 100)", p);
}
// The day of order i and of purchase order q.
std::string day_of(std::string_view n, int plus = 0) {
  // `plus` is added after the % 730, so a follow-up day never wraps round to before its order: day
  // 729 is 2025-12-30, and five days later is 2026-01-04. The brackets round the sum are needed
  // because || binds tighter than + in SQLite.
  return fmt::format("date('2024-01-01', '+' || (({}) % 730 + {}) || ' days')", n, plus);
}
// Order i is delivered: booked and not among the twentieth still open.
constexpr const char* kDelivered = "(i % 50 >= 2 AND i % 20 <> 3)";

std::string with_sizes(std::string sql, const Sizes& s, std::int64_t orders) {
  const auto put = [&](std::string_view key, std::int64_t v) {
    // The search resumes where the number was put in; digits hold no $, so a replacement is never
    // matched again.
    for (std::size_t at = sql.find(key); at != std::string::npos; at = sql.find(key, at))
      sql.replace(at, key.size(), std::to_string(v));
  };
  put("$ORDERS", orders);
  put("$LINES", orders * 4);
  put("$TX", s.transactions);
  put("$PO", s.order_lines / 50);  // before "$P"
  put("$P", s.products);
  put("$C", s.customers);
  put("$S", s.suppliers);
  put("$E", s.employees);
  return sql;
}

}  // namespace

// The C++ twin of id_sql, for callers that need an id without a query: table 3, row 40 gives
// 0190f5a2-0003-4000-8000-000000000028.
std::string seeded_row_id(int table, std::int64_t n) {
  return fmt::format("0190f5a2-{:04x}-4000-8000-{:012x}", table, n);
}

std::int64_t seed_trading(db::Pool& pool, const Sizes& s) {
  // Rounds down to whole orders, and $LINES is worked out from this figure: 10 order lines give 2
  // orders and 8 lines.
  const std::int64_t orders = s.order_lines / 4;
  // Even rows go to the first branch, odd rows to the north one. Deliveries, sale rows, payments
  // and returns all expose their order's number as i, so they land at the order's branch.
  const std::string location =
      "CASE i % 2 WHEN 0 THEN '" + kLocation + "' ELSE '" + kNorthBranch + "' END";
  const std::string t = "'" + kTenant + "'";
  const std::string u = "'" + kUser + "'";
  std::int64_t written = 0;
  auto tx = pool.begin();
  // A page cache of up to 2 GiB for the one transaction: without it the
  // index pages, changed again and again, spill into the log many times over.
  tx.execute("PRAGMA cache_size = -2097152");
  // Adds each statement's row count to the total, so only what goes through here is counted.
  const auto run = [&](const std::string& sql) {
    written += static_cast<std::int64_t>(tx.execute(with_sizes(sql, s, orders)));
  };

  run("INSERT INTO locations (id, tenant_id, name, code, location_type) VALUES ('" + kNorthBranch +
      "', " + t + ", 'North', 'NORTH', 'store')");
  run(numbers("20") + "INSERT INTO attribute_templates (id, tenant_id, name, slug) SELECT " +
      id_sql(2, "i") + ", " + t + ", 'Template ' || i, 'template-' || i FROM n");
  // i % 21 picks one of the 20 templates written just before, and remainder 20 means none: product
  // 22 gets template 1, product 41 gets NULL.
  run(numbers("$P") +
      "INSERT INTO products (id, tenant_id, sku, name, attribute_template_id, cost_price, "
      "sell_price, status) SELECT " +
      id_sql(kProductTable, "i") + ", " + t +
      ", printf('SKU-%05d', i), 'Product ' || i, CASE i % 21 WHEN 20 THEN NULL ELSE " +
      id_sql(2, "i % 21") + " END, " + cost_text("i") + ", printf('%.4f', " + price_cents("i") +
      " / 100.0), 'active' FROM n");
  // Not called through `run`, so whatever this writes is missing from the returned count.
  seed_piece_profiles(tx);
  run(numbers("$C") + "INSERT INTO customers (id, tenant_id, code, name, phone) SELECT " +
      id_sql(kCustomerTable, "i") + ", " + t +
      ", printf('C-%05d', i), 'Customer ' || i, printf('0300-%07d', i) FROM n");
  run(numbers("$S") + "INSERT INTO suppliers (id, tenant_id, code, name) SELECT " +
      id_sql(kSupplierTable, "i") + ", " + t + ", printf('S-%04d', i), 'Supplier ' || i FROM n");
  run(numbers("$E") + "INSERT INTO employees (id, tenant_id, code, full_name) SELECT " +
      id_sql(6, "i") + ", " + t + ", printf('E-%03d', i), 'Salesperson ' || i FROM n");

  // Orders: their total is the sum of their four lines, less a discount of
  // 5 on every 25th.
  const std::string line_sum =
      "(SELECT SUM((1 + (i * 4 + k) % 9) * " + price_cents("(i * 7 + k * 13) % $P") +
      ") FROM (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3))";
  // The subtotal works out the four lines again with j = i * 4 + k, before they are written. With
  // 2,000 products, order 0 has products 0, 13, 26 and 39 in quantities 1 to 4: 1000 + 2962 + 5886
  // + 9772 = 19620 cents, so 196.20, and 191.20 after the discount.
  run(numbers("$ORDERS") +
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) SELECT " +
      id_sql(10, "i") + ", " + t + ", printf('SO-%07d', i), " + id_sql(kCustomerTable, "i % $C") +
      ", " + location +
      ", CASE i % 50 WHEN 0 THEN 'draft' WHEN 1 THEN 'cancelled' ELSE 'completed' END, " +
      day_of("i") + ", printf('%.4f', " + line_sum +
      " / 100.0), CASE WHEN i % 25 = 0 THEN '5.0000' ELSE '0.0000' END, '0.0000', "
      "printf('%.4f', " +
      line_sum + " / 100.0 - CASE WHEN i % 25 = 0 THEN 5 ELSE 0 END), " + u + " FROM n");
  const std::string lines =
      "WITH RECURSIVE n(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM n WHERE j + 1 < $LINES), "
      "l AS (SELECT j, j / 4 AS i FROM n) ";
  run(lines +
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
      "stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, line_total) SELECT " +
      id_sql(11, "j") + ", " + t + ", " + id_sql(10, "i") + ", " +
      id_sql(kProductTable, kLineProduct) + ", '" + kUnit + "', printf('%d.0000', " + kLineQty +
      "), CASE WHEN " + kDelivered + " THEN printf('%d.0000', " + kLineQty +
      ") ELSE '0.0000' END, CASE WHEN " + kDelivered + " THEN printf('%d.0000', " + kLineQty +
      ") ELSE '0.0000' END, printf('%.4f', " + price_cents(kLineProduct) +
      " / 100.0), printf('%.4f', " + kLineQty + " * " + price_cents(kLineProduct) +
      " / 100.0) FROM l");
  // Deliveries the day after the order, with the ledger's sale rows at cost.
  run(numbers("$ORDERS") +
      "INSERT INTO deliveries (id, tenant_id, sales_order_id, customer_id, from_location_id, "
      "status, dispatched_at, delivered_at) SELECT " +
      id_sql(12, "i") + ", " + t + ", " + id_sql(10, "i") + ", " +
      id_sql(kCustomerTable, "i % $C") + ", " + location + ", 'delivered', " + day_of("i", 1) +
      " || 'T10:00:00Z', " + day_of("i", 1) + " || 'T16:00:00Z' FROM n WHERE " + kDelivered);
  // Filters with the same kDelivered as the deliveries, so each item has its header. Ids reuse the
  // order and line numbers, which leaves gaps where nothing was delivered.
  run(lines +
      "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
      "sales_order_item_id, stock_quantity, delivered_quantity) SELECT " +
      id_sql(13, "j") + ", " + t + ", " + id_sql(12, "i") + ", " +
      id_sql(kProductTable, kLineProduct) + ", '" + kUnit + "', " + id_sql(11, "j") +
      ", printf('%d.0000', " + kLineQty + "), printf('%d.0000', " + kLineQty + ") FROM l WHERE " +
      kDelivered);
  // Sales are negative quantities, timed at the delivery's dispatch. Table number 14 here and 24
  // for the receipts keep the ids apart within the one ledger table.
  run(lines +
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) SELECT " +
      id_sql(14, "j") + ", " + t + ", " + id_sql(kProductTable, kLineProduct) + ", " + location +
      ", 'sale', printf('-%d.0000', " + kLineQty + "), " + cost_text(kLineProduct) +
      ", 'delivery', " + id_sql(12, "i") + ", " + u + ", " + day_of("i", 1) +
      " || 'T10:00:00Z' FROM l WHERE " + kDelivered);
  // Payments two days after the order, each allocated to it.
  const std::string payments =
      "WITH RECURSIVE n(t) AS (SELECT 0 UNION ALL SELECT t + 1 FROM n WHERE t + 1 < $TX), p AS "
      "(SELECT t, (t * 7919) % $ORDERS AS i FROM n) ";
  // The multiplier scatters payments over the orders. With 250,000 orders it shares no factor with
  // the count, so each order is hit once before payment 250,000 returns to order 0. Amounts follow
  // t, not the order's total: payment 1234 is 244.1234.
  run(payments +
      "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, amount, "
      "method, reference_type, reference_id, status, created_by, location_id) SELECT " +
      id_sql(15, "t") + ", " + t + ", 'in', " + day_of("i", 2) + " || 'T11:00:00Z', 'customer', " +
      id_sql(kCustomerTable, "i % $C") +
      ", printf('%d.%04d', 10 + t % 500, t % 10000), CASE t % 2 WHEN 0 THEN 'cash' ELSE 'bank' "
      "END, 'sales_order', " +
      id_sql(10, "i") + ", CASE WHEN t % 30 = 0 THEN 'draft' ELSE 'posted' END, " + u + ", " +
      location + " FROM p");
  // Repeats the payment's amount formula, so each payment is allocated in full, drafts included.
  run(payments +
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount) SELECT " +
      id_sql(16, "t") + ", " + t + ", " + id_sql(15, "t") + ", 'sales_order', " + id_sql(10, "i") +
      ", printf('%d.%04d', 10 + t % 500, t % 10000) FROM p");
  // The sales team: one salesperson per order, two (60 and 40, product
  // based) on every third.
  run(numbers("$ORDERS") +
      "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
      "commission_type, commission_value) SELECT " +
      id_sql(17, "i") + ", " + t + ", " + id_sql(10, "i") + ", " + id_sql(6, "i % $E") +
      ", CASE i % 3 WHEN 0 THEN 'product_based' ELSE 'percentage' END, CASE i % 3 WHEN 0 THEN "
      "'60.0000' ELSE '2.0000' END FROM n");
  // The second person is the next employee after the first: order 3 has employees 3 and 4. Table
  // number 18 keeps these ids apart from the first batch's 17.
  run(numbers("$ORDERS") +
      "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
      "commission_type, commission_value) SELECT " +
      id_sql(18, "i") + ", " + t + ", " + id_sql(10, "i") + ", " + id_sql(6, "(i + 1) % $E") +
      ", 'product_based', '40.0000' FROM n WHERE i % 3 = 0");
  // The charge stands beside the order; total_amount does not include it.
  run(numbers("$ORDERS") +
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
      "billed_to) SELECT " +
      id_sql(19, "i") + ", " + t + ", " + id_sql(10, "i") +
      ", 'round_off', '0.5000', 'company' FROM n WHERE i % 10 = 0");
  // A return of one piece of the first line of every 50th order.
  const std::string returned =
      "WITH RECURSIVE n(r) AS (SELECT 0 UNION ALL SELECT r + 1 FROM n WHERE r + 1 < $ORDERS / "
      "50), x AS (SELECT r, r * 50 + 5 AS i, (r * 50 + 5) * 4 AS j FROM n) ";
  run(returned +
      "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
      "location_id, status, return_date, refund_total) SELECT " +
      id_sql(20, "r") + ", " + t + ", printf('SR-%06d', r), " + id_sql(10, "i") + ", " +
      id_sql(kCustomerTable, "i % $C") + ", " + location + ", 'completed', " + day_of("i", 5) +
      ", printf('%.4f', " + price_cents(kLineProduct) + " / 100.0) FROM x");
  // One item per return, under the same r. As the quantity is 1, unit price, line total and the
  // header's refund are the same figure.
  run(returned +
      "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, unit_id, "
      "stock_quantity, unit_price, line_total, condition, restock_action) SELECT " +
      id_sql(21, "r") + ", " + t + ", " + id_sql(20, "r") + ", " +
      id_sql(kProductTable, kLineProduct) + ", '" + kUnit + "', '1.0000', printf('%.4f', " +
      price_cents(kLineProduct) + " / 100.0), printf('%.4f', " + price_cents(kLineProduct) +
      " / 100.0), 'good', 'restock' FROM x");
  // Purchase orders of five lines, received (in part when confirmed).
  const std::string po_status =
      "CASE WHEN q % 40 = 0 THEN 'draft' WHEN q % 40 = 1 THEN 'cancelled' WHEN q % 40 < 6 THEN "
      "'confirmed' ELSE 'received' END";
  // Needs q and k in scope: the order header takes k from a subquery of 0 to 4, the line
  // statements from m % 5. Sharing these strings keeps the header's sum equal to its lines.
  const std::string po_product = "(q * 11 + k * 17) % $P";
  const std::string po_qty = "(10 + (q * 5 + k) % 40)";
  // The cents form of cost_text: product 57 gives 500 + 1700 + 57 = 2257.
  const std::string po_cost_cents =
      "(500 + (" + po_product + ") % 40 * 100 + (" + po_product + ") % 100)";
  run("WITH RECURSIVE n(q) AS (SELECT 0 UNION ALL SELECT q + 1 FROM n WHERE q + 1 < $PO) "
      "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
      "order_date, expected_date, subtotal, total_amount, created_by) SELECT " +
      id_sql(22, "q") + ", " + t + ", printf('PO-%06d', q), " + id_sql(kSupplierTable, "q % $S") +
      ", CASE q % 2 WHEN 0 THEN '" + kLocation + "' ELSE '" + kNorthBranch + "' END, " + po_status +
      ", " + day_of("q") + ", " + day_of("q", 10) + ", printf('%.4f', (SELECT SUM(" + po_qty +
      " * " + po_cost_cents +
      ") FROM (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
      "SELECT 4)) / 100.0), printf('%.4f', (SELECT SUM(" +
      po_qty + " * " + po_cost_cents +
      ") FROM (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
      "SELECT 4)) / 100.0), " +
      u + " FROM n");
  const std::string po_lines =
      "WITH RECURSIVE n(m) AS (SELECT 0 UNION ALL SELECT m + 1 FROM n WHERE m + 1 < $PO * 5), x "
      "AS (SELECT m, m / 5 AS q, m % 5 AS k FROM n), y AS (SELECT x.*, " +
      po_status + " AS status FROM x) ";
  const std::string received = "CASE status WHEN 'received' THEN " + po_qty +
                               " WHEN 'confirmed' THEN " + po_qty + " / 2 ELSE 0 END";
  run(po_lines +
      "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
      "stock_quantity, received_quantity, unit_price, line_total) SELECT " +
      id_sql(23, "m") + ", " + t + ", " + id_sql(22, "q") + ", " +
      id_sql(kProductTable, po_product) + ", '" + kUnit + "', printf('%d.0000', " + po_qty +
      "), printf('%d.0000', " + received + "), printf('%.4f', " + po_cost_cents +
      " / 100.0), printf('%.4f', " + po_qty + " * " + po_cost_cents + " / 100.0) FROM y");
  // Uses the same `received` as the order lines, so ledger and received_quantity agree. The last
  // test drops draft and cancelled orders; confirmed ones stay, as half of at least 10 is never 0.
  run(po_lines +
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) SELECT " +
      id_sql(24, "m") + ", " + t + ", " + id_sql(kProductTable, po_product) +
      ", CASE q % 2 WHEN 0 THEN '" + kLocation + "' ELSE '" + kNorthBranch +
      "' END, 'receipt', printf('%d.0000', " + received + "), printf('%.4f', " + po_cost_cents +
      " / 100.0), 'purchase_order', " + id_sql(22, "q") + ", " + u + ", " + day_of("q", 8) +
      " || 'T12:00:00Z' FROM y WHERE " + received + " > 0");
  // Two rows per product, one at each branch: rows 80 and 81 are both product 40. The quantities,
  // 100 to 999, come from the row number and are not the sum of the ledger.
  run(numbers("$P * 2") +
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand) "
      "SELECT " +
      id_sql(25, "i") + ", " + t + ", " + id_sql(kProductTable, "i / 2") + ", " + location +
      ", printf('%d.0000', 100 + i % 900) FROM n");
  tx.commit();
  return written;
}

}  // namespace ferrovane::bench::trading_seed
