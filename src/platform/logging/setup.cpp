#include "platform/logging/setup.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/env/env.hpp"
#include "platform/logging/non_blocking_writer.hpp"
#include "platform/logging/rolling_file.hpp"

namespace ferrovane::platform::logging {
namespace {

// The line format of both outputs: UTC time, the level in capitals, target,
// message and fields. "%*" is the level in capitals, five wide ("TRACE",
// "DEBUG", " INFO", " WARN", "ERROR"), which the diagnostics export reads
// back from the files.
constexpr const char* kOutputLinePattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v";

// The "%*" flag of the line pattern.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view text;
    switch (msg.level) {
      case spdlog::level::trace:
        text = "TRACE";
        break;
      case spdlog::level::debug:
        text = "DEBUG";
        break;
      case spdlog::level::info:
        text = " INFO";
        break;
      case spdlog::level::warn:
        text = " WARN";
        break;
      default:
        text = "ERROR";
        break;
    }
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<UpperLevelFlag>();
  }
};

std::unique_ptr<spdlog::formatter> line_formatter(const std::string& pattern = kOutputLinePattern) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<UpperLevelFlag>('*').set_pattern(pattern);
  return formatter;
}

// Formats each event without colour and hands the line to the writer's queue;
// the calling thread never touches the disk.
class QueuedFileSink final : public spdlog::sinks::sink {
 public:
  explicit QueuedFileSink(NonBlockingWriter* writer)
      : writer_(writer), formatter_(line_formatter()) {}

  void log(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    {
      std::lock_guard lock(mutex_);
      formatter_->format(msg, buf);
    }
    writer_->push(msg.time, std::string(buf.data(), buf.size()));
  }
  void flush() override {}
  void set_pattern(const std::string& pattern) override {
    std::lock_guard lock(mutex_);
    formatter_ = line_formatter(pattern);
  }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
  }

 private:
  NonBlockingWriter* writer_;
  std::mutex mutex_;
  std::unique_ptr<spdlog::formatter> formatter_;
};

// Standard output through its own queue and worker: a reader that stops
// reading (a full pipe) holds up only the worker, and lines beyond the queue
// are dropped, never waited for. Levels are coloured on a terminal.
class QueuedStdoutSink final : public spdlog::sinks::sink {
 public:
  QueuedStdoutSink()
      : colour_(::isatty(STDOUT_FILENO) == 1),
        formatter_(line_formatter()),
        writer_(kLogQueueLines, [](auto, const std::string& line) { write_all(line); }) {}

  void log(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    {
      std::lock_guard lock(mutex_);
      formatter_->format(msg, buf);
    }
    std::string line(buf.data(), buf.size());
    if (colour_ && msg.color_range_end > msg.color_range_start &&
        msg.color_range_end <= line.size()) {
      line.insert(msg.color_range_end, "\033[0m");
      line.insert(msg.color_range_start, colour_of(msg.level));
    }
    writer_.push(msg.time, std::move(line));
  }
  void flush() override {}
  void set_pattern(const std::string& pattern) override {
    std::lock_guard lock(mutex_);
    formatter_ = line_formatter(pattern);
  }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
  }

 private:
  static const char* colour_of(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
      case spdlog::level::debug:
        return "\033[36m";
      case spdlog::level::info:
        return "\033[32m";
      case spdlog::level::warn:
        return "\033[33m\033[1m";
      default:
        return "\033[31m\033[1m";
    }
  }
  static void write_all(std::string_view line) {
    while (!line.empty()) {
      const auto n = ::write(STDOUT_FILENO, line.data(), line.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // a closed or broken output: the line is lost
      }
      line.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  bool colour_;
  std::mutex mutex_;
  std::unique_ptr<spdlog::formatter> formatter_;
  NonBlockingWriter writer_;
};

// Only the owner may enter the log folder (and the folder above it, when
// it is ours to make): the lines name people and products.
void make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the file is opened
  for (const auto& f : {folder.parent_path(), folder}) {
    std::filesystem::permissions(f, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
}

// Events written through spdlog's default logger (code that logs with
// `spdlog::warn("module::path: text")`) go through our filter and outputs: the
// text before the first ": " is the target when it looks like a module path.
class ForwardingSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    Level level;
    switch (msg.level) {
      case spdlog::level::trace:
        level = Level::trace;
        break;
      case spdlog::level::debug:
        level = Level::debug;
        break;
      case spdlog::level::info:
        level = Level::info;
        break;
      case spdlog::level::warn:
        level = Level::warn;
        break;
      case spdlog::level::err:
      case spdlog::level::critical:
        level = Level::error;
        break;
      default:
        return;
    }
    std::string_view text(msg.payload.data(), msg.payload.size());
    std::string_view target = "spdlog";
    auto colon = text.find(": ");
    if (colon != std::string_view::npos && colon > 0 &&
        text.substr(0, colon).find(' ') == std::string_view::npos) {
      target = text.substr(0, colon);
      text = text.substr(colon + 2);
    }
    logging::log(level, target, text);
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

// The file writer lives until the process ends: it is deliberately never
// destroyed, so its worker is never stopped or joined.
struct FileOutput {
  RollingFile file;
  std::unique_ptr<NonBlockingWriter> writer;
};
std::once_flag g_file_once;
FileOutput* g_file_output = nullptr;

}  // namespace

std::filesystem::path home_dir() {
  if (auto home = env::get_utf8("HOME")) return *home;
  if (auto profile = env::get_utf8("USERPROFILE")) return *profile;
  return ".";
}

std::filesystem::path log_folder(const std::filesystem::path& home) {
  return home / ".ferrovane" / "logs";
}

LoggingOptions options_from_environment() {
  LoggingOptions options;
  options.filter_variable = env::get_utf8(kFilterVariable);
  options.home = home_dir();
  return options;
}

LoggingHandles setup_logging(const LoggingOptions& options) {
  LoggingHandles handles;
  auto filter =
      LogFilter::for_startup(options.filter_variable ? options.filter_variable->c_str() : nullptr);
  auto logger = std::make_shared<Logger>(std::move(filter));

  if (options.to_stdout) {
    // One standard output writer per process, like the file writer never
    // destroyed: ending the process must not wait on a reader that stopped.
    static auto* stdout_sink =
        new std::shared_ptr<QueuedStdoutSink>(std::make_shared<QueuedStdoutSink>());
    logger->add_sink(*stdout_sink);
  }

  auto folder = log_folder(options.home);
  make_private_folder(folder);

  std::unique_ptr<FileOutput> output(
      new FileOutput{RollingFile(folder, kLogFilePrefix, kMaxLogFiles), nullptr});
  if (output->file.open(std::chrono::system_clock::now())) {
    RollingFile* file = &output->file;
    try {
      if (options.fail_worker_spawn) throw std::system_error(EAGAIN, std::generic_category());
      output->writer = std::make_unique<NonBlockingWriter>(
          kLogQueueLines, [file](auto time, const std::string& line) { file->write(time, line); },
          [file] { file->flush(); });
    } catch (const std::system_error& e) {
      throw StartupFailure(std::string("failed to spawn non-blocking worker thread: ") + e.what());
    }
    bool filled = false;
    std::call_once(g_file_once, [&] {
      g_file_output = output.release();
      filled = true;
    });
    if (filled) {
      logger->add_sink(std::make_shared<QueuedFileSink>(g_file_output->writer.get()));
      handles.file_output = true;
    }
    // When the cell was already filled, the new writer is released here.
  }

  install_global(logger);
  handles.logger = global();
  auto forward = std::make_shared<spdlog::logger>("", std::make_shared<ForwardingSink>());
  forward->set_level(spdlog::level::trace);
  spdlog::set_default_logger(forward);
  return handles;
}

}  // namespace ferrovane::platform::logging
