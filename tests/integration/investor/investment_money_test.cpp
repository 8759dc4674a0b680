// Activation and payouts through the real engine: the three writes of an
// activation and their amounts, the payout's balance rule at its boundary,
// and two payouts at once that together would overdraw the balance.
#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Every test gets one investor of its own and works through command names, reading the tables
// directly only to check what a command wrote. The order inside a test matters: later checks rely
// on the versions, balances and row counts that earlier steps left behind.
class InvestmentMoneyTest : public InvestorCommands {
 protected:
  void SetUp() override {
    // The base set-up comes first because new_investor is a fixture helper and sends its work
    // through what the fixture prepares.
    InvestorCommands::SetUp();
    investor = new_investor("Amina Capital");
  }
  // Creates an investment and leaves it a draft. Keys in `extra` are assigned after the defaults,
  // so they add to them or replace them. The principal stays a string, so a decimal such as 2500.5
  // never passes through a binary float.
  json draft_of(const std::string& principal, json extra = json::object()) {
    json req{{"investorId", investor["id"]},
             {"principalAmount", principal},
             {"startDate", "2026-02-01"}};
    for (auto& [k, v] : extra.items()) req[k] = v;
    return ok("investment_create", {{"req", req}});
  }
  // The version is read from the JSON passed in, so the caller must hand over the latest answer
  // for that investment. The returned JSON carries the raised version.
  json activate(const json& i) {
    return ok("investment_activate", {{"req", {{"id", i["id"]}, {"version", i["version"]}}}});
  }
  json investor;
};

TEST_F(InvestmentMoneyTest, ActivationBooksThePrincipalInThreePlaces) {
  const json holder = new_holder("Amina");
  const json ordinary = new_share_class("Ordinary");
  // The three equity keys make the activation draft a share issue as well. The later draft of 10
  // leaves them out, and the number of issues stays at 1.
  const json draft = draft_of(
      "2500.5",
      {{"equityHolderId", holder["id"]}, {"shareClassId", ordinary["id"]}, {"shares", "100"}});
  const json active = activate(draft);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["version"], 1);
  EXPECT_EQ(active["investmentNumber"], draft["investmentNumber"]);
  const std::string id = active["id"];

  // The money row is found through reference_id, which holds the investment's id. Its own id then
  // finds the allocation and the ledger entry, so the checks prove that the three rows are tied
  // together and not merely present.
  const auto money = pool_->fetch_one(
      "SELECT id, tx_type, status, party_type, party_id, amount, tx_date, reference_type FROM "
      "transactions WHERE reference_id = $1",
      {persistence::db::Value::text(id)});
  EXPECT_EQ(money.text("tx_type"), "in");
  EXPECT_EQ(money.text("status"), "posted");
  EXPECT_EQ(money.text("party_type"), "investor");
  EXPECT_EQ(money.text("party_id"), investor["id"]);
  EXPECT_EQ(money.text("tx_date"), "2026-02-01");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE transaction_id = $1 AND "
                  "applies_to_type = 'investment' AND applies_to_id = $2 AND amount = 2500.5",
                  {money.text("id"), id}),
            1);
  // The link runs both ways: the transaction refers to the investment, and the ledger entry refers
  // back to the transaction.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE investment_id = $1 "
                  "AND entry_type = 'principal_in' AND amount = 2500.5 AND reference_type = "
                  "'financial_transaction' AND reference_id = $2",
                  {id, money.text("id")}),
            1);
  // The money is posted at once, but the share issue is only drafted. Its note carries the
  // investment number drawn when the draft was created.
  const json issues = ok("equity_transaction_list");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0]["status"], "draft");
  EXPECT_EQ(issues[0]["toHolderId"], holder["id"]);
  EXPECT_EQ(issues[0]["shares"], "100.0000");
  EXPECT_EQ(issues[0]["notes"], "Equity issued on investment activation (" +
                                    draft["investmentNumber"].get<std::string>() + ")");
  // Exactly one audit row for each write, so a missing row and a doubled one both fail. This has
  // to run before the second activation below, which would raise the counts.
  for (const char* action : {"investment:activate", "investment_ledger:create",
                             "equity_transaction:create", "transaction:create"})
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = $1", {action}), 1)
        << action;

  // Activated once only; without the equity fields no issue is drafted.
  EXPECT_EQ(failed("investment_activate", {{"req", {{"id", id}, {"version", 1}}}}),
            error("VALIDATION",
                  "invalid status transition: invalid status transition from active to active"));
  activate(draft_of("10"));
  EXPECT_EQ(ok("equity_transaction_list").size(), 1u);
  // The same request was refused as VALIDATION a moment ago. With the approve right gone it is
  // refused as FORBIDDEN, so the right is checked before the status.
  grant({"investment:update"});
  EXPECT_EQ(failed("investment_activate", {{"req", {{"id", id}, {"version", 1}}}}),
            error("FORBIDDEN", "unauthorized: investment:approve"));
}

TEST_F(InvestmentMoneyTest, PayoutsStayWithinTheOutstandingBalance) {
  const json active = activate(draft_of("1000"));
  // Uses `call` rather than `ok`, because refused payouts are examined too. The method key is sent
  // only when one is given.
  const auto payout = [&](const std::string& amount, const std::string& method = "") {
    json req{{"investmentId", active["id"]}, {"amount", amount}, {"date", "2026-03-01"}};
    if (!method.empty()) req["method"] = method;
    return call("investment_payout_create", {{"req", req}});
  };
  // 1000 - 400 leaves 600, the balance that the refused amounts below are measured against. The
  // method sent as "credit" appears as "credit_balance" on the ledger entry but stays "credit" on
  // the transaction.
  const auto paid = payout("400", "credit");
  ASSERT_TRUE(paid.ok) << paid.json_text;
  const json result = json::parse(paid.json_text);
  EXPECT_EQ(result["ledgerEntry"]["entryType"], "payout");
  EXPECT_EQ(result["ledgerEntry"]["amount"], "400.0000");
  EXPECT_EQ(result["ledgerEntry"]["settlementMethod"], "credit_balance");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions WHERE id = $1 AND tx_type = 'out' AND "
                  "method = 'credit' AND status = 'posted'",
                  {result["financeTransactionId"].get<std::string>()}),
            1);

  struct Refused {
    std::string amount;
    std::string message;
  };
  // 600.0001 is one four-place step over the balance of 600. 0.00004 is above zero as written but
  // becomes 0.0000 at four places, so it gets the same answer as 0.
  const std::vector<Refused> refused{
      {"600.0001",
       "validation error: Payout amount 600.0001 exceeds the outstanding balance of "
       "600.0000"},
      {"0", "validation error: Payout amount must be positive"},
      {"0.00004", "validation error: Payout amount must be positive"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.amount);
    const auto answer = payout(r.amount);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text), error("VALIDATION", r.message));
  }
  // The balance exactly empties it.
  EXPECT_TRUE(payout("600").ok);
  // 1000 - 400 - 600 is 0, so even the smallest four-place amount is too much. The count of 2
  // shows that the refused attempts wrote no entry.
  EXPECT_FALSE(payout("0.0001").ok);
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE entry_type = 'payout'"), 2);
  // A draft pays nothing.
  const json draft = draft_of("50");
  // The amount of 1 is well below the principal of 50, so only the draft status can be the reason
  // for refusal.
  const auto from_draft =
      call("investment_payout_create",
           {{"req", {{"investmentId", draft["id"]}, {"amount", "1"}, {"date", "2026-03-01"}}}});
  EXPECT_EQ(
      json::parse(from_draft.json_text),
      error("VALIDATION", "validation error: Payouts can only be created for active investments"));
  // The ledger's right pays out; the investment's own does not.
  grant({"investment:update"});
  // The balance is already 0, so this amount would fail on that rule as well. The FORBIDDEN answer
  // shows that the right is checked first.
  EXPECT_EQ(json::parse(payout("1").json_text),
            error("FORBIDDEN", "unauthorized: investment_ledger:create"));
}

TEST_F(InvestmentMoneyTest, RecordingCreatesAndActivatesInOneStep) {
  const json holder = new_holder("Amina");
  const json ordinary = new_share_class("Ordinary");
  const json recorded = ok("investment_record", {{"req",
                                                  {{"investorId", investor["id"]},
                                                   {"principalAmount", "750"},
                                                   {"startDate", "2026-04-01"},
                                                   {"equityHolderId", holder["id"]},
                                                   {"shareClassId", ordinary["id"]},
                                                   {"shares", "75"}}}});
  EXPECT_EQ(recorded["investment"]["status"], "active");
  // One step ends at the same version as a separate create and activate.
  EXPECT_EQ(recorded["investment"]["version"], 1);
  EXPECT_EQ(recorded["investment"]["investmentNumber"], drawn("INVT", 1));
  EXPECT_EQ(recorded["ledgerEntry"]["entryType"], "principal_in");
  EXPECT_EQ(recorded["ledgerEntry"]["amount"], "750.0000");
  EXPECT_EQ(recorded["financeTransaction"]["status"], "posted");
  EXPECT_EQ(recorded["equityTransaction"]["shares"], "75.0000");
  EXPECT_FALSE(recorded.contains("plan"));
  // The investment inside the answer must equal what a later read returns, so it shows the final
  // stored state and not the draft from halfway through.
  EXPECT_EQ(ok("investment_get", {{"id", recorded["investment"]["id"]}}), recorded["investment"]);

  // A failing step leaves nothing, the number included.
  const json refused = failed("investment_record", {{"req",
                                                     {{"investorId", investor["id"]},
                                                      {"principalAmount", "10"},
                                                      {"startDate", "2026-04-01"},
                                                      {"equityHolderId", holder["id"]},
                                                      {"shareClassId", Uuid::new_v4().to_string()},
                                                      {"shares", "1"}}}});
  // The share class id is well formed but names no row, so the request fails on the lookup and not
  // on the form of the id. Both counts stay at 1, the rows of the first recording.
  EXPECT_EQ(refused["code"], "VALIDATION");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investments"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 1);
  // An explicit null plan counts as no plan. The number is the second one, so the failed recording
  // did not use one up.
  EXPECT_EQ(ok("investment_record", {{"req",
                                      {{"investorId", investor["id"]},
                                       {"principalAmount", "10"},
                                       {"startDate", "2026-04-01"},
                                       {"plan", nullptr}}}})["investment"]["investmentNumber"],
            drawn("INVT", 2));
}

TEST_F(InvestmentMoneyTest, TwoPayoutsAtOnceCannotOverdraw) {
  // Each of the two could be paid alone; together they exceed the balance.
  for (int round = 0; round < 5; ++round) {
    // A new investment each round gives both calls a full balance of 100: 60 fits, 120 does not.
    // The rounds are repeated because the interleaving can differ from run to run.
    const json fresh = activate(draft_of("100"));
    Answers answers;
    // Armed before either call is sent. `met` is checked afterwards because two payouts run one
    // after the other would also give one success and one refusal, and so would prove nothing
    // about overlap.
    together().arm(2);
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(engine_->invoke_dispatcher(answers.call(
          "investment_payout_create",
          json{{"req",
                {{"investmentId", fresh["id"]}, {"amount", "60"}, {"date", "2026-03-01"}}}})));
    const auto both = answers.wait_for(2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(together().met()) << "the two payouts did not start together";
    // Two bools that differ mean exactly one payout succeeded, whichever it was. The row count
    // then confirms that the refused one left no entry behind.
    EXPECT_NE(both[0].ok, both[1].ok) << both[0].json_text << " / " << both[1].json_text;
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE investment_id = $1 "
                    "AND entry_type = 'payout'",
                    {fresh["id"].get<std::string>()}),
              1);
  }
}

}  // namespace
}  // namespace ferrovane::testing
