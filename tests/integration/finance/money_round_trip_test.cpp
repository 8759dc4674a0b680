// Money reads back exactly as it was stored, up to the server's DECIMAL(19,4),
// in the tables whose shared schema leaves their amounts to SQLite's numeric
// affinity (transactions, allocations, expenses, advances): through the
// commands, from the database, and in the row queued for the server.
#include <gtest/gtest.h>

#include "finance_fixture.hpp"

namespace ferrovane::testing {
namespace {

// One amount is followed through the command's reply, the stored column and the JSON queued in
// sync_outbox. All comparisons are made on text, so a lost digit or a missing trailing zero fails
// the test: "0.1" is not "0.1000".
class MoneyRoundTrip : public FinanceCommands {
 protected:
  void SetUp() override {
    FinanceCommands::SetUp();
    // The inherited codes are copied and granted again with the new ones, since a grant of the
    // four extra codes alone would take the transaction permissions away.
    std::vector<std::string> codes = kAllTransactionCodes;
    for (const char* code : {"expense:create", "expense:read", "advance:create", "advance:read"})
      codes.emplace_back(code);
    grant(codes);
  }
  std::string stored(const std::string& sql, const std::string& id) {
    return pool_->fetch_one(sql, {persistence::db::Value::text(id)}).text("v");
  }
  json queued(const std::string& table, const std::string& id) {
    // A record can have more than one row in the queue, so the highest id is taken, which is the
    // latest change.
    const auto row = pool_->fetch_one(
        "SELECT data_json FROM sync_outbox WHERE table_name = $1 AND record_id = $2 ORDER BY id "
        "DESC LIMIT 1",
        {persistence::db::Value::text(table), persistence::db::Value::text(id)});
    return json::parse(row.text("data_json"));
  }
};

TEST_F(MoneyRoundTrip, AmountsKeepEveryDigitUpToTheServersRange) {
  const std::string customer = new_customer("Round Trip")["id"];
  const std::string employee =
      ok("hr_create_employee", {{"req", {{"fullName", "Round Trip"}}}})["id"];
  const std::string category_id = category("RT", "General");
  // As sent -> as stored (four places, half away from zero).
  const std::vector<std::pair<std::string, std::string>> amounts = {
      {"99999999999999.9999", "99999999999999.9999"},
      {"999999999999999.9999", "999999999999999.9999"},
      {"1234567890123.4567", "1234567890123.4567"},
      {"0.1", "0.1000"},
      {"0.0001", "0.0001"},
      {"12.34565", "12.3457"},
      {"123456789012345", "123456789012345.0000"},
  };
  // 999999999999999.9999 has 15 digits before the point and 4 after, the full 19 of DECIMAL(19,4).
  // A double holds only about 15 to 17 significant digits and would lose the last places. 12.34565
  // ends in a 5 in the fifth place and rounds away from zero to 12.3457.
  for (const auto& [sent, kept] : amounts) {
    SCOPED_TRACE(sent);
    // With no allocations and post set to false, the receipt needs no order to settle and the
    // amount is the only thing that varies between rounds.
    const json tx =
        ok("finance_create_transaction", {{"req", receipt(customer, sent, json::array(), false)}});
    const std::string tx_id = tx["id"];
    EXPECT_EQ(tx["amount"], kept);
    EXPECT_EQ(ok("finance_get_transaction", {{"id", tx_id}})["amount"], kept);
    EXPECT_EQ(stored("SELECT amount AS v FROM transactions WHERE id = $1", tx_id), kept);
    EXPECT_EQ(queued("transactions", tx_id)["amount"], kept);

    // The tax is zero, so the same text can serve as subtotal and total, and the sum holds for
    // every amount in the table.
    const json expense = ok("finance_create_expense", {{"req",
                                                        {{"expenseDate", "2026-03-01"},
                                                         {"categoryId", category_id},
                                                         {"subtotalAmount", sent},
                                                         {"taxAmount", "0"},
                                                         {"totalAmount", sent}}}});
    const std::string expense_id = expense["id"];
    EXPECT_EQ(stored("SELECT total_amount AS v FROM expenses WHERE id = $1", expense_id), kept);
    EXPECT_EQ(queued("expenses", expense_id)["total_amount"], kept);

    const json advance =
        ok("hr_create_advance",
           {{"req", {{"employeeId", employee}, {"advanceDate", "2026-03-05"}, {"amount", sent}}}});
    const std::string advance_id = advance["id"];
    EXPECT_EQ(stored("SELECT amount AS v FROM salary_advances WHERE id = $1", advance_id), kept);
    EXPECT_EQ(queued("salary_advances", advance_id)["amount"], kept);
  }
}

// The allocation of a receipt keeps its digits too.
TEST_F(MoneyRoundTrip, AllocationsKeepEveryDigit) {
  const std::string customer = new_customer("Alloc")["id"];
  const std::string so = order(customer, branch_a, "99999999999999.9999");
  // The receipt, its allocation and the order carry the same 18-digit amount, so the order is
  // settled exactly and a rounding anywhere would show as a difference.
  const json tx = ok("finance_create_transaction",
                     {{"req", receipt(customer, "99999999999999.9999",
                                      {allocation("sales_order", so, "99999999999999.9999")})}});
  // The size is asserted first because the next line indexes the array, which must not be empty.
  ASSERT_EQ(tx["allocations"].size(), 1u);
  EXPECT_EQ(tx["allocations"][0]["amount"], "99999999999999.9999");
  EXPECT_EQ(stored("SELECT amount AS v FROM transaction_allocations WHERE transaction_id = $1",
                   tx["id"].get<std::string>()),
            "99999999999999.9999");
}

}  // namespace
}  // namespace ferrovane::testing
