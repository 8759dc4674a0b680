/*
 * Stores audit entries through the repository and reads them back, on SQLite and on PostgreSQL.
 * The fixture opens a database for the chosen backend and builds the repository from its pool, a
 * hand-set clock and an id generator. Entries go in through a transaction the test commits or
 * drops, or straight on a connection, and come back through list or list_range, newest first. The
 * times are set by hand, so the tests can name the expected order and page edges exactly. The last
 * test writes raw rows with SQL instead, to put values in the table that the repository must cope
 * with on reading.
 */
#include "persistence/foundation/audit_log_repository.hpp"

#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::foundation {
namespace {

using domain::errors::FoundationError;
using domain::foundation::Json;
using domain::shared::BusinessDate;
using domain::shared::ManualClock;
using domain::shared::SystemIdGenerator;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using testing::Backend;
using testing::MigratedDb;

const Uuid kTenantAuditLogRepository = Uuid::parse("0190b7a2-0000-7000-8000-0000000000aa").value();
// A second tenant whose entries must not show up in the first one's lists, nor the first one's in
// its own.
const Uuid kOtherTenantAuditLogRepository =
    Uuid::parse("0190b7a2-0000-7000-8000-0000000000bb").value();

// Fixture run once per backend. repo_ is built from the pool, clock_ and ids_, and as the last
// member it is destroyed before them; keep it last when adding members.
class AuditLog : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Checked before the open below, so the PostgreSQL requirement is looked at before a database
    // is asked for; SQLite runs do not depend on it.
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
    repo_ = std::make_unique<AuditLogRepository>(*db_.pool, clock_, ids_);
  }

  // Builds an entry without before or after states and with a fresh user id. It is not stored: the
  // caller passes it to the repository.
  AuditLogEntry entry(Timestamp at, std::string action = "driver:update",
                      std::string type = "driver", std::optional<Uuid> resource = std::nullopt,
                      const Uuid& tenant = kTenantAuditLogRepository) {
    auto e = AuditLogEntry::create(clock_, ids_, tenant, ids_.new_v7(), std::move(action),
                                   std::move(type), resource, std::nullopt, std::nullopt);
    // Set after creation so that the test, not the clock, decides where the entry falls in a
    // newest-first list.
    e.performed_at = at;
    return e;
  }

  // `count` entries one second apart, newest last, in one transaction.
  void add_many(int count, const std::string& action = "driver:update",
                const Uuid& tenant = kTenantAuditLogRepository) {
    auto tx = db_.pool->begin();
    for (int i = 0; i < count; ++i) {
      // Entry i is performed i seconds after midnight on 2025-01-01, so with a count of 600 the
      // newest is at 00:09:59.
      repo_->insert(tx, entry(Timestamp::from_utc(2025, 1, 1).plus(std::chrono::seconds(i)), action,
                              "driver", std::nullopt, tenant));
    }
    tx.commit();
  }

  MigratedDb db_;
  // Later than the times the fixture's tests give their entries, and no test moves it.
  ManualClock clock_{Timestamp::from_utc(2025, 5, 5, 10, 0, 0)};
  SystemIdGenerator ids_;
  std::unique_ptr<AuditLogRepository> repo_;
};

TEST_P(AuditLog, InsertCommitsAndRollsBackWithTheTransaction) {
  // Key a is the same before and after, b goes from 2 to 3. The checks at the end expect only b to
  // be left in both states.
  auto full = AuditLogEntry::create(clock_, ids_, kTenantAuditLogRepository, ids_.new_v7(),
                                    "sales_order:update", "sales_order", ids_.new_v7(),
                                    Json{{"a", 1}, {"b", 2}}, Json{{"a", 1}, {"b", 3}})
                  .with_metadata(Json{{"reason", "typo"}});
  // The fraction, 0.12 seconds, must survive the round trip on both backends, as the whole entry
  // is compared.
  full.performed_at = Timestamp::from_utc(2025, 3, 4, 5, 6, 7, 120'000'000);
  full.ip_address = "10.0.0.1";
  full.user_agent = "desk/1.0";
  full.request_id = "req-1";
  full.success = false;
  full.error_message = "stock too low";
  {
    // The inner block ends the transaction's life without a commit, so the list after it must find
    // nothing.
    auto tx = db_.pool->begin();
    repo_->insert(tx, full);
  }  // rolled back
  EXPECT_TRUE(repo_->list(kTenantAuditLogRepository, {}).entries.empty());

  auto tx = db_.pool->begin();
  // The same entry, with the same id, can go in a second time only because the rollback left no
  // row behind.
  repo_->insert(tx, full);
  tx.commit();
  auto page = repo_->list(kTenantAuditLogRepository, {});
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0], full);
  EXPECT_EQ(*page.entries[0].before_state, (Json{{"b", 2}}));
  EXPECT_EQ(*page.entries[0].after_state, (Json{{"b", 3}}));
}

TEST_P(AuditLog, InsertAllStoresEveryEntryAcrossStatementsOrNone) {
  // More entries than one statement takes, each with its own states.
  std::vector<AuditLogEntry> entries;
  for (int i = 0; i < 230; ++i) {
    // The after state carries the index, so an entry whose values slipped to a neighbour at a
    // statement boundary would compare unequal.
    auto e = AuditLogEntry::create(clock_, ids_, kTenantAuditLogRepository, ids_.new_v7(),
                                   "attendance:upsert", "attendance", ids_.new_v7(), std::nullopt,
                                   Json{{"n", i}});
    e.performed_at = Timestamp::from_utc(2025, 1, 1).plus(std::chrono::seconds(i));
    entries.push_back(std::move(e));
  }
  {
    auto tx = db_.pool->begin();
    repo_->insert_all(tx, entries);
  }  // rolled back
  EXPECT_TRUE(repo_->list(kTenantAuditLogRepository, {}).entries.empty());

  auto tx = db_.pool->begin();
  repo_->insert_all(tx, entries);
  // An empty batch is accepted and adds nothing: the count below stays at 230.
  repo_->insert_all(tx, {});
  tx.commit();
  AuditLogFilter all;
  // Without a limit a page stops at 100 entries, too few for the 230 stored here.
  all.limit = 500;
  auto page = repo_->list(kTenantAuditLogRepository, all);
  ASSERT_EQ(page.entries.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)  // newest first
    EXPECT_EQ(page.entries[entries.size() - 1 - i], entries[i]) << i;
}

TEST_P(AuditLog, InsertOnConnectionIsStoredAtOnce) {
  auto e = entry(Timestamp::from_utc(2025, 1, 2, 3, 4, 5));
  // An entry without a user must be stored and read back as having none.
  e.user_id.reset();
  // No transaction is begun or committed here; the list on the next line must already see the
  // entry.
  repo_->insert_on_connection(e);
  auto page = repo_->list(kTenantAuditLogRepository, {});
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0], e);
}

TEST_P(AuditLog, InsertFailureIsRepositoryError) {
  auto e = entry(Timestamp::from_utc(2025, 1, 2));
  repo_->insert_on_connection(e);
  try {
    repo_->insert_on_connection(e);  // same id
    FAIL();
  } catch (const FoundationError& err) {
    EXPECT_EQ(err.variant(), FoundationError::Variant::Repository);
    // rfind from position 0 tests for a prefix. Only the repository's own words are fixed; what
    // follows is the database's message, which differs between backends.
    EXPECT_EQ(err.message().rfind("Repository error: error returned from database: ", 0), 0u)
        << err.message();
  }
}

TEST_P(AuditLog, PageSizeCapAndHasMore) {
  // More than the largest page of 500, so even a capped page leaves 100 entries behind.
  add_many(600);
  add_many(3, "driver:update", kOtherTenantAuditLogRepository);
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t entries;
    bool has_more;
  };
  // No limit and a limit of 0 both give 100, anything above 500 is cut to 500, and 7 is taken as
  // it is.
  for (const Case& c : {Case{std::nullopt, 100, true}, Case{0, 100, true}, Case{1000, 500, true},
                        Case{600, 500, true}, Case{7, 7, true}}) {
    // 9999 only labels the case without a limit in a failure message.
    SCOPED_TRACE(c.limit.value_or(9999));
    AuditLogFilter f;
    f.limit = c.limit;
    auto page = repo_->list(kTenantAuditLogRepository, f);
    // Must stop the test on a mismatch, since front and back below need a page that is not empty.
    ASSERT_EQ(page.entries.size(), c.entries);
    EXPECT_EQ(page.has_more, c.has_more);
    // Newest first; the cursor is the last entry's time.
    EXPECT_EQ(page.entries.front().performed_at,
              Timestamp::from_utc(2025, 1, 1).plus(std::chrono::seconds(599)));
    // With a limit of 7 the page holds seconds 599 down to 593, so the cursor is 00:09:53.
    EXPECT_EQ(page.next_cursor, page.entries.back().performed_at.to_utc_text());
  }
  auto other = repo_->list(kOtherTenantAuditLogRepository, {});
  EXPECT_EQ(other.entries.size(), 3u);
  EXPECT_FALSE(other.has_more);
  EXPECT_FALSE(other.next_cursor);
}

// The edge case of paging: a page filled to its limit does not by itself mean that more entries
// follow.
TEST_P(AuditLog, ExactlyOnePageHasNoMore) {
  add_many(5);
  AuditLogFilter f;
  f.limit = 5;
  auto page = repo_->list(kTenantAuditLogRepository, f);
  EXPECT_EQ(page.entries.size(), 5u);
  EXPECT_FALSE(page.has_more);
  EXPECT_FALSE(page.next_cursor);
}

TEST_P(AuditLog, FiltersCombine) {
  const Uuid driver = ids_.new_v7();
  auto tx = db_.pool->begin();
  repo_->insert(tx,
                entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 1), "driver:create", "driver", driver));
  repo_->insert(tx,
                entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 2), "driver:update", "driver", driver));
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 3), "driver:update", "driver",
                          ids_.new_v7()));
  // Has the action of the two entries before it but another type and no resource, so it tells a
  // filter on action from one on type.
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 4), "driver:update", "vehicle"));
  tx.commit();

  struct Case {
    const char* what;
    AuditLogFilter filter;
    std::vector<int> seconds;  // performed seconds of the expected entries, newest first
  };
  // An argument given as {} leaves that filter unset, which must not narrow the result.
  auto filter = [](std::optional<std::string> type, std::optional<std::string> action,
                   std::optional<Uuid> res) {
    AuditLogFilter f;
    f.entity_type = std::move(type);
    f.action_code = std::move(action);
    f.resource_id = res;
    return f;
  };
  // Seconds 1 to 4 identify the four entries. Type and action together, for example, drop 1 (a
  // create) and 4 (a vehicle) and leave 3 and 2.
  const Case cases[] = {
      {"none", filter({}, {}, {}), {4, 3, 2, 1}},
      {"type", filter("driver", {}, {}), {3, 2, 1}},
      {"action alone", filter({}, "driver:update", {}), {4, 3, 2}},
      {"type and action", filter("driver", "driver:update", {}), {3, 2}},
      {"resource", filter({}, {}, driver), {2, 1}},
      {"all three", filter("driver", "driver:create", driver), {1}},
      {"nothing matches", filter("customer", {}, {}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = repo_->list(kTenantAuditLogRepository, c.filter);
    std::vector<int> got;
    for (const auto& e : page.entries)
      got.push_back(static_cast<int>(e.performed_at.unix_seconds() % 60));
    EXPECT_EQ(got, c.seconds);
  }
}

TEST_P(AuditLog, RangeCoversWholeDays) {
  auto tx = db_.pool->begin();
  // The four entries sit just outside and just inside both ends of March.
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 2, 28, 23, 59, 59)));
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 3, 1, 0, 0, 0)));
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 3, 31, 23, 59, 59, 999'000'000)));
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 4, 1, 0, 0, 0)));
  tx.commit();
  auto day = [](int y, unsigned m, unsigned d) { return BusinessDate::from_ymd(y, m, d).value(); };

  // The end day counts in full: the entry in its last second is in, the one at midnight on 1 April
  // is out.
  auto march = repo_->list_range(kTenantAuditLogRepository, day(2025, 3, 1), day(2025, 3, 31));
  ASSERT_EQ(march.size(), 2u);
  EXPECT_EQ(march[0].performed_at, Timestamp::from_utc(2025, 3, 31, 23, 59, 59, 999'000'000));
  EXPECT_EQ(march[1].performed_at, Timestamp::from_utc(2025, 3, 1));

  // With one end open, the first call finds 28 February and midnight on 1 March, the second 31
  // March and 1 April.
  EXPECT_EQ(repo_->list_range(kTenantAuditLogRepository, std::nullopt, day(2025, 3, 1)).size(), 2u);
  EXPECT_EQ(repo_->list_range(kTenantAuditLogRepository, day(2025, 3, 2), std::nullopt).size(), 2u);
  EXPECT_EQ(repo_->list_range(kTenantAuditLogRepository, std::nullopt, std::nullopt).size(), 4u);
  EXPECT_TRUE(
      repo_->list_range(kOtherTenantAuditLogRepository, std::nullopt, std::nullopt).empty());

  try {
    // The date itself can be built, but as the end of a range it is refused with a validation
    // error instead of giving an empty list.
    repo_->list_range(kTenantAuditLogRepository, std::nullopt, day(9999, 12, 31));
    FAIL();
  } catch (const FoundationError& e) {
    EXPECT_EQ(e.variant(), FoundationError::Variant::Validation);
    EXPECT_EQ(e.message(), "Validation error: Invalid end date");
  }
}

TEST_P(AuditLog, EmployeeFilterFollowsAdvances) {
  const auto b = db_.pool->backend();
  const Uuid employee = ids_.new_v7();
  const Uuid advance = ids_.new_v7();
  const Uuid other_employee = ids_.new_v7();
  // The employee and advance rows below carry this tenant's id, so it is stored first.
  testing::insert_tenant(*db_.pool, kTenantAuditLogRepository);
  for (const Uuid& e : {employee, other_employee}) {
    db_.pool->execute(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, 'Ali')",
        {persistence::db::uuid_value(b, e),
         persistence::db::uuid_value(b, kTenantAuditLogRepository),
         persistence::db::Value::text("EMP-" + e.to_string())});
  }
  // Only the ids and owners matter to the filter; the rest satisfies the table's rules.
  auto add_advance = [&](const Uuid& id, const Uuid& owner) {
    // $6 is used twice, so the outstanding amount equals the amount. The code and number texts
    // contain the row's id, which keeps them distinct.
    db_.pool->execute(
        "INSERT INTO salary_advances (id, tenant_id, employee_id, advance_number, advance_date, "
        "amount, "
        "outstanding_amount, status) VALUES ($1, $2, $3, $4, $5, $6, $6, 'outstanding')",
        {persistence::db::uuid_value(b, id),
         persistence::db::uuid_value(b, kTenantAuditLogRepository),
         persistence::db::uuid_value(b, owner),
         persistence::db::Value::text("ADV-" + id.to_string()),
         persistence::db::date_text_value(b, "2025-01-01"),
         persistence::db::Value::decimal_text("100.0000")});
  };
  add_advance(advance, employee);
  add_advance(ids_.new_v7(), other_employee);
  auto tx = db_.pool->begin();
  repo_->insert(
      tx, entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 1), "employee:update", "employee", employee));
  // Names the advance and not the employee, so the filter can reach it only through the advance's
  // owner.
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 2), "advance:create",
                          "salary_advance", advance));
  repo_->insert(tx, entry(Timestamp::from_utc(2025, 1, 1, 0, 0, 3), "employee:update", "employee",
                          other_employee));
  tx.commit();
  AuditLogFilter f;
  f.employee_id = employee;
  f.entity_type = "salary_advance";
  auto page = repo_->list(kTenantAuditLogRepository, f);
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].resource_id, advance);
  // Without the type both the employee's own entry and the advance's match; the third belongs to
  // the other employee.
  f.entity_type.reset();
  EXPECT_EQ(repo_->list(kTenantAuditLogRepository, f).entries.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AuditLog, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

// SQLite keeps ids, states and times as free text, so malformed stored data
// can only be met there; a list must still come back.
TEST(AuditLogSqlite, MalformedStoredValuesNeverFailAList) {
  // Opens SQLite directly instead of using the fixture, so this test runs once and not per
  // backend.
  testing::MigratedSqlite db;
  ManualClock clock(Timestamp::from_utc(2025, 5, 5));
  SystemIdGenerator ids;
  AuditLogRepository repo(*db.pool, clock, ids);
  db.pool->execute(
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
      "before_state, "
      "after_state, success, performed_at) VALUES ('not-a-uuid', $1, 'nope', 'x:y', 'x', 'bad', "
      "'not json', "
      "'{\"k\":1}', 1, 'yesterday')",
      {persistence::db::Value::text(kTenantAuditLogRepository.to_string())});
  // A well-formed row beside the odd one. Its time has a space and no offset, and must be read as
  // UTC.
  db.pool->execute(
      "INSERT INTO audit_logs (id, tenant_id, action, resource_type, success, performed_at) "
      "VALUES ($1, $2, 'x:z', 'x', 0, '2025-01-02 03:04:05')",
      {persistence::db::Value::text(ids.new_v7().to_string()),
       persistence::db::Value::text(kTenantAuditLogRepository.to_string())});
  auto page = repo.list(kTenantAuditLogRepository, {});
  ASSERT_EQ(page.entries.size(), 2u);
  // Told apart by action and not by position, as the odd row's time does not say where it sorts.
  const auto& odd = page.entries[0].action == "x:y" ? page.entries[0] : page.entries[1];
  const auto& plain = page.entries[0].action == "x:y" ? page.entries[1] : page.entries[0];
  // The upper half of byte 6 of a UUID holds its version.
  EXPECT_EQ(odd.id.bytes()[6] >> 4, 7);  // a fresh version-7 id
  EXPECT_FALSE(odd.user_id);
  EXPECT_FALSE(odd.resource_id);
  EXPECT_FALSE(odd.before_state);
  // Each column is judged alone: the readable after state is kept although the before state beside
  // it is dropped.
  EXPECT_EQ(odd.after_state, (Json{{"k", 1}}));
  // A time that cannot be read is replaced by the repository clock's present time, which is exact
  // here because the clock stands still.
  EXPECT_EQ(odd.performed_at, clock.now());
  EXPECT_FALSE(plain.success);
  EXPECT_EQ(plain.performed_at, Timestamp::from_utc(2025, 1, 2, 3, 4, 5));
}

}  // namespace
}  // namespace ferrovane::persistence::foundation
