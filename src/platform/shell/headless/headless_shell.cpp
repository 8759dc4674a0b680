#include "platform/shell/headless/headless_shell.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>

#include "platform/logging/logger.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/message.hpp"
#include "platform/threads/handover.hpp"

namespace ferrovane::platform::shell {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr const char* kTargetHeadlessShell = "platform::shell::headless";

// The most bytes of replies in pieces a connection holds unsent: a command
// making a long reply faster than the page takes it waits for the socket
// beyond this, so a list of 100,000 products holds a few pieces in memory
// instead of the whole reply (its pieces are 1 MiB).
constexpr std::size_t kMostUnsentPieceBytes = std::size_t{4} << 20;

// True on the bridge's I/O thread, which must never wait for its own writes.
thread_local bool t_bridge_io_thread = false;

}  // namespace

namespace headless_io {

// Counts one call as unanswered for as long as its reply's answer function
// lives (it goes with the answer, or with the reply dropped unanswered).
class UnansweredCall {
 public:
  explicit UnansweredCall(std::shared_ptr<std::atomic<std::size_t>> count)
      : count_(std::move(count)) {
    count_->fetch_add(1, std::memory_order_relaxed);
  }
  UnansweredCall(const UnansweredCall& other) : UnansweredCall(other.count_) {}
  UnansweredCall& operator=(const UnansweredCall&) = delete;
  ~UnansweredCall() { count_->fetch_sub(1, std::memory_order_release); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

// How the I/O thread waits for the answer of the call it gave last, by that
// command's recent answer times (platform/threads/handover.hpp): blocked in
// the reactor until `doze_until` (a timer of the reactor ends the doze),
// then looking until `look_until`. Touched on the I/O thread only.
struct AnswerWait {
  threads::WaitClock::time_point doze_until{};
  threads::WaitClock::time_point look_until{};
};

// The I/O thread's loop until the context stops. A quick command answers
// within tens of microseconds, about what waking a thread blocked in the
// reactor costs on a busy machine: after each handler, while a call is
// unanswered and its doze is over, the thread runs what is ready without
// blocking and looks again (yielding) until the call's look ends, at least
// kLookBeforeSleep, before it blocks.
void run_io(net::io_context& ioc, const std::atomic<std::size_t>& unanswered,
            const AnswerWait& wait) {
  while (ioc.run_one() > 0) {
    while (unanswered.load(std::memory_order_acquire) > 0) {
      const auto now = threads::WaitClock::now();
      if (now < wait.doze_until) break;
      const auto until = std::max(now + threads::kLookBeforeSleep, wait.look_until);
      if (!threads::look_until(until, [&] { return ioc.poll() > 0 || ioc.stopped(); })) break;
      if (ioc.stopped()) return;
    }
  }
}

}  // namespace headless_io

namespace {
constexpr std::string_view kBridgePath = "/__ferrovane/bridge.js";
constexpr std::string_view kClipboardPath = "/__ferrovane/clipboard";

// "file://" and the path with every byte but the unreserved ones and "/"
// percent-encoded, as file managers write it.
std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
  return out;
}
constexpr std::string_view kSocketPath = "/remote_ui_ws";

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Value of one parameter of a query string ("a=1&b=2"), without decoding:
// the values we read are plain hexadecimal and labels.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    auto part =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    auto eq = part.find('=');
    if (part.substr(0, eq) == name)
      return std::string(eq == std::string_view::npos ? "" : part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return std::nullopt;
}

std::string without_param(std::string_view query, std::string_view name) {
  std::string out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    auto part =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!part.empty() && part.substr(0, part.find('=')) != name) {
      if (!out.empty()) out += '&';
      out += part;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

// The path a redirect may name: always one on this host. A scheme and
// authority ("http://elsewhere/x", "https:elsewhere") are dropped, and a run
// of leading slashes or backslashes, which a browser reads as the start of
// another host's address ("//elsewhere/"), becomes one slash.
std::string redirect_path_on_this_host(std::string_view path) {
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  auto colon = path.find(':');
  if (colon != std::string_view::npos && colon < path.find_first_of("/\\")) {
    path.remove_prefix(colon + 1);
    if (path.size() >= 2 && is_slash(path[0]) && is_slash(path[1])) {
      auto slash = path.find_first_of("/\\", 2);
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
    }
  }
  while (!path.empty() && is_slash(path.front())) path.remove_prefix(1);
  return "/" + std::string(path);
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  std::size_t start = 0;
  while (start < header.size()) {
    auto semi = header.find(';', start);
    auto part = header.substr(
        start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name)
      return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return std::nullopt;
}

std::string inject_bridge(std::string html) {
  static const std::string kTag = "<script src=\"" + std::string(kBridgePath) + "\"></script>";
  auto head = html.find("<head");
  if (head != std::string::npos) {
    auto close = html.find('>', head);
    if (close != std::string::npos) return html.insert(close + 1, kTag);
  }
  return kTag + html;
}

bool valid_window_label(std::string_view label) {
  if (label == "main" || label == "splashscreen") return true;
  constexpr std::string_view kRender = "pdf-render-";
  if (label.substr(0, kRender.size()) != kRender || label.size() != kRender.size() + 32)
    return false;
  return std::all_of(label.begin() + static_cast<long>(kRender.size()), label.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// ---------------------------------------------------------------------------

class WsSession;
class HttpSession;

// Open connections, counted from accept to close (the socket's whole life).
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::atomic<std::size_t>& open) : open_(&open) { ++*open_; }
  ~ConnectionSlot() {
    if (open_ != nullptr) --*open_;
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::atomic<std::size_t>* open_;
};

struct HeadlessShell::Server {
  HeadlessShell& shell;
  // Before the I/O context: handlers it destroys release connections.
  BridgeLimits limits;
  std::atomic<std::size_t> open_connections{0};
  std::size_t unproven_count = 0;
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  // Calls given to the shell and not yet answered. While any is, the I/O
  // thread looks for its answer briefly before it blocks (run_io). Shared
  // with the replies, which may outlive the server.
  std::shared_ptr<std::atomic<std::size_t>> unanswered =
      std::make_shared<std::atomic<std::size_t>>(0);
  headless_io::AnswerWait answer_wait;
  net::steady_timer doze_timer{ioc};
  assets::AssetServer assets;
  std::string bridge_js = bridge_script(BridgeTransport::websocket);
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::string cookie;  // per port: cookies are not told apart by port
  std::mutex sessions_mutex;
  std::set<std::shared_ptr<WsSession>> sessions;
  // Oldest first, the connections that have not yet presented the token
  // (touched on the I/O thread only; unproven_count counts the live ones).
  std::deque<std::weak_ptr<HttpSession>> unproven;
  net::steady_timer accept_pause{ioc};
  bool accept_paused_logged = false;

  Server(HeadlessShell& s, const AppContext& context, BridgeLimits l)
      : shell(s), limits(l), assets(*context.assets, context.config.csp) {}

  void accept();
  void on_accepted(tcp::socket socket);
  // Closes the oldest connection still without the token.
  void drop_oldest_unproven();
  // Checks Host, Origin and token; returns a refusal, or nothing when allowed.
  std::optional<http::response<http::string_body>> refuse(
      const http::request<http::string_body>& req, bool websocket_upgrade) const;
  http::response<http::string_body> respond(const http::request<http::string_body>& req);
  void broadcast(const std::string& text);
};

namespace {

http::response<http::string_body> text_response(const http::request<http::string_body>& req,
                                                http::status status, std::string body) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

}  // namespace

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, HeadlessShell::Server& server, std::string label,
            std::shared_ptr<ConnectionSlot> slot)
      : ws_(std::move(socket)), server_(server), label_(std::move(label)), slot_(std::move(slot)) {}

  void start(http::request<http::string_body> req) {
    // The longest message a command may take; read_call_message refuses one
    // past the ordinary length unless its command reads its arguments as text
    // or carries a document with a limit of its own.
    ws_.read_message_max(kMaxTextArgsMessageBytes);
    // A message goes out as one frame (a reply in pieces: one frame a
    // piece), not cut into frames of 4 KiB: a list of a megabyte was about
    // 250 writes to the socket, each through the loopback's whole send path.
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto self = shared_from_this();
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(self->server_.sessions_mutex);
        self->server_.sessions.insert(self);
      }
      self->read();
    });
  }

  void send(std::string text) { post(Outgoing{{}, std::move(text)}); }

  void close() {
    auto self = shared_from_this();
    net::post(ws_.get_executor(), [self] { beast::get_lowest_layer(self->ws_).close(); });
  }

  // The connection ended: a command waiting to send a piece goes on and drops it.
  void release_piece_makers() {
    {
      std::lock_guard lock(unsent_mutex_);
      ended_ = true;
    }
    unsent_room_.notify_all();
  }

 private:
  void read() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
      if (ec) {
        // A frame the socket refuses (too long, not UTF-8, not a text) ends
        // the connection; the page's pending calls fail with the close.
        if (ec != websocket::error::closed && ec != net::error::eof &&
            ec != net::error::operation_aborted && ec != net::error::connection_reset) {
          logging::warn(kTargetHeadlessShell, "bridge connection refused a message and closed",
                        {{"error", ec.message()}});
        }
        self->release_piece_makers();
        std::lock_guard lock(self->server_.sessions_mutex);
        self->server_.sessions.erase(self);
        return;
      }
      if (!self->ws_.got_text()) {
        logging::warn(kTargetHeadlessShell,
                      "bridge connection refused a binary message and closed");
        self->release_piece_makers();
        self->close();
        std::lock_guard lock(self->server_.sessions_mutex);
        self->server_.sessions.erase(self);
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->on_message(text);
      self->read();
    });
  }

  void on_message(std::string_view text) {
    auto read = read_call_message(
        text, [this](std::string_view cmd) { return server_.shell.reads_text_args(cmd); },
        [this](std::string_view cmd) { return server_.shell.message_limit(cmd); });
    if (auto* refused = std::get_if<RefusedMessage>(&read)) {
      logging::warn(kTargetHeadlessShell, "refused a bridge message",
                    {{"reason", refused->reason}});
      if (refused->id) answer(*refused->id, false, refusal_answer(*refused));
      return;
    }
    auto& message = std::get<CallMessage>(read);
    std::weak_ptr<WsSession> weak = shared_from_this();
    // The reply message of a long answer is sent in frames as its pieces
    // come; the pieces and the answer come from the one task in order.
    auto stream = std::make_shared<std::uint64_t>(0);
    const auto since = threads::WaitClock::now();
    wait_for_answer(message.cmd, since);
    Reply reply(
        [weak, id = message.id, stream, counted = headless_io::UnansweredCall(server_.unanswered),
         cmd = message.cmd, since](bool ok, std::string value) {
          threads::answer_times().add(cmd, threads::WaitClock::now() - since);
          if (auto s = weak.lock()) s->answer(id, ok, std::move(value), *stream);
        },
        [weak, id = message.id, stream](std::string piece) {
          if (auto s = weak.lock()) s->piece(id, std::move(piece), *stream);
        });
    server_.shell.invoke(Invocation{label_, std::move(message.cmd), std::move(message.args),
                                    std::move(message.args_text)},
                         std::move(reply));
  }

  // The I/O thread's wait for the call just given: its doze ends by a timer
  // of the reactor (the latest call's wait stands for every open one).
  void wait_for_answer(std::string_view cmd, threads::WaitClock::time_point since) {
    const threads::WaitPlan plan = threads::answer_times().plan(cmd);
    auto& wait = server_.answer_wait;
    wait.look_until = since + plan.look_end;
    if (plan.doze.count() > 0) {
      wait.doze_until = since + plan.doze;
      server_.doze_timer.expires_at(wait.doze_until);
      server_.doze_timer.async_wait([](const boost::system::error_code&) {});
    } else {
      wait.doze_until = {};
    }
  }

  static std::string reply_head(const nlohmann::json& id, bool ok) {
    return "{\"type\":\"reply\",\"id\":" + id_text(id) + ",\"ok\":" + (ok ? "true" : "false") +
           ",\"value\":";
  }

  // The envelope's head and its closing brace travel beside the value in the
  // one write: a reply of megabytes is never copied to be framed.
  void answer(const nlohmann::json& id, bool ok, std::string value, std::uint64_t stream = 0) {
    if (stream == 0) {
      post(Outgoing{reply_head(id, ok), std::move(value), true, 0, true});
    } else if (ok) {
      post(Outgoing{{}, std::move(value), true, stream, true});
    } else {
      // The message already begun cannot be turned into a rejection: the
      // connection ends, so the page's call fails instead of reading a part.
      logging::warn(kTargetHeadlessShell,
                    "a reply sent in pieces failed before its end; closing the connection");
      close();
    }
  }

  // Called on the command's thread, which waits here while the connection
  // holds too much unsent (never on the I/O thread, which does the sending).
  // Once the connection has ended, the rest of the reply is dropped.
  void piece(const nlohmann::json& id, std::string text, std::uint64_t& stream) {
    const std::size_t bytes = text.size();
    {
      std::unique_lock lock(unsent_mutex_);
      if (!t_bridge_io_thread) {
        unsent_room_.wait(lock,
                          [&] { return ended_ || unsent_piece_bytes_ < kMostUnsentPieceBytes; });
      }
      if (ended_) return;
      unsent_piece_bytes_ += bytes;
    }
    std::string head;
    if (stream == 0) {
      stream = next_stream_.fetch_add(1) + 1;
      head = reply_head(id, true);
    }
    post(Outgoing{std::move(head), std::move(text), false, stream, false, bytes});
  }

  // A frame of pieces left the queue (written, or the connection failed).
  void piece_sent(std::size_t bytes) {
    if (bytes == 0) return;
    {
      std::lock_guard lock(unsent_mutex_);
      unsent_piece_bytes_ -= bytes;
    }
    unsent_room_.notify_all();
  }

  // A whole message (stream 0), or one frame of a message sent in pieces:
  // `stream` names its call and `fin` marks its last frame. The frame's text
  // is `head`, `text` and, with `close`, the envelope's closing brace.
  struct Outgoing {
    std::string head;
    std::string text;
    bool close = false;
    std::uint64_t stream = 0;
    bool fin = true;
    std::size_t piece_bytes = 0;  // counted in unsent_piece_bytes_ until written
  };

  void post(Outgoing out) {
    auto self = shared_from_this();
    net::post(ws_.get_executor(),
              [self, out = std::move(out)]() mutable { self->enqueue(std::move(out)); });
  }

  // No other message may come between the frames of one message, so while
  // one is open everything else waits, in order, until its last frame.
  void enqueue(Outgoing out) {
    if (open_ != 0 && out.stream == open_) {
      push(std::move(out));
    } else {
      held_.push_back(std::move(out));
    }
    while (open_ == 0 && !held_.empty()) {
      Outgoing next = std::move(held_.front());
      held_.pop_front();
      const std::uint64_t stream = next.stream;
      push(std::move(next));
      // The frames of the message just opened that were waiting go next.
      for (auto it = held_.begin(); it != held_.end() && open_ == stream;) {
        if (it->stream == stream) {
          push(std::move(*it));
          it = held_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  void push(Outgoing out) {
    open_ = out.fin ? 0 : out.stream;
    queue_.push_back(std::move(out));
    if (queue_.size() == 1) write();
  }

  void write() {
    auto self = shared_from_this();
    ws_.text(true);
    auto done = [self](beast::error_code ec, std::size_t) {
      if (ec) {
        self->release_piece_makers();
        return;
      }
      self->piece_sent(self->queue_.front().piece_bytes);
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    };
    static constexpr char kClose = '}';
    const Outgoing& front = queue_.front();
    const std::array<net::const_buffer, 3> buffers{net::buffer(front.head), net::buffer(front.text),
                                                   net::buffer(&kClose, front.close ? 1 : 0)};
    if (front.stream == 0) {
      ws_.async_write(buffers, std::move(done));
    } else {
      ws_.async_write_some(front.fin, buffers, std::move(done));
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  HeadlessShell::Server& server_;
  std::string label_;
  std::shared_ptr<ConnectionSlot> slot_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  std::deque<Outgoing> held_;
  std::uint64_t open_ = 0;  // the call whose message is between its frames; 0: none
  std::atomic<std::uint64_t> next_stream_{0};
  std::mutex unsent_mutex_;
  std::condition_variable unsent_room_;
  std::size_t unsent_piece_bytes_ = 0;  // pieces posted and not yet written
  bool ended_ = false;                  // the connection failed or closed
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, HeadlessShell::Server& server)
      : stream_(std::move(socket)),
        server_(server),
        slot_(std::make_shared<ConnectionSlot>(server.open_connections)),
        deadline_(std::chrono::steady_clock::now() + server.limits.unproven_deadline) {
    ++server_.unproven_count;
  }
  ~HttpSession() { prove(); }

  // The connection has presented the token: it leaves the unproven ones.
  void prove() {
    if (unproven_) {
      unproven_ = false;
      --server_.unproven_count;
    }
  }
  bool unproven() const { return unproven_; }
  // Ends a connection that has not presented the token in time for others.
  void drop() {
    prove();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  void read() {
    req_ = {};
    // Until the token is shown, the connection's whole life is short.
    if (unproven_) {
      stream_.expires_at(deadline_);
    } else {
      stream_.expires_after(std::chrono::seconds(30));
    }
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, req_, [self](beast::error_code ec, std::size_t) {
      if (ec) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      self->handle();
    });
  }

 private:
  void handle() {
    if (websocket::is_upgrade(req_)) {
      if (auto refusal = server_.refuse(req_, true)) return write(std::move(*refusal));
      prove();
      std::string_view target(req_.target().data(), req_.target().size());
      auto q = target.find('?');
      if (target.substr(0, q) != kSocketPath)
        return write(text_response(req_, http::status::not_found, "not found"));
      std::string label = "main";
      if (q != std::string_view::npos) {
        if (auto w = query_param(target.substr(q + 1), "window"); w && valid_window_label(*w))
          label = *w;
      }
      stream_.expires_never();
      auto ws = std::make_shared<WsSession>(stream_.release_socket(), server_, label, slot_);
      ws->start(std::move(req_));
      return;
    }
    http::response<http::string_body> res;
    try {
      if (unproven_ && !server_.refuse(req_, false)) prove();
      res = server_.respond(req_);
    } catch (const std::exception& e) {
      logging::error(kTargetHeadlessShell, "bridge request failed", {{"error", e.what()}});
      res = text_response(req_, http::status::internal_server_error, "internal error");
    }
    write(std::move(res));
  }

  void write(http::response<http::string_body> res) {
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    auto self = shared_from_this();
    http::async_write(stream_, *sp, [self, sp](beast::error_code ec, std::size_t) {
      if (ec || sp->need_eof()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  HeadlessShell::Server& server_;
  std::shared_ptr<ConnectionSlot> slot_;
  std::chrono::steady_clock::time_point deadline_;
  bool unproven_ = true;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
};

void HeadlessShell::Server::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (!ec) {
      accept_paused_logged = false;
      on_accepted(std::move(socket));
      return accept();
    }
    // Out of descriptors (or another failure of the listener): the waiting
    // connection stays queued, so accepting again at once would spin. Free
    // an unproven connection and try again a little later.
    if (!accept_paused_logged) {
      logging::warn(kTargetHeadlessShell, "bridge cannot accept connections; pausing",
                    {{"error", ec.message()}});
      accept_paused_logged = true;
    }
    drop_oldest_unproven();
    accept_pause.expires_after(limits.accept_pause);
    accept_pause.async_wait([this](beast::error_code wait_ec) {
      if (wait_ec != net::error::operation_aborted) accept();
    });
  });
}

void HeadlessShell::Server::on_accepted(tcp::socket socket) {
  if (open_connections.load() >= limits.max_connections) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  while (!unproven.empty()) {
    auto front = unproven.front().lock();
    if (front && front->unproven()) break;
    unproven.pop_front();
  }
  while (unproven_count >= limits.max_unproven && !unproven.empty()) drop_oldest_unproven();
  // Replies are written in one piece and answered at once: without TCP_NODELAY a reply of a
  // few kilobytes waits on Nagle's algorithm for the peer's delayed acknowledgement (about 40 ms
  // on loopback), which dwarfs the command itself.
  beast::error_code nodelay_ec;
  socket.set_option(tcp::no_delay(true), nodelay_ec);
  auto session = std::make_shared<HttpSession>(std::move(socket), *this);
  unproven.push_back(session);
  session->read();
}

void HeadlessShell::Server::drop_oldest_unproven() {
  while (!unproven.empty()) {
    auto session = unproven.front().lock();
    unproven.pop_front();
    if (session && session->unproven()) {
      session->drop();
      return;
    }
  }
}

std::optional<http::response<http::string_body>> HeadlessShell::Server::refuse(
    const http::request<http::string_body>& req, bool websocket_upgrade) const {
  auto host_it = req.find(http::field::host);
  if (host_it == req.end() ||
      std::string_view(host_it->value().data(), host_it->value().size()) != host) {
    return text_response(req, http::status::forbidden, "forbidden host");
  }
  auto origin_it = req.find(http::field::origin);
  if (origin_it != req.end()) {
    if (std::string_view(origin_it->value().data(), origin_it->value().size()) != origin) {
      return text_response(req, http::status::forbidden, "forbidden origin");
    }
  } else if (websocket_upgrade) {
    return text_response(req, http::status::forbidden, "forbidden origin");
  }
  std::string_view target(req.target().data(), req.target().size());
  auto q = target.find('?');
  std::optional<std::string> presented;
  if (q != std::string_view::npos) presented = query_param(target.substr(q + 1), "token");
  if (!presented) {
    auto cookie_it = req.find(http::field::cookie);
    if (cookie_it != req.end()) {
      presented = cookie_value(
          std::string_view(cookie_it->value().data(), cookie_it->value().size()), cookie);
    }
  }
  if (!presented || !same_secret(*presented, shell.token())) {
    return text_response(req, http::status::unauthorized, "missing or wrong token");
  }
  return std::nullopt;
}

http::response<http::string_body> HeadlessShell::Server::respond(
    const http::request<http::string_body>& req) {
  if (auto refusal = refuse(req, false)) return std::move(*refusal);
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    return text_response(req, http::status::method_not_allowed, "method not allowed");
  }
  std::string_view target(req.target().data(), req.target().size());
  auto q = target.find('?');
  std::string path(target.substr(0, q));
  if (q != std::string_view::npos && query_param(target.substr(q + 1), "token")) {
    // Trade the token in the address for a cookie, so that the page's own
    // requests carry it and the address bar no longer shows it.
    auto rest = without_param(target.substr(q + 1), "token");
    auto res = text_response(req, http::status::see_other, "");
    auto here = redirect_path_on_this_host(path);
    res.set(http::field::location, rest.empty() ? here : here + "?" + rest);
    res.set(http::field::set_cookie,
            cookie + "=" + shell.token() + "; Path=/; HttpOnly; SameSite=Strict");
    return res;
  }
  http::response<http::string_body> res{http::status::ok, req.version()};
  res.keep_alive(req.keep_alive());
  res.set(http::field::cache_control, "no-store");
  if (path == kBridgePath) {
    res.set(http::field::content_type, "text/javascript; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = bridge_js;
  } else if (path == kClipboardPath) {
    const auto held = shell.recording_clipboard().held();
    auto value = [](const std::optional<std::string>& v) {
      return v ? nlohmann::json(*v) : nlohmann::json();
    };
    res.set(http::field::content_type, "application/json");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = nlohmann::json{{"text", value(held.text)},
                                {"uriList", value(held.uri_list)},
                                {"gnomeCopiedFiles", value(held.gnome_copied_files)}}
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    auto asset = assets.serve(path);
    res.result(static_cast<unsigned>(asset.status));
    res.set(http::field::content_type, asset.content_type);
    for (const auto& [k, v] : asset.headers) res.set(k, v);
    bool page = asset.content_type.rfind("text/html", 0) == 0 && asset.status == 200;
    res.body() = page ? inject_bridge(std::move(asset.body)) : std::move(asset.body);
  }
  res.prepare_payload();
  if (req.method() == http::verb::head) res.body().clear();
  return res;
}

void HeadlessShell::Server::broadcast(const std::string& text) {
  std::vector<std::shared_ptr<WsSession>> targets;
  {
    std::lock_guard lock(sessions_mutex);
    targets.assign(sessions.begin(), sessions.end());
  }
  for (auto& s : targets) s->send(text);
}

// ---------------------------------------------------------------------------

void ScriptedDialogs::message(const MessageDialogOptions& options, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(options.message);
  }
  done();
}

void ScriptedDialogs::confirm(const MessageDialogOptions& options, std::function<void(bool)> done) {
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(options.message);
    if (!confirms_.empty()) {
      ok = confirms_.front();
      confirms_.pop_front();
    }
  }
  done(ok);
}

void ScriptedDialogs::answer_next_confirm(bool ok) {
  std::lock_guard lock(mutex_);
  confirms_.push_back(ok);
}

void ScriptedDialogs::pick_file(const FileDialogOptions&,
                                std::function<void(std::optional<std::filesystem::path>)> done) {
  std::optional<std::filesystem::path> answer;
  {
    std::lock_guard lock(mutex_);
    if (!picks_.empty()) {
      answer = picks_.front();
      picks_.pop_front();
    }
  }
  done(answer);
}

void ScriptedDialogs::answer_next_pick(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(mutex_);
  picks_.push_back(std::move(path));
}

std::vector<std::string> ScriptedDialogs::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool RecordingOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  for (const auto& prefix : refused_links_)
    if (url.rfind(prefix, 0) == 0) return false;
  opened_.push_back(url);
  return true;
}

bool RecordingOpener::has_handler(const std::string& scheme) {
  std::lock_guard lock(mutex_);
  return std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

bool RecordingOpener::launch(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::lock_guard lock(mutex_);
  if (std::find(refused_programs_.begin(), refused_programs_.end(), argv[0]) !=
      refused_programs_.end())
    return false;
  std::string words = "launch";
  for (const auto& a : argv) words += " " + a;
  opened_.push_back(words);
  return true;
}

void RecordingOpener::refuse_link_prefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  refused_links_.push_back(std::move(prefix));
}
void RecordingOpener::handle_scheme(std::string scheme) {
  std::lock_guard lock(mutex_);
  schemes_.push_back(std::move(scheme));
}
void RecordingOpener::refuse_program(std::string program) {
  std::lock_guard lock(mutex_);
  refused_programs_.push_back(std::move(program));
}

bool RecordingOpener::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path.string());
  return true;
}

bool RecordingOpener::show_item(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back("show " + path.string());
  return true;
}

bool RecordingClipboard::set_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  held_ = Held{text, std::nullopt, std::nullopt};
  return true;
}

bool RecordingClipboard::set_file(const std::filesystem::path& path) {
  const std::string uri = file_uri(path);
  std::lock_guard lock(mutex_);
  held_ = Held{uri, uri + "\r\n", "copy\n" + uri};
  return true;
}

RecordingClipboard::Held RecordingClipboard::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

// ---------------------------------------------------------------------------

HeadlessShell::HeadlessShell(const AppContext& context, std::shared_ptr<Dispatcher> dispatcher,
                             Options options)
    : context_(context),
      router_(*this, context, std::move(dispatcher)),
      token_(options.token.empty() ? random_token() : options.token),
      requested_port_(options.port),
      limits_(options.limits),
      display_(std::move(options.display)) {
  for (const auto& w : context.config.windows) {
    windows_.emplace(w.label, WindowState{w.visible, false, w.visible, false});
  }
}

void HeadlessShell::release_piece_makers() {
  if (!server_) return;
  std::vector<std::shared_ptr<WsSession>> open;
  {
    std::lock_guard lock(server_->sessions_mutex);
    open.assign(server_->sessions.begin(), server_->sessions.end());
  }
  for (auto& session : open) session->release_piece_makers();
}

HeadlessShell::~HeadlessShell() {
  if (server_) {
    // No command may stay waiting to send a piece once the I/O has stopped.
    release_piece_makers();
    server_->ioc.stop();
    if (server_->thread.joinable()) server_->thread.join();
  }
}

void HeadlessShell::start() {
  if (server_) return;
  auto server = std::make_unique<Server>(*this, context_, limits_);
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), requested_port_);
  server->acceptor.open(endpoint.protocol());
  server->acceptor.set_option(net::socket_base::reuse_address(true));
  server->acceptor.bind(endpoint);
  server->acceptor.listen();
  port_ = server->acceptor.local_endpoint().port();
  server->host = "127.0.0.1:" + std::to_string(port_);
  server->origin = "http://" + server->host;
  server->cookie = "fv_bridge_token_" + std::to_string(port_);
  server->accept();
  server->thread = std::thread([s = server.get()] {
    // The last catch of the I/O thread: a fault in one handler is logged and
    // the loop goes on serving the others.
    t_bridge_io_thread = true;
    for (;;) {
      try {
        headless_io::run_io(s->ioc, *s->unanswered, s->answer_wait);
        return;
      } catch (const std::exception& e) {
        logging::error(kTargetHeadlessShell, "bridge I/O handler failed", {{"error", e.what()}});
      } catch (...) {
        logging::error(kTargetHeadlessShell, "bridge I/O handler failed",
                       {{"error", "unknown error"}});
      }
    }
  });
  server_ = std::move(server);
}

std::string HeadlessShell::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool HeadlessShell::has_window(std::string_view label) const {
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.find(label) != windows_.end()) return true;
  }
  if (!display_) return false;
  std::string l(label);
  auto* self = const_cast<HeadlessShell*>(this);
  return !self->on_display([self, l]() -> std::optional<std::string> {
    if (self->display_->has_render_window(l)) return std::nullopt;
    return std::string("no such window");
  });
}

bool HeadlessShell::close_window(std::string_view label) {
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end()) {
      windows_.erase(it);
      return true;
    }
  }
  if (!display_) return false;
  std::string l(label);
  return !on_display([this, l]() -> std::optional<std::string> {
    if (display_->close_render_window(l)) return std::nullopt;
    return std::string("no such window");
  });
}

std::optional<std::string> HeadlessShell::on_display(
    std::function<std::optional<std::string>()> fn) {
  if (std::this_thread::get_id() == main_thread_.load()) return fn();
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  display_->post([fn = std::move(fn), promise] { promise->set_value(fn()); });
  promise.reset();  // a task the display drops unrun breaks the promise
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::string("the event loop has ended");
  }
}

std::optional<std::string> HeadlessShell::open_render_window(RenderWindowOptions options) {
  if (!display_) return std::string(kNeedsDisplayText);
  auto shared = std::make_shared<RenderWindowOptions>(std::move(options));
  return on_display([this, shared] { return display_->open_render_window(std::move(*shared)); });
}

std::optional<std::string> HeadlessShell::print_to_pdf(std::string_view label,
                                                       const PdfPageOptions& page,
                                                       std::function<void(PdfOutcome)> done) {
  if (!display_) return std::string(kNeedsDisplayText);
  std::string l(label);
  auto shared = std::make_shared<std::function<void(PdfOutcome)>>(std::move(done));
  return on_display(
      [this, l, page, shared] { return display_->print_to_pdf(l, page, std::move(*shared)); });
}

std::optional<std::string> HeadlessShell::evaluate_in_render_window(
    std::string_view label, std::string script, std::function<void(ScriptOutcome)> done) {
  if (!display_) return std::string(kNeedsDisplayText);
  std::string l(label);
  auto shared = std::make_shared<std::function<void(ScriptOutcome)>>(std::move(done));
  auto source = std::make_shared<std::string>(std::move(script));
  return on_display([this, l, source, shared] {
    return display_->evaluate_in_render_window(l, std::move(*source), std::move(*shared));
  });
}

bool HeadlessShell::show_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.visible = true;
  return true;
}

bool HeadlessShell::unminimize_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.minimized = false;
  return true;
}

bool HeadlessShell::focus_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  for (auto& [l, w] : windows_) w.focused = false;
  it->second.focused = true;
  return true;
}

void HeadlessShell::minimize_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) {
    it->second.minimized = true;
    it->second.focused = false;
  }
}

bool HeadlessShell::is_fullscreen(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.fullscreen;
}

bool HeadlessShell::set_fullscreen(std::string_view label, bool on) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  it->second.fullscreen = on;
  return true;
}

std::optional<WindowState> HeadlessShell::window_state(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

void HeadlessShell::emit(std::string_view event, const nlohmann::json& payload) {
  {
    std::lock_guard lock(events_mutex_);
    if (emitted_.size() == kKeptEvents) emitted_.pop_front();
    emitted_.emplace_back(std::string(event), payload);
  }
  if (event == "app-init-error") {
    // Without a display there is no splash window to show a failed start on:
    // the terminal that started us is where the user looks.
    std::cerr << "Ferrovane failed to start: "
              << (payload.is_string() ? payload.get<std::string>() : payload.dump()) << std::endl;
  }
  if (server_) {
    nlohmann::json message = {{"type", "event"}, {"event", event}, {"payload", payload}};
    server_->broadcast(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

std::vector<std::pair<std::string, nlohmann::json>> HeadlessShell::emitted() const {
  std::lock_guard lock(events_mutex_);
  return {emitted_.begin(), emitted_.end()};
}

void HeadlessShell::run_on_main_thread(std::function<void()> task) {
  if (display_) {
    display_->post(std::move(task));
    return;
  }
  {
    std::lock_guard lock(main_mutex_);
    main_tasks_.push_back(std::move(task));
  }
  main_wake_.notify_one();
}

int HeadlessShell::run(std::function<void(Shell&)> setup) {
  start();
  main_thread_ = std::this_thread::get_id();
  if (setup) setup(*this);
  if (display_) {
    display_->run();
    release_piece_makers();
    std::lock_guard lock(main_mutex_);
    return exit_status_;
  }
  std::unique_lock lock(main_mutex_);
  for (;;) {
    main_wake_.wait(lock, [this] { return quitting_ || !main_tasks_.empty(); });
    while (!main_tasks_.empty()) {
      auto task = std::move(main_tasks_.front());
      main_tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    if (quitting_) {
      // The runtime is joined next: a command held by a page that stopped
      // reading its reply must not hold the exit.
      const int status = exit_status_;
      lock.unlock();
      release_piece_makers();
      return status;
    }
  }
}

void HeadlessShell::quit(int status) {
  // Without a display, run() returns as soon as it sees quitting_, and the
  // shell may then be destroyed: the wake is sent under the lock, and nothing
  // of the shell is touched after it. With one, run() returns only once the
  // display has stopped.
  std::shared_ptr<Display> display;
  {
    std::lock_guard lock(main_mutex_);
    quitting_ = true;
    exit_status_ = status;
    display = display_;
    main_wake_.notify_all();
  }
  if (display) display->stop();
}

}  // namespace ferrovane::platform::shell
