// Par values on both back ends: stored at four places (rounded half away
// from zero, as the server's DECIMAL(19,4) stores them) and read back as the
// same digits whether SQLite kept a whole number, a float or PostgreSQL a
// native decimal, at 14 to 16 significant digits.
#include <gtest/gtest.h>

#include "../catalog/catalog_fixture.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/governance/share_class_repository.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using domain::shared::Uuid;

class ParValueStorage : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    insert_tenant(*db_.pool, tenant_);
  }

  // Stored through the repository, then read back by id and by the list.
  std::pair<std::string, std::string> round_trip(const std::string& par) {
    persistence::governance::ShareClassRepository repo(clock_);
    domain::governance::ShareClass c;
    c.id = Uuid::new_v4();
    c.tenant_id = tenant_;
    c.name = "Class " + par;
    c.par_value = Decimal::parse_text(par).value();
    c.created_at = clock_.now();
    c.updated_at = c.created_at;
    auto tx = db_.pool->begin();
    const auto stored = repo.create(tx, c);
    tx.commit();
    auto read = db_.pool->begin();
    const auto found = repo.find_by_id(read, tenant_, c.id);
    std::string listed;
    for (const auto& each : repo.list(read, tenant_))
      if (each.id == c.id) listed = Decimal::to_text(each.par_value);
    read.commit();
    EXPECT_EQ(Decimal::to_text(stored.par_value), Decimal::to_text(found.par_value));
    return {Decimal::to_text(found.par_value), listed};
  }

  MigratedDb db_;
  domain::shared::SystemClock clock_;
  const Uuid tenant_ = Uuid::new_v4();
};

TEST_P(ParValueStorage, ReadsBackTheStoredDigits) {
  struct Case {
    std::string given;
    std::string stored;
  };
  const std::vector<Case> cases{
      {"1", "1.0000"},                             // kept as a whole number by SQLite
      {"0.5", "0.5000"},                           // kept as a float
      {"1.23445", "1.2345"},                       // half away from zero, not to even
      {"-0.00004", "0.0000"},                      // rounds to zero: no negative zero
      {"1234567890.1234", "1234567890.1234"},      // 14 significant digits
      {"12345678901.2345", "12345678901.2345"},    // 15
      {"99999999999.9999", "99999999999.9999"},    // 15, the float's neighbours close by
      {"999999999999.9999", "999999999999.9999"},  // 16: recovered from the float too
      {"100000000000000.0000", "100000000000000.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto [found, listed] = round_trip(c.given);
    EXPECT_EQ(found, c.stored);
    EXPECT_EQ(listed, c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ParValueStorage,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

// Through the command the device refuses what its file cannot keep exactly
// (more than 15 significant digits), naming the field, and stores nothing.
class ParValueCommands : public CatalogCommands {};

TEST_F(ParValueCommands, SixteenDigitsAreRefusedOnTheDevice) {
  sign_in();
  grant({"share_class:create", "share_class:read"});
  const json refused = failed("share_class_create",
                              {{"req", {{"name", "Wide"}, {"parValue", "123456789012.3456"}}}});
  EXPECT_EQ(refused["code"], "VALIDATION");
  EXPECT_NE(refused["message"].get<std::string>().find("parValue"), std::string::npos)
      << refused.dump();
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM share_classes"), 0);
  const json kept =
      ok("share_class_create", {{"req", {{"name", "Wide"}, {"parValue", "12345678901.2345"}}}});
  EXPECT_EQ(kept["parValue"], "12345678901.2345");
  EXPECT_EQ(ok("share_class_get", {{"id", kept["id"]}})["parValue"], "12345678901.2345");
}

}  // namespace
}  // namespace ferrovane::testing
