#include "desktop/auth/keychain/tokens.hpp"

#include <mutex>

#include "domain/shared/timestamp.hpp"

namespace ferrovane::desktop::auth::keychain {

namespace pc = platform::credentials;

namespace {

// Held around each write or deletion of a session's tokens, so that a renewal's
// check of the token it presented and its writes are not split by a sign-out.
std::mutex& session_tokens_mutex() {
  static std::mutex mutex;
  return mutex;
}

void write_pair(pc::Credentials& store, std::string_view tenant_id, std::string_view user_id,
                std::string_view device_id, std::string_view access_token,
                std::string_view refresh_token) {
  store.write_credential(token_key(tenant_id, user_id, device_id, kLastAccessToken), access_token);
  store.write_credential(token_key(tenant_id, user_id, device_id, kRefreshToken), refresh_token);
}

}  // namespace

pc::CredentialKey token_key(std::string_view tenant_id, std::string_view user_id,
                            std::string_view device_id, std::string_view key_name) {
  return pc::CredentialKey{std::string(tenant_id), std::string(user_id), std::string(device_id),
                           std::string(key_name)};
}

void store_tokens(pc::Credentials& store, std::string_view tenant_id, std::string_view user_id,
                  std::string_view device_id, std::string_view access_token,
                  std::string_view refresh_token) {
  std::lock_guard lock(session_tokens_mutex());
  write_pair(store, tenant_id, user_id, device_id, access_token, refresh_token);
}

bool store_renewed_tokens(pc::Credentials& store, std::string_view tenant_id,
                          std::string_view user_id, std::string_view device_id,
                          std::string_view presented, std::string_view access_token,
                          std::string_view refresh_token) {
  std::lock_guard lock(session_tokens_mutex());
  const auto current =
      store.read_credential(token_key(tenant_id, user_id, device_id, kRefreshToken));
  if (!current || *current != presented) return false;
  write_pair(store, tenant_id, user_id, device_id, access_token, refresh_token);
  return true;
}

std::optional<FreshTokens> cached_tokens_if_fresh(pc::Credentials& store,
                                                  const cache::CachedProfile& row,
                                                  std::string_view device_id,
                                                  const domain::shared::Clock& clock) {
  const auto expiry = domain::shared::Timestamp::parse_rfc3339(row.access_token_expires_at);
  if (!expiry) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(expiry.value().to_sys_time() -
                                                                     clock.now().to_sys_time())
                        .count();
  if (left <= 10) return std::nullopt;
  auto access =
      store.read_credential(token_key(row.tenant_id, row.user_id, device_id, kLastAccessToken));
  auto refresh =
      store.read_credential(token_key(row.tenant_id, row.user_id, device_id, kRefreshToken));
  if (!access || !refresh) return std::nullopt;
  return FreshTokens{std::move(*access), std::move(*refresh), left};
}

void delete_session_tokens(pc::Credentials& store, std::string_view tenant_id,
                           std::string_view user_id, std::string_view device_id) {
  std::lock_guard lock(session_tokens_mutex());
  for (const auto key : {kAccessToken, kLastAccessToken, kRefreshToken}) {
    store.delete_credential(token_key(tenant_id, user_id, device_id, key));
  }
}

}  // namespace ferrovane::desktop::auth::keychain
