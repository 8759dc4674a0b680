// The cloud sign-in and session client of this device: sign-in, offline
// session restore, token renewal and the usable access token, sign-out, and
// the account's session list and revocation.
//
// Failures are thrown as domain::errors::ErrorKind (the application error);
// a sign-in that the cloud refuses or cannot reach is no error but a failed
// AuthSessionResult. Passwords, tokens and response bodies are never logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/auth/cache/profile_cache.hpp"
#include "desktop/auth/client/http.hpp"
#include "desktop/auth/client/responses.hpp"
#include "desktop/config/desktop_config.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"
#include "platform/credentials/credentials.hpp"
#include "records/cloud/auth_results.hpp"
#include "records/cloud/auth_wire.hpp"

namespace ferrovane::desktop::auth::client {

// The offline grace after the cached access-token expiry.
inline constexpr std::int64_t kOfflineGraceSeconds = 604800;
// Sent as "platform" at sign-in: the fixed label of the desktop client that
// the cloud's session list and its sign-in rules know, whatever the build host.
inline constexpr std::string_view kPlatform = "windows";

struct RefreshedTokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

struct UsableToken {
  cache::CachedProfile profile;
  std::string access_token;
};

struct CloudClientParts {
  config::DesktopConfig config;
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<persistence::db::Executor> db;
  std::shared_ptr<platform::credentials::Credentials> credentials;
  std::shared_ptr<const domain::shared::Clock> clock;
};

class CloudClient {
 public:
  explicit CloudClient(CloudClientParts parts);

  const config::DesktopConfig& config() const { return parts_.config; }
  persistence::db::Executor& db() const { return *parts_.db; }
  platform::credentials::Credentials& credentials() const { return *parts_.credentials; }
  const domain::shared::Clock& clock() const { return *parts_.clock; }
  HttpClient& http() const { return *parts_.http; }

  // The sign-in proper: the request, then tokens, profile row, drift reset
  // and stub rows. Throws for the failures that reject the command.
  records::cloud::AuthSessionResult login(const std::string& email, const std::string& password,
                                          const std::string& device_id,
                                          const std::optional<std::string>& tenant_id_override);

  // The cached sign-in while now <= expiry + 7 days; nothing otherwise.
  std::optional<records::cloud::AuthSessionResult> restore_session(const std::string& device_id);

  // Serialised per device; skips the request while more than 10 seconds remain.
  RefreshedTokens refresh_token(const std::string& device_id);
  UsableToken ensure_access_token(const std::string& device_id);

  void logout(const std::string& device_id);
  std::vector<records::cloud::SessionRecord> list_sessions(const std::string& device_id);
  void revoke_session(const std::string& device_id, const std::string& session_id);

  std::shared_ptr<std::mutex> refresh_lock_for(const std::string& device_id);

 private:
  std::string tenant_for_request(const cache::CachedProfile& row) const;

  CloudClientParts parts_;
  std::mutex registry_mutex_;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> refresh_locks_;
};

// Stub rows so that a signed-in tenant and user exist locally before the
// first sync; an existing row (or any uniqueness conflict) is left alone.
// The tenant's stub is in `zone` when one is known (the sign-in's answer
// names it), else in the placeholder Asia/Karachi; a known zone also goes
// into a stub an earlier sign-in left.
// Throw ErrorKind (Internal) "tenant stub seed failed: ..." / "user stub seed failed: ...".
void seed_stub_tenant(persistence::db::Executor& db, const domain::shared::Clock& clock,
                      const std::string& tenant_id, const std::string& name,
                      const std::string& slug,
                      const std::optional<std::string>& zone = std::nullopt);
void seed_stub_user(persistence::db::Executor& db, const domain::shared::Clock& clock,
                    const std::string& tenant_id, const std::string& user_id,
                    const std::string& email, const std::string& full_name);

// A JSON array of texts; an empty list when the text is not one.
std::vector<std::string> decode_text_list(std::string_view json_text);

}  // namespace ferrovane::desktop::auth::client
