// The HTTP transport of the cloud client, behind an interface so that the
// sign-in and session code can be driven by tests with a real loopback
// server or any other transport.
//
// CurlHttpClient (libcurl) always verifies TLS certificates and host names,
// never follows redirects (a 3xx is answered like any other status), caps the
// size of a response body, and accepts compressed bodies (zstd, gzip, ...).
// It refuses any URL that is not https, except http to a loopback host.
// Nothing about a request or a response is logged here: no header, no body.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::desktop::auth::client {

struct HttpHeader {
  std::string name;
  std::string value;
  // Bearer tokens and idempotency keys: never shown in diagnostics.
  bool sensitive = false;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", "DELETE", ...
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;  // sent as application/json when present
  // A body taken as it arrives instead of kept (downloads): for a 2xx answer
  // `on_length` is called once with the length the server gave (none
  // without one), then `on_piece` for each part; the response's body stays
  // empty. The body comes as sent (no compression is asked for), so the
  // length counts the bytes the pieces hold. A callback that throws ends the
  // transfer and its exception reaches the caller.
  std::function<void(std::optional<std::uint64_t>)> on_length;
  std::function<void(std::string_view)> on_piece;
};

struct HttpResponse {
  int status = 0;
  // The whole body as received (decoded when compressed); invalid UTF-8 is
  // kept as it came.
  std::string body;
};

// A request that failed. `body_stage` is true when the status line and
// headers arrived and the body could not be read to the end.
class HttpError : public std::runtime_error {
 public:
  HttpError(std::string message, bool body_stage, int status = 0)
      : std::runtime_error(std::move(message)), body_stage_(body_stage), status_(status) {}
  bool body_stage() const noexcept { return body_stage_; }
  int status() const noexcept { return status_; }

 private:
  bool body_stage_;
  int status_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Throws HttpError when nothing usable arrives.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

struct CurlOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  // 0: no limit on the whole exchange.
  std::chrono::milliseconds total_timeout{60'000};
  // With a positive rate: a transfer slower than this for `low_speed_time`
  // is abandoned (the sync client's guard in place of a total time-out, so
  // that a large page on a slow link can finish).
  long low_speed_bytes_per_second = 0;
  std::chrono::seconds low_speed_time{60};
  std::size_t max_response_bytes = 32u << 20;
  // The program's stop: once set, a transfer in flight ends within about a
  // second (also while the host name is looked up or the connection is
  // made) and no new one starts; both fail with kTransferStoppedText.
  std::shared_ptr<const std::atomic<bool>> stop;
};

inline constexpr std::string_view kTransferStoppedText =
    "the transfer was stopped: the program is ending";

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlOptions options = {});
  HttpResponse send(const HttpRequest& request) override;

 private:
  CurlOptions options_;
};

// "404 Not Found"; a number without a standard phrase: "599 <unknown status code>".
std::string status_text(int status);

// True for localhost (any letter case), 127.0.0.1, ::1 and 0:0:0:0:0:0:0:1,
// square brackets removed first.
bool is_loopback_host(std::string_view host);

// The parts of an absolute URL, as the URL parser read them.
struct ParsedUrl {
  std::string text;  // the normalised URL
  std::string scheme;
  std::string host;
};

// The rule for every cloud address: trims white space, drops trailing "/",
// parses the rest as an absolute URL and accepts https, or http to a loopback
// host only. Returns the parsed URL or the refusal's text: "invalid URL: ...",
// "unsupported URL scheme: ...", "http:// is only allowed for loopback
// addresses; use https:// for remote servers", "URL must not include
// credentials", "URL must include a host", "refusing private or link-local IP
// targets".
struct UrlCheck {
  std::optional<ParsedUrl> url;
  std::string error;
};
UrlCheck validate_server_url(std::string_view text);

// `base` with its path, query and fragment replaced by `absolute_path`, plus
// an optional form-encoded query pair. Returns the URL or the parser's error.
UrlCheck replace_path(const ParsedUrl& base, std::string_view absolute_path,
                      std::optional<std::pair<std::string, std::string>> query = std::nullopt);

// One path segment with every byte outside the unreserved set percent-encoded.
std::string encode_path_segment(std::string_view segment);

}  // namespace ferrovane::desktop::auth::client
