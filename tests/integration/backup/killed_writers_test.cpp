// A process killed (SIGKILL) while it writes a file where the person chose,
// through the table export or the backup: the hidden temporary file it
// leaves in the person's folder is gone after the next start, and so is the
// note that named it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/state/temporary_files.hpp"
#include "installation.hpp"
#include "support/self_child.hpp"

namespace killed_writers_test {
namespace {

namespace fs = std::filesystem;
using ferrovane::testing::Installation;
using ferrovane::testing::TempDir;

constexpr const char* kRootEnv = "FV_KILLED_WRITER_ROOT";
constexpr const char* kWriterEnv = "FV_KILLED_WRITER";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

// The child: an installation in the parent's folder that starts one write
// and stops for good once its temporary file exists, telling the parent
// which file that is.
TEST(KilledWriterChild, WritesUntilKilled) {
  const char* root = std::getenv(kRootEnv);
  const char* writer = std::getenv(kWriterEnv);
  if (root == nullptr || writer == nullptr)
    GTEST_SKIP() << "started by ATemporaryFileAKillLeftIsRemovedAtTheNextStart";
  Installation app{fs::path(root)};
  app.sign_in("Harbor Tiles", {"settings:update"});
  ferrovane::desktop::state::set_temporary_hook([root](const fs::path& temporary) {
    // The export's own scratch in the data folder goes on; the file beside
    // the chosen one is where the write stops.
    if (temporary.parent_path() != fs::path(root) / "out") return;
    {
      std::ofstream marker(fs::path(root) / "started.tmp");
      marker << temporary.string();
    }
    fs::rename(fs::path(root) / "started.tmp", fs::path(root) / "started");
    for (;;) ::pause();
  });
  app.answer_next_dialog(fs::path(root) / "out" / "chosen");
  if (std::string(writer) == "backup_database") {
    app.call("backup_database", {{"passphrase", "long enough"}});
  } else {
    app.call("export_table", {{"input",
                               {{"name", "Stock"},
                                {"format", "csv"},
                                {"columns", {"Item"}},
                                {"rows", {{"Tea"}, {"Milk"}}}}}});
  }
  ADD_FAILURE() << "the write ended before it was killed";
}

TEST(KilledWriters, ATemporaryFileAKillLeftIsRemovedAtTheNextStart) {
  for (const std::string writer : {"export_table", "backup_database"}) {
    SCOPED_TRACE(writer);
    TempDir root;
    fs::create_directories(root / "out");
    const pid_t child = ferrovane::testing::spawn_self_child(
        "KilledWriterChild.WritesUntilKilled", {std::string(kRootEnv) + "=" + root.path().string(),
                                                std::string(kWriterEnv) + "=" + writer});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (!fs::exists(root / "started") && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(child, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(root / "started")) << "the child did not start its write";
    std::ifstream marker(root / "started");
    std::stringstream named;
    named << marker.rdbuf();
    const fs::path temporary = named.str();
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // What the kill left: the hidden temporary file beside the chosen name.
    EXPECT_EQ(temporary.parent_path(), root / "out");
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_TRUE(ferrovane::desktop::state::is_temporary_name(temporary.filename().string()))
        << temporary;

    // The next start on the same folders.
    Installation next{root.path()};
    EXPECT_EQ(next.tenant_name(), "Harbor Tiles");
    EXPECT_EQ(names_in(root / "out"), std::set<std::string>{});
    for (const auto& name : names_in(next.data_dir()))
      EXPECT_FALSE(ferrovane::desktop::state::is_temporary_name(name)) << name;
    EXPECT_FALSE(fs::exists(ferrovane::desktop::state::temporary_notes_folder(next.database())));
  }
}

// Only files of the program's temporary forms are ever removed through a
// note, whatever path the note names.
TEST(KilledWriters, NotesNameOnlyTemporaryFilesAndAreAlwaysRemoved) {
  namespace st = ferrovane::desktop::state;
  TempDir dir;
  const fs::path notes = dir / "notes";
  fs::create_directories(notes);
  const std::vector<std::pair<std::string, bool>> names = {
      {".report.csv.0123456789abcdef.part", true},
      {".ferrovane-export-0190f5a2-6c1e-7a3b-9c4d-5e6f70819203.tmp", true},
      {"report.csv", false},
      {".report.csv.part", false},
      {".report.csv.0123456789ABCDEF.part", false},
      {".ferrovane-export-notauuid.tmp", false},
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::ofstream(dir / names[i].first) << "x";
    std::ofstream(notes / (std::to_string(i) + ".note")) << (dir / names[i].first).string() << "\n";
  }
  // The database engine's journal beside a backup's copy cut short goes with
  // it; beside a name of another form it stays.
  const std::string backup_journal =
      ".ferrovane-export-0190f5a2-6c1e-7a3b-9c4d-5e6f70819203.tmp-journal";
  std::ofstream(dir / backup_journal) << "journal";
  std::ofstream(dir / "report.csv-journal") << "journal";
  // A note cut short by a kill, and one of a file already gone.
  std::ofstream(dir / ".cut.csv.0123456789abcdef.part") << "x";
  std::ofstream(notes / "cut.note") << (dir / ".cut.csv.0123456789abcdef.part").string();
  std::ofstream(notes / "gone.note") << (dir / ".gone.csv.0123456789abcdef.part").string() << "\n";

  EXPECT_EQ(st::remove_noted_temporaries(notes), 3u);
  for (const auto& [name, removed] : names) EXPECT_EQ(fs::exists(dir / name), !removed) << name;
  EXPECT_FALSE(fs::exists(dir / backup_journal));
  EXPECT_TRUE(fs::exists(dir / "report.csv-journal"));
  EXPECT_TRUE(fs::exists(dir / ".cut.csv.0123456789abcdef.part"));
  EXPECT_FALSE(fs::exists(notes));
}

}  // namespace
}  // namespace killed_writers_test
