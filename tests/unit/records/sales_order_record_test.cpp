// The corrected sales order and the customer purge counts as the cloud
// answers them: value forms, defaults and refusals.
#include <gtest/gtest.h>

#include "records/trading/sales_order_record.hpp"

namespace {

namespace rt = ferrovane::records::trading;
namespace ds = ferrovane::domain::shared;
using ferrovane::records::read_text;
using nlohmann::json;

const char* kId = "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c001";

json order() {
  json amounts = {{"subtotal", "100.00"},      {"tax_amount", "17.00"},    {"discount_amount", "0"},
                  {"shipping_amount", "5.00"}, {"total_amount", "122.00"}, {"paid_amount", "0"}};
  return {{"id", kId},
          {"tenantId", kId},
          {"customerId", kId},
          {"locationId", kId},
          {"status", "confirmed"},
          {"orderDate", "2024-05-31"},
          {"amounts", amounts},
          {"createdBy", {{"id", kId}, {"name", "Nadia"}}},
          {"version", 3},
          {"createdAt", "2024-05-31 10:00:00+03:00"},
          {"updatedAt", "2024-05-31T07:00:00Z"},
          {"estimatedWeightKg", 0.1}};
}

json line() {
  return {{"id", kId},
          {"productName", "Bolt"},
          {"productSku", "B-1"},
          {"quantity", "2"},
          {"shippedQuantity", 0},
          {"returnedStockQuantity", 0},
          {"unitPrice", {{"amount", "12.50"}, {"currency", "PKR"}}},
          {"taxRate", "1.5e3"},
          {"discountRate", 0},
          {"lineTotal", "25.00"},
          {"baseUom", "pcs"},
          {"displayQuantity", 2},
          {"displayUnitPrice", "12.50"}};
}

TEST(SalesOrderRecord, DefaultsAndValueForms) {
  auto r = read_text<rt::SalesOrderRecord>(order().dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->items.empty() && r->charges.empty() && r->stock_warnings.empty());
  EXPECT_EQ(r->credit_applied, ds::Decimal());
  EXPECT_EQ(r->status, ds::SalesOrderStatus::Confirmed);
  EXPECT_EQ(r->created_at, ds::Timestamp::from_utc(2024, 5, 31, 7));
  EXPECT_EQ(r->estimated_weight_kg.to_string(), "0.1");
  EXPECT_FALSE(r->quotation_id);

  json with = order();
  with["items"] = json::array({line()});
  with["charges"] = json::array({{{"id", kId},
                                  {"chargeKind", "round_off"},
                                  {"amount", "1.00"},
                                  {"taxable", false},
                                  {"billedTo", {{"company", nullptr}}}}});
  with["status"] = {{"confirmed", nullptr}};
  with["quotationId"] = nullptr;
  r = read_text<rt::SalesOrderRecord>(with.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->items[0].unit_price.to_string(), "12.50");
  EXPECT_EQ(r->items[0].tax_rate.to_string(), "1500");
  EXPECT_EQ(r->charges[0].charge_kind, ds::ChargeKind::RoundOff);
  EXPECT_EQ(r->charges[0].billed_to, rt::BilledTo::Company);
}

TEST(SalesOrderRecord, Refusals) {
  struct Case {
    std::string key;
    json value;
  };
  const std::vector<Case> refused = {
      {"items", nullptr},
      {"status", "Draft"},
      {"status", {{"confirmed", json::object()}}},
      {"orderDate", "2024-02-30"},
      {"orderDate", "2024-05-31T10:00:00Z"},
      {"createdAt", "2024-05-31T10:00:00"},
      {"badDebtAmount", 12.5},
      {"badDebtAmount", 12},
      {"badDebtAmount", {{"currency", "PKR"}}},
      {"badDebtAmount", {{"amount", 12}}},
      {"estimatedWeightKg", true},
      {"estimatedWeightKg", nullptr},
      {"creditApplied", nullptr},
      {"version", 3.0},
  };
  for (const auto& c : refused) {
    json o = order();
    o[c.key] = c.value;
    EXPECT_FALSE(read_text<rt::SalesOrderRecord>(o.dump()).ok()) << c.key << "=" << c.value.dump();
  }
  json amounts = order()["amounts"];
  amounts["total_amount"] = 122;
  json o = order();
  o["amounts"] = amounts;
  EXPECT_FALSE(read_text<rt::SalesOrderRecord>(o.dump()).ok());
  json charge = {{"id", kId},
                 {"chargeKind", "roundoff"},
                 {"amount", "1"},
                 {"taxable", true},
                 {"billedTo", "company"}};
  o = order();
  o["charges"] = json::array({charge});
  EXPECT_FALSE(read_text<rt::SalesOrderRecord>(o.dump()).ok());
}

TEST(SalesOrderRecord, ArrayFormMayEndAfterTheWeight) {
  const json o = order();
  json arr = {o["id"],         o["tenantId"], nullptr,       o["customerId"], nullptr,
              o["locationId"], nullptr,       o["status"],   o["orderDate"],  nullptr,
              o["amounts"],    nullptr,       nullptr,       nullptr,         nullptr,
              o["createdBy"],  json::array(), json::array(), o["version"],    o["createdAt"],
              o["updatedAt"],  "2.5"};
  auto r = read_text<rt::SalesOrderRecord>(arr.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->credit_applied, ds::Decimal());
  arr.push_back("1.5");
  EXPECT_TRUE(read_text<rt::SalesOrderRecord>(arr.dump()).ok());
  arr.erase(arr.end() - 2, arr.end());
  EXPECT_EQ(read_text<rt::SalesOrderRecord>(arr.dump()).error().substr(0, 64),
            std::string("invalid length 21, expected struct SalesOrderRecord with 24 elements")
                .substr(0, 64));
}

TEST(CustomerPurgeSummary, CountsAreSignedIntegers) {
  json counts = json::object();
  for (const char* key : {"customers",         "quotations",
                          "quotationItems",    "quotationCharges",
                          "salesOrders",       "salesOrderItems",
                          "salesOrderCharges", "salesOrderBillSalesmen",
                          "deliveries",        "deliveryItems",
                          "deliveryActivity",  "salesReturns",
                          "salesReturnItems",  "salesReturnActivity",
                          "transactions",      "transactionAllocations",
                          "commissionEntries", "customerPointsLedger",
                          "inventoryLedger",   "stockSnapshotsRecomputed"}) {
    counts[key] = 1;
  }
  counts["customers"] = -1;
  auto r = read_text<rt::CustomerPurgeSummary>(counts.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->customers, -1);
  for (const json& bad : {json(3.0), json("3"), json(9223372036854775808ull)}) {
    counts["deliveries"] = bad;
    EXPECT_FALSE(read_text<rt::CustomerPurgeSummary>(counts.dump()).ok()) << bad.dump();
  }
}

}  // namespace
