// Log outputs: the home and log folders, the naming rule of log files, the
// daily rolling files and the lossy non-blocking writer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

#include "platform/logging/log_text.hpp"
#include "platform/logging/non_blocking_writer.hpp"
#include "platform/logging/rolling_file.hpp"
#include "platform/logging/setup.hpp"
#include "support/temp_dir.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace {

namespace lg = ferrovane::platform::logging;
using ferrovane::testing::TempDir;
using namespace std::chrono_literals;

// A name counts when log_file_name returns a value for it. The name is a std::string so that a
// case can carry raw bytes such as 0xFF.
struct NameCase {
  std::string name;
  bool counts;
};

TEST(LogFileNaming, FollowsThePrefixRule) {
  const std::vector<NameCase> cases = {
      {"ferrovane.log", true},                    // exactly the prefix
      {"ferrovane.log.2026-12-16", true},         // a dated daily file
      {"ferrovane.logs-backup", true},            // any continuation counts
      {"ferrovane.lo", false},                    // one character short
      {"Ferrovane.log.2026-12-16", false},        // case matters
      {"old-ferrovane.log", false},               // prefix not at the start
      {std::string("ferrovane.log\xff"), false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(lg::log_file_name(c.name).has_value(), c.counts) << c.name;
}

TEST(LogFileNaming, DailyNameIsPrefixPointUtcDate) {
  using namespace std::chrono;
  // One minute before midnight UTC: in a time zone ahead of UTC the local date is already 6
  // January, so a name built from local time would fail here. Month 1 and day 5 also show that
  // both are padded to two digits.
  auto t = sys_days{year{2026} / 1 / 5} + 23h + 59min;
  EXPECT_EQ(lg::RollingFile::file_name("ferrovane.log", t), "ferrovane.log.2026-01-05");
}

// Clears the named environment variables for one test and puts them back when it goes out of
// scope. The environment belongs to the whole process, so without this a changed HOME would reach
// the tests that run later.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& n : names_) {
      const char* v = std::getenv(n.c_str());
      // The value is copied before the variable is unset, because the pointer from getenv need not
      // stay valid once the environment changes. An empty optional records "was not set", which
      // differs from "set to an empty text".
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(n.c_str());
    }
  }
  ~EnvGuard() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      // A variable that was absent is removed again instead of being set to an empty text;
      // home_dir treats those two states differently.
      if (saved_[i])
        ::setenv(names_[i].c_str(), saved_[i]->c_str(), 1);
      else
        ::unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  // Runs parallel to names_: saved_[i] is the former value of names_[i].
  std::vector<std::optional<std::string>> saved_;
};

TEST(HomeDir, PrefersHomeThenUserProfileThenCurrentFolder) {
  struct Case {
    const char* home;
    const char* profile;
    const char* expected;
  };
  // A null pointer leaves the variable unset. A HOME that is not UTF-8 is passed over in favour of
  // USERPROFILE, but an empty HOME still counts as set and gives an empty path, not "/profile".
  const Case cases[] = {
      {"/home/\xc3\xa9t\xc3\xa9", "/profile", "/home/\xc3\xa9t\xc3\xa9"},
      {nullptr, "/profile", "/profile"},
      {nullptr, nullptr, "."},
      {"/bad\xff", "/profile", "/profile"},
      {"", "/profile", ""},
  };
  EnvGuard guard({"HOME", "USERPROFILE"});
  // Both variables are cleared for each row, otherwise the HOME of the first row would still be
  // there for the second, which expects the profile folder.
  for (const auto& c : cases) {
    ::unsetenv("HOME");
    ::unsetenv("USERPROFILE");
    if (c.home) ::setenv("HOME", c.home, 1);
    if (c.profile) ::setenv("USERPROFILE", c.profile, 1);
    EXPECT_EQ(lg::home_dir(), std::filesystem::path(c.expected));
  }
  EXPECT_EQ(lg::log_folder("/h"), std::filesystem::path("/h/.ferrovane/logs"));
}

TEST(RollingFile, KeepsSevenFilesOnTheEighthDay) {
  using namespace std::chrono;
  TempDir dir;
  // A file of another program that does not begin with the prefix stays.
  std::ofstream(dir / "notes.txt") << "x";
  lg::RollingFile file(dir.path(), "ferrovane.log", 7);
  auto day0 = sys_days{year{2026} / 3 / 1} + 10h;
  // The caller passes the time in, so eight days go by without waiting. The writes cover 1 to 8
  // March; with a limit of 7, the file of 8 March pushes out that of 1 March.
  for (int d = 0; d < 8; ++d) file.write(day0 + days{d}, "line\n");
  file.flush();
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
  EXPECT_EQ(names.count("notes.txt"), 1u);
  // Taken out of the set so that the count of seven covers log files alone.
  names.erase("notes.txt");
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(names.count("ferrovane.log.2026-03-01"), 0u);  // the oldest went
  EXPECT_EQ(names.count("ferrovane.log.2026-03-08"), 1u);
}

TEST(RollingFile, SameDayAppendsToOneFile) {
  using namespace std::chrono;
  TempDir dir;
  lg::RollingFile file(dir.path(), "ferrovane.log", 7);
  auto t = sys_days{year{2026} / 3 / 1} + 1h;
  file.write(t, "a\n");
  file.write(t + 5h, "b\n");
  // The file is read back through a separate stream, so whatever is still buffered has to reach it
  // first.
  file.flush();
  std::ifstream in(dir / "ferrovane.log.2026-03-01");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "a\nb\n");
}

TEST(RollingFile, AFullDayFileGoesOnInNumberedPartsReadableByTheOwnerOnly) {
  using namespace std::chrono;
  TempDir dir;
  // The last argument caps a part at 10 bytes. Each line below has 5 bytes, so two lines fill a
  // part exactly and the third opens the next: no suffix first, then ".1", then ".2".
  lg::RollingFile file(dir.path(), "ferrovane.log", 7, 10);
  auto t = sys_days{year{2026} / 3 / 1} + 1h;
  for (const char* line : {"aaaa\n", "bbbb\n", "cccc\n", "dddd\n", "eeee\n"}) file.write(t, line);
  file.flush();
  auto read = [&](const std::string& name) {
    std::ifstream in(dir / name);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(read("ferrovane.log.2026-03-01"), "aaaa\nbbbb\n");
  EXPECT_EQ(read("ferrovane.log.2026-03-01.1"), "cccc\ndddd\n");
  EXPECT_EQ(read("ferrovane.log.2026-03-01.2"), "eeee\n");
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    // Compared for equality, so one extra permission bit for the group or others fails the test.
    EXPECT_EQ(e.status().permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << e.path();
  }
  // The next run of the same day goes on in the last part that has room.
  lg::RollingFile again(dir.path(), "ferrovane.log", 7, 10);
  // Part ".2" holds 5 of its 10 bytes, so these 5 bytes just fit and no ".3" is begun.
  again.write(t, "ffff\n");
  again.flush();
  EXPECT_EQ(read("ferrovane.log.2026-03-01.2"), "eeee\nffff\n");
}

TEST(LogLines, LongTextsAreCutAtALetterBoundary) {
  EXPECT_EQ(lg::cut_for_log("short"), "short");
  std::string exact(lg::kMaxLoggedText, 'x');
  EXPECT_EQ(lg::cut_for_log(exact), exact);
  // A two-byte letter across the limit is left out whole.
  std::string across(lg::kMaxLoggedText - 1, 'x');
  // The letter takes two bytes and begins at the last byte within the limit. Cutting there would
  // leave half a letter, so both its bytes go along with the four of "tail", which makes the 6 in
  // the marker. The marker comes on top of the kept text and does not count towards the limit.
  across.append("\u00e9tail");
  std::string expected(lg::kMaxLoggedText - 1, 'x');
  expected.append("\u2026 [6 bytes cut]");
  EXPECT_EQ(lg::cut_for_log(across), expected);
}

TEST(NonBlockingWriter, DropsNewLinesWhenFullWithoutWaiting) {
  std::promise<void> release;
  // Holds the worker inside its first line until the promise is set, so that the queue fills up in
  // a controlled way.
  auto gate = release.get_future().share();
  std::vector<std::string> written;
  std::mutex m;
  {
    // The callback uses gate, m and written by reference from the worker thread, so they are
    // declared before the writer and outlive it.
    lg::NonBlockingWriter writer(3, [&](auto, const std::string& line) {
      gate.wait();
      std::lock_guard lock(m);
      written.push_back(line);
    });
    auto now = std::chrono::system_clock::now();
    int accepted = 0;
    // A push that waited for room would hang here, as the gate opens only after the loop. If the
    // worker takes "0" early, "1" to "3" fill the queue and 4 are accepted; if it has taken
    // nothing by the end, "0" to "2" fill it and 3 are accepted.
    for (int i = 0; i < 10; ++i) accepted += writer.push(now, std::to_string(i)) ? 1 : 0;
    // At most one line is in the worker's hands and three in the queue.
    EXPECT_GE(accepted, 3);
    EXPECT_LE(accepted, 4);
    EXPECT_EQ(writer.dropped(), static_cast<std::uint64_t>(10 - accepted));
    // The gate must open before drain, which waits for a worker that is itself waiting at the
    // gate. The vector is then read without the mutex, so the checks rely on drain returning after
    // the accepted lines are handled.
    release.set_value();
    writer.drain();
    EXPECT_EQ(written.size(), static_cast<std::size_t>(accepted));
    EXPECT_EQ(written.front(), "0");  // the oldest lines are kept, the newest dropped
  }
}

TEST(LoggingSetup, WritesToTheDailyFileUnderHome) {
  TempDir home;
  lg::LoggingOptions options;
  options.home = home.path();
  options.to_stdout = false;
  auto handles = lg::setup_logging(options);
  ASSERT_TRUE(handles.file_output);
  handles.logger->log(lg::Level::info, "desktop_app_lib", "Ferrovane desktop app starting");
  handles.logger->log(lg::Level::debug, "desktop_app_lib", "not written");
  auto name = lg::RollingFile::file_name("ferrovane.log", std::chrono::system_clock::now());
  auto path = home / ".ferrovane/logs" / name;
  std::string all;
  // The line reaches the file through another thread, so the whole file is read again every 10 ms,
  // for about two seconds at most.
  for (int i = 0; i < 200 && all.find("starting") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream in(path);
    all.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(all.find("desktop_app_lib: Ferrovane desktop app starting"), std::string::npos) << all;
  EXPECT_EQ(all.find("not written"), std::string::npos);
  EXPECT_EQ(all.find('\x1b'), std::string::npos);  // never colour codes in the file
}

TEST(LoggingSetup, UnwritableFolderMeansStandardOutputOnly) {
  TempDir home;
  // A plain file in place of the folder makes creating ".ferrovane/logs" fail even for root, whom
  // permission bits would not stop.
  std::ofstream(home / ".ferrovane") << "a file where the folder should be";
  lg::LoggingOptions options;
  options.home = home.path();
  options.to_stdout = true;
  auto handles = lg::setup_logging(options);
  EXPECT_FALSE(handles.file_output);
  ASSERT_TRUE(handles.logger);
  handles.logger->log(lg::Level::info, "desktop_app_lib", "still logging");
}

TEST(LoggingSetup, WorkerThatCannotStartIsAStartupFailure) {
  TempDir home;
  lg::LoggingOptions options;
  options.home = home.path();
  options.to_stdout = false;
  options.fail_worker_spawn = true;
  // Unlike an unwritable folder, which setup survives without file output, this failure is thrown.
  // The exception is caught by hand because its text is checked too.
  try {
    lg::setup_logging(options);
    FAIL() << "expected a start-up failure";
  } catch (const lg::StartupFailure& e) {
    EXPECT_NE(std::string(e.what()).find("failed to spawn non-blocking worker thread"),
              std::string::npos);
  }
}

}  // namespace

namespace {

TEST(LoggingSetup, SpdlogDefaultLoggerGoesThroughTheFilter) {
  ferrovane::testing::TempDir home;
  lg::LoggingOptions options;
  options.home = home.path();
  options.to_stdout = false;
  lg::setup_logging(options);
  std::vector<lg::Record> seen;
  // With the variable unset the base level is "info" and the SQL layer passes warnings and above,
  // so of the three calls below the second is dropped.
  auto capture = std::make_shared<lg::Logger>(lg::LogFilter::for_startup(nullptr));
  capture->add_observer([&](const lg::Record& r) { seen.push_back(r); });
  auto previous = lg::replace_global(capture);
  // The text before the first ": " becomes the target and the rest the message. A line without
  // such a prefix gets the target "spdlog".
  spdlog::warn("ferrovane_persistence::db::pool: acquiring a connection took {} ms", 12);
  spdlog::info("ferrovane_persistence::db::pool: below the SQL layer's level");
  spdlog::info("plain text without target");
  // The observer writes into the local vector, so the former logger goes back before the test
  // ends; a later log line would otherwise touch a vector that is gone.
  lg::replace_global(previous);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "ferrovane_persistence::db::pool");
  EXPECT_EQ(seen[0].message, "acquiring a connection took 12 ms");
  EXPECT_EQ(seen[1].target, "spdlog");
}

}  // namespace

namespace {

TEST(LogSpans, NestedSpansPrefixTheLineAndTravelWithTheRecord) {
  auto filter = lg::LogFilter::parse("info,quiet=warn");
  ASSERT_TRUE(filter);
  auto logger = std::make_shared<lg::Logger>(*filter);
  auto text = std::make_shared<std::ostringstream>();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
  // %n prints the logger name, and the expected lines below show that it carries the target of the
  // event.
  sink->set_pattern("%n: %v");
  logger->add_sink(sink);
  std::vector<lg::Record> seen;
  logger->add_observer([&](const lg::Record& r) { seen.push_back(r); });
  auto previous = lg::replace_global(logger);
  {
    // The empty tenant_id is left out of the printed span, which reads {id=p-1}.
    lg::SpanScope command(lg::Level::info, "app::commands", "catalog_get_product",
                          {{"id", "p-1"}, {"tenant_id", ""}});
    {
      lg::SpanScope use_case(lg::Level::info, "app::use_cases", "execute",
                             {{"tenant_id", "t"}, {"user_id", "u"}});
      // Filtered out at INFO: not entered, so the events below are not inside it.
      lg::SpanScope quiet(lg::Level::info, "quiet", "hidden");
      EXPECT_FALSE(quiet.entered());
      lg::info("app::repo", "reading", {{"rows", "3"}});
    }
    // The inner spans have closed by now, so one span is left in the prefix. With an empty message
    // the fields follow the prefix directly.
    lg::error("app::commands", "", {{"error", "[NOT_FOUND]: gone"}});
  }
  lg::info("app::other", "outside");
  lg::replace_global(previous);

  EXPECT_EQ(
      text->str(),
      "app::repo: catalog_get_product{id=p-1}:execute{tenant_id=t user_id=u}: reading rows=3\n"
      "app::commands: catalog_get_product{id=p-1}: error=[NOT_FOUND]: gone\n"
      "app::other: outside\n");
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_EQ(seen[0].spans.size(), 2u);
  // Spans are stored from the outermost to the innermost, and field("span") gives the name of the
  // innermost, or an empty text outside any span.
  EXPECT_EQ(seen[0].spans[1].target, "app::use_cases");
  EXPECT_EQ(seen[0].field("span"), "execute");
  ASSERT_EQ(seen[1].spans.size(), 1u);
  EXPECT_EQ(seen[1].field("span"), "catalog_get_product");
  EXPECT_TRUE(seen[2].spans.empty());
  EXPECT_EQ(seen[2].field("span"), "");
  EXPECT_TRUE(lg::current_spans().empty());
}

// A field holding what the caller sent is whole on DEBUG lines; the lines
// above them show only its type name, in the span and in the event alike.
TEST(LogSpans, ADebugOnlyFieldIsNamedByItsTypeAboveDebug) {
  auto filter = lg::LogFilter::parse("trace");
  ASSERT_TRUE(filter);
  auto logger = std::make_shared<lg::Logger>(*filter);
  auto text = std::make_shared<std::ostringstream>();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
  sink->set_pattern("%l %v");
  logger->add_sink(sink);
  std::vector<lg::Record> seen;
  logger->add_observer([&](const lg::Record& r) { seen.push_back(r); });
  auto previous = lg::replace_global(logger);
  {
    // The third value, true, marks a field as debug-only. How it is shown depends on the level of
    // the event being written, not on that of the span: whole on the debug line, cut to
    // "CreateCustomerRequest" on the error line.
    lg::SpanScope command(lg::Level::info, "app::commands", "trading_create_customer",
                          {{"req", R"(CreateCustomerRequest { name: "Ali" })", true}});
    lg::debug("app::commands", "reading");
    // The value of "sent" is a quoted text with no type name in front, so the error line leaves
    // the field out altogether.
    lg::error("app::commands", "", {{"error", "[VALIDATION]: no"}, {"sent", "\"Ali\"", true}});
  }
  lg::replace_global(previous);
  EXPECT_EQ(text->str(),
            "debug trading_create_customer{req=CreateCustomerRequest { name: \"Ali\" }}: reading\n"
            "error trading_create_customer{req=CreateCustomerRequest}: error=[VALIDATION]: no\n");
  ASSERT_EQ(seen.size(), 2u);
  // The shortening affects the written text alone; the record handed to observers keeps the full
  // value, even for an error event.
  EXPECT_EQ(seen[1].spans[0].field("req"), R"(CreateCustomerRequest { name: "Ali" })");
}

}  // namespace
