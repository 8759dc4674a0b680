// The sign-in tokens in the credential store: one entry per key name under
// the account tenant id : user id : device id : key name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/auth/cache/profile_cache.hpp"
#include "domain/shared/clock.hpp"
#include "platform/credentials/credentials.hpp"

namespace ferrovane::desktop::auth::keychain {

inline constexpr std::string_view kLastAccessToken = "last_access_token";
inline constexpr std::string_view kRefreshToken = "refresh_token";
// Never written; removed on sign-out in case an entry of that name exists.
inline constexpr std::string_view kAccessToken = "access_token";

platform::credentials::CredentialKey token_key(std::string_view tenant_id, std::string_view user_id,
                                               std::string_view device_id,
                                               std::string_view key_name);

// Writes "last_access_token", then "refresh_token"; the first failure is
// thrown (domain::errors::ErrorKind) and the second entry is not written.
void store_tokens(platform::credentials::Credentials& store, std::string_view tenant_id,
                  std::string_view user_id, std::string_view device_id,
                  std::string_view access_token, std::string_view refresh_token);

// Writes the renewed pair as store_tokens does, but only while "refresh_token"
// still holds `presented`, the token the renewal was asked with: once the
// session ended (signed out, the device reset) or another sign-in replaced
// it, nothing is written and false is returned. The session's token writes
// and deletions here take turns, so a sign-out cannot fall between the check
// and the writes.
bool store_renewed_tokens(platform::credentials::Credentials& store, std::string_view tenant_id,
                          std::string_view user_id, std::string_view device_id,
                          std::string_view presented, std::string_view access_token,
                          std::string_view refresh_token);

struct FreshTokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;  // whole seconds left on the access token
};

// The stored pair when the row's expiry parses and lies more than 10 whole
// seconds ahead and both entries exist; else nothing. Store failures throw.
std::optional<FreshTokens> cached_tokens_if_fresh(platform::credentials::Credentials& store,
                                                  const cache::CachedProfile& row,
                                                  std::string_view device_id,
                                                  const domain::shared::Clock& clock);

// Deletes "access_token", "last_access_token" and "refresh_token" in this
// order; a missing entry counts as deleted; the first failure is thrown.
void delete_session_tokens(platform::credentials::Credentials& store, std::string_view tenant_id,
                           std::string_view user_id, std::string_view device_id);

}  // namespace ferrovane::desktop::auth::keychain
