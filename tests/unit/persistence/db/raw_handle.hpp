#pragma once
// For tests that look beneath the program's connection classes: a connection
// of the engine's own interface that closes itself, runs a script and reads
// the first cell of a statement; and the page memo's capacity set for one
// scope.
#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "persistence/db/page_memo.hpp"

namespace ferrovane::testing {

struct RawHandle {
  sqlite3* handle = nullptr;

  RawHandle() = default;
  ~RawHandle() { sqlite3_close_v2(handle); }
  RawHandle(const RawHandle&) = delete;
  RawHandle& operator=(const RawHandle&) = delete;

  int exec(const std::string& sql) {
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // The first column of the first row, or the engine's error text.
  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return std::string("error: ") + sqlite3_errmsg(handle);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    } else if (rc != SQLITE_DONE) {
      out = std::string("error: ") + sqlite3_errmsg(handle);
    }
    sqlite3_finalize(st);
    return out;
  }
};

// Sets the page memo's capacity for one scope and puts the default back.
class MemoCapacity {
 public:
  explicit MemoCapacity(std::size_t bytes) { persistence::db::set_page_memo_capacity(bytes); }
  ~MemoCapacity() {
    persistence::db::set_page_memo_capacity(persistence::db::kPageMemoDefaultCapacity);
  }
  MemoCapacity(const MemoCapacity&) = delete;
  MemoCapacity& operator=(const MemoCapacity&) = delete;
};

}  // namespace ferrovane::testing
