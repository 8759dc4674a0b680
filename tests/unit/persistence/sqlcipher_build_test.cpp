// The engine we link is our own SQLCipher build, and page encryption works:
// a keyed file reads back with its key and is unreadable with any other.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/temp_dir.hpp"

namespace {

// One connection, closed when the object goes out of scope. The tests use blocks to close one
// connection before opening the next on the same file.
struct Db {
  sqlite3* handle = nullptr;
  explicit Db(const std::string& path) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
  }
  ~Db() { sqlite3_close_v2(handle); }
  // Must be called before the first statement that touches the file, since SQLCipher needs the key
  // to read or write any page.
  void key(const std::string& k) {
    ASSERT_EQ(sqlite3_key_v2(handle, "main", k.data(), static_cast<int>(k.size())), SQLITE_OK);
  }
  int exec(const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr); }
  // Returns the first column of the first row. A failed statement, no row and a NULL all give the
  // empty string.
  std::string text(const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(handle, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      // The text is copied here because SQLite's pointer is no longer valid once the statement is
      // finalized.
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
    return out;
  }
};

// The x'...' form with 64 hex digits hands SQLCipher a raw 32-byte key, so no passphrase
// derivation takes place.
const std::string kKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

TEST(SqlcipherBuild, LinksOurEngineVersion) {
  EXPECT_STREQ(sqlite3_libversion(), "3.42.0");
  Db db(":memory:");
  db.key(kKey);
  EXPECT_EQ(db.text("PRAGMA cipher_version"), "4.5.5 community");
  EXPECT_EQ(db.text("PRAGMA cipher_provider"), "openssl");
}

TEST(SqlcipherBuild, KeyedFileReadsBackOnlyWithItsKey) {
  ferrovane::testing::TempDir dir;
  const std::string path = (dir / "keyed.sqlite").string();
  {
    Db db(path);
    db.key(kKey);
    ASSERT_EQ(db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('secret-value');"), SQLITE_OK);
  }
  {
    // A new connection has no cached pages, so the value has to be decrypted from the file.
    Db db(path);
    db.key(kKey);
    EXPECT_EQ(db.text("SELECT v FROM t"), "secret-value");
  }
  {
    Db db(path);
    db.key("x'00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF'");
    // Setting a wrong key succeeds, as SQLCipher checks it only when the first page is read. The
    // error therefore comes from this query and not from key().
    EXPECT_EQ(db.exec("SELECT count(*) FROM sqlite_master"), SQLITE_NOTADB);
    EXPECT_STREQ(sqlite3_errmsg(db.handle), "file is not a database");
  }
  {
    Db db(path);  // no key at all
    EXPECT_EQ(db.exec("SELECT count(*) FROM sqlite_master"), SQLITE_NOTADB);
  }
}

}  // namespace
