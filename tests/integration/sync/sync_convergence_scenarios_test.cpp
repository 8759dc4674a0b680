// Two devices of one workspace and the stand-in (both stores), driven to the
// cases where devices used to stop agreeing: an edit/edit conflict resolved
// by discard and by retry, an edit while the record's push is in flight, an
// archive after a lost reply, a product created and archived before its
// first sync, the same SKU and the same price key made on both devices, a
// pulled row that cannot be stored, a recovery with offline creates, and a
// server that fails every push. Each ends with both devices and the server
// holding equal rows and every queue entry explained.
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/push/push.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/local/sync_outbox/foreign_keys.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/local/sync_outbox/synced_tables.hpp"
#include "persistence/schema/server_keys.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace so = persistence::local::sync_outbox;
namespace ds = desktop::sync;
using nlohmann::json;

class SyncScenarioTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    TwoDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);
  }

  void cycle_until_quiet() {
    for (int round = 0; round < 4; ++round) {
      due_now(*a_);
      due_now(*b_);
      EXPECT_EQ(a_->cycle(), std::nullopt);
      EXPECT_EQ(b_->cycle(), std::nullopt);
    }
  }

  std::map<std::string, json> server_rows(const std::string& table,
                                          const std::vector<std::string>& columns) {
    return server_rows_of(get("/__standin/sync/rows").body, table, columns);
  }

  // Both devices and the server hold the same rows of the table, and no
  // queue entry is left on either device.
  void expect_converged(const std::string& table, const std::vector<std::string>& columns) {
    const auto server = server_rows(table, columns);
    EXPECT_EQ(a_->rows(table, columns), server) << "device A, " << table;
    EXPECT_EQ(b_->rows(table, columns), server) << "device B, " << table;
    EXPECT_EQ(a_->queue_size(), 0);
    EXPECT_EQ(b_->queue_size(), 0);
  }

  void fault(const json& rule) { ASSERT_EQ(post("/__standin/faults", rule).status, 200); }
};

const std::vector<std::string> kLevelColumns = {"name", "priority"};

// B loses an edit race. While its entry waits, the pull leaves B's record as
// the user sees it (later server changes only refresh the entry's copy of
// the server's record). Discarding lands B on the server's current record;
// retrying pushes B's record as it is, and it lands on A too.
TEST_P(SyncScenarioTest, EditEditConflictResolvedByDiscardOrRetry) {
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry" : "discard");
    const std::string id = level_id(retry ? 11 : 12);
    a_->upsert_level(id, "start", 1);
    cycle_until_quiet();
    a_->upsert_level(id, "from A", 2);
    b_->upsert_level(id, "from B", 3);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    ASSERT_EQ(b_->entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
    EXPECT_EQ(b_->levels().at(id)["name"], "from B");
    // The server moves on while B's entry waits.
    a_->upsert_level(id, "from A again", 4);
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);
    EXPECT_EQ(b_->levels().at(id)["name"], "from B");

    const auto answer = b_->command(retry ? "retry_sync_queue_item" : "discard_sync_queue_item",
                                    {{"id", b_->entry_id(id)}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
    cycle_until_quiet();
    EXPECT_EQ(server_rows("price_levels", kLevelColumns).at(id)["name"],
              retry ? "from B" : "from A again");
    expect_converged("price_levels", kLevelColumns);
  }
}

// A saves a record again without changing it: the server holds what it
// held, so the record keeps its version, on both stores, and B's copy stays
// current: B's later edit on it is taken, not met as a conflict (the memory
// store gave the unchanged row a new version, and B's edit waited in review).
TEST_P(SyncScenarioTest, ARecordSavedAgainUnchangedLeavesTheOtherCopyCurrent) {
  const std::string id = level_id(15);
  a_->upsert_level(id, "start", 1);
  cycle_until_quiet();
  const auto server_version = [&] { return server_rows("price_levels", {}).at(id)["version"]; };
  const json before = server_version();
  a_->upsert_level(id, "start", 1);
  due_now(*a_);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(server_version(), before);
  EXPECT_EQ(a_->queue_size(), 0);
  b_->upsert_level(id, "from B", 2);
  due_now(*b_);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(id), std::nullopt);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("price_levels", kLevelColumns).at(id)["name"], "from B");
  expect_converged("price_levels", kLevelColumns);
}

// Both devices make the same edit apart. B's, made on the version A's
// replaced, meets A's as a conflict, but the server holds every column as B
// pushed it (the versions and time stamps apart), so nothing of it is lost
// and nothing waits in review: PostgreSQL answers a truth value as false
// where this device stores 0, which is the same value.
TEST_P(SyncScenarioTest, TheSameEditMadeOnBothDevicesWaitsForNoOne) {
  const std::string id = level_id(17);
  a_->upsert_level(id, "start", 1);
  cycle_until_quiet();
  a_->upsert_level(id, "Wholesale", 2);
  b_->upsert_level(id, "Wholesale", 2);
  due_now(*a_);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  due_now(*b_);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(b_->entry(id), std::nullopt);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("price_levels", kLevelColumns).at(id)["name"], "Wholesale");
  expect_converged("price_levels", kLevelColumns);
}

// The same edit of a stock location made apart through the command, which
// writes an audit row with it: B's change meets A's as a conflict the
// server already holds, as above, and the server takes B's audit row with
// it as its device takes the change, the location being active and not the
// default (truth values PostgreSQL answers as true and false). Nothing
// waits on B, and the server's log holds both devices' updates.
TEST_P(SyncScenarioTest, TheSameEditsAuditRowGoesWithItsChangeTheServerHolds) {
  const json made = answered(*a_, "inv_create_location",
                             {{"req",
                               {{"name", "Store"},
                                {"code", "ST-1"},
                                {"locationType", "warehouse"},
                                {"isActive", true},
                                {"isDefault", false}}}});
  const std::string id = made.at("id").get<std::string>();
  cycle_until_quiet();
  for (Device* d : {a_.get(), b_.get()}) {
    const auto answer =
        d->command("inv_update_location", {{"id", id}, {"request", {{"city", "Multan"}}}});
    ASSERT_TRUE(answer.ok) << answer.json_text;
  }
  due_now(*a_);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  due_now(*b_);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  for (const auto& r : b_->pool().fetch_all(
           "SELECT table_name || ' ' || status || ' ' || COALESCE(last_error_code, '') AS left "
           "FROM sync_outbox"))
    ADD_FAILURE() << "B " << r.text("left");
  cycle_until_quiet();
  const auto audits = server_rows("audit_logs", {"action", "resource_id"});
  int updates = 0;
  for (const auto& [key, row] : audits)
    if (row["action"] == "location:update" && row["resource_id"] == id) ++updates;
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(server_rows("locations", {"city"}).at(id)["city"], "Multan");
  expect_converged("locations", {"city", "name"});
}

// An edit made while the record's push is in flight keeps its content, the
// record takes the server's version (never one counted ahead of it), and the
// device goes on taking the other device's later changes of the record.
TEST_P(SyncScenarioTest, AnEditWhileThePushIsInFlight) {
  const std::string id = level_id(21);
  a_->upsert_level(id, "one", 1);
  bool edited = false;
  a_->ctx().checkpoint = [&](std::string_view point) {
    if (point == "push-sent" && !edited) {
      edited = true;
      a_->upsert_level(id, "two", 2);
    }
  };
  EXPECT_EQ(a_->cycle(), std::nullopt);
  a_->ctx().checkpoint = nullptr;
  ASSERT_TRUE(edited);
  EXPECT_EQ(a_->levels().at(id)["name"], "two");
  EXPECT_EQ(a_->levels().at(id)["version"],
            server_rows("price_levels", kLevelColumns).at(id)["version"]);
  cycle_until_quiet();
  // B's later edits reach A, and A's next edit is no conflict.
  b_->upsert_level(id, "from B", 3);
  cycle_until_quiet();
  EXPECT_EQ(a_->levels().at(id)["name"], "from B");
  a_->upsert_level(id, "from A", 4);
  cycle_until_quiet();
  EXPECT_EQ(b_->levels().at(id)["name"], "from A");
  expect_converged("price_levels", kLevelColumns);
}

// A waiting change (an edit, an archive) discarded while its push is on the
// way: the server takes it all the same, and the device, whose record went
// back to the server's copy before the server took the change, lands on what
// the server holds instead of keeping the old record under the server's new
// version, which no later pull would ever replace.
TEST_P(SyncScenarioTest, ADiscardWhileThePushIsOnItsWay) {
  a_->let_commands_reach_the_server();
  a_->command("list_sync_queue");  // the engine, ready for a call from the cycle's thread
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "edit");
    const std::string id = level_id(archive ? 24 : 23);
    a_->upsert_level(id, "start", 1);
    cycle_until_quiet();
    if (archive) {
      a_->delete_level(id);
    } else {
      a_->upsert_level(id, "edited", 2);
    }
    const std::string entry = a_->entry_id(id);
    std::optional<Answered> discarded;
    a_->ctx().checkpoint = [&](std::string_view point) {
      if (point == "push-sending" && !discarded)
        discarded = a_->command("discard_sync_queue_item", {{"id", entry}});
    };
    EXPECT_EQ(a_->cycle(), std::nullopt);
    a_->ctx().checkpoint = nullptr;
    ASSERT_TRUE(discarded.has_value());
    ASSERT_TRUE(discarded->ok) << discarded->json_text;
    const auto server = server_rows("price_levels", kLevelColumns).at(id);
    EXPECT_EQ(server["name"], archive ? "start" : "edited");
    EXPECT_EQ(server["deleted"], archive);
    EXPECT_EQ(a_->rows("price_levels", kLevelColumns).at(id), server);
    cycle_until_quiet();
    expect_converged("price_levels", kLevelColumns);
  }
}

// B edits its record again while its lost edit race waits for a decision:
// the new edit goes on the server version B's content was built on, so it
// meets A's change as a conflict again instead of overwriting it unasked
// (B's own count of its edits had reached the version of A's change).
TEST_P(SyncScenarioTest, AnEditOverAWaitingConflictStaysAConflict) {
  const std::string id = level_id(27);
  a_->upsert_level(id, "start", 1);
  cycle_until_quiet();
  a_->upsert_level(id, "from A", 2);
  b_->upsert_level(id, "from B", 3);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(b_->entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  b_->upsert_level(id, "from B again", 4);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  EXPECT_EQ(server_rows("price_levels", kLevelColumns).at(id)["name"], "from A");
  ASSERT_EQ(b_->entry(id), std::make_pair(std::string("failed"), std::string("SYNC_CONFLICT")));
  EXPECT_EQ(b_->levels().at(id)["name"], "from B again");
  // Overwriting is B's to choose.
  ASSERT_TRUE(b_->command("retry_sync_queue_item", {{"id", b_->entry_id(id)}}).ok);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("price_levels", kLevelColumns).at(id)["name"], "from B again");
  expect_converged("price_levels", kLevelColumns);
}

// A command that changes a record twice (v0 -> v2) sends it on the version
// the server holds, so the push is accepted, and the other device's next
// edit is no conflict either.
TEST_P(SyncScenarioTest, ARecordChangedTwiceByOneCommand) {
  const std::string id = level_id(25);
  a_->upsert_level(id, "one", 1);
  cycle_until_quiet();
  const auto server_version = server_rows("price_levels", kLevelColumns).at(id)["version"];
  a_->rename_level_twice(id, "two", "three");
  EXPECT_EQ(a_->pool()
                .fetch_one("SELECT base_version FROM sync_outbox WHERE record_id = $1",
                           {db::Value::text(id)})
                .i64("base_version"),
            server_version.get<std::int64_t>());
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->entry(id), std::nullopt) << "the push was not accepted";
  cycle_until_quiet();
  EXPECT_EQ(b_->levels().at(id)["name"], "three");
  b_->upsert_level(id, "from B", 2);
  cycle_until_quiet();
  EXPECT_EQ(a_->levels().at(id)["name"], "from B");
  expect_converged("price_levels", kLevelColumns);
}

// The create reached the server but its answer was lost; the archive made
// afterwards still reaches the server.
TEST_P(SyncScenarioTest, AnArchiveAfterALostReplyReachesTheServer) {
  for (int n = 0; n < 3; ++n) {
    const std::string id = level_id(31 + n);
    a_->upsert_level(id, "short-lived", 1);
    fault({{"path", "/v1/sync/push"}, {"count", 1}, {"dropAfterApply", true}});
    EXPECT_NE(a_->cycle(), std::nullopt);
    a_->delete_level(id);
    cycle_until_quiet();
    EXPECT_EQ(server_rows("price_levels", kLevelColumns).at(id)["deleted"], true);
  }
  expect_converged("price_levels", kLevelColumns);
}

// A product created and archived before its first sync takes its unit
// profile and edge with it: nothing of it reaches the server, no device is
// left with rows missing their parent.
TEST_P(SyncScenarioTest, CreateAndArchiveBeforeTheFirstSync) {
  const std::string unit = level_id(41);
  a_->create_unit(unit, "pcs");
  cycle_until_quiet();
  const std::string product = level_id(42);
  a_->create_product(product, "TEA-1", unit, level_id(43));
  a_->archive(so::SyncTable::Products, product);
  cycle_until_quiet();
  EXPECT_TRUE(server_rows("products", {}).empty());
  EXPECT_TRUE(server_rows("product_uom_edge", {}).empty());
  const auto dump = get("/__standin/sync/rows").body;
  for (const auto& row : dump["tenants"][0]["rows"]) EXPECT_NE(row["id"], product) << row["table"];
  for (Device* d : {a_.get(), b_.get()}) {
    const auto drift = ds::apply::integrity_drift_snapshot(d->pool());
    for (const char* table : {"products", "product_uom_profile", "product_uom_edge"})
      EXPECT_FALSE(drift.contains(table)) << table;
  }
  // The archived product stays on A as a local record only.
  EXPECT_EQ(a_->queue_size(), 0);
  EXPECT_EQ(b_->queue_size(), 0);
  EXPECT_TRUE(b_->rows("products", {}).empty());
  EXPECT_TRUE(b_->rows("product_uom_edge", {}).empty());
}

// The same SKU made on two devices: the server keeps the first, the second
// device gets a visible conflict entry (its product renamed, never silently
// dropped or swapped) and its pull goes on. Retrying uploads the renamed
// product; discarding gives it up.
TEST_P(SyncScenarioTest, TheSameSkuOnTwoDevices) {
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "discard");
    const std::string sku = retry ? "TEA" : "COFFEE";
    const std::string from_a = level_id(retry ? 51 : 53);
    const std::string from_b = level_id(retry ? 52 : 54);
    for (auto [device, id] : {std::pair{a_.get(), from_a}, std::pair{b_.get(), from_b}}) {
      auto tx = device->pool().begin(db::TransactionMode::Immediate);
      tx.execute("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, $3, $3)",
                 {db::Value::text(id), db::Value::text(device->tenant().to_string()),
                  db::Value::text(sku)});
      device->capture(tx).entity(so::SyncTable::Products, id, 0, so::OutboxAction::Create);
      tx.commit();
    }
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(b_->cycle(), std::nullopt);  // refused, the pull goes on
    EXPECT_EQ(b_->cycle(), std::nullopt);
    ASSERT_EQ(b_->entry(from_b),
              std::make_pair(std::string("failed"), std::string("SYNC_DUPLICATE_KEY")));
    const auto on_b = b_->rows("products", {"sku"});
    EXPECT_EQ(on_b.at(from_a)["sku"], sku);
    EXPECT_EQ(on_b.at(from_b)["sku"], sku + "~" + from_b.substr(24));
    EXPECT_EQ(on_b.at(from_b)["deleted"], false);

    ASSERT_TRUE(b_->command(retry ? "retry_sync_queue_item" : "discard_sync_queue_item",
                            {{"id", b_->entry_id(from_b)}})
                    .ok);
    cycle_until_quiet();
    const auto server = server_rows("products", {"sku"});
    EXPECT_EQ(server.at(from_a)["sku"], sku);
    EXPECT_EQ(server.contains(from_b), retry);
    expect_converged("products", {"sku"});
  }
}

// The same price key made on two devices, one writing the quantity "1" and
// the other "1.0000": the server compares the key by value and refuses the
// second; its device shows the conflict and may discard the rule.
TEST_P(SyncScenarioTest, TheSamePriceKeyOnTwoDevices) {
  const std::string unit = level_id(61);
  const std::string level = level_id(62);
  const std::string product = level_id(63);
  a_->create_unit(unit, "pcs");
  a_->upsert_level(level, "Retail", 1);
  a_->create_product(product, "TEA", unit, level_id(64));
  cycle_until_quiet();
  a_->create_price(level_id(65), product, level, unit, "1", "10");
  b_->create_price(level_id(66), product, level, unit, "1.0000", "12");
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  ASSERT_EQ(b_->entry(level_id(66)),
            std::make_pair(std::string("failed"), std::string("SYNC_DUPLICATE_KEY")));
  const auto answer = b_->command("discard_sync_queue_item", {{"id", b_->entry_id(level_id(66))}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  cycle_until_quiet();
  const auto server = server_rows("product_prices", {"price_level_id"});
  EXPECT_EQ(server.size(), 1u);
  EXPECT_TRUE(server.contains(level_id(65)));
  expect_converged("product_prices", {"price_level_id"});
}

// A device recovering from a stale cursor with creates made offline (a
// product with its unit profile, which is keyed by its product) replays
// them all, uploads them, and raises no "update required".
TEST_P(SyncScenarioTest, RecoveryWithOfflineCreates) {
  b_->upsert_level(level_id(71), "from B", 1);
  EXPECT_EQ(b_->cycle(), std::nullopt);
  const std::string unit = level_id(72);
  const std::string product = level_id(73);
  a_->create_unit(unit, "box");
  a_->create_product(product, "BOX-1", unit, level_id(74));
  fault({{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}});
  ASSERT_EQ(post("/__standin/sync/compact", {{"tenantId", a_->tenant().to_string()}}).status, 200);
  a_->cycle();  // the push fails, the pull starts the recovery
  cycle_until_quiet();
  EXPECT_FALSE(ds::apply::update_required().load());
  EXPECT_EQ(a_->pool().fetch_one("SELECT COUNT(*) AS n FROM sync_recovery_inbox").i64("n"), 0);
  bool profile = false;
  const json dump = get("/__standin/sync/rows").body;
  for (const auto& row : dump["tenants"][0]["rows"])
    profile = profile || (row["table"] == "product_uom_profile" && row["id"] == product);
  EXPECT_TRUE(profile);
  expect_converged("products", {"sku"});
  expect_converged("product_uom_edge", {"product_id", "unit_id"});
  expect_converged("price_levels", kLevelColumns);
}

// Against a server that answers 500 to every push, one batch costs three
// requests (the batch and its two halves), not one per row; the rows wait
// with their back-off and all arrive once the server answers again.
TEST_P(SyncScenarioTest, AFailingServerIsBackedOffNotBisected) {
  for (int i = 0; i < 64; ++i) a_->upsert_level(level_id(100 + i), "bulk", 1);
  fault({{"path", "/v1/sync/push"}, {"count", 1000}, {"status", 500}});
  ASSERT_EQ(del("/__standin/requests").status, 200);
  EXPECT_NE(a_->cycle(), std::nullopt);
  const auto counts = get("/__standin/requests").body["requests"];
  EXPECT_EQ(counts.value("POST /v1/sync/push", 0), 3) << counts.dump();
  EXPECT_EQ(
      a_->pool()
          .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE next_attempt_at IS NOT NULL")
          .i64("n"),
      64);
  ASSERT_EQ(del("/__standin/faults").status, 200);
  cycle_until_quiet();
  EXPECT_EQ(server_rows("price_levels", kLevelColumns).size(), 64u);
  expect_converged("price_levels", kLevelColumns);
}

// Queued writes go in pushes of whole writes, each push within the batch's
// rows (here 4, and the server's limit 4 too, so that a push of several
// writes past it would be refused): a batch ends before the write that
// would take it past them, and a write larger than them goes alone, which
// the server takes whatever its limit. Every row arrives; no push is
// refused.
TEST_P(SyncScenarioTest, PushesCarryWholeWritesWithinTheBatch) {
  for (int i = 1; i <= 6; ++i) a_->upsert_level(level_id(i), "first", i);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(a_->queue_size(), 0);
  // One write raising several levels at once.
  const auto raise = [&](int from, int to) {
    std::string list;
    db::Values ids;
    for (int i = from; i <= to; ++i) {
      list += (list.empty() ? "$" : ", $") + std::to_string(ids.size() + 1);
      ids.push_back(db::Value::text(level_id(i)));
    }
    a_->write_captured(
        "UPDATE price_levels SET priority = priority + 10, version = version + 1 "
        "WHERE id IN (" +
            list + ")",
        ids);
  };
  ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 4}}).status, 200);
  a_->ctx().push_batch_rows = 4;
  // The rows each push carries: those marked sent and not yet settled.
  std::vector<std::int64_t> pushes;
  a_->ctx().checkpoint = [&](std::string_view point) {
    if (point != "push-sending") return;
    pushes.push_back(
        a_->pool()
            .fetch_one("SELECT COUNT(*) AS n FROM sync_outbox WHERE sent_at IS NOT NULL")
            .i64("n"));
  };
  const auto pushed = [&](const std::vector<std::int64_t>& expected) {
    ASSERT_EQ(del("/__standin/requests").status, 200);
    pushes.clear();
    EXPECT_EQ(a_->cycle(), std::nullopt);
    EXPECT_EQ(pushes, expected);
    EXPECT_EQ(get("/__standin/requests").body["requests"].value("POST /v1/sync/push", 0),
              static_cast<int>(expected.size()));
    EXPECT_EQ(a_->queue_size(), 0);
  };
  // In push order: 7, the write of 1 to 3, 8, 9, the write of 4 to 6, 10.
  a_->upsert_level(level_id(7), "first", 7);
  raise(1, 3);
  a_->upsert_level(level_id(8), "first", 8);
  a_->upsert_level(level_id(9), "first", 9);
  raise(4, 6);
  a_->upsert_level(level_id(10), "first", 10);
  pushed({4, 2, 4});
  // A write of six levels, past the batch and the server's limit, then one
  // more level.
  raise(1, 6);
  a_->upsert_level(level_id(11), "first", 11);
  pushed({6, 1});
  a_->ctx().checkpoint = nullptr;
  ASSERT_EQ(post("/__standin/settings", {{"pushBatchLimit", 0}}).status, 200);
  cycle_until_quiet();
  const auto server = server_rows("price_levels", kLevelColumns);
  ASSERT_EQ(server.size(), 11u);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(server.at(level_id(i))["priority"], i + 20) << i;
  expect_converged("price_levels", kLevelColumns);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncScenarioTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

// A pulled row this device cannot store (here: a level without its name,
// which only the memory store lets through) is parked as a queue entry
// holding the server's copy; the rest of the download goes on, and once the
// server's record is mended, the next download stores it and the entry
// leaves the queue (it held nothing of this device's own).
class SyncParkedPullTest : public StandinTest {
 protected:
  void SetUp() override {
    seed({{"tenant", {{"slug", "acme"}}},
          {"users",
           {{{"email", "owner@acme.test"}, {"password", "pass-owner"}, {"roles", {"Owner"}}}}}});
    a_ = std::make_unique<Device>(standin_, "0190a3c2-6a51-7cc0-8f3e-2b7d61d1c0a1");
    a_->sign_in("owner@acme.test", "pass-owner");
    EXPECT_EQ(a_->cycle(), std::nullopt);
  }
  void publish(const std::string& id, const json& data) {
    ASSERT_EQ(post("/__standin/sync/rows", {{"tenantId", a_->tenant().to_string()},
                                            {"table", "price_levels"},
                                            {"id", id},
                                            {"data", data}})
                  .status,
              200);
  }
  std::unique_ptr<Device> a_;
};

TEST_F(SyncParkedPullTest, ARowThatCannotBeStoredIsParkedAndThePullGoesOn) {
  const json good = {{"name", "Good"}, {"slug", "good"}, {"priority", 1}, {"deleted_at", nullptr}};
  publish(level_id(1),
          {{"name", nullptr}, {"slug", "bad"}, {"priority", 1}, {"deleted_at", nullptr}});
  publish(level_id(2), good);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->levels().count(level_id(2)), 1u);
  EXPECT_EQ(a_->levels().count(level_id(1)), 0u);
  ASSERT_EQ(a_->entry(level_id(1)),
            std::make_pair(std::string("failed"), std::string("SYNC_PULL_APPLY_FAILED")));
  // Later downloads go on too.
  publish(level_id(3), good);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->levels().count(level_id(3)), 1u);
  // Another copy the device cannot store: the entry holds it.
  publish(level_id(1),
          {{"name", nullptr}, {"slug", "still-bad"}, {"priority", 3}, {"deleted_at", nullptr}});
  EXPECT_EQ(a_->cycle(), std::nullopt);
  ASSERT_EQ(a_->entry(level_id(1)),
            std::make_pair(std::string("failed"), std::string("SYNC_PULL_APPLY_FAILED")));
  EXPECT_EQ(
      json::parse(a_->pool()
                      .fetch_one("SELECT server_data_json FROM sync_outbox WHERE record_id = $1",
                                 {db::Value::text(level_id(1))})
                      .text("server_data_json"))["slug"],
      "still-bad");
  // The server's record is mended: the next download stores it.
  publish(level_id(1),
          {{"name", "Mended"}, {"slug", "mended"}, {"priority", 2}, {"deleted_at", nullptr}});
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->levels().at(level_id(1))["name"], "Mended");
  EXPECT_EQ(a_->queue_size(), 0);
  EXPECT_EQ(a_->cycle(), std::nullopt);
  EXPECT_EQ(a_->queue_size(), 0);
}

// Every synchronised table has its own place in the push order, and a table
// refers only to tables placed before it (or at its own place), by the keys
// of this file's schema and by the server's (some of which this file's
// schema leaves out, as an advance's expense). The tables a device only
// pulls are never pushed, and refer to whatever they like.
TEST(SyncPushOrder, EveryTableHasAPlaceAfterItsParents) {
  TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "schema.sqlite";
  o.key_hex = std::string(64, 'e');
  auto pool = open_migrated_sqlite(o, Schema::SharedLocal);
  const auto place_of = [](std::string_view name) {
    return std::find_if(so::kSyncedTableList.begin(), so::kSyncedTableList.end(),
                        [&](const so::SyncedTable& t) { return t.name == name; });
  };
  for (const auto& table : so::kSyncedTableList) {
    SCOPED_TRACE(std::string(table.name));
    EXPECT_NE(table.push_priority, so::kPushLast);
    EXPECT_EQ(ds::push::table_priority(table.name), table.push_priority);
    if (so::is_pull_only_table(table.name)) continue;
    std::vector<std::pair<std::string, std::string>> keys;  // (column, parent table)
    for (const auto& key : so::foreign_keys_of(*pool, std::string(table.name)))
      keys.emplace_back(key.column, key.parent_table);
    for (const auto& key : persistence::schema::server_foreign_keys_of(table.name))
      keys.emplace_back(std::string(key.column), std::string(key.parent_table));
    for (const auto& [column, parent_table] : keys) {
      if (parent_table == table.name) continue;
      const auto parent = place_of(parent_table);
      if (parent == so::kSyncedTableList.end()) continue;
      EXPECT_LE(parent->push_priority, table.push_priority) << column << " -> " << parent_table;
    }
  }
  pool->close();
}

}  // namespace
}  // namespace ferrovane::testing
