// What the sign-in client writes: the request bodies of sign-in and refresh,
// and the results handed to the front end (the session record and the token
// expiry). Tokens never leave the client in these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace ferrovane::records::cloud {

// Carries text-based sign-in data in both directions: LoginRequestBody and RefreshTokenBody go
// out, AuthSessionResult and TokenExpiry come back to the front end. AuthSessionResult joins the
// outcome flag, the user, the rights and the expiry times, with ErrorInfo for a failure. The
// describe specialisations decide which keys are left out when a value is absent and which values
// are masked. Access and refresh tokens have no member in the results, only their expiry times do.
struct LoginRequestBody {
  std::string email;
  std::string password;
  std::string device_name;
  std::string device_id;
  std::optional<std::string> tenant_id;
  std::string device_fingerprint;
  std::string platform;
  std::optional<std::string> ip_address;
};

// The tenant is optional here as at sign-in, so a refresh can be sent without naming one.
struct RefreshTokenBody {
  std::string refresh_token;
  std::optional<std::string> tenant_id;
};

// Ids are texts, not Uuid values, so they are carried without being parsed. There is a single role
// here; the full list is in AuthSessionResult::roles.
struct AuthUser {
  std::string id;
  std::string email;
  std::string name;
  std::string role;
  std::string tenant_id;
  std::string tenant_slug;
  std::string tenant_name;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

struct ErrorInfo {
  std::string code;
  std::string message;
  friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
};

// A default-constructed result reads as a failure without user or error, so success must be set
// explicitly. The type does not tie the flag to user or error; the code that fills it has to keep
// them in step.
struct AuthSessionResult {
  bool success = false;
  std::optional<AuthUser> user;
  std::vector<std::string> permissions;
  std::vector<std::string> roles;
  bool all_locations = false;
  std::optional<std::string> default_location_id;
  // Optional here but plain in TokenExpiry: a result without a session can leave both times out
  // instead of reporting 0 as if it were a time.
  std::optional<std::int64_t> token_expires_at;
  std::optional<std::int64_t> grace_expires_at;
  std::optional<ErrorInfo> error;
};

struct TokenExpiry {
  std::int64_t token_expires_at = 0;
  std::int64_t grace_expires_at = 0;
};

}  // namespace ferrovane::records::cloud

namespace ferrovane::records {

// Without a tenant or IP address their keys are left out of the body, not sent as null. The
// password is masked; a new secret member needs the same option, as masking is set per field.
template <>
inline constexpr auto describe<cloud::LoginRequestBody> = record<cloud::LoginRequestBody>(
    "LoginRequestBody", req<&cloud::LoginRequestBody::email>("email"),
    req<&cloud::LoginRequestBody::password>("password", {.masked = true}),
    req<&cloud::LoginRequestBody::device_name>("deviceName"),
    req<&cloud::LoginRequestBody::device_id>("deviceId"),
    opt<&cloud::LoginRequestBody::tenant_id>("tenantId", {.absence = Absence::omitted}),
    req<&cloud::LoginRequestBody::device_fingerprint>("deviceFingerprint"),
    req<&cloud::LoginRequestBody::platform>("platform"),
    opt<&cloud::LoginRequestBody::ip_address>("ipAddress", {.absence = Absence::omitted}));

// The refresh token is masked like the password, and an unset tenant drops its key.
template <>
inline constexpr auto describe<cloud::RefreshTokenBody> = record<cloud::RefreshTokenBody>(
    "RefreshTokenBody",
    req<&cloud::RefreshTokenBody::refresh_token>("refreshToken", {.masked = true}),
    opt<&cloud::RefreshTokenBody::tenant_id>("tenantId", {.absence = Absence::omitted}));

template <>
inline constexpr auto describe<cloud::AuthUser> = record<cloud::AuthUser>(
    "AuthUser", req<&cloud::AuthUser::id>("id"), req<&cloud::AuthUser::email>("email"),
    req<&cloud::AuthUser::name>("name"), req<&cloud::AuthUser::role>("role"),
    req<&cloud::AuthUser::tenant_id>("tenantId"), req<&cloud::AuthUser::tenant_slug>("tenantSlug"),
    req<&cloud::AuthUser::tenant_name>("tenantName"));

template <>
inline constexpr auto describe<cloud::ErrorInfo> = record<cloud::ErrorInfo>(
    "ErrorInfo", req<&cloud::ErrorInfo::code>("code"), req<&cloud::ErrorInfo::message>("message"));

// Empty lists and unset location or expiry values drop their keys, so a front end must treat a
// missing "roles" as no roles. The user and error entries pass no absence option and follow opt's
// default instead. For a default-constructed result, "success" and "allLocations" are both written
// as false, while "permissions", "roles", "defaultLocationId", "tokenExpiresAt" and
// "graceExpiresAt" are left out.
template <>
inline constexpr auto describe<cloud::AuthSessionResult> = record<cloud::AuthSessionResult>(
    "AuthSessionResult", req<&cloud::AuthSessionResult::success>("success"),
    opt<&cloud::AuthSessionResult::user>("user"),
    def<&cloud::AuthSessionResult::permissions>("permissions",
                                                {.absence = Absence::omitted_when_empty}),
    def<&cloud::AuthSessionResult::roles>("roles", {.absence = Absence::omitted_when_empty}),
    req<&cloud::AuthSessionResult::all_locations>("allLocations"),
    opt<&cloud::AuthSessionResult::default_location_id>("defaultLocationId",
                                                        {.absence = Absence::omitted}),
    opt<&cloud::AuthSessionResult::token_expires_at>("tokenExpiresAt",
                                                     {.absence = Absence::omitted}),
    opt<&cloud::AuthSessionResult::grace_expires_at>("graceExpiresAt",
                                                     {.absence = Absence::omitted}),
    opt<&cloud::AuthSessionResult::error>("error"));

// Both times are required, unlike the same keys in AuthSessionResult, so this record stands for a
// session whose expiry is known.
template <>
inline constexpr auto describe<cloud::TokenExpiry> = record<cloud::TokenExpiry>(
    "TokenExpiry", req<&cloud::TokenExpiry::token_expires_at>("tokenExpiresAt"),
    req<&cloud::TokenExpiry::grace_expires_at>("graceExpiresAt"));

}  // namespace ferrovane::records
