// The write-ahead log of a file whose checkpoints run in the background:
// commits past the threshold have it copied back by the checkpointer, not by
// themselves, readers and writers go on meanwhile, and once the last
// connection is gone the log is folded in and removed as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "persistence/db/sqlite_connection.hpp"
#include "support.hpp"

namespace {

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
using ferrovane::testing::sqlite_options;
using ferrovane::testing::TempDir;

TEST(BackgroundCheckpoints, TheCheckpointerCopiesTheLogAndTheLastCloseFoldsItIn) {
  TempDir dir;
  auto options = sqlite_options(dir);
  // Each insert below is a page of its own and a new root: about two frames.
  options.background_checkpoint_frames = 100;
  const fs::path wal = options.path.string() + "-wal";
  {
    auto writer = db::SqliteConnection::open(options);
    auto reader = db::SqliteConnection::open(options);
    EXPECT_EQ(writer->fetch_one("PRAGMA wal_autocheckpoint").cell(0).integer, 0)
        << "commits do not checkpoint themselves";
    writer->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    // A reader in the middle of a read: the checkpoint copies what it can and waits for nobody.
    reader->run_script("BEGIN");
    EXPECT_EQ(reader->fetch_one("SELECT count(*) FROM t").cell(0).integer, 0);
    for (int i = 0; i < 60; ++i)
      writer->execute("INSERT INTO t(id, v) VALUES (" + std::to_string(i) +
                      ", printf('%03500d', 0))");
    reader->run_script("COMMIT");
    EXPECT_EQ(reader->fetch_one("SELECT count(*) FROM t").cell(0).integer, 60);

    // The commits past the threshold woke the checkpointer; the reader held
    // its copies back until it let go. After one more commit the rows reach
    // the database file (an event waited for, not a time). Nothing else
    // checkpoints while connections are open, so the checkpointer copied them.
    writer->execute("INSERT INTO t(id, v) VALUES (100, 'last')");
    // The run is counted once its copy has returned, a moment after the file grew.
    const auto runs = [&] {
      return db::Checkpointer::for_file(options.path, 100, nullptr)->runs();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((fs::file_size(options.path) <= 60u * 3500u || runs() == 0) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(fs::file_size(options.path), 60u * 3500u);
    EXPECT_GT(runs(), 0u);
  }
  // The last connection gone: the checkpointer with it, the log folded in and removed.
  EXPECT_FALSE(fs::exists(wal));
  auto again = db::SqliteConnection::open(options);
  EXPECT_EQ(again->fetch_one("SELECT count(*) FROM t").cell(0).integer, 61);
  EXPECT_EQ(again->fetch_one("PRAGMA integrity_check").cell(0).text, "ok");
}

TEST(BackgroundCheckpoints, OffUnlessAskedAndForFilesInMemory) {
  TempDir dir;
  auto plain = db::SqliteConnection::open(sqlite_options(dir));
  EXPECT_EQ(plain->fetch_one("PRAGMA wal_autocheckpoint").cell(0).integer, 1000);
  db::SqliteOptions memory;
  memory.path = ":memory:";
  memory.background_checkpoint_frames = 10;
  auto in_memory = db::SqliteConnection::open(memory);
  EXPECT_EQ(in_memory->fetch_one("PRAGMA wal_autocheckpoint").cell(0).integer, 1000);
}

}  // namespace
