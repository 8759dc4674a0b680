#pragma once
// Answers page and file requests of the application's windows from the asset
// table: the path fallbacks, the content type, the security headers and, for
// pages, the content security policy with the script hashes and a fresh style
// nonce.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets/asset_table.hpp"

namespace ferrovane::platform::assets {

// The placeholders a stored page carries where the served page needs a fresh
// nonce ("nonce" attributes of its style or script elements).
inline constexpr std::string_view kStyleNoncePlaceholder = "__FERROVANE_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__FERROVANE_SCRIPT_NONCE__";

struct AssetResponse {
  int status = 200;
  std::string key;  // the entry that answered
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(std::string_view name) const;
};

std::string content_type_for(std::string_view key);

// Request path to entry key: removes query and fragment, one trailing "/",
// decodes percent-escapes and tries, in order, the path, the path + ".html",
// the path + "/index.html" and finally "/index.html". Nothing when even that
// is missing.
std::optional<std::string> resolve_key(const AssetTable& table, std::string_view request_path);

class AssetServer {
 public:
  // `csp` empty: no policy is sent.
  AssetServer(const AssetTable& table, std::string csp) : table_(table), csp_(std::move(csp)) {}

  // 404 when no entry answers; 500 when the entry is corrupt.
  AssetResponse serve(std::string_view request_path) const;

  const AssetTable& table() const { return table_; }

 private:
  const AssetTable& table_;
  std::string csp_;
};

// Adds sources to one directive of a policy ("script-src", ...).
std::string add_sources(std::string_view policy, std::string_view directive,
                        const std::vector<std::string>& sources);

}  // namespace ferrovane::platform::assets
