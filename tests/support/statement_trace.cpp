/*
 * Records the SQL text of statements as SQLite starts them, and reads query plans. The trace hook
 * gets the StatementTrace itself as its context pointer and appends under the mutex, so
 * connections on several threads can share one trace.
 */
#include "support/statement_trace.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace ferrovane::testing {

void StatementTrace::attach(sqlite3* handle) {
  sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
}

void StatementTrace::detach(sqlite3* handle) {
  sqlite3_trace_v2(handle, 0, nullptr, nullptr);
}

// The text keeps its placeholders, so runs that differ only in bound values collapse to one entry
// in statements().
int StatementTrace::on_statement(unsigned, void* self, void* statement, void*) {
  if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
    auto* trace = static_cast<StatementTrace*>(self);
    std::lock_guard lock(trace->mutex_);
    trace->stepped_.emplace_back(sql);
  }
  return 0;
}

std::vector<std::string> StatementTrace::stepped() const {
  std::lock_guard lock(mutex_);
  return stepped_;
}

std::set<std::string> StatementTrace::statements() const {
  std::lock_guard lock(mutex_);
  return {stepped_.begin(), stepped_.end()};
}

void StatementTrace::clear() {
  std::lock_guard lock(mutex_);
  stepped_.clear();
}

std::shared_ptr<persistence::db::Pool> traced_pool(persistence::db::SqliteOptions options,
                                                   StatementTrace& trace) {
  namespace db = persistence::db;
  // The pool keeps a reference to `trace`, which must outlive it. Attaching comes after open, so
  // statements run inside open are not noted.
  return db::Pool::create(
      db::BackendKind::Sqlite,
      [options = std::move(options), &trace]() -> std::unique_ptr<db::Connection> {
        auto conn = db::SqliteConnection::open(options);
        trace.attach(conn->handle());
        return conn;
      },
      {});
}

std::vector<std::string> plan_of(sqlite3* handle, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(handle) << ": " << sql;
    return out;
  }
  // Column 3 of EXPLAIN QUERY PLAN is the readable detail; the statement itself is not run.
  while (sqlite3_step(stmt) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace ferrovane::testing
