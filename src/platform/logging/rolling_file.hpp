#pragma once
// Daily rolling log files: "<prefix>.<YYYY-MM-DD>" (UTC date) in one folder,
// at most `max_files` of them. When a new day's file is opened, the oldest
// files of the folder whose names begin with the prefix (oldest by creation
// time) are deleted first, so that with the new file no more than `max_files`
// remain. A day's file is also bounded in size: past `max_bytes` the lines
// go to "<prefix>.<YYYY-MM-DD>.1", ".2", ... (at most kMaxPartsPerDay parts;
// after that the day's further lines are dropped). Files are made 0600.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::platform::logging {

inline constexpr const char* kLogFilePrefix = "ferrovane.log";
inline constexpr std::size_t kMaxLogFiles = 7;
inline constexpr std::uint64_t kMaxLogFileBytes = 32u << 20;
inline constexpr unsigned kMaxPartsPerDay = 6;

// The naming rule of the log folder: an entry counts as a log file when its
// name is valid UTF-8 and begins with "ferrovane.log" byte for byte. Returns
// the name when it does.
std::optional<std::string> log_file_name(const std::filesystem::directory_entry& entry);
std::optional<std::string> log_file_name(std::string_view name);

class RollingFile {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  RollingFile(std::filesystem::path folder, std::string prefix, std::size_t max_files,
              std::uint64_t max_bytes = kMaxLogFileBytes);
  ~RollingFile();
  RollingFile(const RollingFile&) = delete;
  RollingFile& operator=(const RollingFile&) = delete;

  // Opens the file of `now`'s day; false when it cannot be opened.
  bool open(TimePoint now);
  // Appends one line (which carries its own line end), rolling over first when
  // `now` is on another day than the open file.
  void write(TimePoint now, std::string_view line);
  void flush();

  static std::string file_name(std::string_view prefix, TimePoint t);

 private:
  void prune(const std::string& keep);

  std::filesystem::path folder_;
  std::string prefix_;
  std::size_t max_files_;
  std::uint64_t max_bytes_;
  std::string current_day_;  // the day's base name
  std::string current_name_;
  unsigned part_ = 0;
  std::uint64_t bytes_ = 0;
  std::FILE* file_ = nullptr;
};

}  // namespace ferrovane::platform::logging
