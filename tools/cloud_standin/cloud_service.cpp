/*
 * Answers the account side of a cloud API: setting up workspaces, signing in, renewing and ending
 * sessions, and the control calls that seed, reset, tune and dump the state. Handlers check the
 * request, take mutex_, bring state_ up to date with read_admin_state_pg_locked, change state_ and
 * call persist_locked before they reply. Methods whose names end in _locked expect the caller to
 * hold mutex_. Sessions are found by the SHA-256 digest of a token, since the raw tokens are not
 * kept. Slow password hashing in sign-in and set-up runs between two lock scopes, so what was read
 * before it is looked up again afterwards.
 */
#include "cloud_service.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "crypto.hpp"
#include "permissions.hpp"
#include "pg_store.hpp"

namespace ferrovane::standin {
namespace {

using nlohmann::json;

// Parses with exceptions turned off, so broken JSON comes back as a discarded value and not as a
// throw. Valid JSON that is no object, such as [] or 3, also gives nullopt, which lets callers use
// find() on the result at once.
std::optional<json> parse_object(const std::string& body) {
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// A string member, or nullopt when it is absent, null or not a string.
std::optional<std::string> string_member(const json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The scheme must match exactly, capital B and one space included: "bearer abc" gives nullopt, and
// so does "Bearer " with nothing after it. What follows the prefix is returned untouched.
std::optional<std::string> bearer_token(const std::string& authorization) {
  constexpr std::string_view kPrefix = "Bearer ";
  if (authorization.size() <= kPrefix.size() ||
      authorization.compare(0, kPrefix.size(), kPrefix) != 0) {
    return std::nullopt;
  }
  return authorization.substr(kPrefix.size());
}

// The workspace ID rule the desktop applies before a lookup: 2 to 64 of a-z,
// 0-9 and "-", beginning and ending with a letter or digit.
bool valid_slug(const std::string& slug) {
  // The length test has to come first: front() and back() below need a string that is not empty.
  if (slug.size() < 2 || slug.size() > 64) return false;
  for (char c : slug) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return slug.front() != '-' && slug.back() != '-';
}

// A check of shape alone: one "@" with text on both sides and no space. "a@b" passes; "@b", "a@"
// and "a@b@c" do not.
bool valid_email(const std::string& email) {
  const auto at = email.find('@');
  return at != std::string::npos && at > 0 && at + 1 < email.size() &&
         email.find('@', at + 1) == std::string::npos && email.find(' ') == std::string::npos;
}

// An empty string counts as blank too, because all_of is true for an empty range. The
// required-field checks in provision rely on that.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Writes the whole text to a neighbouring ".tmp" file and then renames it over the target, so a
// write that fails halfway leaves the previous state file as it was. The temporary file sits in
// the same directory, which keeps the rename within one file system.
void write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  const auto tmp = path.string() + ".tmp";
  {
    // The state holds password hashes and token digests: owner-only file.
    const mode_t old_mask = ::umask(077);
    // The mask matters while the constructor creates the file, so the old one can come back before
    // the text is written.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    ::umask(old_mask);
    if (!out) throw std::runtime_error("cannot write state file " + tmp);
    out << text;
    // Flushing before the test brings out errors of buffered output, such as a full disk. Left to
    // the destructor, they would go unnoticed and the rename would put a cut-off file in place.
    out.flush();
    if (!out) throw std::runtime_error("cannot write state file " + tmp);
  }
  // The stream's scope has ended by now, so the file is closed before it is renamed.
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec)
    throw std::runtime_error("cannot replace state file " + path.string() + ": " + ec.message());
}

// The form in which a session is shown to its own user. The token digests are left out, and
// isCurrent marks the session whose token made the request.
json session_record(const Session& s, const std::string& current_id) {
  return {{"id", s.id},
          {"deviceName", s.device_name},
          {"platform", s.platform},
          {"ipAddress", s.ip_address},
          {"lastActiveAt", rfc3339_ms(s.last_active_at_ms)},
          {"isCurrent", s.id == current_id}};
}

// This list serves provision twice: its keys are required as strings, and all but the password go
// into the request's fingerprint. Adding a key therefore makes it mandatory and changes the
// fingerprint, so that a retry of a request recorded earlier would be answered with 409.
const char* const kProvisionKeys[] = {
    "provisionCode", "idempotencyKey", "companyName",   "slug",       "currencyCode",
    "timezone",      "locale",         "ownerFullName", "ownerEmail", "ownerPasswordPlaintext"};

}  // namespace

// Splits the time into whole seconds and a remainder and writes it in UTC: 1500 becomes
// 1970-01-01T00:00:01.500Z.
std::string rfc3339_ms(std::int64_t unix_ms) {
  const std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
  const int millis = static_cast<int>(unix_ms % 1000);
  std::tm tm{};
  // gmtime_r fills the caller's own tm, so threads do not share a result buffer as they would with
  // gmtime.
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

Reply error_reply(int status, const std::string& code, const std::string& message) {
  return Reply{status, json{{"code", code}, {"message", message}}};
}

namespace {

// Why a workspace that is not active refuses look-up, sign-in, refresh and
// every request on a session that still stands: the codes the desktop's
// sign-in pages know, one per status. The message is the cloud's advice,
// which those pages show in place of their own unless it is just this text.
std::optional<Reply> tenant_refusal(const Tenant& tenant) {
  // Returns nullopt when the caller may go on. Callers test the result and pass a refusal straight
  // back.
  if (tenant.status == "active") return std::nullopt;
  const char* code = "TENANT_DEACTIVATED";  // also a status this build does not know
  if (tenant.status == "pending_activation") code = "TENANT_PENDING_ACTIVATION";
  if (tenant.status == "suspended") code = "TENANT_SUSPENDED";
  return error_reply(403, code, "Contact your platform operator");
}

}  // namespace

// Loads the saved state if there is a file. An empty path or a missing file means starting with no
// workspaces, while a file that cannot be read or parsed throws, so that damaged state is not
// quietly replaced by an empty one at the next save.
CloudService::CloudService(Settings settings, std::filesystem::path state_file, WallClock clock)
    : initial_settings_(std::move(settings)),
      state_file_(std::move(state_file)),
      clock_(std::move(clock)) {
  // Calling an empty std::function would throw, so a caller who passes no clock gets the system's
  // time in milliseconds.
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  state_.settings = initial_settings_;
  if (!state_file_.empty() && std::filesystem::exists(state_file_)) {
    std::ifstream in(state_file_, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read state file " + state_file_.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
      throw std::runtime_error("state file " + state_file_.string() + " is not JSON");
    // This replaces the whole state, settings included, which is why the settings are assigned
    // again after it.
    state_ = state_from_json(doc);
    // Settings given on the command line win over the saved ones.
    state_.settings = initial_settings_;
  }
}

// The delegated constructor has already loaded the state file when this body runs, so the database
// is read on top of it. With an empty connection string pg_ stays null and the service works
// without a database.
CloudService::CloudService(Settings settings, std::filesystem::path state_file, WallClock clock,
                           const std::string& pg_conninfo)
    : CloudService(std::move(settings), std::move(state_file), std::move(clock)) {
  if (pg_conninfo.empty()) return;
  pg_ = std::make_unique<PgSyncStore>(pg_conninfo);
  std::lock_guard lock(mutex_);
  // The database is the source of the workspaces, their roles and users and
  // the sessions. A workspace only the state file knows is kept and written
  // to the database below; of one the database holds, the state file keeps
  // only what has no place there (its operator and customer histories).
  read_admin_state_pg_locked();
  // Reading has to come before publishing: the other way round, old rows from the state file could
  // overwrite newer ones in the database.
  publish_admin_rows_pg_locked();
  persist_locked();
}

// Defined here, where PgSyncStore is a complete type, as deleting it through a smart pointer
// requires.
CloudService::~CloudService() = default;

// The service's own time: the clock plus the offset that control_advance_clock builds up. Token
// expiry and account lockout are measured with it, so moving the offset moves them too.
std::int64_t CloudService::now_locked() const {
  return clock_() + state_.clock_offset_ms;
}

// For callers that do not hold mutex_. Code that already holds it uses now_locked instead of
// locking a second time.
std::int64_t CloudService::now_ms() {
  std::lock_guard lock(mutex_);
  return now_locked();
}

// Returns a copy made under the lock, since control_set_settings may replace the settings at the
// same time.
std::string CloudService::provision_code() {
  std::lock_guard lock(mutex_);
  return state_.settings.provision_code;
}

// An empty path is what makes persist_locked skip the file. A file already written stays as it is,
// and a database, if there is one, is still kept up to date.
void CloudService::keep_state_in_memory() {
  std::lock_guard lock(mutex_);
  state_file_.clear();
}

// The database comes first, then the file. Both can be absent, in which case the change lives in
// state_ alone. A failed file write throws out of the calling handler after state_ has already
// changed.
void CloudService::persist_locked() {
  if (pg_) publish_admin_rows_pg_locked();
  if (state_file_.empty()) return;
  write_file_atomically(state_file_, state_file_text(state_));
}

// The union of the permissions of the user's roles. The set drops duplicates and sorts: roles
// holding {b, a} and {b} give {a, b}. Callers run binary_search on the result, so the order must
// be kept. A role ID that matches no role adds nothing.
std::vector<std::string> CloudService::permissions_of(const Tenant& tenant,
                                                      const User& user) const {
  std::set<std::string> codes;
  for (const auto& role_id : user.role_ids) {
    for (const auto& role : tenant.roles) {
      if (role.id == role_id) codes.insert(role.permissions.begin(), role.permissions.end());
    }
  }
  return {codes.begin(), codes.end()};
}

// Unlike permissions_of, this keeps the order in which the user's roles were assigned.
std::vector<std::string> CloudService::role_names_of(const Tenant& tenant, const User& user) const {
  std::vector<std::string> names;
  for (const auto& role_id : user.role_ids) {
    for (const auto& role : tenant.roles) {
      if (role.id == role_id) names.push_back(role.name);
    }
  }
  return names;
}

// Adds a workspace with the default roles but no users. The caller must have made sure that the
// slug is free, and must fill in the rest and call persist_locked. Treat the returned reference as
// good only until state_.tenants changes again, since it points into that container.
Tenant& CloudService::create_tenant_locked(const std::string& slug, const std::string& name,
                                           std::int64_t now) {
  Tenant tenant;
  tenant.id = uuid_v7(now);
  tenant.slug = slug;
  tenant.name = name;
  // A random value, so a workspace created anew under an old slug does not carry the epoch of its
  // predecessor.
  tenant.sync_epoch = uuid_v4();
  tenant.created_at_ms = now;
  tenant.updated_at_ms = now;
  // The workspace draws from its own counter first and the roles draw after it, so each of these
  // records gets its number from a separate bump.
  tenant.version = tenant.bump_version();
  for (const auto& def : default_roles()) {
    Role role;
    role.id = uuid_v7(now);
    role.name = def.name;
    role.slug = def.slug;
    role.description = def.description;
    role.is_system = true;
    role.is_default = def.slug == "staff";
    role.permissions = def.permissions;
    role.created_at_ms = now;
    role.updated_at_ms = now;
    role.version = tenant.bump_version();
    tenant.roles.push_back(std::move(role));
  }
  state_.tenants.push_back(std::move(tenant));
  return state_.tenants.back();
}

// The refusal of a revoked session's request: PASSWORD_CHANGED for one
// ended by a change of its user's password elsewhere, TOKEN_REVOKED else.
Reply revoked_reply(const Session& session) {
  if (session.revoked_reason == kPasswordChangedReason)
    return error_reply(401, "PASSWORD_CHANGED",
                       "The password was changed; sign in again with the new password");
  return error_reply(401, "TOKEN_REVOKED", "This session has been revoked");
}

// Turns a bearer token into its session, workspace and user, or returns nullopt with the refusal
// in fail. The pointers in the result lead into state_, so they may be used only while the caller
// keeps holding mutex_.
std::optional<CloudService::Authenticated> CloudService::authenticate_locked(
    const std::string& authorization, Reply& fail) {
  const auto token = bearer_token(authorization);
  if (!token) {
    fail = error_reply(401, "UNAUTHORIZED", "Missing bearer token");
    return std::nullopt;
  }
  // The state holds digests of tokens, so the token received is hashed once and compared in that
  // form.
  const std::string digest = sha256_hex(*token);
  for (auto& session : state_.sessions) {
    if (session.access_token_hash != digest) continue;
    // Revocation is tested before expiry, so a device whose token is both revoked and expired
    // still learns why its session ended.
    if (session.revoked) {
      fail = revoked_reply(session);
      return std::nullopt;
    }
    const auto now = now_locked();
    // The expiry moment itself is already too late: with an expiry of 5000 the token works at 4999
    // and is refused at 5000. A lifetime of 0 seconds makes a token that is expired from the
    // start.
    if (now >= session.access_expires_at_ms) {
      fail = error_reply(401, "TOKEN_EXPIRED", "The access token has expired");
      return std::nullopt;
    }
    Tenant* tenant = state_.find_tenant(session.tenant_id);
    User* user = tenant ? tenant->find_user(session.user_id) : nullptr;
    // A session may outlive its workspace or user. It then gets the same answer as an unknown
    // token.
    if (!tenant || !user) {
      fail = error_reply(401, "UNAUTHORIZED", "Invalid access token");
      return std::nullopt;
    }
    if (user->status != "active") {
      fail = error_reply(403, "ACCOUNT_INACTIVE", "Account is inactive");
      return std::nullopt;
    }
    // A workspace that is not active takes nothing from a session that still
    // stands, as it signs no one in: no sync, and no change of its settings,
    // roles, users or records by the administration either, refused with the
    // code of its status as sign-in is.
    if (auto refused = tenant_refusal(*tenant)) {
      fail = *refused;
      return std::nullopt;
    }
    // Set only once the request has passed the checks above, and in memory alone: the handler has
    // to call persist_locked for the new time to be saved.
    session.last_active_at_ms = now;
    return Authenticated{&session, tenant, user};
  }
  fail = error_reply(401, "UNAUTHORIZED", "Invalid access token");
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Workspace set-up

Reply CloudService::health() {
  // The lock is needed for the clock offset. The time reported is the shifted one, so a caller can
  // see the effect of control_advance_clock here.
  std::lock_guard lock(mutex_);
  return Reply{200, json{{"status", "ok"},
                         {"service", "ferrovane-cloud-standin"},
                         {"time", rfc3339_ms(now_locked())}}};
}

Reply CloudService::tenant_lookup(const std::optional<std::string>& slug) {
  std::lock_guard lock(mutex_);
  // The database is the source of the workspaces, so it is read first and a status changed there
  // counts for this request.
  read_admin_state_pg_locked();
  // A missing parameter and an empty one get the same answer.
  if (!slug || slug->empty()) return error_reply(400, "VALIDATION_ERROR", "slug is required");
  const Tenant* tenant = state_.find_tenant_by_slug(*slug);
  if (!tenant) return error_reply(404, "TENANT_NOT_FOUND", "Workspace not found");
  if (auto refused = tenant_refusal(*tenant)) return *refused;
  return Reply{200, json{{"tenantId", tenant->id}, {"name", tenant->name}, {"slug", tenant->slug}}};
}

// Creates a workspace and its owner at most once per idempotency key. It checks the request's
// shape, looks for an earlier result under the lock, checks the values, hashes the password
// without the lock, and then looks again before creating anything. Badly formed requests get 400,
// and well-formed ones with unacceptable values get 422.
Reply CloudService::provision(const std::string& operator_id, const std::string& idempotency_key,
                              const std::string& body) {
  if (blank(operator_id))
    return error_reply(401, "OPERATOR_REQUIRED", "X-Operator-ID header is required");
  if (blank(idempotency_key)) {
    return error_reply(400, "IDEMPOTENCY_KEY_REQUIRED", "Idempotency-Key header is required");
  }
  // A key of 255 bytes is accepted, one of 256 is not.
  if (idempotency_key.size() > 255)
    return error_reply(400, "INVALID_REQUEST", "Idempotency-Key is too long");
  const auto doc = parse_object(body);
  if (!doc) return error_reply(400, "INVALID_REQUEST", "Request body must be a JSON object");
  std::map<std::string, std::string> f;
  // Only presence and type are tested here. An empty string gets through and is judged by the
  // value checks further down.
  for (const char* key : kProvisionKeys) {
    const auto value = string_member(*doc, key);
    if (!value)
      return error_reply(400, "INVALID_REQUEST", std::string("missing field `") + key + "`");
    f[key] = *value;
  }

  // The request's fingerprint leaves the password out: it is kept in the
  // state, and a digest of a password would be open to guessing.
  json fingerprint_doc = json::object();
  // nlohmann::json keeps the keys of an object sorted, so dump() gives the same text however the
  // client ordered its fields. Fields outside the list leave no trace in the fingerprint.
  for (const char* key : kProvisionKeys) {
    if (std::string_view(key) != "ownerPasswordPlaintext") fingerprint_doc[key] = f[key];
  }
  // The operator is part of the fingerprint, so the same key and body sent by a different operator
  // count as a different request and get 409.
  fingerprint_doc["operatorId"] = operator_id;
  const std::string fingerprint = sha256_hex(fingerprint_doc.dump());

  {
    std::lock_guard lock(mutex_);
    read_admin_state_pg_locked();
    // The comparison takes no shortcut at the first differing character. It also comes before the
    // search through earlier requests, so a caller without the code gets 403 whether or not the
    // key has been used.
    if (!constant_time_equal(f["provisionCode"], state_.settings.provision_code)) {
      return error_reply(403, "INVALID_PROVISION_CODE", "The provision code is not valid");
    }
    if (f["idempotencyKey"] != idempotency_key) {
      return error_reply(422, "VALIDATION_ERROR",
                         "idempotencyKey does not match the Idempotency-Key header");
    }
    // The search comes before the value checks and the slug test, so that a retry gets its first
    // answer again. Otherwise it would be told that its own slug is taken.
    for (const auto& record : state_.provisions) {
      if (record.idempotency_key != idempotency_key) continue;
      if (record.fingerprint != fingerprint) {
        return error_reply(409, "IDEMPOTENCY_KEY_REUSED",
                           "This idempotency key was already used for a different request");
      }
      Tenant* tenant = state_.find_tenant(record.tenant_id);
      User* owner = tenant ? tenant->find_user(record.owner_user_id) : nullptr;
      // The fingerprint does not cover the password, so it is checked against the owner's stored
      // hash instead. A retry with another password is refused like any other changed request.
      if (!owner || !verify_password(f["ownerPasswordPlaintext"], owner->password_hash)) {
        return error_reply(409, "IDEMPOTENCY_KEY_REUSED",
                           "This idempotency key was already used for a different request");
      }
      // The receipt is repeated as it was recorded. A workspace created as pending_activation is
      // still reported that way here after it has been activated.
      return Reply{record.status, record.receipt};
    }
  }

  if (!valid_slug(f["slug"]))
    return error_reply(422, "INVALID_SLUG", "Invalid workspace ID format");
  if (blank(f["companyName"]))
    return error_reply(422, "VALIDATION_ERROR", "companyName is required");
  if (blank(f["ownerFullName"]))
    return error_reply(422, "VALIDATION_ERROR", "ownerFullName is required");
  if (!valid_email(f["ownerEmail"])) {
    return error_reply(422, "VALIDATION_ERROR", "ownerEmail is not a valid e-mail address");
  }
  // A length of 7 is refused and 8 is accepted.
  if (f["ownerPasswordPlaintext"].size() < 8) {
    return error_reply(422, "VALIDATION_ERROR",
                       "ownerPasswordPlaintext must be at least 8 characters");
  }
  // Only the form is checked, not whether such a currency exists: "USD" passes, "usd" and "US" do
  // not.
  const auto& currency = f["currencyCode"];
  if (currency.size() != 3 ||
      !std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return error_reply(422, "VALIDATION_ERROR", "currencyCode must be three capital letters");
  }
  if (blank(f["timezone"])) return error_reply(422, "VALIDATION_ERROR", "timezone is required");
  if (blank(f["locale"])) return error_reply(422, "VALIDATION_ERROR", "locale is required");

  // Hash outside the lock: it is the slow step.
  int iterations = 0;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock so that the hashing can run without it.
    iterations = state_.settings.pbkdf2_iterations;
  }
  const std::string password_hash = hash_password(f["ownerPasswordPlaintext"], iterations);

  std::lock_guard lock(mutex_);
  // The lock was released during the hashing, so the state is read afresh and the earlier search
  // no longer proves anything.
  read_admin_state_pg_locked();
  // A concurrent request with the same key may have finished meanwhile.
  for (const auto& record : state_.provisions) {
    // When two equal requests race, the first to get here creates the workspace and the second
    // returns its receipt. Without this second search the loser would get SLUG_TAKEN for a
    // workspace it had asked for itself.
    if (record.idempotency_key == idempotency_key) {
      if (record.fingerprint != fingerprint) {
        return error_reply(409, "IDEMPOTENCY_KEY_REUSED",
                           "This idempotency key was already used for a different request");
      }
      return Reply{record.status, record.receipt};
    }
  }
  // Tested under the same lock that covers the creation, so two requests cannot both find the slug
  // free.
  if (state_.find_tenant_by_slug(f["slug"])) {
    return error_reply(409, "SLUG_TAKEN", "This workspace ID is already taken");
  }
  const auto now = now_locked();
  Tenant& tenant = create_tenant_locked(f["slug"], f["companyName"], now);
  tenant.currency_code = f["currencyCode"];
  tenant.timezone = f["timezone"];
  tenant.locale = f["locale"];
  tenant.operator_id = operator_id;
  // With "pending_activation" the workspace exists at once, but tenant_refusal keeps its owner
  // from signing in until the status becomes "active".
  tenant.status = state_.settings.provision_status;

  User owner;
  owner.id = uuid_v7(now);
  owner.email = f["ownerEmail"];
  owner.full_name = f["ownerFullName"];
  owner.password_hash = password_hash;
  // The result is used without a null check, so default_roles() must go on containing a role with
  // the slug "owner".
  owner.role_ids.push_back(tenant.find_role_by_slug("owner")->id);
  owner.created_at_ms = now;
  owner.updated_at_ms = now;
  owner.version = tenant.bump_version();
  // Copied before the user is moved into the workspace, because the provision record below still
  // needs the ID.
  const std::string owner_id = owner.id;
  tenant.users.push_back(std::move(owner));
  seed_report_definitions_locked(tenant, now);

  ProvisionRecord record;
  record.idempotency_key = idempotency_key;
  record.fingerprint = fingerprint;
  record.tenant_id = tenant.id;
  record.owner_user_id = owner_id;
  record.status = 201;
  record.receipt = json{{"tenantId", tenant.id}, {"slug", tenant.slug}, {"status", tenant.status}};
  state_.provisions.push_back(record);
  // Saved before the reply goes out. The record is written together with the workspace, so a retry
  // after a restart can still be recognised.
  persist_locked();
  return Reply{record.status, record.receipt};
}

// ---------------------------------------------------------------------------
// Sign-in and sessions

Reply CloudService::login(const std::string& body, const std::string& remote_addr) {
  // Sign-in has three steps: find the one matching account under the lock, verify the password
  // without it, then lock again, find the account anew and apply the result. The failure count,
  // the status checks and the new session all belong to the last step.
  const auto doc = parse_object(body);
  if (!doc) return error_reply(400, "INVALID_REQUEST", "Request body must be a JSON object");
  const auto email = string_member(*doc, "email");
  const auto password = string_member(*doc, "password");
  if (!email || !password || email->empty() || password->empty()) {
    return error_reply(400, "INVALID_REQUEST", "email and password are required");
  }
  std::optional<std::string> tenant_id;
  // An absent tenantId and a null one both mean that the caller names no workspace. Other values
  // must be UUID text.
  if (const auto it = doc->find("tenantId"); it != doc->end() && !it->is_null()) {
    if (!it->is_string() || !is_uuid_text(it->get<std::string>())) {
      return error_reply(422, "VALIDATION_ERROR", "tenantId must be a valid UUID");
    }
    // IDs are compared as text, so capital letters in the request would otherwise miss the stored
    // form.
    tenant_id = lower_uuid(it->get<std::string>());
  }

  std::string tenant_key;
  std::string user_key;
  std::string stored_hash;
  {
    std::lock_guard lock(mutex_);
    read_admin_state_pg_locked();
    std::vector<std::pair<Tenant*, User*>> candidates;
    for (auto& tenant : state_.tenants) {
      // Without a tenantId the e-mail is looked up in every workspace, giving at most one
      // candidate from each.
      if (tenant_id && tenant.id != *tenant_id) continue;
      if (User* user = tenant.find_user_by_email(*email)) candidates.emplace_back(&tenant, user);
    }
    // Answered before the password is looked at: there is no telling which account's hash to check
    // it against.
    if (candidates.size() > 1) {
      return error_reply(422, "TENANT_REQUIRED",
                         "This e-mail belongs to more than one workspace: tenantId is required");
    }
    if (candidates.empty())
      return error_reply(401, "INVALID_CREDENTIALS", "Invalid email or password");
    auto [tenant, user] = candidates.front();
    // A locked account is turned away before the costly hash. The lock ends at the stored moment
    // itself: with a value of 9000, sign-in is refused at 8999 and goes on at 9000.
    if (user->locked_until_ms > now_locked()) {
      return error_reply(423, "ACCOUNT_LOCKED", "Account is locked. Try again later.");
    }
    // Copies are kept, not pointers, because state_ may change while the lock is released.
    tenant_key = tenant->id;
    user_key = user->id;
    stored_hash = user->password_hash;
  }

  // Hash outside the lock: it is the slow step.
  const bool password_ok = verify_password(*password, stored_hash);

  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Tenant* tenant = state_.find_tenant(tenant_key);
  User* user = tenant ? tenant->find_user(user_key) : nullptr;
  // The account may have gone during the hashing. The reply is then the same as for an unknown
  // e-mail.
  if (!user) return error_reply(401, "INVALID_CREDENTIALS", "Invalid email or password");
  const auto now = now_locked();
  if (!password_ok) {
    // With a threshold of 5, the first four wrong passwords get 401. The fifth gets 423, sets the
    // count back to 0 and locks the account for lockout_seconds, so 60 seconds add 60000 ms. A
    // threshold of 0 turns the lockout off.
    ++user->failed_attempts;
    if (state_.settings.lockout_threshold > 0 &&
        user->failed_attempts >= state_.settings.lockout_threshold) {
      user->failed_attempts = 0;
      user->locked_until_ms = now + state_.settings.lockout_seconds * 1000;
      persist_locked();
      return error_reply(423, "ACCOUNT_LOCKED", "Account is locked. Try again later.");
    }
    persist_locked();
    return error_reply(401, "INVALID_CREDENTIALS", "Invalid email or password");
  }
  // The right password clears the count even if the workspace or account is refused next, which is
  // why those two branches save the state as well.
  user->failed_attempts = 0;
  // The workspace first: its owner signs in only once it is activated.
  if (auto refused = tenant_refusal(*tenant)) {
    persist_locked();
    return *refused;
  }
  // Reached only with the right password, so the account's status is not told to someone who
  // merely knows the e-mail.
  if (user->status != "active") {
    persist_locked();
    return error_reply(403, "USER_INACTIVE", "This account is " + user->status);
  }

  const std::string device_id = string_member(*doc, "deviceId").value_or("");
  // One live session per user and device: signing in again replaces it.
  if (!device_id.empty()) {
    // Sessions of other users on the same device are left alone. Without a device ID nothing is
    // replaced and the sessions simply exist side by side.
    for (auto& s : state_.sessions) {
      if (!s.revoked && s.user_id == user->id && s.tenant_id == tenant->id &&
          s.device_id == device_id) {
        s.revoked = true;
        s.revoked_reason = "replaced";
        s.revoked_at_ms = now;
      }
    }
  }

  // The raw tokens leave in this reply and are not stored. What is kept is their digests, so a
  // lost token cannot be shown again and the device has to sign in anew.
  const std::string access_token = random_token();
  const std::string refresh_token = random_token();
  Session session;
  session.id = uuid_v4();
  session.tenant_id = tenant->id;
  session.user_id = user->id;
  session.device_id = device_id;
  session.device_name = string_member(*doc, "deviceName").value_or("");
  session.platform = string_member(*doc, "platform").value_or("");
  session.ip_address = remote_addr;
  session.created_at_ms = now;
  session.last_active_at_ms = now;
  session.access_token_hash = sha256_hex(access_token);
  // Lifetimes are set in seconds and times kept in milliseconds: 900 seconds put the expiry 900000
  // ms after now. The moment is fixed here, so later changes of the setting do not affect this
  // token.
  session.access_expires_at_ms = now + state_.settings.access_token_ttl_seconds * 1000;
  session.refresh_token_hash = sha256_hex(refresh_token);
  session.refresh_expires_at_ms = now + state_.settings.refresh_token_ttl_seconds * 1000;
  state_.sessions.push_back(std::move(session));
  persist_locked();

  json user_doc = {{"id", user->id},
                   {"email", user->email},
                   {"fullName", user->full_name},
                   {"tenantId", tenant->id},
                   {"tenantSlug", tenant->slug},
                   {"tenantName", tenant->name},
                   // The workspace's zone, which every signed-in user dates
                   // his money by, whether or not he may read the settings:
                   // a new PC has it before its first pull.
                   {"tenantTimezone", tenant->timezone},
                   {"roles", role_names_of(*tenant, *user)},
                   {"permissions", permissions_of(*tenant, *user)},
                   {"allLocations", user->all_locations},
                   {"defaultLocationId",
                    user->default_location_id ? json(*user->default_location_id) : json(nullptr)}};
  // expiresIn is a length of time in seconds, not a moment, so it does not depend on the device's
  // clock agreeing with this one.
  return Reply{200, json{{"data",
                          {{"accessToken", access_token},
                           {"refreshToken", refresh_token},
                           {"expiresIn", state_.settings.access_token_ttl_seconds},
                           {"user", user_doc}}}}};
}

// Exchanges a refresh token for a new pair of tokens. The session stays the same while its digests
// change, and the old refresh digest is remembered so that a second use can be noticed.
Reply CloudService::refresh(const std::string& body) {
  const auto doc = parse_object(body);
  if (!doc) return error_reply(400, "INVALID_REQUEST", "Request body must be a JSON object");
  const auto refresh_token = string_member(*doc, "refreshToken");
  if (!refresh_token || refresh_token->empty())
    return error_reply(400, "INVALID_REQUEST", "refreshToken is required");
  // Optional: a value that is absent, empty or not a string skips the workspace comparison below.
  const auto tenant_id = string_member(*doc, "tenantId");

  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  const std::string digest = sha256_hex(*refresh_token);
  const auto now = now_locked();
  for (auto& session : state_.sessions) {
    // Suppose token A was exchanged for B. A's digest is now in this set, so sending A again ends
    // the session, and B is then refused as revoked.
    if (session.used_refresh_hashes.count(digest) != 0) {
      // An exchanged refresh token came back: it was copied. End the whole
      // session so that neither copy can go on.
      if (!session.revoked) {
        // A session that has already ended keeps its first reason and time, so a replay after a
        // sign-out still shows "logout" in the state.
        session.revoked = true;
        session.revoked_reason = "replay";
        session.revoked_at_ms = now;
        persist_locked();
      }
      return error_reply(401, "TOKEN_REPLAY",
                         "This refresh token was already used; the session has been revoked");
    }
    if (session.refresh_token_hash != digest) continue;
    if (session.revoked) return revoked_reply(session);
    if (now >= session.refresh_expires_at_ms)
      return error_reply(401, "TOKEN_EXPIRED", "The refresh token has expired");
    // The exchange happens after the last refusal, so a wrong tenantId does not use up the token.
    if (tenant_id && !tenant_id->empty() && lower_uuid(*tenant_id) != session.tenant_id) {
      return error_reply(403, "TENANT_MISMATCH", "The refresh token belongs to another workspace");
    }
    Tenant* tenant = state_.find_tenant(session.tenant_id);
    User* user = tenant ? tenant->find_user(session.user_id) : nullptr;
    if (!user) return error_reply(401, "INVALID_REFRESH_TOKEN", "Invalid refresh token");
    if (user->status != "active")
      return error_reply(403, "ACCOUNT_INACTIVE", "Account is inactive");
    // A refusal for the workspace's status leaves the session standing. Once the workspace is
    // active again the same token works, provided it has not expired.
    if (auto refused = tenant_refusal(*tenant)) return *refused;

    const std::string access = random_token();
    const std::string next_refresh = random_token();
    // The old digest has to be stored before the next statement overwrites it. In the reverse
    // order the new token would count as used, and its first exchange would end the session.
    session.used_refresh_hashes.insert(session.refresh_token_hash);
    session.refresh_token_hash = sha256_hex(next_refresh);
    // The refresh lifetime starts anew with each exchange, so a session in regular use does not
    // run out.
    session.refresh_expires_at_ms = now + state_.settings.refresh_token_ttl_seconds * 1000;
    // Replacing the digest ends the previous access token at once, even if it had time left.
    session.access_token_hash = sha256_hex(access);
    session.access_expires_at_ms = now + state_.settings.access_token_ttl_seconds * 1000;
    session.last_active_at_ms = now;
    persist_locked();
    return Reply{200, json{{"data",
                            {{"accessToken", access},
                             {"refreshToken", next_refresh},
                             {"expiresIn", state_.settings.access_token_ttl_seconds}}}}};
  }
  return error_reply(401, "INVALID_REFRESH_TOKEN", "Invalid refresh token");
}

Reply CloudService::logout(const std::string& authorization, const std::string& body) {
  // A body that is missing or malformed is not refused. It merely yields no refresh token, and the
  // access token can still name the session.
  const auto doc = parse_object(body);
  const auto refresh_token = doc ? string_member(*doc, "refreshToken") : std::nullopt;
  const auto access_token = bearer_token(authorization);

  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  // Signing out works with an expired access token: the device sends the last
  // one it has, and the refresh token names the session as well.
  Session* found = nullptr;
  if (refresh_token && !refresh_token->empty()) {
    const std::string digest = sha256_hex(*refresh_token);
    for (auto& s : state_.sessions) {
      // A refresh token that was already exchanged still names its session here. Signing out ends
      // the session in any case, so this is not treated as a replay.
      if (s.refresh_token_hash == digest || s.used_refresh_hashes.count(digest) != 0) found = &s;
    }
  }
  // The access token counts only when the refresh token found nothing.
  if (!found && access_token) {
    const std::string digest = sha256_hex(*access_token);
    for (auto& s : state_.sessions) {
      if (s.access_token_hash == digest) found = &s;
    }
  }
  if (!found) return error_reply(401, "UNAUTHORIZED", "No session matches these tokens");
  // Signing out twice gives 204 both times, and the first reason and time are kept.
  if (!found->revoked) {
    found->revoked = true;
    found->revoked_reason = "logout";
    found->revoked_at_ms = now_locked();
    persist_locked();
  }
  // A 204 reply has no body. The discarded value stands for no JSON at all, whereas null would be
  // a document of its own.
  return Reply{204, json(json::value_t::discarded)};
}

Reply CloudService::list_sessions(const std::string& authorization) {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Reply fail;
  const auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  const auto perms = permissions_of(*auth->tenant, *auth->user);
  // binary_search needs sorted input, which permissions_of provides.
  if (!std::binary_search(perms.begin(), perms.end(), std::string("session:read"))) {
    return error_reply(403, "FORBIDDEN", "You don't have permission to view sessions");
  }
  const auto now = now_locked();
  std::vector<const Session*> mine;
  for (const auto& s : state_.sessions) {
    // The refresh expiry decides here, not the access expiry: a device whose access token has run
    // out can still renew it, so its session is still listed.
    if (!s.revoked && s.user_id == auth->user->id && s.tenant_id == auth->tenant->id &&
        now < s.refresh_expires_at_ms) {
      mine.push_back(&s);
    }
  }
  // Most recently active first. Sessions with equal times keep their stored order.
  std::stable_sort(mine.begin(), mine.end(), [](const Session* a, const Session* b) {
    return a->last_active_at_ms > b->last_active_at_ms;
  });
  json data = json::array();
  for (const Session* s : mine) data.push_back(session_record(*s, auth->session->id));
  // Listing changes no session by itself, but authenticate_locked has just updated the caller's
  // last activity, and this saves it.
  persist_locked();
  return Reply{200, json{{"data", data}}};
}

Reply CloudService::revoke_session(const std::string& authorization,
                                   const std::string& session_id) {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  Reply fail;
  const auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  const auto perms = permissions_of(*auth->tenant, *auth->user);
  if (!std::binary_search(perms.begin(), perms.end(), std::string("session:revoke"))) {
    return error_reply(403, "FORBIDDEN", "You don't have permission to revoke sessions");
  }
  // A malformed ID is treated as one that does not exist, so it leads to the 404 below and not to
  // a complaint about its format.
  Session* target =
      is_uuid_text(session_id) ? state_.find_session(lower_uuid(session_id)) : nullptr;
  // Only the caller's own sessions are visible to the caller.
  if (!target || target->user_id != auth->user->id || target->tenant_id != auth->tenant->id) {
    // Another user's session gets the same reply as a missing one, so the answer does not reveal
    // that the ID exists.
    return error_reply(404, "SESSION_NOT_FOUND", "Session not found");
  }
  if (!target->revoked) {
    target->revoked = true;
    target->revoked_reason = "revoked";
    target->revoked_at_ms = now_locked();
  }
  // Placed outside the branch because the caller's activity time has changed even when the target
  // was already revoked. The target may also be the caller's own current session.
  persist_locked();
  return Reply{204, json(json::value_t::discarded)};
}

// ---------------------------------------------------------------------------
// Test controls

Reply CloudService::control_reset() {
  std::lock_guard lock(mutex_);
  state_ = State{};
  // These two live outside state_, so replacing the state would leave them describing workspaces
  // that are gone.
  sync_refusals_.clear();
  pull_resumes_.clear();
  if (pg_) {
    // The database is emptied, and the record in pg_written_ along with it, before persist_locked
    // publishes the fresh state.
    pg_->reset();
    pg_written_.clear();
  }
  // State{} brings default settings, so those given at start are put back. Changes made through
  // control_set_settings are lost.
  state_.settings = initial_settings_;
  persist_locked();
  return Reply{200, json{{"reset", true}}};
}

Reply CloudService::control_seed(const std::string& body) {
  // Creates or updates one workspace: it is matched by slug, its roles by slug and its users by
  // e-mail, so the same seed can be sent again. What can be checked without the state is checked
  // before the lock is taken, and later failures restore the copy made below.
  const auto doc = parse_object(body);
  if (!doc) return error_reply(400, "INVALID_REQUEST", "Request body must be a JSON object");
  const auto tenant_it = doc->find("tenant");
  if (tenant_it == doc->end() || !tenant_it->is_object()) {
    return error_reply(400, "INVALID_REQUEST", "tenant is required");
  }
  const json& t = *tenant_it;
  const auto slug = string_member(t, "slug");
  if (!slug || !valid_slug(*slug))
    return error_reply(400, "INVALID_REQUEST", "tenant.slug is missing or malformed");
  if (const auto status = string_member(t, "status"); status && !is_tenant_status(*status))
    return error_reply(400, "INVALID_REQUEST", "unknown tenant status " + *status);
  // A missing list counts as empty. An explicit null is returned as null and fails the array test
  // below.
  const json roles_in = doc->value("roles", json::array());
  const json users_in = doc->value("users", json::array());
  if (!roles_in.is_array() || !users_in.is_array()) {
    return error_reply(400, "INVALID_REQUEST", "roles and users must be arrays");
  }
  for (const auto& r : roles_in) {
    if (!r.is_object() || !string_member(r, "name"))
      return error_reply(400, "INVALID_REQUEST", "every role needs a name");
    for (const auto& code : r.value("permissions", json::array())) {
      // Codes are checked before any change is made, because the role loop below copies them in
      // without looking at them again.
      if (!code.is_string() || !is_known_permission(code.get<std::string>())) {
        return error_reply(400, "UNKNOWN_PERMISSION", "unknown permission code " + code.dump());
      }
    }
  }

  int iterations = 0;
  {
    std::lock_guard lock(mutex_);
    iterations = state_.settings.pbkdf2_iterations;
  }
  // Hash the passwords before taking the lock for the changes.
  std::vector<std::optional<std::string>> hashes;
  // Entry i of hashes belongs to entry i of users_in, so the loop has to add exactly one for each
  // user. A user without a password gets nullopt, which later means keeping the present hash.
  for (const auto& u : users_in) {
    if (!u.is_object() || !string_member(u, "email")) {
      return error_reply(400, "INVALID_REQUEST", "every user needs an email");
    }
    if (const auto status = string_member(u, "status"); status && !is_user_status(*status))
      return error_reply(400, "INVALID_REQUEST", "unknown user status " + *status);
    const auto password = string_member(u, "password");
    hashes.push_back(password ? std::optional(hash_password(*password, iterations)) : std::nullopt);
  }

  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  // A refused seed changes nothing: work on the state and put the copy back on failure.
  State backup = state_;
  // Moves the copy back, so it can serve once and must be followed by a return. The tenant, role
  // and user pointers no longer lead into the current state after it. Nothing has been saved at
  // that point, so restoring the memory is enough.
  auto refuse = [&](const std::string& code, const std::string& message) {
    state_ = std::move(backup);
    return error_reply(400, code, message);
  };
  const auto now = now_locked();
  Tenant* tenant = state_.find_tenant_by_slug(*slug);
  if (!tenant) {
    const auto id = string_member(t, "id");
    // The ID is looked at only for a new workspace. One found by its slug keeps the ID it has.
    if (id && (!is_uuid_text(*id) || state_.find_tenant(lower_uuid(*id)))) {
      return refuse("INVALID_REQUEST", "tenant.id is malformed or taken");
    }
    tenant = &create_tenant_locked(*slug, string_member(t, "name").value_or(*slug), now);
    // Replaces the generated ID before the workspace is saved or reported.
    if (id) tenant->id = lower_uuid(*id);
  }
  // Only the fields that were sent are changed, so a second seed can alter the status and leave
  // the name alone.
  if (const auto name = string_member(t, "name")) tenant->name = *name;
  if (const auto status = string_member(t, "status")) tenant->status = *status;
  if (const auto currency = string_member(t, "currencyCode")) tenant->currency_code = *currency;
  tenant->updated_at_ms = now;
  tenant->version = tenant->bump_version();

  for (const auto& r : roles_in) {
    const std::string name = r.at("name").get<std::string>();
    // A role without a slug gets one from its name in small letters: "Staff" becomes "staff" and
    // so updates the default role of that slug instead of adding another.
    std::string role_slug = string_member(r, "slug").value_or(name);
    std::transform(role_slug.begin(), role_slug.end(), role_slug.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    Role* role = tenant->find_role_by_slug(role_slug);
    if (!role) {
      tenant->roles.push_back(Role{});
      // Taken after push_back, which may move the existing roles in memory. Users refer to roles
      // by ID, so such a move does not affect them.
      role = &tenant->roles.back();
      role->id = uuid_v7(now);
      role->slug = role_slug;
      role->created_at_ms = now;
    }
    role->name = name;
    role->description = string_member(r, "description").value_or(role->description);
    // An existing role keeps its permissions when the key is absent. An empty list takes them all
    // away.
    if (r.contains("permissions"))
      role->permissions = r["permissions"].get<std::vector<std::string>>();
    role->updated_at_ms = now;
    role->version = tenant->bump_version();
  }

  json users_out = json::array();
  for (std::size_t i = 0; i < users_in.size(); ++i) {
    const json& u = users_in[i];
    const std::string email = u.at("email").get<std::string>();
    User* user = tenant->find_user_by_email(email);
    if (!user) {
      // Roles and users handled earlier in this request have already been changed here, so the
      // failure has to go through refuse to undo them.
      if (!hashes[i]) return refuse("INVALID_REQUEST", "a new user needs a password");
      tenant->users.push_back(User{});
      user = &tenant->users.back();
      const auto id = string_member(u, "id");
      // An ID that is absent or malformed is replaced by a generated one. The reply reports the
      // one in use.
      user->id = id && is_uuid_text(*id) ? lower_uuid(*id) : uuid_v7(now);
      user->email = email;
      user->created_at_ms = now;
    }
    if (hashes[i]) user->password_hash = *hashes[i];
    // The name sent comes first, then the one already stored, and for a user without either the
    // e-mail.
    user->full_name =
        string_member(u, "fullName").value_or(user->full_name.empty() ? email : user->full_name);
    user->status = string_member(u, "status").value_or(user->status);
    if (const auto phone = string_member(u, "phone")) user->phone = *phone;
    if (u.contains("allLocations") && u["allLocations"].is_boolean())
      user->all_locations = u["allLocations"].get<bool>();
    if (const auto loc = string_member(u, "defaultLocationId")) user->default_location_id = *loc;
    // The list replaces the user's roles, so an empty one removes them all, while an absent key
    // leaves them as they are.
    if (u.contains("roles")) {
      user->role_ids.clear();
      for (const auto& role_ref : u["roles"]) {
        if (!role_ref.is_string()) continue;
        const std::string ref = role_ref.get<std::string>();
        // The name is tried before the slug. The role loop has already run, so roles from this
        // same request can be named as well as the default ones.
        Role* role = tenant->find_role_by_name(ref);
        if (!role) role = tenant->find_role_by_slug(ref);
        if (!role) return refuse("INVALID_REQUEST", "unknown role " + ref);
        user->role_ids.push_back(role->id);
      }
    }
    // Seeding a user also lifts a lockout and clears the count of wrong passwords.
    user->failed_attempts = 0;
    user->locked_until_ms = 0;
    user->updated_at_ms = now;
    user->version = tenant->bump_version();
    users_out.push_back({{"id", user->id}, {"email", user->email}});
  }

  json roles_out = json::array();
  // This lists all the workspace's roles, default ones included, whereas users_out has only the
  // users named in the request.
  for (const auto& role : tenant->roles) {
    roles_out.push_back({{"id", role.id}, {"name", role.name}, {"slug", role.slug}});
  }
  persist_locked();
  return Reply{200, json{{"tenantId", tenant->id},
                         {"slug", tenant->slug},
                         {"roles", roles_out},
                         {"users", users_out}}};
}

Reply CloudService::control_get_settings() {
  std::lock_guard lock(mutex_);
  return Reply{200, settings_to_json(state_.settings)};
}

Reply CloudService::control_set_settings(const std::string& body) {
  const auto doc = parse_object(body);
  if (!doc) return error_reply(400, "INVALID_REQUEST", "Request body must be a JSON object");
  std::lock_guard lock(mutex_);
  // The changes are made to a copy, so an unknown key, a wrong type or a bad value further on
  // leaves the current settings untouched.
  Settings next = state_.settings;
  try {
    for (const auto& [key, value] : doc->items()) {
      if (key == "accessTokenTtlSeconds") {
        next.access_token_ttl_seconds = value.get<std::int64_t>();
      } else if (key == "refreshTokenTtlSeconds") {
        next.refresh_token_ttl_seconds = value.get<std::int64_t>();
      } else if (key == "provisionCode") {
        next.provision_code = value.get<std::string>();
      } else if (key == "lockoutThreshold") {
        next.lockout_threshold = value.get<int>();
      } else if (key == "lockoutSeconds") {
        next.lockout_seconds = value.get<std::int64_t>();
      } else if (key == "pushBatchLimit") {
        next.push_batch_limit = value.get<int>();
      } else if (key == "provisionStatus") {
        next.provision_status = value.get<std::string>();
      } else {
        return error_reply(400, "INVALID_REQUEST", "unknown setting " + key);
      }
    }
  } catch (const nlohmann::json::exception&) {
    // get() throws when a value cannot be converted to the setting's type. One handler here covers
    // all the keys.
    return error_reply(400, "INVALID_REQUEST", "a setting has the wrong type");
  }
  // Zero is allowed: a token lifetime of 0 makes new tokens expire at once.
  if (next.access_token_ttl_seconds < 0 || next.refresh_token_ttl_seconds < 0 ||
      next.lockout_seconds < 0 || next.push_batch_limit < 0) {
    return error_reply(400, "INVALID_REQUEST", "lifetimes cannot be negative");
  }
  if (next.provision_status != "active" && next.provision_status != "pending_activation") {
    return error_reply(400, "INVALID_REQUEST",
                       "provisionStatus is \"active\" or \"pending_activation\"");
  }
  // The new lifetimes apply to tokens issued from now on. Sessions already open keep the expiry
  // moments stored with them.
  state_.settings = next;
  persist_locked();
  return Reply{200, settings_to_json(state_.settings)};
}

Reply CloudService::control_advance_clock(const std::string& body) {
  const auto doc = parse_object(body);
  // The value must be a JSON integer: 2.5 and "60" are both refused.
  if (!doc || !doc->contains("advanceSeconds") || !(*doc)["advanceSeconds"].is_number_integer()) {
    return error_reply(400, "INVALID_REQUEST", "advanceSeconds (an integer) is required");
  }
  const auto seconds = (*doc)["advanceSeconds"].get<std::int64_t>();
  std::lock_guard lock(mutex_);
  // Advances add up: 60 seconds sent twice make an offset of 120000 ms, reported as 120. A
  // negative number moves the clock back.
  state_.clock_offset_ms += seconds * 1000;
  persist_locked();
  return Reply{200, json{{"now", rfc3339_ms(now_locked())},
                         {"offsetSeconds", state_.clock_offset_ms / 1000}}};
}

Reply CloudService::control_state() {
  std::lock_guard lock(mutex_);
  read_admin_state_pg_locked();
  json tenants = json::array();
  for (const auto& t : state_.tenants) {
    json roles = json::array();
    for (const auto& r : t.roles) {
      json ids = json::array();
      // The IDs follow the order of the permissions array. A version 5 UUID is computed from its
      // name, so the same code has the same ID in every workspace.
      for (const auto& code : r.permissions) ids.push_back(uuid_v5_oid(code));
      roles.push_back({{"id", r.id},
                       {"name", r.name},
                       {"slug", r.slug},
                       {"permissions", r.permissions},
                       {"permissionIds", ids},
                       {"version", r.version}});
    }
    json users = json::array();
    for (const auto& u : t.users) {
      users.push_back({{"id", u.id},
                       {"email", u.email},
                       {"fullName", u.full_name},
                       {"phone", u.phone ? json(*u.phone) : json(nullptr)},
                       {"status", u.status},
                       {"roles", role_names_of(t, u)},
                       {"version", u.version}});
    }
    tenants.push_back({{"id", t.id},
                       {"slug", t.slug},
                       {"name", t.name},
                       {"status", t.status},
                       {"currencyCode", t.currency_code},
                       {"timezone", t.timezone},
                       {"locale", t.locale},
                       {"settings", t.settings},
                       {"version", t.version},
                       {"headVersion", t.head_version},
                       {"syncEpoch", t.sync_epoch},
                       {"roles", roles},
                       {"users", users}});
  }
  json sessions = json::array();
  for (const auto& s : state_.sessions) {
    // Revoked and expired sessions appear too, unlike in list_sessions. The digests are left out,
    // and refreshCount tells how many refresh tokens have been exchanged.
    sessions.push_back({{"id", s.id},
                        {"tenantId", s.tenant_id},
                        {"userId", s.user_id},
                        {"deviceId", s.device_id},
                        {"deviceName", s.device_name},
                        {"revoked", s.revoked},
                        {"revokedReason", s.revoked_reason},
                        {"refreshCount", s.used_refresh_hashes.size()}});
  }
  return Reply{200, json{{"tenants", tenants},
                         {"sessions", sessions},
                         {"provisions", state_.provisions.size()},
                         {"now", rfc3339_ms(now_locked())}}};
}

}  // namespace ferrovane::standin
