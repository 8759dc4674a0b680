// The manual adjustment commands through the real engine on SQLCipher: the
// three kinds of change against stock on hand of none, 2 and 10 in units of
// factor 1 and 12 (ledger entry, snapshot, balance), the refusals (no change,
// quantity not above zero, unknown unit, permission, branch), the reads with
// the branch narrowing, the note update and the refused delete.
#include <nlohmann/json.hpp>

#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;

// Granting replaces the codes held before, so a test that grants a shorter list takes these away
// until it grants them again.
const std::vector<std::string> kCodes = {"location:create", "inventory:adjust", "inventory:read",
                                         "inventory:list"};

// Each test starts with product P1 and location S1, with no stock posted between them. Stock on
// hand comes from adjustments the tests post themselves.
class AdjustmentCommands : public StockCommands {
 protected:
  // The base set-up and the grant come first, because the location is created through rights that
  // include location:create.
  void SetUp() override {
    StockCommands::SetUp();
    grant(kCodes);
    item = product("P1");
    store = location("S1");
  }

  // Posts for whatever product item holds at the time of the call, so assigning item switches the
  // product. An empty loc means store. It goes through ok, so a request expected to be refused has
  // to use failed with adjustment instead.
  json post(const std::string& type, const std::string& qty, const Uuid& unit,
            const std::string& loc = "") {
    return ok("inv_create_adjustment",
              {{"req", adjustment(item, loc.empty() ? store : loc, type, qty, unit)}});
  }
  // Quantities are read as text, which makes the comparisons exact down to the written decimals.
  // The bare flag is true only if both unit_cost and transfer_id are null, as an adjustment
  // carries neither a cost nor a transfer.
  json ledger_row(const std::string& id) {
    const auto row = pool_->fetch_one(
        "SELECT movement_type, quantity, reference_type, reference_id, notes, unit_cost, "
        "transfer_id FROM inventory_ledger WHERE id = $1",
        {ferrovane::persistence::db::Value::text(id)});
    return json{{"type", row.text("movement_type")},
                {"quantity", row.text("quantity")},
                {"reference", row.text("reference_type")},
                {"referenceId", row.text("reference_id")},
                {"notes", row.text("notes")},
                {"bare", row.is_null("unit_cost") && row.is_null("transfer_id")}};
  }

  std::string item;
  std::string store;
};

// Each case checks one change in three places that must agree: the reply, the stock on hand and
// the ledger entry.
TEST_F(AdjustmentCommands, AddRemoveAndSetPostTheirSignedMovement) {
  struct Case {
    const char* on_hand;  // nullptr: no snapshot yet
    const char* type;
    const char* quantity;
    bool box;  // in BOX (12 PC) rather than PC
    const char* movement;
    // Signed and in stock units, so removing 1 BOX is -12 here even though the request says 1.
    const char* delta;
    const char* balance;
  };
  // A missing snapshot counts as zero, and a removal may take the balance below zero: 2 less 5
  // gives -3. For a set, the target is converted first and the stock on hand is then subtracted.
  // With 2 on hand, 1 BOX is 12 - 2 = 10, an adjustment_in; with 10 on hand, 4 PC is 4 - 10 = -6,
  // an adjustment_out.
  const std::vector<Case> cases = {
      {nullptr, "add", "5", false, "adjustment_in", "5", "5"},
      {nullptr, "remove", "1", true, "adjustment_out", "-12", "-12"},
      {nullptr, "set", "8", false, "adjustment_in", "8", "8"},
      {"2", "add", "2", true, "adjustment_in", "24", "26"},
      {"2", "remove", "5", false, "adjustment_out", "-5", "-3"},
      {"2", "set", "1", true, "adjustment_in", "10", "12"},
      {"10", "add", "0.5", false, "adjustment_in", "0.5", "10.5"},
      {"10", "remove", "3", false, "adjustment_out", "-3", "7"},
      {"10", "set", "4", false, "adjustment_out", "-6", "4"},
      {"10", "set", "1", true, "adjustment_in", "2", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.on_hand ? c.on_hand : "none") + " " + c.type + " " + c.quantity +
                 (c.box ? " BOX" : " PC"));
    // A new product per case keeps stock from carrying over between cases. The code is built from
    // type, quantity and starting stock but not the unit, so a new case that differs only in unit
    // would get the same code.
    item = product(std::string("P-") + c.type + c.quantity + (c.on_hand ? c.on_hand : "n"));
    // The starting stock is itself an adjustment and leaves its own ledger entry. That is why the
    // entry under test is looked up by the id in the reply and not by product.
    if (c.on_hand) post("set", c.on_hand, unit_pc);
    const auto made = post(c.type, c.quantity, c.box ? unit_box : unit_pc);
    EXPECT_EQ(made["adjustmentType"], c.type);
    EXPECT_EQ(made["balanceAfter"], c.balance);
    EXPECT_EQ(on_hand(item, store), c.balance);
    const auto entry = ledger_row(made["ledgerEntryId"].get<std::string>());
    EXPECT_EQ(entry["type"], c.movement);
    EXPECT_EQ(entry["quantity"], c.delta);
    EXPECT_EQ(entry["reference"], "adjustment");
    EXPECT_EQ(entry["referenceId"], made["id"]);
    // The audit note of the request is copied to the ledger entry.
    EXPECT_EQ(entry["notes"], "count");
    EXPECT_EQ(entry["bare"], true);
    // A removal keeps the positive quantity the user gave, in stock units.
    if (std::string(c.type) == "remove" && c.box) {
      EXPECT_EQ(made["stockQuantity"], "12");
    }
  }
}

TEST_F(AdjustmentCommands, RefusalsWriteNothing) {
  // Posted with four decimals on purpose: the refusal messages print this stock as 10, while the
  // snapshot read at the end still holds 10.0000.
  post("set", "10.0000", unit_pc);
  // Taken after the starting adjustment, so an unchanged count means that the refused requests
  // added no entry.
  const auto before = count("SELECT COUNT(*) AS n FROM inventory_ledger");
  struct Case {
    json req;
    json answer;
  };
  const std::string other_unit = Uuid::new_v4().to_string();
  // The last case passes the check for a quantity above zero, but 0.00004 rounds to 0 at four
  // places. The change is then nothing, so the answer is the one for unchanged stock and not the
  // one for a zero quantity.
  const std::vector<Case> cases = {
      {adjustment(item, store, "set", "10", unit_pc),
       error("VALIDATION", "Stock is already 10; no adjustment needed")},
      {adjustment(item, store, "add", "0", unit_pc),
       error("VALIDATION", "Quantity must be greater than zero")},
      {adjustment(item, store, "remove", "-5", unit_pc),
       error("VALIDATION", "Quantity must be greater than zero")},
      {[&] {
         // A valid request is built first and then only its unit is replaced, so the unknown unit
         // is the sole reason for the refusal.
         auto r = adjustment(item, store, "add", "1", unit_pc);
         r["unitId"] = other_unit;
         return r;
       }(),
       error("VALIDATION", "No UOM edge found for unit " + other_unit + " on product " + item)},
      {adjustment(item, store, "add", "0.00004", unit_pc),
       error("VALIDATION", "Stock is already 10; no adjustment needed")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failed("inv_create_adjustment", {{"req", c.req}}), c.answer) << c.req.dump();
  }
  // This comes after the table because it takes inventory:adjust away, and those cases would then
  // stop at the permission. The request itself is valid.
  grant({"inventory:read"});
  EXPECT_EQ(
      failed("inv_create_adjustment", {{"req", adjustment(item, store, "add", "1", unit_pc)}}),
      error("FORBIDDEN", "Unauthorized: inventory:adjust"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), before);
  // The one row is the starting adjustment.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM manual_adjustments"), 1);
  EXPECT_EQ(on_hand(item, store), "10.0000");
}

TEST_F(AdjustmentCommands, QuantitiesRoundToFourPlacesHalvesAwayFromZero) {
  EXPECT_EQ(post("add", "1.23456", unit_pc)["stockQuantity"], "1.2346");
  // An exact half: rounding halves to even would give 0.0000 here.
  EXPECT_EQ(post("add", "0.00005", unit_pc)["stockQuantity"], "0.0001");
  // 0.5 BOX is 0.5 x 12. The result keeps the decimal place of the factor, and the comparison is
  // on text, so "6" would not match.
  EXPECT_EQ(post("add", "0.5", unit_box)["stockQuantity"], "6.0");
  // 0.1 + 0.2 - 0.3 leaves exactly nothing, not a floating-point remainder.
  item = product("EXACT");
  post("add", "0.1", unit_pc);
  post("add", "0.2", unit_pc);
  EXPECT_EQ(post("remove", "0.3", unit_pc)["balanceAfter"], "0.0");
  // The target rounds to 0 before it is compared with the stock of 0, so there is nothing to post.
  EXPECT_EQ(failed("inv_create_adjustment",
                   {{"req", adjustment(item, store, "set", "0.0000001", unit_pc)}}),
            error("VALIDATION", "Stock is already 0; no adjustment needed"));
}

TEST_F(AdjustmentCommands, BranchUsersAdjustAndListOnlyTheirBranch) {
  const std::string other = location("S2");
  // Both are posted before the user is bound to a branch, since afterwards the one at the other
  // location would be refused.
  post("add", "1", unit_pc, store);
  post("add", "2", unit_pc, other);
  bind_to_branch(store);
  EXPECT_EQ(
      failed("inv_create_adjustment", {{"req", adjustment(item, other, "add", "1", unit_pc)}}),
      error("FORBIDDEN", "You can only create records for your own branch."));
  post("add", "3", unit_pc, store);
  // The list is narrowed to the branch whatever was asked for.
  for (const json& args :
       {json::object(), json{{"locationId", other}}, json{{"locationId", nullptr}}}) {
    const auto listed = ok("inv_list_adjustments", args);
    // The two rows are the 1 and the 3 posted at store; the 2 at the other location stays out.
    ASSERT_EQ(listed.size(), 2U) << args.dump();
    for (const auto& a : listed) EXPECT_EQ(a["locationId"], store);
  }
  // An empty string is not treated as a missing filter. It is parsed as an identifier and refused,
  // even for a user whose list would be narrowed anyway.
  EXPECT_EQ(failed("inv_list_adjustments", {{"locationId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));
  // A user with neither a branch nor access to all locations gets an error, not an unfiltered
  // list.
  exec("UPDATE user_profile_cache SET default_location_id = NULL");
  EXPECT_EQ(failed("inv_list_adjustments"), error("INTERNAL", "This user has no branch assigned"));
  // Access to all locations lifts the narrowing although the default location is still null, and
  // the locationId filter then takes effect.
  exec("UPDATE user_profile_cache SET all_locations = 1");
  EXPECT_EQ(ok("inv_list_adjustments").size(), 3U);
  const auto at_other = ok("inv_list_adjustments", {{"locationId", other}});
  ASSERT_EQ(at_other.size(), 1U);
  EXPECT_EQ(at_other[0]["stockQuantity"], "2");
}

TEST_F(AdjustmentCommands, ReadsNoteUpdateAndTheRefusedDelete) {
  const auto made = post("add", "4", unit_pc);
  const std::string id = made["id"].get<std::string>();
  // The raw text is kept because json sorts its keys when parsing, which would lose the field
  // order checked next. Sorted keys would put locationId before sku.
  const auto text = call("inv_get_adjustment", {{"id", id}}).json_text;
  EXPECT_LT(text.find("\"sku\""), text.find("\"locationId\""));
  EXPECT_LT(text.find("\"auditNote\""), text.find("\"balanceAfter\""));
  const auto got = json::parse(text);
  EXPECT_EQ(got["productName"], "Product P1");
  EXPECT_EQ(got["locationName"], "Store S1");
  EXPECT_EQ(got, made);

  const auto noted =
      ok("inv_update_adjustment_note", {{"id", id}, {"req", {{"auditNote", "recounted"}}}});
  EXPECT_EQ(noted["auditNote"], "recounted");
  // An empty note is accepted and counts as a second update, which takes the version from 0 to 2.
  ok("inv_update_adjustment_note", {{"id", id}, {"req", {{"auditNote", ""}}}});
  EXPECT_EQ(count("SELECT version AS n FROM manual_adjustments WHERE id = $1", {id}), 2);
  // Two note updates have been audited by now, so the new note is needed to pick out the first.
  // Its states hold just the field that changed.
  const auto audit = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = "
      "'inventory:adjust:update_note' AND json_extract(after_state, '$.auditNote') = 'recounted'");
  EXPECT_EQ(json::parse(audit.text("before_state")), json({{"auditNote", "count"}}));
  EXPECT_EQ(json::parse(audit.text("after_state")), json({{"auditNote", "recounted"}}));
  // The ledger keeps the note it was posted with.
  EXPECT_EQ(ledger_row(made["ledgerEntryId"].get<std::string>())["notes"], "count");

  EXPECT_EQ(failed("inv_delete_adjustment", {{"id", id}}),
            error("VALIDATION",
                  "Manual adjustments post inventory immediately and cannot be deleted. Create a "
                  "compensating adjustment instead."));
  const std::string unknown = Uuid::new_v4().to_string();
  // An unknown id gives not found for the delete as well, so the row is looked up before the
  // delete is refused on principle.
  for (const char* command : {"inv_get_adjustment", "inv_delete_adjustment"}) {
    EXPECT_EQ(failed(command, {{"id", unknown}}),
              error("ADJUSTMENT_NOT_FOUND", "Manual adjustment not found"));
  }
  EXPECT_EQ(failed("inv_update_adjustment_note", {{"id", unknown}, {"req", {{"auditNote", "x"}}}}),
            error("ADJUSTMENT_NOT_FOUND", "Manual adjustment not found"));
  EXPECT_EQ(failed("inv_get_adjustment", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));

  // The id is unknown, yet the answer is about the permission: the permission is checked before
  // the row is looked up.
  grant({});
  EXPECT_EQ(failed("inv_get_adjustment", {{"id", unknown}}),
            error("FORBIDDEN", "Unauthorized: inventory:read"));
  EXPECT_EQ(failed("inv_list_adjustments"), error("FORBIDDEN", "Unauthorized: inventory:list"));
  EXPECT_EQ(failed("inv_delete_adjustment", {{"id", unknown}}),
            error("FORBIDDEN", "Unauthorized: inventory:adjust"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM manual_adjustments"), 1);
  // Without a session the two commands differ on the same malformed id. The delete reports the
  // missing session first, while the note update parses the id first and reports that.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("inv_delete_adjustment", {{"id", "abc"}}),
            error("INTERNAL", "No active session found"));
  EXPECT_EQ(failed("inv_update_adjustment_note", {{"id", "abc"}, {"req", {{"auditNote", "x"}}}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

}  // namespace

namespace {

TEST_F(AdjustmentCommands, EachChangeRecordsItsRowsInsideItsTransaction) {
  // Clears what the set-up recorded, so the lists below hold just the rows of the command under
  // test.
  exec("DELETE FROM sync_outbox");
  const auto made = post("add", "2", unit_pc);
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"inventory_ledger create 0", "manual_adjustments create 0",
                                      "audit_logs create 0"}));
  // A refused adjustment records nothing.
  failed("inv_create_adjustment", {{"req", adjustment(item, store, "set", "2", unit_pc)}});
  // Still the three rows of the accepted adjustment, as the outbox was not cleared in between.
  EXPECT_EQ(outbox().size(), 3U);

  exec("DELETE FROM sync_outbox");
  ok("inv_update_adjustment_note", {{"id", made["id"]}, {"req", {{"auditNote", "recounted"}}}});
  // The update's base is the row's version before it, like every other update.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"manual_adjustments update 0", "audit_logs create 0"}));
}

}  // namespace
