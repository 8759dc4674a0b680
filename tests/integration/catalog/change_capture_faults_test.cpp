// The product commands record their changes inside their own transaction:
// a failure before the commit leaves neither business rows nor outbox rows,
// a process killed at any moment never leaves a committed product without
// its outbox rows, a pull-style write by another connection cannot reach the
// command's payload, a sync recovery refuses the command before it writes,
// and a failed part of the command whose failure was caught keeps nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "catalog_fixture.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/error/command_error.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "support/self_child.hpp"

namespace ferrovane::testing {
namespace {

using namespace std::chrono_literals;
namespace db = persistence::db;

constexpr const char* kCrashDbEnv = "FV_CAPTURE_CRASH_DB";

class ChangeCaptureFaults : public CatalogCommands {
 protected:
  void SetUp() override {
    CatalogCommands::SetUp();
    sign_in();
    grant({"product:create", "product:update", "product:read"});
  }

  json create_request(const std::string& sku) const {
    return {{"req",
             {{"sku", sku},
              {"name", "Tea " + sku},
              {"sellPrice", "10"},
              {"uom",
               {{"stockUnitId", unit_pc.to_string()},
                {"stockUom", "PC"},
                {"purchaseUom", "PC"},
                {"salesUom", "PC"}}},
              {"costPrice", "12.5"}}}};
  }

  // Rows of the tables a product create writes, outbox included.
  std::int64_t written_rows() {
    return count(
        "SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM product_uom_profile) + "
        "(SELECT COUNT(*) FROM product_uom_edge) + "
        "(SELECT COUNT(*) FROM audit_logs) + (SELECT COUNT(*) FROM sync_outbox) AS n");
  }
};

TEST_F(ChangeCaptureFaults, AFailingOutboxWriteRollsBackTheWholeCommand) {
  // The first outbox row, the second, the last.
  for (const char* when : {"NEW.table_name = 'products'", "NEW.table_name = 'product_uom_profile'",
                           "NEW.table_name = 'product_uom_edge'"}) {
    exec("DROP TRIGGER IF EXISTS fail_outbox");
    exec(std::string("CREATE TRIGGER fail_outbox BEFORE INSERT ON sync_outbox WHEN ") + when +
         " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    EXPECT_EQ(failed("catalog_create_product", create_request("SKU-1")),
              error("INTERNAL", desktop::sync::change_capture::kCaptureFailedText))
        << when;
    EXPECT_EQ(written_rows(), 0) << when;
  }

  // An update whose outbox write fails leaves the product as it was.
  exec("DROP TRIGGER fail_outbox");
  const auto product = ok("catalog_create_product", create_request("SKU-2"));
  const std::string id = product["id"];
  exec("DELETE FROM sync_outbox");
  exec(
      "CREATE TRIGGER fail_outbox BEFORE INSERT ON sync_outbox BEGIN SELECT RAISE(ABORT, 'disk "
      "I/O error'); END");
  const auto audits = count("SELECT COUNT(*) AS n FROM audit_logs");
  EXPECT_EQ(failed("catalog_update_product",
                   {{"id", id}, {"req", {{"name", "Renamed"}, {"version", product["version"]}}}}),
            error("INTERNAL", desktop::sync::change_capture::kCaptureFailedText));
  EXPECT_EQ(pool_->fetch_one("SELECT name, version FROM products").text("name"), "Tea SKU-2");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), audits);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
}

TEST_F(ChangeCaptureFaults, ARecoveryRefusesTheCommandBeforeItWrites) {
  exec(
      "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, recovery_active) VALUES "
      "($1, '0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1', '2026-01-01T00:00:00Z', 1)",
      {tenant.to_string()});
  EXPECT_EQ(failed("catalog_create_product", create_request("SKU-1")),
            error("SYNC_RECOVERY_ACTIVE", desktop::commands::kRecoveryActiveText));
  EXPECT_EQ(written_rows(), 0);

  exec("UPDATE device_sync_state SET recovery_active = 0");
  ok("catalog_create_product", create_request("SKU-1"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'products'"), 1);
}

// The command's transaction holds the write lock from its first statement to
// its commit: a pull-style write by another connection, started right after
// the command's business write, waits, and the payload is the command's row.
TEST_F(ChangeCaptureFaults, APullStyleWriteCannotEnterTheCommandsPayload) {
  const auto product = ok("catalog_create_product", create_request("SKU-1"));
  const std::string id = product["id"];
  exec("DELETE FROM sync_outbox");

  const desktop::commands::FrameRun run{
      "catalog_update_product", *state_, {tenant, user, "Olive Owner"}, std::nullopt};
  std::atomic<bool> pulled{false};
  std::thread pull;
  {
    desktop::commands::CommandWrite write(run);
    write.tx().execute("UPDATE products SET name = 'Mine', version = version + 1 WHERE id = $1",
                       {db::Value::text(id)});
    pull = std::thread([&] {
      pool_->execute("UPDATE products SET name = 'Server', version = version + 1 WHERE id = $1",
                     {db::Value::text(id)});
      pulled = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(pulled) << "the pull wrote inside the command's transaction";
    write.changes().entity(desktop::sync::change_capture::SyncTable::Products, id, 0,
                           desktop::sync::change_capture::OutboxAction::Update);
    write.commit();
  }
  pull.join();
  EXPECT_TRUE(pulled);
  const auto payload =
      json::parse(pool_->fetch_one("SELECT data_json FROM sync_outbox").text("data_json"));
  EXPECT_EQ(payload["name"], "Mine");
  EXPECT_EQ(payload["version"], 1);
  const auto row = pool_->fetch_one("SELECT name, version FROM products");
  EXPECT_EQ(row.text("name"), "Server");
  EXPECT_EQ(row.i64("version"), 2);
}

// A use case runs as a part joined to the command's transaction. One that
// failed after writing, its failure caught on the way, cannot leave half a
// change: the command's commit rolls everything back and answers "INTERNAL",
// with neither the business rows nor their outbox rows kept.
TEST_F(ChangeCaptureFaults, ACaughtFailureOfAJoinedPartRollsBackTheCommand) {
  const auto product = ok("catalog_create_product", create_request("SKU-1"));
  const std::string id = product["id"];
  exec("DELETE FROM sync_outbox");

  const desktop::commands::FrameRun run{
      "catalog_update_product", *state_, {tenant, user, "Olive Owner"}, std::nullopt};
  {
    desktop::commands::CommandWrite write(run);
    write.tx().execute("UPDATE products SET name = 'Outer', version = version + 1 WHERE id = $1",
                       {db::Value::text(id)});
    const db::TransactionProvider transactions(write.tx());
    try {
      auto part = transactions.begin();
      part.execute("UPDATE products SET sku = 'SKU-9' WHERE id = $1", {db::Value::text(id)});
      throw std::runtime_error("the audit row could not be written");
    } catch (const std::runtime_error&) {
      // Swallowed: the fault this guards against.
    }
    try {
      write.commit();
      ADD_FAILURE() << "the command committed a part that had failed";
    } catch (const desktop::error::CommandError& e) {
      EXPECT_EQ(e.code, "INTERNAL");
      EXPECT_EQ(e.message, desktop::commands::kRolledBackText);
    }
  }
  const auto row = pool_->fetch_one("SELECT sku, name, version FROM products");
  EXPECT_EQ(row.text("sku"), "SKU-1");
  EXPECT_EQ(row.text("name"), "Tea SKU-1");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);

  // The next command on the same database commits as usual.
  EXPECT_EQ(
      ok("catalog_update_product",
         {{"id", id}, {"req", {{"name", "Renamed"}, {"version", row.i64("version")}}}})["name"],
      "Renamed");
}

// A child process creates products through the engine until it is killed
// with SIGKILL; whatever it committed carries its outbox rows.
TEST_F(ChangeCaptureFaults, AKilledProcessNeverLeavesAProductWithoutItsOutboxRows) {
  const std::string db_path = (dir_ / "local.db").string();

  for (int round = 0; round < 3; ++round) {
    const pid_t child = spawn_self_child("ChangeCaptureCrashChild.CreatesProductsUntilKilled",
                                         {std::string(kCrashDbEnv) + "=" + db_path});
    // Kill it mid-stream: after some creates have committed, at a moment
    // that varies from round to round.
    const auto start = std::chrono::steady_clock::now();
    const auto before = count("SELECT COUNT(*) AS n FROM products");
    while (count("SELECT COUNT(*) AS n FROM products") < before + 5 + round * 7 &&
           std::chrono::steady_clock::now() - start < 60s) {
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
  }

  // Reopened from the file as the killed writer left it.
  pool_->close();
  auto reopened = db::open_sqlite_pool(options(dir_ / "local.db"), {});
  EXPECT_GE(reopened->fetch_one("SELECT COUNT(*) AS n FROM products").i64("n"), 15);
  for (const char* table : {"products", "product_uom_profile", "product_uom_edge"}) {
    const std::string key = std::string(table) == "product_uom_profile" ? "product_id" : "id";
    const std::string missing_outbox =
        std::string("SELECT COUNT(*) AS n FROM ") + table + " t WHERE NOT EXISTS (SELECT 1 FROM " +
        "sync_outbox o WHERE o.table_name = '" + table + "' AND o.record_id = t." + key + ")";
    EXPECT_EQ(reopened->fetch_one(missing_outbox).i64("n"), 0) << table;
  }
  EXPECT_EQ(
      reopened
          ->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox o WHERE o.table_name = 'products' AND "
                      "NOT EXISTS (SELECT 1 FROM products p WHERE p.id = o.record_id)")
          .i64("n"),
      0);
  reopened->close();
}

// The child of the test above: runs only when started by it.
TEST(ChangeCaptureCrashChild, CreatesProductsUntilKilled) {
  const char* path = std::getenv(kCrashDbEnv);
  if (path == nullptr)
    GTEST_SKIP() << "started by AKilledProcessNeverLeavesAProductWithoutItsOutboxRows";
  db::SqliteOptions options;
  options.path = path;
  options.key_hex = std::string(64, 'c');  // the fixture's key
  auto pool = db::open_sqlite_pool(options, {});
  auto state = std::make_shared<desktop::commands::CommandState>();
  state->device_id_file = std::filesystem::path(path).parent_path() / "device_id";
  state->device_id = "0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1";
  state->db = pool;
  desktop::commands::Engine engine(desktop::commands::command_table(),
                                   desktop::commands::EngineServices{[&] { return state; }}, 2);
  const std::string unit =
      pool->fetch_one("SELECT id FROM unit_catalog WHERE code = 'PC'").text("id");
  for (std::uint64_t i = 0;; ++i) {
    const std::string sku = "CRASH-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    Answers answers;
    engine.invoke_dispatcher(
        answers.call("catalog_create_product", nlohmann::json{{"req",
                                                               {{"sku", sku},
                                                                {"name", "Crash " + sku},
                                                                {"sellPrice", "10"},
                                                                {"uom",
                                                                 {{"stockUnitId", unit},
                                                                  {"stockUom", "PC"},
                                                                  {"purchaseUom", "PC"},
                                                                  {"salesUom", "PC"}}},
                                                                {"costPrice", "12.5"}}}}));
    const auto answer = answers.one();
    if (!answer.ok) {
      ADD_FAILURE() << answer.json_text;
      return;
    }
  }
}

}  // namespace
}  // namespace ferrovane::testing
