// Two devices draw one document number while apart: the order the server
// refuses for its number is renumbered and sent again, and until then the
// sync queue says in its own words why the order's lines wait, never in the
// database's.
#include <map>
#include <string>

#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace renumbered_lines {

namespace db = persistence::db;
using nlohmann::json;

class SyncRenumberedLinesTest : public TwoDeviceTest {};

TEST_P(SyncRenumberedLinesTest, TheLinesOfARenumberedOrderWaitInTheQueuesOwnWords) {
  Device& a = *a_;
  Device& b = *b_;
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const std::string unit = level_id(701);
  const std::string product = level_id(702);
  const std::string location = level_id(703);
  const std::string customer = level_id(704);
  a.create_unit(unit, "pcs");
  a.create_product(product, "TEA-1", unit, level_id(705));
  a.write_captured(
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
      {db::Value::text(location), db::Value::text(a.tenant().to_string())});
  a.create_customer(customer, "Bilal Traders");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  const auto order_on = [&](Device& d) {
    return answered(d, "trading_create_sales_order",
                    {{"req",
                      {{"customerId", customer},
                       {"locationId", location},
                       {"orderDate", "2026-03-01"},
                       {"shippingAmount", "0"},
                       {"items",
                        {{{"productId", product},
                          {"quantity", "2"},
                          {"unitPrice", "5"},
                          {"taxRate", "0"},
                          {"discountRate", "0"},
                          {"billReference", "B-1"}}}},
                       {"charges", json::array()}}}});
  };
  const json on_a = order_on(a);
  const json on_b = order_on(b);
  const auto number_on = [](Device& d, const json& order) {
    return d.pool()
        .fetch_one("SELECT so_number FROM sales_orders WHERE id = $1",
                   {db::Value::text(order["id"].get<std::string>())})
        .text("so_number");
  };
  const std::string drawn = number_on(b, on_b);
  ASSERT_EQ(number_on(a, on_a), drawn);
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_EQ(a.cycle(), std::nullopt);

  // A's order took a fresh number and waits to be sent again; its line,
  // refused for the order the server did not hold yet, says so in the words
  // every command uses for a missing related record, and the order's audit
  // row waits with them, not yet in the server's log.
  const json queue = answered(a, "list_sync_queue");
  std::map<std::string, json> waiting;
  for (const auto& item : queue) waiting[item["tableName"]] = item;
  ASSERT_EQ(waiting.size(), 3U) << queue.dump();
  EXPECT_EQ(waiting["audit_logs"]["status"], "pending");
  const std::string fresh = number_on(a, on_a);
  EXPECT_NE(fresh, drawn);
  EXPECT_EQ(waiting["sales_orders"]["recordReference"], fresh);
  EXPECT_EQ(waiting["sales_order_items"]["lastErrorCode"], "SYNC_APPLY_FAILED");
  EXPECT_EQ(waiting["sales_order_items"]["lastError"],
            "A related record is missing. Refresh the data and select an available option.");

  for (int round = 0; round < 2; ++round) {
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_EQ(number_on(b, on_a), fresh);
  EXPECT_EQ(answered(b, "trading_get_sales_order", {{"id", on_a["id"]}})["items"].size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncRenumberedLinesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace renumbered_lines
}  // namespace ferrovane::testing
