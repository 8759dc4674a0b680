#include "support/cloud_standin.hpp"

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
namespace {

// A stand-in started from a saved state reads it all before it listens: the
// state of a workspace with 100,000 products (330 MB) takes about 20 s.
constexpr auto kStartTimeout = std::chrono::seconds(90);

}  // namespace

std::string CloudStandin::program_path() {
  return FV_CLOUD_STANDIN_BIN;
}

CloudStandin::CloudStandin(std::vector<std::string> extra_args) {
  std::vector<std::string> args = {program_path(), "--port", "0"};
  bool has_iterations = false;
  // Looks for the option as an argument of its own; the quick default of 1000 is added only when
  // the caller did not pass it.
  for (const auto& a : extra_args) has_iterations = has_iterations || a == "--pbkdf2-iterations";
  if (!has_iterations) {
    args.push_back("--pbkdf2-iterations");
    args.push_back("1000");
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());

  // Everything the child needs is prepared before fork: between fork and
  // exec it must not allocate.
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change from here until exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The stand-in must not outlive a test program that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would ever come. A
    // changed parent pid shows that.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);

  // Read the three start-up lines: the address, the provision code, the control token.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  auto lines = [&] { return std::count(text.begin(), text.end(), '\n'); };
  while (lines() < 3 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Wakes at least every 100 ms, so the deadline is looked at even when the child prints
    // nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const auto n = ::read(out[0], buf, sizeof buf);
    // End of output: the child has gone, for example with status 127 after a failed exec, so there
    // is no point in waiting for the deadline.
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto first_end = text.find('\n');
  const std::string first = text.substr(0, first_end);
  const auto colon = first.rfind(':');
  constexpr std::string_view kCodePrefix = "provision code: ";
  const auto code_at = text.find(kCodePrefix);
  constexpr std::string_view kTokenPrefix = "control token: ";
  const auto token_at = text.find(kTokenPrefix);
  if (lines() < 3 || colon == std::string::npos || code_at == std::string::npos ||
      token_at == std::string::npos) {
    // The destructor does not run for an object whose constructor throws, so the child has to be
    // ended here.
    stop();
    throw std::runtime_error("the cloud stand-in did not start: " + text);
  }
  port_ = std::stoi(first.substr(colon + 1));
  const auto code_end = text.find('\n', code_at);
  provision_code_ =
      text.substr(code_at + kCodePrefix.size(), code_end - code_at - kCodePrefix.size());
  const auto token_end = text.find('\n', token_at);
  control_token_ =
      text.substr(token_at + kTokenPrefix.size(), token_end - token_at - kTokenPrefix.size());
}

CloudStandin::~CloudStandin() {
  stop();
}

std::string CloudStandin::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Gives the child 100 rounds of 50 ms, about 5 s, before SIGKILL. The result is the raw status
// from waitpid, to be read with WIFEXITED and the like, or -1 when there is no child to stop.
int CloudStandin::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

}  // namespace ferrovane::testing
