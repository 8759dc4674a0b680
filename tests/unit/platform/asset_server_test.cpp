// The asset protocol over a table built by the embedding tool from
// tests/fixtures/assets: path fallbacks, content types, security headers and
// the page policy with script hashes and a fresh style nonce.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <regex>

#include "platform/assets/asset_server.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

namespace {

using namespace ferrovane::platform::assets;

constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

// Builds the source expression by which a policy names a script: the SHA-256 of its exact bytes in
// base64, in single quotes. One changed space or line break in text gives another hash.
std::string hash_of(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // EVP_EncodeBlock writes 4 characters for every 3 bytes begun and a closing zero: 32 digest
  // bytes give 44 characters plus 1, which fits in 64. The returned n is 44, without the zero.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

struct PathCase {
  const char* request;
  const char* key;
  const char* content_type;
};

TEST(AssetServer, ResolvesPathsWithFallbacks) {
  const PathCase cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/splash", "/splash.html", "text/html; charset=utf-8"},   // ".html" fallback
      {"/splash/", "/splash.html", "text/html; charset=utf-8"},  // one trailing "/" removed
      {"/sub", "/sub/index.html", "text/html; charset=utf-8"},   // folder index
      {"/settings", "/index.html", "text/html; charset=utf-8"},  // the application page last
      {"/branding/logo-wordmark.png", "/index.html", "text/html; charset=utf-8"},
      {"/x.js", "/x.js", "text/javascript; charset=utf-8"},
      {"/x.js?v=3#top", "/x.js", "text/javascript; charset=utf-8"},  // query and fragment ignored
      {"/%78.js", "/x.js", "text/javascript; charset=utf-8"},        // percent-escapes decoded
      {"/data.bin", "/data.bin", "application/octet-stream"},
      {"/sub/plain.txt", "/sub/plain.txt", "text/plain; charset=utf-8"},
      {"/../x.js", "/index.html", "text/html; charset=utf-8"},  // no file system behind the table
  };
  AssetServer server(test_fixture_assets(), kPolicy);
  for (const auto& c : cases) {
    auto r = server.serve(c.request);
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(r.key, c.key) << c.request;
    EXPECT_EQ(r.content_type, c.content_type) << c.request;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.request;
  }
}

TEST(AssetServer, ServesTheDecompressedBytes) {
  AssetServer server(test_fixture_assets(), kPolicy);
  EXPECT_EQ(server.serve("/x.js").body, "console.log(\"x\");\n");
  EXPECT_EQ(server.serve("/data.bin").body, "abc");
  EXPECT_EQ(server.serve("/settings").body, server.serve("/index.html").body);
}

TEST(AssetServer, PagePolicyCarriesScriptHashesAndAFreshStyleNonce) {
  AssetServer server(test_fixture_assets(), kPolicy);
  auto splash = server.serve("/splash.html");
  auto policy = splash.header("Content-Security-Policy");
  // Every script file's hash (render.js, x.js), then the page's two inline scripts.
  auto expected_scripts = "script-src 'self' " + hash_of(server.serve("/render.js").body) + " " +
                          hash_of("console.log(\"x\");\n") + " " + hash_of("var a=1;") + " " +
                          hash_of("\nvar b=2;\n");
  // The closing ";" pins the end of the directive: the list must hold these four hashes in this
  // order and nothing after them.
  EXPECT_NE(policy.find(expected_scripts + ";"), std::string::npos) << policy;

  std::smatch m;
  // m keeps iterators into splash.body, so splash must stay alive and unchanged while m[1] is
  // used. The pattern wants 32 lowercase hex digits, that is 16 bytes.
  ASSERT_TRUE(std::regex_search(splash.body, m, std::regex("nonce=\"([0-9a-f]{32})\"")));
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + m[1].str() + "'"),
            std::string::npos)
      << policy;
  // Once a nonce is present, browsers ignore 'unsafe-inline' for styles, so a placeholder left in
  // the page would block its style element.
  EXPECT_EQ(splash.body.find(kStyleNoncePlaceholder), std::string::npos);
  // A new nonce per response.
  EXPECT_EQ(server.serve("/splash.html").body.find(m[1].str()), std::string::npos);

  // A page without style element keeps the style directive as configured.
  auto index = server.serve("/index.html").header("Content-Security-Policy");
  EXPECT_NE(index.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_EQ(index.find("nonce-"), std::string::npos);
  // Files other than pages carry no policy.
  EXPECT_EQ(server.serve("/x.js").header("Content-Security-Policy"), "");
}

TEST(AssetServer, NoPolicyConfiguredMeansNoPolicyHeader) {
  AssetServer server(test_fixture_assets(), "");
  EXPECT_EQ(server.serve("/splash.html").header("Content-Security-Policy"), "");
}

// Spoils the stored bytes of one entry in a copy of the table; the fixture itself is shared with
// the other tests and stays as it is.
TEST(AssetServer, CorruptEntryFailsOnlyThatRequest) {
  const auto& real = test_fixture_assets();
  std::vector<AssetEntry> entries(real.entries, real.entries + real.entry_count);
  std::size_t blob_size = 0;
  // The highest offset + stored_size is the count of blob bytes the entries use: entries at 0 with
  // 40 bytes and at 40 with 25 give 65.
  for (const auto& e : entries) blob_size = std::max(blob_size, e.offset + e.stored_size);
  std::vector<unsigned char> blob(real.blob, real.blob + blob_size);
  for (auto& e : entries) {
    if (std::string_view(e.key) == "/x.js") {
      for (std::size_t i = 0; i < e.stored_size; ++i) blob[e.offset + i] = 0xff;
    }
  }
  // The table holds bare pointers into blob and entries, so both vectors must outlive server and
  // may not grow after this line.
  AssetTable broken{blob.data(),         entries.data(),         entries.size(),
                    real.script_hashes,  real.script_hash_count, real.page_hashes,
                    real.page_hash_count};
  AssetServer server(broken, kPolicy);
  EXPECT_EQ(server.serve("/x.js").status, 500);
  EXPECT_EQ(server.serve("/data.bin").status, 200);
}

TEST(AssetServer, MissingApplicationPageIsNotFound) {
  const auto& real = test_fixture_assets();
  // entries.data() is taken after the last push_back below, as growth may move the elements. The
  // blob is passed on whole, so the remaining entries' offsets still hold.
  std::vector<AssetEntry> entries;
  for (std::size_t i = 0; i < real.entry_count; ++i) {
    if (std::string_view(real.entries[i].key) != "/index.html") entries.push_back(real.entries[i]);
  }
  AssetTable without{real.blob,           entries.data(),         entries.size(),
                     real.script_hashes,  real.script_hash_count, real.page_hashes,
                     real.page_hash_count};
  AssetServer server(without, kPolicy);
  // /settings matches no entry and its last resort is gone, hence 404, while /splash still
  // resolves to /splash.html.
  EXPECT_EQ(server.serve("/settings").status, 404);
  EXPECT_EQ(server.serve("/splash").status, 200);
}

TEST(AssetPolicy, AddSourcesTouchesOnlyTheNamedDirective) {
  // New sources go at the end of the named directive, before its ";", and the order given is kept.
  EXPECT_EQ(add_sources("default-src 'self'; script-src 'self'; img-src data:", "script-src",
                        {"'a'", "'b'"}),
            "default-src 'self'; script-src 'self' 'a' 'b'; img-src data:");
  // No script-src here: the policy comes back unchanged instead of gaining a directive.
  EXPECT_EQ(add_sources("default-src 'self'", "script-src", {"'a'"}), "default-src 'self'");
}

}  // namespace
