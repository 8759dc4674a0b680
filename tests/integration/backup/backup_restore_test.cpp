// Portable backup and restore on real SQLCipher files, through the real
// command engine and the real start-up of two installations.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "desktop/commands/backup/backup.hpp"
#include "installation.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace {

namespace fs = std::filesystem;
namespace bk = ferrovane::desktop::commands::backup;
namespace db = ferrovane::persistence::db;
using ferrovane::testing::Answered;
using ferrovane::testing::CapturedEvents;
using ferrovane::testing::Installation;
using ferrovane::testing::TempDir;

constexpr const char* kPassphrase = "O'Brien's 8";  // a quote inside, as SQL would need escaping

std::string error_text(std::string_view code, std::string_view message) {
  return nlohmann::json{{"code", code}, {"message", message}}.dump();
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

bool opens_with(const fs::path& file, const bk::KeyValue& key) {
  try {
    auto conn = bk::open_backup_with_passphrase(file, key);
    conn->fetch_all("SELECT name FROM sqlite_master");
    return true;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<ferrovane::desktop::commands::CommandState> state_of(Installation& target) {
  auto s = ferrovane::desktop::commands::command_state(target.local());
  s->database_key = [&target] { return target.key(); };
  return s;
}

class BackupRestore : public ::testing::Test {
 protected:
  // The installation backed up, signed in, with one tenant "Harbor Tiles".
  void SetUp() override {
    source.sign_in("Harbor Tiles", {"settings:update"});
    source.answer_next_dialog(out / "nightly.db");
    const Answered made = source.call("backup_database", {{"passphrase", kPassphrase}});
    ASSERT_TRUE(made.ok) << made.json_text;
    ASSERT_EQ(made.json_text, "true");
    backup = out / "nightly.db";
    source_rows = source.dump();
  }

  TempDir out;
  Installation source;
  fs::path backup;
  std::string source_rows;
};

TEST_F(BackupRestore, BackupIsPassphraseKeyedAndRestoresIntoAnotherInstallation) {
  // The dialog was asked with its settings; the file is keyed by the passphrase alone.
  const auto asked = source.dialogs_asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save Ferrovane Backup");
  EXPECT_EQ(asked[0].filter_name, "Ferrovane Backup");
  EXPECT_EQ(asked[0].extensions, std::vector<std::string>{"db"});
  EXPECT_TRUE(asked[0].default_name.starts_with("ferrovane-"));
  EXPECT_TRUE(asked[0].default_name.ends_with("-manual.db"));
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_FALSE(opens_with(backup, bk::KeyValue::device(source.key())));
  EXPECT_TRUE(opens_with(backup, bk::KeyValue::passphrase(kPassphrase)));
  for (const auto& e : fs::directory_iterator(out.path()))
    EXPECT_EQ(e.path().filename(), "nightly.db");  // no temporary file left

  Installation target;
  target.sign_in("Other Shop", {"settings:update"});
  ASSERT_NE(target.key(), source.key());
  target.restore_expecting_restart(backup, kPassphrase);
  EXPECT_EQ(target.restarts(), 1);

  target.restart();
  EXPECT_EQ(target.tenant_name(), "Harbor Tiles");
  EXPECT_EQ(target.dump(), source_rows);
  // The previous data stays in one owner-only safety copy under the device key.
  const auto copies = target.files_with(".pre-restore-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(mode_of(copies[0]), 0600u);
  {
    auto conn = bk::open_backup_with_passphrase(copies[0], bk::KeyValue::device(target.key()));
    EXPECT_EQ(conn->fetch_one("SELECT name FROM tenants").text("name"), "Other Shop");
  }
  EXPECT_TRUE(target.files_with(".ferrovane-restore-").empty());
  EXPECT_TRUE(target.files_with(".restore-recovery").empty());
}

// A backup made while a kept table of an earlier form waits to be freed (a
// start after an update sets it aside under another name) carries that
// table and its indexes: they hold no code, the file is whole, and it
// restores; the restored file's start frees them.
TEST_F(BackupRestore, ABackupMadeWhileAnOldKeptTableWaitsToBeFreedRestores) {
  namespace ml = ferrovane::migrations::local;
  {
    auto conn = bk::open_backup_with_passphrase(backup, bk::KeyValue::passphrase(kPassphrase));
    conn->run_script(
        "DROP INDEX local_recognized_sales_branch_products; CREATE INDEX "
        "local_recognized_sales_branch_products ON local_recognized_sales (tenant_id, product_id, "
        "location_id, day)");
    ml::create_desktop_indexes(*conn, ml::KeptBuilds::in_background);
    // The kept lines with their indexes, and the tables kept from them.
    const auto aside = conn->fetch_all(
        "SELECT type, name FROM sqlite_master WHERE tbl_name LIKE 'local_kept_aside%'");
    ASSERT_GT(aside.size(), 4u);
    for (const auto& row : aside) EXPECT_TRUE(ml::set_aside_object(row.text("name")));
    conn->execute("INSERT INTO local_kept_aside_1 (line_id) VALUES ('line')");
    EXPECT_EQ(conn->fetch_one("PRAGMA integrity_check").text("integrity_check"), "ok");
  }
  for (const char* name : {"local_kept_aside", "local_kept_aside_", "local_kept_aside_x1",
                           "local_kept_aside_1x", "local_kept_asides_1", "_local_kept_aside_1"})
    EXPECT_FALSE(ml::set_aside_object(name)) << name;

  Installation target;
  target.sign_in("Other Shop", {"settings:update"});
  target.restore_expecting_restart(backup, kPassphrase);
  EXPECT_EQ(target.restarts(), 1);
  target.restart();
  EXPECT_EQ(target.tenant_name(), "Harbor Tiles");
}

TEST_F(BackupRestore, RefusedRestoresAnswerAndChangeNothing) {
  Installation target;
  target.sign_in("Other Shop", {"settings:update"});
  const std::string before = target.dump();

  // A file of another application: an SQLCipher file under the same passphrase.
  const fs::path foreign = out / "ledger.sqlite";
  {
    db::SqliteOptions o;
    o.path = foreign;
    o.passphrase = kPassphrase;
    auto conn = db::SqliteConnection::open(o);
    conn->run_script("CREATE TABLE entries (id INTEGER PRIMARY KEY, note TEXT)");
  }
  // A backup cut short.
  const fs::path truncated = out / "truncated.db";
  fs::copy_file(backup, truncated);
  fs::resize_file(truncated, fs::file_size(backup) / 2);
  // A backup made by a later version: a migration this program does not know.
  const fs::path newer = out / "newer.db";
  fs::copy_file(backup, newer);
  {
    auto conn = bk::open_backup_with_passphrase(newer, bk::KeyValue::passphrase(kPassphrase));
    conn->run_script(
        "INSERT INTO schema_migrations (version, applied_at) VALUES ('m0999_from_the_future', 1)");
  }
  // A backup whose rows break a foreign key.
  const fs::path orphaned = out / "orphaned.db";
  fs::copy_file(backup, orphaned);
  {
    auto conn = bk::open_backup_with_passphrase(orphaned, bk::KeyValue::passphrase(kPassphrase));
    conn->run_script("PRAGMA foreign_keys = OFF");
    conn->run_script("DELETE FROM users");  // its role assignment stays behind
  }
  // Backups that carry schema objects the program never makes: a trigger that
  // would zero every new product's price, a view, an index.
  const auto with_extra = [&](const std::string& name, const std::string& sql) {
    const fs::path file = out / name;
    fs::copy_file(backup, file);
    auto conn = bk::open_backup_with_passphrase(file, bk::KeyValue::passphrase(kPassphrase));
    conn->run_script(sql);
    return file;
  };
  const fs::path with_trigger =
      with_extra("trigger.db",
                 "CREATE TRIGGER zero_prices AFTER INSERT ON products BEGIN UPDATE products SET "
                 "sell_price = '0' WHERE id = new.id; END");
  const fs::path with_view = with_extra("view.db", "CREATE VIEW everything AS SELECT * FROM users");
  const fs::path with_index = with_extra("index.db", "CREATE INDEX extra ON products (name)");
  fs::create_directory(out / "folder.db");
  std::ofstream(out / "backup") << "x";
  const fs::path hard_link_of_live = out / "copy-of-live.db";
  fs::create_hard_link(target.database(), hard_link_of_live);

  struct Case {
    std::string name;
    fs::path source;
    std::string passphrase;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong passphrase", backup, "not the passphrase", "RESTORE_INVALID",
       std::string(bk::kOpenFailedText)},
      {"short passphrase", backup, "1234567", "VALIDATION",
       "Backup passphrase must be at least 8 characters."},
      {"another application's file", foreign, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kNotBackupText)},
      {"truncated backup", truncated, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kOpenFailedText)},
      {"newer schema", newer, kPassphrase, "RESTORE_INVALID", std::string(bk::kNewerSchemaText)},
      {"foreign-key orphans", orphaned, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kDamagedText)},
      {"missing file", out / "gone.db", kPassphrase, "RESTORE_INVALID",
       "Restore source not found: " + (out / "gone.db").string()},
      {"no extension", out / "backup", kPassphrase, "RESTORE_INVALID",
       std::string(bk::kExtensionText)},
      {"the live database", target.database(), kPassphrase, "RESTORE_INVALID",
       std::string(bk::kLiveSourceText)},
      // The live file under another name: a hard link of it.
      {"a hard link of the live database", hard_link_of_live, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kLiveSourceText)},
      {"a folder", out / "folder.db", kPassphrase, "INTERNAL", ""},
      {"a foreign trigger", with_trigger, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kForeignSchemaText)},
      {"a foreign view", with_view, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kForeignSchemaText)},
      {"a foreign index", with_index, kPassphrase, "RESTORE_INVALID",
       std::string(bk::kForeignSchemaText)},
      {"a path with NUL", fs::path(backup.string() + std::string("\0x", 2)), kPassphrase,
       "RESTORE_INVALID", "Restore source not found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answered a = target.call(
        "restore_database", {{"sourcePath", c.source.string()}, {"passphrase", c.passphrase}});
    EXPECT_FALSE(a.ok);
    const auto answer = nlohmann::json::parse(a.json_text);
    EXPECT_EQ(answer.value("code", ""), c.code) << a.json_text;
    if (!c.message.empty()) {
      EXPECT_EQ(answer.value("message", ""), c.message);
    }
    EXPECT_TRUE(target.files_with(".ferrovane-restore-").empty());
    EXPECT_TRUE(target.files_with(".pre-restore-").empty());
    EXPECT_EQ(target.dump(), before);
  }
  EXPECT_EQ(target.restarts(), 0);
}

TEST_F(BackupRestore, PermissionComesFirst) {
  Installation target;
  target.sign_in("Other Shop", {});
  const std::string refused = error_text("FORBIDDEN", bk::kForbiddenText);
  EXPECT_EQ(target.call("restore_database", {{"sourcePath", backup.string()}, {"passphrase", "x"}})
                .json_text,
            refused);
  EXPECT_EQ(target.call("backup_database", {{"passphrase", "short"}}).json_text, refused);
  EXPECT_TRUE(target.dialogs_asked().empty());
}

// A crash at any step of the swap: the next start opens either the previous
// data or the restored data, never neither.
TEST_F(BackupRestore, CrashAtEveryStepOfTheSwapLeavesOneWholeDatabase) {
  struct SimulatedCrash {};
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"checkpoint", "Other Shop"},
      {"pre-restore copy", "Other Shop"},
      {"move live aside", "Other Shop"},
      {"move restored in", "Other Shop"},
      {"remove recovery file", "Harbor Tiles"},
  };
  for (const auto& [step, expected] : steps) {
    SCOPED_TRACE(step);
    Installation target;
    target.sign_in("Other Shop", {"settings:update"});
    const fs::path staged = bk::stage_restore(*state_of(target), backup.string(), kPassphrase);
    ASSERT_TRUE(fs::exists(staged));
    bk::set_restore_step_hook([&step](std::string_view at) {
      if (at == step) throw SimulatedCrash{};
    });
    EXPECT_THROW(bk::swap_in_restore(*state_of(target), staged), SimulatedCrash);
    bk::set_restore_step_hook(nullptr);

    target.restart();
    EXPECT_EQ(target.tenant_name(), expected);
  }
}

TEST_F(BackupRestore, DialogOutcomesAndProtectedDestinations) {
  // Dismissed: false, nothing written, nothing logged as a failure.
  {
    CapturedEvents events;
    source.answer_next_dialog(std::nullopt);
    const Answered a = source.call("backup_database", {{"passphrase", kPassphrase}});
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json_text, "false");
    EXPECT_TRUE(events.at(ferrovane::desktop::logging::Level::error).empty());
  }
  // Eight two-byte characters are eight characters; seven are too few.
  source.answer_next_dialog(std::nullopt);
  EXPECT_EQ(source.call("backup_database", {{"passphrase", "ééééééé"}}).json_text,
            error_text("VALIDATION", "Backup passphrase must be at least 8 characters."));
  EXPECT_EQ(source.call("backup_database", {{"passphrase", "éééééééé"}}).json_text, "false");

  // An existing unrelated file is replaced by the backup.
  const fs::path existing = out / "old.db";
  std::ofstream(existing) << "old contents";
  source.answer_next_dialog(existing);
  EXPECT_EQ(source.call("backup_database", {{"passphrase", kPassphrase}}).json_text, "true");
  EXPECT_TRUE(opens_with(existing, bk::KeyValue::passphrase(kPassphrase)));

  // The live database and its companions, also through another spelling or a link.
  const fs::path live = source.database();
  fs::create_symlink(live, out / "link.db");
  const std::vector<fs::path> refused = {
      live,
      fs::path(live.string() + "-wal"),
      fs::path(live.string() + "-shm"),
      fs::path(live.string() + ".restore-recovery"),
      live.parent_path() / "." / live.filename(),
      out / "link.db",
      // The application's own files: the device id, the key in the file
      // store's folder (also when it does not exist yet), the configuration.
      source.device_id_file(),
      source.credential_folder() / "sqlite_db_key",
      source.credential_folder(),
  };
  for (const auto& p : refused) {
    SCOPED_TRACE(p.string());
    source.answer_next_dialog(p);
    EXPECT_EQ(source.call("backup_database", {{"passphrase", kPassphrase}}).json_text,
              error_text("VALIDATION", bk::kProtectedDestinationText));
  }
  EXPECT_EQ(source.tenant_name(), "Harbor Tiles");
  EXPECT_TRUE(source.files_with(".ferrovane-export-").empty());
}

TEST(BackupNames, DefaultFileNameCarriesUtcMilliseconds) {
  using namespace std::chrono;
  const auto at = [](std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); };
  EXPECT_EQ(bk::default_backup_file_name(at(1'741'064'767'089)),
            "ferrovane-2025-03-04T05-06-07-089-manual.db");
  EXPECT_EQ(bk::default_backup_file_name(at(1'741'132'799'999)),
            "ferrovane-2025-03-04T23-59-59-999-manual.db");
  EXPECT_EQ(bk::default_backup_file_name(at(1'741'132'800'000)),
            "ferrovane-2025-03-05T00-00-00-000-manual.db");
}

}  // namespace
