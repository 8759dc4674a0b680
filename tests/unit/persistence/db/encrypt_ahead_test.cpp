// The pages of a large commit encrypted ahead on a few threads: what reaches
// the file is read by other connections, by the engine's stock functions and
// by another process; a page changed after its image was made, and a
// rollback after images were made, write what the transaction holds; every
// page is written under an IV of its own; small commits and files that are
// not the plain keyed case go the ordinary way; a child made by fork encrypts
// ahead with a pool of its own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "persistence/db/checkpointer.hpp"
#include "persistence/db/encrypt_ahead.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/page_memo.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "raw_handle.hpp"
#include "support.hpp"

// A namespace of its own: the test files of this folder are built as one unit.
namespace encrypt_ahead_test {
namespace {

namespace db = ferrovane::persistence::db;

const std::string kKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
constexpr std::size_t kPage = 4096;
constexpr std::size_t kReserve = 80;  // the IV (16 bytes), then the HMAC-SHA512

struct Db : ferrovane::testing::RawHandle {
  explicit Db(const std::string& path, const std::string& key = kKey, bool wal = true) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    if (!key.empty()) {
      EXPECT_EQ(sqlite3_key_v2(handle, "main", key.data(), static_cast<int>(key.size())),
                SQLITE_OK);
    }
    sqlite3_busy_timeout(handle, 10'000);
    if (wal) {
      EXPECT_EQ(text("PRAGMA journal_mode = WAL"), "wal");
    }
  }
};

using ferrovane::testing::MemoCapacity;

// Whether the pool has threads: more than one core this process may run on.
bool has_parallel_threads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 2)
    return false;
  return std::thread::hardware_concurrency() > 1;
}

// Inserts rows of about 300 bytes in the open transaction: 1,000 of them fill
// some 80 pages of the table and of its index.
void insert_rows(Db& d, int from, int count, const std::string& tag = "v") {
  ASSERT_EQ(d.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                   " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(from + count - 1) +
                   ") INSERT INTO t(id, k, v) SELECT i, hex(randomblob(8)), '" + tag +
                   "' || printf('%0300d', i) FROM n"),
            SQLITE_OK);
}

std::string digest(Db& d) {
  return d.text(
      "SELECT count(*) || ':' || total(length(v)) || ':' || total(id) || ':' || "
      "group_concat(DISTINCT substr(v, 1, 1)) FROM t");
}

// What a reader gets with the memo off: the engine's stock page functions.
struct Read {
  std::string digest;
  std::string cipher_check;  // empty: every page's HMAC holds
  std::string integrity;
};
Read read_without_memo(const std::string& path) {
  MemoCapacity off(0);
  Db d(path);
  return {digest(d), d.text("PRAGMA cipher_integrity_check"), d.text("PRAGMA integrity_check")};
}

// The same, in another process (a child made by fork, the memo off there).
Read read_in_another_process(const std::string& path) {
  std::array<int, 2> fds{};
  EXPECT_EQ(::pipe(fds.data()), 0);
  const pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const Read r = read_without_memo(path);
    const std::string out = r.digest + "\n" + r.cipher_check + "\n" + r.integrity;
    const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::string got;
  std::array<char, 512> buf{};
  for (ssize_t n = 0; (n = ::read(fds[0], buf.data(), buf.size())) > 0;)
    got.append(buf.data(), static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Read r;
  const auto a = got.find('\n');
  const auto b = got.find('\n', a + 1);
  if (a == std::string::npos || b == std::string::npos) return {got, "?", "?"};
  return {got.substr(0, a), got.substr(a + 1, b - a - 1), got.substr(b + 1)};
}

// The IVs of every frame in the WAL file at `path`.
std::vector<std::string> wal_ivs(const std::string& path) {
  std::ifstream in(path + "-wal", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> ivs;
  constexpr std::size_t kHeader = 32;
  constexpr std::size_t kFrameHeader = 24;
  for (std::size_t at = kHeader; at + kFrameHeader + kPage <= bytes.size();
       at += kFrameHeader + kPage)
    ivs.push_back(bytes.substr(at + kFrameHeader + kPage - kReserve, 16));
  return ivs;
}

// The pool encrypts on threads of its own: a machine with one core has none to
// encrypt on, and there the commits go the ordinary way (EncryptAheadOrdinary).
class OnParallelThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_parallel_threads()) GTEST_SKIP() << "one core: no threads to encrypt on";
  }
};

class EncryptAhead : public OnParallelThreads {
 protected:
  void SetUp() override {
    OnParallelThreads::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(db::install_page_memo());
    Db d(path_);
    ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT)"), SQLITE_OK);
    insert_rows(d, 0, 200);
  }
  ferrovane::testing::TempDir dir_;
  std::string path_ = (dir_ / "ahead.sqlite").string();
};

TEST_F(EncryptAhead, ALargeCommitIsWrittenFromItsImagesAndReadEverywhere) {
  Db w(path_);
  Db reader(path_);
  ASSERT_EQ(digest(reader), "200:60200.0:19900.0:v");
  ASSERT_EQ(w.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  const auto before = db::encrypt_ahead_stats();
  ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(w, 1000, 3000);
  {
    const db::PagesEncryptedAhead ahead(w.handle);
    EXPECT_GE(ahead.pages(), 200u);
    ASSERT_EQ(w.exec("COMMIT"), SQLITE_OK);
    const auto after = db::encrypt_ahead_stats();
    EXPECT_EQ(after.made - before.made, ahead.pages());
    EXPECT_EQ(after.used - before.used, ahead.pages()) << "every image made was written";
  }
  const std::string expected = "3200:963200.0:7518400.0:v";
  EXPECT_EQ(digest(reader), expected) << "another connection of this process";
  const Read stock = read_without_memo(path_);
  EXPECT_EQ(stock.digest, expected) << "the stock page functions";
  EXPECT_EQ(stock.cipher_check, "");
  EXPECT_EQ(stock.integrity, "ok");
  const Read other = read_in_another_process(path_);
  EXPECT_EQ(other.digest, expected) << "another process";
  EXPECT_EQ(other.cipher_check, "");
  EXPECT_EQ(other.integrity, "ok");

  // Each page of the log under an IV of its own.
  const auto ivs = wal_ivs(path_);
  EXPECT_GE(ivs.size(), 200u);
  EXPECT_EQ(std::set<std::string>(ivs.begin(), ivs.end()).size(), ivs.size());
}

// A log being copied back in the background keeps a core busy: a large commit
// meanwhile leaves one of the pool's threads out (when it has more than one),
// and is written from its images all the same.
TEST_F(EncryptAhead, ACommitWhileALogIsCopiedBackLeavesAThreadOut) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const bool several_threads = CPU_COUNT(&allowed) >= 3;  // the pool is cores - 1

  // A checkpointer whose copy runs until the commit is done.
  std::mutex m;
  std::condition_variable cv;
  bool copying = false;
  bool let_go = false;
  auto copy = std::make_unique<db::Checkpointer>(1, [&] {
    std::unique_lock lock(m);
    copying = true;
    cv.notify_all();
    cv.wait(lock, [&] { return let_go; });
    return true;
  });
  const unsigned idle = db::Checkpointer::copying_now();
  ASSERT_TRUE(copy->committed(1));
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return copying; }));
  }
  EXPECT_EQ(db::Checkpointer::copying_now(), idle + 1);

  Db w(path_);
  const auto before = db::encrypt_ahead_stats();
  ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(w, 1000, 3000);
  {
    const db::PagesEncryptedAhead ahead(w.handle, true);
    EXPECT_GE(ahead.pages(), 200u);
    ASSERT_EQ(w.exec("COMMIT"), SQLITE_OK);
    const auto after = db::encrypt_ahead_stats();
    EXPECT_EQ(after.short_handed - before.short_handed, several_threads ? 1u : 0u);
    EXPECT_EQ(after.handed - before.handed, 1u);
    // Written as its pages are made, the commit encrypts itself a page no
    // thread has taken yet, as many as the threads fall behind by.
    EXPECT_LE(after.made - before.made, ahead.pages());
    EXPECT_EQ(after.used - before.used, after.made - before.made) << "every image made was written";
  }
  {
    std::lock_guard lock(m);
    let_go = true;
  }
  cv.notify_all();
  copy.reset();
  EXPECT_EQ(db::Checkpointer::copying_now(), idle);
  const Read stock = read_without_memo(path_);
  EXPECT_EQ(stock.digest, "3200:963200.0:7518400.0:v");
  EXPECT_EQ(stock.cipher_check, "");
  EXPECT_EQ(stock.integrity, "ok");
}

TEST_F(EncryptAhead, APageChangedAfterItsImageWasMadeIsEncryptedAfresh) {
  Db w(path_);
  ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(w, 1000, 2000);
  {
    const db::PagesEncryptedAhead ahead(w.handle);
    ASSERT_GE(ahead.pages(), 100u);
    const auto before = db::encrypt_ahead_stats();
    // One row on a page whose image is made already: its page has to be written as it is now.
    ASSERT_EQ(w.exec("UPDATE t SET v = 'changed' WHERE id = 1500"), SQLITE_OK);
    ASSERT_EQ(w.exec("COMMIT"), SQLITE_OK);
    const auto used = db::encrypt_ahead_stats().used - before.used;
    EXPECT_LT(used, ahead.pages());
    EXPECT_GE(used, ahead.pages() - 3) << "the pages left as they were still take their images";
  }
  const Read stock = read_without_memo(path_);
  EXPECT_EQ(stock.cipher_check, "");
  EXPECT_EQ(stock.integrity, "ok");
  Db r(path_);
  EXPECT_EQ(r.text("SELECT v FROM t WHERE id = 1500"), "changed");
  EXPECT_EQ(r.text("SELECT count(*) FROM t"), "2200");
}

TEST_F(EncryptAhead, ARollbackAfterTheImagesWereMadeWritesOnlyWhatFollows) {
  Db w(path_);
  {
    ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    insert_rows(w, 1000, 2000, "a");
    const db::PagesEncryptedAhead ahead(w.handle);
    ASSERT_GE(ahead.pages(), 100u);
    ASSERT_EQ(w.exec("ROLLBACK"), SQLITE_OK);
    // The same rows by number, other contents, in the pages the rolled-back ones used.
    ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    insert_rows(w, 1000, 2000, "b");
    ASSERT_EQ(w.exec("COMMIT"), SQLITE_OK);
  }
  // And a large commit after: the pool is free again.
  ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(w, 5000, 1000, "c");
  {
    const db::PagesEncryptedAhead ahead(w.handle);
    EXPECT_GE(ahead.pages(), 32u);
    ASSERT_EQ(w.exec("COMMIT"), SQLITE_OK);
  }
  const Read stock = read_without_memo(path_);
  EXPECT_EQ(stock.digest, "3200:963200.0:9518400.0:v,b,c");
  EXPECT_EQ(stock.cipher_check, "");
  EXPECT_EQ(stock.integrity, "ok");
}

// Commits that go the ordinary way: nothing made ahead, nothing changed.
struct Ordinary {
  const char* what;
  std::string key;
  bool wal;
  int rows;  // inserted by the commit
};

class EncryptAheadOrdinary : public ::testing::TestWithParam<Ordinary> {
 protected:
  void SetUp() override { ASSERT_TRUE(db::install_page_memo()); }
  ferrovane::testing::TempDir dir_;
  std::string path_ = (dir_ / "ordinary.sqlite").string();
};

TEST_P(EncryptAheadOrdinary, NothingIsMadeAhead) {
  const Ordinary& c = GetParam();
  Db d(path_, c.key, c.wal);
  ASSERT_EQ(d.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT)"), SQLITE_OK);
  const auto before = db::encrypt_ahead_stats();
  ASSERT_EQ(d.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(d, 0, c.rows);
  {
    const db::PagesEncryptedAhead ahead(d.handle);
    EXPECT_EQ(ahead.pages(), 0u);
    ASSERT_EQ(d.exec("COMMIT"), SQLITE_OK);
  }
  EXPECT_EQ(db::encrypt_ahead_stats().made, before.made);
  // Outside a write transaction there is nothing to make.
  const db::PagesEncryptedAhead idle(d.handle);
  EXPECT_EQ(idle.pages(), 0u);
  Db r(path_, c.key, c.wal);
  EXPECT_EQ(r.text("SELECT count(*) FROM t"), std::to_string(c.rows));
  EXPECT_EQ(r.text("PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Cases, EncryptAheadOrdinary,
                         ::testing::Values(Ordinary{"small_commit", kKey, true, 20},
                                           Ordinary{"not_encrypted", "", true, 2000},
                                           Ordinary{"rollback_journal", kKey, false, 2000}),
                         [](const ::testing::TestParamInfo<Ordinary>& row) {
                           return std::string(row.param.what);
                         });

TEST_F(EncryptAhead, OneCommitUsesThePoolAtATimeTheOthersGoTheOrdinaryWay) {
  const std::string other_path = (dir_ / "other.sqlite").string();
  Db a(path_);
  Db b(other_path);
  ASSERT_EQ(b.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT)"), SQLITE_OK);
  ASSERT_EQ(a.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(a, 1000, 1000);
  ASSERT_EQ(b.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(b, 0, 1000);
  {
    const db::PagesEncryptedAhead first(a.handle);
    ASSERT_GE(first.pages(), 32u);
    std::size_t second_pages = 1;
    // On another thread, while the first holds the pool; and a second on the same thread.
    std::thread([&] {
      const db::PagesEncryptedAhead second(b.handle);
      second_pages = second.pages();
      EXPECT_EQ(b.exec("COMMIT"), SQLITE_OK);
    }).join();
    EXPECT_EQ(second_pages, 0u);
    const db::PagesEncryptedAhead nested(a.handle);
    EXPECT_EQ(nested.pages(), 0u);
    ASSERT_EQ(a.exec("COMMIT"), SQLITE_OK);
  }
  EXPECT_EQ(read_without_memo(path_).digest, "1200:361200.0:1519400.0:v");
  EXPECT_EQ(read_without_memo(other_path).digest, "1000:301000.0:499500.0:v");
}

TEST_F(EncryptAhead, AChildMadeByForkEncryptsAheadOnThreadsOfItsOwn) {
  // The parent's pool is in use on another thread when the child is made:
  // a child that took its parent's would find it busy (or wait for threads
  // that are not in it).
  const std::string child_path = (dir_ / "child.sqlite").string();
  {
    Db c(child_path);
    ASSERT_EQ(c.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT)"), SQLITE_OK);
  }
  Db w(path_);
  ASSERT_EQ(w.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  insert_rows(w, 1000, 1000);
  std::size_t parent_pages = 0;
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool forked = false;
  std::thread holder([&] {
    const db::PagesEncryptedAhead ahead(w.handle);
    std::unique_lock lock(m);
    parent_pages = ahead.pages();
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return forked; });
    EXPECT_EQ(w.exec("COMMIT"), SQLITE_OK);
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The child: this thread is the only one it has.
    Db c(child_path);
    bool ok = c.exec("BEGIN IMMEDIATE") == SQLITE_OK;
    insert_rows(c, 0, 1000);
    const db::PagesEncryptedAhead own(c.handle);
    ok = ok && own.pages() >= 32 && c.exec("COMMIT") == SQLITE_OK;
    ::_exit(ok ? 0 : 1);
  }
  {
    std::lock_guard lock(m);
    forked = true;
  }
  cv.notify_all();
  holder.join();
  ASSERT_GE(child, 0);
  EXPECT_GE(parent_pages, 32u);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child encrypted ahead";
  const Read read = read_without_memo(child_path);
  EXPECT_EQ(read.digest, "1000:301000.0:499500.0:v");
  EXPECT_EQ(read.cipher_check, "");
  // No IV of the child's log is one of the parent's.
  const auto parent_ivs = wal_ivs(path_);
  const std::set<std::string> parent(parent_ivs.begin(), parent_ivs.end());
  for (const auto& iv : wal_ivs(child_path)) EXPECT_EQ(parent.count(iv), 0u);
}

class EncryptAheadConnection : public OnParallelThreads {};

TEST_F(EncryptAheadConnection, TheConnectionsCommitEncryptsALargeCommitAhead) {
  ferrovane::testing::TempDir dir;
  const auto options = ferrovane::testing::sqlite_options(dir);
  auto w = db::SqliteConnection::open(options);
  w->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
  const auto before = db::encrypt_ahead_stats();
  w->begin(db::TransactionMode::Immediate);
  w->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO t SELECT i, printf('%0300d', i) FROM n");
  w->commit();
  const auto after = db::encrypt_ahead_stats();
  // Its pages went to the threads; how many of their images the threads
  // made before the commit reached them is the scheduler's.
  EXPECT_EQ(after.handed - before.handed, 1u);
  EXPECT_EQ(after.used - before.used, after.made - before.made);
  auto r = db::SqliteConnection::open(options);
  EXPECT_EQ(r->fetch_one("SELECT count(*) FROM t").cell(0).integer, 2000);
}

// A commit of more pages than the window holds at once: the connection takes
// it whole, the later pages made while the commit writes the earlier ones
// into the slots it let go of. Every page written is read back everywhere,
// every image made is written, and each page has an IV of its own.
TEST_F(EncryptAheadConnection, ACommitLargerThanTheWindowIsEncryptedAheadWhole) {
  ASSERT_TRUE(db::install_page_memo());
  ferrovane::testing::TempDir dir;
  const auto options = ferrovane::testing::sqlite_options(dir);
  auto w = db::SqliteConnection::open(options);
  w->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT)");
  w->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto before = db::encrypt_ahead_stats();
  w->begin(db::TransactionMode::Immediate);
  // About 3.5 times the window's pages: the rows' pages and the index's.
  w->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 36000) "
      "INSERT INTO t SELECT i, hex(randomblob(8)), printf('%0300d', i) FROM n");
  w->commit();
  const auto after = db::encrypt_ahead_stats();
  const auto made = after.made - before.made;
  EXPECT_GT(made, 2 * db::kEncryptAheadMaxPages) << "past the first window";
  EXPECT_EQ(after.used - before.used, made) << "every image made was written";
  const std::string path = options.path.string();
  const auto ivs = wal_ivs(path);
  EXPECT_GT(ivs.size(), 3 * db::kEncryptAheadMaxPages);
  EXPECT_EQ(std::set<std::string>(ivs.begin(), ivs.end()).size(), ivs.size());
  auto r = db::SqliteConnection::open(options);
  EXPECT_EQ(r->fetch_one("SELECT count(*) FROM t").cell(0).integer, 36000);
  EXPECT_EQ(r->fetch_one("SELECT sum(length(v)) FROM t").cell(0).integer, 36000 * 300);
  const Read stock = read_without_memo(path);
  EXPECT_EQ(stock.cipher_check, "");
  EXPECT_EQ(stock.integrity, "ok");
}

// The connection's commit starts writing while its pages are still being
// made. A COMMIT that fails (a deferred key still broken) leaves the
// transaction open: its threads have stopped when the call fails, the rows
// are still there to mend, and the next COMMIT writes what the transaction
// then holds.
TEST_F(EncryptAheadConnection, ACommitThatFailsLeavesTheTransactionToCommitAgain) {
  ASSERT_TRUE(db::install_page_memo());
  ferrovane::testing::TempDir dir;
  const auto options = ferrovane::testing::sqlite_options(dir);
  auto w = db::SqliteConnection::open(options);
  w->run_script(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE p(id INTEGER PRIMARY KEY);"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT, "
      "p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
  w->begin(db::TransactionMode::Immediate);
  w->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO t SELECT i, hex(randomblob(8)), printf('%0300d', i), 7 FROM n");
  try {
    w->commit();
    FAIL() << "the commit should have failed on the missing parent";
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::ForeignKeyViolation) << e.what();
  }
  ASSERT_TRUE(w->in_transaction());
  // Changed after the failed commit: pages whose images that commit had made.
  w->execute("UPDATE t SET v = 'mended' WHERE id % 50 = 0");
  w->execute("INSERT INTO p(id) VALUES (7)");
  const auto before = db::encrypt_ahead_stats();
  w->commit();
  const auto after = db::encrypt_ahead_stats();
  EXPECT_GT(after.made - before.made, db::kEncryptAheadMaxPages);
  EXPECT_EQ(after.used - before.used, after.made - before.made) << "every image made was written";
  const std::string path = options.path.string();
  const auto ivs = wal_ivs(path);
  EXPECT_EQ(std::set<std::string>(ivs.begin(), ivs.end()).size(), ivs.size());
  const Read stock = read_without_memo(path);
  EXPECT_EQ(stock.cipher_check, "");
  EXPECT_EQ(stock.integrity, "ok");
  EXPECT_EQ(stock.digest, "20000:5882400.0:200010000.0:0,m");
  auto r = db::SqliteConnection::open(options);
  EXPECT_EQ(r->fetch_one("SELECT count(*) FROM t WHERE v = 'mended'").cell(0).integer, 400);
}

}  // namespace
}  // namespace encrypt_ahead_test
