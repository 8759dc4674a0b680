// Two devices of one workspace, each with its own SQLCipher file, syncing
// through the real stand-in: random sequences of changes with offline
// stretches converge; lost replies neither lose nor duplicate anything; a
// bad row fails alone.
#include <random>

#include "desktop/sync/cycle/cycle.hpp"
#include "desktop/sync/push/push.hpp"
#include "integration/sync/sync_device.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
namespace ds = desktop::sync;
using domain::shared::Uuid;
using nlohmann::json;

// Every case runs against both stores of the stand-in: rows in memory, and
// rows in PostgreSQL through the server's own functions.
class SyncConvergenceTest : public TwoDeviceTest {
 protected:
  std::map<std::string, json> server_levels() {
    return levels_of_server_rows(get("/__standin/sync/rows").body);
  }

  void cycle_until_quiet() {
    for (int round = 0; round < 6; ++round) {
      EXPECT_EQ(a_->cycle(), std::nullopt);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
  }
};

TEST_P(SyncConvergenceTest, RandomChangesWithOfflineStretchesConverge) {
  for (const unsigned seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const int base = static_cast<int>(seed) * 100;
    for (int step = 0; step < 40; ++step) {
      Device& d = (rng() % 2 == 0) ? *a_ : *b_;
      const std::string id = level_id(base + static_cast<int>(rng() % 6));
      const auto op = rng() % 10;
      if (op < 6) {
        d.upsert_level(id, "L" + std::to_string(step), static_cast<int>(rng() % 5));
      } else if (op < 7) {
        d.delete_level(id);
      } else {
        // A cycle now and then; the rest of the time the device is offline.
        EXPECT_EQ(d.cycle(), std::nullopt);
      }
    }
    cycle_until_quiet();

    const auto server = server_levels();
    const auto on_a = a_->levels();
    const auto on_b = b_->levels();
    // Records whose change lost a race stay in review; the rest agree.
    std::set<std::string> in_review;
    for (Device* d : {a_.get(), b_.get()}) {
      for (const auto& [record, status] : d->outbox()) {
        EXPECT_EQ(status, "failed:SYNC_CONFLICT") << record;
        in_review.insert(record);
      }
    }
    for (const auto& [id, row] : server) {
      if (in_review.contains(id)) continue;
      EXPECT_EQ(on_a.count(id) ? on_a.at(id) : json(), row) << "device A " << id;
      EXPECT_EQ(on_b.count(id) ? on_b.at(id) : json(), row) << "device B " << id;
    }
    for (const auto& [id, row] : on_a) EXPECT_TRUE(server.contains(id)) << id;
    for (const auto& [id, row] : on_b) EXPECT_TRUE(server.contains(id)) << id;
  }
}

TEST_P(SyncConvergenceTest, LostRepliesNeitherLoseNorDuplicate) {
  for (int losses = 1; losses <= 3; ++losses) {
    SCOPED_TRACE(losses);
    const std::string id = level_id(900 + losses);
    a_->upsert_level(id, "first", 1);
    ASSERT_EQ(post("/__standin/faults",
                   {{"path", "/v1/sync/push"}, {"count", losses}, {"dropAfterApply", true}})
                  .status,
              200);
    for (int i = 0; i < losses; ++i) {
      EXPECT_NE(a_->cycle(), std::nullopt);
      due_now(*a_);  // the back-off has passed
    }
    // A newer edit while the answers were lost still reaches the server.
    a_->upsert_level(id, "second", 2);
    ASSERT_EQ(post("/__standin/faults",
                   {{"path", "/v1/sync/pull"}, {"count", losses}, {"dropAfterApply", true}})
                  .status,
              200);
    for (int i = 0; i < losses; ++i) a_->cycle();
    cycle_until_quiet();
    const auto server = server_levels();
    ASSERT_TRUE(server.contains(id));
    EXPECT_EQ(server.at(id)["name"], "second");
    EXPECT_EQ(a_->levels().at(id), server.at(id));
    EXPECT_EQ(b_->levels().at(id), server.at(id));
    EXPECT_TRUE(a_->outbox().empty());
  }
  // One server row per record, and versions only for real changes: each
  // record took one version for its create and one for its edit.
  const Answer rows = get("/__standin/sync/rows");
  int levels = 0;
  for (const auto& row : rows.body["tenants"][0]["rows"]) levels += row["table"] == "price_levels";
  EXPECT_EQ(levels, 3);
}

TEST_P(SyncConvergenceTest, PoisonRowsFailAloneAndTheRestArriveInOneCycle) {
  for (int i = 0; i < 2500; ++i) a_->upsert_level(level_id(10000 + i), "bulk", 1);
  // One payload that cannot be read, one row the server refuses for good.
  a_->pool().execute("UPDATE sync_outbox SET data_json = '{not json' WHERE record_id = $1",
                     {db::Value::text(level_id(10007))});
  ASSERT_EQ(
      post("/__standin/sync/refusals",
           {{"table", "price_levels"}, {"id", level_id(10100)}, {"code", "SYNC_INVALID_TABLE"}})
          .status,
      200);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  std::map<std::string, std::string> left;
  for (const auto& [record, status] : a_->outbox()) left[record] = status;
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(left[level_id(10007)], "failed:SYNC_PAYLOAD_INVALID");
  EXPECT_EQ(left[level_id(10100)], "failed:SYNC_INVALID_TABLE");
  EXPECT_EQ(server_levels().size(), 2498u);
}

TEST_P(SyncConvergenceTest, CycleEventsAndDeviceState) {
  a_->upsert_level(level_id(1), "one", 1);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  std::vector<std::string> names;
  for (const auto& [name, payload] : a_->events()) names.push_back(name);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names.front(), "sync-started");
  EXPECT_EQ(names[names.size() - 2], "db-synced");
  EXPECT_EQ(names.back(), "sync-completed");
  EXPECT_EQ(a_->events().back().second, json({{"success", true}}));
  EXPECT_EQ(a_->events().front().second, json({{"isInitialSync", true}, {"phase", "push"}}));
  // After the last page, one progress event for the reconciliation.
  int recompute = 0;
  for (const auto& [name, payload] : a_->events()) {
    if (name == "sync-progress" && payload["phase"] == "recompute") {
      ++recompute;
      EXPECT_EQ(payload["hasMore"], false);
      EXPECT_EQ(payload["message"], "Rebuilding local stock levels and indexes...");
    }
  }
  EXPECT_EQ(recompute, 1);

  // A suspended workspace locks the device and parks its rows.
  seed({{"tenant", {{"slug", "acme"}, {"status", "suspended"}}}});
  a_->upsert_level(level_id(2), "two", 1);
  const auto failure = a_->cycle();
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("tenant suspended"), std::string::npos) << *failure;
  bool locked = false;
  for (const auto& [name, payload] : a_->events())
    locked |= name == "session-locked" && payload == json({{"reason", "tenant_suspended"}});
  EXPECT_TRUE(locked);
  const auto parked =
      a_->pool().fetch_one("SELECT next_attempt_at FROM sync_outbox WHERE record_id = $1",
                           {db::Value::text(level_id(2))});
  EXPECT_EQ(parked.text("next_attempt_at"), "2999-01-01T00:00:00Z");
}

// Two offline devices draw the same customer code; the server holds each
// number once, so the second device's create is refused, its row parked by
// the pull and renumbered, and both end with distinct codes.
TEST_P(SyncConvergenceTest, OfflineDevicesDrawingTheSameNumberEndWithDistinctNumbers) {
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  const std::string from_a = level_id(7001);
  const std::string from_b = level_id(7002);
  const std::string code = a_->create_customer(from_a, "From A");
  EXPECT_EQ(b_->create_customer(from_b, "From B"), code);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);  // refused, parked, renumbered
  cycle_until_quiet();

  const auto codes = a_->customer_codes();
  EXPECT_EQ(codes, b_->customer_codes());
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes.at(from_a), code);
  EXPECT_NE(codes.at(from_b), code);
  EXPECT_EQ(codes.at(from_b).substr(0, code.size() - 5), code.substr(0, code.size() - 5));
  std::map<std::string, std::string> server;
  const Answer rows = get("/__standin/sync/rows");
  for (const auto& row : rows.body["tenants"][0]["rows"]) {
    if (row["table"] == "customers") server[row["id"]] = row["data"]["code"];
  }
  EXPECT_EQ(server, codes);
  for (Device* d : {a_.get(), b_.get()}) {
    EXPECT_EQ(d->pool().fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n"), 0);
  }
  // The next code on A follows both: its counter was raised by the pull.
  const std::string next = a_->create_customer(level_id(7003), "Third");
  EXPECT_GT(next, codes.at(from_b));
}

// Stock received on one device reaches the other as ledger rows; the pull
// rebuilds the other device's snapshot from them, also on a later pull that
// brings more ledger rows, and a pull that brings none leaves it alone.
TEST_P(SyncConvergenceTest, PulledLedgerRowsRebuildTheStockSnapshot) {
  const std::string location = level_id(8001);
  const std::string product = level_id(8002);
  a_->receive_stock(location, product, level_id(8003), "10.5000");
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->on_hand(product, location), "10.5000");

  a_->receive_stock(location, product, level_id(8004), "0.2500");
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->on_hand(product, location), "10.7500");

  // A local snapshot the ledger does not explain is left until a pull
  // brings stock rows again.
  b_->pool().execute("UPDATE stock_snapshots SET quantity_on_hand = '99.0000'");
  a_->upsert_level(level_id(8005), "unrelated", 1);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->on_hand(product, location), "99.0000");
  a_->receive_stock(location, product, level_id(8006), "1");
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->on_hand(product, location), "11.7500");
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncConvergenceTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// The push order: parents before the rows that refer to them, the audit
// trail after the business rows, a name outside the list last.
TEST(SyncPushOrder, PlacesOfTables) {
  const std::pair<const char*, int> cases[] = {{"tenants", 0},
                                               {"price_levels", 11},
                                               {"products", 20},
                                               {"product_prices", 25},
                                               {"locations", 30},
                                               {"inventory_ledger", 44},
                                               {"sales_orders", 55},
                                               {"report_definitions", 102},
                                               {"audit_logs", 950},
                                               {"commission_rules", 13},
                                               {"sync_outbox", 900},
                                               // after expenses, whose row an advance names
                                               {"expenses", 80},
                                               {"salary_advances", 81}};
  for (const auto& [table, place] : cases)
    EXPECT_EQ(ds::push::table_priority(table), place) << table;
}

TEST(SyncScheduler, BackoffIdleDoublingAndActivity) {
  using std::chrono::seconds;
  EXPECT_EQ(ds::backoff_step(0), seconds(2));
  EXPECT_EQ(ds::backoff_step(3), seconds(60));
  EXPECT_EQ(ds::backoff_step(4), seconds(300));
  EXPECT_EQ(ds::backoff_step(200), seconds(300));
  struct Case {
    std::uint32_t level;
    bool active;
    std::int64_t wait;
  };
  for (const Case c : {Case{0, false, 840}, Case{1, false, 1680}, Case{2, false, 3360},
                       Case{3, false, 3600}, Case{200, false, 3600}, Case{3, true, 840}}) {
    EXPECT_EQ(ds::adaptive_delay(840, 3600, c.level, c.active),
              std::chrono::duration_cast<std::chrono::nanoseconds>(seconds(c.wait)))
        << c.level;
  }
  // An idle maximum below the interval: every wait is one interval.
  EXPECT_EQ(ds::adaptive_delay(840, 60, 5, false), seconds(840));
  EXPECT_EQ(ds::effective_interval(0), 5u);
  EXPECT_EQ(ds::effective_interval(840), 840u);

  const auto now = std::chrono::steady_clock::now();
  ds::SyncActivityState first;
  EXPECT_EQ(ds::next_idle_level(first, now, 840), 0u);
  ds::SyncActivityState idle{now - seconds(900), std::nullopt, 2};
  EXPECT_EQ(ds::next_idle_level(idle, now, 840), 3u);
  ds::SyncActivityState active{now - seconds(900), now - seconds(30), 2};
  EXPECT_EQ(ds::next_idle_level(active, now, 840), 0u);
  ds::SyncActivityState long_ago{now - seconds(900), now - seconds(900), 2};
  EXPECT_EQ(ds::next_idle_level(long_ago, now, 840), 3u);
}

// The loop on a clock the test drives: failures back off step by step, a
// success waits adaptively, and a wake-up replans the wait.
class FakeLoopClock final : public ds::LoopClock {
 public:
  ds::SteadyTime now() override { return now_; }
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    now_ = d > ds::SteadyTime::max() - now_ ? ds::SteadyTime::max() : now_ + d;
  }
  bool wait_until(ds::WakeSignal& wake, ds::SteadyTime deadline) override {
    if (wake.consume()) {
      ++wakes;
      return true;
    }
    if (deadline < now_) ++passed;
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - now_).count());
    now_ = deadline;
    return false;
  }
  bool running() override { return rounds-- > 0; }

  int rounds = 0;
  int wakes = 0;
  int passed = 0;  // waits for a moment already gone
  std::vector<std::int64_t> sleeps;
  std::vector<std::int64_t> waits;

 private:
  ds::SteadyTime now_ = std::chrono::steady_clock::now();
};

TEST(SyncScheduler, LoopBacksOffAndWaitsAdaptively) {
  ds::SyncContext ctx;
  ctx.config.sync_interval_secs = 840;
  ctx.config.sync_idle_max_secs = 3600;
  FakeLoopClock clock;
  clock.rounds = 9;
  int calls = 0;
  ds::run_background_loop(ctx, clock, [&] {
    ++calls;
    if (calls <= 6) throw domain::errors::ErrorKind::transient("offline");
    if (calls == 7)
      throw domain::errors::ErrorKind::forbidden("tenant suspended \u2014 sync blocked");
    std::lock_guard lock(ctx.activity_mutex);
    ctx.activity.last_cycle_at = clock.now();
  });
  EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{2, 5, 15, 60, 300, 300, 840}));
  ASSERT_FALSE(clock.waits.empty());
  EXPECT_EQ(clock.waits.front(), 840);
  // An activity report during the wait wakes the loop, which replans.
  ctx.wake.notify();
  FakeLoopClock again;
  again.rounds = 3;
  ds::run_background_loop(ctx, again, [&] {
    std::lock_guard lock(ctx.activity_mutex);
    ctx.activity.last_cycle_at = again.now();
  });
  EXPECT_EQ(again.wakes, 1);
}

// An interval too long for the clock (the setting takes any 64-bit count of
// seconds, and a very long one is how a person puts off background syncs)
// waits as long as the clock can tell, never a negative time that starts the
// next cycle at once, over and over.
TEST(SyncScheduler, AnIntervalBeyondTheClockWaitsInsteadOfSpinning) {
  for (const std::uint64_t interval : {std::uint64_t{99'999'999'999}, UINT64_MAX}) {
    SCOPED_TRACE(interval);
    ds::SyncContext ctx;
    ctx.config.sync_interval_secs = interval;
    ctx.config.sync_idle_max_secs = 3600;
    // The wait after a successful cycle.
    FakeLoopClock synced;
    synced.rounds = 2;
    ds::run_background_loop(ctx, synced, [&] {
      std::lock_guard lock(ctx.activity_mutex);
      ctx.activity.last_cycle_at = synced.now();
    });
    ASSERT_EQ(synced.waits.size(), 1u);
    EXPECT_EQ(synced.passed, 0);
    EXPECT_GT(synced.waits.front(), 4'000'000'000) << synced.waits.front();
    // The sleep of a device locked by its tenant's suspension.
    FakeLoopClock locked;
    locked.rounds = 1;
    ds::run_background_loop(ctx, locked, [&] {
      throw domain::errors::ErrorKind::forbidden("tenant suspended \u2014 sync blocked");
    });
    ASSERT_EQ(locked.sleeps.size(), 1u);
    EXPECT_GT(locked.sleeps.front(), 9'000'000'000) << locked.sleeps.front();
  }
}

}  // namespace
}  // namespace ferrovane::testing
