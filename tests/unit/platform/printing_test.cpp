// What the front end is told of the spooler's printer and job states, and QR
// code pictures read back by a real scanner (zbarimg) as the bytes given.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/printing/printer_state.hpp"
#include "platform/printing/qr_png.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace pp = ferrovane::platform::printing;

// One row of the table below: what the spooler says and what the front end is to be told.
// Accepting is true unless a row says otherwise, so only the rows of refusing queues write it.
struct StateCase {
  int ipp_state;
  std::vector<std::string> ipp_reasons;
  std::string state;
  std::vector<std::string> reasons;
  bool accepting = true;
};

TEST(PrinterStateMap, IppStatesAndReasonsMapOntoTheFrontEndsStates) {
  // The reasons come out in a fixed order, not in the order they were found: state 4 with
  // offline-report gives offline before printing. The state is a choice among them, so that row is
  // OFFLINE although the printer is at work.
  const StateCase cases[] = {
      {3, {}, "READY", {"none"}},
      {3, {"none"}, "READY", {"none"}},
      {4, {}, "PRINTING", {"printing"}},
      {5, {"paused"}, "PAUSED", {"paused"}},
      {3, {"offline-report"}, "OFFLINE", {"offline"}},
      {4, {"offline-report"}, "OFFLINE", {"offline", "printing"}},
      {3, {"media-empty-error"}, "PAUSED", {"paper_out"}},
      {3, {"media-jam-error", "toner-low-warning"}, "PAUSED", {"paper_jam", "toner_low"}},
      {3, {"toner-low-warning"}, "UNKNOWN", {"toner_low"}},
      {3, {"cover-open-error"}, "OFFLINE", {"door_open"}},
      {4, {"connecting-to-device"}, "READY", {"io_active", "printing"}},
      {3, {"cups-missing-filter-warning"}, "OFFLINE", {"not_available"}},
      // A keyword we do not know sets no flag.
      {3, {"com.vendor-special-report"}, "READY", {"none"}},
      // A queue that refuses jobs is never ready, not even while it prints or connects.
      {3, {}, "OFFLINE", {"not_available"}, false},
      {4, {"connecting-to-device"}, "OFFLINE", {"io_active", "printing", "not_available"}, false},
      {5, {"paused"}, "OFFLINE", {"paused", "not_available"}, false},
  };
  for (const auto& c : cases) {
    const auto got = pp::printer_status(c.ipp_state, c.ipp_reasons, c.accepting);
    EXPECT_EQ(got.state, c.state) << c.ipp_state << " " << ::testing::PrintToString(c.ipp_reasons);
    EXPECT_EQ(got.reasons, c.reasons)
        << c.ipp_state << " " << ::testing::PrintToString(c.ipp_reasons);
  }
}

TEST(PrinterStateMap, TheRulesReadTheFlagsInOrder) {
  struct FlagCase {
    std::uint32_t flags;
    std::string state;
    std::vector<std::string> reasons;
  };
  // Where several flags are set, one decides the state while all of them give reasons: 0x80 with
  // 0x400 is OFFLINE, yet printing is still listed.
  const FlagCase cases[] = {
      {0, "READY", {"none"}},
      {0x80 | 0x400, "OFFLINE", {"offline", "printing"}},
      {0x4000 | 0x400, "READY", {"printing", "processing"}},
      {0x2, "PAUSED", {"error"}},
      {0x20000, "UNKNOWN", {"toner_low"}},
      {0x2000000, "UNKNOWN", {"none"}},  // no reason of its own, and not nothing either
      {0x1000, "OFFLINE", {"not_available"}},
  };
  for (const auto& c : cases) {
    const auto got = pp::printer_status(c.flags);
    EXPECT_EQ(got.state, c.state) << std::hex << c.flags;
    EXPECT_EQ(got.reasons, c.reasons) << std::hex << c.flags;
  }
}

TEST(PrinterStateMap, JobStatesAndWhichAreActive) {
  // Several IPP states share one name: 4 (held) and 6 (stopped) are both PAUSED, 7 (canceled) and
  // 8 (aborted) both CANCELLED. A number outside the list is UNKNOWN.
  const std::pair<int, const char*> cases[] = {
      {3, "PENDING"},   {4, "PAUSED"},    {5, "PROCESSING"}, {6, "PAUSED"},  {7, "CANCELLED"},
      {8, "CANCELLED"}, {9, "COMPLETED"}, {0, "UNKNOWN"},    {42, "UNKNOWN"}};
  for (const auto& [ipp, state] : cases) EXPECT_EQ(pp::job_state(ipp), state) << ipp;
  for (const char* active : {"PENDING", "PAUSED", "PROCESSING"})
    EXPECT_TRUE(pp::job_active(active));
  // UNKNOWN counts as not active, so a job in a state nobody knows is not taken for a running one.
  for (const char* done : {"CANCELLED", "COMPLETED", "UNKNOWN"}) EXPECT_FALSE(pp::job_active(done));
}

// What zbarimg reads from the picture, as bytes; nothing when it reads no code.
std::optional<std::string> scan(const std::string& png) {
  ferrovane::testing::TempDir dir;
  const auto file = dir / "qr.png";
  std::ofstream(file, std::ios::binary) << png;
  // Raw output leaves out the name of the code type, and binary mode keeps the scanner from
  // converting the bytes to another character set. Both are needed, as the caller compares the
  // whole output with the value.
  const std::string command = "zbarimg --quiet --raw -Sbinary '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  // The bytes are added by count, not as a C string, since a value may hold a zero byte.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // Closing the pipe waits for the scanner and gives its wait status, which must be taken apart
  // before the exit code can be read.
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Reads a PNG integer, high byte first: 00 00 00 E8 is 232. Each byte goes through unsigned char,
// since a signed char E8 would widen to FFFFFFE8 and spoil the higher bytes. The caller must see
// to it that four bytes follow the position.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

TEST(QrPng, ValuesComeBackFromAScannerByteForByte) {
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zbarimg";
  // The length is given because the text would otherwise end at its zero byte, leaving only "a".
  const std::string nul("a\0b", 3);
  const std::string values[] = {
      "12345",
      " 42 ",
      "\xD9\x82\xDB\x8C\xD9\x85\xD8\xAA \xD9\xA4\xD9\xA2",  // Urdu text with Arabic-Indic digits
      "https://example.com/p/INV-2041?q=\xC3\xA9",
      std::string(2000, 'x'),
      nul,
  };
  for (const auto& value : values) {
    const std::string png = pp::qr_png(value);
    const auto read = scan(png);
    ASSERT_TRUE(read) << "no code read for a value of " << value.size() << " bytes";
    EXPECT_EQ(*read, value) << value.size() << " bytes";
  }
}

TEST(QrPng, TheSmallestVersionAtEightPixelsAModuleInEightBitGrey) {
  const std::string png = pp::qr_png("12345");
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The signature takes 8 bytes and the header chunk's length and type 8 more, so the width stands
  // at 16, the height at 20, the bit depth at 24 and the colour type at 25. The 8 modules added to
  // 21 are the quiet border, 4 on each side.
  EXPECT_EQ(be32(png, 16), 232u);  // version 1: (21 + 8) modules of 8 pixels
  EXPECT_EQ(be32(png, 20), 232u);
  EXPECT_EQ(static_cast<int>(png[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<int>(png[25]), 0);  // greyscale
  const std::string url = pp::qr_png_data_url("12345");
  EXPECT_EQ(url, "data:image/png;base64," + pp::base64(png));
  EXPECT_EQ(url.find('\n'), std::string::npos);
}

TEST(QrPng, TooLongForVersionFortyIsTheEncodersError) {
  std::string e_acute;
  for (int i = 0; i < 2000; ++i) e_acute += "\xC3\xA9";
  // The first value is 2000 letters of two bytes, 4000 bytes in all. The second is 2333 bytes,
  // which version 40 could still hold at its lowest error correction level (up to 2953), so the
  // level is not lowered to make a value fit.
  for (const std::string& value : {e_acute, std::string(2332, 'x') + std::string(1, '\0')}) {
    try {
      pp::qr_png(value);
      // Reached only when no error was thrown. The try block is written out because the error's
      // text is checked as well as its type.
      ADD_FAILURE() << value.size() << " bytes were encoded";
    } catch (const pp::QrError& e) {
      EXPECT_STREQ(e.what(), "QR encoding failed: data too long");
    }
  }
}

}  // namespace
