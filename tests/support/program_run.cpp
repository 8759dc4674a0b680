/*
 * Starts the program as a child process with a fresh environment, learns the bridge's port and
 * token from its output, and talks to that bridge over a WebSocket. ProgramRun owns the process:
 * the constructor returns once the address has been printed, and alive() and stop() share the pid
 * and the exit status. BridgeClient is single-threaded; its read handler runs only while run_until
 * drives the io_context, and it queues replies that reply_to later takes out by id. The port and
 * token of a ProgramRun are what a BridgeClient needs, so the program has to be up first.
 */
#include "support/program_run.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "desktop/state/db/encryption.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"

namespace ferrovane::testing {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::ip::tcp;
using json = nlohmann::json;

namespace {

constexpr auto kStartTimeoutProgramRun = std::chrono::seconds(30);

// A file that does not exist reads as an empty string. The start-up loop relies on this, since it
// may look before the child has created the output file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

ProgramRun::ProgramRun(fs::path program, fs::path home, Options options)
    : home_(std::move(home)), output_(home_ / "program-output.txt") {
  fs::create_directories(home_ / "run");
  // A run in the same home again (a restart) must not read the address the
  // previous run left in the output file before this one replaces it.
  fs::remove(output_);
  fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  // The child gets this list alone through execve, so nothing else from the test's own
  // environment, such as DISPLAY, reaches the program.
  std::vector<std::string> env = {
      "HOME=" + home_.string(),
      "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
      "XDG_DATA_HOME=" + (home_ / "data").string(),
      "XDG_CONFIG_HOME=" + (home_ / "config").string(),
      "FERROVANE_CREDENTIAL_STORE=file",
      "FERROVANE_CREDENTIAL_DIR=" + (home_ / "credentials").string(),
      "LANG=C.UTF-8",
      "PATH=/usr/bin:/bin",
  };
  // A run with the clock moved (scripts/run-tests' dated runs preload the clock shifter) moves
  // the program's clock too, so the program, its stand-in and the test agree on the time.
  for (const char* name : {"LD_PRELOAD", "FV_CLOCK_SHIFT"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  if (!options.cloud_base_url.empty())
    env.push_back("FERROVANE_API_BASE_URL=" + options.cloud_base_url);
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  std::string program_text = program.string();
  // argv and envp hold pointers into program_text and env. They are collected once env has stopped
  // growing, because a reallocation would leave them dangling, and before the fork, so that the
  // child has no vectors to build.
  std::vector<char*> argv = {program_text.data(), nullptr};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Taken before the fork for the child to compare with. If the parent dies before prctl takes
  // effect, no death signal follows; the changed parent pid reveals that and the child exits.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (options.descriptor_limit != 0) {
      rlimit limit{options.descriptor_limit, options.descriptor_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    FILE* out = std::fopen(output_.c_str(), "w");
    // The child reports a failed step by its exit code: 125 for the output file, 126 for the
    // descriptor limit, 127 for a lost parent or a failed execve. alive() passes the code on in
    // status_.
    if (out == nullptr) ::_exit(125);
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(out), STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // All 32 hex digits must be there, so a line that is only partly written does not match and is
  // read again 50 ms later.
  const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeoutProgramRun;
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    const std::string text = read_file(output_);
    if (std::regex_search(text, m, address)) {
      port_ = std::stoi(m[1]);
      token_ = m[2];
      return;
    }
    // A program that has already exited ends the wait now instead of after the full 30 seconds.
    if (!alive()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string text = output();
  // The destructor does not run for an object whose constructor throws, so the child has to be
  // ended and reaped here.
  stop();
  throw std::runtime_error("the program printed no bridge address:\n" + text);
}

ProgramRun::~ProgramRun() {
  stop();
}

std::string ProgramRun::output() const {
  return read_file(output_);
}

// Also reaps the child: the first call after its end stores the status and sets pid_ to -1, so no
// later call can signal a process that has been given the same pid. An exit code of 3 is stored as
// 3, an end by SIGTERM (15) as 128 + 15 = 143.
bool ProgramRun::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return false;
}

int ProgramRun::stop() {
  // Makes a repeated stop() harmless: it returns the stored status, as it does for the destructor
  // after an explicit stop.
  if (!alive()) return status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!alive()) return status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // SIGKILL is 9, so a forced end is reported as 137.
  status_ = 128 + SIGKILL;
  return status_;
}

fs::path ProgramRun::database_path() const {
  // Directory order is unspecified, so the answer is definite only while the data folder holds a
  // single .sqlite file. A missing data folder makes the iterator itself throw.
  for (const auto& entry : fs::recursive_directory_iterator(home_ / "data")) {
    if (entry.path().extension() == ".sqlite") return entry.path();
  }
  throw std::runtime_error("the run made no database");
}

std::string ProgramRun::database_key() const {
  // Opens the same folder that the constructor handed to the program in FERROVANE_CREDENTIAL_DIR.
  auto store = std::make_shared<platform::credentials::FileCredentialStore>(home_ / "credentials");
  desktop::state::DatabaseKey key(std::make_shared<platform::credentials::Credentials>(store));
  return key.get();
}

std::string ProgramRun::integrity_check() const {
  auto options = desktop::state::sql_connection_options(database_path(), database_key());
  auto db = persistence::db::SqliteConnection::open(options);
  std::string out;
  for (const auto& row : db->fetch_all("PRAGMA integrity_check")) {
    if (!out.empty()) out += "\n";
    out += row.text("integrity_check");
  }
  return out;
}

// ---------------------------------------------------------------------------

BridgeClient::BridgeClient(int port, const std::string& token) : ws_(ioc_) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  beast::get_lowest_layer(ws_).connect(
      tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  const std::string cookie = "fv_bridge_token_" + std::to_string(port) + "=" + token;
  // The decorator edits the upgrade request, so it must be set before handshake(). It is kept by
  // the stream, hence the captures by value. The cookie name includes the port, as in
  // fv_bridge_token_40123.
  ws_.set_option(websocket::stream_base::decorator([host, cookie](websocket::request_type& req) {
    req.set(boost::beast::http::field::origin, "http://" + host);
    req.set(boost::beast::http::field::cookie, cookie);
  }));
  // 64 << 20 is 67,108,864 bytes (64 MiB). A longer message fails the read, and the handler then
  // marks the connection closed.
  ws_.read_message_max(64u << 20);
  ws_.handshake(host, "/remote_ui_ws?window=main");
  start_read();
}

BridgeClient::~BridgeClient() {
  beast::error_code ignored;
  // Closes the socket without a WebSocket closing handshake. The pending read handler holds
  // `this`, but it can no longer run, as nothing drives ioc_ after this point.
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

// Keeps one read outstanding: the handler deals with a message and then starts the next read.
// After an error it does not, so closed_ stays true for good.
void BridgeClient::start_read() {
  ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
    if (ec) {
      closed_ = true;
      return;
    }
    const std::string_view text(static_cast<const char*>(buffer_.data().data()),
                                buffer_.data().size());
    json message;
    if (envelopes_only_) {
      // The bridge writes a reply's envelope ahead of its value
      // ({"type":"reply","id":..,"ok":..,"value":...}), so the envelope is read
      // from that head alone: lexing a value of megabytes, even to drop it,
      // would add the client's own time to every long reply it times. Any
      // other message is read whole with its values below the top level
      // dropped.
      const auto head = text.substr(0, 256).find(",\"value\":");
      if (text.starts_with("{\"type\":\"reply\",") && head != std::string_view::npos) {
        // The closing brace makes the cut head valid again:
        // {"type":"reply","id":7,"ok":true,"value":[... becomes {"type":"reply","id":7,"ok":true}.
        message = json::parse(std::string(text.substr(0, head)) + "}", nullptr, false);
      } else {
        const json::parser_callback_t envelope = [](int depth, json::parse_event_t event, json&) {
          return depth == 0 || event == json::parse_event_t::key ||
                 (event == json::parse_event_t::value && depth == 1);
        };
        message = json::parse(text, envelope, false);
      }
    } else {
      // With exceptions off, malformed text gives a discarded value, which is not an object and is
      // therefore passed over below.
      message = json::parse(text, nullptr, false);
    }
    // `text` is a view into buffer_, so the buffer may be emptied only after parsing.
    buffer_.consume(buffer_.size());
    if (message.is_object() && message.value("type", "") == "reply") {
      // The key is the id as JSON text, so number 7 counts under 7 and string "7" under "7" with
      // its quotes. A second answer to the same id raises the count to 2, even if the first was
      // already taken.
      ++counts_[message["id"].dump()];
      replies_.push_back(std::move(message));
    }
    start_read();
  });
}

// Runs handlers one at a time until done() holds, the deadline passes or the connection closes.
// done() is asked once more after a close, because the last message may have satisfied it. It may
// have side effects, as reply_to's does.
bool BridgeClient::run_until(std::chrono::steady_clock::time_point deadline,
                             const std::function<bool()>& done) {
  while (!done()) {
    if (closed_) return done();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // An io_context that has run out of work stays stopped, and run_one_for would return at once
    // without this.
    ioc_.restart();
    ioc_.run_one_for(deadline - now);
  }
  return true;
}

void BridgeClient::send_raw(std::string_view payload, bool binary) {
  ws_.binary(binary);
  ws_.write(net::buffer(payload.data(), payload.size()));
  // Binary or text is a setting of the stream, not of one write, so it is put back for the next
  // frame.
  ws_.text(true);
}

long long BridgeClient::send_call(const std::string& cmd, const json& args) {
  const long long id = next_id_++;
  send_raw(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  return id;
}

std::optional<json> BridgeClient::reply_to(long long id, std::chrono::milliseconds timeout) {
  std::optional<json> found;
  // Takes the first queued reply with this id and leaves the others in place, so replies may be
  // collected in a different order from the calls.
  auto take = [&] {
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
      if ((*it)["id"] == id) {
        json value = envelopes_only_ ? json() : (*it)["value"];
        if (value.is_string()) {
          // Results travel as JSON texts of their own in some commands.
          auto inner = json::parse(value.get<std::string>(), nullptr, false);
          // A successful value of "{\"a\":1}" turns into the object, and "42" into the number 42.
          // Text that is not JSON stays a string, and so does the value of a failed reply.
          if (!inner.is_discarded() && (*it)["ok"].get<bool>()) value = inner;
        }
        found = json{{"ok", (*it)["ok"]}, {"value", value}};
        replies_.erase(it);
        return true;
      }
    }
    return false;
  };
  run_until(std::chrono::steady_clock::now() + timeout, take);
  return found;
}

// A reply with "ok" false is returned like any other; the caller has to check it.
json BridgeClient::call(const std::string& cmd, const json& args,
                        std::chrono::milliseconds timeout) {
  const long long id = send_call(cmd, args);
  auto reply = reply_to(id, timeout);
  if (!reply) throw std::runtime_error("no reply to " + cmd);
  return *reply;
}

void BridgeClient::drain(std::chrono::milliseconds timeout) {
  // The condition never holds, so this takes the whole timeout unless the connection closes.
  run_until(std::chrono::steady_clock::now() + timeout, [] { return false; });
}

void provision_and_sign_in(BridgeClient& client, const std::string& provision_code,
                           const std::string& slug) {
  const std::string email = "owner@" + slug + ".test";
  auto expect_ok = [](const json& reply, const char* what) {
    if (!reply["ok"].get<bool>())
      throw std::runtime_error(std::string(what) + " failed: " + reply.dump());
    return reply["value"];
  };
  // The readiness state is registered a moment after the bridge starts.
  for (int i = 0;; ++i) {
    auto ready = client.call("await_app_ready");
    if (ready["ok"].get<bool>()) break;
    // The 201st refusal is thrown by expect_ok, after 200 pauses of 50 ms, or about 10 seconds.
    if (i == 200) expect_ok(ready, "await_app_ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  expect_ok(
      client.call("foundation_provision_tenant", {{"payload",
                                                   {{"provisionCode", provision_code},
                                                    {"idempotencyKey", slug + "-setup"},
                                                    {"companyName", "Corner Shop"},
                                                    {"slug", slug},
                                                    {"currencyCode", "PKR"},
                                                    {"timezone", "Asia/Karachi"},
                                                    {"locale", "en"},
                                                    {"ownerFullName", "Nadia Owner"},
                                                    {"ownerEmail", email},
                                                    {"ownerPasswordPlaintext", "corner-pass-1"}}}}),
      "foundation_provision_tenant");
  auto session = expect_ok(
      client.call(
          "auth_login",
          {{"input", {{"email", email}, {"password", "corner-pass-1"}, {"rememberDevice", true}}}}),
      "auth_login");
  // The command can succeed while the sign-in does not, so the session's own flag is checked too;
  // a missing flag counts as refused.
  if (!session.value("success", false))
    throw std::runtime_error("sign-in refused: " + session.dump());
}

}  // namespace ferrovane::testing
