// One running instance per user: a later start hands over its arguments and
// working folder; stale sockets are taken over; an unsafe folder is refused.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/shell/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace {

using ferrovane::platform::shell::SingleInstance;
using ferrovane::testing::TempDir;

TEST(SingleInstance, LaterStartHandsOverArgumentsAndWorkingFolder) {
  TempDir dir;
  auto socket = dir / "run" / "instance.sock";
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> calls;
  // The mutex, the condition variable and the list are declared before the guard, so they outlive
  // it and its callback never finds them gone. The lock taken further down is declared after the
  // guard and is released before the guard ends.
  auto first = SingleInstance::acquire(socket, {"ferrovane"}, "/", [&](auto args, auto cwd) {
    std::lock_guard lock(m);
    calls.emplace_back(std::move(args), std::move(cwd));
    cv.notify_all();
  });
  ASSERT_TRUE(first);
  // An empty result means that the running instance took the call over. This start never becomes
  // the first, so it needs no callback.
  EXPECT_FALSE(SingleInstance::acquire(socket, {"ferrovane", "--open", "x"}, "/home/u", nullptr));
  // A start without arguments is handed over too, which makes the second of the two calls awaited
  // below.
  EXPECT_FALSE(SingleInstance::acquire(socket, {}, "", nullptr));
  std::unique_lock lock(m);
  // The condition is tested before any waiting, so calls that came in earlier are not missed.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() == 2; }));
  EXPECT_EQ(calls[0].first, (std::vector<std::string>{"ferrovane", "--open", "x"}));
  EXPECT_EQ(calls[0].second, "/home/u");
  struct stat st {};
  // The test never made this folder: acquire did, open to its owner alone.
  ASSERT_EQ(::stat((dir / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, StaleSocketFromACrashIsTakenOver) {
  TempDir dir;
  ::mkdir((dir / "run").c_str(), 0700);
  auto socket = dir / "run" / "instance.sock";
  // A socket file nobody listens on, as a crashed run leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  // Binding creates the socket file, and closing the descriptor leaves it in place.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto guard = SingleInstance::acquire(socket, {}, "", nullptr);
  EXPECT_TRUE(guard);
  guard.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));  // removed at the end
}

TEST(SingleInstance, FolderOthersCanEnterIsRefused) {
  // The mode is set a second time because mkdir takes the umask off it: under 022 a folder asked
  // for as 0777 would be 0755.
  TempDir dir;
  ::mkdir((dir / "open").c_str(), 0777);
  ::chmod((dir / "open").c_str(), 0777);
  EXPECT_THROW(SingleInstance::acquire(dir / "open" / "instance.sock", {}, "", nullptr),
               std::runtime_error);
  // Here the socket's parent is a plain file, so there is no folder to use at all.
  std::ofstream(dir / "file") << "x";
  EXPECT_THROW(SingleInstance::acquire(dir / "file" / "instance.sock", {}, "", nullptr),
               std::runtime_error);
}

}  // namespace
