/*
 * Decides at start-up whether this process becomes the listening instance or passes its arguments
 * to one already running. acquire() first tries to connect; if that succeeds it sends one JSON
 * object, waits for an acknowledgement and returns null. Otherwise it binds the socket itself and
 * returns a guard whose thread runs listen_loop(). That loop serves one connection at a time and
 * passes each message to the callback. The destructor wakes the loop through an eventfd and joins
 * the thread before it closes the descriptors.
 */
#include "platform/shell/single_instance.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/env/env.hpp"
#include "platform/logging/logger.hpp"

namespace ferrovane::platform::shell {
namespace {

constexpr const char* kTargetSingleInstance = "platform::shell::single_instance";
constexpr std::size_t kMaxMessage = 64 * 1024;

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too, hence >= and the + 1 in the copy: with Linux's 108-byte
  // sun_path, a path of 107 bytes passes and one of 108 throws.
  if (path.native().size() >= sizeof(addr.sun_path))
    throw std::runtime_error("instance socket path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

void ensure_private_folder(const std::filesystem::path& dir) {
  // Creates only the last folder of the path, so its parent must exist. A folder already there is
  // accepted here and judged by the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place is refused. Any group
  // or other permission bit fails as well: 0750 & 0077 leaves 0050, while 0700 leaves 0.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0) {
    throw std::runtime_error("instance folder " + dir.string() +
                             " is not a private folder of this user");
  }
}

// Connects to a running instance; -1 when none listens.
int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto addr = address_of(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end the
    // process. The caller is not told of a failed send.
    auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::filesystem::path SingleInstance::default_socket_path(const std::string& name) {
  if (auto runtime = env::get_utf8("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    return std::filesystem::path(*runtime) / name / "instance.sock";
  }
  return std::filesystem::path("/tmp") / (name + "-" + std::to_string(::getuid())) /
         "instance.sock";
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& socket_path,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd,
                                                        Callback on_second_start) {
  ensure_private_folder(socket_path.parent_path());
  nlohmann::json message = {{"args", args}, {"cwd", cwd}};
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw on such an argument.
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (int fd = connect_to(socket_path); fd >= 0) {
      // The half-close after this marks the end of the message for the reader, and leaves the
      // other direction open for the acknowledgement.
      send_all(fd, text);
      ::shutdown(fd, SHUT_WR);
      char ack;
      // Wait until the running instance has read the message.
      while (::recv(fd, &ack, 1, 0) < 0 && errno == EINTR) {
      }
      ::close(fd);
      return nullptr;
    }
    // Nobody listens: a socket file left behind by a crashed run is stale.
    ::unlink(socket_path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    auto addr = address_of(socket_path);
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listen_fd, 8) == 0) {
      int stop_fd = ::eventfd(0, EFD_CLOEXEC);
      return std::unique_ptr<SingleInstance>(
          new SingleInstance(socket_path, listen_fd, stop_fd, std::move(on_second_start)));
    }
    // Saved before close(), which may overwrite errno.
    int err = errno;
    ::close(listen_fd);
    if (err != EADDRINUSE) throw std::runtime_error(std::string("bind: ") + std::strerror(err));
    // Another start won the race; hand it our message on the next round.
  }
  throw std::runtime_error("cannot reach or become the running instance");
}

SingleInstance::SingleInstance(std::filesystem::path path, int listen_fd, int stop_fd,
                               Callback callback)
    : path_(std::move(path)),
      listen_fd_(listen_fd),
      stop_fd_(stop_fd),
      callback_(std::move(callback)) {
  // Started in the body, once every member the loop reads is initialised.
  thread_ = std::thread([this] { listen_loop(); });
}

SingleInstance::~SingleInstance() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  // Also waits for a callback still running.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
  ::unlink(path_.c_str());
}

void SingleInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listening socket, so a stop wins over connections still waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
      logging::warn(kTargetSingleInstance, "ignored a connection from another user");
      ::close(fd);
      continue;
    }
    // The two seconds limit each recv, not the whole message. On a timeout the loop below ends and
    // whatever has arrived is parsed.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string data;
    char buf[4096];
    for (;;) {
      auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // Tested after the append, so data holds at most 65536 + 4096 = 69632 bytes.
      if (data.size() > kMaxMessage) break;
    }
    send_all(fd, "k");
    ::close(fd);
    // Without exceptions, bad JSON yields a discarded value that is not an object; the callback
    // then still runs, with no arguments and an empty folder.
    auto message = nlohmann::json::parse(data, nullptr, false);
    std::vector<std::string> args;
    std::string cwd;
    if (message.is_object()) {
      if (message.contains("args") && message["args"].is_array()) {
        for (const auto& a : message["args"]) {
          if (a.is_string()) args.push_back(a.get<std::string>());
        }
      }
      if (message.contains("cwd") && message["cwd"].is_string())
        cwd = message["cwd"].get<std::string>();
    }
    // Runs on the listener thread, after the acknowledgement went out: the later start does not
    // wait for it, but the next connection does.
    if (callback_) callback_(std::move(args), std::move(cwd));
  }
}

}  // namespace ferrovane::platform::shell
