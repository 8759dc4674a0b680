// The share class and equity holder commands through the real engine: drawn
// codes (and the numbers hand-edited codes took), the lenient status texts,
// the par value at four places, the holder type and links, the unique codes
// and the version checks.
#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

// The two builders turn a command's answer back into a full update request, so a test changes one
// field and leaves the rest valid. The version is copied too: a request built from an answer older
// than the last update is refused as stale.
class EquityRegisterTest : public InvestorCommands {
 protected:
  static json class_update_of(const json& c) {
    return {{"id", c["id"]},         {"code", c["code"]},
            {"name", c["name"]},     {"parValue", c["parValue"]},
            {"status", c["status"]}, {"version", c["version"]}};
  }
  static json holder_update_of(const json& h) {
    json req{{"id", h["id"]},
             {"code", h["code"]},
             {"name", h["name"]},
             {"holderType", h["holderType"]},
             {"isCofounder", h["isCofounder"]},
             {"status", h["status"]},
             {"version", h["version"]}};
    // These keys are absent from an answer when the holder has no value for them, and reading a
    // missing key from a const json is undefined, so each is checked before it is copied.
    for (const char* key : {"userId", "investorId", "notes"})
      if (h.contains(key)) req[key] = h[key];
    return req;
  }
};

TEST_F(EquityRegisterTest, ShareClassesDrawCodesAndKeepParValuesAtFourPlaces) {
  const json ordinary = new_share_class(" Ordinary ", "1");
  EXPECT_EQ(ordinary["code"], drawn("SHC", 1));
  // The name comes back with its outer spaces, while one made of spaces alone is refused below:
  // blankness is tested, but the text is stored as sent.
  EXPECT_EQ(ordinary["name"], " Ordinary ");
  EXPECT_EQ(ordinary["parValue"], "1.0000");
  EXPECT_EQ(ordinary["status"], "active");
  EXPECT_EQ(ordinary["version"], 0);
  EXPECT_EQ(ordinary["createdAt"], ordinary["updatedAt"]);
  EXPECT_EQ(ok("share_class_get", {{"id", ordinary["id"]}}), ordinary);
  // Zero is the lowest par value taken; -0.0001, one step below it at four places, is refused
  // further down.
  EXPECT_EQ(new_share_class("Free", "0")["parValue"], "0.0000");
  // More places than the column keeps: stored, and answered, as the server stores them.
  EXPECT_EQ(
      ok("share_class_create", {{"req", {{"name", "Fine"}, {"parValue", 0.00005}}}})["parValue"],
      "0.0001");

  struct Refused {
    json req;
    std::string message;
  };
  const std::vector<Refused> refused{
      {{{"name", "Neg"}, {"parValue", "-0.0001"}},
       "validation error: validation failed: par_value must be >= 0"},
      {{{"name", "   "}, {"parValue", "1"}},
       "validation error: validation failed: share class name must not be empty"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.req.dump());
    EXPECT_EQ(failed("share_class_create", {{"req", r.req}}), error("VALIDATION", r.message));
  }
  // Ordinary, Free and Fine are the three rows. The two refusals stored nothing and used up no
  // number, so the next class draws 4.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM share_classes"), 3);
  EXPECT_EQ(new_share_class("Next")["code"], drawn("SHC", 4));
}

TEST_F(EquityRegisterTest, ShareClassUpdatesTakeAnyStatusTextAndKeepCodesUnique) {
  const json a = new_share_class("A");
  const json b = new_share_class("B");
  // Only the exact text "inactive" is kept; another casing, an unknown word and the empty text all
  // become "active" without an error.
  const std::vector<std::pair<std::string, std::string>> statuses{
      {"inactive", "inactive"}, {"Inactive", "active"}, {"archived", "active"}, {"", "active"}};
  // Each answer replaces current because the next request takes its version from there. Four
  // updates starting at version 0 end at 4.
  json current = a;
  for (const auto& [sent, stored] : statuses) {
    SCOPED_TRACE(sent);
    json req = class_update_of(current);
    req["status"] = sent;
    current = ok("share_class_update", {{"req", req}});
    EXPECT_EQ(current["status"], stored);
  }
  EXPECT_EQ(current["version"], 4);

  // Both this refusal and the stale one below carry the code CONFLICT; the message alone tells a
  // taken code from an old version.
  json taken = class_update_of(current);
  taken["code"] = b["code"];
  EXPECT_EQ(failed("share_class_update", {{"req", taken}}), error("CONFLICT", kInvestorTaken));
  json blank = class_update_of(current);
  blank["code"] = "";
  EXPECT_EQ(failed("share_class_update", {{"req", blank}}),
            error("VALIDATION",
                  "validation error: validation failed: share class code must not be empty"));
  // The code is still blank here, yet the answer changes from VALIDATION to NOT_FOUND: a missing
  // row is reported ahead of a bad field.
  blank["id"] = Uuid::new_v4().to_string();
  EXPECT_EQ(failed("share_class_update", {{"req", blank}}), error("NOT_FOUND", kInvestorGeneric));
  json stale = class_update_of(current);
  stale["version"] = 3;
  EXPECT_EQ(failed("share_class_update", {{"req", stale}}), error("CONFLICT", kInvestorGeneric));

  // A hand-edited code that the counter would draw next is passed over.
  json ahead = class_update_of(current);
  // A drew 1 and B drew 2, so the counter stands before 3. Once A holds 3 by hand, the new class
  // gets 4.
  ahead["code"] = drawn("SHC", 3);
  current = ok("share_class_update", {{"req", ahead}});
  EXPECT_EQ(new_share_class("C")["code"], drawn("SHC", 4));

  // Deleted: gone from the list and the reads, its code free again.
  EXPECT_EQ(ok("share_class_delete", {{"id", b["id"]}, {"version", 0}}), nullptr);
  // The same id and version a second time give NOT_FOUND, not a version conflict, because a
  // deleted row no longer counts as there.
  EXPECT_EQ(failed("share_class_delete", {{"id", b["id"]}, {"version", 0}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("share_class_get", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  json reuse = class_update_of(current);
  reuse["code"] = b["code"];
  EXPECT_EQ(ok("share_class_update", {{"req", reuse}})["code"], b["code"]);
  // A now carries B's old 2 and C has 4. Nobody holds 3 since A gave it up, and B is not listed.
  std::vector<std::string> codes;
  for (const auto& c : ok("share_class_list")) codes.push_back(c["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{drawn("SHC", 2), drawn("SHC", 4)}));
}

TEST_F(EquityRegisterTest, HoldersDrawCodesAndReplaceTheirLinks) {
  const json investor = new_investor("Amina");
  const json h = ok("equity_holder_create", {{"req",
                                              {{"name", "Amina"},
                                               {"holderType", "entity"},
                                               {"isCofounder", true},
                                               {"userId", user.to_string()},
                                               {"investorId", investor["id"]},
                                               {"notes", ""}}}});
  EXPECT_EQ(h["code"], drawn("EQH", 1));
  EXPECT_EQ(h["holderType"], "entity");
  EXPECT_EQ(h["isCofounder"], true);
  // Empty notes are stored as an empty text and stay in the answer, unlike notes left out of a
  // request, which vanish from it.
  EXPECT_EQ(h["notes"], "");
  EXPECT_EQ(h["investorId"], investor["id"]);
  for (const char* key : {"shareClass", "sharesHeld", "equityPercent", "value"})
    EXPECT_FALSE(h.contains(key));
  EXPECT_EQ(ok("equity_holder_get", {{"id", h["id"]}}), h);

  // An update without the links and notes clears them; any status but "inactive" is active.
  json req = holder_update_of(h);
  for (const char* key : {"userId", "investorId", "notes"}) req.erase(key);
  req["status"] = "Inactive";
  req["holderType"] = "person";
  const json u = ok("equity_holder_update", {{"req", req}});
  EXPECT_EQ(u["version"], 1);
  EXPECT_EQ(u["status"], "active");
  for (const char* key : {"userId", "investorId", "notes"}) EXPECT_FALSE(u.contains(key));
  // Reads the columns themselves, since an answer without the keys would not prove that NULL was
  // stored.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM equity_holders WHERE user_id IS NULL AND investor_id "
                  "IS NULL AND notes IS NULL AND holder_type = 'person'"),
            1);

  struct Refused {
    std::string key;
    json value;
    json answer;
  };
  // Each case overlays one key on a valid request, so the refusal can only come from that key. An
  // unknown investorId is a validation error, while an unknown id of the holder itself is
  // NOT_FOUND. Version 0 is stale because u is at 1.
  const std::vector<Refused> refused{
      {"holderType", "Person",
       error("VALIDATION", "validation error: invalid holder_type: Person")},
      {"name", "   ",
       error("VALIDATION",
             "validation error: validation failed: equity holder name must not be empty")},
      {"investorId", Uuid::new_v4().to_string(),
       error("VALIDATION",
             "A related record is missing. Refresh the data and select an available option.")},
      {"version", 0, error("CONFLICT", kInvestorGeneric)},
      {"id", Uuid::new_v4().to_string(), error("NOT_FOUND", kInvestorGeneric)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.key);
    json bad = holder_update_of(u);
    bad[r.key] = r.value;
    EXPECT_EQ(failed("equity_holder_update", {{"req", bad}}), r.answer);
  }
  EXPECT_EQ(failed("equity_holder_create",
                   {{"req", {{"name", "X"}, {"holderType", "Person"}, {"isCofounder", false}}}}),
            error("VALIDATION", "validation error: invalid holder_type: Person"));

  // A code given by hand to the number the counter draws next is passed over.
  json ahead = holder_update_of(u);
  // The first holder drew 1 and now takes 2, so Second draws 3.
  ahead["code"] = drawn("EQH", 2);
  const json moved = ok("equity_holder_update", {{"req", ahead}});
  const json second = new_holder("Second");
  EXPECT_EQ(second["code"], drawn("EQH", 3));
  json taken = holder_update_of(second);
  taken["code"] = moved["code"];
  EXPECT_EQ(failed("equity_holder_update", {{"req", taken}}), error("CONFLICT", kInvestorTaken));

  // Second is still at version 0, as the refused update did not advance it; version 1 therefore
  // conflicts and 0 deletes.
  EXPECT_EQ(failed("equity_holder_delete", {{"id", second["id"]}, {"version", 1}}),
            error("CONFLICT", kInvestorGeneric));
  EXPECT_EQ(ok("equity_holder_delete", {{"id", second["id"]}, {"version", 0}}), nullptr);
  EXPECT_EQ(failed("equity_holder_get", {{"id", second["id"]}}),
            error("NOT_FOUND", kInvestorGeneric));
  const json listed = ok("equity_holder_list");
  // Stops the test on a wrong size, before the first element is indexed.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], h["id"]);
  // The list answered just above; with the read right alone it is refused, so listing needs a
  // right of its own.
  grant({"equity_holder:read"});
  EXPECT_EQ(failed("equity_holder_list"), error("FORBIDDEN", "unauthorized: equity_holder:list"));
}

}  // namespace
}  // namespace ferrovane::testing
