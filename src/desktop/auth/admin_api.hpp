// The cloud administration client: one authenticated request to a path under
// "v1/foundation/", never retried, and the reading of its answer; and the
// operations of the role, user and tenant-settings commands on top of it.
// Failures are thrown as error::CommandError with the codes the front end
// receives.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/auth/client/cloud_client.hpp"
#include "desktop/error/command_error.hpp"
#include "records/foundation/admin_records.hpp"
#include "records/foundation/admin_requests.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::auth::admin_api {

// Writes a request's JSON body; called only once a token is at hand, so that
// a missing session is reported before a body that cannot be written.
using BodyWriter = std::function<std::string()>;

inline constexpr std::string_view kInvalidResponseCode = "INVALID_RESPONSE";
inline constexpr std::string_view kInvalidResponseText = "Server returned an invalid response.";

// Sends `method` to the API base + "/v1/foundation/" + `path` with the
// device's bearer token and, when given, the JSON body; returns the answer
// text of a 2xx status. Throws:
//   - the mapped application error when no usable access token is at hand;
//   - NETWORK_ERROR "Failed to reach the server: ..." / "Failed to read the
//     server response: ...";
//   - error_from_status for any other status.
std::string request(client::CloudClient& cloud, const std::string& device_id,
                    std::string_view method, std::string_view path, const BodyWriter& body = {});

// The same request under another API prefix ("v1/trading/"); leading "/"
// of `path` are dropped.
std::string request_under(client::CloudClient& cloud, const std::string& device_id,
                          std::string_view method, std::string_view prefix, std::string_view path,
                          const BodyWriter& body = {});

// The body text of a request record; a record that cannot be written fails
// like a request that cannot be sent.
template <class T>
std::string body_of(const T& record) {
  records::TextWriter w;
  records::Form<T>::write(w, record);
  if (w.error())
    throw error::CommandError{"NETWORK_ERROR", "Failed to reach the server: " + *w.error()};
  return w.take();
}

// Exactly one record of type T (white space after it allowed), else
// INVALID_RESPONSE "Server returned an invalid response.".
template <class T>
T parse_json_response(std::string_view body) {
  auto read = records::read_text<T>(body);
  if (!read)
    throw error::CommandError{std::string(kInvalidResponseCode), std::string(kInvalidResponseText)};
  return std::move(read).value();
}

// The administration client of one device: the cloud client of the state and
// the device whose access token is sent.
struct AdminClient {
  client::CloudClient& cloud;
  std::string device_id;
};

// Every byte other than an ASCII letter or digit, "-", "_", "~" and ":" as
// "%XX" (upper-case hex), so that a code stays one path segment.
std::string encode_permission_code(std::string_view code);

// Ids are canonical UUID texts. The operations without an answer accept any
// 2xx body; the others read exactly one record of the answer.
void assign_role(const AdminClient& client, const std::string& role_id, const std::string& user_id);
void revoke_role(const AdminClient& client, const std::string& role_id, const std::string& user_id);
void grant_permission(const AdminClient& client, const std::string& role_id,
                      const std::string& permission_code);
void revoke_permission(const AdminClient& client, const std::string& role_id,
                       const std::string& permission_code);
records::foundation::RoleRecord create_role(const AdminClient& client,
                                            const records::foundation::CreateRoleRequest& request);
records::foundation::RoleRecord update_role(const AdminClient& client, const std::string& role_id,
                                            const records::foundation::RoleUpdateBody& body);
void delete_role(const AdminClient& client, const std::string& role_id);
records::foundation::UserRecord create_user(const AdminClient& client,
                                            const records::foundation::CreateUserRequest& request);
records::foundation::UserRecord update_user(const AdminClient& client, const std::string& user_id,
                                            const records::foundation::UserUpdateBody& body);
void delete_user(const AdminClient& client, const std::string& user_id);
void change_password(const AdminClient& client, const std::string& user_id,
                     const std::string& new_password);
records::foundation::TenantRecord update_tenant_settings(
    const AdminClient& client, const records::foundation::TenantSettingsPatchBody& body);
records::foundation::TenantRecord get_tenant_settings(const AdminClient& client);

}  // namespace ferrovane::desktop::auth::admin_api
