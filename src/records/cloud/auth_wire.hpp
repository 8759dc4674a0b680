// The answers of the cloud's authentication API: sign-in, token refresh and
// the session list, each in its envelope shape ({"data": ...}) and, for
// sign-in and refresh, the older flat shape. Read with records::read_text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::cloud {

// Gives each answer of the authentication API a type that mirrors its JSON nesting, so the
// envelope types hold little more than a data member. Sign-in nests tokens and user under "data",
// whereas the flat form puts them side by side at the top level. Refresh has the same two forms,
// and the session list has only the envelope. The describe specialisations below set which keys an
// answer must have, and mask the tokens through one shared option.
struct LoginEnvelopeUser {
  std::string id;
  std::string email;
  std::string full_name;
  std::string tenant_id;
  std::string tenant_slug;
  // Optional here but a plain text in the flat answer and in AuthUser, so code that fills AuthUser
  // must choose a text when the name is missing.
  std::optional<std::string> tenant_name;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  bool all_locations = false;
  std::optional<std::string> default_location_id;
  friend bool operator==(const LoginEnvelopeUser&, const LoginEnvelopeUser&) = default;
};

// The user is a nested object here, so its id is at data.user.id in the JSON, against a top-level
// userId in the flat answer.
struct LoginEnvelopeData {
  std::string access_token;
  std::string refresh_token;
  // Unsigned, while the expiry times in the auth results are signed 64-bit: a value above
  // 9223372036854775807 does not fit there, so a conversion needs a range check.
  std::uint64_t expires_in = 0;
  LoginEnvelopeUser user;
};

struct LoginEnvelope {
  LoginEnvelopeData data;
};

// The flat sign-in answer: no e-mail, the user's id under "userId".
struct LegacyLoginResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
  std::string user_id;
  std::string tenant_id;
  std::string tenant_slug;
  std::string tenant_name;
  std::string full_name;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  bool all_locations = false;
  std::optional<std::string> default_location_id;
};

// Has the same members as LegacyRefreshResponse but is a type of its own, so each can have its own
// description and name. This one is only the inside of RefreshEnvelope.
struct TokenPair {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

struct LegacyRefreshResponse {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

// Matches {"data": {"accessToken": ...}}; a body with accessToken at the top level belongs to
// LegacyRefreshResponse.
struct RefreshEnvelope {
  TokenPair data;
};

// Unlike the user and tenant ids of the sign-in answers, the id and the last activity are typed
// values, so their texts must parse as a Uuid and a Timestamp.
struct SessionRecord {
  domain::shared::Uuid id;
  std::string device_name;
  std::string platform;
  std::string ip_address;
  domain::shared::Timestamp last_active_at;
  bool is_current = false;
  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// The list itself is the value of "data", with no object in between; an empty list means no
// sessions.
struct SessionsEnvelope {
  std::vector<SessionRecord> data;
};

}  // namespace ferrovane::records::cloud

namespace ferrovane::records {

// Tokens are never printed in debug texts.
inline constexpr FieldOpts kCloudSecret{.masked = true};

// Id, e-mail, full name and tenant id are required, while slug, roles, permissions and
// allLocations are declared with def, so they fall back to defaults: empty text, empty lists and
// false. An answer without "allLocations" therefore gives a user not marked for all locations.
template <>
inline constexpr auto describe<cloud::LoginEnvelopeUser> = record<cloud::LoginEnvelopeUser>(
    "LoginEnvelopeUser", req<&cloud::LoginEnvelopeUser::id>("id"),
    req<&cloud::LoginEnvelopeUser::email>("email"),
    req<&cloud::LoginEnvelopeUser::full_name>("fullName"),
    req<&cloud::LoginEnvelopeUser::tenant_id>("tenantId"),
    def<&cloud::LoginEnvelopeUser::tenant_slug>("tenantSlug"),
    opt<&cloud::LoginEnvelopeUser::tenant_name>("tenantName"),
    def<&cloud::LoginEnvelopeUser::roles>("roles"),
    def<&cloud::LoginEnvelopeUser::permissions>("permissions"),
    def<&cloud::LoginEnvelopeUser::all_locations>("allLocations"),
    opt<&cloud::LoginEnvelopeUser::default_location_id>("defaultLocationId",
                                                        {.array_default = true}));

// Both tokens take kCloudSecret, which hides them in debug texts and leaves their values in the
// members untouched.
template <>
inline constexpr auto describe<cloud::LoginEnvelopeData> = record<cloud::LoginEnvelopeData>(
    "LoginEnvelopeData", req<&cloud::LoginEnvelopeData::access_token>("accessToken", kCloudSecret),
    req<&cloud::LoginEnvelopeData::refresh_token>("refreshToken", kCloudSecret),
    req<&cloud::LoginEnvelopeData::expires_in>("expiresIn"),
    req<&cloud::LoginEnvelopeData::user>("user"));

// The required "data" key is what tells this shape from the flat one, which has no such key.
template <>
inline constexpr auto describe<cloud::LoginEnvelope> =
    record<cloud::LoginEnvelope>("LoginEnvelope", req<&cloud::LoginEnvelope::data>("data"));

// The same rules as for the envelope's user, except that tenantName falls back to an empty text
// instead of an empty optional. There is no e-mail key, so a caller that needs the address must
// take it from elsewhere, such as the sign-in request.
template <>
inline constexpr auto describe<cloud::LegacyLoginResponse> = record<cloud::LegacyLoginResponse>(
    "LegacyLoginResponse",
    req<&cloud::LegacyLoginResponse::access_token>("accessToken", kCloudSecret),
    req<&cloud::LegacyLoginResponse::refresh_token>("refreshToken", kCloudSecret),
    req<&cloud::LegacyLoginResponse::expires_in>("expiresIn"),
    req<&cloud::LegacyLoginResponse::user_id>("userId"),
    req<&cloud::LegacyLoginResponse::tenant_id>("tenantId"),
    def<&cloud::LegacyLoginResponse::tenant_slug>("tenantSlug"),
    def<&cloud::LegacyLoginResponse::tenant_name>("tenantName"),
    req<&cloud::LegacyLoginResponse::full_name>("fullName"),
    def<&cloud::LegacyLoginResponse::roles>("roles"),
    def<&cloud::LegacyLoginResponse::permissions>("permissions"),
    def<&cloud::LegacyLoginResponse::all_locations>("allLocations"),
    opt<&cloud::LegacyLoginResponse::default_location_id>("defaultLocationId",
                                                          {.array_default = true}));

template <>
inline constexpr auto describe<cloud::TokenPair> = record<cloud::TokenPair>(
    "TokenPair", req<&cloud::TokenPair::access_token>("accessToken", kCloudSecret),
    req<&cloud::TokenPair::refresh_token>("refreshToken", kCloudSecret),
    req<&cloud::TokenPair::expires_in>("expiresIn"));

// Keys and masking must stay equal to those of TokenPair as long as both shapes carry the same
// values; only the nesting differs.
template <>
inline constexpr auto describe<cloud::LegacyRefreshResponse> = record<cloud::LegacyRefreshResponse>(
    "LegacyRefreshResponse",
    req<&cloud::LegacyRefreshResponse::access_token>("accessToken", kCloudSecret),
    req<&cloud::LegacyRefreshResponse::refresh_token>("refreshToken", kCloudSecret),
    req<&cloud::LegacyRefreshResponse::expires_in>("expiresIn"));

template <>
inline constexpr auto describe<cloud::RefreshEnvelope> =
    record<cloud::RefreshEnvelope>("RefreshEnvelope", req<&cloud::RefreshEnvelope::data>("data"));

// All six keys are required for each session, so the false that is_current starts with is no
// substitute for a missing "isCurrent".
template <>
inline constexpr auto describe<cloud::SessionRecord> =
    record<cloud::SessionRecord>("SessionRecord", req<&cloud::SessionRecord::id>("id"),
                                 req<&cloud::SessionRecord::device_name>("deviceName"),
                                 req<&cloud::SessionRecord::platform>("platform"),
                                 req<&cloud::SessionRecord::ip_address>("ipAddress"),
                                 req<&cloud::SessionRecord::last_active_at>("lastActiveAt"),
                                 req<&cloud::SessionRecord::is_current>("isCurrent"));

// "data" is required even when there are no sessions: {"data": []} is the empty answer, and {}
// does not meet the description.
template <>
inline constexpr auto describe<cloud::SessionsEnvelope> = record<cloud::SessionsEnvelope>(
    "SessionsEnvelope", req<&cloud::SessionsEnvelope::data>("data"));

}  // namespace ferrovane::records
