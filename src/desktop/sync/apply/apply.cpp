#include "desktop/sync/apply/apply.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/reconcile/snapshot_recompute.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "desktop/sync/tables.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/foreign_keys.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/totalled_lines.hpp"

namespace ferrovane::desktop::sync::apply {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace so = persistence::local::sync_outbox;
using domain::errors::ErrorKind;
using domain::shared::Decimal;
using domain::shared::Uuid;
using nlohmann::json;

namespace {

// The drift of each open database, keyed by its pool. An entry whose pool is
// gone or closed is stale: a pool opened later (another workspace, or a
// restored one, even at the same address) starts with no drift, and stale
// entries are dropped as drift is recorded.
struct DriftRegistry {
  struct Held {
    std::weak_ptr<const db::Pool> owner;
    std::map<std::string, std::uint64_t> tables;
  };
  std::mutex mutex;
  std::map<const db::Pool*, Held> pools;

  static bool stale(const Held& held) {
    const auto owner = held.owner.lock();
    return owner == nullptr || owner->is_closed();
  }
  // The live entry of `pool`, or nullptr; the caller holds the mutex.
  Held* find_locked(const db::Pool& pool) {
    const auto it = pools.find(&pool);
    if (it == pools.end()) return nullptr;
    if (stale(it->second)) {
      pools.erase(it);
      return nullptr;
    }
    return &it->second;
  }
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
  // The device's ledger entries have no (tenant_id, id) index of their own:
  // their id is the key (see the ledger key migration).
  if (table == "roles" || table == "tenants" || table == "user_roles" || table == "audit_logs" ||
      table == "investment_ledger_entries")
    return {{"id"}, ""};
  if (table == "stock_snapshots") return {{"tenant_id", "product_id", "location_id"}, ""};
  if (table == "report_definitions") return {{"tenant_id", "code"}, " WHERE deleted_at IS NULL"};
  if (table == "product_uom_profile") return {{"tenant_id", "product_id"}, ""};
  if (std::find(columns.begin(), columns.end(), "tenant_id") != columns.end())
    return {{"tenant_id", "id"}, ""};
  return {{"id"}, ""};
}

// The server's own tables, which this device only pulls.
bool server_owned(std::string_view table) {
  return persistence::local::sync_outbox::is_pull_only_table(table);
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

// The local rows of another id that hold the pulled row's natural key, live
// or deleted: a unique index without a condition counts deleted rows too (a
// customer deleted before its first sync still holds its code).
std::vector<std::string> natural_key_holders(db::Executor& tx, const PullChangeRow& change,
                                             const json& row, const std::vector<std::string>& keys,
                                             const Uuid& tenant_id) {
  std::string condition;
  db::Values values;
  for (const auto& k : keys) {
    if (!condition.empty()) condition += " AND ";
    condition += "\"" + k + "\" = $" + std::to_string(values.size() + 1);
    values.push_back(bind_json_value(row.at(k)));
  }
  const std::size_t n = values.size();
  values.push_back(db::Value::text(tenant_id.to_string()));
  values.push_back(db::Value::text(change.id));
  std::vector<std::string> ids;
  try {
    for (const auto& r : tx.fetch_all("SELECT id FROM " + quote_ident(change.table) + " WHERE " +
                                          condition + " AND tenant_id = $" + std::to_string(n + 1) +
                                          " AND id <> $" + std::to_string(n + 2),
                                      values))
      ids.push_back(r.text("id"));
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to find " + change.table +
                              " natural-key holders: " + db_text(e));
  }
  return ids;
}

bool has_outbox_row(db::Executor& tx, const std::string& table, const std::string& id,
                    const Uuid& tenant_id) {
  return tx
      .fetch_optional(
          "SELECT 1 FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND record_id = $3",
          {db::Value::text(tenant_id.to_string()), db::Value::text(table), db::Value::text(id)})
      .has_value();
}

// The local record that holds a natural key the server gave to another
// record loses: the server accepted the other first. Its queued change
// becomes a failed queue entry "SYNC_DUPLICATE_KEY" that names the clash,
// and the record lets go of the key so that the pulled row can be stored: a
// single text key (SKU, slug, code) is renamed with the record's id suffix,
// a composite key (a price rule) is set aside (soft-deleted here only). A
// retry pushes what the record then holds; a discard gives it up.
void yield_natural_key(db::Executor& tx, const PullChangeRow& change, const json& row,
                       const std::vector<std::string>& keys, const Uuid& tenant_id,
                       const std::string& holder) {
  std::vector<std::string> own;  // the key columns besides the tenant
  for (const auto& k : keys)
    if (k != "tenant_id") own.push_back(k);
  std::string shown;
  for (const auto& k : own) {
    if (!shown.empty()) shown += ", ";
    const json& v = row.at(k);
    shown += k + " " + (v.is_string() ? "\"" + v.get<std::string>() + "\"" : v.dump());
  }
  const std::string table = quote_ident(change.table);
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  std::string outcome;
  try {
    if (own.size() == 1 && row.at(own.front()).is_string()) {
      const std::string value = row.at(own.front()).get<std::string>();
      const std::string renamed =
          value + "~" + (holder.size() > 12 ? holder.substr(holder.size() - 12) : holder);
      tx.execute("UPDATE " + table + " SET " + quote_ident(own.front()) +
                     " = $1 WHERE tenant_id = $2 AND id = $3",
                 {db::Value::text(renamed), tenant, db::Value::text(holder)});
      outcome = "this record was renamed to \"" + renamed + "\"";
    } else {
      tx.execute("UPDATE " + table +
                     " SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE tenant_id = $1 "
                     "AND id = $2",
                 {tenant, db::Value::text(holder)});
      outcome = "this record was set aside";
    }
    tx.execute(
        "UPDATE sync_outbox SET status = 'failed', last_error_code = 'SYNC_DUPLICATE_KEY', "
        "last_error_message = $1, next_attempt_at = NULL, updated_at = "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE tenant_id = $2 AND table_name = $3 AND "
        "record_id = $4",
        {db::Value::text("Another device saved " + change.table + " with the same " + shown +
                         " first; " + outcome + ". Change it and retry, or discard it."),
         tenant, db::Value::text(change.table), db::Value::text(holder)});
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to set aside local " + change.table +
                              " natural-key holder: " + db_text(e));
  }
  lg::write(
      lg::Level::warn, kApplyLogTarget,
      "sync apply: local record lost its natural key to a pulled row",
      {{"table", change.table}, {"pulled_id", change.id}, {"holder_id", holder}, {"key", shown}});
}

// A deleted local record that holds the pulled row's key lets go of it: a
// single text key (a code, a SKU) is renamed with the record's id suffix,
// its queue entry (if any) left as it is, for a deleted record has nothing
// of the key to send. A composite key (an employee's day) cannot be renamed:
// the deleted record, when no local row names it, is removed, as a device
// that marks a day again revives the one record of that day instead of
// keeping two; one that rows still name is left to the index. Whether the
// holder was a deleted one.
bool release_deleted_holder(db::Executor& tx, const PullChangeRow& change, const json& row,
                            const std::vector<std::string>& keys, const Uuid& tenant_id,
                            const std::string& holder, std::uint64_t& moved) {
  const std::string table = quote_ident(change.table);
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  try {
    const auto state = tx.fetch_optional("SELECT deleted_at IS NOT NULL AS deleted FROM " + table +
                                             " WHERE tenant_id = $1 AND id = $2",
                                         {tenant, db::Value::text(holder)});
    if (!state || state->i64("deleted") != 1) return false;
    std::vector<std::string> own;
    for (const auto& k : keys)
      if (k != "tenant_id") own.push_back(k);
    if (own.size() != 1 || !row.at(own.front()).is_string()) {
      for (const auto& child : so::children_of(tx, change.table))
        if (tx.fetch_optional("SELECT 1 AS n FROM " + quote_ident(child.table) + " WHERE " +
                                  quote_ident(child.column) + " = $1 LIMIT 1",
                              {db::Value::text(holder)}))
          return true;
      tx.execute("DELETE FROM " + table + " WHERE tenant_id = $1 AND id = $2",
                 {tenant, db::Value::text(holder)});
      ++moved;
      lg::write(lg::Level::warn, kApplyLogTarget,
                "sync apply: deleted local record gave way to a pulled row's key",
                {{"table", change.table}, {"pulled_id", change.id}, {"holder_id", holder}});
      return true;
    }
    const std::string renamed = row.at(own.front()).get<std::string>() + "~" +
                                (holder.size() > 12 ? holder.substr(holder.size() - 12) : holder);
    tx.execute("UPDATE " + table + " SET " + quote_ident(own.front()) +
                   " = $1 WHERE tenant_id = $2 AND id = $3",
               {db::Value::text(renamed), tenant, db::Value::text(holder)});
    ++moved;
    lg::write(lg::Level::warn, kApplyLogTarget,
              "sync apply: deleted local record let go of a pulled row's natural key",
              {{"table", change.table},
               {"pulled_id", change.id},
               {"holder_id", holder},
               {"renamed", renamed}});
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to rename deleted " + change.table +
                              " natural-key holder: " + db_text(e));
  }
  return true;
}

// Makes room for the pulled row's natural key: a holder with a local change
// waiting yields it (a visible conflict entry), a holder with nothing to push
// is a stale copy and is soft-deleted (its newer state, if any, follows in
// the pull). The number of holders moved.
std::uint64_t free_natural_key(db::Executor& tx, const PullChangeRow& change, const json& row,
                               const std::vector<std::string>& keys, const Uuid& tenant_id,
                               const std::vector<std::string>& holders) {
  std::uint64_t moved = 0;
  for (const auto& holder : holders) {
    if (release_deleted_holder(tx, change, row, keys, tenant_id, holder, moved)) continue;
    if (has_outbox_row(tx, change.table, holder, tenant_id)) {
      yield_natural_key(tx, change, row, keys, tenant_id, holder);
    } else {
      try {
        tx.execute("UPDATE " + quote_ident(change.table) +
                       " SET deleted_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE tenant_id = "
                       "$1 AND id = $2",
                   {db::Value::text(tenant_id.to_string()), db::Value::text(holder)});
      } catch (const db::Error& e) {
        throw ErrorKind::internal("failed to park stale " + change.table +
                                  " natural-key holder: " + db_text(e));
      }
    }
    ++moved;
  }
  return moved;
}

// A unique key of a table (besides its id) that holds a decimal column. A
// decimal key compares by value ("10" and "10.0000" are one minimum
// quantity), while SQLite's index compares the stored texts, so its clashes
// are looked for before the write instead of waiting for the index.
struct DecimalKey {
  std::vector<std::string> columns;
  std::vector<bool> decimal;  // per column: compared by value
  bool partial = false;       // the index counts live rows only
};

const std::vector<DecimalKey>& decimal_keys_of(db::Executor& tx, const std::string& table) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<DecimalKey>, std::less<>> cache;
  std::lock_guard lock(mutex);
  if (const auto it = cache.find(table); it != cache.end()) return it->second;
  std::vector<DecimalKey> keys;
  for (const auto& index : tx.fetch_all("PRAGMA index_list(" + quote_ident(table) + ")")) {
    if (index.cell(2).integer != 1) continue;  // not unique
    DecimalKey key;
    key.partial = index.cell(4).integer == 1;
    bool any_decimal = false;
    for (const auto& column :
         tx.fetch_all("PRAGMA index_info(" + quote_ident(index.cell(1).text) + ")")) {
      const std::string name = column.cell(2).text;
      const auto* rule = persistence::schema::find_server_column(table, name);
      const bool decimal =
          rule != nullptr && rule->kind == persistence::schema::ColumnKind::Numeric;
      any_decimal = any_decimal || decimal;
      key.columns.push_back(name);
      key.decimal.push_back(decimal);
    }
    if (any_decimal) keys.push_back(std::move(key));
  }
  return cache.emplace(table, std::move(keys)).first->second;
}

// The local rows of another id that hold one of the pulled row's decimal
// keys by value: the other columns are matched by the database, the decimal
// ones here.
std::vector<std::string> decimal_key_holders(db::Executor& tx, const PullChangeRow& change,
                                             const json& row, const Uuid& tenant_id,
                                             std::vector<std::string>& key_columns) {
  const bool live = [&] {
    const auto it = row.find("deleted_at");
    return it == row.end() || it->is_null();
  }();
  std::vector<std::string> ids;
  try {
    for (const auto& key : decimal_keys_of(tx, change.table)) {
      if (key.partial && !live) continue;
      std::string condition;
      db::Values values{db::Value::text(tenant_id.to_string()), db::Value::text(change.id)};
      std::vector<std::pair<std::string, domain::shared::Decimal>> by_value;
      bool complete = true;
      for (std::size_t i = 0; i < key.columns.size() && complete; ++i) {
        const std::string& column = key.columns[i];
        if (column == "tenant_id") continue;
        const auto it = row.find(column);
        if (it == row.end() || it->is_null()) {
          complete = false;
        } else if (key.decimal[i]) {
          const auto value = domain::shared::Decimal::from_json(*it);
          if (!value) {
            complete = false;
          } else {
            by_value.emplace_back(column, value.value());
          }
        } else {
          condition += " AND " + quote_ident(column) + " = $" + std::to_string(values.size() + 1);
          values.push_back(bind_json_value(*it));
        }
      }
      if (!complete) continue;
      std::string select = "SELECT id";
      for (const auto& [column, value] : by_value) select += ", " + quote_ident(column);
      for (const auto& r : tx.fetch_all(select + " FROM " + quote_ident(change.table) +
                                            " WHERE tenant_id = $1 AND id <> $2" + condition +
                                            (key.partial ? " AND deleted_at IS NULL" : ""),
                                        values)) {
        bool same = true;
        for (std::size_t i = 0; i < by_value.size() && same; ++i) {
          const auto held = domain::shared::Decimal::parse_text(r.cell(1 + i).text);
          same = held && held.value() == by_value[i].second;
        }
        const std::string id = r.text("id");
        if (same && std::find(ids.begin(), ids.end(), id) == ids.end()) {
          ids.push_back(id);
          key_columns = key.columns;
        }
      }
    }
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to find " + change.table +
                              " natural-key holders: " + db_text(e));
  }
  return ids;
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

// The orphans of a table by a whole-table check; logged when there are any.
std::uint64_t count_orphans(db::Executor& conn, const std::string& table) {
  std::vector<db::Row> rows;
  try {
    rows = conn.fetch_all("PRAGMA foreign_key_check(" + quote_ident(table) + ")");
  } catch (const std::exception& e) {
    lg::write(lg::Level::warn, kApplyLogTarget, "pull apply: foreign_key_check failed",
              {{"table", table}, {"error", e.what()}});
    return 0;
  }
  if (!rows.empty()) {
    std::string parent;
    try {
      parent = rows.front().cell(2).text;
    } catch (...) {  // NOLINT(bugprone-empty-catch): an unreadable parent name stays empty
    }
    lg::write(
        lg::Level::warn, kApplyLogTarget,
        "pull apply: rows reference a missing parent (FK off during apply)",
        {{"table", table}, {"parent_table", parent}, {"orphan_rows", std::to_string(rows.size())}});
  }
  return rows.size();
}

// Whether a written row refers to a parent row that is not here.
bool refers_to_missing_parent(db::Executor& conn, const PullChangeRow& change) {
  if (!change.data || !change.data->is_object()) return false;
  for (const auto& key : so::foreign_keys_of(conn, change.table)) {
    const auto it = change.data->find(key.column);
    if (it == change.data->end() || it->is_null()) continue;
    if (!is_sync_table(key.parent_table) && key.parent_table != "document_sequences") continue;
    const auto found =
        conn.fetch_optional("SELECT 1 FROM " + quote_ident(key.parent_table) + " WHERE " +
                                quote_ident(key.parent_column) + " = $1 LIMIT 1",
                            {bind_json_value(*it)});
    if (!found) return true;
  }
  return false;
}

// The integrity check after a write with foreign keys off, at the cost of the
// written rows: each written row's parents are looked up by key. A table
// only gets the whole-table check when one of its written rows lacks a
// parent (to count its orphans), or when it is listed with orphans already
// and this write touched it or one of its parents (which may have mended it).
void verify_foreign_keys(const db::Pool& pool, db::Executor& conn,
                         const std::vector<const PullChangeRow*>& written) {
  std::set<std::string> touched;
  std::set<std::string> suspects;
  try {
    for (const auto* c : written) {
      if (!is_sync_table(c->table)) continue;
      touched.insert(c->table);
      if (!suspects.contains(c->table) && refers_to_missing_parent(conn, *c))
        suspects.insert(c->table);
    }
    for (const auto& table : integrity_drift_tables(pool)) {
      bool related = touched.contains(table);
      for (const auto& key : so::foreign_keys_of(conn, table))
        related = related || touched.contains(key.parent_table);
      if (related) suspects.insert(table);
    }
  } catch (const std::exception& e) {
    lg::write(lg::Level::warn, kApplyLogTarget, "pull apply: foreign key lookup failed",
              {{"error", e.what()}});
    return;
  }
  for (const auto& table : suspects) {
    if (!is_sync_table(table)) continue;
    const std::uint64_t orphans = count_orphans(conn, table);
    if (orphans > 0) {
      record_integrity_drift(pool, table, orphans);
    } else if (clear_integrity_drift(pool, table)) {
      lg::write(lg::Level::info, kApplyLogTarget, "pull apply: integrity drift cleared",
                {{"table", table}});
    }
  }
}

// Runs `body` in one IMMEDIATE transaction on a connection of its own with
// foreign keys off; `body` returns the rows it wrote, whose parents are then
// checked. Enforcement is switched on again on every outcome.
void run_fk_off(db::Pool& pool,
                const std::function<std::vector<const PullChangeRow*>(db::Transaction&)>& body) {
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
  std::vector<const PullChangeRow*> written;
  {
    std::optional<db::Transaction> tx;
    try {
      tx.emplace(static_cast<db::Connection&>(*conn), db::TransactionMode::Immediate);
    } catch (const std::exception& e) {
      failure = ErrorKind::internal(std::string("pull apply tx begin failed: ") + e.what());
    }
    if (tx) {
      try {
        written = body(*tx);
        if (tx->active()) {
          try {
            tx->commit();
          } catch (const std::exception& e) {
            throw ErrorKind::internal(std::string("pull apply tx commit failed: ") + e.what());
          }
        }
      } catch (const ErrorKind& e) {
        failure = e;
      } catch (const std::exception& e) {
        failure = ErrorKind::internal(e.what());
      }
    }
  }  // an uncommitted transaction rolls back here

  if (!failure && !written.empty()) verify_foreign_keys(pool, *conn, written);
  try {
    conn->execute("PRAGMA foreign_keys = ON");
  } catch (const std::exception& e) {
    lg::write(lg::Level::error, kApplyLogTarget,
              "pull apply: failed to restore foreign_keys pragma", {{"error", e.what()}});
    conn->discard();
  }
  conn.reset();
  if (failure) throw *failure;
}

// A pulled row that cannot be stored here is parked as a failed queue entry
// "SYNC_PULL_APPLY_FAILED" holding the server's copy: the entry names the
// failure, and its retry (or discard) stores the server's copy once that is
// possible. A later pull of the record tries its newer copy again: stored,
// it takes the entry away; refused, the entry holds that copy and its
// reason. Nothing else of the page waits for it. A row waiting for its
// document's review is parked so too, under kPulledRowWaits, its `message`
// saying what it waits for, on the version this device holds (`base`): a
// change the user makes of it meanwhile, which takes the entry's place,
// meets the server's copy as any change made on that version does.
void park_pulled_row(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id,
                     const ParkIdentity& who, const std::string& message,
                     std::string_view code = kPulledRowParked,
                     std::optional<std::int64_t> base = std::nullopt) {
  json server = change.data && change.data->is_object() ? *change.data : json::object();
  server["version"] = change.version;
  const std::string now = state::sync_now_text();
  tx.execute(
      "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
      "base_version, data_json, status, attempt_count, next_attempt_at, last_error_code, "
      "last_error_message, server_data_json, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, "
      "$6, 'update', $7, NULL, 'failed', 0, NULL, $11, $8, $9, $10, $10) ON "
      "CONFLICT (tenant_id, table_name, record_id) DO UPDATE SET base_version = "
      "excluded.base_version, last_error_code = excluded.last_error_code, last_error_message = "
      "excluded.last_error_message, server_data_json = excluded.server_data_json, updated_at = "
      "excluded.updated_at WHERE sync_outbox.last_error_code IN " +
          pulled_row_codes_sql() + " AND sync_outbox.status = 'failed'",
      {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(tenant_id.to_string()),
       db::Value::text(who.device_id), db::Value::text(who.user_id), db::Value::text(change.table),
       db::Value::text(change.id), db::Value::i64(base.value_or(change.version)),
       db::Value::text(message), db::Value::text(server.dump()), db::Value::text(now),
       db::Value::text(std::string(code))});
  lg::write(lg::Level::warn, kApplyLogTarget,
            code == kPulledRowParked ? "sync apply: parked a pulled row that cannot be stored"
                                     : "sync apply: a pulled row waits for its document's review",
            {{"table", change.table},
             {"record_id", change.id},
             {"version", std::to_string(change.version)},
             {"error", message}});
}

std::string cannot_be_stored(const std::string& error) {
  return "The server's copy of this record could not be saved on this device: " + error;
}

// The records of the tenant whose queue entry is a pulled row parked by an
// earlier pull, or waiting for its document's review.
std::set<std::pair<std::string, std::string>> parked_pull_keys(db::Executor& tx,
                                                               const Uuid& tenant_id) {
  std::set<std::pair<std::string, std::string>> keys;
  for (const auto& r : tx.fetch_all(
           "SELECT table_name, record_id FROM sync_outbox WHERE tenant_id = $1 AND status = "
           "'failed' AND last_error_code IN " +
               pulled_row_codes_sql(),
           {db::Value::text(tenant_id.to_string())}))
    keys.emplace(r.text("table_name"), r.text("record_id"));
  return keys;
}

// What a line or charge adds to its document's total as `live` and
// `figure` say: nothing once it is taken off.
std::optional<Decimal> added_to_total(bool live, const json& figure) {
  if (!live) return Decimal(0);
  if (figure.is_string()) {
    const auto parsed = db::parse_decimal_text(figure.get<std::string>());
    if (!parsed) return std::nullopt;
    return parsed.value();
  }
  if (figure.is_number()) {
    const auto parsed = db::parse_decimal_text(figure.dump());
    if (!parsed) return std::nullopt;
    return parsed.value();
  }
  return figure.is_null() ? std::optional<Decimal>(Decimal(0)) : std::nullopt;
}

// The records (table, id) with a save of their own waiting for the user in
// the review: a failed entry of the record's row that is no pulled row's,
// nor a delete (a document this device deleted holds no total its lines
// must add up to). Read once for a page of pulled rows: none waits on most
// pulls, and then no pulled line costs a look at its document.
using WaitingSaves = std::set<std::pair<std::string, std::string>>;
WaitingSaves saves_waiting_in_review(db::Executor& tx, const Uuid& tenant_id) {
  WaitingSaves saves;
  for (const auto& r : tx.fetch_all(
           "SELECT table_name, record_id FROM sync_outbox WHERE tenant_id = $1 AND status = "
           "'failed' AND action <> 'delete' AND COALESCE(last_error_code, '') NOT IN " +
               pulled_row_codes_sql(),
           {db::Value::text(tenant_id.to_string())}))
    saves.emplace(r.text("table_name"), r.text("record_id"));
  return saves;
}

// The document a pulled line or charge belongs to: as this device holds the
// row, else as the server's copy names it; none for a row of no totalled
// line.
std::optional<std::string> document_of(db::Executor& tx, const std::string& table,
                                       const std::string& id, const json* copy,
                                       const Uuid& tenant_id) {
  const auto* line = persistence::schema::totalled_line_of(table);
  if (line == nullptr) return std::nullopt;
  if (const auto held =
          tx.fetch_optional("SELECT " + quote_ident(line->parent_column) + " AS document FROM " +
                                quote_ident(line->table) + " WHERE tenant_id = $1 AND id = $2",
                            {db::Value::text(tenant_id.to_string()), db::Value::text(id)})) {
    if (const auto document = held->optional_text("document"); document && !document->empty())
      return document;
  }
  if (copy != nullptr && copy->is_object()) {
    const auto it = copy->find(std::string(line->parent_column));
    if (it != copy->end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

// Why a pulled line or charge waits for its document's review
// (kPulledRowWaits), and the version of it this device holds (none when it
// holds none): its document's save waits there, and the row would change
// what it adds to that document's total as this device holds it. None when
// it is no such row, its document waits for nothing, or what it adds stays
// as it is.
struct Waits {
  std::string message;
  std::optional<std::int64_t> held_version;
};
std::optional<Waits> waits_for_its_document(db::Executor& tx, const PullChangeRow& change,
                                            const Uuid& tenant_id, const WaitingSaves& waiting) {
  if (waiting.empty()) return std::nullopt;
  const auto* line = persistence::schema::totalled_line_of(change.table);
  if (line == nullptr) return std::nullopt;
  const json* copy = change.data && change.data->is_object() ? &*change.data : nullptr;
  const auto document = document_of(tx, change.table, change.id, copy, tenant_id);
  if (!document || !waiting.contains({std::string(line->parent_table), *document}))
    return std::nullopt;
  const std::string figure(line->figure);
  std::optional<Decimal> held = Decimal(0);
  std::optional<std::int64_t> held_version;
  // The line's other columns its document's sums read (its tax rate, which
  // moves the document's tax while its total stays), as this device holds
  // them: none for a row it does not hold live.
  std::string summed;
  for (std::size_t i = 0; i < line->summed.size(); ++i)
    summed += ", CAST(" + quote_ident(std::string(line->summed[i])) + " AS TEXT) AS summed_" +
              std::to_string(i);
  std::optional<std::vector<std::optional<std::string>>> held_summed;
  if (const auto row =
          tx.fetch_optional("SELECT deleted_at IS NULL AS live, CAST(" + quote_ident(figure) +
                                " AS TEXT) AS figure" + summed + ", version FROM " +
                                quote_ident(line->table) + " WHERE tenant_id = $1 AND id = $2",
                            {db::Value::text(tenant_id.to_string()), db::Value::text(change.id)})) {
    const auto text = row->optional_text("figure");
    const bool held_live = row->i64("live") == 1;
    held = added_to_total(held_live, text ? json(*text) : json());
    held_version = row->optional_i64("version");
    if (held_live) {
      held_summed.emplace();
      for (std::size_t i = 0; i < line->summed.size(); ++i)
        held_summed->push_back(row->optional_text("summed_" + std::to_string(i)));
    }
  }
  bool live = change.action == "upsert";
  json pulled;
  if (live && copy != nullptr) {
    const auto deleted = copy->find("deleted_at");
    live = deleted == copy->end() || !deleted->is_string();
    if (const auto it = copy->find(figure); it != copy->end()) pulled = *it;
  }
  const auto pulled_adds = added_to_total(live, pulled);
  // A column either row holds no figure of reads as none.
  const auto same_summed = [&] {
    if (!held_summed || !live || copy == nullptr) return true;
    for (std::size_t i = 0; i < line->summed.size(); ++i) {
      const auto it = copy->find(std::string(line->summed[i]));
      const json mine = (*held_summed)[i] ? json(*(*held_summed)[i]) : json();
      const json theirs = it == copy->end() ? json() : *it;
      if (mine.is_null() != theirs.is_null()) return false;
      if (mine.is_null()) continue;
      const auto a = added_to_total(true, mine);
      const auto b = added_to_total(true, theirs);
      if (!a || !b || *a != *b) return false;
    }
    return true;
  };
  if (held && pulled_adds && *held == *pulled_adds && same_summed()) return std::nullopt;
  std::string name(line->parent_table);
  std::replace(name.begin(), name.end(), '_', ' ');
  if (name.ends_with('s')) name.pop_back();
  return Waits{"Another device changed this " + std::string(line->charge ? "charge" : "line") +
                   " while the change of its " + name +
                   " on this device waits in the review: the server's copy is stored once that "
                   "change is kept or discarded, or now by a retry of this entry",
               held_version};
}

void unpark_pulled_row(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  tx.execute(
      "DELETE FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND record_id = $3 AND "
      "status = 'failed' AND last_error_code IN " +
          pulled_row_codes_sql(),
      {db::Value::text(tenant_id.to_string()), db::Value::text(change.table),
       db::Value::text(change.id)});
  lg::write(lg::Level::info, kApplyLogTarget, "sync apply: a parked pulled row is stored now",
            {{"table", change.table},
             {"record_id", change.id},
             {"version", std::to_string(change.version)}});
}

}  // namespace

void record_integrity_drift(const db::Pool& pool, const std::string& table, std::uint64_t orphans) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.pools, [](const auto& entry) { return DriftRegistry::stale(entry.second); });
  auto* held = r.find_locked(pool);
  if (held == nullptr) {
    held = &r.pools[&pool];
    held->owner = pool.weak_from_this();
  }
  held->tables[table] = orphans;
}

bool clear_integrity_drift(const db::Pool& pool, const std::string& table) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto* held = r.find_locked(pool);
  return held != nullptr && held->tables.erase(table) > 0;
}

std::vector<std::string> integrity_drift_tables(const db::Pool& pool) {
  std::vector<std::string> out;
  for (const auto& [t, n] : integrity_drift_snapshot(pool)) out.push_back(t);
  return out;
}

std::map<std::string, std::uint64_t> integrity_drift_snapshot(const db::Pool& pool) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto* held = r.find_locked(pool);
  if (held == nullptr) return {};
  return held->tables;
}

std::atomic<bool>& update_required() noexcept {
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

// The decimal columns of a table as this device stores them: the server's
// scale, and whether the local column converts a text to a number (its
// declared type gives it numeric affinity: DECIMAL, NUMERIC, REAL...), when
// it holds at most 15 significant digits exactly.
struct LocalDecimal {
  std::string column;
  std::uint32_t scale = 0;
  bool as_number = false;
};

bool numeric_affinity(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
  if (has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.empty()) return false;
  return true;  // INT, REAL, FLOA, DOUB and every other name
}

const std::vector<LocalDecimal>& local_decimals_of(db::Executor& tx, const std::string& table) {
  static std::mutex mutex;
  static std::map<std::string, std::vector<LocalDecimal>, std::less<>> cache;
  std::lock_guard lock(mutex);
  if (const auto it = cache.find(table); it != cache.end()) return it->second;
  std::vector<LocalDecimal> out;
  for (const auto& column : tx.fetch_all("PRAGMA table_info(" + quote_ident(table) + ")")) {
    const std::string name = column.text("name");
    const auto* rule = persistence::schema::find_server_column(table, name);
    if (rule == nullptr || rule->kind != persistence::schema::ColumnKind::Numeric) continue;
    out.push_back({name, rule->scale, numeric_affinity(column.optional_text("type").value_or(""))});
  }
  return cache.emplace(table, std::move(out)).first->second;
}

// The significant digits of a decimal's plain text (no leading zeros, no
// trailing zeros of its fraction).
std::size_t significant_digits(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits += c;
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  auto last = digits.find_last_not_of('0');
  if (text.find('.') == std::string_view::npos) last = digits.size() - 1;
  return last - first + 1;
}

// The pulled row with every decimal as the server's exact text at the
// column's scale ("1000" or 1000 is "1000.0000"), the form the device's own
// writes give a decimal, so that money from other devices is the same text
// to the last place. A column that stores numbers here rounds a decimal of
// more than 15 significant digits: such a row is refused (and parked), never
// kept altered.
json with_exact_decimals(db::Executor& tx, const PullChangeRow& change, const json& row) {
  json out = row;
  for (const auto& d : local_decimals_of(tx, change.table)) {
    const auto it = out.find(d.column);
    if (it == out.end() || it->is_null()) continue;
    const auto value = domain::shared::Decimal::from_json(*it);
    if (!value) continue;  // left to the column's own checks
    const auto exact =
        d.scale > 0
            ? domain::shared::Decimal::rescale(
                  domain::shared::Decimal::round_half_away_from_zero(value.value(), d.scale),
                  d.scale)
            : value.value();
    const std::string text = exact.to_string();
    if (d.as_number && significant_digits(text) > 15) {
      throw ErrorKind::validation(persistence::schema::field_name(d.column) + " " + text +
                                  " has more digits than this device stores exactly");
    }
    *it = text;
  }
  return out;
}

}  // namespace

namespace {

void upsert_row(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id,
                bool force_overwrite) {
  if (!change.data || change.data->is_null())
    throw ErrorKind::validation("upsert missing data payload");
  if (!change.data->is_object()) throw ErrorKind::validation("upsert data must be a JSON object");
  check_pulled_row_tenant(tenant_id, *change.data);
  // A value the server's own column would refuse (a decimal that is no
  // number or beyond its DECIMAL, a text beyond its VARCHAR, a date that is
  // none) is not the server's row: refused, naming the field, before
  // anything is written.
  if (const auto fault = persistence::schema::row_failure(change.table, *change.data))
    throw ErrorKind::validation(fault->message);
  const json row = with_exact_decimals(tx, change, *change.data);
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
  {
    std::vector<std::string> key_columns;
    const auto holders = decimal_key_holders(tx, change, row, tenant_id, key_columns);
    if (!holders.empty()) {
      free_natural_key(tx, change, row, key_columns, tenant_id, holders);
      lg::write(lg::Level::warn, kApplyLogTarget,
                "sync apply: moved local rows holding a pulled row's decimal key by value",
                {{"table", change.table},
                 {"pulled_id", change.id},
                 {"parked", std::to_string(holders.size())}});
    }
  }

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
    // Upserting on the id alone must not reach a row of another tenant, as
    // the (tenant_id, id) target never did.
    if (target.columns.size() == 1 && change.table == "investment_ledger_entries")
      version_clause += std::string(version_clause.empty() ? " WHERE " : " AND ") + table +
                        ".\"tenant_id\" = EXCLUDED.\"tenant_id\"";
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
    const std::uint64_t parked = free_natural_key(
        tx, change, row, *keys, tenant_id, natural_key_holders(tx, change, row, *keys, tenant_id));
    if (parked == 0) upsert_failed(change, e);
    std::string joined;
    for (const auto& k : *keys) joined += (joined.empty() ? "" : ",") + k;
    lg::write(lg::Level::warn, kApplyLogTarget,
              "sync apply: moved local rows holding a pulled row's natural key",
              {{"table", change.table},
               {"columns", joined},
               {"pulled_id", change.id},
               {"parked", std::to_string(parked)}});
  }
  try {
    tx.execute(sql, bind_row_values(columns, row));
    return;
  } catch (const db::Error& e) {
    // A holder set aside above still holds a key of several columns where
    // the table's unique index counts deleted rows (an employee's day): set
    // aside, it is a deleted record, and lets go of the key as one, its
    // queue entry waiting as it was.
    const auto keys = unique_violation_columns(e);
    if (!keys || free_natural_key(tx, change, row, *keys, tenant_id,
                                  natural_key_holders(tx, change, row, *keys, tenant_id)) == 0)
      upsert_failed(change, e);
  }
  try {
    tx.execute(sql, bind_row_values(columns, row));
  } catch (const db::Error& e) {
    upsert_failed(change, e);
  }
}

// The text of a member of a pulled row, or none.
std::optional<std::string> text_member(const json& row, const char* name) {
  const auto it = row.find(name);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The order lines whose shipped quantity a written row of `table` bears on:
// the line itself, the line a delivery line ships, or every line of the
// order a delivery ships.
std::vector<db::Row> lines_shipped_by(db::Executor& tx, const PullChangeRow& change,
                                      const Uuid& tenant_id) {
  static constexpr std::string_view kLines =
      "SELECT id, CAST(shipped_quantity AS TEXT) AS kept, version FROM sales_order_items WHERE "
      "tenant_id = $1 AND ";
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  std::optional<std::string> key;
  std::string by = "id = $2";
  if (change.table == "sales_order_items") {
    key = change.id;
  } else if (change.table == "delivery_items") {
    key = text_member(*change.data, "sales_order_item_id");
  } else if (change.table == "deliveries") {
    key = text_member(*change.data, "sales_order_id");
    by = "so_id = $2";
  }
  if (!key) return {};
  return tx.fetch_all(std::string(kLines) + by, {tenant, db::Value::text(*key)});
}

// Who the device's own changes are recorded for: the signed-in profile of
// the tenant, or none.
std::optional<std::pair<Uuid, Uuid>> recording_identity(db::Executor& tx, const Uuid& tenant_id) {
  const auto row = tx.fetch_optional(
      "SELECT device_id, user_id FROM user_profile_cache WHERE tenant_id = $1 ORDER BY "
      "updated_at DESC LIMIT 1",
      {db::Value::text(tenant_id.to_string())});
  if (!row) return std::nullopt;
  const auto device = Uuid::parse(row->text("device_id"));
  const auto user = Uuid::parse(row->text("user_id"));
  if (!device || !user) return std::nullopt;
  return std::make_pair(device.value(), user.value());
}

// The exact sum of a query's "q" column of decimal texts.
Decimal sum_of(const std::vector<db::Row>& rows, std::string_view what) {
  Decimal sum;
  for (const auto& r : rows) {
    const auto q = db::parse_decimal_text(r.text("q"));
    if (!q) throw ErrorKind::internal(std::string(what) + ": " + q.error());
    sum += q.value();
  }
  return sum;
}

// Which way a kept figure moves as its rows come in: up for what they add up
// to (a line's shipped, received or damaged quantity), down for what is left
// once they are taken off (an advance's outstanding amount).
enum class Follows : std::uint8_t { Up, Down };

// Moves the figure a record keeps of its rows (`line`: its id, the figure as
// "kept" and its version) to `counted` when it lags behind it the way the
// figure `follows` (never back), the columns `set` names taking the value
// $3, and queues the record so that the server takes it on the version this
// device holds: a change already waiting for it takes the new content; a
// failed one is left for the user, whose retry sends the record as it now is.
// The queued figure is no change of the user's own (record_following); a
// user who may not write the record (user_may_follow) keeps the figure on
// this device and queues nothing, leaving the server's to one who may.
void correct_kept_figure(db::Executor& tx, const Uuid& tenant_id, const std::string& table,
                         const std::string& set, const db::Row& line, Decimal counted,
                         Follows follows = Follows::Up) {
  const std::string id = line.text("id");
  const auto kept = db::parse_decimal_text(line.text("kept"));
  if (!kept) throw ErrorKind::internal(table + " kept figure: " + kept.error());
  if (!(follows == Follows::Up ? kept.value() < counted : counted < kept.value())) return;
  counted = Decimal::rescale(counted, 4);
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  const std::string now = state::sync_now_text();
  tx.execute("UPDATE " + quote_ident(table) + " SET " + set +
                 ", updated_at = $4 WHERE tenant_id = $1 AND id = $2",
             {tenant, db::Value::text(id), db::Value::decimal(counted), db::Value::text(now)});
  lg::write(lg::Level::warn, kApplyLogTarget,
            "sync apply: corrected a kept figure to what its rows add up to",
            {{"table", table},
             {"record_id", id},
             {"kept", line.text("kept")},
             {"counted", Decimal::to_text(counted)}});
  const auto waiting = tx.fetch_optional(
      "SELECT status FROM sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND record_id = $3",
      {tenant, db::Value::text(table), db::Value::text(id)});
  if (waiting && waiting->text("status") != "pending") return;
  const auto who = recording_identity(tx, tenant_id);
  const auto record = Uuid::parse(id);
  const auto snapshot = change_capture::row_snapshot_json(tx, table, id);
  if (!who || !record || !snapshot) return;
  // A user who may not write the record holds the figure its rows add up
  // to and leaves the server's to a device whose user may.
  if (!so::user_may_follow(tx, tenant_id, who->second, table)) return;
  so::OutboxChange queued;
  queued.table_name = table;
  queued.tenant_id = tenant_id;
  queued.device_id = who->first;
  queued.user_id = who->second;
  queued.record_id = record.value();
  queued.base_version = line.i64("version");
  queued.exact_base = true;
  queued.action = so::OutboxAction::Update;
  queued.data_json = snapshot->dump();
  // The figure follows the rows the cloud holds: no change of the user's own
  // (one of his waiting for the record carries it, and stays his).
  so::record_following(tx, queued, now);
}

// " AND NOT EXISTS (...)": row `alias` of `table` is not one whose own
// change the server refused, waiting for the user in the queue (such a row
// counts for nothing in a kept figure raised from the server meanwhile).
std::string not_refused(std::string_view table, std::string_view alias) {
  const std::string a(alias);
  return " AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.tenant_id = " + a +
         ".tenant_id AND o.table_name = '" + std::string(table) + "' AND o.record_id = " + a +
         ".id AND o.status = 'failed')";
}

// An order line has shipped at least what the live dispatched and
// delivered delivery lines of it ship. Each device adds what its own
// dispatch ships to the line's stored figure, so two deliveries of one order
// dispatched on two devices apart leave the line holding one device's sum
// however its conflict is settled; whenever a delivery, a delivery line or
// an order line is written from the server, the line is raised to what its
// deliveries ship. A delivery whose own change the server refused, waiting
// for the user, ships nothing of it meanwhile: the figure only rises, so a
// line its discard writes back from the server, raised by a dispatch the
// server refused, would keep goods the delivery's own discard then takes
// back (a dispatch of 6 refused as another device cut the line to 5, the
// line left saying 6 of 5 shipped).
void raise_shipped_quantities(db::Executor& tx, const PullChangeRow& change,
                              const Uuid& tenant_id) {
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  for (const auto& line : lines_shipped_by(tx, change, tenant_id)) {
    const Decimal shipped = sum_of(
        tx.fetch_all("SELECT CAST(di.stock_quantity AS TEXT) AS q FROM delivery_items di JOIN "
                     "deliveries d ON d.tenant_id = di.tenant_id AND d.id = di.delivery_id WHERE "
                     "di.tenant_id = $1 AND di.sales_order_item_id = $2 AND di.deleted_at IS NULL "
                     "AND d.deleted_at IS NULL AND d.status IN ('dispatched', 'delivered')" +
                         not_refused("deliveries", "d"),
                     {tenant, db::Value::text(line.text("id"))}),
        "delivery line quantity");
    correct_kept_figure(tx, tenant_id, "sales_order_items",
                        "shipped_quantity = $3, shipped_stock_quantity = $3", line, shipped);
  }
}

// A purchase order line has received at least what the order's live stock
// movements of its product (its receipts and corrections) add up to, when
// it is the order's only live line of that product. Each device adds what
// its own receipt takes in to the line's stored figure, so two receipts of
// one order taken on two devices apart leave one device's sum; whenever a
// purchase order line or one of the order's movements is written from the
// server, the line is raised to what its movements take in. A movement
// whose own change the server refused, waiting for the user, takes nothing
// in meanwhile: the figure only rises, so a line its discard writes back
// from the server, raised by a receipt or correction the server refused,
// would keep goods the movement's own discard then takes back (a correction
// from 4 to 9 refused as another device received the rest, the line left
// saying 17 of 12 received).
void raise_received_quantities(db::Executor& tx, const PullChangeRow& change,
                               const Uuid& tenant_id) {
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  std::vector<db::Row> lines;
  static constexpr std::string_view kLines =
      "SELECT id, po_id, product_id, CAST(received_quantity AS TEXT) AS kept, version FROM "
      "purchase_order_items WHERE tenant_id = $1 AND deleted_at IS NULL AND ";
  if (change.table == "purchase_order_items") {
    lines = tx.fetch_all(std::string(kLines) + "id = $2", {tenant, db::Value::text(change.id)});
  } else {
    const auto order = text_member(*change.data, "reference_id");
    const auto product = text_member(*change.data, "product_id");
    if (text_member(*change.data, "reference_type") !=
            std::optional<std::string>("purchase_order") ||
        !order || !product)
      return;
    lines = tx.fetch_all(std::string(kLines) + "po_id = $2 AND product_id = $3",
                         {tenant, db::Value::text(*order), db::Value::text(*product)});
  }
  for (const auto& line : lines) {
    const db::Values key{tenant, db::Value::text(line.text("po_id")),
                         db::Value::text(line.text("product_id"))};
    if (tx.fetch_one("SELECT COUNT(*) AS n FROM purchase_order_items WHERE tenant_id = $1 AND "
                     "po_id = $2 AND product_id = $3 AND deleted_at IS NULL",
                     key)
            .i64("n") != 1)
      continue;
    const Decimal received =
        sum_of(tx.fetch_all("SELECT CAST(m.quantity AS TEXT) AS q FROM inventory_ledger m WHERE "
                            "m.tenant_id = $1 AND m.reference_type = 'purchase_order' AND "
                            "m.reference_id = $2 AND m.product_id = $3 AND m.deleted_at IS NULL" +
                                not_refused("inventory_ledger", "m"),
                            key),
               "purchase order movement quantity");
    correct_kept_figure(tx, tenant_id, "purchase_order_items", "received_quantity = $3", line,
                        received);
  }
}

// A purchase order line has had damaged at least what the live lines of its
// order's completed supplier damage cases name of it. Each device adds its
// own completed case to the line's stored figure, so two cases of one order
// completed on two devices apart leave one device's sum; whenever a
// purchase order line, a damage case or one of its lines is written from
// the server, the lines it names are raised to what their cases book. A
// case whose change the server refused (its entry failed: completed apart
// past what the line received) books nothing here, as it books nothing on
// the server: it goes back to the server's copy once discarded, which would
// leave the line raised by it for good.
void raise_damaged_quantities(db::Executor& tx, const PullChangeRow& change,
                              const Uuid& tenant_id) {
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  static constexpr std::string_view kLines =
      "SELECT id, po_id, CAST(damaged_quantity AS TEXT) AS kept, version FROM "
      "purchase_order_items WHERE tenant_id = $1 AND deleted_at IS NULL AND ";
  std::optional<std::string> key;
  std::string by = "id = $2";
  if (change.table == "purchase_order_items") {
    key = change.id;
  } else if (change.table == "damage_case_items") {
    key = text_member(*change.data, "po_item_id");
  } else if (change.table == "damage_cases") {
    key = change.id;
    by = "id IN (SELECT po_item_id FROM damage_case_items WHERE tenant_id = $1 AND damage_case_id "
         "= $2)";
  }
  if (!key) return;
  for (const auto& line : tx.fetch_all(std::string(kLines) + by, {tenant, db::Value::text(*key)})) {
    const Decimal damaged =
        sum_of(tx.fetch_all(
                   "SELECT CAST(i.stock_quantity AS TEXT) AS q FROM damage_case_items i JOIN "
                   "damage_cases c ON c.tenant_id = i.tenant_id AND c.id = i.damage_case_id "
                   "WHERE i.tenant_id = $1 AND i.po_item_id = $2 AND c.purchase_order_id = $3 "
                   "AND i.deleted_at IS NULL AND c.deleted_at IS NULL AND c.kind = 'supplier' "
                   "AND c.status = 'completed'" +
                       not_refused("damage_cases", "c"),
                   {tenant, db::Value::text(line.text("id")), db::Value::text(line.text("po_id"))}),
               "damage case line quantity");
    correct_kept_figure(tx, tenant_id, "purchase_order_items", "damaged_quantity = $3", line,
                        damaged);
  }
}

// A salary advance has outstanding at most its amount less its live
// recoveries (never below zero). Each device takes what its own payroll run
// recovers off the advance's stored figure, so two runs recovering one
// advance paid on two devices apart leave one device's figure; whenever an
// advance or one of its recoveries is written from the server, the advance
// is lowered to what its recoveries leave. Its status stays as it is. A
// recovery whose own change the server refused, waiting for the user, takes
// nothing off meanwhile: the figure only falls, so an advance its discard
// writes back from the server, lowered by a recovery the server refused,
// would be sent lowered by it (a run paid apart past the advance's balance,
// the advance then refused at every push).
void lower_outstanding_advances(db::Executor& tx, const PullChangeRow& change,
                                const Uuid& tenant_id) {
  const auto id = change.table == "salary_advances"
                      ? std::optional<std::string>(change.id)
                      : text_member(*change.data, "salary_advance_id");
  if (!id) return;
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  const auto advance = tx.fetch_optional(
      "SELECT id, CAST(amount AS TEXT) AS amount, CAST(outstanding_amount AS TEXT) AS kept, "
      "version FROM salary_advances WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL AND "
      "status <> 'cancelled'",
      {tenant, db::Value::text(*id)});
  if (!advance) return;
  const auto amount = db::parse_decimal_text(advance->text("amount"));
  if (!amount) throw ErrorKind::internal("salary advance amount: " + amount.error());
  const Decimal recovered =
      sum_of(tx.fetch_all("SELECT CAST(r.amount AS TEXT) AS q FROM advance_recoveries r WHERE "
                          "r.tenant_id = $1 AND r.salary_advance_id = $2 AND r.deleted_at IS "
                          "NULL" +
                              not_refused("advance_recoveries", "r"),
                          {tenant, db::Value::text(*id)}),
             "advance recovery amount");
  Decimal left = amount.value() - recovered;
  if (left < Decimal()) left = Decimal();
  correct_kept_figure(tx, tenant_id, "salary_advances", "outstanding_amount = $3", *advance, left,
                      Follows::Down);
}

}  // namespace

void give_back_recovery(db::Executor& tx, const Uuid& tenant_id, const std::string& advance_id,
                        const Decimal& recovered) {
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  const auto advance = tx.fetch_optional(
      "SELECT CAST(amount AS TEXT) AS amount, CAST(outstanding_amount AS TEXT) AS kept FROM "
      "salary_advances WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL AND status <> "
      "'cancelled'",
      {tenant, db::Value::text(advance_id)});
  if (!advance) return;
  const auto amount = db::parse_decimal_text(advance->text("amount"));
  const auto kept = db::parse_decimal_text(advance->text("kept"));
  if (!amount || !kept) throw ErrorKind::internal("salary advance figures are not decimals");
  const Decimal recoveries =
      sum_of(tx.fetch_all("SELECT CAST(amount AS TEXT) AS q FROM advance_recoveries WHERE "
                          "tenant_id = $1 AND salary_advance_id = $2 AND deleted_at IS NULL",
                          {tenant, db::Value::text(advance_id)}),
             "advance recovery amount");
  Decimal left = kept.value() + recovered;
  if (const Decimal most = amount.value() - recoveries; most < left) left = most;
  if (!(kept.value() < left)) return;
  const std::string status = !(left < amount.value()) ? "outstanding"
                             : left.is_positive()     ? "partially_recovered"
                                                      : "recovered";
  tx.execute(
      "UPDATE salary_advances SET outstanding_amount = $3, status = $4 WHERE tenant_id = $1 AND "
      "id = $2",
      {tenant, db::Value::text(advance_id), db::Value::decimal(Decimal::rescale(left, 4)),
       db::Value::text(status)});
}

namespace {

// The figures a record keeps of rows that devices add on their own, each
// with the tables whose rows, written from the server, check it.
// The columns of the record that hold the figure are its `columns` (the
// second one empty where it keeps the figure once), moving the way it
// `follows`.
struct KeptFigure {
  std::array<std::string_view, 3> tables;
  void (*check)(db::Executor&, const PullChangeRow&, const Uuid&);
  std::array<std::string_view, 2> columns;
  Follows follows;
};
constexpr std::array<KeptFigure, 4> kKeptFigures = {{
    {{"sales_order_items", "delivery_items", "deliveries"},
     raise_shipped_quantities,
     {"shipped_quantity", "shipped_stock_quantity"},
     Follows::Up},
    {{"purchase_order_items", "inventory_ledger", ""},
     raise_received_quantities,
     {"received_quantity", ""},
     Follows::Up},
    {{"purchase_order_items", "damage_cases", "damage_case_items"},
     raise_damaged_quantities,
     {"damaged_quantity", ""},
     Follows::Up},
    {{"salary_advances", "advance_recoveries", ""},
     lower_outstanding_advances,
     {"outstanding_amount", ""},
     Follows::Down},
}};
// Every declared within limit whose line keeps a figure of what its records
// take is checked here, on the line's table and on its records' items: a
// limit that comes to keep one fails to build until its figure is checked.
static_assert([] {
  for (const auto& rule : domain::shared::limits::kWithinRules) {
    if (rule.line_kept.empty()) continue;
    bool checked = false;
    for (const auto& figure : kKeptFigures)
      checked = checked || (figure.tables[0] == rule.line_table &&
                            std::find(figure.tables.begin(), figure.tables.end(), rule.table) !=
                                figure.tables.end());
    if (!checked) return false;
  }
  return true;
}());

bool checks(const KeptFigure& figure, std::string_view table) {
  return std::find(figure.tables.begin(), figure.tables.end(), table) != figure.tables.end();
}

// The kept figures checked against their rows after a row of theirs is
// written from the server. A figure only ever moves the way its rows take
// it: the rows of one page can arrive after the row that names them, and a
// partial count is never taken for the whole. The statuses such a figure
// drives are judged once the whole pull is in (reconcile/orders_in_full.hpp).
void raise_kept_figures(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  try {
    for (const auto& figure : kKeptFigures)
      if (checks(figure, change.table)) figure.check(tx, change, tenant_id);
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("kept quantity check failed: ") + e.what());
  }
}

}  // namespace

bool kept_figure_as_far(std::string_view table, std::string_view column, const std::string& ours,
                        const std::string& theirs) {
  if (column.empty()) return false;
  const auto figure =
      std::find_if(kKeptFigures.begin(), kKeptFigures.end(), [&](const KeptFigure& f) {
        return f.tables[0] == table &&
               std::find(f.columns.begin(), f.columns.end(), column) != f.columns.end();
      });
  if (figure == kKeptFigures.end()) return false;
  const auto mine = db::parse_decimal_text(ours);
  const auto held = db::parse_decimal_text(theirs);
  if (!mine || !held) return false;
  return figure->follows == Follows::Up ? !(mine.value() < held.value())
                                        : !(held.value() < mine.value());
}

void recount_kept_figures(db::Executor& tx, const PullChangeRow& record, const Uuid& tenant_id) {
  try {
    for (const auto& figure : kKeptFigures)
      if (figure.tables[0] == record.table) figure.check(tx, record, tenant_id);
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("kept quantity check failed: ") + e.what());
  }
}

bool checks_kept_figures(std::string_view table) {
  return !table.empty() && std::any_of(kKeptFigures.begin(), kKeptFigures.end(),
                                       [&](const KeptFigure& f) { return checks(f, table); });
}

namespace {

// What a document's status rules out of the movements its status changes
// post: the movements of `event` for each key of the document (`keyed`: its
// lines, the document itself, or its movements, which a cancellation's
// returns name), or (`unless`) only those that no movement of `unless`
// answers: one of the same key, or (`unless_names_it`) one naming the
// movement itself (what a dispatch or a posting moved stays with the
// cancellation that moved it back).
enum class Keyed : std::uint8_t { Line, Document, Movement };

struct RuledOutMovements {
  std::string_view table;   // the document's table
  std::string_view status;  // the document's status
  persistence::schema::StockEvent event;
  Keyed keyed = Keyed::Line;
  std::optional<persistence::schema::StockEvent> unless;
  bool unless_names_it = false;
};

// The documents whose status changes post movements, with their lines'
// table and the lines' column naming the document.
struct MovingDocument {
  std::string_view table;
  std::string_view lines;
  std::string_view parent;
};

constexpr std::array<MovingDocument, 5> kMovingDocuments = {{
    {"stock_transfers", "stock_transfer_items", "transfer_id"},
    {"deliveries", "delivery_items", "delivery_id"},
    {"purchase_returns", "purchase_return_items", "purchase_return_id"},
    {"stock_takes", "stock_take_items", "stock_take_id"},
    {"production_orders", "production_order_items", "production_order_id"},
}};

const std::vector<RuledOutMovements>& ruled_out_movements() {
  using E = persistence::schema::StockEvent;
  using K = Keyed;
  static const std::vector<RuledOutMovements> kRules = {
      {"stock_transfers", "draft", E::TransferDispatch},
      {"stock_transfers", "draft", E::TransferReceipt},
      {"stock_transfers", "draft", E::TransferCancellation},
      {"stock_transfers", "in_transit", E::TransferReceipt},
      {"stock_transfers", "in_transit", E::TransferCancellation},
      {"stock_transfers", "received", E::TransferCancellation},
      {"stock_transfers", "cancelled", E::TransferReceipt},
      {"stock_transfers", "cancelled", E::TransferDispatch, K::Line, E::TransferCancellation},
      {"deliveries", "planned", E::DeliveryDispatch},
      {"deliveries", "cancelled", E::DeliveryDispatch},
      {"purchase_returns", "draft", E::PurchaseReturnClose},
      {"purchase_returns", "approved", E::PurchaseReturnClose},
      {"purchase_returns", "cancelled", E::PurchaseReturnClose},
      {"stock_takes", "draft", E::StockTakeCompletion},
      {"stock_takes", "in_progress", E::StockTakeCompletion},
      {"stock_takes", "cancelled", E::StockTakeCompletion},
      {"production_orders", "draft", E::ProductionInput},
      {"production_orders", "draft", E::ProductionOutput, K::Document},
      {"production_orders", "draft", E::ProductionCancellation, K::Movement},
      {"production_orders", "posted", E::ProductionCancellation, K::Movement},
      {"production_orders", "cancelled", E::ProductionInput, K::Line, E::ProductionCancellation,
       true},
      {"production_orders", "cancelled", E::ProductionOutput, K::Document,
       E::ProductionCancellation, true},
  };
  return kRules;
}

// Soft-deletes one movement and queues its deletion on the version this
// device holds (no change of the user's own: record_following), unless a
// change of it waits for the user (a failed entry, whose retry or discard
// settles it) or the user may not write movements (user_may_follow), whose
// device takes the deletion as pulled. Whether it was deleted.
bool retract_movement(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                      const std::string& document) {
  const db::Value tenant = db::Value::text(tenant_id.to_string());
  const db::Value key = db::Value::text(id.to_string());
  const auto waiting = tx.fetch_optional(
      "SELECT status FROM sync_outbox WHERE tenant_id = $1 AND table_name = 'inventory_ledger' "
      "AND record_id = $2",
      {tenant, key});
  if (waiting && waiting->text("status") != "pending") return false;
  // A user who may not write the movements leaves it to a device whose
  // user may: his device takes its deletion as pulled.
  if (const auto who = recording_identity(tx, tenant_id);
      who && !so::user_may_follow(tx, tenant_id, who->second, "inventory_ledger"))
    return false;
  const auto held = tx.fetch_one("SELECT version FROM inventory_ledger WHERE id = $1", {key});
  const std::string now = state::sync_now_text();
  tx.execute(
      "UPDATE inventory_ledger SET deleted_at = $3, updated_at = $3, version = version + 1 WHERE "
      "tenant_id = $1 AND id = $2",
      {tenant, key, db::Value::text(now)});
  lg::write(lg::Level::warn, kApplyLogTarget,
            "sync apply: deleted a stock movement its document's status rules out",
            {{"record_id", id.to_string()}, {"document_id", document}});
  const auto who = recording_identity(tx, tenant_id);
  const auto snapshot = change_capture::row_snapshot_json(tx, "inventory_ledger", id.to_string());
  if (!who || !snapshot) return true;
  so::OutboxChange queued;
  queued.table_name = "inventory_ledger";
  queued.tenant_id = tenant_id;
  queued.device_id = who->first;
  queued.user_id = who->second;
  queued.record_id = id;
  queued.base_version = held.i64("version");
  queued.exact_base = true;
  queued.action = so::OutboxAction::Delete;
  queued.deleted_state = snapshot->dump();
  // The movement goes as its pulled document's status says: no change of
  // the user's own (one of his waiting for it carries it, and stays his).
  so::record_following(tx, queued, now);
  return true;
}

// A document holds the movements of the status it is in, and only those.
// Its status changes post their movements under identities derived from
// its lines and the change, and two devices may move one document two ways
// while apart (one receives a transfer, the other cancels it; one
// dispatches a delivery, the other cancels it): the server takes each
// device's movements, rows of their own, while the document keeps one
// device's status, so 6 pieces in transit came in at the destination and
// back at the source, whether the losing change was retried or discarded.
// Whenever a document is written from the server, the movements its status
// rules out are deleted, and the deletions queued. (A sales return's or a
// damage case's completion books money beside its goods, which a person
// settles: those are left to their conflict.)
void retract_ruled_out_movements(db::Executor& tx, const PullChangeRow& change,
                                 const Uuid& tenant_id) {
  const auto document =
      std::find_if(kMovingDocuments.begin(), kMovingDocuments.end(),
                   [&](const MovingDocument& d) { return d.table == change.table; });
  if (document == kMovingDocuments.end()) return;
  try {
    const db::Value tenant = db::Value::text(tenant_id.to_string());
    // The status the device holds once the row is written: an older copy of
    // the document (a page replayed, a late answer) is not stored over a
    // newer one, and rules out nothing of the status it did not change.
    const auto held = tx.fetch_optional(
        "SELECT status FROM " + std::string(document->table) + " WHERE tenant_id = $1 AND id = $2",
        {tenant, db::Value::text(change.id)});
    if (!held || held->is_null("status")) return;
    const std::optional<std::string> status = held->text("status");
    std::optional<std::vector<Uuid>> lines;
    const auto lines_of_document = [&]() -> const std::vector<Uuid>& {
      if (!lines) {
        lines.emplace();
        const std::string sql = "SELECT id FROM " + std::string(document->lines) +
                                " WHERE tenant_id = $1 AND " + std::string(document->parent) +
                                " = $2";
        for (const auto& r : tx.fetch_all(sql, {tenant, db::Value::text(change.id)}))
          if (const auto id = Uuid::parse(r.text("id"))) lines->push_back(id.value());
      }
      return *lines;
    };
    std::optional<std::vector<Uuid>> movements;
    const auto movements_of_document = [&]() -> const std::vector<Uuid>& {
      if (!movements) {
        movements.emplace();
        for (const auto& r : tx.fetch_all(
                 "SELECT id FROM inventory_ledger WHERE tenant_id = $1 AND reference_id = $2 AND "
                 "deleted_at IS NULL",
                 {tenant, db::Value::text(change.id)}))
          if (const auto id = Uuid::parse(r.text("id"))) movements->push_back(id.value());
      }
      return *movements;
    };
    const auto live = [&](persistence::schema::StockEvent event, const Uuid& key) {
      return persistence::schema::live_computed_rows(
          tx, "inventory_ledger", tenant_id,
          persistence::schema::stock_movement_purpose(event, key));
    };
    const auto document_id = Uuid::parse(change.id);
    if (!document_id) return;
    const std::vector<Uuid> itself{document_id.value()};
    bool retracted = false;
    for (const auto& rule : ruled_out_movements()) {
      if (rule.table != change.table || rule.status != *status) continue;
      const auto& keys = rule.keyed == Keyed::Line       ? lines_of_document()
                         : rule.keyed == Keyed::Document ? itself
                                                         : movements_of_document();
      for (const auto& key : keys) {
        if (rule.unless && !rule.unless_names_it && !live(*rule.unless, key).empty()) continue;
        for (const auto& id : live(rule.event, key)) {
          if (rule.unless && rule.unless_names_it && !live(*rule.unless, id).empty()) continue;
          retracted = retract_movement(tx, tenant_id, id, change.id) || retracted;
        }
      }
    }
    // The snapshots are rebuilt from the ledger at the end of the next pull.
    if (retracted) reconcile::set_stock_reconciled(tenant_id, false);
  } catch (const ErrorKind&) {
    throw;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("ruled-out movement check failed: ") + e.what());
  }
}

// The signed-in session names its workspace, and walls its user in his
// branch, from the profile kept at sign-in: a renamed workspace is named so
// at once, and a user the owner moved to another branch (or to every
// branch, or back to one) works there from his next command, not from his
// next sign-in. (The workspace's zone, currency and settings are read from
// its row itself; the permissions are read again from the pulled role
// tables after each cycle.)
void follow_tenants_row(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  if (change.table != "tenants" && change.table != "users") return;
  const auto tenant = db::Value::text(tenant_id.to_string());
  try {
    if (change.table == "tenants") {
      tx.execute(
          "UPDATE user_profile_cache SET tenant_name = (SELECT name FROM tenants WHERE id = $1) "
          "WHERE tenant_id = $1 AND EXISTS (SELECT 1 FROM tenants WHERE id = $1)",
          {tenant});
      return;
    }
    tx.execute(
        "UPDATE user_profile_cache SET all_locations = (SELECT CASE WHEN u.all_locations THEN 1 "
        "ELSE 0 END FROM users u WHERE u.tenant_id = $1 AND u.id = $2), default_location_id = "
        "(SELECT u.default_location_id FROM users u WHERE u.tenant_id = $1 AND u.id = $2) WHERE "
        "tenant_id = $1 AND user_id = $2 AND EXISTS (SELECT 1 FROM users u WHERE u.tenant_id = "
        "$1 AND u.id = $2 AND u.deleted_at IS NULL)",
        {tenant, db::Value::text(change.id)});
  } catch (const db::Error& e) {
    throw ErrorKind::internal("failed to follow the pulled " + change.table +
                              " row: " + db_text(e));
  }
}

}  // namespace

void materialize_upsert(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id,
                        bool force_overwrite) {
  upsert_row(tx, change, tenant_id, force_overwrite);
  raise_kept_figures(tx, change, tenant_id);
  retract_ruled_out_movements(tx, change, tenant_id);
  follow_tenants_row(tx, change, tenant_id);
}

namespace {

// A present row older than the deletion pulled for it takes the content the
// server holds of the deleted record too: a change another device made
// before it deleted the record (an allocation's amount changed, then the
// allocation replaced) reaches this device in the deletion alone, and the
// row would stay deleted as this device last saw it live, the same version
// as the server's with other content. Keys and numbers stay as they are
// here, so no other row is moved for a deleted one; content this device
// cannot store (a value its column refuses) leaves the deletion to go alone.
void take_deleted_content(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  const std::string key(sync_key_column(change.table));
  const auto number = number_column(change.table);
  std::optional<json> row;
  try {
    if (!persistence::schema::row_failure(change.table, *change.data))
      row = with_exact_decimals(tx, change, *change.data);
  } catch (const ErrorKind&) {
  }
  if (!row) return;
  std::vector<std::string> columns;
  std::string sets;
  for (const auto& c : column_list(*row)) {
    if (c == "id" || c == "tenant_id" || c == key || c == "version" || c == "deleted_at" ||
        (number && c == *number))
      continue;
    sets +=
        (sets.empty() ? "" : ", ") + quote_ident(c) + " = $" + std::to_string(columns.size() + 1);
    columns.push_back(c);
  }
  if (columns.empty()) return;
  db::Values values = bind_row_values(columns, *row);
  const std::size_t n = values.size();
  values.push_back(db::Value::text(tenant_id.to_string()));
  values.push_back(db::Value::text(change.id));
  values.push_back(db::Value::i64(change.version));
  try {
    tx.execute("UPDATE " + quote_ident(change.table) + " SET " + sets + " WHERE tenant_id = $" +
                   std::to_string(n + 1) + " AND " + quote_ident(key) + " = $" +
                   std::to_string(n + 2) + " AND version < $" + std::to_string(n + 3) +
                   " AND deleted_at IS NULL",
               values);
  } catch (const db::Error& e) {
    lg::write(lg::Level::warn, kApplyLogTarget,
              "sync apply: a deleted row's content could not be stored; its deletion goes alone",
              {{"table", change.table}, {"record_id", change.id}, {"error", db_text(e)}});
  }
}

}  // namespace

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
  if (data.contains("tenant_id")) take_deleted_content(tx, change, tenant_id);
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

namespace {

// A pulled change written, the figures its records keep of other rows
// checked after it unless `kept_figures` is false (the caller checks them
// once the rows it writes with it are in).
void write_pull_change(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id,
                       bool kept_figures) {
  lg::write(lg::Level::trace, kApplyLogTarget, "apply pull change",
            {{"table", change.table},
             {"version", std::to_string(change.version)},
             {"action", change.action},
             {"record_id", change.id}});
  if (!is_sync_table(change.table))
    throw ErrorKind::validation("unsafe sync table name: " + change.table);
  if (change.action == "upsert") {
    upsert_row(tx, change, tenant_id, false);
    if (kept_figures) raise_kept_figures(tx, change, tenant_id);
    retract_ruled_out_movements(tx, change, tenant_id);
    follow_tenants_row(tx, change, tenant_id);
    return;
  }
  if (change.action == "delete") return materialize_delete(tx, change, tenant_id);
  throw ErrorKind::validation("unknown pull action: " + change.action);
}

}  // namespace

void apply_pull_change(db::Executor& tx, const PullChangeRow& change, const Uuid& tenant_id) {
  write_pull_change(tx, change, tenant_id, true);
}

bool apply_pull_changes(db::Pool& pool, const Uuid& tenant_id,
                        const std::vector<PullChangeRow>& changes,
                        std::optional<std::int64_t> expected_version,
                        const std::function<void(db::Executor&, bool)>& in_transaction) {
  if (changes.empty() && !in_transaction) return true;
  const auto order = work_order(changes);
  bool applied = false;
  run_fk_off(pool, [&](db::Transaction& tx) -> std::vector<const PullChangeRow*> {
    bool skip = false;
    if (expected_version && changes.size() == 1) {
      const PullChangeRow& only = changes.front();
      if (!is_sync_table(only.table))
        throw ErrorKind::validation("unsafe sync table name: " + only.table);
      std::optional<db::Row> held;
      try {
        held = tx.fetch_optional(
            "SELECT version FROM " + quote_ident(only.table) + " WHERE tenant_id = $1 AND " +
                std::string(sync_key_column(only.table)) + " = $2",
            {db::Value::text(tenant_id.to_string()), db::Value::text(only.id)});
      } catch (const db::Error& e) {
        throw ErrorKind::internal(std::string("reconcile version read failed: ") + e.what());
      }
      if (held && held->cell(0).integer != *expected_version) skip = true;
    }
    if (!skip) {
      for (const auto* c : order) apply_pull_change(tx, *c, tenant_id);
    }
    if (in_transaction) in_transaction(tx, !skip);
    if (skip && !in_transaction) tx.rollback();
    applied = !skip;
    return skip ? std::vector<const PullChangeRow*>{} : order;
  });
  return applied;
}

void apply_in_transaction(db::Pool& pool,
                          const std::function<std::vector<PullChangeRow>(db::Transaction&)>& body) {
  std::vector<PullChangeRow> written;
  run_fk_off(pool, [&](db::Transaction& tx) {
    written = body(tx);
    std::vector<const PullChangeRow*> rows;
    rows.reserve(written.size());
    for (const auto& c : written) rows.push_back(&c);
    return rows;
  });
}

std::size_t apply_pulled_page(
    db::Pool& pool, const Uuid& tenant_id, const std::vector<PullChangeRow>& changes,
    const ParkIdentity& who,
    const std::function<std::vector<PullChangeRow>(db::Executor&)>& select) {
  if (changes.empty()) return 0;
  std::vector<PullChangeRow> selected;
  std::size_t parked = 0;
  run_fk_off(pool, [&](db::Transaction& tx) {
    if (select) selected = select(tx);
    const auto order = work_order(select ? selected : changes);
    const auto parked_before = parked_pull_keys(tx, tenant_id);
    // Storing or parking a pulled row leaves every save's entry as it is,
    // so this holds for the whole page.
    const auto waiting = saves_waiting_in_review(tx, tenant_id);
    std::vector<const PullChangeRow*> written;
    written.reserve(order.size());
    for (const auto* c : order) {
      // A line whose document's save waits for the user waits with it.
      if (const auto waits = waits_for_its_document(tx, *c, tenant_id, waiting)) {
        park_pulled_row(tx, *c, tenant_id, who, waits->message, kPulledRowWaits,
                        waits->held_version);
        continue;
      }
      // Each row in a savepoint of its own: a row that cannot be applied is
      // taken back alone and parked, and the page goes on.
      auto one = db::Transaction::savepoint(tx);
      try {
        write_pull_change(one, *c, tenant_id, false);
        // A row parked by an earlier pull that is now stored leaves the
        // queue: the record holds the server's copy.
        if (parked_before.contains({c->table, c->id})) unpark_pulled_row(one, *c, tenant_id);
        one.commit();
        written.push_back(c);
        continue;
      } catch (const ErrorKind& e) {
        // A row this build's schema cannot hold stops the pull: the app
        // needs an update, and the rows wait on the server for it.
        if (e.text().rfind("app update required", 0) == 0) throw;
        if (one.active()) one.rollback();
        park_pulled_row(tx, *c, tenant_id, who, cannot_be_stored(e.text()));
      } catch (const std::exception& e) {
        if (one.active()) one.rollback();
        park_pulled_row(tx, *c, tenant_id, who, cannot_be_stored(e.what()));
      }
      ++parked;
    }
    // The figures a record keeps of other rows are checked once the whole
    // page is in: a movement of a receipt comes before the order line in
    // the page's order, and the line's own copy, which holds the receipt,
    // follows it. Checked row by row, the line was corrected (and queued)
    // from the copy this device held before the page, and the device that
    // changed nothing pushed a stale copy of it. A check that fails leaves
    // the figure as the server sent it.
    for (const auto* c : written) {
      if (c->action != "upsert") continue;
      auto one = db::Transaction::savepoint(tx);
      try {
        raise_kept_figures(one, *c, tenant_id);
        one.commit();
      } catch (const std::exception& e) {
        if (one.active()) one.rollback();
        lg::write(lg::Level::warn, kApplyLogTarget, "sync apply: kept figure check failed",
                  {{"table", c->table}, {"record_id", c->id}, {"error", e.what()}});
      }
    }
    return written;
  });
  return parked;
}

std::vector<PullChangeRow> settle_rows_no_longer_waiting(db::Transaction& tx,
                                                         const Uuid& tenant_id) {
  std::vector<PullChangeRow> written;
  const auto tenant = db::Value::text(tenant_id.to_string());
  const auto waiting = saves_waiting_in_review(tx, tenant_id);
  for (const auto& entry : tx.fetch_all(
           "SELECT id, table_name, record_id, device_id, user_id, server_data_json FROM "
           "sync_outbox WHERE tenant_id = $1 AND status = 'failed' AND last_error_code = '" +
               std::string(kPulledRowWaits) + "' ORDER BY created_at, id",
           {tenant})) {
    const std::string table = entry.text("table_name");
    const std::string id = entry.text("record_id");
    const auto* line = persistence::schema::totalled_line_of(table);
    const auto text = entry.optional_text("server_data_json");
    const json copy = text ? json::parse(*text, nullptr, false) : json();
    const auto version =
        copy.is_object() && copy.contains("version") && copy["version"].is_number_integer()
            ? std::optional<std::int64_t>(copy["version"].get<std::int64_t>())
            : std::nullopt;
    if (line == nullptr || !version) continue;
    const auto document = document_of(tx, table, id, &copy, tenant_id);
    if (document && waiting.contains({std::string(line->parent_table), *document})) continue;
    const PullChangeRow change{table, id, *version, "upsert", copy};
    auto one = db::Transaction::savepoint(tx);
    try {
      one.execute("DELETE FROM sync_outbox WHERE id = $1 AND tenant_id = $2",
                  {db::Value::text(entry.text("id")), tenant});
      write_pull_change(one, change, tenant_id, true);
      one.commit();
      written.push_back(change);
    } catch (const std::exception& e) {
      if (one.active()) one.rollback();
      park_pulled_row(tx, change, tenant_id, {entry.text("device_id"), entry.text("user_id")},
                      cannot_be_stored(e.what()));
    }
  }
  return written;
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
