/*
 * Answers whether a local table can be read by checking the back end, then the schema through the
 * connection's remembered names, then the list of tables still being filled.
 */
#include "persistence/db/local_tables.hpp"

#include <string>

#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::db {

SqliteConnection* sqlite_under(Executor& handle) {
  Executor* h = &handle;
  // Unwrapped in this order because a transaction may itself sit on a pooled connection.
  if (auto* transaction = dynamic_cast<Transaction*>(h)) h = &transaction->connection();
  if (auto* pooled = dynamic_cast<PooledConnection*>(h)) h = &pooled->raw();
  return dynamic_cast<SqliteConnection*>(h);
}

namespace {

bool local_table_found(Executor& handle, std::string_view table) {
  const std::string key = "local_table:" + std::string(table);
  auto* conn = sqlite_under(handle);
  if (conn != nullptr && conn->schema_texts().texts.contains(key)) return true;
  const bool found =
      handle
          .fetch_optional("SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1",
                          {Value::text(std::string(table))})
          .has_value();
  // With no SQLite connection under the handle there is nowhere to remember the hit, so the next
  // call queries again.
  if (found && conn != nullptr) {
    conn->schema_texts().texts.emplace(key, std::string("table"));
    conn->schema_texts().unshared = true;
  }
  return found;
}

}  // namespace

bool local_table_ready(Executor& handle, std::string_view table) {
  if (handle.backend() != BackendKind::Sqlite) return false;
  if (!local_table_found(handle, table)) return false;
  // Without the building table the query below would fail, so its absence counts as nothing being
  // filled.
  if (table == kKeptBuildingTable || !local_table_found(handle, kKeptBuildingTable)) return true;
  return !handle.fetch_optional(
      "SELECT 1 AS building FROM " + std::string(kKeptBuildingTable) + " WHERE table_name = $1",
      {Value::text(std::string(table))});
}

}  // namespace ferrovane::persistence::db
