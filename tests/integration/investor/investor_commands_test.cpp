// The investor register's commands through the real engine on a migrated
// SQLCipher file: drawn codes (and the number a hand-edited code took), the
// type and status texts, the code rule of an update, the version checks and
// the delete refused while an active investment refers to the investor.
#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Drives the investor create, get, update, delete and list commands and checks each outcome twice
// where it matters: in the JSON answer and in the rows left behind. Each test starts signed in
// with the full set of codes that the fixture grants in SetUp. Answers feed later requests:
// investor_update_of turns an investor into an update that changes nothing, and a test then alters
// the fields it cares about. The version inside that answer must still be the stored one, so the
// order of calls within a test matters.
class InvestorCommandsTest : public InvestorCommands {};

// The name is kept with its outer spaces, yet a name of spaces alone is refused below. The
// required check therefore looks past blanks without trimming what is stored.
TEST_F(InvestorCommandsTest, CreatesDrawCodesAndKeepWhatTheyAreGiven) {
  const json first = new_investor("  Amina Traders  ", "company");
  EXPECT_EQ(first["code"], drawn("INV", 1));
  EXPECT_EQ(first["name"], "  Amina Traders  ");
  EXPECT_EQ(first["investorType"], "company");
  EXPECT_EQ(first["status"], "active");
  EXPECT_EQ(first["version"], 0);
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);
  // Optional fields that were not given are left out of the answer instead of being shown as null.
  for (const char* key : {"phone", "email", "address", "notes"}) EXPECT_FALSE(first.contains(key));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investors WHERE type = 'company' AND code = $1",
                  {first["code"].get<std::string>()}),
            1);
  // Comparing the whole object proves that create answers what a later read gives, stamps
  // included.
  EXPECT_EQ(ok("investor_get", {{"id", first["id"]}}), first);
  EXPECT_EQ(new_investor("Bilal")["code"], drawn("INV", 2));

  struct Refused {
    json req;
    std::string message;
  };
  // Type texts are matched by exact case: "company" passed above, "Company" does not.
  const std::vector<Refused> refused{
      {{{"name", "X"}, {"investorType", "Company"}},
       "validation error: unknown investor type: Company"},
      {{{"name", "X"}, {"investorType", ""}}, "validation error: unknown investor type: "},
      {{{"name", "   "}, {"investorType", "individual"}},
       "validation error: validation failed: investor name is required"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.req.dump());
    EXPECT_EQ(failed("investor_create", {{"req", r.req}}), error("VALIDATION", r.message));
  }
  // Amina and Bilal are the two rows; the refused requests left none.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investors"), 2);
  // A refused create gives its number back.
  EXPECT_EQ(new_investor("Chand")["code"], drawn("INV", 3));
  // Without investorType the argument itself is refused, before anything runs.
  const auto missing = call("investor_create", {{"req", {{"name", "X"}}}});
  // The exact wording of this refusal is left open; the test asks just that it names the field
  // that is absent.
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json_text.find("investorType"), std::string::npos) << missing.json_text;
}

TEST_F(InvestorCommandsTest, AHandEditedCodeIsPassedOverByTheNextDrawnCode) {
  const json a = new_investor("A");
  json req = investor_update_of(a);
  // A was drawn number 1 and now takes number 2, which the next draw would have reached. B must
  // get 3, and C then gets 4; the freed number 1 is not handed out again.
  req["code"] = drawn("INV", 2);
  ok("investor_update", {{"req", req}});
  EXPECT_EQ(new_investor("B")["code"], drawn("INV", 3));
  EXPECT_EQ(new_investor("C")["code"], drawn("INV", 4));
}

TEST_F(InvestorCommandsTest, UpdatesReplaceEveryFieldUnderTheCodeAndVersionRules) {
  const json a = ok(
      "investor_create",
      {{"req",
        {{"name", "A"}, {"investorType", "individual"}, {"phone", "0300"}, {"email", "a@x.pk"}}}});
  const json b = new_investor("B");

  // Its own code passes; a left-out phone is cleared.
  json req = investor_update_of(a);
  // investor_update_of copies the phone and email when present, so erasing one key tests clearing
  // while the other shows that a sent value stays.
  req.erase("phone");
  req["status"] = "inactive";
  req["investorType"] = "company";
  const json u = ok("investor_update", {{"req", req}});
  EXPECT_EQ(u["version"], 1);
  EXPECT_EQ(u["status"], "inactive");
  EXPECT_EQ(u["investorType"], "company");
  EXPECT_FALSE(u.contains("phone"));
  EXPECT_EQ(u["email"], "a@x.pk");
  EXPECT_EQ(u["createdAt"], a["createdAt"]);
  EXPECT_EQ(ok("investor_get", {{"id", a["id"]}}), u);
  // The cleared phone is stored as NULL, and A is the one row at version 1 because B has not been
  // updated.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investors WHERE phone IS NULL AND version = 1"), 1);

  // One field to overwrite in an otherwise acceptable request, with the full error expected for
  // it.
  struct Refused {
    std::string key;
    json value;
    json answer;
  };
  const std::vector<Refused> refused{
      {"code", b["code"], error("VALIDATION", "validation error: investor code already in use")},
      {"code", "",
       error("VALIDATION", "validation error: validation failed: investor code is required")},
      {"name", " ",
       error("VALIDATION", "validation error: validation failed: investor name is required")},
      {"status", "Active",
       error("VALIDATION", "validation error: unknown investor status: Active")},
      {"investorType", "corp",
       error("VALIDATION", "validation error: unknown investor type: corp")},
      {"version", 0, error("CONFLICT", kInvestorGeneric)},
      {"id", Uuid::new_v4().to_string(), error("NOT_FOUND", kInvestorGeneric)},
  };
  // Each request is built afresh from u, at version 1, so the replaced field is the sole reason
  // for its refusal. Version 0 is stale and gives CONFLICT, while an unknown id gives NOT_FOUND.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.key);
    json bad = investor_update_of(u);
    bad[r.key] = r.value;
    EXPECT_EQ(failed("investor_update", {{"req", bad}}), r.answer);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investors WHERE version = 0"), 1);

  // The code of a deleted investor is free again.
  ok("investor_delete", {{"id", b["id"]}, {"version", 0}});
  // Reusing u works because none of the refused requests moved A past version 1.
  json takes = investor_update_of(u);
  takes["code"] = b["code"];
  EXPECT_EQ(ok("investor_update", {{"req", takes}})["code"], b["code"]);
  // The audit row of an update keeps only what changed, version and stamp among it.
  const auto audit = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE action = 'investor:update' ORDER "
      "BY created_at LIMIT 1");
  // The oldest update row belongs to the edit that cleared the phone, so the phone is in its
  // before state and the unchanged name is not.
  const json before = json::parse(audit.text("before_state"));
  EXPECT_TRUE(before.contains("version") && before.contains("updatedAt") &&
              before.contains("phone"));
  EXPECT_FALSE(before.contains("name"));
}

TEST_F(InvestorCommandsTest, DeletesAreRefusedWhileAnActiveInvestmentRefersToTheInvestor) {
  const json a = new_investor("A");
  const std::string id = a["id"];
  // Writes an investment row directly, bypassing the commands, with a random number so that rows
  // do not share one.
  const auto investment = [&](const std::string& status, bool deleted) {
    exec(
        "INSERT INTO investments (id, tenant_id, investor_id, investment_number, principal_amount, "
        "start_date, status, created_by, deleted_at) VALUES ($1, $2, $3, $4, '100', '2026-01-01', "
        "$5, $6, NULLIF($7, ''))",
        {Uuid::new_v4().to_string(), tenant.to_string(), id, "IVT-" + Uuid::new_v4().to_string(),
         status, user.to_string(), deleted ? "2026-01-02T00:00:00Z" : ""});
  };
  // Three live investments that are not active, then an active one that is deleted: none of these
  // may block the delete.
  for (const char* status : {"draft", "closed", "cancelled"}) investment(status, false);
  investment("active", true);
  // The id is kept so that this one blocking row can be closed later.
  const std::string active = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO investments (id, tenant_id, investor_id, investment_number, principal_amount, "
      "start_date, status, created_by) VALUES ($1, $2, $3, 'IVT-A', '100', '2026-01-01', "
      "'active', $4)",
      {active, tenant.to_string(), id, user.to_string()});
  EXPECT_EQ(failed("investor_delete", {{"id", id}, {"version", 0}}),
            error("CONFLICT", kInvestorGeneric));
  // Closing the row must come before the version check below: both refusals carry the same error,
  // so an active investment would hide which rule answered.
  exec("UPDATE investments SET status = 'closed' WHERE id = $1", {active});

  EXPECT_EQ(failed("investor_delete", {{"id", id}, {"version", 3}}),
            error("CONFLICT", kInvestorGeneric));
  EXPECT_EQ(failed("investor_delete", {{"id", "abc"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // What an upload took is gone from the outbox: the delete goes on the version before it.
  exec("DELETE FROM sync_outbox");
  EXPECT_EQ(ok("investor_delete", {{"id", id}, {"version", 0}}), nullptr);
  // The outbox holds base version 0 although the row itself moves to version 1, as the next count
  // shows.
  EXPECT_EQ(outbox_of("investors", id), "delete@0");
  // The row stays in the table: a delete raises the version and puts one stamp in both deleted_at
  // and updated_at.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investors WHERE version = 1 AND deleted_at = "
                  "updated_at"),
            1);
  // Version 1 is the stored version now, so the deletion itself is what makes this NOT_FOUND and
  // not a conflict.
  EXPECT_EQ(failed("investor_delete", {{"id", id}, {"version", 1}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("investor_get", {{"id", id}}), error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(ok("investor_list"), json::array());
  // The investments keep naming the deleted investor.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investments WHERE investor_id = $1", {id}), 5);
}

TEST_F(InvestorCommandsTest, ListsShowInactiveInvestorsAndNeedTheirPermission) {
  const json a = new_investor("A");
  json req = investor_update_of(a);
  req["status"] = "inactive";
  ok("investor_update", {{"req", req}});
  new_investor("B");
  EXPECT_EQ(ok("investor_list").size(), 2u);
  // The id is read before the session: a bad one is refused even signed out.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("investor_get", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // With the cached profile gone there is no session, which is reported as INTERNAL, not as a
  // missing permission.
  EXPECT_EQ(failed("investor_list"), error("INTERNAL", "No active session found"));
  sign_in();
  grant({"investor:read"});
  // The read code does not cover listing; the message names the code that was needed.
  EXPECT_EQ(failed("investor_list"), error("FORBIDDEN", "unauthorized: investor:list"));
  EXPECT_EQ(failed("investor_create", {{"req", {{"name", "X"}, {"investorType", "company"}}}}),
            error("FORBIDDEN", "unauthorized: investor:create"));
}

}  // namespace
}  // namespace ferrovane::testing
