/*
 * Opens both files, moves the bytes through one buffer until read reports the end, then closes the
 * target by hand so that an error reported only by the close still reaches the caller.
 */
#include "desktop/commands/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace ferrovane::desktop::commands {

namespace {

std::error_code system_error_of(int code) {
  return {code, std::generic_category()};
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::error_code copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to,
                                CopyInto into) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return system_error_of(errno);
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (into == CopyInto::new_file ? O_EXCL | O_NOFOLLOW : O_TRUNC);
  Fd out{::open(to.c_str(), flags, into == CopyInto::new_file ? 0600 : 0666)};
  if (out.fd < 0) return system_error_of(errno);
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error_of(errno);
    if (got == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      // write may take fewer bytes than asked: with got = 100 and a first put of 60, done becomes
      // 60 and the next call sends the last 40.
      const ssize_t put =
          ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(got) - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return system_error_of(errno);
      done += static_cast<std::size_t>(put);
    }
  }
  // The descriptor leaves `out` before the close, so the destructor sees -1 and does not close the
  // same number again.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return system_error_of(errno);
  return {};
}

}  // namespace ferrovane::desktop::commands
