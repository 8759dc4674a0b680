#pragma once
// The stand-in's whole world, held in memory: workspaces (tenants) with their
// roles and users, signed-in sessions, provisioning receipts and settings.
// Everything here is plain data; CloudService guards it with one lock.
//
// Secrets are never kept in clear: passwords as salted PBKDF2 hashes, tokens
// as SHA-256 digests. The state can be written to and read back from a JSON
// file so that a local trial keeps its workspaces between runs.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "forbidden_steps.hpp"
#include "sync_rules.hpp"

namespace ferrovane::standin {

struct Settings {
  std::int64_t access_token_ttl_seconds = 900;
  std::int64_t refresh_token_ttl_seconds = 30 * 24 * 3600;
  // Six digits: the set-up form of the front end takes nothing else.
  std::string provision_code = "123456";
  int lockout_threshold = 5;  // failed sign-ins in a row before the account locks
  std::int64_t lockout_seconds = 900;
  int pbkdf2_iterations = 100000;
  // Most changes one push may carry; more are answered 413. 0: no limit.
  int push_batch_limit = 0;
  // The status a workspace made by provisioning starts in: "active", or
  // "pending_activation" until a platform operator activates it.
  std::string provision_status = "active";
};

// The workspace statuses; any but "active" refuses look-up, sign-in, refresh
// and every request on a session that still stands.
inline constexpr const char* kTenantStatuses[] = {"active", "pending_activation", "suspended",
                                                  "deactivated"};
bool is_tenant_status(const std::string& status);
// The account statuses an administrator can give a user; only "active" signs in.
inline constexpr const char* kUserStatuses[] = {"active", "inactive", "suspended"};
bool is_user_status(const std::string& status);

struct Role {
  std::string id;
  std::string name;
  std::string slug;
  std::string description;
  bool is_system = false;
  bool is_default = false;
  std::vector<std::string> permissions;  // permission codes, in grant order
  std::int64_t version = 0;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
};

struct User {
  std::string id;
  std::string email;
  std::string full_name;
  std::string password_hash;
  std::optional<std::string> phone;
  std::optional<std::string> avatar_url;
  std::string status = "active";  // one of kUserStatuses
  std::vector<std::string> role_ids;
  bool all_locations = true;
  std::optional<std::string> default_location_id;
  int failed_attempts = 0;
  std::int64_t locked_until_ms = 0;
  std::int64_t version = 0;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
};

// One synchronised row as a change builds it and a reader opens it. `data`
// is the whole row, "tenant_id" and "version" included; a deleted row keeps
// its data with "deleted_at" set so that a pull can hand it on as a delete.
struct SyncRow {
  std::int64_t version = 0;
  bool deleted = false;
  nlohmann::json data;
  // The base version and the device of the change that wrote the row: the
  // same device building on the same base again is retrying a change whose
  // answer it never saw, and is accepted rather than refused as a conflict.
  std::int64_t last_base = 0;
  std::string last_device;
};

// A synchronised row as the store keeps it: its data as compact JSON text,
// parsed again when the row is opened. A parsed tree of a row takes four to
// five times the room of its text (a node, a key and often an allocated
// string per field), which a download of 100,000 rows held in full.
struct StoredRow {
  std::int64_t version = 0;
  bool deleted = false;
  std::string text;
  std::int64_t last_base = 0;
  std::string last_device;

  nlohmann::json data() const;
  SyncRow open() const;
  // Whether the data holds `column` with the text `value`: a look at the
  // text first (the compact form writes the pair as "column":"value"), the
  // parsed row only when it is there.
  bool holds_text(const std::string& column, const std::string& value) const;
};

// The tenant's synchronised rows by table and id, the index of the same rows
// by version (every change takes the next version, so a row appears once,
// under the version of its latest change) and the change ids already applied.
struct TenantSync {
  std::map<std::string, std::map<std::string, StoredRow>> tables;
  // Records refused for a one-per-period or within limit (table, id) ->
  // (code, message): sent again without their items, they are refused again.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> period_refused;
  // Documents whose pay step was refused with its payment past their total
  // (table, id) -> (code, message): sent again without that payment while
  // the total is not settled, refused again.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> total_refused;
  // Records refused as one row of a step, each with the change refused and
  // the step's other records: sent again unchanged without them, refused
  // again (sync_rules::hold_refused_steps).
  sync_rules::RefusedPieces step_refused;
  // Steps refused for a move or a delete their pusher may not make, by the
  // device's step: sent again in part, refused again (forbidden_steps.hpp).
  ForbiddenSteps forbidden_steps;
  std::map<std::int64_t, std::pair<std::string, std::string>> by_version;
  std::map<std::string, std::int64_t> change_ids;

  // The natural keys the rows hold (sync_rules::natural_key_texts: every key
  // of a live row, the keys that count deleted rows of a deleted one): key
  // text -> the id of the row that holds it.
  std::map<std::string, std::string> natural_keys;

  // The row opened (its data parsed), or none.
  std::optional<SyncRow> find(const std::string& table, const std::string& id) const;
  // The row as kept, or nullptr: for its version and deleted mark alone.
  const StoredRow* stored(const std::string& table, const std::string& id) const;
  // Stores the row under its (new) version and moves the index entries.
  void store(const std::string& table, const std::string& id, SyncRow row);
};

struct Tenant {
  std::string id;
  std::string slug;
  std::string name;
  std::string currency_code = "PKR";
  std::string timezone = "Asia/Karachi";
  std::string locale = "en";
  std::string status = "active";  // one of kTenantStatuses
  nlohmann::json settings = nlohmann::json::object();
  std::string operator_id;
  // The tenant row's own version and the head of the tenant's change log:
  // every server-side change of a synchronised row raises head_version, and
  // the row carries the value it was changed at.
  std::int64_t version = 0;
  std::int64_t head_version = 0;
  std::string sync_epoch;
  // Cursors below this version (other than 0) can no longer be served: the
  // history before it is compacted, and such a device must download again.
  std::int64_t min_replayable_version = 0;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
  std::vector<Role> roles;
  std::vector<User> users;
  // The synced history of customers as the trading purge counts it: per
  // customer id, the twenty counts of a purge summary (seeded by the test
  // control; a customer without an entry has nothing to purge).
  std::map<std::string, nlohmann::json> customer_histories;
  TenantSync sync;

  Role* find_role(const std::string& role_id);
  Role* find_role_by_slug(const std::string& role_slug);
  Role* find_role_by_name(const std::string& role_name);
  User* find_user(const std::string& user_id);
  User* find_user_by_email(const std::string& email);
  std::int64_t bump_version() { return ++head_version; }
};

struct Session {
  std::string id;
  std::string tenant_id;
  std::string user_id;
  std::string device_id;
  std::string device_name;
  std::string platform;
  std::string ip_address;
  std::int64_t created_at_ms = 0;
  std::int64_t last_active_at_ms = 0;
  std::string access_token_hash;
  std::int64_t access_expires_at_ms = 0;
  std::string refresh_token_hash;
  std::int64_t refresh_expires_at_ms = 0;
  // Digests of refresh tokens already exchanged in this session: presenting
  // one again is a replay and ends the session.
  std::set<std::string> used_refresh_hashes;
  bool revoked = false;
  std::string revoked_reason;
  std::int64_t revoked_at_ms = 0;
};

// The revoked reason of a session ended by a change of its user's password
// elsewhere (its requests are refused PASSWORD_CHANGED).
inline constexpr std::string_view kPasswordChangedReason = "password changed";

// One provisioning request, kept by its idempotency key so that a repeated
// request gets the same receipt.
struct ProvisionRecord {
  std::string idempotency_key;
  std::string fingerprint;  // digest of the request without the password
  std::string tenant_id;
  std::string owner_user_id;
  int status = 201;
  nlohmann::json receipt;
};

struct State {
  Settings settings;
  std::int64_t clock_offset_ms = 0;
  std::vector<Tenant> tenants;
  std::vector<Session> sessions;
  std::vector<ProvisionRecord> provisions;

  Tenant* find_tenant(const std::string& tenant_id);
  Tenant* find_tenant_by_slug(const std::string& slug);
  Session* find_session(const std::string& session_id);
};

nlohmann::json settings_to_json(const Settings& settings);
// One session with its token digests, as the state file keeps it.
nlohmann::json session_to_json(const Session& session);
Session session_from_json(const nlohmann::json& doc);
nlohmann::json to_json(const State& state);
// The state file's text: the document of to_json, each synchronised row's
// data written as the row's stored text.
std::string state_file_text(const State& state);
// Throws std::runtime_error with a readable reason when the document is not a
// state written by to_json.
State state_from_json(const nlohmann::json& doc);

}  // namespace ferrovane::standin
