// The loopback bridge: who may talk to it, what it serves, and calls and
// events over its WebSocket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/shell/headless/headless_shell.hpp"

namespace ferrovane::platform::assets {
const AssetTable& test_fixture_assets();
}

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace ferrovane::platform::shell;

// Answers calls by command name: echo at once, the two short pieces commands in parts within
// dispatch, "long pieces" from a thread of its own, and anything else with the not-found text.
// between, long_maker and long_pieces_given let a test step into a reply or watch it.
class EchoDispatcher : public Dispatcher {
 public:
  void dispatch(Invocation call, Reply reply) override {
    if (call.command == "echo") {
      nlohmann::json out = {{"window", call.window}, {"args", call.args}};
      reply.resolve(out);
    } else if (call.command == "pieces" || call.command == "pieces then fail") {
      // A long answer in pieces, with whatever `between` does after the first.
      EXPECT_TRUE(reply.takes_pieces());
      reply.send_piece("[1");
      if (between) between();
      reply.send_piece(",2");
      if (call.command == "pieces") {
        // The parts need not be JSON on their own; joined they are: "[1" + ",2" + ",3]" is
        // [1,2,3].
        reply.resolve_text(",3]");
      } else {
        reply.reject(nlohmann::json("failed late"));
      }
    } else if (call.command == "long pieces") {
      // A long answer made on a thread of its own, as a command makes one:
      // kLongPieces pieces of 1 MiB, counted as each is handed over.
      long_maker = std::thread([this, reply] {
        const std::string filler(std::size_t{1} << 20, 'x');
        reply.send_piece("[\"" + filler + "\"");
        // Counted after send_piece returns, so a piece whose sender is still waiting is not
        // included.
        ++long_pieces_given;
        for (int i = 1; i < kLongPieces; ++i) {
          reply.send_piece(",\"" + filler + "\"");
          ++long_pieces_given;
        }
        // The closing text is not a counted piece: one before the loop and 63 in it make
        // kLongPieces.
        reply.resolve_text("]");
      });
    } else {
      reply.reject(nlohmann::json(not_found_text(call.command)));
    }
  }
  ~EchoDispatcher() override {
    // The thread uses this object's counter, so it must end first; destroying a std::thread that
    // is still joinable would also end the program.
    if (long_maker.joinable()) long_maker.join();
  }
  static constexpr int kLongPieces = 64;
  std::function<void()> between;
  std::thread long_maker;
  std::atomic<int> long_pieces_given{0};
};

// Starts a shell of its own for each test, with one hidden window, and prepares the Host and
// Cookie values that a permitted request carries.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    context.config.csp = "default-src 'self'; script-src 'self'";
    context.assets = &ferrovane::platform::assets::test_fixture_assets();
    WindowConfig main;
    main.label = "main";
    main.visible = false;
    context.config.windows = {main};
    // Just main gets this command; the socket test asks for it from another window and expects a
    // refusal.
    context.access.grant("plugin:app|version", Grant{{"main"}});
    shell = std::make_unique<HeadlessShell>(
        context, dispatcher, HeadlessShell::Options{"0123456789abcdef0123456789abcdef", 0});
    shell->start();
    // host and cookie are made after start(), from the port and token the shell reports. The
    // cookie's name carries the port, as browsers share cookies between all ports of a host and
    // two shells would otherwise overwrite each other's.
    host = "127.0.0.1:" + std::to_string(shell->port());
    cookie = "fv_bridge_token_" + std::to_string(shell->port()) + "=" + shell->token();
  }

  // Sends one request over a new connection and blocks until the whole answer is read. Host is not
  // filled in by itself, so a case that leaves it out really goes out without one.
  http::response<http::string_body> request(
      http::verb verb, const std::string& target,
      std::vector<std::pair<std::string, std::string>> headers) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), shell->port()));
    http::request<http::string_body> req{verb, target, 11};
    for (auto& [k, v] : headers) req.set(k, v);
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  }

  AppContext context;
  std::shared_ptr<EchoDispatcher> dispatcher = std::make_shared<EchoDispatcher>();
  std::unique_ptr<HeadlessShell> shell;
  std::string host;
  std::string cookie;
};

struct AccessCase {
  const char* name;
  http::verb verb;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  unsigned status;
};

// A missing or wrong token gives 401, a foreign Host or Origin 403 even with the right cookie.
// localhost is refused as well: Host must be the numeric address and port. The wrong cookie holds
// the right token under another port's name.
TEST_F(BridgeTest, RefusesRequestsWithoutTokenFromOtherHostsAndOrigins) {
  const std::string origin = "http://" + host;
  const std::vector<AccessCase> cases = {
      {"no token", http::verb::get, "/", {{"Host", host}}, 401},
      {"wrong token",
       http::verb::get,
       "/?token=ffffffffffffffffffffffffffffffff",
       {{"Host", host}},
       401},
      {"wrong cookie",
       http::verb::get,
       "/",
       {{"Host", host}, {"Cookie", "fv_bridge_token_1=" + shell->token()}},
       401},
      {"other host", http::verb::get, "/", {{"Host", "evil.example:80"}, {"Cookie", cookie}}, 403},
      {"localhost name",
       http::verb::get,
       "/",
       {{"Host", "localhost:" + std::to_string(shell->port())}, {"Cookie", cookie}},
       403},
      {"no host", http::verb::get, "/", {{"Cookie", cookie}}, 403},
      {"other origin",
       http::verb::get,
       "/",
       {{"Host", host}, {"Cookie", cookie}, {"Origin", "http://evil.example"}},
       403},
      {"token in address",
       http::verb::get,
       "/splash?token=" + shell->token(),
       {{"Host", host}},
       303},
      {"cookie", http::verb::get, "/", {{"Host", host}, {"Cookie", cookie}}, 200},
      {"own origin",
       http::verb::get,
       "/x.js",
       {{"Host", host}, {"Cookie", cookie}, {"Origin", origin}},
       200},
      {"post",
       http::verb::post,
       "/",
       {{"Host", host}, {"Cookie", cookie}, {"Origin", origin}},
       405},
  };
  for (const auto& c : cases) {
    auto res = request(c.verb, c.target, c.headers);
    EXPECT_EQ(res.result_int(), c.status) << c.name;
    // A refusal must not carry the page along; "app page" is text of the index page, as the next
    // test shows.
    if (c.status >= 400) {
      EXPECT_EQ(res.body().find("app page"), std::string::npos) << c.name;
    }
  }
}

TEST_F(BridgeTest, TradesTheTokenForACookieAndServesPagesWithTheBridge) {
  // The token moves from the address into the cookie and is taken out of the query, while lang
  // stays; the address the browser ends at no longer shows it.
  auto redirect =
      request(http::verb::get, "/splash?token=" + shell->token() + "&lang=ur", {{"Host", host}});
  EXPECT_EQ(redirect[http::field::location], "/splash?lang=ur");
  auto set_cookie = std::string(redirect[http::field::set_cookie]);
  EXPECT_NE(set_cookie.find(cookie), std::string::npos);
  // HttpOnly keeps the cookie from page scripts, and SameSite=Strict keeps browsers from sending
  // it with requests that other sites start.
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);

  auto page = request(http::verb::get, "/", {{"Host", host}, {"Cookie", "a=b; " + cookie}});
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_NE(page.body().find("<script src=\"/__ferrovane/bridge.js\"></script>"),
            std::string::npos);
  EXPECT_NE(page.body().find("app page"), std::string::npos);
  EXPECT_NE(std::string(page["Content-Security-Policy"]).find("script-src 'self'"),
            std::string::npos);
  auto bridge =
      request(http::verb::get, "/__ferrovane/bridge.js", {{"Host", host}, {"Cookie", cookie}});
  EXPECT_EQ(bridge.result_int(), 200u);
  EXPECT_NE(bridge.body().find("__FERROVANE__"), std::string::npos);
}

TEST_F(BridgeTest, TheRedirectAfterTheTokenAlwaysNamesAPathOnThisHost) {
  // A browser reads a Location starting with "//" as another host, and takes "\" for "/". So
  // leading slashes of both kinds shrink to one, and a scheme is dropped, together with its host
  // when "//" follows; without "//" the rest becomes the path. Colons and double slashes further
  // on stay, as in /a:b//c.
  struct RedirectCase {
    std::string target;
    std::string location;
  };
  const std::vector<RedirectCase> cases = {
      {"//evil.example/", "/evil.example/"},
      {"///evil.example/x", "/evil.example/x"},
      {"/\\evil.example/", "/evil.example/"},
      {"\\\\evil.example", "/evil.example"},
      {"http://evil.example/x", "/x"},
      {"https://evil.example", "/"},
      {"https:evil.example", "/evil.example"},
      {"/orders/12", "/orders/12"},
      {"/a:b//c", "/a:b//c"},
  };
  for (const auto& c : cases) {
    auto res =
        request(http::verb::get, c.target + "?token=" + shell->token() + "&k=v", {{"Host", host}});
    EXPECT_EQ(res.result_int(), 303u) << c.target;
    EXPECT_EQ(res[http::field::location], c.location + "?k=v") << c.target;
  }
}

TEST_F(BridgeTest, TheClipboardIsReadBackThroughTheTokenProtectedControl) {
  auto read = [&](const std::string& with_cookie) {
    return request(http::verb::get, "/__ferrovane/clipboard",
                   {{"Host", host}, {"Cookie", with_cookie}});
  };
  EXPECT_EQ(read("a=b").result_int(), 401u);
  EXPECT_EQ(
      nlohmann::json::parse(read(cookie).body()),
      (nlohmann::json{{"text", nullptr}, {"uriList", nullptr}, {"gnomeCopiedFiles", nullptr}}));

  ASSERT_TRUE(shell->clipboard().set_file("/tmp/Invoice #12/a b.pdf"));
  // A space becomes %20 and # becomes %23; a bare # would start a fragment and cut the path short
  // after "Invoice ".
  const std::string uri = "file:///tmp/Invoice%20%2312/a%20b.pdf";
  // The list form ends its line with CRLF, as text/uri-list requires; the third form puts the
  // action on a line of its own before the address.
  EXPECT_EQ(nlohmann::json::parse(read(cookie).body()),
            (nlohmann::json{
                {"text", uri}, {"uriList", uri + "\r\n"}, {"gnomeCopiedFiles", "copy\n" + uri}}));
  // Text replaces the file, in every form.
  ASSERT_TRUE(shell->clipboard().set_text("INV-0001"));
  EXPECT_EQ(
      nlohmann::json::parse(read(cookie).body()),
      (nlohmann::json{{"text", "INV-0001"}, {"uriList", nullptr}, {"gnomeCopiedFiles", nullptr}}));
}

TEST_F(BridgeTest, WithoutADisplayRenderWindowsAnswerTheClearError) {
  RenderWindowOptions options;
  options.label = "pdf-render-0123456789abcdef0123456789abcdef";
  options.page = "index.html";
  EXPECT_EQ(shell->open_render_window(options), std::optional<std::string>(kNeedsDisplayText));
  bool called = false;
  EXPECT_EQ(
      shell->print_to_pdf(options.label, PdfPageOptions{}, [&](PdfOutcome) { called = true; }),
      std::optional<std::string>(kNeedsDisplayText));
  // The refusal is given through the return value alone. A caller that waited for the callback
  // would wait for ever, and one that got both would handle the error twice.
  EXPECT_FALSE(called);
  EXPECT_FALSE(shell->has_window(options.label));
  EXPECT_FALSE(shell->close_window(options.label));
}

// Plays a page's end of the bridge WebSocket with blocking calls. The constructor connects and
// does the handshake, and throws beast::system_error when the server refuses the upgrade.
class Socket {
 public:
  Socket(std::uint16_t port, const std::string& host,
         std::vector<std::pair<std::string, std::string>> headers, const std::string& target)
      : ws_(ioc_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    // Must be set before handshake(), which calls it to fill in the upgrade request; Cookie and
    // Origin cannot be added later.
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (auto& [k, v] : headers) req.set(k, v);
    }));
    ws_.handshake(host, target);
    ws_.read_message_max(std::uint64_t{128} << 20);  // the long replies' 64 MiB
  }
  void send(const nlohmann::json& m) { ws_.write(net::buffer(m.dump())); }
  // Waits for one whole message, however many frames it came in; a connection that ends first
  // makes read throw, which a test below relies on.
  nlohmann::json receive() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
  }

 private:
  // ws_ works on ioc_, so ioc_ comes first: it is built before ws_ and destroyed after it.
  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
};

TEST_F(BridgeTest, SocketNeedsTokenAndOrigin) {
  const std::string origin = "http://" + host;
  // Browsers let any page open a WebSocket to this address and send the page's true Origin along,
  // so the cookie alone is not enough.
  EXPECT_THROW(Socket(shell->port(), host, {{"Cookie", cookie}}, "/remote_ui_ws"),
               beast::system_error);
  EXPECT_THROW(Socket(shell->port(), host, {{"Origin", origin}}, "/remote_ui_ws"),
               beast::system_error);
  EXPECT_THROW(Socket(shell->port(), host, {{"Origin", "http://evil.example"}, {"Cookie", cookie}},
                      "/remote_ui_ws"),
               beast::system_error);
  EXPECT_NO_THROW(
      Socket(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}}, "/remote_ui_ws"));
}

TEST_F(BridgeTest, CallsAndEventsTravelOverTheSocket) {
  const std::string origin = "http://" + host;
  Socket main(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}},
              "/remote_ui_ws?window=main");
  Socket render(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}},
                "/remote_ui_ws?window=pdf-render-0123456789abcdef0123456789abcdef");
  Socket claimed(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}},
                 "/remote_ui_ws?window=admin");

  main.send({{"id", 1}, {"cmd", "echo"}, {"args", {{"a", 1}}}});
  auto reply = main.receive();
  EXPECT_EQ(reply, nlohmann::json({{"type", "reply"},
                                   {"id", 1},
                                   {"ok", true},
                                   {"value", {{"window", "main"}, {"args", {{"a", 1}}}}}}));
  main.send({{"id", 2}, {"cmd", "x"}});
  EXPECT_EQ(main.receive()["value"], "Command x not found");
  main.send({{"id", 3}, {"cmd", "plugin:app|version"}});
  EXPECT_TRUE(main.receive()["ok"]);
  render.send({{"id", 4}, {"cmd", "plugin:app|version"}});
  EXPECT_EQ(render.receive()["value"], "Command plugin:app|version not allowed by ACL");
  claimed.send({{"id", 5}, {"cmd", "echo"}});
  EXPECT_EQ(claimed.receive()["value"]["window"], "main");  // unknown labels count as "main"

  // All three sockets have had a call answered by now, so each is surely connected when the event
  // goes out. Their replies are read as well, which makes the event the next message on each.
  shell->emit("app-init-error", "database locked");
  for (Socket* s : {&main, &render, &claimed}) {
    EXPECT_EQ(s->receive(), nlohmann::json({{"type", "event"},
                                            {"event", "app-init-error"},
                                            {"payload", "database locked"}}));
  }
}

// However long the process runs, the shell keeps only its latest events.
TEST_F(BridgeTest, TheEventHistoryKeepsOnlyTheLatestEvents) {
  const std::size_t kept = HeadlessShell::kKeptEvents;
  // Numbers run from 0 to kept + 9, so the ten oldest, 0 to 9, must go: with 100 kept, 10 to 109
  // would remain.
  for (std::size_t i = 0; i < kept + 10; ++i) shell->emit("tick", i);
  const auto events = shell->emitted();
  ASSERT_EQ(events.size(), kept);
  EXPECT_EQ(events.front().second, 10);
  EXPECT_EQ(events.back().second, kept + 9);
}

// A reply sent in pieces arrives as one message, and what is sent to the
// window meanwhile waits until its end; a reply that fails after its first
// pieces ends the connection instead of being read in part.
TEST_F(BridgeTest, AReplyInPiecesIsOneMessageAndNothingComesBetween) {
  const std::string origin = "http://" + host;
  Socket main(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}},
              "/remote_ui_ws?window=main");
  dispatcher->between = [this] { shell->emit("progress", 1); };
  main.send({{"id", 7}, {"cmd", "pieces"}});
  EXPECT_EQ(main.receive(), nlohmann::json({{"type", "reply"},
                                            {"id", 7},
                                            {"ok", true},
                                            {"value", nlohmann::json::array({1, 2, 3})}}));
  EXPECT_EQ(main.receive(),
            nlohmann::json({{"type", "event"}, {"event", "progress"}, {"payload", 1}}));
  main.send({{"id", 8}, {"cmd", "echo"}});
  EXPECT_EQ(main.receive()["id"], 8);

  // Clears the hook, so no event is emitted in this round and receive() can only meet the broken
  // reply.
  dispatcher->between = nullptr;
  main.send({{"id", 9}, {"cmd", "pieces then fail"}});
  EXPECT_THROW(main.receive(), beast::system_error);
}

// A long reply in pieces is made only as fast as the page takes it: while the
// page does not read, its maker waits once a few pieces are unsent, instead
// of the bridge holding the whole reply in memory; the page then reads the
// whole answer. A page that goes away lets a waiting maker end.
TEST_F(BridgeTest, ALongReplyInPiecesWaitsForThePageToTakeIt) {
  const std::string origin = "http://" + host;
  // Waits until the maker has given every piece or gave none for a while;
  // the number given then.
  auto given_once_still = [this] {
    // -1 is no possible count, so the first look always counts as a change and the half second
    // starts there.
    int seen = -1;
    auto last_change = std::chrono::steady_clock::now();
    for (;;) {
      const int now = dispatcher->long_pieces_given.load();
      if (now == EchoDispatcher::kLongPieces) return now;
      if (now != seen) {
        seen = now;
        last_change = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_change > std::chrono::milliseconds(500)) {
        return now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  {
    Socket main(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}},
                "/remote_ui_ws?window=main");
    main.send({{"id", 1}, {"cmd", "long pieces"}});
    // 4 MiB unsent and the loopback's socket buffers: far fewer than the 64 pieces.
    EXPECT_LT(given_once_still(), EchoDispatcher::kLongPieces / 2);
    // Reading starts here and frees room, so the maker goes on from where it waited to the last
    // piece.
    const auto answer = main.receive();
    EXPECT_EQ(answer["id"], 1);
    ASSERT_TRUE(answer["value"].is_array());
    EXPECT_EQ(answer["value"].size(), std::size_t{EchoDispatcher::kLongPieces});
    EXPECT_EQ(answer["value"].back().get_ref<const std::string&>().size(), std::size_t{1} << 20);
  }
  // The thread must be joined before the next call: assigning to a std::thread that is still
  // joinable ends the program. The counter is set to 0 after the join, when no thread adds to it
  // any more.
  dispatcher->long_maker.join();

  dispatcher->long_pieces_given = 0;
  {
    Socket main(shell->port(), host, {{"Origin", origin}, {"Cookie", cookie}},
                "/remote_ui_ws?window=main");
    main.send({{"id", 2}, {"cmd", "long pieces"}});
    EXPECT_LT(given_once_still(), EchoDispatcher::kLongPieces / 2);
  }
  // The page closed without reading: the maker drops the rest and ends.
  dispatcher->long_maker.join();
  // Reaching this line shows that the maker was let go, since join() would block otherwise. All 64
  // are counted because send_piece returns even with the page gone.
  EXPECT_EQ(dispatcher->long_pieces_given.load(), EchoDispatcher::kLongPieces);
}

}  // namespace
