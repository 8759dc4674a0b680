/*
 * Turns a request path into a complete response from the asset table. The path is first mapped to
 * an existing key, then that entry is unpacked, then the key's extension decides the content type.
 * For HTML with a policy configured, nonces are written into the body and the matching sources
 * into the policy, so that body and header have to be sent together. No state is kept between
 * requests.
 */
#include "platform/assets/asset_server.hpp"

#include <openssl/rand.h>

#include <array>

#include "platform/logging/logger.hpp"

namespace ferrovane::platform::assets {
namespace {

constexpr const char* kTarget = "platform::assets";

// Returns -1 for anything but a hex digit, which tells percent_decode to leave the escape as it
// stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Needs two characters after the percent sign; a cut-off or malformed escape such as "%4" or
    // "%zz" is copied literally. Decoding is a single pass, so "%2541" becomes "%41" and not "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string random_nonce() {
  std::array<unsigned char, 16> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Reports whether anything was replaced, which serve uses to decide if a nonce belongs in the
// policy. The search resumes after the inserted text, so a replacement is never scanned again.
// `from` must not be empty: it would match at every position and the loop would not end.
bool replace_all(std::string& text, std::string_view from, std::string_view to) {
  bool any = false;
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
    any = true;
  }
  return any;
}

}  // namespace

// Names are compared exactly, case included, and the first match wins. An empty result means
// either a missing header or an empty value. The content type is a field of its own and is not
// found here.
std::string AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return {};
}

std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".wasm", "application/wasm"},
      {".md", "text/markdown; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Every extension starts with its only dot, so at most one can match and the order of the table
  // does not matter. Matching is case-sensitive: "/a.PNG" gets the generic type.
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string> resolve_key(const AssetTable& table, std::string_view request_path) {
  // The query is cut off before decoding, so an escaped "%3F" stays part of the name.
  // "/orders/?tab=2" becomes "orders", and "/" becomes "index.html".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view rel = decoded;
  if (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  std::string name = rel.empty() ? std::string("index.html") : std::string(rel);

  std::string key = "/" + name;
  if (table.find(key)) return key;
  // For "/orders" this tries "/orders.html", "/orders/index.html" and "/index.html". Because of
  // the last one, a missing script or image is also answered with the start page and status 200.
  for (std::string candidate : {key + ".html", key + "/index.html", std::string("/index.html")}) {
    logging::debug(kTarget, "asset not found, trying fallback",
                   {{"path", key}, {"fallback", candidate}});
    if (table.find(candidate)) return candidate;
  }
  return std::nullopt;
}

// Rebuilds the policy directive by directive and appends the sources to the one named. A directive
// the policy lacks is not created, so the configured policy has to name script-src and style-src
// itself.
std::string add_sources(std::string_view policy, std::string_view directive,
                        const std::vector<std::string>& sources) {
  if (sources.empty()) return std::string(policy);
  std::string out;
  std::size_t start = 0;
  bool first = true;
  // The bound includes the end so that a policy ending in ";" finishes with an empty part, which
  // is dropped.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    std::string_view part =
        policy.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) {
      if (!first) out += "; ";
      first = false;
      out += part;
      auto name = part.substr(0, part.find(' '));
      // The whole name is compared, so adding to "script-src" leaves "script-src-elem" alone.
      if (name == directive) {
        for (const auto& s : sources) {
          out += ' ';
          out += s;
        }
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

AssetResponse AssetServer::serve(std::string_view request_path) const {
  AssetResponse response;
  auto key = resolve_key(table_, request_path);
  if (!key) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "not found";
    return response;
  }
  // Not null here, since resolve_key returns only keys it has found in this same table.
  const AssetEntry* entry = table_.find(*key);
  auto body = table_.read(*entry);
  if (!body) {
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "corrupt asset";
    logging::error(kTarget, "embedded asset cannot be decompressed", {{"key", *key}});
    return response;
  }
  response.key = *key;
  response.body = std::move(*body);
  response.content_type = content_type_for(*key);
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");

  // Without a policy the page goes out with its placeholders unreplaced, as no nonce is checked
  // then.
  if (ends_with(*key, ".html") && !csp_.empty()) {
    std::vector<std::string> script_sources;
    // Hashes of script files go to every page, those of inline scripts only to the page that holds
    // them.
    for (std::size_t i = 0; i < table_.script_hash_count; ++i)
      script_sources.emplace_back(table_.script_hashes[i]);
    for (auto h : table_.inline_hashes(*key)) script_sources.emplace_back(h);
    std::vector<std::string> style_sources;
    std::string nonce = random_nonce();
    // The nonce is listed only if the page uses it. A nonce in style-src makes browsers ignore
    // 'unsafe-inline' there, so an unused one could block a page's inline styles.
    if (replace_all(response.body, kStyleNoncePlaceholder, nonce))
      style_sources.push_back("'nonce-" + nonce + "'");
    std::string script_nonce = random_nonce();
    if (replace_all(response.body, kScriptNoncePlaceholder, script_nonce)) {
      script_sources.push_back("'nonce-" + script_nonce + "'");
    }
    std::string policy = add_sources(csp_, "script-src", script_sources);
    // Works on the result of the previous call, so both additions end up in one header.
    policy = add_sources(policy, "style-src", style_sources);
    response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  }
  return response;
}

}  // namespace ferrovane::platform::assets
