// The transaction commands through the real engine on a real SQLCipher
// file: allocation checks against orders, expenses and payroll runs, the
// edit, reallocation, delete and reversal with their effect on what the
// documents count as paid, the reads, the exact totals, and the outbox rows
// each change leaves inside its transaction.
#include <algorithm>
#include <functional>

#include "finance_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Adds nothing to the base fixture; it gives the tests below their own suite name. Each TEST_F
// runs on a fresh fixture object, and checks such as "no rows in transactions" count on a test
// starting with no transactions of its own making.
class TransactionCommands : public FinanceCommands {};

// The text a missing payroll run answers with, beside the code NOT_FOUND. The delete test spells
// the same sentence out in full, so a change of wording has to be made in both places.
constexpr std::string_view kGenericTransaction =
    "An unexpected error occurred. Please contact support if this persists.";

// The amount the posted allocations of a document add up to, as the order
// check counts it (texts added in SQL only to print them; none are compared
// as numbers here).
TEST_F(TransactionCommands, AllocationsToAnOrderAreCheckedByPartyDirectionBranchAndTotal) {
  // Leaves 0.2 open on an order of 0.3 that has 0.1 paid. The numbers are picked for exactness: in
  // binary floating point 0.1 + 0.2 comes out slightly above 0.3, so a check on doubles would
  // refuse the last case below, which must pass.
  const std::string c1 = customer("Amna")["id"];
  const std::string c2 = customer("Bilal")["id"];
  const std::string so = order(c1, branch_a, "0.3", "SO-1");
  const std::string far = order(c1, branch_b, "10");
  ok("finance_create_transaction",
     {{"req", receipt(c1, "0.1", {allocation("sales_order", so, "0.1")})}});

  struct Case {
    const char* name;
    // Built when the loop reaches the case, not when the table is made. The lambdas capture the
    // ids by reference, so those strings must outlive the loop, as locals of the test do.
    std::function<json()> request;
    // Compared with the whole reply, so a refusal with the right text but another code fails too.
    json expected;  // null: accepted
  };
  const std::string over =
      "Validation error: payment allocation would exceed order total or order was not found";
  // The accepted case has to stay last. The refused ones are written against 0.2 still open; once
  // the order is full, a case such as the payment out would break a second rule as well and no
  // longer prove its own.
  const std::vector<Case> cases = {
      {"one more unit of the last place than is open",
       [&] { return receipt(c1, "0.2001", {allocation("sales_order", so, "0.2001")}); },
       error("VALIDATION", over)},
      {"another customer's receipt",
       [&] { return receipt(c2, "0.2", {allocation("sales_order", so, "0.2")}); },
       error("VALIDATION",
             "allocation to a sales order needs a receipt from the order's customer")},
      {"a payment out",
       [&] {
         // Amount, customer and branch all fit the order, so the direction is the one thing left
         // to refuse. The answer is the same as for another customer's receipt: one rule covers
         // both party and direction.
         json r = receipt(c1, "0.2", {allocation("sales_order", so, "0.2")});
         r["txType"] = "out";
         return r;
       },
       error("VALIDATION",
             "allocation to a sales order needs a receipt from the order's customer")},
      {"an order of another branch",
       [&] { return receipt(c1, "1", {allocation("sales_order", far, "1")}); },
       error("VALIDATION", "allocation belongs to a different branch")},
      {"a missing order",
       [&] {
         return receipt(c1, "1", {allocation("sales_order", Uuid::new_v4().to_string(), "1")});
       },
       error("VALIDATION", "Sales order not found")},
      {"two allocations to one order",
       [&] {
         // 0.1 + 0.1 equals both the receipt and what the order has open, so neither total can
         // refuse this request. Naming the order twice is the sole reason.
         return receipt(
             c1, "0.2",
             {allocation("sales_order", so, "0.1"), allocation("sales_order", so, "0.1")});
       },
       error("VALIDATION", "each document may only be allocated once per transaction")},
      {"allocations above the amount",
       [&] { return receipt(c1, "0.1", {allocation("sales_order", so, "0.1001")}); },
       error("VALIDATION", "allocation total must not exceed transaction amount")},
      {"0.1 and then 0.2 fill an order of 0.3 exactly",
       [&] { return receipt(c1, "0.2", {allocation("sales_order", so, "0.2")}); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, because the accepted one adds a row. A refused request must leave
    // the count where it was, which shows that nothing of it was kept.
    const auto before = count("SELECT COUNT(*) AS n FROM transactions");
    auto a = call("finance_create_transaction", {{"req", c.request()}});
    if (c.expected.is_null()) {
      EXPECT_TRUE(a.ok) << a.json_text;
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), before + 1);
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(json::parse(a.json_text), c.expected);
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), before);
      // A posted create leaves one outbox row for the transactions table, so that count equals the
      // number of stored transactions as long as nothing is edited or pushed in this test. A
      // refused request that left an outbox row behind would make it one too high.
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'transactions'"),
                before);
    }
  }
}

// An allocation names a document it can settle. Four receipts of 100 on an
// order of 1,000 whose types are near misses of "sales_order" are refused
// and write nothing, so the order's one good receipt leaves it paid 100 and
// the summary's unallocated total 0: no receipt is counted on no order.
// Expenses, payroll runs and investments are read by their kind too: their
// existence, their state and the transaction's type and party.
TEST_F(TransactionCommands, AnAllocationNamesALiveDocumentOfItsKindThatTakesTheMoney) {
  const std::string c1 = customer("Amna")["id"];
  const std::string c2 = customer("Bilal")["id"];
  const std::string so = order(c1, branch_a, "1000", "SO-9");
  // Builds the refusal for an unknown kind. The path in the text names allocation 0 under "req",
  // so it fits just those requests whose bad allocation comes first.
  const auto unknown_kind = [](const std::string& type) {
    return error("VALIDATION",
                 "validation failed: appliesToType must be one of \"sales_order\", "
                 "\"purchase_order\", \"expense\", \"payroll\", \"investment\", not \"" +
                     type + "\" (at /req/allocations/0/appliesToType)");
  };
  // Upper case, mixed case, a trailing space and an unknown word: the type is matched as written,
  // with no trimming or folding of case. The order has 1,000 open, so the amount is not what
  // refuses these.
  for (const char* type : {"SALES_ORDER", "Sales_Order", "sales_order ", "bogus"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(failed("finance_create_transaction",
                     {{"req", receipt(c1, "100", {allocation(type, so, "100")})}}),
              unknown_kind(type));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
  // The pattern takes in both transactions and transaction_allocations, so neither half of a
  // refused receipt may wait to be pushed.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name LIKE 'transaction%'"), 0);
  ok("finance_create_transaction",
     {{"req", receipt(c1, "100", {allocation("sales_order", so, "100")})}});
  // The totals are compared as text: a total of zero reads "0", any other here carries four
  // places. The receipt of 100 is allocated in full, so 100 - 100 leaves nothing unallocated.
  EXPECT_EQ(ok("finance_get_transaction_summary"),
            (json{{"receivedTotal", "100.0000"}, {"paidTotal", "0"}, {"unallocatedTotal", "0"}}));

  // The other kinds: a draft or cancelled document takes nothing, a missing
  // one is not found, and each takes only its own direction and party.
  const std::string cancelled = order(c1, branch_a, "50");
  // The status is set straight in the table and the total of 50 stays, so the order still has room
  // for the 10 allocated to it below. The refusal can then come from the status alone.
  exec("UPDATE sales_orders SET status = 'cancelled' WHERE id = $1", {cancelled});
  const std::string draft_expense = expense("10", "draft");
  const std::string approved_expense = expense("10");
  const std::string investor = Uuid::new_v4().to_string();
  const std::string other_investor = Uuid::new_v4().to_string();
  // The code is cut from the first eight characters of the id, which gives the two investors
  // different codes. The second one owns nothing and serves as the wrong party.
  for (const auto& id : {investor, other_investor})
    exec(
        "INSERT INTO investors (id, tenant_id, code, name, type, status, version, created_at, "
        "updated_at) VALUES ($1, $2, substr($1, 1, 8), 'Zara', 'individual', 'active', 0, "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {id, tenant.to_string()});
  const std::string investment = Uuid::new_v4().to_string();
  // The investment belongs to the first investor. Its principal of 1,000 is far above the 10 used
  // below, so no case comes near an amount limit.
  exec(
      "INSERT INTO investments (id, tenant_id, investor_id, principal_amount, start_date, status, "
      "created_by, version, created_at, updated_at) VALUES ($1, $2, $3, '1000', '2026-01-01', "
      "'active', $4, 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      {investment, tenant.to_string(), investor, user.to_string()});
  // Hides the fixture's helper of the same name for the rest of this test. It sends a request
  // through the command, while the fixture's is given a status and a reference type directly.
  const auto money = [](const char* type, const char* party_type, const std::string& party,
                        json allocations) {
    json r = {{"txType", type},
              {"txDate", "2026-02-01"},
              {"amount", "10"},
              {"post", true},
              {"allocations", allocations}};
    // An empty party type or id leaves the key out of the request instead of sending an empty
    // string; an empty id that is sent is a different input, as the list command's INVALID_ID for
    // it shows.
    if (*party_type != '\0') r["partyType"] = party_type;
    if (!party.empty()) r["partyId"] = party;
    return r;
  };
  struct Case {
    const char* name;
    json req;
    json expected;  // null: accepted
  };
  // The two accepted cases come last. The approved expense is worth 10 and the final case pays it
  // whole, so the receipt on it has to be tried before, while the 10 are still open.
  const std::vector<Case> cases = {
      {"a cancelled order", receipt(c1, "10", {allocation("sales_order", cancelled, "10")}),
       error("VALIDATION", "allocation to a cancelled sales order is not allowed")},
      {"a draft expense", money("out", "other", "", {allocation("expense", draft_expense, "10")}),
       error("VALIDATION", "allocation to a draft expense is not allowed")},
      {"a receipt on an expense",
       money("in", "other", "", {allocation("expense", approved_expense, "10")}),
       error("VALIDATION", "allocation to an expense needs a payment")},
      {"a missing payroll run",
       money("out", "", "", {allocation("payroll", Uuid::new_v4().to_string(), "10")}),
       error("NOT_FOUND", kGenericTransaction)},
      {"a missing investment",
       money("in", "investor", investor,
             {allocation("investment", Uuid::new_v4().to_string(), "10")}),
       error("VALIDATION", "Investment not found")},
      {"another investor's money",
       money("in", "investor", other_investor, {allocation("investment", investment, "10")}),
       error("VALIDATION",
             "allocation to an investment needs a transaction of the investment's investor")},
      {"a customer's money on an investment",
       receipt(c2, "10", {allocation("investment", investment, "10")}),
       error("VALIDATION",
             "allocation to an investment needs a transaction of the investment's investor")},
      {"the investor's money",
       money("in", "investor", investor, {allocation("investment", investment, "10")}), nullptr},
      {"an approved expense's payment",
       money("out", "other", "", {allocation("expense", approved_expense, "10")}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = count("SELECT COUNT(*) AS n FROM transactions");
    auto a = call("finance_create_transaction", {{"req", c.req}});
    if (c.expected.is_null()) {
      EXPECT_TRUE(a.ok) << a.json_text;
    } else {
      // The code is part of the comparison: a missing payroll run is NOT_FOUND with the generic
      // text, whereas a missing investment is VALIDATION with a text of its own.
      EXPECT_EQ(json::parse(a.json_text), c.expected);
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), before);
    }
  }

  // An edit of a draft is held to the same rule.
  const json draft =
      ok("finance_create_transaction", {{"req", receipt(c1, "10", json::array(), false)}});
  // Carries the draft's current version, so a version conflict cannot stand in for the refusal
  // that is wanted.
  json edit = {{"id", draft["id"]},
               {"txDate", "2026-02-01"},
               {"partyType", "customer"},
               {"partyId", c1},
               {"amount", "10"},
               {"status", "draft"},
               {"version", draft["version"]},
               {"allocations", {allocation("bogus", so, "10")}}};
  // The edit has its allocation at the same place in the request, /req/allocations/0, so the text
  // built for the create fits here unchanged.
  EXPECT_EQ(failed("finance_update_transaction", {{"req", edit}}), unknown_kind("bogus"));
}

// "credit" is a credit note's settlement, not money: a receipt of 1,000 "by
// credit" on an order of 28,812 is refused and the order stays 28,812 open;
// a payment to another party by credit likewise, drafts and edits too. A
// supplier's own credit (money out to the supplier) is what the method is
// for, and is taken.
TEST_F(TransactionCommands, APaymentByCreditIsRefusedUnlessItIsASuppliersCredit) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "28812");
  const std::string refusal =
      "a payment by credit records no money: choose cash, bank, card or other (a credit note is "
      "settled through its return)";
  // Valid in all but its method: the customer, the branch and the amount suit the order, and 1,000
  // is well below 28,812.
  json by_credit = receipt(c, "1000", {allocation("sales_order", so, "1000")});
  by_credit["method"] = "credit";
  EXPECT_EQ(failed("finance_create_transaction", {{"req", by_credit}}),
            error("VALIDATION", refusal));
  // The same request as a draft. Refusing it at once means no credit draft exists that could be
  // posted later.
  by_credit["post"] = false;
  EXPECT_EQ(failed("finance_create_transaction", {{"req", by_credit}}),
            error("VALIDATION", refusal));
  // Has neither allocations nor a party id, which shows that the rule looks at the method and the
  // party type and does not depend on a document being settled.
  json other = {{"txType", "out"}, {"txDate", "2026-02-01"}, {"partyType", "other"},
                {"amount", "5"},   {"method", "credit"},     {"post", true}};
  EXPECT_EQ(failed("finance_create_transaction", {{"req", other}}), error("VALIDATION", refusal));
  // Covers the three refusals above together. With no transaction stored and the order's total
  // unchanged, nothing can count as paid on the order.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
  EXPECT_EQ(column("SELECT CAST(total_amount AS TEXT) AS v FROM sales_orders WHERE id = $1", {so}),
            "28812");

  // An edit of a draft to "credit" is refused as well.
  const json draft =
      ok("finance_create_transaction", {{"req", receipt(c, "1000", json::array(), false)}});
  // Changes the method and posts in one request, with the version the draft has now. The method
  // must be checked on an edit too, or a cash draft could be turned into a credit on its way to
  // being posted.
  json edit = {{"id", draft["id"]},  {"txDate", "2026-02-01"},     {"partyType", "customer"},
               {"partyId", c},       {"amount", "1000"},           {"status", "posted"},
               {"method", "credit"}, {"version", draft["version"]}};
  EXPECT_EQ(failed("finance_update_transaction", {{"req", edit}}), error("VALIDATION", refusal));

  // The accepted counterpart: money out, to a supplier, on that supplier's own purchase order. The
  // 300 settle the order in full, so the allocation is taken together with the method.
  const std::string supplier = new_supplier("Dawood")["id"];
  const std::string po = purchase(supplier, branch_a, "300");
  const json credit = ok("finance_create_transaction",
                         {{"req",
                           {{"txType", "out"},
                            {"txDate", "2026-02-01"},
                            {"partyType", "supplier"},
                            {"partyId", supplier},
                            {"locationId", branch_a},
                            {"amount", "300"},
                            {"method", "credit"},
                            {"post", true},
                            {"allocations", {allocation("purchase_order", po, "300")}}}}});
  EXPECT_EQ(credit["method"], "credit");
}

TEST_F(TransactionCommands, CreateNumbersDraftsPostsAndClearsTheReferenceOfAnAllocatedReceipt) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "500", "SO-7");
  // The last argument makes it a draft. It has a reference and no allocations, the combination in
  // which the reference is kept.
  json draft = receipt(c, "100", json::array(), false);
  draft["referenceType"] = "manual_charge";
  draft["referenceId"] = Uuid::new_v4().to_string();
  const json d = ok("finance_create_transaction", {{"req", draft}});
  EXPECT_EQ(d["status"], "draft");
  // A draft starts at version 0, while a receipt created as posted answers with version 1 further
  // down. The tests in this file rely on that whenever they send a version with a later command.
  EXPECT_EQ(d["version"], 0);
  EXPECT_TRUE(d["txNumber"].get<std::string>().starts_with("TXN-") ||
              !d["txNumber"].get<std::string>().empty());
  EXPECT_EQ(d["referenceType"], "manual_charge");
  EXPECT_EQ(d["partyName"], "Amna");
  // Without allocations the key is left out of the reply, not sent as an empty list. A reader of
  // the reply must test for it before using it.
  EXPECT_FALSE(d.contains("allocations"));

  // Names the order twice, as reference and as allocation. The allocation wins and the reference
  // is dropped from the reply; the remaining 40 of the 100 stay unallocated, which is allowed.
  json posted = receipt(c, "100", {allocation("sales_order", so, "60")});
  posted["referenceType"] = "sales_order";
  posted["referenceId"] = so;
  const json p = ok("finance_create_transaction", {{"req", posted}});
  EXPECT_EQ(p["status"], "posted");
  EXPECT_EQ(p["version"], 1);
  EXPECT_FALSE(p.contains("referenceType"));
  // The number comes from the order itself, as the request gave just its id. The amount went in as
  // "60" and comes back with four places.
  EXPECT_EQ(p["allocations"][0]["referenceNumber"], "SO-7");
  EXPECT_EQ(p["allocations"][0]["amount"], "60.0000");

  // The lambdas are called on the spot, so the table holds finished requests. Each one starts from
  // a valid receipt and spoils a single field, which keeps the refusals apart.
  const std::vector<std::pair<json, json>> refused = {
      {[&] {
         json r = receipt(c, "1", json::array());
         r["txType"] = "IN";
         return r;
       }(),
       error("VALIDATION", "invalid tx_type: IN")},
      {[&] {
         json r = receipt(c, "1", json::array());
         // Has the right shape but is no day in the calendar, so checking the pattern of digits
         // would not be enough.
         r["txDate"] = "2026-02-30";
         return r;
       }(),
       error("VALIDATION", "invalid tx_date: 2026-02-30")},
      {[&] {
         json r = receipt(c, "0", json::array());
         return r;
       }(),
       error("VALIDATION", "validation failed: transaction amount must be greater than zero")},
      {[&] {
         json r = receipt(c, "1", json::array());
         // This user is bound to no branch, so there is none to fill in. For a user who is bound,
         // the same omission is accepted and the own branch is used, as the test of branch-bound
         // users shows.
         r.erase("locationId");
         return r;
       }(),
       error("VALIDATION", "branch is required for this transaction")},
      {[&] {
         json r = receipt(c, "1", json::array());
         // Party types are matched by exact case, like the direction "IN" above.
         r["partyType"] = "Customer";
         return r;
       }(),
       error("VALIDATION", "invalid party_type: Customer")},
  };
  for (const auto& [request, expected] : refused) {
    // Prints the whole request when a case fails, as these cases have no names.
    SCOPED_TRACE(request.dump());
    EXPECT_EQ(failed("finance_create_transaction", {{"req", request}}), expected);
  }
  // An investor's money has no branch, whatever the request says.
  json investor = receipt(Uuid::new_v4().to_string(), "5", json::array());
  // The receipt still names a branch at this point, and the reply must come back without one: the
  // branch is dropped, not refused.
  investor["partyType"] = "investor";
  EXPECT_FALSE(ok("finance_create_transaction", {{"req", investor}}).contains("locationId"));
}

TEST_F(TransactionCommands, AmountsAreStoredAtFourPlacesAndSummedExactly) {
  const std::string c = customer("Amna")["id"];
  // The third amount is finer than the four places kept. As stored the three are 0.1, 0.2 and
  // 0.0001, which add up to the 0.3001 expected below.
  for (const char* amount : {"0.1", "0.2", "0.00005"}) {
    ok("finance_create_transaction", {{"req", receipt(c, amount, json::array())}});
  }
  // 0.00005 rounds half away from zero to 0.0001, as the server's DECIMAL(19,4) keeps it.
  EXPECT_EQ(column("SELECT CAST(amount AS TEXT) AS v FROM transactions ORDER BY amount LIMIT 1"),
            "0.0001");
  // None of the three receipts is allocated, so the received and the unallocated total agree.
  // Adding the amounts as sent would give 0.30005 instead.
  const json s = ok("finance_get_transaction_summary");
  EXPECT_EQ(
      s, (json{{"receivedTotal", "0.3001"}, {"paidTotal", "0"}, {"unallocatedTotal", "0.3001"}}));
  // A credit in or out (a return's credit note and its deduction, written by
  // the return) moves no cash: it stays out of what was received and paid,
  // while what it leaves open is still open.
  for (const char* type : {"in", "out"}) {
    // Written by the fixture as posted rows, and then turned into credits by the update. The
    // reference is cleared as well, so that the rows count as open money and not as part of a
    // return.
    const std::string id = money("customer", c, type, "7", "sales_return", "posted", branch_a);
    exec("UPDATE transactions SET method = 'credit', reference_type = NULL WHERE id = $1", {id});
  }
  // Both credits add to the open total, the one going out too: 0.3001 + 7 + 7 = 14.3001. Received
  // and paid stay as they were.
  EXPECT_EQ(
      ok("finance_get_transaction_summary"),
      (json{{"receivedTotal", "0.3001"}, {"paidTotal", "0"}, {"unallocatedTotal", "14.3001"}}));
}

TEST_F(TransactionCommands, AllocationLimitsAreCheckedOnTheAmountsAsStored) {
  // The first expense takes all the amounts that are checked at the end. The second is there so
  // that one transaction can have two allocations without naming a document twice.
  const std::string e = expense("100");
  const std::string other = expense("100");
  // A posted payment to "other" with no party id and no branch, so the cases differ in nothing but
  // their amounts and allocations.
  const auto paying = [](const std::string& amount, json allocations) {
    return json{{"txType", "out"},  {"txDate", "2026-02-01"}, {"partyType", "other"},
                {"amount", amount}, {"post", true},           {"allocations", allocations}};
  };
  struct Case {
    const char* label;
    json req;
    std::string refusal;  // empty: accepted
  };
  // The cases build on each other and must run in this order. The first two put 10.0001 and 5.0000
  // on the first expense, which leaves 100 - 15.0001 = 84.9999 open; the fourth takes exactly
  // that, and the fifth then finds nothing left.
  const std::vector<Case> cases = {
      // 10.00006 and 10.00005 are both stored as 10.0001: the allocation fits.
      {"equal once stored", paying("10.00005", {allocation("expense", e, "10.00006")}), ""},
      // Two allocations of 5.00004 are stored as 5.0000 each: 10.0000 of 10.0000.
      {"a sum that fits once stored",
       paying("10.00004",
              {allocation("expense", e, "5.00004"), allocation("expense", other, "5.00004")}),
       ""},
      // An allocation stored as 0.0000 would allocate nothing.
      {"an allocation that rounds to zero", paying("1", {allocation("expense", e, "0.00004")}),
       "validation failed: allocation amount must be greater than zero"},
      // The expense has 84.9999 open now: 84.99994 is stored as 84.9999 and fits.
      {"the open balance, once stored", paying("84.99994", {allocation("expense", e, "84.99994")}),
       ""},
      {"past the open balance", paying("1", {allocation("expense", e, "0.0001")}),
       "allocation exceeds expense outstanding balance"},
      {"a transaction that rounds to zero", paying("0.00004", json::array()),
       "validation failed: transaction amount must be greater than zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = call("finance_create_transaction", {{"req", c.req}});
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json_text;
    } else {
      EXPECT_EQ(json::parse(answer.json_text), error("VALIDATION", c.refusal));
    }
  }
  // What was stored for the expense: 10.0001, 5.0000 and 84.9999, its 100 in all.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_id = $1 AND "
                  "CAST(amount AS REAL) IN (10.0001, 5, 84.9999)",
                  {e}),
            3);
  // The same count without the amounts: three rows in all, so the refused allocations, the one
  // stored as zero and the one past the balance, left no row behind.
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_id = $1", {e}), 3);
}

TEST_F(TransactionCommands, SummaryCountsPostedMoneyAndWhatItsAllocationsLeaveOpen) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "1000");
  // 30 of the 100 go to the order, which leaves 70 for the open total.
  ok("finance_create_transaction",
     {{"req", receipt(c, "100", {allocation("sales_order", so, "30")})}});
  // A payment out to the customer with nothing allocated. It counts as paid, and its 50 are added
  // to the open total, not taken off it.
  json out = receipt(c, "50", json::array());
  out["txType"] = "out";
  ok("finance_create_transaction", {{"req", out}});
  // A draft, so its 7 appear in none of the three totals.
  ok("finance_create_transaction", {{"req", receipt(c, "7", json::array(), false)}});
  json opening = receipt(c, "9", json::array());
  // This reference marks the 9 as a balance carried in, not as money received now. They are left
  // out of the received total and the open one, although the row is posted.
  opening["referenceType"] = "opening_balance";
  ok("finance_create_transaction", {{"req", opening}});
  // An expense's payment is allocated to nothing by design: it is paid, and no one's open
  // credit; so is an investor's money.
  money("other", Uuid::new_v4().to_string(), "out", "25", "expense", "posted", branch_a);
  // Written by the fixture with its reference set. Its 40 raise the received total but not the
  // open one.
  money("investor", Uuid::new_v4().to_string(), "in", "40", "investment", "posted");
  // Received is 100 + 40 = 140, paid is 50 + 25 = 75, and open is 70 + 50 = 120.
  EXPECT_EQ(ok("finance_get_transaction_summary"), (json{{"receivedTotal", "140.0000"},
                                                         {"paidTotal", "75.0000"},
                                                         {"unallocatedTotal", "120.0000"}}));
}

// The order check counts the posted payments of an order exactly: drafts
// not, and an amount with more than four places (as a pulled row can hold)
// by its own text.
TEST_F(TransactionCommands, OrderTotalCheckCountsPostedPaymentsExactly) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "1", "SO-5");
  const json paid = ok("finance_create_transaction",
                       {{"req", receipt(c, "0.5", {allocation("sales_order", so, "0.5")})}});
  // If the draft's 0.4 were counted, 0.9 of the order would be taken and the 0.4999 at the end
  // could not pass.
  ok("finance_create_transaction",
     {{"req", receipt(c, "0.4", {allocation("sales_order", so, "0.4")}, false)}});
  // Allocates the whole receipt to the order, so the limit under test is the order's total and not
  // the receipt's amount.
  const auto create = [&](const char* amount) {
    return call("finance_create_transaction",
                {{"req", receipt(c, amount, {allocation("sales_order", so, amount)})}});
  };
  // 0.5 posted and 0.5001 more make 1.0001, one unit of the last place above the order's 1.
  EXPECT_FALSE(create("0.5001").ok);
  // Goes round the command, which would round the amount to four places. The row hangs on the
  // posted receipt, so it counts, and 0.50005 of the order is now paid.
  exec(
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount, version, created_at, updated_at) VALUES ($1, $2, $3, "
      "'sales_order', $4, '0.00005', 0, '2026-02-01T00:00:00Z', '2026-02-01T00:00:00Z')",
      {Uuid::new_v4().to_string(), tenant.to_string(), paid["id"].get<std::string>(), so});
  // Fails by the inserted row alone: 0.50005 + 0.5 = 1.00005. Cutting 0.00005 down to four places
  // would make it zero and let this receipt through.
  EXPECT_FALSE(create("0.5").ok);
  // 0.50005 + 0.4999 = 0.99995, which still fits. The extra digit takes up no more room than its
  // own value.
  EXPECT_TRUE(create("0.4999").ok);
}

TEST_F(TransactionCommands, EditRewritesADraftClearsItsReferenceWhenAllocatedAndPosts) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "80", "SO-9");
  // Refers to the order without allocating to it. The edit repeats the same reference and adds an
  // allocation, which is what makes the reference go.
  json draft = receipt(c, "100", json::array(), false);
  draft["referenceType"] = "sales_order";
  draft["referenceId"] = so;
  const json d = ok("finance_create_transaction", {{"req", draft}});
  const std::string id = d["id"];

  // Lowers the amount to the order's 80, moves the date and posts, all in one request. It names no
  // branch, and the draft's own branch is kept, as the reply shows.
  json edit = {{"id", id},
               {"txDate", "2026-02-03"},
               {"partyType", "customer"},
               {"partyId", c},
               {"amount", "80"},
               {"referenceType", "sales_order"},
               {"referenceId", so},
               {"status", "posted"},
               {"version", 0},
               {"allocations", {allocation("sales_order", so, "80")}}};
  const json e = ok("finance_update_transaction", {{"req", edit}});
  EXPECT_EQ(e["status"], "posted");
  // Two steps from 0: an edit that also posts raises the version once for the rewrite and once for
  // the posting. A caller has to take the version from the reply, not add one to the old one.
  EXPECT_EQ(e["version"], 2);
  EXPECT_EQ(e["locationId"], branch_a);
  // The reference would count the order's money a second time beside the allocation.
  EXPECT_FALSE(e.contains("referenceType"));
  EXPECT_FALSE(e.contains("referenceId"));
  // Posting gives no new number; the transaction keeps the one it was given as a draft.
  EXPECT_EQ(e["txNumber"], d["txNumber"]);

  // Brings the version up to date, so the refusal is due to the posted state and not to a stale
  // version.
  edit["version"] = 2;
  EXPECT_EQ(failed("finance_update_transaction", {{"req", edit}}),
            error("VALIDATION", "only draft transactions can be edited"));
  // The transaction is still posted and could not be edited anyway, yet the answer is about the
  // status word: that is checked before the state of the transaction.
  edit["status"] = "Posted";
  EXPECT_EQ(failed("finance_update_transaction", {{"req", edit}}),
            error("VALIDATION", "invalid transaction status: Posted"));

  // A stale version on a draft.
  const json d2 =
      ok("finance_create_transaction", {{"req", receipt(c, "5", json::array(), false)}});
  // The draft is at version 0 and the request says 3. The rest of the request would be accepted,
  // so the version decides.
  json stale = {{"id", d2["id"]}, {"txDate", "2026-02-03"}, {"partyType", "customer"},
                {"partyId", c},   {"amount", "5"},          {"status", "draft"},
                {"version", 3}};
  EXPECT_EQ(failed("finance_update_transaction", {{"req", stale}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
}

TEST_F(TransactionCommands, ReallocationMovesPostedMoneyAndRechecksBothOrders) {
  const std::string c = customer("Amna")["id"];
  // The receipt of 100 fits the big order and not the small one, so moving it whole must fail,
  // while a split of 40 and 60 uses the small order up to its limit.
  const std::string small = order(c, branch_a, "40");
  const std::string big = order(c, branch_a, "500");
  const json p = ok("finance_create_transaction",
                    {{"req", receipt(c, "100", {allocation("sales_order", big, "100")})}});
  const std::string id = p["id"];
  const std::string kept = p["allocations"][0]["id"];

  // Moving 100 onto an order of 40 is rolled back whole.
  EXPECT_EQ(failed("finance_allocate_transaction",
                   {{"req",
                     {{"id", id},
                      {"version", 1},
                      {"allocations", {allocation("sales_order", small, "100")}}}}}),
            error("VALIDATION",
                  "Validation error: payment allocation would exceed order total or order was not "
                  "found"));
  // The allocation to the big order is live again at its full 100, so the failed move undid the
  // removal of the old allocation too. The cast prints the stored number, hence no decimal places
  // here.
  EXPECT_EQ(column("SELECT CAST(amount AS TEXT) AS v FROM transaction_allocations WHERE "
                   "deleted_at IS NULL"),
            "100");

  // Sends version 1 again: the failed attempt did not raise it. The notes lose the spaces around
  // them.
  const json r =
      ok("finance_allocate_transaction",
         {{"req",
           {{"id", id},
            {"version", 1},
            {"notes", "  split  "},
            {"allocations",
             {allocation("sales_order", small, "40"), allocation("sales_order", big, "60")}}}}});
  EXPECT_EQ(r["version"], 2);
  EXPECT_EQ(r["notes"], "split");
  // An assertion that ends the test, as the loop below would otherwise pass without checking
  // anything on an empty list.
  ASSERT_EQ(r["allocations"].size(), 2u);
  // The allocation that names the same order keeps its id.
  for (const auto& a : r["allocations"]) {
    // The allocation to the big order went from 100 to 60 in its own row, so its version rises
    // from 0 to 1. Replacing it with a new row would change its id.
    if (a["appliesToId"] == big) {
      EXPECT_EQ(a["id"], kept);
      EXPECT_EQ(a["version"], 1);
    }
  }
  // The small order is now full: another receipt for it fails, a reversal frees it.
  EXPECT_FALSE(call("finance_create_transaction",
                    {{"req", receipt(c, "1", {allocation("sales_order", small, "1")})}})
                   .ok);
  // Version 2 is the one the reallocation left, and the reversal makes it 3. Once reversed, the
  // transaction's allocations no longer count against the orders, so the small one has its 40 open
  // again.
  ok("finance_reverse_transaction", {{"req", {{"id", id}, {"version", 2}, {"reason", "bounced"}}}});
  ok("finance_create_transaction",
     {{"req", receipt(c, "40", {allocation("sales_order", small, "40")})}});
  // The version is current and there are no allocations in the request, so the reversed state is
  // what refuses it.
  EXPECT_EQ(failed("finance_allocate_transaction", {{"req", {{"id", id}, {"version", 3}}}}),
            error("VALIDATION", "reversed transactions cannot be reallocated"));
}

TEST_F(TransactionCommands, ExpenseAndPayrollBalancesBoundTheirAllocations) {
  // The payment is 200, twice the expense, so that its own amount never limits an allocation here.
  // Even the 100.0001 tried below is under 200, which leaves the expense's balance as the only
  // bound.
  const std::string e = expense("100");
  json pay = {{"txType", "out"},      {"txDate", "2026-02-01"},
              {"partyType", "other"}, {"amount", "200"},
              {"post", true},         {"allocations", {allocation("expense", e, "60")}}};
  const json p = ok("finance_create_transaction", {{"req", pay}});
  // Open 40: 40.0001 more fails, 40 passes; a posted reallocation counts only its increase.
  pay["amount"] = "40.0001";
  // The payment's amount is raised together with the allocation, so the allocation still fits its
  // transaction and fails on the expense: 60 + 40.0001 is more than 100.
  pay["allocations"] = {allocation("expense", e, "40.0001")};
  EXPECT_EQ(failed("finance_create_transaction", {{"req", pay}}),
            error("VALIDATION", "allocation exceeds expense outstanding balance"));
  // The transaction already holds 60, so going to 100.0001 asks for 40.0001 more with 40 open.
  // That is the same excess as in the new payment above.
  EXPECT_EQ(failed("finance_allocate_transaction",
                   {{"req",
                     {{"id", p["id"]},
                      {"version", 1},
                      {"allocations", {allocation("expense", e, "100.0001")}}}}}),
            error("VALIDATION", "allocation exceeds expense outstanding balance"));
  // Allocating the same 60 again is an increase of nothing. Were the 60 measured as new money
  // against the 40 still open, this would fail. The version is still 1, since the refused attempt
  // changed nothing.
  ok("finance_allocate_transaction",
     {{"req",
       {{"id", p["id"]}, {"version", 1}, {"allocations", {allocation("expense", e, "60")}}}}});
  // A transaction that references the expense pays it too.
  json direct = {{"txType", "out"},  {"txDate", "2026-02-01"},
                 {"amount", "40"},   {"referenceType", "expense"},
                 {"referenceId", e}, {"post", true}};
  // Pays through its reference with no allocation at all. With the 60 allocated before, the
  // expense's 100 are used up, so the smallest amount that can be stored, 0.0001, is refused next.
  ok("finance_create_transaction", {{"req", direct}});
  pay["amount"] = "0.0001";
  pay["allocations"] = {allocation("expense", e, "0.0001")};
  EXPECT_EQ(failed("finance_create_transaction", {{"req", pay}}),
            error("VALIDATION", "allocation exceeds expense outstanding balance"));

  // A payroll run owes the sum of its items' net amounts.
  const std::string run = Uuid::new_v4().to_string();
  // The run itself carries no amount in this insert; what it owes comes from the items added
  // below.
  exec(
      "INSERT INTO payroll_runs (id, tenant_id, run_number, period_start, period_end, pay_date, "
      "status, created_by) VALUES ($1, $2, 'PR-1', '2026-01-01', '2026-01-31', '2026-02-01', "
      "'approved', $3)",
      {run, tenant.to_string(), user.to_string()});
  // Made through the command, so the payroll items have a real user id to point at.
  const std::string employee = ok("hr_create_employee", {{"req", {{"fullName", "Rafiq"}}}})["id"];
  // The items add up to exactly 0.3. The pair below tests that sum from both sides: 0.3001 is
  // refused and 0.3 is taken.
  for (const char* net : {"0.1", "0.2"}) {
    exec(
        "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, net_amount) VALUES "
        "($1, $2, $3, $4, $5)",
        {Uuid::new_v4().to_string(), tenant.to_string(), run, employee, net});
  }
  json wages = {{"txType", "out"},
                {"txDate", "2026-02-01"},
                {"amount", "0.3001"},
                {"post", true},
                {"allocations", {allocation("payroll", run, "0.3001")}}};
  EXPECT_EQ(failed("finance_create_transaction", {{"req", wages}}),
            error("VALIDATION", "allocation exceeds payroll run outstanding balance"));
  // Only the allocation is lowered; the payment stays at 0.3001 and keeps 0.0001 unallocated.
  wages["allocations"] = {allocation("payroll", run, "0.3")};
  const json w = ok("finance_create_transaction", {{"req", wages}});
  EXPECT_EQ(w["allocations"][0]["referenceNumber"], "PR-1");
}

TEST_F(TransactionCommands, DeleteTakesDraftsWithTheirAllocationsAndReverseRefusesSourceManaged) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "100");
  const json d = ok("finance_create_transaction",
                    {{"req", receipt(c, "50", {allocation("sales_order", so, "50")}, false)}});
  const std::string id = d["id"];
  EXPECT_EQ(failed("finance_delete_transaction", {{"id", id}, {"version", 4}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
  EXPECT_EQ(ok("finance_delete_transaction", {{"id", id}, {"version", 0}}), nullptr);
  // Reads version and deletion mark in one text: "1/1" is a row raised from version 0 to 1 and
  // marked as deleted. The row remains in the table, so queries on allocations must leave out the
  // deleted ones themselves.
  EXPECT_EQ(column("SELECT version || '/' || (deleted_at IS NOT NULL) AS v FROM "
                   "transaction_allocations WHERE transaction_id = $1",
                   {id}),
            "1/1");
  // A deleted draft reads as if it did not exist, though its allocation's row was just read from
  // the table.
  EXPECT_EQ(
      failed("finance_get_transaction", {{"id", id}}),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
  // Text that is no identifier is refused as such, with a code of its own and the text repeated,
  // which sets it apart from an identifier that finds nothing.
  EXPECT_EQ(failed("finance_delete_transaction", {{"id", "nope"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: nope"));

  // A posted receipt with no reference. It may not be deleted, but the same one can be reversed
  // further down, because no source document manages it.
  const json p = ok("finance_create_transaction", {{"req", receipt(c, "5", json::array())}});
  EXPECT_EQ(failed("finance_delete_transaction", {{"id", p["id"]}, {"version", 1}}),
            error("VALIDATION", "only draft transactions can be deleted"));
  // A posted payment that refers to an expense. Such a transaction follows its source document, so
  // reversing it by itself would leave the two out of step.
  json mirror = {{"txType", "out"},
                 {"txDate", "2026-02-01"},
                 {"amount", "5"},
                 {"referenceType", "expense"},
                 {"referenceId", expense("5")},
                 {"post", true}};
  const json m = ok("finance_create_transaction", {{"req", mirror}});
  // The version is right, so the reference is the reason. The text names the source by its kind
  // and by "EXP-" with the first eight characters of the expense's id.
  EXPECT_EQ(failed("finance_reverse_transaction", {{"req", {{"id", m["id"]}, {"version", 1}}}}),
            error("VALIDATION",
                  "source-managed transactions must be reversed through their source workflow "
                  "(expense EXP-" +
                      mirror["referenceId"].get<std::string>().substr(0, 8) + ")"));
  const json draft =
      ok("finance_create_transaction", {{"req", receipt(c, "5", json::array(), false)}});
  // A draft has no posting to undo. It is deleted instead, and the refusal names both ends of the
  // transition that is not allowed.
  EXPECT_EQ(failed("finance_reverse_transaction", {{"req", {{"id", draft["id"]}, {"version", 0}}}}),
            error("VALIDATION",
                  "invalid status transition: invalid status transition from draft to reversed"));
  // An empty reason is accepted, and it reaches the audit log as an empty string instead of being
  // left out.
  const json r = ok("finance_reverse_transaction",
                    {{"req", {{"id", p["id"]}, {"version", 1}, {"reason", ""}}}});
  EXPECT_EQ(r["status"], "reversed");
  EXPECT_EQ(r["version"], 2);
  // No other reversal in this test has succeeded, so the action alone finds the right audit row.
  EXPECT_EQ(column("SELECT metadata AS v FROM audit_logs WHERE action = 'transaction:reverse'"),
            R"({"reason":""})");
}

TEST_F(TransactionCommands, ReadsListFilterAndRefuseWithTheirOwnCodes) {
  const std::string c = customer("Amna")["id"];
  const std::string s = new_supplier("Sami")["id"];
  const json made = ok("finance_create_transaction", {{"req", receipt(c, "5", json::array())}});
  // Each element is the transaction's own reply, byte for byte.
  const std::string one =
      "[" + call("finance_get_transaction", {{"id", made["id"]}}).json_text + "]";
  // Compares text, not parsed JSON, so the order of the keys and the way numbers are written have
  // to match as well.
  EXPECT_EQ(call("finance_list_transactions").json_text, one);
  EXPECT_EQ(
      call("finance_list_transactions", {{"partyType", "customer"}, {"partyId", c}}).json_text,
      one);
  // A supplier's id under the type "customer" is a valid question with an empty answer. The
  // command does not check that the party exists under that type.
  EXPECT_EQ(ok("finance_list_transactions", {{"partyType", "customer"}, {"partyId", s}}),
            json::array());
  // The code is VALIDATION_ERROR here, not the VALIDATION that the other refusals carry. A caller
  // that sorts errors by code has to know both.
  EXPECT_EQ(failed("finance_list_transactions", {{"partyType", "customer"}}),
            error("VALIDATION_ERROR", "partyType and partyId must be supplied together"));
  // An empty id counts as given, so the rule about the pair is met and the identifier is what
  // fails.
  EXPECT_EQ(failed("finance_list_transactions", {{"partyType", "customer"}, {"partyId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));
  EXPECT_EQ(failed("finance_get_transaction", {{"id", "x"}}),
            error("INVALID_ID", "Invalid identifier: x"));
  // Leaves the user with the list permission and no other, so it comes after all the steps that
  // need more.
  grant({"transaction:list"});
  EXPECT_EQ(ok("finance_list_transactions").size(), 1u);
  // The id belongs to no transaction, yet the answer is FORBIDDEN: the permission is checked
  // before the lookup, so the reply does not tell whether the id exists.
  EXPECT_EQ(failed("finance_get_transaction", {{"id", Uuid::new_v4().to_string()}}),
            error("FORBIDDEN", "unauthorized: transaction:read"));
  EXPECT_EQ(failed("finance_create_transaction", {{"req", receipt(c, "5", json::array())}}),
            error("FORBIDDEN", "unauthorized: transaction:create"));
}

// A channel that takes the list in pieces gets the same text, cut between transactions: with
// pieces of one byte, the opening bracket and each transaction but the last (which comes with
// the answer); with pieces of a megabyte, the whole text in the answer.
TEST_F(TransactionCommands, TheListInPiecesIsTheWholeTextCutBetweenTransactions) {
  const std::string c = customer("Amna")["id"];
  const std::string so = order(c, branch_a, "100");
  ok("finance_create_transaction", {{"req", receipt(c, "5", json::array())}});
  ok("finance_create_transaction",
     {{"req", receipt(c, "60", {allocation("sales_order", so, "60")})}});
  ok("finance_create_transaction", {{"req", receipt(c, "7", json::array())}});
  // All three transactions are the same customer's, so the list with the filter and the one
  // without it must both hold three.
  for (const json& args : {json::object(), json{{"partyType", "customer"}, {"partyId", c}}}) {
    const auto whole = call("finance_list_transactions", args);
    ASSERT_TRUE(whole.ok) << whole.json_text;
    ASSERT_EQ(json::parse(whole.json_text).size(), 3U);
    // Pairs a piece size with the number of pieces expected before the answer. For three
    // transactions and one byte these are the bracket, the first and the second; the third comes
    // with the answer. A megabyte is never reached, so there are none.
    for (const auto& [piece_bytes, count] :
         {std::pair<std::size_t, std::size_t>{1, 3}, {std::size_t{1} << 20, 0}}) {
      std::vector<std::string> pieces;
      const auto answered = call_in_pieces("finance_list_transactions", args, piece_bytes, pieces);
      ASSERT_TRUE(answered.ok) << answered.json_text;
      EXPECT_EQ(pieces.size(), count) << piece_bytes;
      std::string text;
      for (const auto& piece : pieces) text += piece;
      // The pieces and the answer are joined with nothing put between them, so the commas must
      // already be in the pieces.
      EXPECT_EQ(text + answered.json_text, whole.json_text) << piece_bytes;
    }
  }
}

// Newest date first; transactions of one date come in any order, each with
// its own allocations (two, none, one): the transaction's own reply, byte for
// byte.
TEST_F(TransactionCommands, TheListGivesEachTransactionItsOwnAllocationsAmongEqualDates) {
  const std::string c = customer("Amna")["id"];
  const std::string o1 = order(c, branch_a, "100", "SO-1");
  const std::string o2 = order(c, branch_a, "100", "SO-2");
  const std::string o3 = order(c, branch_a, "100", "SO-3");
  const auto make = [&](const std::string& date, const std::string& amount, json allocations) {
    json req = receipt(c, amount, std::move(allocations));
    req["txDate"] = date;
    return ok("finance_create_transaction", {{"req", req}})["id"].get<std::string>();
  };
  // The elements of a braced list are evaluated from left to right, so the transactions are
  // created in this order. It differs from the order of dates: the one of March is made between
  // two of February, which a list in order of creation would get wrong.
  const std::vector<std::string> made{
      make("2026-02-01", "5",
           {allocation("sales_order", o2, "3"), allocation("sales_order", o1, "2")}),
      make("2026-02-01", "6", json::array()),
      make("2026-03-01", "1", {allocation("sales_order", o1, "1")}),
      make("2026-02-01", "4", {allocation("sales_order", o3, "4")}),
      make("2026-01-15", "2",
           {allocation("sales_order", o3, "1"), allocation("sales_order", o2, "1")}),
  };
  // A payment to a supplier with no allocations. It belongs to the full list and must be missing
  // from the customer's.
  json paid = receipt(c, "7", json::array());
  paid["txType"] = "out";
  paid["partyType"] = "supplier";
  paid["partyId"] = new_supplier("Sami")["id"];
  std::vector<std::string> every = made;
  every.push_back(ok("finance_create_transaction", {{"req", paid}})["id"]);

  struct Case {
    json filter;
    std::vector<std::string> ids;
  };
  for (auto& [filter, ids] :
       {Case{json::object(), every}, Case{{{"partyType", "customer"}, {"partyId", c}}, made}}) {
    const auto listed = call("finance_list_transactions", filter);
    ASSERT_TRUE(listed.ok) << listed.json_text;
    std::vector<std::string> listed_ids;
    std::string expected = "[";
    // Sorts after the dates used here, so the first transaction passes. Dates written as year,
    // month and day compare correctly as text.
    std::string newer = "9999";
    for (const auto& t : json::parse(listed.json_text)) {
      EXPECT_LE(t["txDate"].get<std::string>(), newer) << "newest date first";
      newer = t["txDate"];
      listed_ids.push_back(t["id"]);
      if (expected.size() > 1) expected += ',';
      // The expected text is built in the order the list came in, as the order within one date is
      // not fixed. An allocation put under the wrong transaction of the same date would show up as
      // a difference.
      expected += call("finance_get_transaction", {{"id", t["id"]}}).json_text;
    }
    EXPECT_EQ(listed.json_text, expected + "]") << filter;
    // Both sides are sorted because just the set of ids is promised. Comparing whole vectors also
    // catches an id that is listed twice or left out.
    std::sort(listed_ids.begin(), listed_ids.end());
    std::vector<std::string> wanted = ids;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(listed_ids, wanted) << filter;
  }
}

// A window ("limit", "offset") is the list newest date first and, among one
// date, the newest transaction first, narrowed to the direction, the party and
// the branch given: the windows one after another are that list with nothing
// repeated or skipped, each element the transaction's own reply with its own
// allocations. Without "limit" the list is every transaction ("offset" alone
// is ignored), narrowed to "txType" when given.
TEST_F(TransactionCommands, AWindowIsTheOrderedListNarrowedAndCutWithNothingRepeatedOrSkipped) {
  const std::string c1 = customer("Amna")["id"];
  const std::string c2 = customer("Bilal")["id"];
  const std::string s = new_supplier("Sami")["id"];
  const std::string o1 = order(c1, branch_a, "100", "SO-1");
  const std::string o2 = order(c1, branch_a, "100", "SO-2");
  // What the test knows about each transaction it made, enough to work out every filter without
  // asking the command. The party is an id, and the type is the direction of the money.
  struct Made {
    std::string id, date, type, party, branch;
  };
  std::vector<Made> made;
  const auto make = [&](const std::string& date, const std::string& party, const char* type,
                        const std::string& branch, json allocations) {
    json req = receipt(party, "5", std::move(allocations));
    req["txDate"] = date;
    req["txType"] = type;
    req["locationId"] = branch;
    // The receipt helper sets the party type for a customer, so it needs changing when the party
    // is the supplier.
    if (party == s) req["partyType"] = "supplier";
    made.push_back(
        {ok("finance_create_transaction", {{"req", req}})["id"], date, type, party, branch});
  };
  // Seven transactions: two of March, four of the first of February and one of January. They mix
  // parties, directions and branches, so every filter below keeps some and drops others.
  make("2026-02-01", c1, "in", branch_a,
       {allocation("sales_order", o2, "3"), allocation("sales_order", o1, "2")});
  make("2026-02-01", c2, "in", branch_a, json::array());
  make("2026-03-01", c1, "in", branch_a, {allocation("sales_order", o1, "1")});
  make("2026-02-01", s, "out", branch_a, json::array());
  make("2026-01-15", c1, "in", branch_b, json::array());
  make("2026-02-01", c1, "out", branch_a, json::array());
  make("2026-03-01", s, "out", branch_b, json::array());
  // A deleted draft is in no window.
  const json draft =
      ok("finance_create_transaction", {{"req", receipt(c1, "9", json::array(), false)}});
  ok("finance_delete_transaction", {{"id", draft["id"]}, {"version", 0}});

  // The expected list: newest date, then newest id (ids are time-ordered).
  const auto expected = [&](const std::function<bool(const Made&)>& keep) {
    std::vector<Made> out;
    for (const auto& m : made)
      if (keep(m)) out.push_back(m);
    // The id decides within one date, largest first. That equals newest first as long as ids grow
    // with time; with random ids this expected order would not be the order of creation.
    std::sort(out.begin(), out.end(), [](const Made& a, const Made& b) {
      return a.date != b.date ? a.date > b.date : a.id > b.id;
    });
    std::vector<std::string> ids;
    for (const auto& m : out) ids.push_back(m.id);
    return ids;
  };
  const auto ids_of = [](const json& list) {
    std::vector<std::string> ids;
    for (const auto& t : list) ids.push_back(t["id"]);
    return ids;
  };
  struct Case {
    const char* name;
    json args;
    std::function<bool(const Made&)> keep;
  };
  // Each predicate must say the same as the arguments beside it: the arguments go to the command,
  // the predicate works out the expected answer from the records above.
  const std::vector<Case> cases = {
      {"every transaction", json::object(), [](const Made&) { return true; }},
      {"money out", {{"txType", "out"}}, [](const Made& m) { return m.type == "out"; }},
      {"one customer's",
       {{"partyType", "customer"}, {"partyId", c1}},
       [&](const Made& m) { return m.party == c1; }},
      {"one customer's money in at branch A",
       {{"partyType", "customer"}, {"partyId", c1}, {"txType", "in"}, {"locationId", branch_a}},
       [&](const Made& m) { return m.party == c1 && m.type == "in" && m.branch == branch_a; }},
      {"branch B's",
       {{"locationId", branch_b}},
       [&](const Made& m) { return m.branch == branch_b; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wanted = expected(c.keep);
    // One by one, in threes, and all at once. With three per window the first one of the full list
    // holds the two of March and one of February, so the cut falls inside a single date, where an
    // unsteady order would repeat or skip a row.
    for (const std::uint32_t limit : {1U, 3U, 100U}) {
      SCOPED_TRACE(limit);
      std::vector<std::string> seen;
      for (std::uint32_t offset = 0;; offset += limit) {
        json args = c.args;
        args["limit"] = limit;
        args["offset"] = offset;
        const auto window = call("finance_list_transactions", args);
        ASSERT_TRUE(window.ok) << window.json_text;
        const json rows = json::parse(window.json_text);
        // Ends the test if a window is too large. The loop stops on a window shorter than the
        // limit, so windows that kept coming back too long would never end it.
        ASSERT_LE(rows.size(), limit);
        std::string own = "[";
        for (const auto& t : rows) {
          if (own.size() > 1) own += ',';
          own += call("finance_get_transaction", {{"id", t["id"]}}).json_text;
        }
        EXPECT_EQ(window.json_text, own + "]");
        for (const auto& id : ids_of(rows)) seen.push_back(id);
        // A full window may be the last one, so another is asked for. Three payments out with a
        // limit of three take two calls, the second of which is empty.
        if (rows.size() < limit) break;
      }
      // Compared in order, unlike the whole list below: across the windows both the set and the
      // sequence must be right.
      EXPECT_EQ(seen, wanted);
    }
    // Without a limit: every one of them, in the whole list's order.
    json whole = c.args;
    // If the offset were applied without a limit, two transactions would be missing from each
    // answer.
    whole["offset"] = 2;
    auto all = ids_of(ok("finance_list_transactions", whole));
    std::sort(all.begin(), all.end());
    auto sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);
  }

  // A limit of 0 reads as 1, one past the largest as the largest, and a window
  // past the end is empty.
  EXPECT_EQ(ok("finance_list_transactions", {{"limit", 0}}).size(), 1U);
  // Four thousand million still fits an unsigned 32-bit number, so it is read as a number and then
  // brought down to the largest limit. Seven transactions are below that, so all of them come
  // back.
  EXPECT_EQ(ok("finance_list_transactions", {{"limit", 4'000'000'000U}}).size(), made.size());
  // The offset equals the number of transactions, the first position past the end. The answer is
  // an empty list and not an error.
  EXPECT_EQ(ok("finance_list_transactions", {{"limit", 5}, {"offset", made.size()}}),
            json::array());
  // An unknown direction is refused instead of matching nothing, so a misspelt filter cannot pass
  // for an empty list. A negative limit is refused too, where 0 is raised to 1.
  EXPECT_FALSE(call("finance_list_transactions", {{"txType", "sideways"}}).ok);
  EXPECT_FALSE(call("finance_list_transactions", {{"limit", -1}}).ok);
  // A window needs the list's permission as the whole list does.
  grant({"transaction:read"});
  // Reading single transactions does not carry the right to list them, even a few at a time.
  EXPECT_EQ(failed("finance_list_transactions", {{"limit", 5}}),
            error("FORBIDDEN", "unauthorized: transaction:list"));
}

TEST_F(TransactionCommands, ReceivePaymentCoversOnlyACustomerReceiptFullyAllocatedToItsOrders) {
  const std::string c1 = customer("Amna")["id"];
  const std::string c2 = customer("Bilal")["id"];
  const std::string so1 = order(c1, branch_a, "100");
  const std::string so2 = order(c2, branch_a, "100");
  // From here on this is the user's one permission, so the customers and orders are set up before
  // it.
  grant({"sales_order:receive_payment"});
  const auto scope_text =
      "unauthorized: sales_order:receive_payment only covers a customer receipt fully allocated "
      "to sales orders";
  // 60 of the 100 are allocated. The other 40 would be money received on no order, which is
  // outside what this permission covers.
  EXPECT_EQ(failed("finance_create_transaction",
                   {{"req", receipt(c1, "100", {allocation("sales_order", so1, "60")})}}),
            error("FORBIDDEN", scope_text));
  // Fully allocated, but to another customer's order. With the general permission the same
  // mismatch is a VALIDATION error, as in the first test; under this narrower one it is a matter
  // of rights and answers FORBIDDEN.
  EXPECT_EQ(
      failed("finance_create_transaction",
             {{"req", receipt(c1, "60", {allocation("sales_order", so2, "60")})}}),
      error("FORBIDDEN",
            "unauthorized: sales_order:receive_payment only covers the order's own customer"));
  const json p = ok("finance_create_transaction",
                    {{"req", receipt(c1, "60", {allocation("sales_order", so1, "60")})}});
  EXPECT_EQ(p["status"], "posted");
}

TEST_F(TransactionCommands, BranchBoundUsersWorkInTheirOwnBranch) {
  const std::string c = customer("Amna")["id"];
  // The receipt built next names another branch than this one, so the first attempt is refused.
  // Without a branch in the request the user's own is filled in, and the reply shows it.
  bind_to(branch_b);
  json r = receipt(c, "5", json::array());
  EXPECT_EQ(failed("finance_create_transaction", {{"req", r}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  r.erase("locationId");
  EXPECT_EQ(ok("finance_create_transaction", {{"req", r}})["locationId"], branch_b);
}

// The outbox, one line per row, sorted: "table action base_version"; then
// emptied as a push would leave it (the audit rows it carried no longer new).
std::vector<std::string> pushed(persistence::db::Pool& pool) {
  std::vector<std::string> out;
  for (const auto& row : pool.fetch_all("SELECT table_name, action, base_version FROM sync_outbox"))
    out.push_back(row.text("table_name") + " " + row.text("action") + " " +
                  std::to_string(row.i64("base_version")));
  // The query sets no order, so the lines are sorted to compare with a fixed list. The lists in
  // the test below must therefore be written in sorted order.
  std::sort(out.begin(), out.end());
  // Emptying while reading makes each call report what happened since the one before. A step whose
  // rows are not collected would show up in the next step's list.
  pool.execute("DELETE FROM sync_outbox");
  pool.execute("UPDATE audit_logs SET version = 1");
  return out;
}

TEST_F(TransactionCommands, EveryChangeLeavesItsRowsInTheOutbox) {
  const std::string c = customer("Amna")["id"];
  const std::string a = order(c, branch_a, "100");
  const std::string b = order(c, branch_a, "100");
  // Throws away the rows that the customer and the two orders left, so the first list below is the
  // draft's alone.
  pushed(*pool_);
  const json d =
      ok("finance_create_transaction",
         {{"req", receipt(c, "50",
                          {allocation("sales_order", a, "20"), allocation("sales_order", b, "30")},
                          false)}});
  // Two allocations give two rows of their own beside the transaction and its audit entry. Rows
  // that are new carry 0 as their base version.
  EXPECT_EQ(pushed(*pool_), (std::vector<std::string>{
                                "audit_logs create 0", "transaction_allocations create 0",
                                "transaction_allocations create 0", "transactions create 0"}));
  ok("finance_allocate_transaction",
     {{"req",
       {{"id", d["id"]}, {"version", 0}, {"allocations", {allocation("sales_order", a, "20")}}}}});
  // Both allocations travel as updates on version 0: the one to the first order, though its 20 did
  // not change, and the one to the second order, which was dropped. A dropped allocation is sent
  // as an update and not as a delete.
  EXPECT_EQ(pushed(*pool_), (std::vector<std::string>{
                                "audit_logs create 0", "transaction_allocations update 0",
                                "transaction_allocations update 0", "transactions update 0"}));
  ok("finance_delete_transaction", {{"id", d["id"]}, {"version", 1}});
  // The allocation the delete soft-deleted travels too, on its version before;
  // the one the reallocation had already retired is not changed again.
  EXPECT_EQ(pushed(*pool_),
            (std::vector<std::string>{"audit_logs create 0", "transaction_allocations update 1",
                                      "transactions delete 1"}));
}

}  // namespace
}  // namespace ferrovane::testing
