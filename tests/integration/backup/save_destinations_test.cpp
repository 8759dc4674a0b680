// Every command that writes a file where the person (or the page) chooses,
// aimed at each of the program's own files, directly, through every spelling
// the system resolves and through a hard link of each: each refuses with its
// own text, and the file aimed at keeps its bytes. The same writers with the
// chosen folder swapped for a link to the program's folder while they run:
// nothing lands there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/commands/backup/backup.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/diagnostics/diagnostics.hpp"
#include "desktop/commands/save_destination.hpp"
#include "installation.hpp"
#include "migrations/shared/report_seeds.hpp"
#include "migrations/shared/report_steps.hpp"
#include "platform/logging/setup.hpp"
#include "platform/shell/single_instance.hpp"

namespace save_destinations_test {
namespace {

namespace fs = std::filesystem;
namespace cmd = ferrovane::desktop::commands;
using ferrovane::testing::Answered;
using ferrovane::testing::Installation;
using ferrovane::testing::TempDir;
using json = nlohmann::json;

std::string error_text(std::string_view code, std::string_view message) {
  return json{{"code", code}, {"message", message}}.dump();
}

// What a file is: a mark that nothing is there, else its inode and, unless
// the program itself keeps changing it (the live database and its log), a
// digest of its bytes.
std::string fingerprint(const fs::path& p, bool live = false) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "<absent>";
  std::string out = "inode " + std::to_string(st.st_ino);
  if (live || S_ISDIR(st.st_mode)) return out;
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return out + " bytes " + std::to_string(std::hash<std::string>{}(bytes.str()));
}

// The names in a folder, hidden ones included.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

// An environment variable set for as long as the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// One writer of a chosen path: the command, how it is called with that path,
// and what it answers for one of the program's own files and for a path with
// a NUL.
struct Writer {
  std::string command;
  std::string name;
  std::function<Answered(Installation&, const fs::path&)> write;
  std::string own_file;
  std::string not_a_path;
};

class SaveDestinations : public ::testing::Test {
 protected:
  // The user's home (with the program's log folder) and the runtime folder
  // (with the single-instance socket of a running instance) are this test's.
  SaveDestinations()
      : home_env("HOME", home.path().string()),
        runtime_env("XDG_RUNTIME_DIR", runtime.path().string()) {}

  void SetUp() override {
    namespace lg = ferrovane::platform::logging;
    namespace ps = ferrovane::platform::shell;
    logs = lg::log_folder(lg::home_dir());
    fs::create_directories(logs);
    std::ofstream(logs / "ferrovane.log.2026-12-01") << "2026-12-01T10:00:00Z INFO a::b: started\n";
    socket = ps::SingleInstance::default_socket_path("ferrovane");
    instance = ps::SingleInstance::acquire(socket, {}, "/", [](auto, auto) {});
    ASSERT_TRUE(instance);
    ASSERT_TRUE(fs::is_socket(socket));
    app.sign_in("Harbor Tiles", {"settings:update", "report:read", "report:export"});
    app.local().sql_pool->run_script(ferrovane::migrations::shared::seed_report_definitions_sqlite(
        ferrovane::migrations::shared::kSeedReports));
    report_id = app.local()
                    .sql_pool
                    ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                                {ferrovane::persistence::db::Value::text("sales_register")})
                    .text("id");
  }

  // Each writer, through the engine; the dialog's answer is the chosen path.
  std::vector<Writer> writers() {
    const std::string invalid = error_text("IO_ERROR", "invalid save path");
    const std::string exports_own = error_text("VALIDATION_ERROR", cmd::kOwnFilesText);
    const auto failed = cmd::diagnostics::diagnostics_export_failed();
    const std::string diagnostics = error_text(failed.code, failed.message);
    return {
        {"backup_database", "backup_database",
         [](Installation& a, const fs::path& p) {
           a.answer_next_dialog(p);
           return a.call("backup_database", {{"passphrase", "long enough"}});
         },
         error_text("VALIDATION", cmd::backup::kProtectedDestinationText), invalid},
        {"export_table", "export_table",
         [](Installation& a, const fs::path& p) {
           a.answer_next_dialog(p);
           return a.call("export_table", {{"input",
                                           {{"name", "Stock"},
                                            {"format", "csv"},
                                            {"columns", {"Item"}},
                                            {"rows", {{"Tea"}}}}}});
         },
         exports_own, invalid},
        {"export_table", "export_table (xlsx)",
         [](Installation& a, const fs::path& p) {
           a.answer_next_dialog(p);
           return a.call("export_table", {{"input",
                                           {{"name", "Stock"},
                                            {"format", "xlsx"},
                                            {"columns", {"Item"}},
                                            {"rows", {{"Tea"}}}}}});
         },
         exports_own, invalid},
        {"export_table", "export_table (pdf)",
         [](Installation& a, const fs::path& p) {
           a.answer_next_dialog(p);
           return a.call("export_table", {{"input",
                                           {{"name", "Stock"},
                                            {"format", "pdf"},
                                            {"columns", {"Item"}},
                                            {"rows", {{"Tea"}}}}}});
         },
         exports_own, invalid},
        {"reporting_export_report", "reporting_export_report",
         [this](Installation& a, const fs::path& p) {
           a.answer_next_dialog(p);
           return a.call(
               "reporting_export_report",
               {{"input",
                 {{"reportId", report_id},
                  {"format", "csv"},
                  {"parameters", {{"date_from", "2026-01-01"}, {"date_to", "2026-01-31"}}}}}});
         },
         exports_own, invalid},
        {"export_diagnostics", "export_diagnostics",
         [](Installation& a, const fs::path& p) {
           return a.call("export_diagnostics", {{"destinationPath", p.string()}});
         },
         diagnostics, diagnostics},
    };
  }

  TempDir home;
  TempDir runtime;
  ScopedEnv home_env;
  ScopedEnv runtime_env;
  fs::path logs;
  fs::path socket;
  std::unique_ptr<ferrovane::platform::shell::SingleInstance> instance;
  Installation app;
  TempDir out;
  std::string report_id;
};

// A read-only file of the person's is not replaced by any writer: each
// answers its failure, and the file keeps its bytes, its inode and its mode.
TEST_F(SaveDestinations, EveryWriterRefusesAReadOnlyFileAndLeavesIt) {
  for (const auto& writer : writers()) {
    SCOPED_TRACE(writer.name);
    const fs::path target =
        out / ("read-only-" + std::to_string(std::hash<std::string>{}(writer.name)));
    std::ofstream(target) << "the person's own bytes";
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = fingerprint(target);
    const auto answer = writer.write(app, target);
    EXPECT_FALSE(answer.ok) << answer.json_text;
    EXPECT_EQ(fingerprint(target), before);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
}

TEST_F(SaveDestinations, EveryWriterRefusesTheProgramsOwnFilesAndLeavesThemAsTheyWere) {
  const fs::path live = app.database();
  const fs::path data = live.parent_path();
  const fs::path config = app.device_id_file().parent_path();
  // Files of the program that a write could destroy, made where they may not
  // exist yet in this installation.
  const fs::path key_entry = app.credential_folder() / "sqlite_db_key";
  const fs::path preferences = config / "runtime_preferences.json";
  const fs::path safety_copy = fs::path(live.string() + ".pre-restore-1767000000000.bak");
  std::ofstream(key_entry) << "0123456789abcdef";
  std::ofstream(preferences) << "{\"setup\":true}";
  std::ofstream(safety_copy) << "an earlier copy";
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  const fs::path update_file =
      exe.parent_path() / ("." + exe.filename().string() + ".update-Ab12Cd");
  fs::create_symlink(data, out / "data-link");
  fs::create_symlink(live, out / "report.csv");
  fs::create_symlink(out / "report.csv", out / "chain.csv");
  fs::create_symlink(app.device_id_file(), out / "device.csv");
  fs::create_directories(out / "sub");
  // Folders inside the program's own: a new file there is as much the program's.
  fs::create_directories(data / "kept");
  fs::create_directories(config / "kept" / "deeper");
  const fs::path refresh_token = app.credential_folder() / "refresh_token";
  std::ofstream(refresh_token) << "a token";
  const fs::path current_log = logs / "ferrovane.log.2026-12-01";
  // A hard link in the person's own folder of each of the program's files:
  // the same file under a name of the person's.
  const fs::path wal(live.string() + "-wal");
  const fs::path shm(live.string() + "-shm");
  ASSERT_TRUE(fs::exists(wal) && fs::exists(shm));
  std::vector<std::pair<fs::path, fs::path>> linked;  // the link, the program's file
  for (const fs::path& own : {live, wal, shm, safety_copy, key_entry, refresh_token,
                              app.device_id_file(), preferences, current_log, socket}) {
    const fs::path link = out / ("r-" + own.filename().string() + ".txt");
    fs::create_hard_link(own, link);
    linked.emplace_back(link, own);
  }

  // The place written to, as chosen; the file that must keep its bytes.
  std::vector<std::pair<fs::path, fs::path>> aimed = {
      {live, live},
      {fs::path(live.string() + "-wal"), fs::path(live.string() + "-wal")},
      {fs::path(live.string() + "-shm"), fs::path(live.string() + "-shm")},
      {fs::path(live.string() + ".restore-recovery"),
       fs::path(live.string() + ".restore-recovery")},
      {safety_copy, safety_copy},
      {data / "export.csv", data / "export.csv"},
      {data / "kept" / "export.csv", data / "kept" / "export.csv"},  // a new file a folder down
      {config / "kept" / "deeper" / "notes.txt", config / "kept" / "deeper" / "notes.txt"},
      {out / "sub" / ".." / "data-link" / live.filename(), live},  // through ".." and a link
      {out / "data-link" / live.filename(), live},                 // a link to its folder
      {out / "report.csv", live},                                  // a link in the last place
      {out / "chain.csv", live},                                   // a link to a link
      {key_entry, key_entry},
      {app.credential_folder() / "refresh_token", app.credential_folder() / "refresh_token"},
      {app.device_id_file(), app.device_id_file()},
      {out / "device.csv", app.device_id_file()},
      {preferences, preferences},
      {config / "notes.txt", config / "notes.txt"},
      {update_file, update_file},
      // The log folder: the current log, and a new file a report would read.
      {current_log, current_log},
      {logs / "ferrovane.log.saved", logs / "ferrovane.log.saved"},
      // The single-instance socket and its folder.
      {socket, socket},
      {socket.parent_path() / "saved.csv", socket.parent_path() / "saved.csv"},
  };
  for (const auto& [link, own] : linked) aimed.emplace_back(link, own);
  // The live database, its log and shared memory change as the commands run.
  const std::set<fs::path> live_files = {live, wal, shm};
  auto fingerprint_of = [&](const fs::path& p) { return fingerprint(p, live_files.count(p) > 0); };
  std::map<fs::path, std::string> before;
  for (const auto& [chosen, kept] : aimed) before[kept] = fingerprint_of(kept);
  const std::string tenant = app.tenant_name();

  for (const auto& writer : writers()) {
    SCOPED_TRACE(writer.name);
    for (const auto& [chosen, kept] : aimed) {
      SCOPED_TRACE(chosen.string());
      EXPECT_EQ(writer.write(app, chosen).json_text, writer.own_file);
      EXPECT_EQ(fingerprint_of(kept), before[kept]);
    }
    // A NUL would cut the path short: no file is written under the text
    // before it.
    const fs::path cut((out / "safe.csv").string() + std::string("\0/../data-link/", 15) +
                       live.filename().string());
    EXPECT_EQ(writer.write(app, cut).json_text, writer.not_a_path);
    EXPECT_FALSE(fs::exists(out / "safe.csv"));
    EXPECT_EQ(names_in(data).count("export.csv"), 0u);
  }
  // Each link is still the program's file, and still its only other name.
  for (const auto& [link, own] : linked) {
    SCOPED_TRACE(link.string());
    struct stat a {
    }, b{};
    ASSERT_EQ(::lstat(link.c_str(), &a), 0);
    ASSERT_EQ(::lstat(own.c_str(), &b), 0);
    EXPECT_TRUE(a.st_dev == b.st_dev && a.st_ino == b.st_ino);
  }
  EXPECT_TRUE(fs::is_socket(socket));
  // Nothing of any attempt stayed behind: no temporary file in the folders aimed at.
  for (const fs::path& folder : {data, config, app.credential_folder(), exe.parent_path(), logs,
                                 socket.parent_path(), out.path()})
    for (const auto& name : names_in(folder))
      EXPECT_TRUE(name.find(".part") == std::string::npos &&
                  name.find(".ferrovane-export-") == std::string::npos)
          << folder / name;
  // The database still opens with its key after a restart.
  app.restart();
  EXPECT_EQ(app.tenant_name(), tenant);

  // The running program itself (checked, never written at).
  EXPECT_EQ(cmd::check_save_destination(*app.command_state(), exe).verdict,
            cmd::DestinationVerdict::own_file);

  // And every writer still writes an ordinary file of the person's.
  for (const auto& writer : writers()) {
    SCOPED_TRACE(writer.name);
    const fs::path mine = out / ("mine-" + std::to_string(std::hash<std::string>{}(writer.name)));
    const Answered a = writer.write(app, mine);
    EXPECT_TRUE(a.ok) << a.json_text;
    EXPECT_NE(fingerprint(mine), "<absent>");
  }
}

// The writers above are the command table's commands that save a file at a
// place the person chooses. Every other command whose name speaks of files
// answers with data, or keeps what it saves in the program's own records.
TEST_F(SaveDestinations, TheWritersAreEveryCommandOfTheTableThatSavesAChosenFile) {
  const std::set<std::string> answering_with_data = {
      "export_audit_log",
      "investor_export_cap_table",
      "reporting_list_export_templates",
      "reporting_download_export_template",
      "foundation_save_runtime_preferences",
      "logistics_save_delivery_pod",
      "printing_prepare_pdf",  // into a private folder of its own, for sharing
  };
  const std::set<std::string> words = {"export", "backup",      "save", "download", "pdf", "file",
                                       "path",   "diagnostics", "dump", "snapshot", "copy"};
  std::set<std::string> writer_commands;
  for (const auto& writer : writers()) writer_commands.insert(writer.command);
  std::set<std::string> in_table;
  for (const auto& entry : cmd::command_table()) {
    const std::string name(entry.name);
    in_table.insert(name);
    std::set<std::string> parts;
    std::istringstream split(name);
    for (std::string part; std::getline(split, part, '_');) parts.insert(part);
    const bool speaks_of_files = std::any_of(
        parts.begin(), parts.end(), [&](const std::string& p) { return words.count(p) > 0; });
    if (speaks_of_files) {
      EXPECT_TRUE(writer_commands.count(name) > 0 || answering_with_data.count(name) > 0) << name;
    }
  }
  for (const auto& command : writer_commands) EXPECT_EQ(in_table.count(command), 1u) << command;
}

// The chosen folder is swapped for a link to the program's configuration
// folder, and back, all the time while each writer writes into it a file of
// the name of the device id: whichever folder a write sees, nothing of the
// program's folder changes.
TEST_F(SaveDestinations, AFolderSwappedForALinkDuringTheWritesLeavesTheProgramsFolderAlone) {
  const fs::path config = app.device_id_file().parent_path();
  std::ofstream(config / "runtime_preferences.json") << "{\"setup\":true}";
  auto fingerprints = [&] {
    std::map<std::string, std::string> prints;
    for (const auto& name : names_in(config)) prints[name] = fingerprint(config / name);
    return prints;
  };
  const auto before = fingerprints();
  const fs::path race = out / "race";
  const fs::path other = out / "other";
  fs::create_directory(race);
  fs::create_directory_symlink(config, other);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load())
      ASSERT_EQ(::renameat2(AT_FDCWD, race.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  });
  constexpr int kRounds = 300;
  for (const auto& writer : writers()) {
    SCOPED_TRACE(writer.name);
    for (const std::string& name :
         {app.device_id_file().filename().string(), std::string("runtime_preferences.json")})
      for (int round = 0; round < kRounds / 2; ++round) writer.write(app, race / name);
  }
  stop.store(true);
  swapper.join();
  EXPECT_EQ(fingerprints(), before);
}

}  // namespace
}  // namespace save_destinations_test
