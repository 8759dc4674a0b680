// The program's end while it still waits on a server: SIGTERM during a sync
// cycle whose pull the cloud holds, during an update check whose server
// took the connection and never answers, and during the start-up. Either transfer would keep the
// program for its time-out (a minute, half a minute); the stop ends it, the
// program ends with status 0 within the harness's bound, and the database
// is whole with the work committed before the stop.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/state/db/encryption.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support/cloud_standin.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::testing::BridgeClient;
using ferrovane::testing::CloudStandin;
using ferrovane::testing::ProgramRun;
using ferrovane::testing::TempDir;
using json = nlohmann::json;

// A loopback server that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    auto* any = reinterpret_cast<sockaddr*>(&addr);
    if (fd_ < 0 || ::bind(fd_, any, length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, any, &length) != 0)
      throw std::runtime_error("no loopback port for the silent server");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    for (int fd : taken_) ::close(fd);
    ::close(fd_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Takes the next connection (kept open, unanswered); false when none came in time.
  bool take_connection(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    taken_.push_back(fd);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> taken_;
};

json customer_to_keep(const std::string& name) {
  return {{"req",
           {{"name", name},
            {"customerType", "retail"},
            {"contact", json::object()},
            {"invoiceNumbers", json::array()},
            {"creditLimit", "0"}}}};
}

TEST(ProgramEnd, ASyncCycleWaitingOnTheCloudDoesNotHoldTheEnd) {
  TempDir home;
  CloudStandin standin;
  httplib::Client control(standin.host(), standin.port());
  httplib::Headers headers;
  for (const auto& [name, value] : standin.control_headers()) headers.emplace(name, value);
  ProgramRun program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0});
  BridgeClient client(program.port(), program.token());
  ferrovane::testing::provision_and_sign_in(client, standin.provision_code());
  const auto created = client.call("trading_create_customer", customer_to_keep("Kept at the end"));
  ASSERT_TRUE(created["ok"].get<bool>()) << created.dump();

  // Every pull from now on is held by the cloud for a minute. The cycle held
  // may be the one the sign-in started, whose pull can reach the cloud at any
  // moment around here (the trigger then only asks for a cycle after it): a
  // pull held is seen as the fault taken, which no count of requests read or
  // cleared around the fault can miss.
  constexpr int kHeldPulls = 1000;
  const auto held = control.Post(
      "/__standin/faults", headers,
      json{{"path", "/v1/sync/pull"}, {"count", kHeldPulls}, {"delayMs", 60'000}}.dump(),
      "application/json");
  ASSERT_TRUE(held && held->status == 200);
  client.send_call("trigger_sync", json::object());
  bool pulling = false;
  for (int i = 0; i < 600 && !pulling; ++i) {
    const auto faults = control.Get("/__standin/faults", headers);
    ASSERT_TRUE(faults && faults->status == 200);
    const auto rules = json::parse(faults->body)["faults"];
    pulling = !rules.empty() && rules[0].value("remaining", kHeldPulls) < kHeldPulls;
    if (!pulling) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // What the program had said so far, should its cycle never reach the cloud.
  ASSERT_TRUE(pulling) << "no sync cycle reached its pull; the program said:\n" << program.output();

  EXPECT_EQ(program.stop(), 0) << program.output();
  EXPECT_EQ(program.integrity_check(), "ok");
  const auto db = ferrovane::persistence::db::SqliteConnection::open(
      ferrovane::desktop::state::sql_connection_options(program.database_path(),
                                                        program.database_key()));
  EXPECT_EQ(
      db->fetch_one("SELECT COUNT(*) AS n FROM customers WHERE name = 'Kept at the end'").i64("n"),
      1);
}

TEST(ProgramEnd, AnUpdateCheckWaitingOnItsServerDoesNotHoldTheEnd) {
  TempDir home;
  SilentServer updates;
  ProgramRun program(FV_PROGRAM_BIN, home.path(),
                     {"", 0, {"FERROVANE_UPDATER_ENDPOINT=" + updates.url("/latest.json")}});
  BridgeClient client(program.port(), program.token());
  for (int i = 0;; ++i) {
    const auto ready = client.call("await_app_ready");
    if (ready["ok"].get<bool>()) break;
    ASSERT_LT(i, 200) << ready.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  client.send_call("plugin:updater|check", json::object());
  ASSERT_TRUE(updates.take_connection(std::chrono::seconds(30))) << program.output();

  EXPECT_EQ(program.stop(), 0) << program.output();
  EXPECT_EQ(program.integrity_check(), "ok");
}

// The stop comes while the start-up still opens the database: the start-up
// ends, starts no sync loop that would outlive the shell, and the program
// ends with status 0 (it crashed at its exit before).
TEST(ProgramEnd, AStopDuringTheStartUpEndsCleanly) {
  TempDir home;
  CloudStandin standin;
  ProgramRun program(FV_PROGRAM_BIN, home.path(), {standin.base_url(), 0});
  EXPECT_EQ(program.stop(), 0) << program.output();
}

}  // namespace
