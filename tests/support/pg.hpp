#pragma once
// Access to the throw-away PostgreSQL cluster of the test run (started by the
// CTest fixture, see tests/CMakeLists.txt). Each PgTestDatabase is a fresh,
// uniquely named database that is dropped again at the end of the test, so
// tests running in parallel never see each other's tables. A migrated one is
// a copy of the cluster's template database (support/template_db.hpp), made
// in milliseconds instead of migrated per test.
#include <string>

namespace ferrovane::testing {

// Connection string of the cluster's maintenance database, or empty when the
// cluster is not available (the test program was started outside CTest).
std::string pg_admin_conninfo();

// What a new test database holds.
enum class PgSchema {
  Empty,
  Migrated,  // every shared schema migration applied
};

class PgTestDatabase {
 public:
  // Creates the database; throws when the cluster is unavailable.
  explicit PgTestDatabase(PgSchema schema = PgSchema::Empty);
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  const std::string& name() const { return name_; }
  const std::string& conninfo() const { return conninfo_; }

 private:
  std::string name_;
  std::string conninfo_;
};

}  // namespace ferrovane::testing

// Skips the current test when no PostgreSQL cluster is reachable.
#define FV_REQUIRE_PG()                                                           \
  do {                                                                            \
    if (::ferrovane::testing::pg_admin_conninfo().empty())                        \
      GTEST_SKIP() << "PostgreSQL test cluster not available (FV_PG_HOST unset)"; \
  } while (0)
