/*
 * Signs a device in to the cloud and keeps that session usable through three stores: the
 * credential store for tokens, the profile cache for identity and expiry, and the local database
 * for tenant and user stubs. A sign-in writes to all three, while a restore reads the profile and
 * seeds the stubs again without a request. Session listing and revocation get their token through
 * ensure_access_token, which turns to refresh_token once the cached expiry is reached. Token keys
 * are built from the profile row's tenant and user plus the device id, so the row has to be read
 * before a token can be found.
 */
#include "desktop/auth/client/cloud_client.hpp"

#include "desktop/logging/events.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/auth/keychain/tokens.hpp"

namespace ferrovane::desktop::auth::client {

namespace rc = records::cloud;
namespace pdb = persistence::db;
namespace lg = desktop::logging;
using domain::shared::Timestamp;

namespace {

constexpr std::string_view kLoginTarget = "desktop_app_lib::auth::client::login";
constexpr std::string_view kRefreshTarget = "desktop_app_lib::auth::client::refresh_logout";

// Writes the form that decode_text_list reads back on restore. The JSON library throws when a text
// is not valid UTF-8, and then the whole list is stored as empty, not just without the bad item.
std::string compact_list(const std::vector<std::string>& items) {
  try {
    return nlohmann::json(items).dump();
  } catch (const std::exception&) {
    return "[]";
  }
}

HttpHeader bearer(const std::string& token) {
  return HttpHeader{"Authorization", "Bearer " + token, true};
}

}  // namespace

// The parse error is dropped, so a damaged cached list restores the session with no permissions or
// roles instead of making restore_session fail.
std::vector<std::string> decode_text_list(std::string_view json_text) {
  auto list = records::read_text<std::vector<std::string>>(json_text);
  if (!list) return {};
  return std::move(list).value();
}

// The row's id and tenant_id both get tenant_id. An absent zone is bound as NULL, which lets
// COALESCE in the statement pick the placeholder. Version 0 marks the row as a stub, and the later
// UPDATE relies on that mark to tell stubs from rows copied from the server.
void seed_stub_tenant(pdb::Executor& db, const domain::shared::Clock& clock,
                      const std::string& tenant_id, const std::string& name,
                      const std::string& slug, const std::optional<std::string>& zone) {
  const std::string now = clock.now().to_rfc3339();
  try {
    db.execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, "
        "status_reason, status_changed_at, version, deleted_at, created_at, updated_at) "
        "VALUES ($1, $2, $3, $4, 'PKR', COALESCE($8, 'Asia/Karachi'), 'en', '{}', 'active', NULL, "
        "$5, 0, NULL, $6, $7) "
        "ON CONFLICT DO NOTHING",
        {pdb::Value::text(tenant_id), pdb::Value::text(tenant_id), pdb::Value::text(name),
         pdb::Value::text(slug), pdb::Value::text(now), pdb::Value::text(now),
         pdb::Value::text(now), zone ? pdb::Value::text(*zone) : pdb::Value::null()});
    // A stub an earlier sign-in left (version 0: no copy of the server's row
    // has replaced it) takes the zone too; a row the server's copy wrote is
    // left to the pull.
    if (zone)
      db.execute(
          "UPDATE tenants SET timezone = $2 WHERE id = $1 AND version = 0 AND timezone <> $2",
          {pdb::Value::text(tenant_id), pdb::Value::text(*zone)});
  } catch (const std::exception& e) {
    // Database exceptions become an AppError here because restore_session catches that type around
    // each seeding step; another type would pass through its handlers and end the restore.
    throw AppError::internal(std::string("tenant stub seed failed: ") + e.what());
  }
}

// Like the tenant stub, the row starts at version 0 and a conflict leaves the existing row as it
// is, so repeated sign-ins and restores can call this freely.
void seed_stub_user(pdb::Executor& db, const domain::shared::Clock& clock,
                    const std::string& tenant_id, const std::string& user_id,
                    const std::string& email, const std::string& full_name) {
  const std::string now = clock.now().to_rfc3339();
  try {
    db.execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status, version, "
        "deleted_at, created_at, "
        "updated_at) VALUES ($1, $2, $3, '', $4, 'active', 0, NULL, $5, $6) ON CONFLICT DO NOTHING",
        {pdb::Value::text(user_id), pdb::Value::text(tenant_id), pdb::Value::text(email),
         pdb::Value::text(full_name), pdb::Value::text(now), pdb::Value::text(now)});
  } catch (const std::exception& e) {
    throw AppError::internal(std::string("user stub seed failed: ") + e.what());
  }
}

CloudClient::CloudClient(CloudClientParts parts) : parts_(std::move(parts)) {
  // Only the clock has a default. The http, db and credentials pointers are dereferenced without a
  // null check, so the caller has to supply them.
  if (!parts_.clock) parts_.clock = std::make_shared<domain::shared::SystemClock>();
}

// A configured tenant wins over the cached one, but only in the bodies sent to the cloud. Token
// keys keep using the row's own tenant, since that is what the tokens were stored under at
// sign-in.
std::string CloudClient::tenant_for_request(const cache::CachedProfile& row) const {
  return parts_.config.tenant_id.value_or(row.tenant_id);
}

// The registry mutex guards just the map lookup and is released on return, so a slow renewal for
// one device does not hold up another device. Entries stay in the map, which gives callers for the
// same device the same mutex; replacing an entry while a renewal runs would let a second one start
// beside it.
std::shared_ptr<std::mutex> CloudClient::refresh_lock_for(const std::string& device_id) {
  std::lock_guard guard(registry_mutex_);
  auto& slot = refresh_locks_[device_id];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// ---- sign-in -------------------------------------------------------------------

rc::AuthSessionResult CloudClient::login(const std::string& email, const std::string& password,
                                         const std::string& device_id,
                                         const std::optional<std::string>& tenant_id_override) {
  lg::write(lg::Level::info, kLoginTarget, "login",
            {{"email", email},
             {"device_id", device_id},
             {"tenant_id_override", tenant_id_override.value_or("None")}});
  rc::LoginRequestBody body;
  body.email = email;
  body.password = password;
  body.device_name = parts_.config.device_name;
  body.device_id = device_id;
  // The caller's override comes first, then the configured tenant; with neither, the field stays
  // unset.
  body.tenant_id = tenant_id_override ? tenant_id_override : parts_.config.tenant_id;
  body.device_fingerprint = device_id;
  body.platform = std::string(kPlatform);

  HttpResponse response;
  try {
    response = parts_.http->send(HttpRequest{"POST",
                                             api_url(parts_.config.api_base_url, "v1/auth/login"),
                                             {},
                                             records::write_text(body)});
  } catch (const HttpError& e) {
    // Both branches report a failed result rather than throwing. They differ only in the text,
    // which tells whether the status had arrived before the transfer broke.
    if (e.body_stage())
      return network_failure_result(std::string("failed to read login response: ") + e.what());
    return network_failure_result(std::string("failed to send login request: ") + e.what());
  }
  if (response.status < 200 || response.status > 299) {
    return failure_result(login_error_from_response(response.status, response.body));
  }
  rc::LoginEnvelopeData data = parse_login_response(email, response.body);
  rc::LoginEnvelopeUser& user = data.user;

  // This check comes before the first local write, so a refused operator account leaves the stored
  // tokens, the profile row and the stubs as they were.
  if (std::find(user.permissions.begin(), user.permissions.end(), "system:admin") !=
      user.permissions.end()) {
    return failure_result(
        {"DESKTOP_LOGIN_FORBIDDEN", "Platform operator accounts must use the private admin app"});
  }

  const Timestamp now = parts_.clock->now();
  // The lifetime arrives unsigned while the time arithmetic is signed. Casting a value above
  // INT64_MAX directly would turn it negative and put the expiry in the past, so it is capped
  // first.
  const std::int64_t lifetime = data.expires_in > static_cast<std::uint64_t>(INT64_MAX)
                                    ? INT64_MAX
                                    : static_cast<std::int64_t>(data.expires_in);
  const Timestamp expiry = cache::add_seconds_or_keep(now, lifetime);
  // Grace counts from the token's expiry, not from the sign-in. With expires_in 3600 and a sign-in
  // at 10:00, the token ends at 11:00 and offline use ends at 11:00 seven days later.
  const Timestamp grace = cache::add_seconds_or_keep(expiry, kOfflineGraceSeconds);
  const std::string role = user.roles.empty() ? std::string("staff") : user.roles.front();
  const std::string tenant_name = user.tenant_name.value_or("");

  // Tokens are stored before the profile row. If this throws, the row for the new sign-in is never
  // written, so the cache does not name a session whose tokens are missing.
  keychain::store_tokens(*parts_.credentials, user.tenant_id, user.id, device_id, data.access_token,
                         data.refresh_token);

  std::optional<std::string> previous_tenant;
  try {
    // This has to run before upsert_profile, which writes the new tenant under the same device id;
    // read afterwards, the old tenant could no longer be compared.
    if (auto prev = cache::read_profile(*parts_.db, device_id)) previous_tenant = prev->tenant_id;
  } catch (const std::exception&) {
    // No previous tenant: the drift check is skipped.
  }

  cache::CachedProfile row;
  row.device_id = device_id;
  row.tenant_id = user.tenant_id;
  row.tenant_name = tenant_name;
  row.user_id = user.id;
  row.email = user.email;
  row.full_name = user.full_name;
  row.role = role;
  row.roles_json = compact_list(user.roles);
  row.permissions_json = compact_list(user.permissions);
  row.all_locations = user.all_locations;
  row.default_location_id = user.default_location_id;
  // The expiry is cached as text, and restore_session and ensure_access_token parse it back as RFC
  // 3339. A format that parser rejects would make restores fail and force a renewal on each token
  // request.
  row.access_token_expires_at = cache::millis_text(expiry);
  row.created_at = cache::millis_text(now);
  row.updated_at = row.created_at;
  cache::upsert_profile(*parts_.db, row);
  cache::prune_other_profiles(*parts_.db, device_id);

  // A first sign-in has no previous row and skips this, as does signing in to the same tenant
  // again.
  if (previous_tenant && *previous_tenant != user.tenant_id) {
    lg::write(lg::Level::warn, kLoginTarget,
              "tenant_id drift detected on login — resetting sync cursor",
              {{"prev_tenant_id", *previous_tenant}, {"new_tenant_id", user.tenant_id}});
    try {
      // Going from tenant A to tenant B sets A's cursor to 0 and leaves B's alone. A failure is
      // only logged, so the sign-in carries on with the old cursor values.
      parts_.db->execute(
          "UPDATE device_sync_state SET last_pulled_version = 0 WHERE tenant_id != $1",
          {pdb::Value::text(user.tenant_id)});
    } catch (const std::exception& e) {
      lg::write(lg::Level::warn, kLoginTarget,
                "failed to reset sync cursor after tenant drift (non-fatal)",
                {{"error", e.what()}});
    }
  }

  // The workspace's zone, as the answer names it: every sale, report and
  // payment of this session is dated on its days, also before the first
  // pull brings the workspace's row (which a user who may not read the
  // settings gets no other way).
  seed_stub_tenant(*parts_.db, *parts_.clock, user.tenant_id, tenant_name, user.tenant_slug,
                   login_response_zone(response.body));
  // Unlike in restore_session, a seeding failure here is not caught. It leaves login as an
  // exception although the tokens and the profile row are already stored.
  seed_stub_user(*parts_.db, *parts_.clock, user.tenant_id, user.id, user.email, user.full_name);

  rc::AuthSessionResult result;
  result.success = true;
  result.user = rc::AuthUser{user.id,        user.email,       user.full_name, role,
                             user.tenant_id, user.tenant_slug, tenant_name};
  result.permissions = user.permissions;
  result.roles = user.roles;
  result.all_locations = user.all_locations;
  result.default_location_id = user.default_location_id;
  result.token_expires_at = expiry.unix_seconds();
  result.grace_expires_at = grace.unix_seconds();
  return result;
}

// ---- session restore -------------------------------------------------------------

std::optional<rc::AuthSessionResult> CloudClient::restore_session(const std::string& device_id) {
  lg::write(lg::Level::info, kLoginTarget, "restore_session", {{"device_id", device_id}});
  const auto row = cache::read_profile_or_throw(*parts_.db, device_id);
  if (!row) return std::nullopt;
  const auto parsed = Timestamp::parse_rfc3339(row->access_token_expires_at);
  // An unreadable expiry counts as 0, the start of 1970. Adding the grace of 604800 seconds still
  // gives a moment long past, so the next check ends the restore and the user has to sign in.
  const std::int64_t token_expiry = parsed ? parsed.value().unix_seconds() : 0;
  const std::int64_t grace_expiry = token_expiry + kOfflineGraceSeconds;
  if (parts_.clock->now().unix_seconds() > grace_expiry) return std::nullopt;

  rc::AuthSessionResult result;
  result.permissions = decode_text_list(row->permissions_json);
  result.roles = decode_text_list(row->roles_json);
  try {
    // The cached profile carries no slug, so the tenant id stands in for it, here and in the
    // returned user. No zone is passed either, so a stub created here gets the placeholder and an
    // existing one keeps its zone.
    seed_stub_tenant(*parts_.db, *parts_.clock, row->tenant_id, row->tenant_name, row->tenant_id);
  } catch (const AppError& e) {
    // A failed tenant stub is logged and the restore goes on, whereas a failed user stub below
    // ends it.
    lg::write(lg::Level::error, kLoginTarget, "tenant stub seed failed on session restore",
              {{"error", e.text()}});
  }
  try {
    seed_stub_user(*parts_.db, *parts_.clock, row->tenant_id, row->user_id, row->email,
                   row->full_name);
  } catch (const AppError& e) {
    lg::write(lg::Level::error, kLoginTarget,
              "user stub seed failed on session restore — falling back to login",
              {{"error", e.text()}});
    return std::nullopt;
  }
  result.success = true;
  // The two tenant fields after the role are id and slug; both get the tenant id, so a restored
  // session can show a different slug from the one login returned.
  result.user = rc::AuthUser{row->user_id,   row->email,     row->full_name,  row->role,
                             row->tenant_id, row->tenant_id, row->tenant_name};
  result.all_locations = row->all_locations;
  result.default_location_id = row->default_location_id;
  result.token_expires_at = token_expiry;
  result.grace_expires_at = grace_expiry;
  return result;
}

// ---- renewal ------------------------------------------------------------------------

RefreshedTokens CloudClient::refresh_token(const std::string& device_id) {
  lg::write(lg::Level::info, kRefreshTarget, "refresh_token", {{"device_id", device_id}});
  const auto lock = refresh_lock_for(device_id);
  // The lock is taken before the profile is read. A caller that waited here then sees the expiry
  // written by the one before it and can return those tokens instead of sending a second request.
  // The shared pointer is declared first, so the mutex outlives its guard.
  std::lock_guard held(*lock);

  const auto row = cache::read_profile_or_throw(*parts_.db, device_id);
  if (!row) throw AppError::not_found("no cached login found for device");
  if (auto fresh =
          keychain::cached_tokens_if_fresh(*parts_.credentials, *row, device_id, *parts_.clock)) {
    lg::write(lg::Level::debug, kRefreshTarget,
              "refresh skipped — concurrent refresh already renewed the session");
    return RefreshedTokens{std::move(fresh->access_token), std::move(fresh->refresh_token),
                           static_cast<std::uint64_t>(fresh->expires_in)};
  }
  // The keychain is asked again after the lock is held, so the refresh token sent is the one
  // stored by the latest renewal rather than one an earlier caller already used.
  const auto refresh = parts_.credentials->read_credential(
      keychain::token_key(row->tenant_id, row->user_id, device_id, keychain::kRefreshToken));
  if (!refresh) throw AppError::not_found("refresh token not found in keychain");

  const rc::RefreshTokenBody body{*refresh, tenant_for_request(*row)};
  HttpResponse response;
  try {
    response =
        parts_.http->send(HttpRequest{"POST",
                                      api_url(parts_.config.api_base_url, "/v1/auth/refresh"),
                                      {},
                                      records::write_text(body)});
  } catch (const HttpError& e) {
    // Transport failures are transient and leave the tokens and the cached expiry untouched, so
    // the same call can be repeated. A refusal by the cloud goes through
    // refresh_error_from_response instead.
    if (e.body_stage())
      throw AppError::transient(std::string("failed to read refresh response: ") + e.what());
    throw AppError::transient(std::string("failed to send refresh request: ") + e.what());
  }
  if (response.status < 200 || response.status > 299) {
    throw refresh_error_from_response(response.status, response.body);
  }
  rc::TokenPair pair = parse_refresh_response(response.body);
  // The session may have ended while the cloud answered (a sign-out, or a
  // sign-out and a new sign-in): its renewal then is no longer this device's.
  if (!keychain::store_renewed_tokens(*parts_.credentials, row->tenant_id, row->user_id, device_id,
                                      *refresh, pair.access_token, pair.refresh_token))
    throw AppError::not_found("no cached login found for device");
  const std::int64_t lifetime = pair.expires_in > static_cast<std::uint64_t>(INT64_MAX)
                                    ? INT64_MAX
                                    : static_cast<std::int64_t>(pair.expires_in);
  // The expiry moves only after the new tokens are stored. In the opposite order a failed store
  // would leave an old token marked as current, and ensure_access_token would hand it out without
  // renewing.
  cache::update_token_expiry(*parts_.db, device_id, lifetime, *parts_.clock);
  return RefreshedTokens{std::move(pair.access_token), std::move(pair.refresh_token),
                         pair.expires_in};
}

UsableToken CloudClient::ensure_access_token(const std::string& device_id) {
  auto row = cache::read_profile_or_throw(*parts_.db, device_id);
  if (!row) throw AppError::not_found("no cached login found for device");
  const auto expiry = Timestamp::parse_rfc3339(row->access_token_expires_at);
  // Renewal starts when now equals or passes the expiry, or when the expiry cannot be parsed. The
  // returned pair is ignored because the token is read from the credential store below, which
  // covers the renewed and the still valid case alike.
  if (!expiry || !(parts_.clock->now() < expiry.value())) (void)refresh_token(device_id);
  auto token = parts_.credentials->read_credential(
      keychain::token_key(row->tenant_id, row->user_id, device_id, keychain::kLastAccessToken));
  if (!token) throw AppError::not_found("access token not found in keychain");
  // The profile handed back was read before any renewal, so its access_token_expires_at can still
  // be the old value.
  return UsableToken{std::move(*row), std::move(*token)};
}

// ---- sign-out and sessions ----------------------------------------------------------

void CloudClient::logout(const std::string& device_id) {
  // Sign-out does not take the refresh lock, so a renewal may be waiting for its answer meanwhile;
  // refresh_token checks for that when it stores its result.
  lg::write(lg::Level::info, kRefreshTarget, "logout", {{"device_id", device_id}});
  const auto row = cache::read_profile_or_throw(*parts_.db, device_id);
  if (!row) throw AppError::not_found("no cached login found for device");
  const auto refresh = parts_.credentials->read_credential(
      keychain::token_key(row->tenant_id, row->user_id, device_id, keychain::kRefreshToken));
  if (!refresh) throw AppError::not_found("refresh token not found in keychain");
  const auto access = parts_.credentials->read_credential(
      keychain::token_key(row->tenant_id, row->user_id, device_id, keychain::kLastAccessToken));
  if (!access) throw AppError::not_found("access token not found in keychain");

  const rc::RefreshTokenBody body{*refresh, tenant_for_request(*row)};
  // The request is best effort: a refusal or an HttpError is logged, and the local session is
  // removed in either case, so a device without a network can still sign out.
  try {
    const HttpResponse response =
        parts_.http->send(HttpRequest{"POST",
                                      api_url(parts_.config.api_base_url, "v1/auth/logout"),
                                      {bearer(*access)},
                                      records::write_text(body)});
    if (response.status < 200 || response.status > 299) {
      // The body is not logged: only its size and the server's error code.
      lg::write(lg::Level::warn, kRefreshTarget, "logout request returned an error",
                {{"status", std::to_string(response.status)},
                 {"code", error_code_from_body(response.body).value_or("")},
                 {"body_bytes", std::to_string(response.body.size())}});
    }
  } catch (const HttpError& e) {
    // At the body stage a status did arrive, so the entry reports it with a size of 0; otherwise
    // there is only the transport error to log.
    if (e.body_stage()) {
      lg::write(lg::Level::warn, kRefreshTarget, "logout request returned an error",
                {{"status", std::to_string(e.status())}, {"body_bytes", "0"}});
    } else {
      lg::write(lg::Level::warn, kRefreshTarget, "failed to send logout request",
                {{"error", e.what()}});
    }
  }
  // The token keys need the tenant and user from the profile, so the tokens go first and the row
  // last. If deleting the tokens throws, the row that names them is still there.
  keychain::delete_session_tokens(*parts_.credentials, row->tenant_id, row->user_id, device_id);
  cache::delete_profile(*parts_.db, device_id);
}

std::vector<rc::SessionRecord> CloudClient::list_sessions(const std::string& device_id) {
  lg::write(lg::Level::info, kRefreshTarget, "list_sessions", {{"device_id", device_id}});
  // May renew the session first, so errors of refresh_token can come out of this call before the
  // list is requested.
  const UsableToken token = ensure_access_token(device_id);
  HttpResponse response;
  try {
    response = parts_.http->send(
        HttpRequest{"GET",
                    api_url(parts_.config.api_base_url, "v1/auth/sessions"),
                    {bearer(token.access_token), HttpHeader{"x-device-id", device_id}},
                    std::nullopt});
  } catch (const HttpError& e) {
    if (e.body_stage())
      throw AppError::transient(std::string("failed to read sessions response: ") + e.what());
    throw AppError::transient(std::string("failed to send sessions request: ") + e.what());
  }
  if (response.status >= 200 && response.status <= 299)
    return parse_sessions_response(response.body);
  // A 401 is reported to the user as it is, with no renewal and second attempt. Statuses other
  // than 2xx, 401 and 403 share the general message below, and their details go to the log only.
  if (response.status == 401)
    throw AppError::unauthorized("Your session has expired. Please log in again.");
  if (response.status == 403)
    throw AppError::forbidden("You don't have permission to view sessions.");
  lg::write(lg::Level::warn, kRefreshTarget, "session list failed",
            {{"status", std::to_string(response.status)},
             {"code", error_code_from_body(response.body).value_or("")},
             {"body_bytes", std::to_string(response.body.size())}});
  throw AppError::internal("Failed to load sessions. Please try again.");
}

void CloudClient::revoke_session(const std::string& device_id, const std::string& session_id) {
  lg::write(lg::Level::info, kRefreshTarget, "revoke_session",
            {{"device_id", device_id}, {"session_id", session_id}});
  const UsableToken token = ensure_access_token(device_id);
  HttpResponse response;
  try {
    // The id becomes one path segment: "a/b" is sent as "a%2Fb" and cannot address a deeper path.
    response = parts_.http->send(HttpRequest{
        "DELETE",
        api_url(parts_.config.api_base_url, "v1/auth/sessions/" + encode_path_segment(session_id)),
        {bearer(token.access_token), HttpHeader{"x-device-id", device_id}},
        std::nullopt});
  } catch (const HttpError& e) {
    if (!e.body_stage())
      throw AppError::transient(std::string("failed to send session revoke request: ") + e.what());
    // The status alone decides the outcome. If a 204 arrived and the transfer then broke, the
    // revocation took place, so the failure is turned into an answer with an empty body and counts
    // as success below.
    response = HttpResponse{e.status(), {}};
  }
  if (response.status >= 200 && response.status <= 299) return;
  // Only the server's error code, never the body, goes into the message.
  throw AppError::internal("session revoke failed with " + status_text(response.status) + ": " +
                           error_code_from_body(response.body).value_or(""));
}

}  // namespace ferrovane::desktop::auth::client
