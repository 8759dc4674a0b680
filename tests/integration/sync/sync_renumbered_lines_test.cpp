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

class SyncRenumberedLinesTest : public TwoDeviceTest {
 protected:
  // A and B each synced once; then, written on A, a unit of pieces, the tea
  // (TEA-1) counted in it by its stock-unit edge `edge`, and the Main branch.
  void tea_at_main(const std::string& unit, const std::string& product, const std::string& location,
                   const std::string& edge) {
    Device& a = *a_;
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    a.create_unit(unit, "pcs");
    a.create_product(product, "TEA-1", unit, edge);
    a.write_captured(
        "INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'MAIN')",
        {db::Value::text(location), db::Value::text(a.tenant().to_string())});
  }
};

TEST_P(SyncRenumberedLinesTest, TheLinesOfARenumberedOrderWaitInTheQueuesOwnWords) {
  Device& a = *a_;
  Device& b = *b_;
  const std::string unit = level_id(701);
  const std::string product = level_id(702);
  const std::string location = level_id(703);
  const std::string customer = level_id(704);
  tea_at_main(unit, product, location, level_id(705));
  a.create_customer(customer, "Bilal Traders");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  const auto order_on = [&](Device& d) {
    return draft_sales_order(d, customer, location, product, "2", "B-1");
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

// A's new customer draws the code B's new customer took first, and A sells
// to it before a sync: the server refuses the customer for its code, and the
// order, which names it by a key only the PC's schema keeps, waits with it
// instead of reaching the server (and B) for a customer neither holds.
TEST_P(SyncRenumberedLinesTest, ASaleOfACustomerRefusedForItsCodeWaitsForIt) {
  Device& a = *a_;
  Device& b = *b_;
  const std::string unit = level_id(711);
  const std::string product = level_id(712);
  const std::string location = level_id(713);
  tea_at_main(unit, product, location, level_id(714));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  const std::string on_a = level_id(715);
  const std::string code = a.create_customer(on_a, "Bilal Traders");
  ASSERT_EQ(b.create_customer(level_id(716), "Hamid Stores"), code);
  EXPECT_EQ(b.cycle(), std::nullopt);
  const json order = draft_sales_order(a, on_a, location, product, "2", "B-1");
  const std::string id = order["id"].get<std::string>();
  const auto on_server = [&](const std::string& table, const std::string& record) {
    const json dump = get("/__standin/sync/rows").body;
    for (const auto& row : dump["tenants"][0]["rows"])
      if (row["table"] == table && row["data"]["id"] == record) return true;
    return false;
  };
  EXPECT_EQ(a.cycle(), std::nullopt);
  EXPECT_FALSE(on_server("customers", on_a));
  EXPECT_FALSE(on_server("sales_orders", id)) << "an order for a customer the server never had";
  ASSERT_TRUE(a.entry(id).has_value());
  EXPECT_EQ(a.entry(id)->second, "SYNC_APPLY_FAILED");
  EXPECT_EQ(b.cycle(), std::nullopt);
  EXPECT_FALSE(
      b.pool()
          .fetch_optional("SELECT 1 AS n FROM sales_orders WHERE id = $1", {db::Value::text(id)})
          .has_value());

  // Renumbered, the customer goes, and the order after it.
  for (int round = 0; round < 2; ++round) {
    due_now(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
  }
  EXPECT_EQ(a.queue_size(), 0);
  EXPECT_TRUE(on_server("sales_orders", id));
  EXPECT_NE(b.customer_codes()[on_a], code);
  EXPECT_EQ(b.customer_codes()[on_a], a.customer_codes()[on_a]);
  EXPECT_EQ(answered(b, "trading_get_sales_order", {{"id", id}})["customerId"], on_a);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncRenumberedLinesTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace renumbered_lines
}  // namespace ferrovane::testing
