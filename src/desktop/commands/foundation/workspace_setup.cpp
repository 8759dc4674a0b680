/*
 * Talks to the configured server over HTTP to check its health, look up a workspace by slug or
 * provision a new one. Each command builds its URL through `checked_base` and `endpoint`, sends
 * one request, and turns transport, status and parse problems into CommandFailure codes. Lookup
 * and provisioning then record a summary through `store_receipt` before they answer, so a failed
 * preferences write fails the command even though the server has already replied.
 */
#include "desktop/commands/foundation/workspace_setup.hpp"

#include "desktop/logging/events.hpp"

#include <nlohmann/json.hpp>

#include "application/foundation/runtime_preferences_file.hpp"
#include "desktop/auth/client/http.hpp"

namespace ferrovane::desktop::commands::foundation {

namespace rc = records::cloud;
namespace af = application::foundation;
namespace client = desktop::auth::client;
using auth::CommandFailure;

namespace {

constexpr std::string_view kWorkspaceSetupTarget = "desktop_app_lib::commands::foundation::cloud";

// Validates the configured address on every call, so a bad one fails as VALIDATION before any
// request is sent.
client::ParsedUrl checked_base(const WorkspaceSetupState& state) {
  const client::UrlCheck check = client::validate_server_url(state.api_base_url);
  if (!check.url) throw CommandFailure("VALIDATION", check.error);
  return *check.url;
}

// The prefix tells which command's URL could not be built: a health check failure reads "join
// health path: " followed by the joining error.
std::string endpoint(const client::ParsedUrl& base, std::string_view path,
                     std::string_view failure_prefix,
                     std::optional<std::pair<std::string, std::string>> query = std::nullopt) {
  const client::UrlCheck joined = client::replace_path(base, path, std::move(query));
  if (!joined.url) throw CommandFailure("INTERNAL", std::string(failure_prefix) + joined.error);
  return joined.url->text;
}

// A top-level JSON string member of the body, if the body is a JSON object.
std::optional<std::string> body_string(std::string_view body, const char* key) {
  // The last argument turns parse exceptions off, so a body that is not JSON comes back as
  // discarded and gives nullopt. Callers use this on error answers, which may be plain text or
  // empty.
  const auto v = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  const auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Replaces only the last receipt and keeps the other preferences as loaded. One lock covers both
// load and write, so a change saved by another holder of the lock cannot be lost in between. If
// loading fails, nothing is written.
void store_receipt(const WorkspaceSetupState& state, af::ProvisionReceiptSummary receipt) {
  auto lock = af::lock_runtime_preferences();
  auto prefs = af::load_runtime_preferences(state.config_dir);
  if (!prefs) throw CommandFailure("INTERNAL", prefs.error());
  af::RuntimePreferences updated = prefs.value();
  updated.last_provision_receipt = std::move(receipt);
  if (auto written = af::write_runtime_preferences(state.config_dir, updated); !written) {
    throw CommandFailure("INTERNAL", written.error());
  }
}

template <class F>
std::string workspace_setup_logged(std::string_view command, F&& body) {
  try {
    return body();
  } catch (const CommandFailure& f) {
    // Only the code: these messages may quote the server's answer, which stays out of the log.
    desktop::logging::write(desktop::logging::Level::error, kWorkspaceSetupTarget, command,
                            {{"error", "[" + f.error().code + "]"}});
    throw;
  }
}

}  // namespace

// Accepts 2 to 64 characters, lowercase ASCII letters, digits and hyphens, with no hyphen at
// either end: "a-1" and "a--b" pass, while "a", "-ab" and "Ab" fail. The length test must come
// first, because front() and back() are undefined on an empty view.
bool validate_workspace_slug(std::string_view slug) {
  if (slug.size() < 2 || slug.size() > 64) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(slug.front()) || !alnum(slug.back())) return false;
  for (const char c : slug) {
    if (!alnum(c) && c != '-') return false;
  }
  return true;
}

std::string foundation_check_server_health(const WorkspaceSetupState& state) {
  return workspace_setup_logged("foundation_check_server_health", [&] {
    const std::string url = endpoint(checked_base(state), "/v1/health", "join health path: ");
    client::CurlHttpClient http;
    client::HttpResponse response;
    try {
      response = http.send({"GET", url, {}, std::nullopt});
    } catch (const client::HttpError& e) {
      // Before the body stage there is no status to judge, so the transport error is reported.
      // Once the body stage is reached, a status outside 200 to 299 takes precedence over the
      // unreadable body.
      if (!e.body_stage())
        throw CommandFailure("INTERNAL", std::string("health request failed: ") + e.what());
      if (e.status() < 200 || e.status() > 299) {
        throw CommandFailure("INTERNAL", "health HTTP " + client::status_text(e.status()));
      }
      throw CommandFailure("INTERNAL", std::string("health JSON: ") + e.what());
    }
    if (response.status < 200 || response.status > 299) {
      throw CommandFailure("INTERNAL", "health HTTP " + client::status_text(response.status));
    }
    try {
      // Parsing and dumping proves that the body is JSON and normalises it: {"b": 1, "a": 2} is
      // answered as {"a":2,"b":1}.
      return nlohmann::json::parse(response.body).dump();
    } catch (const std::exception& e) {
      throw CommandFailure("INTERNAL", std::string("health JSON: ") + e.what());
    }
  });
}

std::string foundation_resolve_tenant_slug(const WorkspaceSetupState& state,
                                           const std::string& slug) {
  return workspace_setup_logged("foundation_resolve_tenant_slug", [&] {
    desktop::logging::write(desktop::logging::Level::info, kWorkspaceSetupTarget,
                            "foundation_resolve_tenant_slug", {{"slug", slug}});
    // Checked before the address, so a malformed slug is reported first and never reaches the
    // server.
    if (!validate_workspace_slug(slug))
      throw CommandFailure("VALIDATION", "Invalid workspace ID format");
    const std::string url = endpoint(checked_base(state), "/v1/tenant/lookup",
                                     "join tenant lookup path: ", std::pair{"slug", slug});
    client::CurlHttpClient http;
    client::HttpResponse response;
    try {
      response = http.send({"GET", url, {}, std::nullopt});
    } catch (const client::HttpError& e) {
      if (!e.body_stage()) {
        throw CommandFailure("NETWORK_ERROR",
                             std::string("tenant lookup request failed: ") + e.what());
      }
      // Keeping the status lets the checks below still work: a 404 whose body broke off is still
      // NOT_FOUND.
      response = client::HttpResponse{e.status(), {}};  // an unreadable body counts as empty
    }
    if (response.status == 404) {
      throw CommandFailure("NOT_FOUND", "Workspace not found. Check the ID and try again.");
    }
    if (response.status < 200 || response.status > 299) {
      // The text plays two roles. With the body {"code":"X"}, a 403 fails with code "X" and a
      // fixed message, while a 500 fails with code INTERNAL and "X" as its message.
      const std::string t =
          body_string(response.body, "code")
              .value_or("tenant lookup HTTP " + client::status_text(response.status) + ": " +
                        response.body);
      if (response.status == 403) throw CommandFailure(t, "Workspace is not active");
      throw CommandFailure("INTERNAL", t);
    }
    auto found = records::read_text<rc::TenantLookupResult>(response.body);
    if (!found) throw CommandFailure("INTERNAL", "tenant lookup parse: " + found.error());
    // The status "active" is set here rather than read from the answer; only a 2xx reply that
    // parsed gets this far.
    store_receipt(
        state, af::ProvisionReceiptSummary{found->tenant_id, found->slug, found->name, "active"});
    return records::write_text(found.value());
  });
}

// The idempotency key comes from the payload, so repeating the call with the same payload sends
// the same key. A new key is never generated here.
std::string foundation_provision_tenant(const WorkspaceSetupState& state,
                                        const rc::FoundationProvisionTenantPayload& payload) {
  return workspace_setup_logged("foundation_provision_tenant", [&] {
    const std::string url = endpoint(checked_base(state), "/v1/provision", "join provision path: ");
    const std::string body = records::write_text(payload);
    client::CurlHttpClient http;
    client::HttpResponse response;
    try {
      response = http.send({"POST",
                            url,
                            {client::HttpHeader{"X-Operator-ID", std::string(kOperatorId)},
                             client::HttpHeader{"Idempotency-Key", payload.idempotency_key, true}},
                            body});
    } catch (const client::HttpError& e) {
      if (!e.body_stage()) {
        throw CommandFailure("NETWORK_ERROR", std::string("provision request failed: ") + e.what());
      }
      response = client::HttpResponse{e.status(), {}};
    }
    if (response.status < 200 || response.status > 299) {
      // Unlike the lookup, the server's own code becomes the failure code for every status outside
      // 2xx. Code and message fall back separately: a body of {"code":"X"} keeps "X" and gets a
      // message built from the status and the raw body.
      std::string code = body_string(response.body, "code").value_or("UNKNOWN");
      std::string message = body_string(response.body, "message")
                                .value_or("provision HTTP " + client::status_text(response.status) +
                                          ": " + response.body);
      throw CommandFailure(std::move(code), std::move(message));
    }
    auto receipt = records::read_text<rc::ProvisionTenantReceiptWire>(response.body);
    if (!receipt) throw CommandFailure("INTERNAL", "provision parse: " + receipt.error());
    // The company name is taken from the request; the tenant id, slug and status come from the
    // server's receipt.
    store_receipt(state, af::ProvisionReceiptSummary{receipt->tenant_id, receipt->slug,
                                                     payload.company_name, receipt->status});
    return records::write_text(receipt.value());
  });
}

}  // namespace ferrovane::desktop::commands::foundation
