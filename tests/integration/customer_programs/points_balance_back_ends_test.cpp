// The points balance on both back ends: SQLite adds scaled integers (or, past
// where they are exact, each entry as a Decimal), PostgreSQL its NUMERIC sum;
// the two must give the same balance to the last of its four places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../reporting/seeded_both_back_ends.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/customer_programs/points_ledger_repository.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

using domain::shared::Uuid;

// Stores the same points on SQLite and PostgreSQL and holds both repositories' sums to one
// expected text, four places included. A customer per case keeps the sums apart, and the customers
// list follows the order of the cases so the second loop can pair them. The inserts are gathered
// first because both databases are filled from one list.
TEST(PointsBalanceBackends, TheSameBalanceToTheFourthPlaceAtEveryMagnitude) {
  FV_REQUIRE_PG();
  struct Case {
    const char* what;
    std::vector<const char*> points;
    const char* balance;
  };
  // The last case gives 1799999999999999.5, which is 17999999999999995000 ten-thousandths, beyond
  // the 9223372036854775807 a signed 64-bit integer holds.
  const std::vector<Case> cases = {
      {"fractions", {"10.5", "-3.25", "0.0001"}, "7.2501"},
      {"a tenth of a ten-thousandth's float error each", {"0.1", "0.2", "0.3", "-0.6"}, "0.0000"},
      {"just under where ten-thousandths of a float stop being exact",
       {"99999999999.9999", "0.0001"},
       "100000000000.0000"},
      {"from there on", {"100000000000", "-0.0001"}, "99999999999.9999"},
      {"the same below zero", {"-100000000000", "0.0001"}, "-99999999999.9999"},
      {"past what a sum of ten-thousandths holds",
       {"900000000000000", "900000000000000", "-0.5"},
       "1799999999999999.5000"},
  };
  std::vector<std::string> rows;
  std::vector<std::string> customers;
  int entry = 0;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string customer = Uuid::now_v7().to_string();
    customers.push_back(customer);
    // The customer's row goes in the list before its entries, which refer to it.
    rows.push_back("INSERT INTO customers (id, tenant_id, code, name) VALUES ('" + customer +
                   "', '" + seeded::kTenant + "', 'PTS-" + std::to_string(c) + "', 'Points " +
                   std::to_string(c) + "')");
    for (const char* p : cases[c].points) {
      // Points go in unquoted, as number literals each database parses itself. The remainder is
      // taken before the addition, so the day runs from 10 to 24 and has two digits.
      rows.push_back(
          "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
          "entry_type, created_by, version, created_at, updated_at) VALUES ('" +
          Uuid::now_v7().to_string() + "', '" + seeded::kTenant + "', '" + customer +
          "', '2024-01-" + std::to_string(10 + entry++ % 15) + "', " + p + ", 'adjust', '" +
          seeded::kOwner + "', 0, '2024-01-31T00:00:00Z', '2024-01-31T00:00:00Z')");
    }
  }
  SeededOnBothBackEnds both(rows);
  const Uuid tenant = Uuid::parse(seeded::kTenant).value();
  persistence::customer_programs::PointsLedgerRepository on_sqlite(*both.sqlite);
  persistence::customer_programs::PointsLedgerRepository on_pg(*both.pg);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Uuid customer = Uuid::parse(customers[c]).value();
    // The texts are compared, so a missing trailing zero fails as much as a wrong digit.
    EXPECT_EQ(on_sqlite.sum_points(tenant, customer).to_string(), cases[c].balance)
        << cases[c].what;
    EXPECT_EQ(on_pg.sum_points(tenant, customer).to_string(), cases[c].balance) << cases[c].what;
  }
}

}  // namespace
}  // namespace ferrovane::testing
