/*
 * Builds lists of SQL statements as plain text, each list one small business with fixed ids,
 * amounts and days. The P&L tests hand a list to SeededOnBothBackEnds and compare what the profit
 * and loss functions return with figures worked out from these literals. Every statement refers to
 * the seeded tenant, branch, products and people, so the seeded rows have to be there first.
 * Within a list the order counts too: parents come before the rows that name them, and one UPDATE
 * changes an order inserted earlier. Nothing here computes a total, so a changed quantity or price
 * must be carried by hand into subtotals, order totals and expected figures.
 */
#pragma once
// The profit-and-loss businesses: rows written after the seeded year
// (seeded_business.hpp) whose figures are worked by hand in the P&L tests
// and report cases (tests/data/reporting/cases/pnl_*.cases).
#include <fmt/format.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "seeded_business.hpp"

namespace ferrovane::testing::pnl_fixture {

namespace sb = seeded;

// The lists in this header share one run of numbers without overlap: the hand-worked months use 1
// to 32 and from 100 up, the others stay within 40 to 56, 60 to 67 and 80 to 90. A new row needs a
// number outside those.
inline std::string id(long n) {
  return sb::seeded_id(0x61, n);
}

// Two months: March 2025 the textbook statement (revenue 1000, returns 100,
// cost 500, returned cost 50, expenses 100, payroll 150: gross profit 450,
// net profit 200) and April 2025 a month in which every line of the
// statement carries a figure of its own: an order with a discount, tax,
// shipping and charges both ways, dispatched in part; a restocked return;
// expenses, some of which must not count; a paid payroll run beside a draft
// one; a damage case with a supplier credit.
inline std::vector<std::string> hand_months() {
  std::vector<std::string> out;
  // The statement is formatted before it is pushed, so out.size() inside it counts the rows
  // already there. Each push adds one, which keeps id(100 + out.size()) unique: the first shipped
  // call finds five rows and takes 105 and 106. Inserting a row earlier shifts all later ids of
  // this kind.
  const auto add = [&](std::string sql) { out.push_back(std::move(sql)); };
  const std::string main = sb::kMainBranch;
  // The four amounts are stored as given and have to agree with each other and with the order's
  // lines and charges.
  const auto order = [&](const std::string& so, const char* number, const std::string& customer,
                         const char* status, const char* date, const char* subtotal,
                         const char* discount, const char* tax, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES "
        "('{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}')",
        so, sb::kTenant, number, customer, main, status, date, subtotal, discount, tax, total,
        sb::kOwner));
  };
  // Sets no discount or tax rate on the line, so any reduction comes from the order's own
  // discount_amount.
  const auto line = [&](const std::string& item, const std::string& so, const std::string& product,
                        const char* quantity, const char* price, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('{}', '{}', '{}', '{}', '{}', '{}', "
        "'{}', '{}')",
        item, sb::kTenant, so, product, sb::kUnitPc, quantity, price, total));
  };
  // The dispatch is at 09:00 UTC, which is the same calendar day in zones from nine hours behind
  // UTC to fourteen ahead, so these months do not depend on the tenant's zone.
  const auto delivery = [&](const std::string& d, const std::string& so,
                            const std::string& customer, const char* status, const char* day) {
    // The delivery number takes the id's text from position 30 on, which in a 36-character UUID is
    // the last six characters; it is unique as long as the ids differ there.
    add(fmt::format(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, dispatched_at) VALUES ('{}', '{}', 'DLV-H-{}', '{}', '{}', "
        "'{}', '{}', '{}T09:00:00Z')",
        d, sb::kTenant, d.substr(30), so, customer, main, status, day));
  };
  // Writes two rows for one dispatched line: the delivery item says how much left, and the ledger
  // row says what it cost. The delivery and the order line must already be in the list.
  const auto shipped = [&](const std::string& d, const std::string& item,
                           const std::string& product, const char* quantity, const char* cost,
                           const char* day) {
    add(fmt::format(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('{}', '{}', '{}', "
        "'{}', '{}', '{}', '{}', '0.0000')",
        id(100 + out.size()), sb::kTenant, d, product, sb::kUnitPc, item, quantity));
    // The minus sign is part of the format, so the quantity must be passed as a positive number.
    // The row is tied to the delivery by reference_id and carries the same moment as its dispatch.
    add(fmt::format(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
        "('{}', '{}', '{}', '{}', 'sale', '-{}', '{}', 'delivery', '{}', '{}', '{}T09:00:00Z')",
        id(100 + out.size()), sb::kTenant, product, main, quantity, cost, d, sb::kOwner, day));
  };
  const auto returned = [&](const std::string& r, const std::string& so,
                            const std::string& customer, const char* day,
                            const std::string& product, const char* quantity, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
        "location_id, status, return_date, refund_total) VALUES ('{}', '{}', 'SR-H-{}', '{}', "
        "'{}', '{}', 'completed', '{}', '{}')",
        r, sb::kTenant, r.substr(30), so, customer, main, day, total));
    // The total is written as the unit price as well, which fits only a return of one piece, as
    // both calls make.
    add(fmt::format(
        "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total, condition, restock_action) VALUES ('{}', '{}', "
        "'{}', '{}', '{}', '{}', '{}', '{}', 'good', 'restock')",
        id(100 + out.size()), sb::kTenant, r, product, sb::kUnitPc, quantity, total, total));
  };
  for (const auto& [category, code] : {std::pair{id(1), "RENT"}, std::pair{id(2), "PAYROLL"}})
    add(fmt::format(
        "INSERT INTO expense_categories (id, tenant_id, code, name) VALUES ('{}', '{}', '{}', "
        "'{}')",
        category, sb::kTenant, code, code));
  // The source goes into the statement without added quotes, so the caller passes either NULL or a
  // literal with its own quotes, such as 'sales_order_charge'.
  const auto expense = [&](const char* day, const std::string& category, const char* total,
                           const char* status, const char* source) {
    add(fmt::format(
        "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, location_id, "
        "category_id, subtotal_amount, total_amount, status, source_document_type, created_by) "
        "VALUES ('{}', '{}', 'EXP-H-{}', '{}', '{}', '{}', '{}', '{}', '{}', {}, '{}')",
        id(100 + out.size()), sb::kTenant, out.size(), day, main, category, total, total, status,
        source, sb::kOwner));
  };
  // The period runs from the first of the pay date's month to the pay date: 2025-03-31 gives
  // 2025-03-01 to 2025-03-31. Gross and net pay are the same amount, so nothing is withheld.
  const auto payroll = [&](const std::string& run, const char* day, const char* status,
                           std::vector<std::pair<std::string, const char*>> pay) {
    add(fmt::format(
        "INSERT INTO payroll_runs (id, tenant_id, run_number, period_start, period_end, "
        "pay_date, location_id, status, created_by) VALUES ('{}', '{}', 'PR-H-{}', '{}', '{}', "
        "'{}', '{}', '{}', '{}')",
        run, sb::kTenant, run.substr(30), std::string(day).substr(0, 8) + "01", day, day, main,
        status, sb::kOwner));
    for (const auto& [employee, net] : pay)
      add(fmt::format(
          "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
          "net_amount) VALUES ('{}', '{}', '{}', '{}', '{}', '{}')",
          id(100 + out.size()), sb::kTenant, run, employee, net, net));
  };

  // March: 10 Floor Tiles at 100 (cost 50 each), one back into stock, rent
  // of 100 and a payroll of 150.
  order(id(10), "SO-H-1", sb::kAmna, "completed", "2025-03-03", "1000.0000", "0.0000", "0.0000",
        "1000.0000");
  line(id(11), id(10), sb::kFloorTile, "10.0000", "100.0000", "1000.0000");
  delivery(id(12), id(10), sb::kAmna, "delivered", "2025-03-05");
  // The whole order leaves, so nothing of it stays booked. Cost is 10 x 50 = 500.
  shipped(id(12), id(11), sb::kFloorTile, "10.0000", "50.0000", "2025-03-05");
  // Gross profit is 1000 - 100 - (500 - 50) = 450. The month's units are still expected to be 10,
  // as a return does not lower them.
  returned(id(13), id(10), sb::kAmna, "2025-03-10", sb::kFloorTile, "1.0000", "100.0000");
  expense("2025-03-12", id(1), "100.0000", "approved", "NULL");
  // The last step of the month: 450 - 100 of rent - 150 of pay = 200 net profit.
  payroll(id(14), "2025-03-31", "paid", {{sb::kSana, "150.0000"}});

  // April: 8 Emulsion at 50 and 4 Wall Tiles at 25 (value 500) less 50,
  // with tax 45, a delivery charge of 20 to the customer, loading of 10 on
  // the company and a round-off; dispatched on the 4th with all the
  // Emulsion (cost 20) and 2 of the Wall Tiles (cost 9).
  order(id(20), "SO-H-2", sb::kBilal, "confirmed", "2025-04-02", "500.0000", "50.0000", "45.0000",
        "515.5000");
  // This line is 400 of the order's 500, so it bears 40 of the discount of 50 and is worth 360, or
  // 45 a piece.
  line(id(21), id(20), sb::kEmulsion, "8.0000", "50.0000", "400.0000");
  // Bears the other 10 of the discount: 90 for four, or 22.50 a piece.
  line(id(22), id(20), sb::kWallTile, "4.0000", "25.0000", "100.0000");
  // The order's total of 515.50 is 500 - 50 + 45 of tax + 20 of delivery + 0.50 of round-off. The
  // loading is borne by the company and is not in it.
  for (const auto& [n, kind, amount, billed] : {std::tuple{23, "delivery", "20.0000", "customer"},
                                                std::tuple{24, "loading", "10.0000", "company"},
                                                std::tuple{25, "round_off", "0.5000", "company"}})
    add(fmt::format(
        "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
        "billed_to) VALUES ('{}', '{}', '{}', '{}', '{}', '{}')",
        id(n), sb::kTenant, id(20), kind, amount, billed));
  // Shipping of 30 billed on the order: owed by the customer, other income
  // as its charges are.
  add("UPDATE sales_orders SET shipping_amount = '30.0000' WHERE id = '" + id(20) + "'");
  delivery(id(26), id(20), sb::kBilal, "dispatched", "2025-04-04");
  shipped(id(26), id(21), sb::kEmulsion, "8.0000", "20.0000", "2025-04-04");
  // Dispatched value is 360 + 45 = 405, nine tenths of the order's 450, and cost is 160 + 18 =
  // 178, giving the day's gross profit of 227. Nine tenths of the loading, 9, brings net profit to
  // 218, and nine tenths of delivery and shipping, 50, is the other income of 45. The two tiles
  // left keep 45 booked.
  shipped(id(26), id(22), sb::kWallTile, "2.0000", "9.0000", "2025-04-04");
  // One Emulsion back on the 10th (45.00), at its delivered cost of 20.
  returned(id(27), id(20), sb::kBilal, "2025-04-10", sb::kEmulsion, "1.0000", "45.0000");
  // Rent of 70 counts; the loading charge's mirrored expense, a payroll
  // category's expense and a cancelled one do not.
  expense("2025-04-12", id(1), "70.0000", "approved", "NULL");
  // Falls on the dispatch's own day, where the order's charge already costs 9; counting this row
  // as well would turn the expected net profit of 218 into 208.
  expense("2025-04-04", id(1), "10.0000", "approved", "'sales_order_charge'");
  // Shares its date with the paid run below, whose 120 + 80 = 200 is the month's pay; counted too,
  // it would enter pay a second time.
  expense("2025-04-30", id(2), "999.0000", "paid", "NULL");
  expense("2025-04-13", id(1), "55.0000", "cancelled", "NULL");
  payroll(id(28), "2025-04-30", "paid", {{sb::kSana, "120.0000"}, {sb::kUmar, "80.0000"}});
  // Has the same pay date as the paid run, so its status alone keeps the 500 out.
  payroll(id(29), "2025-04-30", "draft", {{sb::kZara, "500.0000"}});
  // 3 Floor Tiles damaged (ledger value 18), 5 credited by the supplier.
  add(fmt::format(
      "INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, supplier_id, "
      "status, damage_date) VALUES ('{}', '{}', 'DC-H-1', 'supplier', '{}', '{}', 'completed', "
      "'2025-04-15')",
      id(30), sb::kTenant, main, sb::kSitara));
  // The loss is valued from this row, 3 x 6 = 18, and is tied to the case by id(30).
  add(fmt::format(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
      "('{}', '{}', '{}', '{}', 'damage', '-3.0000', '6.0000', 'damage_case', '{}', '{}', "
      "'2025-04-15T09:00:00Z')",
      id(31), sb::kTenant, sb::kFloorTile, main, id(30), sb::kOwner));
  // The supplier's credit is found through the same case id; its own date is a day after the
  // damage.
  add(fmt::format(
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
      "party_id, amount, method, reference_type, reference_id, status, created_by, location_id) "
      "VALUES ('{}', '{}', 'TX-H-1', 'out', '2025-04-16T10:00:00Z', 'supplier', '{}', "
      "'5.0000', 'cash', 'damage_case', '{}', 'posted', '{}', '{}')",
      id(32), sb::kTenant, sb::kSitara, id(30), sb::kOwner, main));
  return out;
}

// An order whose lines charge differently: 10 Floor Tiles at 10 less 50 %
// (the line charges 50, no tax) and 10 Wall Tiles at 10 with 10 % tax (100,
// tax 10), the Wall Tiles dispatched on May 4th 2025, the Floor Tiles on
// the 10th.
inline std::vector<std::string> lines_charging_differently() {
  const std::string so = id(40);
  // The subtotal of 200 is before the line discount: 200 - 50 + 10 = 160. Spreading discount and
  // tax evenly over the two equal lines would give each 25 and 5, which is not what either line
  // charges.
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
      so + "', '" + sb::kTenant + "', 'SO-H-3', '" + sb::kAmna + "', '" + sb::kMainBranch +
      "', 'confirmed', '2025-05-02', '200.0000', '50.0000', '10.0000', '160.0000', '" + sb::kOwner +
      "')"};
  // The line total is after the line's discount but before its tax: 50 for the Floor Tiles, 100
  // and not 110 for the Wall Tiles.
  for (const auto& [item, product, discount, tax, total] :
       {std::tuple{id(41), sb::kFloorTile, "50.0000", "0.0000", "50.0000"},
        std::tuple{id(42), sb::kWallTile, "0.0000", "10.0000", "100.0000"}})
    rows.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, discount_rate, tax_rate, line_total) VALUES ('" +
        std::string(item) + "', '" + sb::kTenant + "', '" + so + "', '" + product + "', '" +
        sb::kUnitPc + "', '10.0000', '10.0000', '" + discount + "', '" + tax + "', '" + total +
        "')");
  for (const auto& [delivery, item, product, day] :
       {std::tuple{id(43), id(42), sb::kWallTile, "2025-05-04"},
        std::tuple{id(44), id(41), sb::kFloorTile, "2025-05-10"}}) {
    rows.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, dispatched_at) VALUES ('" +
        delivery + "', '" + sb::kTenant + "', 'DLV-H-" + delivery.substr(30) + "', '" + so +
        "', '" + sb::kAmna + "', '" + sb::kMainBranch + "', 'dispatched', '" + day +
        "T09:00:00Z')");
    // The size is read before this push, so the two items take ids 54 and 56, clear of 40 to 44
    // used above.
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(50 + static_cast<long>(rows.size())) + "', '" + sb::kTenant + "', '" + delivery +
        "', '" + product + "', '" + sb::kUnitPc + "', '" + item + "', '10.0000', '0.0000')");
  }
  return rows;
}

// 10 Wall Tiles at 10 ordered on March 1st 2025, one dispatched at 04:30
// UTC on March 9th, two at 23:30 UTC on May 10th and three at 04:30 UTC on
// November 2nd.
inline std::vector<std::string> dispatches_near_midnight() {
  const std::string so = id(60);
  const std::string item = id(61);
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
          so + "', '" + sb::kTenant + "', 'SO-H-6', '" + sb::kAmna + "', '" + sb::kMainBranch +
          "', 'confirmed', '2025-03-01', '100.0000', '0.0000', '0.0000', '100.0000', '" +
          sb::kOwner + "')",
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, stock_quantity, "
      "unit_price, line_total) VALUES ('" +
          item + "', '" + sb::kTenant + "', '" + so + "', '" + sb::kWallTile + "', '" +
          sb::kUnitPc + "', '10.0000', '10.0000', '100.0000')"};
  long n = 62;
  // The two 04:30 moments lie on days when New York changes its clocks, before the change. March
  // 9th is still five hours behind, so 23:30 on the 8th; November 2nd is still four behind, so
  // 00:30 on the 2nd, where the winter offset would give the 1st. The May moment is already 04:30
  // on the 11th in Karachi.
  for (const auto& [quantity, moment] :
       {std::pair{"1.0000", "2025-03-09T04:30:00Z"}, std::pair{"2.0000", "2025-05-10T23:30:00Z"},
        std::pair{"3.0000", "2025-11-02T04:30:00Z"}}) {
    // Ids are drawn in pairs, delivery first and then its item: 62 and 63, 64 and 65, 66 and 67.
    const std::string delivery = id(n++);
    rows.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, dispatched_at) VALUES ('" +
        delivery + "', '" + sb::kTenant + "', 'DLV-H-" + delivery.substr(30) + "', '" + so +
        "', '" + sb::kAmna + "', '" + sb::kMainBranch + "', 'dispatched', '" + moment + "')");
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(n++) + "', '" + sb::kTenant + "', '" + delivery + "', '" + sb::kWallTile + "', '" +
        sb::kUnitPc + "', '" + item + "', '" + quantity + "', '0.0000')");
  }
  // Six of the ten tiles are dispatched, so four, worth 40, stay booked. No ledger rows are
  // written, so this list gives the dispatches no cost.
  return rows;
}

// One order of a Floor Tile at 123,456,789,012.3456 and 3 Wall Tiles
// charging 100 (40 each less their own 20), dispatched one at a time on
// June 2nd 2025.
inline std::vector<std::string> large_amounts_and_thirds() {
  const std::string so = id(80);
  // The subtotal is the Floor Tile's price plus 3 x 40 = 120, and taking off 20 leaves the total.
  // At this size a double moves in steps of about 0.000015 and cannot hold the .3456 exactly, so
  // sums have to be done in decimals.
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
      so + "', '" + sb::kTenant + "', 'SO-H-8', '" + sb::kAmna + "', '" + sb::kMainBranch +
      "', 'confirmed', '2025-06-01', '123456789132.3456', '20.0000', '0.0000', "
      "'123456789112.3456', '" +
      sb::kOwner + "')"};
  // The Wall Tiles' total of 100 already has the order's discount of 20 taken off, so taking it
  // off again would leave less than the 100 the test expects.
  for (const auto& [item, product, quantity, price, total] :
       {std::tuple{id(81), sb::kFloorTile, "1.0000", "123456789012.3456", "123456789012.3456"},
        std::tuple{id(82), sb::kWallTile, "3.0000", "40.0000", "100.0000"}})
    rows.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('" +
        std::string(item) + "', '" + sb::kTenant + "', '" + so + "', '" + product + "', '" +
        sb::kUnitPc + "', '" + quantity + "', '" + price + "', '" + total + "')");
  long n = 83;
  // Each Wall Tile is a third of 100. Rounded to four places one by one, they would add up to
  // 99.9999, while the test wants 100.0000 for the day.
  for (const auto& [item, product, quantity] :
       {std::tuple{id(81), sb::kFloorTile, "1.0000"}, std::tuple{id(82), sb::kWallTile, "1.0000"},
        std::tuple{id(82), sb::kWallTile, "1.0000"}, std::tuple{id(82), sb::kWallTile, "1.0000"}}) {
    const std::string delivery = id(n++);
    // All four deliveries share one moment, so a range of June 2nd alone holds the whole order and
    // its 4 units.
    rows.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, dispatched_at) VALUES ('" +
        delivery + "', '" + sb::kTenant + "', 'DLV-H-" + delivery.substr(30) + "', '" + so +
        "', '" + sb::kAmna + "', '" + sb::kMainBranch + "', 'dispatched', '2025-06-02T09:00:00Z')");
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(n++) + "', '" + sb::kTenant + "', '" + delivery + "', '" + product + "', '" +
        sb::kUnitPc + "', '" + item + "', '" + quantity + "', '0.0000')");
  }
  return rows;
}

}  // namespace ferrovane::testing::pnl_fixture
