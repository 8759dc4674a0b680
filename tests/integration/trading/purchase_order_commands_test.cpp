// The purchase-order commands through the engine on a real migrated SQLCipher
// file: the amounts, refused requests that write nothing, the status rules of
// every command, receipts in boxes and pieces with the stock and unit cost
// they leave, price adjustments and line corrections with their ledger and
// cost effects, payments, branch scope, the lists and the outbox rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "purchase_order_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

// Sends purchase-order commands as JSON and checks both the reply and what the database holds
// afterwards: stock, ledger entries, audit rows and outbox rows. An order goes from draft to
// confirmed to received, or is cancelled on the way, and the tests take it there with the commands
// themselves. Updates, price adjustments and line corrections must carry the order's current
// version, so the tests read the order again after a write before they send one. Amounts are
// compared as text with four decimals, so rounding and format count as well as value.
class PurchaseOrderTest : public PurchaseOrderCommands {
 protected:
  // Gives the year inside an order number, taken from the business calendar when the check runs,
  // so no year is fixed in the expected text.
  std::string year() { return business_year(); }
};

// What a caller is told when a well-formed id matches no order. The text does not name the order
// or say that it is absent.
const std::string kGenericPurchaseOrder =
    "An unexpected error occurred. Please contact support if this persists.";

// ---- create, amounts and refusals ---------------------------------------------

TEST_F(PurchaseOrderTest, CreateFiguresTheLinesAndTheOrder) {
  // In these tests a product is counted in pieces (PC) and bought in boxes of 12. Quantities and
  // prices in requests are per piece.
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  // gross 100, discount 10, line total 90, tax 4.5; the second line 3 x 2.5.
  const auto created =
      create(request(json::array({line(p, "2", "50", "5", "10"), line(q, "3", "2.5")}), "7"));
  // The reply to a create leaves out the order number and the supplier's name and has a
  // placeholder for the creator. The read further down gives the number and the creator's name.
  EXPECT_FALSE(created.contains("poNumber"));
  EXPECT_FALSE(created.contains("supplierName"));
  EXPECT_EQ(created["createdBy"]["name"], "\xE2\x80\x94");
  EXPECT_EQ(created["status"], "draft");
  // The subtotal is taken before discount: 100 + 7.5 = 107.5. Tax is figured on the discounted
  // line, 5 % of 90 = 4.5. The total is 107.5 - 10 + 4.5 + 7 = 109.
  EXPECT_EQ(created["amounts"], (json{{"subtotal", "107.5000"},
                                      {"tax_amount", "4.5000"},
                                      {"discount_amount", "10.0000"},
                                      {"shipping_amount", "7.0000"},
                                      {"total_amount", "109.0000"},
                                      {"paid_amount", "0.0000"}}));
  const auto read = get(created["id"].get<std::string>());
  // The number ends in 00001 because this is the first order in the test's own database.
  EXPECT_EQ(read["poNumber"], "PO-" + year() + "-00001");
  EXPECT_EQ(read["createdBy"]["name"], "Olive Owner");
  ASSERT_EQ(read["items"].size(), 2U);
  EXPECT_EQ(read["items"][0]["productSku"], "P-1");
  EXPECT_EQ(read["items"][0]["lineTotal"], "90.0000");
  // Shown in the default purchase unit: 2 PC are 1/6 BOX at 600 a box.
  EXPECT_EQ(read["items"][0]["salesUom"], "BOX");
  EXPECT_EQ(read["items"][0]["displayUnitPrice"], "600.0000");
  EXPECT_EQ(read["items"][1]["productSku"], "P-2");

  // No lines: the total is the shipping amount, and the answer has no items.
  const auto empty = create(request(json::array(), "15"));
  EXPECT_EQ(empty["amounts"]["total_amount"], "15.0000");
  // The key itself is absent, so a reader of this reply must not expect an empty list.
  EXPECT_FALSE(empty.contains("items"));
}

TEST_F(PurchaseOrderTest, BadRequestsWriteNothingAndGiveTheNumberBack) {
  const std::string p = product("P-1");
  const std::string unknown = Uuid::new_v4().to_string();
  // Making the product may have queued rows; with them gone, the check for an empty outbox below
  // speaks for the refused requests alone.
  clear_outbox();
  struct Case {
    const char* name;
    json req;
    json expected;
  };
  // The rates lie just outside the range of 0 to 100. One request has both rates wrong, which
  // fixes the order of the checks: tax before discount. The unknown product stands on the second
  // line, behind a good one, so a first line left behind by the refusal would show up in the count
  // below.
  const std::vector<Case> cases = {
      {"tax above 100", request(json::array({line(p, "1", "10", "100.01")})),
       error("VALIDATION", "Validation error: tax_rate must be between 0 and 100")},
      {"both rates out: the tax rate is named",
       request(json::array({line(p, "1", "10", "-0.01", "101")})),
       error("VALIDATION", "Validation error: tax_rate must be between 0 and 100")},
      {"discount below 0", request(json::array({line(p, "1", "10", "0", "-0.01")})),
       error("VALIDATION", "Validation error: discount_rate must be between 0 and 100")},
      {"zero quantity", request(json::array({line(p, "0", "10")})),
       error("VALIDATION", "Validation error: Quantity must be greater than zero")},
      {"negative price", request(json::array({line(p, "1", "-1")})),
       error("VALIDATION", "Validation error: Unit price cannot be negative")},
      {"negative shipping", request(json::array({line(p, "1", "1")}), "-5"),
       error("VALIDATION", "Validation error: Shipping amount cannot be negative")},
      {"unknown product", request(json::array({line(p, "1", "1"), line(unknown, "1", "1")})),
       error("VALIDATION",
             "A related record is missing. Refresh the data and select an available option.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole answer is compared, code and message together, so a change of wording fails here
    // too.
    EXPECT_EQ(failed("trading_create_purchase_order", {{"req", c.req}}), c.expected);
  }
  // The field is removed from a request that is otherwise complete, because shipping has no
  // default in the command: leaving it out is an error and is not read as zero.
  json no_shipping = request(json::array());
  no_shipping.erase("shippingAmount");
  const auto refused = failed("trading_create_purchase_order", {{"req", no_shipping}});
  EXPECT_NE(refused.dump().find("missing field `shippingAmount`"), std::string::npos);
  // Orders and lines are counted separately, since either one left without the other would also be
  // a trace of a refused create.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_order_items"), 0);
  EXPECT_TRUE(outbox().empty());
  // The failed creates drew no number for good.
  const auto id = create(request(json::array({line(p, "1", "1")})))["id"].get<std::string>();
  // Had one of the refused creates kept the number it drew, this order would have a higher one.
  EXPECT_EQ(get(id)["poNumber"], "PO-" + year() + "-00001");
}

// ---- status rules ---------------------------------------------------------------

TEST_F(PurchaseOrderTest, EveryCommandRefusesTheStatusesItDoesNotTake) {
  const std::string p = product("P-1");
  // Makes a new order for each attempt and takes it to the wanted status through the commands: a
  // received order is confirmed first, a cancelled one comes straight from draft, and a draft
  // passes through untouched. The order is read again at the end so that the payloads built from
  // it carry its current version.
  const auto make = [&](const std::string& status) {
    auto order = create(request(json::array({line(p, "2", "10")})));
    const std::string id = order["id"];
    if (status == "confirmed" || status == "received") confirm(id);
    // Receives 2 of the 2 ordered. Anything less would leave the order confirmed.
    if (status == "received") receive(id, json::array({receipt_entry(get(id)["items"][0], "2")}));
    if (status == "cancelled") ok("trading_cancel_purchase_order", {{"id", id}});
    return get(id);
  };
  // The wording is shared by the commands; only the two names change. The second name is not
  // always a status: the attempts below also use "AdjustPrices" and "CorrectLine".
  const auto refusal = [](const std::string& from, const std::string& to) {
    return error("VALIDATION", "Invalid status transition: from " + from + " to " + to);
  };
  struct Attempt {
    const char* command;
    std::function<json(const json&)> payload;
    const char* to;  // empty: the order's own status
    // The statuses in which the command must succeed, spelled as stored. In the rest of the four
    // it must be refused.
    std::vector<std::string> takes;
  };
  // Apart from the status each payload is acceptable and changes as little as it can, so a refusal
  // can be put down to the status alone. That is why the receipt and the price adjustment carry
  // empty lists.
  const std::vector<Attempt> attempts = {
      {"trading_update_purchase_order",
       [](const json& o) {
         return json{{"id", o["id"]}, {"req", update_request(o)}};
       },
       "",
       {"draft"}},
      {"trading_confirm_purchase_order",
       [](const json& o) {
         return json{{"id", o["id"]}};
       },
       "Confirmed",
       {"draft"}},
      {"trading_receive_purchase_order",
       [](const json& o) {
         return json{{"id", o["id"]}, {"req", {{"items", json::array()}}}};
       },
       "Received/Partial",
       {"confirmed"}},
      {"trading_adjust_purchase_order_prices",
       [](const json& o) {
         return json{
             {"id", o["id"]},
             {"req", {{"version", o["version"]}, {"reason", "x"}, {"items", json::array()}}}};
       },
       "AdjustPrices",
       {"received"}},
      {"trading_correct_purchase_order_line",
       [](const json& o) {
         // The edit repeats the line as make() built it: 2 pieces at 10 without tax or discount.
         return json{{"id", o["id"]},
                     {"req",
                      {{"itemId", o["items"][0]["id"]},
                       {"version", o["version"]},
                       {"reason", "x"},
                       {"action",
                        {{"type", "edit"},
                         {"quantity", "2"},
                         {"unitPrice", "10"},
                         {"taxRate", "0"},
                         {"discountRate", "0"}}}}}};
       },
       "CorrectLine",
       {"confirmed", "received"}},
      {"trading_cancel_purchase_order",
       [](const json& o) {
         return json{{"id", o["id"]}};
       },
       "Cancelled",
       {"draft", "confirmed"}},
  };
  // The stored spelling next to the one the messages use.
  const std::vector<std::pair<std::string, std::string>> statuses = {{"draft", "Draft"},
                                                                     {"confirmed", "Confirmed"},
                                                                     {"received", "Received"},
                                                                     {"cancelled", "Cancelled"}};
  for (const auto& a : attempts) {
    // Six commands on four statuses give 24 orders. None is used twice, because an accepted
    // command changes the order it ran on.
    for (const auto& [status, name] : statuses) {
      SCOPED_TRACE(std::string(a.command) + " on " + status);
      const auto order = make(status);
      // Uses call, which hands back successes and failures alike, since which of them is right
      // depends on the pair.
      const auto answer = call(a.command, a.payload(order));
      const bool takes = std::find(a.takes.begin(), a.takes.end(), status) != a.takes.end();
      EXPECT_EQ(answer.ok, takes) << answer.json_text;
      if (!takes) {
        // With no target name the order's own status is repeated: updating a confirmed order gives
        // "from Confirmed to Confirmed", while cancelling a received one gives "from Received to
        // Cancelled".
        EXPECT_EQ(json::parse(answer.json_text),
                  refusal(name, std::string(a.to).empty() ? name : std::string(a.to)));
      }
    }
  }
  // A confirmed order with something received takes a price adjustment.
  auto order = make("confirmed");
  // One of two pieces leaves the order confirmed. In the table above that same status was refused,
  // because nothing had been received there.
  receive(order["id"], json::array({receipt_entry(order["items"][0], "1")}));
  // The receipt raised the version, so the copy made before it would be refused as stale.
  order = get(order["id"]);
  ok("trading_adjust_purchase_order_prices",
     {{"id", order["id"]},
      {"req",
       {{"version", order["version"]}, {"reason", "late invoice"}, {"items", json::array()}}}});
}

TEST_F(PurchaseOrderTest, StaleVersionsAndUnknownOrdersAreRefused) {
  const std::string p = product("P-1");
  // A new order starts at version 0, so the 7 sent below matches nothing stored.
  const auto draft = create(request(json::array({line(p, "1", "10")})));
  EXPECT_EQ(failed("trading_update_purchase_order",
                   {{"id", draft["id"]}, {"req", update_request(draft, {{"version", 7}})}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
  // Text that is no id at all is refused as such and quoted back. A well-formed id that matches no
  // order gets NOT_FOUND and the general text further down.
  EXPECT_EQ(failed("trading_get_purchase_order", {{"id", "not-an-id"}}),
            error("INVALID_ID", "Invalid identifier: not-an-id"));
  EXPECT_EQ(failed("trading_receive_purchase_order", receive_call("nope", json::array())),
            error("INVALID_ID", "Invalid identifier: nope"));
  EXPECT_EQ(failed("trading_get_purchase_order", {{"id", Uuid::new_v4().to_string()}}),
            error("NOT_FOUND", kGenericPurchaseOrder));
  // Replaces the user's rights with reading alone, so it comes last: the commands above would
  // otherwise fail for lack of permission.
  grant({"purchase_order:read"});
  EXPECT_EQ(failed("trading_confirm_purchase_order", {{"id", draft["id"]}}),
            error("FORBIDDEN", "Unauthorized: purchase_order:update"));
}

// ---- receiving -----------------------------------------------------------------

TEST_F(PurchaseOrderTest, ReceiptsInBoxesAndPiecesBringStockAtTheLinePrice) {
  const std::string p = product("P-1");
  // 5 boxes at 30 a box: 60 PC at 2.5 a piece, discounted and taxed (the
  // cost is the price before both).
  auto order = confirmed(json::array({line(p, "60", "2.5", "5", "10")}));
  const std::string id = order["id"];
  const auto& item = order["items"][0];
  // The line was ordered in pieces, and 60 pieces at 12 to the box are shown as 5 boxes.
  EXPECT_EQ(item["displayQuantity"], "5.0000");

  // The business day is read before and after the receipt. If midnight falls between them, either
  // day is accepted for the received date.
  const std::string today_before = business_today();
  auto after = receive(id, json::array({receipt_entry(item, "24")}));  // 2 boxes
  const std::string today_after = business_today();
  EXPECT_EQ(after["status"], "confirmed");
  EXPECT_EQ(after["items"][0]["receivedQuantity"], "24.0000");
  EXPECT_TRUE(on_business_day(after["receivedDate"], today_before, today_after))
      << after["receivedDate"];
  // 24 of 60 pieces are in. Stock is counted in pieces, whatever unit the order is shown in.
  EXPECT_EQ(on_hand(p), "24.0000");
  // An entry reads as type, quantity and unit cost. The line's 10 % discount and 5 % tax do not
  // touch the 2.5.
  EXPECT_EQ(ledger(id, p), std::vector<std::string>{"receipt 24.0000 @ 2.5000"});
  EXPECT_EQ(column("SELECT notes AS v FROM inventory_ledger WHERE reference_id = $1", {id}),
            "PO receipt " + get(id)["poNumber"].get<std::string>());

  // After 24 of 60 pieces 36 are open, so 37 is one too many. The message gives the quantity as it
  // was sent, but the remainder with four decimals.
  EXPECT_EQ(failed("trading_receive_purchase_order",
                   receive_call(id, json::array({receipt_entry(item, "37")}))),
            error("VALIDATION",
                  "Validation error: Received quantity 37 exceeds the remaining quantity of "
                  "36.0000 for Product P-1 (P-1). Reduce the quantity and try again."));
  EXPECT_EQ(failed("trading_receive_purchase_order",
                   receive_call(id, json::array({receipt_entry(item, "-1")}))),
            error("VALIDATION", "Validation error: Received quantity cannot be negative"));

  // Unknown lines are skipped; zero posts nothing; the rest completes the order.
  after = receive(id, json::array({{{"itemId", Uuid::new_v4().to_string()}, {"quantity", "5"}},
                                   receipt_entry(item, "0"),
                                   receipt_entry(item, "36")}));
  // 24 and 36 make the full 60, which turns the order from confirmed to received.
  EXPECT_EQ(after["status"], "received");
  EXPECT_EQ(on_hand(p), "60.0000");
  // Two entries for five attempts: the two refused receipts, the zero and the unknown line left
  // none.
  EXPECT_EQ(ledger(id, p),
            (std::vector<std::string>{"receipt 24.0000 @ 2.5000", "receipt 36.0000 @ 2.5000"}));
  // The confirmation and the two accepted receipts raised the version from 0 to 3. The refused
  // receipts did not raise it.
  EXPECT_EQ(after["version"], 3);
}

TEST_F(PurchaseOrderTest, AReceiptFailingAtItsThirdEntryLeavesNothing) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const auto order = confirmed(json::array({line(p, "10", "1"), line(q, "10", "1")}));
  const std::string id = order["id"];
  // The entries take 4 of the second line, then 6 of the first, then 5 of the first again. The
  // first two are good by themselves. The third fails because 10 - 6 leaves only 4, and it must
  // take the other two down with it.
  const auto& items = order["items"];
  // The same line twice is checked against what the first entry left.
  const auto answer = failed(
      "trading_receive_purchase_order",
      receive_call(id, json::array({receipt_entry(items[1], "4"), receipt_entry(items[0], "6"),
                                    receipt_entry(items[0], "5")})));
  EXPECT_EQ(answer["code"], "VALIDATION");
  // The helper gives "-" for a product that never had stock, as opposed to "0.0000" for one whose
  // stock went back to nothing. Even an empty stock row would thus be noticed.
  EXPECT_EQ(on_hand(p), "-");
  EXPECT_EQ(on_hand(q), "-");
  // Counts the whole ledger, which works because nothing else in this test has moved stock.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), 0);
  const auto read = get(id);
  EXPECT_EQ(read["items"][0]["receivedQuantity"], "0.0000");
  EXPECT_EQ(read["items"][1]["receivedQuantity"], "0.0000");
  // An unchanged version means that other users' copies of the order remain current after the
  // failed receipt.
  EXPECT_EQ(read["version"], order["version"]);
}

TEST_F(PurchaseOrderTest, APartialReceiptBlocksCancelUntilItsLineIsRemoved) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  auto order = confirmed(json::array({line(p, "10", "12.5"), line(q, "5", "3")}));
  const std::string id = order["id"];
  // Receives 4 of 10. The order stays confirmed, a status that may normally be cancelled, so the
  // refusal below comes from the received goods alone.
  receive(id, json::array({receipt_entry(order["items"][0], "4")}));
  EXPECT_EQ(failed("trading_cancel_purchase_order", {{"id", id}}),
            error("VALIDATION",
                  "Validation error: Purchase orders with received items cannot be cancelled. "
                  "Process a purchase return instead"));
  // Fetches the version after the receipt; the correction is checked against it.
  order = get(id);
  // Removing the received line reverses its stock at its price.
  clear_outbox();
  ok("trading_correct_purchase_order_line", {{"id", id},
                                             {"req",
                                              {{"itemId", order["items"][0]["id"]},
                                               {"version", order["version"]},
                                               {"reason", "  wrong goods  "},
                                               {"action", {{"type", "remove"}}}}}});
  // The correction's audit row goes with it.
  EXPECT_GE(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'audit_logs' AND "
                  "action = 'create'"),
            1);
  // The receipt stays as it was and an opposite entry is added at the same cost, so the two sum to
  // zero and the history is kept.
  EXPECT_EQ(ledger(id, p),
            (std::vector<std::string>{"receipt 4.0000 @ 12.5000", "correction -4.0000 @ 12.5000"}));
  // The spaces around the reason are gone, and the line is numbered from 1. The query can go by
  // movement type alone because the test makes a single correction.
  EXPECT_EQ(
      column("SELECT notes AS v FROM inventory_ledger WHERE movement_type = 'correction'"),
      "Admin correction on PO " + order["poNumber"].get<std::string>() + " line #1: wrong goods");
  EXPECT_EQ(on_hand(p), "0.0000");
  // With the partly received line removed nothing on the order counts as received any more, so the
  // cancellation that was refused before now goes through.
  const auto cancelled = ok("trading_cancel_purchase_order", {{"id", id}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  // The removed line no longer appears in replies; only the second product's line is left.
  EXPECT_EQ(cancelled["items"].size(), 1U);
  // Cancelling moves no stock by itself: the correction had already taken the 4 pieces out.
  EXPECT_EQ(on_hand(p), "0.0000");
  EXPECT_EQ(on_hand(q), "-");
}

// ---- price adjustment and corrections ------------------------------------------

TEST_F(PurchaseOrderTest, PriceAdjustmentRestampsOnlyThisOrdersReceipts) {
  const std::string p = product("P-1");
  // A second order for the same product, received at 12. It must come through the price adjustment
  // untouched.
  auto other = confirmed(json::array({line(p, "5", "12")}));
  receive(other["id"], json::array({receipt_entry(other["items"][0], "5")}));
  // Two lines of the same product; only the unreceived one is repriced.
  auto order = confirmed(json::array({line(p, "10", "12", "0", "10"), line(p, "2", "12")}));
  const std::string id = order["id"];
  // Fills the first line and leaves the second open, so the order stays confirmed. A price
  // adjustment is allowed all the same, because something has been received.
  receive(id, json::array({receipt_entry(order["items"][0], "10")}));
  order = get(id);
  // The version comes from the order passed in and not from a fresh read. The last check uses this
  // to send the old version once more.
  const auto adjust = [&](const json& o, json items, const std::string& reason) {
    return json{
        {"id", id},
        {"req", {{"version", o["version"]}, {"reason", reason}, {"items", std::move(items)}}}};
  };
  // The line id is unknown as well, yet the answer is about the price: a negative price is refused
  // even when it is meant for no line of the order.
  EXPECT_EQ(
      failed("trading_adjust_purchase_order_prices",
             adjust(order,
                    json::array({{{"itemId", Uuid::new_v4().to_string()}, {"unitPrice", "-1"}}}),
                    "x")),
      error("VALIDATION", "Validation error: Unit price cannot be negative"));
  // A reason of spaces counts as none.
  EXPECT_EQ(failed("trading_adjust_purchase_order_prices", adjust(order, json::array(), "   ")),
            error("VALIDATION", "Validation error: Adjustment reason is required"));
  // The second line is named twice, first at 10 and then at 9, with the first line at 11 in
  // between. Entries apply in the order given, so the later one wins.
  const auto adjusted =
      ok("trading_adjust_purchase_order_prices",
         adjust(order,
                json::array({{{"itemId", order["items"][1]["id"]}, {"unitPrice", "10"}},
                             {{"itemId", order["items"][0]["id"]}, {"unitPrice", "11"}},
                             {{"itemId", order["items"][1]["id"]}, {"unitPrice", "9"}}}),
                " supplier invoice "));
  EXPECT_EQ(adjusted["items"][0]["lineTotal"], "99.0000");  // 10 x 11 less 10 %
  EXPECT_EQ(adjusted["items"][1]["unitPrice"], "9.0000");
  // 99 for the first line and 2 x 9 = 18 for the second.
  EXPECT_EQ(adjusted["amounts"]["total_amount"], "117.0000");
  // Three entries in one request raise the version once.
  EXPECT_EQ(adjusted["version"], order["version"].get<int>() + 1);
  // The last price of the product decides its receipts' cost; the other
  // order keeps its own.
  EXPECT_EQ(ledger(id, p), std::vector<std::string>{"receipt 10.0000 @ 9.0000"});
  // Costs are restamped by order and product, not by line: the ten pieces above came in on the
  // line now priced at 11, yet carry the 9 given last. The other order's five pieces stay at 12.
  EXPECT_EQ(ledger(other["id"], p), std::vector<std::string>{"receipt 5.0000 @ 12.0000"});
  // The audit row keeps the reason without the spaces it was sent with.
  EXPECT_EQ(column("SELECT json_extract(after_state, '$.reason') AS v FROM audit_logs WHERE "
                   "action = 'po:adjust_prices'"),
            "supplier invoice");
  // This copy was read before the adjustment, so its version is one behind the stored one.
  EXPECT_EQ(failed("trading_adjust_purchase_order_prices", adjust(order, json::array(), "x")),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
}

TEST_F(PurchaseOrderTest, CorrectionsMoveStockAndCostWithTheLine) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const std::string r = product("P-3");
  auto order = confirmed(json::array({line(p, "10", "12"), line(q, "4", "5")}));
  const std::string id = order["id"];
  // The first line gets 5 of its 10 pieces and the second all 4, so the order is still confirmed
  // when the corrections begin.
  receive(id, json::array(
                  {receipt_entry(order["items"][0], "5"), receipt_entry(order["items"][1], "4")}));
  // Reads the order just before each correction so that the version is always current, and a
  // refusal is never about a stale copy. Of the item passed in it uses only the id, which is why
  // the tests can go on using the lines read at the start.
  const auto correct = [&](const json& item, json action, const std::string& reason = "fix") {
    const auto o = get(id);
    return call("trading_correct_purchase_order_line", {{"id", id},
                                                        {"req",
                                                         {{"itemId", item["id"]},
                                                          {"version", o["version"]},
                                                          {"reason", reason},
                                                          {"action", std::move(action)}}}});
  };
  const auto edit = [](const std::string& quantity, const std::string& price) {
    return json{{"type", "edit"},
                {"quantity", quantity},
                {"unitPrice", price},
                {"taxRate", "0"},
                {"discountRate", "0"}};
  };
  // A partly received line edited to 8 counts as fully received at 8: +3 at
  // the new price, which restamps its earlier receipt; the order completes.
  auto answer = correct(order["items"][0], edit("8", "11"));
  ASSERT_TRUE(answer.ok) << answer.json_text;
  auto corrected = json::parse(answer.json_text);
  // The first line now stands at 8 of 8 and the second at 4 of 4, so nothing is open.
  EXPECT_EQ(corrected["status"], "received");
  EXPECT_EQ(corrected["items"][0]["receivedQuantity"], "8.0000");
  // The 5 pieces received at 12 now carry 11, and a correction adds the 3 that are missing from 8.
  EXPECT_EQ(ledger(id, p),
            (std::vector<std::string>{"receipt 5.0000 @ 11.0000", "correction 3.0000 @ 11.0000"}));
  EXPECT_EQ(on_hand(p), "8.0000");

  // Replacing a received line moves its stock to the new product.
  const json replace{{"type", "replace"},  {"productId", r},   {"unitId", unit_pc.to_string()},
                     {"quantity", "6"},    {"unitPrice", "2"}, {"taxRate", "0"},
                     {"discountRate", "0"}};
  // All 4 pieces of the old product leave at their cost of 5, and 6 of the new one come in at 2.
  // The new quantity counts as received in full, although the line had brought in only 4.
  answer = correct(order["items"][1], replace);
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(ledger(id, q),
            (std::vector<std::string>{"receipt 4.0000 @ 5.0000", "correction -4.0000 @ 5.0000"}));
  EXPECT_EQ(ledger(id, r), std::vector<std::string>{"correction 6.0000 @ 2.0000"});
  EXPECT_EQ(on_hand(q), "0.0000");
  EXPECT_EQ(on_hand(r), "6.0000");

  // Damage recorded on a line protects that much of it.
  exec("UPDATE purchase_order_items SET damaged_quantity = '3' WHERE id = $1",
       {order["items"][0]["id"]});
  struct Refusal {
    const char* name;
    json item;
    json action;
    std::string reason;
    // Empty for the unknown line, whose text contains a generated id and is put together in the
    // loop.
    std::string message;
  };
  // The second line holds the new product by now but kept its id, so replacing it with that same
  // product must be refused. With 3 pieces damaged on the first line, an edit to 2 goes too low,
  // and removal is refused outright.
  const std::vector<Refusal> refusals = {
      {"below the damaged quantity", order["items"][0], edit("2", "11"), "x",
       "Quantity cannot go below the returned or damaged quantity"},
      {"remove a damaged line",
       order["items"][0],
       {{"type", "remove"}},
       "x",
       "Line has returns or damage reports; it cannot be removed"},
      {"blank reason", order["items"][0], edit("8", "11"), "  ", "Correction reason is required"},
      {"zero quantity", order["items"][1], edit("0", "1"), "x",
       "Quantity must be greater than zero"},
      {"same product",
       order["items"][1],
       {{"type", "replace"},
        {"productId", r},
        {"unitId", unit_pc.to_string()},
        {"quantity", "1"},
        {"unitPrice", "1"},
        {"taxRate", "0"},
        {"discountRate", "0"}},
       "x",
       "Replacement product must differ from the current one"},
      {"unknown line", {{"id", Uuid::new_v4().to_string()}}, edit("1", "1"), "x", ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    const auto refused = correct(c.item, c.action, c.reason);
    // Stops the test if a correction went through, since the reply would then hold an order
    // instead of an error, and the stored state would no longer suit the next cases.
    ASSERT_FALSE(refused.ok);
    const std::string expected =
        c.message.empty() ? "Unknown purchase order item: " + c.item["id"].get<std::string>()
                          : c.message;
    EXPECT_EQ(json::parse(refused.json_text), error("VALIDATION", "Validation error: " + expected));
  }
}

TEST_F(PurchaseOrderTest, RemovingTheOnlyLineIsRefused) {
  const std::string p = product("P-1");
  // Confirmed and with nothing received, so neither the status nor any stock forbids the
  // correction. It is refused because the order would be left without lines.
  const auto order = confirmed(json::array({line(p, "1", "1")}));
  EXPECT_EQ(failed("trading_correct_purchase_order_line", {{"id", order["id"]},
                                                           {"req",
                                                            {{"itemId", order["items"][0]["id"]},
                                                             {"version", order["version"]},
                                                             {"reason", "x"},
                                                             {"action", {{"type", "remove"}}}}}}),
            error("VALIDATION",
                  "Validation error: Cannot remove the only line; cancel the order instead"));
}

// ---- update, payments and balances -----------------------------------------------

TEST_F(PurchaseOrderTest, UpdateKeepsLineIdsByProductAndTopsUpPayments) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const std::string r = product("P-3");
  // Three lines of 100 each, with the first product on the first and third: a total of 300, and
  // two stored lines that the update has to tell apart.
  auto order =
      create(request(json::array({line(p, "1", "100"), line(q, "1", "100"), line(p, "1", "100")})));
  const std::string id = order["id"];
  order = get(id);
  // A payment of 1000 with 300 of it put on this order, which leaves 700 free.
  pay(id, "300", "1000");
  // P, R, P, P: the first P takes the first stored P line, the second P the
  // third stored line, the rest are new; Q is removed.
  const auto updated = ok(
      "trading_update_purchase_order",
      {{"id", id},
       {"req", update_request(
                   order, {{"items", json::array({line(p, "2", "100"), line(r, "1", "50"),
                                                  line(p, "1", "100"), line(p, "1", "100")})}})}});
  ASSERT_EQ(updated["items"].size(), 4U);
  // Keeping the id means that the line is changed in place, even though its quantity went from 1
  // to 2.
  EXPECT_EQ(updated["items"][0]["id"], order["items"][0]["id"]);
  EXPECT_EQ(updated["items"][2]["id"], order["items"][2]["id"]);
  // The third line of the first product finds no stored line left to take. It must be a new one
  // and must not reuse the id of the removed line.
  EXPECT_NE(updated["items"][3]["id"], order["items"][1]["id"]);
  // The removed line stays in the table, marked as deleted.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM purchase_order_items WHERE po_id = $1 AND "
                  "deleted_at IS NOT NULL",
                  {id}),
            1);
  // The total rose from 300 to 450: the payment's free remainder covers it.
  EXPECT_EQ(updated["amounts"]["total_amount"], "450.0000");
  // The lines now come to 200 + 50 + 100 + 100 = 450, so 150 more is taken from the payment's free
  // 700.
  EXPECT_EQ(updated["amounts"]["paid_amount"], "450.0000");
  EXPECT_EQ(get(id)["amounts"]["paid_amount"], "450.0000");

  // Confirming puts the order on the supplier's balance.
  const auto balance = [&] {
    // The balance is parsed into a decimal so that the difference below is exact and does not
    // depend on what the supplier owed before.
    const auto text = ok("trading_get_supplier", {{"id", supplier_id}})["currentBalance"];
    return domain::shared::Decimal::parse_text(text.get<std::string>()).value();
  };
  const auto before = balance();
  confirm(id);
  // The confirmation adds the order's full total of 450, even though the payment already covers
  // it.
  const auto added = balance() - before;
  EXPECT_TRUE(added == domain::shared::Decimal(450)) << domain::shared::Decimal::to_text(added);
  // A confirmed order may normally be cancelled, so here it is the payment that prevents it.
  EXPECT_EQ(failed("trading_cancel_purchase_order", {{"id", id}}),
            error("VALIDATION",
                  "Validation error: Purchase orders with posted payments cannot be cancelled. "
                  "Reverse or reallocate the payments first"));
}

TEST_F(PurchaseOrderTest, StoredAmountsAddUpAtTheFourthPlace) {
  const std::string p = product("P-1");
  // A discount of 0.00005 is stored as 0.0001: line and total come to 0.9999.
  const auto created = create(request(json::array({line(p, "1", "1", "0", "0.005")})));
  // The reply and the stored order must show the same figures. Rounded by itself, 1 - 0.00005 =
  // 0.99995 would give 1.0000 and no longer match the subtotal less the rounded discount, 1.0000 -
  // 0.0001.
  for (const json& o : {created, get(created["id"])}) {
    EXPECT_EQ(o["amounts"]["subtotal"], "1.0000");
    EXPECT_EQ(o["amounts"]["discount_amount"], "0.0001");
    EXPECT_EQ(o["amounts"]["total_amount"], "0.9999");
    EXPECT_EQ(o["items"][0]["lineTotal"], "0.9999");
  }
}

TEST_F(PurchaseOrderTest, TheTotalNeverFallsBelowWhatIsPaid) {
  const std::string p = product("P-1");
  // Shared by the three refusals below. Each order comes to 2 x 50 = 100 and is paid in full, so
  // any lower total falls short.
  const std::string kBelow =
      "Validation error: The order total cannot be less than the payments already allocated to "
      "it (100.0000). Reverse or reallocate the payments first";
  // A draft lowered by an update.
  const std::string draft = create(request(json::array({line(p, "2", "50")})))["id"];
  pay(draft, "100");
  // One piece at 50 would bring the draft's total to 50.
  EXPECT_EQ(
      failed("trading_update_purchase_order",
             {{"id", draft},
              {"req", update_request(get(draft), {{"items", json::array({line(p, "1", "50")})}})}}),
      error("VALIDATION", kBelow));

  // A received order repriced, and one corrected.
  auto order = confirmed(json::array({line(p, "2", "50")}));
  const std::string id = order["id"];
  // The whole quantity is received, so the order has the status that both the price adjustment and
  // the correction accept.
  receive(id, json::array({receipt_entry(order["items"][0], "2")}));
  pay(id, "100");
  order = get(id);
  // Two pieces at 25 come to 50, half of what is paid.
  EXPECT_EQ(
      failed("trading_adjust_purchase_order_prices",
             {{"id", id},
              {"req",
               {{"version", order["version"]},
                {"reason", "supplier invoice"},
                {"items",
                 json::array({{{"itemId", order["items"][0]["id"]}, {"unitPrice", "25"}}})}}}}),
      error("VALIDATION", kBelow));
  // Two pieces at 40 come to 80. The quantity stays the same, so it is the lower price alone that
  // is refused.
  EXPECT_EQ(failed("trading_correct_purchase_order_line", {{"id", id},
                                                           {"req",
                                                            {{"itemId", order["items"][0]["id"]},
                                                             {"version", order["version"]},
                                                             {"reason", "fix"},
                                                             {"action",
                                                              {{"type", "edit"},
                                                               {"quantity", "2"},
                                                               {"unitPrice", "40"},
                                                               {"taxRate", "0"},
                                                               {"discountRate", "0"}}}}}}),
            error("VALIDATION", kBelow));
  // Nothing moved: the order, its stock and its payment stay.
  const auto after = get(id);
  // The order was read after the payment, so an equal version shows that neither refusal wrote to
  // it.
  EXPECT_EQ(after["version"], order["version"]);
  EXPECT_EQ(after["amounts"]["total_amount"], "100.0000");
  EXPECT_EQ(after["amounts"]["paid_amount"], "100.0000");
  EXPECT_EQ(on_hand(p), "2.0000");
  EXPECT_EQ(get(draft)["amounts"]["total_amount"], "100.0000");
}

// ---- branch scope and lists -------------------------------------------------------

TEST_F(PurchaseOrderTest, BranchUsersBuyAndListForTheirOwnBranch) {
  const std::string p = product("P-1");
  // Both orders are made before the user is bound to a branch, because afterwards he could not
  // create the one for the other branch.
  create(request(json::array({line(p, "1", "1")}), "0", branch_b));
  const auto in_a = create(request(json::array({line(p, "1", "1")})));
  bind_to(branch_a);
  // The request would be accepted for his own branch: an order without lines is allowed.
  EXPECT_EQ(
      failed("trading_create_purchase_order", {{"req", request(json::array(), "0", branch_b)}}),
      error("FORBIDDEN", "You can only create records for your own branch."));
  // The filter asks for the other branch and for the third page of one row, yet his own order
  // comes back. The user's branch takes the place of the one he names, and this list does not cut
  // by page and page size.
  const auto listed = ok("trading_list_purchase_orders",
                         {{"filter", {{"locationId", branch_b}, {"page", 3}, {"pageSize", 1}}}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], in_a["id"]);
  const auto lines = ok("trading_list_supplier_line_items",
                        {{"filter", {{"partyId", supplier_id}, {"page", 1}, {"pageSize", 50}}}});
  // Each branch has one line with this supplier; he gets only that of his own.
  EXPECT_EQ(lines.size(), 1U);
}

TEST_F(PurchaseOrderTest, ListsFilterOrderAndPageTheirRows) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  const auto first = create(request(json::array({line(p, "1", "1"), line(q, "2", "1")})));
  const auto second = create(request(json::array({line(q, "3", "1")})));
  // Cancelling is also a change, which makes the second order the one changed last.
  ok("trading_cancel_purchase_order", {{"id", second["id"]}});
  // A page size of 1 still gives both orders, since without a limit the list is returned whole.
  const auto all = ok("trading_list_purchase_orders", {{"filter", {{"page", 1}, {"pageSize", 1}}}});
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0]["id"], second["id"]);  // newest change first
  EXPECT_EQ(all[1]["items"].size(), 2U);
  // The status filter is exact, so the cancelled order drops out.
  const auto drafts = ok("trading_list_purchase_orders",
                         {{"filter", {{"status", "draft"}, {"page", 1}, {"pageSize", 10}}}});
  ASSERT_EQ(drafts.size(), 1U);
  EXPECT_EQ(drafts[0]["id"], first["id"]);
  // Each element is the order's own reply, byte for byte, its lines with it.
  const auto listed =
      call("trading_list_purchase_orders", {{"filter", {{"page", 1}, {"pageSize", 10}}}});
  ASSERT_TRUE(listed.ok) << listed.json_text;
  // Compared as text and not as parsed JSON, so the order of the keys and the number format must
  // match too.
  EXPECT_EQ(listed.json_text,
            "[" + call("trading_get_purchase_order", {{"id", second["id"]}}).json_text + "," +
                call("trading_get_purchase_order", {{"id", first["id"]}}).json_text + "]");
  // The same list read in pieces and joined must give the same text as the single reply.
  EXPECT_EQ(
      joined_pieces("trading_list_purchase_orders", {{"filter", {{"page", 1}, {"pageSize", 10}}}}),
      listed.json_text);

  // Supplier lines leave cancelled orders out; search trims and matches SKU,
  // name or number; page 0 is page 1 and the page size at most 200.
  const auto party_lines = [&](json extra) {
    // The patch overrides the defaults key by key, so each check names only what it changes.
    json filter{{"partyId", supplier_id}, {"page", 1}, {"pageSize", 50}};
    filter.merge_patch(extra);
    return ok("trading_list_supplier_line_items", {{"filter", filter}});
  };
  // Three lines are stored, but the one on the cancelled order is left out.
  EXPECT_EQ(party_lines(json::object()).size(), 2U);
  // Matches "P-2" in spite of the small letter and the spaces around it. The cancelled order has
  // that product too, hence one line and not two.
  EXPECT_EQ(party_lines({{"search", "  p-2 "}}).size(), 1U);
  EXPECT_EQ(party_lines({{"search", "   "}}).size(), 2U);
  // One row comes back, so a page size of 0 is raised to 1 rather than giving nothing.
  EXPECT_EQ(party_lines({{"page", 0}, {"pageSize", 0}}).size(), 1U);
  // A page behind the last row is empty and not an error.
  EXPECT_EQ(party_lines({{"page", 5}}).size(), 0U);
  // The page size must be sent even though this list does not cut by it.
  EXPECT_NE(failed("trading_list_purchase_orders", {{"filter", {{"page", 1}}}})
                .dump()
                .find("missing field `pageSize`"),
            std::string::npos);
}

// A page asks for a window (limit, offset): the filter, the branch and the
// search narrow every order first; the figures come over the whole list.
TEST_F(PurchaseOrderTest, AWindowOfTheListIsNarrowedOverTheWholeListFirst) {
  const std::string p = product("P-1");
  const std::string other = new_supplier("Lahore Steel")["id"].get<std::string>();
  // By index: 0 is a draft of 100 with a supplier reference, 1 a confirmed order of 200 with 30
  // paid, 2 a cancelled one of 50, 3 a draft of 10 for the other supplier, and 4 a draft of 5 in
  // the other branch. The cases below name orders by these numbers.
  std::vector<std::string> ids;  // newest change first once stamped below
  auto referenced = request(json::array({line(p, "1", "100")}));
  referenced["supplierReference"] = "INV-77/a_b";
  ids.push_back(create(referenced)["id"]);
  ids.push_back(confirmed(json::array({line(p, "1", "150"), line(p, "1", "50")}))["id"]);
  pay(ids[1], "30");
  ids.push_back(create(request(json::array({line(p, "1", "50")})))["id"]);
  ok("trading_cancel_purchase_order", {{"id", ids[2]}});
  auto theirs = request(json::array({line(p, "1", "10")}));
  theirs["supplierId"] = other;
  ids.push_back(create(theirs)["id"]);
  ids.push_back(create(request(json::array({line(p, "1", "5")}), "0", branch_b))["id"]);
  // Gives index 0 the 9th of March and index 4 the 5th, so the list order follows the index. Left
  // to the clock, orders made within the same moment could come in either order.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    exec("UPDATE purchase_orders SET updated_at = $1 WHERE id = $2",
         {"2026-03-0" + std::to_string(9 - i) + "T10:00:00Z", ids[i]});
  }
  using Ids = std::vector<std::string>;
  const auto at = [&](std::initializer_list<std::size_t> picks) {
    Ids out;
    for (const auto i : picks) out.push_back(ids[i]);
    return out;
  };
  // Page and page size are merged in because the command requires them; the window itself comes
  // from limit and offset.
  const auto listed_ids = [&](json filter) {
    filter.merge_patch({{"page", 1}, {"pageSize", 50}});
    Ids out;
    for (const auto& o : ok("trading_list_purchase_orders", {{"filter", filter}})) {
      out.push_back(o["id"]);
    }
    return out;
  };
  // Filtering comes before the window: the drafts are 0, 3 and 4, so an offset of 1 gives 3, not
  // 1. In the last case "karachi" matches the usual supplier's orders 0, 1, 2 and 4, the status
  // leaves 0 and 4, and the offset picks 4. Were "%" a wildcard, "a%b" would find the reference of
  // order 0.
  const std::vector<std::pair<json, Ids>> cases = {
      // Without a limit every order that matches, the search and an offset not read.
      {{{"search", "lahore"}, {"offset", 2}}, at({0, 1, 2, 3, 4})},
      {{{"limit", 2}}, at({0, 1})},
      {{{"limit", 2}, {"offset", 4}}, at({4})},
      {{{"limit", 2}, {"offset", 5}}, Ids{}},
      {{{"status", "draft"}, {"limit", 10}}, at({0, 3, 4})},
      {{{"status", "draft"}, {"limit", 1}, {"offset", 1}}, at({3})},
      {{{"supplierId", other}, {"limit", 10}}, at({3})},
      {{{"locationId", branch_b}, {"limit", 10}}, at({4})},
      // The search: number, supplier's name, supplier's reference; "%" and "_" are themselves.
      {{{"search", "LAHORE"}, {"limit", 10}}, at({3})},
      {{{"search", " inv-77 "}, {"limit", 10}}, at({0})},
      {{{"search", "7/a_b"}, {"limit", 10}}, at({0})},
      {{{"search", "a%b"}, {"limit", 10}}, Ids{}},
      {{{"search", get(ids[2])["poNumber"].get<std::string>()}, {"limit", 10}}, at({2})},
      {{{"search", "karachi"}, {"status", "draft"}, {"limit", 1}, {"offset", 1}}, at({4})},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(listed_ids(filter), expected) << filter.dump();
  }
  // A window's elements are each order's own reply, byte for byte (its lines and payment).
  const json window{{"page", 1}, {"pageSize", 50}, {"limit", 2}};
  const auto page = call("trading_list_purchase_orders", {{"filter", window}});
  ASSERT_TRUE(page.ok) << page.json_text;
  // The second order has two lines and a payment, so both must appear in the list as they do in a
  // single read.
  EXPECT_EQ(page.json_text,
            "[" + call("trading_get_purchase_order", {{"id", ids[0]}}).json_text + "," +
                call("trading_get_purchase_order", {{"id", ids[1]}}).json_text + "]");
  EXPECT_EQ(joined_pieces("trading_list_purchase_orders", {{"filter", window}}), page.json_text);

  // The figures: open (draft or confirmed) 100 + 200 + 10 + 5, one to receive, and what is
  // left to pay on all but the cancelled one; narrowed by the filter, not by its search.
  const auto figures = [&](json filter) {
    filter.merge_patch({{"page", 1}, {"pageSize", 50}});
    return ok("trading_purchase_order_figures", {{"filter", filter}});
  };
  // Only the confirmed order waits for goods. Unpaid is 100 + (200 - 30) + 10 + 5 = 285. The limit
  // of 1 has no effect here, just like the search.
  EXPECT_EQ(
      figures({{"search", "lahore"}, {"limit", 1}}),
      (json{{"open", 4}, {"toReceive", 1}, {"openValue", "315.0000"}, {"unpaid", "285.0000"}}));
  EXPECT_EQ(figures({{"supplierId", other}}),
            (json{{"open", 1}, {"toReceive", 0}, {"openValue", "10.0000"}, {"unpaid", "10.0000"}}));
  // A branch's user: his branch's orders whatever branch he names.
  bind_to(branch_a);
  // The same filter gave order 4 before the user was bound to a branch. Now it gives the other
  // four, the cancelled one among them.
  EXPECT_EQ(listed_ids({{"locationId", branch_b}, {"limit", 10}}), at({0, 1, 2, 3}));
  // 100 + 200 + 10; the order of 5 belongs to the other branch.
  EXPECT_EQ(figures({{"locationId", branch_b}})["openValue"], "310.0000");
}

// ---- outbox -----------------------------------------------------------------------

TEST_F(PurchaseOrderTest, EachCommandRecordsTheRowsItChanged) {
  const std::string p = product("P-1");
  const std::string q = product("P-2");
  clear_outbox();
  const std::string id =
      create(request(json::array({line(p, "10", "1"), line(q, "5", "1")})))["id"];
  // A row reads as table, action and base version. The lists are compared in sequence, so the
  // order comes before its lines and the audit row last.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"purchase_orders create 0", "purchase_order_items create 0",
                                      "purchase_order_items create 0", "audit_logs create 0"}));
  clear_outbox();
  confirm(id);
  // The confirmation rewrites every line; only its own audit row goes (the
  // create's went with the create).
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"purchase_orders update 0", "purchase_order_items update 0",
                                      "purchase_order_items update 0", "audit_logs create 0"}));
  auto order = get(id);
  // The first receipt brings the order and the received line to version 2. The other line stays at
  // 1, where the confirmation left it.
  receive(id, json::array({receipt_entry(order["items"][0], "4")}));
  clear_outbox();
  // A second receipt sends its own ledger entry, the line it received and
  // its audit row: the line it did not receive is not written.
  receive(id, json::array({receipt_entry(order["items"][0], "1")}));
  // The base versions are the ones left by the first receipt; after this second one the order and
  // the received line stand at 3.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"inventory_ledger create 0", "purchase_orders update 2",
                                      "purchase_order_items update 2", "audit_logs create 0"}));
  order = get(id);
  clear_outbox();
  // Only the first line is repriced, yet both lines are written: one against version 3, the other
  // against 1. The receipts of 4 and 1 pieces both get the new cost, which gives two ledger
  // updates against version 0, as neither had been changed before.
  ok("trading_adjust_purchase_order_prices",
     {{"id", id},
      {"req",
       {{"version", order["version"]},
        {"reason", "invoice"},
        {"items", json::array({{{"itemId", order["items"][0]["id"]}, {"unitPrice", "2"}}})}}}});
  // The price adjustment's audit row goes with it.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"purchase_orders update 3", "purchase_order_items update 3",
                                      "purchase_order_items update 1", "inventory_ledger update 0",
                                      "inventory_ledger update 0", "audit_logs create 0"}));
}

}  // namespace
}  // namespace ferrovane::testing
