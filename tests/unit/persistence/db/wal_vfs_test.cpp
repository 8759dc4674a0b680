// The write-ahead log written through the process's file layer, which gathers
// its frames into few large writes, is the log the engine writes alone: a
// connection on the engine's plain unix files reads every commit as soon as it
// returns, a log rebuilt from the file alone (its index removed) holds every
// committed row under valid checksums, a commit that returned survives the
// process killed right after it, and a write that fails fails the statement
// that needed it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "persistence/db/wal_vfs.h"
#include "raw_handle.hpp"
#include "support/temp_dir.hpp"

namespace wal_vfs_test {
namespace {

const std::string kKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

// A keyed connection; through the process's default file layer unless `vfs`
// names another. The log is copied into the database only when a test asks,
// and is left in place when a connection closes, so that a test can rebuild
// the database from it.
struct Db : ferrovane::testing::RawHandle {
  explicit Db(const std::string& path, const char* vfs = nullptr) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs),
        SQLITE_OK);
    EXPECT_EQ(sqlite3_key_v2(handle, "main", kKey.data(), static_cast<int>(kKey.size())),
              SQLITE_OK);
    sqlite3_busy_timeout(handle, 10'000);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(text("PRAGMA journal_mode = WAL"), "wal");
    EXPECT_EQ(exec("PRAGMA wal_autocheckpoint = 0"), SQLITE_OK);
  }
  // What the table holds: its rows and the sum of its values' lengths.
  std::string contents() { return text("SELECT count(*) || '/' || total(length(v)) FROM t"); }
  int spilled_pages() {
    int now = 0;
    int high = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_SPILL, &now, &high, 0);
    return now;
  }
};

const char* const kPlainUnix = "unix";

// Rows of about 300 bytes under an index on the value: a row lands on a
// random leaf of the index, so a transaction writes many pages.
int fill(Db& d, int from, int count) {
  return d.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                " UNION ALL SELECT i + 1 FROM n " + "WHERE i < " +
                std::to_string(from + count - 1) + ") " +
                "INSERT INTO t(id, v) SELECT i, printf('%08x%0292d', (i * 2654435761) % "
                "4294967296, i) FROM n");
}

std::string expected(int rows, int extra_bytes = 0) {
  return std::to_string(rows) + "/" + std::to_string(rows * 300 + extra_bytes) + ".0";
}

class WalVfs : public ::testing::Test {
 protected:
  ferrovane::testing::TempDir dir_;
  std::string path_ = (dir_ / "log.sqlite").string();

  void SetUp() override {
    Db d(path_);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX t_v ON t(v)"),
              SQLITE_OK);
  }

  // The database as a new process finds it from its files alone: the log's
  // index removed, the engine rebuilds it from the log's frames and accepts
  // only frames whose checksums follow on from the log's header.
  std::string rebuilt_from_files() {
    std::filesystem::remove(path_ + "-shm");
    Db d(path_, kPlainUnix);
    const std::string check = d.text("PRAGMA integrity_check(3)");
    return check == "ok" ? d.contents() : "integrity: " + check;
  }
};

TEST_F(WalVfs, EveryConnectionOfTheProcessOpensItsFilesThroughTheLayer) {
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  ASSERT_NE(sqlite3_vfs_find(nullptr), nullptr);
  EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, FV_WAL_VFS_NAME);
}

TEST_F(WalVfs, ACommitOfManyPagesReachesTheLogInFewWrites) {
  Db d(path_);
  long long asked_before = 0;
  long long made_before = 0;
  fv_wal_vfs_counts(&asked_before, &made_before);
  ASSERT_EQ(d.exec("BEGIN"), SQLITE_OK);
  ASSERT_EQ(fill(d, 1, 3000), SQLITE_OK);
  ASSERT_EQ(d.exec("COMMIT"), SQLITE_OK);
  long long asked = 0;
  long long made = 0;
  fv_wal_vfs_counts(&asked, &made);
  asked -= asked_before;
  made -= made_before;
  // Two writes a frame asked; about 31 frames a write made.
  EXPECT_GT(asked, 600);
  EXPECT_LT(made, asked / 20);
}

struct Case {
  const char* what;
  // Runs the case's transactions on `writer` (through the layer), checking
  // after each commit what `reader` (on the plain unix files) sees; returns
  // what the table must hold at the end.
  std::function<std::string(Db& writer, Db& reader)> run;
};

TEST_F(WalVfs, WhatTheLayerWritesIsTheLogTheEngineReadsAndRebuilds) {
  const Case cases[] = {
      {"a commit of many pages",
       [](Db& w, Db& r) {
         EXPECT_EQ(w.exec("BEGIN"), SQLITE_OK);
         EXPECT_EQ(fill(w, 1, 3000), SQLITE_OK);
         EXPECT_EQ(w.exec("COMMIT"), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(3000));
         return expected(3000);
       }},
      {"many one-row commits",
       [](Db& w, Db& r) {
         for (int i = 1; i <= 150; ++i) {
           EXPECT_EQ(fill(w, i, 1), SQLITE_OK);
           EXPECT_EQ(r.contents(), expected(i)) << "after commit " << i;
         }
         return expected(150);
       }},
      {"a transaction whose cache spills, reads its spilled pages and rewrites them",
       [](Db& w, Db& r) {
         EXPECT_EQ(w.exec("PRAGMA cache_size = 10"), SQLITE_OK);
         EXPECT_EQ(w.exec("BEGIN"), SQLITE_OK);
         EXPECT_EQ(fill(w, 1, 2000), SQLITE_OK);
         EXPECT_GT(w.spilled_pages(), 0);
         EXPECT_EQ(w.contents(), expected(2000));
         EXPECT_EQ(w.exec("UPDATE t SET v = v || 'x' WHERE id % 3 = 0"), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(0));
         EXPECT_EQ(w.exec("COMMIT"), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(2000, 666));
         return expected(2000, 666);
       }},
      {"a spilled transaction rolled back, then another connection's commit",
       [](Db& w, Db& r) {
         // A value of a hundred new overflow pages on an empty log: its last
         // spilled frames are still gathered when the transaction rolls
         // back (the pages the rollback reads again are the database's).
         EXPECT_EQ(w.text("PRAGMA wal_checkpoint(TRUNCATE)").rfind("0", 0), 0U);
         EXPECT_EQ(w.exec("PRAGMA cache_size = 10"), SQLITE_OK);
         EXPECT_EQ(w.exec("BEGIN"), SQLITE_OK);
         EXPECT_EQ(w.exec("INSERT INTO t(id, v) VALUES (1, hex(randomblob(200000)))"), SQLITE_OK);
         EXPECT_GT(w.spilled_pages(), 0);
         EXPECT_EQ(w.exec("ROLLBACK"), SQLITE_OK);
         // The other connection writes its frames over the rolled-back ones;
         // nothing of the first may land on them afterwards.
         EXPECT_EQ(fill(r, 5000, 2000), SQLITE_OK);
         EXPECT_EQ(w.contents(), expected(2000));
         EXPECT_EQ(fill(w, 1, 10), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(2010));
         return expected(2010);
       }},
      {"checkpoints that restart and truncate the log between commits",
       [](Db& w, Db& r) {
         EXPECT_EQ(fill(w, 1, 500), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(500));
         EXPECT_EQ(w.text("PRAGMA wal_checkpoint(RESTART)").rfind("0", 0), 0U);
         EXPECT_EQ(fill(w, 501, 500), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(1000));
         EXPECT_EQ(w.text("PRAGMA wal_checkpoint(TRUNCATE)").rfind("0", 0), 0U);
         EXPECT_EQ(fill(w, 1001, 500), SQLITE_OK);
         EXPECT_EQ(r.contents(), expected(1500));
         return expected(1500);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    SetUp();
    std::string want;
    {
      Db writer(path_);
      Db reader(path_, kPlainUnix);
      want = c.run(writer, reader);
      EXPECT_EQ(reader.text("PRAGMA integrity_check(3)"), "ok");
    }
    EXPECT_EQ(rebuilt_from_files(), want);
  }
}

// Runs `body` in a child process; the child's exit status.
int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(WalVfs, ACommitThatReturnedSurvivesItsProcessKilledRightAfter) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Db d(path_);
    const bool ok = d.exec("PRAGMA cache_size = 10") == SQLITE_OK && d.exec("BEGIN") == SQLITE_OK &&
                    fill(d, 1, 2500) == SQLITE_OK && d.exec("COMMIT") == SQLITE_OK;
    const char done = ok ? 'y' : 'n';
    (void)::write(ready[1], &done, 1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(done, 'y');
  EXPECT_EQ(rebuilt_from_files(), expected(2500));
}

TEST_F(WalVfs, AWriteTheFileRefusesFailsTheTransactionThatNeededIt) {
  struct Refused {
    const char* what;
    const char* cache;
    int rows;
  };
  // The small commit fits in one gathered write, made when its commit frame
  // is complete; the big one's writes are made as the buffer fills; the
  // spilled one's as its cache spills.
  const Refused cases[] = {
      {"a commit in one gathered write", "PRAGMA cache_size = -16384", 60},
      {"a commit of many gathered writes", "PRAGMA cache_size = -16384", 3000},
      {"a transaction whose cache spills", "PRAGMA cache_size = 10", 3000},
  };
  {
    Db d(path_);
    ASSERT_EQ(fill(d, 1, 100), SQLITE_OK);
  }
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    // The child may grow no file more than 16 KiB beyond the log's end.
    // Exit 0: a statement failed and the table still holds its 100 rows.
    const auto limit = static_cast<rlim_t>(std::filesystem::file_size(path_ + "-wal") + 16 * 1024);
    const int status = in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit most{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &most) != 0) return 2;
      Db d(path_);
      if (d.exec(c.cache) != SQLITE_OK || d.exec("BEGIN") != SQLITE_OK) return 3;
      const bool failed = fill(d, 1000, c.rows) != SQLITE_OK || d.exec("COMMIT") != SQLITE_OK;
      d.exec("ROLLBACK");
      if (!failed) return 4;
      return d.contents() == expected(100) ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rebuilt_from_files(), expected(100));
  }
}

}  // namespace
}  // namespace wal_vfs_test
