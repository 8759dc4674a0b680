// The quotation commands through the real engine on a migrated database:
// amounts, refusals before anything is written, the status table, line and
// charge identities over an update, conversion into a sales order in the
// same transaction, the list, and the rows left in the outbox.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sales_order_fixture.hpp"

namespace ferrovane::testing {
namespace {

class QuotationTest : public SalesOrderCommands {
 protected:
  const std::vector<std::string> kQuotationCodes = {
      "quotation:create",   "quotation:read",   "quotation:list",   "quotation:update",
      "sales_order:create", "sales_order:read", "sales_order:list", "customer:read",
      "transaction:create", "transaction:read"};

  void SetUp() override {
    SalesOrderCommands::SetUp();
    grant(kQuotationCodes);
  }

  static json qline(const std::string& product_id, const std::string& quantity,
                    const std::string& price, const std::string& tax = "0",
                    const std::string& discount = "0") {
    return {{"productId", product_id},
            {"quantity", quantity},
            {"unitPrice", price},
            {"taxRate", tax},
            {"discountRate", discount}};
  }
  json quote(json items, json charges = json::array()) const {
    return {{"customerId", customer_id},    {"quoteDate", "2026-03-01"},
            {"validUntil", "2026-03-31"},   {"terms", "Net 30"},
            {"customerNotes", "Thank you"}, {"items", std::move(items)},
            {"charges", std::move(charges)}};
  }
  json create_quote(json req) { return ok("trading_create_quotation", {{"req", std::move(req)}}); }
  json get_quote(const std::string& id) { return ok("trading_get_quotation", {{"id", id}}); }
  // The update request of a quotation as read back, with `changes` merged in.
  json edit(const json& q, json changes = json::object()) const {
    json items = json::array();
    for (const auto& i : q.value("items", json::array())) {
      items.push_back(
          qline(i["productId"], i["quantity"], i["unitPrice"], i["taxRate"], i["discountRate"]));
    }
    json req = quote(items, q.value("charges", json::array()));
    req["version"] = q["version"];
    req.merge_patch(changes);
    return req;
  }
  void set_status(const std::string& id, const std::string& status,
                  const std::string& converted = "") {
    exec("UPDATE quotations SET status = $1, converted_to_so_id = NULLIF($2, '') WHERE id = $3",
         {status, converted, id});
  }
};

TEST_F(QuotationTest, AmountsFollowTheLineAndChargeRules) {
  const std::string p = product("P-1");
  // 2 x 10 at 10 % discount and 5 % tax, a taxable customer charge of 10 taxed at the lines'
  // average rate (0.90 / 18.00), a round-off sent as the company's and taxable, and a company
  // charge that enters no amount.
  const auto created = create_quote(quote(
      json::array({qline(p, "2", "10", "5", "10")}),
      json::array({charge("loading", "10", true), charge("round_off", "0.40", true, "company"),
                   charge("delivery", "75", false, "company")})));
  EXPECT_EQ(created["amounts"], (json{{"subtotal", "20.0000"},
                                      {"tax_amount", "1.4000"},
                                      {"discount_amount", "2.0000"},
                                      {"total_amount", "29.0000"}}));
  EXPECT_EQ(created["status"], "draft");
  EXPECT_EQ(created["version"], 0);
  EXPECT_EQ(created["createdBy"], "Olive Owner");
  EXPECT_EQ(created["customerName"], "Bilal Traders");
  EXPECT_EQ(created["items"][0]["lineTotal"], "18.0000");
  EXPECT_EQ(created["quoteNumber"].get<std::string>().substr(0, 3), "QT-");
  EXPECT_EQ(created["quoteNumber"].get<std::string>().substr(7), "-00001");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM quotation_charges WHERE charge_kind = 'round_off' "
                  "AND taxable = 0 AND billed_to = 'customer'"),
            1);
  EXPECT_EQ(get_quote(created["id"]), created) << "the reply is the stored quotation";

  // No lines: a taxable charge carries no tax; lines come back in the order sent, in the unit
  // they were entered in.
  const auto bare = create_quote(quote(json::array(), json::array({charge("loading", "8", true)})));
  EXPECT_EQ(bare["amounts"]["tax_amount"], "0.0000");
  EXPECT_EQ(bare["amounts"]["total_amount"], "8.0000");
  EXPECT_EQ(bare["quoteNumber"].get<std::string>().substr(7), "-00002");
  json boxed = qline(p, "24", "2.5");
  boxed["unitId"] = unit_box.to_string();
  const auto units =
      create_quote(quote(json::array({qline(p, "1", "3"), boxed, qline(p, "2", "4")})));
  ASSERT_EQ(units["items"].size(), 3U);
  EXPECT_EQ(units["items"][0]["unitPrice"], "3.0000");
  EXPECT_EQ(units["items"][1]["salesUom"], "BOX");
  EXPECT_EQ(units["items"][1]["displayQuantity"], "2.0000");
  EXPECT_EQ(units["items"][1]["displayUnitPrice"], "30.0000");
  EXPECT_EQ(units["items"][2]["unitPrice"], "4.0000");
}

TEST_F(QuotationTest, BadRequestsAreRefusedBeforeAnythingIsWritten) {
  const std::string p = product("P-1");
  const std::vector<std::pair<json, json>> cases = {
      {quote(json::array({qline(p, "1", "10", "100.0001")})),
       error("VALIDATION", "Validation error: tax_rate must be between 0 and 100")},
      {quote(json::array({qline(p, "1", "10", "101", "-0.01")})),
       error("VALIDATION", "Validation error: tax_rate must be between 0 and 100")},
      {quote(json::array({qline(p, "1", "10"), qline(p, "1", "10", "5", "-0.01")})),
       error("VALIDATION", "Validation error: discount_rate must be between 0 and 100")},
      {quote(json::array({qline(p, "-1", "10")})),
       error("VALIDATION", "Validation error: Quantity cannot be negative")},
      {quote(json::array({qline(p, "1", "-10")})),
       error("VALIDATION", "Validation error: Unit price cannot be negative")},
      {quote(json::array(), json::array({charge("loading", "-5", false)})),
       error("VALIDATION", "Validation error: Charge amount cannot be negative")},
      // The cap never exceeds the total before round-off; both are told as stored.
      {quote(json::array({qline(p, "1", "29.40")}),
             json::array({charge("round_off", "30", false)})),
       error("VALIDATION",
             "Validation error: Round off 30.0000 exceeds the allowed maximum of 29.4000")},
  };
  for (const auto& [req, expected] : cases) {
    EXPECT_EQ(failed("trading_create_quotation", {{"req", req}}), expected) << req.dump();
  }
  json unknown = quote(json::array());
  unknown["customerId"] = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819999";
  EXPECT_EQ(failed("trading_create_quotation", {{"req", unknown}}),
            error("VALIDATION",
                  "A related record is missing. Refresh the data and select an available option."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM quotations"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM document_sequences WHERE doc_type = 'quotation'"), 0)
      << "a refused create uses up no number";
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name LIKE 'quotation%'"), 0);

  EXPECT_EQ(failed("trading_get_quotation", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("trading_send_quotation", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("trading_get_quotation", {{"id", "0190f5a2-6c1e-7a3b-9c4d-5e6f70819999"}}),
            error("NOT_FOUND",
                  "An unexpected error occurred. Please contact support if this "
                  "persists."));
  grant({"quotation:read"});
  EXPECT_EQ(failed("trading_create_quotation", {{"req", quote(json::array())}}),
            error("FORBIDDEN", "Unauthorized: quotation:create"));
  EXPECT_EQ(failed("trading_list_quotations", {{"filter", json::object()}}),
            error("FORBIDDEN", "Unauthorized: quotation:list"));
}

// Every status against every command: the exact refusal, or the change.
TEST_F(QuotationTest, StatusCommandsFollowTheTransitionTable) {
  const std::string p = product("P-1");
  const std::vector<std::string> statuses = {"draft",   "sent",      "accepted", "rejected",
                                             "expired", "converted", "cancelled"};
  const std::vector<std::string> names = {"Draft",   "Sent",      "Accepted", "Rejected",
                                          "Expired", "Converted", "Cancelled"};
  struct Command {
    std::string name;
    std::string target;  // empty: the status itself (an edit)
    std::vector<std::string> allowed;
  };
  const std::vector<Command> commands = {
      {"trading_send_quotation", "Sent", {"draft"}},
      {"trading_accept_quotation", "Accepted", {"sent"}},
      {"trading_reject_quotation", "Rejected", {"sent"}},
      {"trading_cancel_quotation", "Cancelled", {"draft", "sent"}},
      {"trading_convert_quotation_to_so", "Converted", {"draft", "sent", "accepted"}},
      {"trading_update_quotation", "", {"draft"}},
  };
  for (const auto& command : commands) {
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      SCOPED_TRACE(command.name + " from " + statuses[i]);
      const auto q = create_quote(quote(json::array({qline(p, "1", "10")})));
      const std::string id = q["id"];
      set_status(id, statuses[i]);
      json args{{"id", id}};
      if (command.target.empty()) args["req"] = edit(q);
      const auto answer = call(command.name, args);
      const bool allowed = std::find(command.allowed.begin(), command.allowed.end(), statuses[i]) !=
                           command.allowed.end();
      if (allowed) {
        ASSERT_TRUE(answer.ok) << answer.json_text;
        EXPECT_EQ(json::parse(answer.json_text)["version"], 1);
      } else {
        const std::string to = command.target.empty() ? names[i] : command.target;
        EXPECT_EQ(json::parse(answer.json_text),
                  error("VALIDATION", "Invalid status transition: from " + names[i] + " to " + to));
        EXPECT_EQ(get_quote(id)["version"], 0) << "nothing written";
      }
    }
  }
  // A quotation already linked to an order converts no second time, whatever its status says.
  const auto linked = create_quote(quote(json::array()));
  set_status(linked["id"], "accepted", "0190f5a2-6c1e-7a3b-9c4d-5e6f70819999");
  EXPECT_EQ(failed("trading_convert_quotation_to_so", {{"id", linked["id"]}}),
            error("VALIDATION", "Invalid status transition: from Accepted to Converted"));

  // Send and accept stamp their moment; accepting keeps sent_at.
  const auto q = create_quote(quote(json::array()));
  ok("trading_send_quotation", {{"id", q["id"]}});
  const auto accepted = ok("trading_accept_quotation", {{"id", q["id"]}});
  EXPECT_EQ(accepted["status"], "accepted");
  EXPECT_EQ(accepted["version"], 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM quotations WHERE id = $1 AND sent_at IS NOT NULL AND "
                  "accepted_at IS NOT NULL AND rejected_at IS NULL",
                  {q["id"]}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_id = $1 AND action IN "
                  "('quotation:create', 'quotation:send', 'quotation:accept')",
                  {q["id"]}),
            3);
}

TEST_F(QuotationTest, UpdateKeepsLineAndChargeIdsAndChecksTheVersion) {
  const std::string p = product("P-1");
  const std::string r = product("P-2");
  const auto q = create_quote(
      quote(json::array({qline(p, "1", "10"), qline(r, "1", "5"), qline(p, "2", "10")}),
            json::array({charge("loading", "5", false), charge("shipping", "7", true)})));
  const std::string id = q["id"];
  // Lines of P-1 take its two stored ids in stored order; a third P-1 line is new; the P-2
  // line is gone. A stored charge id is kept; an id of another quotation's charge, or the
  // same id twice, starts a new charge.
  const auto other = create_quote(quote(json::array(), json::array({charge("other", "1", false)})));
  json charges = json::array();
  json kept = q["charges"][0];
  kept["amount"] = "6";
  charges.push_back(kept);
  charges.push_back(kept);
  charges.push_back(other["charges"][0]);
  const auto updated =
      ok("trading_update_quotation",
         {{"id", id},
          {"req", edit(q, {{"items", json::array({qline(p, "3", "10"), qline(p, "4", "10"),
                                                  qline(p, "5", "10")})},
                           {"charges", charges},
                           {"notes", "revised"}})}});
  ASSERT_EQ(updated["items"].size(), 3U);
  EXPECT_EQ(updated["items"][0]["id"], q["items"][0]["id"]);
  EXPECT_EQ(updated["items"][1]["id"], q["items"][2]["id"]);
  EXPECT_NE(updated["items"][2]["id"], q["items"][1]["id"]);
  EXPECT_EQ(updated["items"][0]["quantity"], "3.0000");
  ASSERT_EQ(updated["charges"].size(), 3U);
  EXPECT_EQ(updated["charges"][0]["id"], q["charges"][0]["id"]);
  EXPECT_NE(updated["charges"][1]["id"], q["charges"][0]["id"]);
  EXPECT_NE(updated["charges"][2]["id"], other["charges"][0]["id"]);
  EXPECT_EQ(updated["amounts"]["total_amount"], "133.0000");
  EXPECT_EQ(updated["version"], 1);
  EXPECT_EQ(updated["notes"], "revised");
  EXPECT_EQ(get_quote(other["id"])["charges"], other["charges"]) << "the other quotation's charge";
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM quotation_items WHERE quotation_id = $1 AND "
                  "deleted_at IS NOT NULL",
                  {id}),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM quotation_charges WHERE quotation_id = $1 AND "
                  "deleted_at IS NOT NULL",
                  {id}),
            1);

  // The version the editor saw: an old one is refused before anything is read further.
  EXPECT_EQ(failed("trading_update_quotation", {{"id", id}, {"req", edit(q)}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
  // No items and no charges: every line and charge goes.
  json empty = edit(updated);
  empty.erase("items");
  empty.erase("charges");
  const auto cleared = ok("trading_update_quotation", {{"id", id}, {"req", empty}});
  EXPECT_FALSE(cleared.contains("items"));
  EXPECT_FALSE(cleared.contains("charges"));
  EXPECT_EQ(cleared["amounts"]["total_amount"], "0.0000");
}

TEST_F(QuotationTest, ConversionCreatesTheOrderInTheSameTransaction) {
  category("DELIVERY_FREIGHT", "Delivery freight");
  const std::string p = product("P-1");
  json boxed = qline(p, "24", "2.5", "10");
  boxed["unitId"] = unit_box.to_string();
  const auto q = create_quote(
      quote(json::array({qline(p, "2", "100", "10", "50"), boxed}),
            json::array({charge("shipping", "20", true), charge("delivery", "30", false, "company"),
                         charge("round_off", "0.5", false)})));
  const std::string id = q["id"];
  // The converting user's own branch, not the first location found.
  exec("UPDATE users SET default_location_id = $1 WHERE id = $2", {branch_b, user.to_string()});
  ok("trading_send_quotation", {{"id", id}});
  clear_outbox();
  const std::string today_before = business_today();
  const auto converted = ok("trading_convert_quotation_to_so", {{"id", id}});
  const std::string today_after = business_today();
  EXPECT_EQ(converted["status"], "converted");
  EXPECT_EQ(converted["version"], 2);
  const std::string order_id = converted["convertedToSoId"];
  const auto order = get(order_id);
  EXPECT_TRUE(on_business_day(order["orderDate"], today_before, today_after)) << order["orderDate"];
  EXPECT_EQ(order["status"], "draft");
  EXPECT_EQ(order["quotationId"], id);
  EXPECT_EQ(order["locationId"], branch_b);
  EXPECT_EQ(order["notes"], "Converted from Quotation #" + q["quoteNumber"].get<std::string>());
  // The customer's notes go with the order (its terms and notes do not).
  EXPECT_EQ(column("SELECT customer_notes AS v FROM sales_orders WHERE id = $1", {order_id}),
            "Thank you");
  EXPECT_EQ(order["soNumber"].get<std::string>().substr(0, 3), "SO-");
  ASSERT_EQ(order["items"].size(), 2U);
  EXPECT_EQ(order["items"][0]["quantity"], "2.0000");
  EXPECT_EQ(order["items"][0]["lineTotal"], "100.0000");
  EXPECT_EQ(order["items"][1]["salesUom"], "BOX");
  EXPECT_EQ(order["items"][1]["displayQuantity"], "2.0000");
  // Goods 100 + 60 net, tax 16, the shipping charge taxed at 10 %, the round-off taken off.
  EXPECT_EQ(order["amounts"]["total_amount"], q["amounts"]["total_amount"]);
  EXPECT_EQ(order["amounts"]["total_amount"], "197.5000");
  ASSERT_EQ(order["charges"].size(), 3U);
  EXPECT_EQ(order["charges"][1]["billedTo"], "company");
  // The company charge became its expense, as creating an order does.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses WHERE total_amount = '30.0000'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE (resource_id = $1 AND action = "
                  "'quotation:convert') OR (resource_id = $2 AND action = 'sales_order:create' AND "
                  "resource_type = 'sales_order')",
                  {id, order_id}),
            2);
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{
                "sales_orders create 0", "sales_order_items create 0", "sales_order_items create 0",
                "sales_order_charges create 0", "sales_order_charges create 0",
                "sales_order_charges create 0", "expenses create 0", "audit_logs create 0",
                "quotations update 1", "audit_logs create 0"}))
      << "the order with its lines, charges, expense and audit row, then the quotation and its "
         "own audit row";
  EXPECT_EQ(failed("trading_convert_quotation_to_so", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Converted to Converted"));

  // Without the order permission nothing is converted.
  const auto second = create_quote(quote(json::array({qline(p, "1", "1")})));
  grant({"quotation:update", "quotation:create"});
  EXPECT_EQ(failed("trading_convert_quotation_to_so", {{"id", second["id"]}}),
            error("FORBIDDEN", "Unauthorized: sales_order:create"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_orders"), 1);
}

TEST_F(QuotationTest, StoredAmountsAddUpAtTheFourthPlace) {
  const std::string p = product("P-1");
  // The discount 0.00005 is stored as 0.0001: the line and the total are 0.9999.
  const auto created = create_quote(quote(json::array({qline(p, "1", "1", "0", "0.005")})));
  for (const json& q : {created, get_quote(created["id"])}) {
    EXPECT_EQ(q["amounts"], (json{{"subtotal", "1.0000"},
                                  {"tax_amount", "0.0000"},
                                  {"discount_amount", "0.0001"},
                                  {"total_amount", "0.9999"}}));
    EXPECT_EQ(q["items"][0]["lineTotal"], "0.9999");
  }
}

TEST_F(QuotationTest, TheQuotationLeavesOutWhatItDoesNotHold) {
  const std::string p = product("P-1");
  json bare = quote(json::array({qline(p, "1", "10")}));
  bare.erase("terms");
  bare.erase("customerNotes");
  const auto created = create_quote(bare);
  const std::string id = created["id"];
  json lined =
      quote(json::array({qline(p, "1", "10")}), json::array({charge("loading", "5", false)}));
  lined["version"] = created["version"];
  const std::vector<std::pair<std::string, json>> answers = {
      {"create", created},
      {"get", get_quote(id)},
      {"list", ok("trading_list_quotations", {{"filter", json::object()}})[0]},
      {"update", ok("trading_update_quotation", {{"id", id}, {"req", lined}})},
  };
  for (const auto& [label, q] : answers) {
    SCOPED_TRACE(label);
    for (const char* key :
         {"quoteNumber", "customerName", "terms", "notes", "customerNotes", "convertedToSoId"}) {
      EXPECT_FALSE(q.contains(key) && q[key].is_null()) << key;
    }
    for (const char* key : {"items", "charges"}) {
      EXPECT_FALSE(q.contains(key) && q[key].empty()) << key;
    }
    for (const auto& item : q.value("items", json::array())) {
      EXPECT_FALSE(item.contains("salesUom") && item["salesUom"].is_null());
      EXPECT_TRUE(item.contains("unitId"));
    }
    for (const auto& c : q.value("charges", json::array())) EXPECT_FALSE(c.contains("label"));
  }
  // A quotation without charges, terms, notes and customer notes, not
  // converted, has none of their keys.
  for (const char* key : {"charges", "terms", "notes", "customerNotes", "convertedToSoId"}) {
    EXPECT_FALSE(created.contains(key)) << key;
  }
}

TEST_F(QuotationTest, ListAnswersEveryLiveQuotationNewestChangeFirst) {
  EXPECT_EQ(ok("trading_list_quotations", {{"filter", json::object()}}), json::array());
  const std::string p = product("P-1");
  const auto first = create_quote(
      quote(json::array({qline(p, "1", "10")}), json::array({charge("loading", "1", false)})));
  // A product no quotation listed before it names: its units are read when it is met.
  const std::string later = product("P-2");
  const auto second =
      create_quote(quote(json::array({qline(p, "2", "10"), qline(later, "1", "3")})));
  // Without lines, listed between two that have them: the lines read in the
  // list's order go to their own quotations.
  const auto bare = create_quote(quote(json::array()));
  const auto gone = create_quote(quote(json::array({qline(p, "5", "1")})));
  exec("UPDATE quotations SET deleted_at = '2026-03-02T00:00:00Z' WHERE id = $1", {gone["id"]});
  ok("trading_send_quotation", {{"id", first["id"]}});
  ok("trading_send_quotation", {{"id", second["id"]}});
  // The filter is read but narrows nothing: the page filters and searches.
  const auto listed = call("trading_list_quotations",
                           {{"filter", {{"status", "draft"}, {"page", 2}, {"pageSize", 1}}}});
  ASSERT_TRUE(listed.ok) << listed.json_text;
  // Each element is the quotation's own reply, byte for byte.
  std::string expected = "[";
  for (const auto& id : {second["id"], first["id"], bare["id"]}) {
    if (expected.size() > 1) expected += ',';
    expected += call("trading_get_quotation", {{"id", id}}).json_text;
  }
  EXPECT_EQ(listed.json_text, expected + "]");
  // The same text when taken in pieces.
  EXPECT_EQ(joined_pieces("trading_list_quotations",
                          {{"filter", {{"status", "draft"}, {"page", 2}, {"pageSize", 1}}}}),
            listed.json_text);
}

// A page asks for a window (limit, offset) of the list: the filter and the
// search narrow the whole list first, the window follows the list's order,
// and a window's elements are the quotations' own replies.
TEST_F(QuotationTest, AWindowOfTheListIsNarrowedOverTheWholeListFirst) {
  const std::string p = product("P-1");
  auto codes = kQuotationCodes;
  codes.push_back("customer:create");
  grant(codes);
  const std::string other = customer("Zafar & Sons")["id"].get<std::string>();
  std::vector<std::string> ids;  // newest change first once stamped below
  const auto make = [&](json req) { ids.push_back(create_quote(std::move(req))["id"]); };
  make(quote(json::array({qline(p, "1", "10")}), json::array({charge("loading", "1", false)})));
  json noted = quote(json::array({qline(p, "2", "10")}));
  noted["notes"] = "Rush ORDER 50% off_cut";
  make(noted);
  make(quote(json::array()));
  json theirs = quote(json::array({qline(p, "3", "10")}));
  theirs["customerId"] = other;
  make(theirs);
  make(quote(json::array({qline(p, "4", "10")})));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    exec("UPDATE quotations SET updated_at = $1 WHERE id = $2",
         {"2026-03-0" + std::to_string(9 - i) + "T10:00:00Z", ids[i]});
  }
  // Sent, valid until the 10th (expiring soon from the 3rd to the 10th) and the 20th; the
  // filter's day is the page's own.
  set_status(ids[0], "sent");
  exec("UPDATE quotations SET valid_until = '2026-03-10' WHERE id = $1", {ids[0]});
  set_status(ids[3], "sent");
  exec("UPDATE quotations SET valid_until = '2026-03-20' WHERE id = $1", {ids[3]});
  const auto listed_ids = [&](json filter) {
    const auto answer = ok("trading_list_quotations", {{"filter", std::move(filter)}});
    std::vector<std::string> out;
    for (const auto& q : answer) out.push_back(q["id"]);
    return out;
  };
  using Ids = std::vector<std::string>;
  const auto at = [&](std::initializer_list<std::size_t> picks) {
    Ids out;
    for (const auto i : picks) out.push_back(ids[i]);
    return out;
  };

  // Without a limit: every one, whatever the filter says (an offset alone pages nothing).
  EXPECT_EQ(listed_ids({{"status", "sent"}, {"offset", 3}}), at({0, 1, 2, 3, 4}));
  // Pages of two: the last one short, one past the end empty; a limit of 0 reads as 1.
  EXPECT_EQ(listed_ids({{"limit", 2}}), at({0, 1}));
  EXPECT_EQ(listed_ids({{"limit", 2}, {"offset", 2}}), at({2, 3}));
  EXPECT_EQ(listed_ids({{"limit", 2}, {"offset", 4}}), at({4}));
  EXPECT_EQ(listed_ids({{"limit", 2}, {"offset", 5}}), Ids{});
  EXPECT_EQ(listed_ids({{"limit", 0}, {"offset", 1}}), at({1}));
  // Narrowed first, then windowed.
  const std::vector<std::pair<json, Ids>> cases = {
      {{{"status", "sent"}, {"limit", 1}, {"offset", 1}}, at({3})},
      {{{"status", "draft"}, {"limit", 10}}, at({1, 2, 4})},
      {{{"customerId", other}, {"limit", 10}}, at({3})},
      {{{"customerId", customer_id}, {"status", "draft"}, {"limit", 2}, {"offset", 1}}, at({2, 4})},
      // The search: number, customer, notes, terms, in any ASCII case; "%" and "_" are themselves.
      {{{"search", "rush order"}, {"limit", 10}}, at({1})},
      {{{"search", "50%"}, {"limit", 10}}, at({1})},
      {{{"search", "0%o"}, {"limit", 10}}, Ids{}},
      {{{"search", "o_f"}, {"limit", 10}}, Ids{}},
      {{{"search", "zafar"}, {"limit", 10}}, at({3})},
      {{{"search", "net 30"}, {"limit", 2}, {"offset", 3}}, at({3, 4})},
      {{{"search", get_quote(ids[2])["quoteNumber"].get<std::string>()}, {"limit", 10}}, at({2})},
      {{{"expiringOn", "2026-03-02"}, {"limit", 10}}, Ids{}},
      {{{"expiringOn", "2026-03-03"}, {"limit", 10}}, at({0})},
      {{{"expiringOn", "2026-03-10"}, {"limit", 10}}, at({0})},
      {{{"expiringOn", "2026-03-11"}, {"limit", 10}}, Ids{}},
      {{{"expiringOn", "2026-03-13"}, {"limit", 10}}, at({3})},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(listed_ids(filter), expected) << filter.dump();
  }
  // A window's elements are each quotation's own reply, byte for byte (its lines and charges).
  const auto page = call("trading_list_quotations", {{"filter", {{"limit", 2}}}});
  ASSERT_TRUE(page.ok) << page.json_text;
  EXPECT_EQ(page.json_text, "[" + call("trading_get_quotation", {{"id", ids[0]}}).json_text + "," +
                                call("trading_get_quotation", {{"id", ids[1]}}).json_text + "]");
  EXPECT_EQ(joined_pieces("trading_list_quotations", {{"filter", {{"limit", 2}}}}), page.json_text);

  // The figures over the whole list; the expiring ones on the day given, none without one.
  EXPECT_EQ(ok("trading_quotation_status_counts", {{"filter", {{"expiringOn", "2026-03-13"}}}}),
            (json{{"all", 5},
                  {"draft", 3},
                  {"sent", 2},
                  {"accepted", 0},
                  {"rejected", 0},
                  {"expired", 0},
                  {"converted", 0},
                  {"cancelled", 0},
                  {"expiring", 1}}));
  EXPECT_EQ(ok("trading_quotation_status_counts", {{"filter", json::object()}})["expiring"], 0);
}

TEST_F(QuotationTest, WritesRecordTheirRowsInTheOutbox) {
  const std::string p = product("P-1");
  clear_outbox();
  const auto q = create_quote(
      quote(json::array({qline(p, "1", "10")}), json::array({charge("loading", "1", false)})));
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"quotations create 0", "quotation_items create 0",
                                      "quotation_charges create 0", "audit_logs create 0"}));
  clear_outbox();
  const auto updated = ok("trading_update_quotation", {{"id", q["id"]}, {"req", edit(q)}});
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"quotations update 0", "quotation_items update 0",
                                      "quotation_charges update 0", "audit_logs create 0"}))
      << "the rows the update changed and its own audit row";
  clear_outbox();
  ok("trading_cancel_quotation", {{"id", q["id"]}});
  EXPECT_EQ(outbox(), (std::vector<std::string>{"quotations update 1", "audit_logs create 0"}));
}

}  // namespace
}  // namespace ferrovane::testing
