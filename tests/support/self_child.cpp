#include "support/self_child.hpp"

#include <spawn.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace ferrovane::testing {

pid_t spawn_self_child(const std::string& test, const std::vector<std::string>& extra_env) {
  std::string self(4096, '\0');
  const auto len = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (len <= 0) throw std::runtime_error("cannot read /proc/self/exe");
  self.resize(static_cast<std::size_t>(len));
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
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
