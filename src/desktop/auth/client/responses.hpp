// Turning the cloud's answers into what the rest of the application uses:
// the URL join, the error codes and messages of failed answers, and the
// readers of the sign-in, refresh and session-list answers. None of these
// logs anything and none of them puts a token or a body into an error of the
// sign-in or refresh paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/errors/error_kind.hpp"
#include "domain/shared/result.hpp"
#include "records/cloud/auth_results.hpp"
#include "records/cloud/auth_wire.hpp"

namespace ferrovane::desktop::auth::client {

using AppError = domain::errors::ErrorKind;

// A code and a message, as the front end receives them.
struct CodedError {
  std::string code;
  std::string message;
  friend bool operator==(const CodedError&, const CodedError&) = default;
};

// base + "/" + path without its leading "/" characters.
std::string api_url(std::string_view base, std::string_view path);

// A failed administration answer: the body's {code, message} envelope, else a
// code by status with "The server rejected this request.".
CodedError error_from_status(int status, std::string_view body);

// A successful administration answer read as the record the caller expects;
// any reading failure is "INVALID_RESPONSE" (the reader's text is dropped).
template <class T>
domain::shared::Result<records::form_value_t<T>, CodedError> parse_json_response(
    std::string_view body) {
  auto read = records::read_text<T>(body);
  if (!read)
    return domain::shared::Failure<CodedError>{
        {"INVALID_RESPONSE", "Server returned an invalid response."}};
  return std::move(read).value();
}

// The code of a failed sync answer: {"code"} or {"error": {"code"}}.
std::optional<std::string> sync_error_code(std::string_view body);

std::optional<std::string> error_message_from_body(std::string_view body);
std::optional<std::string> error_code_from_body(std::string_view body);

CodedError login_error_from_response(int status, std::string_view body);
AppError refresh_error_from_response(int status, std::string_view body);

// The envelope shape first, then the flat one (whose e-mail is the one sent).
// Throws AppError (Internal) "unable to parse login response: ..." without the body.
records::cloud::LoginEnvelopeData parse_login_response(std::string_view email,
                                                       std::string_view body);
// The workspace's time zone a sign-in answer names beside its user
// ("tenantTimezone" in the envelope's user, or at the top of the flat form),
// when it is a zone of this system's tz database; none otherwise (an older
// server names none). The sign-in's records leave it out: it is read here,
// so that they keep their shape.
std::optional<std::string> login_response_zone(std::string_view body);
// Throws AppError (Internal) "unable to parse refresh response: ...".
records::cloud::TokenPair parse_refresh_response(std::string_view body);
// Throws AppError (Internal) "unable to parse sessions response: " + the reasons.
std::vector<records::cloud::SessionRecord> parse_sessions_response(std::string_view body);

records::cloud::AuthSessionResult network_failure_result(std::string message);
records::cloud::AuthSessionResult failure_result(CodedError error);

// The 17-character mark of a session the server revoked.
inline constexpr std::string_view kSessionRevokedPrefix = "session revoked: ";
bool is_session_revoked(const AppError& error);

}  // namespace ferrovane::desktop::auth::client
