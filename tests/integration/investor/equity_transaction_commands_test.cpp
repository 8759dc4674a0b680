// The equity transactions through the real engine: the draft rules, the
// status moves and what each allows, the approval that needs the giving
// holder's posted shares, the delete refusals of holders and classes that
// still carry posted shares, and the holder list and cap table (with its
// export) read from one set of posted transactions.
#include "investor_fixture.hpp"

namespace ferrovane::testing {
namespace {

class EquityTransactionsTest : public InvestorCommands {
 protected:
  void SetUp() override {
    InvestorCommands::SetUp();
    ordinary = new_share_class("Ordinary", "0.5");
    preferred = new_share_class("Preferred", "2");
    a = new_holder("A")["id"];
    b = new_holder("B")["id"];
  }
  json ordinary, preferred;
  std::string a, b;
};

// The sync queue names a transaction's change by the transaction's own
// number, never by its share class: a draft, which has no number yet, by its
// id, an approved one by the number its approval drew.
TEST_F(EquityTransactionsTest, TheQueueNamesATransactionByItsNumber) {
  const auto references = [&] {
    std::vector<std::string> out;
    for (const auto& item : ok("list_sync_queue", json::object()))
      if (item["tableName"] == "equity_transactions") out.push_back(item["recordReference"]);
    return out;
  };
  const json t = draft("issue", ordinary, "", a, "5");
  EXPECT_EQ(references(), std::vector<std::string>{t["id"].get<std::string>()});
  const json approved = approve(t);
  ASSERT_TRUE(approved.contains("txNumber")) << approved.dump();
  EXPECT_EQ(references(), std::vector<std::string>{approved["txNumber"].get<std::string>()});
}

TEST_F(EquityTransactionsTest, DraftsFollowTheirRules) {
  const json t = draft("repurchase", ordinary, a, "", "5");
  EXPECT_EQ(t["txType"], "buyback");
  EXPECT_EQ(t["status"], "draft");
  EXPECT_EQ(t["version"], 0);
  EXPECT_EQ(t["shares"], "5.0000");
  EXPECT_EQ(t["createdBy"], user.to_string());
  EXPECT_FALSE(t.contains("txNumber"));
  EXPECT_EQ(draft("transfer", ordinary, a, a, "1")["status"], "draft");  // the same holder passes

  struct Refused {
    json req;
    std::string message;
  };
  const auto req = [&](const std::string& type, const std::string& from, const std::string& to,
                       const std::string& shares, const std::string& date = "2026-01-01") {
    json r{
        {"txType", type}, {"txDate", date}, {"shareClassId", ordinary["id"]}, {"shares", shares}};
    if (!from.empty()) r["fromHolderId"] = from;
    if (!to.empty()) r["toHolderId"] = to;
    return r;
  };
  const std::vector<Refused> refused{
      {req("Issue", "", a, "1"), "validation error: invalid tx_type: Issue"},
      {req("issue", a, "", "0"),
       "validation error: validation failed: shares must be greater than zero"},
      {req("issue", "", a, "0.00004"),
       "validation error: validation failed: shares must be greater than zero"},
      {req("issue", a, b, "1"),
       "validation error: validation failed: issue transactions must not set from_holder_id"},
      {req("issue", a, "", "1"),
       "validation error: validation failed: issue transactions require to_holder_id"},
      {req("transfer", a, "", "1"),
       "validation error: validation failed: transfer transactions require from_holder_id and "
       "to_holder_id"},
      {req("buyback", a, b, "1"),
       "validation error: validation failed: buyback transactions must not set to_holder_id"},
      {req("issue", "", a, "1", "2025-13-01"), ""},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.req.dump());
    const json answer = failed("equity_transaction_create", {{"req", r.req}});
    EXPECT_EQ(answer["code"], "VALIDATION");
    if (r.message.empty())
      EXPECT_EQ(answer["message"].get<std::string>().rfind(
                    "validation error: EquityTransaction.tx_date: ", 0),
                0u)
          << answer.dump();
    else
      EXPECT_EQ(answer["message"], r.message);
  }
  json foreign = req("issue", "", a, "1");
  foreign["shareClassId"] = Uuid::new_v4().to_string();
  EXPECT_EQ(failed("equity_transaction_create", {{"req", foreign}}),
            error("VALIDATION",
                  "A related record is missing. Refresh the data and select an available option."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM equity_transactions"), 2);

  // An update replaces every field; left out, the holders and notes are cleared.
  const json u = ok("equity_transaction_update", {{"req",
                                                   {{"id", t["id"]},
                                                    {"txType", "issue"},
                                                    {"txDate", "2026-02-03"},
                                                    {"shareClassId", preferred["id"]},
                                                    {"toHolderId", b},
                                                    {"shares", "7"},
                                                    {"version", 0}}}});
  EXPECT_EQ(u["version"], 1);
  EXPECT_EQ(u["txType"], "issue");
  EXPECT_FALSE(u.contains("fromHolderId"));
  EXPECT_EQ(u["createdBy"], t["createdBy"]);
  EXPECT_EQ(ok("equity_transaction_get", {{"id", t["id"]}}), u);
  EXPECT_EQ(failed("equity_transaction_delete", {{"id", t["id"]}, {"version", 0}}),
            error("CONFLICT", kInvestorGeneric));
  EXPECT_EQ(ok("equity_transaction_delete", {{"id", t["id"]}, {"version", 1}}), nullptr);
  EXPECT_EQ(failed("equity_transaction_get", {{"id", t["id"]}}),
            error("NOT_FOUND", kInvestorGeneric));
  EXPECT_EQ(failed("equity_transaction_get", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

TEST_F(EquityTransactionsTest, StatusMovesAndWhatEachAllows) {
  const json issue = draft("issue", ordinary, "", a, "100");
  const json posted = approve(issue);
  EXPECT_EQ(posted["status"], "posted");
  EXPECT_EQ(posted["txNumber"], drawn("EQTX", 1));
  EXPECT_EQ(posted["version"], 1);
  // Approved again with its version: its number kept.
  const json again = approve(posted);
  EXPECT_EQ(again["txNumber"], drawn("EQTX", 1));
  EXPECT_EQ(again["version"], 2);

  const json other = draft("issue", ordinary, "", b, "1");
  EXPECT_EQ(failed("equity_transaction_approve", {{"req", {{"id", other["id"]}, {"version", 5}}}}),
            error("CONFLICT", kInvestorGeneric));
  const json cancelled =
      ok("equity_transaction_cancel", {{"req", {{"id", other["id"]}, {"version", 0}}}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_FALSE(cancelled.contains("txNumber"));
  // The refused approval gave its number back: the next posting draws it.
  EXPECT_EQ(approve(draft("issue", ordinary, "", b, "1"))["txNumber"], drawn("EQTX", 2));

  struct Refused {
    std::string command;
    json args;
    json answer;
  };
  const std::vector<Refused> refused{
      {"equity_transaction_cancel",
       {{"req", {{"id", again["id"]}, {"version", 2}}}},
       error("VALIDATION",
             "invalid status transition: invalid status transition from posted to cancelled")},
      {"equity_transaction_approve",
       {{"req", {{"id", cancelled["id"]}, {"version", 1}}}},
       error("VALIDATION",
             "invalid status transition: invalid status transition from cancelled to posted")},
      {"equity_transaction_update",
       {{"req",
         {{"id", again["id"]},
          {"txType", "issue"},
          {"txDate", "2026-01-01"},
          {"shareClassId", ordinary["id"]},
          {"toHolderId", a},
          {"shares", "1"},
          {"version", 2}}}},
       error("VALIDATION", "validation error: only draft equity transactions can be edited")},
      {"equity_transaction_delete",
       {{"id", cancelled["id"]}, {"version", 0}},
       error("VALIDATION", "validation error: only draft equity transactions can be deleted")},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(failed(r.command, r.args), r.answer);
  }
  // Cancelling is the update right's.
  grant({"equity_transaction:approve", "equity_transaction:cancel"});
  EXPECT_EQ(
      failed("equity_transaction_cancel", {{"req", {{"id", cancelled["id"]}, {"version", 1}}}}),
      error("FORBIDDEN", "unauthorized: equity_transaction:update"));
}

// A draft keeps neither its holders nor its class from their delete, and a
// holder or class deleted meanwhile is not posted to: the approval is
// refused as not found and nothing is posted, the holder's shares where they
// were.
TEST_F(EquityTransactionsTest, APostingNamesLiveHoldersAndALiveClass) {
  approve(draft("issue", ordinary, "", a, "10"));
  const std::string gone = new_holder("Gone")["id"];
  const json to_gone = draft("transfer", ordinary, a, gone, "5");
  const json gone_class = new_share_class("Gone", "1");
  const json of_gone = draft("issue", gone_class, "", a, "5");
  ok("equity_holder_delete", {{"id", gone}, {"version", 0}});
  ok("share_class_delete", {{"id", gone_class["id"]}, {"version", 0}});
  for (const json& t : {to_gone, of_gone}) {
    SCOPED_TRACE(t["txType"].get<std::string>());
    EXPECT_EQ(
        failed("equity_transaction_approve", {{"req", {{"id", t["id"]}, {"version", 0}}}})["code"],
        "NOT_FOUND");
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM equity_transactions WHERE status = 'posted'"), 1);
}

TEST_F(EquityTransactionsTest, ApprovalNeedsTheGivingHoldersPostedSharesOfTheClass) {
  approve(draft("issue", ordinary, "", a, "10"));
  draft("issue", ordinary, "", a, "50");            // a draft gives nothing to give away
  approve(draft("issue", preferred, "", a, "50"));  // nor do shares of another class
  const json transfer = draft("transfer", ordinary, a, b, "10.0001");
  EXPECT_EQ(
      failed("equity_transaction_approve", {{"req", {{"id", transfer["id"]}, {"version", 0}}}}),
      error("VALIDATION",
            "validation error: the giving holder holds 10.0000 posted shares of this class, "
            "fewer than 10.0001"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM equity_transactions WHERE status = 'posted'"), 2);
  const json exact = draft("transfer", ordinary, a, b, "10");
  approve(exact);
  EXPECT_EQ(
      failed(
          "equity_transaction_approve",
          {{"req",
            {{"id", draft("buyback", ordinary, a, "", "0.0001")["id"]}, {"version", 0}}}})["code"],
      "VALIDATION");
}

TEST_F(EquityTransactionsTest, HoldersAndClassesWithPostedSharesStay) {
  const json holder = new_holder("Leaving");
  const std::string id = holder["id"];
  approve(draft("issue", preferred, "", id, "5"));
  EXPECT_EQ(failed("equity_holder_delete", {{"id", id}, {"version", 0}}),
            error("VALIDATION",
                  "validation error: equity holder has a posted share balance and cannot be "
                  "deleted"));
  EXPECT_EQ(failed("share_class_delete", {{"id", preferred["id"]}, {"version", 0}}),
            error("VALIDATION",
                  "validation error: share class is used by posted equity transactions and cannot "
                  "be deleted"));
  // Bought back to nothing, the holder keeps its posted history as the class does: its issue
  // and buyback name it.
  approve(draft("buyback", preferred, id, "", "5"));
  EXPECT_EQ(failed("equity_holder_delete", {{"id", id}, {"version", 0}}),
            error("VALIDATION",
                  "validation error: equity holder is named by posted equity transactions and "
                  "cannot be deleted"));
  EXPECT_EQ(failed("share_class_delete", {{"id", preferred["id"]}, {"version", 0}})["code"],
            "VALIDATION");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM equity_holders WHERE deleted_at IS NULL AND id = '" +
                  id + "'"),
            1);
  // Drafts do not hold a class.
  draft("issue", ordinary, "", a, "1");
  EXPECT_EQ(ok("share_class_delete", {{"id", ordinary["id"]}, {"version", 0}}), nullptr);
}

TEST_F(EquityTransactionsTest, AHolderNamedByAPostedTransferStaysWithNoSharesLeft) {
  const std::string giver = new_holder("Giver")["id"];
  approve(draft("issue", ordinary, "", giver, "10"));
  approve(draft("transfer", ordinary, giver, b, "10"));
  EXPECT_EQ(failed("equity_holder_delete", {{"id", giver}, {"version", 0}}),
            error("VALIDATION",
                  "validation error: equity holder is named by posted equity transactions and "
                  "cannot be deleted"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM equity_transactions WHERE status = 'posted' AND "
                  "deleted_at IS NULL"),
            2);
}

TEST_F(EquityTransactionsTest, TheHolderListAndTheCapTableReadOneWalk) {
  const json investor = new_investor("Amina");
  json with_investor = ok("equity_holder_get", {{"id", a}});
  ok("equity_holder_update", {{"req",
                               {{"id", a},
                                {"code", with_investor["code"]},
                                {"name", "A"},
                                {"holderType", "entity"},
                                {"isCofounder", true},
                                {"investorId", investor["id"]},
                                {"status", "active"},
                                {"version", 0}}}});
  const std::string c = new_holder("C")["id"];
  approve(draft("issue", ordinary, "", a, "1000", "2026-01-01"));
  approve(draft("transfer", ordinary, a, b, "250", "2026-01-02"));
  approve(draft("issue", preferred, "", b, "100", "2025-12-01"));  // B's first class: Preferred
  draft("issue", ordinary, "", c, "999");                          // a draft: nothing

  const json holders = ok("equity_holder_list");
  ASSERT_EQ(holders.size(), 3u);
  EXPECT_EQ(holders[0]["sharesHeld"], "750.0000");
  EXPECT_EQ(holders[0]["shareClass"], "Ordinary");
  EXPECT_EQ(holders[0]["value"], "375.0000");
  EXPECT_EQ(holders[1]["shareClass"], "Preferred");
  EXPECT_EQ(holders[1]["sharesHeld"], "350.0000");
  // B: 250 Ordinary at 0.5 and 100 Preferred at 2.
  EXPECT_EQ(holders[1]["value"], "325.0000");
  EXPECT_FALSE(holders[2].contains("sharesHeld"));
  EXPECT_FALSE(ok("equity_holder_get", {{"id", a}}).contains("sharesHeld"));

  const json table = ok("investor_get_cap_table_overview");
  EXPECT_EQ(table["totalEquityIssued"], "1100.0000");
  EXPECT_EQ(table["shareholderCount"], 2);
  EXPECT_EQ(table["latestValuation"], "700.0000");
  ASSERT_EQ(table["holders"].size(), 2u);
  const json& first = table["holders"][0];
  EXPECT_EQ(first["investorId"], investor["id"]);
  EXPECT_EQ(first["holderType"], "entity");
  EXPECT_EQ(first["isCofounder"], true);
  EXPECT_EQ(first["equityPercent"], "68.1818");
  EXPECT_FALSE(table["holders"][1].contains("investorId"));
  EXPECT_EQ(table["holders"][1]["equityPercent"], "31.8182");
  ASSERT_EQ(table["shareClasses"].size(), 2u);
  EXPECT_EQ(table["shareClasses"][0]["name"], "Ordinary");
  EXPECT_EQ(table["shareClasses"][0]["issuedShares"], "1000.0000");
  EXPECT_EQ(table["shareClasses"][0]["holderCount"], 1);
  EXPECT_EQ(table["shareClasses"][1]["holderCount"], 1);
  ASSERT_EQ(table["equityTransactions"].size(), 4u);
  EXPECT_EQ(table["equityTransactions"][0]["txDate"], "2026-01-02");  // newest date first
  EXPECT_EQ(table["equityTransactions"], ok("equity_transaction_list"));
  // The list writes its rows from their cells, the get through the record: the same text.
  for (const auto& t : table["equityTransactions"])
    EXPECT_EQ(ok("equity_transaction_get", {{"id", t["id"]}}), t);

  const json exported = ok("investor_export_cap_table");
  EXPECT_EQ(exported["tenantId"], tenant.to_string());
  EXPECT_EQ(exported["overview"], table);
  EXPECT_TRUE(domain::shared::Timestamp::parse_rfc3339(exported["generatedAt"].get<std::string>()));

  grant({"equity_holder:list"});
  EXPECT_EQ(failed("investor_get_cap_table_overview"),
            error("FORBIDDEN", "unauthorized: investor:list"));
}

// The list writes each row's text from its cells, the get through the
// record: byte for byte the same text (key order, absent keys, escapes, the
// shares' four places), for every stored form of the shares, notes that need
// escapes or are not ASCII, drafts without a number, and a row whose stamp
// is in a form the cells are not taken in (written through its record).
TEST_F(EquityTransactionsTest, TheListIsTheTextOfTheReadsByteForByte) {
  const json issue = approve(draft("issue", ordinary, "", a, "1000.125", "2026-02-01"));
  const json transfer = approve(draft("transfer", ordinary, a, b, "3", "2026-02-02"));
  const json buyback = draft("buyback", ordinary, b, "", "0.0001", "2026-02-03");
  const json noted = draft("issue", preferred, "", b, "7", "2026-02-04");
  const auto id_of = [](const json& t) { return t["id"].get<std::string>(); };
  exec("UPDATE equity_transactions SET shares = 12 WHERE id = $1", {id_of(transfer)});
  exec("UPDATE equity_transactions SET shares = '0.5' WHERE id = $1", {id_of(buyback)});
  exec("UPDATE equity_transactions SET notes = $1 WHERE id = $2",
       {"say \"hi\"\\ \x01\t\n \u0627\u0631\u062f\u0648 \u202e end", id_of(noted)});
  exec(
      "UPDATE equity_transactions SET notes = '', updated_at = '2026-03-01 10:00:00' WHERE id = $1",
      {id_of(issue)});

  std::string expected = "[";
  for (const json* t : {&noted, &buyback, &transfer, &issue}) {  // newest date first
    const auto got = call("equity_transaction_get", {{"id", (*t)["id"]}});
    ASSERT_TRUE(got.ok) << got.json_text;
    if (expected.size() > 1) expected += ',';
    expected += got.json_text;
  }
  expected += ']';
  const auto listed = call("equity_transaction_list");
  ASSERT_TRUE(listed.ok) << listed.json_text;
  EXPECT_EQ(listed.json_text, expected);
  EXPECT_NE(expected.find(R"("notes":"say \"hi\"\\ \u0001\t\n )"), std::string::npos);
  EXPECT_NE(expected.find(R"("shares":"12.0000")"), std::string::npos);
  EXPECT_NE(expected.find(R"("updatedAt":"2026-03-01T10:00:00Z")"), std::string::npos);
  // The cap table carries the same text as its last member.
  const auto table = call("investor_get_cap_table_overview");
  ASSERT_TRUE(table.ok);
  EXPECT_EQ(table.json_text.substr(table.json_text.size() - expected.size() - 1), expected + "}");
}

}  // namespace
}  // namespace ferrovane::testing
