// The libcurl transport against a loopback server of the test's own:
// compressed bodies, the size cap, redirects left alone, the base-URL rule,
// and the program's stop ending a transfer.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/auth/client/http.hpp"

namespace {

using namespace ferrovane::desktop::auth::client;

std::string zstd_compress(const std::string& text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  out.resize(n);
  return out;
}

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/zstd", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "zstd");
      res.set_content(zstd_compress(R"({"status":"ok","packed":true})"), "application/json");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    // A few hundred bytes on the wire that unpack to 4 MiB.
    server_.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "zstd");
      res.set_content(zstd_compress(std::string(4u << 20, '{')), "application/json");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/zstd");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Content-Type") + "|" +
                          req.get_header_value("Authorization") + "|" + req.body,
                      "text/plain");
    });
    // What arrived of a request's body and its framing headers.
    server_.Post("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(req.has_header("Content-Type") ? "type=" : "no-type") +
                          req.get_header_value("Content-Type") +
                          "|length=" + req.get_header_value("Content-Length") + "|" + req.body,
                      "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(TransportTest, CompressedBodiesRedirectsAndCaps) {
  CurlOptions options;
  options.max_response_bytes = 1024;
  CurlHttpClient http(options);

  const HttpResponse packed = http.send({"GET", url("/zstd"), {}, std::nullopt});
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.body, R"({"status":"ok","packed":true})");

  const HttpResponse moved = http.send({"GET", url("/moved"), {}, std::nullopt});
  EXPECT_EQ(moved.status, 302);  // not followed

  try {
    http.send({"GET", url("/big"), {}, std::nullopt});
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_TRUE(e.body_stage());
    EXPECT_EQ(std::string(e.what()), "response body exceeds 1024 bytes");
  }

  // The cap counts the unpacked body, so a small compressed answer cannot swell past it.
  try {
    http.send({"GET", url("/bomb"), {}, std::nullopt});
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_EQ(std::string(e.what()), "response body exceeds 1024 bytes");
  }

  const HttpResponse echo = http.send(
      {"POST", url("/echo"), {HttpHeader{"Authorization", "Bearer t", true}}, std::string("{}")});
  EXPECT_EQ(echo.body, "application/json|Bearer t|{}");

  // A bodiless POST carries no Content-Type (libcurl would send a form type);
  // with a body the type is JSON.
  EXPECT_EQ(http.send({"POST", url("/headers"), {}, std::nullopt}).body, "no-type|length=0|");
  EXPECT_EQ(http.send({"POST", url("/headers"), {}, std::string("[1]")}).body,
            "type=application/json|length=3|[1]");

  // A header value with a line break would smuggle a header of its own.
  EXPECT_THROW(http.send({"GET", url("/zstd"), {HttpHeader{"X", "a\r\nY: b"}}, std::nullopt}),
               HttpError);
  // Remote plain http is refused before anything is sent; so is a closed port.
  try {
    http.send({"GET", "http://example.com/v1/health", {}, std::nullopt});
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_FALSE(e.body_stage());
    EXPECT_NE(std::string(e.what()).find("loopback"), std::string::npos);
  }
  server_.stop();
  EXPECT_THROW(http.send({"GET", url("/zstd"), {}, std::nullopt}), HttpError);
}

// A loopback port whose connections the kernel completes and nobody ever
// answers: a server that took the request and went quiet.
class SilentPort {
 public:
  SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    auto* any = reinterpret_cast<sockaddr*>(&addr);
    if (fd_ < 0 || ::bind(fd_, any, length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, any, &length) != 0)
      throw std::runtime_error("no silent port");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_;
  int port_ = 0;
};

// The program's stop ends a transfer that waits on the server (here with
// nothing but a minute's time-out to end it otherwise), plain or streamed;
// a stopped client starts no transfer at all.
TEST_F(TransportTest, TheStopEndsAWaitingTransferAndStartsNoOther) {
  SilentPort silent;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  CurlOptions options;
  options.total_timeout = std::chrono::milliseconds(60'000);
  options.stop = stop;
  CurlHttpClient http(options);
  // Unset, the flag changes nothing.
  EXPECT_EQ(http.send({"GET", url("/zstd"), {}, std::nullopt}).status, 200);

  const auto stopped_text = [&](const HttpRequest& request) {
    stop->store(false);
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop->store(true);
    });
    std::string text;
    try {
      http.send(request);
      text = "answered";
    } catch (const HttpError& e) {
      text = e.what();
    }
    stopper.join();
    return text;
  };
  EXPECT_EQ(stopped_text({"POST", silent.url("/v1/sync/pull"), {}, std::string("{}")}),
            kTransferStoppedText);
  HttpRequest download{"GET", silent.url("/file"), {}, std::nullopt};
  download.on_piece = [](std::string_view) {};
  EXPECT_EQ(stopped_text(download), kTransferStoppedText);

  try {
    http.send({"GET", url("/zstd"), {}, std::nullopt});
    FAIL() << "a stopped client sent a request";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.what(), std::string(kTransferStoppedText));
  }
}

}  // namespace
