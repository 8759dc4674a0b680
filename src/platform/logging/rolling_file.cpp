/*
 * Appends log lines to a file chosen by UTC day and size. write() compares the line's day and
 * length with the open file and calls open() when either calls for another; open() prunes old
 * files, then skips parts that are already full. The day, part number and byte count carry over
 * between calls without a lock, so calls on one object must not overlap.
 */
#include "platform/logging/rolling_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "domain/shared/unicode_text.hpp"
#include "platform/env/env.hpp"

namespace ferrovane::platform::logging {
namespace {

// Creation time where the file system records one, else the modification time.
std::int64_t created_ns(const std::filesystem::path& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }
  // Zero sorts before real times, so prune() takes a file it cannot stat as the oldest.
  return 0;
}

}  // namespace

std::optional<std::string> log_file_name(std::string_view name) {
  std::string_view prefix(kLogFilePrefix);
  if (!domain::shared::is_valid_utf8(name)) return std::nullopt;
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> log_file_name(const std::filesystem::directory_entry& entry) {
  return log_file_name(entry.path().filename().native());
}

RollingFile::RollingFile(std::filesystem::path folder, std::string prefix, std::size_t max_files,
                         std::uint64_t max_bytes)
    : folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      max_files_(max_files),
      max_bytes_(max_bytes) {}

RollingFile::~RollingFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string RollingFile::file_name(std::string_view prefix, TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  return std::string(prefix) + "." + date;
}

void RollingFile::prune(const std::string& keep) {
  // A limit of zero turns pruning off.
  if (max_files_ == 0) return;
  struct Candidate {
    std::int64_t created;
    std::filesystem::path path;
  };
  std::vector<Candidate> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
       it.increment(ec)) {
    auto name = it->path().filename().native();
    // The file about to be opened may already exist after a restart; it must be neither deleted
    // nor counted twice.
    if (name == keep || name.rfind(prefix_, 0) != 0) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    files.push_back({created_ns(it->path()), it->path()});
  }
  if (files.size() + 1 <= max_files_) return;
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
    return a.created != b.created ? a.created < b.created : a.path.filename() < b.path.filename();
  });
  // The extra one is the file about to be opened: with a limit of 7 and 8 others, 8 + 1 - 7 = 2
  // are deleted, leaving 6 plus the new one.
  std::size_t excess = files.size() + 1 - max_files_;
  for (std::size_t i = 0; i < excess; ++i) std::filesystem::remove(files[i].path, ec);
}

bool RollingFile::open(TimePoint now) {
  auto day = file_name(prefix_, now);
  // On the same day part_ stays, since write() raises it to ask for the next part.
  if (day != current_day_) part_ = 0;
  for (;;) {
    auto name = part_ == 0 ? day : day + "." + std::to_string(part_);
    prune(name);
    // Only the owner may read the log: it names people and products.
    const int fd =
        ::open((folder_ / name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // The mode given to open applies only to a file it creates, so fchmod also tightens one that
    // already existed.
    if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
      ::close(fd);
      return false;
    }
    // A part already full from an earlier run: on to the next one.
    if (static_cast<std::uint64_t>(st.st_size) >= max_bytes_ && part_ < kMaxPartsPerDay) {
      ::close(fd);
      ++part_;
      continue;
    }
    std::FILE* f = ::fdopen(fd, "a");
    if (f == nullptr) {
      ::close(fd);
      return false;
    }
    // The old file is closed only now, so a failed open leaves it in place.
    if (file_ != nullptr) std::fclose(file_);
    file_ = f;
    current_day_ = day;
    current_name_ = name;
    // Counting from the existing size makes the limit hold across restarts.
    bytes_ = static_cast<std::uint64_t>(st.st_size);
    return true;
  }
}

void RollingFile::write(TimePoint now, std::string_view line) {
  if (file_ == nullptr || file_name(prefix_, now) != current_day_) {
    // With a limit of 100 and 90 bytes written, a 20-byte line starts the next part. An empty file
    // takes even a 150-byte line, which would fit in no part.
    if (!open(now)) return;
  } else if (bytes_ + line.size() > max_bytes_ && bytes_ > 0) {
    // The day's file is full: the next part of the same day takes over.
    if (part_ >= kMaxPartsPerDay) return;
    ++part_;
    if (!open(now)) return;
  }
  std::fwrite(line.data(), 1, line.size(), file_);
  bytes_ += line.size();
}

void RollingFile::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace ferrovane::platform::logging
