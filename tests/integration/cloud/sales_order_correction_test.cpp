// The line correction of a sales order through the real command, the real
// sync cycle and the stand-in's route: the order made on this device is
// pushed by the command's first cycle, corrected by the cloud, and the
// corrected line and totals come back with the second cycle. The refusals
// reach the front end with the cloud's own codes and messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sales_order_cloud_fixture.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

enum class CorrectionStore { Memory, Postgres };

std::string correction_store_name(const ::testing::TestParamInfo<CorrectionStore>& param) {
  return param.param == CorrectionStore::Memory ? "Memory" : "Postgres";
}

// With the PostgreSQL store: a fresh database of the test cluster and the
// stand-in's option naming it (none when the cluster is unavailable, when
// the test skips itself).
class CorrectionStoreDatabase {
 protected:
  explicit CorrectionStoreDatabase(CorrectionStore store) {
    if (store == CorrectionStore::Postgres && !pg_admin_conninfo().empty()) {
      database_ = std::make_unique<PgTestDatabase>(PgSchema::Migrated);
      args_ = {"--pg", database_->conninfo()};
    }
  }
  std::unique_ptr<PgTestDatabase> database_;
  std::vector<std::string> args_;
};

// Both stores of the stand-in correct the order they hold.
class SalesOrderCorrection : public CorrectionStoreDatabase,
                             public SalesOrderCloudTest,
                             public ::testing::WithParamInterface<CorrectionStore> {
 public:
  SalesOrderCorrection() : CorrectionStoreDatabase(GetParam()), SalesOrderCloudTest(args_) {}
  void SetUp() override {
    if (GetParam() == CorrectionStore::Postgres) FV_REQUIRE_PG();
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
};

TEST_P(SalesOrderCorrection, AnEditMovesTheTotalsInTheCloudAndOnThisDevice) {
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

// The cloud works a corrected line as the devices do, each figure at four
// places where it is first worked out: 0.5 at 10.0001 is 5.0001, less 10% =
// 0.5000, line 4.5001, tax 10% 0.4500 (worked at eight places and rounded
// once it would be a line of 4.5000). With the untaxed 5 the order holds
// 10.0001 less 0.5 plus 0.45 = 9.9501, what a device's save of the same
// lines stores.
TEST_P(SalesOrderCorrection, ACorrectedLineIsWorkedAsTheDevicesWorkIt) {
  const json order = order_on_device();
  const json corrected =
      ok("trading_correct_sales_order_line", correction(order, 0,
                                                        {{"type", "edit"},
                                                         {"quantity", "0.5"},
                                                         {"unitPrice", "10.0001"},
                                                         {"taxRate", "10"},
                                                         {"discountRate", "10"}}));
  EXPECT_EQ(corrected["items"][0]["lineTotal"], "4.5001");
  EXPECT_EQ(corrected["amounts"]["subtotal"], "10.0001");
  EXPECT_EQ(corrected["amounts"]["discount_amount"], "0.5000");
  EXPECT_EQ(corrected["amounts"]["tax_amount"], "0.4500");
  EXPECT_EQ(corrected["amounts"]["total_amount"], "9.9501");
  EXPECT_EQ(text("SELECT total_amount AS v FROM sales_orders WHERE id = $1", order["id"]),
            "9.9501");
  // The same lines saved on the device.
  json items = json::array();
  for (const auto& i : corrected["items"])
    items.push_back({{"productId", i["productId"]},
                     {"quantity", i["quantity"]},
                     {"unitPrice", i["unitPrice"]},
                     {"taxRate", i["taxRate"]},
                     {"discountRate", i["discountRate"]},
                     {"billReference", "B-2"}});
  const json saved = ok("trading_create_sales_order", {{"req",
                                                        {{"customerId", kCustomer},
                                                         {"locationId", kLocation},
                                                         {"orderDate", "2026-03-01"},
                                                         {"shippingAmount", "0"},
                                                         {"items", items}}}});
  for (const char* amount : {"subtotal", "discount_amount", "tax_amount", "total_amount"})
    EXPECT_EQ(saved["amounts"][amount], corrected["amounts"][amount]) << amount;
  EXPECT_EQ(saved["items"][0]["lineTotal"], corrected["items"][0]["lineTotal"]);
}

TEST_P(SalesOrderCorrection, RefusalsAreTheCloudsOwn) {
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
  json huge = edit;
  huge["quantity"] = "9999999999999999";
  huge["unitPrice"] = "9999999999999999";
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
      {"a line beyond any amount", correction(pushed, 0, huge),
       error("VALIDATION_ERROR", "Quantity times unit price is too large")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failed("trading_correct_sales_order_line", c.args), c.answer) << c.name;
  }
  EXPECT_EQ(text("SELECT total_amount AS v FROM sales_orders WHERE id = $1", order["id"]),
            "27.0000");
}

INSTANTIATE_TEST_SUITE_P(Stores, SalesOrderCorrection,
                         ::testing::Values(CorrectionStore::Memory, CorrectionStore::Postgres),
                         correction_store_name);

}  // namespace
}  // namespace ferrovane::testing
