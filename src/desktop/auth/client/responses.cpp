#include "desktop/auth/client/responses.hpp"

#include <nlohmann/json.hpp>

#include "persistence/db/business_day.hpp"
#include "records/cloud/error_envelope.hpp"

namespace ferrovane::desktop::auth::client {

namespace rc = records::cloud;

namespace {

std::string_view trim_ws(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<nlohmann::json> parse_value(std::string_view body) {
  auto v = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::string api_url(std::string_view base, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out(base);
  out += '/';
  out += path;
  return out;
}

CodedError error_from_status(int status, std::string_view body) {
  if (auto env = records::read_text<rc::ErrorEnvelope>(body)) return {env->code, env->message};
  std::string code;
  switch (status) {
    case 401:
      code = "UNAUTHORIZED";
      break;
    case 403:
      code = "FORBIDDEN";
      break;
    case 404:
      code = "NOT_FOUND";
      break;
    case 409:
      code = "CONFLICT";
      break;
    case 422:
      code = "VALIDATION_ERROR";
      break;
    default:
      code = "SERVER_ERROR";
      break;
  }
  return {code, "The server rejected this request."};
}

std::optional<std::string> sync_error_code(std::string_view body) {
  if (auto raw = records::read_text<rc::RawCode>(body)) return raw->code;
  if (auto wrapped = records::read_text<rc::WrappedError>(body)) return wrapped->error.code;
  return std::nullopt;
}

std::optional<std::string> error_message_from_body(std::string_view body) {
  const auto value = parse_value(body);
  if (!value) return std::nullopt;
  if (value->is_object()) {
    if (const auto* m = member(*value, "message"); m && m->is_string())
      return m->get<std::string>();
    if (const auto* e = member(*value, "error")) {
      if (e->is_string()) {
        std::string text = e->get<std::string>();
        for (char& ch : text) {
          if (ch == '_') ch = ' ';
        }
        return text;
      }
      if (const auto* m = member(*e, "message"); m && m->is_string()) return m->get<std::string>();
    }
    if (const auto* d = member(*value, "data")) {
      if (const auto* m = member(*d, "message"); m && m->is_string()) return m->get<std::string>();
    }
  }
  const std::string_view trimmed = trim_ws(body);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> error_code_from_body(std::string_view body) {
  const auto value = parse_value(body);
  if (!value || !value->is_object()) return std::nullopt;
  if (const auto* c = member(*value, "code"); c && c->is_string()) return c->get<std::string>();
  if (const auto* e = member(*value, "error")) {
    if (const auto* c = member(*e, "code"); c && c->is_string()) return c->get<std::string>();
    if (e->is_string()) {
      const std::string text = e->get<std::string>();
      if (text == "invalid_credentials") return "INVALID_CREDENTIALS";
      if (text == "account_inactive") return "ACCOUNT_INACTIVE";
      if (text == "account_locked") return "ACCOUNT_LOCKED";
      return text;
    }
  }
  return std::nullopt;
}

CodedError login_error_from_response(int status, std::string_view body) {
  if (status == 422 && body.find("tenantId") != std::string_view::npos) {
    return {"TENANT_NOT_SELECTED",
            "Select a tenant before signing in. Please complete tenant setup again."};
  }
  std::string code = error_code_from_body(body).value_or([&] {
    switch (status) {
      case 400:
        return std::string("INVALID_REQUEST");
      case 401:
        return std::string("INVALID_CREDENTIALS");
      case 403:
        return std::string("ACCOUNT_INACTIVE");
      case 423:
        return std::string("ACCOUNT_LOCKED");
      default:
        return std::string("AUTH_ERROR");
    }
  }());
  std::string message = error_message_from_body(body).value_or([&] {
    switch (status) {
      case 400:
        return std::string("Invalid login request");
      case 401:
        return std::string("Invalid email or password");
      case 403:
        return std::string("Login is not permitted");
      case 422:
        return std::string("Login request is incomplete");
      case 423:
        return std::string("Account is locked");
      default:
        return std::string("Authentication failed");
    }
  }());
  return {std::move(code), std::move(message)};
}

AppError refresh_error_from_response(int status, std::string_view body) {
  std::string message = error_message_from_body(body).value_or("refresh token rejected");
  switch (status) {
    case 400:
      return AppError::validation(std::move(message));
    case 403:
      return AppError::forbidden(std::move(message));
    case 401: {
      const auto code = error_code_from_body(body);
      if (code && (*code == "TOKEN_REPLAY" || *code == "TOKEN_REVOKED")) {
        message = std::string(kSessionRevokedPrefix) + message;
      }
      return AppError::unauthorized(std::move(message));
    }
    default:
      return AppError::transient(std::move(message));
  }
}

rc::LoginEnvelopeData parse_login_response(std::string_view email, std::string_view body) {
  auto envelope = records::read_text<rc::LoginEnvelope>(body);
  if (envelope) return std::move(envelope).value().data;
  auto legacy = records::read_text<rc::LegacyLoginResponse>(body);
  if (!legacy) {
    throw AppError::internal("unable to parse login response: envelope form: " + envelope.error() +
                             "; flat form: " + legacy.error());
  }
  rc::LegacyLoginResponse& l = legacy.value();
  rc::LoginEnvelopeData d;
  d.access_token = std::move(l.access_token);
  d.refresh_token = std::move(l.refresh_token);
  d.expires_in = l.expires_in;
  d.user.id = std::move(l.user_id);
  d.user.email = std::string(email);
  d.user.full_name = std::move(l.full_name);
  d.user.tenant_id = std::move(l.tenant_id);
  d.user.tenant_slug = std::move(l.tenant_slug);
  if (!l.tenant_name.empty()) d.user.tenant_name = std::move(l.tenant_name);
  d.user.roles = std::move(l.roles);
  d.user.permissions = std::move(l.permissions);
  d.user.all_locations = l.all_locations;
  d.user.default_location_id = std::move(l.default_location_id);
  return d;
}

std::optional<std::string> login_response_zone(std::string_view body) {
  const auto doc = parse_value(body);
  if (!doc) return std::nullopt;
  const nlohmann::json* zone = nullptr;
  if (const auto* data = member(*doc, "data")) {
    if (const auto* user = member(*data, "user")) zone = member(*user, "tenantTimezone");
  } else {
    zone = member(*doc, "tenantTimezone");
  }
  if (zone == nullptr || !zone->is_string()) return std::nullopt;
  const auto name = zone->get<std::string>();
  if (persistence::db::business_zone(name) != name) return std::nullopt;
  return name;
}

rc::TokenPair parse_refresh_response(std::string_view body) {
  auto envelope = records::read_text<rc::RefreshEnvelope>(body);
  if (envelope) return std::move(envelope).value().data;
  auto legacy = records::read_text<rc::LegacyRefreshResponse>(body);
  if (!legacy) {
    throw AppError::internal("unable to parse refresh response: envelope form: " +
                             envelope.error() + "; flat form: " + legacy.error());
  }
  return rc::TokenPair{std::move(legacy.value().access_token),
                       std::move(legacy.value().refresh_token), legacy.value().expires_in};
}

std::vector<rc::SessionRecord> parse_sessions_response(std::string_view body) {
  auto envelope = records::read_text<rc::SessionsEnvelope>(body);
  if (envelope) return std::move(envelope).value().data;
  auto bare = records::read_text<std::vector<rc::SessionRecord>>(body);
  if (bare) return std::move(bare).value();
  // The reader's texts stand in for the body: error texts end up in the log.
  throw AppError::internal("unable to parse sessions response: envelope form: " + envelope.error() +
                           "; list form: " + bare.error());
}

rc::AuthSessionResult network_failure_result(std::string message) {
  return failure_result({"NETWORK_ERROR", std::move(message)});
}

rc::AuthSessionResult failure_result(CodedError error) {
  rc::AuthSessionResult r;
  r.success = false;
  r.error = rc::ErrorInfo{std::move(error.code), std::move(error.message)};
  return r;
}

bool is_session_revoked(const AppError& error) {
  return error.kind() == AppError::Kind::Unauthorized &&
         error.text().starts_with(kSessionRevokedPrefix);
}

}  // namespace ferrovane::desktop::auth::client
