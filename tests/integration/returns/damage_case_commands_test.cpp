// The damage-case commands through the engine on a real migrated SQLCipher
// file: drafting with its refusals, the availability rule over every line of
// a case (receipts, earlier damage and purchase returns), completion of both
// kinds with the stock, ledger, money and order effects, create-and-complete
// as one transaction, cancellation, edits with line identity, branch scope,
// ids and the outbox rows each change leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "../trading/purchase_order_fixture.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

// The tests expect this one text with the codes VERSION_CONFLICT, INVALID_STATUS_TRANSITION and
// DAMAGE_CASE_NOT_FOUND, so for those the code is what tells the cases apart. VALIDATION,
// FORBIDDEN and INVALID_ID carry their own wording.
const std::string kGenericDamageCase =
    "An unexpected error occurred. Please contact support if this persists.";

// Ordering, receiving, paying, stock and outbox helpers come from the base fixture. This class
// adds builders for the damage-case requests and readers for the columns a completion changes.
class DamageCaseTest : public PurchaseOrderCommands {
 protected:
  const std::vector<std::string> kDamageCodes = {"damage_case:create", "damage_case:update",
                                                 "damage_case:read",   "damage_case:list",
                                                 "damage_case:post",   "damage_case:cancel"};

  void SetUp() override {
    PurchaseOrderCommands::SetUp();
    // The order permissions stay in the list because most tests first confirm and receive an order
    // through the real commands. The list is kept as a member so that a test can grant it again
    // with one code taken out.
    all_codes = kPurchaseOrderCodes;
    all_codes.insert(all_codes.end(), kDamageCodes.begin(), kDamageCodes.end());
    grant(all_codes);
    p = product("P-1");
    q = product("P-2");
  }

  // A confirmed order of 10 P at 50 and 6 Q at 100 (total 1,100), received in full.
  json received_order() {
    // 10 x 50 + 6 x 100 = 1,100. The item order matters: the tests take items[0] as P's line and
    // items[1] as Q's.
    auto order = confirmed(json::array({line(p, "10", "50"), line(q, "6", "100")}));
    const std::string id = order["id"];
    receive(id, json::array({receipt_entry(order["items"][0], "10"),
                             receipt_entry(order["items"][1], "6")}));
    // The order is read again because the JSON from confirmation predates the receipt.
    return get(id);
  }
  static std::string item_id(const json& order, std::size_t i) {
    return order["items"][i]["id"].get<std::string>();
  }

  // An empty po_item or cost leaves its key out of the request altogether, which is how the tests
  // send a line with no order line or no cost typed.
  static json item(const std::string& product_id, const std::string& quantity,
                   const std::string& po_item = "", const std::string& cost = "") {
    json i{{"productId", product_id}, {"stockQuantity", quantity}};
    if (!po_item.empty()) i["poItemId"] = po_item;
    if (!cost.empty()) i["unitCost"] = cost;
    return i;
  }
  // An empty location means branch_a. A test that needs the key missing or null changes the
  // returned request itself.
  json in_house(json items, const std::string& location = "") const {
    json r{{"kind", "in_house"}, {"damageDate", "2026-03-05"}, {"items", std::move(items)}};
    r["locationId"] = location.empty() ? branch_a : location;
    return r;
  }
  // The supplier sent is the fixture's own, the one the order was placed with. The lines are not
  // tied to the order here: each item names its order line itself through po_item, or leaves it
  // out.
  json supplier_case(const json& order, json items) const {
    return {
        {"kind", "supplier"},        {"locationId", branch_a},     {"purchaseOrderId", order["id"]},
        {"supplierId", supplier_id}, {"damageDate", "2026-03-05"}, {"reason", "Crushed in transit"},
        {"items", std::move(items)}};
  }
  json create_case(json req) { return ok("returns_create_damage_case", {{"req", std::move(req)}}); }
  json complete(const std::string& id) { return ok("returns_complete_damage_case", {{"id", id}}); }

  std::string supplier_balance() {
    return ok("trading_get_supplier", {{"id", supplier_id}})["currentBalance"];
  }
  // Counts the rows whatever their status, so a refused create shows up as an unchanged number.
  std::int64_t cases() { return count("SELECT COUNT(*) AS n FROM damage_cases"); }
  // The distinct (table, action, base version) of the outbox rows: the rows
  // a change must have recorded, whatever else is recorded again with them.
  std::set<std::string> recorded() {
    // The set drops both order and repeats. A test that cares how many rows a table got counts
    // them in sync_outbox separately, and one that cares about order compares outbox() itself.
    const auto rows = outbox();
    return {rows.begin(), rows.end()};
  }
  // The query must name its column v and take exactly one parameter. The value is brought to four
  // places, so a stored 450 and 450.0000 both compare as "450.0000".
  std::string decimal_of(const std::string& sql, const std::string& param) {
    const auto row = pool_->fetch_one(sql, {persistence::db::Value::text(param)});
    return domain::shared::Decimal::to_text(
        domain::shared::Decimal::rescale(persistence::db::decimal_column(row, "v"), 4));
  }
  // Read straight from the order line's column, because this running total is what a completed
  // case adds to.
  std::string damaged(const std::string& po_item) {
    return decimal_of("SELECT damaged_quantity AS v FROM purchase_order_items WHERE id = $1",
                      po_item);
  }

  std::vector<std::string> all_codes;
  std::string p;
  std::string q;
};

// ---- drafting -------------------------------------------------------------------

TEST_F(DamageCaseTest, CreateStoresADraftInTheStockUnitAndRecordsItsRows) {
  // The setup may have recorded rows of its own, and the check below compares the whole outbox.
  clear_outbox();
  const auto created = create_case(in_house(json::array({item(p, "2")})));
  // The expected number takes its year from the case's own creation time, so the test holds in
  // whichever year it runs.
  const std::string year = business_year_of(created["createdAt"]);
  EXPECT_EQ(created["dcNumber"], "DC-" + year + "-00001");
  EXPECT_EQ(created["status"], "draft");
  EXPECT_EQ(created["kind"], "in_house");
  EXPECT_EQ(created["version"], 0);
  EXPECT_EQ(created["location"], (json{{"id", branch_a}, {"code", "A"}, {"name", "A"}}));
  EXPECT_FALSE(created.contains("relatedDocuments"));
  ASSERT_EQ(created["items"].size(), 1U);
  EXPECT_EQ(created["items"][0]["unitId"], unit_pc.to_string());  // the product's stock unit
  EXPECT_EQ(created["items"][0]["productSku"], "P-1");
  ASSERT_EQ(created["activity"].size(), 1U);
  EXPECT_EQ(created["activity"][0]["action"], "created");
  EXPECT_EQ(created["activity"][0]["actorName"], "User");
  EXPECT_EQ(on_hand(p), "-");  // a draft moves nothing
  // Compared as an ordered list, not a set: the case comes before its lines, then its activity,
  // then the audit row, each recorded once.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"damage_cases create 0", "damage_case_items create 0",
                                      "damage_case_activity create 0", "audit_logs create 0"}));
  // Reading the case back must give the same JSON that create returned, field for field, with
  // items and activity included.
  EXPECT_EQ(ok("returns_get_damage_case", {{"id", created["id"]}}), created);
}

TEST_F(DamageCaseTest, RefusedDraftsWriteNothing) {
  const auto order = received_order();
  // The cap under test is 10 received - 4 on the approved return = 6. If the cancelled return
  // counted too, it would be 5, and the exact fit at the end of this test would be refused.
  const std::string line_p = item_id(order, 0);  // 10 received
  // 4 already sent back on a live purchase return, 1 on a cancelled one.
  for (const auto& [status, quantity] : {std::pair{"approved", "4"}, std::pair{"cancelled", "1"}}) {
    const std::string r = Uuid::new_v4().to_string();
    // The returns are written straight into the tables, which puts them in the wanted status
    // without going through the return commands.
    exec(
        "INSERT INTO purchase_returns (id, tenant_id, supplier_id, location_id, status, "
        "return_date) VALUES ($1, $2, $3, $4, $5, '2026-03-04')",
        {r, tenant.to_string(), supplier_id, branch_a, status});
    // The last column ties the returned quantity to P's order line. The availability sum works per
    // order line, so without it the 4 would not lower what that line holds.
    exec(
        "INSERT INTO purchase_return_items (id, tenant_id, purchase_return_id, product_id, "
        "unit_id, stock_quantity, purchase_order_item_id) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {Uuid::new_v4().to_string(), tenant.to_string(), r, p, unit_pc.to_string(), quantity,
         line_p});
  }
  const std::string other = new_supplier("Other Mills")["id"];
  // This product is inserted as a bare row, so it has no unit profile to convert a quantity with.
  const std::string no_profile = Uuid::new_v4().to_string();
  exec("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, 'BARE', 'Bare')",
       {no_profile, tenant.to_string()});
  // A fresh random id: a well-formed unit that no conversion of the product mentions.
  const std::string stray_unit = Uuid::new_v4().to_string();
  // The request is taken by value, so each row of the table alters its own copy. Passing nullptr
  // sends the key with a JSON null rather than leaving it out.
  auto with = [](json req, const char* key, json value) {
    req[key] = std::move(value);
    return req;
  };
  struct Case {
    const char* name;
    json req;
    json expected;
  };
  // Each row breaks one rule of an otherwise acceptable request, so the expected message shows
  // which check answered. Some values sit right at an edge: 0.00004 becomes zero at four places,
  // 2026-02-30 has the right shape but is no calendar day, and 4 + 2.0001 = 6.0001 passes the 6
  // available by the smallest step although each line alone would fit.
  const std::vector<Case> table = {
      {"no lines", in_house(json::array()),
       error("VALIDATION", "Damage case must have at least one item")},
      {"no location", with(in_house(json::array({item(p, "1")})), "locationId", nullptr),
       error("VALIDATION", "Location is required for a damage case")},
      {"supplier case without an order",
       with(supplier_case(order, json::array({item(p, "1", line_p, "50")})), "purchaseOrderId",
            nullptr),
       error("VALIDATION",
             "Supplier damage requires a purchase order, supplier, and item unit costs")},
      {"supplier line without a cost", supplier_case(order, json::array({item(p, "1", line_p)})),
       error("VALIDATION",
             "Supplier damage requires a purchase order, supplier, and item unit costs")},
      {"another supplier's order",
       with(supplier_case(order, json::array({item(p, "1", line_p, "50")})), "supplierId", other),
       error("VALIDATION",
             "The supplier of a supplier damage case must be the purchase order's supplier")},
      {"zero quantity", in_house(json::array({item(p, "0")})),
       error("VALIDATION", "stockQuantity must be greater than zero for item " + p)},
      {"quantity below the fourth place", in_house(json::array({item(p, "0.00004")})),
       error("VALIDATION", "stockQuantity must be greater than zero for item " + p)},
      {"negative cost", in_house(json::array({item(p, "1", "", "-1")})),
       error("VALIDATION", "unitCost cannot be negative for item " + p)},
      {"not a date", with(in_house(json::array({item(p, "1")})), "damageDate", "2026-02-30"),
       error("VALIDATION", "damageDate must be a YYYY-MM-DD date")},
      {"no unit profile", in_house(json::array({item(no_profile, "1")})),
       error("VALIDATION", "No UOM profile for product " + no_profile)},
      {"a unit the product cannot convert",
       in_house(json::array({with(item(p, "1"), "unitId", stray_unit)})),
       error("VALIDATION", "No UOM edge found for unit " + stray_unit + " on product " + p)},
      // 10 received - 4 on the live return = 6: two lines of 4 are refused together.
      {"two lines over what the order line holds",
       with(in_house(json::array({item(p, "4", line_p), item(p, "2.0001", line_p)})),
            "purchaseOrderId", order["id"]),
       error("VALIDATION",
             "Damaged quantity 6.0001 exceeds received-but-undamaged quantity of "
             "6.0000 for item " +
                 p)},
  };
  clear_outbox();
  for (const auto& c : table) {
    EXPECT_EQ(failed("returns_create_damage_case", {{"req", c.req}}), c.expected) << c.name;
  }
  // Checked once after the whole table: a single refusal that stored a case, or left an outbox
  // row, would show here.
  EXPECT_EQ(cases(), 0);
  EXPECT_TRUE(outbox().empty());
  // Exactly what the line holds passes.
  create_case(with(in_house(json::array({item(p, "4", line_p), item(p, "2", line_p)})),
                   "purchaseOrderId", order["id"]));
}

// The request carries no line ids, so the engine has to pair the new lines with the stored ones by
// product.
TEST_F(DamageCaseTest, UpdateKeepsLineIdsAndChecksVersionAndStatus) {
  // Both lines are for P on purpose: with a repeated product, the product alone does not decide
  // which stored line is meant.
  const auto created = create_case(in_house(json::array({item(p, "1"), item(p, "2")})));
  const std::string id = created["id"];
  const std::string first = created["items"][0]["id"];
  const std::string second = created["items"][1]["id"];
  clear_outbox();
  // Q stands between the P lines to show that pairing goes by the order within a product, not by
  // position in the list. P's 3 takes the first stored id, P's 4 the second, and Q's 1 and P's 5
  // become new lines.
  json req = in_house(json::array({item(p, "3"), item(q, "1"), item(p, "4"), item(p, "5")}));
  req["id"] = id;
  // The version the caller last saw. A successful update moves the case to 1, which makes this
  // same request stale further down.
  req["version"] = 0;
  req["notes"] = "Recounted";
  const auto updated = ok("returns_update_damage_case", {{"req", req}});
  EXPECT_EQ(updated["version"], 1);
  EXPECT_EQ(updated["notes"], "Recounted");
  ASSERT_EQ(updated["items"].size(), 4U);
  // P keeps its two stored ids in stored order; the third P line is new.
  std::vector<std::string> p_ids;
  for (const auto& i : updated["items"]) {
    if (i["productId"] == p) p_ids.push_back(i["id"]);
  }
  ASSERT_EQ(p_ids.size(), 3U);
  EXPECT_EQ(p_ids[0], first);
  EXPECT_EQ(p_ids[1], second);
  EXPECT_NE(p_ids[2], first);
  // The number in each entry is the version the change was based on, so the case's own update
  // reads 0 although it is now at version 1.
  EXPECT_EQ(recorded(),
            (std::set<std::string>{"damage_case_items update 0", "damage_case_items create 0",
                                   "damage_cases update 0", "audit_logs create 0"}));
  // Two updated lines and two created ones make 4 rows, which the set above cannot show because it
  // folds equal entries together.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'damage_case_items'"),
            4);

  // The same stale version again: nothing changes.
  EXPECT_EQ(failed("returns_update_damage_case", {{"req", req}}),
            error("VERSION_CONFLICT", kGenericDamageCase));
  // Completing moves the case from version 1 to 2. The request is then sent with the current
  // version, so the refusal comes from the status and not from a version conflict.
  complete(id);
  req["version"] = 2;
  EXPECT_EQ(failed("returns_update_damage_case", {{"req", req}}),
            error("VALIDATION", "Only draft damage cases can be updated"));
}

// ---- completion -------------------------------------------------------------------

TEST_F(DamageCaseTest, InHouseCompletionTakesTheGoodsOutOnce) {
  const auto order = received_order();
  // The lines name no order line, so this draft is not tied to the order that brought the goods
  // in. The stock goes from 10 to 8 for P and from 6 to 4.5 for Q.
  const auto created = create_case(in_house(json::array({item(p, "2"), item(q, "1.5")})));
  const std::string id = created["id"];
  clear_outbox();
  const auto done = complete(id);
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["version"], 1);
  // The activity list runs newest first, so index 0 is the step just taken and the creation comes
  // after it.
  EXPECT_EQ(done["activity"][0]["action"], "completed");
  EXPECT_EQ(done["activity"][0]["actorName"], "Olive Owner");
  EXPECT_EQ(on_hand(p), "8.0000");
  EXPECT_EQ(on_hand(q), "4.5000");
  // No cost was given: the goods are lost at the product's cost, what its
  // receipts cost (10 at 50).
  EXPECT_EQ(ledger(id, p), (std::vector<std::string>{"damage -2.0000 @ 50.0000"}));
  // An in-house loss has no other party to settle with, so no money row refers to the case.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions WHERE reference_id = $1", {id}), 0);
  EXPECT_EQ(damaged(item_id(order, 0)), "0.0000");  // an in-house case books nothing on orders
  EXPECT_EQ(recorded(),
            (std::set<std::string>{"damage_case_activity create 0", "inventory_ledger create 0",
                                   "damage_cases update 0", "audit_logs create 0"}));
  // One ledger row for each of the two lines; the set above shows them as a single entry.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'inventory_ledger'"),
            2);

  // One argument object serves both commands. A completed case is final: it can be neither
  // completed again nor cancelled.
  for (const char* command : {"returns_complete_damage_case", "returns_cancel_damage_case"}) {
    EXPECT_EQ(failed(command, {{"id", id}, {"reason", "late"}}),
              error("INVALID_STATUS_TRANSITION", kGenericDamageCase))
        << command;
  }
  // A second completion that got through would have taken another 2 and left 6.
  EXPECT_EQ(on_hand(p), "8.0000");
}

// A case completed by a clerk who left the cost empty still books the loss:
// a commode of 9,800 at cost and never received is lost at its cost price,
// one given a cost at that cost, so the stock's ledger value (what the
// P&L's damage loss adds up) is 9,800 + 2 x 75 = 9,950, not 150.
TEST_F(DamageCaseTest, ALineWithoutACostIsLostAtTheProductsCost) {
  const std::string commode = product("COMMODE");
  // The commode has no receipts to take a cost from, so its cost price is all there is to value it
  // by.
  exec("UPDATE products SET cost_price = '9800' WHERE id = $1", {commode});
  const auto order = received_order();
  // Q was received at 100 but is given a cost of 75, so the line also shows that a typed cost wins
  // over the receipts' cost.
  const std::string id =
      create_case(in_house(json::array({item(commode, "1"), item(q, "2", "", "75")})))["id"];
  complete(id);
  // The ledger helper is compared as text, and the cost appears as "9800", just as the UPDATE
  // wrote it, while a cost sent with the case appears with four places.
  EXPECT_EQ(ledger(id, commode), (std::vector<std::string>{"damage -1.0000 @ 9800"}));
  EXPECT_EQ(ledger(id, q), (std::vector<std::string>{"damage -2.0000 @ 75.0000"}));
  // The case's own line keeps what was typed: no cost.
  EXPECT_TRUE(ok("returns_get_damage_case", {{"id", id}})["items"][0]["unitCost"].is_null());
}

TEST_F(DamageCaseTest, SupplierCompletionSettlesMoneyAndBooksTheDamage) {
  const auto order = received_order();
  const std::string id_p = item_id(order, 0);
  const std::string id_q = item_id(order, 1);
  // Paying part of the order first makes the open amount smaller than the damage, so the amount
  // posted and the amount allocated come out different.
  pay(order["id"], "800");  // of 1,100: 300 still open
  // Taken after the payment, so the difference measured at the end is the completion's effect
  // alone.
  const std::string balance_before = supplier_balance();
  // 2 x 50 + 3 x 100 + 1 x 50 = 450. P appears twice against the same order line, so the booking
  // has to add the two lines up to 3.
  const auto created = create_case(
      supplier_case(order, json::array({item(p, "2", id_p, "50"), item(q, "3", id_q, "100"),
                                        item(p, "1", id_p, "50")})));  // damage total 450
  const std::string id = created["id"];
  // The links come in a fixed order, the purchase order first and then the supplier.
  ASSERT_EQ(created["relatedDocuments"].size(), 2U);
  EXPECT_EQ(created["relatedDocuments"][0]["type"], "purchase_order");
  EXPECT_EQ(created["relatedDocuments"][0]["label"], order["poNumber"]);
  EXPECT_EQ(created["relatedDocuments"][1]["route"], "/suppliers/" + supplier_id);
  std::set<std::string> expected{
      "damage_case_activity create 0",    "inventory_ledger create 0", "transactions create 0",
      "transaction_allocations create 0", "damage_cases update 0",     "audit_logs create 0"};
  // The versions are read from the database before completing, since confirming and receiving may
  // already have moved them and the booking changes these lines again.
  for (const auto& line : {id_p, id_q}) {
    expected.insert("purchase_order_items update " +
                    std::to_string(count(
                        "SELECT version AS n FROM purchase_order_items WHERE id = $1", {line})));
  }
  clear_outbox();
  complete(id);

  // The money row is found through reference_id, which holds the case's id.
  const auto t = pool_->fetch_one(
      "SELECT tx_type, method, status, party_id, notes, id FROM transactions WHERE "
      "reference_id = $1",
      {persistence::db::Value::text(id)});
  EXPECT_EQ(t.text("tx_type"), "out");
  EXPECT_EQ(decimal_of("SELECT amount AS v FROM transactions WHERE reference_id = $1", id),
            "450.0000");
  EXPECT_EQ(t.text("method"), "credit");
  EXPECT_EQ(t.text("status"), "posted");
  EXPECT_EQ(t.text("party_id"), supplier_id);
  EXPECT_EQ(t.text("notes"), "Supplier damage case " + created["dcNumber"].get<std::string>());
  // Only what was still open goes against the order.
  EXPECT_EQ(decimal_of("SELECT amount AS v FROM transaction_allocations WHERE transaction_id = $1",
                       t.text("id")),
            "300.0000");
  EXPECT_EQ(get(order["id"])["amounts"]["paid_amount"], "1100.0000");
  EXPECT_EQ(damaged(id_p), "3.0000");
  EXPECT_EQ(damaged(id_q), "3.0000");
  EXPECT_EQ(on_hand(p), "7.0000");
  EXPECT_EQ(on_hand(q), "3.0000");
  // The balance drops by the full 450, not by the 300 allocated. It is compared as numbers, so the
  // way the balance is written does not matter.
  EXPECT_EQ(domain::shared::Decimal::parse_text(balance_before).value() -
                domain::shared::Decimal::parse_text(supplier_balance()).value(),
            domain::shared::Decimal::parse_text("450").value());
  // The order's lines go out on the versions they had before the booking.
  EXPECT_EQ(recorded(), expected);

  // The damage is now booked: what is left on P's line is 10 - 3.
  EXPECT_EQ(failed("returns_create_damage_case",
                   {{"req", supplier_case(order, json::array({item(p, "7.0001", id_p, "50")}))}}),
            error("VALIDATION",
                  "Damaged quantity 7.0001 exceeds received-but-undamaged quantity "
                  "of 7.0000 for item " +
                      p));
}

TEST_F(DamageCaseTest, CompletionChecksTheLinesAgainAndRollsBackWhole) {
  const auto order = received_order();
  const std::string id_p = item_id(order, 0);
  // Two drafts that each fit, but not together: the second completion is refused.
  json req = in_house(json::array({item(p, "6", id_p)}));
  req["purchaseOrderId"] = order["id"];
  const auto first = create_case(req);
  // This draft is accepted although 6 + 6 is more than 10: drafts do not reserve anything, which
  // is why completion has to check again.
  const auto second = create_case(supplier_case(order, json::array({item(p, "6", id_p, "50")})));
  // Booking these 6 leaves 4 on the line, too little for the first draft's 6.
  complete(second["id"]);
  clear_outbox();
  EXPECT_EQ(failed("returns_complete_damage_case", {{"id", first["id"]}}),
            error("VALIDATION",
                  "Damaged quantity 6.0000 exceeds received-but-undamaged quantity "
                  "of 4.0000 for item " +
                      p));
  // 10 - 6 = 4: the refused case took nothing out.
  EXPECT_EQ(on_hand(p), "4.0000");
  EXPECT_TRUE(outbox().empty());

  // A supplier completion without the money permission leaves no ledger row behind.
  grant({"damage_case:create", "damage_case:post", "damage_case:read"});
  // The line has a cost but names no order line, which a supplier case accepts.
  const auto third = create_case(supplier_case(order, json::array({item(q, "1", "", "100")})));
  EXPECT_EQ(failed("returns_complete_damage_case", {{"id", third["id"]}}),
            error("FORBIDDEN", "Unauthorized: transaction:create"));
  // All 6 received are still there. Had the stock change outlived the refused money step, this
  // would read 5.
  EXPECT_EQ(on_hand(q), "6.0000");
  EXPECT_EQ(ok("returns_get_damage_case", {{"id", third["id"]}})["status"], "draft");
}

TEST_F(DamageCaseTest, CreateAndCompleteIsOneTransaction) {
  const auto order = received_order();
  clear_outbox();
  // Both steps run under one command, so the reply already shows the completed case with its two
  // activity entries, newest first.
  const auto done =
      ok("returns_create_and_complete_damage_case",
         {{"req", supplier_case(order, json::array({item(p, "1", item_id(order, 0), "50")}))}});
  EXPECT_EQ(done["status"], "completed");
  ASSERT_EQ(done["activity"].size(), 2U);
  EXPECT_EQ(done["activity"][0]["action"], "completed");
  EXPECT_EQ(done["activity"][1]["action"], "created");
  EXPECT_EQ(on_hand(p), "9.0000");
  // Kept as a list because order and repeats matter here: the case's creation must come first and
  // appear once, and the two audit rows are one for each step.
  const auto rows = outbox();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "damage_cases create 0");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "damage_cases create 0"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "audit_logs create 0"), 2);

  // Without "damage_case:post" nothing is created at all.
  std::vector<std::string> codes = all_codes;
  // The create permission stays, so a command that checked posting after committing the draft
  // would leave a case behind.
  std::erase(codes, "damage_case:post");
  grant(codes);
  EXPECT_EQ(failed("returns_create_and_complete_damage_case",
                   {{"req", in_house(json::array({item(p, "1")}))}}),
            error("FORBIDDEN", "Unauthorized: damage_case:post"));
  // The one case is the one completed above.
  EXPECT_EQ(cases(), 1);
}

// ---- cancellation, branch scope and ids ---------------------------------------------

TEST_F(DamageCaseTest, CancelKeepsTheReasonAsSentAndMovesNothing) {
  const auto created = create_case(in_house(json::array({item(p, "1")})));
  clear_outbox();
  // An empty reason is accepted and comes back as "", not as null or a missing field.
  const auto cancelled = ok("returns_cancel_damage_case", {{"id", created["id"]}, {"reason", ""}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["version"], 1);
  EXPECT_EQ(cancelled["activity"][0]["action"], "cancelled");
  EXPECT_EQ(cancelled["activity"][0]["reason"], "");
  EXPECT_EQ(on_hand(p), "-");
  // Cancelling a draft records no ledger or money rows, because a draft has moved nothing that
  // would need undoing.
  EXPECT_EQ(recorded(), (std::set<std::string>{"damage_case_activity create 0",
                                               "damage_cases update 0", "audit_logs create 0"}));
  // A case is cancelled with a reason: the argument cannot be left out.
  const auto other = create_case(in_house(json::array({item(p, "1")})));
  // This looks at the result's ok flag and does not pin down an error code. What matters is that
  // the call is refused and the case stays a draft.
  EXPECT_FALSE(call("returns_cancel_damage_case", {{"id", other["id"]}}).ok);
  EXPECT_EQ(ok("returns_get_damage_case", {{"id", other["id"]}})["status"], "draft");
}

TEST_F(DamageCaseTest, BranchUsersWorkOnTheirBranchOnly) {
  // Created before the user is bound to branch A, since afterwards a case for branch B is refused.
  const auto at_b = create_case(in_house(json::array({item(p, "1")}), branch_b));
  bind_to(branch_a);
  // No location: the branch's; another location: refused, nothing stored.
  json req = in_house(json::array({item(p, "1")}));
  // The key is removed, not set to null, so the location has to come from the user's branch.
  req.erase("locationId");
  const auto at_a = create_case(req);
  EXPECT_EQ(at_a["location"]["id"], branch_a);
  EXPECT_EQ(failed("returns_create_damage_case",
                   {{"req", in_house(json::array({item(p, "1")}), branch_b)}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  // One case at each branch: the refused request for branch B added no third.
  EXPECT_EQ(cases(), 2);
  // The list is the branch's whatever is asked for; another branch's detail
  // is refused as the list leaves it out.
  const auto listed = ok("returns_list_damage_cases", {{"locationId", branch_b}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], at_a["id"]);
  // Reading another branch's case gives FORBIDDEN rather than a not-found error, with the same
  // wording that creating, completing and cancelling use.
  EXPECT_EQ(failed("returns_get_damage_case", {{"id", at_b["id"]}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(ok("returns_get_damage_case", {{"id", at_a["id"]}})["id"], at_a["id"]);
  for (const char* command : {"returns_complete_damage_case", "returns_cancel_damage_case"}) {
    EXPECT_EQ(failed(command, {{"id", at_b["id"]}, {"reason", "wrong branch"}}),
              error("FORBIDDEN", "You can only create records for your own branch."))
        << command;
  }
}

TEST_F(DamageCaseTest, IdsAreReadInAnyFormAndRecordedCanonically) {
  const auto created = create_case(in_house(json::array({item(p, "1")})));
  std::string upper = created["id"];
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Upper case and surrounding braces are both accepted, and the reply gives the id in its stored
  // form.
  EXPECT_EQ(ok("returns_get_damage_case", {{"id", "{" + upper + "}"}})["id"], created["id"]);
  clear_outbox();
  // Completed through the upper-case id, so the next query proves that the outbox row carries the
  // canonical one. If the text were recorded as sent, the count would be 0.
  complete(upper);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'damage_cases' AND "
                  "record_id = $1",
                  {created["id"].get<std::string>()}),
            1);
  // A text that is no id at all is refused as INVALID_ID and repeated in the message, while a
  // well-formed id that matches nothing gets DAMAGE_CASE_NOT_FOUND with the generic text.
  EXPECT_EQ(failed("returns_get_damage_case", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("returns_get_damage_case", {{"id", Uuid::new_v4().to_string()}}),
            error("DAMAGE_CASE_NOT_FOUND", kGenericDamageCase));
  // With no filter given the list includes completed cases, and the lookups that failed above
  // added nothing to it.
  const auto all = ok("returns_list_damage_cases");
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0]["status"], "completed");
}

}  // namespace
}  // namespace ferrovane::testing
