// The sales-order commands through the engine on a real migrated SQLCipher
// file: the amounts of the shared trading rules, the round-off limit, the
// refusals, the line units, the status rules of every command with the stock
// reservations they move, the payment boundaries, reorder, bad-debt
// write-off with its commission clawback, branch scope and outbox rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>

#include "persistence/db/sqlite_connection.hpp"
#include "sales_order_fixture.hpp"
#include "support/statement_trace.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

// Lets the online guard pass without a cloud.
class OnlineTokens final : public desktop::commands::TokenSource {
 public:
  // Returning without throwing is what stands in for a renewed session here. A test that needs the
  // online guard puts an instance in state_->cloud, and the write-off test resets that pointer at
  // its end to get the OFFLINE refusal back.
  void refresh_token(std::string_view) override {}
};

// Adds nothing to SalesOrderCommands and gives the suite its own name. The helpers the tests call
// (line, charge, request, create, get, ok, failed) and the members pool_, state_ and dir_ come
// from the base.
class SalesOrderTest : public SalesOrderCommands {};

// ---- amounts ------------------------------------------------------------------

struct AmountCase {
  const char* name;
  // Builds the lines when the case runs, from the fixture and the product id handed in, so the
  // table's lambdas need no captures. The case without lines ignores both arguments.
  std::function<json(SalesOrderTest&, const std::string&)> items;
  json charges;
  const char* shipping;
  // The four expected amounts are compared as text with the JSON of the order, so they pin the
  // format as well as the value: "20" would not equal "20.0000".
  const char* subtotal;
  const char* tax;
  const char* discount;
  const char* total;
};

// The cases share one database, and each leaves its order behind. The two counts after the loop
// therefore look over the rows of the whole table and rely on exactly one case having a company
// charge of 30 and one having a round-off.
TEST_F(SalesOrderTest, AmountsFollowTheLineAndChargeRules) {
  // With the category stored beforehand the company charge has one to find by its code.
  // ACompanyChargeFindsOrMakesItsExpenseCategory starts from an empty table instead.
  category("DELIVERY_FREIGHT", "Delivery freight");
  const std::string p = product("P-1");
  // A round-off lowers the total where another customer charge raises it: in that case 105 + 10.5
  // tax - 5.5 gives 110. A company charge stays out of the customer's total, so 2 x 50 remains 100
  // beside a delivery charge of 30.
  const std::vector<AmountCase> cases = {
      {"two taxed lines and a taxable charge",
       [](auto& t, const std::string& id) {
         // Each line bears 1 of tax, so the average rate is 2 / 20 = 10 % and the charge of 5 adds
         // 0.5. The tax comes to 2.5 and the total to 20 + 5 + 2.5 = 27.5.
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
         // 3 x 10 less 100 % leaves a net of 0, so there is no base from which an average rate
         // could be taken. The charge must then go untaxed and not fail on a division by zero: 30
         // - 30 + 8 = 8.
         return json::array({t.line(id, "3", "10", "17", "100")});
       },
       json::array({SalesOrderCommands::charge("loading", "8", true)}), "0", "30.0000", "0.0000",
       "30.0000", "8.0000"},
      {"discount then tax per line",
       [](auto& t, const std::string& id) {
         // 30 less 10 % is 27, and 5 % of 27 is 1.35; taxing before the discount would give 1.5.
         // With the shipping of 2 the total is 27 + 1.35 + 2 = 30.35.
         return json::array({t.line(id, "3", "10", "5", "10")});
       },
       json::array(), "2", "30.0000", "1.3500", "3.0000", "30.3500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order is created and then read again, so the checks below see the stored figures and not
    // just those worked out for the reply.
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
  // Goes through call() and not create(), because half of these requests are meant to be refused
  // and the raw reply is needed either way. The line has no tax, so the total before the round-off
  // is simply the price.
  const auto with_round_off = [&](const std::string& price, const std::string& round_off) {
    return call("trading_create_sales_order",
                {{"req", request(json::array({line(p, "1", price)}),
                                 json::array({charge("round_off", round_off, false)}))}});
  };
  // The default limit is an amount of 500, and never more than the total itself.
  EXPECT_TRUE(with_round_off("1000", "500").ok);
  // The price of 1000 keeps the total out of the way, so the refusal comes from the default limit
  // alone. The message writes the amount with four places but the limit as it is set.
  EXPECT_EQ(json::parse(with_round_off("1000", "500.01").json_text),
            error("VALIDATION",
                  "Validation error: Round off 500.0100 exceeds the allowed maximum of 500"));
  // Here the total of 300 is smaller than the default 500 and takes its place as the limit. It is
  // a computed amount, so the message writes it with four places.
  EXPECT_EQ(json::parse(with_round_off("300", "300.5").json_text),
            error("VALIDATION",
                  "Validation error: Round off 300.5000 exceeds the allowed maximum of 300.0000"));
  // The whole settings document is replaced. From here the limit is 2 % of the total: 1234.5678 x
  // 0.02 = 24.691356, rounded to 24.6914. The two requests below stand one step of the fourth
  // place apart, on either side of it.
  exec(
      R"(UPDATE tenants SET settings = '{"roundOffLimitType":"percentage","roundOffLimitValue":2}')");
  EXPECT_EQ(json::parse(with_round_off("1234.5678", "24.6915").json_text),
            error("VALIDATION",
                  "Validation error: Round off 24.6915 exceeds the allowed maximum of 24.6914"));
  EXPECT_TRUE(with_round_off("1234.5678", "24.6914").ok);
  // Replacing the document drops the percentage type again, and the value now comes as a string
  // where it was a number before. Zero has to mean that no round-off is allowed, not that there is
  // no limit.
  exec(R"(UPDATE tenants SET settings = '{"roundOffLimitValue":"0"}')");
  EXPECT_EQ(
      json::parse(with_round_off("100", "1").json_text),
      error("VALIDATION",
            "Validation error: Round off is disabled for this tenant (round-off limit is 0)"));
}

// Each request breaks one rule and is otherwise well formed, so the message can come from that
// rule alone. The counts at the end hold for the lot, since no order is created successfully in
// this test.
TEST_F(SalesOrderTest, BadRequestsAreRefusedBeforeAnythingIsWritten) {
  const std::string p = product("P-1");
  // The rate of 100.0001 exceeds the limit by one step of the fourth place, which a check on a
  // value already rounded to two places would miss. The custom name is three blanks, so it has to
  // be trimmed before it is tested for being empty.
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
  // Well formed, so it passes the reading of identifiers and is refused by the customer lookup. A
  // malformed one would end earlier with INVALID_ID, as "abc" does in the delete test.
  unknown["customerId"] = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819999";
  EXPECT_EQ(failed("trading_create_sales_order", {{"req", unknown}}),
            error("VALIDATION",
                  "Validation error: Customer 0190f5a2-6c1e-7a3b-9c4d-5e6f70819999 "
                  "not found or has been deleted"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_orders"), 0);
  // Filtered by table name, so that rows queued for other tables do not count. A refused order
  // must leave nothing to synchronise, neither its own row nor those of its lines and charges.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name LIKE 'sales_order%'"), 0);
}

TEST_F(SalesOrderTest, LinesShowInTheUnitTheyWereEnteredIn) {
  const std::string p = product("P-1");
  // Quantity and price are sent in the base unit even when a sales unit is named. The 24 pieces at
  // 2.5 read back as 2 boxes at 30, so a box holds 12: 24 / 12 = 2 and 2.5 x 12 = 30.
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
  // Compared as a number, so the number of decimals in the converted quantity is left open, unlike
  // the unit price below, whose text is fixed.
  EXPECT_EQ(std::stod(items[0]["displayQuantity"].get<std::string>()), 2.0);
  EXPECT_EQ(items[0]["displayUnitPrice"], "30.0000");
  EXPECT_EQ(items[0]["productSku"], "P-1");
  EXPECT_EQ(items[0]["baseUom"], "PC");
  EXPECT_EQ(items[1]["salesUom"], "PC") << "no unit of its own: the product's sales unit";
  EXPECT_EQ(items[2]["productSku"], "CUSTOM");
  EXPECT_EQ(items[2]["productName"], "Fitting work");
  // A custom line has no product to take a base unit from, so the unit typed for it stands there.
  // The SKU "CUSTOM" likewise fills a key that a product would otherwise supply.
  EXPECT_EQ(items[2]["baseUom"], "job");
}

// ---- status rules and reservations ------------------------------------------------

TEST_F(SalesOrderTest, ConfirmReservesUpdateMovesAndCancelReleases) {
  // Two products keep the two reservations apart: one line is changed later while the other is
  // removed, and each effect can be read by itself.
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  auto order = create(request(json::array({line(p, "5", "10"), line(q, "2", "7")})));
  const std::string id = order["id"];
  EXPECT_EQ(reserved(p), "0.0000") << "a draft reserves nothing";

  // Emptied so that the exact list below holds just the rows of the confirmation. The number at
  // the end of an outbox entry is the version the change started from: the order answers version 1
  // while its entry says 0.
  clear_outbox();
  const auto confirmed = ok("trading_confirm_sales_order", {{"id", id}});
  EXPECT_EQ(confirmed["status"], "confirmed");
  EXPECT_EQ(confirmed["version"], 1);
  EXPECT_EQ(reserved(p), "5.0000");
  EXPECT_EQ(reserved(q), "2.0000");
  // The confirmation rewrites both lines; its own audit row goes with it.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"sales_orders update 0", "sales_order_items update 0",
                                      "sales_order_items update 0", "audit_logs create 0"}));
  // Confirming twice is refused and not quietly accepted, so a repeated call cannot reserve the
  // same lines again.
  EXPECT_EQ(failed("trading_confirm_sales_order", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Confirmed to Confirmed"));

  // Raising one line by 3 and dropping the other moves both reservations.
  order = get(id);
  json req = update(order, json::object());
  // A stored line missing from the request is removed. Its row stays with deleted_at set, as the
  // count below shows, and its reservation of 2 is released.
  req["items"] = json::array({req["items"][0]});
  req["items"][0]["quantity"] = "8";
  const auto updated = ok("trading_update_sales_order", {{"id", id}, {"req", req}});
  EXPECT_EQ(updated["version"], 2);
  // The kept line went from 5 to 8, and the reservation has to end at the new quantity: adding 8
  // to the 5 already held would give 13.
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
  // Read afresh like the request before it, so that it carries the current version. With an old
  // one the refusal could be the version conflict and would say nothing about the bill rule.
  json unbilled = update(get(id), json::object());
  unbilled["items"][0].erase("billReference");
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", unbilled}}),
            error("VALIDATION",
                  "Validation error: Every line needs a Bill # before the sales "
                  "order can be confirmed. Save it as a draft instead"));
  // The order stands at version 2, because the refused updates above did not raise it. Only the
  // version is out of step in this request, which isolates the conflict.
  json stale = update(get(id), {{"version", 1}});
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", stale}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));

  // Releases the 8 that the update left reserved, not the 5 of the original confirmation.
  const auto cancelled = ok("trading_cancel_sales_order", {{"id", id}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(reserved(p), "0.0000");
  EXPECT_EQ(failed("trading_cancel_sales_order", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Cancelled to Cancelled"));
  // An edit of a cancelled order is reported as a move to Draft, although the request names no
  // status. The request is built from a fresh read, so the version is not what stops it.
  EXPECT_EQ(
      failed("trading_update_sales_order", {{"id", id}, {"req", update(get(id), json::object())}}),
      error("VALIDATION", "Invalid status transition: from Cancelled to Draft"));
  EXPECT_EQ(failed("trading_confirm_sales_order", {{"id", id}}),
            error("VALIDATION", "Invalid status transition: from Cancelled to Confirmed"));
}

// An order made from a quotation keeps its link through an update that
// leaves quotationId out, as through one sending it again; sent null, the
// update unlinks the order, and a later one leaving it out keeps it so.
TEST_F(SalesOrderTest, AnUpdateKeepsTheQuotationItLeavesOut) {
  // grant() replaces the codes held before, as the end of the outbox test shows. The quotation's
  // code is therefore added to a copy of the usual ones and not granted alone, which would take
  // the order commands away.
  std::vector<std::string> codes = kSalesOrderCodes;
  codes.push_back("quotation:create");
  grant(codes);
  const std::string p = product("P-1");
  const std::string quotation =
      ok("trading_create_quotation", {{"req",
                                       {{"customerId", customer_id},
                                        {"quoteDate", "2026-03-01"},
                                        {"validUntil", "2026-03-31"},
                                        {"items", json::array({line(p, "2", "10", "0", "0", "")})},
                                        {"charges", json::array()}}}})["id"];
  json made = request(json::array({line(p, "2", "10")}));
  made["quotationId"] = quotation;
  const std::string id = create(made)["id"];
  // The steps run in sequence on one order, each starting from what the last one left. The fourth
  // depends on the third having unlinked it, so their order is part of the test.
  struct Step {
    const char* name;
    std::function<void(json& req)> quotation_id;
    // No value means that the order is expected to have no quotation after the step.
    std::optional<std::string> linked;  // the order's quotation after it
  };
  const std::vector<Step> steps = {
      {"left out", [](json& req) { req.erase("quotationId"); }, quotation},
      {"sent again", [&](json& req) { req["quotationId"] = quotation; }, quotation},
      {"sent null", [](json& req) { req["quotationId"] = nullptr; }, std::nullopt},
      {"left out once unlinked", [](json& req) { req.erase("quotationId"); }, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // The fresh read supplies the version raised by the step before. The step's name goes into the
    // notes, so each update has a change to store and the answer can be tied to its step.
    json req = update(get(id), {{"notes", step.name}});
    // Applied after update() has built the request, so that the step alone decides whether the key
    // is present, null or missing.
    step.quotation_id(req);
    const json answer = ok("trading_update_sales_order", {{"id", id}, {"req", req}});
    EXPECT_EQ(answer["notes"], step.name);
    // The reply and a new read are held to the same rule, since either could lose or keep the link
    // by itself. An unlinked order must leave the key out; a null would fail the check too.
    for (const json& order : {answer, get(id)}) {
      if (step.linked) {
        EXPECT_EQ(order.value("quotationId", ""), *step.linked);
      } else {
        EXPECT_FALSE(order.contains("quotationId")) << order.dump();
      }
    }
    // Looks at the column itself, because a missing key in the JSON would not prove that the link
    // was cleared in the database.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_orders WHERE id = $1 AND quotation_id IS "
                    "NOT NULL",
                    {id}),
              step.linked ? 1 : 0);
  }
}

// A line without a product: a piece of work, not stock.
json custom_line(const std::string& name, const std::string& quantity, const std::string& price) {
  // The bill reference is there because an order cannot be confirmed while a line lacks one; a
  // test that needs the line without it erases the key. Tax and discount are zero, so the line
  // comes to quantity x price.
  return {{"customName", name}, {"quantity", quantity}, {"unitPrice", price},
          {"taxRate", "0"},     {"discountRate", "0"},  {"billReference", "B-1"}};
}

TEST_F(SalesOrderTest, CustomLinesReserveNothingAndTheStockReadsStillWork) {
  // The inventory codes are needed for the two stock reads below, and because grant() replaces the
  // set, the order codes used here are listed with them.
  grant({"sales_order:create", "sales_order:update", "sales_order:cancel", "sales_order:read",
         "inventory:read", "inventory:list"});
  const std::string p = product("P-1");
  // The product line and the custom line stand in one order on purpose: the confirmation has to
  // reserve the 5 of the first and pass over the second, which has no product to reserve.
  const std::string id =
      create(request(json::array({line(p, "5", "10"), custom_line("Cutting", "2", "3")})))["id"];
  ok("trading_confirm_sales_order", {{"id", id}});
  EXPECT_EQ(reserved(p), "5.0000");
  // Both reads, for the branch and for the whole tenant, see the product line only.
  for (const json& args : {json{{"locationId", branch_a}}, json::object()}) {
    SCOPED_TRACE(args.dump());
    // One snapshot is expected for either set of arguments. A custom line that had led to a stock
    // row without a product would show as a second entry or make the read fail.
    const json listed = ok("inv_list_snapshots", args);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["reserved"], "5.0000");
    // Its figures are not compared; the summary just has to be answered for an order that includes
    // a line without a product.
    ok("inv_get_stock_summary", args);
  }
}

TEST_F(SalesOrderTest, TheStoredReservationAlwaysEqualsTheOpenConfirmedLines) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  // A custom line that takes a product line's id releases what that line reserved.
  auto order = create(request(json::array({line(p, "5", "10"), line(q, "2", "10")})));
  const std::string id = order["id"];
  ok("trading_confirm_sales_order", {{"id", id}});
  EXPECT_EQ(reserved(p), "5.0000");
  json req = update(get(id), json::object());
  json replaced = custom_line("Cutting", "1", "3");
  // With the stored id the request does not add a line but turns the product line into a custom
  // one. The 5 reserved for the old product must go, although no line was removed and the row
  // lives on.
  replaced["id"] = req["items"][0]["id"];
  req["items"][0] = replaced;
  ok("trading_update_sales_order", {{"id", id}, {"req", req}});
  EXPECT_EQ(reserved(p), "0.0000");
  EXPECT_EQ(reserved(q), "2.0000");
  ok("trading_cancel_sales_order", {{"id", id}});
  EXPECT_EQ(reserved(p), "0.0000");
  EXPECT_EQ(reserved(q), "0.0000");

  // Confirmed where the product has no snapshot yet: nothing to write then;
  // the snapshot that appears later is brought to the open quantity by the
  // next change, and the cancellation leaves it at zero, never below.
  const auto reserved_b = [&] {
    // Reads the snapshot of branch_b directly, as the second half of the test runs at that branch.
    // Both the product and the branch are needed to pick the row.
    return column(
        "SELECT quantity_reserved AS v FROM stock_snapshots WHERE product_id = $1 AND "
        "location_id = $2",
        {p, branch_b});
  };
  const std::string elsewhere =
      create(request(json::array({line(p, "4", "10")}), json::array(), "0", branch_b))["id"];
  // Must succeed although there is no stock row to update; the confirmed quantity of 4 is then
  // known from the order's line alone.
  ok("trading_confirm_sales_order", {{"id", elsewhere}});
  // Inserted with a reservation of 0 while 4 are already confirmed, so the snapshot starts out of
  // step with the order.
  exec(
      "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
      "quantity_reserved) VALUES ($1, $2, $3, $4, '10.0000', '0.0000')",
      {Uuid::new_v4().to_string(), tenant.to_string(), p, branch_b});
  json more = update(get(elsewhere), json::object());
  // From 4 to 6 the difference is 2. Adding that to the stored 0 would leave 2, so the expected 6
  // shows that the reservation is set from the open confirmed lines and not moved by the change.
  more["items"][0]["quantity"] = "6";
  ok("trading_update_sales_order", {{"id", elsewhere}, {"req", more}});
  EXPECT_EQ(reserved_b(), "6.0000");
  ok("trading_cancel_sales_order", {{"id", elsewhere}});
  EXPECT_EQ(reserved_b(), "0.0000");
}

TEST_F(SalesOrderTest, EachStoredLineIsClaimedByOneRequestLineAtMost) {
  const std::string p = product("P-1");
  const std::string id = create(request(json::array({line(p, "1", "10")})))["id"];
  // Read once and reused for the requests below. That works because a refused update leaves the
  // version at 0; after a successful one this copy would be stale.
  const json order = get(id);
  const json saved = order["items"][0]["id"];
  // The same id on two request lines, of any kind: refused, nothing changes.
  const std::vector<std::pair<std::string, json>> doubled = {
      {"product and custom", json::array({line(p, "1", "10"), custom_line("Cut", "1", "100")})},
      {"two product lines", json::array({line(p, "1", "10"), line(p, "2", "10")})},
      {"two custom lines",
       json::array({custom_line("Cut", "1", "100"), custom_line("Fold", "1", "5")})},
  };
  for (const auto& [label, items] : doubled) {
    SCOPED_TRACE(label);
    json req = update(order, json::object());
    req["items"] = items;
    // Gives each line of the case the one stored id. Two lines claiming the same row would
    // overwrite each other while the totals still counted both.
    for (auto& item : req["items"]) item["id"] = saved;
    EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", req}}),
              error("VALIDATION", "Validation error: Line item " + saved.get<std::string>() +
                                      " appears more than once in this order"));
  }
  // Shows that none of the three refusals got as far as writing the order. The last update below
  // also depends on it, being built from the same early read.
  EXPECT_EQ(get(id)["version"], 0);
  json twice = request(json::array({line(p, "1", "10"), line(p, "1", "10")}));
  // The rule holds for a new order too, where the id matches no stored row and the clash lies
  // within the request itself.
  twice["items"][0]["id"] = twice["items"][1]["id"] = Uuid::new_v4().to_string();
  EXPECT_EQ(failed("trading_create_sales_order", {{"req", twice}})["code"], "VALIDATION");

  // A custom line keeps the product line's id; the product line without an
  // id then gets a new one: two stored lines, and the totals count exactly them.
  json req = update(order, json::object());
  json custom = custom_line("Cut", "1", "100");
  custom["id"] = saved;
  json fresh = line(p, "1", "10");
  // The line that keeps the id comes first and the one without an id second. The answer returns
  // them in this order, which is what lets the checks below address them by position.
  req["items"] = json::array({custom, fresh});
  const json answer = ok("trading_update_sales_order", {{"id", id}, {"req", req}});
  ASSERT_EQ(answer["items"].size(), 2U);
  EXPECT_EQ(answer["items"][0]["id"], saved);
  EXPECT_NE(answer["items"][1]["id"], saved);
  const json read = get(id);
  ASSERT_EQ(read["items"].size(), 2U);
  // 1 x 100 for the custom line and 1 x 10 for the product line. A row left over from the original
  // line would make it 120, a lost one 100 or 10.
  EXPECT_EQ(read["amounts"]["total_amount"], "110.0000");
  EXPECT_EQ(answer["amounts"], read["amounts"]);
}

// An edit that keeps a line's unit and bill writes only its amounts (so
// that its entries in the indexes by product and unit stay as they are); an
// edit of either writes every column. Each step leaves the line as asked,
// and is sent; the line it leaves as stored is neither written nor sent.
TEST_F(SalesOrderTest, AnEditOfAStoredLineWritesWhatItChanged) {
  const std::string p = product("P-1");
  // The line of this product is the control: no step touches it, so its version and its absence
  // from the outbox show that an edit writes no more than it must.
  const std::string q = product("P-2");
  const std::string id =
      create(request(json::array({line(p, "1", "10"), line(q, "1", "5")})))["id"];
  const std::string kept = get(id)["items"][0]["id"];
  const std::string other = get(id)["items"][1]["id"];
  const auto version_of = [&](const std::string& line_id) {
    return column("SELECT CAST(version AS TEXT) AS v FROM sales_order_items WHERE id = $1",
                  {line_id});
  };
  // The outbox is emptied before each step, so this counts what that one update queued for the
  // untouched line.
  const auto sent_lines = [&] {
    return count(
        "SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'sales_order_items' AND "
        "record_id = $1",
        {other});
  };
  // Taken before the first step. Comparing with it after each one shows a needless write even
  // where the figures stayed the same.
  const std::string other_version = version_of(other);
  // Joins the columns that the steps change into one string, so each check also proves that the
  // others kept their values. A missing unit has to be replaced by "-", because joining a NULL in
  // SQL makes the whole result NULL.
  const auto stored = [&] {
    return column(
        "SELECT product_id || ' ' || COALESCE(unit_id, '-') || ' ' || bill_reference || ' ' || "
        "unit_price || ' ' || CASE WHEN deleted_at IS NULL THEN 'live' ELSE 'removed' END AS v "
        "FROM sales_order_items WHERE id = $1",
        {kept});
  };
  // Made without a unit: the line keeps none until it is given one.
  const std::string none = "-";
  const std::string box = unit_box.to_string();
  struct Step {
    const char* name;
    std::function<void(json& items)> change;
    std::string line;
  };
  // The expected lines build on one another: after the bill step the price is still the 12 set
  // before it. A price is stored with four places, so "12" reads back as "12.0000". Removal
  // changes nothing but the deletion mark.
  const std::vector<Step> steps = {
      {"its price", [](json& items) { items[0]["unitPrice"] = "12"; },
       p + " " + none + " B-1 12.0000 live"},
      {"its bill", [](json& items) { items[0]["billReference"] = "B-2"; },
       p + " " + none + " B-2 12.0000 live"},
      {"its unit", [&](json& items) { items[0]["unitId"] = box; },
       p + " " + box + " B-2 12.0000 live"},
      {"its price again", [](json& items) { items[0]["unitPrice"] = "13.5"; },
       p + " " + box + " B-2 13.5000 live"},
      {"removed", [](json& items) { items = json::array({items[1]}); },
       p + " " + box + " B-2 13.5000 removed"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    json req = update(get(id), json::object());
    // The request names the line's unit as stored, once it has one.
    const std::string unit =
        column("SELECT unit_id AS v FROM sales_order_items WHERE id = $1", {kept});
    // Without this the request could leave the unit out once the line has one, and a step meant to
    // change only the price would then alter the unit as well.
    if (unit != "-") req["items"][0]["unitId"] = unit;
    step.change(req["items"]);
    clear_outbox();
    ok("trading_update_sales_order", {{"id", id}, {"req", req}});
    EXPECT_EQ(stored(), step.line);
    const auto sent = outbox();
    // The version at the end of the entry is left open, since it grows with the steps. The removal
    // must match here too: it is sent as an update of the line, not as a delete.
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& row) {
      return row.starts_with("sales_order_items update");
    }));
    EXPECT_EQ(sent_lines(), 0);
    EXPECT_EQ(version_of(other), other_version);
  }

  // An edit of the order alone writes none of its lines, and a line sent
  // again in another form of the same figures ("5" for "5.0000") is as
  // stored.
  json req = update(get(id), {{"notes", "Call before delivery"}});
  // The first line was removed in the last step, so position 0 is now the control line, whose
  // stored price is 5.0000. The request spells the same value differently, and a comparison of
  // texts would take it for a change.
  req["items"][0]["unitPrice"] = "5.00";
  clear_outbox();
  ok("trading_update_sales_order", {{"id", id}, {"req", req}});
  // Five steps raised the order from 0 to 5, so its entry starts from version 5. No line entry may
  // appear beside it.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"sales_orders update 5", "audit_logs create 0"}));
  EXPECT_EQ(version_of(other), other_version);
}

TEST_F(SalesOrderTest, StoredAmountsAddUpAtTheFourthPlace) {
  // The second line is 3 x 0.33335 = 1.00005, stored as 1.0001. The product is rounded and not the
  // price: 0.3334 x 3 would give 1.0002. Its tax is 17 % of 1.0001 = 0.170017, stored as 0.1700.
  const std::string p = product("P-1");
  // 1 x 1 with a discount of 0.005 %: 0.00005 is stored as 0.0001, so the line
  // and the order come to 0.9999; a shipping amount and a charge beyond four
  // places are taken as stored too.
  const json created =
      create(request(json::array({line(p, "1", "1", "0", "0.005"), line(p, "3", "0.33335", "17")}),
                     json::array({charge("loading", "1.23456", false)}), "0.12345"));
  const json read = get(created["id"]);
  // The reply and the stored order go through the same checks, so a figure rounded in one place
  // and not in the other would show.
  for (const json* order : {&created, &read}) {
    const json& a = (*order)["amounts"];
    EXPECT_EQ(a["subtotal"], "2.0001");
    EXPECT_EQ(a["discount_amount"], "0.0001");
    EXPECT_EQ(a["tax_amount"], "0.1700");
    EXPECT_EQ(a["shipping_amount"], "0.1235");
    // 2.0001 - 0.0001 + 0.1700 + 0.1235 + 1.2346
    EXPECT_EQ(a["total_amount"], "3.5281");
    // The line totals are net of discount and without tax: 1 - 0.0001 = 0.9999 for the first, and
    // 1.0001 for the second although it bears 17 %.
    EXPECT_EQ((*order)["items"][0]["lineTotal"], "0.9999");
    EXPECT_EQ((*order)["items"][1]["lineTotal"], "1.0001");
  }
}

// Amounts beyond the fifteen or so digits a double holds: the balance filter
// and the estimated weight are worked out exactly (added up as doubles, the
// 0.0001 still due would vanish and the weight would lose its fourth place).
TEST_F(SalesOrderTest, TheBalanceFilterAndTheWeightAddUpExactly) {
  const std::string p = product("P-1");
  exec("UPDATE products SET weight_value = '987654321012.0001' WHERE id = $1", {p});
  const std::string due = create(request(json::array({line(p, "1", "10000000000000.0001")})))["id"];
  const std::string paid = create(request(json::array({line(p, "1", "10")})))["id"];
  // Both are confirmed, so the status filter lets both through and the balance alone decides which
  // one is listed.
  for (const auto& id : {due, paid}) ok("trading_confirm_sales_order", {{"id", id}});
  pay(due, "10000000000000");
  pay(paid, "10");
  // One order is short by 0.0001 and the other is paid in full. A single result shows both sides
  // of the filter: the smallest rest still counts as due, and a rest of zero does not.
  const auto options =
      ok("trading_list_sales_order_options",
         {{"filter", {{"statuses", json::array({"confirmed"})}, {"balanceDueOnly", true}}}});
  ASSERT_EQ(options.size(), 1U);
  EXPECT_EQ(options[0]["id"], due);
  EXPECT_EQ(options[0]["balanceDue"], "0.0001");

  // 3 x 987654321012.0001 over two lines, read one order and many at once.
  const std::string heavy =
      create(request(json::array({line(p, "1", "1"), line(p, "2", "1")})))["id"];
  EXPECT_EQ(get(heavy)["estimatedWeightKg"], "2962962963036.0003");
  const auto listed = ok("trading_get_sales_orders_by_ids", {{"ids", json::array({heavy})}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["estimatedWeightKg"], "2962962963036.0003");
}

TEST_F(SalesOrderTest, ACompanyChargeFindsOrMakesItsExpenseCategory) {
  const std::string p = product("P-1");
  // The test means something only from an empty table: with a category already stored, the first
  // order would find it and the making of one would go untested.
  ASSERT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories"), 0);
  clear_outbox();
  const json first = create(request(json::array({line(p, "1", "10")}),
                                    json::array({charge("delivery", "30", false, "company")})));
  // The customer pays for the line alone; the 30 borne by the company is found in the expense
  // checked below.
  EXPECT_EQ(first["amounts"]["total_amount"], "10.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories WHERE code = 'DELIVERY_FREIGHT' "
                  "AND status = 'active'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses WHERE total_amount = '30.0000' AND "
                  "status = 'draft'"),
            1);
  // The category and the expense are synchronised rows: they go with the order.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"sales_orders create 0", "sales_order_items create 0",
                                      "sales_order_charges create 0", "expense_categories create 0",
                                      "expenses create 0", "audit_logs create 0"}));
  // A second order finds the category; dropping the charge removes its expense.
  const json second = create(request(json::array({line(p, "1", "10")}),
                                     json::array({charge("loading", "5", false, "company")})));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories"), 1);
  clear_outbox();
  json req = update(get(second["id"]), json::object());
  req["charges"] = json::array();
  ok("trading_update_sales_order", {{"id", second["id"]}, {"req", req}});
  // The one left is the first order's 30. The expense of 5 belonged to the dropped charge and is
  // now marked as deleted, which travels as an update of its row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses WHERE deleted_at IS NULL"), 1);
  const auto rows = outbox();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "expenses update 0"), rows.end())
      << ::testing::PrintToString(rows);
}

TEST_F(SalesOrderTest, TheOrderLeavesOutWhatItDoesNotHold) {
  const std::string p = product("P-1");
  json custom = custom_line("Cutting", "1", "5");
  custom.erase("billReference");
  // An empty reference on the product line and a missing key on the custom one are two ways of
  // giving no bill. The product line's is checked below to be null, not an empty string.
  const json created = create(request(json::array({line(p, "1", "10", "0", "0", ""), custom}),
                                      json::array({charge("loading", "5", false)})));
  const std::string id = created["id"];
  // The create answer has no number, customer name, quotation, delivery date,
  // shipping address, notes or stock warnings; the bad-debt pair is null.
  for (const char* key : {"soNumber", "customerName", "quotationId", "deliveryDate",
                          "shippingAddress", "notes", "stockWarnings"}) {
    EXPECT_FALSE(created.contains(key)) << key;
  }
  // at() throws when the key is missing, so this checks that the key is present as well as null.
  // The keys in the loop above must instead be missing altogether.
  EXPECT_TRUE(created.at("badDebtAmount").is_null());
  EXPECT_TRUE(created.at("badDebtWrittenOffAt").is_null());
  const json& product_line = created["items"][0];
  const json& custom_one = created["items"][1];
  EXPECT_FALSE(product_line.contains("customName"));
  EXPECT_FALSE(product_line.contains("customUnit"));
  EXPECT_TRUE(product_line.at("billReference").is_null());
  EXPECT_TRUE(product_line.at("billDate").is_null());
  EXPECT_TRUE(custom_one.at("productId").is_null());
  EXPECT_TRUE(custom_one.at("unitId").is_null());
  EXPECT_EQ(custom_one["customName"], "Cutting");
  EXPECT_FALSE(custom_one.contains("customUnit"));
  EXPECT_FALSE(custom_one.contains("salesUom"));
  EXPECT_FALSE(created["charges"][0].contains("label"));

  // Every answer of the order follows the same rules: a key that is left out
  // when absent is never written as null, a list left out when empty is never [].
  json req = update(get(id), json::object());
  // The update empties both lists, so the answers after it can show that an empty list is left
  // out; the first answer still holds the lines and the charge.
  req["charges"] = json::array();
  req["items"] = json::array();
  // A braced list is evaluated from left to right, and the calls depend on it: the read comes
  // before the update empties the order, and the cancellation comes last because a cancelled order
  // takes no more updates.
  const std::vector<std::pair<std::string, json>> answers = {
      {"get", get(id)},
      {"update", ok("trading_update_sales_order", {{"id", id}, {"req", req}})},
      {"by ids", ok("trading_get_sales_orders_by_ids", {{"ids", json::array({id})}})[0]},
      {"cancel", ok("trading_cancel_sales_order", {{"id", id}})},
  };
  for (const auto& [label, order] : answers) {
    SCOPED_TRACE(label);
    for (const char* key :
         {"soNumber", "customerName", "quotationId", "deliveryDate", "shippingAddress", "notes"}) {
      // The test for presence has to come first: order is const here, and operator[] on a const
      // object must not be used with a key that it lacks.
      EXPECT_FALSE(order.contains(key) && order[key].is_null()) << key;
    }
    for (const char* key : {"items", "charges", "stockWarnings"}) {
      EXPECT_FALSE(order.contains(key) && order[key].empty()) << key;
    }
    EXPECT_TRUE(order.contains("badDebtAmount"));
    // An answer without lines yields an empty list here, so the loop runs zero times and does not
    // fail on the missing key.
    for (const auto& item : order.value("items", json::array())) {
      for (const char* key : {"customName", "customUnit", "salesUom"}) {
        EXPECT_FALSE(item.contains(key) && item[key].is_null()) << key;
      }
    }
  }
}

TEST_F(SalesOrderTest, ConfirmNeedsABillReferenceOnEveryLine) {
  const std::string p = product("P-1");
  // The reference is a no-break space in UTF-8 followed by a plain space. It looks blank and has
  // to count as missing, which trimming ASCII blanks alone would not achieve.
  const auto order = create(request(json::array({line(p, "1", "10", "0", "0", "\xC2\xA0 ")})));
  EXPECT_EQ(failed("trading_confirm_sales_order", {{"id", order["id"]}}),
            error("VALIDATION",
                  "Validation error: Every line needs a Bill # before the sales "
                  "order can be confirmed. Save it as a draft instead"));
  // The refusal must leave the order as it was: still a draft, with no stock reserved for it.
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
  // The deletion marks the row and leaves its version at 0, as the query below confirms. The entry
  // is queued as a delete, unlike the removal of a single line, which is sent as an update.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"sales_orders delete 0", "audit_logs create 0"}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sales_orders WHERE id = $1 AND version = 0 AND "
                  "deleted_at IS NOT NULL",
                  {draft}),
            1);
  // A deleted order is treated as one that does not exist, so the second call ends with NOT_FOUND
  // and not with a refused status change.
  EXPECT_EQ(failed("trading_delete_sales_order", {{"id", draft}}),
            error("NOT_FOUND",
                  "An unexpected error occurred. Please contact support if this "
                  "persists."));
  // The text is not an identifier, so it is refused as such and never looked up; NOT_FOUND is for
  // well-formed ids.
  EXPECT_EQ(failed("trading_get_sales_order", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

// ---- payments -------------------------------------------------------------------------

TEST_F(SalesOrderTest, PaymentsBoundWhatTheOrderMayBecome) {
  const std::string p = product("P-1");
  const std::string id = create(request(json::array({line(p, "2", "50")})))["id"];
  ok("trading_confirm_sales_order", {{"id", id}});
  // Pays the whole 2 x 50, so the lowest total the order may still take is exactly its present
  // one.
  pay(id, "100");
  auto order = get(id);
  EXPECT_EQ(order["amounts"]["paid_amount"], "100.0000");

  // The total may not fall below what is paid; it may rise and stay equal.
  json lower = update(order, json::object());
  // One piece less brings the total to 50, below the 100 already allocated.
  lower["items"][0]["quantity"] = "1";
  EXPECT_EQ(failed("trading_update_sales_order", {{"id", id}, {"req", lower}}),
            error("VALIDATION",
                  "Validation error: The order total cannot be less than the "
                  "payments already allocated to it (100.0000). Reverse or "
                  "reallocate the payments first"));
  // Built from the same read as the refused request. The refusal left the version alone, so this
  // one is still current.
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
  // The raised total of 150 less the 100 paid leaves 50. Just the leading digits are compared,
  // which leaves the number of decimals open.
  EXPECT_EQ(customer_row.substr(0, 2), "50");
}

// ---- reorder, write-off ------------------------------------------------------------------

TEST_F(SalesOrderTest, ReorderCopiesLinesWithoutChargesOrBills) {
  const std::string p = product("P-1");
  // 3 x 10 less 10 % is 27; the charge of 5 and the shipping of 2 bring the source to 34.
  // Discount, bill, charge and shipping are all set, so each can be seen to carry over or to stay
  // behind.
  const auto source = create(request(json::array({line(p, "3", "10", "0", "10", "B-9")}),
                                     json::array({charge("loading", "5", false)}), "2"));
  ok("trading_confirm_sales_order", {{"id", source["id"]}});
  // The date is taken before and after the command, and the copy may bear either. A run that
  // crosses midnight would otherwise fail for no reason of the code's.
  const std::string today_before = business_today();
  const auto copy = ok("trading_reorder_sales_order", {{"id", source["id"]}});
  const std::string today_after = business_today();
  EXPECT_EQ(copy["status"], "draft");
  EXPECT_TRUE(on_business_day(copy["orderDate"], today_before, today_after)) << copy["orderDate"];
  EXPECT_FALSE(copy.contains("soNumber")) << "the number is drawn when stored";
  const auto read = get(copy["id"]);
  EXPECT_EQ(read["items"].size(), 1U);
  EXPECT_EQ(read["items"][0]["lineTotal"], "27.0000");
  // The bill belongs to the source's delivery, so "B-9" is not carried over. The copy therefore
  // has to be given its own reference before it can be confirmed.
  EXPECT_TRUE(read["items"][0]["billReference"].is_null());
  EXPECT_EQ(read.value("charges", json::array()).size(), 0U);
  // Totals from the copied lines and shipping alone: 27 + 2, not the source's 34.
  EXPECT_EQ(read["amounts"]["total_amount"], "29.0000");
  EXPECT_NE(read["soNumber"], get(source["id"])["soNumber"]);
}

TEST_F(SalesOrderTest, WriteOffClawsBackTheWrittenOffShareOfCommission) {
  // Set before the first command, because the write-off asks for an online session; without a
  // token source it is refused, as the last lines of this test show.
  state_->cloud = std::make_shared<OnlineTokens>();
  grant({"sales_order:create", "sales_order:update", "sales_order:read",
         "sales_order:write_off_bad_debt", "transaction:create", "transaction:update"});
  // An order of custom lines only completes on its next save once confirmed.
  json custom{{"customName", "Service"}, {"quantity", "1"},     {"unitPrice", "1000"},
              {"taxRate", "0"},          {"discountRate", "0"}, {"billReference", "B-1"}};
  const std::string id = create(request(json::array({custom})))["id"];
  ok("trading_confirm_sales_order", {{"id", id}});
  // Leaves 600 of the 1000 unpaid. That share is what the write-off below takes as bad debt and
  // what it claws back from the commissions.
  pay(id, "400");
  const std::string employee = Uuid::new_v4().to_string();
  exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'E1', 'Sami')",
       {employee, tenant.to_string()});
  // Assignment a earns by percentage and b a fixed amount. They differ in when the commission
  // arises: a gets its entries here by hand, while b is left to earn its 20 on completion.
  const std::string a = Uuid::new_v4().to_string();
  const std::string b = Uuid::new_v4().to_string();
  for (const auto& [assignment, type] :
       {std::pair{a, "percentage"}, std::pair{b, "fixed_amount"}}) {
    exec(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
        "commission_type, commission_value) VALUES ($1, $2, $3, $4, $5, '20')",
        {assignment, tenant.to_string(), id, employee, type});
  }
  // Two entries for the same assignment, 50 and 30, so the clawback has to work from their sum of
  // 80 and not from a single entry.
  for (const auto& [assignment, type, amount] :
       {std::tuple{a, "earned", "50"}, std::tuple{a, "earned", "30"}}) {
    exec(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, $5, "
        "$6, $7, '2026-03-01T00:00:00Z')",
        {Uuid::new_v4().to_string(), tenant.to_string(), assignment, employee, id, amount, type});
  }
  // A save without any edit is enough: the lines need no delivery, so the order moves from
  // confirmed to completed. The confirmation made it version 1, and this makes it version 2.
  const auto completed =
      ok("trading_update_sales_order", {{"id", id}, {"req", update(get(id), json::object())}});
  EXPECT_EQ(completed["status"], "completed");
  // Completing earned the fixed-amount assignment its 20 once.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries WHERE "
                  "sales_order_bill_salesmen_id = $1 AND entry_type = 'earned'",
                  {b}),
            1);

  // Version 1 was the order's before it completed. The refusal must come before anything is
  // written, or the write-off below would find its work already done.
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
  // The two clawbacks the write-off made (the entries before them went with their own changes).
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "commission_entries create 0"), 2);
  // The save that completed the order left its line as it was (version 1).
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "sales_order_items update 1"), 1)
      << "the line whose version the write-off raised";
  // The write-off raised the version to 3, and this call names it. The refusal is therefore about
  // the repeated write-off and not about a stale version.
  EXPECT_EQ(failed("trading_write_off_bad_debt", {{"salesOrderId", id}, {"version", 3}}),
            error("VALIDATION", "Validation error: Bad debt has already been written off"));

  // The arguments are the same as in the call above, but the answer is now OFFLINE: the session is
  // checked before the state of the order.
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
  // Both orders are made before the user is bound to a branch, since afterwards the one at
  // branch_b could no longer be created.
  const std::string in_b =
      create(request(json::array({line(p, "1", "20")}), json::array(), "0", branch_b))["id"];
  bind_to(branch_a);
  EXPECT_EQ(failed("trading_create_sales_order",
                   {{"req", request(json::array(), json::array(), "0", branch_b)}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  // The filter asks for the other branch, yet the page holds the user's own order: the binding
  // takes the place of the filter and does not empty the list. The total must follow it as well.
  const auto page = ok("trading_list_sales_orders_page", {{"filter", {{"locationId", branch_b}}}});
  ASSERT_EQ(page["items"].size(), 1U);
  EXPECT_EQ(page["items"][0]["id"], in_a);
  EXPECT_EQ(page["total"], 1);
  // An order of the other branch is left out of the answer without an error, where opening it
  // singly is refused. A caller cannot expect as many orders as the ids it sent.
  const auto many = ok("trading_get_sales_orders_by_ids", {{"ids", json::array({in_a, in_b})}});
  ASSERT_EQ(many.size(), 1U);
  EXPECT_EQ(many[0]["id"], in_a);
  // An order of the other branch opened by its id is refused by the branch it is stored at.
  EXPECT_EQ(failed("trading_get_sales_order", {{"id", in_b}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(get(in_a)["id"], in_a);
}

TEST_F(SalesOrderTest, ListsCountsOptionsAndCustomerViews) {
  const std::string p = product("P-1");
  // The "%" in the reference is there for the search below, where it would be a wildcard if it
  // reached LIKE unescaped.
  const std::string one =
      create(request(json::array({line(p, "1", "100", "0", "0", "INV-50%")})))["id"];
  const std::string two =
      create(request(json::array({line(p, "2", "10", "0", "0", "INV-7")})))["id"];
  // Confirming and paying the older order makes it the last changed one, which puts it ahead of
  // the newer draft in the list.
  ok("trading_confirm_sales_order", {{"id", one}});
  pay(one, "40");

  // The search treats "%" literally and finds orders by their lines' bill references.
  auto page = ok("trading_list_sales_orders_page", {{"filter", {{"search", "inv-50%"}}}});
  ASSERT_EQ(page["items"].size(), 1U);
  EXPECT_EQ(page["items"][0]["id"], one);
  EXPECT_EQ(page["items"][0]["billReferences"], json::array({"INV-50%"}));
  EXPECT_EQ(page["items"][0]["deliverableLineCount"], 1);
  EXPECT_EQ(page["items"][0]["amounts"]["paid_amount"], "40.0000");
  // As a wildcard the underscore would match the "%" of "INV-50%" and return that order. Taken
  // literally it is found nowhere.
  EXPECT_EQ(ok("trading_list_sales_orders_page", {{"filter", {{"search", "50_"}}}})["total"], 0);
  // Values out of range are brought back into it and not refused: page 0 becomes 1, and a page
  // size of 500 becomes 100.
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
  // The confirmed order of 100 with 40 paid. The draft is excluded by its status, whatever it
  // still owes.
  EXPECT_EQ(options[0]["balanceDue"], "60.0000");

  // The draft of 20 is in neither the order count nor the sales, while the list of line items
  // below includes its line.
  EXPECT_EQ(ok("trading_customer_sales_summary", {{"customerId", customer_id}}),
            (json{{"orderCount", 1}, {"grossSales", "100.0000"}, {"lineItemCount", 1}}));
  const auto lines = ok("trading_list_customer_line_items",
                        {{"filter", {{"partyId", customer_id}, {"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(lines.size(), 2U) << "draft orders' lines are listed";
  EXPECT_EQ(lines[0]["productSku"], "P-1");
  // A repeated id gives the order once, not once per mention.
  EXPECT_EQ(ok("trading_get_sales_orders_by_ids", {{"ids", json::array({two, two})}}).size(), 1U);
  json too_many = json::array();
  // 501 is the first number beyond the limit. The ids are random and match no order, so the
  // refusal can come from their number alone.
  for (int i = 0; i < 501; ++i) too_many.push_back(Uuid::new_v4().to_string());
  EXPECT_EQ(failed("trading_get_sales_orders_by_ids", {{"ids", too_many}}),
            error("VALIDATION", "At most 500 sales order IDs are allowed"));
}

TEST_F(SalesOrderTest, CreateRecordsTheOrderItsAuditLinesAndChargesInTheOutbox) {
  const std::string p = product("P-1");
  // Drops what setting up the product and the customer may have queued, so that the list below can
  // be exact.
  clear_outbox();
  create(request(json::array({line(p, "1", "10"), line(p, "2", "10")}),
                 json::array({charge("loading", "5", false)})));
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"sales_orders create 0", "sales_order_items create 0",
                                      "sales_order_items create 0", "sales_order_charges create 0",
                                      "audit_logs create 0"}));
  // Takes the right to create away by granting the reading right alone. The request has no lines,
  // but the missing right is what gets reported.
  grant({"sales_order:read"});
  EXPECT_EQ(failed("trading_create_sales_order", {{"req", request(json::array())}}),
            error("FORBIDDEN", "Unauthorized: sales_order:create"));
}

// ---- statement plans -------------------------------------------------------------

// The tables that grow with every order; the names (and aliases) a
// statement gives them.
const std::set<std::string> kSellingTables = {"sales_orders",
                                              "sales_order_items",
                                              "sales_order_charges",
                                              "transactions",
                                              "transaction_allocations",
                                              "commission_entries",
                                              "sales_order_bill_salesmen"};

// Returns the names under which a query plan may mention the selling tables in this statement.
// SQLite's plan shows the alias where one is given, so "FROM sales_orders so WHERE" yields both
// "sales_orders" and "so".
std::set<std::string> selling_names(const std::string& sql) {
  std::set<std::string> names;
  static const std::regex table(R"(\b(?:FROM|JOIN|UPDATE|INTO)\s+(\w+)(?:\s+(?:AS\s+)?(\w+))?)",
                                std::regex::icase);
  // Words that may follow a table name without being its alias. In "UPDATE sales_orders SET" the
  // pattern captures SET as its second word, and without this list it would be taken for a name of
  // the table.
  static const std::set<std::string> keywords = {
      "WHERE", "ON",  "LEFT", "INNER", "JOIN",  "SET",   "VALUES", "GROUP", "ORDER",
      "LIMIT", "AND", "OR",   "USING", "CROSS", "UNION", "AS",     "WITH",  "SELECT"};
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), table); it != std::sregex_iterator();
       ++it) {
    // The aliases of other tables are passed over with them, so a scan of a small lookup table is
    // not held against the statement.
    if (!kSellingTables.contains((*it)[1].str())) continue;
    names.insert((*it)[1].str());
    std::string alias = (*it)[2].str();
    std::string upper = alias;
    // The cast to unsigned char matters: std::toupper is undefined for a negative value, which a
    // plain char may hold.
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
  // Plan lines of another shape, such as those for sorting in a temporary tree, and lines about
  // other tables are not counted as a walk.
  if (!std::regex_match(line, m, step) || !names.contains(m[2].str())) return false;
  if (m[1] == "SCAN") return true;
  const std::string rest = m[3].str();
  // The bounds of a search stand in the last pair of parentheses of the line, as in "SEARCH so
  // USING INDEX i (tenant_id=? AND status=?)". A search that shows none is taken as unbounded.
  const auto open = rest.rfind('(');
  if (open == std::string::npos) return true;
  static const std::regex column(R"((\w+)[=<>])");
  static const std::set<std::string> broad = {"tenant_id", "applies_to_type", "party_type",
                                              "status", "deleted_at"};
  const std::string bounds = rest.substr(open);
  for (auto it = std::sregex_iterator(bounds.begin(), bounds.end(), column);
       it != std::sregex_iterator(); ++it) {
    // One column outside the broad set is enough to narrow the search. "(tenant_id=? AND
    // status=?)" counts as reading the table whole, "(tenant_id=? AND customer_id=?)" does not.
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
  // The file is reopened below through a pool that records its statements. The order made above
  // was written earlier and so is not in the trace.
  pool_->close();
  const auto file = dir_ / "local.db";
  // Outlives the pool, whose connections the fixture closes after the test.
  static StatementTrace trace;
  pool_ = traced_pool(options(file), trace);
  // The commands take their database from state_, so it has to be switched along with pool_;
  // otherwise they would go on using the closed pool.
  state_->db = pool_;
  // Drops what was recorded while the pool opened, so that the count and the plans further down
  // are about the commands.
  trace.clear();

  // From here on each call is made for the statements it runs. The sequence still has to obey the
  // status rules: the order is confirmed before it is paid, and the copy is deleted while it is a
  // draft.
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
  // The order made before the trace is the one cancelled, because the other has a posted payment
  // and its cancellation would be refused.
  ok("trading_cancel_sales_order", {{"id", other}});
  // An order of custom lines completes on its next save once confirmed; then written off.
  json custom{{"customName", "Service"}, {"quantity", "1"},     {"unitPrice", "1000"},
              {"taxRate", "0"},          {"discountRate", "0"}, {"billReference", "B-1"}};
  const std::string service = create(request(json::array({custom})))["id"];
  ok("trading_confirm_sales_order", {{"id", service}});
  pay(service, "400");
  const auto completed = ok("trading_update_sales_order",
                            {{"id", service}, {"req", update(get(service), json::object())}});
  // The version comes from the reply of the completing save, so this call does not depend on how
  // many changes the order has been through.
  ok("trading_write_off_bad_debt", {{"salesOrderId", service}, {"version", completed["version"]}});

  const auto statements = trace.statements();
  // Without a lower bound a trace that recorded nothing would let the loop below pass with no
  // statement examined.
  ASSERT_GT(statements.size(), 20U);
  // A connection of its own, outside the traced pool, so planning does not add to the trace. It
  // opens the same file, and the plans therefore follow the indexes found there.
  auto conn = persistence::db::SqliteConnection::open(options(file));
  for (const auto& sql : statements) {
    const auto names = selling_names(sql);
    if (names.empty()) continue;
    for (const auto& line : plan_of(conn->handle(), sql)) {
      EXPECT_FALSE(reads_whole_table(line, names)) << line << "\n  in: " << sql;
    }
  }
}

// The desktop's kept figures (the search index, the paid amounts, the
// salesperson orders) are refreshed by triggers on every write of an order,
// a line, a payment or its allocations, a salesperson record: none of their
// statements may walk the tenant's rows either.
TEST_F(SalesOrderTest, KeptFigureTriggersReadOnlyTheRowsTheyRefresh) {
  // The trigger texts are read from the schema of the file itself, so this examines the triggers
  // as they are installed.
  auto conn = persistence::db::SqliteConnection::open(options(dir_ / "local.db"));
  std::vector<std::pair<std::string, std::string>> triggers;
  for (const auto& row : conn->fetch_all(
           "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND (name LIKE "
           "'local_order_search_%' OR name LIKE 'local_sales_order_paid_%' OR name LIKE "
           "'local_sales_team_orders_%')")) {
    triggers.emplace_back(row.text("name"), row.text("sql"));
  }
  // Guards against an empty or shortened result, for instance after a renaming that the patterns
  // above no longer match; the loop would then pass without checking them.
  ASSERT_GE(triggers.size(), 21U);
  // References to new and old have a meaning only inside a trigger. Each is replaced by a
  // parameter, so that the statement can be planned by itself: "WHERE id = new.so_id" becomes
  // "WHERE id = ?".
  static const std::regex row_value(R"(\b(?:new|old)\.\w+)");
  for (const auto& [name, sql] : triggers) {
    const auto begin = sql.find(" BEGIN");
    // Searched from the back, because a CASE expression in the body has an END of its own. The
    // body starts 6 characters after the position found for " BEGIN", the length of that word with
    // its space.
    const auto end = sql.rfind("END");
    ASSERT_NE(begin, std::string::npos) << name;
    const std::string body =
        std::regex_replace(sql.substr(begin + 6, end - begin - 6), row_value, "?");
    std::size_t from = 0;
    // Splits the body at its semicolons, which requires that none stands inside a string literal.
    // Where the last statement has no semicolon, the end of the body closes it.
    while (from < body.size()) {
      auto stop = body.find(';', from);
      if (stop == std::string::npos) stop = body.size();
      const std::string statement = body.substr(from, stop - from);
      from = stop + 1;
      // What follows the last semicolon is just blanks and line breaks, and there is nothing in it
      // to plan.
      if (statement.find_first_not_of(" \n") == std::string::npos) continue;
      const auto names = selling_names(statement);
      for (const auto& line : plan_of(conn->handle(), statement)) {
        EXPECT_FALSE(reads_whole_table(line, names))
            << line << "\n  in " << name << ": " << statement;
      }
    }
  }
}

}  // namespace
}  // namespace ferrovane::testing
