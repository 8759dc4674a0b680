#pragma once
// The running test program started again as a child process that runs one
// test (`--gtest_filter=<test>`), with extra environment entries ("NAME=value")
// beside the parent's: the way a test puts work in a process it can kill.
#include <sys/types.h>

#include <string>
#include <vector>

namespace ferrovane::testing {

// The child's process id; throws std::runtime_error when it cannot start.
pid_t spawn_self_child(const std::string& test, const std::vector<std::string>& extra_env);

}  // namespace ferrovane::testing
