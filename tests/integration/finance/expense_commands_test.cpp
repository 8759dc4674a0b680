// The expense, expense category and salary advance commands through the real
// engine on a real SQLCipher file: the status table with its exact refusals,
// the payment's mirror transaction and what allocations already paid, the
// cancellation's reversal, the branch rule, the summary figures, the
// categories, the advances with their expense, and the outbox rows each
// change leaves inside its transaction.
#include <algorithm>
#include <chrono>
#include <functional>

#include "finance_fixture.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {

// The full set of codes a test starts with. transaction:create is here because some tests post
// allocations themselves, and employee:create because the advance test needs an employee to pay.
const std::vector<std::string> kExpenseCodes = {"expense:create",
                                                "expense:read",
                                                "expense:update",
                                                "expense:delete",
                                                "expense:list",
                                                "expense:approve",
                                                "expense:cancel",
                                                "expense_category:create",
                                                "expense_category:read",
                                                "expense_category:update",
                                                "expense_category:delete",
                                                "expense_category:list",
                                                "transaction:create",
                                                "transaction:update",
                                                "transaction:read",
                                                "advance:create",
                                                "advance:read",
                                                "advance:cancel",
                                                "employee:create"};

// Fixture whose helpers drive the commands and return the parsed reply. Commands check the
// version, so a helper must be given the reply of the latest change: create answers version 0,
// approve 1, pay 2.
class ExpenseCommands : public FinanceCommands {
 protected:
  void SetUp() override {
    FinanceCommands::SetUp();
    grant(kExpenseCodes);
    // Created through the real command, so it takes the year's first category number and leaves
    // rows in the outbox. Tests that compare outbox rows or category codes have to allow for both.
    general = ok("finance_create_expense_category", {{"req", {{"name", "General"}}}})["id"];
  }

  // The three amounts are passed separately and as text, so a test can send a total that is not
  // the sum or more decimals than are stored. No locationId is set, which makes the expense
  // unplaced unless the caller adds one.
  json request(const std::string& subtotal, const std::string& tax, const std::string& total) {
    return {{"expenseDate", "2026-03-01"}, {"categoryId", general}, {"payeeName", "Landlord"},
            {"subtotalAmount", subtotal},  {"taxAmount", tax},      {"totalAmount", total},
            {"notes", "March rent"}};
  }
  // Tax is zero and the subtotal equals the total, so any non-negative amount meets the sum rule.
  // The result is a draft.
  json create(const std::string& total = "100") {
    return ok("finance_create_expense", {{"req", request(total, "0", total)}});
  }
  json approve(const json& e) {
    return ok("finance_approve_expense", {{"id", e["id"]}, {"version", e["version"]}});
  }
  // The default method must be spelled exactly as the command knows it, since "Cash" is refused.
  json pay(const json& e, const std::string& method = "cash") {
    return ok("finance_pay_expense",
              {{"req", {{"id", e["id"]}, {"paymentMethod", method}, {"version", e["version"]}}}});
  }
  // "type status amount" of each live transaction referencing the expense.
  std::vector<std::string> mirrors(const std::string& expense_id) {
    std::vector<std::string> out;
    // The query has no ORDER BY, so a comparison with several rows could not rely on their order;
    // the tests here expect one row or none. Reversed rows are still returned, because only
    // deleted_at hides a row.
    for (const auto& row : pool_->fetch_all(
             "SELECT tx_type, status, amount FROM transactions WHERE reference_type = 'expense' "
             "AND reference_id = $1 AND deleted_at IS NULL",
             {persistence::db::Value::text(expense_id)}))
      out.push_back(
          row.text("tx_type") + " " + row.text("status") + " " +
          domain::shared::Decimal::to_text(persistence::db::decimal_column(row, "amount")));
    return out;
  }
  // The outbox as "table action base_version" lines in recorded order; then emptied.
  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    // Rowid order is what lets tests assert that the expense row is recorded before its
    // transaction and the audit row last.
    for (const auto& row : pool_->fetch_all(
             "SELECT table_name, action, base_version FROM sync_outbox ORDER BY rowid"))
      out.push_back(row.text("table_name") + " " + row.text("action") + " " +
                    std::to_string(row.i64("base_version")));
    // Emptying the table makes the next call show only what happened in between. A test therefore
    // calls this once before the change it examines, just to drop the rows left by setup.
    exec("DELETE FROM sync_outbox");
    exec("UPDATE audit_logs SET version = 1");
    return out;
  }

  // Id of the "General" category, set anew in SetUp and used by request(), which therefore cannot
  // be called before it is filled.
  std::string general;
};

// Follows one expense from draft to paid and checks after each step the reply, the outbox and,
// where it matters, the summary.
TEST_F(ExpenseCommands, CreateApprovePayPostsOneMirrorAndTheSummaryCountsIt) {
  const std::string year = business_year();
  outbox();
  // The total is written "115.50" while the parts add up to 115.5: the sum is compared as a
  // number, not as text.
  const json draft = ok("finance_create_expense", {{"req", request("100", "15.5", "115.50")}});
  EXPECT_EQ(draft["expenseNumber"], "EXP-" + year + "-00001");
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["categoryName"], "General");
  EXPECT_EQ(draft["paidAmount"], "0");
  EXPECT_EQ(draft["version"], 0);
  EXPECT_EQ(draft["createdAt"], draft["updatedAt"]);
  EXPECT_FALSE(draft.contains("locationId"));
  // For a create the base version is 0. For an update it is the version the row had before the
  // change, so the approval below records 0 and the payment records 1.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"expenses create 0", "audit_logs create 0"}));
  EXPECT_EQ(
      ok("finance_get_expense_summary"),
      (json{{"pendingApprovalCount", 1}, {"awaitingPaymentCount", 0}, {"paidTotalAmount", "0"}}));

  const json approved = approve(draft);
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["approvedBy"], user.to_string());
  EXPECT_EQ(approved["expenseNumber"], draft["expenseNumber"]);
  // The key is absent, not null or empty, until the expense has been paid.
  EXPECT_FALSE(approved.contains("paymentMethod"));
  EXPECT_EQ(outbox(), (std::vector<std::string>{"expenses update 0", "audit_logs create 0"}));

  const json paid = pay(approved, "bank");
  EXPECT_EQ(paid["status"], "paid");
  EXPECT_EQ(paid["paymentMethod"], "bank");
  EXPECT_EQ(paid["paidAmount"], "0");  // read before the mirror was posted
  EXPECT_EQ(mirrors(draft["id"]), (std::vector<std::string>{"out posted 115.5"}));
  // Payment changes two tables but writes a single audit row, so the three outbox rows belong to
  // one command.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"expenses update 1", "transactions create 0",
                                                "audit_logs create 0"}));
  // A fresh read counts the mirror transaction, unlike the payment's own reply above: 0 became
  // 115.5.
  EXPECT_EQ(ok("finance_get_expense", {{"id", draft["id"]}})["paidAmount"], "115.5");
  EXPECT_EQ(ok("finance_get_expense_summary"), (json{{"pendingApprovalCount", 0},
                                                     {"awaitingPaymentCount", 0},
                                                     {"paidTotalAmount", "115.5"}}));
  // Creation and approval left audit rows for the same resource id, so the newest one is picked to
  // see the payment's action.
  const auto audit = pool_->fetch_one(
      "SELECT action FROM audit_logs WHERE resource_id = $1 ORDER BY created_at DESC LIMIT 1",
      {persistence::db::Value::text(draft["id"].get<std::string>())});
  EXPECT_EQ(audit.text("action"), "expense:pay");
}

// Runs five actions against four statuses, twenty pairs in all, and compares each refusal as a
// whole JSON answer, so a changed wording fails the test too.
TEST_F(ExpenseCommands, EachStatusAllowsOnlyItsTransitions) {
  // Reaches the wanted status through the commands themselves rather than by writing the column,
  // so version and mirror transaction are what real use would leave. A paid expense passes through
  // approve first, because a draft cannot be paid.
  auto in_status = [&](const std::string& status) {
    json e = create();
    if (status == "draft") return e;
    if (status == "cancelled")
      return ok("finance_cancel_expense", {{"id", e["id"]}, {"version", e["version"]}});
    e = approve(e);
    return status == "paid" ? pay(e) : e;
  };
  // The second name is the status the action leads to, not the action: approving an approved
  // expense reads "from approved to approved", and paying a draft "from draft to paid".
  const auto transition = [](const std::string& from, const std::string& to) {
    return error("VALIDATION",
                 "invalid status transition: invalid status transition from " + from + " to " + to);
  };
  const json not_draft_delete = error("VALIDATION", "only draft expenses can be deleted");
  const json not_draft_edit = error("VALIDATION", "only draft expenses can be updated");
  struct Case {
    std::string status;
    json approve, pay, cancel, remove, edit;  // null: allowed
  };
  // Read across, a draft allows all but paying, an approved expense allows paying and cancelling,
  // a paid one only cancelling, and a cancelled one nothing.
  const std::vector<Case> cases = {
      {"draft", nullptr, transition("draft", "paid"), nullptr, nullptr, nullptr},
      {"approved", transition("approved", "approved"), nullptr, nullptr, not_draft_delete,
       not_draft_edit},
      {"paid", transition("paid", "approved"), transition("paid", "paid"), nullptr,
       not_draft_delete, not_draft_edit},
      {"cancelled", transition("cancelled", "approved"), transition("cancelled", "paid"),
       transition("cancelled", "cancelled"), not_draft_delete, not_draft_edit},
  };
  using Act = std::function<Answered(const json&)>;
  // The order of this list must match the order in which the loop below collects the expected
  // answers, since the two are paired by index.
  const std::vector<std::pair<std::string, Act>> actions = {
      {"approve",
       [&](const json& e) {
         return call("finance_approve_expense", {{"id", e["id"]}, {"version", e["version"]}});
       }},
      {"pay",
       [&](const json& e) {
         return call(
             "finance_pay_expense",
             {{"req", {{"id", e["id"]}, {"paymentMethod", "cash"}, {"version", e["version"]}}}});
       }},
      {"cancel",
       [&](const json& e) {
         return call("finance_cancel_expense", {{"id", e["id"]}, {"version", e["version"]}});
       }},
      {"delete",
       [&](const json& e) {
         return call("finance_delete_expense", {{"id", e["id"]}, {"version", e["version"]}});
       }},
      {"edit",
       [&](const json& e) {
         // The new amounts are valid in themselves, so a refusal can only come from the status.
         json r = request("7", "0", "7");
         r["id"] = e["id"];
         r["version"] = e["version"];
         return call("finance_update_expense", {{"req", r}});
       }},
  };
  for (const auto& c : cases) {
    const std::vector<json> expected = {c.approve, c.pay, c.cancel, c.remove, c.edit};
    for (std::size_t i = 0; i < actions.size(); ++i) {
      SCOPED_TRACE(c.status + " x " + actions[i].first);
      // A new expense for each pair, because an allowed action changes the status and would spoil
      // the next one.
      const json e = in_status(c.status);
      const auto answer = actions[i].second(e);
      if (expected[i].is_null()) {
        EXPECT_TRUE(answer.ok) << answer.json_text;
      } else {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(json::parse(answer.json_text), expected[i]);
        // The unchanged version shows that the refused action did not write the row.
        EXPECT_EQ(ok("finance_get_expense", {{"id", e["id"]}})["version"], e["version"]);
      }
    }
  }
}

TEST_F(ExpenseCommands, StaleVersionsAndUnknownIdsAreRefusedBeforeTheStatus) {
  // Approved, so it stands at version 1. Approving or deleting it would be refused for its status
  // as well; getting the version conflict for version 0 proves which check comes first.
  const json e = approve(create());
  const json conflict = error("VERSION_CONFLICT",
                              "This document was updated elsewhere. Refresh before saving again.");
  EXPECT_EQ(failed("finance_approve_expense", {{"id", e["id"]}, {"version", 0}}), conflict);
  EXPECT_EQ(failed("finance_delete_expense", {{"id", e["id"]}, {"version", 0}}), conflict);
  EXPECT_EQ(failed("finance_cancel_expense", {{"id", e["id"]}, {"version", -1}}), conflict);
  EXPECT_EQ(failed("finance_approve_expense", {{"id", "abc"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(
      failed("finance_get_expense", {{"id", Uuid::new_v4().to_string()}}),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
  json r = request("7", "0", "7");
  r["id"] = create()["id"];
  // The draft is at version 0. A stale edit answers CONFLICT with the general text, unlike
  // approve, delete and cancel, which answer VERSION_CONFLICT with the advice to refresh.
  r["version"] = 3;
  EXPECT_EQ(
      failed("finance_update_expense", {{"req", r}}),
      error("CONFLICT", "An unexpected error occurred. Please contact support if this persists."));
}

// Covers refusals on create and on pay, and checks that they leave no trace in the tables.
TEST_F(ExpenseCommands, RequestsAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<json()> request;
    json expected;
  };
  // The amounts are chosen to separate the rules. 100 + -1 = 99 is a correct sum, so only the sign
  // rule can refuse it. 0 + 0 against -1 breaks both rules, and the answer shows that the sign is
  // checked before the sum.
  const std::vector<Case> cases = {
      {"negative tax", [&] { return request("100", "-1", "99"); },
       error("VALIDATION", "validation failed: subtotal and tax must be non-negative")},
      {"negative total", [&] { return request("0", "0", "-1"); },
       error("VALIDATION", "validation failed: total must be non-negative")},
      {"total not the sum", [&] { return request("100", "15", "116"); },
       error("VALIDATION",
             "validation failed: total_amount must equal subtotal_amount + tax_amount")},
      {"a date that is no date",
       [&] {
         json r = request("1", "0", "1");
         r["expenseDate"] = "2026-02-30";
         return r;
       },
       error("VALIDATION", "invalid expense_date: 2026-02-30")},
      {"a category of no one",
       [&] {
         json r = request("1", "0", "1");
         r["categoryId"] = Uuid::new_v4().to_string();
         return r;
       },
       error("VALIDATION",
             "A related record is missing. Refresh the data and select an available option.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failed("finance_create_expense", {{"req", c.request()}}), c.expected);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 0);
  // No sequence row exists either, so a refused request uses up no expense number, even when it
  // fails only on the missing category.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM document_sequences WHERE doc_type = 'expense'"), 0);

  const json e = approve(create());
  // The method is matched exactly, with no trimming and no change of case, and the refusal repeats
  // the text as it was sent.
  for (const std::string method : {"Cash", " cash", ""}) {
    EXPECT_EQ(failed("finance_pay_expense",
                     {{"req", {{"id", e["id"]}, {"paymentMethod", method}, {"version", 1}}}}),
              error("VALIDATION", "unknown payment method: " + method));
  }
  // An expense of zero may be created and approved, but paying it is refused by the rule for
  // transaction amounts. The status read afterwards is still "approved", so the payment's status
  // change does not survive the failure.
  const json zero = approve(create("0"));
  EXPECT_EQ(failed("finance_pay_expense",
                   {{"req", {{"id", zero["id"]}, {"paymentMethod", "cash"}, {"version", 1}}}}),
            error("VALIDATION", "validation failed: transaction amount must be greater than zero"));
  EXPECT_EQ(ok("finance_get_expense", {{"id", zero["id"]}})["status"], "approved");
}

TEST_F(ExpenseCommands, TheSumRuleHoldsForTheAmountsAsStored) {
  struct Case {
    const char* subtotal;
    const char* tax;
    const char* total;
    const char* stored_total;  // nullptr: refused
  };
  // Amounts are rounded to four decimals before the sum is checked. The first two rows add up
  // exactly as typed and are still refused: 0.33335 + 0.33335 = 0.6667, but stored it is 0.6668.
  // The third does not add up as typed and is accepted. In the last, 1.00005 becomes 1.0001, so a
  // half goes up and not to the even digit.
  const Case cases[] = {
      // Stored 0.0000 + 0.0000 against 0.0001.
      {"0.00004", "0.00004", "0.00008", nullptr},
      // Stored 0.3334 + 0.3334 against 0.6667.
      {"0.33335", "0.33335", "0.6667", nullptr},
      // Stored 1.0000 + 0 = 1.0000.
      {"1.00004", "0", "1", "1.0000"},
      {"1.00005", "0", "1.00005", "1.0001"},
  };
  // Ends up holding the last accepted expense, which the update below edits; refused cases leave
  // it untouched.
  json last;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.subtotal) + " + " + c.tax + " = " + c.total);
    const auto answer =
        call("finance_create_expense", {{"req", request(c.subtotal, c.tax, c.total)}});
    if (c.stored_total == nullptr) {
      EXPECT_EQ(json::parse(answer.json_text),
                error("VALIDATION",
                      "validation failed: total_amount must equal subtotal_amount + tax_amount"));
      continue;
    }
    ASSERT_TRUE(answer.ok) << answer.json_text;
    last = json::parse(answer.json_text);
    // Compared as text, so the trailing zeros of "1.0000" count.
    EXPECT_EQ(last["totalAmount"], c.stored_total);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 2);
  // The update checks the same way: 0.99995 + 0.00005 are stored as 1.0000 + 0.0001.
  json edit = request("0.99995", "0.00005", "1.0001");
  // As typed the parts give 1.0000 and the total says 1.0001, so this edit passes only because the
  // rounded values are the ones compared.
  edit["id"] = last["id"];
  edit["version"] = last["version"];
  const json edited = ok("finance_update_expense", {{"req", edit}});
  EXPECT_EQ(edited["subtotalAmount"], "1.0000");
  EXPECT_EQ(edited["taxAmount"], "0.0001");
  EXPECT_EQ(edited["totalAmount"], "1.0001");
}

TEST_F(ExpenseCommands, PayingCountsWhatAllocationsAlreadyPaid) {
  // Posts a separate outgoing transaction whose whole amount is allocated to the expense. It does
  // not count as a mirror, because it carries no reference to the expense, as the empty list for
  // the settled expense below shows.
  auto allocate = [&](const json& e, const std::string& amount) {
    ok("finance_create_transaction",
       {{"req",
         {{"txType", "out"},
          {"txDate", "2026-03-02"},
          {"partyType", "other"},
          {"amount", amount},
          {"post", true},
          {"allocations", {allocation("expense", e["id"], amount)}}}}});
  };
  const json part = approve(create("100"));
  allocate(part, "30");
  pay(part);
  // The mirror covers only what is still open: 100 - 30 = 70. Together with the allocation the
  // expense then reads as paid in full.
  EXPECT_EQ(mirrors(part["id"]), (std::vector<std::string>{"out posted 70"}));
  EXPECT_EQ(ok("finance_get_expense", {{"id", part["id"]}})["paidAmount"], "100");

  // Here nothing is open, 50 - 50 = 0, so the expense becomes paid without any mirror transaction.
  const json settled = approve(create("50"));
  allocate(settled, "50");
  EXPECT_EQ(pay(settled)["status"], "paid");
  EXPECT_TRUE(mirrors(settled["id"]).empty());
  EXPECT_EQ(ok("finance_get_expense", {{"id", settled["id"]}})["paidAmount"], "50");
}

// Each write answers with the row its own statement wrote: the reply equals
// the expense read anew, category name and paid amount included. A payment
// and a cancellation answer what was paid before their own mirror posting
// (an earlier allocation here) or its reversal.
TEST_F(ExpenseCommands, EachWriteAnswersTheRowAsStored) {
  const auto stored = [&](const json& e) { return ok("finance_get_expense", {{"id", e["id"]}}); };
  // 33.33335 is stored as 33.3334, and 33.3334 + 0.1 = 33.4334. Using a value that gets rounded
  // shows that the reply holds the stored amount, not the one sent.
  const json draft = ok("finance_create_expense", {{"req", request("33.33335", "0.1", "33.4334")}});
  EXPECT_EQ(draft["subtotalAmount"], "33.3334");
  EXPECT_EQ(draft, stored(draft));
  const json approved = approve(draft);
  EXPECT_EQ(approved, stored(approved));
  ok("finance_create_transaction",
     {{"req",
       {{"txType", "out"},
        {"txDate", "2026-03-02"},
        {"partyType", "other"},
        {"amount", "10"},
        {"post", true},
        {"allocations", {allocation("expense", approved["id"], "10")}}}}});
  const json paid = pay(approved, "bank");
  EXPECT_EQ(paid["paidAmount"], "10");
  json now = stored(paid);
  // The allocation of 10 plus the mirror of 23.4334.
  EXPECT_EQ(now["paidAmount"], "33.4334");
  // The paid amount is the one field expected to differ. Setting it to the reply's value lets the
  // whole objects be compared, so a difference in any other field still fails.
  now["paidAmount"] = "10";
  EXPECT_EQ(paid, now);
  // Version 2 comes from approval and payment alone; the allocation did not raise the expense's
  // version.
  const json cancelled = ok("finance_cancel_expense", {{"id", paid["id"]}, {"version", 2}});
  EXPECT_EQ(cancelled["categoryName"], "General");
  EXPECT_EQ(cancelled["paidAmount"], "33.4334");
  now = stored(cancelled);
  // Cancelling reverses the mirror only, so the 10 from the earlier allocation still counts as
  // paid.
  EXPECT_EQ(now["paidAmount"], "10");
  now["paidAmount"] = "33.4334";
  EXPECT_EQ(cancelled, now);
}

TEST_F(ExpenseCommands, CancellingAPaidExpenseReversesItsPaymentInTheSameChange) {
  const json paid = pay(approve(create("80")));
  outbox();
  const json cancelled = ok("finance_cancel_expense", {{"id", paid["id"]}, {"version", 2}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["paymentMethod"], "cash");
  // The payment is kept with its full amount and marked as reversed; it is neither deleted nor
  // offset by a second transaction.
  EXPECT_EQ(mirrors(paid["id"]), (std::vector<std::string>{"out reversed 80"}));
  // The reversed payment goes out on the version it had before the cancel.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"expenses update 2", "transactions update 0",
                                                "audit_logs create 0"}));
  EXPECT_EQ(ok("finance_get_expense", {{"id", paid["id"]}})["paidAmount"], "0");
  EXPECT_EQ(ok("finance_get_expense_summary")["paidTotalAmount"], "0");

  const json draft = create();
  outbox();
  EXPECT_TRUE(ok("finance_delete_expense", {{"id", draft["id"]}, {"version", 0}}).is_null());
  EXPECT_EQ(outbox(), (std::vector<std::string>{"expenses delete 0", "audit_logs create 0"}));
  // Version 1 plays no part here: once deleted, the expense is not found, whatever version is
  // sent.
  EXPECT_EQ(failed("finance_delete_expense", {{"id", draft["id"]}, {"version", 1}})["code"],
            "NOT_FOUND");
}

TEST_F(ExpenseCommands, PermissionsAreCheckedFirstAndPayingNeedsTheEditCode) {
  const json e = approve(create());
  // Replaces the codes held so far rather than adding to them, which is why the calls below are
  // refused.
  grant({"expense:approve", "expense:read"});
  // "Cash" would be refused as a method and the total of 2 below as a wrong sum. Getting FORBIDDEN
  // for both shows that the permission is checked before the request is examined.
  EXPECT_EQ(failed("finance_pay_expense",
                   {{"req", {{"id", e["id"]}, {"paymentMethod", "Cash"}, {"version", 1}}}}),
            error("FORBIDDEN", "unauthorized: expense:update"));
  EXPECT_EQ(failed("finance_create_expense", {{"req", request("1", "0", "2")}}),
            error("FORBIDDEN", "unauthorized: expense:create"));
  EXPECT_EQ(failed("finance_list_expense_categories"),
            error("FORBIDDEN", "unauthorized: expense_category:list"));
  // This one code is enough to pay: neither expense:approve nor transaction:create is needed,
  // although a mirror transaction is posted.
  grant({"expense:update"});
  EXPECT_EQ(pay(e)["status"], "paid");
}

TEST_F(ExpenseCommands, ABranchUserWritesItsBranchAndSeesItWithTheUnplaced) {
  json r = request("5", "0", "5");
  r["locationId"] = branch_a;
  const json in_a = ok("finance_create_expense", {{"req", r}});
  const json unplaced = create("7");
  r["locationId"] = branch_b;
  ok("finance_create_expense", {{"req", r}});
  // Done only now, because the expense for branch B could not be created by a user bound to branch
  // A.
  bind_to(branch_a);
  EXPECT_EQ(failed("finance_create_expense", {{"req", r}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  r.erase("locationId");
  // With no branch in the request, a bound user's expense gets that user's branch, where an
  // unbound user's stays unplaced.
  EXPECT_EQ(ok("finance_create_expense", {{"req", r}})["locationId"], branch_a);
  // Asking for branch B still shows branch A and the expenses without a branch.
  const json listed = ok("finance_list_expenses", {{"locationId", branch_b}});
  // The one made for branch A, the unplaced one and the one just created; the fourth belongs to
  // branch B and stays hidden.
  ASSERT_EQ(listed.size(), 3u);
  // An unplaced expense has no locationId key, so the lookup needs a default.
  for (const auto& e : listed) EXPECT_NE(e.value("locationId", ""), branch_b);
  EXPECT_EQ(ok("finance_get_expense_summary")["pendingApprovalCount"], 3);
  // The filter cannot widen what a bound user sees, but it still has to be a well-formed id.
  EXPECT_EQ(failed("finance_list_expenses", {{"locationId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  (void)in_a;
  (void)unplaced;
}

TEST_F(ExpenseCommands, CategoriesAreCodedRenamedDeactivatedAndDeleted) {
  const std::string year = business_year();
  outbox();
  const json rent = ok("finance_create_expense_category", {{"req", {{"name", " Rent "}}}});
  // Number 2, because "General" from the setup took number 1.
  EXPECT_EQ(rent["code"], "EXC-" + year + "-00002");
  // The name is kept with its spaces, yet a name of spaces alone counts as empty and is refused
  // below.
  EXPECT_EQ(rent["name"], " Rent ");
  EXPECT_EQ(rent["status"], "active");
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"expense_categories create 0", "audit_logs create 0"}));
  EXPECT_EQ(failed("finance_create_expense_category", {{"req", {{"name", "  "}}}}),
            error("VALIDATION", "validation failed: category name must not be empty"));

  // The version is a separate argument so that a test can send a stale one with the same category.
  auto update = [&](const json& c, const std::string& status, std::int64_t version) {
    return call(
        "finance_update_expense_category",
        {{"req", {{"id", c["id"]}, {"name", "Rent"}, {"status", status}, {"version", version}}}});
  };
  const json inactive = json::parse(update(rent, "inactive", 0).json_text);
  EXPECT_EQ(inactive["status"], "inactive");
  EXPECT_EQ(inactive["code"], rent["code"]);
  EXPECT_EQ(inactive["version"], 1);
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"expense_categories update 0", "audit_logs create 0"}));
  // The status word is matched with its case: "Inactive" is not taken as "inactive", and the
  // category comes back active. This write raises the version to 2, which makes the next call with
  // version 1 stale.
  EXPECT_EQ(json::parse(update(inactive, "Inactive", 1).json_text)["status"], "active");
  EXPECT_EQ(json::parse(update(inactive, "inactive", 1).json_text),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));

  // A category in use is deleted like any other; its expenses keep its name.
  outbox();
  json r = request("1", "0", "1");
  r["categoryId"] = rent["id"];
  const json e = ok("finance_create_expense", {{"req", r}});
  EXPECT_TRUE(
      ok("finance_delete_expense_category", {{"id", rent["id"]}, {"version", 2}}).is_null());
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"expenses create 0", "audit_logs create 0",
                                      "expense_categories delete 2", "audit_logs create 0"}));
  // Only "General" is left in the list.
  EXPECT_EQ(ok("finance_list_expense_categories").size(), 1u);
  EXPECT_EQ(failed("finance_get_expense_category", {{"id", rent["id"]}})["code"], "NOT_FOUND");
  EXPECT_EQ(ok("finance_get_expense", {{"id", e["id"]}})["categoryName"], "Rent");
}

TEST_F(ExpenseCommands, AnAdvanceIsPaidAsAnExpenseAndCancelledWithIt) {
  const std::string employee = ok("hr_create_employee", {{"req", {{"fullName", "Rafiq"}}}})["id"];
  outbox();
  // The advance keeps the method as typed, " Bank ", while its expense gets the trimmed,
  // lower-case "bank". The direct pay command does no such clean-up.
  const json advance = ok("hr_create_advance", {{"req",
                                                 {{"employeeId", employee},
                                                  {"employeeName", "Rafiq"},
                                                  {"advanceDate", "2026-03-05"},
                                                  {"amount", "500"},
                                                  {"paymentMethod", " Bank "}}}});
  EXPECT_EQ(advance["status"], "outstanding");
  EXPECT_EQ(advance["outstandingAmount"], advance["amount"]);
  EXPECT_EQ(advance["paymentMethod"], " Bank ");
  EXPECT_EQ(advance["version"], 0);
  const std::string expense_id = advance["expenseId"];
  const json expense = ok("finance_get_expense", {{"id", expense_id}});
  EXPECT_EQ(expense["status"], "paid");
  EXPECT_EQ(expense["paymentMethod"], "bank");
  EXPECT_EQ(expense["payeeName"], "Rafiq");
  EXPECT_EQ(expense["categoryName"], "Salary Advance");
  EXPECT_EQ(mirrors(expense_id), (std::vector<std::string>{"out posted 500"}));
  // The advance tests check which rows were recorded, not their order, so both sides are compared
  // sorted.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // The expense is recorded once, as a create, although it is already paid: it does not go through
  // approve and pay. The category row appears because this is the first advance. One audit row
  // covers the whole command.
  EXPECT_EQ(sorted(outbox()),
            (std::vector<std::string>{"audit_logs create 0", "expense_categories create 0",
                                      "expenses create 0", "salary_advances create 0",
                                      "transactions create 0"}));

  EXPECT_EQ(
      failed("hr_cancel_advance", {{"id", advance["id"]}, {"version", 3}}),
      error("CONFLICT", "An unexpected error occurred. Please contact support if this persists."));
  // Cancelling needs its own permission and no other: without it the answer is
  // FORBIDDEN, with only it (no "advance:read") the cancellation goes through.
  grant({});
  EXPECT_EQ(failed("hr_cancel_advance", {{"id", advance["id"]}, {"version", 0}})["code"],
            "FORBIDDEN");
  grant({"advance:cancel"});
  const json cancelled = ok("hr_cancel_advance", {{"id", advance["id"]}, {"version", 0}});
  // The full set has to come back before the expense is read below, since the cancel code alone
  // does not cover that.
  grant(kExpenseCodes);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["version"], 1);
  EXPECT_EQ(ok("finance_get_expense", {{"id", expense_id}})["status"], "cancelled");
  EXPECT_EQ(mirrors(expense_id), (std::vector<std::string>{"out reversed 500"}));
  // The expense goes out with base version 0, not 2 as after a normal payment, because it was
  // created as paid.
  EXPECT_EQ(sorted(outbox()),
            (std::vector<std::string>{"audit_logs create 0", "expenses update 0",
                                      "salary_advances update 0", "transactions update 0"}));
  // The version is right this time, so the refusal comes from the state: an advance already
  // cancelled gets the same text as one with a recovery posted.
  EXPECT_EQ(failed("hr_cancel_advance", {{"id", advance["id"]}, {"version", 1}}),
            error("VALIDATION",
                  "validation error: advance can only be cancelled before any recovery is posted"));
  EXPECT_EQ(ok("hr_list_advances").size(), 1u);

  // A second advance reuses the category; a zero amount, a bad date and an
  // unknown employee leave nothing behind.
  ok("hr_create_advance",
     {{"req", {{"employeeId", employee}, {"advanceDate", "2026-03-06"}, {"amount", "0.0001"}}}});
  // This category has a fixed code instead of a yearly number, and the count of one shows that the
  // second advance created no other.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories WHERE code = 'SAL-ADV'"), 1);
  struct Case {
    json req;
    json expected;
  };
  const std::vector<Case> cases = {
      {{{"employeeId", employee}, {"advanceDate", "2026-03-06"}, {"amount", "0"}},
       error("VALIDATION", "validation error: advance amount must be greater than zero")},
      {{{"employeeId", employee}, {"advanceDate", "March"}, {"amount", "5"}},
       error("VALIDATION", "validation error: invalid advance_date: March")},
      {{{"employeeId", Uuid::new_v4().to_string()}, {"advanceDate", "2026-03-06"}, {"amount", "5"}},
       error("VALIDATION",
             "A related record is missing. Refresh the data and select an available option.")},
  };
  for (const auto& c : cases) EXPECT_EQ(failed("hr_create_advance", {{"req", c.req}}), c.expected);
  // The cancelled advance and the second one, each with its expense. The refused requests added to
  // neither table.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM salary_advances"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 2);
}

}  // namespace
}  // namespace ferrovane::testing
