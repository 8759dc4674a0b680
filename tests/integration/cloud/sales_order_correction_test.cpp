// The line correction of a sales order through the real command, the real
// sync cycle and the stand-in's route: the order made on this device is
// pushed by the command's first cycle, corrected by the cloud, and the
// corrected line and totals come back with the second cycle. The refusals
// reach the front end with the cloud's own codes and messages.
#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;
namespace cmd = desktop::commands;
namespace db = persistence::db;

class SalesOrderCorrection : public CloudClientTest {
 public:
  SalesOrderCorrection() {
    ctx_ = std::make_shared<desktop::sync::SyncContext>();
    ctx_->config.api_base_url = standin_.base_url();
    ctx_->device_id = kDevice;
    ctx_->database_path = dir_ / "data" / "ferrovane.sqlite";
    ctx_->pool = pool_;
    ctx_->http = std::make_shared<desktop::auth::client::CurlHttpClient>();
    ctx_->cloud = cloud_;
    auto state = std::make_shared<cmd::CommandState>();
    state->device_id_file = state_.device_id_file;
    state->device_id = kDevice;
    state->db = pool_;
    state->cloud_client = cloud_;
    state->cloud = std::make_shared<cmd::CloudTokenSource>(cloud_);
    state->sync = std::make_shared<desktop::sync::SyncCycleService>(ctx_);
    state_ptr_ = state;
    engine_ = std::make_unique<cmd::Engine>(cmd::command_table(),
                                            cmd::EngineServices{[this] { return state_ptr_; }});
    seed_acme();
  }
  ~SalesOrderCorrection() override { engine_->join(); }

  Answered call(const std::string& name, json args) {
    Answers answers;
    EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(args)))) << name;
    return answers.one();
  }
  json ok(const std::string& name, json args) {
    const Answered a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  json failed(const std::string& name, json args) {
    const Answered a = call(name, std::move(args));
    EXPECT_FALSE(a.ok) << name << ": " << a.json_text;
    return json::parse(a.json_text, nullptr, false);
  }
  static json error(std::string_view code, std::string_view message) {
    return json{{"code", code}, {"message", message}};
  }

  void exec(const std::string& sql, std::initializer_list<std::string> params) {
    db::Values values;
    for (const auto& p : params) values.push_back(db::Value::text(p));
    pool_->execute(sql, values);
  }
  std::string text(const std::string& sql, const std::string& id) {
    return pool_->fetch_one(sql, {db::Value::text(id)}).text("v");
  }

  // The owner signed in with the workspace's roles pulled, a branch, a
  // customer and two products on this device; an order of two lines:
  // 2 x 10 at 10 % tax (line 20, tax 2) and 1 x 5 untaxed. Total 27.
  json order_on_device() {
    sign_in("owner@acme.test", "pass-owner");
    desktop::sync::run_sync_cycle(*ctx_);
    const std::string tenant = tenant_id();
    for (const auto& [id, sku] : {std::pair{kProduct, "P-1"}, std::pair{kOtherProduct, "P-2"}}) {
      exec("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $3)",
           {id, tenant, sku});
    }
    exec("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'M')",
         {kLocation, tenant});
    exec("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, 'C-1', 'Bilal')",
         {kCustomer, tenant});
    const auto line = [](const char* product, const char* quantity, const char* price,
                         const char* tax) {
      return json{{"productId", product}, {"quantity", quantity}, {"unitPrice", price},
                  {"taxRate", tax},       {"discountRate", "0"},  {"billReference", "B-1"}};
    };
    return ok("trading_create_sales_order",
              {{"req",
                {{"customerId", kCustomer},
                 {"locationId", kLocation},
                 {"orderDate", "2026-03-01"},
                 {"shippingAmount", "0"},
                 {"items", json::array({line(kProduct, "2", "10", "10"),
                                        line(kOtherProduct, "1", "5", "0")})}}}});
  }

  json correction(const json& order, std::size_t line, json action,
                  const std::string& reason = "Customer took one more") {
    return {{"id", order["id"]},
            {"req",
             {{"itemId", order["items"][line]["id"]},
              {"version", order["version"]},
              {"reason", reason},
              {"action", std::move(action)}}}};
  }

  static constexpr const char* kProduct = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d001";
  static constexpr const char* kOtherProduct = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d002";
  static constexpr const char* kLocation = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d003";
  static constexpr const char* kCustomer = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d004";

  std::shared_ptr<desktop::sync::SyncContext> ctx_;
  std::shared_ptr<const cmd::CommandState> state_ptr_;
  std::unique_ptr<cmd::Engine> engine_;
};

TEST_F(SalesOrderCorrection, AnEditMovesTheTotalsInTheCloudAndOnThisDevice) {
  const json order = order_on_device();
  ASSERT_EQ(order["amounts"]["total_amount"], "27.0000");
  const std::string line = order["items"][0]["id"];

  // The screen's version is the local one; the first cycle pushes the order
  // and the request carries the version the push gave it.
  const json corrected =
      ok("trading_correct_sales_order_line", correction(order, 0,
                                                        {{"type", "edit"},
                                                         {"quantity", "3"},
                                                         {"unitPrice", "10"},
                                                         {"taxRate", "10"},
                                                         {"discountRate", "0"}}));
  EXPECT_EQ(corrected["amounts"]["subtotal"], "35.0000");
  EXPECT_EQ(corrected["amounts"]["tax_amount"], "3.0000");
  EXPECT_EQ(corrected["amounts"]["total_amount"], "38.0000");
  ASSERT_EQ(corrected["items"].size(), 2U);
  EXPECT_EQ(corrected["items"][0]["lineTotal"], "30.0000");

  // The second cycle brought the corrected rows down.
  EXPECT_EQ(text("SELECT stock_quantity AS v FROM sales_order_items WHERE id = $1", line),
            "3.0000");
  EXPECT_EQ(text("SELECT line_total AS v FROM sales_order_items WHERE id = $1", line), "30.0000");
  EXPECT_EQ(text("SELECT total_amount AS v FROM sales_orders WHERE id = $1", order["id"]),
            "38.0000");
  const json local = ok("trading_get_sales_order", {{"id", order["id"]}});
  EXPECT_EQ(local["version"], corrected["version"]);
  EXPECT_EQ(pool_->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n"), 0)
      << "the command writes nothing locally";

  // Removing the other line takes its 5 off; replacing keeps the figures
  // given and changes the product.
  const json removed =
      ok("trading_correct_sales_order_line", correction(local, 1, {{"type", "remove"}}));
  EXPECT_EQ(removed["amounts"]["total_amount"], "33.0000");
  EXPECT_EQ(removed["items"].size(), 1U);
  const json replaced =
      ok("trading_correct_sales_order_line", correction(removed, 0,
                                                        {{"type", "replace"},
                                                         {"productId", kOtherProduct},
                                                         {"unitId", kProduct},
                                                         {"quantity", "3"},
                                                         {"unitPrice", "10"},
                                                         {"taxRate", "10"},
                                                         {"discountRate", "0"}}));
  EXPECT_EQ(replaced["items"][0]["productId"], kOtherProduct);
  EXPECT_EQ(replaced["amounts"]["total_amount"], "33.0000");
  EXPECT_EQ(text("SELECT product_id AS v FROM sales_order_items WHERE id = $1", line),
            kOtherProduct);
}

TEST_F(SalesOrderCorrection, RefusalsAreTheCloudsOwn) {
  const json order = order_on_device();
  const json edit{{"type", "edit"},
                  {"quantity", "3"},
                  {"unitPrice", "10"},
                  {"taxRate", "10"},
                  {"discountRate", "0"}};
  // Pushed (and so known to the cloud) by a first correction that changes nothing.
  EXPECT_EQ(failed("trading_correct_sales_order_line", correction(order, 0,
                                                                  {{"type", "edit"},
                                                                   {"quantity", "2"},
                                                                   {"unitPrice", "10"},
                                                                   {"taxRate", "10"},
                                                                   {"discountRate", "0"}})),
            error("VALIDATION_ERROR", "Change at least one value to apply a correction."));
  const json pushed = ok("trading_get_sales_order", {{"id", order["id"]}});

  json stale = correction(pushed, 0, edit);
  stale["req"]["version"] = pushed["version"].get<std::int64_t>() - 1;
  json other_line = correction(pushed, 0, edit);
  other_line["req"]["itemId"] = kCustomer;
  json other_order = correction(pushed, 0, edit);
  other_order["id"] = kCustomer;
  json negative = edit;
  negative["unitPrice"] = "-1";
  struct Case {
    const char* name;
    json args;
    json answer;
  };
  const std::vector<Case> cases = {
      {"stale version", stale,
       error("VERSION_CONFLICT",
             "This document was updated elsewhere. Refresh before saving again.")},
      {"no such line", other_line, error("NOT_FOUND", "Sales order line not found")},
      {"no such order", other_order, error("NOT_FOUND", "Sales order not found")},
      {"blank reason", correction(pushed, 0, edit, " "),
       error("VALIDATION_ERROR", "A reason is required for a line correction")},
      {"negative price", correction(pushed, 0, negative),
       error("VALIDATION_ERROR", "Unit price cannot be negative")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failed("trading_correct_sales_order_line", c.args), c.answer) << c.name;
  }
  EXPECT_EQ(text("SELECT total_amount AS v FROM sales_orders WHERE id = $1", order["id"]),
            "27.0000");
}

}  // namespace
}  // namespace ferrovane::testing
