// A signed-in device with the real command engine and sync cycle against the
// cloud stand-in, and a sales order made on it: the fixture of the tests that
// follow an order's rows through the cloud.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud_fixture.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "support/capture_check.hpp"
#include "unit/desktop/commands/support.hpp"

namespace ferrovane::testing {

// Sets up a sync context and a command engine over the one database pool and cloud client of the
// base fixture, so a command called by name, a sync cycle and a test's own SQL all meet in the
// same rows. The constructor wires the parts and seeds the workspace but signs nobody in;
// order_on_device does that, runs a cycle, inserts the rows an order refers to and then creates
// the order. Commands pass through call, on which ok and failed add the expected outcome and hand
// back the parsed answer.
class SalesOrderCloudTest : public CloudClientTest {
 public:
  using json = nlohmann::json;
  explicit SalesOrderCloudTest(std::vector<std::string> standin_args = {})
      : CloudClientTest(std::move(standin_args)) {
    // One shared context: the service behind state->sync and the direct cycle in order_on_device
    // both work on this object.
    ctx_ = std::make_shared<desktop::sync::SyncContext>();
    ctx_->config.api_base_url = standin_.base_url();
    ctx_->device_id = kDevice;
    ctx_->database_path = dir_ / "data" / "ferrovane.sqlite";
    ctx_->pool = pool_;
    ctx_->http = std::make_shared<desktop::auth::client::CurlHttpClient>();
    ctx_->cloud = cloud_;
    auto state = std::make_shared<desktop::commands::CommandState>();
    state->device_id_file = state_.device_id_file;
    state->device_id = kDevice;
    state->db = pool_;
    state->cloud_client = cloud_;
    state->cloud = std::make_shared<desktop::commands::CloudTokenSource>(cloud_);
    state->sync = std::make_shared<desktop::sync::SyncCycleService>(ctx_);
    // state_ptr_ points to const, so the state is filled through the local pointer first and
    // published here.
    state_ptr_ = state;
    // The engine asks for its state through this lambda, which captures the fixture itself; the
    // engine must therefore not run past the fixture's members.
    engine_ = std::make_unique<desktop::commands::Engine>(
        desktop::commands::command_table(),
        desktop::commands::EngineServices{[this] { return state_ptr_; }});
    seed_acme();
  }
  // Joined in the destructor body, while the state and the sync context that running work may use
  // still exist.
  ~SalesOrderCloudTest() override { engine_->join(); }

  // Every call is checked for complete change capture (support/capture_check.hpp).
  Answered call(const std::string& name, json args) {
    // Declared outside the checked step, since the answer has to outlive the collector inside it.
    Answered answered;
    ::ferrovane::testing::checked_call(*state_ptr_->db, name, [&] {
      Answers answers;
      // args is moved from here, so the step can be run only once per call.
      EXPECT_TRUE(engine_->invoke_dispatcher(answers.call(name, std::move(args)))) << name;
      answered = answers.one();
    });
    return answered;
  }
  // The expectation records a failure without stopping the test, and a text that is not JSON comes
  // back as a discarded value instead of an exception.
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
  // Compared as a whole object, so a further field in the answer breaks the equality, while the
  // order of the keys does not matter.
  static json error(std::string_view code, std::string_view message) {
    return json{{"code", code}, {"message", message}};
  }

  // Binds each parameter as text, in the order $1, $2 and so on, and goes straight to the pool,
  // past the change capture check of call.
  void exec(const std::string& sql, std::initializer_list<std::string> params) {
    persistence::db::Values values;
    for (const auto& p : params) values.push_back(persistence::db::Value::text(p));
    pool_->execute(sql, values);
  }
  // The statement must name its column v and take the id as its single parameter.
  std::string text(const std::string& sql, const std::string& id) {
    return pool_->fetch_one(sql, {persistence::db::Value::text(id)}).text("v");
  }

  // The owner signed in with the workspace's roles pulled, a branch, a
  // customer and two products on this device; an order of two lines:
  // 2 x 10 at 10 % tax (line 20, tax 2) and 1 x 5 untaxed. Total 27.
  json order_on_device() {
    sign_in("owner@acme.test", "pass-owner");
    // Needs the session opened above, and runs before the inserts, so the rows below are first met
    // by a later cycle.
    desktop::sync::run_sync_cycle(*ctx_);
    const std::string tenant = tenant_id();
    for (const auto& [id, sku] : {std::pair{kProduct, "P-1"}, std::pair{kOtherProduct, "P-2"}}) {
      // $3 is used twice: the first product gets P-1 as both its sku and its name.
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

  static constexpr const char* kProduct = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d001";
  static constexpr const char* kOtherProduct = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d002";
  static constexpr const char* kLocation = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d003";
  static constexpr const char* kCustomer = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1d004";

  std::shared_ptr<desktop::sync::SyncContext> ctx_;
  std::shared_ptr<const desktop::commands::CommandState> state_ptr_;
  // Declared last and so destroyed first, before the state it reads.
  std::unique_ptr<desktop::commands::Engine> engine_;
};

}  // namespace ferrovane::testing
