#pragma once
// One running instance per user. The first start listens on a Unix socket in
// a folder only this user can enter; a later start connects, hands over its
// argument list and working folder, and ends. Only connections from the same
// user (checked by the kernel's peer credentials) are heard.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ferrovane::platform::shell {

class SingleInstance {
 public:
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  // The per-user socket: $XDG_RUNTIME_DIR/<name>/instance.sock, else
  // /tmp/<name>-<uid>/instance.sock.
  static std::filesystem::path default_socket_path(const std::string& name);

  // Returns the guard of the first instance, which calls `on_second_start`
  // (from its listener thread) for every later start; or nothing when another
  // instance already runs, after handing it `args` and `cwd`. Throws
  // std::runtime_error when the socket folder is unsafe or cannot be made.
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& socket_path,
                                                 const std::vector<std::string>& args,
                                                 const std::string& cwd, Callback on_second_start);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(std::filesystem::path path, int listen_fd, int stop_fd, Callback callback);
  void listen_loop();

  std::filesystem::path path_;
  int listen_fd_;
  int stop_fd_;
  Callback callback_;
  std::thread thread_;
};

}  // namespace ferrovane::platform::shell
