// The purchase-return commands through the engine on a real migrated
// SQLCipher file: drafting against what the supplier's order lines still
// hold (receipts, damage, other live returns), the line rule's refusals,
// every status move, closing with the stock and ledger it leaves (checked
// again in its own transaction), edits with line identity, branch scope and
// the outbox rows each change leaves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../trading/purchase_order_fixture.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

// The status-move, not-found and version-conflict refusals below share this text, so it is the
// error code beside it that tells them apart. VALIDATION, FORBIDDEN and INVALID_ID refusals carry
// their own wording.
const std::string kGenericPurchaseReturn =
    "An unexpected error occurred. Please contact support if this persists.";

// Starts each test from one order whose two lines are received in full, with no damage and no
// return against them yet. The quantities the tests expect count down from those 10 P and 6 Q, so
// a change to the order here shifts the worked numbers throughout.
class PurchaseReturnTest : public PurchaseOrderCommands {
 protected:
  void SetUp() override {
    PurchaseOrderCommands::SetUp();
    codes = kPurchaseOrderCodes;
    for (const char* c :
         {"purchase_return:create", "purchase_return:update", "purchase_return:read",
          "purchase_return:list", "purchase_return:approve", "purchase_return:close",
          "purchase_return:cancel", "damage_case:create", "damage_case:post"})
      codes.emplace_back(c);
    // grant replaces the rights held before rather than adding to them, so the return and damage
    // codes are appended to the order codes and handed over as one list. It has to run before
    // received_order, which already works through commands.
    grant(codes);
    p = product("P-1");
    q = product("P-2");
    order = received_order();
    // The ids are taken by position: received_order puts P first and Q second, and swapping them
    // there would silently swap line_p and line_q.
    line_p = order["items"][0]["id"].get<std::string>();
    line_q = order["items"][1]["id"].get<std::string>();
  }

  // A confirmed order of 10 P at 50 and 6 Q at 100, received in full.
  json received_order() {
    auto o = confirmed(json::array({line(p, "10", "50"), line(q, "6", "100")}));
    const std::string id = o["id"];
    receive(id,
            json::array({receipt_entry(o["items"][0], "10"), receipt_entry(o["items"][1], "6")}));
    // Read again after the receipt, so the order the tests keep is the received one and not the
    // reply from confirming it.
    return get(id);
  }

  static json item(const std::string& product_id, const std::string& quantity,
                   const std::string& order_line = "", const std::string& cost = "") {
    // An empty order line or cost leaves its key out instead of sending an empty string. That is
    // how the tests reach a line found through the order, a line with no source at all, and a line
    // without a cost.
    json i{{"productId", product_id}, {"stockQuantity", quantity}};
    if (!order_line.empty()) i["purchaseOrderItemId"] = order_line;
    if (!cost.empty()) i["unitCost"] = cost;
    return i;
  }
  json request(json items) const {
    // A valid request as it stands. Tests that need a bad or different one change or erase a
    // single key afterwards, so a refusal can be put down to that key.
    return {{"supplierId", supplier_id},
            {"locationId", branch_a},
            {"returnDate", "2026-03-10"},
            {"reason", "Wrong size"},
            {"items", std::move(items)}};
  }
  json create_return(json req) {
    return ok("returns_create_purchase_return", {{"req", std::move(req)}});
  }
  json act(const std::string& command, const std::string& id) {
    // Goes through ok, so the move must succeed. Refused moves are tested by passing the same
    // built command name to failed.
    return ok("returns_" + command + "_purchase_return", {{"id", id}});
  }
  json returnable(const std::string& exclude = "") {
    json args{{"supplierId", supplier_id}};
    // Leaves one return out of the count, which gives the view needed while editing that return:
    // its own quantities are free to be asked for again.
    if (!exclude.empty()) args["excludeReturnId"] = exclude;
    return ok("returns_list_returnable_purchase_lines", args);
  }
  json line_of(const json& lines, const std::string& order_item) {
    for (const auto& l : lines) {
      if (l["orderItemId"] == order_item) return l;
    }
    // A line that is not listed gives a JSON null, not an exception, so a caller can test for its
    // absence.
    return nullptr;
  }
  std::set<std::string> recorded() {
    // The rows are kept in a variable because both iterators must come from the same container.
    // The set drops order and repeats: two rows with the same table, action and version become one
    // entry, so a test that cares how many there were has to count them in SQL.
    const auto rows = outbox();
    return {rows.begin(), rows.end()};
  }

  std::vector<std::string> codes;
  std::string p;
  std::string q;
  json order;
  std::string line_p;
  std::string line_q;
};

TEST_F(PurchaseReturnTest, CreateDraftsAReturnFromAReceivedLine) {
  // Drops the rows left by the fixture's order and receipt, so the set checked below holds just
  // what this create wrote.
  clear_outbox();
  const auto created = create_return(request(json::array({item(p, "3", line_p, "50")})));
  // The year in the number is worked out from the creation time, not from returnDate, so the test
  // does not depend on the year it runs in.
  const std::string year = business_year_of(created["createdAt"]);
  EXPECT_EQ(created["prNumber"], "PR-" + year + "-00001");
  EXPECT_EQ(created["status"], "draft");
  EXPECT_EQ(created["version"], 0);
  EXPECT_EQ(created["purchaseOrderId"], order["id"]);
  EXPECT_EQ(created["purchaseOrderNumber"], order["poNumber"]);
  EXPECT_EQ(created["supplier"]["name"], "Karachi Mills");
  EXPECT_EQ(created["location"]["id"], branch_a);
  EXPECT_EQ(created["totalCost"], "150.00000000");  // exact: 3.0000 x 50.0000
  ASSERT_EQ(created["items"].size(), 1U);
  EXPECT_EQ(created["items"][0]["purchaseOrderItemId"], line_p);
  EXPECT_EQ(created["items"][0]["sourceOrderNumber"], order["poNumber"]);
  EXPECT_EQ(created["items"][0]["unitId"], unit_box.to_string());  // the purchase unit
  EXPECT_EQ(created["items"][0]["lineTotal"], "150.00000000");
  EXPECT_EQ(created["activity"][0]["action"], "created");
  EXPECT_EQ(created["activity"][0]["actorName"], "Olive Owner");
  EXPECT_EQ(recorded(), (std::set<std::string>{
                            "purchase_return_items create 0", "purchase_return_activity create 0",
                            "purchase_returns create 0", "audit_logs create 0"}));
  EXPECT_EQ(on_hand(p), "10.0000");  // a draft moves nothing
  // Compares the whole reply, so create and get must give the same fields and the same text,
  // history included.
  EXPECT_EQ(ok("returns_get_purchase_return", {{"id", created["id"]}}), created);

  // Naming the order instead of its line finds the line of that product.
  auto by_order = request(json::array({item(q, "1", "", "100")}));
  // The cost of 100 equals Q's order price and passes, as the price limit includes the order's own
  // price.
  by_order["purchaseOrderId"] = order["id"];
  EXPECT_EQ(create_return(by_order)["items"][0]["purchaseOrderItemId"], line_q);
}

TEST_F(PurchaseReturnTest, WhatALineHoldsCountsDamageAndLiveReturns) {
  // 2 damaged, 3 on a draft return, 1 on a cancelled one: 10 - 2 - 3 = 5 left.
  ok("returns_create_and_complete_damage_case",
     {{"req",
       {{"kind", "supplier"},
        {"locationId", branch_a},
        {"purchaseOrderId", order["id"]},
        {"supplierId", supplier_id},
        {"damageDate", "2026-03-05"},
        {"items", json::array({{{"productId", p},
                                {"poItemId", line_p},
                                {"stockQuantity", "2"},
                                {"unitCost", "50"}}})}}}});
  const auto draft = create_return(request(json::array({item(p, "3", line_p)})));
  const auto cancelled = create_return(request(json::array({item(p, "1", line_p)})));
  act("cancel", cancelled["id"]);

  const auto left = line_of(returnable(), line_p);
  // Damage lowers the fulfilled quantity, 10 - 2 = 8, while returns are counted on their own. The
  // cancelled return of 1 shows in neither figure.
  EXPECT_EQ(left["fulfilledQuantity"], "8.0000");
  EXPECT_EQ(left["returnedQuantity"], "3.0000");
  EXPECT_EQ(left["remainingQuantity"], "5.0000");
  // With the draft's 3 left out, the 8 undamaged pieces are all free again.
  EXPECT_EQ(line_of(returnable(draft["id"]), line_p)["remainingQuantity"], "8.0000");

  // Cleared here so the check for an empty outbox after the refusals proves that none of them left
  // a row to sync.
  clear_outbox();
  struct Case {
    const char* name;
    json req;
    std::string text;
  };
  // The quantity rule adds up the lines that share an order line: 3 + 2.0001 = 5.0001 is over the
  // 5 left, though each line alone would fit. Limits are missed by 0.0001, the smallest step at
  // four places, so a comparison that rounds would be caught.
  const std::vector<Case> table = {
      {"two lines over what is left",
       request(json::array({item(p, "3", line_p), item(p, "2.0001", line_p)})),
       "Total return quantity cannot exceed the quantity delivered on the source order line"},
      {"above the order's price", request(json::array({item(p, "1", line_p, "50.0001")})),
       "Return price cannot exceed the source order line price"},
      {"a line of another product", request(json::array({item(q, "1", line_p)})),
       "Return line for product " + q + " must come from a delivered order line of this party"},
      {"no line and no order named", request(json::array({item(p, "1")})),
       "Return line for product " + p + " must come from a delivered order line of this party"},
      {"no lines", request(json::array()), "Purchase return must have at least one item"},
      {"no quantity", request(json::array({item(p, "0", line_p)})),
       "stockQuantity must be greater than zero for item " + p},
      {"a negative cost", request(json::array({item(p, "1", line_p, "-1")})),
       "unitCost cannot be negative for item " + p},
  };
  for (const auto& c : table) {
    EXPECT_EQ(failed("returns_create_purchase_return", {{"req", c.req}}),
              error("VALIDATION", c.text))
        << c.name;
  }
  auto no_supplier = request(json::array({item(p, "1", line_p)}));
  no_supplier.erase("supplierId");
  EXPECT_EQ(failed("returns_create_purchase_return", {{"req", no_supplier}}),
            error("VALIDATION", "Purchase return requires a supplier"));
  EXPECT_TRUE(outbox().empty());
  // Exactly what is left passes.
  create_return(request(json::array({item(p, "3", line_p), item(p, "2", line_p, "50")})));
}

TEST_F(PurchaseReturnTest, StatusMovesFollowTheLifeOfAReturn) {
  const std::string id = create_return(request(json::array({item(p, "1", line_p)})))["id"];
  // A draft cannot be closed directly; it has to be approved first.
  EXPECT_EQ(failed("returns_close_purchase_return", {{"id", id}}),
            error("INVALID_STATUS_TRANSITION", kGenericPurchaseReturn));
  clear_outbox();
  const auto approved = act("approve", id);
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["version"], 1);
  EXPECT_EQ(approved["activity"][0]["action"], "approved");
  // The outbox row carries the version the return had before the change, 0, while the reply
  // already shows 1.
  EXPECT_EQ(recorded(),
            (std::set<std::string>{"purchase_return_activity create 0", "purchase_returns update 0",
                                   "audit_logs create 0"}));
  EXPECT_EQ(failed("returns_approve_purchase_return", {{"id", id}}),
            error("INVALID_STATUS_TRANSITION", kGenericPurchaseReturn));
  auto edit = request(json::array({item(p, "1", line_p)}));
  edit["id"] = id;
  // The current version is sent on purpose, so the refusal comes from the status and not from a
  // stale version.
  edit["version"] = 1;
  EXPECT_EQ(failed("returns_update_purchase_return", {{"req", edit}}),
            error("VALIDATION", "Only draft purchase returns can be updated"));
  // An approved return can still be cancelled. The empty reason comes back as an empty string and
  // is not dropped.
  const auto cancelled = ok("returns_cancel_purchase_return", {{"id", id}, {"reason", ""}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["activity"][0]["reason"], "");
  // Cancelled is a final state: none of the three moves leads out of it.
  for (const char* command : {"approve", "close", "cancel"}) {
    EXPECT_EQ(failed(std::string("returns_") + command + "_purchase_return", {{"id", id}}),
              error("INVALID_STATUS_TRANSITION", kGenericPurchaseReturn))
        << command;
  }
  // Text that is no identifier is refused as such and quoted back, while a well-formed id that
  // matches nothing gives the not-found code.
  EXPECT_EQ(failed("returns_approve_purchase_return", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("returns_get_purchase_return", {{"id", Uuid::new_v4().to_string()}}),
            error("PURCHASE_RETURN_NOT_FOUND", kGenericPurchaseReturn));
}

TEST_F(PurchaseReturnTest, ClosingTakesTheGoodsOutOnceAndChecksTheLinesAgain) {
  // P is sent with a cost and Q without one, so both forms of the ledger entry are covered: Q's
  // shows a dash where P's shows 50.0000.
  const std::string id =
      create_return(request(json::array({item(p, "3", line_p, "50"), item(q, "1", line_q)})))["id"];
  act("approve", id);
  clear_outbox();
  const auto closed = act("close", id);
  EXPECT_EQ(closed["status"], "completed");
  EXPECT_EQ(closed["version"], 2);
  EXPECT_EQ(on_hand(p), "7.0000");
  EXPECT_EQ(on_hand(q), "5.0000");
  EXPECT_EQ(ledger(id, p), (std::vector<std::string>{"return_out -3.0000 @ 50.0000"}));
  EXPECT_EQ(ledger(id, q), (std::vector<std::string>{"return_out -1.0000 @ -"}));
  // The two ledger rows, one per product, fall together in the set. No purchase_return_items entry
  // is expected, as closing leaves the return's lines unchanged.
  EXPECT_EQ(recorded(),
            (std::set<std::string>{"inventory_ledger create 0", "purchase_return_activity create 0",
                                   "purchase_returns update 1", "audit_logs create 0"}));
  // Closing moves no money.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
  // A completed return goes on counting against the order line: 10 - 3 = 7.
  EXPECT_EQ(line_of(returnable(), line_p)["remainingQuantity"], "7.0000");

  // What the order line holds changed under an approved return (damage
  // booked by another device): closing it is refused and moves nothing.
  const std::string late = create_return(request(json::array({item(p, "5", line_p)})))["id"];
  act("approve", late);
  // Written straight to the table, past the commands. The draft of 5 fitted when 7 were left; now
  // 10 - 3 damaged - 3 returned leaves 4, so a close that relied on the check made at drafting
  // would wrongly pass.
  exec("UPDATE purchase_order_items SET damaged_quantity = '3' WHERE id = $1", {line_p});
  EXPECT_EQ(failed("returns_close_purchase_return", {{"id", late}}),
            error("VALIDATION",
                  "Total return quantity cannot exceed the quantity delivered on the source order "
                  "line"));
  // Still the 7 left by the first close, so the refused one took out none of its 5.
  EXPECT_EQ(on_hand(p), "7.0000");
}

TEST_F(PurchaseReturnTest, UpdateKeepsLineIdsByOrderLineAndChecksTheVersion) {
  const auto created =
      create_return(request(json::array({item(p, "1", line_p), item(q, "1", line_q)})));
  const std::string id = created["id"];
  const std::string first = created["items"][0]["id"];
  clear_outbox();
  auto req = request(json::array({item(p, "4", line_p)}));  // Q's line goes
  req["id"] = id;
  req["version"] = 0;
  const auto updated = ok("returns_update_purchase_return", {{"req", req}});
  EXPECT_EQ(updated["version"], 1);
  ASSERT_EQ(updated["items"].size(), 1U);
  // The request sends no line id. The stored line is matched through its order line and keeps its
  // id while the quantity goes from 1 to 4.
  EXPECT_EQ(updated["items"][0]["id"], first);
  EXPECT_EQ(updated["items"][0]["stockQuantity"], "4.0000");
  // Both stored lines go out on the versions they had: P's changed, Q's removed.
  EXPECT_EQ(recorded(),
            (std::set<std::string>{"purchase_return_items update 0", "purchase_returns update 0",
                                   "audit_logs create 0"}));
  // Both rows read the same in the set above, so they are counted here to show that the removed
  // line was sent out too.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                  "'purchase_return_items'"),
            2);
  // Its own lines do not count against it: all 10 can be asked for.
  req["version"] = 1;
  // The stored line already holds 4. Counted against itself it would leave room for 6, and asking
  // for 10 would be refused.
  req["items"] = json::array({item(p, "10", line_p)});
  EXPECT_EQ(ok("returns_update_purchase_return", {{"req", req}})["version"], 2);
  // The same request again still names version 1, but the return is now at 2, so the repeat is
  // turned away instead of overwriting.
  EXPECT_EQ(failed("returns_update_purchase_return", {{"req", req}}),
            error("VERSION_CONFLICT", kGenericPurchaseReturn));
}

TEST_F(PurchaseReturnTest, BranchUsersWorkOnTheirBranchOnly) {
  // Drafted before bind_to, because once the user is bound to branch_a a return for branch_b is
  // refused.
  const std::string at_b = create_return([&] {
    auto r = request(json::array({item(p, "1", line_p)}));
    r["locationId"] = branch_b;
    return r;
  }())["id"];
  bind_to(branch_a);
  auto no_location = request(json::array({item(p, "1", line_p)}));
  // Without a location, the bound user's own branch is filled in.
  no_location.erase("locationId");
  const auto at_a = create_return(no_location);
  EXPECT_EQ(at_a["location"]["id"], branch_a);
  auto other = request(json::array({item(p, "1", line_p)}));
  other["locationId"] = branch_b;
  EXPECT_EQ(failed("returns_create_purchase_return", {{"req", other}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  // The filter asks for branch_b, yet the list holds the return of the user's own branch: the
  // binding wins over the filter.
  const auto listed = ok("returns_list_purchase_returns", {{"locationId", branch_b}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], at_a["id"]);
  // Reading another branch's return is refused with the same wording as creating one there.
  EXPECT_EQ(failed("returns_get_purchase_return", {{"id", at_b}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(ok("returns_get_purchase_return", {{"id", at_a["id"]}})["id"], at_a["id"]);
  for (const char* command : {"approve", "cancel"}) {
    EXPECT_EQ(failed(std::string("returns_") + command + "_purchase_return", {{"id", at_b}}),
              error("FORBIDDEN", "You can only create records for your own branch."))
        << command;
  }
  // The returnable lines need the right to draft or to edit a return.
  grant({"purchase_return:update"});
  EXPECT_TRUE(line_of(returnable(), line_p).is_object());
  grant({"purchase_return:read"});
  // With neither right held, the refusal names the update right.
  EXPECT_EQ(failed("returns_list_returnable_purchase_lines", {{"supplierId", supplier_id}}),
            error("FORBIDDEN", "Unauthorized: purchase_return:update"));
}

// Boxes bought at a box price go back at it: a line returned at the order's
// cost in whole four-place boxes is worth its boxes times the box price and
// keeps that entry in the boxes' unit, also when its pieces were sent in
// pieces (as the returns editor sends them; the server takes an entry only
// in its line's own unit); any other line is worth its pieces times its cost
// per piece, without an entry.
TEST_F(PurchaseReturnTest, ABoxBoughtAtABoxPriceGoesBackAtIt) {
  struct Case {
    const char* name;
    const char* pieces;
    const char* cost;
    const char* line_total;
    const char* entry;  // the entered quantity and price it keeps
    bool in_pieces = false;
  };
  const std::vector<Case> cases = {
      {"2 boxes of 12 bought at 1,700", "24", "141.6667", "3400.0000", "2.0000 1700.0000"},
      {"half a box", "6", "141.6667", "850.0000", "0.5000 1700.0000"},
      {"5 pieces: 5 x 141.6667", "5", "141.6667", "708.33350000", "- -"},
      {"2 boxes at a lower cost per piece", "24", "140", "3360.00000000", "- -"},
      {"2 boxes' pieces sent in pieces", "24", "141.6667", "3400.0000", "2.0000 1700.0000", true},
      {"5 pieces sent in pieces", "5", "141.6667", "708.33350000", "- -", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index within the table, taken from the address of c, gives each case its own product
    // code. This works because the loop binds c by reference; a copy would lie outside the array.
    const std::string boxed = product("B-" + std::to_string(&c - cases.data()));
    // 1700 / 12 = 141.666..., kept as 141.6667 at four places. Multiplied back, 24 x 141.6667 is
    // 3400.0008, so the expected 3400.0000 can only come from 2 x 1700.
    json bought = line(boxed, "24", "141.6667");
    bought["unitId"] = unit_box.to_string();
    bought["enteredQuantity"] = "2";
    bought["enteredPrice"] = "1700";
    const auto o = confirmed(json::array({bought}));
    receive(o["id"], json::array({receipt_entry(o["items"][0], "24")}));
    const std::string order_line = o["items"][0]["id"];
    EXPECT_EQ(line_of(returnable(), order_line)["enteredPrice"], "1700.0000");
    json returned = item(boxed, c.pieces, order_line, c.cost);
    // Without this key the line takes the purchase unit, the box. Five pieces make 5 / 12 =
    // 0.41666... of a box, which four places cannot hold, so no entry is kept in either unit.
    if (c.in_pieces) returned["unitId"] = unit_pc.to_string();
    const auto created = create_return(request(json::array({returned})));
    EXPECT_EQ(created["items"][0]["lineTotal"], c.line_total);
    // Read from the table itself to see what was stored. A missing entry is NULL there and turns
    // into a dash, which gives the "- -" of the cases.
    const auto entry = pool_->fetch_one(
        "SELECT COALESCE(entered_quantity, '-') AS quantity, COALESCE(entered_price, '-') AS "
        "price, "
        "unit_id FROM purchase_return_items WHERE purchase_return_id = $1",
        {persistence::db::Value::text(created["id"].get<std::string>())});
    EXPECT_EQ(entry.text("quantity") + " " + entry.text("price"), c.entry);
    // The unit is checked just where an entry was kept, since it is what gives the entered
    // quantity its meaning: for pieces sent in pieces it must have become the box.
    if (std::string(c.entry) != "- -") {
      EXPECT_EQ(entry.text("unit_id"), unit_box.to_string());
    }
    EXPECT_EQ(created["totalCost"], c.line_total);
    EXPECT_EQ(ok("returns_get_purchase_return", {{"id", created["id"]}})["items"][0]["lineTotal"],
              c.line_total);
  }
}

}  // namespace
}  // namespace ferrovane::testing
