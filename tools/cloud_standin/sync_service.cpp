// The sync API of the stand-in: POST v1/sync/push and POST v1/sync/pull over
// one row store per tenant (TenantSync), plus the rows of the tables the
// server alone owns (tenant, users, roles, their assignments and grants),
// published from the administration state.
//
// Versions: every change written takes the tenant's next version
// (head_version), which becomes the row's version and the position of the
// change in the pull order; a row pushed as the server holds it, that no
// other row of the push names, is not written and keeps its version (what a
// version says: sync_rules::holds_as_pushed). A row is held once, under its
// latest version, so a pull from a cursor sees every row changed after it, in
// version order.
#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "cloud_service.hpp"

#include "crypto.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "forbidden_steps.hpp"
#include "migrations/shared/report_seeds.hpp"
#include "permissions.hpp"
#include "persistence/schema/server_columns.hpp"
#include "persistence/schema/server_keys.hpp"
#include "pg_store.hpp"
#include "platform/shell/message.hpp"
#include "push_branch_wall.hpp"
#include "push_judgement.hpp"
#include "sync_rules.hpp"

namespace ferrovane::standin {
namespace {

using nlohmann::json;

constexpr std::int64_t kMaxPullLimit = 5000;

using sync_rules::key_column;

std::string sync_time_text(std::int64_t unix_ms) {
  return rfc3339_ms(unix_ms);
}

// The limits of one request body, the same as the desktop's bridge puts on a
// call: no document is built from a longer or deeper text (the parser
// recurses once per level, so depth is checked first, without recursion).
constexpr std::size_t kMaxBodyBytes = ferrovane::platform::shell::kMaxMessageBytes;
constexpr std::size_t kMaxBodyDepth = ferrovane::platform::shell::kMaxMessageDepth;
// The most changes one push may carry when no batch limit is configured: the
// desktop's own batch size. It bounds the work (and the time the tenant's
// store is held) of one request.
constexpr std::size_t kMaxPushChanges = 1000;

// Whether every change of the push names one step (the local write it
// belongs to, "step"). The desktop never splits a step across pushes, since
// some steps are judged only whole (a payroll run's payment with its money
// and recoveries, a receipt with its stock): a single step larger than the
// limit comes as one push of its own and is taken whatever its count (the
// body's size still bounds it). A push of rows without a step, or of
// several steps, keeps the limit.
bool one_step(const json& changes) {
  const std::string* step = nullptr;
  for (const auto& change : changes) {
    if (!change.is_object()) return false;
    const auto it = change.find("step");
    if (it == change.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return false;
    if (step == nullptr)
      step = &it->get_ref<const std::string&>();
    else if (it->get_ref<const std::string&>() != *step)
      return false;
  }
  return step != nullptr;
}

bool nested_deeper_than(const std::string& text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::optional<json> limited_object_body(const std::string& body) {
  if (body.size() > kMaxBodyBytes || nested_deeper_than(body, kMaxBodyDepth)) return std::nullopt;
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// The live row of another id that holds the number the change carries, if any.
std::optional<std::string> number_holder(TenantSync& sync, const sync_rules::Change& change) {
  const auto number = sync_rules::number_of(change);
  if (!number) return std::nullopt;
  const std::string column(*sync_rules::number_column(change.table));
  const auto rows = sync.tables.find(change.table);
  if (rows == sync.tables.end()) return std::nullopt;
  // Deleted rows count where the server's unique index counts them.
  const bool deleted_count = persistence::schema::unique_over_all_rows(change.table, column);
  for (const auto& [other, row] : rows->second) {
    if (other == change.id || (row.deleted && !deleted_count)) continue;
    if (row.holds_text(column, *number)) return number;
  }
  return std::nullopt;
}

// The record of another id that holds one of the change's natural keys:
// its id and the text of the key's refusal, when there is one.
std::optional<std::pair<std::string, std::string>> natural_key_held_by(
    TenantSync& sync, const sync_rules::Change& change) {
  if (!change.data.is_object()) return std::nullopt;
  const auto d = change.data.find("deleted_at");
  const bool live = d == change.data.end() || d->is_null();
  for (const auto& [key, what] : sync_rules::natural_key_texts(change.table, change.data, live)) {
    const auto it = sync.natural_keys.find(key);
    if (it == sync.natural_keys.end() || it->second == change.id) continue;
    // The index holds what the server's unique indexes count: the keys of
    // live rows, and those of deleted rows where an index has no condition.
    if (sync.stored(change.table, it->second) != nullptr) return std::pair{it->second, what};
  }
  return std::nullopt;
}

// The text of the refusal of the change's natural key another record holds.
std::optional<std::string> natural_key_holder(TenantSync& sync, const sync_rules::Change& change) {
  auto held = natural_key_held_by(sync, change);
  if (!held) return std::nullopt;
  return std::move(held->second);
}

// Decimals as the PostgreSQL store's DECIMAL(p,s) columns hold them and
// hand them out: the text at the column's scale ("5" and 5 are "5.0000").
void exact_decimals(const std::string& table, json& data) {
  if (!data.is_object()) return;
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (it->is_null()) continue;
    const auto* rule = persistence::schema::find_server_column(table, it.key());
    if (rule == nullptr || rule->kind != persistence::schema::ColumnKind::Numeric ||
        rule->precision == 0)
      continue;
    const auto value = domain::shared::Decimal::from_json(*it);
    if (!value) continue;
    *it = domain::shared::Decimal::rescale(
              domain::shared::Decimal::round_half_away_from_zero(value.value(), rule->scale),
              rule->scale)
              .to_string();
  }
}

// The first parent the change's row names that the store does not hold (a
// row of the workspace, live or deleted), as PostgreSQL's foreign keys
// refuse it, or, through a key only the PC's schema keeps, one the push
// carries (`carried`) that it does not hold either
// (sync_rules::missing_parent_of_device_key): the refusal's message, or none.
std::optional<std::string> missing_parent(
    TenantSync& sync, const sync_rules::Change& change,
    const std::set<std::pair<std::string, std::string>>& carried) {
  if (!change.data.is_object()) return std::nullopt;
  for (const auto& key : persistence::schema::server_foreign_keys_of(change.table)) {
    const auto it = change.data.find(std::string(key.column));
    if (it == change.data.end() || !it->is_string()) continue;
    const std::string parent(key.parent_table);
    if (!sync_rules::is_sync_table(parent) && parent != "tenants") continue;
    const std::string value = it->get<std::string>();
    bool held = false;
    if (key.parent_column == key_column(parent)) {
      held = sync.stored(parent, is_uuid_text(value) ? lower_uuid(value) : value) != nullptr;
    } else if (const auto rows = sync.tables.find(parent); rows != sync.tables.end()) {
      for (const auto& [id, row] : rows->second) {
        held = row.holds_text(std::string(key.parent_column), value);
        if (held) break;
      }
    }
    if (!held) {
      return "insert or update on table \"" + change.table +
             "\" violates foreign key constraint: Key (" + std::string(key.column) + ")=(" + value +
             ") is not present in table \"" + parent + "\".";
    }
  }
  const auto* own = sync.stored(change.table, change.id);
  return sync_rules::missing_parent_of_device_key(
      change, own != nullptr ? own->data() : json(), carried,
      [&](const std::string& table, const std::string& id) {
        return sync.stored(table, id) != nullptr;
      });
}

// The first parent the change's live row names that the store holds
// deleted, but one the stored row names so already (names_as_held) and
// one of `carried` (the records the push deletes, or, judged before the
// push is written, every record it carries): the parent, or none.
std::optional<sync_rules::ParentRef> deleted_parent(
    TenantSync& sync, const sync_rules::Change& change,
    const std::set<std::pair<std::string, std::string>>& carried) {
  if (!sync_rules::leaves_row_live(change)) return std::nullopt;
  const auto own = sync.find(change.table, change.id);
  for (const auto& parent : sync_rules::named_parents(change.table, change.data)) {
    if (own && sync_rules::names_as_held(parent, own->data)) continue;
    if (parent.parent_column == key_column(parent.parent_table)) {
      const auto held = sync.find(parent.parent_table, parent.value);
      if (held && sync_rules::holds_children_back(parent.parent_table, held->data) &&
          !carried.contains({parent.parent_table, parent.value}))
        return parent;
    } else if (const auto rows = sync.tables.find(parent.parent_table); rows != sync.tables.end()) {
      for (const auto& [id, row] : rows->second) {
        if (!row.deleted || !row.holds_text(parent.parent_column, parent.value)) continue;
        if (sync_rules::holds_children_back(parent.parent_table, row.data())) return parent;
      }
    }
  }
  return std::nullopt;
}

// What one pass of a push's writes replaced in the tenant's rows, so that
// the pass can be undone whole (a step the store could not write in full
// goes back with the rest of the pass, which is written again without it):
// each row as it was before its first write, the change ids the pass
// recorded and the head version.
class PushWrites {
 public:
  PushWrites(Tenant& tenant, const json& changes) : tenant_(tenant), head_(tenant.head_version) {
    for (std::size_t index = 0; index < changes.size(); ++index) {
      const auto change_id = sync_rules::change_id_of(changes[index]);
      if (change_id && !tenant.sync.change_ids.contains(*change_id))
        new_ids_.emplace(index, *change_id);
    }
  }

  // Before a change of (table, id) is written.
  void touch(const std::string& table, const std::string& id) {
    if (before_.contains({table, id})) return;
    std::optional<StoredRow> was;
    if (const auto* row = tenant_.sync.stored(table, id)) was = *row;
    before_.emplace(std::pair{table, id}, std::move(was));
  }

  // Whether the pass wrote the change at `index` (not one applied before).
  bool wrote(std::size_t index) const {
    const auto id = new_ids_.find(index);
    return id != new_ids_.end() && tenant_.sync.change_ids.contains(id->second);
  }

  void undo() {
    TenantSync& sync = tenant_.sync;
    for (const auto& [key, was] : before_) {
      const auto rows = sync.tables.find(key.first);
      if (rows == sync.tables.end()) continue;
      const auto now = rows->second.find(key.second);
      if (now == rows->second.end()) continue;
      if (const auto at = sync.by_version.find(now->second.version);
          at != sync.by_version.end() && at->second == key)
        sync.by_version.erase(at);
      if (!now->second.text.empty())
        for (const auto& [text, what] :
             sync_rules::natural_key_texts(key.first, now->second.data(), !now->second.deleted))
          if (const auto held = sync.natural_keys.find(text);
              held != sync.natural_keys.end() && held->second == key.second)
            sync.natural_keys.erase(held);
      rows->second.erase(now);
    }
    for (const auto& [key, was] : before_) {
      if (!was) continue;
      sync.tables[key.first][key.second] = *was;
      if (was->version != 0) sync.by_version[was->version] = key;
      if (!was->text.empty())
        for (auto& [text, what] :
             sync_rules::natural_key_texts(key.first, was->data(), !was->deleted))
          sync.natural_keys.emplace(std::move(text), key.second);
    }
    for (const auto& [index, change_id] : new_ids_) sync.change_ids.erase(change_id);
    tenant_.head_version = head_;
  }

 private:
  Tenant& tenant_;
  std::int64_t head_;
  std::map<std::size_t, std::string> new_ids_;
  std::map<std::pair<std::string, std::string>, std::optional<StoredRow>> before_;
};

}  // namespace

CloudService::AdminRows CloudService::admin_rows_of(const Tenant& tenant) const {
  AdminRows desired;
  const auto put = [&](const std::string& table, const std::string& id, json data,
                       std::int64_t version) {
    desired[{table, id}] = AdminRow{std::move(data), version};
  };

  put("tenants", tenant.id,
      {{"id", tenant.id},
       {"tenant_id", tenant.id},
       {"name", tenant.name},
       {"slug", tenant.slug},
       {"currency_code", tenant.currency_code},
       {"timezone", tenant.timezone},
       {"locale", tenant.locale},
       {"settings", tenant.settings},
       {"status", tenant.status},
       {"status_reason", nullptr},
       {"status_changed_at", sync_time_text(tenant.created_at_ms)},
       {"version", tenant.version},
       {"deleted_at", nullptr},
       {"created_at", sync_time_text(tenant.created_at_ms)},
       {"updated_at", sync_time_text(tenant.updated_at_ms)}},
      tenant.version);
  for (const auto& role : tenant.roles) {
    put("roles", role.id,
        {{"id", role.id},
         {"tenant_id", tenant.id},
         {"name", role.name},
         {"slug", role.slug},
         {"description", role.description.empty() ? json(nullptr) : json(role.description)},
         {"is_system", role.is_system},
         {"is_default", role.is_default},
         {"version", role.version},
         {"deleted_at", nullptr},
         {"created_at", sync_time_text(role.created_at_ms)},
         {"updated_at", sync_time_text(role.updated_at_ms)}},
        role.version);
    for (const auto& code : role.permissions) {
      const std::string id = uuid_v5_oid("role_permission:" + role.id + ":" + code);
      put("role_permissions", id,
          {{"id", id},
           {"tenant_id", tenant.id},
           {"role_id", role.id},
           {"permission_id", uuid_v5_oid(code)},
           {"granted_by", nullptr},
           {"deleted_at", nullptr},
           {"created_at", sync_time_text(role.created_at_ms)},
           {"updated_at", sync_time_text(role.updated_at_ms)}},
          0);
    }
  }
  for (const auto& user : tenant.users) {
    // The password hash never leaves the server: the column is sent empty.
    put("users", user.id,
        {{"id", user.id},
         {"tenant_id", tenant.id},
         {"email", user.email},
         {"password_hash", ""},
         {"full_name", user.full_name},
         {"phone", nullptr},
         {"avatar_url", nullptr},
         {"status", user.status},
         {"default_location_id",
          user.default_location_id ? json(*user.default_location_id) : json(nullptr)},
         {"all_locations", user.all_locations},
         {"email_verified_at", nullptr},
         {"last_login_at", nullptr},
         {"failed_login_attempts", 0},
         {"locked_until", nullptr},
         {"version", user.version},
         {"deleted_at", nullptr},
         {"created_at", sync_time_text(user.created_at_ms)},
         {"updated_at", sync_time_text(user.updated_at_ms)}},
        user.version);
    for (const auto& role_id : user.role_ids) {
      const std::string id = uuid_v5_oid("user_role:" + user.id + ":" + role_id);
      put("user_roles", id,
          {{"id", id},
           {"tenant_id", tenant.id},
           {"user_id", user.id},
           {"role_id", role_id},
           {"assigned_by", nullptr},
           {"deleted_at", nullptr},
           {"created_at", sync_time_text(user.created_at_ms)},
           {"updated_at", sync_time_text(user.updated_at_ms)}},
          0);
    }
  }
  return desired;
}

void CloudService::seed_report_definitions_locked(Tenant& tenant, std::int64_t now) {
  namespace ms = ferrovane::migrations::shared;
  // The catalogue as the server holds it after its migrations: the first
  // seeding, the definitions added later, and the schemas changed later.
  std::vector<ms::ReportSeed> seeds(ms::kSeedReports.begin(), ms::kSeedReports.end());
  for (const std::span<const ms::ReportSeed> later :
       {std::span<const ms::ReportSeed>(ms::kCustomerNetProfitReport),
        std::span<const ms::ReportSeed>(ms::kSupplierNetProfitReport),
        std::span<const ms::ReportSeed>(ms::kConcessionsReport),
        std::span<const ms::ReportSeed>(ms::kSimpleShopReports),
        std::span<const ms::ReportSeed>(ms::kProductInsightReport)})
    seeds.insert(seeds.end(), later.begin(), later.end());
  for (const auto& seed : seeds) {
    SyncRow row;
    row.version = tenant.bump_version();
    const std::string id = uuid_v7(now);
    json schema = json::parse(seed.code == "sales_by_product" ? ms::kSalesByProductSchemaWithProduct
                                                              : seed.parameters_schema,
                              nullptr, false);
    if (schema.is_discarded()) schema = json::object();
    if (seed.code == "transaction_register" && schema.contains("parameters") &&
        schema["parameters"].is_array())
      schema["parameters"].push_back(json::parse(ms::kTransactionRegisterMethodParameter));
    row.data = json{{"id", id},
                    {"tenant_id", tenant.id},
                    {"code", seed.code},
                    {"name", seed.name},
                    {"description", seed.description},
                    {"parameters_schema", std::move(schema)},
                    {"export_formats", json::array({"csv", "xlsx", "pdf"})},
                    {"required_permission", "report:export"},
                    {"status", "active"},
                    {"version", row.version},
                    {"deleted_at", nullptr},
                    {"created_at", sync_time_text(now)},
                    {"updated_at", sync_time_text(now)}};
    tenant.sync.store("report_definitions", id, std::move(row));
  }
}

bool CloudService::publish_admin_rows_locked(Tenant& tenant) {
  bool changed = false;
  const auto now = now_locked();
  AdminRows desired = admin_rows_of(tenant);
  for (auto& [key, want] : desired) {
    // Every push and pull asks, so the row held is looked at as stored
    // first: a versioned row needs only its version, and a row of the same
    // content is, with its version, the very text stored. Only a row that
    // differs in its text is opened and compared field by field.
    const StoredRow* stored = tenant.sync.stored(key.first, key.second);
    SyncRow row;
    if (want.version > 0) {
      if (stored != nullptr && !stored->deleted && stored->version >= want.version) continue;
      row.version = want.version;
    } else {
      if (stored != nullptr && !stored->deleted) {
        want.data["version"] = stored->version;  // set anew below when it differs
        if (want.data.dump() == stored->text) continue;
      }
      const auto held = tenant.sync.find(key.first, key.second);
      if (held && !held->deleted && sync_rules::same_content(held->data, want.data)) continue;
      row.version = tenant.bump_version();
      want.data["version"] = row.version;
    }
    row.data = std::move(want.data);
    tenant.sync.store(key.first, key.second, std::move(row));
    changed = true;
  }
  // Rows that left the administration state are published as deletions.
  for (const auto table : sync_rules::server_owned_tables()) {
    const auto t = tenant.sync.tables.find(std::string(table));
    if (t == tenant.sync.tables.end()) continue;
    std::vector<std::string> gone;
    for (const auto& [id, row] : t->second) {
      if (!row.deleted && !desired.contains({std::string(table), id})) gone.push_back(id);
    }
    for (const auto& id : gone) {
      SyncRow row = *tenant.sync.find(std::string(table), id);
      row.deleted = true;
      row.version = tenant.bump_version();
      row.data["deleted_at"] = sync_time_text(now);
      row.data["version"] = row.version;
      tenant.sync.store(std::string(table), id, std::move(row));
      changed = true;
    }
  }
  return changed;
}

CloudService::PgAdminCopy CloudService::pg_admin_copy_of(const Tenant& tenant) const {
  PgAdminCopy copy;
  for (auto& [key, row] : admin_rows_of(tenant)) {
    row.data.erase("version");
    if (key.first == "users") {
      // The database is where the accounts live: the password hash and the
      // contact fields are kept (a pull sends the hash empty). The lock-out
      // counters are not: every failed sign-in would give the row a new
      // version, and an administrator's next change of it a conflict.
      for (const User& user : tenant.users) {
        if (user.id != key.second) continue;
        row.data["password_hash"] = user.password_hash;
        row.data["phone"] = user.phone ? json(*user.phone) : json(nullptr);
        row.data["avatar_url"] = user.avatar_url ? json(*user.avatar_url) : json(nullptr);
        if (user.failed_attempts > 0 || user.locked_until_ms > 0) {
          copy.lockouts[user.id] = {{"id", user.id},
                                    {"failedAttempts", user.failed_attempts},
                                    {"lockedUntilMs", user.locked_until_ms}};
        }
      }
    }
    copy.rows[key] = std::move(row.data);
  }
  // Signed-in sessions (not synchronised): their rows without the tokens,
  // and each whole session with its token digests.
  for (const auto& session : state_.sessions) {
    if (session.tenant_id != tenant.id) continue;
    copy.sessions[session.id] = session_to_json(session);
    copy.rows[{"device_sessions", session.id}] = {
        {"id", session.id},
        {"tenant_id", tenant.id},
        {"user_id", session.user_id},
        {"device_name", session.device_name},
        {"device_fingerprint", session.device_id},
        {"platform", session.platform},
        {"ip_address", session.ip_address.empty() ? json(nullptr) : json(session.ip_address)},
        {"last_seen_at", sync_time_text(session.last_active_at_ms)},
        {"revoked_at",
         session.revoked ? json(sync_time_text(session.revoked_at_ms)) : json(nullptr)},
        {"deleted_at", nullptr},
        {"created_at", sync_time_text(session.created_at_ms)},
        {"updated_at", sync_time_text(session.last_active_at_ms)}};
  }
  return copy;
}

void CloudService::publish_admin_rows_pg_locked() {
  for (auto& tenant : state_.tenants) {
    PgAdminCopy now = pg_admin_copy_of(tenant);
    PgAdminCopy& was = pg_written_[tenant.id];
    // What this process changed, and nothing else: a row it holds as it
    // read it is not written, so another process's change of it stands.
    PgSyncStore::AdminWrite write;
    bool changed = false;
    for (const auto& [key, row] : now.rows) {
      const auto it = was.rows.find(key);
      if (it != was.rows.end() && it->second == row) continue;
      write.rows[key.first].push_back(row);
      changed = true;
    }
    for (const auto& [key, row] : was.rows) {
      if (now.rows.contains(key)) continue;
      write.gone[key.first].push_back(key.second);
      changed = true;
    }
    const auto differ = [&](const std::map<std::string, json>& after,
                            const std::map<std::string, json>& before, std::vector<json>& written,
                            std::vector<std::string>& gone) {
      for (const auto& [id, value] : after) {
        const auto it = before.find(id);
        if (it != before.end() && it->second == value) continue;
        written.push_back(value);
        changed = true;
      }
      for (const auto& [id, value] : before) {
        if (after.contains(id)) continue;
        gone.push_back(id);
        changed = true;
      }
    };
    // Of a session held before, only what the save changed of it: what
    // another process wrote since (its end above all) is not written over.
    for (const auto& [id, session] : now.sessions) {
      const auto it = was.sessions.find(id);
      if (it == was.sessions.end()) {
        write.sessions.push_back(session);
        changed = true;
        continue;
      }
      json members = json::object();
      for (const auto& [name, value] : session.items())
        if (!it->second.contains(name) || it->second[name] != value) members[name] = value;
      if (members.empty()) continue;
      members["id"] = id;
      write.session_changes.push_back(std::move(members));
      changed = true;
    }
    for (const auto& [id, session] : was.sessions) {
      if (now.sessions.contains(id)) continue;
      write.gone_sessions.push_back(id);
      changed = true;
    }
    differ(now.lockouts, was.lockouts, write.lockouts, write.gone_lockouts);
    if (!changed) continue;
    pg_->write_admin_rows(tenant.id, write);
    was = std::move(now);
    const auto versions = pg_->admin_versions(tenant.id);
    const auto take = [&](const std::string& id, std::int64_t& version) {
      if (const auto it = versions.find(id); it != versions.end()) version = it->second;
    };
    take(tenant.id, tenant.version);
    for (auto& role : tenant.roles) take(role.id, role.version);
    for (auto& user : tenant.users) take(user.id, user.version);
  }
}

void CloudService::read_admin_state_pg_locked() {
  if (!pg_) return;
  // Of a workspace the database holds, this process keeps only what has no
  // place there (its operator and customer histories); one only this
  // process knows (read from the state file) is kept, to be written.
  auto held = pg_->load_admin_state();
  std::set<std::string> from_database;
  for (auto& tenant : held.tenants) {
    from_database.insert(tenant.id);
    if (Tenant* known = state_.find_tenant(tenant.id)) {
      tenant.operator_id = std::move(known->operator_id);
      tenant.customer_histories = std::move(known->customer_histories);
      tenant.sync = std::move(known->sync);
      *known = std::move(tenant);
    } else {
      state_.tenants.push_back(std::move(tenant));
    }
  }
  // The time a session was last used is written with the next change this
  // process saves, not at each request: the later of the two stands.
  std::map<std::string, std::int64_t> used;
  for (const auto& session : state_.sessions) used[session.id] = session.last_active_at_ms;
  std::erase_if(state_.sessions,
                [&](const Session& s) { return from_database.contains(s.tenant_id); });
  for (auto& session : held.sessions) state_.sessions.push_back(std::move(session));
  for (const auto& tenant : state_.tenants) {
    if (from_database.contains(tenant.id)) pg_written_[tenant.id] = pg_admin_copy_of(tenant);
  }
  for (auto& session : state_.sessions) {
    if (const auto it = used.find(session.id); it != used.end())
      session.last_active_at_ms = std::max(session.last_active_at_ms, it->second);
  }
}

std::optional<std::int64_t> CloudService::admin_version_locked(const std::string& id) {
  for (const auto& tenant : state_.tenants) {
    if (tenant.id == id) return tenant.version;
    for (const auto& role : tenant.roles)
      if (role.id == id) return role.version;
    for (const auto& user : tenant.users)
      if (user.id == id) return user.version;
  }
  return std::nullopt;
}

// A user bound to one branch pushes the rows of his branch's records only
// (push_branch_wall.hpp): each change of another branch's is refused
// FORBIDDEN, judged against the row the memory store holds (the PostgreSQL
// store judges it in the push's transaction).
void CloudService::wall_push_locked(const Tenant& tenant, const User& user,
                                    const std::vector<sync_rules::Change>& checked,
                                    SyncRefusals& refusals,
                                    std::set<std::pair<std::string, std::string>>& alone) {
  if (user.all_locations) return;
  const push_wall::HeldRow held = [&](const std::string& table,
                                      const std::string& id) -> std::optional<json> {
    const auto* row = tenant.sync.stored(table, id);
    if (row == nullptr) return std::nullopt;
    return row->data();
  };
  for (auto& [key, refusal] :
       push_wall::branch_refusals(checked, user.default_location_id, held, &alone))
    refusals.try_emplace(key, std::move(refusal.code), std::move(refusal.message));
}

Reply CloudService::sync_push(const std::string& authorization, const std::string& body) {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Reply fail;
  auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  Tenant& tenant = *auth->tenant;
  if (body.size() > kMaxBodyBytes)
    return error_reply(413, "PAYLOAD_TOO_LARGE", "The push is too large");
  const auto doc = limited_object_body(body);
  if (!doc || !doc->contains("changes") || !(*doc)["changes"].is_array())
    return error_reply(400, "INVALID_REQUEST", "changes (an array) is required");
  const json& changes = (*doc)["changes"];
  const std::size_t batch_limit = state_.settings.push_batch_limit > 0
                                      ? static_cast<std::size_t>(state_.settings.push_batch_limit)
                                      : kMaxPushChanges;
  if (changes.size() > batch_limit && !one_step(changes))
    return error_reply(413, "PAYLOAD_TOO_LARGE", "Too many changes in one push");
  const std::string& device = auth->session->device_id;
  // Every change is checked against the pushing user's roles: a change of a
  // table the roles give no write permission for is refused on its own.
  // (The PostgreSQL store checks them in the push's transaction, by the
  // roles the database holds for him.)
  SyncRefusals refusals = sync_refusals_;
  const std::vector<std::string> codes = permissions_of(tenant, *auth->user);
  if (pg_) {
    PgSyncStore::Pusher pusher{auth->user->id, std::nullopt, codes};
    if (!auth->user->all_locations)
      pusher.bound = push_wall::Bound{auth->user->default_location_id};
    auto answer = pg_->push(tenant.id, device, changes, refusals, pusher);
    return Reply{
        200, json{{"data",
                   {{"results", std::move(answer.results)}, {"max_version", answer.max_version}}}}};
  }
  RefusedSteps refused_moves;
  add_write_refusals(
      changes, codes,
      [&](const std::string& table, const std::string& id) -> std::optional<HeldCopy> {
        const auto* row = tenant.sync.stored(table, id);
        if (row == nullptr) return std::nullopt;
        HeldCopy copy;
        const json data = row->data();
        if (!domain::foundation::sync_kind_columns(table).empty()) copy.row = data;
        const auto column = domain::foundation::sync_move_state_column(table);
        if (row->deleted || !column) return copy;
        const auto state = data.find(std::string(*column));
        if (state != data.end() && state->is_string()) copy.state = state->get<std::string>();
        return copy;
      },
      refusals, refused_moves);
  // A step refused for a move or a delete before, sent again in part, is
  // refused again (forbidden_steps.hpp).
  hold_forbidden_steps(changes, tenant.sync.forbidden_steps, refusals, refused_moves);
  sync_rules::NamedSteps moved_steps;
  for (const auto& [change_id, step] : refused_moves) moved_steps[change_id] = {step, "FORBIDDEN"};
  const auto checked = sync_rules::checked_changes(changes, tenant.id);
  std::set<std::pair<std::string, std::string>> given;
  for (const auto& [key, refusal] : refusals) given.insert(key);
  wall_push_locked(tenant, *auth->user, checked, refusals, given);
  publish_admin_rows_locked(tenant);
  // The rules judge the push over what the tenant holds
  // (sync_rules::judge_push), through the readers below.
  sync_rules::HeldReaders readers;
  // Payouts made on devices apart meet here: the push's payouts that the
  // investments cannot take are refused, each with its rows. The
  // investments are read as they stood before the push, once, for the
  // passes of the store to judge again (sync_rules::payouts_taken_back).
  std::map<std::string, sync_rules::HeldInvestment> held_before_push;
  const auto held_investment = [&](const std::string& investment) {
    if (const auto held = held_before_push.find(investment); held != held_before_push.end())
      return held->second;
    sync_rules::HeldInvestment held;
    if (const auto* row = tenant.sync.stored("investments", investment)) {
      const json data = row->data();
      held.status =
          row->deleted ? std::string("deleted") : data.value("status", std::string("active"));
    }
    if (const auto rows = tenant.sync.tables.find("investment_ledger_entries");
        rows != tenant.sync.tables.end()) {
      for (const auto& [id, row] : rows->second)
        if (!row.deleted && row.holds_text("investment_id", investment))
          held.entries.emplace_back(id, row.data());
    }
    held_before_push.emplace(investment, held);
    return held;
  };
  readers.investment = held_investment;
  // A record's move is judged against the row the server holds.
  readers.state = [&](const std::string& table,
                      const std::string& id) -> std::optional<sync_rules::HeldState> {
    const auto* row = tenant.sync.stored(table, id);
    if (row == nullptr) return std::nullopt;
    const auto* life = domain::shared::lifecycle::lifecycle_of(table);
    const json data = row->data();
    const auto state = data.find(std::string(life->column));
    const auto names = data.find(std::string(sync_rules::made_names_column(table)));
    return sync_rules::HeldState{
        row->deleted, state != data.end() && state->is_string() ? state->get<std::string>() : "",
        row->version, names != data.end() && names->is_string() ? names->get<std::string>() : ""};
  };
  readers.holds_live = [&](const std::string& table, const std::string& id) {
    const auto* row = tenant.sync.stored(table, id);
    return row != nullptr && !row->deleted;
  };
  readers.holds_deleted = [&](const std::string& table, const std::string& id) {
    const auto* row = tenant.sync.stored(table, id);
    return row != nullptr && row->deleted;
  };
  // A run's move made on a copy another device changed since.
  readers.move_write = [&](const std::string& table,
                           const std::string& id) -> std::optional<sync_rules::HeldWrite> {
    const auto held = tenant.sync.find(table, id);
    if (!held || held->deleted) return std::nullopt;
    const auto* life = domain::shared::lifecycle::lifecycle_of(table);
    const auto state = held->data.find(std::string(life->column));
    return sync_rules::HeldWrite{
        held->version,
        state != held->data.end() && state->is_string() ? state->get<std::string>() : "",
        held->last_device, held->last_base};
  };
  // A delete the live rows naming the record forbid (a plan's posted accruals).
  readers.kept_rows = [&](const domain::shared::lifecycle::KeptBy& kept, const std::string& id) {
    std::vector<std::string> out;
    const auto rows = tenant.sync.tables.find(std::string(kept.table));
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [row, stored] : rows->second)
      if (!stored.deleted && stored.holds_text(std::string(kept.column), id) &&
          (kept.kind_column.empty() ||
           stored.holds_text(std::string(kept.kind_column), std::string(kept.kind))))
        out.push_back(row);
    return out;
  };
  // A move the lines' goods forbid (an order shipped in part, cancelled).
  readers.held_back_rows = [&](const domain::shared::lifecycle::HeldBack& held,
                               const std::string& id) {
    std::vector<std::string> out;
    const auto rows = tenant.sync.tables.find(std::string(held.table));
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [row, stored] : rows->second) {
      if (stored.deleted || !stored.holds_text(std::string(held.column), id)) continue;
      const json data = stored.data();
      const auto figure = data.find(std::string(held.figure));
      if (figure == data.end()) continue;
      const auto value = domain::shared::Decimal::parse_text(
          figure->is_string() ? figure->get<std::string>() : figure->dump());
      if (value && value->is_positive()) out.push_back(row);
    }
    return out;
  };
  // A move its lines' figures bring a record to (an order received in
  // full), while they fall short.
  readers.naming_rows = [&](std::string_view table, std::string_view column,
                            const std::string& id) {
    std::vector<std::string> out;
    const auto rows = tenant.sync.tables.find(std::string(table));
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [row, stored] : rows->second)
      if (!stored.deleted && stored.holds_text(std::string(column), id)) out.push_back(row);
    return out;
  };
  // The server's live row of a record.
  readers.live_row = [&](std::string_view table, const std::string& id) -> std::optional<json> {
    const auto* row = tenant.sync.stored(std::string(table), id);
    if (row == nullptr || row->deleted) return std::nullopt;
    return row->data();
  };
  // Whether a stored row names the group's values in the columns (an empty
  // value: the column empty).
  const auto in_group = [](const json& data, std::span<const std::string_view> columns,
                           const std::vector<std::string>& group) {
    for (std::size_t i = 0; i < columns.size() && i < group.size(); ++i) {
      const auto it = data.find(std::string(columns[i]));
      const std::string held =
          it != data.end() && it->is_string() ? lower_uuid_or(it->get<std::string>()) : "";
      if (held != group[i]) return false;
    }
    return true;
  };
  // A value one live record holds (the quotation an order is made from, a
  // salesman on a bill, a phone's key).
  readers.one_per_holders = [&](const sync_rules::OnePerClaim& claim, const std::string& id) {
    const auto& rule = domain::shared::limits::one_per_rules()[claim.rule];
    std::vector<std::string> out;
    const auto rows = tenant.sync.tables.find(std::string(rule.table));
    if (rows == tenant.sync.tables.end()) return out;
    const auto holds = [&](const StoredRow& stored) {
      if (!rule.key) return stored.holds_text(std::string(rule.column), claim.value);
      const json data = stored.data();
      const auto it = data.find(std::string(rule.column));
      return it != data.end() && it->is_string() && rule.key(it->get<std::string>()) == claim.value;
    };
    for (const auto& [held, stored] : rows->second)
      if (held != id && !stored.deleted && holds(stored) &&
          (rule.within.empty() || in_group(stored.data(), rule.within, claim.group)))
        out.push_back(held);
    return out;
  };
  // The shares a group's rows give (a bill's salesmen's product-based
  // shares).
  readers.shares = [&](std::size_t index, const std::vector<std::string>& group) {
    const auto& rule = domain::shared::limits::shares_rules()[index];
    std::vector<sync_rules::HeldShare> out;
    const auto rows = tenant.sync.tables.find(std::string(rule.table));
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [held, stored] : rows->second) {
      if (stored.deleted) continue;
      const json data = stored.data();
      if (!in_group(data, rule.group, group)) continue;
      const auto state = data.find(std::string(rule.state));
      const auto share = data.find(std::string(rule.share));
      out.push_back({held,
                     state != data.end() && state->is_string() && *state == rule.counted_state,
                     share == data.end()  ? std::string()
                     : share->is_string() ? share->get<std::string>()
                     : share->is_number() ? share->dump()
                                          : std::string()});
    }
    return out;
  };
  // The claims on the profit of the business (plans and pools).
  readers.claim_rows = [&](std::size_t index, std::size_t claimant) {
    const auto& rule = domain::shared::limits::claims_rules()[index].claimants[claimant];
    sync_rules::HeldClaimRows out;
    const auto live_of = [&](std::string_view table,
                             std::vector<std::pair<std::string, json>>& into) {
      const auto rows = tenant.sync.tables.find(std::string(table));
      if (rows == tenant.sync.tables.end()) return;
      for (const auto& [id, stored] : rows->second)
        if (!stored.deleted) into.emplace_back(id, stored.data());
    };
    live_of(rule.table, out.records);
    live_of(rule.product_table, out.products);
    return out;
  };
  // The refusal the limits keep for a record refused before.
  const auto limit_refused_before =
      [&](const std::string& table, const std::string& id) -> std::optional<sync_rules::Refusal> {
    const auto it = tenant.sync.period_refused.find({table, id});
    if (it == tenant.sync.period_refused.end()) return std::nullopt;
    return sync_rules::Refusal{it->second.first, it->second.second};
  };
  readers.claim_refused_before = limit_refused_before;
  // An employee already in a run whose period overlaps (one payroll run per
  // employee and period).
  const auto text_of = [](const json& data, std::string_view column) {
    const auto it = data.find(std::string(column));
    return it != data.end() && it->is_string() ? it->get<std::string>().substr(0, 10)
                                               : std::string();
  };
  const auto lower_text = [](const json& data, std::string_view column) {
    const auto it = data.find(std::string(column));
    if (it == data.end() || !it->is_string()) return std::string();
    return lower_uuid_or(it->get<std::string>());
  };
  readers.period.record =
      [&](std::size_t index, const std::string& id) -> std::optional<sync_rules::HeldPeriodRecord> {
    const auto& rule = domain::shared::limits::one_per_period_rules()[index];
    const auto* row = tenant.sync.stored(std::string(rule.table), id);
    if (row == nullptr) return std::nullopt;
    const json data = row->data();
    sync_rules::HeldPeriodRecord held{row->deleted,
                                      text_of(data, rule.start),
                                      text_of(data, rule.end),
                                      lower_text(data, rule.state),
                                      {}};
    if (const auto items = tenant.sync.tables.find(std::string(rule.item_table));
        items != tenant.sync.tables.end())
      for (const auto& [item, stored] : items->second)
        if (!stored.deleted && stored.holds_text(std::string(rule.item_parent), id))
          held.items.emplace_back(item, lower_text(stored.data(), rule.item_key));
    return held;
  };
  readers.period.overlapping = [&](std::size_t index, const std::string& value,
                                   const std::string& start, const std::string& end,
                                   const std::string& except) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::one_per_period_rules()[index];
    const auto items = tenant.sync.tables.find(std::string(rule.item_table));
    if (items == tenant.sync.tables.end()) return std::nullopt;
    for (const auto& [item, stored] : items->second) {
      if (stored.deleted || !stored.holds_text(std::string(rule.item_key), value)) continue;
      const json data = stored.data();
      const std::string other = lower_text(data, rule.item_parent);
      if (other.empty() || other == except) continue;
      const auto* run = tenant.sync.stored(std::string(rule.table), other);
      if (run == nullptr || run->deleted) continue;
      const json held = run->data();
      if (lower_text(held, rule.state) == rule.void_state) continue;
      if (text_of(held, rule.start) > end || start > text_of(held, rule.end)) continue;
      const auto number = held.find("run_number");
      return number != held.end() && number->is_string() ? number->get<std::string>() : other;
    }
    return std::nullopt;
  };
  readers.period.refused_before = [&](std::size_t index, const std::string& id) {
    return limit_refused_before(
        std::string(domain::shared::limits::one_per_period_rules()[index].table), id);
  };
  // The live allocations the server holds of a transaction.
  readers.allocations_of = [&](const std::string& transaction) {
    const auto& rule = domain::finance::transaction::kAllocatedWithinAmount;
    std::vector<std::pair<std::string, json>> out;
    if (const auto rows = tenant.sync.tables.find(std::string(rule.allocation_table));
        rows != tenant.sync.tables.end())
      for (const auto& [id, stored] : rows->second) {
        if (stored.deleted || !stored.holds_text(std::string(rule.allocation_money), transaction))
          continue;
        out.emplace_back(id, stored.data());
      }
    return out;
  };
  readers.held_deleted = [&](std::string_view table, const std::string& id) {
    const auto held = tenant.sync.find(std::string(table), id);
    return held && sync_rules::holds_children_back(table, held->data);
  };
  // A line that keeps its entry holds the figures worked from it. The unit
  // of a product the server holds, deleted or not (a line of an older order
  // may name a unit the product has since dropped).
  readers.unit_factor = [&](const std::string& product,
                            const std::string& unit) -> std::optional<std::string> {
    const auto edges = tenant.sync.tables.find("product_uom_edge");
    if (edges == tenant.sync.tables.end()) return std::nullopt;
    for (const auto& [edge, stored] : edges->second) {
      if (!stored.holds_text("product_id", product) || !stored.holds_text("unit_id", unit))
        continue;
      const json data = stored.data();
      const auto it = data.find("to_stock_factor");
      if (it == data.end()) return std::nullopt;
      return it->is_string() ? it->get<std::string>() : it->dump();
    }
    return std::nullopt;
  };
  // What the records of a line take of it (the deliveries of an order line
  // within what is ordered).
  const auto quantity_text = [](const json& data, std::string_view column) {
    const auto it = data.find(std::string(column));
    if (it == data.end()) return std::string();
    return it->is_string() ? it->get<std::string>() : it->is_number() ? it->dump() : std::string();
  };
  sync_rules::WithinHolders& within_holders = readers.within;
  within_holders.parent_counts = [&](std::size_t index,
                                     const std::string& parent) -> std::optional<bool> {
    const auto& rule = domain::shared::limits::within_rules()[index];
    const auto* row = tenant.sync.stored(std::string(rule.parent_table), parent);
    if (row == nullptr) return std::nullopt;
    return !row->deleted &&
           domain::shared::limits::takes_share(rule, lower_text(row->data(), rule.state));
  };
  within_holders.step_of = [&](std::size_t index,
                               const std::string& parent) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::within_rules()[index];
    const auto* row = tenant.sync.stored(std::string(rule.parent_table), parent);
    if (row == nullptr) return std::nullopt;
    return lower_text(row->data(), rule.step_column);
  };
  within_holders.step_refused_before = [&](std::size_t index, const std::string& step) {
    return limit_refused_before(
        std::string(domain::shared::limits::within_rules()[index].step_table), step);
  };
  within_holders.line = [&](std::size_t index, const std::string& line) {
    const auto& rule = domain::shared::limits::within_rules()[index];
    sync_rules::HeldWithinLine held;
    if (const auto* row = tenant.sync.stored(std::string(rule.line_table), line);
        row != nullptr && !row->deleted) {
      const json data = row->data();
      held.limit = quantity_text(data, rule.line_quantity);
      if (!rule.line_less.empty()) held.less = quantity_text(data, rule.line_less);
      if (!rule.line_kept.empty()) held.kept = quantity_text(data, rule.line_kept);
      if (!rule.line_state.empty()) held.state = lower_text(data, rule.line_state);
      if (!rule.line_fixed.empty()) held.fixed = quantity_text(data, rule.line_fixed);
      if (!rule.line_document.empty()) held.document = lower_text(data, rule.line_document);
      held.version = row->version;
    }
    if (const auto items = tenant.sync.tables.find(std::string(rule.table));
        items != tenant.sync.tables.end())
      for (const auto& [item, stored] : items->second) {
        if (stored.deleted || !stored.holds_text(std::string(rule.item_line), line)) continue;
        const json data = stored.data();
        const std::string parent = lower_text(data, rule.item_parent);
        held.items.push_back({item, parent, quantity_text(data, rule.item_quantity),
                              within_holders.parent_counts(index, parent).value_or(true)});
      }
    return held;
  };
  within_holders.lines_of = [&](std::size_t index, const std::string& parent) {
    const auto& rule = domain::shared::limits::within_rules()[index];
    std::vector<std::string> out;
    if (const auto items = tenant.sync.tables.find(std::string(rule.table));
        items != tenant.sync.tables.end())
      for (const auto& [item, stored] : items->second)
        if (!stored.deleted && stored.holds_text(std::string(rule.item_parent), parent))
          out.push_back(lower_text(stored.data(), rule.item_line));
    return out;
  };
  within_holders.parent_state = [&](std::size_t index,
                                    const std::string& parent) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::within_rules()[index];
    const auto* row = tenant.sync.stored(std::string(rule.parent_table), parent);
    if (row == nullptr || row->deleted || rule.state.empty()) return std::nullopt;
    return lower_text(row->data(), rule.state);
  };
  within_holders.refused_before = [&](std::size_t index, const std::string& parent) {
    return limit_refused_before(
        std::string(domain::shared::limits::within_rules()[index].parent_table), parent);
  };
  readers.number_taken = [&](const sync_rules::Change& c) {
    return number_holder(tenant.sync, c).has_value();
  };
  // A row naming a parent another device deleted.
  readers.named_deleted = [&] {
    std::set<std::pair<std::string, std::string>> carried;
    for (const auto& c : checked) carried.emplace(c.table, c.id);
    std::map<std::pair<std::string, std::string>, sync_rules::ParentRef> named_deleted;
    for (const auto& c : checked)
      if (const auto parent = deleted_parent(tenant.sync, c, carried))
        named_deleted.emplace(std::pair{c.table, c.id}, *parent);
    return named_deleted;
  };
  readers.step_of = within_holders.step_of;
  // What a record's credit settles (a sales return's credit note applied,
  // refunded and deducted) within the note.
  readers.credit.record_of = [&](std::size_t index,
                                 const std::string& money) -> std::optional<std::string> {
    const auto& rule = domain::shared::limits::credit_rules()[index];
    const auto* row = tenant.sync.stored(std::string(rule.money_table), money);
    if (row == nullptr || row->deleted) return std::nullopt;
    const json data = row->data();
    if (lower_text(data, rule.reference_type) != rule.reference) return std::nullopt;
    const std::string record = lower_text(data, rule.reference_id);
    if (record.empty()) return std::nullopt;
    return record;
  };
  readers.credit.held = [&](std::size_t index, const std::string& record) {
    const auto& rule = domain::shared::limits::credit_rules()[index];
    sync_rules::HeldCredit held;
    std::set<std::string> money_ids;
    if (const auto money = tenant.sync.tables.find(std::string(rule.money_table));
        money != tenant.sync.tables.end())
      for (const auto& [id, stored] : money->second) {
        if (stored.deleted || !stored.holds_text(std::string(rule.reference_id), record)) continue;
        json data = stored.data();
        if (lower_text(data, rule.reference_type) != rule.reference) continue;
        money_ids.insert(id);
        held.money.emplace_back(id, std::move(data));
      }
    if (const auto allocations = tenant.sync.tables.find(std::string(rule.allocation_table));
        allocations != tenant.sync.tables.end() && !money_ids.empty())
      for (const auto& [id, stored] : allocations->second) {
        if (stored.deleted) continue;
        json data = stored.data();
        if (money_ids.contains(lower_text(data, rule.allocation_money)))
          held.allocations.emplace_back(id, std::move(data));
      }
    return held;
  };
  // What the payments allocated to a document settle within its total.
  readers.allocated = [&](std::string_view kind, const std::string& document) {
    std::vector<std::pair<std::string, json>> out;
    if (const auto rows = tenant.sync.tables.find("transaction_allocations");
        rows != tenant.sync.tables.end())
      for (const auto& [id, stored] : rows->second) {
        if (stored.deleted || !stored.holds_text("applies_to_id", document) ||
            !stored.holds_text("applies_to_type", std::string(kind)))
          continue;
        out.emplace_back(id, stored.data());
      }
    return out;
  };
  // The live rows of a table naming a record: the items whose shares a
  // document keeps as its total (a payroll run's net pay), the rows keeping
  // a record in use.
  readers.naming = [&](std::string_view table, std::string_view column, const std::string& id) {
    std::vector<std::pair<std::string, json>> out;
    const auto rows = tenant.sync.tables.find(std::string(table));
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [row_id, stored] : rows->second)
      if (!stored.deleted && stored.holds_text(std::string(column), id))
        out.emplace_back(row_id, stored.data());
    return out;
  };
  // A pay step refused with its payment past the total, sent again without
  // it.
  readers.total_refused_before = [&](const std::string& table,
                                     const std::string& id) -> std::optional<sync_rules::Refusal> {
    const auto it = tenant.sync.total_refused.find({table, id});
    if (it == tenant.sync.total_refused.end()) return std::nullopt;
    return sync_rules::Refusal{it->second.first, it->second.second};
  };
  // The version of a row the server holds, deleted or not.
  readers.held_version = [&](const std::string& table,
                             const std::string& id) -> std::optional<std::int64_t> {
    const auto* row = tenant.sync.stored(table, id);
    return row == nullptr ? std::nullopt : std::optional(row->version);
  };
  // A record the rows naming it keep from its delete (a customer its
  // orders name), deleted rows among them.
  readers.named = [&](const domain::shared::lifecycle::NamedBy& by, const std::string& id) {
    const auto rows = tenant.sync.tables.find(std::string(by.table));
    if (rows == tenant.sync.tables.end()) return false;
    return std::any_of(rows->second.begin(), rows->second.end(), [&](const auto& entry) {
      return entry.second.holds_text(std::string(by.column), id) &&
             (by.kind_column.empty() ||
              entry.second.holds_text(std::string(by.kind_column), std::string(by.kind)));
    });
  };
  // A count set from a stock another device changed meanwhile.
  readers.rows_where = [&](std::string_view table, std::span<const std::string_view> columns,
                           const std::vector<std::string>& values) {
    std::vector<std::pair<std::string, json>> out;
    const auto rows = tenant.sync.tables.find(std::string(table));
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [row_id, stored] : rows->second) {
      if (stored.deleted) continue;
      bool of_key = true;
      for (std::size_t i = 0; i < columns.size() && of_key; ++i)
        of_key = stored.holds_text(std::string(columns[i]), values[i]);
      if (of_key) out.emplace_back(row_id, stored.data());
    }
    return out;
  };
  // The server's last write of a record it holds: its version, and the
  // device that wrote it on which version.
  readers.held_write = [&](const std::string& table,
                           const std::string& id) -> std::optional<sync_rules::HeldWrite> {
    const auto held = tenant.sync.find(table, id);
    if (!held) return std::nullopt;
    return sync_rules::HeldWrite{held->version, "", held->last_device, held->last_base};
  };
  // What names a record whose natural key another record holds.
  readers.key_held_by = [&](const sync_rules::Change& c) {
    return natural_key_held_by(tenant.sync, c);
  };
  readers.given = [&] { return given; };
  // What the limits and the totals settle of records refused before.
  readers.keep_limit = [&](const auto& key, const sync_rules::Refusal& refusal) {
    tenant.sync.period_refused[key] = {refusal.code, refusal.message};
  };
  readers.forget_limit = [&](const auto& key) { tenant.sync.period_refused.erase(key); };
  readers.keep_total = [&](const auto& key, const sync_rules::Refusal& step) {
    tenant.sync.total_refused[key] = {step.code, step.message};
  };
  readers.forget_total = [&](const auto& key) { tenant.sync.total_refused.erase(key); };
  const auto named_steps = sync_rules::judge_push(checked, changes, tenant.id, device, readers,
                                                  refusals, tenant.sync.step_refused)
                               .named_steps;
  std::vector<json> results(changes.size());
  const auto deleting = sync_rules::deleted_records(checked);
  const auto carried = sync_rules::carried_records(checked);
  const auto points_steps = sync_rules::points_steps(changes, tenant.id);
  const auto named_rows = sync_rules::named_by_push(checked);
  // The audit rows of steps with other rows are answered last, refused
  // with their step where a row of it is (sync_rules::refused_with_its_step).
  const auto audits = sync_rules::audit_rows_of_steps(changes, tenant.id);
  // A step a row of which the store cannot write is taken back whole and
  // the push written again without it (sync_rules::unapplied_steps).
  SyncRefusals applying = refusals;
  sync_rules::UnappliedSteps unapplied;
  const auto key_of = [&](std::size_t index) -> std::optional<std::pair<std::string, std::string>> {
    const auto change_id = sync_rules::change_id_of(changes[index]);
    if (!change_id) return std::nullopt;
    const auto c = sync_rules::check_change(changes[index], *change_id, tenant.id);
    const auto* change = std::get_if<sync_rules::Change>(&c);
    if (change == nullptr) return std::nullopt;
    return std::pair{change->table, change->id};
  };
  for (;;) {
    PushWrites writes(tenant, changes);
    const auto push_at = [&](std::size_t index) {
      if (const auto failed = unapplied.failed.find(index); failed != unapplied.failed.end())
        return failed->second;
      if (const auto key = key_of(index)) writes.touch(key->first, key->second);
      return push_one_locked(tenant, device, index, changes[index], applying, deleting,
                             points_steps, named_rows, carried);
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
      if (audits.contains(index)) continue;
      results[index] = push_at(index);
      sync_rules::name_refused_step(results[index], named_steps);
      sync_rules::name_refused_step(results[index], moved_steps);
      sync_rules::name_refused_step(results[index], unapplied.named);
    }
    for (const auto& [index, audit] : audits) {
      std::optional<json> with_step;
      if (!applying.contains({"audit_logs", audit.id}) && !tenant.sync.find("audit_logs", audit.id))
        with_step = sync_rules::refused_with_its_step(changes, results, index, audit);
      results[index] = with_step ? std::move(*with_step) : push_at(index);
    }
    auto more = sync_rules::unapplied_steps(
        changes, results, tenant.id,
        [&](std::size_t index) {
          const auto key = key_of(index);
          return key && applying.contains(*key);
        },
        [&](std::size_t index) { return writes.wrote(index); });
    // A payout paid out of rows the pass did not write goes back too.
    for (auto& [key, refusal] :
         sync_rules::payouts_taken_back(checked, results, more.refusals, held_investment))
      more.refusals.try_emplace(key, std::move(refusal));
    if (more.empty()) break;
    writes.undo();
    for (auto& [key, refusal] : more.refusals)
      applying.try_emplace(key, refusal.code, refusal.message);
    unapplied.failed.merge(more.failed);
    unapplied.named.merge(more.named);
  }
  settle_forbidden_steps(changes, refusals, refused_moves, tenant.sync.forbidden_steps);
  persist_locked();
  return Reply{
      200, json{{"data",
                 {{"results", json(std::move(results))}, {"max_version", tenant.head_version}}}}};
}

json CloudService::push_one_locked(Tenant& tenant, const std::string& device, std::size_t index,
                                   const json& change, const SyncRefusals& refusals,
                                   const std::set<std::pair<std::string, std::string>>& deleting,
                                   const sync_rules::PointsSteps& points_steps,
                                   const std::set<std::pair<std::string, std::string>>& named,
                                   const std::set<std::pair<std::string, std::string>>& carried) {
  const auto change_id = sync_rules::change_id_of(change);
  if (!change_id)
    return sync_rules::error_result(index, "", "MISSING_REQUIRED_FIELD", "change_id is required");

  // A change applied before answers as it did then; nothing changes.
  if (const auto seen = tenant.sync.change_ids.find(*change_id);
      seen != tenant.sync.change_ids.end()) {
    json row;
    const auto table = change.value("table", json());
    const auto id = change.value("id", json());
    if (table.is_string() && id.is_string()) {
      if (const auto held =
              tenant.sync.find(table.get<std::string>(), lower_uuid_or(id.get<std::string>())))
        row = held->data;
    }
    return sync_rules::accepted_result(index, *change_id, seen->second, std::move(row));
  }

  auto checked = sync_rules::check_change(change, *change_id, tenant.id);
  if (const auto* refusal = std::get_if<sync_rules::Refusal>(&checked))
    return sync_rules::error_result(index, *change_id, refusal->code, refusal->message);
  auto& c = std::get<sync_rules::Change>(checked);
  if (const auto refusal = refusals.find({c.table, c.id}); refusal != refusals.end()) {
    // A move the record's life refuses, a limit, money that cannot settle
    // what it names, or a row of a record another device deleted carries
    // the server's copy, which the device goes back to when the change is
    // discarded.
    const auto own = refusal->second.first == sync_rules::kStateConflict ||
                             refusal->second.first == sync_rules::kLimitConflict ||
                             refusal->second.first == sync_rules::kAllocationInvalid ||
                             refusal->second.first == sync_rules::kParentDeleted ||
                             refusal->second.first == sync_rules::kConflict
                         ? tenant.sync.find(c.table, c.id)
                         : std::nullopt;
    return sync_rules::error_result_with_row(index, *change_id,
                                             {refusal->second.first, refusal->second.second},
                                             own ? own->data : json());
  }
  const auto parent_live = [&](const sync_rules::ParentRef& parent) {
    if (parent.parent_column == key_column(parent.parent_table)) {
      const auto held = tenant.sync.find(parent.parent_table, parent.value);
      return held && !sync_rules::holds_children_back(parent.parent_table, held->data);
    }
    const auto rows = tenant.sync.tables.find(parent.parent_table);
    if (rows == tenant.sync.tables.end()) return false;
    return std::any_of(rows->second.begin(), rows->second.end(), [&](const auto& entry) {
      return entry.second.holds_text(parent.parent_column, parent.value) &&
             !sync_rules::holds_children_back(parent.parent_table, entry.second.data());
    });
  };
  if (sync_rules::gone_with_its_parent(c, tenant.sync.stored(c.table, c.id) != nullptr,
                                       parent_live)) {
    tenant.sync.change_ids[*change_id] = tenant.head_version;
    return sync_rules::accepted_result(index, *change_id, tenant.head_version, nullptr);
  }
  if (c.action != "delete") {
    // A row naming a parent the store does not hold is refused as the
    // PostgreSQL store's keys refuse it, and as both refuse one named
    // through a key only the PC's schema keeps.
    if (const auto missing = missing_parent(tenant.sync, c, carried))
      return sync_rules::error_result(index, *change_id, "SYNC_APPLY_FAILED", *missing);
    // A parent the push's judgement could not see deleted (one the push
    // carries, its own write refused) refuses the row as it is written, the
    // rest of its step going back with it (sync_rules::unapplied_steps).
    if (const auto parent = deleted_parent(tenant.sync, c, deleting)) {
      const auto own = tenant.sync.find(c.table, c.id);
      return sync_rules::error_result_with_row(index, *change_id,
                                               sync_rules::parent_deleted(c.table, *parent),
                                               own ? own->data : json());
    }
    if (const auto customer = sync_rules::points_customer(c)) {
      std::vector<json> others;
      std::vector<std::pair<std::string, json>> live;
      json held_row;
      if (const auto rows = tenant.sync.tables.find(c.table); rows != tenant.sync.tables.end()) {
        for (const auto& [id, row] : rows->second) {
          if (row.deleted || !row.holds_text("customer_id", *customer)) continue;
          json data = row.data();
          live.emplace_back(id, data.value("points", json("0")));
          if (id == c.id) {
            held_row = std::move(data);
          } else {
            others.push_back(data.value("points", json("0")));
          }
        }
      }
      // A step giving back an expiry's points with its redemption is taken
      // or refused whole.
      if (const auto step = points_steps.find(index); step != points_steps.end()) {
        if (const auto refused = sync_rules::points_step_refusal(*step->second, live)) {
          auto result = sync_rules::error_result_with_row(index, *change_id, *refused, held_row);
          result["error"]["step"] = step->second->step;
          return result;
        }
      } else if (const auto refused = sync_rules::points_balance_refusal(c, others, held_row)) {
        return sync_rules::error_result_with_row(index, *change_id, *refused, held_row);
      }
    }
    if (const auto number = number_holder(tenant.sync, c)) {
      // With the record's own server copy, if any, as a taken key has it.
      const auto own = tenant.sync.find(c.table, c.id);
      return sync_rules::error_result_with_row(
          index, *change_id, sync_rules::duplicate_number(*number), own ? own->data : json());
    }
  }

  const auto held = tenant.sync.find(c.table, c.id);
  // A natural key (SKU, price key, slug, name) is held once among live
  // rows; the refusal carries the record's own server copy, if any, so the
  // device can go back to it.
  if (c.action != "delete") {
    if (const auto what = natural_key_holder(tenant.sync, c)) {
      return sync_rules::error_result_with_row(index, *change_id, sync_rules::duplicate_key(*what),
                                               held ? held->data : json());
    }
  }
  // An audit row is written once: the same row again answers the stored one.
  if (held && c.table == "audit_logs")
    return sync_rules::accepted_result(index, *change_id, held->version, held->data);
  if (held) {
    // The row moved on since the device last saw it. The one exception is
    // the device's own change whose answer it lost: the same device again
    // building on the same base.
    const bool builds_on_held = c.base_version == held->version;
    const bool own_retry = held->last_device == device && held->last_base == c.base_version;
    if (!builds_on_held && !own_retry)
      return sync_rules::conflict_result(index, *change_id, held->version, held->data);
  }

  SyncRow row;
  row.last_base = c.base_version;
  row.last_device = device;
  if (c.action == "delete") {
    row.deleted = true;
    row.data = held ? held->data : json::object();
    if (c.data.is_object()) row.data.update(c.data);
    if (!row.data.contains("deleted_at") || !row.data["deleted_at"].is_string())
      row.data["deleted_at"] = sync_time_text(now_locked());
    sync_rules::leave_archived(c.table, row.data);
  } else {
    row.data = c.data;
    // A row sent with its deletion time is a deleted row, as the database
    // holds it, whichever action carried it.
    const auto deleted_at = row.data.find("deleted_at");
    row.deleted = deleted_at != row.data.end() && deleted_at->is_string();
  }
  exact_decimals(c.table, row.data);
  row.data[key_column(c.table)] = c.id;
  row.data["tenant_id"] = tenant.id;
  // A row pushed as the server holds it, that nothing of the push names,
  // keeps its version and is not written (sync_rules::holds_as_pushed).
  if (held && c.action != "delete" && !named.contains({c.table, c.id}) &&
      sync_rules::holds_as_pushed(held->data, row.data)) {
    auto& slot = tenant.sync.tables[c.table][c.id];
    slot.last_base = c.base_version;
    slot.last_device = device;
    tenant.sync.change_ids[*change_id] = held->version;
    return sync_rules::accepted_result(index, *change_id, held->version, held->data);
  }
  row.version = tenant.bump_version();
  row.data["version"] = row.version;
  tenant.sync.change_ids[*change_id] = row.version;
  json r = sync_rules::accepted_result(index, *change_id, row.version, row.data);
  tenant.sync.store(c.table, c.id, std::move(row));
  return r;
}

std::string CloudService::lower_uuid_or(const std::string& text) {
  return is_uuid_text(text) ? lower_uuid(text) : text;
}

Reply CloudService::sync_pull(const std::string& authorization, const std::string& body) {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Reply fail;
  auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  Tenant& tenant = *auth->tenant;
  const auto doc = limited_object_body(body);
  if (!doc || !doc->contains("since_version") || !(*doc)["since_version"].is_number_integer())
    return error_reply(400, "INVALID_REQUEST", "since_version (an integer) is required");
  const auto since = (*doc)["since_version"].get<std::int64_t>();
  std::int64_t limit = kMaxPullLimit;
  if (doc->contains("limit")) {
    if (!(*doc)["limit"].is_number_integer())
      return error_reply(400, "INVALID_REQUEST", "limit must be an integer");
    limit = std::clamp<std::int64_t>((*doc)["limit"].get<std::int64_t>(), 1, kMaxPullLimit);
  }
  if (since < 0) return error_reply(400, "INVALID_REQUEST", "since_version cannot be negative");
  // A cursor behind the compacted history is stale, but for the one this
  // session's previous page handed out since the compaction: a download in
  // pages (from 0, as a recovery makes it) goes on to its end.
  const std::string& session_id = auth->session->id;
  const auto resume = pull_resumes_.find(session_id);
  const bool resumes_download = resume != pull_resumes_.end() && resume->second == since;
  const auto remember = [&](bool has_more, std::int64_t max_version) {
    if (has_more) {
      pull_resumes_[session_id] = max_version;
    } else {
      pull_resumes_.erase(session_id);
    }
  };
  if (pg_) {
    auto answer = pg_->pull(tenant.id, since, limit, resumes_download);
    if (answer.stale) {
      return Reply{410, json{{"error",
                              {{"code", "STALE_CLIENT"},
                               {"head_version", answer.head_version},
                               {"min_replayable_version", answer.min_replayable_version},
                               {"sync_epoch", answer.sync_epoch}}}}};
    }
    remember(answer.has_more, answer.max_version);
    return Reply{200, json{{"data",
                            {{"changes", std::move(answer.changes)},
                             {"max_version", answer.max_version},
                             {"has_more", answer.has_more},
                             {"sync_epoch", answer.sync_epoch}}}}};
  }
  if (publish_admin_rows_locked(tenant)) persist_locked();
  if (since > tenant.head_version ||
      (since > 0 && since < tenant.min_replayable_version && !resumes_download)) {
    return Reply{410, json{{"error",
                            {{"code", "STALE_CLIENT"},
                             {"head_version", tenant.head_version},
                             {"min_replayable_version", tenant.min_replayable_version},
                             {"sync_epoch", tenant.sync_epoch}}}}};
  }

  json changes = json::array();
  auto it = tenant.sync.by_version.upper_bound(since);
  std::int64_t last = since;
  for (; it != tenant.sync.by_version.end() && static_cast<std::int64_t>(changes.size()) < limit;
       ++it) {
    const auto& [table, id] = it->second;
    SyncRow row = *tenant.sync.find(table, id);
    changes.push_back({{"table", table},
                       {"id", id},
                       {"version", row.version},
                       {"action", row.deleted ? "delete" : "upsert"},
                       {"data", std::move(row.data)}});
    last = row.version;
  }
  const bool has_more = it != tenant.sync.by_version.end();
  // The last page reaches the head: versions after its last row were
  // superseded by later changes of the same rows.
  const std::int64_t max_version = has_more ? last : tenant.head_version;
  remember(has_more, max_version);
  return Reply{200, json{{"data",
                          {{"changes", changes},
                           {"max_version", max_version},
                           {"has_more", has_more},
                           {"sync_epoch", tenant.sync_epoch}}}}};
}

Reply CloudService::control_sync_refuse(const std::string& body) {
  const auto doc = limited_object_body(body);
  if (!doc || !(*doc).value("table", json()).is_string() ||
      !(*doc).value("id", json()).is_string() || !(*doc).value("code", json()).is_string()) {
    return error_reply(400, "INVALID_REQUEST", "table, id and code (texts) are required");
  }
  std::lock_guard lock(mutex_);
  const std::string id = lower_uuid_or((*doc)["id"].get<std::string>());
  sync_refusals_[{(*doc)["table"].get<std::string>(), id}] = {
      (*doc)["code"].get<std::string>(),
      doc->value("message", std::string("Refused by the server"))};
  return Reply{200, json{{"refusals", sync_refusals_.size()}}};
}

Reply CloudService::control_sync_clear_refusals() {
  std::lock_guard lock(mutex_);
  sync_refusals_.clear();
  return Reply{200, json{{"refusals", 0}}};
}

Reply CloudService::control_sync_publish(const std::string& body) {
  const auto doc = limited_object_body(body);
  if (!doc || !(*doc).value("tenantId", json()).is_string() ||
      !(*doc).value("table", json()).is_string() || !(*doc).value("id", json()).is_string() ||
      !(*doc).value("data", json()).is_object()) {
    return error_reply(400, "INVALID_REQUEST", "tenantId, table, id (texts) and data are required");
  }
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Tenant* tenant = state_.find_tenant((*doc)["tenantId"].get<std::string>());
  if (!tenant) return error_reply(404, "NOT_FOUND", "no such tenant");
  const std::string table = (*doc)["table"].get<std::string>();
  const std::string id = lower_uuid_or((*doc)["id"].get<std::string>());
  if (pg_) {
    if (!sync_rules::is_sync_table(table) || !is_uuid_text(id))
      return error_reply(400, "INVALID_REQUEST", "a synchronised table and a UUID id are required");
    return Reply{200, json{{"version", pg_->publish(tenant->id, table, id, (*doc)["data"])}}};
  }
  SyncRow row;
  row.version = tenant->bump_version();
  row.data = (*doc)["data"];
  row.data[key_column(table)] = id;
  row.data["tenant_id"] = tenant->id;
  row.data["version"] = row.version;
  row.last_device = "standin-control";
  const auto version = row.version;
  tenant->sync.store(table, id, std::move(row));
  persist_locked();
  return Reply{200, json{{"version", version}}};
}

Reply CloudService::control_sync_compact(const std::string& body) {
  const auto doc = limited_object_body(body);
  if (!doc || !(*doc).value("tenantId", json()).is_string())
    return error_reply(400, "INVALID_REQUEST", "tenantId (a text) is required");
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Tenant* tenant = state_.find_tenant((*doc)["tenantId"].get<std::string>());
  if (!tenant) return error_reply(404, "NOT_FOUND", "no such tenant");
  // Downloads in progress started before the compaction: their next page is stale.
  for (const auto& session : state_.sessions) {
    if (session.tenant_id == tenant->id) pull_resumes_.erase(session.id);
  }
  if (pg_) {
    const auto [head, least] = pg_->compact(tenant->id);
    return Reply{200, json{{"headVersion", head}, {"minReplayableVersion", least}}};
  }
  tenant->min_replayable_version = tenant->bump_version();
  persist_locked();
  return Reply{200, json{{"headVersion", tenant->head_version},
                         {"minReplayableVersion", tenant->min_replayable_version}}};
}

Reply CloudService::control_sync_epoch(const std::string& body) {
  const auto doc = limited_object_body(body);
  if (!doc || !(*doc).value("tenantId", json()).is_string())
    return error_reply(400, "INVALID_REQUEST", "tenantId (a text) is required");
  if (doc->contains("epoch") && !(*doc)["epoch"].is_string())
    return error_reply(400, "INVALID_REQUEST", "epoch must be a text");
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Tenant* tenant = state_.find_tenant((*doc)["tenantId"].get<std::string>());
  if (!tenant) return error_reply(404, "NOT_FOUND", "no such tenant");
  const std::string epoch = doc->value("epoch", uuid_v4());
  if (pg_) {
    // The PostgreSQL column holds a UUID: any other text is refused, and
    // nothing changes.
    if (!pg_->set_epoch(tenant->id, epoch)) {
      return error_reply(400, "INVALID_REQUEST",
                         "epoch must be a UUID: the PostgreSQL store keeps the sync epoch in a "
                         "UUID column (given \"" +
                             epoch + "\")");
    }
    return Reply{200, json{{"syncEpoch", lower_uuid(epoch)}}};
  }
  tenant->sync_epoch = epoch;
  persist_locked();
  return Reply{200, json{{"syncEpoch", tenant->sync_epoch}}};
}

Reply CloudService::control_sync_rows(const std::optional<std::string>& tenant_id) {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  json tenants = json::array();
  for (auto& tenant : state_.tenants) {
    if (tenant_id && tenant.id != *tenant_id) continue;
    if (pg_) {
      auto all = pg_->all_rows(tenant.id);
      json rows = json::array();
      for (auto& change : all.changes) {
        rows.push_back({{"table", change["table"]},
                        {"id", change["id"]},
                        {"version", change["version"]},
                        {"deleted", change["action"] == "delete"},
                        {"data", std::move(change["data"])}});
      }
      tenants.push_back({{"id", tenant.id},
                         {"headVersion", all.head_version},
                         {"syncEpoch", all.sync_epoch},
                         {"rows", rows}});
      continue;
    }
    publish_admin_rows_locked(tenant);
    json rows = json::array();
    for (const auto& [version, key] : tenant.sync.by_version) {
      SyncRow row = *tenant.sync.find(key.first, key.second);
      rows.push_back({{"table", key.first},
                      {"id", key.second},
                      {"version", row.version},
                      {"deleted", row.deleted},
                      {"data", std::move(row.data)}});
    }
    tenants.push_back({{"id", tenant.id},
                       {"headVersion", tenant.head_version},
                       {"syncEpoch", tenant.sync_epoch},
                       {"rows", rows}});
  }
  return Reply{200, json{{"tenants", tenants}}};
}

}  // namespace ferrovane::standin
