// Two pushes that meet on the PostgreSQL store at the same instant, through
// two stand-in processes on one database (as a server of several processes
// runs): each process settles its own pushes one at a time, so only the
// database's locks order pushes of two processes. A push holds the records
// its rules judge locked until it commits, and so does a push whose rows
// keep one of them from its delete: the other push waits for it and is
// judged against what it wrote, as if the two had come one after the other,
// whichever comes first.
//
// The moment is made, not waited for: the test holds a lock the first push
// needs for its writes after it has taken its records' locks, shows that
// the second push waits, then lets both go.
#include <chrono>
#include <future>
#include <thread>

#include "integration/sync/sync_device.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using nlohmann::json;

class SyncPushesAtOnce : public StandinStoreHolder, public StandinTest {
 protected:
  SyncPushesAtOnce() : StandinStoreHolder(StandinStore::Postgres), StandinTest(store_args_) {}

  void SetUp() override {
    FV_REQUIRE_PG();
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    // The second process starts on the workspace the first one wrote.
    other_ = std::make_unique<CloudStandin>(store_args_);
    a_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    b_ = std::make_unique<Device>(*other_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0b2");
    a_->sign_in("owner@acme.test", "pass-owner");
    b_->sign_in("owner@acme.test", "pass-owner");
    pg_ = db::open_postgres_pool(store_database_->conninfo(), {});
  }
  void TearDown() override {
    if (pg_) pg_->close();
  }

  // The backends of the store's database waiting for a lock.
  std::int64_t waiting() {
    return pg_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM pg_stat_activity WHERE datname = current_database() AND "
            "wait_event_type = 'Lock'")
        .i64("n");
  }
  // Waits (up to 30 s) until `done` holds; whether it did.
  static bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // An earning plan of an active investment, synced to both devices, then
  // deleted on A while B posts its January accrual, neither synced: the
  // plan's id.
  std::string plan_deleted_on_a_and_accrued_on_b() {
    Device& a = *a_;
    Device& b = *b_;
    const std::string id = january_earning_plan(a);
    EXPECT_EQ(a.cycle(), std::nullopt);
    EXPECT_EQ(b.cycle(), std::nullopt);
    EXPECT_EQ(a.queue_size(), 0);
    plan_deleted_on_one_and_accrued_on_other(a, b, id);
    EXPECT_EQ(accruals(b, id), 1) << "B posts January's accrual";
    due_now(a);
    due_now(b);
    return id;
  }

  // The live accruals of plan `id` on `d`.
  static std::int64_t accruals(Device& d, const std::string& id) {
    return d.pool()
        .fetch_one(
            "SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE reference_id = $1 AND "
            "entry_type = 'accrual' AND deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  }

  // `first` and `second` push at the same instant, `first` by a hair: the
  // test holds `table` locked, which `first`'s push writes after it has
  // taken its records' locks, until `second`'s push waits too (or is done).
  // Whether each waited; both pushes are done on return.
  struct AtOnce {
    bool first_waited = false;
    bool second_waited = false;
  };
  AtOnce push_at_once(Device& first, const std::string& table, Device& second) {
    AtOnce out;
    // The pushes are declared before the lock: were the test to end early,
    // the lock is let go before they are waited for.
    std::future<std::optional<std::string>> pushed_first;
    std::future<std::optional<std::string>> pushed_second;
    const auto second_done = [&] {
      return pushed_second.valid() &&
             pushed_second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    {
      auto hold = pg_->begin(db::TransactionMode::Immediate);
      hold.execute("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
      pushed_first = std::async(std::launch::async, [&] { return first.cycle(); });
      out.first_waited = until([&] { return waiting() >= 1; });
      if (out.first_waited) {
        pushed_second = std::async(std::launch::async, [&] { return second.cycle(); });
        out.second_waited =
            until([&] { return waiting() >= 2 || second_done(); }) && !second_done();
      }
      hold.commit();
    }
    EXPECT_EQ(pushed_first.get(), std::nullopt);
    if (pushed_second.valid()) {
      EXPECT_EQ(pushed_second.get(), std::nullopt);
    }
    return out;
  }

  // The last error text of `record`'s queue entry on `d`.
  static std::string refusal_of(Device& d, const std::string& record) {
    return d.pool()
        .fetch_one(
            "SELECT COALESCE(last_error_message, '') AS message FROM sync_outbox WHERE id = $1",
            {db::Value::text(d.entry_id(record))})
        .text("message");
  }

  bool server_holds_live_plan(const std::string& id) {
    return pg_
        ->fetch_one(
            "SELECT deleted_at IS NULL AS live FROM investment_earning_plans WHERE id = $1::uuid",
            {db::Value::text(id)})
        .boolean("live");
  }
  std::int64_t server_accruals(const std::string& id) {
    return pg_
        ->fetch_one(
            "SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE reference_id::text = $1 "
            "AND entry_type = 'accrual' AND deleted_at IS NULL",
            {db::Value::text(id)})
        .i64("n");
  }

  std::unique_ptr<CloudStandin> other_;
  std::unique_ptr<Device> a_;
  std::unique_ptr<Device> b_;
  std::shared_ptr<db::Pool> pg_;
};

// An earning plan is deleted on A while B posts its accrual; both push at
// the same instant, B's first by a hair. One device refuses the delete of a
// plan with a posted accrual, and so does the server for pushes one after
// the other; at the same instant B's push holds the plan locked (its
// accrual keeps the plan from a delete), A's delete waits for it (without
// that lock it would have judged its delete against the rows before B's
// accrual, and be done), then counts the accrual and is refused
// SYNC_STATE_CONFLICT: the plan and its accrual stand.
TEST_F(SyncPushesAtOnce, APlanDeletedAsAnotherDevicePushesItsAccrualWaitsAndIsRefused) {
  const std::string id = plan_deleted_on_a_and_accrued_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*b_, "investment_ledger_entries", *a_);
  ASSERT_TRUE(met.first_waited) << "B's push did not reach its write of the accrual";
  EXPECT_TRUE(met.second_waited) << "A's push did not wait for B's";
  EXPECT_EQ(a_->entry(id),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_NE(refusal_of(*a_, id).find("This plan has 1 posted accrual(s) and cannot be deleted"),
            std::string::npos)
      << refusal_of(*a_, id);
  EXPECT_TRUE(server_holds_live_plan(id));
  EXPECT_EQ(server_accruals(id), 1);
}

// The other order: A's delete first by a hair. Its push holds the plan
// locked, B's accrual waits for it, then finds the plan deleted and is
// refused SYNC_STATE_CONFLICT: the plan is deleted with no accrual, as on
// one device, which posts none for a deleted plan.
TEST_F(SyncPushesAtOnce, AnAccrualPushedAsAnotherDeviceDeletesItsPlanWaitsAndIsRefused) {
  const std::string id = plan_deleted_on_a_and_accrued_on_b();
  if (HasFailure()) return;
  const auto met = push_at_once(*a_, "audit_logs", *b_);
  ASSERT_TRUE(met.first_waited) << "A's push did not reach its write of the audit rows";
  EXPECT_TRUE(met.second_waited) << "B's push did not wait for A's";
  EXPECT_EQ(a_->queue_size(), 0);
  const auto entry = b_->pool().fetch_one(
      "SELECT id FROM investment_ledger_entries WHERE reference_id = $1", {db::Value::text(id)});
  EXPECT_EQ(b_->entry(entry.text("id")),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  EXPECT_NE(refusal_of(*b_, entry.text("id")).find("The server holds this investment plan deleted"),
            std::string::npos)
      << refusal_of(*b_, entry.text("id"));
  EXPECT_FALSE(server_holds_live_plan(id));
  EXPECT_EQ(server_accruals(id), 0);
}

}  // namespace
}  // namespace ferrovane::testing
