#include "support/whatsapp_standin.hpp"

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ferrovane::testing {

std::string WhatsappStandin::program_path() {
  return FV_WHATSAPP_STANDIN_BIN;
}

WhatsappStandin::WhatsappStandin(std::vector<std::string> extra_args) {
  std::vector<std::string> args = {program_path(), "--port", "0"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // The pointers refer into `args`, which must not change from here until execv; the list ends
  // with a null.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl. If the parent went earlier, the
    // child already has another parent and leaves here.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto lines = [&] { return std::count(text.begin(), text.end(), '\n'); };
  // Each poll waits at most 100 ms, so a silent child is given up at the deadline.
  while (lines() < 2 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const auto n = ::read(out[0], buf, sizeof buf);
    // The parent has closed its write end, so a child that exits ends the stream and the wait
    // stops early.
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string first = text.substr(0, text.find('\n'));
  const auto colon = first.rfind(':');
  constexpr std::string_view kToken = "control token: ";
  const auto token_at = text.find(kToken);
  if (lines() < 2 || colon == std::string::npos || token_at == std::string::npos) {
    // The destructor does not run for a constructor that throws, so the child is ended here.
    stop();
    throw std::runtime_error("the messaging stand-in did not start: " + text);
  }
  // A first line ending in ":4321" gives port 4321.
  port_ = std::stoi(first.substr(colon + 1));
  // The label is 15 characters: found at 30 with the newline at 48, the token is the 3 characters
  // from 45.
  token_ =
      text.substr(token_at + kToken.size(), text.find('\n', token_at) - token_at - kToken.size());
}

WhatsappStandin::~WhatsappStandin() {
  stop();
}

void WhatsappStandin::stop() {
  // Makes a second call harmless, and keeps kill from getting -1, which would signal every process
  // it may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // 100 tries 50 ms apart give the child about 5 seconds before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

nlohmann::json WhatsappStandin::control(const std::string& method, const std::string& path,
                                        const nlohmann::json& body, int* status) const {
  httplib::Client client("127.0.0.1", port_);
  httplib::Headers headers = {{"X-Standin-Control", token_}};
  auto res = method == "GET" ? client.Get(path, headers)
                             : client.Post(path, headers, body.dump(), "application/json");
  if (!res) throw std::runtime_error("the messaging stand-in did not answer " + path);
  if (status != nullptr) *status = res->status;
  // No answer throws, but a refusal is a null value; callers that care read `status`.
  if (res->status != 200) return nullptr;
  return nlohmann::json::parse(res->body);
}

std::vector<std::string> WhatsappStandin::codes() const {
  return control("GET", "/__standin/codes", nullptr)["codes"].get<std::vector<std::string>>();
}
bool WhatsappStandin::scan(const std::string& code, const std::string& phone) const {
  int status = 0;
  control("POST", "/__standin/scan", {{"code", code}, {"phone", phone}}, &status);
  return status == 200;
}
void WhatsappStandin::logout_phone(const std::string& phone) const {
  control("POST", "/__standin/logout", {{"phone", phone}});
}
void WhatsappStandin::register_numbers(const std::vector<std::string>& numbers) const {
  control("POST", "/__standin/numbers", {{"numbers", numbers}});
}
void WhatsappStandin::push_contact(const std::string& phone, const std::string& number,
                                   const std::string& name) const {
  control("POST", "/__standin/contacts", {{"phone", phone}, {"number", number}, {"name", name}});
}
nlohmann::json WhatsappStandin::inbox(const std::string& number) const {
  return control("GET", "/__standin/inbox?number=" + number, nullptr)["messages"];
}
nlohmann::json WhatsappStandin::devices() const {
  return control("GET", "/__standin/devices", nullptr)["devices"];
}
void WhatsappStandin::drop(bool dropped) const {
  control("POST", "/__standin/drop", {{"dropped", dropped}});
}

}  // namespace ferrovane::testing
