#include "pg_store.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "crypto.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "forbidden_steps.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "permissions.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/server_keys.hpp"
#include "push_judgement.hpp"
#include "sync_rules.hpp"

namespace ferrovane::standin {

namespace db = persistence::db;
using nlohmann::json;

// One table as the store reads and writes it: its columns, and the select
// expression of a row in the pull's form (to_jsonb of the row with every
// numeric column as its text, and a users row without its password hash).
struct PgSyncStore::TableShape {
  std::string name;
  std::string key;
  std::vector<std::string> columns;
  std::set<std::string> column_set;
  std::string row_expr;  // over the alias t
};

namespace {

std::string ident(const std::string& name) {
  return "\"" + name + "\"";
}

// A PostgreSQL array literal of UUID texts ("{a,b}"); the texts are checked
// UUIDs, so they need no quoting.
std::string uuid_array(const std::vector<std::string>& ids) {
  std::string out = "{";
  for (const auto& id : ids) out += (out.size() > 1 ? "," : "") + id;
  return out + "}";
}

// The ids of uuid_array() passed as parameter $n, read once per statement. The
// parameter arrives as text, and a text-to-array cast is not folded when the
// statement is planned (the array input function is only stable), so a bare
// `$n::uuid[]` in a filter parses every id again for each row it is tested
// against: about 0.8 s for a thousand grants. The sub-select is evaluated once.
std::string uuid_array_param(int n) {
  return "(SELECT $" + std::to_string(n) + "::uuid[])::uuid[]";
}

db::Value text(std::string v) {
  return db::Value::text(std::move(v));
}

// The row of another id (its key) that holds the first of the natural keys
// of `data`, a row of `table`, among the rows the key's index counts, in
// the order the memory store judges them (sync_rules::held_keys), with the
// text of the key's refusal; none where no row holds one.
std::optional<std::pair<std::string, std::string>> natural_key_held_by(db::Executor& ex,
                                                                       const std::string& table,
                                                                       const std::string& tenant_id,
                                                                       const std::string& id,
                                                                       const json& data) {
  bool live = true;
  if (data.is_object())
    if (const auto d = data.find("deleted_at"); d != data.end() && !d->is_null()) live = false;
  for (const auto& held : sync_rules::held_keys(table, data, live)) {
    // The key's values read as the table's columns read them, compared with
    // the rows its condition counts.
    json values = json::object();
    std::string same;
    for (const auto column : held.key->columns) {
      values[std::string(column)] = data.at(std::string(column));
      same += " AND o." + ident(std::string(column)) + " = r." + ident(std::string(column));
    }
    const std::string counted =
        held.key->condition.empty() ? "" : " AND (" + std::string(held.key->condition) + ")";
    const std::string key = ident(sync_rules::key_column(table));
    if (const auto holder = ex.fetch_optional(
            "SELECT o." + key + "::text AS id FROM (SELECT * FROM " + ident(table) +
                " WHERE tenant_id = $1::uuid AND " + key + "::text <> $2" + counted +
                ") o, jsonb_populate_record(NULL::" + ident(table) + ", $3::jsonb) r WHERE true" +
                same + " LIMIT 1",
            {text(tenant_id), text(id), text(values.dump())}))
      return std::pair{holder->text("id"), held.refusal};
  }
  return std::nullopt;
}

// The text of the refusal of `data`, a row of `table` that PostgreSQL's
// unique indexes refused (`e`): that of the first of its natural keys
// another row holds (natural_key_held_by), so a row clashing with two keys
// is told the same on either store; else the engine's own message.
std::string unique_refusal_text(db::Executor& ex, const std::string& table,
                                const std::string& tenant_id, const std::string& id,
                                const db::Error& e, const json& data) {
  if (auto held = natural_key_held_by(ex, table, tenant_id, id, data))
    return std::move(held->second);
  return sync_rules::duplicate_key_text(table, "the same key (" + e.message() + ")");
}

}  // namespace

PgSyncStore::PgSyncStore(const std::string& conninfo) {
  db::PoolOptions options;
  options.max_connections = 4;
  pool_ = db::open_postgres_pool(conninfo, options);
  migrations::apply_pending_migrations(*pool_, migrations::migrations());
  pool_->execute(
      "CREATE TABLE IF NOT EXISTS standin_sessions (id uuid PRIMARY KEY, tenant_id uuid NOT NULL, "
      "session jsonb NOT NULL)");
  pool_->execute(
      "CREATE TABLE IF NOT EXISTS standin_lockouts (user_id uuid PRIMARY KEY, tenant_id uuid NOT "
      "NULL, failed_attempts integer NOT NULL, locked_until_ms bigint NOT NULL)");
  // The refusals the push's rules keep for a record sent again (kept_refusal
  // below), where every process serving the database judges it.
  pool_->execute(
      "CREATE TABLE IF NOT EXISTS standin_refusals (tenant_id uuid NOT NULL, kind text NOT NULL, "
      "table_name text NOT NULL, record_id text NOT NULL, refusal jsonb NOT NULL, PRIMARY KEY "
      "(tenant_id, kind, table_name, record_id))");

  // The push that last wrote each row (kept_write below), where every process
  // serving the database takes the same device's retry of it.
  pool_->execute(
      "CREATE TABLE IF NOT EXISTS standin_last_writes (tenant_id uuid NOT NULL, table_name text "
      "NOT NULL, record_id text NOT NULL, device text NOT NULL, base_version bigint NOT NULL, "
      "server_version bigint NOT NULL, PRIMARY KEY (tenant_id, table_name, record_id))");

  std::map<std::string, std::vector<std::pair<std::string, std::string>>> columns;
  for (const auto& r : pool_->fetch_all(
           "SELECT table_name::text AS t, column_name::text AS c, data_type::text AS type FROM "
           "information_schema.columns WHERE table_schema = 'public' ORDER BY table_name, "
           "ordinal_position")) {
    columns[r.text("t")].emplace_back(r.text("c"), r.text("type"));
  }
  for (const auto& [table, cols] : columns) {
    TableShape s;
    s.name = table;
    s.key = sync_rules::key_column(table);
    std::vector<std::string> as_text;
    for (const auto& [name, type] : cols) {
      s.columns.push_back(name);
      s.column_set.insert(name);
      if (type == "numeric") as_text.push_back("'" + name + "', t." + ident(name) + "::text");
    }
    if (table == "users") as_text.push_back("'password_hash', ''");
    s.row_expr = "(to_jsonb(t)";
    // jsonb_build_object takes at most 100 arguments.
    for (std::size_t i = 0; i < as_text.size(); i += 40) {
      std::string part;
      for (std::size_t j = i; j < std::min(as_text.size(), i + 40); ++j)
        part += (part.empty() ? "" : ", ") + as_text[j];
      s.row_expr += " || jsonb_build_object(" + part + ")";
    }
    s.row_expr += ")::text";
    shapes_.emplace(table, std::move(s));
  }
  for (const auto table : sync_rules::sync_tables()) {
    if (!shapes_.contains(std::string(table)))
      throw std::runtime_error("the PostgreSQL database has no table " + std::string(table));
  }
}

PgSyncStore::~PgSyncStore() {
  pool_->close();
}

const PgSyncStore::TableShape& PgSyncStore::shape(const std::string& table) const {
  return shapes_.at(table);
}

json PgSyncStore::read_row(db::Executor& ex, const std::string& table, const std::string& id) {
  const TableShape& s = shape(table);
  const auto row = ex.fetch_optional("SELECT " + s.row_expr + " AS row FROM " + ident(table) +
                                         " t WHERE t." + ident(s.key) + " = $1::uuid",
                                     {text(id)});
  if (!row) return nullptr;
  return json::parse(row->text("row"));
}

std::int64_t PgSyncStore::head_version(db::Executor& ex, const std::string& tenant_id) {
  const auto row = ex.fetch_optional(
      "SELECT head_version FROM tenant_sync_state WHERE tenant_id = $1::uuid", {text(tenant_id)});
  return row ? row->i64("head_version") : 0;
}

void PgSyncStore::write_admin_rows(const std::string& tenant_id, const AdminWrite& write) {
  auto tx = pool_->begin(db::TransactionMode::Immediate);
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  // The tenant's user rows are locked before any write: a push reads its
  // user's branch and grants under his row's lock before it writes, so a
  // save that took the row-state counter first (the tenant's row) would wait
  // for the push while the push waited for it.
  tx.fetch_all("SELECT 1 AS n FROM users WHERE tenant_id = $1::uuid ORDER BY id FOR NO KEY UPDATE",
               {text(tenant_id)});
  // Parents first: the tenant, then users and roles, then what ties them.
  for (const char* table :
       {"tenants", "users", "roles", "user_roles", "role_permissions", "device_sessions"}) {
    const TableShape& s = shape(table);
    if (const auto it = write.rows.find(table); it != write.rows.end() && !it->second.empty()) {
      json list = json::array();
      for (json row : it->second) {
        row.erase("version");
        list.push_back(std::move(row));
      }
      std::vector<std::string> cols;
      for (const auto& [name, value] : list.front().items()) {
        if (s.column_set.contains(name)) cols.push_back(name);
      }
      std::string names, picks, sets, old_values, new_values;
      for (const auto& c : cols) {
        names += (names.empty() ? "" : ", ") + ident(c);
        picks += (picks.empty() ? "r." : ", r.") + ident(c);
        if (c == "id" || c == "created_at") continue;
        sets += (sets.empty() ? "" : ", ") + ident(c) + " = r." + ident(c);
        if (c == "updated_at") continue;
        old_values += (old_values.empty() ? "" : ", ") + ("x." + ident(c) + "::text");
        new_values += (new_values.empty() ? "" : ", ") + ("r." + ident(c) + "::text");
      }
      const std::string source =
          " FROM jsonb_populate_recordset(NULL::" + ident(table) + ", $1::jsonb) r";
      // A session's row another process ended is left ended.
      const std::string ended =
          std::string(table) == "device_sessions" ? " AND x.revoked_at IS NULL" : "";
      // Changed rows are updated and new ones inserted. No INSERT ... ON
      // CONFLICT: the table's before-insert trigger runs for every proposed
      // row, conflicting or not, and would give an unchanged row a new
      // row-state version while the row keeps its own.
      tx.execute("UPDATE " + ident(table) + " AS x SET " + sets + source +
                     " WHERE x.id = r.id AND ROW(" + old_values + ") IS DISTINCT FROM ROW(" +
                     new_values + ")" + ended,
                 {text(list.dump())});
      // Grants of codes this database does not know are left out.
      const std::string known =
          std::string(table) == "role_permissions"
              ? " AND EXISTS (SELECT 1 FROM permissions p WHERE p.id = r.permission_id)"
              : "";
      tx.execute("INSERT INTO " + ident(table) + " (" + names + ") SELECT " + picks + source +
                     " WHERE NOT EXISTS (SELECT 1 FROM " + ident(table) + " x WHERE x.id = r.id)" +
                     known,
                 {text(list.dump())});
    }
    if (std::string(table) == "tenants") continue;
    if (const auto it = write.gone.find(table); it != write.gone.end() && !it->second.empty()) {
      tx.execute("UPDATE " + ident(table) +
                     " SET deleted_at = CURRENT_TIMESTAMP WHERE tenant_id = $1::uuid AND "
                     "deleted_at IS NULL AND id = ANY(" +
                     uuid_array_param(2) + ")",
                 {text(tenant_id), text(uuid_array(it->second))});
    }
  }
  // The sessions the save made are inserted, those it dropped deleted. Of a
  // session the database holds, only the members the save changed are
  // written over what another process wrote since, and never over a session
  // ended (signed out, revoked, ended by a password's change): the end
  // stands, whatever this process held of it when its request began.
  if (!write.gone_sessions.empty()) {
    tx.execute("DELETE FROM standin_sessions WHERE tenant_id = $1::uuid AND id = ANY(" +
                   uuid_array_param(2) + ")",
               {text(tenant_id), text(uuid_array(write.gone_sessions))});
  }
  if (!write.session_changes.empty()) {
    tx.execute(
        "UPDATE standin_sessions AS x SET session = x.session || c.value FROM "
        "jsonb_array_elements($2::jsonb) c WHERE x.tenant_id = $1::uuid AND x.id = (c.value ->> "
        "'id')::uuid AND NOT COALESCE((x.session ->> 'revoked')::boolean, false)",
        {text(tenant_id), text(json(write.session_changes).dump())});
  }
  if (!write.sessions.empty()) {
    tx.execute(
        "INSERT INTO standin_sessions (id, tenant_id, session) SELECT (s ->> 'id')::uuid, "
        "$1::uuid, s FROM jsonb_array_elements($2::jsonb) s ON CONFLICT (id) DO NOTHING",
        {text(tenant_id), text(json(write.sessions).dump())});
  }
  std::vector<std::string> users = write.gone_lockouts;
  for (const auto& lockout : write.lockouts) users.push_back(lockout.at("id").get<std::string>());
  tx.execute("DELETE FROM standin_lockouts WHERE tenant_id = $1::uuid AND user_id = ANY(" +
                 uuid_array_param(2) + ")",
             {text(tenant_id), text(uuid_array(users))});
  if (!write.lockouts.empty()) {
    tx.execute(
        "INSERT INTO standin_lockouts (user_id, tenant_id, failed_attempts, locked_until_ms) "
        "SELECT (l ->> 'id')::uuid, $1::uuid, (l ->> 'failedAttempts')::integer, (l ->> "
        "'lockedUntilMs')::bigint FROM jsonb_array_elements($2::jsonb) l",
        {text(tenant_id), text(json(write.lockouts).dump())});
  }
  tx.commit();
}

namespace {

// Milliseconds since the epoch of a time column (0 when null).
std::string millis(const std::string& column) {
  return "COALESCE((extract(epoch FROM " + column + ") * 1000)::bigint, 0)";
}

// The keys the database checks only as a transaction commits (a salary
// advance's expense): table -> (column, parent table), read once.
const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& deferred_keys(
    db::Executor& tx) {
  static std::mutex mutex;
  static std::optional<std::map<std::string, std::vector<std::pair<std::string, std::string>>>>
      keys;
  std::lock_guard lock(mutex);
  if (!keys) {
    keys.emplace();
    for (const auto& r : tx.fetch_all(
             "SELECT cl.relname::text AS t, a.attname::text AS col, pcl.relname::text AS parent "
             "FROM pg_constraint c JOIN pg_class cl ON cl.oid = c.conrelid JOIN pg_class pcl ON "
             "pcl.oid = c.confrelid JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum "
             "= ANY(c.conkey) WHERE c.contype = 'f' AND c.condeferred AND a.attname <> "
             "'tenant_id' AND cl.relnamespace = current_schema()::regnamespace"))
      (*keys)[r.text("t")].emplace_back(r.text("col"), r.text("parent"));
  }
  return *keys;
}

// The first parent a live row names through such a key that the server
// does not hold, in the words the memory store refuses any missing parent
// in; none when it holds them all. The database would refuse it only at the
// push's end, failing the whole push (a salary advance whose expense the
// same push refused for its number), where the row can wait alone.
std::optional<std::string> missing_deferred_parent(db::Executor& tx, const std::string& tenant_id,
                                                   const sync_rules::Change& c) {
  if (!c.data.is_object()) return std::nullopt;
  const auto& keys = deferred_keys(tx);
  const auto of_table = keys.find(c.table);
  if (of_table == keys.end()) return std::nullopt;
  for (const auto& [column, parent] : of_table->second) {
    const auto value = c.data.find(column);
    if (value == c.data.end() || !value->is_string() || !is_uuid_text(value->get<std::string>()))
      continue;
    if (!tx.fetch_optional(
            "SELECT 1 AS n FROM " + ident(parent) + " WHERE tenant_id = $1::uuid AND id = $2::uuid",
            {text(tenant_id), text(value->get<std::string>())}))
      return "insert or update on table \"" + c.table +
             "\" violates foreign key constraint: Key (" + column + ")=(" +
             value->get<std::string>() + ") is not present in table \"" + parent + "\".";
  }
  return std::nullopt;
}

}  // namespace

PgSyncStore::AdminState PgSyncStore::load_admin_state() {
  AdminState out;
  auto tx = pool_->begin(db::TransactionMode::Deferred);
  tx.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  std::map<std::string, Tenant*> tenants;
  const auto rows = tx.fetch_all(
      "SELECT t.id::text AS id, t.slug, t.name, t.currency_code, t.timezone, t.locale, t.status, "
      "t.settings::text AS settings, t.version, " +
      millis("t.created_at") + " AS created, " + millis("t.updated_at") +
      " AS updated, COALESCE(s.head_version, 0) AS head, COALESCE(s.min_replayable_version, 0) "
      "AS least, COALESCE(s.sync_epoch::text, '') AS epoch FROM tenants t LEFT JOIN "
      "tenant_sync_state s ON s.tenant_id = t.id WHERE t.deleted_at IS NULL ORDER BY "
      "t.created_at, t.id");
  out.tenants.reserve(rows.size());
  for (const auto& r : rows) {
    Tenant t;
    t.id = r.text("id");
    t.slug = r.text("slug");
    t.name = r.text("name");
    t.currency_code = r.text("currency_code");
    t.timezone = r.text("timezone");
    t.locale = r.text("locale");
    t.status = r.text("status");
    t.settings = json::parse(r.text("settings"), nullptr, false);
    if (!t.settings.is_object()) t.settings = json::object();
    t.version = r.i64("version");
    t.created_at_ms = r.i64("created");
    t.updated_at_ms = r.i64("updated");
    t.head_version = r.i64("head");
    t.min_replayable_version = r.i64("least");
    t.sync_epoch = r.text("epoch");
    out.tenants.push_back(std::move(t));
  }
  for (auto& t : out.tenants) tenants[t.id] = &t;

  std::map<std::string, Role*> roles;
  for (const auto& r : tx.fetch_all(
           "SELECT id::text AS id, tenant_id::text AS tenant, name, slug, COALESCE(description, "
           "'') AS description, is_system, is_default, version, " +
           millis("created_at") + " AS created, " + millis("updated_at") +
           " AS updated FROM roles WHERE deleted_at IS NULL ORDER BY created_at, version")) {
    const auto tenant = tenants.find(r.text("tenant"));
    if (tenant == tenants.end()) continue;
    Role role;
    role.id = r.text("id");
    role.name = r.text("name");
    role.slug = r.text("slug");
    role.description = r.text("description");
    role.is_system = r.boolean("is_system");
    role.is_default = r.boolean("is_default");
    role.version = r.i64("version");
    role.created_at_ms = r.i64("created");
    role.updated_at_ms = r.i64("updated");
    tenant->second->roles.push_back(std::move(role));
  }
  for (auto& t : out.tenants)
    for (auto& role : t.roles) roles[role.id] = &role;
  for (const auto& r : tx.fetch_all(
           "SELECT g.role_id::text AS role, p.code FROM role_permissions g JOIN permissions p ON "
           "p.id = g.permission_id WHERE g.deleted_at IS NULL ORDER BY g.created_at, p.code")) {
    if (const auto role = roles.find(r.text("role")); role != roles.end())
      role->second->permissions.push_back(r.text("code"));
  }

  std::map<std::string, User*> users;
  for (const auto& r : tx.fetch_all(
           "SELECT u.id::text AS id, u.tenant_id::text AS tenant, u.email, u.full_name, "
           "u.password_hash, u.phone, u.avatar_url, u.status, u.default_location_id::text AS "
           "location, u.all_locations, COALESCE(l.failed_attempts, 0) AS failed, "
           "COALESCE(l.locked_until_ms, 0) AS locked, u.version, " +
           millis("u.created_at") + " AS created, " + millis("u.updated_at") +
           " AS updated FROM users u LEFT JOIN standin_lockouts l ON l.user_id = u.id WHERE "
           "u.deleted_at IS NULL ORDER BY u.created_at, u.id")) {
    const auto tenant = tenants.find(r.text("tenant"));
    if (tenant == tenants.end()) continue;
    User user;
    user.id = r.text("id");
    user.email = r.text("email");
    user.full_name = r.text("full_name");
    user.password_hash = r.text("password_hash");
    user.phone = r.optional_text("phone");
    user.avatar_url = r.optional_text("avatar_url");
    user.status = r.text("status");
    user.default_location_id = r.optional_text("location");
    user.all_locations = r.boolean("all_locations");
    user.failed_attempts = static_cast<int>(r.i64("failed"));
    user.locked_until_ms = r.i64("locked");
    user.version = r.i64("version");
    user.created_at_ms = r.i64("created");
    user.updated_at_ms = r.i64("updated");
    tenant->second->users.push_back(std::move(user));
  }
  for (auto& t : out.tenants)
    for (auto& user : t.users) users[user.id] = &user;
  for (const auto& r : tx.fetch_all(
           "SELECT a.user_id::text AS user, a.role_id::text AS role FROM user_roles a JOIN roles "
           "r ON r.id = a.role_id WHERE a.deleted_at IS NULL ORDER BY a.created_at, r.created_at, "
           "r.version")) {
    if (const auto user = users.find(r.text("user")); user != users.end())
      user->second->role_ids.push_back(r.text("role"));
  }

  for (const auto& r :
       tx.fetch_all("SELECT s.session::text AS session FROM standin_sessions s ORDER BY "
                    "(s.session ->> 'createdAtMs')::bigint, s.id")) {
    Session session = session_from_json(json::parse(r.text("session")));
    if (tenants.contains(session.tenant_id)) out.sessions.push_back(std::move(session));
  }
  tx.commit();
  return out;
}

std::map<std::string, std::int64_t> PgSyncStore::admin_versions(const std::string& tenant_id) {
  std::map<std::string, std::int64_t> out;
  for (const auto& r : pool_->fetch_all(
           "SELECT id::text AS id, version FROM tenants WHERE id = $1::uuid UNION ALL SELECT "
           "id::text, version FROM roles WHERE tenant_id = $1::uuid UNION ALL SELECT id::text, "
           "version FROM users WHERE tenant_id = $1::uuid",
           {text(tenant_id)})) {
    out[r.text("id")] = r.i64("version");
  }
  return out;
}

namespace {

// The refusals a push's rules keep for a record sent again, in the
// database (table standin_refusals), written in the push's transaction: a
// record refused through one process and sent again through another is
// judged with what the first refused. By kind:
// - kLimitRefusals: a record refused for a one-per-period, within or claims
//   limit, sent again without its items, is refused again;
// - kTotalRefusals: a document's pay step refused with its payment past the
//   document's total, sent again without that payment while the total is
//   not settled, is refused again;
// - kStepRefusals: a record refused as one row of a step, with the change
//   refused and the step's other records (sync_rules::hold_refused_steps).
constexpr const char* kLimitRefusals = "limit";
constexpr const char* kTotalRefusals = "total";
constexpr const char* kStepRefusals = "step";
// - kForbiddenSteps: a step refused for a move or a delete its pusher may
//   not make, by its device step (forbidden_steps.hpp).
constexpr const char* kForbiddenSteps = "forbidden_step";

std::optional<json> kept_refusal(db::Executor& ex, const std::string& tenant_id, const char* kind,
                                 const std::string& table, const std::string& id) {
  const auto row = ex.fetch_optional(
      "SELECT refusal::text AS refusal FROM standin_refusals WHERE tenant_id = $1::uuid AND kind "
      "= $2 AND table_name = $3 AND record_id = $4",
      {text(tenant_id), text(kind), text(table), text(id)});
  if (!row) return std::nullopt;
  return json::parse(row->text("refusal"));
}

std::optional<sync_rules::Refusal> kept_limit(db::Executor& ex, const std::string& tenant_id,
                                              const char* kind, const std::string& table,
                                              const std::string& id) {
  const auto kept = kept_refusal(ex, tenant_id, kind, table, id);
  if (!kept) return std::nullopt;
  return sync_rules::Refusal{kept->value("code", ""), kept->value("message", "")};
}

void keep_refusal(db::Executor& ex, const std::string& tenant_id, const char* kind,
                  const std::string& table, const std::string& id, const json& refusal) {
  ex.execute(
      "INSERT INTO standin_refusals (tenant_id, kind, table_name, record_id, refusal) VALUES "
      "($1::uuid, $2, $3, $4, $5::jsonb) ON CONFLICT (tenant_id, kind, table_name, record_id) DO "
      "UPDATE SET refusal = excluded.refusal",
      {text(tenant_id), text(kind), text(table), text(id), text(refusal.dump())});
}

void forget_refusal(db::Executor& ex, const std::string& tenant_id, const char* kind,
                    const std::string& table, const std::string& id) {
  ex.execute(
      "DELETE FROM standin_refusals WHERE tenant_id = $1::uuid AND kind = $2 AND table_name = $3 "
      "AND record_id = $4",
      {text(tenant_id), text(kind), text(table), text(id)});
}

json limit_json(const sync_rules::Refusal& refusal) {
  return {{"code", refusal.code}, {"message", refusal.message}};
}

json piece_json(const sync_rules::RefusedPiece& piece) {
  json step = json::array();
  for (const auto& [table, id] : piece.step) step.push_back({table, id});
  return {{"code", piece.refusal.code},
          {"message", piece.refusal.message},
          {"base_version", piece.base_version},
          {"server_version", piece.server_version ? json(*piece.server_version) : json(nullptr)},
          {"data", piece.data},
          {"step", std::move(step)},
          {"step_id", piece.step_id}};
}

sync_rules::RefusedPiece piece_of(const json& j) {
  sync_rules::RefusedPiece piece;
  piece.refusal = {j.value("code", ""), j.value("message", "")};
  piece.base_version = j.value("base_version", std::int64_t{0});
  if (const auto it = j.find("server_version"); it != j.end() && it->is_number_integer())
    piece.server_version = it->get<std::int64_t>();
  piece.data = j.value("data", json());
  if (const auto it = j.find("step"); it != j.end() && it->is_array())
    for (const auto& key : *it)
      if (key.is_array() && key.size() == 2 && key[0].is_string() && key[1].is_string())
        piece.step.emplace(key[0].get<std::string>(), key[1].get<std::string>());
  piece.step_id = j.value("step_id", "");
  return piece;
}

// A change id the batch's set-based statements can carry: it fits the
// idempotency column (100 characters) and holds no NUL, which PostgreSQL
// text refuses. Any other id takes the statements of its own, so that the
// database's refusal stays the change's alone.
bool batchable_change_id(const std::string& id) {
  if (id.find('\0') != std::string::npos) return false;
  std::size_t chars = 0;
  for (const unsigned char ch : id) chars += (ch & 0xC0) != 0x80;
  return chars <= 100;
}

// A row the server holds as the rules judging a push's copy against it read
// it: its version, `state` (the value of its life's column, where the rule
// reads one), and the device and base version of the change that last wrote
// it (-1 where the row moved since that change).
std::optional<sync_rules::HeldWrite> last_write_of(db::Transaction& tx,
                                                   const std::string& tenant_id,
                                                   const std::string& table, const std::string& id,
                                                   std::string state) {
  const auto row = tx.fetch_optional(
      "SELECT t.version, COALESCE(w.device, '') AS device, CASE WHEN w.server_version = "
      "t.version THEN w.base_version ELSE -1 END AS base FROM " +
          ident(table) +
          " t LEFT JOIN standin_last_writes w ON w.tenant_id = t.tenant_id AND w.table_name = $3 "
          "AND w.record_id = t.id::text WHERE t.tenant_id = $1::uuid AND t.id = $2::uuid",
      {text(tenant_id), text(id), text(table)});
  if (!row) return std::nullopt;
  return sync_rules::HeldWrite{row->i64("version"), std::move(state), row->text("device"),
                               row->i64("base")};
}

// A JSON array of texts, for jsonb_array_elements_text.
std::string text_array(const std::vector<std::string>& texts) {
  return json(texts).dump();
}

}  // namespace

// What one push reads once for all its changes and writes once at its end.
// Before the changes are settled, the ids already applied and the stored rows
// the changes name (locked until the push commits) are read by one query per
// table; after them, the idempotency rows are inserted by one statement and
// the accepted rows read back by one query per table. A row a change of this
// push has written is read again by its own queries when a later change of
// the same push names it.
struct PgSyncStore::HeldRow {
  std::string tenant;
  std::int64_t version = 0;
  std::string row;  // the pull's form (empty for audit rows)
};

struct PgSyncStore::Batch {
  // The records the push deletes (sync_rules::deleted_records).
  std::set<std::pair<std::string, std::string>> deleting;
  // The push's steps giving back an expiry's points with their redemptions.
  sync_rules::PointsSteps points_steps;
  // The records the push's rows name (sync_rules::named_by_push): each of
  // them written takes a new version, pushed unchanged or not.
  std::set<std::pair<std::string, std::string>> named;
  // The records the push carries a change of (sync_rules::carried_records).
  std::set<std::pair<std::string, std::string>> carried;
  struct Applied {
    std::int64_t version = 0;
    std::string table;
    std::string id;
  };
  struct PendingRead {
    std::size_t result = 0;
    std::string table;
    std::string id;
  };
  using Key = std::pair<std::string, std::string>;  // table, id

  std::map<std::string, Applied> applied;      // change id -> what it was given
  std::map<Key, std::optional<HeldRow>> held;  // the stored rows read before the changes
  std::set<Key> written;                       // rows changes of this push wrote
  std::map<Key, std::size_t> unread;           // written row -> index into `reads` of its answer
  std::vector<PendingRead> reads;
  std::map<std::size_t, json> pending_rows;  // answers read before a later write
  json idempotency = json::array();

  void accept(std::size_t index, const std::string& change_id, const std::string& table,
              const std::string& id, std::int64_t version, bool batchable);
};

std::optional<PgSyncStore::HeldRow> PgSyncStore::held_row(db::Executor& ex,
                                                          const std::string& table,
                                                          const std::string& id) {
  const TableShape& s = shape(table);
  const bool audit = table == "audit_logs";
  const auto r = ex.fetch_optional("SELECT tenant_id::text AS tenant, version, " +
                                       (audit ? std::string("''") : s.row_expr) + " AS row FROM " +
                                       ident(table) + " t WHERE t." + ident(s.key) + " = $1::uuid" +
                                       (audit ? "" : " FOR UPDATE"),
                                   {text(id)});
  if (!r) return std::nullopt;
  return HeldRow{r->text("tenant"), r->i64("version"), r->text("row")};
}

std::optional<PgSyncStore::HeldRow> PgSyncStore::held_for(db::Transaction& tx, Batch& batch,
                                                          const std::string& table,
                                                          const std::string& id) {
  const Batch::Key key{table, id};
  if (batch.written.contains(key)) {
    // The answer waiting for this row's earlier image is read before this
    // change writes it again.
    if (const auto it = batch.unread.find(key); it != batch.unread.end()) {
      auto& read = batch.reads[it->second];
      batch.pending_rows[read.result] = read_row(tx, read.table, read.id);
      batch.unread.erase(it);
    }
    return held_row(tx, table, id);
  }
  if (const auto it = batch.held.find(key); it != batch.held.end()) return it->second;
  return held_row(tx, table, id);
}

// A change that creates a row the server has never held, in a table without
// a document number, as sync_upsert_row would insert it; nothing otherwise.
std::optional<PgSyncStore::NewRow> PgSyncStore::new_row(const Batch& batch,
                                                        const std::string& tenant_id,
                                                        std::size_t index, const json& change,
                                                        const SyncRefusals& refusals) const {
  const auto change_id = sync_rules::change_id_of(change);
  if (!change_id || !batchable_change_id(*change_id) || batch.applied.contains(*change_id))
    return std::nullopt;
  auto checked = sync_rules::check_change(change, *change_id, tenant_id);
  auto* c = std::get_if<sync_rules::Change>(&checked);
  if (!c || c->action == "delete" || c->table == "audit_logs" ||
      sync_rules::key_column(c->table) != "id" || sync_rules::number_column(c->table) ||
      sync_rules::points_customer(*c) || refusals.contains({c->table, c->id}) ||
      batch.written.contains({c->table, c->id}))
    return std::nullopt;
  // A row naming a record the push carries by a key only the PC's schema
  // keeps is written on its own, once its parent has been.
  if (sync_rules::missing_parent_of_device_key(
          *c, json(), batch.carried, [](const std::string&, const std::string&) { return false; }))
    return std::nullopt;
  const auto held = batch.held.find({c->table, c->id});
  if (held == batch.held.end() || held->second) return std::nullopt;
  json data = std::move(c->data);
  data["id"] = c->id;
  data["tenant_id"] = tenant_id;
  data["version"] = 0;
  return NewRow{index, *change_id, c->table, c->id, c->base_version, std::move(data)};
}

// The run's rows by one INSERT of the statement sync_upsert_row builds for a
// row (every column, created_at as pushed or now), in the run's order; false
// (and nothing written) when the database refuses it.
bool PgSyncStore::insert_new_rows(db::Transaction& tx, Batch& batch, const std::string& table,
                                  const std::vector<NewRow>& run, std::vector<json>& results) {
  const TableShape& s = shape(table);
  std::string names, picks, updates;
  for (const auto& c : s.columns) {
    names += (names.empty() ? "" : ", ") + ident(c);
    picks += (picks.empty() ? "" : ", ") +
             (c == "created_at" ? std::string("COALESCE(r.created_at, CURRENT_TIMESTAMP)")
                                : "r." + ident(c));
    if (c != "created_at")
      updates += (updates.empty() ? "" : ", ") + ident(c) + " = EXCLUDED." + ident(c);
  }
  json rows = json::array();
  for (const auto& row : run) rows.push_back(row.data);
  std::map<std::string, std::int64_t> versions;
  auto savepoint = db::Transaction::savepoint(tx);
  try {
    for (const auto& r : savepoint.fetch_all(
             "INSERT INTO " + ident(table) + " (" + names + ") SELECT " + picks +
                 " FROM jsonb_populate_recordset(NULL::" + ident(table) +
                 ", $1::jsonb) WITH ORDINALITY AS r ORDER BY r.ordinality ON CONFLICT (id) DO "
                 "UPDATE SET " +
                 updates + " RETURNING id::text AS id, version",
             {text(rows.dump())})) {
      versions[r.text("id")] = r.i64("version");
    }
    if (versions.size() != run.size()) throw std::runtime_error("the insert missed rows");
    savepoint.commit();
  } catch (const std::exception&) {
    if (savepoint.active()) savepoint.rollback();
    return false;
  }
  for (const auto& row : run) {
    const std::int64_t version = versions.at(row.id);
    batch.accept(row.index, row.change_id, table, row.id, version, true);
    results[row.index] = sync_rules::accepted_result(row.index, row.change_id, version, nullptr);
    results[row.index]["_write"] = {{"table", table}, {"id", row.id}, {"base", row.base_version}};
  }
  return true;
}

PgSyncStore::PushAnswer PgSyncStore::push(const std::string& tenant_id, const std::string& device,
                                          const json& changes, const SyncRefusals& refused,
                                          const Pusher& pusher) {
  PushAnswer answer;
  answer.results = json::array();
  auto tx = pool_->begin(db::TransactionMode::Immediate);
  tx.execute("SET LOCAL TIME ZONE 'UTC'");

  // The branches the pusher works at are the ones his user row holds, read
  // under its lock before any other (an owner's save of him, through any
  // process, locks the tenant's user rows first): a save not yet committed
  // is waited for, and a push before it is judged before it.
  // So are the codes his roles grant him, read after the lock: a grant
  // taken away, or a role, through another process is saved under the same
  // lock, so no push of his after the save is judged by what it took away.
  std::optional<push_wall::Bound> bound = pusher.bound;
  std::vector<std::string> codes = pusher.codes;
  if (is_uuid_text(pusher.user_id)) {
    if (const auto row = tx.fetch_optional(
            "SELECT all_locations, default_location_id::text AS location FROM users WHERE "
            "tenant_id = $1::uuid AND id = $2::uuid FOR SHARE",
            {text(tenant_id), text(pusher.user_id)})) {
      bound = row->boolean("all_locations")
                  ? std::nullopt
                  : std::optional(push_wall::Bound{row->optional_text("location")});
      codes.clear();
      for (const auto& r : tx.fetch_all(
               "SELECT DISTINCT p.code FROM user_roles a JOIN roles r ON r.id = a.role_id AND "
               "r.deleted_at IS NULL JOIN role_permissions g ON g.role_id = r.id AND "
               "g.deleted_at IS NULL JOIN permissions p ON p.id = g.permission_id WHERE "
               "a.tenant_id = $1::uuid AND a.user_id = $2::uuid AND a.deleted_at IS NULL ORDER "
               "BY p.code",
               {text(tenant_id), text(pusher.user_id)}))
        codes.push_back(r.text("code"));
    }
  }
  // Every change is checked against those codes: a change of a table they
  // give no write permission for is refused on its own, and so is a delete
  // they do not grant. A move is judged from the state the server holds of
  // the record, read under the record's lock with the records of a life
  // below: read before it, another process's push of the same record,
  // judged and written but not yet committed, left the move judged against
  // the state that push was replacing. A record it holds no row of is
  // judged from the states its create writes. A delete of a table whose
  // deletes are judged by the row's kind, and a change of a row's kind, are
  // judged by the row it holds, read under the same lock.
  const HeldStatus held_status = [&](const std::string& table,
                                     const std::string& id) -> std::optional<HeldCopy> {
    if (!is_uuid_text(id) || !shapes_.contains(table)) return HeldCopy{};
    const TableShape& s = shape(table);
    if (!s.column_set.contains("tenant_id")) return HeldCopy{};
    const auto column = domain::foundation::sync_move_state_column(table);
    const bool stated = column && s.column_set.contains(std::string(*column));
    const bool by_kind = !domain::foundation::sync_kind_columns(table).empty();
    if (!stated && !by_kind) return HeldCopy{};
    const std::string state =
        stated ? "CASE WHEN " +
                     std::string(s.column_set.contains("deleted_at") ? "t.deleted_at IS NULL"
                                                                     : "TRUE") +
                     " THEN t." + ident(std::string(*column)) + "::text END"
               : std::string("NULL::text");
    const auto row = tx.fetch_optional("SELECT " + state + " AS state, " +
                                           (by_kind ? s.row_expr : std::string("NULL::text")) +
                                           " AS row FROM " + ident(table) + " t WHERE t." +
                                           ident(s.key) + " = $1::uuid AND t.tenant_id = $2::uuid",
                                       {text(id), text(tenant_id)});
    if (!row) return std::nullopt;
    HeldCopy copy{row->optional_text("state")};
    if (by_kind) copy.row = json::parse(row->text("row"));
    return copy;
  };
  SyncRefusals given = refused;
  RefusedSteps refused_moves;
  add_write_refusals(changes, codes, HeldStatus{}, given, refused_moves);
  // A step refused for a move or a delete before, sent again in part, is
  // refused again (forbidden_steps.hpp).
  ForbiddenSteps forbidden;
  if (const auto named = steps_named(changes); !named.empty()) {
    json steps = json::array();
    for (const auto& step : named) steps.push_back(step);
    for (const auto& r : tx.fetch_all(
             "SELECT record_id, refusal::text AS refusal FROM standin_refusals WHERE tenant_id = "
             "$1::uuid AND kind = $2 AND table_name = '' AND record_id IN (SELECT "
             "jsonb_array_elements_text($3::jsonb))",
             {text(tenant_id), text(kForbiddenSteps), text(steps.dump())}))
      forbidden.emplace(r.text("record_id"), forbidden_step_of(json::parse(r.text("refusal"))));
  }
  hold_forbidden_steps(changes, forbidden, given, refused_moves);
  sync_rules::NamedSteps moved_steps;

  // The rules judge the push over what the database holds
  // (sync_rules::judge_push), through the readers below, read in the push's
  // transaction; each part of the rules takes its locks as it is first
  // entered, in the order of the parts.
  sync_rules::HeldReaders readers;
  // Payouts made on devices apart meet here: one push at a time settles an
  // investment's balance (its lock, taken before any row's, in key order),
  // and the push's payouts it cannot take are refused, each with its rows.
  SyncRefusals refusals = given;
  // The branch wall's refusals of rows kept at another branch, each refused
  // on its own: no step of them is held.
  std::set<std::pair<std::string, std::string>> walled_alone;
  // The investments are read as they stood before the push, once, for the
  // passes of the store to judge again (sync_rules::payouts_taken_back).
  std::map<std::string, sync_rules::HeldInvestment> held_before_push;
  const auto held_investment = [&](const std::string& investment) {
    if (const auto held = held_before_push.find(investment); held != held_before_push.end())
      return held->second;
    tx.execute("SELECT pg_advisory_xact_lock(hashtext('investment:' || $1))", {text(investment)});
    sync_rules::HeldInvestment held;
    if (const auto row = tx.fetch_optional(
            "SELECT status::text AS status, deleted_at IS NOT NULL AS deleted FROM investments "
            "WHERE tenant_id = $1::uuid AND id = $2::uuid",
            {text(tenant_id), text(investment)}))
      held.status = row->boolean("deleted") ? std::string("deleted") : row->text("status");
    for (const auto& r : tx.fetch_all(
             "SELECT id::text AS id, entry_type::text AS entry_type, amount::text AS amount, "
             "COALESCE(reference_type::text, '') AS reference_type FROM investment_ledger_entries "
             "WHERE "
             "tenant_id = $1::uuid AND investment_id = $2::uuid AND deleted_at IS NULL",
             {text(tenant_id), text(investment)}))
      held.entries.emplace_back(r.text("id"), json{{"entry_type", r.text("entry_type")},
                                                   {"amount", r.text("amount")},
                                                   {"reference_type", r.text("reference_type")}});
    held_before_push.emplace(investment, held);
    return held;
  };
  readers.investment = held_investment;
  const auto pushed = sync_rules::checked_changes(changes, tenant_id);
  // The server's live row of a record.
  const auto live_row = [&](std::string_view table, const std::string& id) -> std::optional<json> {
    if (!shapes_.contains(std::string(table))) return std::nullopt;
    json row = read_row(tx, std::string(table), id);
    if (!row.is_object() || row.value("tenant_id", json()) != tenant_id) return std::nullopt;
    if (row.contains("deleted_at") && !row["deleted_at"].is_null()) return std::nullopt;
    return row;
  };
  readers.live_row = live_row;
  // The live allocations the server holds of a transaction.
  const auto allocations_of = [&](const std::string& transaction) {
    const auto& rule = domain::finance::transaction::kAllocatedWithinAmount;
    const std::string allocations(rule.allocation_table);
    std::vector<std::pair<std::string, json>> out;
    if (!is_uuid_text(transaction)) return out;
    for (const auto& r :
         tx.fetch_all("SELECT t.id::text AS id, " + shape(allocations).row_expr + " AS row FROM " +
                          ident(allocations) + " t WHERE t.tenant_id = $1::uuid AND t." +
                          ident(std::string(rule.allocation_money)) +
                          " = $2::uuid AND t.deleted_at IS NULL ORDER BY t.id",
                      {text(tenant_id), text(transaction)}))
      out.emplace_back(r.text("id"), json::parse(r.text("row")));
    return out;
  };
  readers.allocations_of = allocations_of;
  // The state of each record whose move the push makes, read under its lock.
  std::map<std::pair<std::string, std::string>, sync_rules::HeldState> states;
  // A record's move is judged against the row the server holds, locked (in
  // key order, before any other row) until the push commits; so are the
  // records whose lines' goods the push moves (an order a dispatch ships,
  // its order's row in another push), found through the rows that name them.
  // And the documents whose sums the push's lines change, and those the
  // server's allocations of a draft the push posts name. A record whose one
  // move is declared without a life (an advance's cancel) is locked with
  // them, for its move's judging; so is a row of a table whose rights go by
  // the row's kind (a ledger entry), for its delete's and its kind's judging
  // by the row held.
  const auto lived_records = [&] {
    auto lived = sync_rules::lifecycle_records(pushed);
    lived.merge(sync_rules::goods_records(pushed, live_row));
    lived.merge(sync_rules::lines_total_records(pushed, live_row));
    lived.merge(sync_rules::posted_draft_records(pushed, live_row, allocations_of));
    for (const auto& c : pushed) {
      if (domain::shared::lifecycle::lifecycle_of(c.table) != nullptr) continue;
      if (domain::foundation::sync_move_state_column(c.table) ||
          !domain::foundation::sync_kind_columns(c.table).empty())
        lived.emplace(c.table, c.id);
    }
    return lived;
  };
  // The branch wall (push_branch_wall.hpp) reads the server's rows of the
  // records the push's rows are kept under, each under its lock as the
  // records above: a record's move to another branch and a change of it
  // pushed at the same instant are judged one after the other, the later
  // against the row the earlier wrote. The rows it reads, found first
  // without locks, are locked in key order, those of a record with a life
  // with the records above before any other row, then the rest; a row the
  // wall reads only once they are locked is locked as it reads it.
  const auto wall_push = [&](const std::set<std::pair<std::string, std::string>>& lived) {
    using Key = std::pair<std::string, std::string>;
    const auto wall_row = [&](const std::string& table, const std::string& id,
                              bool lock) -> std::optional<json> {
      if (!shapes_.contains(table) || !is_uuid_text(id)) return std::nullopt;
      const TableShape& s = shape(table);
      const auto r = tx.fetch_optional("SELECT " + s.row_expr + " AS row FROM " + ident(table) +
                                           " t WHERE t.tenant_id = $1::uuid AND t." + ident(s.key) +
                                           " = $2::uuid" +
                                           (lock && table != "audit_logs" ? " FOR UPDATE" : ""),
                                       {text(tenant_id), text(id)});
      if (!r) return std::nullopt;
      return json::parse(r->text("row"));
    };
    const auto lock_rows = [&](const std::set<Key>& keys) {
      std::map<std::string, std::vector<std::string>> ids;
      for (const auto& [table, id] : keys)
        if (shapes_.contains(table) && table != "audit_logs" && is_uuid_text(id))
          ids[table].push_back(id);
      for (const auto& [table, of_table] : ids) {
        const std::string key = ident(shape(table).key);
        tx.fetch_all("SELECT 1 AS n FROM " + ident(table) + " WHERE tenant_id = $1::uuid AND " +
                         key + " = ANY(" + uuid_array_param(2) + ") ORDER BY " + key +
                         " FOR UPDATE",
                     {text(tenant_id), text(uuid_array(of_table))});
      }
    };
    std::set<Key> read;
    const push_wall::HeldRow peeked = [&](const std::string& table, const std::string& id) {
      read.emplace(table, id);
      return wall_row(table, id, false);
    };
    push_wall::branch_refusals(pushed, bound->branch, peeked);
    std::set<Key> first = lived;
    std::set<Key> rest;
    for (const auto& key : read) {
      if (domain::shared::lifecycle::lifecycle_of(key.first) != nullptr) {
        first.insert(key);
      } else {
        rest.insert(key);
      }
    }
    lock_rows(first);
    lock_rows(rest);
    const push_wall::HeldRow locked = [&](const std::string& table, const std::string& id) {
      return wall_row(table, id, true);
    };
    for (auto& [key, refusal] :
         push_wall::branch_refusals(pushed, bound->branch, locked, &walled_alone)) {
      // The wall's refusal stands before any rule's but those given.
      if (!given.contains(key))
        refusals.insert_or_assign(
            key, std::make_pair(std::move(refusal.code), std::move(refusal.message)));
    }
  };
  // The records' rows locked and their states read; the moves judged now
  // that their records are locked: a move or a delete refused takes its
  // step's other rows along, over what the wall said of them, as a refusal
  // given before any rule.
  const auto lock_lives = [&](const std::set<std::pair<std::string, std::string>>& records) {
    std::map<std::string, std::vector<std::string>> ids;
    for (const auto& [table, id] : records) ids[table].push_back(id);
    for (const auto& [table, of_table] : ids) {
      const auto* life = domain::shared::lifecycle::lifecycle_of(table);
      if (life == nullptr) {
        tx.fetch_all("SELECT 1 AS n FROM " + ident(table) +
                         " WHERE tenant_id = $1::uuid AND id = ANY(" + uuid_array_param(2) +
                         ") ORDER BY id FOR UPDATE",
                     {text(tenant_id), text(uuid_array(of_table))});
        continue;
      }
      const std::string_view names = sync_rules::made_names_column(table);
      for (const auto& r : tx.fetch_all(
               "SELECT id::text AS id, COALESCE(" + ident(std::string(life->column)) +
                   "::text, '') AS state, deleted_at IS NOT NULL AS deleted, version, " +
                   (names.empty() ? std::string("''")
                                  : "COALESCE(" + ident(std::string(names)) + "::text, '')") +
                   " AS names FROM " + ident(table) + " WHERE tenant_id = $1::uuid AND id = ANY(" +
                   uuid_array_param(2) + ") ORDER BY id FOR UPDATE",
               {text(tenant_id), text(uuid_array(of_table))}))
        states[{table, r.text("id")}] = {r.boolean("deleted"), r.text("state"), r.i64("version"),
                                         r.text("names")};
    }
    SyncRefusals judged = given;
    add_write_refusals(changes, codes, held_status, judged, refused_moves);
    for (auto& [key, refusal] : judged) {
      if (const auto it = given.find(key); it != given.end() && it->second == refusal) continue;
      refusals.insert_or_assign(key, refusal);
      given.insert_or_assign(key, std::move(refusal));
    }
  };
  readers.state = [&](const std::string& table,
                      const std::string& id) -> std::optional<sync_rules::HeldState> {
    const auto it = states.find({table, id});
    if (it == states.end()) return std::nullopt;
    return it->second;
  };
  readers.holds_live = [&](const std::string& table, const std::string& id) {
    if (!shapes_.contains(table) || !is_uuid_text(id)) return false;
    return tx
        .fetch_optional("SELECT 1 AS n FROM " + ident(table) +
                            " WHERE tenant_id = $1::uuid AND id = $2::uuid AND deleted_at "
                            "IS NULL",
                        {text(tenant_id), text(id)})
        .has_value();
  };
  // A row of no declared life the server holds deleted is not brought
  // back: the push's rows the server holds deleted, read once per table.
  std::optional<std::set<std::pair<std::string, std::string>>> deleted_rows;
  readers.holds_deleted = [&](const std::string& table, const std::string& id) {
    if (!deleted_rows) {
      deleted_rows.emplace();
      std::map<std::string, std::vector<std::string>> ids;
      for (const auto& c : pushed)
        if (shapes_.contains(c.table) && shape(c.table).column_set.contains("deleted_at") &&
            is_uuid_text(c.id) && sync_rules::leaves_row_live(c) &&
            domain::shared::lifecycle::lifecycle_of(c.table) == nullptr)
          ids[c.table].push_back(c.id);
      for (const auto& [of, of_table] : ids) {
        const std::string key = ident(shape(of).key);
        for (const auto& r : tx.fetch_all("SELECT " + key + "::text AS id FROM " + ident(of) +
                                              " WHERE tenant_id = $1::uuid AND " + key + " = ANY(" +
                                              uuid_array_param(2) + ") AND deleted_at IS NOT NULL",
                                          {text(tenant_id), text(uuid_array(of_table))}))
          deleted_rows->emplace(of, r.text("id"));
      }
    }
    return deleted_rows->contains({table, id});
  };
  // A run's move made on a copy another device changed since.
  readers.move_write = [&](const std::string& table,
                           const std::string& id) -> std::optional<sync_rules::HeldWrite> {
    if (!states.contains({table, id}) || states.at({table, id}).deleted) return std::nullopt;
    return last_write_of(tx, tenant_id, table, id, states.at({table, id}).state);
  };
  // A delete the live rows naming the record forbid (a plan's posted
  // accruals).
  readers.kept_rows = [&](const domain::shared::lifecycle::KeptBy& kept, const std::string& id) {
    std::vector<std::string> out;
    if (!shapes_.contains(std::string(kept.table)) || !is_uuid_text(id)) return out;
    std::string sql = "SELECT id::text AS id FROM " + ident(std::string(kept.table)) +
                      " WHERE tenant_id = $1::uuid AND " + ident(std::string(kept.column)) +
                      "::text = $2 AND deleted_at IS NULL";
    db::Values values{text(tenant_id), text(id)};
    if (!kept.kind_column.empty()) {
      sql += " AND " + ident(std::string(kept.kind_column)) + "::text = $3";
      values.push_back(text(std::string(kept.kind)));
    }
    for (const auto& r : tx.fetch_all(sql, values)) out.push_back(r.text("id"));
    return out;
  };
  // A move the lines' goods forbid (an order shipped in part, cancelled).
  readers.held_back_rows = [&](const domain::shared::lifecycle::HeldBack& held,
                               const std::string& id) {
    std::vector<std::string> out;
    if (!shapes_.contains(std::string(held.table)) || !is_uuid_text(id)) return out;
    for (const auto& r :
         tx.fetch_all("SELECT id::text AS id FROM " + ident(std::string(held.table)) +
                          " WHERE tenant_id = $1::uuid AND " + ident(std::string(held.column)) +
                          " = $2::uuid AND " + ident(std::string(held.figure)) +
                          " > 0 AND deleted_at IS NULL",
                      {text(tenant_id), text(id)}))
      out.push_back(r.text("id"));
    return out;
  };
  // A move its lines' figures bring a record to (an order received in
  // full), while they fall short.
  readers.naming_rows = [&](std::string_view table, std::string_view column,
                            const std::string& id) {
    std::vector<std::string> out;
    if (!shapes_.contains(std::string(table)) || !is_uuid_text(id)) return out;
    for (const auto& r :
         tx.fetch_all("SELECT id::text AS id FROM " + ident(std::string(table)) +
                          " WHERE tenant_id = $1::uuid AND " + ident(std::string(column)) +
                          " = $2::uuid AND deleted_at IS NULL",
                      {text(tenant_id), text(id)}))
      out.push_back(r.text("id"));
    return out;
  };
  // A value one live record holds (the quotation an order is made from, a
  // salesman on a bill, a phone by its key, however it is written), and the
  // shares of a group's rows (a bill's salesmen's): one push at a time
  // settles each value and group (its lock, in key order, after the
  // records' rows).
  const auto lock_values = [&] {
    const auto group_text = [](const std::vector<std::string>& group) {
      std::string out;
      for (const auto& value : group) out += ":" + value;
      return out;
    };
    std::set<std::string> claims;
    for (const auto& c : pushed) {
      if (const auto claim = sync_rules::one_per_claim(c)) {
        const auto& rule = domain::shared::limits::one_per_rules()[claim->rule];
        claims.insert("one-per:" + std::string(rule.table) + ":" + std::string(rule.column) + ":" +
                      claim->value + group_text(claim->group));
      }
    }
    for (const auto& [index, group] : sync_rules::shares_groups(pushed))
      claims.insert("shares:" + std::string(domain::shared::limits::shares_rules()[index].table) +
                    group_text(group));
    for (const auto index : sync_rules::claims_touched(pushed))
      claims.insert("claims:" + std::to_string(index) + ":" + tenant_id);
    for (const auto& claim : claims)
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))", {text(claim)});
  };
  // The condition that a row names the group's values in the columns (an
  // empty value: the column empty), its values bound from `first` on.
  const auto in_group = [&](std::span<const std::string_view> columns,
                            const std::vector<std::string>& group, std::size_t first,
                            db::Values& values) {
    std::string out;
    for (std::size_t i = 0; i < columns.size() && i < group.size(); ++i) {
      out += " AND COALESCE(" + ident(std::string(columns[i])) + "::text, '') = $" +
             std::to_string(first + i);
      values.push_back(text(group[i]));
    }
    return out;
  };
  readers.one_per_holders = [&](const sync_rules::OnePerClaim& claim, const std::string& id) {
    const auto& rule = domain::shared::limits::one_per_rules()[claim.rule];
    const std::string table(rule.table);
    const std::string column(rule.column);
    std::vector<std::string> out;
    if (rule.key) {
      // A key is no column: the live rows with a value, each by its key.
      for (const auto& r : tx.fetch_all(
               "SELECT id::text AS id, " + ident(column) + "::text AS value FROM " + ident(table) +
                   " WHERE tenant_id = $1::uuid AND deleted_at IS NULL AND id <> $2::uuid AND " +
                   ident(column) + " <> '' ORDER BY id",
               {text(tenant_id), text(id)}))
        if (rule.key(r.text("value")) == claim.value) out.push_back(r.text("id"));
      return out;
    }
    db::Values values{text(tenant_id), text(claim.value), text(id)};
    const std::string group = in_group(rule.within, claim.group, 4, values);
    for (const auto& r : tx.fetch_all("SELECT id::text AS id FROM " + ident(table) +
                                          " WHERE tenant_id = $1::uuid AND " + ident(column) +
                                          "::text = $2 AND deleted_at IS NULL AND id <> $3::uuid" +
                                          group + " ORDER BY id",
                                      values))
      out.push_back(r.text("id"));
    return out;
  };
  readers.shares = [&](std::size_t index, const std::vector<std::string>& group) {
    const auto& rule = domain::shared::limits::shares_rules()[index];
    db::Values values{text(tenant_id), text(std::string(rule.counted_state))};
    const std::string where = in_group(rule.group, group, 3, values);
    std::vector<sync_rules::HeldShare> out;
    for (const auto& r : tx.fetch_all(
             "SELECT id::text AS id, COALESCE(" + ident(std::string(rule.state)) +
                 "::text, '') = $2 AS counted, COALESCE(" + ident(std::string(rule.share)) +
                 "::text, '') AS share FROM " + ident(std::string(rule.table)) +
                 " WHERE tenant_id = $1::uuid AND deleted_at IS NULL" + where + " ORDER BY id",
             values))
      out.push_back({r.text("id"), r.boolean("counted"), r.text("share")});
    return out;
  };
  // The claims on the profit of the business (plans and pools), read under
  // the workspace's claims lock.
  readers.claim_rows = [&](std::size_t index, std::size_t claimant) {
    const auto& rule = domain::shared::limits::claims_rules()[index].claimants[claimant];
    sync_rules::HeldClaimRows out;
    const auto live_of = [&](std::string_view table,
                             std::vector<std::pair<std::string, json>>& into) {
      const std::string name(table);
      if (!shapes_.contains(name)) return;
      for (const auto& r : tx.fetch_all("SELECT t.id::text AS id, " + shape(name).row_expr +
                                            " AS row FROM " + ident(name) +
                                            " t WHERE t.tenant_id = $1::uuid AND t.deleted_at IS "
                                            "NULL ORDER BY t.id",
                                        {text(tenant_id)}))
        into.emplace_back(r.text("id"), json::parse(r.text("row")));
    };
    live_of(rule.table, out.records);
    live_of(rule.product_table, out.products);
    return out;
  };
  readers.claim_refused_before = [&](const std::string& table,
                                     const std::string& id) -> std::optional<sync_rules::Refusal> {
    return kept_limit(tx, tenant_id, kLimitRefusals, table, id);
  };
  // An employee already in a run whose period overlaps (one payroll run per
  // employee and period): one push at a time settles a rule's records (its
  // lock, after the values').
  const auto lock_periods = [&] {
    const auto records = sync_rules::period_records(pushed);
    std::set<std::size_t> rules;
    for (const auto& [rule, id] : records) rules.insert(rule);
    for (const auto rule : rules)
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))",
                 {text("one-per-period:" +
                       std::string(domain::shared::limits::one_per_period_rules()[rule].table))});
    return !records.empty();
  };
  readers.period.record =
      [&](std::size_t index, const std::string& id) -> std::optional<sync_rules::HeldPeriodRecord> {
    const auto& rule = domain::shared::limits::one_per_period_rules()[index];
    if (!is_uuid_text(id)) return std::nullopt;
    const auto row = tx.fetch_optional(
        "SELECT deleted_at IS NOT NULL AS deleted, COALESCE(" + ident(std::string(rule.start)) +
            "::text, '') AS start_day, COALESCE(" + ident(std::string(rule.end)) +
            "::text, '') AS end_day, COALESCE(" + ident(std::string(rule.state)) +
            "::text, '') AS state FROM " + ident(std::string(rule.table)) +
            " WHERE tenant_id = $1::uuid AND id = $2::uuid",
        {text(tenant_id), text(id)});
    if (!row) return std::nullopt;
    sync_rules::HeldPeriodRecord held{row->boolean("deleted"),
                                      row->text("start_day"),
                                      row->text("end_day"),
                                      row->text("state"),
                                      {}};
    for (const auto& r : tx.fetch_all(
             "SELECT id::text AS id, COALESCE(" + ident(std::string(rule.item_key)) +
                 "::text, '') AS value FROM " + ident(std::string(rule.item_table)) +
                 " WHERE tenant_id = $1::uuid AND " + ident(std::string(rule.item_parent)) +
                 " = $2::uuid AND deleted_at IS NULL",
             {text(tenant_id), text(id)}))
      held.items.emplace_back(r.text("id"), r.text("value"));
    return held;
  };
  readers.period.overlapping = [&](std::size_t index, const std::string& value,
                                   const std::string& start, const std::string& end,
                                   const std::string& except) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::one_per_period_rules()[index];
    if (!is_uuid_text(value) || !is_uuid_text(except)) return std::nullopt;
    const auto row = tx.fetch_optional(
        "SELECT COALESCE(r.run_number, r.id::text) AS label FROM " +
            ident(std::string(rule.table)) + " r JOIN " + ident(std::string(rule.item_table)) +
            " i ON i.tenant_id = r.tenant_id AND i." + ident(std::string(rule.item_parent)) +
            " = r.id AND i.deleted_at IS NULL WHERE r.tenant_id = $1::uuid AND r.id <> "
            "$2::uuid AND i." +
            ident(std::string(rule.item_key)) + " = $3::uuid AND r.deleted_at IS NULL AND r." +
            ident(std::string(rule.state)) + "::text <> $4 AND r." +
            ident(std::string(rule.start)) + " <= $5::date AND r." + ident(std::string(rule.end)) +
            " >= $6::date LIMIT 1",
        {text(tenant_id), text(except), text(value), text(std::string(rule.void_state)), text(end),
         text(start)});
    if (!row) return std::nullopt;
    return row->text("label");
  };
  readers.period.refused_before = [&](std::size_t index,
                                      const std::string& id) -> std::optional<sync_rules::Refusal> {
    return kept_limit(tx, tenant_id, kLimitRefusals,
                      std::string(domain::shared::limits::one_per_period_rules()[index].table), id);
  };
  // A record the server holds deleted so that it holds its children back:
  // a document an allocation names, a line an item names, a record in use.
  readers.held_deleted = [&](std::string_view table, const std::string& id) {
    if (!is_uuid_text(id) || !shapes_.contains(std::string(table))) return false;
    const json row = read_row(tx, std::string(table), id);
    return row.is_object() && row.value("tenant_id", json()) == tenant_id &&
           sync_rules::holds_children_back(table, row);
  };
  // A line that keeps its entry holds the figures worked from it. The unit
  // of a product the server holds, deleted or not (a line of an older order
  // may name a unit the product has since dropped).
  readers.unit_factor = [&](const std::string& product,
                            const std::string& unit) -> std::optional<std::string> {
    if (!is_uuid_text(product) || !is_uuid_text(unit)) return std::nullopt;
    const auto row = tx.fetch_optional(
        "SELECT to_stock_factor::text AS factor FROM product_uom_edge WHERE tenant_id = $1::uuid "
        "AND product_id = $2::uuid AND unit_id = $3::uuid",
        {text(tenant_id), text(product), text(unit)});
    if (!row) return std::nullopt;
    return row->text("factor");
  };

  // What the records of a line take of it (the deliveries of an order line
  // within what is ordered): one push at a time settles a line (its lock, in
  // key order, after the records').
  // The lines the server's live items of a record name (a draft damage
  // case the push completes).
  const auto lines_of = [&](std::size_t index, const std::string& parent) {
    const auto& rule = domain::shared::limits::within_rules()[index];
    std::vector<std::string> out;
    if (!is_uuid_text(parent)) return out;
    for (const auto& r : tx.fetch_all(
             "SELECT COALESCE(" + ident(std::string(rule.item_line)) + "::text, '') AS line FROM " +
                 ident(std::string(rule.table)) + " WHERE tenant_id = $1::uuid AND " +
                 ident(std::string(rule.item_parent)) +
                 " = $2::uuid AND deleted_at IS NULL ORDER BY id",
             {text(tenant_id), text(parent)}))
      out.push_back(r.text("line"));
    return out;
  };
  // Whether the server holds the number a row is pushed with on another
  // record (the row's own check then refuses it), looked for as that check
  // looks for it.
  const auto number_taken = [&](const sync_rules::Change& c) {
    const auto number = sync_rules::number_of(c);
    if (!number) return false;
    const std::string column(*sync_rules::number_column(c.table));
    const std::string live =
        persistence::schema::unique_over_all_rows(c.table, column) ? "" : " AND deleted_at IS NULL";
    return tx
        .fetch_optional("SELECT 1 AS n FROM " + ident(c.table) +
                            " WHERE tenant_id = $1::uuid AND " + ident(column) +
                            " = $2 AND id <> $3::uuid" + live + " LIMIT 1",
                        {text(tenant_id), text(*number), text(c.id)})
        .has_value();
  };
  readers.number_taken = number_taken;
  const auto lock_lines = [&] {
    const auto lines = sync_rules::within_lines(pushed, lines_of);
    for (const auto& [rule, line] : lines)
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))",
                 {text("within:" + std::string(domain::shared::limits::within_rules()[rule].table) +
                       ":" + line)});
    return !lines.empty() || std::any_of(pushed.begin(), pushed.end(), [](const auto& c) {
      for (const auto& rule : domain::shared::limits::within_rules())
        if (c.table == rule.parent_table ||
            (!rule.step_table.empty() && c.table == rule.step_table))
          return true;
      return false;
    });
  };
  // Whether a record's state (at `of`, its table's alias) lets it take its
  // items' share ($3 the state_text: the void state, or the one state that
  // takes it): always, for a record without one.
  const auto state_counts = [&](std::size_t index, const std::string& of) {
    const auto& rule = domain::shared::limits::within_rules()[index];
    if (rule.state.empty()) return std::string("$3::text IS NOT NULL");
    return "COALESCE(" + of + ident(std::string(rule.state)) + "::text, '') " +
           (rule.taking_state.empty() ? "<>" : "=") + " $3";
  };
  const auto state_text = [&](std::size_t index) {
    const auto& rule = domain::shared::limits::within_rules()[index];
    return text(std::string(rule.taking_state.empty() ? rule.void_state : rule.taking_state));
  };
  sync_rules::WithinHolders& within_holders = readers.within;
  within_holders.lines_of = lines_of;
  within_holders.parent_counts = [&](std::size_t index,
                                     const std::string& parent) -> std::optional<bool> {
    const auto& rule = domain::shared::limits::within_rules()[index];
    if (!is_uuid_text(parent)) return std::nullopt;
    const auto row = tx.fetch_optional(
        "SELECT deleted_at IS NULL AND " + state_counts(index, "") + " AS counts FROM " +
            ident(std::string(rule.parent_table)) + " WHERE tenant_id = $1::uuid AND id = $2::uuid",
        {text(tenant_id), text(parent), state_text(index)});
    if (!row) return std::nullopt;
    return row->boolean("counts");
  };
  within_holders.parent_state = [&](std::size_t index,
                                    const std::string& parent) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::within_rules()[index];
    if (rule.state.empty() || !is_uuid_text(parent)) return std::nullopt;
    const auto row =
        tx.fetch_optional("SELECT COALESCE(" + ident(std::string(rule.state)) +
                              "::text, '') AS state FROM " + ident(std::string(rule.parent_table)) +
                              " WHERE tenant_id = $1::uuid AND id = $2::uuid AND "
                              "deleted_at IS NULL",
                          {text(tenant_id), text(parent)});
    if (!row) return std::nullopt;
    return row->text("state");
  };
  // The step of a record of a rule whose records a step record wrote (a
  // payroll item's run).
  const auto step_of = [&](std::size_t index,
                           const std::string& record) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::within_rules()[index];
    if (rule.step_column.empty() || !is_uuid_text(record)) return std::nullopt;
    const auto row = tx.fetch_optional(
        "SELECT COALESCE(" + ident(std::string(rule.step_column)) + "::text, '') AS step FROM " +
            ident(std::string(rule.parent_table)) + " WHERE tenant_id = $1::uuid AND id = $2::uuid",
        {text(tenant_id), text(record)});
    if (!row) return std::nullopt;
    return row->text("step");
  };
  within_holders.step_of = step_of;
  readers.step_of = step_of;
  within_holders.step_refused_before =
      [&](std::size_t index, const std::string& step) -> std::optional<sync_rules::Refusal> {
    return kept_limit(tx, tenant_id, kLimitRefusals,
                      std::string(domain::shared::limits::within_rules()[index].step_table), step);
  };
  within_holders.line = [&](std::size_t index, const std::string& line) {
    const auto& rule = domain::shared::limits::within_rules()[index];
    sync_rules::HeldWithinLine held;
    // A figure the rule does not name reads as nothing.
    const auto figure = [](std::string_view column, std::string_view none) {
      return column.empty() ? "'" + std::string(none) + "'"
                            : "COALESCE(" + ident(std::string(column)) + "::text, '" +
                                  std::string(none) + "')";
    };
    if (const auto row = tx.fetch_optional(
            "SELECT " + figure(rule.line_quantity, "") + " AS quantity, " +
                figure(rule.line_less, "0") + " AS less, " + figure(rule.line_kept, "0") +
                " AS kept, " + figure(rule.line_state, "") + " AS state, " +
                figure(rule.line_fixed, "") + " AS fixed, " + figure(rule.line_document, "") +
                " AS document, version FROM " + ident(std::string(rule.line_table)) +
                " WHERE tenant_id = $1::uuid AND id = $2::uuid AND deleted_at IS NULL",
            {text(tenant_id), text(line)})) {
      held.limit = row->text("quantity");
      held.less = row->text("less");
      held.kept = row->text("kept");
      held.state = row->text("state");
      held.fixed = row->text("fixed");
      held.document = row->text("document");
      held.version = row->i64("version");
    }
    for (const auto& r : tx.fetch_all(
             "SELECT i.id::text AS id, COALESCE(i." + ident(std::string(rule.item_parent)) +
                 "::text, '') AS parent, COALESCE(i." + ident(std::string(rule.item_quantity)) +
                 "::text, '0') AS quantity, COALESCE(p.deleted_at IS NULL AND " +
                 state_counts(index, "p.") + ", TRUE) AS counts FROM " +
                 ident(std::string(rule.table)) + " i LEFT JOIN " +
                 ident(std::string(rule.parent_table)) +
                 " p ON p.tenant_id = i.tenant_id AND p.id = i." +
                 ident(std::string(rule.item_parent)) + " WHERE i.tenant_id = $1::uuid AND i." +
                 ident(std::string(rule.item_line)) +
                 " = $2::uuid AND i.deleted_at IS NULL ORDER BY i.id",
             {text(tenant_id), text(line), state_text(index)}))
      held.items.push_back(
          {r.text("id"), r.text("parent"), r.text("quantity"), r.boolean("counts")});
    return held;
  };
  within_holders.refused_before =
      [&](std::size_t index, const std::string& parent) -> std::optional<sync_rules::Refusal> {
    return kept_limit(tx, tenant_id, kLimitRefusals,
                      std::string(domain::shared::limits::within_rules()[index].parent_table),
                      parent);
  };
  // A row naming a parent another device deleted, with what its step wrote
  // that names it: the rows naming such a parent, then those of them whose
  // stored row does not name it so already.
  readers.named_deleted = [&] {
    std::set<std::pair<std::string, std::string>> carried;
    for (const auto& c : pushed) carried.emplace(c.table, c.id);
    std::vector<std::pair<std::size_t, const sync_rules::Change*>> live;
    for (std::size_t i = 0; i < pushed.size(); ++i) live.emplace_back(i, &pushed[i]);
    auto found = deleted_parents(tx, tenant_id, live, carried);
    if (!found.empty()) {
      std::vector<std::pair<std::size_t, const sync_rules::Change*>> naming;
      std::map<std::size_t, json> held;
      for (const auto& [i, parent] : found) {
        naming.emplace_back(i, &pushed[i]);
        if (!is_uuid_text(pushed[i].id) || !shapes_.contains(pushed[i].table)) continue;
        json row = read_row(tx, pushed[i].table, pushed[i].id);
        if (row.is_object() && row.value("tenant_id", json()) == tenant_id)
          held.emplace(i, std::move(row));
      }
      found = deleted_parents(tx, tenant_id, naming, carried, held);
    }
    std::map<std::pair<std::string, std::string>, sync_rules::ParentRef> named_deleted;
    for (auto& [i, parent] : found)
      named_deleted.emplace(std::pair{pushed[i].table, pushed[i].id}, std::move(parent));
    return named_deleted;
  };

  // What a record's credit settles (a sales return's credit note applied,
  // refunded and deducted) within the note: one push at a time settles a
  // record (its lock, in key order, after the lines').
  readers.credit.record_of = [&](std::size_t index,
                                 const std::string& money) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::credit_rules()[index];
    if (!is_uuid_text(money)) return std::nullopt;
    const auto row = tx.fetch_optional(
        "SELECT " + ident(std::string(rule.reference_id)) + "::text AS record FROM " +
            ident(std::string(rule.money_table)) +
            " WHERE tenant_id = $1::uuid AND id = $2::uuid AND deleted_at IS NULL AND " +
            ident(std::string(rule.reference_type)) + "::text = $3 AND " +
            ident(std::string(rule.reference_id)) + " IS NOT NULL",
        {text(tenant_id), text(money), text(std::string(rule.reference))});
    if (!row) return std::nullopt;
    return row->text("record");
  };
  readers.credit.held = [&](std::size_t index, const std::string& record) {
    const auto& rule = domain::shared::limits::credit_rules()[index];
    sync_rules::HeldCredit held;
    if (!is_uuid_text(record)) return held;
    const std::string money(rule.money_table);
    const std::string allocations(rule.allocation_table);
    const std::string of_record = " WHERE t.tenant_id = $1::uuid AND t." +
                                  ident(std::string(rule.reference_type)) + "::text = $2 AND t." +
                                  ident(std::string(rule.reference_id)) +
                                  " = $3::uuid AND t.deleted_at IS NULL";
    const db::Values values{text(tenant_id), text(std::string(rule.reference)), text(record)};
    for (const auto& r :
         tx.fetch_all("SELECT t.id::text AS id, " + shape(money).row_expr + " AS row FROM " +
                          ident(money) + " t" + of_record + " ORDER BY t.id",
                      values))
      held.money.emplace_back(r.text("id"), json::parse(r.text("row")));
    for (const auto& r :
         tx.fetch_all("SELECT t.id::text AS id, " + shape(allocations).row_expr + " AS row FROM " +
                          ident(allocations) +
                          " t WHERE t.tenant_id = $1::uuid AND t.deleted_at IS NULL "
                          "AND t." +
                          ident(std::string(rule.allocation_money)) + " IN (SELECT t.id FROM " +
                          ident(money) + " t" + of_record + ") ORDER BY t.id",
                      values))
      held.allocations.emplace_back(r.text("id"), json::parse(r.text("row")));
    return held;
  };
  const auto lock_credit = [&] {
    const auto records = sync_rules::credit_records(pushed, readers.credit);
    for (const auto& [rule, record] : records)
      tx.execute(
          "SELECT pg_advisory_xact_lock(hashtext($1))",
          {text("credit:" + std::string(domain::shared::limits::credit_rules()[rule].reference) +
                ":" + record)});
    return !records.empty();
  };
  // The live rows of a table naming a record: the items whose shares a
  // document keeps as its total (a payroll run's net pay), read under the
  // document's lock, and the rows keeping a record in use, under its own.
  const auto naming = [&](std::string_view table, std::string_view column, const std::string& id) {
    std::vector<std::pair<std::string, json>> out;
    if (!is_uuid_text(id) || !shapes_.contains(std::string(table))) return out;
    const std::string name(table);
    for (const auto& r : tx.fetch_all(
             "SELECT t.id::text AS id, " + shape(name).row_expr + " AS row FROM " + ident(name) +
                 " t WHERE t.tenant_id = $1::uuid AND t." + ident(std::string(column)) +
                 " = $2::uuid AND t.deleted_at IS NULL ORDER BY t.id",
             {text(tenant_id), text(id)}))
      out.emplace_back(r.text("id"), json::parse(r.text("row")));
    return out;
  };
  readers.naming = naming;

  // The version of a row the server holds (deleted or not), read in the
  // push's transaction: under the lock its judgement took (a document's, a
  // transaction's) where it needs one.
  const auto held_version = [&](const std::string& table,
                                const std::string& id) -> std::optional<std::int64_t> {
    if (!shapes_.contains(table) || !is_uuid_text(id)) return std::nullopt;
    const auto row =
        tx.fetch_optional("SELECT version FROM " + ident(table) + " t WHERE t." +
                              ident(shape(table).key) + " = $1::uuid AND tenant_id = $2::uuid",
                          {text(id), text(tenant_id)});
    return row ? std::optional(row->i64("version")) : std::nullopt;
  };
  readers.held_version = held_version;

  // What the payments allocated to a document settle within its total: one
  // push at a time settles a document (its lock, in key order, after the
  // credit records').
  const auto lock_documents = [&] {
    // The documents a push allocates to, and those its moves a payment may
    // forbid, locked together: a cancel and a payment of one order pushed at
    // once are judged one after the other.
    auto locked = sync_rules::allocated_documents(pushed);
    for (auto& record : sync_rules::paid_records(pushed)) locked.insert(std::move(record));
    // And those the server's allocations of a draft it posts name.
    for (auto& record : sync_rules::posted_documents(pushed, live_row, naming))
      locked.insert(std::move(record));
    // And those of such kinds it moves, or whose total its items change, so
    // a run's items read for its total below are not written meanwhile by
    // another process.
    for (auto& record : sync_rules::totalled_documents(pushed)) locked.insert(std::move(record));
    for (const auto& [table, document] : locked)
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))",
                 {text("allocated:" + table + ":" + document)});
    return !locked.empty();
  };
  readers.allocated = [&](std::string_view kind, const std::string& document) {
    std::vector<std::pair<std::string, json>> out;
    if (!is_uuid_text(document)) return out;
    for (const auto& r : tx.fetch_all(
             "SELECT t.id::text AS id, " + shape("transaction_allocations").row_expr +
                 " AS row FROM transaction_allocations t WHERE t.tenant_id = $1::uuid AND "
                 "t.applies_to_type::text = $2 AND t.applies_to_id = $3::uuid AND t.deleted_at "
                 "IS NULL ORDER BY t.id",
             {text(tenant_id), text(std::string(kind)), text(document)}))
      out.emplace_back(r.text("id"), json::parse(r.text("row")));
    return out;
  };
  // A pay step refused with its payment past the total, sent again without
  // it.
  readers.total_refused_before = [&](const std::string& table,
                                     const std::string& id) -> std::optional<sync_rules::Refusal> {
    return kept_limit(tx, tenant_id, kTotalRefusals, table, id);
  };

  // What a transaction's allocations settle together within its amount:
  // one push at a time settles a transaction (its lock, in key order, after
  // the documents').
  const auto lock_transactions = [&] {
    const auto transactions = sync_rules::allocating_transactions(pushed);
    for (const auto& transaction : transactions)
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))", {text("allocating:" + transaction)});
    return !transactions.empty();
  };

  // A record the rows naming it keep from its delete (a customer its
  // orders name), deleted rows among them: one push at a time settles a
  // record (its lock, in key order, after the transactions'). The records
  // whose holding the push takes from are settled under the same locks.
  const auto lock_in_use = [&] {
    auto records = sync_rules::in_use_records(pushed);
    records.merge(sync_rules::taken_within_records(pushed));
    for (const auto& [table, id] : records)
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))",
                 {text("in_use:" + table + ":" + id)});
    return !records.empty();
  };
  readers.named = [&](const domain::shared::lifecycle::NamedBy& by, const std::string& id) {
    if (!is_uuid_text(id)) return false;
    std::string sql = "SELECT 1 AS n FROM " + ident(std::string(by.table)) +
                      " WHERE tenant_id = $1::uuid AND " + ident(std::string(by.column)) +
                      " = $2::uuid";
    db::Values values{text(tenant_id), text(id)};
    if (!by.kind_column.empty()) {
      sql += " AND " + ident(std::string(by.kind_column)) + "::text = $3";
      values.push_back(text(std::string(by.kind)));
    }
    return tx.fetch_optional(sql + " LIMIT 1", values).has_value();
  };
  readers.in_use_write = [&](const std::string& table,
                             const std::string& id) -> std::optional<sync_rules::HeldWrite> {
    if (!shapes_.contains(table) || shape(table).key != "id" || !is_uuid_text(id))
      return std::nullopt;
    return last_write_of(tx, tenant_id, table, id, "");
  };
  // A count set from a stock another device changed meanwhile: one push at
  // a time settles a stock (its lock, in key order, after the records'),
  // so a count and a sale of it pushed at once are judged one after the
  // other. Stock a move takes back out (a production order's output at its
  // cancel) that another device moved first is judged under the same locks.
  const auto lock_stocks = [&] {
    const auto keys = sync_rules::set_from_keys(pushed);
    for (const auto& [index, per] : keys) {
      // One lock per stock, whichever rule counts it.
      std::string name =
          "set_from:" + std::string(domain::shared::limits::set_from_rules()[index].entry_table);
      for (const auto& value : per) name += ":" + value;
      tx.execute("SELECT pg_advisory_xact_lock(hashtext($1))", {text(name)});
    }
    return !keys.empty();
  };
  readers.rows_where = [&](std::string_view of, std::span<const std::string_view> columns,
                           const std::vector<std::string>& values) {
    std::vector<std::pair<std::string, json>> out;
    const std::string table(of);
    if (!shapes_.contains(table)) return out;
    std::string sql = "SELECT t.id::text AS id, " + shape(table).row_expr + " AS row FROM " +
                      ident(table) + " t WHERE t.tenant_id = $1::uuid AND t.deleted_at IS NULL";
    db::Values wanted{text(tenant_id)};
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!is_uuid_text(values[i])) return out;
      wanted.push_back(text(values[i]));
      sql += " AND t." + ident(std::string(columns[i])) + " = $" + std::to_string(i + 2) + "::uuid";
    }
    for (const auto& r : tx.fetch_all(sql + " ORDER BY t.id", wanted))
      out.emplace_back(r.text("id"), json::parse(r.text("row")));
    return out;
  };
  // A commission entry another device's run paid first: one push at a time
  // links an entry (its lock, in key order), so two payments linking it
  // pushed at once are judged one after the other.
  const auto lock_entries = [&] {
    for (const auto& [index, id] : sync_rules::paid_once_keys(pushed))
      tx.execute(
          "SELECT pg_advisory_xact_lock(hashtext($1))",
          {text("paid_once:" + std::string(domain::shared::limits::paid_once_rules()[index].table) +
                ":" + id)});
    return true;
  };
  // A document whose line a rule refused is judged on the version the
  // server holds of the line.
  readers.moved_write = [&](const std::string& table,
                            const std::string& id) -> std::optional<sync_rules::HeldWrite> {
    const auto version = held_version(table, id);
    if (!version) return std::nullopt;
    return sync_rules::HeldWrite{*version, "", "", 0};
  };
  // The server's last write of a record it holds: its version, and the
  // device that wrote it on which version.
  readers.held_write = [&](const std::string& table,
                           const std::string& id) -> std::optional<sync_rules::HeldWrite> {
    return last_write_of(tx, tenant_id, table, id, "");
  };
  // What names a record whose natural key another record holds goes with it.
  readers.key_held_by = [&](const sync_rules::Change& c) {
    std::optional<std::pair<std::string, std::string>> held;
    if (!shapes_.contains(c.table)) return held;
    // A value its column cannot hold is the row's own check's to refuse.
    auto savepoint = db::Transaction::savepoint(tx);
    try {
      held = natural_key_held_by(savepoint, c.table, tenant_id, c.id, c.data);
      savepoint.commit();
    } catch (const db::Error&) {
      if (savepoint.active()) savepoint.rollback();
    }
    return held;
  };
  // The refusals given before any rule, and the wall's of rows kept at
  // another branch.
  readers.given = [&] {
    std::set<std::pair<std::string, std::string>> before;
    for (const auto& [key, refusal] : given) before.insert(key);
    before.insert(walled_alone.begin(), walled_alone.end());
    return before;
  };
  readers.keep_limit = [&](const auto& key, const sync_rules::Refusal& refusal) {
    keep_refusal(tx, tenant_id, kLimitRefusals, key.first, key.second, limit_json(refusal));
  };
  readers.forget_limit = [&](const auto& key) {
    forget_refusal(tx, tenant_id, kLimitRefusals, key.first, key.second);
  };
  readers.keep_total = [&](const auto& key, const sync_rules::Refusal& step) {
    keep_refusal(tx, tenant_id, kTotalRefusals, key.first, key.second, limit_json(step));
  };
  readers.forget_total = [&](const auto& key) {
    forget_refusal(tx, tenant_id, kTotalRefusals, key.first, key.second);
  };
  // Each part takes its locks once, on the first pass that enters it, in
  // the order of the parts.
  std::map<sync_rules::JudgedPart, bool> entered;
  readers.enter = [&](sync_rules::JudgedPart part) {
    if (const auto it = entered.find(part); it != entered.end()) return it->second;
    bool judged = true;
    switch (part) {
      case sync_rules::JudgedPart::payouts:
        judged = !sync_rules::payout_investments(pushed).empty();
        break;
      case sync_rules::JudgedPart::lives: {
        const auto lived = lived_records();
        if (bound) wall_push(lived);
        judged = !lived.empty();
        if (judged) lock_lives(lived);
        break;
      }
      case sync_rules::JudgedPart::values:
        lock_values();
        break;
      case sync_rules::JudgedPart::periods:
        judged = lock_periods();
        break;
      case sync_rules::JudgedPart::within:
        judged = lock_lines();
        break;
      case sync_rules::JudgedPart::credit:
        judged = lock_credit();
        break;
      case sync_rules::JudgedPart::totals:
        judged = lock_documents();
        break;
      case sync_rules::JudgedPart::amounts:
        judged = lock_transactions();
        break;
      case sync_rules::JudgedPart::in_use:
        judged = lock_in_use();
        break;
      case sync_rules::JudgedPart::set_from:
        judged = lock_stocks();
        break;
      case sync_rules::JudgedPart::paid_once:
        judged = lock_entries();
        break;
    }
    entered.emplace(part, judged);
    return judged;
  };
  // The pieces kept of the push's records, as they were before it.
  std::map<std::pair<std::string, std::string>, json> was;
  {
    json keys = json::array();
    for (const auto& c : pushed)
      if (c.table != "audit_logs") keys.push_back({{"t", c.table}, {"i", c.id}});
    if (!keys.empty())
      for (const auto& r : tx.fetch_all(
               "SELECT r.table_name, r.record_id, r.refusal::text AS refusal FROM "
               "standin_refusals r JOIN (SELECT DISTINCT t, i FROM jsonb_to_recordset($3::jsonb) "
               "AS k(t text, i text)) k ON r.table_name = k.t AND r.record_id = k.i WHERE "
               "r.tenant_id = $1::uuid AND r.kind = $2",
               {text(tenant_id), text(kStepRefusals), text(keys.dump())}))
        was.emplace(std::pair{r.text("table_name"), r.text("record_id")},
                    json::parse(r.text("refusal")));
  }
  sync_rules::RefusedPieces pieces;
  for (const auto& [key, piece] : was) pieces.emplace(key, piece_of(piece));
  const sync_rules::NamedSteps named_steps =
      sync_rules::judge_push(pushed, changes, tenant_id, device, readers, refusals, pieces)
          .named_steps;
  // A step refused whole stays refused for each of its records.
  for (const auto& [key, piece] : was)
    if (!pieces.contains(key)) forget_refusal(tx, tenant_id, kStepRefusals, key.first, key.second);
  for (const auto& [key, piece] : pieces) {
    json now = piece_json(piece);
    if (const auto it = was.find(key); it == was.end() || it->second != now)
      keep_refusal(tx, tenant_id, kStepRefusals, key.first, key.second, now);
  }

  Batch first;
  first.deleting = sync_rules::deleted_records(pushed);
  first.points_steps = sync_rules::points_steps(changes, tenant_id);
  first.named = sync_rules::named_by_push(pushed);
  first.carried = sync_rules::carried_records(pushed);
  std::vector<std::string> change_ids;
  std::map<std::string, std::vector<std::string>> ids_by_table;
  for (const auto& change : changes) {
    const auto change_id = sync_rules::change_id_of(change);
    if (!change_id || !batchable_change_id(*change_id)) continue;
    change_ids.push_back(*change_id);
    auto checked = sync_rules::check_change(change, *change_id, tenant_id);
    if (const auto* c = std::get_if<sync_rules::Change>(&checked))
      ids_by_table[c->table].push_back(c->id);
  }
  if (!change_ids.empty()) {
    for (const auto& r :
         tx.fetch_all("SELECT change_id, server_version, table_name, record_id::text AS record_id "
                      "FROM sync_push_idempotency WHERE tenant_id = $1::uuid AND change_id IN "
                      "(SELECT jsonb_array_elements_text($2::jsonb))",
                      {text(tenant_id), text(text_array(change_ids))})) {
      first.applied[r.text("change_id")] = {r.i64("server_version"), r.text("table_name"),
                                            r.text("record_id")};
    }
  }
  for (const auto& [table, ids] : ids_by_table) {
    const TableShape& s = shape(table);
    const bool audit = table == "audit_logs";
    for (const auto& id : ids) first.held[{table, id}] = std::nullopt;
    // Locked in the order of their keys, as concurrent pushes of the same
    // rows would take them.
    for (const auto& r : tx.fetch_all(
             "SELECT t." + ident(s.key) + "::text AS id, tenant_id::text AS tenant, version, " +
                 (audit ? std::string("''") : s.row_expr) + " AS row FROM " + ident(table) +
                 " t WHERE t." + ident(s.key) + " = ANY(" + uuid_array_param(1) + ") ORDER BY t." +
                 ident(s.key) + (audit ? "" : " FOR UPDATE"),
             {text(uuid_array(ids))})) {
      first.held[{table, r.text("id")}] =
          HeldRow{r.text("tenant"), r.i64("version"), r.text("row")};
    }
  }

  // New rows that follow each other in the push, of one table, are inserted
  // by one statement (the row trigger still versions them one by one, in the
  // push's order); when the database refuses it, each change of the run is
  // settled on its own. The push is written in a savepoint: a step a row of
  // which the store cannot write is taken back whole, and the push written
  // again without it (sync_rules::unapplied_steps).
  std::vector<json> results(changes.size());
  for (const auto& [change_id, step] : refused_moves) moved_steps[change_id] = {step, "FORBIDDEN"};
  // The audit rows of steps with other rows are answered last, refused
  // with their step where a row of it is (sync_rules::refused_with_its_step).
  const auto audits = sync_rules::audit_rows_of_steps(changes, tenant_id);
  SyncRefusals applying = refusals;
  sync_rules::UnappliedSteps unapplied;
  const auto key_of = [&](std::size_t index) -> std::optional<std::pair<std::string, std::string>> {
    const auto change_id = sync_rules::change_id_of(changes[index]);
    if (!change_id) return std::nullopt;
    const auto c = sync_rules::check_change(changes[index], *change_id, tenant_id);
    const auto* change = std::get_if<sync_rules::Change>(&c);
    if (change == nullptr) return std::nullopt;
    return std::pair{change->table, change->id};
  };
  Batch batch;
  for (;;) {
    batch = first;
    auto pass = db::Transaction::savepoint(tx);
    std::string run_table;
    std::vector<NewRow> run;
    std::set<std::string> run_ids;
    std::set<std::string> run_change_ids;
    const auto push_at = [&](std::size_t index) {
      if (const auto failed = unapplied.failed.find(index); failed != unapplied.failed.end())
        return failed->second;
      return push_one(pass, batch, tenant_id, device, index, changes[index], applying);
    };
    const auto flush = [&] {
      if (run.empty()) return;
      // A run naming a parent the store holds deleted is settled change by
      // change, each refused or taken on its own.
      std::vector<sync_rules::Change> named;
      for (const auto& row : run)
        named.push_back({row.change_id, row.table, "create", row.id, row.base_version, row.data});
      std::vector<std::pair<std::size_t, const sync_rules::Change*>> live;
      for (std::size_t i = 0; i < named.size(); ++i) live.emplace_back(i, &named[i]);
      if (!deleted_parents(pass, tenant_id, live, batch.deleting).empty() ||
          !insert_new_rows(pass, batch, run_table, run, results)) {
        for (const auto& row : run) results[row.index] = push_at(row.index);
      }
      run.clear();
      run_ids.clear();
      run_change_ids.clear();
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
      if (audits.contains(index)) continue;
      auto row = unapplied.failed.contains(index)
                     ? std::nullopt
                     : new_row(batch, tenant_id, index, changes[index], applying);
      if (row && !run_change_ids.contains(row->change_id)) {
        if (row->table != run_table || run_ids.contains(row->id)) flush();
        run_table = row->table;
        run_ids.insert(row->id);
        run_change_ids.insert(row->change_id);
        run.push_back(std::move(*row));
        continue;
      }
      flush();
      results[index] = push_at(index);
    }
    flush();
    for (auto& result : results) {
      sync_rules::name_refused_step(result, named_steps);
      sync_rules::name_refused_step(result, moved_steps);
      sync_rules::name_refused_step(result, unapplied.named);
    }
    for (const auto& [index, audit] : audits) {
      std::optional<json> with_step;
      if (!applying.contains({"audit_logs", audit.id}) &&
          !held_for(pass, batch, "audit_logs", audit.id))
        with_step = sync_rules::refused_with_its_step(changes, results, index, audit);
      results[index] = with_step ? std::move(*with_step) : push_at(index);
    }
    auto more = sync_rules::unapplied_steps(
        changes, results, tenant_id,
        [&](std::size_t index) {
          const auto key = key_of(index);
          return key && applying.contains(*key);
        },
        [&](std::size_t index) {
          return results[index].value("status", json()) == "accepted" &&
                 results[index].contains("_write");
        });
    // A payout paid out of rows the pass did not write goes back too.
    for (auto& [key, refusal] :
         sync_rules::payouts_taken_back(pushed, results, more.refusals, held_investment))
      more.refusals.try_emplace(key, std::move(refusal));
    if (more.empty()) {
      pass.commit();
      break;
    }
    pass.rollback();
    for (auto& [key, refusal] : more.refusals)
      applying.try_emplace(key, refusal.code, refusal.message);
    unapplied.failed.merge(more.failed);
    unapplied.named.merge(more.named);
  }

  for (const auto& [step, kept] :
       settle_forbidden_steps(changes, refusals, refused_moves, forbidden)) {
    if (kept) {
      keep_refusal(tx, tenant_id, kForbiddenSteps, "", step, forbidden_step_json(*kept));
    } else {
      forget_refusal(tx, tenant_id, kForbiddenSteps, "", step);
    }
  }

  json writes = json::array();
  for (auto& result : results) {
    if (result["status"] == "accepted" && result.contains("_write")) {
      const json& w = result["_write"];
      writes.push_back({{"table_name", w["table"]},
                        {"record_id", w["id"]},
                        {"base_version", w["base"]},
                        {"server_version", result["server_version"]}});
      result.erase("_write");
    }
    answer.results.push_back(std::move(result));
  }

  if (!batch.idempotency.empty()) {
    tx.execute(
        "INSERT INTO sync_push_idempotency (tenant_id, change_id, table_name, record_id, "
        "server_version) SELECT $1::uuid, r.change_id, r.table_name, r.record_id, "
        "r.server_version FROM jsonb_to_recordset($2::jsonb) AS r(change_id text, table_name "
        "text, record_id uuid, server_version bigint)",
        {text(tenant_id), text(batch.idempotency.dump())});
  }
  for (const auto& [index, row] : batch.pending_rows)
    answer.results[index]["server_row"] = std::move(row);
  std::map<std::string, std::vector<const Batch::PendingRead*>> unread_by_table;
  for (const auto& [key, at] : batch.unread) unread_by_table[key.first].push_back(&batch.reads[at]);
  for (const auto& [table, reads] : unread_by_table) {
    const TableShape& s = shape(table);
    std::vector<std::string> ids;
    for (const auto* read : reads) ids.push_back(read->id);
    std::map<std::string, json> rows;
    for (const auto& r : tx.fetch_all("SELECT t." + ident(s.key) + "::text AS id, " + s.row_expr +
                                          " AS row FROM " + ident(table) + " t WHERE t." +
                                          ident(s.key) + " = ANY(" + uuid_array_param(1) + ")",
                                      {text(uuid_array(ids))})) {
      rows[r.text("id")] = json::parse(r.text("row"));
    }
    for (const auto* read : reads) {
      const auto row = rows.find(read->id);
      answer.results[read->result]["server_row"] = row == rows.end() ? json() : row->second;
    }
  }
  if (!writes.empty()) {
    tx.execute(
        "INSERT INTO standin_last_writes (tenant_id, table_name, record_id, device, base_version, "
        "server_version) SELECT $1::uuid, w.table_name, w.record_id, $2, w.base_version, "
        "w.server_version FROM jsonb_to_recordset($3::jsonb) AS w(table_name text, record_id "
        "text, base_version bigint, server_version bigint) ON CONFLICT (tenant_id, table_name, "
        "record_id) DO UPDATE SET device = excluded.device, base_version = excluded.base_version, "
        "server_version = excluded.server_version",
        {text(tenant_id), text(device), text(writes.dump())});
  }
  answer.max_version = head_version(tx, tenant_id);
  tx.commit();
  return answer;
}

// A change accepted with a write: its idempotency row and the read of its
// stored row wait for the end of the push.
void PgSyncStore::Batch::accept(std::size_t index, const std::string& change_id,
                                const std::string& table, const std::string& id,
                                std::int64_t version, bool batchable) {
  applied[change_id] = {version, table, id};
  const Key key{table, id};
  written.insert(key);
  if (batchable) {
    idempotency.push_back({{"change_id", change_id},
                           {"table_name", table},
                           {"record_id", id},
                           {"server_version", version}});
  }
  unread[key] = reads.size();
  reads.push_back({index, table, id});
}

json PgSyncStore::push_one(db::Transaction& tx, Batch& batch, const std::string& tenant_id,
                           const std::string& device, std::size_t index, const json& change,
                           const SyncRefusals& refusals) {
  const auto change_id = sync_rules::change_id_of(change);
  if (!change_id)
    return sync_rules::error_result(index, "", "MISSING_REQUIRED_FIELD", "change_id is required");
  const bool batchable = batchable_change_id(*change_id);

  // A change applied before answers with the version it was given; nothing changes.
  if (const auto seen = batch.applied.find(*change_id); seen != batch.applied.end()) {
    json row;
    if (shapes_.contains(seen->second.table))
      row = read_row(tx, seen->second.table, seen->second.id);
    return sync_rules::accepted_result(index, *change_id, seen->second.version, std::move(row));
  }
  if (!batchable) {
    if (const auto seen = tx.fetch_optional(
            "SELECT server_version, table_name, record_id::text AS record_id FROM "
            "sync_push_idempotency WHERE tenant_id = $1::uuid AND change_id = $2",
            {text(tenant_id), text(*change_id)})) {
      json row;
      if (shapes_.contains(seen->text("table_name")))
        row = read_row(tx, seen->text("table_name"), seen->text("record_id"));
      return sync_rules::accepted_result(index, *change_id, seen->i64("server_version"),
                                         std::move(row));
    }
  }

  auto checked = sync_rules::check_change(change, *change_id, tenant_id);
  if (const auto* refusal = std::get_if<sync_rules::Refusal>(&checked))
    return sync_rules::error_result(index, *change_id, refusal->code, refusal->message);
  auto& c = std::get<sync_rules::Change>(checked);
  if (const auto refusal = refusals.find({c.table, c.id}); refusal != refusals.end()) {
    // A move the record's life refuses, a limit, money that cannot settle
    // what it names, or a row of a record another device deleted carries
    // the server's copy, which the device goes back to when the change is
    // discarded.
    const bool with_copy = refusal->second.first == sync_rules::kStateConflict ||
                           refusal->second.first == sync_rules::kLimitConflict ||
                           refusal->second.first == sync_rules::kAllocationInvalid ||
                           refusal->second.first == sync_rules::kParentDeleted ||
                           refusal->second.first == sync_rules::kConflict;
    return sync_rules::error_result_with_row(index, *change_id,
                                             {refusal->second.first, refusal->second.second},
                                             with_copy ? read_row(tx, c.table, c.id) : json());
  }
  if (c.table == "audit_logs")
    return push_audit_row(tx, batch, tenant_id, index, *change_id, batchable, c.id,
                          std::move(c.data));

  const TableShape& s = shape(c.table);
  // The stored row, locked until the push commits. A record another
  // workspace holds is never touched: the server functions would take it
  // over by its id.
  const auto held = held_for(tx, batch, c.table, c.id);
  if (held && held->tenant != tenant_id) {
    return sync_rules::error_result(index, *change_id, "SYNC_TENANT_MISMATCH",
                                    "The record belongs to another workspace");
  }
  // A deleted row the server never held whose parent it holds deleted or
  // not at all is gone with its parent: written as a delete of a record the
  // server never held, which keeps nothing.
  const bool gone = sync_rules::gone_with_its_parent(
      c, held.has_value(), [&](const sync_rules::ParentRef& parent) {
        const TableShape& p = shape(parent.parent_table);
        const auto row = tx.fetch_optional("SELECT " + p.row_expr + " AS row FROM " +
                                               ident(parent.parent_table) +
                                               " t WHERE t.tenant_id = $1::uuid AND t." +
                                               ident(parent.parent_column) + "::text = $2 LIMIT 1",
                                           {text(tenant_id), text(parent.value)});
        return row &&
               !sync_rules::holds_children_back(parent.parent_table, json::parse(row->text("row")));
      });
  const json stored = held ? json::parse(held->row) : json();
  // A parent the push's judgement could not see deleted (one the push
  // carries, its own write refused) refuses the row as it is written, the
  // rest of its step going back with it (sync_rules::unapplied_steps).
  if (const auto parents = deleted_parents(tx, tenant_id, {{0, &c}}, batch.deleting, {{0, stored}});
      !parents.empty()) {
    return sync_rules::error_result_with_row(
        index, *change_id, sync_rules::parent_deleted(c.table, parents.at(0)), stored);
  }
  if (c.action != "delete" && sync_rules::leaves_row_live(c)) {
    if (const auto missing = missing_deferred_parent(tx, tenant_id, c))
      return sync_rules::error_result(index, *change_id, "SYNC_APPLY_FAILED", *missing);
    // A parent named through a key only the PC's schema keeps, refused as
    // the keys of the server's refuse theirs.
    if (const auto missing = sync_rules::missing_parent_of_device_key(
            c, stored, batch.carried, [&](const std::string& table, const std::string& id) {
              return tx
                  .fetch_optional("SELECT 1 AS n FROM " + ident(table) +
                                      " WHERE tenant_id = $1::uuid AND id = $2::uuid",
                                  {text(tenant_id), text(id)})
                  .has_value();
            }))
      return sync_rules::error_result(index, *change_id, "SYNC_APPLY_FAILED", *missing);
  }
  if (const auto customer = sync_rules::points_customer(c); customer && is_uuid_text(*customer)) {
    // One push at a time settles a customer's balance.
    tx.execute("SELECT pg_advisory_xact_lock(hashtext('points:' || $1))", {text(*customer)});
    std::vector<json> others;
    std::vector<std::pair<std::string, json>> live;
    for (const auto& r : tx.fetch_all(
             "SELECT id::text AS id, points::text AS points FROM customer_points_ledger WHERE "
             "tenant_id = $1::uuid AND customer_id = $2::uuid AND deleted_at IS NULL",
             {text(tenant_id), text(*customer)})) {
      live.emplace_back(r.text("id"), r.text("points"));
      if (r.text("id") != c.id) others.push_back(r.text("points"));
    }
    json held_row = held ? json::parse(held->row) : json();
    if (held_row.is_object() && held_row.contains("deleted_at") &&
        held_row["deleted_at"].is_string())
      held_row = json();
    // A step giving back an expiry's points with its redemption is taken or
    // refused whole.
    if (const auto step = batch.points_steps.find(index); step != batch.points_steps.end()) {
      if (const auto refused = sync_rules::points_step_refusal(*step->second, live)) {
        auto result = sync_rules::error_result_with_row(index, *change_id, *refused,
                                                        held ? json::parse(held->row) : json());
        result["error"]["step"] = step->second->step;
        return result;
      }
    } else if (const auto refused = sync_rules::points_balance_refusal(c, others, held_row)) {
      return sync_rules::error_result_with_row(index, *change_id, *refused,
                                               held ? json::parse(held->row) : json());
    }
  }
  const auto conflict = [&]() -> std::optional<json> {
    if (!held) return std::nullopt;
    if (c.base_version == held->version) return std::nullopt;
    // The same device building on the same base as the push that wrote the
    // row (through any process) retries a change whose answer it lost.
    const auto last = tx.fetch_optional(
        "SELECT device, base_version, server_version FROM standin_last_writes WHERE tenant_id = "
        "$1::uuid AND table_name = $2 AND record_id = $3",
        {text(tenant_id), text(c.table), text(c.id)});
    if (last && last->i64("server_version") == held->version && last->text("device") == device &&
        last->i64("base_version") == c.base_version)
      return std::nullopt;
    return sync_rules::conflict_result(index, *change_id, held->version, json::parse(held->row));
  };
  const auto number =
      c.action != "delete" ? sync_rules::number_of(c) : std::optional<std::string>();
  // Without a number to check first, a conflict is answered before anything is written.
  if (!number) {
    if (auto refused = conflict()) return std::move(*refused);
  }

  auto savepoint = db::Transaction::savepoint(tx);
  // The row written, kept for the words of a key it clashes with.
  json data;
  try {
    if (number) {
      const std::string column(*sync_rules::number_column(c.table));
      // The check counts the rows the table's unique index counts: deleted
      // ones too where the index has no condition, so that a number the
      // index would refuse is answered as a taken number, never as a clash
      // of keys the device cannot mend.
      const std::string live = persistence::schema::unique_over_all_rows(c.table, column)
                                   ? ""
                                   : " AND deleted_at IS NULL";
      if (savepoint.fetch_optional("SELECT 1 AS n FROM " + ident(c.table) +
                                       " WHERE tenant_id = $1::uuid AND " + ident(column) +
                                       " = $2 AND id <> $3::uuid" + live + " LIMIT 1",
                                   {text(tenant_id), text(*number), text(c.id)})) {
        savepoint.rollback();
        return sync_rules::error_result_with_row(
            index, *change_id, sync_rules::duplicate_number(*number), read_row(tx, c.table, c.id));
      }
      if (auto refused = conflict()) {
        savepoint.rollback();
        return std::move(*refused);
      }
    }

    std::optional<std::int64_t> version;
    if (c.action == "delete" || gone) {
      // A delete that carries its row in a state the record was moved to
      // before its delete (judged with it) leaves the record in that state.
      // So does a delete that archives the record, in the declared state.
      const auto* life = domain::shared::lifecycle::lifecycle_of(c.table);
      const auto through = life != nullptr && c.action == "delete"
                               ? sync_rules::moved_through(*life, c)
                               : std::vector<std::string>();
      std::optional<std::pair<std::string, std::string>> left_in;
      if (through.size() > 1) {
        left_in.emplace(life->column, through.back());
      } else if (c.action == "delete") {
        left_in = sync_rules::archived_by_delete(c.table);
      }
      if (held && left_in) {
        version = savepoint
                      .fetch_one("UPDATE " + ident(c.table) + " SET " + ident(left_in->first) +
                                     " = $1, deleted_at = CURRENT_TIMESTAMP WHERE id = $2::uuid "
                                     "AND tenant_id = $3::uuid RETURNING version AS v",
                                 {text(left_in->second), text(c.id), text(tenant_id)})
                      .optional_i64("v");
      } else if (held) {
        version = savepoint
                      .fetch_one("SELECT sync_delete_row($1, $2::uuid, $3::uuid) AS v",
                                 {text(c.table), text(c.id), text(tenant_id)})
                      .optional_i64("v");
      }
      // A record the server never held is gone already.
      if (!version) version = head_version(savepoint, tenant_id);
    } else {
      data = std::move(c.data);
      data[s.key] = c.id;
      data["tenant_id"] = tenant_id;
      data["version"] = held ? held->version : 0;
      version = savepoint
                    .fetch_one("SELECT sync_upsert_row($1, $2::jsonb) AS v",
                               {text(c.table), text(data.dump())})
                    .optional_i64("v");
      if (!version) throw std::runtime_error("sync_upsert_row wrote no row");
      // sync_upsert_row writes nothing of a row pushed as it is held
      // (sync_rules::holds_as_pushed); one the push's other rows name is
      // given its new version all the same.
      if (held && *version == held->version && batch.named.contains({c.table, c.id})) {
        version =
            savepoint
                .fetch_one("UPDATE " + ident(c.table) + " t SET version = t.version WHERE t." +
                               ident(s.key) + " = $1::uuid AND t.tenant_id = $2::uuid " +
                               "RETURNING t.version AS v",
                           {text(c.id), text(tenant_id)})
                .optional_i64("v");
      }
    }
    if (!batchable) {
      savepoint.execute(
          "INSERT INTO sync_push_idempotency (tenant_id, change_id, table_name, record_id, "
          "server_version) VALUES ($1::uuid, $2, $3, $4::uuid, $5)",
          {text(tenant_id), text(*change_id), text(c.table), text(c.id), db::Value::i64(*version)});
    }
    savepoint.commit();
    batch.accept(index, *change_id, c.table, c.id, *version, batchable);
    json result = sync_rules::accepted_result(index, *change_id, *version, nullptr);
    result["_write"] = {{"table", c.table}, {"id", c.id}, {"base", c.base_version}};
    return result;
  } catch (const db::Error& e) {
    if (savepoint.active()) savepoint.rollback();
    // A natural key another live record holds (the database compares
    // numeric keys by value): refused for good, with the record's own server
    // copy when there is one.
    if (db::is_unique_violation(e)) {
      return sync_rules::error_result_with_row(
          index, *change_id,
          sync_rules::duplicate_key(
              unique_refusal_text(tx, c.table, tenant_id, c.id, e, data.is_null() ? c.data : data)),
          read_row(tx, c.table, c.id));
    }
    return sync_rules::error_result(index, *change_id, "SYNC_APPLY_FAILED", e.message());
  } catch (const std::exception& e) {
    if (savepoint.active()) savepoint.rollback();
    return sync_rules::error_result(index, *change_id, "SYNC_APPLY_FAILED", e.what());
  }
}

std::map<std::size_t, sync_rules::ParentRef> PgSyncStore::deleted_parents(
    db::Executor& ex, const std::string& tenant_id,
    const std::vector<std::pair<std::size_t, const sync_rules::Change*>>& changes,
    const std::set<std::pair<std::string, std::string>>& deleting,
    const std::map<std::size_t, json>& held) {
  // (parent table, parent column) -> value -> the rows that name it.
  std::map<std::pair<std::string, std::string>,
           std::map<std::string, std::vector<std::pair<std::size_t, sync_rules::ParentRef>>>>
      wanted;
  for (const auto& [index, change] : changes) {
    if (!sync_rules::leaves_row_live(*change)) continue;
    const auto own = held.find(index);
    for (auto& parent : sync_rules::named_parents(change->table, change->data)) {
      if (own != held.end() && sync_rules::names_as_held(parent, own->second)) continue;
      const auto* rule =
          persistence::schema::find_server_column(parent.parent_table, parent.parent_column);
      // A value the parent's column cannot hold names no row (the database
      // refuses the row on its own).
      if (!shapes_.contains(parent.parent_table) || rule == nullptr ||
          (parent.parent_column == sync_rules::key_column(parent.parent_table) &&
           deleting.contains({parent.parent_table, parent.value})) ||
          (rule->kind == persistence::schema::ColumnKind::Uuid && !is_uuid_text(parent.value)))
        continue;
      auto& named = wanted[{parent.parent_table, parent.parent_column}][parent.value];
      named.emplace_back(index, std::move(parent));
    }
  }
  std::map<std::size_t, sync_rules::ParentRef> out;
  for (const auto& [where, values] : wanted) {
    const auto* rule = persistence::schema::find_server_column(where.first, where.second);
    std::vector<std::string> texts;
    for (const auto& [value, named] : values) texts.push_back(value);
    const std::string matches =
        rule->kind == persistence::schema::ColumnKind::Uuid
            ? "p." + ident(where.second) + " = ANY(" + uuid_array_param(2) + ")"
            : "p." + ident(where.second) +
                  "::text IN (SELECT jsonb_array_elements_text($2::jsonb))";
    for (const auto& r : ex.fetch_all(
             "SELECT p." + ident(where.second) + "::text AS v, to_jsonb(p)::text AS row FROM " +
                 ident(where.first) + " p WHERE p.tenant_id = $1::uuid AND p.deleted_at IS NOT " +
                 "NULL AND " + matches,
             {text(tenant_id),
              text(rule->kind == persistence::schema::ColumnKind::Uuid ? uuid_array(texts)
                                                                       : text_array(texts))})) {
      if (!sync_rules::holds_children_back(where.first, json::parse(r.text("row")))) continue;
      const auto named = values.find(r.text("v"));
      if (named == values.end()) continue;
      for (const auto& [index, parent] : named->second) out.try_emplace(index, parent);
    }
  }
  return out;
}

// Audit rows are written once and never changed. They are inserted here, not
// through sync_upsert_row: an INSERT ... ON CONFLICT DO NOTHING still runs the
// table's before-insert trigger, which would give a repeated row a new
// row-state version while the stored row keeps its old one. A repeated row is
// answered from the stored one without an insert.
json PgSyncStore::push_audit_row(db::Transaction& tx, Batch& batch, const std::string& tenant_id,
                                 std::size_t index, const std::string& change_id, bool batchable,
                                 const std::string& id, json data) {
  const TableShape& s = shape("audit_logs");
  const auto held = held_for(tx, batch, "audit_logs", id);
  if (held && held->tenant != tenant_id) {
    return sync_rules::error_result(index, change_id, "SYNC_TENANT_MISMATCH",
                                    "The record belongs to another workspace");
  }
  if (held && batchable) {
    batch.accept(index, change_id, "audit_logs", id, held->version, true);
    return sync_rules::accepted_result(index, change_id, held->version, nullptr);
  }
  auto savepoint = db::Transaction::savepoint(tx);
  try {
    std::int64_t version = 0;
    if (held) {
      version = held->version;
    } else {
      data["id"] = id;
      data["tenant_id"] = tenant_id;
      data.erase("version");
      std::string names, picks;
      for (const auto& [name, value] : data.items()) {
        if (!s.column_set.contains(name)) continue;
        names += (names.empty() ? "" : ", ") + ident(name);
        picks += (picks.empty() ? "r." : ", r.") + ident(name);
      }
      version = savepoint
                    .fetch_one("INSERT INTO audit_logs (" + names + ") SELECT " + picks +
                                   " FROM jsonb_populate_record(NULL::audit_logs, $1::jsonb) r "
                                   "RETURNING version",
                               {text(data.dump())})
                    .i64("version");
    }
    if (!batchable) {
      savepoint.execute(
          "INSERT INTO sync_push_idempotency (tenant_id, change_id, table_name, record_id, "
          "server_version) VALUES ($1::uuid, $2, 'audit_logs', $3::uuid, $4)",
          {text(tenant_id), text(change_id), text(id), db::Value::i64(version)});
    }
    savepoint.commit();
    batch.accept(index, change_id, "audit_logs", id, version, batchable);
    return sync_rules::accepted_result(index, change_id, version, nullptr);
  } catch (const db::Error& e) {
    if (savepoint.active()) savepoint.rollback();
    return sync_rules::error_result(index, change_id, "SYNC_APPLY_FAILED", e.message());
  }
}

PgSyncStore::PullAnswer PgSyncStore::read_changes(db::Executor& ex, const std::string& tenant_id,
                                                  std::int64_t since,
                                                  std::optional<std::int64_t> limit,
                                                  bool resumes_download) {
  PullAnswer out;
  if (const auto state = ex.fetch_optional(
          "SELECT head_version, min_replayable_version, sync_epoch::text AS epoch FROM "
          "tenant_sync_state WHERE tenant_id = $1::uuid",
          {text(tenant_id)})) {
    out.head_version = state->i64("head_version");
    out.min_replayable_version = state->i64("min_replayable_version");
    out.sync_epoch = state->text("epoch");
  }
  if (since > out.head_version ||
      (since > 0 && since < out.min_replayable_version && !resumes_download)) {
    out.stale = true;
    return out;
  }
  // One more than the page: whether more follow.
  std::string sql =
      "SELECT table_name::text AS table_name, record_id::text AS id, version, deleted_at IS NOT "
      "NULL AS deleted, json_typeof(row_data) = 'null' AS thin, row_data::text AS data FROM "
      "sync_row_state WHERE tenant_id = $1::uuid AND version > $2 ORDER BY version";
  db::Values params{text(tenant_id), db::Value::i64(since)};
  if (limit) {
    sql += " LIMIT $3";
    params.push_back(db::Value::i64(*limit + 1));
  }
  auto states = ex.fetch_all(sql, params);
  if (limit && static_cast<std::int64_t>(states.size()) > *limit) {
    out.has_more = true;
    states.erase(states.begin() + *limit, states.end());
  }

  // Live rows hold no image in the row state: read them from their tables,
  // one query per table for the page's ids.
  std::map<std::string, std::vector<std::string>> wanted;
  for (const auto& st : states) {
    if (st.boolean("thin")) wanted[st.text("table_name")].push_back(st.text("id"));
  }
  std::map<std::pair<std::string, std::string>, json> images;
  for (const auto& [table, ids] : wanted) {
    const auto found = shapes_.find(table);
    if (found == shapes_.end()) continue;
    const TableShape& s = found->second;
    for (const auto& r :
         ex.fetch_all("SELECT t." + ident(s.key) + "::text AS id, " + s.row_expr + " AS row FROM " +
                          ident(table) + " t WHERE t.tenant_id = $1::uuid AND t." + ident(s.key) +
                          " = ANY(" + uuid_array_param(2) + ")",
                      {text(tenant_id), text(uuid_array(ids))})) {
      images[{table, r.text("id")}] = json::parse(r.text("row"));
    }
  }

  std::int64_t last = since;
  for (const auto& st : states) {
    const std::string table = st.text("table_name");
    const std::string id = st.text("id");
    json data;
    if (st.boolean("thin")) {
      const auto image = images.find({table, id});
      if (image == images.end()) continue;
      data = std::move(image->second);
    } else {
      data = json::parse(st.text("data"));
    }
    const bool deleted =
        st.boolean("deleted") || (data.contains("deleted_at") && !data["deleted_at"].is_null());
    last = st.i64("version");
    out.changes.push_back({{"table", table},
                           {"id", id},
                           {"version", last},
                           {"action", deleted ? "delete" : "upsert"},
                           {"data", std::move(data)}});
  }
  // The last page reaches the head: versions after its last row were
  // superseded by later changes of the same rows.
  out.max_version = out.has_more ? last : out.head_version;
  return out;
}

PgSyncStore::PullAnswer PgSyncStore::pull(const std::string& tenant_id, std::int64_t since,
                                          std::int64_t limit, bool resumes_download) {
  auto tx = pool_->begin(db::TransactionMode::Deferred);
  tx.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  auto out = read_changes(tx, tenant_id, since, limit, resumes_download);
  tx.commit();
  return out;
}

PgSyncStore::PullAnswer PgSyncStore::all_rows(const std::string& tenant_id) {
  auto tx = pool_->begin(db::TransactionMode::Deferred);
  tx.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  auto out = read_changes(tx, tenant_id, 0, std::nullopt, false);
  tx.commit();
  return out;
}

void PgSyncStore::reset() {
  // The tenants and every table holding a workspace's rows, read from the
  // schema by their tenant's column: many tables name their tenant by no key
  // (a customer, an order), so a cascade from the tenants reaches them not.
  std::string tables = "tenants";
  for (const auto& r :
       pool_->fetch_all("SELECT c.table_name AS t FROM information_schema.columns c JOIN "
                        "information_schema.tables x ON x.table_schema = c.table_schema AND "
                        "x.table_name = c.table_name WHERE c.table_schema = current_schema() AND "
                        "c.column_name = 'tenant_id' AND x.table_type = 'BASE TABLE' ORDER BY 1"))
    tables += ", " + ident(r.text("t"));
  pool_->execute("TRUNCATE " + tables + " CASCADE");
}

std::int64_t PgSyncStore::publish(const std::string& tenant_id, const std::string& table,
                                  const std::string& id, json data) {
  const TableShape& s = shape(table);
  data[s.key] = id;
  data["tenant_id"] = tenant_id;
  if (!data.contains("version")) data["version"] = 0;
  auto tx = pool_->begin(db::TransactionMode::Immediate);
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  const auto version =
      tx.fetch_one("SELECT sync_upsert_row($1, $2::jsonb) AS v", {text(table), text(data.dump())})
          .i64("v");
  tx.commit();
  return version;
}

namespace {

SyncRow opened_row(const std::string& text_form) {
  SyncRow row;
  row.data = json::parse(text_form);
  const auto version = row.data.find("version");
  if (version != row.data.end() && version->is_number_integer())
    row.version = version->get<std::int64_t>();
  const auto deleted = row.data.find("deleted_at");
  row.deleted = deleted != row.data.end() && !deleted->is_null();
  return row;
}

}  // namespace

std::optional<SyncRow> PgSyncStore::find_row(const std::string& tenant_id, const std::string& table,
                                             const std::string& id) {
  const TableShape& s = shape(table);
  auto tx = pool_->begin(db::TransactionMode::Deferred);
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  const auto row =
      tx.fetch_optional("SELECT " + s.row_expr + " AS row FROM " + ident(table) +
                            " t WHERE t.tenant_id = $1::uuid AND t." + ident(s.key) + " = $2::uuid",
                        {text(tenant_id), text(id)});
  tx.commit();
  if (!row) return std::nullopt;
  return opened_row(row->text("row"));
}

std::vector<SyncRow> PgSyncStore::rows_where(const std::string& tenant_id, const std::string& table,
                                             const std::string& column, const std::string& value) {
  const TableShape& s = shape(table);
  if (!s.column_set.contains(column))
    throw std::runtime_error("the table " + table + " has no column " + column);
  auto tx = pool_->begin(db::TransactionMode::Deferred);
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  std::vector<SyncRow> out;
  for (const auto& r :
       tx.fetch_all("SELECT " + s.row_expr + " AS row FROM " + ident(table) +
                        " t WHERE t.tenant_id = $1::uuid AND t." + ident(column) + "::text = $2",
                    {text(tenant_id), text(value)}))
    out.push_back(opened_row(r.text("row")));
  tx.commit();
  return out;
}

std::vector<std::int64_t> PgSyncStore::publish_all(const std::string& tenant_id,
                                                   const std::vector<Written>& rows) {
  auto tx = pool_->begin(db::TransactionMode::Immediate);
  tx.execute("SET LOCAL TIME ZONE 'UTC'");
  std::vector<std::int64_t> versions;
  for (const auto& w : rows) {
    const TableShape& s = shape(w.table);
    json data = w.data;
    data[s.key] = w.id;
    data["tenant_id"] = tenant_id;
    versions.push_back(tx.fetch_one("SELECT sync_upsert_row($1, $2::jsonb) AS v",
                                    {text(w.table), text(data.dump())})
                           .i64("v"));
  }
  tx.commit();
  return versions;
}

std::pair<std::int64_t, std::int64_t> PgSyncStore::compact(const std::string& tenant_id) {
  const auto row = pool_->fetch_one(
      "INSERT INTO tenant_sync_state (tenant_id, head_version, min_replayable_version) VALUES "
      "($1::uuid, 1, 1) ON CONFLICT (tenant_id) DO UPDATE SET head_version = "
      "tenant_sync_state.head_version + 1, min_replayable_version = "
      "tenant_sync_state.head_version + 1 RETURNING head_version, min_replayable_version",
      {text(tenant_id)});
  return {row.i64("head_version"), row.i64("min_replayable_version")};
}

bool PgSyncStore::set_epoch(const std::string& tenant_id, const std::string& epoch) {
  if (!is_uuid_text(epoch)) return false;
  pool_->execute(
      "INSERT INTO tenant_sync_state (tenant_id, head_version, min_replayable_version, "
      "sync_epoch) VALUES ($1::uuid, 0, 0, $2::uuid) ON CONFLICT (tenant_id) DO UPDATE SET "
      "sync_epoch = EXCLUDED.sync_epoch",
      {text(tenant_id), text(epoch)});
  return true;
}

}  // namespace ferrovane::standin
