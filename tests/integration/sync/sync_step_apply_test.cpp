// The server takes a device's write (one step of its push) whole or not at
// all: where a row of the step cannot be written (the parent it names is not
// on the server, the database refuses it), the step's other rows are not
// written either, and each is answered so that the device sends them again,
// or gives them up, together.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "integration/sync/sync_device.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace step_apply {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

class SyncStepApplyTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    TwoDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);
  }

  void cycle_both(int rounds = 3) {
    for (int round = 0; round < rounds; ++round) {
      due_now(*a_);
      due_now(*b_);
      EXPECT_EQ(a_->cycle(), std::nullopt);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
  }

  // The live rows of `table` on the server.
  std::vector<json> server_live(const std::string& table) {
    std::vector<json> out;
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["table"] == table && row["deleted"] != true) out.push_back(row["data"]);
    return out;
  }

  // A branch with 100 pieces of a product received, a driver, synced to both.
  void a_stocked_branch() {
    Device& a = *a_;
    const std::string tenant = a.tenant().to_string();
    a.create_unit(unit_, "pcs");
    a.create_product(product_, "TEA-1", unit_, level_id(1203));
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location_), db::Value::text(tenant)});
    a.write_captured(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, performed_by) VALUES ($1, $2, $3, $4, 'receipt', '100', $5)",
        {db::Value::text(level_id(1204)), db::Value::text(tenant), db::Value::text(product_),
         db::Value::text(location_), db::Value::text(a.user().to_string())});
    driver_ = answered(a, "logistics_create_driver", {{"req", {{"name", "Karim"}}}});
    cycle_both();
    for (Device* d : {a_.get(), b_.get()})
      d->pool().execute(
          "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
          "quantity_reserved) VALUES ($1, $2, $3, $4, '100', '0') ON CONFLICT DO NOTHING",
          {db::Value::text(level_id(1205)), db::Value::text(tenant), db::Value::text(product_),
           db::Value::text(location_)});
  }

  // "movement of a delivery not held" for each live sale movement whose
  // delivery is not among `deliveries`, from the rows given.
  static std::vector<std::string> deliveries_told(const std::set<std::string>& deliveries,
                                                  const std::vector<std::string>& moved_by) {
    std::vector<std::string> out;
    for (const auto& reference : moved_by)
      if (!deliveries.contains(reference)) out.push_back("movement of a delivery not held");
    return out;
  }
  std::vector<std::string> server_told() {
    std::set<std::string> held;
    for (const auto& d : server_live("deliveries")) held.insert(d["id"].get<std::string>());
    std::vector<std::string> moved_by;
    for (const auto& m : server_live("inventory_ledger"))
      if (m["reference_type"] == "delivery")
        moved_by.push_back(m["reference_id"].get<std::string>());
    return deliveries_told(held, moved_by);
  }
  static std::vector<std::string> told_on(Device& d) {
    std::set<std::string> held;
    for (const auto& r :
         d.pool().fetch_all("SELECT id FROM deliveries WHERE deleted_at IS NULL", {}))
      held.insert(r.text("id"));
    std::vector<std::string> moved_by;
    for (const auto& r : d.pool().fetch_all(
             "SELECT reference_id FROM inventory_ledger WHERE deleted_at IS NULL AND "
             "reference_type = 'delivery'",
             {}))
      moved_by.push_back(r.text("reference_id"));
    return deliveries_told(held, moved_by);
  }

  // The product's stock at Main on `d`, as "96".
  std::string stock_on(Device& d) {
    const auto text = d.on_hand(product_, location_);
    return text ? Decimal::to_text(db::parse_decimal_text(*text).value().normalized()) : "-";
  }

  const std::string unit_ = level_id(1201);
  const std::string product_ = level_id(1202);
  const std::string location_ = level_id(1206);
  json driver_;
};

// A and B, apart, each make a customer and draw the same code for it; A
// syncs first. B sells 4 pieces to its customer: an order confirmed, and a
// delivery of it made and dispatched, which takes the 4 out of stock. B
// syncs: the server refuses B's customer its code (B gives it a new one and
// sends it again), and the order and the delivery, naming a customer the
// server does not hold yet, cannot be written. The delivery's stock
// movement names no parent the server lacks; written alone, it left the
// server, and A once pulled, holding 4 pieces gone out by a delivery neither
// holds. The dispatch's step goes whole or not at all: the movement waits
// with its delivery, and once B's customer is renumbered the whole sale
// arrives, on the server and on A, the stock of each PC the server's.
TEST_P(SyncStepApplyTest, ADispatchWhoseOrderCannotBeWrittenLeavesNoStockMovedAlone) {
  a_stocked_branch();
  if (HasFatalFailure()) return;
  Device& a = *a_;
  Device& b = *b_;
  const std::string code_on_a = a.create_customer(level_id(1207), "Bilal Traders");
  const std::string on_b = level_id(1208);
  const std::string code_on_b = b.create_customer(on_b, "Haris Stores");
  ASSERT_EQ(code_on_a, code_on_b);
  due_now(a);
  EXPECT_EQ(a.cycle(), std::nullopt);
  ASSERT_EQ(a.queue_size(), 0);

  const json order = confirmed_sales_order(b, on_b, location_, product_, "4", "B-1");
  const auto& line = order["items"][0];
  const json delivery = answered(b, "logistics_create_delivery",
                                 {{"req",
                                   {{"salesOrderId", order["id"]},
                                    {"customerId", on_b},
                                    {"fromLocationId", location_},
                                    {"driverId", driver_["id"]},
                                    {"items",
                                     {{{"productId", line["productId"]},
                                       {"unitId", line["unitId"]},
                                       {"salesOrderItemId", line["id"]},
                                       {"stockQuantity", "4"}}}}}}});
  answered(b, "logistics_dispatch_delivery", {{"id", delivery["id"]}});

  // B's first push, and A's pull of it.
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(server_told(), std::vector<std::string>{});
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(told_on(a), std::vector<std::string>{});
  EXPECT_EQ(stock_on(a), "100");

  cycle_both(4);
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(b.queue_size(), 0);
  EXPECT_EQ(server_told(), std::vector<std::string>{});
  const auto held = server_live("deliveries");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["id"], delivery["id"]);
  for (Device* d : {&a, &b}) {
    SCOPED_TRACE(d == &a ? "A" : "B");
    EXPECT_EQ(told_on(*d), std::vector<std::string>{});
    EXPECT_EQ(stock_on(*d), "96");
  }
}

// A push written by hand, of rows no PC would send so: a step whose row
// names a branch the server does not hold takes the step's branch back with
// it, a step naming that branch fails in turn and goes too, and the rest of
// the push is written: another step whole, and rows of no step each on
// their own, as before. Sent again mended, the two steps are taken whole.
TEST_P(SyncStepApplyTest, AForgedStepFailingInPartIsTakenBackWholeAndTheRestWritten) {
  const Answer signed_in =
      login("owner@acme.test", "pass-owner", "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0d4");
  ASSERT_EQ(signed_in.status, 200) << signed_in.text;
  const std::string token = signed_in.body["data"]["accessToken"].get<std::string>();
  int drawn = 0;
  const auto branch = [&](const std::string& id, const std::string& code,
                          const std::optional<std::string>& step) {
    json change = {{"change_id", "c-" + std::to_string(++drawn)},
                   {"table", "locations"},
                   {"id", id},
                   {"base_version", 0},
                   {"action", "create"},
                   {"data",
                    {{"id", id},
                     {"name", "Branch " + code},
                     {"code", code},
                     {"location_type", "warehouse"},
                     {"is_active", true},
                     {"is_default", false}}}};
    if (step) change["step"] = *step;
    return change;
  };
  const auto shelf = [&](const std::string& id, const std::string& at,
                         const std::optional<std::string>& step) {
    json change = {{"change_id", "c-" + std::to_string(++drawn)},
                   {"table", "display_positions"},
                   {"id", id},
                   {"base_version", 0},
                   {"action", "create"},
                   {"data",
                    {{"id", id},
                     {"location_id", at},
                     {"code", "S" + std::to_string(drawn)},
                     {"zone", "showroom"},
                     {"column_label", "A"},
                     {"row_label", std::to_string(drawn)}}}};
    if (step) change["step"] = *step;
    return change;
  };
  const std::string first = level_id(1301), second = level_id(1302), third = level_id(1303),
                    loose = level_id(1304), nowhere = level_id(1399);
  const json changes = {branch(first, "B1", "s1"),          shelf(level_id(1311), nowhere, "s1"),
                        branch(second, "B2", "s2"),         shelf(level_id(1312), second, "s2"),
                        branch(third, "B3", "s3"),          shelf(level_id(1313), first, "s3"),
                        shelf(level_id(1314), nowhere, {}), branch(loose, "B4", {})};
  const Answer pushed = post("/v1/sync/push", {{"changes", changes}}, bearer(token));
  ASSERT_EQ(pushed.status, 200) << pushed.text;
  const json& results = pushed.body["data"]["results"];
  ASSERT_EQ(results.size(), changes.size());
  // "<status> <code> <step>" of each change, in the push's order.
  std::vector<std::string> told;
  for (const auto& r : results)
    told.push_back(r["status"].get<std::string>() +
                   (r["status"] == "error" ? " " + r["error"]["code"].get<std::string>() + " " +
                                                 r["error"].value("step", std::string("-"))
                                           : std::string()));
  EXPECT_EQ(told, (std::vector<std::string>{
                      "error SYNC_APPLY_FAILED s1", "error SYNC_APPLY_FAILED s1", "accepted",
                      "accepted", "error SYNC_APPLY_FAILED s3", "error SYNC_APPLY_FAILED s3",
                      "error SYNC_APPLY_FAILED -", "accepted"}))
      << results.dump();
  std::set<std::string> held;
  for (const auto& l : server_live("locations")) held.insert(l["id"].get<std::string>());
  EXPECT_EQ(held, (std::set<std::string>{second, loose}));
  std::set<std::string> shelves;
  for (const auto& p : server_live("display_positions")) shelves.insert(p["id"].get<std::string>());
  EXPECT_EQ(shelves, (std::set<std::string>{level_id(1312)}));

  // The two steps sent again, the first's shelf at the second branch.
  json again = {changes[0], shelf(level_id(1311), second, "s1"), changes[4], changes[5]};
  for (auto& change : again)
    change["change_id"] = change["change_id"].get<std::string>() + "-again";
  const Answer retried = post("/v1/sync/push", {{"changes", again}}, bearer(token));
  ASSERT_EQ(retried.status, 200) << retried.text;
  for (const auto& r : retried.body["data"]["results"])
    EXPECT_EQ(r["status"], "accepted") << r.dump();
  held.clear();
  for (const auto& l : server_live("locations")) held.insert(l["id"].get<std::string>());
  EXPECT_EQ(held, (std::set<std::string>{first, second, third, loose}));
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncStepApplyTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace step_apply
}  // namespace ferrovane::testing
