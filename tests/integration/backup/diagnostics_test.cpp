// The diagnostics export on a real migrated database: the report's lines, the
// recent log events it keeps (and the secrets it never keeps), and the
// destinations it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/commands/diagnostics/diagnostics.hpp"
#include "installation.hpp"

namespace {

namespace fs = std::filesystem;
namespace dg = ferrovane::desktop::commands::diagnostics;
using ferrovane::testing::Installation;
using ferrovane::testing::TempDir;

// Binary mode keeps the bytes as they are, so a "\r\n" in a log survives being read and written
// back. A file that can't be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A final newline adds no empty last element, so a comparison of these lines can't tell whether
// the text ended with one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(logs); }

  // Replaces a file of the same name; adding lines to a log means passing its old text in again.
  void write_log(const std::string& name, const std::string& text) {
    std::ofstream(logs / name, std::ios::binary) << text;
  }
  std::shared_ptr<const ferrovane::desktop::commands::CommandState> state() {
    return app.command_state();
  }
  // The fixed instant is 2024-05-01T10:00:00.123 UTC, which makes the generated_at line
  // predictable.
  dg::ExportInputs inputs(const fs::path& destination) {
    using namespace std::chrono;
    return {destination, logs, home.path(),
            system_clock::time_point(milliseconds(1'714'557'600'123))};
  }

  Installation app;
  TempDir home;
  TempDir out;
  // Built from home, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path logs = home / ".ferrovane/logs";
};

TEST_F(Diagnostics, ReportHoldsCountsAndRecentEventsButNoSecrets) {
  const std::string key = app.key();
  // This single row carries both an error code and an active recovery, so it alone makes both
  // device counts 1.
  app.local().sql_pool->execute(
      "INSERT INTO device_sync_state (device_id, tenant_id, updated_at, last_sync_error_code, "
      "recovery_active) VALUES ('d1', '0190f5a2-6c1e-7a3b-9c4d-5e6f70819203', "
      "'2024-05-01T00:00:00Z', 'TRANSIENT', 1)");
  // Five days of logs and a stray file; only the last three days are read.
  for (int day = 1; day <= 5; ++day) {
    // Two spaces follow the time here but one in the expected report: an event is put together
    // again from its time, level and target, and the message after the target is dropped.
    write_log("ferrovane.log.2024-05-0" + std::to_string(day),
              "2024-05-0" + std::to_string(day) +
                  "T10:00:00.123456Z  INFO desktop_app_lib::sync::cycle: day " +
                  std::to_string(day) + " passphrase=hunter2hunter2\n");
  }
  // The line itself is well formed, so only the file's name can keep it out of the report.
  write_log("notes.txt", "2024-05-05T10:00:00Z INFO notes: read me\n");
  // The old text is read while the arguments are evaluated, before write_log truncates the same
  // file.
  write_log(
      "ferrovane.log.2024-05-05",
      read_all(logs / "ferrovane.log.2024-05-05") +
          // Secrets in every place the line could hold them.
          "2024-05-05T11:00:00Z ERROR desktop_app_lib::auth: token=eyJhbGciOi.x.y key=" + key +
          "\r\n"
          "2024-05-05T11:00:01Z NOTICE desktop_app_lib::x: skipped level\n"
          "2024-05-05t11:00:02Z INFO desktop_app_lib::x: skipped time\n"
          "2024-05-05T11:00:03Z INFO desktop-app: skipped target\n"
          "918273 INFO desktop_app_lib::setup: a provision code first\n"
          "2024-05-05T11:00:04Z INFO " +
          key + ": a key as the target\n" + "2024-05-05T11:00:05Z WARN x\n");

  const fs::path destination = out / "report.txt";
  std::ofstream(destination) << "old content that must go";
  // Five events: one from each of days 3, 4 and 5, then the auth line without its message and the
  // last line, whose target x has no colon after it.
  ASSERT_EQ(dg::export_report(*state(), inputs(destination)), 5u);

  const std::string report = read_all(destination);
  // The whole report is compared, so an added or reordered line fails here. The version, system
  // and architecture are literals and must follow the build.
  EXPECT_EQ(lines_of(report), (std::vector<std::string>{
                                  "Ferrovane diagnostics",
                                  "generated_at=2024-05-01T10:00:00.123+00:00",
                                  "app_version=0.6.7",
                                  "os=linux",
                                  "arch=x86_64",
                                  "sync_outbox_count=0",
                                  "sync_failed_count=0",
                                  "sync_conflict_count=0",
                                  "sync_error_device_count=1",
                                  "recovery_active_device_count=1",
                                  "recent_log_events=5",
                                  "2024-05-03T10:00:00.123456Z INFO desktop_app_lib::sync::cycle",
                                  "2024-05-04T10:00:00.123456Z INFO desktop_app_lib::sync::cycle",
                                  "2024-05-05T10:00:00.123456Z INFO desktop_app_lib::sync::cycle",
                                  "2024-05-05T11:00:00Z ERROR desktop_app_lib::auth",
                                  "2024-05-05T11:00:05Z WARN x",
                              }));
  EXPECT_EQ(report.back(), '\n');
  for (const std::string& secret : {key, std::string("hunter2"), std::string("eyJhbGciOi"),
                                    std::string("918273"), std::string("old content")})
    EXPECT_EQ(report.find(secret), std::string::npos) << secret;
}

TEST_F(Diagnostics, KeepsTheLastTwoHundredEventsAndReadsOnlyTheTail) {
  // Counting from 1000 keeps every fraction four digits wide. Of the 250 events the oldest 50 fall
  // away, so the first one kept is 1000 + 50 = 1050 of the first day and the last is 1124 of the
  // second.
  std::string first, second;
  for (int i = 0; i < 125; ++i) {
    first += "2024-05-01T00:00:00." + std::to_string(1000 + i) + "Z INFO a::first\n";
    second += "2024-05-02T00:00:00." + std::to_string(1000 + i) + "Z INFO a::second\n";
  }
  write_log("ferrovane.log.2024-05-01", first);
  write_log("ferrovane.log.2024-05-02", second);
  auto events = dg::collect_log_files(logs);
  ASSERT_EQ(events.size(), 200u);
  EXPECT_EQ(events.front(), "2024-05-01T00:00:00.1050Z INFO a::first");
  EXPECT_EQ(events.back(), "2024-05-02T00:00:00.1124Z INFO a::second");

  // A file larger than 64 KiB: only its tail is read.
  std::string big(70'000, 'x');
  // The leading newline ends the run of 70,000 x's, which alone is longer than 65,536 bytes; the
  // event then stands on its own line inside the tail.
  big += "\n2024-05-03T00:00:00Z WARN a::big\n";
  write_log("ferrovane.log.2024-05-03", big);
  events = dg::collect_log_files(logs);
  EXPECT_EQ(events.back(), "2024-05-03T00:00:00Z WARN a::big");

  // A log folder that doesn't exist gives no events instead of an error.
  EXPECT_TRUE(dg::collect_log_files(home / "missing").empty());
}

TEST_F(Diagnostics, RefusesDestinationsOutsideTheUsersFilesOrOverTheDatabase) {
  const std::vector<std::pair<std::string, fs::path>> refused = {
      {"relative", "report.txt"},
      {"missing folder", out / "no-such-folder" / "report.txt"},
      {"the live database", app.database()},
      {"beside the database", app.data_dir() / "report.txt"},
      {"a folder", out.path()},
      {"a system file", "/etc/ferrovane-report.txt"},
      // A link under the home folder to a file that does not exist yet outside it.
      {"a dangling link", home / "dangling-report.txt"},
      // A NUL would cut the path short when it reaches the system.
      {"a NUL", fs::path((home / "report.txt").string() + std::string("\0.x", 3))},
  };
  // The link must exist before the loop runs. Since fs::exists follows links, it reports false for
  // this one, yet opening it for writing would create the target under /etc.
  fs::create_symlink("/etc/ferrovane-dangling-report.txt", home / "dangling-report.txt");
  for (const auto& [name, destination] : refused) {
    SCOPED_TRACE(name);
    // Every refusal must give the same error, whatever its cause. ADD_FAILURE doesn't leave the
    // loop, so the remaining destinations are still tried.
    try {
      dg::export_report(*state(), inputs(destination));
      ADD_FAILURE() << "written";
    } catch (const ferrovane::desktop::error::CommandError& e) {
      EXPECT_EQ(e, dg::diagnostics_export_failed());
    }
  }
  EXPECT_FALSE(fs::exists("/etc/ferrovane-dangling-report.txt"));
  // This is the path that the NUL case would have written had it been cut at the NUL.
  EXPECT_FALSE(fs::exists(home / "report.txt"));
  EXPECT_FALSE(app.dump().empty());  // the database is untouched and readable
  // Through the command: a path that is not a text is refused by the engine.
  const auto answered = app.call("export_diagnostics", {{"destinationPath", 7}});
  EXPECT_FALSE(answered.ok);
}

TEST(DiagnosticsTime, FractionDigitsAsNeeded) {
  using namespace std::chrono;
  // Takes nanoseconds, so the clock's own time_point must be at least that fine for this to
  // compile.
  const auto at = [](std::int64_t ns) { return system_clock::time_point(nanoseconds(ns)); };
  EXPECT_EQ(dg::rfc3339_utc(at(1'714'557'600'000'000'000)), "2024-05-01T10:00:00+00:00");
  // The fraction grows in groups of three digits: 120,000,000 ns is written .120, not .12, while
  // 120,000 ns needs six digits and 1 ns all nine. A whole second has no fraction at all.
  EXPECT_EQ(dg::rfc3339_utc(at(1'714'557'600'120'000'000)), "2024-05-01T10:00:00.120+00:00");
  EXPECT_EQ(dg::rfc3339_utc(at(1'714'557'600'000'120'000)), "2024-05-01T10:00:00.000120+00:00");
  EXPECT_EQ(dg::rfc3339_utc(at(1'714'557'600'000'000'001)), "2024-05-01T10:00:00.000000001+00:00");
}

}  // namespace
