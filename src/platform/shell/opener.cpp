#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/shell/shell.hpp"

extern char** environ;

namespace ferrovane::platform::shell {

bool Opener::launch(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // It runs on by itself; a thread of its own reaps it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace ferrovane::platform::shell
