// The product display commands through the real engine on SQLCipher: the
// position code and its address rule, the slot rule, a slot clash per
// position, a position in use that cannot be deleted, a display repeated
// that writes nothing, the events of a product, and the branch rule.
#include <nlohmann/json.hpp>

#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;

// Kept as one list because a test that drops the rights has to restore the same set afterwards.
constexpr const char* kAll[] = {"display_position:list",   "display_position:create",
                                "display_position:update", "display_position:delete",
                                "product_display:update",  "product_display:list",
                                "product_display:read",    "location:create"};

class DisplayCommands : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    grant(std::vector<std::string>(std::begin(kAll), std::end(kAll)));
    x = product("X");
    y = product("Y");
    shop = location("SHOP");
  }

  // Sends neither zone nor notes, so the positions made here show the defaults for both. An empty
  // at means shop.
  json position(const std::string& column, const std::string& row, const std::string& at = "") {
    return ok(
        "inv_create_display_position",
        {{"req",
          {{"locationId", at.empty() ? shop : at}, {"columnLabel", column}, {"rowLabel", row}}}});
  }
  // Takes the location from the position, so the two agree unless the caller builds pos by hand.
  // The result may be a display or an error, and the caller has to compare it.
  json show(const std::string& product_id, const json& pos, const json& slot,
            bool displayed = true) {
    json req{{"productId", product_id},
             {"locationId", pos["locationId"]},
             {"displayed", displayed},
             {"displayPositionId", pos["id"]}};
    // A null slot is left out of the request, which is a different input from the empty string
    // that the slot test sends.
    if (!slot.is_null()) req["slotNumber"] = slot;
    return call_json("inv_set_product_display", {{"req", req}});
  }
  // Parses the reply without checking for success, so one helper serves accepted and refused
  // requests alike.
  json call_json(const std::string& name, json payload) {
    auto a = call(name, std::move(payload));
    return json::parse(a.json_text);
  }

  std::string x, y, shop;
};

TEST_F(DisplayCommands, PositionCodesAndAddresses) {
  // Labels are trimmed before they are stored, and the code is the column followed by the row: A
  // and 3 give A3.
  const auto a3 = position("  A ", " 3 ");
  EXPECT_EQ(a3["columnLabel"], "A");
  EXPECT_EQ(a3["rowLabel"], "3");
  EXPECT_EQ(a3["code"], "A3");
  EXPECT_EQ(a3["zone"], "showroom");
  EXPECT_TRUE(a3["notes"].is_null());
  // A label of blanks is empty once trimmed, so it counts as missing.
  EXPECT_EQ(failed("inv_create_display_position",
                   {{"req", {{"locationId", shop}, {"columnLabel", "   "}, {"rowLabel", "1"}}}}),
            error("VALIDATION", "Display position column and row are required"));
  EXPECT_EQ(
      failed("inv_create_display_position",
             {{"req", {{"locationId", shop}, {"columnLabel", "A"}, {"rowLabel", "3"}}}}),
      error("DUPLICATE_DISPLAY_POSITION", "Display position already exists at this location"));
  // The same code from other labels, and labels differing in case, are other addresses.
  EXPECT_EQ(position("A1", "2")["code"], "A12");
  EXPECT_EQ(position("A", "12")["code"], "A12");
  position("a", "3");

  // An update of one label recomputes the code; an empty update still writes.
  const auto moved =
      ok("inv_update_display_position",
         {{"id", a3["id"]}, {"request", {{"rowLabel", "4"}, {"zone", "warehouse"}}}});
  // The column was not sent and stays A, so the code is A followed by the new row 4.
  EXPECT_EQ(moved["code"], "A4");
  EXPECT_EQ(moved["zone"], "warehouse");
  EXPECT_EQ(moved["version"], 1);
  EXPECT_EQ(
      ok("inv_update_display_position", {{"id", a3["id"]}, {"request", json::object()}})["version"],
      2);
  // The address rule holds for updates too: column A1 with row 2 was taken above.
  EXPECT_EQ(
      failed("inv_update_display_position",
             {{"id", a3["id"]}, {"request", {{"columnLabel", "A1"}, {"rowLabel", "2"}}}}),
      error("DUPLICATE_DISPLAY_POSITION", "Display position already exists at this location"));

  // A deleted position frees its address.
  ok("inv_delete_display_position", {{"id", a3["id"]}});
  // A deleted position is no longer found, so a second delete fails instead of passing silently.
  EXPECT_EQ(
      failed("inv_delete_display_position", {{"id", a3["id"]}}),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
  // The freed address gets a new row with its own id; the deleted one is not revived.
  EXPECT_NE(position("A", "4")["id"], a3["id"]);
  // The four are A1/2, A/12, a/3 and the new A/4. The deleted position is not listed.
  EXPECT_EQ(ok("inv_list_display_positions", {{"locationId", shop}}).size(), 4U);
}

TEST_F(DisplayCommands, SlotsAreNormalisedAndUniquePerPosition) {
  const auto p = position("P", "1");
  struct Row {
    json slot;
    // A null pointer means that the slot is accepted but stored as null, which is the outcome for
    // blank input.
    const char* stored;  // empty: refused
  };
  // Slots are trimmed and put in upper case, and the limit lies between the ten-character and the
  // eleven-character row. Inner spaces, hyphens and letters outside ASCII are refused. The last
  // literal is split so that the digit 1 is not read as part of the hex escape before it.
  const Row rows[] = {
      {" a1 ", "A1"},
      {"b12", "B12"},
      {"", nullptr},
      {"   ", nullptr},
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"ABCDEFGHIJK", ""},
      {"A-1", ""},
      {"A 1", ""},
      {"\xC3\x84"
       "1",
       ""},
  };
  // The rows share one product and one position, so each accepted slot replaces the one before it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slot.dump());
    const auto answer = show(x, p, row.slot);
    // The pointer is tested first because building a std::string from a null pointer is undefined.
    if (row.stored && std::string(row.stored).empty()) {
      EXPECT_EQ(answer, error("VALIDATION", "Slot must contain 1 to 10 letters or digits"));
    } else if (row.stored) {
      EXPECT_EQ(answer["slotNumber"], row.stored);
    } else {
      EXPECT_TRUE(answer["slotNumber"].is_null());
    }
  }

  // X in slot 1 of P; Y asks for it there (refused) and at Q (accepted).
  const auto q = position("Q", "1");
  EXPECT_EQ(show(x, p, "1")["slotNumber"], "1");
  EXPECT_EQ(show(y, p, "1"), error("DISPLAY_SLOT_OCCUPIED", "Display slot is already occupied"));
  // The same slot text at another position is no clash.
  EXPECT_EQ(show(y, q, "1")["slotNumber"], "1");
  // X moves to slot 2: the same row, and slot 1 is free for Y at once.
  const auto before = show(x, p, "1");
  const auto moved = show(x, p, "2");
  EXPECT_EQ(moved["id"], before["id"]);
  // A move raises the version by exactly one.
  EXPECT_EQ(moved["version"], before["version"].get<int>() + 1);
  EXPECT_EQ(show(y, p, "1")["slotNumber"], "1");

  // Repeating a display in force writes nothing: same version, no event.
  const auto events = count("SELECT COUNT(*) AS n FROM product_display_events");
  // The slot is trimmed before it is compared with the row, so " 2 " counts as the slot 2 already
  // in force.
  const auto again = show(x, p, " 2 ");
  EXPECT_EQ(again["version"], moved["version"]);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM product_display_events"), events);

  // Removal: the slot is cleared, the event carries the slot the row held.
  const auto removed = show(x, p, "9", false);
  // The 9 sent with the removal is ignored: the row ends with no slot, and the event below shows
  // 2.
  EXPECT_FALSE(removed["isDisplayed"]);
  EXPECT_TRUE(removed["slotNumber"].is_null());
  // The newest event comes first, so index 0 is the removal.
  const auto history = ok("inv_list_product_display_events", {{"productId", x}});
  EXPECT_EQ(history[0]["eventType"], "removed");
  EXPECT_EQ(history[0]["slotNumber"], "2");
  EXPECT_EQ(history[0]["performedByName"], "Olive Owner");
  // Unlike a repeated display, a repeated removal is an error.
  EXPECT_EQ(show(x, p, json(), false),
            error("PRODUCT_NOT_ON_DISPLAY", "Product is not on display at this location"));
  // The removed display keeps its row with isDisplayed false. Y is still shown, so X is the one
  // match.
  EXPECT_EQ(ok("inv_list_product_display", {{"isDisplayed", false}}).size(), 1U);
}

TEST_F(DisplayCommands, APositionInUseCannotBeDeleted) {
  const auto p = position("P", "1");
  // No slot is given: the display alone is enough to put the position in use.
  show(x, p, json());
  EXPECT_EQ(failed("inv_delete_display_position", {{"id", p["id"]}}),
            error("DISPLAY_POSITION_IN_USE", "Display position is in use"));
  // Removing the display releases the position, although the display row remains.
  show(x, p, json(), false);
  ok("inv_delete_display_position", {{"id", p["id"]}});
  EXPECT_EQ(
      show(x, p, json()),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
}

TEST_F(DisplayCommands, BranchScopeAndArguments) {
  const std::string other = location("OTHER");
  const auto here = position("H", "1");
  const auto there = position("T", "1", other);
  // The position is paired by hand with the wrong location, as show would otherwise send the
  // matching one.
  EXPECT_EQ(
      show(x, json{{"id", here["id"]}, {"locationId", other}}, json()),
      error("DISPLAY_POSITION_OTHER_LOCATION", "Display position belongs to another location"));
  // A missing position is refused before the permission.
  grant({});
  // The position is required even for a removal.
  EXPECT_EQ(failed("inv_set_product_display",
                   {{"req", {{"productId", x}, {"locationId", shop}, {"displayed", false}}}}),
            error("VALIDATION", "Display position is required"));
  grant(std::vector<std::string>(std::begin(kAll), std::end(kAll)));

  bind_to_branch(shop);
  // The other location is asked for, but the list comes back narrowed to the user's own branch
  // without an error.
  const auto listed = ok("inv_list_display_positions", {{"locationId", other}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], here["id"]);
  const auto refused = error("FORBIDDEN", "You can only create records for your own branch.");
  // The request carries just an id, so the branch that is checked comes from the stored position.
  EXPECT_EQ(failed("inv_delete_display_position", {{"id", there["id"]}}), refused);
  EXPECT_EQ(failed("inv_create_display_position",
                   {{"req", {{"locationId", other}, {"columnLabel", "Z"}, {"rowLabel", "9"}}}}),
            refused);
  // The position and location agree here, so the refusal comes from the branch rule and not from
  // the mismatch tested above.
  EXPECT_EQ(show(x, there, json()), refused);
  EXPECT_EQ(failed("inv_list_product_display_events", {{"productId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

}  // namespace
