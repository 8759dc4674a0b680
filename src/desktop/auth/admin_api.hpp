// The cloud administration client: one authenticated request to a path under
// "v1/foundation/", never retried, and the reading of its answer. Failures
// are thrown as error::CommandError with the codes the front end receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/auth/client/cloud_client.hpp"
#include "desktop/error/command_error.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::auth::admin_api {

inline constexpr std::string_view kInvalidResponseCode = "INVALID_RESPONSE";
inline constexpr std::string_view kInvalidResponseText = "Server returned an invalid response.";

// Sends `method` to the API base + "/v1/foundation/" + `path` with the
// device's bearer token and, when given, the JSON body; returns the answer
// text of a 2xx status. Throws:
//   - the mapped application error when no usable access token is at hand;
//   - NETWORK_ERROR "Failed to reach the server: ..." / "Failed to read the
//     server response: ...";
//   - error_from_status for any other status.
std::string request(client::CloudClient& cloud, const std::string& device_id, std::string_view method,
                    std::string_view path, const std::optional<std::string>& body);

// The body text of a request record; a record that cannot be written fails
// like a request that cannot be sent.
template <class T>
std::string body_of(const T& record) {
  records::TextWriter w;
  records::Form<T>::write(w, record);
  if (w.error()) throw error::CommandError{"NETWORK_ERROR", "Failed to reach the server: " + *w.error()};
  return w.take();
}

// Exactly one record of type T (white space after it allowed), else
// INVALID_RESPONSE "Server returned an invalid response.".
template <class T>
T parse_json_response(std::string_view body) {
  auto read = records::read_text<T>(body);
  if (!read) throw error::CommandError{std::string(kInvalidResponseCode), std::string(kInvalidResponseText)};
  return std::move(read).value();
}

}  // namespace ferrovane::desktop::auth::admin_api
