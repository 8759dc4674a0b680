// The finance reports over the party ledger, the cash book and the close,
// through reporting_run_report on a real SQLCipher file: aging at the bucket
// edges, the forecast's windows, the cash book's opening and running
// balance, the transaction register's reference cells, the customer
// statement's paid amounts and the closing metrics, as report cases
// (ledger_*.cases, which also run on PostgreSQL); the aging list's cap and a
// refused parameter.
#include <gtest/gtest.h>

#include "application/reporting/executor.hpp"
#include "ledger_fixture.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "reporting_fixture.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;

class LedgerReports : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    grant({"report:read", "report:export", "product:cost_read"});
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSimpleShopReports));
    for (const auto& sql : ledger_fixture_rows(false)) exec(sql);
  }
  json run(const std::string& code, json parameters) {
    const std::string id = pool_
                               ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                                           {persistence::db::Value::text(code)})
                               .text("id");
    return ok("reporting_run_report",
              {{"input", {{"reportId", id}, {"parameters", std::move(parameters)}}}});
  }
  static json tiles(const json& result) {
    json out = json::object();
    for (const auto& t : result["summary"]) out[t["id"].get<std::string>()] = t["value"];
    return out;
  }
};

// Every finance report's reply over the ledger business through the run
// command, as the report cases of ledger_april.cases give them (which also
// run on PostgreSQL).
TEST_F(LedgerReports, EachReportAsItsCasesGiveIt) {
  expect_command_replies_as_cases("ledger_april.cases", {"report:read", "report:export"});
}

TEST_F(LedgerReports, AgingListsEqualTotalsByCustomerIdUpToItsCap) {
  // 10,001 further customers owe 5 each, their ids counting down as their
  // names count up; one of them pays 1 of it back, one owes 2 more.
  const std::string t(kLgTenant);
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) INSERT "
      "INTO customers (id, tenant_id, code, name) SELECT printf('0190f5a2-6c1e-7a3b-9c4d-%012d', "
      "20000 - i), $1, 'K-' || i, printf('Kin %05d', i) FROM n",
      {t});
  exec(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) SELECT printf('0190f5a2-6c1e-7a3b-9c4e-%012d', "
      "rowid), tenant_id, 'SK-' || code, id, $2, 'confirmed', '2024-04-10', '5.0000', $3 FROM "
      "customers WHERE tenant_id = $1 AND code LIKE 'K-%'",
      {t, kLgBranchA, std::string(kLgUser)});
  const auto kin = [](int i) {
    const std::string digits = std::to_string(20000 - i);
    return "0190f5a2-6c1e-7a3b-9c4d-" + std::string(12 - digits.size(), '0') + digits;
  };
  exec(
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
      "party_id, amount, method, status, location_id, created_by) VALUES ($1, $2, 'TX-K1', 'in', "
      "'2024-04-12T10:00:00Z', 'customer', $3, '1.0000', 'cash', 'posted', $4, $5)",
      {lg_id(601), t, kin(7), kLgBranchA, std::string(kLgUser)});
  exec(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ($1, $2, 'SK-X', $3, $4, 'confirmed', "
      "'2024-02-10', '2.0000', $5)",
      {lg_id(602), t, kin(9000), kLgBranchA, std::string(kLgUser)});
  const json r = run("receivables_aging", {{"as_of_date", "2024-04-30"}});
  ASSERT_EQ(r["rows"].size(), 10'000u);
  EXPECT_EQ(r["capped"], true);
  const auto at = [&](std::size_t i, const char* column) { return r["rows"][i][column]; };
  EXPECT_EQ(at(0, "customer_name"), "Amin");
  EXPECT_EQ(at(1, "customer_name"), "Bano");
  EXPECT_EQ(at(2, "customer_name"), "Kin 09000");
  EXPECT_EQ(at(2, "outstanding_balance"), "7.0000");
  EXPECT_EQ(at(2, "days_61_90"), "2.0000");
  // Then the totals of 5 by customer id (the last name first); the cap
  // leaves out the last three of them and the customer who paid 1 back.
  EXPECT_EQ(at(3, "customer_name"), "Kin 10001");
  EXPECT_EQ(at(3, "customer_id"), kin(10001));
  for (std::size_t i = 3; i + 1 < 10'000; ++i)
    ASSERT_LT(at(i, "customer_id").get<std::string>(), at(i + 1, "customer_id").get<std::string>())
        << i;
  EXPECT_EQ(at(9999, "outstanding_balance"), "5.0000");
  EXPECT_EQ(at(9999, "customer_name"), "Kin 00003");
  EXPECT_EQ(tiles(r)["outstanding"], "50688.0000");
}

TEST_F(LedgerReports, TheCashBookRefusesAnUnknownMethod) {
  EXPECT_EQ(failed("reporting_run_report",
                   {{"input",
                     {{"reportId", pool_
                                       ->fetch_one("SELECT id FROM report_definitions WHERE code = "
                                                   "'cash_book'")
                                       .text("id")},
                      {"parameters", {{"method", "credit"}}}}}}),
            error("VALIDATION", "validation error: cash_book method must be cash, bank, or card"));
}

}  // namespace
}  // namespace ferrovane::testing
