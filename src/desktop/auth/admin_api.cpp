/*
 * Turns each role, user and tenant-settings operation into one HTTP exchange. An operation builds
 * a path and, where needed, a body writer; `send` adds the client's device id, `request` the
 * foundation prefix, and `request_under` does the exchange. Token, body and network come in that
 * order, and the first to fail decides which error the caller sees. Operations that return a
 * record parse the answer text; the others drop it, so for them a 2xx status alone means success.
 * No state is kept here between calls.
 */
#include "desktop/auth/admin_api.hpp"

#include "desktop/error/area_mappers.hpp"

namespace ferrovane::desktop::auth::admin_api {

namespace rf = records::foundation;

std::string request(client::CloudClient& cloud, const std::string& device_id,
                    std::string_view method, std::string_view path, const BodyWriter& body) {
  return request_under(cloud, device_id, method, "v1/foundation/", path, body);
}

std::string request_under(client::CloudClient& cloud, const std::string& device_id,
                          std::string_view method, std::string_view prefix, std::string_view path,
                          const BodyWriter& body) {
  std::string token;
  try {
    // Asked for on each call rather than kept here, so the request carries whatever token the
    // client holds usable for this device at that moment.
    token = cloud.ensure_access_token(device_id).access_token;
  } catch (const domain::errors::ErrorKind& e) {
    throw error::map_app_error(e);
  }
  client::HttpRequest req;
  req.method = std::string(method);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // With leading slashes gone, "/roles" and "roles" give the same URL. The prefix must therefore
  // end in its own slash, as "v1/foundation/" does.
  req.url = client::api_url(cloud.config().api_base_url, std::string(prefix) + std::string(path));
  req.headers.push_back({"Authorization", "Bearer " + token, true});
  // An empty writer leaves the body unset, as for GET and DELETE. A writer that throws ends the
  // call before anything is sent.
  if (body) req.body = body();
  client::HttpResponse res;
  try {
    res = cloud.http().send(req);
  } catch (const client::HttpError& e) {
    // Both failures share one code, so only the text tells them apart. The difference matters for
    // writes: once the answer had begun to arrive, the server may already have carried out the
    // change.
    if (e.body_stage())
      throw error::CommandError{"NETWORK_ERROR",
                                std::string("Failed to read the server response: ") + e.what()};
    throw error::CommandError{"NETWORK_ERROR",
                              std::string("Failed to reach the server: ") + e.what()};
  }
  // Moved explicitly because a member of a local is not moved on return by itself. Any status
  // outside 200 to 299, a 304 for example, goes on to the error below.
  if (res.status >= 200 && res.status <= 299) return std::move(res.body);
  auto failure = client::error_from_status(res.status, res.body);
  throw error::CommandError{std::move(failure.code), std::move(failure.message)};
}

// Letters, digits and the four listed marks pass through, so "sales_order:read" is unchanged,
// while "a.b/c" becomes "a%2Eb%2Fc".
std::string encode_permission_code(std::string_view code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : code) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex. As
    // unsigned, 0xC3 gives "C" from its high four bits and "3" from its low four.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_' || b == '~' || b == ':') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

namespace {

std::string send(const AdminClient& client, std::string_view method, const std::string& path,
                 const BodyWriter& body = {}) {
  return request(client.cloud, client.device_id, method, path, body);
}

// The writer owns the value, because callers pass a temporary. Their double braces make a JSON
// object with one member; single braces would make an array of two strings.
BodyWriter json_body(nlohmann::json value) {
  return [value = std::move(value)] { return value.dump(); };
}

template <class T>
BodyWriter record_body(const T& record) {
  // Holds only a reference, so the record must outlive the writer. The callers here send within
  // the same expression; a writer kept for later would dangle.
  return [&record] { return body_of(record); };
}

}  // namespace

void assign_role(const AdminClient& client, const std::string& role_id,
                 const std::string& user_id) {
  // The role id goes into the path unescaped, which works because a canonical UUID text holds only
  // hex digits and hyphens.
  send(client, "POST", "roles/" + role_id + "/assign", json_body({{"user_id", user_id}}));
}

void revoke_role(const AdminClient& client, const std::string& role_id,
                 const std::string& user_id) {
  // Unlike the assignment, this names the user in the path and sends no body.
  send(client, "POST", "roles/" + role_id + "/revoke/" + user_id);
}

void grant_permission(const AdminClient& client, const std::string& role_id,
                      const std::string& permission_code) {
  send(client, "POST", "roles/" + role_id + "/permissions", json_body({{"code", permission_code}}));
}

void revoke_permission(const AdminClient& client, const std::string& role_id,
                       const std::string& permission_code) {
  // Here the code is part of the path and needs encoding; the grant puts it in the JSON body,
  // where the JSON writer does the quoting.
  send(client, "DELETE",
       "roles/" + role_id + "/permissions/" + encode_permission_code(permission_code));
}

rf::RoleRecord create_role(const AdminClient& client, const rf::CreateRoleRequest& request) {
  // The result is read from the server's answer, not copied from the request, so it shows what the
  // server reports as created.
  return parse_json_response<rf::RoleRecord>(send(client, "POST", "roles", record_body(request)));
}

rf::RoleRecord update_role(const AdminClient& client, const std::string& role_id,
                           const rf::RoleUpdateBody& body) {
  return parse_json_response<rf::RoleRecord>(
      send(client, "PATCH", "roles/" + role_id, record_body(body)));
}

void delete_role(const AdminClient& client, const std::string& role_id) {
  send(client, "DELETE", "roles/" + role_id);
}

rf::UserRecord create_user(const AdminClient& client, const rf::CreateUserRequest& request) {
  return parse_json_response<rf::UserRecord>(send(client, "POST", "users", record_body(request)));
}

rf::UserRecord update_user(const AdminClient& client, const std::string& user_id,
                           const rf::UserUpdateBody& body) {
  return parse_json_response<rf::UserRecord>(
      send(client, "PATCH", "users/" + user_id, record_body(body)));
}

void delete_user(const AdminClient& client, const std::string& user_id) {
  send(client, "DELETE", "users/" + user_id);
}

void change_password(const AdminClient& client, const std::string& user_id,
                     const std::string& new_password) {
  send(client, "POST", "users/" + user_id + "/password",
       json_body({{"new_password", new_password}}));
}

rf::TenantRecord update_tenant_settings(const AdminClient& client,
                                        const rf::TenantSettingsPatchBody& body) {
  return parse_json_response<rf::TenantRecord>(
      send(client, "PATCH", "tenant/settings", record_body(body)));
}

rf::TenantRecord get_tenant_settings(const AdminClient& client) {
  return parse_json_response<rf::TenantRecord>(send(client, "GET", "tenant/settings"));
}

}  // namespace ferrovane::desktop::auth::admin_api
