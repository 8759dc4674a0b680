/*
 * Picks how to read a statement from the executor's run-time type, then hands its rows to the sink
 * one by one. Pools, transactions and plain connections are each reduced to a connection, and
 * `sqlite_of` decides whether that one can step its rows. Anything else goes through `fetch_all`,
 * which holds the full result before the first sink call.
 */
#include "persistence/db/row_stream.hpp"

#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::db {

namespace {

// The SQLite connection under a connection, if it is one.
SqliteConnection* sqlite_of(Connection& conn) {
  // A pooled connection is only a wrapper, so the search goes on in the connection it holds.
  if (auto* pooled = dynamic_cast<PooledConnection*>(&conn)) return sqlite_of(pooled->raw());
  return dynamic_cast<SqliteConnection*>(&conn);
}

void on_connection(Connection& conn, std::string_view sql, const Values& params,
                   const std::function<void(const Row&)>& sink) {
  if (auto* sqlite = sqlite_of(conn)) {
    sqlite->for_each_row(sql, params, sink);
    return;
  }
  for (const auto& row : conn.fetch_all(sql, params)) sink(row);
}

void view_on_connection(Connection& conn, std::string_view sql, const Values& params,
                        const std::function<void(const RowView&)>& sink) {
  if (auto* sqlite = sqlite_of(conn)) {
    sqlite->for_each_row_view(sql, params, sink);
    return;
  }
  // The view only points at `row`, so it must not be kept after the sink returns.
  for (const auto& row : conn.fetch_all(sql, params)) sink(RowView(row));
}

}  // namespace

void for_each_row(Executor& executor, std::string_view sql, const Values& params,
                  const std::function<void(const Row&)>& sink) {
  if (auto* pool = dynamic_cast<Pool*>(&executor)) {
    // The connection is held until the last row is handed over, so a sink that uses the same pool
    // needs another one meanwhile.
    auto conn = pool->acquire();
    on_connection(conn, sql, params, sink);
  } else if (auto* tx = dynamic_cast<Transaction*>(&executor)) {
    // Reading on the transaction's own connection lets the rows show its uncommitted writes.
    on_connection(tx->connection(), sql, params, sink);
  } else if (auto* conn = dynamic_cast<Connection*>(&executor)) {
    on_connection(*conn, sql, params, sink);
  } else {
    for (const auto& row : executor.fetch_all(sql, params)) sink(row);
  }
}

void for_each_row_view(Executor& executor, std::string_view sql, const Values& params,
                       const std::function<void(const RowView&)>& sink) {
  if (auto* pool = dynamic_cast<Pool*>(&executor)) {
    auto conn = pool->acquire();
    view_on_connection(conn, sql, params, sink);
  } else if (auto* tx = dynamic_cast<Transaction*>(&executor)) {
    view_on_connection(tx->connection(), sql, params, sink);
  } else if (auto* conn = dynamic_cast<Connection*>(&executor)) {
    view_on_connection(*conn, sql, params, sink);
  } else {
    for (const auto& row : executor.fetch_all(sql, params)) sink(RowView(row));
  }
}

}  // namespace ferrovane::persistence::db
