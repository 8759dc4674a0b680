/*
 * Writes a plain text report about the application to a place the user picks: build facts, five
 * database counts and the recent log events cut down to time, level and target. export_diagnostics
 * gathers the surroundings and calls export_report, which has refused_destination check the path
 * first, then builds the whole report in memory and only then writes it. The DestinationCheck
 * filled by that check is the one the writer uses, so the two steps belong together. Refused
 * paths, failed counts and failed writes all reach the caller as the same general error.
 */
#include "desktop/commands/diagnostics/diagnostics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <fstream>

#include "desktop/commands/save_destination.hpp"
#include "desktop/config/app_context_builder.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/state/temporary_files.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/pool.hpp"
#include "platform/logging/logger.hpp"
#include "platform/logging/setup.hpp"

namespace ferrovane::desktop::commands::diagnostics {

namespace fs = std::filesystem;
using error::CommandError;

namespace {

constexpr std::string_view kLogPrefix = "ferrovane.log";

// The counters of report lines 6 to 10, in order.
constexpr std::pair<std::string_view, std::string_view> kCounts[] = {
    {"sync_outbox_count", "SELECT COUNT(*) AS n FROM sync_outbox"},
    {"sync_failed_count", "SELECT COUNT(*) AS n FROM sync_outbox WHERE status = 'failed'"},
    {"sync_conflict_count",
     "SELECT COUNT(*) AS n FROM sync_outbox WHERE status = 'failed' AND last_error_code = "
     "'SYNC_CONFLICT'"},
    {"sync_error_device_count",
     "SELECT COUNT(*) AS n FROM device_sync_state WHERE last_sync_error_code IS NOT NULL"},
    {"recovery_active_device_count",
     "SELECT COUNT(*) AS n FROM device_sync_state WHERE recovery_active = 1"},
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One code point of UTF-8 at `i` (advancing `i`); U+FFFD for a broken sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The high bits of the lead byte give the length. For the bytes C3 A9, C3 shifted right by 5 is
  // 6, so the length is 2; its low five bits give 3, and (3 << 6) | 0x29 makes U+00E9.
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  // Only one byte is passed over for a bad lead, a cut sequence or a bad follower, so a scan
  // always moves on and can pick up again at the next byte.
  if (length == 0 || i + length > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = length == 1   ? lead
                : length == 2 ? (lead & 0x1F)
                : length == 3 ? (lead & 0x0F)
                              : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 0x2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += length;
  return cp;
}

// Goes beyond ASCII so that words set apart by, say, a no-break space (U+00A0) are split as well.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The first `n` words of a line, split at runs of white space.
std::vector<std::string_view> leading_words(std::string_view line, std::size_t n) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::optional<std::size_t> start;
  while (i < line.size() && words.size() < n) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(line, i);
    // Clearing `start` at each space keeps a run of spaces from giving empty words. Broken bytes
    // come back as U+FFFD, which is no space, so they stay inside their word.
    if (is_unicode_space(cp)) {
      if (start) words.push_back(line.substr(*start, at - *start));
      start.reset();
    } else if (!start) {
      start = at;
    }
  }
  // A word that runs to the end of the line has no space after it to close it, so it is added
  // here.
  if (start && words.size() < n) words.push_back(line.substr(*start));
  return words;
}

// Checks the shape only: at most 40 characters from a small set, opening with four digits and a
// hyphen. The word 12345 fails on its fifth character.
bool valid_timestamp(std::string_view w) {
  if (w.empty() || w.size() > 40) return false;
  for (char c : w)
    if (!is_digit(c) && std::string_view("+-.:TZ").find(c) == std::string_view::npos) return false;
  // A date first: a bare number (a code, an amount) never passes for a time.
  return w.size() >= 5 && is_digit(w[0]) && is_digit(w[1]) && is_digit(w[2]) && is_digit(w[3]) &&
         w[4] == '-';
}

bool valid_level(std::string_view w) {
  return w == "TRACE" || w == "DEBUG" || w == "INFO" || w == "WARN" || w == "ERROR";
}

// Lets through only what a module path is made of, so a third word with a brace, an equals sign or
// a quote costs the line its place in the report.
bool valid_target(std::string_view w) {
  if (w.empty() || w.size() > 120) return false;
  if (!is_letter(w[0])) return false;
  std::size_t hex_run = 0;
  for (char c : w) {
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != ':') return false;
    // A long run of hexadecimal digits is a key or a token, never a module path.
    hex_run = is_hex(c) ? hex_run + 1 : 0;
    // Ordinary letters from a to f count towards the run too; any other character sets it back to
    // zero. Fifteen in a row pass, the sixteenth refuses the word.
    if (hex_run >= 16) return false;
  }
  return true;
}

// Whether `inner` is `outer` or lies inside it (both resolved).
bool is_within(const fs::path& inner, const fs::path& outer) {
  // Compares whole components and not text: /mnt/disk2 is not inside /mnt/disk, though its text
  // begins the same way. Equal paths count as inside, which is why refused_destination tests for
  // that apart.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// weakly_canonical follows links in the part of the path that exists and tidies the rest, so a
// name not yet created still resolves.
std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  auto out = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  return out;
}

}  // namespace

// Kept general on purpose of use: every failure of an export shares it, and the reason for a
// refused destination is written to the log only.
CommandError diagnostics_export_failed() {
  return CommandError{"INTERNAL", "Diagnostics export failed. Please try another location."};
}

// Everything after the third word is dropped, so message texts and field values do not reach the
// report. After a timestamp, "INFO desktop::sync: sent 3 rows" leaves the timestamp, INFO and
// desktop::sync. A target made only of colons ends up empty and is refused.
std::optional<std::string> event_of_line(std::string_view line) {
  const auto words = leading_words(line, 3);
  if (words.size() < 3) return std::nullopt;
  std::string_view target = words[2];
  while (!target.empty() && target.back() == ':') target.remove_suffix(1);
  if (!valid_timestamp(words[0]) || !valid_level(words[1]) || !valid_target(target))
    return std::nullopt;
  return fmt::format("{} {} {}", words[0], words[1], target);
}

std::vector<std::string> collect_log_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened gives no events rather than a failed export.
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // 13 is the length of kLogPrefix, so the bare name passes as well as names with a suffix; the
    // two must change together.
    if (name.size() < 13 || name.compare(0, kLogPrefix.size(), kLogPrefix) != 0) continue;
    std::size_t i = 0;
    bool utf8 = true;
    while (i < name.size())
      if (next_code_point(name, i) == 0xFFFD) utf8 = false;
    // Names that are not valid UTF-8 are left out.
    if (utf8) files.push_back(it->path());
  }
  // All paths share one folder, so this sorts by name, and the files kept are the last kMaxFiles
  // in that order.
  std::sort(files.begin(), files.end());
  if (files.size() > kMaxFiles) files.erase(files.begin(), files.end() - kMaxFiles);

  std::deque<std::string> events;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    // Tested before `size` is used, because a failed tellg gives -1, which the cast turns into a
    // huge number.
    if (!in) continue;
    const std::uintmax_t start = size >= kTailBytes ? size - kTailBytes : 0;
    // The tail may begin inside a line. That piece gets no special care: a timestamp that has lost
    // its first digit fails in event_of_line.
    in.seekg(static_cast<std::streamoff>(start));
    std::string text(static_cast<std::size_t>(size - start), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in && !in.eof()) continue;
    // The file may have become shorter since it was measured; only the bytes really read are kept.
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::size_t pos = 0;
    // The test is <= so that the loop also ends cleanly on text closed by a newline: one last
    // empty line is tried and gives no event. Without a closing newline `end` becomes the size and
    // the last line is still read.
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (auto event = event_of_line(line)) {
        // Files are read in name order, so dropping from the front keeps the last kMaxEvents over
        // all files together.
        if (events.size() == kMaxEvents) events.pop_front();
        events.push_back(std::move(*event));
      }
      pos = end + 1;
    }
  }
  return {events.begin(), events.end()};
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto nanos = duration_cast<nanoseconds>(time.time_since_epoch()).count();
  std::int64_t seconds = nanos / 1'000'000'000;
  std::int64_t fraction = nanos % 1'000'000'000;
  // Division rounds towards zero, so times before 1970 need a borrow: -0.25 s gives 0 seconds and
  // -250,000,000 ns, which becomes -1 second and 750,000,000 ns.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string digits;
  // The fraction takes the shortest of no, three, six or nine digits that loses nothing:
  // 500,000,000 ns is written .500 and 1,500 ns is written .000001500.
  if (fraction == 0) {
  } else if (fraction % 1'000'000 == 0) {
    digits = fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0) {
    digits = fmt::format(".{:06}", fraction / 1'000);
  } else {
    digits = fmt::format(".{:09}", fraction);
  }
  return std::string(text) + digits + "+00:00";
}

// Gives the reason for a refusal, or nothing when the path may be written. `checked` is filled in
// either case, and the caller passes it on to the writer.
std::optional<std::string> refused_destination(const CommandState& state,
                                               const fs::path& destination, const fs::path& home,
                                               DestinationCheck& checked) {
  checked = check_save_destination(state, destination);
  switch (checked.verdict) {
    case DestinationVerdict::allowed:
      break;
    case DestinationVerdict::not_a_path:
      return "not an absolute file path";
    case DestinationVerdict::own_file:
      return "one of the application's own files";
    case DestinationVerdict::unresolvable:
      return "cannot be resolved";
  }
  const fs::path& target = checked.resolved;
  std::error_code ec;
  // A link in the last place was followed: a dangling one leads nowhere the
  // report should be created.
  if (fs::is_symlink(fs::symlink_status(destination, ec)) && !checked.exists)
    return "a link to nothing";
  // An existing target may be replaced only if it is a regular file, so a folder, device or pipe
  // is refused.
  if (checked.exists && !S_ISREG(checked.existing.st_mode)) return "not a regular file";
  std::vector<fs::path> roots;
  // An empty or relative home adds no root, as it could not be compared with an absolute target.
  if (!home.empty() && home.is_absolute()) roots.push_back(home);
  roots.push_back(fs::temp_directory_path(ec));
  for (const char* media : {"/media", "/run/media", "/mnt"}) roots.emplace_back(media);
  for (const auto& root : roots) {
    if (root.empty()) continue;
    // The root is resolved like the target, so a root that is itself a link still matches. The
    // target must lie below the root and not be the root itself.
    if (const auto r = resolved(root); r && is_within(target, *r) && target != *r)
      return std::nullopt;
  }
  return "outside the user's folders";
}

std::size_t export_report(const CommandState& state, const ExportInputs& inputs) {
  DestinationCheck checked;
  // Comes before any query or log reading, so a refused path costs no further work; the log entry
  // gives the reason without the path.
  if (auto reason = refused_destination(state, inputs.destination, inputs.home, checked)) {
    logging::write(logging::Level::warn, kLogTarget, "diagnostics destination refused",
                   {{"reason", *reason}});
    throw diagnostics_export_failed();
  }
  std::string report = "Ferrovane diagnostics\n";
  report += "generated_at=" + rfc3339_utc(inputs.now) + "\n";
  report += "app_version=" + config::ContextValues{}.version + "\n";
  report += "os=linux\n";
#if defined(__x86_64__)
  report += "arch=x86_64\n";
#elif defined(__aarch64__)
  report += "arch=aarch64\n";
#else
  report += "arch=unknown\n";
#endif
  // The pool is preferred and the single connection is the fallback; with neither, the pointer is
  // null and the first count fails.
  auto* executor = state.sql_pool ? static_cast<persistence::db::Executor*>(state.sql_pool.get())
                                  : state.db.get();
  for (const auto& [key, sql] : kCounts) {
    std::int64_t n = 0;
    try {
      // Caught just below, so a missing database ends the same way as a failed query: no report is
      // written with counts left out.
      if (executor == nullptr) throw std::runtime_error("database not available");
      n = executor->fetch_one(sql).i64("n");
    } catch (const std::exception&) {
      throw diagnostics_export_failed();
    }
    report += fmt::format("{}={}\n", key, n);
  }
  const auto events = collect_log_files(inputs.log_folder);
  // The number stands before the lines it counts, so a reader of the report knows how many follow.
  report += fmt::format("recent_log_events={}\n", events.size());
  for (const auto& e : events) report += e + "\n";

  // Written into the folder that was checked, as a new file renamed over the
  // name: never into a file of another name that shares its bytes.
  try {
    write_checked_destination(checked, state::temporary_notes_folder(state.database_path),
                              TemporaryForm::part, 0600, [&](const NewFile& file) {
                                std::string_view rest(report);
                                while (!rest.empty()) {
                                  // One write may take only part of the text, so the loop goes on
                                  // with the rest. An interrupted call is tried again, while a
                                  // result of 0 counts as a failure, since repeating it could go
                                  // on for ever.
                                  const auto n = ::write(file.fd, rest.data(), rest.size());
                                  if (n < 0 && errno == EINTR) continue;
                                  if (n <= 0) throw diagnostics_export_failed();
                                  rest.remove_prefix(static_cast<std::size_t>(n));
                                }
                              });
  } catch (const std::system_error&) {
    // Filesystem errors derive from std::system_error, so they are turned into the general error
    // here too.
    throw diagnostics_export_failed();
  }
  logging::write(logging::Level::info, kLogTarget, "diagnostics exported",
                 {{"event_count", std::to_string(events.size())}});
  return events.size();
}

// Home folder, log folder and clock are read here and passed in, so export_report depends on its
// inputs and the state. Only a CommandError becomes a failure answer; other exceptions go on to
// the caller.
Answer export_diagnostics(Engine& /*engine*/, const Call& /*call*/,
                          std::shared_ptr<const CommandState> state, std::string destination_path) {
  constexpr std::string_view kSpan = "export_diagnostics";
  platform::logging::SpanScope span(platform::logging::Level::info, kLogTarget, std::string(kSpan));
  const fs::path home = platform::logging::home_dir();
  try {
    const std::size_t count =
        export_report(*state, ExportInputs{destination_path, platform::logging::log_folder(home),
                                           home, std::chrono::system_clock::now()});
    nlohmann::ordered_json result;
    // Twelve events give {"eventCount":12}.
    result["eventCount"] = count;
    return Answer::success(result.dump());
  } catch (const CommandError& e) {
    logging::Event event;
    event.level = logging::Level::error;
    event.target = std::string(kLogTarget);
    event.fields.push_back({"error", e.display()});
    event.span = std::string(kSpan);
    logging::write(std::move(event));
    return Answer::failure(e);
  }
}

}  // namespace ferrovane::desktop::commands::diagnostics
