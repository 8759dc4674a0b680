// The report case files' own format (report_cases.hpp): a reply split into
// lines and put back byte for byte, whatever its texts hold; a file read,
// rewritten with new lines in place of a case's and refused where a line is
// out of place.
#include <gtest/gtest.h>

#include <fstream>

#include "report_cases.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::testing {
namespace {

namespace rc = report_cases;

TEST(ReportCaseFormat, AReplySplitsIntoLinesThatGiveBackItsBytes) {
  const std::string reply =
      R"({"summary":[],"chart":{"data":[{"label":"a\",\"b]}","v":1.5}],"kind":"bar",)"
      R"("series":[]},"rows":[{"c":["x",["y"]],"d":null},{"c":{},"d":"\\"}],)"
      R"("columns":[{"key":"c","label":"C"}],"capped":true})";
  const std::vector<std::string> lines{
      R"(summary: [])",
      R"(chart.data {"label":"a\",\"b]}","v":1.5})",
      R"(chart.kind: "bar")",
      R"(chart.series: [])",
      R"(rows {"c":["x",["y"]],"d":null})",
      R"(rows {"c":{},"d":"\\"})",
      R"(columns {"key":"c","label":"C"})",
      R"(capped: true)",
  };
  EXPECT_EQ(rc::split_reply(reply), lines);
  EXPECT_EQ(rc::join_reply(lines), reply);
  EXPECT_EQ(rc::shown_lines(lines, {"rows", "chart"}),
            (std::vector<std::string>{lines[1], lines[2], lines[3], lines[4], lines[5]}));
  // A one-element array and the element itself are different lines.
  EXPECT_EQ(rc::split_reply(R"({"a":[1]})"), (std::vector<std::string>{"a 1"}));
  EXPECT_EQ(rc::split_reply(R"({"a":1})"), (std::vector<std::string>{"a: 1"}));
  for (const char* bad : {"[1]", R"({"a":1)", R"({"a b":1})", R"({"a":1} )"})
    EXPECT_THROW(rc::split_reply(bad), std::runtime_error) << bad;
}

TEST(ReportCaseFormat, AFileIsReadAndRewrittenInPlace) {
  TempDir dir;
  const auto path = dir / "x.cases";
  const std::string text =
      "# About the file.\n"
      "fixture seeded_business\n"
      "today 2024-01-31\n"
      "statement UPDATE t SET a = 'x\\ty\\\\z\\x01'\n"
      "\n"
      "case sales_register\n"
      "params {\"date_from\":\"2024-01-01\"}\n"
      "without product:cost_read\n"
      "show rows summary\n"
      "----\n"
      "rows 1\n"
      "rows 2\n"
      "\n"
      "# Before the second case.\n"
      "case top_customers\n"
      "# hand-checked: by hand\n"
      "----\n"
      "summary: []\n";
  std::ofstream(path, std::ios::binary) << text;
  const auto file = rc::read_case_file(path);
  EXPECT_EQ(file.fixture, "seeded_business");
  EXPECT_EQ(file.today, "2024-01-31");
  EXPECT_EQ(file.statements, (std::vector<std::string>{"UPDATE t SET a = 'x\ty\\z\x01'"}));
  ASSERT_EQ(file.cases.size(), 2u);
  EXPECT_EQ(file.cases[0].line, 6u);
  EXPECT_EQ(file.cases[0].params, R"({"date_from":"2024-01-01"})");
  EXPECT_TRUE(file.cases[0].without_cost);
  EXPECT_FALSE(file.cases[0].hand_checked);
  EXPECT_EQ(file.cases[0].show, (std::vector<std::string>{"rows", "summary"}));
  EXPECT_EQ(file.cases[0].expected, (std::vector<std::string>{"rows 1", "rows 2"}));
  EXPECT_TRUE(file.cases[1].hand_checked);
  EXPECT_EQ(file.cases[1].params, "{}");

  // The first case's lines replaced (one fewer), the second's kept.
  std::string want = text;
  want.replace(want.find("rows 1\nrows 2\n"), 14, "rows 3\n");
  EXPECT_EQ(rc::rewritten(file, {std::vector<std::string>{"rows 3"}, std::nullopt}), want);
  // An empty block is filled in where it stands.
  std::ofstream(path, std::ios::binary) << "fixture f\ncase c\n----\n\ncase d\n----\n";
  EXPECT_EQ(rc::rewritten(rc::read_case_file(path), {std::vector<std::string>{"a: 1", "b 2"},
                                                     std::vector<std::string>{"c: 3"}}),
            "fixture f\ncase c\n----\na: 1\nb 2\n\ncase d\n----\nc: 3\n");

  for (const auto& [bad, where] : std::vector<std::pair<std::string, std::string>>{
           {"case c\n----\n", "x.cases:1"},                             // no fixture yet
           {"fixture f\nnonsense\n", "x.cases:2"},                      // not a header line
           {"fixture f\ncase c\nparams {}\n", "x.cases:3"},             // no "----"
           {"fixture f\ncase c\nbogus\n----\n", "x.cases:3"},           // not a case line
           {"fixture f\ncase c\n----\na: 1\n\nrows 1\n", "x.cases:6"},  // outside a case
       }) {
    std::ofstream(path, std::ios::binary) << bad;
    try {
      rc::read_case_file(path);
      ADD_FAILURE() << "read: " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace ferrovane::testing
