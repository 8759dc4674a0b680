#include "state.hpp"
#include <algorithm>

#include "sync_rules.hpp"

#include <algorithm>
#include <stdexcept>

namespace ferrovane::standin {
namespace {

using nlohmann::json;

// state_json writes this number and state_from_json accepts no other. Raising it shuts out files
// saved earlier, as there is no conversion step.
constexpr int kFormat = 1;

// Changes the bytes A to Z only, so UTF-8 letters such as É pass through unchanged and still count
// as different from their lower case form.
std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads an optional key. T comes from the fallback unless it is given, which is why callers spell
// out std::int64_t: a plain 0 would make T an int, too narrow for a time in milliseconds such as
// 1700000000000.
template <typename T>
T take(const json& j, const char* key, T fallback) {
  const auto it = j.find(key);
  // A null counts as absent. A value of the wrong type does not: get throws a json::exception, so
  // damaged data is not quietly replaced by the fallback.
  if (it == j.end() || it->is_null()) return fallback;
  return it->get<T>();
}

}  // namespace

// The match is exact, including letter case; comparing a std::string with a char pointer compares
// the text, not the pointer.
bool is_tenant_status(const std::string& status) {
  for (const char* known : kTenantStatuses) {
    if (status == known) return true;
  }
  return false;
}

bool is_user_status(const std::string& status) {
  for (const char* known : kUserStatuses) {
    if (status == known) return true;
  }
  return false;
}

// The keys must stay equal to those in settings_from: a key that is not recognised there is
// ignored, and the setting falls back to its default without an error.
nlohmann::json settings_to_json(const Settings& s) {
  return {{"accessTokenTtlSeconds", s.access_token_ttl_seconds},
          {"refreshTokenTtlSeconds", s.refresh_token_ttl_seconds},
          {"provisionCode", s.provision_code},
          {"lockoutThreshold", s.lockout_threshold},
          {"lockoutSeconds", s.lockout_seconds},
          {"pbkdf2Iterations", s.pbkdf2_iterations},
          {"pushBatchLimit", s.push_batch_limit},
          {"provisionStatus", s.provision_status}};
}

namespace {

Settings settings_from(const json& j) {
  // Every fallback below is the member's own default in a fresh Settings, so a document that names
  // only some settings leaves the others at their defaults.
  Settings s;
  s.access_token_ttl_seconds = take(j, "accessTokenTtlSeconds", s.access_token_ttl_seconds);
  s.refresh_token_ttl_seconds = take(j, "refreshTokenTtlSeconds", s.refresh_token_ttl_seconds);
  s.provision_code = take(j, "provisionCode", s.provision_code);
  s.lockout_threshold = take(j, "lockoutThreshold", s.lockout_threshold);
  s.lockout_seconds = take(j, "lockoutSeconds", s.lockout_seconds);
  s.pbkdf2_iterations = take(j, "pbkdf2Iterations", s.pbkdf2_iterations);
  s.push_batch_limit = take(j, "pushBatchLimit", s.push_batch_limit);
  s.provision_status = take(j, "provisionStatus", s.provision_status);
  return s;
}

json role_json(const Role& r) {
  return {{"id", r.id},
          {"name", r.name},
          {"slug", r.slug},
          {"description", r.description},
          {"isSystem", r.is_system},
          {"isDefault", r.is_default},
          {"permissions", r.permissions},
          {"version", r.version},
          {"createdAtMs", r.created_at_ms},
          {"updatedAtMs", r.updated_at_ms}};
}

// The id, name and slug are required: at() throws when one is missing. The other fields were given
// a default, so a role without them still loads.
Role role_from(const json& j) {
  Role r;
  r.id = j.at("id").get<std::string>();
  r.name = j.at("name").get<std::string>();
  r.slug = j.at("slug").get<std::string>();
  r.description = take<std::string>(j, "description", "");
  r.is_system = take(j, "isSystem", false);
  r.is_default = take(j, "isDefault", false);
  r.permissions = take(j, "permissions", std::vector<std::string>{});
  r.version = take<std::int64_t>(j, "version", 0);
  r.created_at_ms = take<std::int64_t>(j, "createdAtMs", 0);
  r.updated_at_ms = take<std::int64_t>(j, "updatedAtMs", 0);
  return r;
}

// Optional fields are written as null when unset. This keeps an unset phone apart from an empty
// one, and user_from turns the null back into an unset field.
json user_json(const User& u) {
  return {
      {"id", u.id},
      {"email", u.email},
      {"fullName", u.full_name},
      {"passwordHash", u.password_hash},
      {"phone", u.phone ? json(*u.phone) : json(nullptr)},
      {"avatarUrl", u.avatar_url ? json(*u.avatar_url) : json(nullptr)},
      {"status", u.status},
      {"roleIds", u.role_ids},
      {"allLocations", u.all_locations},
      {"defaultLocationId", u.default_location_id ? json(*u.default_location_id) : json(nullptr)},
      {"failedAttempts", u.failed_attempts},
      {"lockedUntilMs", u.locked_until_ms},
      {"version", u.version},
      {"createdAtMs", u.created_at_ms},
      {"updatedAtMs", u.updated_at_ms}};
}

User user_from(const json& j) {
  User u;
  u.id = j.at("id").get<std::string>();
  u.email = j.at("email").get<std::string>();
  u.full_name = j.at("fullName").get<std::string>();
  u.password_hash = j.at("passwordHash").get<std::string>();
  // take needs a fallback value and so cannot say "unset"; the optional fields are looked up by
  // hand and left untouched when the key is absent or null.
  if (const auto it = j.find("phone"); it != j.end() && !it->is_null())
    u.phone = it->get<std::string>();
  if (const auto it = j.find("avatarUrl"); it != j.end() && !it->is_null())
    u.avatar_url = it->get<std::string>();
  u.status = take<std::string>(j, "status", "active");
  u.role_ids = take(j, "roleIds", std::vector<std::string>{});
  // A user saved without this key gets all locations, not none.
  u.all_locations = take(j, "allLocations", true);
  if (const auto it = j.find("defaultLocationId"); it != j.end() && !it->is_null()) {
    u.default_location_id = it->get<std::string>();
  }
  u.failed_attempts = take(j, "failedAttempts", 0);
  u.locked_until_ms = take<std::int64_t>(j, "lockedUntilMs", 0);
  u.version = take<std::int64_t>(j, "version", 0);
  u.created_at_ms = take<std::int64_t>(j, "createdAtMs", 0);
  u.updated_at_ms = take<std::int64_t>(j, "updatedAtMs", 0);
  return u;
}

// With with_rows false the rows and change ids come out as an empty array and an empty object.
// Both keys must still be present, because state_file_text looks for them to find where the real
// content goes.
json tenant_json(const Tenant& t, bool with_rows = true) {
  json roles = json::array();
  for (const auto& r : t.roles) roles.push_back(role_json(r));
  json users = json::array();
  for (const auto& u : t.users) users.push_back(user_json(u));
  json sync_rows = json::array();
  for (const auto& [table, rows] : t.sync.tables) {
    if (!with_rows) break;
    for (const auto& [id, row] : rows) {
      // row.data() parses the stored text, so this path costs one parse for each row; deleted rows
      // are written too, with their flag.
      sync_rows.push_back({{"table", table},
                           {"id", id},
                           {"version", row.version},
                           {"deleted", row.deleted},
                           {"data", row.data()},
                           {"lastBase", row.last_base},
                           {"lastDevice", row.last_device}});
    }
  }
  return {{"id", t.id},
          {"slug", t.slug},
          {"name", t.name},
          {"currencyCode", t.currency_code},
          {"timezone", t.timezone},
          {"locale", t.locale},
          {"status", t.status},
          {"settings", t.settings},
          {"operatorId", t.operator_id},
          {"version", t.version},
          {"headVersion", t.head_version},
          {"syncEpoch", t.sync_epoch},
          {"minReplayableVersion", t.min_replayable_version},
          {"createdAtMs", t.created_at_ms},
          {"updatedAtMs", t.updated_at_ms},
          {"roles", roles},
          {"users", users},
          {"syncRows", sync_rows},
          {"syncChangeIds", with_rows ? json(t.sync.change_ids) : json::object()}};
}

// The id, slug and name are required. Currency, time zone, locale and status fall back to what a
// new Tenant holds, the rest to zero or empty values.
Tenant tenant_from(const json& j) {
  Tenant t;
  t.id = j.at("id").get<std::string>();
  t.slug = j.at("slug").get<std::string>();
  t.name = j.at("name").get<std::string>();
  t.currency_code = take<std::string>(j, "currencyCode", t.currency_code);
  t.timezone = take<std::string>(j, "timezone", t.timezone);
  t.locale = take<std::string>(j, "locale", t.locale);
  t.status = take<std::string>(j, "status", t.status);
  t.settings = take(j, "settings", json::object());
  t.operator_id = take<std::string>(j, "operatorId", "");
  t.version = take<std::int64_t>(j, "version", 0);
  t.head_version = take<std::int64_t>(j, "headVersion", 0);
  t.sync_epoch = take<std::string>(j, "syncEpoch", "");
  t.min_replayable_version = take<std::int64_t>(j, "minReplayableVersion", 0);
  t.created_at_ms = take<std::int64_t>(j, "createdAtMs", 0);
  t.updated_at_ms = take<std::int64_t>(j, "updatedAtMs", 0);
  for (const auto& r : take(j, "roles", json::array())) t.roles.push_back(role_from(r));
  for (const auto& u : take(j, "users", json::array())) t.users.push_back(user_from(u));
  for (const auto& r : take(j, "syncRows", json::array())) {
    SyncRow row;
    // The version has no fallback, since store files the row in by_version under it.
    row.version = r.at("version").get<std::int64_t>();
    row.deleted = take(r, "deleted", false);
    row.data = take(r, "data", json::object());
    row.last_base = take<std::int64_t>(r, "lastBase", 0);
    row.last_device = take<std::string>(r, "lastDevice", "");
    // Going through store, rather than filling tables directly, is what rebuilds by_version and
    // natural_keys, neither of which is in the document.
    t.sync.store(r.at("table").get<std::string>(), r.at("id").get<std::string>(), std::move(row));
  }
  // Held by name: the range of a loop over items() of a temporary would outlive it.
  const json change_ids = take(j, "syncChangeIds", json::object());
  for (const auto& [id, version] : change_ids.items())
    t.sync.change_ids[id] = version.get<std::int64_t>();
  return t;
}

json provision_json(const ProvisionRecord& p) {
  return {{"idempotencyKey", p.idempotency_key},
          {"fingerprint", p.fingerprint},
          {"tenantId", p.tenant_id},
          {"ownerUserId", p.owner_user_id},
          {"status", p.status},
          {"receipt", p.receipt}};
}

// The key, the fingerprint and the receipt are required, though the receipt may be any JSON value,
// null included. A missing status is read as 201, the HTTP code for a created resource.
ProvisionRecord provision_from(const json& j) {
  ProvisionRecord p;
  p.idempotency_key = j.at("idempotencyKey").get<std::string>();
  p.fingerprint = j.at("fingerprint").get<std::string>();
  p.tenant_id = take<std::string>(j, "tenantId", "");
  p.owner_user_id = take<std::string>(j, "ownerUserId", "");
  p.status = take(j, "status", 201);
  p.receipt = j.at("receipt");
  return p;
}

}  // namespace

// Empty text stands for null data, as store writes it. Each call parses afresh, so a caller that
// needs several columns should keep the result.
json StoredRow::data() const {
  return text.empty() ? json() : json::parse(text);
}

// Builds a separate, parsed copy. Changing it has no effect on the tenant until it is passed back
// to TenantSync::store.
SyncRow StoredRow::open() const {
  SyncRow row;
  row.version = version;
  row.deleted = deleted;
  row.data = data();
  row.last_base = last_base;
  row.last_device = last_device;
  return row;
}

// Tells whether a top-level column holds exactly this string, and avoids parsing the rows that
// cannot match.
bool StoredRow::holds_text(const std::string& column, const std::string& value) const {
  // Searches for the pair just as dump() writes it: column name and value a"b give "name":"a\"b".
  // This relies on store keeping compact text, with no space after the colon; indented text would
  // never match.
  if (text.find(json(column).dump() + ":" + json(value).dump()) == std::string::npos) return false;
  // A hit in the text may lie inside a nested object, so the parsed document decides.
  const json d = data();
  const auto held = d.find(column);
  return held != d.end() && held->is_string() && held->get<std::string>() == value;
}

// Returns a pointer to the kept row, not a copy, or null when the table or id is unknown. Deleted
// rows are found as well, so callers must look at the deleted flag.
const StoredRow* TenantSync::stored(const std::string& table, const std::string& id) const {
  const auto t = tables.find(table);
  if (t == tables.end()) return nullptr;
  const auto r = t->second.find(id);
  return r == t->second.end() ? nullptr : &r->second;
}

// Same lookup as stored(), but with the data parsed into a copy; where only the version or the
// flag matters, stored() spares the parse.
std::optional<SyncRow> TenantSync::find(const std::string& table, const std::string& id) const {
  const StoredRow* row = stored(table, id);
  if (row == nullptr) return std::nullopt;
  return row->open();
}

// Inserts or replaces one row and brings both indexes in line with it. The old row's index entries
// must go first, while the slot still holds the old values they are derived from.
void TenantSync::store(const std::string& table, const std::string& id, SyncRow row) {
  auto& slot = tables[table][id];
  // Without this a row going from version 5 to 9 would be listed under both. Version 0 is taken to
  // mean a slot with no entry yet.
  if (slot.version != 0) by_version.erase(slot.version);
  by_version[row.version] = {table, id};
  if (!slot.text.empty()) {
    // The old keys are worked out again from the old data and the old deleted flag, the same input
    // that produced them when the row was stored.
    for (const auto& [key, what] :
         sync_rules::natural_key_texts(table, slot.data(), !slot.deleted)) {
      // A key now recorded under another id belongs to that row and stays.
      if (const auto it = natural_keys.find(key); it != natural_keys.end() && it->second == id)
        natural_keys.erase(it);
    }
  }
  // Must run before the data is turned into text, and passes on whether the row is live, so that
  // the rules can tell a deleted row from a current one.
  for (auto& [key, what] : sync_rules::natural_key_texts(table, row.data, !row.deleted))
    natural_keys.emplace(std::move(key), id);
  slot.version = row.version;
  slot.deleted = row.deleted;
  // Null data becomes empty text, not the word null; data(), holds_text and append_rows_text all
  // count on that.
  slot.text = row.data.is_null() ? std::string() : row.data.dump();
  // The text is kept as long as the row is, so spare capacity would add up over many rows.
  slot.text.shrink_to_fit();
  slot.last_base = row.last_base;
  slot.last_device = std::move(row.last_device);
}

// The pointer leads into roles itself, so edits through it change the tenant. Do not keep it
// across adding or removing roles, which can move the elements; the same holds for the other
// lookups below.
Role* Tenant::find_role(const std::string& role_id) {
  for (auto& r : roles) {
    if (r.id == role_id) return &r;
  }
  return nullptr;
}

Role* Tenant::find_role_by_slug(const std::string& role_slug) {
  for (auto& r : roles) {
    if (r.slug == role_slug) return &r;
  }
  return nullptr;
}

// Names are compared exactly, so two names that differ only in letter case are different roles
// here.
Role* Tenant::find_role_by_name(const std::string& role_name) {
  for (auto& r : roles) {
    if (r.name == role_name) return &r;
  }
  return nullptr;
}

User* Tenant::find_user(const std::string& user_id) {
  for (auto& u : users) {
    if (u.id == user_id) return &u;
  }
  return nullptr;
}

// Lowers both sides for the comparison only; the address keeps the spelling it was stored with.
// When several users match, the first in the list wins.
User* Tenant::find_user_by_email(const std::string& email) {
  const std::string wanted = lower_ascii(email);
  for (auto& u : users) {
    if (lower_ascii(u.email) == wanted) return &u;
  }
  return nullptr;
}

Tenant* State::find_tenant(const std::string& tenant_id) {
  for (auto& t : tenants) {
    if (t.id == tenant_id) return &t;
  }
  return nullptr;
}

Tenant* State::find_tenant_by_slug(const std::string& slug) {
  for (auto& t : tenants) {
    if (t.slug == slug) return &t;
  }
  return nullptr;
}

// Revoked and expired sessions are returned too; the caller has to check for both.
Session* State::find_session(const std::string& session_id) {
  for (auto& s : sessions) {
    if (s.id == session_id) return &s;
  }
  return nullptr;
}

// Revocation is written with its reason and time, and the used refresh hashes go along as an
// array, so both outlast a save and reload.
nlohmann::json session_to_json(const Session& s) {
  return {{"id", s.id},
          {"tenantId", s.tenant_id},
          {"userId", s.user_id},
          {"deviceId", s.device_id},
          {"deviceName", s.device_name},
          {"platform", s.platform},
          {"ipAddress", s.ip_address},
          {"createdAtMs", s.created_at_ms},
          {"lastActiveAtMs", s.last_active_at_ms},
          {"accessTokenHash", s.access_token_hash},
          {"accessExpiresAtMs", s.access_expires_at_ms},
          {"refreshTokenHash", s.refresh_token_hash},
          {"refreshExpiresAtMs", s.refresh_expires_at_ms},
          {"usedRefreshHashes", s.used_refresh_hashes},
          {"revoked", s.revoked},
          {"revokedReason", s.revoked_reason},
          {"revokedAtMs", s.revoked_at_ms}};
}

// Only the three ids are required. Without a revoked key the session is read as not revoked, and
// missing expiry times become 0.
Session session_from_json(const nlohmann::json& j) {
  Session s;
  s.id = j.at("id").get<std::string>();
  s.tenant_id = j.at("tenantId").get<std::string>();
  s.user_id = j.at("userId").get<std::string>();
  s.device_id = take<std::string>(j, "deviceId", "");
  s.device_name = take<std::string>(j, "deviceName", "");
  s.platform = take<std::string>(j, "platform", "");
  s.ip_address = take<std::string>(j, "ipAddress", "");
  s.created_at_ms = take<std::int64_t>(j, "createdAtMs", 0);
  s.last_active_at_ms = take<std::int64_t>(j, "lastActiveAtMs", 0);
  s.access_token_hash = take<std::string>(j, "accessTokenHash", "");
  s.access_expires_at_ms = take<std::int64_t>(j, "accessExpiresAtMs", 0);
  s.refresh_token_hash = take<std::string>(j, "refreshTokenHash", "");
  s.refresh_expires_at_ms = take<std::int64_t>(j, "refreshExpiresAtMs", 0);
  s.used_refresh_hashes = take(j, "usedRefreshHashes", std::set<std::string>{});
  s.revoked = take(j, "revoked", false);
  s.revoked_reason = take<std::string>(j, "revokedReason", "");
  s.revoked_at_ms = take<std::int64_t>(j, "revokedAtMs", 0);
  return s;
}

namespace {

// with_rows is handed on to each tenant. Tenants keep their order in the state, which
// state_file_text needs to pair each gap with its tenant.
json state_json(const State& state, bool with_rows) {
  json tenants = json::array();
  for (const auto& t : state.tenants) tenants.push_back(tenant_json(t, with_rows));
  json sessions = json::array();
  for (const auto& s : state.sessions) sessions.push_back(session_to_json(s));
  json provisions = json::array();
  for (const auto& p : state.provisions) provisions.push_back(provision_json(p));
  return {{"format", kFormat},
          {"settings", settings_to_json(state.settings)},
          {"clockOffsetMs", state.clock_offset_ms},
          {"tenants", tenants},
          {"sessions", sessions},
          {"provisions", provisions}};
}

// `text` as a JSON string; most texts here (ids, table names) need no escape.
void append_quoted(std::string_view text, std::string& out) {
  // Plain means printable ASCII without a quote or backslash. Anything else goes through the JSON
  // library, which does the escaping; empty text counts as plain and gives a pair of quotes.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 &&
           static_cast<unsigned char>(c) < 0x80;
  });
  if (!plain) {
    out += json(std::string(text)).dump();
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// One tenant's synchronised rows as tenant_json writes them, each row's data
// written as its stored text.
void append_rows_text(const Tenant& t, std::string& out) {
  out += '[';
  bool first = true;
  for (const auto& [table, rows] : t.sync.tables) {
    for (const auto& [id, row] : rows) {
      // The flag is shared by all tables, so the comma is right across table borders as well: two
      // rows give an opening bracket, the first row, a comma, the second row and the closing
      // bracket, one row to a line.
      out += first ? "\n{\"data\":" : ",\n{\"data\":";
      first = false;
      // Copies the stored text unparsed. Both branches are views so that the choice does not make
      // a temporary copy of a large text.
      out += row.text.empty() ? std::string_view("null") : std::string_view(row.text);
      out += row.deleted ? ",\"deleted\":true,\"id\":" : ",\"deleted\":false,\"id\":";
      append_quoted(id, out);
      out += ",\"lastBase\":";
      out += std::to_string(row.last_base);
      out += ",\"lastDevice\":";
      append_quoted(row.last_device, out);
      out += ",\"table\":";
      append_quoted(table, out);
      out += ",\"version\":";
      out += std::to_string(row.version);
      out += '}';
    }
  }
  // With no rows the result is a bare [], the same as in the plain document.
  out += first ? "]" : "\n]";
}

// One tenant's applied change ids as tenant_json writes them.
void append_change_ids_text(const Tenant& t, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [id, version] : t.sync.change_ids) {
    out += first ? "\n" : ",\n";
    first = false;
    append_quoted(id, out);
    out += ':';
    out += std::to_string(version);
  }
  out += first ? "}" : "\n}";
}

// About how much text a tenant's rows and change ids take.
std::size_t text_size_of(const Tenant& t) {
  std::size_t size = t.sync.change_ids.size() * 64;
  for (const auto& [table, rows] : t.sync.tables) {
    for (const auto& [id, row] : rows) size += row.text.size() + 160;
  }
  return size;
}

}  // namespace

// Parses every row's stored text on the way, so it is the slow route for a large state.
nlohmann::json to_json(const State& state) {
  return state_json(state, true);
}

// The result holds the same values as to_json and differs only in white space, so state_from_json
// reads either form.
std::string state_file_text(const State& state) {
  // The rows and applied change ids are most of a large workspace's state, and
  // the file is written after every change: building and writing them as a
  // document again each time (each row's stored text parsed only to be written
  // out again) made a push into a workspace of 50,000 rows take seconds. The
  // document is written without them, and each tenant's are written where its
  // empty ones stand (keys in order: the change ids come before the rows). A
  // quote inside a text is escaped, so the patterns below are only ever keys;
  // should a tenant's settings hold a key of either name, the plain document
  // is written instead.
  static constexpr std::string_view kEmptyIds = "\"syncChangeIds\": {}";
  static constexpr std::string_view kEmptyRows = "\"syncRows\": []";
  // The indent matters: dump(2) puts a space after each colon, as the patterns have it, and still
  // writes empty containers as {} and [].
  const std::string bare = state_json(state, false).dump(2);
  std::vector<std::pair<std::size_t, bool>> at;  // position, whether the rows
  for (const auto& [pattern, rows] : {std::pair{kEmptyIds, false}, std::pair{kEmptyRows, true}}) {
    for (std::size_t pos = bare.find(pattern); pos != std::string::npos;
         pos = bare.find(pattern, pos + pattern.size()))
      at.emplace_back(pos + pattern.size() - 2, rows);  // at the empty "{}" or "[]"
  }
  // The search found all the id gaps first and then all the row gaps; sorting by position brings
  // them into document order.
  std::sort(at.begin(), at.end());
  // Each tenant must give exactly two gaps. With two tenants that is four, alternating ids, rows,
  // ids, rows, so the odd positions are the row gaps; an extra key of either name breaks the count
  // or the pattern.
  bool in_order = at.size() == 2 * state.tenants.size();
  for (std::size_t i = 0; in_order && i < at.size(); ++i) in_order = at[i].second == (i % 2 == 1);
  if (!in_order) return to_json(state).dump(2) + "\n";
  std::string out;
  std::size_t size = bare.size();
  for (const auto& tenant : state.tenants) size += text_size_of(tenant);
  out.reserve(size);
  std::size_t from = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    out.append(bare, from, at[i].first - from);
    // Gaps 0 and 1 belong to tenant 0, gaps 2 and 3 to tenant 1.
    const Tenant& tenant = state.tenants[i / 2];
    if (at[i].second)
      append_rows_text(tenant, out);
    else
      append_change_ids_text(tenant, out);
    // Skips the two characters of the empty container that has just been replaced.
    from = at[i].first + 2;
  }
  out.append(bare, from, std::string::npos);
  return out + "\n";
}

// Fills a local State and returns it only when all of it was read, so a failure never hands the
// caller a half-loaded state.
State state_from_json(const nlohmann::json& doc) {
  if (!doc.is_object()) throw std::runtime_error("the state file does not hold a JSON object");
  // A missing format reads as 0 and is refused like any other unknown number.
  if (take(doc, "format", 0) != kFormat) {
    throw std::runtime_error("the state file has an unknown format (expected format " +
                             std::to_string(kFormat) + ")");
  }
  try {
    State state;
    state.settings = settings_from(take(doc, "settings", json::object()));
    state.clock_offset_ms = take<std::int64_t>(doc, "clockOffsetMs", 0);
    for (const auto& t : take(doc, "tenants", json::array()))
      state.tenants.push_back(tenant_from(t));
    for (const auto& s : take(doc, "sessions", json::array()))
      state.sessions.push_back(session_from_json(s));
    for (const auto& p : take(doc, "provisions", json::array()))
      state.provisions.push_back(provision_from(p));
    return state;
  } catch (const json::exception& e) {
    // Missing required keys and wrong types in the nested readers all end here, with the library's
    // own message kept in the text.
    throw std::runtime_error(std::string("the state file is damaged: ") + e.what());
  }
}

}  // namespace ferrovane::standin
