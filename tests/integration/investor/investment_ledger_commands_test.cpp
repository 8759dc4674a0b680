// The investment ledger commands through the real engine: manual entries
// with their texts and versions, the entries other writers made refused to
// the manual commands, and the ledger list with money in and out, the
// running balance of each investor and the reference texts.
#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Runs manual ledger entries, payouts and the ledger list against one investor and one draft
// investment, which SetUp makes anew for each test. entry_req builds a create request, add sends
// it, and entry_update_of turns an answered entry back into an update request, so a change starts
// from stored values and their version. Tests that need booked principal pass a draft through
// activated first. Refusals are compared as whole error bodies, and row counts show that refused
// creates wrote nothing. Rows that stand for the accrual run's work are inserted with SQL.
class LedgerCommandsTest : public InvestorCommands {
 protected:
  void SetUp() override {
    InvestorCommands::SetUp();
    investor = new_investor("Amina Capital");
    // The investor has to exist first, because draft_for reads its id. The draft is left inactive
    // so that a test can check a status refusal before it activates.
    investment = draft_for(investor, "1000");
  }
  // The start date also decides where the principal stands in the ledger list, since activation
  // dates the principal entry with it. The list test passes different dates for that reason.
  json draft_for(const json& who, const std::string& principal,
                 const std::string& start = "2026-01-01") {
    return ok(
        "investment_create",
        {{"req",
          {{"investorId", who["id"]}, {"principalAmount", principal}, {"startDate", start}}}});
  }
  // Sends the version the draft was answered with, so the draft must not have been changed in
  // between. The passed json is not touched: the status and version after activation are only in
  // the returned value.
  json activated(const json& draft) {
    return ok("investment_activate",
              {{"req", {{"id", draft["id"]}, {"version", draft["version"]}}}});
  }
  // A null `of` means the fixture's own investment. The keys in `extra` are applied last and
  // replace the defaults, so {"entryDate", ""} sends an empty date instead of 2026-03-01.
  json entry_req(const std::string& type, const std::string& amount, json extra = json::object(),
                 const json* of = nullptr) const {
    // In this const method both arms are const json, and a const lookup does not add a missing
    // key, so the json passed as `of` must already have an id.
    json req{{"investmentId", (of ? *of : investment)["id"]},
             {"entryType", type},
             {"entryDate", "2026-03-01"},
             {"amount", amount}};
    for (auto& [k, v] : extra.items()) req[k] = v;
    return req;
  }
  json add(const json& req) { return ok("investment_ledger_create", {{"req", req}}); }
  // Works on a copy and takes out the author and time stamps, while id, version and investmentId
  // stay for the update to check. No nulls need dropping, because an entry leaves out the optional
  // fields it does not have.
  static json entry_update_of(const json& entry) {
    json req = entry;
    for (const char* key : {"createdBy", "createdAt", "updatedAt"}) req.erase(key);
    return req;
  }

  json investor;
  // Still the draft's answer after activated() has run on it. Its id stays good for new entries,
  // but its status and version are then out of date.
  json investment;
};

TEST_F(LedgerCommandsTest, ManualEntriesKeepTheirTextsAndRules) {
  // Every type, on a draft investment too; a negative accrual is kept.
  for (const char* type : {"principal_in", "accrual", "payout", "offset", "credit", "adjustment"})
    EXPECT_EQ(add(entry_req(type, "10"))["entryType"], type);
  const json negative = add(entry_req("accrual", "-250"));
  EXPECT_EQ(negative["amount"], "-250.0000");
  // Only the keys an entry has.
  json keys = json::array();
  // The json object hands out its keys sorted, so this compares which keys are present and not the
  // order in which the answer wrote them.
  for (auto& [k, v] : negative.items()) keys.push_back(k);
  EXPECT_EQ(keys, json({"amount", "createdAt", "createdBy", "entryDate", "entryType", "id",
                        "investmentId", "updatedAt", "version"}));
  // An empty settlement method counts as none given and leaves no key, whereas an unknown word
  // such as "bank" is refused below.
  EXPECT_FALSE(
      add(entry_req("credit", "5", {{"settlementMethod", ""}})).contains("settlementMethod"));
  // The period's ends are not compared with each other: a period ending on 1 March and starting on
  // 31 March is stored as sent.
  const json reversed = add(
      entry_req("adjustment", "1", {{"periodStart", "2024-03-31"}, {"periodEnd", "2024-03-01"}}));
  EXPECT_EQ(reversed["periodStart"], "2024-03-31");

  const std::string prefix = "validation error: ";
  struct Case {
    const char* what;
    json req;
    json answer;
  };
  // Each row breaks one rule, so the expected answer does not hang on the order of the checks.
  // 0.00004 is refused as zero because amounts keep four places, where it becomes 0.0000. The
  // reference in the last row has a fresh id that names no plan, so its type alone brings the
  // refusal.
  const std::vector<Case> cases = {
      {"zero", entry_req("accrual", "0"),
       error("VALIDATION", prefix + "validation failed: amount must be non-zero")},
      {"below a stored place", entry_req("accrual", "0.00004"),
       error("VALIDATION", prefix + "validation failed: amount must be non-zero")},
      {"type in capitals", entry_req("Accrual", "1"),
       error("VALIDATION", prefix + "unknown ledger entry type: Accrual")},
      {"no type", entry_req("", "1"), error("VALIDATION", prefix + "unknown ledger entry type: ")},
      {"bank", entry_req("payout", "1", {{"settlementMethod", "bank"}}),
       error("VALIDATION", prefix + "unknown settlement method: bank")},
      {"a time after the date", entry_req("accrual", "1", {{"entryDate", "2024-01-05T10:00:00"}}),
       error("VALIDATION", prefix + "InvestmentLedgerEntry.entry_date: trailing input")},
      {"no date", entry_req("accrual", "1", {{"entryDate", ""}}),
       error("VALIDATION", prefix + "InvestmentLedgerEntry.entry_date: premature end of input")},
      {"a slash in the period end", entry_req("accrual", "1", {{"periodEnd", "2024/01/31"}}),
       error("VALIDATION",
             prefix + "InvestmentLedgerEntry.period_end: input contains invalid characters")},
      {"no such investment",
       entry_req("accrual", "1", {{"investmentId", Uuid::now_v7().to_string()}}),
       error("VALIDATION",
             "A related record is missing. Refresh the data and select an available option.")},
      {"a reference the system writes",
       entry_req(
           "accrual", "1",
           {{"referenceType", "investment_plan"}, {"referenceId", Uuid::now_v7().to_string()}}),
       error("VALIDATION", prefix + "reference type investment_plan is kept for the entries "
                                    "activation, payouts and accruals write")},
  };
  // Taken after the accepted entries above, so an equal count after the loop means that no refused
  // create left a row.
  const auto before = count("SELECT COUNT(*) AS n FROM investment_ledger_entries");
  for (const auto& c : cases)
    EXPECT_EQ(failed("investment_ledger_create", {{"req", c.req}}), c.answer) << c.what;
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries"), before);
  // Comes last because the right to create is gone from here on.
  grant({"investment_ledger:read"});
  // Both the type and the amount are bad here, yet the answer is about the permission: it is
  // checked before the content of the request.
  EXPECT_EQ(failed("investment_ledger_create", {{"req", entry_req("Accrual", "0")}}),
            error("FORBIDDEN", "unauthorized: investment_ledger:create"));
}

TEST_F(LedgerCommandsTest, UpdatesAndDeletesFollowTheVersion) {
  const json entry =
      add(entry_req("adjustment", "40", {{"notes", "found"}, {"referenceType", "manual"}}));
  json req = entry_update_of(entry);
  // An update replaces the whole entry, so a text left out of the request is cleared rather than
  // kept.
  req.erase("notes");
  req["amount"] = "45";
  const json updated = ok("investment_ledger_update", {{"req", req}});
  EXPECT_EQ(updated["version"], 1);
  EXPECT_EQ(updated["amount"], "45.0000");
  EXPECT_FALSE(updated.contains("notes"));
  EXPECT_EQ(ok("investment_ledger_get", {{"id", entry["id"]}}), updated);
  // The same request again still carries version 0, while the first update has raised the stored
  // entry to 1.
  EXPECT_EQ(failed("investment_ledger_update", {{"req", req}}),
            error("CONFLICT", kInvestorGeneric));

  json ghost = req;
  ghost["id"] = Uuid::now_v7().to_string();
  // The unknown type would be refused on its own. Getting NOT_FOUND shows that the entry is looked
  // up before its new values are judged.
  ghost["entryType"] = "nonsense";
  EXPECT_EQ(failed("investment_ledger_update", {{"req", ghost}}),
            error("NOT_FOUND", kInvestorGeneric));
  // Built from the updated entry, so the version is current, and the target investment exists.
  // That leaves the change of investment as the one reason to refuse.
  json moved = entry_update_of(updated);
  moved["investmentId"] = draft_for(investor, "5")["id"];
  EXPECT_EQ(failed("investment_ledger_update", {{"req", moved}}),
            error("VALIDATION",
                  "validation error: an entry stays with its investment: "
                  "investmentId cannot change"));

  // Deleting follows the version as well: 0 is stale after the update, and 1 is the one that goes
  // through.
  EXPECT_EQ(failed("investment_ledger_delete", {{"id", entry["id"]}, {"version", 0}}),
            error("CONFLICT", kInvestorGeneric));
  EXPECT_TRUE(ok("investment_ledger_delete", {{"id", entry["id"]}, {"version", 1}}).is_null());
  EXPECT_EQ(failed("investment_ledger_delete", {{"id", entry["id"]}, {"version", 2}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("investment_ledger_get", {{"id", entry["id"]}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("investment_ledger_delete", {{"id", "abc"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("investment_ledger_get", {{"id", "12345"}}),
            error("INVALID_ID", "Invalid identifier: 12345"));
  // Three writes were accepted, the create, the update and the delete, and there are three audit
  // rows. The refused updates and deletes in between added none.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_type = "
                  "'investment_ledger_entry' AND resource_id = $1",
                  {entry["id"]}),
            3);
}

TEST_F(LedgerCommandsTest, EntriesOfActivationPayoutsAndAccrualsAreNotManual) {
  const json active = activated(investment);
  const json payout =
      ok("investment_payout_create",
         {{"req", {{"investmentId", active["id"]}, {"amount", "30"}, {"date", "2026-02-01"}}}});
  // Only one investment has been activated, so there is a single principal entry to find by its
  // type.
  const std::string principal_id =
      pool_->fetch_one("SELECT id FROM investment_ledger_entries WHERE entry_type = 'principal_in'")
          .text("id");
  // Stands in for a row of the accrual run; the reference type investment_pool_period marks it as
  // one. It is the only accrual in the table, which lets the next query find it by type.
  exec(
      "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
      "entry_date, amount, reference_type, reference_id, created_by, created_at, updated_at) "
      "VALUES ($1, $2, $3, 'accrual', '2026-01-31', '5', 'investment_pool_period', $4, $5, "
      "'2026-02-01T00:00:00Z', '2026-02-01T00:00:00Z')",
      {Uuid::now_v7().to_string(), tenant.to_string(), active["id"], Uuid::now_v7().to_string(),
       user.to_string()});
  const std::string accrual_id =
      pool_->fetch_one("SELECT id FROM investment_ledger_entries WHERE entry_type = 'accrual'")
          .text("id");
  const json refusal = error("VALIDATION",
                             "validation error: entries written by activation, payouts and "
                             "accruals cannot be changed by hand");
  for (const std::string& id :
       {principal_id, payout["ledgerEntry"]["id"].get<std::string>(), accrual_id}) {
    // The request repeats the stored values and version and changes nothing but the notes, so the
    // refusal comes from who wrote the entry, even for an edit that leaves the money alone.
    const json stored = ok("investment_ledger_get", {{"id", id}});
    json req = entry_update_of(stored);
    req["notes"] = "edited";
    EXPECT_EQ(failed("investment_ledger_update", {{"req", req}}), refusal) << id;
    EXPECT_EQ(failed("investment_ledger_delete", {{"id", id}, {"version", 0}}), refusal) << id;
  }
}

// The accrual run finds a plan's accruals by the id they name, whatever
// their type: a hand-made entry naming a plan, with no reference type, would
// stand for months never accrued and keep the plan from being deleted.
TEST_F(LedgerCommandsTest, AManualEntryNamingAPlanIsRefused) {
  const json active = activated(investment);
  const json plan = ok("investment_plan_create", {{"req",
                                                   {{"investmentId", active["id"]},
                                                    {"displayName", "Monthly"},
                                                    {"method", "fixed_amount"},
                                                    {"fixedAmount", "10"},
                                                    {"period", "monthly"},
                                                    {"scope", "company"},
                                                    {"targetAmount", "0"},
                                                    {"startDate", "2026-01-01"}}}});
  const json refusal =
      error("VALIDATION", "validation error: reference id " + plan["id"].get<std::string>() +
                              " names an investment plan or pool, whose entries the accrual run "
                              "writes");
  // No reference type is sent, so the check on reserved types has nothing to catch and the id
  // itself must be recognised as a plan's. The period would cover five months, January to May, of
  // a plan that starts in January.
  const json naming = entry_req(
      "accrual", "50",
      {{"periodStart", "2026-01-01"}, {"periodEnd", "2026-05-31"}, {"referenceId", plan["id"]}},
      &active);
  const auto before = count("SELECT COUNT(*) AS n FROM investment_ledger_entries");
  EXPECT_EQ(failed("investment_ledger_create", {{"req", naming}}), refusal);
  // Nor may a manual entry be changed to name it.
  const json manual = add(entry_req("adjustment", "5", json::object(), &active));
  json req = entry_update_of(manual);
  req["referenceId"] = plan["id"];
  EXPECT_EQ(failed("investment_ledger_update", {{"req", req}}), refusal);
  // The one extra row is the plain adjustment; the refused create added nothing.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries"), before + 1);
  // Another id is a free reference.
  req["referenceId"] = Uuid::now_v7().to_string();
  // The version in the request is still good, because the refused update before it did not raise
  // the stored one.
  EXPECT_EQ(ok("investment_ledger_update", {{"req", req}})["referenceId"], req["referenceId"]);
}

// A payout is checked for the investment's status, then its amount, then
// its date, whose refusal names the field and the date parser's reason.
TEST_F(LedgerCommandsTest, PayoutChecksStatusThenAmountThenDate) {
  const auto payout = [&](const json& of, const char* amount, const char* date) {
    return failed("investment_payout_create",
                  {{"req", {{"investmentId", of["id"]}, {"amount", amount}, {"date", date}}}});
  };
  const std::string prefix = "validation error: ";
  // Status, amount and date are all wrong here, and the status is what gets answered. With the
  // investment active, the same amount and date are answered for the amount.
  EXPECT_EQ(payout(investment, "0", "2026-13-01"),
            error("VALIDATION", prefix + "Payouts can only be created for active investments"));
  const json active = activated(investment);
  EXPECT_EQ(payout(active, "0", "2026-13-01"),
            error("VALIDATION", prefix + "Payout amount must be positive"));
  // The amount is now valid, which leaves the date. 2026-02-30 has the right shape but is no day
  // of the calendar, so it is reported as out of range and not as bad characters.
  for (const auto& [date, reason] :
       {std::pair{"2026-02-01T10:00:00", "trailing input"},
        std::pair{"2026/02/01", "input contains invalid characters"},
        std::pair{"2026-02-30", "input is out of range"}, std::pair{"", "premature end of input"}})
    EXPECT_EQ(payout(active, "30", date),
              error("VALIDATION", prefix + "CreatePayoutRequest.date: " + reason))
        << date;
  // Counted by type, because activation has already written a principal entry.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE entry_type = "
                  "'payout'"),
            0);
}

TEST_F(LedgerCommandsTest, TheListSplitsMoneyAndRunsOneBalancePerInvestor) {
  EXPECT_EQ(ok("investment_ledger_list"), json::array());
  // One investor, two investments: the balance runs across both.
  const json first = activated(investment);  // principal 1000 on 2026-01-01
  const json second = activated(draft_for(investor, "1", "2026-01-02"));
  const json other = new_investor("Bilal Traders");
  activated(draft_for(other, "500", "2026-01-03"));
  // Shares its date with the second investment's principal and is expected after it: entries of
  // one day are listed in the order they were made.
  add(entry_req("adjustment", "-1", {{"entryDate", "2026-01-02"}}, &second));
  add(entry_req("accrual", "50", {{"entryDate", "2026-01-05"}}, &second));
  const json payout =
      ok("investment_payout_create",
         {{"req", {{"investmentId", first["id"]}, {"amount", "30"}, {"date", "2026-01-06"}}}});
  // With no investment named, this entry and the next ones go to the fixture's own, which is the
  // one activated as `first`.
  add(entry_req("adjustment", "-20",
                {{"entryDate", "2026-01-07"},
                 {"referenceType", "manual"},
                 {"referenceId", "8f14e45f-ceea-467f-a0e6-8b1c2c3d4e5f"}}));
  add(entry_req("adjustment", "20", {{"entryDate", "2026-01-08"}, {"referenceType", "manual"}}));
  add(entry_req("credit", "7", {{"entryDate", "2026-01-09"}}));
  add(entry_req("offset", "2", {{"entryDate", "2026-01-09"}}));
  const json plan = ok("investment_plan_create", {{"req",
                                                   {{"investmentId", first["id"]},
                                                    {"displayName", "Growth"},
                                                    {"method", "fixed_amount"},
                                                    {"period", "monthly"},
                                                    {"scope", "company"},
                                                    {"fixedAmount", "3"},
                                                    {"targetAmount", "0"},
                                                    {"startDate", "2026-01-01"}}}});
  // Both rows are dated in April for a period in March, and the list must name them by the period.
  // The plan's row also shows the plan's display name; the pool period id matches nothing stored,
  // so that row shows the month alone.
  for (const auto& [ref_type, ref_id] :
       {std::pair<std::string, std::string>{"investment_plan", plan["id"]},
        std::pair<std::string, std::string>{"investment_pool_period", Uuid::now_v7().to_string()}})
    exec(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
        "entry_date, period_start, period_end, amount, reference_type, reference_id, created_by, "
        "created_at, updated_at) VALUES ($1, $2, $3, 'accrual', '2026-04-01', '2026-03-01', "
        "'2026-03-31', '3', $4, $5, $6, '2026-04-01T00:00:00Z', '2026-04-01T00:00:00Z')",
        {Uuid::now_v7().to_string(), tenant.to_string(), first["id"], ref_type, ref_id,
         user.to_string()});

  const json lines = ok("investment_ledger_list");
  struct Line {
    std::string reference, in, out, balance, investor;
  };
  const std::string amina = investor["id"], bilal = other["id"];
  // Amounts out are written without a sign, and the balance goes on per investor: 1000 + 1 - 1 =
  // 1000 for Amina, then Bilal's 500 stands apart, and Amina continues with 1000 + 50 = 1050 and
  // 1050 - 30 = 1020. A credit adds and an offset takes away: 1020 + 7 - 2 = 1025. A manual
  // reference shows the first eight characters of its id.
  const std::vector<Line> expected = {
      {"Principal Received", "1000.0000", "0.0000", "1000.0000", amina},
      {"Principal Received", "1.0000", "0.0000", "1001.0000", amina},
      {"adjustment", "0.0000", "1.0000", "1000.0000", amina},
      {"Principal Received", "500.0000", "0.0000", "500.0000", bilal},
      {"Jan 2026", "50.0000", "0.0000", "1050.0000", amina},  // no period: its entry date
      {payout["ledgerEntry"]["id"].get<std::string>(), "0.0000", "30.0000", "1020.0000", amina},
      {"manual:8f14e45f", "0.0000", "20.0000", "1000.0000", amina},
      {"manual", "20.0000", "0.0000", "1020.0000", amina},
      {"credit", "7.0000", "0.0000", "1027.0000", amina},
      {"offset", "0.0000", "2.0000", "1025.0000", amina},
      {"Growth \u00b7 Mar 2026", "3.0000", "0.0000", "1028.0000", amina},
      {"Mar 2026", "3.0000", "0.0000", "1031.0000", amina},
  };
  // Stops the test on a wrong count, since the loop below indexes the answer by the expected rows.
  ASSERT_EQ(lines.size(), expected.size()) << lines.dump(1);
  // The payout's reference is its transaction's number.
  const std::string tx_number =
      pool_
          ->fetch_one("SELECT tx_number FROM transactions WHERE id = $1",
                      {persistence::db::Value::text(payout["financeTransactionId"])})
          .text("tx_number");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    const json& l = lines[i];
    // Row 5 is the payout, compared with the transaction number read above; the entry id in its
    // expected row is not used.
    EXPECT_EQ(l["reference"], i == 5 ? tx_number : e.reference) << i;
    EXPECT_EQ(l["amountIn"], e.in) << i;
    EXPECT_EQ(l["amountOut"], e.out) << i;
    EXPECT_EQ(l["balanceAfter"], e.balance) << i;
    EXPECT_EQ(l["investorId"], e.investor) << i;
  }
  json keys = json::array();
  for (auto& [k, v] : lines[2].items()) keys.push_back(k);
  // Unlike a single entry, a list line keeps the keys of absent fields. This adjustment has no
  // notes and no reference, yet those keys are there, with null for the reference type.
  EXPECT_EQ(keys, json({"amountIn", "amountOut", "balanceAfter", "entryType", "id", "investmentId",
                        "investorId", "investorName", "notes", "occurredAt", "reference",
                        "referenceId", "referenceType", "tenantId", "version"}));
  EXPECT_EQ(lines[2]["referenceType"], nullptr);
  EXPECT_EQ(lines[0]["investorName"], "Amina Capital");
  // The principal entry carries the investment's start date, not the day on which it was
  // activated.
  EXPECT_EQ(lines[0]["occurredAt"], "2026-01-01");
}

}  // namespace
}  // namespace ferrovane::testing
