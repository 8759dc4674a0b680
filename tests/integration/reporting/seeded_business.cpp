/*
 * Builds one trading year as a list of literal INSERT statements, with no database of its own; the
 * caller runs them in order. One writer passes through the seeding functions: each appends its SQL
 * to the shared list and takes ids for its unnamed rows from the shared counter. Parties and
 * products come first, then sales, returns, purchases and snapshots, so a row comes after the rows
 * it names. Orders that later rows must find again get ids computed from month or quarter and
 * branch instead of the counter. Nothing depends on the clock or on chance, so two runs give the
 * same text, ids included.
 */
#include "seeded_business.hpp"

#include <fmt/format.h>

namespace ferrovane::testing::seeded {

namespace {

// Kinds of this file's rows (below 0x40).
enum SeededKind : int {
  // The kind becomes the first two hex digits of an id's last group, so rows of different kinds
  // can share a number without sharing an id. A new kind must also keep clear of 0x10 to 0x15,
  // which the header's named rows use.
  kSoKind = 0x20,
  kSoItemKind = 0x21,
  kDeliveryKind = 0x22,
  kDeliveryItemKind = 0x23,
  kLedgerKind = 0x24,
  kTxKind = 0x25,
  kAllocationKind = 0x26,
  kChargeKind = 0x27,
  kSalesmanKind = 0x28,
  kPoKind = 0x30,
  kPoItemKind = 0x31,
  kSnapshotKind = 0x32,
  kReturnKind = 0x33,
  kReturnItemKind = 0x34,
};

// Figures are kept as decimal text with four places and pasted into the SQL as they stand, so no
// floating point rounding can enter. Nothing multiplies them: whoever changes a quantity or price
// must change the total by hand.
struct SeededLine {
  std::string product;
  const char* quantity;
  const char* price;
  const char* total;
  const char* cost;  // the product's cost price
};

// The Main order is this line and the next, 125.00 + 90.50 = 215.50; the North order is the two
// after, 80.00 + 0.30 = 80.30. Those sums are written again as literals where the orders and
// payments are made, and the costs are repeated in the product rows, so a change here has to be
// carried to both places.
const SeededLine kFloorLine{kFloorTile, "10.0000", "12.5000", "125.0000", "6.0000"};
const SeededLine kEmulsionLine{kEmulsion, "2.0000", "45.2500", "90.5000", "20.0000"};
const SeededLine kWallLine{kWallTile, "4.0000", "20.0000", "80.0000", "9.0000"};
const SeededLine kGroutLine{kGrout, "3.0000", "0.1000", "0.3000", "0.0500"};

// Pads month and day to two digits, so (1, 5) gives 2024-01-05 and the dates sort as text. It does
// not check the calendar; callers pass days that exist.
std::string day_of(int month, int day) {
  return fmt::format("2024-{:02}-{:02}", month, day);
}

// Wraps the text in quotes but does not escape it, so a value with an apostrophe would end the SQL
// literal early. It serves the columns that may be NULL: their placeholder has no quotes in the
// format string, and the caller puts in either q(...) or the bare word NULL.
std::string q(const std::string& text) {
  return "'" + text + "'";
}

// Each method turns its arguments into one or two statements. Methods whose row is named by later
// rows return its id, which the caller must pass on: an order line's id goes into the delivery
// line, a delivery's id into its lines.
class SeededWriter {
 public:
  std::vector<std::string> out;
  // One counter for all kinds, so a row added in the middle of the seeding shifts the ids of all
  // the later unnamed rows, and the DLV- and TX- numbers with them. Tests should find such rows by
  // something other than a fixed id.
  long next = 1;

  std::string fresh(int kind) { return seeded_id(kind, next++); }

  void add(std::string sql) { out.push_back(std::move(sql)); }

  // Takes its id from the caller, because the monthly orders have computed ids and the draft and
  // cancelled ones fresh ids. Tax is fixed at zero and the total is not worked out here, so the
  // caller must keep subtotal less discount equal to it, as in June: 215.50 - 15.50 = 200.00.
  void sales_order(const std::string& id, const std::string& number, const std::string& customer,
                   const std::string& location, const std::string& status, const std::string& date,
                   const char* subtotal, const char* discount, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES "
        "('{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '0.0000', '{}', '{}')",
        id, kTenant, number, customer, location, status, date, subtotal, discount, total, kOwner));
  }

  // An order line; `shipped` is its shipped stock quantity.
  std::string order_line(const std::string& order, const SeededLine& line, const char* shipped,
                         const char* bill_reference = nullptr) {
    const std::string id = fresh(kSoItemKind);
    // The shipped figure goes into both shipped columns, as the line is kept in pieces throughout.
    // It is a claim of the caller's, not a sum of deliveries, so the delivery lines made
    // afterwards have to add up to it.
    add(fmt::format(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "bill_reference, stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, "
        "line_total) VALUES ('{}', '{}', '{}', '{}', '{}', {}, '{}', '{}', '{}', '{}', '{}')",
        id, kTenant, order, line.product, kUnitPc,
        bill_reference ? q(bill_reference) : std::string("NULL"), line.quantity, shipped, shipped,
        line.price, line.total));
    return id;
  }

  std::string delivery(const std::string& order, const std::string& customer,
                       const std::string& location, const std::string& status,
                       const std::string& day) {
    // The id is taken before the statement is formatted, because the statement also reads the
    // counter and the order in which arguments are evaluated is not fixed. The printed number is
    // therefore one above the id's: January's Main delivery has id number 3 and is DLV-4.
    const std::string id = fresh(kDeliveryKind);
    // Any status but delivered leaves delivered_at NULL, while dispatched_at is filled either way.
    // A delivered one arrives six hours after it left, on the same day.
    const bool delivered = status == "delivered";
    add(fmt::format(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, dispatched_at, delivered_at) VALUES ('{}', '{}', 'DLV-{}', "
        "'{}', '{}', '{}', '{}', '{}T09:00:00Z', {})",
        id, kTenant, next, order, customer, location, status, day,
        delivered ? q(day + "T15:00:00Z") : std::string("NULL")));
    return id;
  }

  // A delivered line and its sale row of the stock ledger at the line's cost.
  void delivery_line(const std::string& delivery, const std::string& order_line,
                     const SeededLine& line, const char* quantity, bool delivered,
                     const std::string& location, const std::string& day) {
    // Goods that are dispatched but not delivered keep their stock quantity and show 0 as
    // delivered. For December's 6 Floor Tiles that means stock_quantity 6, delivered_quantity 0.
    add(fmt::format(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('{}', '{}', '{}', "
        "'{}', '{}', '{}', '{}', '{}')",
        fresh(kDeliveryItemKind), kTenant, delivery, line.product, kUnitPc, order_line, quantity,
        delivered ? quantity : "0.0000"));
    // The sale row is written whether or not the goods have arrived, dated at the dispatch hour.
    // The minus sign is part of the format string, so the quantity must come in without a sign:
    // 6.0000 becomes -6.0000.
    add(fmt::format(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
        "('{}', '{}', '{}', '{}', 'sale', '-{}', '{}', 'delivery', '{}', '{}', '{}T09:00:00Z')",
        fresh(kLedgerKind), kTenant, line.product, location, quantity, line.cost, delivery, kOwner,
        day));
  }

  // A payment of a customer and its allocation to the order.
  void payment(const std::string& order, const std::string& customer, const std::string& day,
               const char* amount, const char* method, const char* status,
               const std::string& location) {
    // Taken first for the same reason as a delivery's id: the TX- number reads the counter in the
    // next statement, and the allocation below needs the id again.
    const std::string tx = fresh(kTxKind);
    add(fmt::format(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "party_id, amount, method, reference_type, reference_id, status, created_by, "
        "location_id) VALUES ('{}', '{}', 'TX-{}', 'in', '{}T10:00:00Z', 'customer', '{}', "
        "'{}', '{}', 'sales_order', '{}', '{}', '{}', '{}')",
        tx, kTenant, next, day, customer, amount, method, order, status, kOwner, location));
    // The whole amount is allocated to the one order, so what an order has been paid is the sum of
    // its payments. The allocation is written for a draft payment as well; only the status on the
    // transaction tells the two apart.
    add(fmt::format(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) VALUES ('{}', '{}', '{}', 'sales_order', '{}', '{}')",
        fresh(kAllocationKind), kTenant, tx, order, amount));
  }

  // A charge is a row beside the order and leaves the order's stored total as it was: February's
  // Main order stays at 215.50 with its delivery charge of 10.00.
  void charge(const std::string& order, const char* kind, const char* amount,
              const char* billed_to) {
    add(fmt::format(
        "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
        "billed_to) VALUES ('{}', '{}', '{}', '{}', '{}', '{}')",
        fresh(kChargeKind), kTenant, order, kind, amount, billed_to));
  }

  // A null bill reference makes the row one for the order as a whole, and a given one ties it to
  // the lines with the same reference text. A null value is stored as NULL, not as zero.
  void salesman(const std::string& order, const char* bill_reference, const std::string& employee,
                const char* type, const char* value) {
    add(fmt::format(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, bill_reference, "
        "employee_id, commission_type, commission_value) VALUES ('{}', '{}', '{}', {}, '{}', "
        "'{}', {})",
        fresh(kSalesmanKind), kTenant, order,
        bill_reference ? q(bill_reference) : std::string("NULL"), employee, type,
        value ? q(value) : std::string("NULL")));
  }

  // The one total fills both subtotal and total_amount, so these orders have no discount or tax.
  // It must equal the sum of the lines the caller adds afterwards.
  void purchase_order(const std::string& id, const std::string& number, const std::string& supplier,
                      const std::string& location, const std::string& status,
                      const std::string& date, const std::string& expected, const char* total) {
    add(fmt::format(
        "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, "
        "status, order_date, expected_date, subtotal, total_amount, created_by) VALUES ('{}', "
        "'{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}')",
        id, kTenant, number, supplier, location, status, date, expected, total, total, kOwner));
  }

  // A purchase line, and the receipt row of what came in.
  void purchase_line(const std::string& order, const std::string& product, const char* quantity,
                     const char* price, const char* total, const char* received,
                     const char* damaged, const std::string& location, const std::string& day) {
    add(fmt::format(
        "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
        "stock_quantity, received_quantity, damaged_quantity, unit_price, line_total) VALUES "
        "('{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}')",
        fresh(kPoItemKind), kTenant, order, product, kUnitPc, quantity, received, damaged, price,
        total));
    // Nothing received means no ledger row. The test compares text, so zero has to be written
    // exactly as 0.0000; a plain 0 would add a receipt of nothing.
    if (std::string_view(received) == "0.0000") return;
    // The receipt carries the full received quantity at the purchase price, with the damaged
    // pieces still in it: the third quarter's Wall Tiles go in as 50 although 3 are damaged.
    add(fmt::format(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
        "('{}', '{}', '{}', '{}', 'receipt', '{}', '{}', 'purchase_order', '{}', '{}', "
        "'{}T12:00:00Z')",
        fresh(kLedgerKind), kTenant, product, location, received, price, order, kOwner, day));
  }
};

void seed_parties_and_catalogue(SeededWriter& w) {
  // Here and in the lists below the first row is spelled out as a std::tuple so that the loop can
  // deduce the element type; the bare braces after it convert to that type.
  for (const auto& [id, name, code] :
       {std::tuple{kMainBranch, "Main Branch", "MAIN"}, {kNorthBranch, "North Branch", "NORTH"}})
    w.add(fmt::format(
        "INSERT INTO locations (id, tenant_id, name, code, location_type) VALUES ('{}', '{}', "
        "'{}', '{}', 'store')",
        id, kTenant, name, code));
  for (const auto& [id, code, name, phone] :
       {std::tuple{kAmna, "C-1", "Amna Traders", "0300-1111111"},
        {kBilal, "C-2", "Bilal Stores", "0300-2222222"},
        {kChenab, "C-3", "Chenab Builders", "0300-3333333"}})
    w.add(fmt::format(
        "INSERT INTO customers (id, tenant_id, code, name, phone, city) VALUES ('{}', '{}', "
        "'{}', '{}', '{}', 'Lahore')",
        id, kTenant, code, name, phone));
  for (const auto& [id, code, name, phone] :
       {std::tuple{kSitara, "S-1", "Sitara Mills", "042-1111111"},
        {kTariq, "S-2", "Tariq Imports", "042-2222222"}})
    w.add(fmt::format(
        "INSERT INTO suppliers (id, tenant_id, code, name, phone) VALUES ('{}', '{}', '{}', "
        "'{}', '{}')",
        id, kTenant, code, name, phone));
  for (const auto& [id, name, slug] :
       {std::tuple{kTilesTemplate, "Tiles", "tiles"}, {kPaintTemplate, "Paint", "paint"}})
    w.add(fmt::format(
        "INSERT INTO attribute_templates (id, tenant_id, name, slug) VALUES ('{}', '{}', '{}', "
        "'{}')",
        id, kTenant, name, slug));
  for (const auto& [id, sku, name, tmpl, cost, price] :
       {std::tuple{kFloorTile, "TILE-1", "Floor Tile", kTilesTemplate, "6.0000", "12.5000"},
        {kWallTile, "TILE-2", "Wall Tile", kTilesTemplate, "9.0000", "20.0000"},
        {kEmulsion, "PAINT-1", "Emulsion", kPaintTemplate, "20.0000", "45.2500"},
        {kGrout, "GROUT-1", "Grout", std::string(), "0.0500", "0.1000"}}) {
    // An empty template id stands for no template and becomes NULL; quoted, it would be an empty
    // text that names no template row.
    w.add(fmt::format(
        "INSERT INTO products (id, tenant_id, sku, name, attribute_template_id, cost_price, "
        "sell_price, status) VALUES ('{}', '{}', '{}', '{}', {}, '{}', '{}', 'active')",
        id, kTenant, sku, name, tmpl.empty() ? std::string("NULL") : q(tmpl), cost, price));
    if (id == kGrout) continue;  // Grout has no unit profile
    w.add(fmt::format(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, default_sales_unit_id) VALUES ('{}', '{}', '{}', '{}', '{}')",
        id, kTenant, kUnitPc, kUnitPc, kUnitPc));
  }
  for (const auto& [id, code, name] : {std::tuple{kSana, "E-1", "Sana Saleem"},
                                       {kUmar, "E-2", "Umar Farooq"},
                                       {kZara, "E-3", "Zara Khan"}})
    w.add(fmt::format(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ('{}', '{}', '{}', '{}')",
        id, kTenant, code, name));
}

void seed_sales(SeededWriter& w) {
  // Each month makes its Main order and then its North order, with the exceptions chosen by month
  // number. Amounts repeat from month to month, so a report's expected figure can be worked out by
  // hand: November's sales are 215.50 + 80.30 = 295.80.
  for (int m = 1; m <= 12; ++m) {
    // Main: delivered in full two days later, but December's only dispatched
    // with 6 of its 10 Floor Tiles.
    const std::string a = seeded_sales_order(m, 'A');
    // Returns name the customer again by hand, so this rule and theirs must agree: month 7 is odd
    // and gives Amna, month 8 gives Bilal.
    const std::string a_customer = m % 2 == 1 ? kAmna : kBilal;
    const bool discounted = m == 6;
    const bool last = m == 12;
    w.sales_order(a, fmt::format("SO-2024-{:02}-A", m), a_customer, kMainBranch,
                  last ? "confirmed" : "completed", day_of(m, 5), "215.5000",
                  discounted ? "15.5000" : "0.0000", discounted ? "200.0000" : "215.5000");
    const std::string a1 = w.order_line(a, kFloorLine, last ? "6.0000" : "10.0000");
    const std::string a2 = w.order_line(a, kEmulsionLine, "2.0000");
    const std::string da =
        w.delivery(a, a_customer, kMainBranch, last ? "dispatched" : "delivered", day_of(m, 7));
    // December passes 6 as the quantity and false for delivered, matching the 6 given as shipped
    // on the order line above.
    w.delivery_line(da, a1, kFloorLine, last ? "6.0000" : "10.0000", !last, kMainBranch,
                    day_of(m, 7));
    w.delivery_line(da, a2, kEmulsionLine, "2.0000", !last, kMainBranch, day_of(m, 7));
    w.salesman(a, nullptr, kSana, "percentage", "2.0000");
    if (m == 1) {
      // The manual shares have no value, so January's Main order has one row with a percentage and
      // two with NULL.
      w.salesman(a, nullptr, kUmar, "manual", nullptr);
      w.salesman(a, nullptr, kZara, "manual", nullptr);
    }

    // North: delivered on the 22nd (May's in two deliveries), December's not
    // at all.
    const std::string b = seeded_sales_order(m, 'B');
    w.sales_order(b, fmt::format("SO-2024-{:02}-B", m), kChenab, kNorthBranch,
                  last ? "confirmed" : "completed", day_of(m, 20), "80.3000", "0.0000", "80.3000");
    // Only the Wall Tile line of February gets the reference; the Grout line of the same order has
    // none, so the two lines of one order can have different sales teams.
    const std::string b1 =
        w.order_line(b, kWallLine, last ? "0.0000" : "4.0000", m == 2 ? "R-1" : nullptr);
    const std::string b2 = w.order_line(b, kGroutLine, last ? "0.0000" : "3.0000");
    if (!last) {
      const std::string db = w.delivery(b, kChenab, kNorthBranch, "delivered", day_of(m, 22));
      // May's 4 Wall Tiles are split 2 and 2 over the 22nd and 23rd, with a sale row each, while
      // the Grout goes out whole in the first delivery. The order line still says 4 shipped.
      w.delivery_line(db, b1, kWallLine, m == 5 ? "2.0000" : "4.0000", true, kNorthBranch,
                      day_of(m, 22));
      w.delivery_line(db, b2, kGroutLine, "3.0000", true, kNorthBranch, day_of(m, 22));
      if (m == 5) {
        const std::string again = w.delivery(b, kChenab, kNorthBranch, "delivered", day_of(m, 23));
        w.delivery_line(again, b1, kWallLine, "2.0000", true, kNorthBranch, day_of(m, 23));
      }
    }
    w.salesman(b, nullptr, kSana, "product_based", "60.0000");
    w.salesman(b, nullptr, kUmar, "product_based", "40.0000");
    // This row comes on top of the two above for the whole order, so February's North order has
    // three: Sana 60, Umar 40 and Zara for R-1 without a value.
    if (m == 2) w.salesman(b, "R-1", kZara, "product_based", nullptr);

    // Payments: Main in full the day after delivery, North 40 (January 40.30
    // more); December's only a draft.
    if (!last) {
      w.payment(a, a_customer, day_of(m, 8), discounted ? "200.0000" : "215.5000", "cash", "posted",
                kMainBranch);
      // North pays 40.00 of 80.30, which leaves 40.30 open each month from February to November;
      // January's second payment of 40.30 closes that order.
      w.payment(b, kChenab, day_of(m, 23), "40.0000", "bank", "posted", kNorthBranch);
      if (m == 1) w.payment(b, kChenab, day_of(m, 28), "40.3000", "cash", "posted", kNorthBranch);
    } else {
      w.payment(a, a_customer, day_of(m, 8), "100.0000", "cash", "draft", kMainBranch);
    }
    if (m == 2) w.charge(a, "delivery", "10.0000", "customer");
    if (m == 3) {
      w.charge(a, "loading", "5.0000", "company");
      // Two rows of the same kind on one order, so a report that takes just one of them shows 0.20
      // or 0.10 where the sum is 0.30.
      w.charge(b, "round_off", "0.2000", "company");
      w.charge(b, "round_off", "0.1000", "company");
    }
    if (m == 4) w.charge(a, "round_off", "0.5000", "company");
  }
  // A draft and a cancelled order: in no report of sales.
  const std::string draft = w.fresh(kSoKind);
  w.sales_order(draft, "SO-2024-11-D", kAmna, kMainBranch, "draft", "2024-11-10", "12.5000",
                "0.0000", "12.5000");
  w.order_line(draft, {kFloorTile, "1.0000", "12.5000", "12.5000", "6.0000"}, "0.0000");
  const std::string cancelled = w.fresh(kSoKind);
  w.sales_order(cancelled, "SO-2024-11-X", kBilal, kMainBranch, "cancelled", "2024-11-11",
                "25.0000", "0.0000", "25.0000");
  w.order_line(cancelled, {kFloorTile, "2.0000", "12.5000", "25.0000", "6.0000"}, "0.0000");
}

void seed_returns(SeededWriter& w) {
  // July: 2 Floor Tiles of Amna's order come back and go back into stock.
  const std::string done = w.fresh(kReturnKind);
  w.add(fmt::format(
      "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
      "location_id, status, return_date, refund_total) VALUES ('{}', '{}', 'SR-2024-001', '{}', "
      "'{}', '{}', 'completed', '2024-07-15', '25.0000')",
      done, kTenant, seeded_sales_order(7, 'A'), kAmna, kMainBranch));
  const std::string draft = w.fresh(kReturnKind);
  w.add(fmt::format(
      "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
      "location_id, status, return_date, refund_total) VALUES ('{}', '{}', 'SR-2024-002', '{}', "
      "'{}', '{}', 'draft', '2024-08-15', '12.5000')",
      draft, kTenant, seeded_sales_order(8, 'A'), kBilal, kMainBranch));
  // Both returns get the same kind of line, 12.50 a piece: 2 make 25.00 and 1 makes 12.50, equal
  // to the refund totals above. The line only records the restocking; no ledger row is added here.
  for (const auto& [ret, quantity, total] :
       {std::tuple{done, "2.0000", "25.0000"}, {draft, "1.0000", "12.5000"}})
    w.add(fmt::format(
        "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total, condition, restock_action) VALUES ('{}', '{}', "
        "'{}', '{}', '{}', '{}', '12.5000', '{}', 'good', 'restock')",
        w.fresh(kReturnItemKind), kTenant, ret, kFloorTile, kUnitPc, quantity, total));
}

void seed_purchases(SeededWriter& w) {
  for (int qtr = 1; qtr <= 4; ++qtr) {
    // The first month of the quarter: 1, 4, 7 and 10. The North order falls in the month after, so
    // 2, 5, 8 and 11.
    const int month = qtr * 3 - 2;
    const std::string a = seeded_purchase_order(qtr, 'A');
    w.purchase_order(a, fmt::format("PO-2024-{}-A", qtr), kSitara, kMainBranch, "received",
                     day_of(month, 10), day_of(month, 20), "800.0000");
    w.purchase_line(a, kFloorTile, "100.0000", "6.0000", "600.0000", "100.0000", "0.0000",
                    kMainBranch, day_of(month, 18));
    w.purchase_line(a, kEmulsion, "10.0000", "20.0000", "200.0000", "10.0000", "0.0000",
                    kMainBranch, day_of(month, 18));
    // North: the last quarter's only in part; the third with damaged goods
    // received in full.
    const bool last = qtr == 4;
    const std::string b = seeded_purchase_order(qtr, 'B');
    // The total is for what was ordered, 450.00 + 5.00 + 130.00 = 585.00, and stays so in the last
    // quarter, when only 30 Wall Tiles and the Grout come in.
    w.purchase_order(b, fmt::format("PO-2024-{}-B", qtr), kTariq, kNorthBranch,
                     last ? "confirmed" : "received", day_of(month + 1, 15), day_of(month + 1, 25),
                     "585.0000");
    w.purchase_line(b, kWallTile, "50.0000", "9.0000", "450.0000", last ? "30.0000" : "50.0000",
                    last       ? "2.0000"
                    : qtr == 3 ? "3.0000"
                               : "0.0000",
                    kNorthBranch, day_of(month + 1, 24));
    w.purchase_line(b, kGrout, "100.0000", "0.0500", "5.0000", "100.0000", "0.0000", kNorthBranch,
                    day_of(month + 1, 24));
    // Bought at 6.50 here against 6.00 at Main and a cost price of 6.00 on the product, so Floor
    // Tile receipts carry two different unit costs.
    w.purchase_line(b, kFloorTile, "20.0000", "6.5000", "130.0000", last ? "0.0000" : "20.0000",
                    "0.0000", kNorthBranch, day_of(month + 1, 24));
  }
  // A draft and a cancelled order: listed by the purchase summary only.
  const std::string draft = w.fresh(kPoKind);
  w.purchase_order(draft, "PO-2024-D", kSitara, kMainBranch, "draft", "2024-12-15", "2024-12-30",
                   "100.0000");
  w.purchase_line(draft, kEmulsion, "5.0000", "20.0000", "100.0000", "0.0000", "0.0000",
                  kMainBranch, "2024-12-15");
  const std::string cancelled = w.fresh(kPoKind);
  w.purchase_order(cancelled, "PO-2024-X", kTariq, kNorthBranch, "cancelled", "2024-11-01",
                   "2024-11-10", "90.0000");
  w.purchase_line(cancelled, kWallTile, "10.0000", "9.0000", "90.0000", "0.0000", "0.0000",
                  kNorthBranch, "2024-11-01");
}

void seed_snapshots(SeededWriter& w) {
  // The quantities are set by hand and not summed from the ledger rows: Floor Tile at Main is 300,
  // while receipts of 400 less sales of 116 come to 284. A change to orders or purchases does not
  // move them.
  for (const auto& [product, location, on_hand] : {std::tuple{kFloorTile, kMainBranch, "300.0000"},
                                                   {kFloorTile, kNorthBranch, "60.0000"},
                                                   {kWallTile, kNorthBranch, "150.0000"},
                                                   {kEmulsion, kMainBranch, "30.0000"},
                                                   {kGrout, kNorthBranch, "400.0000"}})
    w.add(fmt::format(
        "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand) "
        "VALUES ('{}', '{}', '{}', '{}', '{}')",
        w.fresh(kSnapshotKind), kTenant, product, location, on_hand));
}

}  // namespace

std::string seeded_id(int kind, long number) {
  // Two hex digits of kind and ten of number fill the twelve of the last group: (0x14, 2) ends in
  // 140000000002. The number must not be negative or need more than ten digits, or the text is no
  // longer a UUID. The header's constants call this before main starts, so it must not rely on a
  // global that is set up at run time.
  return fmt::format("0190f5a2-6c1e-7a3b-9c4d-{:02x}{:010x}", kind & 0xff, number);
}

std::string seeded_sales_order(int month, char branch) {
  // Starts at 0x100000, far above what the counter reaches, so these ids cannot meet the fresh
  // ones of the same kind. Two numbers per month keep the branches apart: July is 0x10000e at Main
  // and 0x10000f at North. Any letter but B counts as Main.
  return seeded_id(kSoKind, 0x100000 + month * 2 + (branch == 'B' ? 1 : 0));
}

std::string seeded_purchase_order(int quarter, char branch) {
  return seeded_id(kPoKind, 0x100000 + quarter * 2 + (branch == 'B' ? 1 : 0));
}

std::vector<std::string> seeded_business_rows(bool with_base) {
  SeededWriter w;
  // Without the base rows the tenant, owner and piece unit must already be in the database under
  // these ids. The base takes nothing from the counter, so the remaining statements are the same
  // text either way.
  if (with_base) {
    w.add(fmt::format(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ('{0}', '{0}', 'Acme', 'acme', 'PKR', "
        "'Asia/Karachi', 'en', '{{}}', 'active', '2025-01-01T00:00:00Z')",
        kTenant));
    w.add(fmt::format(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES "
        "('{}', '{}', 'o@x.pk', 'x', 'Olive Owner', 'active')",
        kOwner, kTenant));
    w.add(fmt::format(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ('{}', "
        "'{}', 'count', 'PC', 'PC')",
        kUnitPc, kTenant));
  }
  // The order matters twice: later rows refer to earlier ones, as returns do to sales orders, and
  // the counter runs on from one function to the next, so swapping two calls would change ids.
  seed_parties_and_catalogue(w);
  seed_sales(w);
  seed_returns(w);
  seed_purchases(w);
  seed_snapshots(w);
  // The list is a member of a local, which a plain return would copy; the move hands it over
  // instead.
  return std::move(w.out);
}

}  // namespace ferrovane::testing::seeded
