// Two devices each add a legitimate child row of one order while they are
// apart (a partial payment, a partial delivery, a partial receipt of a
// purchase order, a supplier damage case on a purchase order, a payroll run
// recovering a salary advance), through the real commands, then sync
// through the stand-in (both stores): the figures the order keeps of its
// rows add up on both devices and on the server, however the
// conflicts the order's own rows meet are settled.
#include <functional>

#include "integration/sync/sync_device.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace stored_totals {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

class SyncStoredTotalsTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    synced_at_set_up_ = true;
    TwoDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    workspace();
  }

  // On device A, synced to both: a branch with 100 pieces of a product, a
  // customer, a supplier and a driver.
  void workspace() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(product_, "TEA-1", unit_, level_id(903));
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location_), db::Value::text(tenant)});
    a.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
        {db::Value::text(level_id(906)), db::Value::text(tenant), db::Value::text(product_),
         db::Value::text(location_), db::Value::text(a.user().to_string())});
    a.write_captured(
        "INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, 'SUP-1', 'Hamid & "
        "Sons')",
        {db::Value::text(supplier_), db::Value::text(tenant)});
    a.create_customer(customer_, "Bilal Traders");
    cycle_both();
    for (Device* d : {a_.get(), b_.get()}) {
      d->pool().execute(
          "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
          "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
          {db::Value::text(level_id(908)), db::Value::text(tenant), db::Value::text(product_),
           db::Value::text(location_)});
    }
    driver_ = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}})["id"];
  }

  // A confirmed order on A of `quantity` pieces at 5.00, synced to both.
  json confirmed_order(const std::string& quantity) {
    return confirmed_sales_order(*a_, customer_, location_, product_, quantity, "B-1");
  }

  json planned_delivery(const json& order, const std::string& quantity) {
    const auto& line = order["items"][0];
    return answered(*a_, "logistics_create_delivery",
                    {{"req",
                      {{"salesOrderId", order["id"]},
                       {"customerId", customer_},
                       {"fromLocationId", location_},
                       {"driverId", driver_},
                       {"items",
                        {{{"productId", line["productId"]},
                          {"unitId", line["unitId"]},
                          {"salesOrderItemId", line["id"]},
                          {"stockQuantity", quantity}}}}}}});
  }

  // A confirmed purchase order on A of `quantity` pieces at 5.00.
  json confirmed_purchase_order(const std::string& quantity) {
    const json created = answered(*a_, "trading_create_purchase_order",
                                  {{"req",
                                    {{"supplierId", supplier_},
                                     {"locationId", location_},
                                     {"orderDate", "2026-03-01"},
                                     {"shippingAmount", "0"},
                                     {"items",
                                      {{{"productId", product_},
                                        {"quantity", quantity},
                                        {"unitPrice", "5"},
                                        {"taxRate", "0"},
                                        {"discountRate", "0"}}}}}}});
    return answered(*a_, "trading_confirm_purchase_order", {{"id", created["id"]}});
  }

  void receive(Device& d, const json& order, const std::string& quantity) {
    answered(
        d, "trading_receive_purchase_order",
        {{"id", order["id"]},
         {"req", {{"items", {{{"itemId", order["items"][0]["id"]}, {"quantity", quantity}}}}}}});
  }

  // A supplier damage case on A of `quantity` pieces of the order's line at
  // their cost of 5: the supplier's credit for them is set against the
  // order, each case's within what is open on it.
  json damage_case(const json& order, const std::string& quantity) {
    return answered(*a_, "returns_create_damage_case",
                    {{"req",
                      {{"kind", "supplier"},
                       {"locationId", location_},
                       {"purchaseOrderId", order["id"]},
                       {"supplierId", supplier_},
                       {"damageDate", "2026-03-05"},
                       {"reason", "Crushed in transit"},
                       {"items",
                        {{{"productId", product_},
                          {"stockQuantity", quantity},
                          {"poItemId", order["items"][0]["id"]},
                          {"unitCost", "5"}}}}}}});
  }

  // An approved payroll run on A for `month` of 2026 paying `employee` 3000,
  // of which `recovered` (200) recovers his advance.
  json approved_run(const std::string& employee, int month, int recovered = 200) {
    char start[11];
    char end[11];
    std::snprintf(start, sizeof start, "2026-%02d-01", month);
    std::snprintf(end, sizeof end, "2026-%02d-28", month);
    const json run = answered(*a_, "finance_create_payroll_run",
                              {{"req",
                                {{"periodStart", start},
                                 {"periodEnd", end},
                                 {"payDate", end},
                                 {"items",
                                  {{{"userId", employee},
                                    {"grossAmount", "3000"},
                                    {"allowancesAmount", "0"},
                                    {"deductionsAmount", "0"},
                                    {"advanceDeductionAmount", std::to_string(recovered)},
                                    {"netAmount", std::to_string(3000 - recovered)}}}}}}});
    return answered(*a_, "finance_approve_payroll_run",
                    {{"id", run["id"]}, {"version", run["version"]}});
  }

  void pay(Device& d, const json& run) {
    const json held = answered(d, "finance_get_payroll_run", {{"id", run["id"]}});
    answered(d, "finance_pay_payroll_run", {{"id", run["id"]}, {"version", held["version"]}});
  }

  json receipt(const json& order, const std::string& amount) {
    return {
        {"req",
         {{"txType", "in"},
          {"txDate", "2026-03-02"},
          {"partyType", "customer"},
          {"partyId", customer_},
          {"locationId", location_},
          {"amount", amount},
          {"method", "cash"},
          {"allocations",
           {{{"appliesToType", "sales_order"}, {"appliesToId", order["id"]}, {"amount", amount}}}},
          {"post", true}}}};
  }

  const std::string unit_ = level_id(901);
  const std::string product_ = level_id(902);
  const std::string location_ = level_id(909);
  const std::string supplier_ = level_id(912);
  const std::string customer_ = level_id(907);
  json driver_;
};

// An order of 200 pieces at 5.00 (1,000) with two planned deliveries of 10,
// a purchase order of 20 pieces, a purchase order of 10 pieces received in
// full with two supplier damage cases (2 and 3 pieces), and an employee's
// salary advance of 500 with two approved payroll runs recovering 200 each:
// while apart, each device takes a payment of 300 for the order, dispatches
// one of its deliveries, takes in pieces of the purchase order (5 on A, 3 on
// B; the same step taken on both, from one received quantity to the same
// next one, is one receipt), completes one of the damage cases and pays one
// of the runs. Device B's copy of the received line then waits as a conflict
// (those of the order lines and of the advance, whose figures come at least
// as far as A's, the server holding B's copy of the order line as B made
// it, do not), and whatever the user does with what waits (nothing yet,
// retry, discard), the order shows 600
// paid of 1,000 and 20 of its pieces shipped, the purchase orders 8 received
// and 5 damaged, and the advance 100 outstanding, on both devices and on the
// server.
TEST_P(SyncStoredTotalsTest, ChildRowsTakenApartAddUpOnTheirParentsWhateverTheirConflictsBecome) {
  struct Case {
    std::string settle;  // what B's user does with its conflict entries
    bool settled;
  };
  const std::vector<Case> cases = {{"leave", false}, {"retry", true}, {"discard", true}};
  int month = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settle);
    const json order = confirmed_order("200");
    const json first = planned_delivery(order, "10");
    const json second = planned_delivery(order, "10");
    const json purchase = confirmed_purchase_order("20");
    const json damaged = confirmed_purchase_order("10");
    receive(*a_, damaged, "10");
    const json crushed = damage_case(damaged, "2");
    const json wet = damage_case(damaged, "3");
    // An employee of this case alone, so that no earlier advance is recovered.
    const std::string employee = level_id(930 + month);
    a_->write_captured(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, 'Sami')",
        {db::Value::text(employee), db::Value::text(a_->tenant().to_string()),
         db::Value::text("EMP-" + c.settle)});
    const json advance = answered(*a_, "hr_create_advance",
                                  {{"req",
                                    {{"employeeId", employee},
                                     {"employeeName", "Sami"},
                                     {"advanceDate", "2026-01-01"},
                                     {"amount", "500"}}}});
    const json march = approved_run(employee, ++month);
    const json april = approved_run(employee, ++month);
    cycle_both();
    ASSERT_EQ(a_->queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);

    answered(*a_, "finance_create_transaction", receipt(order, "300"));
    answered(*b_, "finance_create_transaction", receipt(order, "300"));
    answered(*a_, "logistics_dispatch_delivery", {{"id", first["id"]}});
    answered(*b_, "logistics_dispatch_delivery", {{"id", second["id"]}});
    receive(*a_, purchase, "5");
    receive(*b_, purchase, "3");
    answered(*a_, "returns_complete_damage_case", {{"id", crushed["id"]}});
    answered(*b_, "returns_complete_damage_case", {{"id", wet["id"]}});
    pay(*a_, march);
    pay(*b_, april);
    cycle_both(4);
    const std::string line = order["items"][0]["id"];
    const std::string purchase_line = purchase["items"][0]["id"];
    const std::string damaged_line = damaged["items"][0]["id"];
    ASSERT_EQ(b_->entry(purchase_line),
              std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    // Both devices shipped 10 of the order line: the server held B's copy
    // as B sent it, so it was no conflict, and the rows took it the rest of
    // the way. B's copies of the damaged line (3 damaged where A's says 2)
    // and of the advance (sent with its run's payment once the payment's
    // money was renumbered, 100 left where A's says 300) come at least as
    // far as A's: each takes the server's copy, and its rows take it the
    // rest of the way. B's copy of the received line (3 where A's says 5)
    // does not, and meets A's as a conflict.
    for (const std::string& record : {line, damaged_line, advance["id"].get<std::string>()})
      EXPECT_NE(b_->entry(record),
                std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")))
          << record;

    // The audit rows of the writes refused go with their retry or discard.
    const auto conflicts =
        b_->pool().fetch_all("SELECT id FROM sync_outbox WHERE table_name <> 'audit_logs'");
    const std::int64_t waiting = b_->queue_size();
    if (c.settle != "leave") {
      for (const auto& entry : conflicts) {
        const std::string command =
            c.settle == "retry" ? "retry_sync_queue_item" : "discard_sync_queue_item";
        answered(*b_, command, {{"id", entry.text("id")}});
      }
      cycle_both();
    }

    for (Device* d : {a_.get(), b_.get()}) {
      const json shown = answered(*d, "trading_get_sales_order", {{"id", order["id"]}});
      EXPECT_EQ(shown["amounts"]["paid_amount"], "600.0000");
      EXPECT_EQ(shown["items"][0]["shippedQuantity"], "20.0000");
      const json bought = answered(*d, "trading_get_purchase_order", {{"id", purchase["id"]}});
      EXPECT_EQ(bought["items"][0]["receivedQuantity"], "8.0000");
      const json written_off = answered(*d, "trading_get_purchase_order", {{"id", damaged["id"]}});
      EXPECT_EQ(written_off["items"][0]["damagedQuantity"], "5.0000");
      const json owed = answered(*d, "hr_get_advance", {{"id", advance["id"]}});
      EXPECT_EQ(owed["outstandingAmount"], "100");
    }
    const auto by_id = [](const std::string& id) {
      return [id](const json& r) { return r.value("id", json()) == id; };
    };
    const auto damaged_lines = server_live("purchase_order_items", by_id(damaged_line));
    ASSERT_EQ(damaged_lines.size(), 1U);
    EXPECT_EQ(damaged_lines[0]["damaged_quantity"], "5.0000");
    const auto lines = server_live("sales_order_items", by_id(line));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0]["shipped_quantity"], "20.0000");
    EXPECT_EQ(lines[0]["shipped_stock_quantity"], "20.0000");
    const auto advances = server_live("salary_advances", by_id(advance["id"]));
    ASSERT_EQ(advances.size(), 1U);
    EXPECT_EQ(advances[0]["outstanding_amount"], "100.0000");
    EXPECT_EQ(
        server_live("transaction_allocations",
                    [&](const json& r) { return r.value("applies_to_id", json()) == order["id"]; })
            .size(),
        2U);
    EXPECT_EQ(a_->queue_size(), 0);
    EXPECT_EQ(b_->queue_size(), c.settled ? 0 : waiting);
    b_->pool().execute("DELETE FROM sync_outbox");
  }
}

// A device whose own changes never touched a record has nothing to
// conflict over: a purchase order of 6 received on A alone, and an advance
// recovered by two runs paid apart on A and B (300 and 200 of 500), A's
// copy lowered past the server's by A's pull while its payment waited,
// leave the queues of the devices that only pulled them (B and a third
// device C for the order, C for the advance) empty, and every device and
// the server hold the figures the rows add up to.
TEST_P(SyncStoredTotalsTest, DevicesThatChangedNothingHoldNoConflict) {
  Device c(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0c3");
  c.sign_in("owner@acme.test", "pass-owner");
  const auto cycle_all = [&] {
    for (int round = 0; round < 3; ++round) {
      for (Device* d : {a_.get(), b_.get(), &c}) {
        due_now(*d);
        EXPECT_EQ(d->cycle(), std::nullopt);
      }
    }
  };
  cycle_all();
  const auto queue_of = [](Device& d) {
    std::vector<std::string> out;
    for (const auto& r :
         d.pool().fetch_all("SELECT table_name || '/' || action || ' ' || status || ' ' || "
                            "COALESCE(last_error_code, '') AS e FROM sync_outbox"))
      out.push_back(r.text("e"));
    return out;
  };

  const json purchase = confirmed_purchase_order("6");
  cycle_all();
  receive(*a_, purchase, "6");
  cycle_all();
  for (Device* d : {a_.get(), b_.get(), &c}) {
    EXPECT_EQ(queue_of(*d), std::vector<std::string>{}) << "after the receipt";
    const json bought = answered(*d, "trading_get_purchase_order", {{"id", purchase["id"]}});
    EXPECT_EQ(bought["items"][0]["receivedQuantity"], "6.0000");
  }

  const std::string employee = level_id(950);
  a_->write_captured(
      "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'EMP-9', 'Sami')",
      {db::Value::text(employee), db::Value::text(a_->tenant().to_string())});
  const json advance = answered(*a_, "hr_create_advance",
                                {{"req",
                                  {{"employeeId", employee},
                                   {"employeeName", "Sami"},
                                   {"advanceDate", "2026-01-01"},
                                   {"amount", "500"}}}});
  const json march = approved_run(employee, 3, 300);
  const json april = approved_run(employee, 4);
  cycle_all();
  pay(*a_, march);
  pay(*b_, april);
  due_now(*b_);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  // A's payment waits for its money, renumbered, then meets B's: A's copy
  // of the advance, lowered by its pull of B's recovery past the server's
  // 300, takes the server's copy and waits as no conflict.
  for (int round = 0; round < 2; ++round) {
    due_now(*a_);
    EXPECT_EQ(a_->cycle(), std::nullopt);
  }
  const std::string advance_id = advance["id"];
  EXPECT_NE(a_->entry(advance_id),
            std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  cycle_all();
  for (Device* d : {a_.get(), b_.get(), &c}) {
    EXPECT_EQ(queue_of(*d), std::vector<std::string>{}) << "after the advance's recoveries";
    const json owed = answered(*d, "hr_get_advance", {{"id", advance_id}});
    EXPECT_EQ(owed["outstandingAmount"], "0");
  }
  const auto advances = server_live(
      "salary_advances", [&](const json& r) { return r.value("id", json()) == advance_id; });
  ASSERT_EQ(advances.size(), 1U);
  EXPECT_EQ(advances[0]["outstanding_amount"], "0.0000");
}

// An advance of 500 recovered 200 by each of two runs paid apart, A's
// first: B's payment, its money drawn under the numbers A's holds, waits to
// be renumbered while B pulls A's payment, which lowers B's copy of the
// advance to the 100 both recoveries leave. Sent again renumbered, B's copy
// meets the server's 300 (A's): the figure is what B's PC worked out from
// the rows, not anything B's user typed, and B's review holds nothing for
// it; the advance is 100 outstanding on both devices and the server.
TEST_P(SyncStoredTotalsTest, AnAdvanceLoweredByAPullWhileItsPaymentWaitsIsNoConflict) {
  const std::string employee = level_id(951);
  a_->write_captured(
      "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'EMP-8', 'Sami')",
      {db::Value::text(employee), db::Value::text(a_->tenant().to_string())});
  const json advance = answered(*a_, "hr_create_advance",
                                {{"req",
                                  {{"employeeId", employee},
                                   {"employeeName", "Sami"},
                                   {"advanceDate", "2026-01-01"},
                                   {"amount", "500"}}}});
  const std::string advance_id = advance["id"];
  const json march = approved_run(employee, 3);
  const json april = approved_run(employee, 4);
  cycle_both();
  pay(*a_, march);
  pay(*b_, april);
  cycle(*a_);
  // B's payment waits for its money, renumbered; B's pull lowers its copy.
  cycle(*b_);
  EXPECT_EQ(answered(*b_, "hr_get_advance", {{"id", advance_id}})["outstandingAmount"], "100");
  cycle_both();
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "A" : "B");
    EXPECT_EQ(d->queue_size(), 0);
    EXPECT_EQ(d->entry(advance_id), std::nullopt);
    EXPECT_EQ(answered(*d, "hr_get_advance", {{"id", advance_id}})["outstandingAmount"], "100");
  }
  const auto advances = server_live(
      "salary_advances", [&](const json& r) { return r.value("id", json()) == advance_id; });
  ASSERT_EQ(advances.size(), 1U);
  EXPECT_EQ(advances[0]["outstanding_amount"], "100.0000");
  EXPECT_EQ(
      server_live("advance_recoveries",
                  [&](const json& r) { return r.value("salary_advance_id", json()) == advance_id; })
          .size(),
      2U);
}

// A payment and an expense dated 2 March on one device read as 2 March on
// both devices after a sync. PostgreSQL keeps the two dates as time stamps
// and sent them back as "2026-03-02T00:00:00+00:00", which a page on a
// computer west of UTC showed as 1 March (the order's payments, a party's
// payments, the printed receipt and voucher).
TEST_P(SyncStoredTotalsTest, APaymentAndAnExpenseKeepTheirDayOnEveryDevice) {
  const json order = confirmed_order("200");
  const json paid = answered(*a_, "finance_create_transaction", receipt(order, "50"));
  const json category =
      answered(*a_, "finance_create_expense_category", {{"req", {{"name", "Rent"}}}});
  const json expense = answered(*a_, "finance_create_expense",
                                {{"req",
                                  {{"expenseDate", "2026-03-02"},
                                   {"categoryId", category["id"]},
                                   {"payeeName", "Landlord"},
                                   {"subtotalAmount", "300"},
                                   {"taxAmount", "0"},
                                   {"totalAmount", "300"}}}});
  cycle_both();
  for (Device* d : {a_.get(), b_.get()}) {
    SCOPED_TRACE(d == a_.get() ? "the device that recorded them" : "the other device");
    EXPECT_EQ(answered(*d, "finance_get_transaction", {{"id", paid["id"]}})["txDate"],
              "2026-03-02");
    int listed = 0;
    for (const auto& t : answered(*d, "finance_list_transactions", json::object())) {
      if (t["id"] != paid["id"]) continue;
      ++listed;
      EXPECT_EQ(t["txDate"], "2026-03-02");
    }
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(answered(*d, "finance_get_expense", {{"id", expense["id"]}})["expenseDate"],
              "2026-03-02");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncStoredTotalsTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace stored_totals
}  // namespace ferrovane::testing
