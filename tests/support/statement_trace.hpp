#pragma once
// The statements a connection steps, and the plans the engine makes of them:
// for the tests that check which index the program's statements search.
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"

struct sqlite3;

namespace ferrovane::testing {

class StatementTrace {
 public:
  // Notes every statement `handle` steps from now on; the trace outlives the
  // connection.
  void attach(sqlite3* handle);
  // Stops noting `handle`'s statements.
  static void detach(sqlite3* handle);
  // The texts noted, in the order stepped, repeats kept.
  std::vector<std::string> stepped() const;
  // The texts noted, once each.
  std::set<std::string> statements() const;
  void clear();

 private:
  static int on_statement(unsigned kind, void* self, void* statement, void* unused);

  mutable std::mutex mutex_;
  std::vector<std::string> stepped_;
};

// A pool whose every connection `trace` notes.
std::shared_ptr<persistence::db::Pool> traced_pool(persistence::db::SqliteOptions options,
                                                   StatementTrace& trace);

// The plan lines of a statement ("SCAN s", "SEARCH i USING INDEX x (so_id=?)"); a
// statement the engine cannot plan is a test failure and has no lines.
std::vector<std::string> plan_of(sqlite3* handle, const std::string& sql);

}  // namespace ferrovane::testing
