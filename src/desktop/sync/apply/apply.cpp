#include "desktop/sync/apply/apply.hpp"

#include <algorithm>
#include <mutex>

#include "desktop/logging/events.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::desktop::sync::apply {

namespace db = persistence::db;
namespace lg = desktop::logging;
using domain::errors::ErrorKind;
using domain::shared::Uuid;
using nlohmann::json;

namespace {

struct DriftRegistry {
  std::mutex mutex;
  std::map<std::string, std::uint64_t> tables;
};

DriftRegistry& registry() {
  static DriftRegistry r;
  return r;
}

// One placeholder per value, in the "$N" form of the access layer.
std::string placeholders(std::size_t count, std::size_t first = 1) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "$" + std::to_string(first + i);
  }
  return out;
}

db::Value bind_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return db::Value::null();
    case json::value_t::boolean:
      return db::Value::i64(v.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return db::Value::i64(v.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX))
        return db::Value::i64(static_cast<std::int64_t>(u));
      return db::Value::real(static_cast<double>(u));
    }
    case json::value_t::number_float:
      return db::Value::real(v.get<double>());
    case json::value_t::string:
      return db::Value::text(v.get<std::string>());
    default:
      // Objects keep their keys in byte order: the dump is the compact,
      // sorted text.
      return db::Value::text(v.dump());
  }
}

db::Values bind_row_values(const std::vector<std::string>& columns, const json& row) {
  db::Values values;
  values.reserve(columns.size());
  for (const auto& c : columns) {
    const auto it = row.find(c);
    values.push_back(it == row.end() ? db::Value::null() : bind_json_value(*it));
  }
  return values;
}

void check_pulled_row_tenant(const Uuid& tenant_id, const json& row) {
  const auto it = row.find("tenant_id");
  if (it == row.end() || !it->is_string())
    throw ErrorKind::validation("pulled upsert missing tenant_id");
  const auto parsed = Uuid::parse(it->get<std::string>());
  if (!parsed) throw ErrorKind::validation("invalid tenant_id in pulled row: " + parsed.error());
  if (!(parsed.value() == tenant_id))
    throw ErrorKind::forbidden("pulled row tenant_id does not match session");
}

// The object's keys in byte order (json objects are held sorted), each
// checked as a safe column name.
std::vector<std::string> column_list(const json& row) {
  std::vector<std::string> columns;
  columns.reserve(row.size());
  for (const auto& [key, value] : row.items()) {
    if (!is_safe_column_name(key))
      throw ErrorKind::validation("unsafe column name in sync payload: " + key);
    columns.push_back(key);
  }
  return columns;
}

std::string db_text(const std::exception& e) {
  return e.what();
}

// The columns of a UNIQUE failure other than the primary key, or none.
std::optional<std::vector<std::string>> unique_violation_columns(const db::Error& e) {
  if (!e.from_engine() || e.code() != "2067") return std::nullopt;
  const std::string& message = e.message();
  constexpr std::string_view kPrefix = "UNIQUE constraint failed: ";
  if (message.size() < kPrefix.size() || message.compare(0, kPrefix.size(), kPrefix) != 0)
    return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = std::string_view(message).substr(kPrefix.size());
  while (true) {
    const auto comma = rest.find(", ");
    std::string_view piece = rest.substr(0, comma);
    const auto dot = piece.rfind('.');
    if (dot != std::string_view::npos) piece = piece.substr(dot + 1);
    if (!is_safe_column_name(piece)) return std::nullopt;
    names.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 2);
  }
  if (std::find(names.begin(), names.end(), "id") != names.end()) return std::nullopt;
  return names;
}

struct ConflictTarget {
  std::vector<std::string_view> columns;
  std::string_view partial;
};

ConflictTarget conflict_target(std::string_view table, const std::vector<std::string>& columns) {
  if (table == "roles" || table == "tenants" || table == "user_roles" || table == "audit_logs")
    return {{"id"}, ""};
  if (table == "stock_snapshots") return {{"tenant_id", "product_id", "location_id"}, ""};
  if (table == "report_definitions") return {{"tenant_id", "code"}, " WHERE deleted_at IS NULL"};
  if (table == "product_uom_profile") return {{"tenant_id", "product_id"}, ""};
  if (std::find(columns.begin(), columns.end(), "tenant_id") != columns.end())
    return {{"tenant_id", "id"}, ""};
  return {{"id"}, ""};
}

bool server_owned(std::string_view table) {
  return table == "users" || table == "roles" || table == "tenants" || table == "user_roles" ||
         table == "role_permissions";
}

void park_colliding_number(db::Executor& tx, const PullChangeRow& change, const json& row,
                           const Uuid& tenant_id) {
  const auto column = number_column(change.table);
  if (!column) return;
  const auto number = row.find(std::string(*column));
  if (number == row.end() || !number->is_string()) return;
  if (const auto deleted = row.find("deleted_at"); deleted != row.end() && !deleted->is_null())
    return;
  const std::string col = "\"" + std::string(*column) + "\"";
  const std::string sql = "UPDATE " + quote_ident(change.table) + " SET " + col + " = " + col +
                          " || '~' || substr(id, -12), version = MAX(version - 1, 0) "
                          "WHERE tenant_id = $1 AND " +
                          col + " = $2 AND id <> $3 AND deleted_at IS NULL";
  std::uint64_t parked = 0;
  try {
    parked =
        tx.execute(sql, {db::Value::text(tenant_id.to_string()),
                         db::Value::text(number->get<std::string>()), db::Value::text(change.id)});
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to park colliding " + change.table +
                              " number: " + db_text(e));
  }
  if (parked > 0) {
    lg::write(lg::Level::warn, kApplyLogTarget,
              "sync apply: parked stale local row holding a server-assigned document number",
              {{"table", change.table},
               {"number", number->get<std::string>()},
               {"pulled_id", change.id},
               {"parked", std::to_string(parked)}});
  }
}

// Soft-deletes a live local row of another id that holds the pulled row's
// natural key and has nothing left to push; the number of rows changed.
std::uint64_t park_natural_key_holder(db::Executor& tx, const PullChangeRow& change,
                                      const json& row, const std::vector<std::string>& keys,
                                      const Uuid& tenant_id) {
  const std::string table = quote_ident(change.table);
  std::string condition;
  db::Values values;
  for (const auto& k : keys) {
    if (!condition.empty()) condition += " AND ";
    condition += "\"" + k + "\" = $" + std::to_string(values.size() + 1);
    values.push_back(bind_json_value(row.at(k)));
  }
  const std::size_t n = values.size();
  const std::string sql =
      "UPDATE " + table + " SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE " +
      condition + " AND tenant_id = $" + std::to_string(n + 1) + " AND id <> $" +
      std::to_string(n + 2) +
      " AND deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.tenant_id = " +
      table + ".tenant_id AND o.table_name = $" + std::to_string(n + 3) +
      " AND o.record_id = " + table + ".id)";
  values.push_back(db::Value::text(tenant_id.to_string()));
  values.push_back(db::Value::text(change.id));
  values.push_back(db::Value::text(change.table));
  try {
    return tx.execute(sql, values);
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to park stale " + change.table +
                              " natural-key holder: " + db_text(e));
  }
}

[[noreturn]] void upsert_failed(const PullChangeRow& change, const db::Error& e) {
  if (e.from_engine() && e.message().find("has no column named") != std::string::npos) {
    update_required().store(true);
    throw ErrorKind::internal("app update required: the server sent " + change.table +
                              " data this app version cannot store (" + db_text(e) +
                              "). Install the latest Ferrovane update to resume sync.");
  }
  throw ErrorKind::internal("failed to apply upsert for " + change.table + ": " + db_text(e));
}

std::vector<const PullChangeRow*> work_order(const std::vector<PullChangeRow>& changes) {
  std::vector<const PullChangeRow*> order;
  order.reserve(changes.size());
  for (const auto& c : changes) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const PullChangeRow* a, const PullChangeRow* b) {
    const auto ra = table_rank(a->table).value_or(SIZE_MAX);
    const auto rb = table_rank(b->table).value_or(SIZE_MAX);
    if (ra != rb) return ra < rb;
    return a->version < b->version;
  });
  return order;
}

void verify_foreign_keys(db::Executor& conn, const std::vector<const PullChangeRow*>& order) {
  std::set<std::string> tables;
  for (const auto* c : order) tables.insert(c->table);
  for (auto& t : integrity_drift_tables()) tables.insert(std::move(t));
  for (const auto& table : tables) {
    if (!is_sync_table(table)) continue;
    std::vector<db::Row> rows;
    try {
      rows = conn.fetch_all("PRAGMA foreign_key_check(" + table + ")");
    } catch (const std::exception& e) {
      lg::write(lg::Level::warn, kApplyLogTarget, "pull apply: foreign_key_check failed",
                {{"table", table}, {"error", e.what()}});
      continue;
    }
    if (!rows.empty()) {
      record_integrity_drift(table, rows.size());
      std::string parent;
      try {
        parent = rows.front().cell(2).text;
      } catch (...) {  // NOLINT(bugprone-empty-catch): an unreadable parent name stays empty
      }
      lg::write(lg::Level::warn, kApplyLogTarget,
                "pull apply: rows reference a missing parent (FK off during apply)",
                {{"table", table},
                 {"parent_table", parent},
                 {"orphan_rows", std::to_string(rows.size())}});
    } else if (clear_integrity_drift(table)) {
      lg::write(lg::Level::info, kApplyLogTarget, "pull apply: integrity drift cleared",
                {{"table", table}});
    }
  }
}

}  // namespace

void record_integrity_drift(const std::string& table, std::uint64_t orphans) {
  std::lock_guard lock(registry().mutex);
  registry().tables[table] = orphans;
}

bool clear_integrity_drift(const std::string& table) {
  std::lock_guard lock(registry().mutex);
  return registry().tables.erase(table) > 0;
}

std::vector<std::string> integrity_drift_tables() {
  std::lock_guard lock(registry().mutex);
  std::vector<std::string> out;
  for (const auto& [t, n] : registry().tables) out.push_back(t);
  return out;
}

std::map<std::string, std::uint64_t> integrity_drift_snapshot() {
  std::lock_guard lock(registry().mutex);
  return registry().tables;
}

std::atomic<bool>& update_required() noexcept {
  static std::atomic<bool> flag{false};
  return flag;
}

void materialize_upsert(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id,
                        bool force_overwrite) {
  if (!change.data || change.data->is_null())
    throw ErrorKind::validation("upsert missing data payload");
  const json& row = *change.data;
  if (!row.is_object()) throw ErrorKind::validation("upsert data must be a JSON object");
  check_pulled_row_tenant(tenant_id, row);
  if (change.table == "sales_returns" || change.table == "purchase_returns" ||
      change.table == "damage_cases") {
    const auto status = row.find("status");
    lg::write(
        lg::Level::info, kApplyLogTarget, "sync apply: upserting returns/damage header",
        {{"table", change.table},
         {"record_id", change.id},
         {"version", std::to_string(change.version)},
         {"applied_status", status != row.end() && status->is_string() ? status->get<std::string>()
                                                                       : std::string("<none>")}});
  }
  if (row.empty()) throw ErrorKind::validation("upsert payload has no columns");
  const std::vector<std::string> columns = column_list(row);

  const std::string table = quote_ident(change.table);
  std::string column_text;
  for (const auto& c : columns) {
    if (!column_text.empty()) column_text += ", ";
    column_text += quote_ident(c);
  }
  park_colliding_number(tx, change, row, tenant_id);

  const ConflictTarget target = conflict_target(change.table, columns);
  std::string target_text;
  for (const auto c : target.columns) {
    if (!target_text.empty()) target_text += ", ";
    target_text += "\"" + std::string(c) + "\"";
  }
  std::string updates;
  for (const auto& c : columns) {
    if (c == "id" || c == "tenant_id" ||
        std::find(target.columns.begin(), target.columns.end(), c) != target.columns.end())
      continue;
    if (!updates.empty()) updates += ", ";
    updates += quote_ident(c) + " = EXCLUDED." + quote_ident(c);
  }
  std::string sql;
  if (updates.empty()) {
    sql = "INSERT OR IGNORE INTO " + table + " (" + column_text + ") VALUES (" +
          placeholders(columns.size()) + ")";
  } else {
    std::string version_clause;
    if (!server_owned(change.table) && !force_overwrite &&
        std::find(columns.begin(), columns.end(), "version") != columns.end()) {
      version_clause = " WHERE EXCLUDED.\"version\" > " + table + ".\"version\"";
    }
    sql = "INSERT INTO " + table + " (" + column_text + ") VALUES (" +
          placeholders(columns.size()) + ") ON CONFLICT (" + target_text + ")" +
          std::string(target.partial) + " DO UPDATE SET " + updates + version_clause;
  }

  try {
    tx.execute(sql, bind_row_values(columns, row));
    return;
  } catch (const db::Error& e) {
    const auto keys = unique_violation_columns(e);
    const bool keyed = keys && row.contains("deleted_at") &&
                       std::all_of(keys->begin(), keys->end(), [&](const std::string& k) {
                         const auto it = row.find(k);
                         return it != row.end() && !it->is_null();
                       });
    if (!keyed) upsert_failed(change, e);
    const std::uint64_t parked = park_natural_key_holder(tx, change, row, *keys, tenant_id);
    if (parked == 0) upsert_failed(change, e);
    std::string joined;
    for (const auto& k : *keys) joined += (joined.empty() ? "" : ",") + k;
    lg::write(lg::Level::warn, kApplyLogTarget,
              "sync apply: soft-deleted stale local row holding a pulled row's natural key",
              {{"table", change.table},
               {"columns", joined},
               {"pulled_id", change.id},
               {"parked", std::to_string(parked)}});
  }
  try {
    tx.execute(sql, bind_row_values(columns, row));
  } catch (const db::Error& e) {
    upsert_failed(change, e);
  }
}

void materialize_delete(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  if (!change.data || change.data->is_null())
    throw ErrorKind::validation("delete missing data payload");
  const json& data = *change.data;
  if (data.is_object() && data.contains("tenant_id")) {
    check_pulled_row_tenant(tenant_id, data);
    const std::vector<std::string> columns = column_list(data);
    std::string column_text;
    for (const auto& c : columns) {
      if (!column_text.empty()) column_text += ", ";
      column_text += quote_ident(c);
    }
    // A row this device never had is created from the payload; a present
    // row, or one the schema refuses, is skipped by the database.
    const std::string sql = "INSERT OR IGNORE INTO " + quote_ident(change.table) + " (" +
                            column_text + ") VALUES (" + placeholders(columns.size()) + ")";
    try {
      tx.execute(sql, bind_row_values(columns, data));
    } catch (const db::Error& e) {
      throw ErrorKind::internal("failed to materialize delete for " + change.table + ": " +
                                db_text(e));
    }
  }
  const auto deleted_at =
      data.is_object() ? data.find("deleted_at") : json::const_iterator(data.end());
  if (!data.is_object() || deleted_at == data.end() || !deleted_at->is_string())
    throw ErrorKind::validation("delete payload missing deleted_at");
  const std::string sql = "UPDATE " + quote_ident(change.table) +
                          " SET deleted_at = $1, version = MAX(version, $2) WHERE tenant_id = $3 "
                          "AND " +
                          std::string(sync_key_column(change.table)) + " = $4";
  try {
    tx.execute(sql,
               {db::Value::text(deleted_at->get<std::string>()), db::Value::i64(change.version),
                db::Value::text(tenant_id.to_string()), db::Value::text(change.id)});
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to apply delete for " + change.table + ": " + db_text(e));
  }
}

void apply_pull_change(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  lg::write(lg::Level::trace, kApplyLogTarget, "apply pull change",
            {{"table", change.table},
             {"version", std::to_string(change.version)},
             {"action", change.action},
             {"record_id", change.id}});
  if (!is_sync_table(change.table))
    throw ErrorKind::validation("unsafe sync table name: " + change.table);
  if (change.action == "upsert") return materialize_upsert(tx, change, tenant_id, false);
  if (change.action == "delete") return materialize_delete(tx, change, tenant_id);
  throw ErrorKind::validation("unknown pull action: " + change.action);
}

bool apply_pull_changes(db::Pool& pool, const Uuid& tenant_id,
                        const std::vector<PullChangeRow>& changes,
                        std::optional<std::int64_t> expected_version,
                        const std::function<void(db::Executor&, bool)>& in_transaction) {
  if (changes.empty() && !in_transaction) return true;
  const auto order = work_order(changes);

  std::optional<db::PooledConnection> conn;
  try {
    conn.emplace(pool.acquire());
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("pull apply acquire failed: ") + e.what());
  }
  try {
    conn->execute("PRAGMA foreign_keys = OFF");
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("pull apply disable FK failed: ") + e.what());
  }

  std::optional<ErrorKind> failure;
  bool applied = false;
  {
    std::optional<db::Transaction> tx;
    try {
      tx.emplace(static_cast<db::Connection&>(*conn), db::TransactionMode::Immediate);
    } catch (const std::exception& e) {
      failure = ErrorKind::internal(std::string("pull apply tx begin failed: ") + e.what());
    }
    if (tx) {
      try {
        bool skip = false;
        if (expected_version && changes.size() == 1) {
          const PullChangeRow& only = changes.front();
          if (!is_sync_table(only.table))
            throw ErrorKind::validation("unsafe sync table name: " + only.table);
          std::optional<db::Row> held;
          try {
            held = tx->fetch_optional(
                "SELECT version FROM " + quote_ident(only.table) + " WHERE tenant_id = $1 AND " +
                    std::string(sync_key_column(only.table)) + " = $2",
                {db::Value::text(tenant_id.to_string()), db::Value::text(only.id)});
          } catch (const db::Error& e) {
            throw ErrorKind::internal(std::string("reconcile version read failed: ") + e.what());
          }
          if (held && held->cell(0).integer != *expected_version) skip = true;
        }
        if (!skip) {
          for (const auto* c : order) apply_pull_change(*tx, *c, tenant_id);
        }
        if (in_transaction) in_transaction(*tx, !skip);
        if (!skip || in_transaction) {
          try {
            tx->commit();
          } catch (const std::exception& e) {
            throw ErrorKind::internal(std::string("pull apply tx commit failed: ") + e.what());
          }
        } else {
          tx->rollback();
        }
        applied = !skip;
      } catch (const ErrorKind& e) {
        failure = e;
      } catch (const std::exception& e) {
        failure = ErrorKind::internal(e.what());
      }
    }
  }  // an uncommitted transaction rolls back here

  if (!failure) verify_foreign_keys(*conn, order);
  try {
    conn->execute("PRAGMA foreign_keys = ON");
  } catch (const std::exception& e) {
    lg::write(lg::Level::error, kApplyLogTarget,
              "pull apply: failed to restore foreign_keys pragma", {{"error", e.what()}});
    conn->discard();
  }
  conn.reset();
  if (failure) throw *failure;
  return applied;
}

std::vector<PullChangeRow> skip_locally_pending_rows(
    const std::vector<PullChangeRow>& page,
    const std::set<std::pair<std::string, std::string>>& pending) {
  std::vector<PullChangeRow> kept;
  kept.reserve(page.size());
  for (const auto& row : page) {
    if (pending.contains({row.table, row.id})) {
      lg::write(
          lg::Level::info, kApplyLogTarget,
          "sync apply: skipping pulled row \u2014 local unsynced change pending",
          {{"table", row.table}, {"record_id", row.id}, {"version", std::to_string(row.version)}});
      continue;
    }
    kept.push_back(row);
  }
  return kept;
}

}  // namespace ferrovane::desktop::sync::apply
