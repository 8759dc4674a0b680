// The sales commission commands and computation on a migrated database:
// assignment refusals before anything is written, bill-by-bill replacement,
// the listings, the estimate (fixed, product-based shares, earned so far)
// and the earning of a delivery on the worked example.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application/trading/commission.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "sales_order_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Drives the commission commands as JSON calls against a database the base fixture prepares, and
// calls the delivery earning directly in C++. SetUp adds the grants and three employees that the
// tests assign to an order's bills. The assign helper posts the list for one bill and hands back
// either the order's new listing or the refusal, so refusals and successes share one path. Results
// are then checked through the list and estimate commands and by SQL on the salesmen, entries and
// outbox tables.
class CommissionTest : public SalesOrderCommands {
 protected:
  void SetUp() override {
    SalesOrderCommands::SetUp();
    grant({"commission:read", "commission:assign", "sales_order:create", "sales_order:read"});
    // Looping over pointers fills the members themselves. Random ids keep the employees distinct,
    // and the first eight characters serve as both code and full name, since $3 is used twice.
    for (auto* employee : {&sami, &tariq, &uzma}) {
      *employee = Uuid::new_v4().to_string();
      exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, $3)",
           {*employee, tenant.to_string(), employee->substr(0, 8)});
    }
  }

  // A product priced per piece whose commission rule is per BOX (12 pieces):
  // [0, 50) pays 1.00 and [50, open) 1.50 a box.
  std::string ruled_product(const std::string& sku) {
    const std::string p = product(sku);
    const std::string rule = Uuid::new_v4().to_string();
    // The rule counts in boxes while the product is priced per piece, so both price and quantity
    // have to be converted before a tier is chosen.
    exec("INSERT INTO commission_rules (id, tenant_id, name, unit_id) VALUES ($1, $2, $3, $4)",
         {rule, tenant.to_string(), "Rule " + sku, unit_box.to_string()});
    // The upper tier goes in first, so the tests do not hand over the tiers in ascending order of
    // price.
    for (const auto& [min, max, amount] :
         {std::tuple{"50", "", "1.50"}, std::tuple{"0", "50", "1.00"}}) {
      // NULLIF turns the empty maximum into NULL, which is how the open end of the upper tier is
      // stored.
      exec(
          "INSERT INTO commission_rule_tiers (id, tenant_id, rule_id, min_price, max_price, "
          "amount_per_unit) VALUES ($1, $2, $3, $4, NULLIF($5, ''), $6)",
          {Uuid::new_v4().to_string(), tenant.to_string(), rule, min, max, amount});
    }
    exec("UPDATE products SET commission_rule_id = $1 WHERE id = $2", {rule, p});
    return p;
  }

  // An empty value leaves commissionValue out of the request altogether. That differs from "0",
  // which is sent and, for a product-based share, refused.
  static json assignment(const std::string& employee, const std::string& type,
                         const std::string& value = "") {
    json a{{"employeeId", employee}, {"commissionType", type}};
    if (!value.empty()) a["commissionValue"] = value;
    return a;
  }
  // Without a bill the billReference key is left out, and the list then applies to the order
  // level.
  json assign(const std::string& order, json assignments, const std::string& bill = "") {
    json req{{"salesOrderId", order}, {"assignments", std::move(assignments)}};
    if (!bill.empty()) req["billReference"] = bill;
    return call_assign(req);
  }
  // The answer is parsed whether the command succeeded or was refused, and success is not checked
  // here. A test that drops the result learns of a refusal only from its later expectations.
  json call_assign(const json& req) {
    const auto a = call("trading_assign_salesmen", {{"req", req}});
    return json::parse(a.json_text);
  }
  json estimate(json ids) { return ok("trading_estimate_commissions", {{"salesOrderIds", ids}}); }

  std::string sami, tariq, uzma;
};

TEST_F(CommissionTest, AssignmentsAreRefusedBeforeAnythingIsWritten) {
  const std::string p = product("P-1");
  const std::string order = create(request(json::array({line(p, "1", "10")})))["id"];
  // The available share is what the earlier assignments of the list leave: 60 then 50 reports 100
  // - 60 = 40, and 33.5 then 70 reports 66.5, without trailing zeros. Type names are matched with
  // their case, so "Fixed_Amount" is unknown.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array({assignment(sami, "percentage", "5")}),
       "validation error: New percentage commission assignments are no longer supported"},
      {json::array({assignment(sami, "Fixed_Amount", "5")}),
       "validation error: Unknown commission type"},
      {json::array(
           {assignment(sami, "product_based", "60"), assignment(tariq, "product_based", "50")}),
       "validation error: Total product-based share for this bill cannot exceed 100%. Available: "
       "40%"},
      {json::array(
           {assignment(sami, "product_based", "33.5"), assignment(tariq, "product_based", "70")}),
       "validation error: Total product-based share for this bill cannot exceed 100%. Available: "
       "66.5%"},
      {json::array({assignment(sami, "product_based", "0")}),
       "validation error: Product-based share must be at least 0.0001 and at most 100"},
      {json::array({assignment(sami, "fixed_amount")}),
       "validation error: commission_value is required for commission type 'fixed_amount'"},
      {json::array({assignment(sami, "fixed_amount", "-1")}),
       "validation error: commission_value must be non-negative"},
      // The order level is one bill too: the same salesman twice is refused there as well.
      {json::array({assignment(sami, "fixed_amount", "5"), assignment(sami, "product_based")}),
       "validation error: A salesman can be assigned only once to the same bill"},
  };
  for (const auto& [assignments, message] : cases) {
    EXPECT_EQ(assign(order, assignments), error("VALIDATION", message)) << assignments.dump();
  }
  // Here the repeated salesman has the same type on a named bill; the last case of the table has
  // two types on the order level. The refusal depends on neither.
  EXPECT_EQ(assign(order,
                   json::array({assignment(sami, "fixed_amount", "5"),
                                assignment(sami, "fixed_amount", "6")}),
                   "B-1"),
            error("VALIDATION",
                  "validation error: A salesman can be assigned only once to the same bill"));
  EXPECT_EQ(
      assign(order, json::array({assignment(Uuid::new_v4().to_string(), "fixed_amount", "5")})),
      error("VALIDATION",
            "A related record is missing. Refresh the data and select an available option."));
  // Every attempt so far was refused, so zero rows in the whole table covers all of them at once.
  // The outbox must be empty too, or a refused assignment would still be sent.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_order_bill_salesmen"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                  "'sales_order_bill_salesmen'"),
            0);
  // A grant replaces the earlier permissions instead of adding to them, so assigning is now
  // forbidden, even with an empty list.
  grant({"commission:read"});
  EXPECT_EQ(assign(order, json::array()), error("FORBIDDEN", "unauthorized: commission:assign"));
  grant({"commission:assign"});
  EXPECT_EQ(failed("trading_list_salesmen", {{"salesOrderId", order}}),
            error("FORBIDDEN", "unauthorized: commission:read"));
  // commission:read is still missing here, yet the malformed id is what gets reported: ids are
  // parsed before the permission is checked.
  EXPECT_EQ(failed("trading_list_salesmen", {{"salesOrderId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

TEST_F(CommissionTest, EachBillsSalesmenAreReplacedOnTheirOwn) {
  const std::string p = product("P-1");
  const std::string order = create(request(json::array({line(p, "1", "10")})))["id"];
  assign(order, json::array({assignment(sami, "fixed_amount", "25")}));
  assign(order,
         json::array({assignment(tariq, "product_based", "60"), assignment(uzma, "product_based")}),
         "B-1");
  // Replacing the bill's salesmen leaves the order level alone, and vice versa; a salesman
  // replaced out of a bill may come back.
  clear_outbox();
  // The answer is the listing of the whole order, not just of the bill that was sent: the order
  // level comes first, then B-1.
  const auto listed = assign(order, json::array({assignment(tariq, "product_based")}), "B-1");
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["employeeId"], sami);
  EXPECT_FALSE(listed[0].contains("billReference"));
  EXPECT_FALSE(listed[0].contains("notes"));
  EXPECT_EQ(listed[0]["commissionValue"], "25.0000");
  EXPECT_EQ(listed[1]["employeeId"], tariq);
  EXPECT_EQ(listed[1]["billReference"], "B-1");
  // A product-based salesman without a share is listed without the key, so a missing share cannot
  // be mistaken for a share of zero.
  EXPECT_FALSE(listed[1].contains("commissionValue"));
  EXPECT_EQ(ok("trading_list_salesmen", {{"salesOrderId", order}}), listed);
  // Tariq has two rows on B-1 by now, and only the live one may be listed.
  EXPECT_EQ(ok("trading_list_salesmen_for_employee", {{"employeeId", tariq}}),
            json::array({listed[1]}));
  EXPECT_EQ(ok("trading_list_salesmen", {{"salesOrderId", Uuid::new_v4().to_string()}}),
            json::array());
  // Replaced rows are marked as deleted and stay in the table: the first B-1 rows of tariq and
  // uzma make two.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_order_bill_salesmen WHERE deleted_at IS NOT "
                  "NULL"),
            2);
  // The rows the replacement changed: the two replaced ones as updates on the
  // version they had before, the new one as a create; the order level's row
  // is untouched and does not go again.
  const auto rows = outbox();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "sales_order_bill_salesmen update 0"), 2);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "sales_order_bill_salesmen create 0"), 1);
  EXPECT_EQ(rows.size(), 3U);
  // An empty list clears the order level only.
  EXPECT_EQ(assign(order, json::array()), json::array({listed[1]}));
}

TEST_F(CommissionTest, EstimateCoversFixedShareAndEarnedAmounts) {
  const std::string p = ruled_product("P-1");
  // 30 pieces at 5.00 less 10 %: 54.00 a box, the upper tier, 2.5 boxes: 3.75 of commission.
  const std::string order = create(request(json::array(
      {line(p, "30", "5", "0", "10", "B-1"), line(p, "10", "8", "0", "0", "B-2")})))["id"];
  assign(order, json::array({assignment(sami, "fixed_amount", "25")}));
  // Neither names a share, so the two split the bill's 100 % evenly, 50 each.
  assign(order,
         json::array({assignment(tariq, "product_based"), assignment(uzma, "product_based")}),
         "B-1");
  const auto listed = ok("trading_list_salesmen", {{"salesOrderId", order}});
  // The order level is listed first, so this is the id of sami's fixed assignment, which the
  // entries below refer to.
  const std::string fixed = listed[0]["id"];
  // A clawback is stored as a positive amount and subtracted because of its type: 10 + 5 - 3 = 12
  // earned.
  for (const auto& [type, amount] : {std::pair{"earned", "10.0000"}, std::pair{"earned", "5.0000"},
                                     std::pair{"clawback", "3.0000"}}) {
    exec(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, $5, "
        "$6, $7, '2026-03-01T00:00:00Z')",
        {Uuid::new_v4().to_string(), tenant.to_string(), fixed, sami, order, amount, type});
  }
  const auto estimated = estimate(json::array({order, order, Uuid::new_v4().to_string()}));
  ASSERT_EQ(estimated.size(), 3U) << "an unknown order is skipped, a repeated one counted once";
  EXPECT_EQ(estimated[0]["employeeId"], sami);
  EXPECT_EQ(estimated[0]["estimatedAmount"], "25.0000");
  EXPECT_EQ(estimated[0]["earnedAmount"], "12.0000");
  // The estimate answers an absent share or bill with an explicit null, where the salesmen listing
  // leaves the key out.
  EXPECT_TRUE(estimated[0]["effectiveSharePercent"].is_null());
  EXPECT_TRUE(estimated[0]["billReference"].is_null());
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(estimated[i]["billReference"], "B-1");
    // Comparing as numbers accepts "50" and "50.0000" alike. The amount below is 3.75 x 50 % =
    // 1.875, compared by its first five characters so that its number of places stays open.
    EXPECT_EQ(json::parse(estimated[i]["effectiveSharePercent"].get<std::string>()), 50);
    EXPECT_EQ(estimated[i]["estimatedAmount"].get<std::string>().substr(0, 5), "1.875");
    EXPECT_EQ(estimated[i]["earnedAmount"], "0");
  }
  EXPECT_EQ(estimate(json::array()), json::array());
}

// The delivery earning, called as a delivery will call it, on the worked example.
TEST_F(CommissionTest, DeliveriesEarnTheirCoveredLinesOnce) {
  const std::string p = ruled_product("P-1");
  const std::string order = create(request(json::array(
      {line(p, "30", "5", "0", "10", "B-1"), line(p, "10", "8", "0", "0", "B-2")})))["id"];
  // Uzma names no share and so takes what tariq's 60 leaves, 40 %.
  assign(order,
         json::array({assignment(tariq, "product_based", "60"), assignment(uzma, "product_based")}),
         "B-1");
  // The order-level salesman covers B-2 only, which has no salesman of its own.
  assign(order, json::array({assignment(sami, "fixed_amount", "25")}));
  // The assign command refuses new percentage commissions, so the row is turned into one by SQL to
  // show that a stored one still earns.
  exec(
      "UPDATE sales_order_bill_salesmen SET commission_type = 'percentage', commission_value = "
      "'5' WHERE employee_id = $1",
      {sami});

  domain::shared::SystemClock clock;
  persistence::trading::SalesOrderRepository orders(*pool_, clock);
  // Delivers every line in full. The order is read inside the same transaction that records the
  // earnings, and the commit makes them visible to the next call and to the queries.
  const auto deliver = [&](const std::string& delivery) {
    auto tx = persistence::db::TransactionProvider(pool_).begin();
    const auto found = orders.find(tx, tenant, Uuid::parse(order).value());
    std::vector<application::trading::commission::DeliveredLine> delivered;
    for (const auto& l : found.lines) delivered.push_back({l.id, l.stock_quantity});
    application::trading::commission::earn_delivery_commissions(
        tx, clock, tenant, Uuid::parse(order).value(), Uuid::parse(delivery).value(), delivered,
        found.lines);
    tx.commit();
  };
  const std::string delivery = Uuid::new_v4().to_string();
  deliver(delivery);
  // The same delivery id a second time must add nothing.
  deliver(delivery);
  // group_concat joins all matching rows, so a second earning would show as "2.2500,2.2500" and
  // fail the comparison; printf fixes the four places.
  const auto earned = [&](const std::string& employee) {
    return column(
        "SELECT group_concat(printf('%.4f', amount)) AS v FROM commission_entries WHERE "
        "employee_id = $1 AND delivery_id = $2",
        {employee, delivery});
  };
  EXPECT_EQ(earned(tariq), "2.2500");  // 3.75 x 60 %
  EXPECT_EQ(earned(uzma), "1.5000");   // the 40 % the others leave
  EXPECT_EQ(earned(sami), "4.0000");   // 8 x 10 x 5 % on B-2
}

}  // namespace
}  // namespace ferrovane::testing
