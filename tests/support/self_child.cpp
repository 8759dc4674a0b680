#include "support/self_child.hpp"

#include <spawn.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

extern char** environ;

namespace ferrovane::testing {

pid_t spawn_self_child(const std::string& test, const std::vector<std::string>& extra_env) {
  std::string self(4096, '\0');
  const auto len = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (len <= 0) throw std::runtime_error("cannot read /proc/self/exe");
  self.resize(static_cast<std::size_t>(len));
  std::string filter = "--gtest_filter=" + test;
  // The child runs the one test it is named, whole: a sharded run's settings
  // would hand it to a shard that need not hold it, and it would run nothing.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("GTEST_SHARD_INDEX=") || entry.starts_with("GTEST_TOTAL_SHARDS=") ||
        entry.starts_with("GTEST_SHARD_STATUS_FILE="))
      continue;
    env.push_back(*e);
  }
  std::vector<std::string> extra = extra_env;
  for (auto& e : extra) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()) != 0)
    throw std::runtime_error("cannot start " + self);
  return child;
}

}  // namespace ferrovane::testing
