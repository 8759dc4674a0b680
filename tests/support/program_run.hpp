#pragma once
// The real program (ferrovane) without a display, in a scratch home, for the
// life of the object; and a WebSocket client of its loopback bridge that can
// send any frame, well formed or not.
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ferrovane::testing {

class ProgramRun {
 public:
  struct Options {
    std::string cloud_base_url;  // FERROVANE_API_BASE_URL; empty: none
    // Soft and hard descriptor limit of the program (prlimit); 0: inherited.
    unsigned descriptor_limit = 0;
    // More of the program's environment, "NAME=value" each.
    std::vector<std::string> environment = {};
  };

  // Starts `program` with HOME and the XDG folders inside `home` and the file
  // credential store; throws std::runtime_error when no bridge address shows.
  ProgramRun(std::filesystem::path program, std::filesystem::path home, Options options);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  // The program's standard output and error so far.
  std::string output() const;
  // True while the process runs.
  bool alive();
  // SIGTERM, then SIGKILL after ten seconds; the exit status, or 128 + the
  // signal that ended it.
  int stop();

  // The encrypted database of the run and its key (from the file store).
  std::filesystem::path database_path() const;
  std::string database_key() const;
  // "ok", or what PRAGMA integrity_check reported.
  std::string integrity_check() const;

 private:
  std::filesystem::path home_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
  int status_ = -1;
  int port_ = 0;
  std::string token_;
};

class BridgeClient {
 public:
  // Attaches to the bridge as the main window (cookie, Host and Origin of a
  // page of the bridge); throws on a refused handshake.
  BridgeClient(int port, const std::string& token);
  ~BridgeClient();

  // Sends one frame as given (a text frame unless `binary`).
  void send_raw(std::string_view payload, bool binary = false);
  // Sends {"id", "cmd", "args"} with the next id and returns the id.
  long long send_call(const std::string& cmd, const nlohmann::json& args);
  // The reply to `id` ({"ok", "value"}, the value decoded) within the time,
  // events skipped; nothing on time-out or when the connection closed.
  std::optional<nlohmann::json> reply_to(long long id, std::chrono::milliseconds timeout);
  // One call and its reply (throws when none comes within the time).
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object(),
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // From now on replies are read for their envelope only ("id", "ok" and
  // "type"), from the head the bridge writes before the value: the value is
  // neither built nor lexed, so a client timing long replies does not spend
  // its time taking them apart. A reply's value is then null.
  void read_envelopes_only() { envelopes_only_ = true; }
  // Replies seen so far, by id, and how many times each id was answered.
  const std::map<std::string, int>& answer_counts() const { return counts_; }
  bool closed() const { return closed_; }
  // Waits up to `timeout` for every message in flight, counting answers.
  void drain(std::chrono::milliseconds timeout);

 private:
  void start_read();
  bool run_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<nlohmann::json> replies_;
  std::map<std::string, int> counts_;
  bool closed_ = false;
  bool envelopes_only_ = false;
  long long next_id_ = 1;
};

// Provisions a workspace (`slug`, owner "owner@<slug>.test") on the stand-in
// through the bridge and signs in as its owner; throws std::runtime_error with the failing answer.
void provision_and_sign_in(BridgeClient& client, const std::string& provision_code,
                           const std::string& slug = "corner-shop");

}  // namespace ferrovane::testing
