// A document's child rows changed after the document first reached the
// cloud: the second push must build on the versions the cloud gave them.
// Confirming or editing a synced order rewrites its lines; each line goes out
// on the version it had before the change, so the cloud accepts the push
// instead of answering a conflict.
#include <gtest/gtest.h>

#include "sales_order_cloud_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

class ChildRowsThroughSync : public SalesOrderCloudTest {
 public:
  // Whatever is still waiting in the outbox after a cycle: table and status.
  std::vector<std::string> waiting() {
    std::vector<std::string> out;
    for (const auto& row :
         pool_->fetch_all("SELECT table_name, status FROM sync_outbox ORDER BY table_name", {}))
      out.push_back(row.text("table_name") + " " + row.text("status"));
    return out;
  }
  std::int64_t line_version(const std::string& id) {
    return pool_
        ->fetch_one("SELECT version FROM sales_order_items WHERE id = $1",
                    {persistence::db::Value::text(id)})
        .i64("version");
  }
};

TEST_F(ChildRowsThroughSync, ASyncedOrdersLinesAreAcceptedAfterConfirmAndUpdate) {
  const json created = order_on_device();
  desktop::sync::run_sync_cycle(*ctx_);
  ASSERT_EQ(waiting(), std::vector<std::string>{}) << "the new order reached the cloud";
  const json synced = ok("trading_get_sales_order", {{"id", created["id"]}});
  const std::string line = synced["items"][0]["id"];
  const std::int64_t cloud_version = line_version(line);

  // Confirming rewrites every line.
  ok("trading_confirm_sales_order", {{"id", synced["id"]}});
  ASSERT_GT(line_version(line), cloud_version);
  desktop::sync::run_sync_cycle(*ctx_);
  EXPECT_EQ(waiting(), std::vector<std::string>{}) << "no conflict on the rewritten lines";

  // An edit of one line after that: the other line is untouched and also goes.
  const json again = ok("trading_get_sales_order", {{"id", synced["id"]}});
  json req = {{"customerId", kCustomer}, {"locationId", kLocation},     {"orderDate", "2026-03-01"},
              {"shippingAmount", "0"},   {"version", again["version"]}, {"items", json::array()}};
  for (const auto& item : again["items"]) {
    req["items"].push_back({{"id", item["id"]},
                            {"productId", item["productId"]},
                            {"quantity", item["id"] == line ? "3" : "1"},
                            {"unitPrice", item["unitPrice"]},
                            {"taxRate", item["taxRate"]},
                            {"discountRate", "0"},
                            {"billReference", "B-1"}});
  }
  ok("trading_update_sales_order", {{"id", synced["id"]}, {"req", req}});
  desktop::sync::run_sync_cycle(*ctx_);
  EXPECT_EQ(waiting(), std::vector<std::string>{}) << "no conflict after the edit";
  EXPECT_EQ(text("SELECT stock_quantity AS v FROM sales_order_items WHERE id = $1", line),
            "3.0000");
}

}  // namespace
}  // namespace ferrovane::testing
