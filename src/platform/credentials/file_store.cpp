#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/credentials/credential_store.hpp"

namespace ferrovane::platform::credentials {
namespace {

[[noreturn]] void fail_errno(const std::string& what) {
  const int err = errno;
  throw CredentialStoreFailure(CredentialStoreFailure::Reason::PlatformFailure,
                               fmt::format("{}: {}", what, std::strerror(err)));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

FileCredentialStore::FileCredentialStore(std::filesystem::path folder)
    : folder_(std::move(folder)) {}

void FileCredentialStore::ensure_folder() const {
  std::error_code ec;
  std::filesystem::create_directories(folder_.parent_path(), ec);
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
    fail_errno("cannot create credential folder");
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0) fail_errno("cannot inspect credential folder");
  if (!S_ISDIR(st.st_mode))
    throw CredentialStoreFailure(CredentialStoreFailure::Reason::PlatformFailure,
                                 "credential folder is not a directory: " + folder_.string());
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0)
    fail_errno("cannot restrict credential folder");
}

std::filesystem::path FileCredentialStore::entry_path(std::string_view service,
                                                      std::string_view account) const {
  std::string input(service);
  input.push_back('\0');
  input.append(account);
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr);
  std::string name;
  for (unsigned int i = 0; i < len; ++i) name += fmt::format("{:02x}", digest[i]);
  return folder_ / (name + ".secret");
}

std::optional<std::string> FileCredentialStore::read(std::string_view service,
                                                     std::string_view account) {
  const auto path = entry_path(service, account);
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (f.fd < 0) {
    if (errno == ENOENT) {
      // A missing folder means no entry; an unreadable one is a failure.
      struct stat st {};
      if (::stat(folder_.c_str(), &st) == 0 || errno == ENOENT) return std::nullopt;
      fail_errno("cannot read credential folder");
    }
    fail_errno("cannot read credential");
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("cannot read credential");
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void FileCredentialStore::write(std::string_view service, std::string_view account,
                                std::string_view secret) {
  ensure_folder();
  const auto path = entry_path(service, account);
  std::random_device rd;
  const auto tmp = folder_ / fmt::format(".{}.{:08x}.tmp", path.filename().string(), rd());
  {
    Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (f.fd < 0) fail_errno("cannot write credential");
    std::size_t done = 0;
    while (done < secret.size()) {
      const ssize_t n = ::write(f.fd, secret.data() + done, secret.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::unlink(tmp.c_str());
        errno = err;
        fail_errno("cannot write credential");
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(f.fd) != 0) {
      ::unlink(tmp.c_str());
      fail_errno("cannot write credential");
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    fail_errno("cannot replace credential");
  }
  Fd dir{::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

bool FileCredentialStore::remove(std::string_view service, std::string_view account) {
  const auto path = entry_path(service, account);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  fail_errno("cannot delete credential");
}

}  // namespace ferrovane::platform::credentials
