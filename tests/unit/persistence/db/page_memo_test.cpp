// The memo of page HMACs and decryptions answers exactly what the engine's
// own functions would: files written and read through it are the same files,
// a page changed on disk is refused although its old image is remembered, a
// new key reads nothing the old one left behind, and connections on many
// threads share it while it keeps to its capacity. Under writes it keeps what
// is read again rather than the older images of rewritten pages, and a long
// run of writes nobody reads does not push the readers' pages out. Pages are
// written under IVs no other process (a child made by fork) is given too.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "persistence/db/page_memo.hpp"
#include "raw_handle.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace db = ferrovane::persistence::db;

const std::string kKeyA = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
const std::string kKeyB = "x'00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF'";
constexpr int kPage = 4096;

struct Db : ferrovane::testing::RawHandle {
  Db(const std::string& path, const std::string& key) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    EXPECT_EQ(sqlite3_key_v2(handle, "main", key.data(), static_cast<int>(key.size())), SQLITE_OK);
    sqlite3_busy_timeout(handle, 10'000);
  }
};

using ferrovane::testing::MemoCapacity;

// Rows of about 300 bytes: 400 of them fill some 30 pages.
void fill(Db& d, int from, int count) {
  ASSERT_EQ(d.exec("BEGIN"), SQLITE_OK);
  for (int i = from; i < from + count; ++i)
    ASSERT_EQ(d.exec("INSERT INTO t(id, v) VALUES (" + std::to_string(i) + ", printf('%0300d', " +
                     std::to_string(i) + "))"),
              SQLITE_OK);
  ASSERT_EQ(d.exec("COMMIT"), SQLITE_OK);
}

std::string digest(Db& d) {
  return d.text("SELECT count(*) || ':' || total(length(v)) || ':' || total(id) FROM t");
}

class PageMemo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db::install_page_memo()); }
  ferrovane::testing::TempDir dir_;
  std::string path_ = (dir_ / "memo.sqlite").string();
};

TEST_F(PageMemo, FilesWrittenAndReadThroughItAreTheEngineOwn) {
  // The memo keeps a page this process writes while there is room, and no
  // more: once it is full, a written page goes in only when a read asked for
  // the image it replaces, so that writes do not push out the readers' pages.
  // The memo is the process's, and the tests before this one may leave it
  // full (of pages of files gone since), so it starts empty here.
  { MemoCapacity empty(0); }
  // Written with the memo on, read with it off; then the other way round.
  {
    Db d(path_, kKeyA);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    fill(d, 0, 400);
  }
  const auto before = db::page_memo_stats();
  std::string seen;
  {
    Db d(path_, kKeyA);
    seen = digest(d);
    EXPECT_EQ(seen, "400:120000.0:79800.0");
  }
  EXPECT_GT(db::page_memo_stats().decrypt_hits, before.decrypt_hits)
      << "pages this process wrote are answered from the memo";
  {
    MemoCapacity off(0);
    Db d(path_, kKeyA);
    EXPECT_EQ(digest(d), seen);
    EXPECT_EQ(d.text("PRAGMA cipher_integrity_check"), "");
    EXPECT_EQ(d.text("PRAGMA integrity_check"), "ok");
    fill(d, 400, 400);
  }
  Db d(path_, kKeyA);
  EXPECT_EQ(digest(d), "800:240000.0:319600.0");
  EXPECT_EQ(d.text("PRAGMA cipher_integrity_check"), "");
}

// Where in page 2 one byte is changed: the ciphertext, the IV, the stored HMAC.
struct Tamper {
  const char* what;
  int offset;  // within the page
};

class PageMemoTamper : public PageMemo, public ::testing::WithParamInterface<Tamper> {};

TEST_P(PageMemoTamper, AChangedPageIsRefusedThoughItsOldImageIsRemembered) {
  {
    Db d(path_, kKeyA);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    fill(d, 0, 400);
    ASSERT_EQ(digest(d), "400:120000.0:79800.0");  // every page read once, and remembered
  }
  {
    std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = kPage + GetParam().offset;
    f.seekg(at);
    char byte = 0;
    f.read(&byte, 1);
    byte = static_cast<char>(byte ^ 0x01);
    f.seekp(at);
    f.write(&byte, 1);
  }
  Db d(path_, kKeyA);
  const std::string answer = digest(d);
  EXPECT_NE(answer, "400:120000.0:79800.0");
  EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
  EXPECT_NE(d.text("PRAGMA cipher_integrity_check"), "");
}

// A page ends with its reserve: 16 bytes of IV, then the 64-byte HMAC-SHA512.
INSTANTIATE_TEST_SUITE_P(Bytes, PageMemoTamper,
                         ::testing::Values(Tamper{"ciphertext", 100}, Tamper{"iv", kPage - 80 + 3},
                                           Tamper{"hmac", kPage - 64 + 10}),
                         [](const ::testing::TestParamInfo<Tamper>& row) {
                           return std::string(row.param.what);
                         });

TEST_F(PageMemo, ANewKeyReadsNothingTheOldOneLeftBehind) {
  {
    Db d(path_, kKeyA);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    fill(d, 0, 400);
    ASSERT_EQ(digest(d), "400:120000.0:79800.0");
    ASSERT_EQ(sqlite3_rekey_v2(d.handle, "main", kKeyB.data(), static_cast<int>(kKeyB.size())),
              SQLITE_OK);
  }
  {
    Db d(path_, kKeyB);
    EXPECT_EQ(digest(d), "400:120000.0:79800.0");
    EXPECT_EQ(d.text("PRAGMA cipher_integrity_check"), "");
  }
  Db d(path_, kKeyA);
  EXPECT_EQ(d.text("SELECT count(*) FROM sqlite_master"), "error: file is not a database");
}

TEST_F(PageMemo, ConnectionsOnManyThreadsShareItWithinItsCapacity) {
  // Small enough that entries leave all the time while others are read.
  constexpr std::size_t kSmall = 256 * 1024;
  MemoCapacity small(kSmall);
  {
    Db d(path_, kKeyA);
    ASSERT_EQ(d.exec("PRAGMA journal_mode = WAL"), SQLITE_OK);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    fill(d, 0, 400);
  }
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Db d(path_, kKeyA);
      for (int r = 0; r < kRounds; ++r) {
        if (t % 2 == 0) {
          // Writers add rows of their own range; every commit drops the readers' caches.
          const int from = 1'000'000 * (t + 1) + 20 * r;
          std::string sql = "INSERT INTO t(id, v) VALUES ";
          for (int i = 0; i < 20; ++i)
            sql += (i ? ",(" : "(") + std::to_string(from + i) + ", printf('%0300d', 1))";
          if (d.exec(sql) != SQLITE_OK) ++failures;
        } else if (d.text(
                       "SELECT count(*) >= 400 AND total(length(v)) = 300.0 * count(*) FROM t") !=
                   "1") {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  Db d(path_, kKeyA);
  EXPECT_EQ(d.text("SELECT count(*) FROM t"), std::to_string(400 + 3 * kRounds * 20));
  EXPECT_EQ(d.text("PRAGMA integrity_check"), "ok");
  const auto stats = db::page_memo_stats();
  EXPECT_GT(stats.decrypt_hits, 0u);
  EXPECT_LE(stats.bytes, kSmall);
}

TEST_F(PageMemo, UnderWritesItKeepsThePagesReadAgainNotOlderImagesOfRewrittenOnes) {
  Db w(path_, kKeyA);
  ASSERT_EQ(w.exec("PRAGMA journal_mode = WAL"), SQLITE_OK);
  ASSERT_EQ(w.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  ASSERT_EQ(w.exec("CREATE TABLE churn(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  fill(w, 0, 100);  // some 8 pages
  ASSERT_EQ(w.exec("INSERT INTO churn VALUES (0, 'x')"), SQLITE_OK);

  // Every commit writes the churn page anew under a new IV; the image it
  // replaces leaves the memo with it.
  { MemoCapacity empty(0); }
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(w.exec("UPDATE churn SET v = 'v" + std::to_string(i) + "' WHERE id = 0"), SQLITE_OK);
  EXPECT_LT(db::page_memo_stats().entries, 20u) << "300 commits of one page";

  // A memo full of pages nobody reads: a reader's pages still get in once
  // it reads them again, and are then served from the memo.
  MemoCapacity small(1 << 20);
  ASSERT_EQ(w.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                   "INSERT INTO churn SELECT i, printf('%0300d', i) FROM n"),
            SQLITE_OK);
  Db r(path_, kKeyA);
  db::PageMemoStats third;
  for (int round = 0; round < 3; ++round) {
    // The writer's commit makes the reader read its pages from the file again.
    ASSERT_EQ(w.exec("UPDATE churn SET v = 'r" + std::to_string(round) + "' WHERE id = 0"),
              SQLITE_OK);
    third = db::page_memo_stats();
    EXPECT_EQ(r.text("SELECT total(length(v)) FROM t"), "30000.0");
  }
  const auto after = db::page_memo_stats();
  EXPECT_EQ(after.decrypt_misses, third.decrypt_misses) << "the third read is served whole";
  EXPECT_GE(after.decrypt_hits - third.decrypt_hits, 8u);
}

TEST_F(PageMemo, ALongRunOfWritesNobodyReadsLeavesTheReadersPagesIn) {
  { MemoCapacity empty(0); }
  MemoCapacity small(1 << 20);
  Db w(path_, kKeyA);
  ASSERT_EQ(w.exec("PRAGMA journal_mode = WAL"), SQLITE_OK);
  ASSERT_EQ(w.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  ASSERT_EQ(w.exec("CREATE TABLE churn(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  fill(w, 0, 100);
  Db r(path_, kKeyA);
  EXPECT_EQ(r.text("SELECT total(length(v)) FROM t"), "30000.0");
  // Some 1,500 pages written over 300 commits (the memo holds about 120),
  // none of them read by another connection.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(w.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 60) "
                     "INSERT INTO churn SELECT " +
                     std::to_string(i * 100) + " + k, printf('%0300d', k) FROM n"),
              SQLITE_OK);
  const auto before = db::page_memo_stats();
  EXPECT_EQ(r.text("SELECT total(length(v)) FROM t"), "30000.0");
  const auto after = db::page_memo_stats();
  EXPECT_EQ(after.decrypt_misses, before.decrypt_misses) << "the reader's pages were pushed out";
  EXPECT_GE(after.decrypt_hits - before.decrypt_hits, 8u);
}

// The IV of page 2 of the file at `path` (the first bytes of its reserved tail).
std::array<unsigned char, 16> page_two_iv(const std::string& path) {
  std::array<unsigned char, 16> iv{};
  std::ifstream in(path, std::ios::binary);
  in.seekg(2 * kPage - 80);
  in.read(reinterpret_cast<char*>(iv.data()), iv.size());
  return iv;
}

TEST_F(PageMemo, AChildMadeByForkWritesUnderIvsOfItsOwn) {
  // The parent has drawn IVs already: a child that went on from the same
  // pool would write its next page under the parent's next IV.
  {
    Db d(path_, kKeyA);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  }
  const std::string parent_file = (dir_ / "parent.sqlite").string();
  const std::string child_file = (dir_ / "child.sqlite").string();
  const auto write_one = [](const std::string& path) {
    Db d(path, kKeyA);
    return d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)") == SQLITE_OK;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(write_one(child_file) ? 0 : 1);
  ASSERT_TRUE(write_one(parent_file));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(page_two_iv(parent_file), page_two_iv(child_file));
  const std::array<unsigned char, 16> zeros{};
  EXPECT_NE(page_two_iv(parent_file), zeros);
}

}  // namespace
