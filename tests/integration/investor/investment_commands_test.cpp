// The investment commands through the real engine: drafts with their drawn
// numbers, the rules of the amounts, dates and equity fields, what an update
// may change in each status, the status moves and the delete of drafts, and
// the list written from the rows' cells against the same investments read one
// by one.
#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

class InvestmentCommandsTest : public InvestorCommands {
 protected:
  void SetUp() override {
    InvestorCommands::SetUp();
    investor = new_investor("Amina Capital");
  }
  json record_draft(json extra = json::object()) {
    json req{{"investorId", investor["id"]},
             {"investmentKind", "loan"},
             {"principalAmount", "5000"},
             {"startDate", "2026-01-01"}};
    for (auto& [k, v] : extra.items()) req[k] = v;
    return ok("investment_create", {{"req", req}});
  }
  static json update_of(const json& i) {
    json req{{"id", i["id"]},
             {"investorId", i["investorId"]},
             {"investmentKind", i["investmentKind"]},
             {"principalAmount", i["principalAmount"]},
             {"startDate", i["startDate"]},
             {"version", i["version"]}};
    for (const char* key : {"endDate", "notes", "equityHolderId", "shareClassId", "shares"})
      if (!i[key].is_null()) req[key] = i[key];
    return req;
  }
  json move(const std::string& command, const json& i) {
    return ok(command, {{"req", {{"id", i["id"]}, {"version", i["version"]}}}});
  }
  json investor;
};

TEST_F(InvestmentCommandsTest, DraftsDrawNumbersAndKeepTheirRules) {
  const json draft = record_draft();
  EXPECT_EQ(draft["investmentNumber"], drawn("INVT", 1));
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["version"], 0);
  EXPECT_EQ(draft["investmentKind"], "loan");
  EXPECT_EQ(draft["principalAmount"], "5000.0000");
  EXPECT_EQ(draft["investorName"], "Amina Capital");
  EXPECT_TRUE(draft["endDate"].is_null());
  EXPECT_TRUE(draft["shares"].is_null());
  EXPECT_EQ(ok("investment_get", {{"id", draft["id"]}}), draft);
  EXPECT_EQ(record_draft({{"investmentKind", "Loan"}})["investmentKind"], "equity");

  const json holder = new_holder("Amina");
  const json ordinary = new_share_class("Ordinary");
  struct Refused {
    json extra;
    json answer;
  };
  const auto invalid = [](const std::string& rule) {
    return error("VALIDATION", "validation error: validation failed: " + rule);
  };
  const std::vector<Refused> refused{
      {{{"principalAmount", "0"}}, invalid("principal_amount must be greater than zero")},
      {{{"principalAmount", "0.00004"}}, invalid("principal_amount must be greater than zero")},
      {{{"endDate", "2025-12-31"}}, invalid("end_date must be on or after start_date")},
      {{{"equityHolderId", holder["id"]}, {"shareClassId", ordinary["id"]}, {"shares", "0"}},
       invalid("shares must be greater than zero")},
      {{{"equityHolderId", holder["id"]}, {"shares", "10"}},
       invalid("equity_holder_id, share_class_id and shares must be given together")},
      {{{"investorId", Uuid::new_v4().to_string()}},
       error("VALIDATION",
             "A related record is missing. Refresh the data and select an available option.")},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.extra.dump());
    json req{{"investorId", investor["id"]}, {"principalAmount", "1"}, {"startDate", "2026-01-01"}};
    for (auto& [k, v] : r.extra.items()) req[k] = v;
    EXPECT_EQ(failed("investment_create", {{"req", req}}), r.answer);
  }
  const json bad_date = failed(
      "investment_create",
      {{"req",
        {{"investorId", investor["id"]}, {"principalAmount", "1"}, {"startDate", "2026-13-01"}}}});
  EXPECT_EQ(
      bad_date["message"].get<std::string>().rfind("validation error: Investment.start_date: ", 0),
      0u)
      << bad_date.dump();
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investments"), 2);
  // Refused creates gave their numbers back.
  EXPECT_EQ(record_draft({{"equityHolderId", holder["id"]},
                          {"shareClassId", ordinary["id"]},
                          {"shares", "10"}})["investmentNumber"],
            drawn("INVT", 3));
}

TEST_F(InvestmentCommandsTest, UpdatesFollowTheStoredStatus) {
  const json draft = record_draft({{"notes", "first"}});
  const json other = new_investor("Bilal");
  // A draft takes every field; left-out texts are cleared; the new investor's name is answered.
  json req = update_of(draft);
  req["investorId"] = other["id"];
  req["principalAmount"] = "7000";
  req.erase("notes");
  const json u = ok("investment_update", {{"req", req}});
  EXPECT_EQ(u["version"], 1);
  EXPECT_EQ(u["investorName"], "Bilal");
  EXPECT_EQ(u["principalAmount"], "7000.0000");
  EXPECT_TRUE(u["notes"].is_null());
  EXPECT_EQ(u["investmentNumber"], draft["investmentNumber"]);
  EXPECT_EQ(ok("investment_get", {{"id", draft["id"]}}), u);

  // Active: only the end date, notes and equity fields change; the rest is kept.
  exec("UPDATE investments SET status = 'active' WHERE id = $1", {draft["id"].get<std::string>()});
  json active = ok("investment_get", {{"id", draft["id"]}});
  json change = update_of(active);
  change["principalAmount"] = "1";
  change["startDate"] = "2027-01-01";
  change["endDate"] = "2028-01-01";
  change["notes"] = "renewed";
  const json kept = ok("investment_update", {{"req", change}});
  EXPECT_EQ(kept["principalAmount"], "7000.0000");
  EXPECT_EQ(kept["startDate"], "2026-01-01");
  EXPECT_EQ(kept["endDate"], "2028-01-01");
  EXPECT_EQ(kept["notes"], "renewed");
  EXPECT_EQ(kept["status"], "active");
  EXPECT_EQ(kept["investorName"], "Bilal");
  json stale = update_of(kept);
  stale["version"] = 0;
  EXPECT_EQ(failed("investment_update", {{"req", stale}}), error("CONFLICT", kInvestorGeneric));

  const json closed = move("investment_close", kept);
  EXPECT_EQ(closed["status"], "closed");
  EXPECT_EQ(
      failed("investment_update", {{"req", update_of(closed)}}),
      error("VALIDATION", "validation error: cannot update a closed or cancelled investment"));
  json missing = update_of(closed);
  missing["id"] = Uuid::new_v4().to_string();
  EXPECT_EQ(failed("investment_update", {{"req", missing}}), error("NOT_FOUND", kInvestorGeneric));
}

// The list writes its records from the stored cells; each must be the record
// the per-id read answers, in every stored form the list can meet: amounts
// stored as whole numbers, floats and texts, absent and present optional
// fields, a text needing escapes, a soft-deleted investor, and a row in a
// form the cells are not taken in (written through its record).
TEST_F(InvestmentCommandsTest, ListAnswersTheRecordsTheReadsAnswer) {
  const json holder = new_holder("Amina");
  const json ordinary = new_share_class("Ordinary");
  std::vector<json> made{
      record_draft(),
      record_draft({{"principalAmount", "1234.5678"},
                    {"endDate", "2027-06-30"},
                    {"notes", "line \"one\"\n\u0627\u0631\u062f\u0648"}}),
      record_draft({{"investmentKind", "equity"},
                    {"equityHolderId", holder["id"]},
                    {"shareClassId", ordinary["id"]},
                    {"shares", "12.5"}}),
      record_draft({{"principalAmount", "0.0001"}}),
  };
  const auto id_of = [&](std::size_t i) { return made[i]["id"].get<std::string>(); };
  exec("UPDATE investments SET status = 'active', principal_amount = '99.5' WHERE id = $1",
       {id_of(1)});
  exec("UPDATE investments SET principal_amount = 7 WHERE id = $1", {id_of(3)});
  // A date stored with a time: a form the cells are not taken in.
  exec("UPDATE investments SET start_date = '2026-01-01 00:00:00' WHERE id = $1", {id_of(0)});
  // An investor soft-deleted since: still named.
  exec("UPDATE investors SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1",
       {investor["id"].get<std::string>()});

  json expected = json::array();
  for (const auto& m : made) expected.push_back(ok("investment_get", {{"id", m["id"]}}));
  std::sort(expected.begin(), expected.end(), [](const json& a, const json& b) {
    return a["investmentNumber"].get<std::string>() < b["investmentNumber"].get<std::string>();
  });
  EXPECT_EQ(ok("investment_list"), expected);
  // And byte for byte: key order, nulls, escapes and four places as the record writes them.
  std::string text = "[";
  for (const auto& e : expected) {
    if (text.size() > 1) text += ',';
    text += call("investment_get", {{"id", e["id"]}}).json_text;
  }
  text += ']';
  EXPECT_EQ(call("investment_list").json_text, text);
  EXPECT_NE(text.find(R"("notes":"line \"one\"\n)"), std::string::npos);
  EXPECT_EQ(expected[0]["startDate"], "2026-01-01 00:00:00");
  EXPECT_EQ(expected[1]["principalAmount"], "99.5000");
  EXPECT_EQ(expected[2]["shares"], "12.5000");
  EXPECT_EQ(expected[3]["principalAmount"], "7.0000");
  EXPECT_EQ(expected[3]["investorName"], "Amina Capital");
}

TEST_F(InvestmentCommandsTest, StatusMovesAndDeletes) {
  struct Move {
    std::string from;
    std::string command;
    std::string to;  // "" : refused
  };
  const std::vector<Move> moves{
      {"draft", "investment_close", ""},        {"draft", "investment_cancel", "cancelled"},
      {"active", "investment_close", "closed"}, {"active", "investment_cancel", "cancelled"},
      {"closed", "investment_cancel", ""},      {"cancelled", "investment_close", ""},
      {"cancelled", "investment_cancel", ""},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.from + " " + m.command);
    const json i = record_draft();
    exec("UPDATE investments SET status = $1 WHERE id = $2", {m.from, i["id"].get<std::string>()});
    const auto answer = call(m.command, {{"req", {{"id", i["id"]}, {"version", i["version"]}}}});
    const json body = json::parse(answer.json_text);
    if (m.to.empty()) {
      const std::string target = m.command == "investment_close" ? "closed" : "cancelled";
      EXPECT_EQ(body,
                error("VALIDATION", "invalid status transition: invalid status transition from " +
                                        m.from + " to " + target));
    } else {
      EXPECT_EQ(body["status"], m.to);
      EXPECT_EQ(body["version"], 1);
    }
  }
  const json fresh = record_draft();
  EXPECT_EQ(failed("investment_cancel", {{"req", {{"id", fresh["id"]}, {"version", 3}}}}),
            error("CONFLICT", kInvestorGeneric));

  // Only drafts are deleted; a deleted one is gone.
  const json active = record_draft();
  exec("UPDATE investments SET status = 'active' WHERE id = $1", {active["id"].get<std::string>()});
  EXPECT_EQ(failed("investment_delete", {{"id", active["id"]}, {"version", 0}}),
            error("VALIDATION", "validation error: only draft investments can be deleted"));
  EXPECT_EQ(failed("investment_delete", {{"id", "abc"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  exec("DELETE FROM sync_outbox");
  EXPECT_EQ(ok("investment_delete", {{"id", fresh["id"]}, {"version", 0}}), nullptr);
  EXPECT_EQ(outbox_of("investments", fresh["id"]), "delete@0");
  EXPECT_EQ(failed("investment_get", {{"id", fresh["id"]}}), error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("investment_delete", {{"id", fresh["id"]}, {"version", 1}}),
            error("NOT_FOUND", kInvestorGeneric));
  for (const auto& i : ok("investment_list")) EXPECT_NE(i["id"], fresh["id"]);
  // An active investment keeps its investor from being deleted.
  EXPECT_EQ(failed("investor_delete", {{"id", investor["id"]}, {"version", 0}}),
            error("CONFLICT", kInvestorGeneric));
  grant({"investment:read"});
  EXPECT_EQ(failed("investment_list"), error("FORBIDDEN", "unauthorized: investment:list"));
}

// A draft keeps its investor from nothing, and an investor deleted meanwhile
// is not invested with: his draft's activation, and an investment recorded
// for him in one step, are refused as not found, nothing booked and the
// draft left a draft.
TEST_F(InvestmentCommandsTest, ADeletedInvestorIsNotInvestedWith) {
  const json draft = record_draft();
  ok("investor_delete", {{"id", investor["id"]}, {"version", 0}});
  EXPECT_EQ(failed("investment_activate",
                   {{"req", {{"id", draft["id"]}, {"version", draft["version"]}}}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("investment_record", {{"req",
                                          {{"investorId", investor["id"]},
                                           {"principalAmount", "750"},
                                           {"startDate", "2026-04-01"}}}})["code"],
            "NOT_FOUND");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investments"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investments WHERE status = 'draft'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
}

}  // namespace
}  // namespace ferrovane::testing
