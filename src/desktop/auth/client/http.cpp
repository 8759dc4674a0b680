/*
 * Checks server URLs and runs HTTP requests through libcurl, with a new easy handle for each send.
 * While curl_easy_perform runs, the callbacks share one Sink on send's stack: it either collects
 * the body or passes the parts to the request's on_piece, and it notes why a transfer was cut off.
 * When libcurl returns, send reads those notes to choose between rethrowing the taker's exception,
 * throwing an HttpError and returning the response. An HTTP error status such as 404 is an
 * ordinary response here, not an exception.
 */
#include "desktop/auth/client/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

namespace ferrovane::desktop::auth::client {

namespace {

// Runs from the functions that may touch libcurl first: validate_server_url, replace_path and the
// client's constructor. The once flag keeps threads arriving together from initialising the
// library twice.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let unique_ptr free the libcurl objects on all exits, including the throws in the
// middle of send.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Sink {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
  bool headers_seen = false;
  // Streaming (HttpRequest::on_piece): decided at the first part, by the status.
  CURL* easy = nullptr;
  // Set only for streaming requests; null tells write_body to collect the body.
  const HttpRequest* request = nullptr;
  bool decided = false;
  bool streaming = false;
  std::size_t streamed = 0;
  // An exception must not unwind through libcurl's C frames. It is parked here by stream_piece and
  // rethrown by send once the library has returned.
  std::exception_ptr failure;
};

// Hands a part to the request's taker; false ends the transfer.
bool stream_piece(Sink& sink, const char* data, std::size_t n) {
  try {
    // The status is known by the time the first body part arrives, so the choice to stream is made
    // once, there. Only a 2xx body goes to the taker; the body of a 404 is collected for the error
    // handling.
    if (!sink.decided) {
      sink.decided = true;
      long status = 0;
      curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
      sink.streaming = status >= 200 && status < 300;
      if (sink.streaming && sink.request->on_length) {
        curl_off_t length = -1;
        curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // libcurl reports -1 when the server gave no length, and the taker then receives nullopt.
        sink.request->on_length(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
      }
    }
    if (!sink.streaming) return true;  // an error's body is kept as usual
    // The limit is tested before the part is handed over. With a cap of 100 and 80 bytes streamed,
    // a part of 30 is refused whole, while a part of 20 still fits.
    if (sink.streamed + n > sink.cap) {
      sink.too_large = true;
      return false;
    }
    sink.streamed += n;
    sink.request->on_piece(std::string_view(data, n));
    return true;
  } catch (...) {
    sink.failure = std::current_exception();
    return false;
  }
}

// libcurl treats a return value other than the number of bytes offered as a write error and stops.
// Streamed parts return early, so the body string stays empty for them; other parts are collected
// under the same cap.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->request != nullptr) {
    if (!stream_piece(*sink, data, n)) return 0;  // aborts the transfer
    if (sink->streaming) return n;
  }
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

// Called by libcurl about once a second, and at every step of the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The pointer is the stop flag from the client's options, which another thread may set during
  // the transfer; hence the atomic load.
  const auto* stop = static_cast<const std::atomic<bool>*>(user);
  return stop->load() ? 1 : 0;  // non-zero aborts the transfer
}

// The header text is not used. The flag only helps send tell a failure after the answer began from
// one before it, and the full size has to be returned or libcurl would abort.
std::size_t on_header(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Sink*>(user)->headers_seen = true;
  return size * count;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char above 127 can have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A missing part and a failed read both give nullopt. The text belongs to libcurl, so it is copied
// before curl_free releases it.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

bool private_ipv4(const std::array<unsigned char, 4>& a) {
  if (a[0] == 10) return true;
  // The mask keeps the high four bits of the second byte, which covers 16 to 31: 20 & 0xf0 is 16
  // and matches, 32 & 0xf0 is 32 and does not.
  if (a[0] == 172 && (a[1] & 0xf0) == 16) return true;
  if (a[0] == 192 && a[1] == 168) return true;
  if (a[0] == 169 && a[1] == 254) return true;
  if (a == std::array<unsigned char, 4>{255, 255, 255, 255}) return true;
  // This and the next two lines cover the blocks reserved for documentation examples.
  if (a[0] == 192 && a[1] == 0 && a[2] == 2) return true;
  if (a[0] == 198 && a[1] == 51 && a[2] == 100) return true;
  if (a[0] == 203 && a[1] == 0 && a[2] == 113) return true;
  if (a == std::array<unsigned char, 4>{0, 0, 0, 0}) return true;
  return false;
}

// Judges literal addresses only. A host name parses as neither IPv4 nor IPv6 and gives false, with
// no lookup made. IPv6 text must come without its brackets, since inet_pton rejects them.
bool private_ip(const std::string& host) {
  std::array<unsigned char, 4> v4{};
  if (inet_pton(AF_INET, host.c_str(), v4.data()) == 1) return private_ipv4(v4);
  std::array<unsigned char, 16> v6{};
  if (inet_pton(AF_INET6, host.c_str(), v6.data()) == 1) {
    if ((v6[0] & 0xfe) == 0xfc) return true;                                           // fc00::/7
    if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) return true;                          // fe80::/10
    return std::all_of(v6.begin(), v6.end(), [](unsigned char b) { return b == 0; });  // ::
  }
  return false;
}

}  // namespace

std::string status_text(int status) {
  static constexpr std::pair<int, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code missing from the table still gives usable text: 404 becomes "404 Not Found", 599
  // becomes "599 <unknown status code>".
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return std::to_string(status) + " " + std::string(phrase);
  }
  return std::to_string(status) + " <unknown status code>";
}

// Compares spellings, not address ranges: after removing brackets and case, only the four listed
// forms count, so another address of the 127 block is not loopback here. This decides where plain
// http is allowed.
bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string h = lower(host);
  return h == "localhost" || h == "127.0.0.1" || h == "::1" || h == "0:0:0:0:0:0:0:1";
}

UrlCheck validate_server_url(std::string_view text) {
  global_init();
  std::string_view t = trim(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  const std::string input(t);
  // The flag makes libcurl accept schemes it does not support, so that a well-formed ftp URL
  // reaches the scheme check below and gets its more precise message.
  if (const CURLUcode rc =
          curl_url_set(u.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return {std::nullopt, std::string("invalid URL: ") + curl_url_strerror(rc)};
  }
  ParsedUrl parsed;
  parsed.scheme = lower(url_part(u.get(), CURLUPART_SCHEME).value_or(""));
  if (parsed.scheme != "https" && parsed.scheme != "http") {
    return {std::nullopt, "unsupported URL scheme: " + parsed.scheme};
  }
  if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD)) {
    return {std::nullopt, "URL must not include credentials"};
  }
  parsed.host = url_part(u.get(), CURLUPART_HOST).value_or("");
  if (parsed.host.empty()) return {std::nullopt, "URL must include a host"};
  const bool loopback = is_loopback_host(parsed.host);
  if (parsed.scheme == "http" && !loopback) {
    return {std::nullopt,
            "http:// is only allowed for loopback addresses; use https:// for remote servers"};
  }
  // libcurl returns an IPv6 host with its brackets, which private_ip cannot parse, so they are
  // taken off a copy and parsed.host keeps them.
  std::string bare = parsed.host;
  if (bare.size() >= 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
  if (!loopback && private_ip(bare))
    return {std::nullopt, "refusing private or link-local IP targets"};
  parsed.text = url_part(u.get(), CURLUPART_URL).value_or(input);
  return {std::move(parsed), {}};
}

UrlCheck replace_path(const ParsedUrl& base, std::string_view absolute_path,
                      std::optional<std::pair<std::string, std::string>> query) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.text.c_str(), 0);
      rc != CURLUE_OK) {
    return {std::nullopt, curl_url_strerror(rc)};
  }
  const std::string path(absolute_path);
  // From here rc holds the first failure, and the later steps are skipped once it is set. Setting
  // the query and the fragment to null clears what the base URL carried, so the new query does not
  // join an old one.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  if (rc == CURLUE_OK && query) {
    const std::string pair = query->first + "=" + query->second;
    // With these two flags libcurl leaves the first "=" alone and encodes the rest: the pair "q"
    // and "a&b" becomes "q=a%26b", so the value cannot start another parameter.
    rc = curl_url_set(u.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE);
  }
  if (rc != CURLUE_OK) return {std::nullopt, curl_url_strerror(rc)};
  // Only the text changes; scheme and host are copied from the base, which the new path and query
  // cannot alter.
  ParsedUrl out = base;
  out.text = url_part(u.get(), CURLUPART_URL).value_or("");
  return {std::move(out), {}};
}

std::string encode_path_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : segment) {
    // The byte must be unsigned, or a non-ASCII character could give a negative index into kHex.
    // "/" is 0x2F, so 2 and 15 select "%2F"; a two-byte UTF-8 character becomes two such groups.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  // "." and ".." are path steps even when they stand alone; encode them so a
  // segment never climbs out of its place.
  if (out == "." || out == "..") {
    std::string dots;
    for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

CurlHttpClient::CurlHttpClient(CurlOptions options) : options_(options) {
  global_init();
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
  // The URL is checked on each send, so the scheme, credential and private address rules also hold
  // for URLs that were built without validate_server_url.
  const UrlCheck check = validate_server_url(request.url);
  if (!check.url) throw HttpError(check.error, false);
  // Without a stop flag this is always false. The flag is tested before any transfer is set up,
  // and again after a failure to recognise a stop by the caller.
  const auto stopped = [this] { return options_.stop && options_.stop->load(); };
  if (stopped()) throw HttpError(std::string(kTransferStoppedText), false);

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw HttpError("failed to start an HTTP transfer", false);
  CURL* c = easy.get();
  Sink sink;
  sink.cap = options_.max_response_bytes;
  const bool streams = static_cast<bool>(request.on_piece);
  if (streams) {
    sink.easy = c;
    sink.request = &request;
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list intact, so ownership is
    // released only after success. Releasing first would leak the list when the throw happens.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) throw HttpError("failed to build request headers", false);
    (void)headers.release();
    headers.reset(next);
  };
  for (const auto& h : request.headers) {
    // A header value must not carry a line break: it would start a header of its own.
    if (h.value.find_first_of("\r\n") != std::string::npos ||
        h.name.find_first_of("\r\n:") != std::string::npos) {
      throw HttpError("invalid header value for " + h.name, false);
    }
    add_header(h.name + ": " + h.value);
  }
  if (request.body) {
    add_header("Content-Type: application/json");
  } else if (request.method == "POST") {
    // A POST without a body is still sent as an empty form by libcurl, with a
    // form Content-Type; a request without a body carries no Content-Type.
    add_header("Content-Type:");
  }
  if (!streams) add_header("Accept: application/json");
  // An empty value removes the Expect header, which libcurl may otherwise add to larger bodies and
  // then wait for the server's go-ahead.
  add_header("Expect:");

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 302 reaches the caller as its status. Following it would send
  // the request to a URL that validate_server_url has not seen.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which matters when transfers run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Streams ask for no compression, so the length given to on_length and the bytes given to
  // on_piece describe the same data.
  if (!streams)
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING,
                     "");  // every decoder this libcurl has (zstd, br, gzip, ...)
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  if (options_.low_speed_bytes_per_second > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(options_.low_speed_bytes_per_second));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.low_speed_time.count()));
  }
  // Ends a transfer early when the server declares too large a length. The cap in write_body is
  // still needed for answers without a length and for bodies that grow when decompressed.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options_.max_response_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (options_.stop) {
    // libcurl calls the progress function only when NOPROGRESS is off, so without this line the
    // stop flag would go unnoticed during a transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options_.stop.get()));
    // A stopped transfer does not wait for a host name lookup still going
    // on (a resolver that does not answer takes seconds).
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  }
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // libcurl keeps this pointer without copying, so the request's body has to stay unchanged
    // until curl_easy_perform returns. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }

  const CURLcode rc = curl_easy_perform(c);
  // Comes before the look at rc, because an exception in the taker also shows up as a write error
  // and its real cause would be lost.
  if (sink.failure) std::rethrow_exception(sink.failure);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    // Both conditions are needed: the code says a callback ended the transfer, and the flag
    // confirms that it was the caller's stop.
    if (rc == CURLE_ABORTED_BY_CALLBACK && stopped())
      throw HttpError(std::string(kTransferStoppedText), false, static_cast<int>(status));
    // True once a status and headers have arrived. Callers such as revoke_session rely on it to
    // use the status although the body is incomplete.
    const bool body_stage = status > 0 && sink.headers_seen;
    // The limit can be hit in two ways, by the Sink's own count or by libcurl from the declared
    // length, and both give the same message.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      throw HttpError(
          "response body exceeds " + std::to_string(options_.max_response_bytes) + " bytes",
          body_stage, static_cast<int>(status));
    }
    throw HttpError(curl_easy_strerror(rc), body_stage, static_cast<int>(status));
  }
  // After a streamed transfer the body is empty, as its parts have already gone to on_piece.
  return HttpResponse{static_cast<int>(status), std::move(sink.body)};
}

}  // namespace ferrovane::desktop::auth::client
