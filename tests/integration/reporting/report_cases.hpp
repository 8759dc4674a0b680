#pragma once
// Report cases as data files (tests/data/reporting/cases/*.cases): the
// reading and rewriting of a case file, and the splitting of a reply into
// the lines a case expects. The format is described in docs/areas.md ("A
// report"); in short:
//
//   # The file's own comments.
//   fixture seeded_business          the business every case runs over
//   today 2025-01-15                 the day the parameters default from
//   statement UPDATE customers ...   run on both back ends after the fixture
//
//   case sales_register              a report code (or party_statement)
//   # hand-checked: ...              never rewritten by FV_WRITE_REPLIES
//   params {"date_from":"2024-01-01","date_to":"2024-12-31"}
//   without product:cost_read        the user lacks the cost permission
//   show rows summary                compare only these lines of the reply
//   ----
//   summary {"id":"revenue","label":"Orders booked","value":"3534.1000"}
//   rows {"customer_name":"Amna Traders",...}
//   columns {"key":"date","label":"Date"}
//
// A reply is one JSON object. Each member is a line "name: value", except
// an array with elements, which is a line "name element" for each element,
// and an object, whose members are lines of their own under "name.". The
// lines put back together are the reply's bytes (join_reply), so a case
// checks the reply byte for byte, one row per line.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::testing::report_cases {

struct Case {
  std::size_t line = 0;  // of the "case" line, from 1
  std::string code;
  std::string params = "{}";
  bool hand_checked = false;
  bool without_cost = false;
  std::vector<std::string> show;  // empty: every line
  // The expected lines: the file's lines [expected_begin, expected_end).
  std::size_t expected_begin = 0;
  std::size_t expected_end = 0;
  std::vector<std::string> expected;
};

struct CaseFile {
  std::filesystem::path path;
  std::vector<std::string> lines;  // the file as read, without line ends
  std::string fixture;
  std::string today = "2025-01-15";
  std::vector<std::string> statements;
  std::vector<Case> cases;
};

// Reads a case file; throws std::runtime_error naming the line at fault.
CaseFile read_case_file(const std::filesystem::path& path);

// The file's text with each case's expected lines replaced by `replies`
// (one entry per case, in order; nullopt keeps the case's lines).
std::string rewritten(const CaseFile& file,
                      const std::vector<std::optional<std::vector<std::string>>>& replies);

// A statement line's SQL: "\t", "\n", "\\" and "\xHH" written as escapes
// so that any byte can be put in a fixture's text.
std::string unescape_statement(std::string_view text);

// The reply's lines, and the reply put back from its lines; throws
// std::runtime_error on a text that is not one compact JSON object.
std::vector<std::string> split_reply(std::string_view reply);
std::string join_reply(const std::vector<std::string>& lines);

// The lines whose name (the part before the first ' ', ':' or '.') is one
// of `show`; every line when `show` is empty.
std::vector<std::string> shown_lines(const std::vector<std::string>& lines,
                                     const std::vector<std::string>& show);

// The first line where two lists differ (the shorter one's size when it is
// the start of the other), or nullopt; and a list's line there.
std::optional<std::size_t> first_difference(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b);
std::string line_or_end(const std::vector<std::string>& lines, std::size_t i);

}  // namespace ferrovane::testing::report_cases
