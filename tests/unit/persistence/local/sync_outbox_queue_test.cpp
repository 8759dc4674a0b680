// The outbox queue on a real SQLCipher database with the desktop-local
// migrations: coalescing, failed-row replacement, pull-only tables, the
// recovery refusal and base versions.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/outbox_row.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "unit/persistence/local/outbox_local_db.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using db::Value;
using domain::shared::Uuid;
using A = OutboxAction;

const Uuid kTenantSyncOutboxQueue = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819201").value();
const Uuid kDevice = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819202").value();
const Uuid kUser = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819203").value();
const Uuid kRecord = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819204").value();

// Builds a change for one fixed tenant, device, user and record, so two calls with the same table
// address the same outbox entry and the second meets the row left by the first. The initialiser is
// positional and four neighbouring fields are all Uuid, so swapping two of them would still
// compile.
OutboxChange change(A action, std::int64_t base, std::optional<std::string> data = std::nullopt,
                    std::string table = "customers") {
  return OutboxChange{
      std::move(data), std::move(table), kTenantSyncOutboxQueue, kDevice, kUser, kRecord, base,
      action};
}

class OutboxQueue : public ::testing::Test {
 protected:
  // Rows with equal created_at are ordered by id, which keeps the result order fixed.
  std::vector<SyncOutboxRow> rows() {
    return rows_from_result(
        local.pool->fetch_all("SELECT * FROM sync_outbox ORDER BY created_at, id"));
  }
  // The size check is not fatal, so an empty outbox returns a default row; calling front() on an
  // empty vector would be undefined behaviour.
  SyncOutboxRow only_row() {
    auto all = rows();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? SyncOutboxRow{} : all.front();
  }
  // Goes through enqueue on the pool, which is given no timestamp. The record and record_all calls
  // in later tests take an open transaction and the time to stamp.
  void add(const OutboxChange& c, bool skip = false) { enqueue(c, *local.pool, skip); }

  testing::OutboxLocalDb local;
};

TEST_F(OutboxQueue, FirstChangeIsOnePendingRowWithEqualTimes) {
  add(change(A::Update, 3, R"({"name":"Ali"})"));
  const auto row = only_row();
  EXPECT_EQ(row.tenant_id, kTenantSyncOutboxQueue);
  EXPECT_EQ(row.device_id, kDevice);
  EXPECT_EQ(row.user_id, kUser);
  EXPECT_EQ(row.record_id, kRecord);
  EXPECT_EQ(row.table_name, "customers");
  EXPECT_EQ(row.action, A::Update);
  EXPECT_EQ(row.base_version, 3);
  EXPECT_EQ(row.data_json, R"({"name":"Ali"})");
  EXPECT_EQ(row.status, OutboxStatus::Pending);
  EXPECT_EQ(row.attempt_count, 0);
  EXPECT_FALSE(row.next_attempt_at);
  EXPECT_EQ(row.created_at, row.updated_at);
  // Version 7 ids begin with a timestamp, so later ids generally sort after earlier ones.
  EXPECT_EQ(row.id.version(), 7u);
}

// One cell of the merge table: the action already waiting, the action that arrives, and the action
// of the single row that remains.
struct MergeCase {
  A first;
  A second;
  std::optional<A> merged;  // none: no row left
};

class OutboxMerge : public OutboxQueue, public ::testing::WithParamInterface<MergeCase> {};

// The bases 4 and 9 differ so that the surviving row shows which one was kept, and the payloads
// differ for the same reason. The rows are read before the second change because the merge
// replaces the id that is compared afterwards.
TEST_P(OutboxMerge, SecondChangeMergesIntoTheWaitingRow) {
  const auto& c = GetParam();
  add(change(c.first, 4, R"({"n":1})"));
  const auto before = rows();
  // A delete brings no payload, and the merged row must then hold none either: the waiting {"n":1}
  // may not survive under a delete.
  add(change(c.second, 9,
             c.second == A::Delete ? std::nullopt : std::optional<std::string>(R"({"n":2})")));
  const auto after = rows();
  // Only a create followed by a delete ends here. The two cancel out, so there is no row left to
  // inspect.
  if (!c.merged) {
    EXPECT_TRUE(after.empty());
    return;
  }
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].action, *c.merged);
  EXPECT_EQ(after[0].base_version, 4) << "the first waiting change's base version is kept";
  EXPECT_EQ(after[0].data_json,
            c.second == A::Delete ? std::nullopt : std::optional<std::string>(R"({"n":2})"));
  // A new change id, so that a server that applied the first change (its
  // answer lost) cannot mistake the newer content for a replay.
  EXPECT_NE(after[0].id, before[0].id);
  EXPECT_EQ(after[0].created_at, before[0].created_at);
}

// All nine ordered pairs of create, update and delete. The outcome is not simply the later action:
// an update after a waiting create stays a create, and a create after a waiting delete becomes an
// update.
INSTANTIATE_TEST_SUITE_P(Table, OutboxMerge,
                         ::testing::Values(MergeCase{A::Create, A::Create, A::Create},
                                           MergeCase{A::Create, A::Update, A::Create},
                                           MergeCase{A::Create, A::Delete, std::nullopt},
                                           MergeCase{A::Update, A::Create, A::Create},
                                           MergeCase{A::Update, A::Update, A::Update},
                                           MergeCase{A::Update, A::Delete, A::Delete},
                                           MergeCase{A::Delete, A::Create, A::Update},
                                           MergeCase{A::Delete, A::Update, A::Update},
                                           MergeCase{A::Delete, A::Delete, A::Delete}),
                         [](const ::testing::TestParamInfo<MergeCase>& p) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // and underscores, so the text of an action may not contain a space or
                           // a hyphen.
                           return std::string(to_text(p.param.first)) + "_then_" +
                                  std::string(to_text(p.param.second));
                         });

TEST_F(OutboxQueue, MergeResetsTheDeliveryStateAndTakesTheNewDeviceAndUser) {
  add(change(A::Update, 2, R"({"n":1})"));
  // Makes the row look as if delivery had been tried three times. The old updated_at is a marker:
  // if the merge failed to stamp the row, the last check would still find the year 2000. No WHERE
  // is needed with one row present.
  local.pool->execute(
      "UPDATE sync_outbox SET attempt_count = 3, next_attempt_at = '2030-01-01T00:00:00+00:00', "
      "last_error_code = 'E', last_error_message = 'm', server_data_json = '{}', updated_at = "
      "'2000-01-01T00:00:00Z'");
  auto next = change(A::Update, 2, R"({"n":2})");
  next.device_id = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f708192ff").value();
  next.user_id = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f708192fe").value();
  add(next);
  const auto row = only_row();
  EXPECT_EQ(row.device_id, next.device_id);
  EXPECT_EQ(row.user_id, next.user_id);
  EXPECT_EQ(row.status, OutboxStatus::Pending);
  EXPECT_EQ(row.attempt_count, 0);
  EXPECT_FALSE(row.next_attempt_at);
  EXPECT_FALSE(row.last_error_code);
  EXPECT_FALSE(row.last_error_message);
  EXPECT_FALSE(row.server_data_json);
  EXPECT_NE(row.updated_at, "2000-01-01T00:00:00Z");
}

TEST_F(OutboxQueue, FailedRowIsReplacedByAFreshPendingRow) {
  add(change(A::Update, 2, R"({"n":1})"));
  const auto failed_id = only_row().id;
  // Three candidate base versions are in play: 2 on the failed row, 5 in the server's copy and 6
  // on the next change. The row that replaces it must carry 2. The created_at marker shows that a
  // replacement starts its own creation time, whereas a merge into a waiting row keeps the old
  // one.
  local.pool->execute(
      "UPDATE sync_outbox SET status = 'failed', attempt_count = 10, last_error_code = "
      "'SYNC_CONFLICT', "
      "last_error_message = 'm', server_data_json = '{\"version\":5}', created_at = "
      "'2000-01-01T00:00:00Z'");
  add(change(A::Update, 6, R"({"n":2})"));
  const auto row = only_row();
  EXPECT_NE(row.id, failed_id);
  EXPECT_EQ(row.status, OutboxStatus::Pending);
  EXPECT_EQ(row.action, A::Update);
  EXPECT_EQ(row.base_version, 2)
      << "the failed change's base: the record's 6 counts that change, not a server version";
  EXPECT_EQ(row.attempt_count, 0);
  EXPECT_FALSE(row.last_error_code);
  EXPECT_FALSE(row.server_data_json);
  EXPECT_NE(row.created_at, "2000-01-01T00:00:00Z");
}

// A create holding the server's copy of its record (another device made
// the record under the same identity; a pull went past it), waiting or
// failed, is not the record's first arrival: a delete goes to the server as
// a delete on the copy's version, recorded alone or with others at once,
// rather than cancelling a waiting create and leaving the server the
// record, or going on a failed create's base (0), which the server refuses
// as stale.
TEST_F(OutboxQueue, ADeleteOfACreateTheServerHoldsGoesAsADeleteOnItsVersion) {
  // Runs each combination of entry point and row status, because record and record_all must agree
  // for waiting and failed rows alike.
  for (const auto& [at_once, status] : std::vector<std::pair<bool, const char*>>{
           {false, "pending"}, {true, "pending"}, {false, "failed"}, {true, "failed"}}) {
    SCOPED_TRACE(std::string(at_once ? "at once, " : "alone, ") + status);
    local.pool->execute("DELETE FROM sync_outbox");
    add(change(A::Create, 0, R"({"n":1})"));
    // The same parameter sets the status and decides the error code. The CASE has no ELSE, so a
    // pending row gets a null code and only the failed one carries SYNC_CONFLICT.
    local.pool->execute(
        R"(UPDATE sync_outbox SET server_data_json = '{"n":0,"version":7}', status = $1,
           last_error_code = CASE WHEN $1 = 'failed' THEN 'SYNC_CONFLICT' END)",
        {Value::text(status)});
    auto tx = local.pool->begin();
    // The delete itself offers base 1 and the create holds 0. The expected 7 can therefore only
    // come from the version inside server_data_json.
    const std::vector<OutboxChange> deleted{change(A::Delete, 1)};
    if (at_once) {
      record_all(tx, deleted, "2026-03-01T10:00:00Z");
    } else {
      record(tx, deleted[0], "2026-03-01T10:00:00Z");
    }
    // Committed before the check because only_row reads through the pool, not through this
    // transaction.
    tx.commit();
    const auto row = only_row();
    EXPECT_EQ(row.action, A::Delete);
    EXPECT_EQ(row.base_version, 7);
    EXPECT_EQ(row.status, OutboxStatus::Pending);
  }
}

// With recovery active an ordinary change is refused, so the absence of an exception shows that
// the table name is tested before the recovery state.
TEST_F(OutboxQueue, PullOnlyTablesAreSkippedEvenDuringRecovery) {
  local.set_recovery(kTenantSyncOutboxQueue.to_string(), 1);
  for (const char* table : {"tenants", "users", "roles", "user_roles", "role_permissions"}) {
    EXPECT_NO_THROW(add(change(A::Update, 1, "{}", table))) << table;
  }
  EXPECT_TRUE(rows().empty());

  // Clears the recovery row first; otherwise the two changes below would be refused, since neither
  // "Users" nor "users_extra" is exempt.
  local.set_recovery(kTenantSyncOutboxQueue.to_string(), std::nullopt);
  add(change(A::Update, 1, "{}", "Users"));
  auto other = change(A::Update, 1, "{}", "users_extra");
  other.record_id = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819299").value();
  add(other);
  EXPECT_EQ(rows().size(), 2u) << "only exact names are pull-only";
}

TEST_F(OutboxQueue, RecoveryRefusesChangesUnlessTheCheckIsSkipped) {
  struct Case {
    std::optional<int> recovery;  // none: no row for the tenant
    bool queued;
  };
  // A missing row and a stored 0 both mean that no recovery is running; only 1 refuses. The outbox
  // is emptied for each case so that the row count reflects that case alone.
  for (const Case& c : {Case{std::nullopt, true}, Case{0, true}, Case{1, false}}) {
    local.pool->execute("DELETE FROM sync_outbox");
    local.set_recovery(kTenantSyncOutboxQueue.to_string(), c.recovery);
    if (c.queued) {
      add(change(A::Update, 1, "{}"));
    } else {
      try {
        add(change(A::Update, 1, "{}"));
        ADD_FAILURE() << "expected a refusal";
      } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::Conflict);
        EXPECT_STREQ(e.what(), "SYNC_RECOVERY_ACTIVE");
      }
    }
    EXPECT_EQ(rows().size(), c.queued ? 1u : 0u);
  }
  // Another tenant's recovery does not stop this one.
  local.set_recovery("0190f5a2-6c1e-7a3b-9c4d-5e6f70819000", 1);
  // set_recovery deletes the rows of all tenants before inserting, so at this point only the other
  // tenant's recovery exists.
  local.pool->execute("DELETE FROM sync_outbox");
  add(change(A::Update, 1, "{}"));
  EXPECT_EQ(rows().size(), 1u);
  // The recovery replay skips the check.
  local.set_recovery(kTenantSyncOutboxQueue.to_string(), 1);
  local.pool->execute("DELETE FROM sync_outbox");
  add(change(A::Update, 1, "{}"), /*skip=*/true);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(OutboxQueue, WithoutTheDeviceSyncStateTableNoRecoveryCanBeActive) {
  // A missing recovery table is read as no recovery and the change is still queued. A missing
  // sync_outbox table, by contrast, is reported as an internal error.
  local.pool->execute("DROP TABLE device_sync_state");
  add(change(A::Update, 1, "{}"));
  EXPECT_EQ(rows().size(), 1u);
}

// For an update the result is the larger of the given base and the snapshot's version minus one,
// since the snapshot already counts this change. With base 3, version 7 gives 6, while version 2
// would give 1 and leaves 3.
TEST(OutboxVersionFromJson, UpdatesAreRaisedByTheSnapshotsIntegerVersion) {
  struct Case {
    A action;
    std::optional<std::string> data;
    std::int64_t expected;
  };
  // Anything but an integer version at the top level of an object is ignored, including quoted
  // numbers, fractions and arrays. The two extreme values guard the arithmetic:
  // 18446744073709551615 does not fit a signed 64-bit integer, and subtracting one from
  // -9223372036854775808 would overflow. Creates and deletes ignore the snapshot entirely.
  const std::vector<Case> cases = {
      {A::Update, R"({"version":7})", 6},
      {A::Update, R"({"version":2})", 3},  // lower than the base: the base stays
      {A::Update, R"({"version":2.5})", 3},
      {A::Update, R"({"version":"7"})", 3},
      {A::Update, R"({"version":18446744073709551615})", 3},
      {A::Update, R"({"name":"x"})", 3},
      {A::Update, R"([{"version":7}])", 3},
      {A::Update, "not json", 3},
      {A::Update, std::nullopt, 3},
      {A::Update, R"({"version":-9223372036854775808})", 3},
      {A::Create, R"({"version":7})", 3},
      {A::Delete, R"({"version":7})", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_from_json(change(c.action, 3, c.data)), c.expected)
        << c.data.value_or("<none>");
  }
}

TEST_F(OutboxQueue, LocalRowVersionIsAFloorForUpdatesAndDeletes) {
  local.pool->execute(
      "INSERT INTO widgets (id, tenant_id, version) VALUES ($1, $2, 9)",
      {Value::text(kRecord.to_string()), Value::text(kTenantSyncOutboxQueue.to_string())});
  struct Case {
    std::string table;
    A action;
    std::int64_t base;
    std::int64_t expected;
  };
  // The stored version 9 already includes the local change, so the floor is 8. A base of 0 is
  // raised to 8, while 12 is above the floor and stays.
  const std::vector<Case> cases = {
      {"widgets", A::Update, 0, 8},   {"widgets", A::Delete, 0, 8},
      {"widgets", A::Update, 12, 12}, {"widgets", A::Create, 0, 0},  // a create has no floor
      {"Widgets", A::Update, 0, 0},  // not a plain lower-case name: no lookup
      {"gadgets", A::Update, 5, 5},  // no such table: no floor, still queued
  };
  for (const auto& c : cases) {
    local.pool->execute("DELETE FROM sync_outbox");
    // No payload is passed, so a raised base can only come from the stored row and not from a
    // snapshot version.
    add(change(c.action, c.base, std::nullopt, c.table));
    EXPECT_EQ(only_row().base_version, c.expected) << c.table << " " << to_text(c.action);
  }
  // A base known exactly (a command's change set) is taken as it is, neither
  // raised by the stored version nor by the snapshot's: the row may have
  // changed more than once since the server saw it.
  for (const A action : {A::Update, A::Delete}) {
    local.pool->execute("DELETE FROM sync_outbox");
    // Both the stored row and the snapshot say 9, and either would raise an ordinary update to 8.
    // Staying at 7 shows that exact_base switches off both.
    auto exact = change(action, 7, R"({"version":9})", "widgets");
    exact.exact_base = true;
    add(exact);
    EXPECT_EQ(only_row().base_version, 7) << to_text(action);
    auto tx = local.pool->begin();
    // Removes the row that add has just queued. If it stayed, record_all would merge into it and
    // keep its base of 7, and the check would pass without testing the new change's own base.
    tx.execute("DELETE FROM sync_outbox");
    const std::vector<OutboxChange> batch = {exact};
    record_all(tx, batch, "2026-03-01T10:00:00Z");
    // Read through the transaction because the row is not committed and is rolled back right
    // after.
    EXPECT_EQ(tx.fetch_one("SELECT base_version FROM sync_outbox").i64("base_version"), 7);
    tx.rollback();
  }
  // Another tenant's row of the same id gives no floor.
  local.pool->execute("DELETE FROM sync_outbox");
  // The id still matches, so only the tenant condition can keep the base at 2 instead of raising
  // it to 8.
  local.pool->execute("UPDATE widgets SET tenant_id = 'someone-else'");
  add(change(A::Delete, 2, std::nullopt, "widgets"));
  EXPECT_EQ(only_row().base_version, 2);
}

TEST_F(OutboxQueue, UnreadableWaitingActionFailsAndLeavesTheRow) {
  add(change(A::Update, 1, "{}"));
  // Merging depends on the waiting row's action, so text that names no known action has to stop
  // the write; there is no sensible result to store.
  local.pool->execute("UPDATE sync_outbox SET action = 'upsert'");
  try {
    add(change(A::Update, 1, R"({"n":2})"));
    ADD_FAILURE() << "expected a validation error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Validation);
    EXPECT_STREQ(e.what(), "invalid outbox action: upsert");
  }
  // Reads plain columns because the action 'upsert' has no enum value to map to. The payload is
  // still the first change's {}, so {"n":2} was not partly applied.
  const auto raw = local.pool->fetch_one("SELECT action, data_json FROM sync_outbox");
  EXPECT_EQ(raw.text("action"), "upsert");
  EXPECT_EQ(raw.text("data_json"), "{}");
}

TEST_F(OutboxQueue, DatabaseFailuresAreInternalWithTheDatabaseText) {
  local.pool->execute("DROP TABLE sync_outbox");
  try {
    add(change(A::Update, 1, "{}"));
    ADD_FAILURE() << "expected an internal error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Internal);
    // Searches for the message as a part of the text, which leaves room for context around
    // SQLite's own words.
    EXPECT_NE(std::string(e.what()).find("no such table: sync_outbox"), std::string::npos)
        << e.what();
  }
}

// ---- many changes at once ---------------------------------------------------

// The outbox as text, row by row in id order; a row keeps its id only when it
// is one of `seeded` (otherwise "new"), so two runs drawing different ids in
// the same order compare equal.
std::vector<std::string> outbox_text(db::Executor& tx, const std::set<std::string>& seeded) {
  std::vector<std::string> out;
  // Nullable columns are coalesced so that each can be read as text. A null payload becomes
  // '<null>' and stays distinct from an empty string; for the other columns null and empty look
  // the same. The order by id makes the sequence in which new ids were drawn part of the
  // comparison.
  for (const auto& r : tx.fetch_all(
           "SELECT id, tenant_id, device_id, user_id, table_name, record_id, action, "
           "base_version, COALESCE(data_json, '<null>') AS d, status, attempt_count, "
           "COALESCE(next_attempt_at, '') AS n, COALESCE(last_error_code, '') AS e, "
           "COALESCE(last_error_message, '') AS m, COALESCE(server_data_json, '') AS sd, "
           "COALESCE(sent_at, '') AS s, created_at, updated_at FROM sync_outbox ORDER BY id")) {
    std::string line = seeded.contains(r.text("id")) ? r.text("id") : "new";
    for (const char* column :
         {"tenant_id", "device_id", "user_id", "table_name", "record_id", "action", "d", "status",
          "n", "e", "m", "sd", "s", "created_at", "updated_at"})
      line += " " + r.text(column);
    line += " base=" + std::to_string(r.i64("base_version")) +
            " attempts=" + std::to_string(r.i64("attempt_count"));
    out.push_back(std::move(line));
  }
  return out;
}

// Random runs of changes over records in every waiting state, recorded once
// one by one and once all together: the outboxes must be the same, row for
// row, in the same id order.
TEST_F(OutboxQueue, RecordingManyAtOnceEqualsRecordingThemInTurn) {
  // Records and tables are parallel: record i always uses tables[i], so the seeded row and later
  // changes for it meet on the same table. The first three are the ones given stored versions, 4,
  // 5 and 6, hence floors of 3, 4 and 5.
  std::vector<Uuid> records;
  for (int i = 0; i < 6; ++i) records.push_back(Uuid::now_v7());
  // Stored versions give floors to half of them.
  for (int i = 0; i < 3; ++i)
    local.pool->execute("INSERT INTO widgets (id, tenant_id, version) VALUES ($1, $2, $3)",
                        {Value::text(records[i].to_string()),
                         Value::text(kTenantSyncOutboxQueue.to_string()), Value::i64(4 + i)});
  // A floor from the table, none (no such table, not a plain name), and
  // a pull-only table (the extra record below).
  const std::vector<std::string> tables = {"widgets",   "widgets", "widgets",
                                           "customers", "gadgets", "Widgets"};
  // Version 9 raises an inexact update to at least 8, and version 3 to at least 2. The other two
  // payloads leave the base to the change and the stored row.
  const std::vector<std::optional<std::string>> payloads = {
      std::nullopt, R"({"n":1})", R"({"version":9})", R"({"n":2,"version":3})"};
  const std::string now = "2026-03-01T10:00:00Z";
  // The fixed seed repeats the same choices on each run, so a reported trial number can be reached
  // again. The ids come from now_v7 and still differ.
  std::mt19937 random(41);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

  for (int trial = 0; trial < 150; ++trial) {
    local.pool->execute("DELETE FROM sync_outbox");
    // Each record's waiting row: none, or a pending or failed one, sent or not.
    std::set<std::string> seeded;
    for (std::size_t r = 0; r < records.size(); ++r) {
      // State 0 leaves no row. 1 is an unsent create, 2 a sent create, 3 an unsent update and 4 a
      // sent delete, all pending; 5 is a failed delete without a sent time.
      const std::size_t state = pick(6);
      if (state == 0) continue;
      const std::string id = Uuid::now_v7().to_string();
      seeded.insert(id);
      const char* action = state == 1 || state == 2 ? "create" : state == 3 ? "update" : "delete";
      local.pool->execute(
          "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
          "action, base_version, data_json, status, attempt_count, last_error_code, "
          "server_data_json, sent_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, "
          "$8, '{}', $9, 2, 'E', '{}', $10, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
          {Value::text(id), Value::text(kTenantSyncOutboxQueue.to_string()),
           Value::text(kDevice.to_string()), Value::text(kUser.to_string()),
           Value::text(tables[r % tables.size()]), Value::text(records[r].to_string()),
           Value::text(action), Value::i64(2), Value::text(state == 5 ? "failed" : "pending"),
           state == 2 || state == 4 ? Value::text("2026-01-02T00:00:00Z") : Value::null()});
    }
    std::vector<OutboxChange> changes;
    const std::size_t count = 1 + pick(14);
    for (std::size_t i = 0; i < count; ++i) {
      // Draws from 0 to 6, one more than there are records: 6 picks the extra record in the
      // pull-only table "users", which must leave no row in either run.
      const std::size_t r = pick(records.size() + 1);
      // The cast relies on the three actions having the values 0, 1 and 2. With up to 14 changes
      // over seven targets, the same record is often changed repeatedly within one batch.
      auto c = change(static_cast<A>(pick(3)), static_cast<std::int64_t>(pick(6)),
                      payloads[pick(payloads.size())],
                      r < records.size() ? tables[r % tables.size()] : "users");
      c.record_id = r < records.size() ? records[r] : kRecord;
      c.exact_base = pick(2) == 0;
      if (pick(4) == 0) c.user_id = Uuid::now_v7();
      changes.push_back(std::move(c));
    }

    // Both runs start from the same committed rows. The text has to be taken before the rollback,
    // and the rollback is what gives the second run the untouched starting state.
    std::vector<std::string> in_turn;
    {
      auto tx = local.pool->begin();
      for (const auto& c : changes) record(tx, c, now);
      in_turn = outbox_text(tx, seeded);
      tx.rollback();
    }
    std::vector<std::string> at_once;
    {
      auto tx = local.pool->begin();
      record_all(tx, changes, now);
      at_once = outbox_text(tx, seeded);
      tx.rollback();
    }
    // Fatal on purpose: the trial number then points to the first difference and later trials do
    // not bury it.
    ASSERT_EQ(at_once, in_turn) << "trial " << trial;
  }
}

// A record's entry refused for a right with its step (a move's stock and
// audit rows beside it), then changed again: the new row carries the
// refused change, so the step's entries refused with it wait again too,
// pending under new ids and stamped with the write, one at a time and all
// at once alike. An entry of the step refused otherwise, and one of
// another step, stay as they were.
TEST_F(OutboxQueue, AnEntryRefusedForARightTakesItsStepAlongWhenChangedAgain) {
  const std::string step = Uuid::now_v7().to_string();
  const std::string other_step = Uuid::now_v7().to_string();
  struct Seeded {
    std::string table;
    Uuid record;
    std::string code;
    std::string step;
    std::string action;
  };
  // The first entry is the one changed again. The next two share its code and step and should
  // follow it. The fourth differs only in its code and the fifth only in its step, so each
  // condition is tested separately.
  const std::vector<Seeded> seeded = {
      {"stock_transfers", kRecord, "FORBIDDEN", step, "update"},
      {"inventory_ledger", Uuid::now_v7(), "FORBIDDEN", step, "create"},
      {"audit_logs", Uuid::now_v7(), "FORBIDDEN", step, "create"},
      {"stock_transfer_items", Uuid::now_v7(), "SYNC_CONFLICT", step, "update"},
      {"inventory_ledger", Uuid::now_v7(), "FORBIDDEN", other_step, "create"},
  };
  const std::string now = "2026-03-01T10:00:00Z";
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "all at once" : "one at a time");
    local.pool->execute("DELETE FROM sync_outbox");
    std::vector<std::string> ids;
    for (const auto& e : seeded) {
      ids.push_back(Uuid::now_v7().to_string());
      // The ninth parameter fills both step_id and refused_step, so each entry starts as refused
      // together with its own step.
      local.pool->execute(
          "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
          "action, base_version, data_json, status, attempt_count, last_error_code, "
          "last_error_message, step_id, refused_step, created_at, updated_at) VALUES ($1, $2, $3, "
          "$4, $5, $6, $7, 1, '{}', 'failed', 1, $8, 'm', $9, $9, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          {Value::text(ids.back()), Value::text(kTenantSyncOutboxQueue.to_string()),
           Value::text(kDevice.to_string()), Value::text(kUser.to_string()), Value::text(e.table),
           Value::text(e.record.to_string()), Value::text(e.action), Value::text(e.code),
           Value::text(e.step)});
    }
    // Uses the table and record of the first seeded entry, which is how the new change finds the
    // refused one.
    const auto again = change(A::Update, 2, R"({"status":"received"})", "stock_transfers");
    auto tx = local.pool->begin();
    if (at_once) {
      record_all(tx, std::vector<OutboxChange>{again}, now);
    } else {
      record(tx, again, now);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < seeded.size(); ++i) {
      // Looks rows up by table and record because the id is one of the things that may change. The
      // record tells the two inventory_ledger rows apart.
      const auto row = tx.fetch_one(
          "SELECT id, status, updated_at, COALESCE(last_error_code, '') AS e, "
          "COALESCE(refused_step, '') AS r FROM sync_outbox WHERE table_name = $1 AND "
          "record_id = $2",
          {Value::text(seeded[i].table), Value::text(seeded[i].record.to_string())});
      out.push_back(seeded[i].table + " " + row.text("status") + " " + row.text("e") + " " +
                    (row.text("r").empty() ? "-" : "refused") + " " +
                    (row.text("id") == ids[i] ? "same id" : "new id") + " " +
                    row.text("updated_at"));
    }
    tx.rollback();
    // The lines follow the order of the seeded entries. The double space after "pending" is the
    // cleared error code, printed as empty text, and "-" means that refused_step is cleared as
    // well.
    EXPECT_EQ(out, (std::vector<std::string>{
                       "stock_transfers pending  - new id " + now,
                       "inventory_ledger pending  - new id " + now,
                       "audit_logs pending  - new id " + now,
                       "stock_transfer_items failed SYNC_CONFLICT refused same id "
                       "2026-01-01T00:00:00Z",
                       "inventory_ledger failed FORBIDDEN refused same id 2026-01-01T00:00:00Z",
                   }));
  }
}

TEST_F(OutboxQueue, RecordingManyAtOnceNamesTheChangeThatFailed) {
  add(change(A::Update, 1, "{}"));
  local.pool->execute("UPDATE sync_outbox SET action = 'upsert'");
  auto other = change(A::Create, 0, "{}");
  other.record_id = Uuid::now_v7();
  // The valid create comes first, so the failure sits at position 1 and not at the default-looking
  // 0. The second change meets the waiting row whose action was made unreadable.
  const std::vector<OutboxChange> changes = {other, change(A::Update, 1, R"({"n":2})")};
  auto tx = local.pool->begin();
  try {
    record_all(tx, changes, "2026-03-01T10:00:00Z");
    ADD_FAILURE() << "expected a failure";
  } catch (const RecordAllError& e) {
    // The error adds the position in the batch but keeps the kind and the message that a single
    // change would report, as in the enqueue test with the same unreadable action.
    EXPECT_EQ(e.index(), 1u);
    EXPECT_EQ(e.error().kind(), AppError::Kind::Validation);
    EXPECT_STREQ(e.what(), "invalid outbox action: upsert");
  }
}

}  // namespace
}  // namespace ferrovane::persistence::local::sync_outbox
