// The sales-order commands through the engine on a real migrated SQLCipher
// file: the amounts of the shared trading rules, the round-off limit, the
// refusals, the line units, the status rules of every command with the stock
// reservations they move, the payment boundaries, reorder, bad-debt
// write-off with its commission clawback, branch scope and outbox rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <regex>
#include <set>

#include "persistence/db/sqlite_connection.hpp"
#include "sales_order_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

// Lets the online guard pass without a cloud.
class OnlineTokens final : public desktop::commands::TokenSource {
 public:
  void refresh_token(std::string_view) override {}
};

class SalesOrderTest : public SalesOrderCommands {};

// ---- amounts ------------------------------------------------------------------

struct AmountCase {
  const char* name;
  std::function<json(SalesOrderTest&, const std::string&)> items;
  json charges;
  const char* shipping;
  const char* subtotal;
  const char* tax;
  const char* discount;
  const char* total;
};

TEST_F(SalesOrderTest, AmountsFollowTheLineAndChargeRules) {
  category("DELIVERY_FREIGHT", "Delivery freight");
  const std::string p = product("P-1");
  const std::vector<AmountCase> cases = {
      {"two taxed lines and a taxable charge",
       [](auto& t, const std::string& id) {
         return json::array({t.line(id, "1", "10", "10"), t.line(id, "1", "10", "10")});
       },
       json::array({SalesOrderCommands::charge("loading", "5", true)}), "0", "20.0000", "2.5000",
       "0.0000", "27.5000"},
      // The charge carries the lines' average rate: 10 x (10 / 300), kept to four places.
      {"a taxable charge over lines taxed 10 % and 0 %",
       [](auto& t, const std::string& id) {
         return json::array({t.line(id, "1", "100", "10"), t.line(id, "2", "100", "0")});
       },
       json::array({SalesOrderCommands::charge("shipping", "10", true)}), "0", "300.0000",
       "10.3333", "0.0000", "320.3333"},
      {"a company charge enters no amount",
       [](auto& t, const std::string& id) { return json::array({t.line(id, "2", "50")}); },
       json::array({SalesOrderCommands::charge("delivery", "30", false, "company")}), "0",
       "100.0000", "0.0000", "0.0000", "100.0000"},
      {"a round-off sent taxable for the company is the customer's, untaxed",
       [](auto& t, const std::string& id) { return json::array({t.line(id, "1", "105", "10")}); },
       json::array({SalesOrderCommands::charge("round_off", "5.5", true, "company")}), "0",
       "105.0000", "10.5000", "0.0000", "110.0000"},
      {"no lines: the shipping amount is the total",
       [](auto&, const std::string&) { return json::array(); }, json::array(), "15", "0.0000",
       "0.0000", "0.0000", "15.0000"},
      {"fully discounted lines carry no charge tax",
       [](auto& t, const std::string& id) {
         return json::array({t.line(id, "3", "10", "17", "100")});
       },
       json::array({SalesOrderCommands::charge("loading", "8", true)}), "0", "30.0000", "0.0000",
       "30.0000", "8.0000"},
      {"discount then tax per line",
       [](auto& t, const std::string& id) {
         return json::array({t.line(id, "3", "10", "5", "10")});
       },
       json::array(), "2", "30.0000", "1.3500", "3.0000", "30.3500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto created = create(request(c.items(*this, p), c.charges, c.shipping));
    const auto read = get(created["id"].get<std::string>());
    EXPECT_EQ(read["amounts"]["subtotal"], c.subtotal);
    EXPECT_EQ(read["amounts"]["tax_amount"], c.tax);
    EXPECT_EQ(read["amounts"]["discount_amount"], c.discount);
    EXPECT_EQ(read["amounts"]["total_amount"], c.total);
    EXPECT_EQ(created["amounts"]["total_amount"], c.total) << "the reply is what was stored";
  }
  // The company charge became one DELIVERY_FREIGHT expense; the round-off was stored as the
  // customer's and untaxed.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses e JOIN expense_categories c ON c.id = "
                  "e.category_id WHERE c.code = 'DELIVERY_FREIGHT' AND e.total_amount = '30.0000'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_order_charges WHERE charge_kind = 'round_off' "
                  "AND taxable = 0 AND billed_to = 'customer'"),
            1);
}

TEST_F(SalesOrderTest, RoundOffStaysWithinTheTenantsLimit) {
  const std::string p = product("P-1");
  const auto with_round_off = [&](const std::string& price, const std::string& round_off) {
    return call("trading_create_sales_order",
                {{"req", request(json::array({line(p, "1", price)}),
                                 json::array({charge("round_off", round_off, false)}))}});
  };
  // The default limit is an amount of 500, and never more than the total itself.
  EXPECT_TRUE(with_round_off("1000", "500").ok);
  EXPECT_EQ(
      json::parse(with_round_off("1000", "500.01").json_text),
      error("VALIDATION", "Validation error: Round off 500.01 exceeds the allowed maximum of 500"));
  EXPECT_EQ(
      json::parse(with_round_off("300", "300.5").json_text),
      error("VALIDATION", "Validation error: Round off 300.5 exceeds the allowed maximum of 300"));
  exec(
      R"(UPDATE tenants SET settings = '{"roundOffLimitType":"percentage","roundOffLimitValue":2}')");
  EXPECT_EQ(json::parse(with_round_off("1234.5678", "24.6915").json_text),
            error("VALIDATION",
                  "Validation error: Round off 24.6915 exceeds the allowed maximum of 24.6914"));
  EXPECT_TRUE(with_round_off("1234.5678", "24.6914").ok);
  exec(R"(UPDATE tenants SET settings = '{"roundOffLimitValue":"0"}')");
  EXPECT_EQ(
      json::parse(with_round_off("100", "1").json_text),
      error("VALIDATION",
            "Validation error: Round off is disabled for this tenant (round-off limit is 0)"));
}

TEST_F(SalesOrderTest, BadRequestsAreRefusedBeforeAnythingIsWritten) {
  const std::string p = product("P-1");
  const std::vector<std::pair<json, json>> cases = {
      {request(json::array({line(p, "1", "10", "100.0001")})),
       error("VALIDATION", "Validation error: tax_rate must be between 0 and 100")},
      {request(json::array({line(p, "1", "10", "5", "-1")})),
       error("VALIDATION", "Validation error: discount_rate must be between 0 and 100")},
      {request(json::array({json{{"customName", "   "},
                                 {"quantity", "1"},
                                 {"unitPrice", "1"},
                                 {"taxRate", "0"},
                                 {"discountRate", "0"}}})),
       error("VALIDATION", "Validation error: Custom item name cannot be empty")},
      {request(json::array({line(p, "-1", "10")})),
       error("VALIDATION", "Validation error: Quantity cannot be negative")},
      {request(json::array({line(p, "1", "-10")})),
       error("VALIDATION", "Validation error: Unit price cannot be negative")},
      {request(json::array(), json::array({charge("loading", "-5", false)})),
       error("VALIDATION", "Validation error: Charge amount cannot be negative")},
  };
  for (const auto& [req, expected] : cases) {
    EXPECT_EQ(failed("trading_create_sales_order", {{"req", req}}), expected) << req.dump();
  }
  json unknown = request(json::array());
  unknown["customerId"] = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819999";
  EXPECT_EQ(failed("trading_create_sales_order", {{"req", unknown}}),
            error("VALIDATION",
                  "Validation error: Customer 0190f5a2-6c1e-7a3b-9c4d-5e6f70819999 "
                  "not found or has been deleted"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name LIKE 'sales_order%'"), 0);
}

TEST_F(SalesOrderTest, LinesShowInTheUnitTheyWereEnteredIn) {
  const std::string p = product("P-1");
  json boxed = line(p, "24", "2.5");
  boxed["unitId"] = unit_box.to_string();
  json custom{{"customName", "Fitting work"},
              {"customUnit", "job"},
              {"quantity", "1"},
              {"unitPrice", "40"},
              {"taxRate", "0"},
              {"discountRate", "0"}};
  const auto created = create(request(json::array({boxed, line(p, "5", "2.5"), custom})));
  const auto items = get(created["id"].get<std::string>())["items"];
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(items[0]["salesUom"], "BOX");
  EXPECT_EQ(items[0]["unitId"], unit_box.to_string());
  EXPECT_EQ(std::stod(items[0]["displayQuantity"].get<std::string>()), 2.0);
  EXPECT_EQ(items[0]["displayUnitPrice"], "30.0000");
  EXPECT_EQ(items[0]["productSku"], "P-1");
  EXPECT_EQ(items[0]["baseUom"], "PC");
  EXPECT_EQ(items[1]["salesUom"], "PC") << "no unit of its own: the product's sales unit";
  EXPECT_EQ(items[2]["productSku"], "CUSTOM");
  EXPECT_EQ(items[2]["productName"], "Fitting work");
  EXPECT_EQ(items[2]["baseUom"], "job");
}

// ---- status rules and reservations ------------------------------------------------

TEST_F(SalesOrderTest, ConfirmReservesUpdateMovesAndCancelReleases) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  auto order = create(request(json::array({line(p, "5", "10"), line(q, "2", "7")})));
  const std::string id = order["id"];
  EXPECT_EQ(reserved(p), "0.0000") << "a draft reserves nothing";

  clear_outbox();
  const auto confirmed = ok("trading_confirm_sales_order", {{"id", id}});
  EXPECT_EQ(confirmed["status"], "confirmed");
  EXPECT_EQ(confirmed["version"], 1);
  EXPECT_EQ(reserved(p), "5.0000");
  EXPECT_EQ(reserved(q), "2.0000");
  // The create's audit row, not yet sent, is recorded again with the new one.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"sales_orders update 0", "audit_logs create 0",
                                                "audit_logs create 0", "sales_order_items update 0",
                                                "sales_order_items update 0"}));
  EXPECT_EQ(failed("trading_confirm_sales_order", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Confirmed to Confirmed"));

  // Raising one line by 3 and dropping the other moves both reservations.
  order = get(id);
  json req = update(order, json::object());
  req["items"] = json::array({req["items"][0]});
  req["items"][0]["quantity"] = "8";
  const auto updated = ok("trading_update_sales_order", {{"id", id}, {"req", req}});
  EXPECT_EQ(updated["version"], 2);
  EXPECT_EQ(reserved(p), "8.0000");
  EXPECT_EQ(reserved(q), "0.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_order_items WHERE so_id = $1 AND deleted_at "
                  "IS NOT NULL",
                  {id}),
            1);

  // A confirmed order keeps its branch and needs every bill reference.
  json moved = update(get(id), {{"locationId", branch_b}});
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", moved}}),
            error("VALIDATION", "Validation error: Cannot change location on an active order"));
  json unbilled = update(get(id), json::object());
  unbilled["items"][0].erase("billReference");
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", unbilled}}),
            error("VALIDATION",
                  "Validation error: Every line needs a Bill # before the sales "
                  "order can be confirmed. Save it as a draft instead"));
  json stale = update(get(id), {{"version", 1}});
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", stale}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));

  const auto cancelled = ok("trading_cancel_sales_order", {{"id", id}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(reserved(p), "0.0000");
  EXPECT_EQ(failed("trading_cancel_sales_order", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Cancelled to Cancelled"));
  EXPECT_EQ(
      failed("trading_update_sales_order", {{"id", id}, {"req", update(get(id), json::object())}}),
      error("VALIDATION", "Invalid status transition: from Cancelled to Draft"));
  EXPECT_EQ(failed("trading_confirm_sales_order", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Cancelled to Confirmed"));
}

TEST_F(SalesOrderTest, ConfirmNeedsABillReferenceOnEveryLine) {
  const std::string p = product("P-1");
  const auto order = create(request(json::array({line(p, "1", "10", "0", "0", "\xC2\xA0 ")})));
  EXPECT_EQ(failed("trading_confirm_sales_order", {{"id", order["id"]}}),
            error("VALIDATION",
                  "Validation error: Every line needs a Bill # before the sales "
                  "order can be confirmed. Save it as a draft instead"));
  EXPECT_EQ(get(order["id"])["status"], "draft");
  EXPECT_EQ(reserved(p), "0.0000");
}

TEST_F(SalesOrderTest, DeleteTakesDraftsAndCancelledOrdersOnly) {
  const std::string p = product("P-1");
  const std::string draft = create(request(json::array({line(p, "1", "10")})))["id"];
  const std::string confirmed = create(request(json::array({line(p, "1", "10")})))["id"];
  ok("trading_confirm_sales_order", {{"id", confirmed}});
  EXPECT_EQ(failed("trading_delete_sales_order", {{"id", confirmed}}),
            error("VALIDATION", "Invalid status transition: from Confirmed to Deleted"));
  clear_outbox();
  EXPECT_EQ(ok("trading_delete_sales_order", {{"id", draft}}), json());
  EXPECT_EQ(outbox(), (std::vector<std::string>{"sales_orders delete 0", "audit_logs create 0",
                                                "audit_logs create 0"}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_orders WHERE id = $1 AND version = 0 AND "
                  "deleted_at IS NOT NULL",
                  {draft}),
            1);
  EXPECT_EQ(failed("trading_delete_sales_order", {{"id", draft}}),
            error("NOT_FOUND",
                  "An unexpected error occurred. Please contact support if this "
                  "persists."));
  EXPECT_EQ(failed("trading_get_sales_order", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

// ---- payments -------------------------------------------------------------------------

TEST_F(SalesOrderTest, PaymentsBoundWhatTheOrderMayBecome) {
  const std::string p = product("P-1");
  const std::string id = create(request(json::array({line(p, "2", "50")})))["id"];
  ok("trading_confirm_sales_order", {{"id", id}});
  pay(id, "100");
  auto order = get(id);
  EXPECT_EQ(order["amounts"]["paid_amount"], "100.0000");

  // The total may not fall below what is paid; it may rise and stay equal.
  json lower = update(order, json::object());
  lower["items"][0]["quantity"] = "1";
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", lower}}),
            error("VALIDATION",
                  "Validation error: The order total cannot be less than the "
                  "payments already allocated to it (100.0000). Reverse or "
                  "reallocate the payments first"));
  json higher = update(order, json::object());
  higher["items"][0]["quantity"] = "3";
  EXPECT_EQ(
      ok("trading_update_sales_order", {{"id", id}, {"req", higher}})["amounts"]["total_amount"],
      "150.0000");
  EXPECT_EQ(failed("trading_cancel_sales_order", {{"id", id}}),
            error("VALIDATION",
                  "Validation error: Sales orders with posted payments cannot be "
                  "cancelled. Reverse or reallocate the payments first"));
  // The customer's balance counts the order's unpaid rest.
  const auto customer_row =
      ok("trading_get_customer", {{"id", customer_id}})["currentBalance"].get<std::string>();
  EXPECT_EQ(customer_row.substr(0, 2), "50");
}

// ---- reorder, write-off ------------------------------------------------------------------

TEST_F(SalesOrderTest, ReorderCopiesLinesWithoutChargesOrBills) {
  const std::string p = product("P-1");
  const auto source = create(request(json::array({line(p, "3", "10", "0", "10", "B-9")}),
                                     json::array({charge("loading", "5", false)}), "2"));
  ok("trading_confirm_sales_order", {{"id", source["id"]}});
  const auto copy = ok("trading_reorder_sales_order", {{"id", source["id"]}});
  EXPECT_EQ(copy["status"], "draft");
  EXPECT_TRUE(copy["soNumber"].is_null()) << "the number is drawn when stored";
  const auto read = get(copy["id"]);
  EXPECT_EQ(read["items"].size(), 1U);
  EXPECT_EQ(read["items"][0]["lineTotal"], "27.0000");
  EXPECT_TRUE(read["items"][0]["billReference"].is_null());
  EXPECT_EQ(read.value("charges", json::array()).size(), 0U);
  // Totals from the copied lines and shipping alone: 27 + 2, not the source's 34.
  EXPECT_EQ(read["amounts"]["total_amount"], "29.0000");
  EXPECT_NE(read["soNumber"], get(source["id"])["soNumber"]);
}

TEST_F(SalesOrderTest, WriteOffClawsBackTheWrittenOffShareOfCommission) {
  state_->cloud = std::make_shared<OnlineTokens>();
  grant({"sales_order:create", "sales_order:update", "sales_order:read",
         "sales_order:write_off_bad_debt", "transaction:create", "transaction:update"});
  // An order of custom lines only completes on its next save once confirmed.
  json custom{{"customName", "Service"}, {"quantity", "1"},     {"unitPrice", "1000"},
              {"taxRate", "0"},          {"discountRate", "0"}, {"billReference", "B-1"}};
  const std::string id = create(request(json::array({custom})))["id"];
  ok("trading_confirm_sales_order", {{"id", id}});
  pay(id, "400");
  const std::string employee = Uuid::new_v4().to_string();
  exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'E1', 'Sami')",
       {employee, tenant.to_string()});
  const std::string a = Uuid::new_v4().to_string();
  const std::string b = Uuid::new_v4().to_string();
  for (const auto& [assignment, type] :
       {std::pair{a, "percentage"}, std::pair{b, "fixed_amount"}}) {
    exec(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
        "commission_type, commission_value) VALUES ($1, $2, $3, $4, $5, '20')",
        {assignment, tenant.to_string(), id, employee, type});
  }
  for (const auto& [assignment, type, amount] :
       {std::tuple{a, "earned", "50"}, std::tuple{a, "earned", "30"}}) {
    exec(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, $5, "
        "$6, $7, '2026-03-01T00:00:00Z')",
        {Uuid::new_v4().to_string(), tenant.to_string(), assignment, employee, id, amount, type});
  }
  const auto completed =
      ok("trading_update_sales_order", {{"id", id}, {"req", update(get(id), json::object())}});
  EXPECT_EQ(completed["status"], "completed");
  // Completing earned the fixed-amount assignment its 20 once.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries WHERE "
                  "sales_order_bill_salesmen_id = $1 AND entry_type = 'earned'",
                  {b}),
            1);

  EXPECT_EQ(failed("trading_write_off_bad_debt", {{"salesOrderId", id}, {"version", 1}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
  clear_outbox();
  const auto written = ok("trading_write_off_bad_debt", {{"salesOrderId", id}, {"version", 2}});
  EXPECT_EQ(written["badDebtAmount"], "600.0000");
  EXPECT_EQ(written["status"], "completed");
  // 80 x 600 / 1000 = 48 for A; 20 x 600 / 1000 = 12 for B.
  EXPECT_EQ(column("SELECT printf('%.4f', amount) AS v FROM commission_entries WHERE entry_type = "
                   "'clawback' AND "
                   "sales_order_bill_salesmen_id = $1",
                   {a}),
            "48.0000");
  EXPECT_EQ(column("SELECT printf('%.4f', amount) AS v FROM commission_entries WHERE entry_type = "
                   "'clawback' AND "
                   "sales_order_bill_salesmen_id = $1",
                   {b}),
            "12.0000");
  const auto rows = outbox();
  // Every entry of the order still at version 0: the two clawbacks and the three before them.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "commission_entries create 0"), 5);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "sales_order_items update 2"), 1)
      << "the line whose version the write-off raised";
  EXPECT_EQ(failed("trading_write_off_bad_debt", {{"salesOrderId", id}, {"version", 3}}),
            error("VALIDATION", "Validation error: Bad debt has already been written off"));

  state_->cloud.reset();
  EXPECT_EQ(failed("trading_write_off_bad_debt", {{"salesOrderId", id}, {"version", 3}}),
            error("OFFLINE",
                  "This action requires an active internet connection and valid "
                  "session."));
}

// ---- branch scope, lists ------------------------------------------------------------------

TEST_F(SalesOrderTest, BranchUsersWorkInTheirOwnBranch) {
  const std::string p = product("P-1");
  const std::string in_a = create(request(json::array({line(p, "1", "10")})))["id"];
  const std::string in_b =
      create(request(json::array({line(p, "1", "20")}), json::array(), "0", branch_b))["id"];
  bind_to(branch_a);
  EXPECT_EQ(failed("trading_create_sales_order",
                   {{"req", request(json::array(), json::array(), "0", branch_b)}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  const auto page = ok("trading_list_sales_orders_page", {{"filter", {{"locationId", branch_b}}}});
  ASSERT_EQ(page["items"].size(), 1U);
  EXPECT_EQ(page["items"][0]["id"], in_a);
  EXPECT_EQ(page["total"], 1);
  const auto many = ok("trading_get_sales_orders_by_ids", {{"ids", json::array({in_a, in_b})}});
  ASSERT_EQ(many.size(), 1U);
  EXPECT_EQ(many[0]["id"], in_a);
  EXPECT_EQ(get(in_b)["id"], in_b) << "reading one order does not consult the branch";
}

TEST_F(SalesOrderTest, ListsCountsOptionsAndCustomerViews) {
  const std::string p = product("P-1");
  const std::string one =
      create(request(json::array({line(p, "1", "100", "0", "0", "INV-50%")})))["id"];
  const std::string two =
      create(request(json::array({line(p, "2", "10", "0", "0", "INV-7")})))["id"];
  ok("trading_confirm_sales_order", {{"id", one}});
  pay(one, "40");

  // The search treats "%" literally and finds orders by their lines' bill references.
  auto page = ok("trading_list_sales_orders_page", {{"filter", {{"search", "inv-50%"}}}});
  ASSERT_EQ(page["items"].size(), 1U);
  EXPECT_EQ(page["items"][0]["id"], one);
  EXPECT_EQ(page["items"][0]["billReferences"], json::array({"INV-50%"}));
  EXPECT_EQ(page["items"][0]["deliverableLineCount"], 1);
  EXPECT_EQ(page["items"][0]["amounts"]["paid_amount"], "40.0000");
  EXPECT_EQ(ok("trading_list_sales_orders_page", {{"filter", {{"search", "50_"}}}})["total"], 0);
  page = ok("trading_list_sales_orders_page", {{"filter", {{"page", 0}, {"pageSize", 500}}}});
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["pageSize"], 100);
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["items"][0]["id"], one) << "most recently changed first";

  EXPECT_EQ(
      ok("trading_sales_order_status_counts", {{"filter", json::object()}}),
      (json{{"total", 2}, {"draft", 1}, {"confirmed", 1}, {"completed", 0}, {"cancelled", 0}}));
  const auto options =
      ok("trading_list_sales_order_options",
         {{"filter", {{"statuses", json::array({"confirmed"})}, {"balanceDueOnly", true}}}});
  ASSERT_EQ(options.size(), 1U);
  EXPECT_EQ(options[0]["balanceDue"], "60.0000");

  EXPECT_EQ(ok("trading_customer_sales_summary", {{"customerId", customer_id}}),
            (json{{"orderCount", 1}, {"grossSales", "100.0000"}, {"lineItemCount", 1}}));
  const auto lines = ok("trading_list_customer_line_items",
                        {{"filter", {{"partyId", customer_id}, {"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(lines.size(), 2U) << "draft orders' lines are listed";
  EXPECT_EQ(lines[0]["productSku"], "P-1");
  EXPECT_EQ(ok("trading_get_sales_orders_by_ids", {{"ids", json::array({two, two})}}).size(), 1U);
  json too_many = json::array();
  for (int i = 0; i < 501; ++i) too_many.push_back(Uuid::new_v4().to_string());
  EXPECT_EQ(failed("trading_get_sales_orders_by_ids", {{"ids", too_many}}),
            error("VALIDATION", "At most 500 sales order IDs are allowed"));
}

TEST_F(SalesOrderTest, CreateRecordsTheOrderItsAuditLinesAndChargesInTheOutbox) {
  const std::string p = product("P-1");
  clear_outbox();
  create(request(json::array({line(p, "1", "10"), line(p, "2", "10")}),
                 json::array({charge("loading", "5", false)})));
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"sales_orders create 0", "audit_logs create 0",
                                      "sales_order_items create 0", "sales_order_items create 0",
                                      "sales_order_charges create 0"}));
  grant({"sales_order:read"});
  EXPECT_EQ(failed("trading_create_sales_order", {{"req", request(json::array())}}),
            error("FORBIDDEN", "Unauthorized: sales_order:create"));
}

// ---- statement plans -------------------------------------------------------------

// Every statement text run on a traced connection, once each.
struct Traced {
  std::mutex mutex;
  std::set<std::string> statements;
};

Traced& traced() {
  static Traced t;
  return t;
}

int trace_statement(unsigned, void*, void* stmt, void*) {
  if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))) {
    std::lock_guard lock(traced().mutex);
    traced().statements.emplace(sql);
  }
  return 0;
}

// The plan lines of a statement ("SCAN s", "SEARCH i USING INDEX x (so_id=?)").
std::vector<std::string> plan_of(sqlite3* handle, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(handle) << ": " << sql;
    return out;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
  }
  sqlite3_finalize(stmt);
  return out;
}

// The tables that grow with every order; the names (and aliases) a
// statement gives them.
const std::set<std::string> kSellingTables = {"sales_orders",
                                              "sales_order_items",
                                              "sales_order_charges",
                                              "transactions",
                                              "transaction_allocations",
                                              "commission_entries",
                                              "sales_order_bill_salesmen"};

std::set<std::string> selling_names(const std::string& sql) {
  std::set<std::string> names;
  static const std::regex table(R"(\b(?:FROM|JOIN|UPDATE|INTO)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)",
                                std::regex::icase);
  static const std::set<std::string> keywords = {
      "WHERE", "ON",  "LEFT", "INNER", "JOIN",  "SET",   "VALUES", "GROUP", "ORDER",
      "LIMIT", "AND", "OR",   "USING", "CROSS", "UNION", "AS",     "WITH",  "SELECT"};
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), table); it != std::sregex_iterator();
       ++it) {
    if (!kSellingTables.contains((*it)[1].str())) continue;
    names.insert((*it)[1].str());
    std::string alias = (*it)[2].str();
    std::string upper = alias;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!alias.empty() && !keywords.contains(upper)) names.insert(alias);
  }
  return names;
}

// A plan line that reads a selling table whole: a scan, or an index search
// bounded by nothing narrower than the tenant (and kinds shared by most rows).
bool reads_whole_table(const std::string& line, const std::set<std::string>& names) {
  static const std::regex step(R"(^(SCAN|SEARCH) (\w+)(.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, step) || !names.contains(m[2].str())) return false;
  if (m[1] == "SCAN") return true;
  const std::string rest = m[3].str();
  const auto open = rest.rfind('(');
  if (open == std::string::npos) return true;
  static const std::regex column(R"((\w+)[=<>])");
  static const std::set<std::string> broad = {"tenant_id", "applies_to_type", "party_type",
                                              "status", "deleted_at"};
  const std::string bounds = rest.substr(open);
  for (auto it = std::sregex_iterator(bounds.begin(), bounds.end(), column);
       it != std::sregex_iterator(); ++it) {
    if (!broad.contains((*it)[1].str())) return false;
  }
  return true;
}

// With many orders in a tenant, a statement that walks all of them (or all
// their lines, charges or payments) makes a single-order command slow in
// proportion to unrelated data. Every statement the order commands, the
// single-order and per-customer reads and the searched lists run is planned
// here, unbound, as the application's file has it.
TEST_F(SalesOrderTest, NoStatementReadsAllOfTheTenantsOrdersOrLines) {
  state_->cloud = std::make_shared<OnlineTokens>();
  grant({"sales_order:create", "sales_order:update", "sales_order:cancel", "sales_order:delete",
         "sales_order:read", "sales_order:list", "sales_order:write_off_bad_debt",
         "transaction:create", "transaction:read", "transaction:update", "customer:read"});
  const std::string p = product("P-1");
  const std::string other = create(request(json::array({line(p, "1", "10")})))["id"];
  pool_->close();
  const auto file = dir_ / "local.db";
  pool_ = persistence::db::Pool::create(
      persistence::db::BackendKind::Sqlite,
      [file]() -> std::unique_ptr<persistence::db::Connection> {
        auto conn = persistence::db::SqliteConnection::open(options(file));
        sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, trace_statement, nullptr);
        return conn;
      },
      {});
  state_->db = pool_;
  {
    std::lock_guard lock(traced().mutex);
    traced().statements.clear();
  }

  const std::string id = create(request(json::array({line(p, "2", "10"), line(p, "1", "5")}),
                                        json::array({charge("loading", "5", true)})))["id"];
  ok("trading_update_sales_order", {{"id", id}, {"req", update(get(id), json::object())}});
  ok("trading_confirm_sales_order", {{"id", id}});
  pay(id, "10");
  get(id);
  ok("trading_get_sales_orders_by_ids", {{"ids", json::array({id, other})}});
  ok("trading_customer_sales_summary", {{"customerId", customer_id}});
  // A searched list and picker read the search index's matches.
  ok("trading_list_sales_orders_page", {{"filter", {{"search", "b-1"}}}});
  ok("trading_list_sales_order_options", {{"filter", {{"search", "bilal"}}}});
  ok("trading_list_customer_line_items",
     {{"filter", {{"partyId", customer_id}, {"page", 1}, {"pageSize", 10}}}});
  const std::string copy = ok("trading_reorder_sales_order", {{"id", id}})["id"];
  ok("trading_delete_sales_order", {{"id", copy}});
  ok("trading_cancel_sales_order", {{"id", other}});
  // An order of custom lines completes on its next save once confirmed; then written off.
  json custom{{"customName", "Service"}, {"quantity", "1"},     {"unitPrice", "1000"},
              {"taxRate", "0"},          {"discountRate", "0"}, {"billReference", "B-1"}};
  const std::string service = create(request(json::array({custom})))["id"];
  ok("trading_confirm_sales_order", {{"id", service}});
  pay(service, "400");
  const auto completed = ok("trading_update_sales_order",
                            {{"id", service}, {"req", update(get(service), json::object())}});
  ok("trading_write_off_bad_debt", {{"salesOrderId", service}, {"version", completed["version"]}});

  std::set<std::string> statements;
  {
    std::lock_guard lock(traced().mutex);
    statements = traced().statements;
  }
  ASSERT_GT(statements.size(), 20U);
  auto conn = persistence::db::SqliteConnection::open(options(file));
  for (const auto& sql : statements) {
    const auto names = selling_names(sql);
    if (names.empty()) continue;
    for (const auto& line : plan_of(conn->handle(), sql)) {
      EXPECT_FALSE(reads_whole_table(line, names)) << line << "\n  in: " << sql;
    }
  }
}

}  // namespace
}  // namespace ferrovane::testing
