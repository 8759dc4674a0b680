#include "desktop/auth/admin_api.hpp"

#include "desktop/error/area_mappers.hpp"

namespace ferrovane::desktop::auth::admin_api {

std::string request(client::CloudClient& cloud, const std::string& device_id, std::string_view method,
                    std::string_view path, const std::optional<std::string>& body) {
  std::string token;
  try {
    token = cloud.ensure_access_token(device_id).access_token;
  } catch (const domain::errors::ErrorKind& e) {
    throw error::map_app_error(e);
  }
  client::HttpRequest req;
  req.method = std::string(method);
  req.url = client::api_url(cloud.config().api_base_url, "v1/foundation/" + std::string(path));
  req.headers.push_back({"Authorization", "Bearer " + token, true});
  req.body = body;
  client::HttpResponse res;
  try {
    res = cloud.http().send(req);
  } catch (const client::HttpError& e) {
    if (e.body_stage()) throw error::CommandError{"NETWORK_ERROR", std::string("Failed to read the server response: ") + e.what()};
    throw error::CommandError{"NETWORK_ERROR", std::string("Failed to reach the server: ") + e.what()};
  }
  if (res.status >= 200 && res.status <= 299) return std::move(res.body);
  auto failure = client::error_from_status(res.status, res.body);
  throw error::CommandError{std::move(failure.code), std::move(failure.message)};
}

}  // namespace ferrovane::desktop::auth::admin_api
