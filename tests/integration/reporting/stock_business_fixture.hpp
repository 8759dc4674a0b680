// A small trading business for the stock, logistics, returns, staff,
// investor and customer-programme reports, as literal statements that run
// unchanged on SQLite and PostgreSQL: two branches, four products (one kept
// in metres and bought in rolls), a ledger of receipts at two costs, sales,
// a transfer, damage and adjustments, with its stock snapshots; stock takes,
// customers, quotations, sales orders, drivers and deliveries, returns and
// damage cases, payroll runs, investments and loyalty points. Most of it
// falls in May 2024, with rows on the edges of the month in the workspace's
// zone (Karachi, five hours ahead of UTC: 31 May ends at 18:59:59 UTC).
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "seeded_business.hpp"

namespace ferrovane::testing::stock_business {

// Builds a list of SQL INSERT statements as plain strings and touches no database itself: the
// caller runs the list in order on the connection it wants filled. Rows refer to each other
// through ids computed from small numbers, so a later statement can name an earlier row without
// reading anything back. Parents come before the rows that point at them, such as orders before
// deliveries and payroll runs before their items. Two flags change only the surroundings (tenant,
// owner, units, branches); the business rows stay the same. Many figures are tied across tables,
// so a changed quantity usually needs a matching change elsewhere.
inline constexpr std::string_view kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
// Stands as creator, initiator or performer on the rows that record one. Its user row is added
// here only when `with_tenant` is set; otherwise the database must already hold it.
inline constexpr std::string_view kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
// The units the catalogue fixture makes too.
inline constexpr std::string_view kUnitPc = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";
inline constexpr std::string_view kUnitBox = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a2";

// The business's ids: 0190f5a2-6c1e-7a3b-9c4d-5e6f7082nnnn.
inline std::string id(int n) {
  // Pads the number to four hex digits, so id(0x0101) ends in 70820101 and the last group has the
  // twelve digits a UUID needs. Keep n between 0 and 0xffff: a larger number adds a digit and the
  // text is no longer a UUID.
  return fmt::format("0190f5a2-6c1e-7a3b-9c4d-5e6f7082{:04x}", n);
}

// The numbers are grouped by kind: 01xx branches and units, 02xx products, 03xx parties, 04xx
// drivers, 05xx employees, and the rows further down carry on from 06xx. Tests add rows of their
// own with id(), for instance from 0x3001, so a new row here needs a number that neither side
// uses.
inline const std::string kMain = id(0x0101);   // "MAIN", Main Branch
inline const std::string kNorth = id(0x0102);  // "NORTH", North Branch
inline const std::string kUnitM = id(0x0111);
inline const std::string kUnitRoll = id(0x0112);
inline const std::string kCable = id(0x0201);  // stock in m, bought in rolls of 100 m
inline const std::string kSteel = id(0x0202);
// Valued at its product cost price, because its one receipt has no cost: 7 pieces at 2.5000 make
// 17.5000.
inline const std::string kPaint = id(0x0203);
inline const std::string kGlue = id(0x0204);  // a reorder level, never stocked
inline const std::string kAli = id(0x0301);
inline const std::string kBilal = id(0x0302);
// Has no city and no orders, so the customer report must still list it, with a count of 0 and
// empty amounts.
inline const std::string kChand = id(0x0303);
inline const std::string kDawood = id(0x0401);  // drivers
inline const std::string kEjaz = id(0x0402);
inline const std::string kEmployeeA = id(0x0501);
inline const std::string kEmployeeB = id(0x0502);

// `with_tenant`: also the tenant, its owner and the two count units (the
// catalogue fixture makes them on SQLite). `on_seeded`: the rows extend the
// seeded business of the report tests (seeded_business.hpp, run first, with
// its base): its two branches, and the box unit it lacks.
inline std::vector<std::string> business_rows(bool with_tenant, bool on_seeded = false) {
  // The statements below must use these two locals and not kMain or kNorth. With `on_seeded` the
  // latter are never inserted, and a row naming them would point at a branch that does not exist.
  const std::string main_branch = on_seeded ? seeded::kMainBranch : kMain;
  const std::string north_branch = on_seeded ? seeded::kNorthBranch : kNorth;
  const std::string t(kTenant);
  const std::string u(kUser);
  std::vector<std::string> out;
  // The order of the calls is the order of execution, so a row has to be added after the rows it
  // refers to.
  const auto add = [&](std::string sql) { out.push_back(std::move(sql)); };
  if (with_tenant) {
    // The tenant comes first, as the other rows carry its id; its own tenant_id is that same id.
    // The time zone decides the edge rows: transfer TR-0002, made at 19:00 UTC on 31 May, is at
    // 00:00 on 1 June in Karachi and outside May, while TR-0003, an hour earlier, is still inside.
    add("INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ('" +
        t + "', '" + t +
        "', 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', "
        "'2025-01-01T00:00:00Z')");
    add("INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('" + u +
        "', '" + t + "', 'o@x.pk', 'x', 'Olive Owner', 'active')");
    // The string_view constants are turned into std::string because operator+ does not join the
    // two types. BOX is also added by the `on_seeded` branch below, so the two flags must not be
    // set together: the same id would go in twice.
    add("INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ('" +
        std::string(kUnitPc) + "', '" + t + "', 'count', 'PC', 'PC'), ('" + std::string(kUnitBox) +
        "', '" + t + "', 'count', 'BOX', 'BOX')");
  }
  // Added in both modes. The payroll items further down store these ids in their user_id column.
  add("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ('" + kEmployeeA + "', '" + t +
      "', 'E-11', 'Sana Staff'), ('" + kEmployeeB + "', '" + t + "', 'E-12', 'Umar Staff')");
  // A seeded business brings its own branches, so only the box unit is added to it; otherwise the
  // two branches are made here, before the orders, transfers and stock that name them.
  if (on_seeded)
    add("INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ('" +
        std::string(kUnitBox) + "', '" + t + "', 'count', 'BOX', 'BOX')");
  else
    add("INSERT INTO locations (id, tenant_id, name, code) VALUES ('" + main_branch + "', '" + t +
        "', 'Main Branch', 'MAIN'), ('" + north_branch + "', '" + t +
        "', 'North Branch', 'NORTH')");
  add("INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name, symbol) VALUES ('" +
      kUnitM + "', '" + t + "', 'length', 'M', 'Metre', 'm'), ('" + kUnitRoll + "', '" + t +
      "', 'custom', 'ROLL', 'Roll', NULL)");
  // Amounts are quoted text with four decimals, which PostgreSQL converts to the column's type.
  // The reorder levels differ on purpose of coverage: Cable has 150 at Main against 50, Steel ends
  // at 0 against 5, Paint has no level at all, and Glue has a level but no stock row.
  add("INSERT INTO products (id, tenant_id, sku, name, cost_price, low_stock_threshold, status) "
      "VALUES ('" +
      kCable + "', '" + t + "', 'CAB-1', 'Cable', '1.5000', '50.0000', 'active'), ('" + kSteel +
      "', '" + t + "', 'STL-1', 'Steel bar', '10.0000', '5.0000', 'active'), ('" + kPaint + "', '" +
      t + "', 'PNT-1', 'Paint', '2.5000', NULL, 'active'), ('" + kGlue + "', '" + t +
      "', 'GLU-1', 'Glue', '0.0000', '3.0000', 'active')");
  // Needs the units and products above. Paint is bought by the box but stocked and sold by the
  // piece, and Glue gets no profile, so a report reading units from this table meets a product
  // without a row.
  add("INSERT INTO product_uom_profile (tenant_id, product_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) VALUES ('" +
      t + "', '" + kCable + "', '" + kUnitM + "', '" + kUnitRoll + "', '" + kUnitM + "'), ('" + t +
      "', '" + kSteel + "', '" + std::string(kUnitPc) + "', '" + std::string(kUnitPc) + "', '" +
      std::string(kUnitPc) + "'), ('" + t + "', '" + kPaint + "', '" + std::string(kUnitPc) +
      "', '" + std::string(kUnitBox) + "', '" + std::string(kUnitPc) + "')");

  // Parties, orders, quotations.
  add("INSERT INTO customers (id, tenant_id, code, name, city) VALUES ('" + kAli + "', '" + t +
      "', 'C-11', 'Ali Traders', 'Lahore'), ('" + kBilal + "', '" + t +
      "', 'C-12', 'Bilal Store', 'Karachi'), ('" + kChand + "', '" + t +
      "', 'C-13', 'Chand Co', NULL)");
  // Named by the purchase order and the purchase return below, so it has to go in before both.
  add("INSERT INTO suppliers (id, tenant_id, code, name) VALUES ('" + id(0x0311) + "', '" + t +
      "', 'S-11', 'Steel Mills')");
  // The ledger's receipts all refer to this one order, whatever their product, branch or date.
  add("INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, "
      "order_date, status, created_by) VALUES ('" +
      id(0x0601) + "', '" + t + "', 'PO-0001', '" + id(0x0311) + "', '" + main_branch +
      "', '2024-01-05', 'received', '" + u + "')");
  // The customer and location are strings because they are computed at run time; the other texts
  // are literals. `total` fills both subtotal and total_amount.
  struct Order {
    int n;
    const char* number;
    std::string customer;
    std::string location;
    const char* day;
    const char* status;
    const char* total;
  };
  // Ali's draft of 999.0000 lies in May at Main, yet the branch test expects one order of 320.0000
  // for him, so it guards the status filter. SO-0003 falls on the last day of May and SO-0006 on
  // the day after; order_date has no time, so the zone does not move them.
  for (const auto& o : std::vector<Order>{
           {0x0701, "SO-0001", kAli, main_branch, "2024-05-10", "confirmed", "320.0000"},
           {0x0702, "SO-0002", kBilal, main_branch, "2024-05-03", "confirmed", "180.5000"},
           {0x0703, "SO-0003", kAli, north_branch, "2024-05-31", "confirmed", "0.1000"},
           {0x0704, "SO-0004", kAli, main_branch, "2024-05-12", "draft", "999.0000"},
           {0x0705, "SO-0005", kBilal, north_branch, "2024-05-15", "cancelled", "50.0000"},
           {0x0706, "SO-0006", kBilal, main_branch, "2024-06-01", "confirmed", "70.0000"},
       })
    add("INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, "
        "order_date, status, subtotal, total_amount, created_by) VALUES ('" +
        id(o.n) + "', '" + t + "', '" + o.number + "', '" + o.customer + "', '" + o.location +
        "', '" + o.day + "', '" + o.status + "', '" + o.total + "', '" + o.total + "', '" + u +
        "')");
  // 16 at 20.0000 gives the 320.0000 of SO-0001. The ledger's sale of Steel takes out the same 16,
  // and its note quotes this line's id, so the three have to change together.
  add("INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
      "unit_price, line_total) VALUES ('" +
      id(0x0711) + "', '" + t + "', '" + id(0x0701) + "', '" + kSteel +
      "', '16.0000', '20.0000', '320.0000')");
  // QT-0001 points at the sales order it became, so the orders must already be in. QT-0002 is
  // dated on the last day of May and QT-0003 on the first of June, one on each side of the range's
  // end.
  add("INSERT INTO quotations (id, tenant_id, quote_number, customer_id, quote_date, "
      "valid_until, status, total_amount, converted_to_so_id, created_by) VALUES ('" +
      id(0x0801) + "', '" + t + "', 'QT-0001', '" + kAli +
      "', '2024-05-02', '2024-05-30', 'converted', '500.0000', '" + id(0x0701) + "', '" + u +
      "'), ('" + id(0x0802) + "', '" + t + "', 'QT-0002', '" + kBilal +
      "', '2024-05-31', '2024-06-30', 'cancelled', '12.5000', NULL, '" + u + "'), ('" + id(0x0803) +
      "', '" + t + "', 'QT-0003', '" + kBilal +
      "', '2024-06-01', '2024-06-30', 'draft', '1.0000', NULL, '" + u + "')");

  // Drivers and deliveries.
  add("INSERT INTO drivers (id, tenant_id, code, name, vehicle_number, deleted_at) VALUES ('" +
      kDawood + "', '" + t + "', 'D-1', 'Dawood', 'LEA-1', NULL), ('" + kEjaz + "', '" + t +
      "', 'D-2', 'Ejaz', 'KHI-2', NULL), ('" + id(0x0403) + "', '" + t +
      "', 'D-3', 'Gone', NULL, '2024-01-01T00:00:00Z')");
  // `order` is a number that goes through id(), while the pointer fields may be null where the
  // column is to be NULL. `created` fills both created_at and updated_at.
  struct Delivery {
    int n;
    const char* number;
    int order;
    std::string customer;
    std::string from;
    std::string driver;
    const char* status;
    const char* scheduled;
    const char* created;
    const char* dispatched;
    const char* delivered;
    const char* deleted;
  };
  // A null pointer becomes the bare word NULL and other text is put in single quotes:
  // q("2024-05-03") gives '2024-05-03'. Nothing is escaped, here or in the other statements, so no
  // value may contain a single quote.
  const auto q = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
  // The day that counts is the scheduled one, or the day of creation when there is none: DL-0002
  // counts on 10 May, and DL-0005, made on 28 May, belongs to 1 June. DL-0004 is soft-deleted. For
  // May at Main this leaves Dawood with 2 deliveries, 1 of them delivered, and Ejaz with 0, as the
  // branch test expects.
  for (const auto& d : std::vector<Delivery>{
           {0x0901, "DL-0001", 0x0702, kBilal, main_branch, kDawood, "delivered", "2024-05-03",
            "2024-05-01T08:00:00Z", "2024-05-03T10:00:00Z", "2024-05-03T15:00:00Z", nullptr},
           {0x0902, "DL-0002", 0x0701, kAli, main_branch, kDawood, "dispatched", nullptr,
            "2024-05-10T09:00:00Z", "2024-05-10T11:00:00Z", nullptr, nullptr},
           {0x0903, "DL-0003", 0x0703, kAli, north_branch, kEjaz, "planned", "2024-05-31",
            "2024-05-20T09:00:00Z", nullptr, nullptr, nullptr},
           {0x0904, "DL-0004", 0x0703, kAli, north_branch, kEjaz, "delivered", "2024-05-20",
            "2024-05-20T09:00:00Z", nullptr, nullptr, "2024-05-21T00:00:00Z"},
           {0x0905, "DL-0005", 0x0706, kBilal, main_branch, kEjaz, "planned", "2024-06-01",
            "2024-05-28T09:00:00Z", nullptr, nullptr, nullptr},
       })
    add("INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, driver_id, status, scheduled_date, dispatched_at, delivered_at, "
        "created_at, updated_at, deleted_at) VALUES ('" +
        id(d.n) + "', '" + t + "', '" + d.number + "', '" + id(d.order) + "', '" + d.customer +
        "', '" + d.from + "', '" + d.driver + "', '" + d.status + "', " + q(d.scheduled) + ", " +
        q(d.dispatched) + ", " + q(d.delivered) + ", '" + d.created + "', '" + d.created + "', " +
        q(d.deleted) + ")");

  // Returns and damage cases.
  add("INSERT INTO sales_returns (id, tenant_id, sr_number, customer_id, location_id, "
      "return_date, status, refund_total, reason) VALUES ('" +
      id(0x0a01) + "', '" + t + "', 'SR-0001', '" + kAli + "', '" + main_branch +
      "', '2024-05-12', 'completed', '12.5000', 'Wrong size'), ('" + id(0x0a02) + "', '" + t +
      "', 'SR-0002', '" + kAli + "', '" + main_branch +
      "', '2024-05-12', 'draft', '99.0000', NULL)");
  // This row holds no amount; the value of the return can only come from its lines below.
  add("INSERT INTO purchase_returns (id, tenant_id, pr_number, supplier_id, location_id, "
      "return_date, status, reason) VALUES ('" +
      id(0x0b01) + "', '" + t + "', 'PR-0001', '" + id(0x0311) + "', '" + main_branch +
      "', '2024-05-12', 'approved', 'Bent')");
  struct ReturnLine {
    int n;
    const char* quantity;
    const char* cost;
    const char* deleted;
  };
  // The two live lines come to 2 x 10.0000 + 1 x 5.5000 = 25.5000. The third is soft-deleted and
  // would add 81.0000 if a query forgot to check deleted_at.
  for (const auto& l :
       std::vector<ReturnLine>{{0x0b11, "2.0000", "10.0000", nullptr},
                               {0x0b12, "1.0000", "5.5000", nullptr},
                               {0x0b13, "9.0000", "9.0000", "2024-05-13T00:00:00Z"}})
    add("INSERT INTO purchase_return_items (id, tenant_id, purchase_return_id, product_id, "
        "unit_id, stock_quantity, unit_cost, deleted_at) VALUES ('" +
        id(l.n) + "', '" + t + "', '" + id(0x0b01) + "', '" + kSteel + "', '" +
        std::string(kUnitPc) + "', '" + l.quantity + "', '" + l.cost + "', " + q(l.deleted) + ")");
  // A case has no quantity or cost of its own. Those are in the ledger's damage entries that refer
  // to it: for DC-0001, 3 and 1 bars at 2.0000, the 8.0000 the branch test reads. DC-0002 has no
  // ledger entries.
  add("INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, damage_date, "
      "status, reason) VALUES ('" +
      id(0x0c01) + "', '" + t + "', 'DC-0001', 'in_house', '" + main_branch +
      "', '2024-05-25', 'completed', 'Dropped'), ('" + id(0x0c02) + "', '" + t +
      "', 'DC-0002', 'in_house', '" + north_branch + "', '2024-05-12', 'completed', NULL)");

  // Transfers and stock takes.
  add("INSERT INTO stock_transfers (id, tenant_id, transfer_number, from_location_id, "
      "to_location_id, status, notes, initiated_by, created_at, updated_at) VALUES ('" +
      id(0x0d01) + "', '" + t + "', 'TR-0001', '" + main_branch + "', '" + north_branch +
      "', 'received', 'Top up', '" + u + "', '2024-05-20T08:00:00Z', '2024-05-21T08:00:00Z'), ('" +
      id(0x0d02) + "', '" + t + "', 'TR-0002', '" + north_branch + "', '" + main_branch +
      "', 'draft', NULL, '" + u + "', '2024-05-31T19:00:00Z', '2024-05-31T19:00:00Z'), ('" +
      id(0x0d03) + "', '" + t + "', 'TR-0003', '" + north_branch + "', '" + main_branch +
      "', 'draft', NULL, '" + u + "', '2024-05-31T18:00:00Z', '2024-05-31T18:00:00Z')");
  add("INSERT INTO stock_takes (id, tenant_id, stock_take_number, location_id, status, "
      "initiated_by, created_at, updated_at) VALUES ('" +
      id(0x0e01) + "', '" + t + "', 'ST-0001', '" + main_branch + "', 'completed', '" + u +
      "', '2024-05-15T09:00:00Z', '2024-05-15T09:00:00Z'), ('" + id(0x0e02) + "', '" + t +
      "', 'ST-0002', '" + north_branch + "', 'in_progress', '" + u +
      "', '2024-05-30T09:00:00Z', '2024-05-30T09:00:00Z')");
  // The discrepancy is counted minus system, so 148.5000 - 150.0000 = -1.5000. It is not posted to
  // the ledger, and the Cable snapshot stays at 150.0000. The take still in progress has no count
  // yet, hence NULL in both columns.
  add("INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, system_quantity, "
      "counted_quantity, discrepancy) VALUES ('" +
      id(0x0e11) + "', '" + t + "', '" + id(0x0e01) + "', '" + kSteel +
      "', '4.0000', '4.0000', '0.0000'), ('" + id(0x0e12) + "', '" + t + "', '" + id(0x0e01) +
      "', '" + kCable + "', '150.0000', '148.5000', '-1.5000'), ('" + id(0x0e13) + "', '" + t +
      "', '" + id(0x0e02) + "', '" + kPaint + "', '7.0000', NULL, NULL)");

  // The stock ledger, and the snapshots it sums to.
  struct Entry {
    int n;
    std::string product;
    std::string location;
    const char* type;
    // Signed: positive into the branch, negative out of it, so the stock on hand is the plain sum
    // of the entries.
    const char* quantity;
    // Null where the entry records no cost.
    const char* cost;
    const char* ref_type;
    // This and the next two fields are strings built at run time, so an empty one, not a null
    // pointer, stands for NULL.
    std::string ref;
    // Both legs of a transfer carry the same id, which ties the movement out of Main to the one
    // into North.
    std::string transfer;
    // Several notes contain ids for the movement report to make readable: a delivery, a sales
    // order line, and 0x7777, which belongs to no row. The note of three spaces is not empty, so
    // it is stored as blank text and not as NULL.
    std::string notes;
    const char* at;
  };
  const std::string none;
  // At the end of May in Karachi one Steel bar is left, since the last adjustment at 19:00 UTC is
  // already on 1 June. Main is then worth 150 x 1.3 for Cable plus 1 x 3 for Steel, the 198.0000
  // the branch test expects. Shifting an edge time by a minute or changing a receipt's cost breaks
  // that figure.
  for (const auto& e : std::vector<Entry>{
           // Cable: 200 m and 100 m received at two costs (average 1.3).
           {0x1001, kCable, main_branch, "receipt", "200.0000", "1.2000", "purchase_order",
            id(0x0601), none, none, "2024-01-10T09:00:00Z"},
           {0x1002, kCable, main_branch, "receipt", "100.0000", "1.5000", "purchase_order",
            id(0x0601), none, none, "2024-03-05T09:00:00Z"},
           {0x1003, kCable, main_branch, "sale", "-120.0000", nullptr, "delivery", id(0x0901), none,
            "Delivery dispatch " + id(0x0901), "2024-05-03T10:00:00Z"},
           {0x1004, kCable, main_branch, "transfer_out", "-30.0000", nullptr, "stock_transfer",
            id(0x0d01), id(0x0d01), none, "2024-05-20T08:00:00Z"},
           {0x1005, kCable, north_branch, "transfer_in", "30.0000", nullptr, "stock_transfer",
            id(0x0d01), id(0x0d01), none, "2024-05-21T08:00:00Z"},
           // Steel bar: 10 at 2 and 10 at 4 (average 3), sold, damaged, adjusted.
           {0x1011, kSteel, main_branch, "receipt", "10.0000", "2.0000", "purchase_order",
            id(0x0601), none, none, "2024-02-01T09:00:00Z"},
           {0x1012, kSteel, main_branch, "receipt", "10.0000", "4.0000", "purchase_order",
            id(0x0601), none, none, "2024-02-02T09:00:00Z"},
           {0x1013, kSteel, main_branch, "sale", "-16.0000", nullptr, "sales_order", id(0x0701),
            none, "Sold from line " + id(0x0711), "2024-05-10T12:00:00Z"},
           {0x1014, kSteel, main_branch, "damage", "-3.0000", "2.0000", "damage_case", id(0x0c01),
            none, "Broken, see " + id(0x7777), "2024-05-25T10:00:00Z"},
           {0x1015, kSteel, main_branch, "damage", "-1.0000", "2.0000", "damage_case", id(0x0c01),
            none, none, "2024-05-25T10:00:01Z"},
           {0x1016, kSteel, main_branch, "adjustment_in", "1.0000", nullptr, "adjustment",
            id(0x7001), none, "   ", "2024-05-31T18:59:00Z"},
           {0x1017, kSteel, main_branch, "adjustment_out", "-1.0000", nullptr, "adjustment",
            id(0x7002), none, none, "2024-05-31T19:00:00Z"},
           // Paint: received at North without a cost (its cost price counts), never sold.
           {0x1021, kPaint, north_branch, "receipt", "7.0000", nullptr, "purchase_order",
            id(0x0601), none, none, "2023-12-01T09:00:00Z"},
       }) {
    // The counterpart of q for strings. Writing '' instead of NULL would fail on PostgreSQL in a
    // UUID column, and an empty note would no longer count as missing.
    const auto opt = [](const std::string& v) { return v.empty() ? "NULL" : "'" + v + "'"; };
    add("INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, transfer_id, notes, performed_by, "
        "performed_at, created_at, updated_at) VALUES ('" +
        id(e.n) + "', '" + t + "', '" + e.product + "', '" + e.location + "', '" + e.type + "', '" +
        e.quantity + "', " + q(e.cost) + ", " + q(e.ref_type) + ", " + opt(e.ref) + ", " +
        opt(e.transfer) + ", " + opt(e.notes) + ", '" + u + "', '" + e.at + "', '" + e.at + "', '" +
        e.at + "')");
  }
  // These are literals, not computed, so a change to the ledger has to be repeated here by hand.
  // Cable at Main is 200 + 100 - 120 - 30 = 150, and Steel is 20 - 16 - 3 - 1 + 1 - 1 = 0, kept as
  // a row with zero.
  add("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand) "
      "VALUES ('" +
      id(0x1101) + "', '" + t + "', '" + kCable + "', '" + main_branch + "', '150.0000'), ('" +
      id(0x1102) + "', '" + t + "', '" + kCable + "', '" + north_branch + "', '30.0000'), ('" +
      id(0x1103) + "', '" + t + "', '" + kSteel + "', '" + main_branch + "', '0.0000'), ('" +
      id(0x1104) + "', '" + t + "', '" + kPaint + "', '" + north_branch + "', '7.0000')");

  // Payroll: a paid run at Main with two items (and a deleted one), an
  // empty draft at North, a run paid in June.
  add("INSERT INTO payroll_runs (id, tenant_id, run_number, location_id, period_start, "
      "period_end, pay_date, status, created_by) VALUES ('" +
      id(0x1201) + "', '" + t + "', 'PAY-0001', '" + main_branch +
      "', '2024-04-01', '2024-04-30', '2024-05-05', 'paid', '" + u + "'), ('" + id(0x1202) +
      "', '" + t + "', 'PAY-0002', '" + north_branch +
      "', '2024-05-01', '2024-05-31', '2024-05-31', 'draft', '" + u + "'), ('" + id(0x1203) +
      "', '" + t + "', 'PAY-0003', '" + main_branch +
      "', '2024-05-01', '2024-05-31', '2024-06-01', 'draft', '" + u + "')");
  // The live items of PAY-0001 add up to 3000.3000 gross and 2700.2000 net over 2 items; the
  // soft-deleted 5.0000 must not show. The run covers April but is paid on 5 May and is reported
  // in May, so the pay date decides, not the period.
  add("INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
      "net_amount, deleted_at) VALUES ('" +
      id(0x1211) + "', '" + t + "', '" + id(0x1201) + "', '" + kEmployeeA +
      "', '1000.1000', '900.0500', NULL), ('" + id(0x1212) + "', '" + t + "', '" + id(0x1201) +
      "', '" + kEmployeeB + "', '2000.2000', '1800.1500', NULL), ('" + id(0x1213) + "', '" + t +
      "', '" + id(0x1201) + "', '" + kEmployeeB + "', '5.0000', '5.0000', '2024-05-06T00:00:00Z')");

  // Investments.
  add("INSERT INTO investors (id, tenant_id, code, name) VALUES ('" + id(0x1301) + "', '" + t +
      "', 'I-1', 'Farah Capital')");
  // The start dates sit on the first and last day of May and on 1 June, so the third falls just
  // outside the month. A NULL end date leaves the investment open-ended.
  add("INSERT INTO investments (id, tenant_id, investment_number, investor_id, principal_amount, "
      "start_date, end_date, status, created_by) VALUES ('" +
      id(0x1311) + "', '" + t + "', 'INV-0001', '" + id(0x1301) +
      "', '250000.5000', '2024-05-01', NULL, 'active', '" + u + "'), ('" + id(0x1312) + "', '" + t +
      "', 'INV-0002', '" + id(0x1301) + "', '1000.0000', '2024-05-31', '2025-05-31', 'draft', '" +
      u + "'), ('" + id(0x1313) + "', '" + t + "', 'INV-0003', '" + id(0x1301) +
      "', '7.0000', '2024-06-01', NULL, 'draft', '" + u + "')");

  // Points.
  struct Points {
    int n;
    std::string customer;
    const char* day;
    // Signed like the stock quantities: a redemption is negative, and an adjustment carries its
    // own sign.
    const char* points;
    const char* type;
  };
  // In May Ali has 100 - 40 = 60, as his 9 points of 1 June fall outside. Chand's two entries
  // cancel to 0, a customer with activity but no balance, and Bilal's only entry is on the last
  // day of the month.
  for (const auto& p : std::vector<Points>{{0x1401, kAli, "2024-05-03", "100.0000", "earn"},
                                           {0x1402, kAli, "2024-05-10", "-40.0000", "redeem"},
                                           {0x1403, kBilal, "2024-05-31", "10.5000", "earn"},
                                           {0x1404, kChand, "2024-05-01", "5.0000", "earn"},
                                           {0x1405, kChand, "2024-05-02", "-5.0000", "adjust"},
                                           {0x1406, kAli, "2024-06-01", "9.0000", "earn"}})
    add("INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
        "entry_type, created_by) VALUES ('" +
        id(p.n) + "', '" + t + "', '" + p.customer + "', '" + p.day + "', '" + p.points + "', '" +
        p.type + "', '" + u + "')");
  // Rows that a test adds itself must run after this list, since they refer to its products,
  // branches and orders. Run the list once per database: a second run would insert the same ids
  // again.
  return out;
}

}  // namespace ferrovane::testing::stock_business
