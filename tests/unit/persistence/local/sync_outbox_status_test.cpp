// Push outcomes written into outbox rows, and the row decoder.
#include <gtest/gtest.h>

#include <chrono>

#include "persistence/db/time_text.hpp"
#include "persistence/local/sync_outbox/outbox_row.hpp"
#include "persistence/local/sync_outbox/status.hpp"
#include "unit/persistence/local/outbox_local_db.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using db::Value;
using domain::shared::Uuid;
using namespace std::chrono_literals;

const Uuid kTenantSyncOutboxStatus = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f70819201").value();

// Googletest builds a new fixture object for each test, so each test has its own OutboxLocalDb
// member and the tests share no fixture state.
class OutboxStatusTest : public ::testing::Test {
 protected:
  // A pending row with `attempts` recorded failures; returns its id.
  Uuid pending_row(std::int64_t attempts) {
    // The tenant constant fills three id fields because these tests do not depend on them
    // differing. The record id is freshly generated, and the two statements after enqueue use it
    // to find exactly this row.
    OutboxChange c{R"({"n":1})",
                   "customers",
                   kTenantSyncOutboxStatus,
                   kTenantSyncOutboxStatus,
                   kTenantSyncOutboxStatus,
                   Uuid::now_v7(),
                   1,
                   OutboxAction::Update};
    enqueue(c, *local.pool, false);
    // The count is written by SQL, so a case can start at 7 or 9 failures without recording them
    // one by one. The row also still has the retry time and error fields that enqueue left.
    local.pool->execute("UPDATE sync_outbox SET attempt_count = $1 WHERE record_id = $2",
                        {Value::i64(attempts), Value::text(c.record_id.to_string())});
    // The outbox row has an id of its own, distinct from the record id. The status functions and
    // read() take the row id, so it is fetched back here.
    return row_from_row(local.pool->fetch_one("SELECT * FROM sync_outbox WHERE record_id = $1",
                                              {Value::text(c.record_id.to_string())}))
        .id;
  }
  SyncOutboxRow read(const Uuid& id) {
    return row_from_row(local.pool->fetch_one("SELECT * FROM sync_outbox WHERE id = $1",
                                              {Value::text(id.to_string())}));
  }
  // Gives the distance from now to a stored time, rounded to the nearest second: 14.7 s ahead
  // becomes 15. A time already past gives a negative number.
  static std::chrono::seconds seconds_from_now(const std::string& text) {
    const auto at = db::parse_rfc3339(text);
    EXPECT_TRUE(at) << text;
    return std::chrono::round<std::chrono::seconds>(at->utc - std::chrono::system_clock::now());
  }

  testing::OutboxLocalDb local;
};

TEST_F(OutboxStatusTest, FailuresCountUpWithGrowingDelayUntilTheLimit) {
  struct Case {
    std::int64_t before;
    std::int32_t after;
    std::chrono::seconds delay;
    OutboxStatus status;
  };
  // Each case gives the failures recorded before, then the count, delay and status expected after
  // one more. The delay grows 2, 5, 15, 60, 300 s and stays at 300 s, as the step from 7 to 8
  // shows. The step from 9 to 10 turns the row Failed, though a retry time is still written.
  for (const Case& c :
       {Case{0, 1, 2s, OutboxStatus::Pending}, Case{1, 2, 5s, OutboxStatus::Pending},
        Case{2, 3, 15s, OutboxStatus::Pending}, Case{3, 4, 60s, OutboxStatus::Pending},
        Case{4, 5, 300s, OutboxStatus::Pending}, Case{7, 8, 300s, OutboxStatus::Pending},
        Case{9, 10, 300s, OutboxStatus::Failed}}) {
    const Uuid id = pending_row(c.before);
    // Passing no retry time makes the function count the failure and work out the delay itself.
    // The next test passes one and gets neither.
    record_attempt_failure(id, std::nullopt, "sync_push_failed", "boom", *local.pool);
    const auto row = read(id);
    EXPECT_EQ(row.attempt_count, c.after) << c.before;
    EXPECT_EQ(row.status, c.status) << c.before;
    EXPECT_EQ(row.last_error_code, "sync_push_failed");
    EXPECT_EQ(row.last_error_message, "boom");
    // This must stop the test when empty, since the lines below dereference the optional.
    ASSERT_TRUE(row.next_attempt_at);
    // The one second of slack covers rounding and the time between write and read: a 15 s delay
    // read 0.6 s later is 14.4 s, which rounds to 14.
    EXPECT_NEAR(seconds_from_now(*row.next_attempt_at).count(), c.delay.count(), 1) << c.before;
    // A computed time is stored with a numeric UTC offset, not with the letter Z.
    EXPECT_NE(row.next_attempt_at->find("+00:00"), std::string::npos) << *row.next_attempt_at;
  }
}

TEST_F(OutboxStatusTest, AnExplicitRetryTimeKeepsTheCountAndIsStoredAsGiven) {
  const Uuid id = pending_row(3);
  // The same starting count of 3 moves to 4 in the test above. With an explicit time it stays at
  // 3, so such a postponement does not bring the row nearer to Failed.
  record_attempt_failure(id, "2999-01-01T00:00:00Z", "TENANT_SUSPENDED", "tenant suspended",
                         *local.pool);
  const auto row = read(id);
  EXPECT_EQ(row.attempt_count, 3);
  EXPECT_EQ(row.status, OutboxStatus::Pending);
  // Compared as text, so the Z spelling must survive and not be rewritten with +00:00.
  EXPECT_EQ(row.next_attempt_at, "2999-01-01T00:00:00Z");
  EXPECT_EQ(row.last_error_code, "TENANT_SUSPENDED");
}

TEST_F(OutboxStatusTest, UnknownRowFailsAndWritesNothing) {
  // A real row is present so that an update reaching the wrong row would show up in the comparison
  // of the whole row below.
  const Uuid id = pending_row(0);
  const auto before = read(id);
  EXPECT_THROW(record_attempt_failure(Uuid::now_v7(), std::nullopt, "c", "m", *local.pool),
               AppError);
  EXPECT_EQ(read(id), before);
}

TEST_F(OutboxStatusTest, ServerRejectionMarksFailedAndKeepsTheServerCopy) {
  const Uuid with_copy = pending_row(2);
  const Uuid without_copy = pending_row(0);
  // A rejection fails the row at once, whatever its count: this one stays at 2, far below the
  // limit that record_attempt_failure applies.
  mark_failed_with_server_data(*local.pool, "SYNC_CONFLICT", "conflict", with_copy,
                               R"({"version":5})");
  mark_failed_with_server_data(*local.pool, "SYNC_INVALID_TABLE", "bad table", without_copy,
                               std::nullopt);
  const auto a = read(with_copy);
  EXPECT_EQ(a.status, OutboxStatus::Failed);
  EXPECT_EQ(a.attempt_count, 2);
  EXPECT_EQ(a.last_error_code, "SYNC_CONFLICT");
  EXPECT_EQ(a.server_data_json, R"({"version":5})");
  const auto b = read(without_copy);
  EXPECT_EQ(b.status, OutboxStatus::Failed);
  EXPECT_FALSE(b.server_data_json);
  // The raw cell is read as well, to show that the column holds SQL NULL and not some text that
  // the decoder turns into an empty optional.
  EXPECT_TRUE(local.pool
                  ->fetch_one("SELECT server_data_json FROM sync_outbox WHERE id = $1",
                              {Value::text(without_copy.to_string())})
                  .is_null("server_data_json"));
}

TEST_F(OutboxStatusTest, RowsThatCannotBeDecodedFailTheWholeRead) {
  struct Case {
    std::string update;
    AppError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"status = 'sent'", AppError::Kind::Validation, "invalid outbox status: sent"},
      {"action = 'upsert'", AppError::Kind::Validation, "invalid outbox action: upsert"},
      {"device_id = 'device-1'", AppError::Kind::Validation, "invalid uuid in sync_outbox: "},
  };
  for (const auto& c : cases) {
    // Clearing the table leaves each case with just two rows, so a row damaged by the previous
    // case cannot cause the failure.
    local.pool->execute("DELETE FROM sync_outbox");
    pending_row(0);
    pending_row(0);
    // Only the row inserted last is damaged. Reading in rowid order decodes a good row first, and
    // the error must still end the whole read instead of returning that row.
    local.pool->execute("UPDATE sync_outbox SET " + c.update +
                        " WHERE rowid = (SELECT MAX(rowid) FROM sync_outbox)");
    try {
      rows_from_result(local.pool->fetch_all("SELECT * FROM sync_outbox ORDER BY rowid"));
      ADD_FAILURE() << c.update;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.update;
      // Only the start of the message is compared, because the uuid error may go on with further
      // detail. Searching backwards from position 0 finds the text only at the very beginning.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  try {
    // The two rows of the last case are still in the table, so there is something to decode. A
    // query that leaves out needed columns is reported as Internal, unlike a bad stored value,
    // which is Validation.
    rows_from_result(local.pool->fetch_all("SELECT id, tenant_id FROM sync_outbox"));
    ADD_FAILURE() << "missing columns";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Internal);
  }
}

}  // namespace
}  // namespace ferrovane::persistence::local::sync_outbox
