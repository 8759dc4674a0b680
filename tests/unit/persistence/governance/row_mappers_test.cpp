/*
 * Checks how database rows become governance values by running literal SELECT statements on a
 * temporary SQLite database, so no tables are needed. A helper assembles one investor row as SQL
 * text, the fixture fetches it, and the mapper under test turns it into a struct whose fields are
 * compared. The cases separate two kinds of odd input: unknown enum text falls back to a default,
 * while a null type or an unreadable version throws.
 */
#include "persistence/governance/row_mappers.hpp"

#include <gtest/gtest.h>

#include "persistence/db/sqlite_connection.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::persistence::governance {
namespace {

using domain::governance::InvestorStatus;
using domain::governance::InvestorType;
using domain::shared::Timestamp;

class Mappers : public ::testing::Test {
 protected:
  db::Row row(const std::string& select) { return conn_->fetch_one(select); }
  testing::TempDir dir_;
  // Declared after dir_ because members initialise in order and this one needs the directory;
  // destruction runs in reverse, so the connection goes before the directory.
  std::unique_ptr<db::SqliteConnection> conn_ =
      db::SqliteConnection::open(testing::sqlite_options(dir_));
};

// The arguments are pasted in as SQL expressions, not bound as values, so text needs its own
// quotes: "'company'" is a string and "NULL" a real null.
std::string investor_select(const std::string& type, const std::string& status,
                            const std::string& version = "3") {
  return "SELECT '0190b7a2-0000-7000-8000-000000000001' AS id, "
         "'0190b7a2-0000-7000-8000-000000000002' AS tenant_id, "
         "'INV-2025-00001' AS code, 'Sana' AS name, " +
         type +
         " AS type, NULL AS phone, 's@x.pk' AS email, "
         "NULL AS address, " +
         status + " AS status, NULL AS notes, " + version +
         " AS version, NULL AS deleted_at, "
         "'2025-01-02T03:04:05+00:00' AS created_at, '2025-01-03 00:00:00' AS updated_at";
}

TEST_F(Mappers, InvestorTypeAndStatusCompareExactly) {
  struct Case {
    const char* type;
    const char* status;
    InvestorType want_type;
    InvestorStatus want_status;
  };
  // Matching is case-sensitive: 'Company' becomes Individual and 'INACTIVE' becomes Active, the
  // same defaults that empty or unknown text gets.
  for (const Case& c :
       {Case{"'company'", "'inactive'", InvestorType::Company, InvestorStatus::Inactive},
        Case{"'Company'", "'INACTIVE'", InvestorType::Individual, InvestorStatus::Active},
        Case{"''", "'archived'", InvestorType::Individual, InvestorStatus::Active},
        Case{"'individual'", "'active'", InvestorType::Individual, InvestorStatus::Active}}) {
    SCOPED_TRACE(c.type);
    auto inv = investor_from_row(row(investor_select(c.type, c.status)));
    EXPECT_EQ(inv.investor_type, c.want_type);
    EXPECT_EQ(inv.status, c.want_status);
    EXPECT_EQ(inv.code, "INV-2025-00001");
    EXPECT_EQ(inv.email, "s@x.pk");
    EXPECT_FALSE(inv.phone);
    EXPECT_EQ(inv.version, 3);
    EXPECT_FALSE(inv.deleted_at);
    EXPECT_EQ(inv.created_at, Timestamp::from_utc(2025, 1, 2, 3, 4, 5));
    EXPECT_EQ(inv.updated_at, Timestamp::from_utc(2025, 1, 3));
  }
}

TEST_F(Mappers, InvestorStopsAtTheFirstBadColumn) {
  // A NULL type is the first failure even though version is also unreadable.
  try {
    investor_from_row(row(investor_select("NULL", "'active'", "'x'")));
    FAIL();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Type);
    EXPECT_NE(std::string(e.what()).find("type"), std::string::npos) << e.what();
  }
  // With a readable type, the version 'x' is reached and fails by itself.
  EXPECT_THROW(investor_from_row(row(investor_select("'company'", "'active'", "'x'"))), db::Error);
}

TEST_F(Mappers, InvestmentKindDefaultsToEquity) {
  EXPECT_EQ(investment_kind_column(row("SELECT 'loan' AS investment_kind")), "loan");
  EXPECT_EQ(investment_kind_column(row("SELECT NULL AS investment_kind")), "equity");
  EXPECT_EQ(investment_kind_column(row("SELECT 1 AS other")), "equity");
  // An integer is treated like a null or an absent column here, not as an error.
  EXPECT_EQ(investment_kind_column(row("SELECT 5 AS investment_kind")), "equity");
}

}  // namespace
}  // namespace ferrovane::persistence::governance
