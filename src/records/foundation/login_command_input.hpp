// The sign-in input of `auth_login`. Identifiers are plain texts here; the
// password never appears in a debug text.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::foundation {

struct LoginCommandInput {
  std::string email;
  std::string password;
  std::optional<std::string> device_id;
  std::optional<std::string> tenant_id;
  bool remember_device = false;

  friend bool operator==(const LoginCommandInput&, const LoginCommandInput&) = default;
};

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

template <>
inline constexpr auto describe<foundation::LoginCommandInput> =
    record<foundation::LoginCommandInput>(
        "LoginCommandInput", req<&foundation::LoginCommandInput::email>("email"),
        req<&foundation::LoginCommandInput::password>("password", {.masked = true}),
        opt<&foundation::LoginCommandInput::device_id>("deviceId"),
        opt<&foundation::LoginCommandInput::tenant_id>("tenantId"),
        def<&foundation::LoginCommandInput::remember_device>("rememberDevice"));

}  // namespace ferrovane::records
