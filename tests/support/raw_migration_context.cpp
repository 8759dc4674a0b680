/*
 * Runs migration scripts and plain queries directly on SQLite or PostgreSQL, turning engine errors
 * into exceptions. Each context owns one connection from constructor to destructor. apply_up and
 * apply_down drive a list of migrations through either context and choose the transaction handling
 * by its backend().
 */
#include "support/raw_migration_context.hpp"

#include <libpq-fe.h>

#include <stdexcept>

namespace ferrovane::testing {
namespace {

constexpr std::string_view kTestKey =
    "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message is allocated by SQLite, so it is copied and then released; sqlite3_free accepts
    // null.
    std::string msg = err != nullptr ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw std::runtime_error(msg);
  }
}

}  // namespace

RawSqliteContext::RawSqliteContext(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite normally hands back a handle even when opening fails. It carries the message and must
    // be closed here, as the destructor will not run.
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_close_v2(db_);
    throw std::runtime_error("open " + path + ": " + msg);
  }
  // The key has to be set before the first statement that reads or writes the file.
  sqlite3_key_v2(db_, "main", kTestKey.data(), static_cast<int>(kTestKey.size()));
  sqlite_exec(db_, "PRAGMA foreign_keys = ON");
}

RawSqliteContext::~RawSqliteContext() {
  sqlite3_close_v2(db_);
}

void RawSqliteContext::run_script(std::string_view sql) {
  sqlite_exec(db_, std::string(sql));
}

void RawSqliteContext::run_sqlite_rebuild(std::string_view sql) {
  sqlite_exec(db_, "PRAGMA foreign_keys = OFF");
  try {
    sqlite_exec(db_, "BEGIN IMMEDIATE");
    try {
      sqlite_exec(db_, std::string(sql));
      if (!query("PRAGMA foreign_key_check").empty())
        throw std::runtime_error("foreign key check failed");
      sqlite_exec(db_, "COMMIT");
    } catch (...) {
      // Calls sqlite3_exec directly and ignores its result, so that a failing clean-up cannot
      // replace the error being rethrown.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (...) {
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    throw;
  }
  sqlite_exec(db_, "PRAGMA foreign_keys = ON");
}

TextRows RawSqliteContext::query(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  TextRows rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* text = sqlite3_column_text(st, i);
      row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  // Read before sqlite3_finalize, while the message still belongs to the failed step.
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + msg);
  return rows;
}

RawPgContext::RawPgContext(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn_);
    PQfinish(conn_);
    throw std::runtime_error("connect: " + msg);
  }
  PQclear(PQexec(conn_, "SET client_min_messages = warning"));
}

RawPgContext::~RawPgContext() {
  PQfinish(conn_);
}

void RawPgContext::run_script(std::string_view sql) {
  PGresult* res = PQexec(conn_, std::string(sql).c_str());
  const auto status = PQresultStatus(res);
  // A script may end in a SELECT or hold nothing but comments, so row results and an empty query
  // count as success too.
  const bool ok =
      status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  std::string msg = ok ? "" : PQresultErrorMessage(res);
  PQclear(res);
  if (!ok) throw std::runtime_error(msg);
}

void RawPgContext::run_sqlite_rebuild(std::string_view /*sql*/) {
  throw std::logic_error("SQLite table rebuild requested on PostgreSQL");
}

TextRows RawPgContext::query(const std::string& sql) {
  PGresult* res = PQexec(conn_, sql.c_str());
  // Stricter than run_script: a statement that returns no row set, such as CREATE TABLE, is an
  // error here.
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    std::string msg = PQresultErrorMessage(res);
    PQclear(res);
    throw std::runtime_error(sql + ": " + msg);
  }
  TextRows rows;
  for (int r = 0; r < PQntuples(res); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < PQnfields(res); ++c) row.emplace_back(PQgetvalue(res, r, c));
    rows.push_back(std::move(row));
  }
  PQclear(res);
  return rows;
}

void apply_up(migrations::MigrationContext& ctx, const migrations::MigrationList& list) {
  // Only PostgreSQL gets an outer transaction. On SQLite, run_sqlite_rebuild issues its own BEGIN
  // IMMEDIATE, which would fail inside another one.
  const bool pg = ctx.backend() == migrations::BackendKind::Postgres;
  if (pg) ctx.run_script("BEGIN");
  try {
    for (const auto& m : list) m->up(ctx);
  } catch (...) {
    if (pg) ctx.run_script("ROLLBACK");
    throw;
  }
  if (pg) ctx.run_script("COMMIT");
}

void apply_down(migrations::MigrationContext& ctx, const migrations::MigrationList& list) {
  const bool pg = ctx.backend() == migrations::BackendKind::Postgres;
  if (pg) ctx.run_script("BEGIN");
  try {
    // Goes backwards so that a migration is undone before the earlier ones it may build on.
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->down(ctx);
  } catch (...) {
    if (pg) ctx.run_script("ROLLBACK");
    throw;
  }
  if (pg) ctx.run_script("COMMIT");
}

}  // namespace ferrovane::testing
