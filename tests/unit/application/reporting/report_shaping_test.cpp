// The report run's parameter reader and the shaping of a result: labels,
// charts, the removal of cost figures and the four-digit figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "domain/errors/area_errors.hpp"

namespace {

namespace rp = ferrovane::application::reporting::params;
namespace rs = ferrovane::application::reporting::shaping;
using ferrovane::domain::errors::CustomerProgramsError;
using ferrovane::domain::shared::BusinessDate;
using ferrovane::domain::shared::Decimal;
using json = nlohmann::json;

// These tests hold report input and output to fixed expectations. The parameter reader runs
// against one pinned day, so the default dates come out the same on each run. Shaping is checked
// in two layers: build_chart, which returns a JSON tree, is compared with literal values, and the
// direct text writers are then compared with that tree's dump(). Numbers have a second yardstick,
// std::strtod, which decides what a cell's text is worth. A change to a writer therefore has to
// stay byte for byte equal to the library's output.
const BusinessDate kShapingToday = BusinessDate::parse("2024-06-15").value();

// Turns a refusal into its text and a success into "accepted", so one string comparison covers
// both outcomes. Only CustomerProgramsError is caught; another exception type leaves the helper
// and fails the test that called it.
std::string params_refusal(const json& p) {
  try {
    rp::parse_params(p, kShapingToday);
  } catch (const CustomerProgramsError& e) {
    EXPECT_EQ(e.variant(), CustomerProgramsError::Variant::Validation);
    return e.payload_text(0);
  }
  return "accepted";
}

TEST(ReportParams, DatesAndTheirDefaults) {
  // With nothing given, the period ends today and starts 30 days earlier: 15 June less 30 days is
  // 16 May.
  auto p = rp::parse_params(json::object(), kShapingToday);
  EXPECT_EQ(p.date_to.to_text(), "2024-06-15");
  EXPECT_EQ(p.date_from.to_text(), "2024-05-16");
  // as_of_date stands in for the end date, and the start follows from it. 31 May less 30 days
  // happens to be 1 May; the rule is a count of days, not the start of the month.
  p = rp::parse_params({{"as_of_date", "2024-05-31"}}, kShapingToday);
  EXPECT_EQ(p.date_from.to_text(), "2024-05-01");
  EXPECT_EQ(p.date_to.to_text(), "2024-05-31");
  // date_to wins over as_of_date, and the losing value is not even validated: "nope" causes no
  // refusal here.
  p = rp::parse_params({{"date_to", "2024-05-31"}, {"as_of_date", "nope"}}, kShapingToday);
  EXPECT_EQ(p.date_to.to_text(), "2024-05-31");
  // A blank date counts as not given, so the end falls back to today. The start then equals the
  // end, which is allowed.
  p = rp::parse_params({{"date_to", "   "}, {"date_from", "2024-06-15"}}, kShapingToday);
  EXPECT_EQ(p.date_to.to_text(), "2024-06-15");
  // Numbers may arrive as text, and 1000 is the highest limit taken. The type payment_received is
  // stored under the shorter name "in", while status is kept as written.
  p = rp::parse_params({{"limit", "1000"}, {"type", "payment_received"}, {"status", "in_transit"}},
                       kShapingToday);
  EXPECT_EQ(p.limit, 1000);
  EXPECT_EQ(p.tx_type, "in");
  EXPECT_EQ(p.status, "in_transit");
  // The same limit as a JSON number is also taken, and a text number may carry outer spaces and a
  // plus sign.
  EXPECT_EQ(
      rp::parse_params({{"limit", 1000}, {"days_threshold", " +5 "}}, kShapingToday).days_threshold,
      5);
}

TEST(ReportParams, Refusals) {
  // The cases pin which check speaks first. "IN" and "in2" fail on their characters and get the
  // general message, while "sideways" is well formed and only then fails the list of known types.
  // A limit of true is stopped by its JSON type before the range is looked at, but 10.5 is a
  // number and gets the range message, as does the text "5.0".
  const std::vector<std::pair<json, std::string>> cases{
      {{{"date_from", "2024-06-01"}, {"date_to", "2024-05-31"}},
       "date_from must not be after date_to"},
      {{{"date_to", 20240531}}, "parameter 'date_to' must be a string"},
      {{{"date_to", "2024-5-31"}}, "parameter 'date_to' must be a valid date in YYYY-MM-DD format"},
      {{{"date_from", "2024-02-30"}},
       "parameter 'date_from' must be a valid date in YYYY-MM-DD format"},
      {{{"customer_id", "abc"}}, "parameter 'customer_id' must be a valid UUID"},
      {{{"status", "in2"}}, "parameter 'status' has an invalid value"},
      {{{"type", "IN"}}, "parameter 'type' has an invalid value"},
      {{{"type", "sideways"}}, "parameter 'type' must be 'in' or 'out'"},
      {{{"method", "cheque"}}, "parameter 'method' must be cash, bank, card, credit, or other"},
      {{{"limit", 0}}, "parameter 'limit' must be a whole number between 1 and 1000"},
      {{{"limit", 1001}}, "parameter 'limit' must be a whole number between 1 and 1000"},
      {{{"limit", 10.5}}, "parameter 'limit' must be a whole number between 1 and 1000"},
      {{{"limit", "ten"}}, "parameter 'limit' must be a whole number between 1 and 1000"},
      {{{"limit", "5.0"}}, "parameter 'limit' must be a whole number between 1 and 1000"},
      {{{"limit", true}}, "parameter 'limit' must be a string"},
      {{{"days_threshold", 3651}},
       "parameter 'days_threshold' must be a whole number between 1 and 3650"},
  };
  for (const auto& [p, text] : cases) EXPECT_EQ(params_refusal(p), text) << p.dump();
  // The two dates are compared strictly, so a period of a single day passes.
  EXPECT_EQ(params_refusal({{"date_from", "2024-06-15"}, {"date_to", "2024-06-15"}}), "accepted");
}

TEST(ReportShaping, LabelsAndFourDigitFigures) {
  EXPECT_EQ(rs::column_label("net_sales"), "Net Sales");
  EXPECT_EQ(rs::column_label("qty"), "Qty");
  EXPECT_EQ(rs::column_label("days_61_90"), "Days 61 90");
  // Each underscore becomes one space; runs are not merged and a trailing one is not trimmed.
  EXPECT_EQ(rs::column_label("a__b_"), "A  B ");
  // Upper-casing works on characters rather than bytes: the leading two-byte letter changes, and
  // the same letter at the end stays small.
  EXPECT_EQ(rs::column_label("\xc3\xa9t\xc3\xa9"), "\xc3\x89t\xc3\xa9");
  EXPECT_EQ(rs::cut_to_four_places(Decimal::parse_text("1234.5").value()), "1234.5000");
  // Digits past the fourth place are dropped, not rounded; rounding would give 0.1235.
  EXPECT_EQ(rs::cut_to_four_places(Decimal::parse_text("0.123456").value()), "0.1234");
  EXPECT_EQ(rs::cut_to_four_places(Decimal::parse_text("-2").value()), "-2.0000");
  // A negative amount that is cut down to nothing must lose its sign too, so no "-0.0000" appears.
  EXPECT_EQ(rs::cut_to_four_places(Decimal::parse_text("-0.00001").value()), "0.0000");
  // The figure is sent as a JSON string, which keeps its four places; a JSON number would not hold
  // the trailing zeros.
  EXPECT_EQ(rs::decimal_kpi("revenue", "Revenue", Decimal::parse_text("7").value()).dump(),
            R"({"id":"revenue","label":"Revenue","value":"7.0000"})");
}

TEST(ReportShaping, Charts) {
  // The first column supplies the point labels and the others are candidates for series. Of those
  // six, note holds only words and is left out, which makes the five series expected below. The
  // amount column stays in although one of its cells is empty.
  const std::vector<std::string> cols{"day", "amount", "note", "a", "b", "c", "d"};
  const std::vector<rs::CellRow> rows{
      {"Mon", "12.50", "x", "1", "1", "1", "1"},
      {json(nullptr), "", "y", "inf", "1", "1", "1"},
  };
  const json chart = rs::build_chart("Line", cols, rows);
  // The kind is matched with its case, so "Line" is not recognised and becomes "bar"; the
  // lower-case "line" further down is kept.
  EXPECT_EQ(chart["kind"], "bar");
  ASSERT_EQ(chart["series"].size(), 5u);
  EXPECT_EQ(chart["series"][0],
            (json{{"key", "amount"}, {"label", "Amount"}, {"colorToken", "--color-chart-1"}}));
  // The four colours repeat: the series at index 4 starts again at the first one.
  EXPECT_EQ(chart["series"][4]["colorToken"], "--color-chart-1");
  EXPECT_EQ(chart["data"][0]["amount"], 12.5);
  // An empty cell plots as 0, and a null label turns into empty text, so neither leaves a hole in
  // the point.
  EXPECT_EQ(chart["data"][1]["amount"], 0);
  EXPECT_EQ(chart["data"][1]["label"], "");
  // JSON has no way to write infinity, so a cell that reads as infinite becomes null.
  EXPECT_TRUE(chart["data"][1]["a"].is_null());
  // Without rows the chart still exists, with an empty data array. Without columns there is no
  // chart at all, only null.
  EXPECT_EQ(rs::build_chart("line", cols, {})["kind"], "line");
  EXPECT_EQ(rs::build_chart("line", cols, {})["data"], json::array());
  EXPECT_TRUE(rs::build_chart("bar", {}, {}).is_null());

  EXPECT_EQ(rs::chart_type_param(json{{"chartType", "table"}}), "table");
  // The parameters may also come as a string that itself holds JSON text, which is parsed first.
  // An empty name, a value that is not a string and text that does not parse give no value instead
  // of an exception.
  EXPECT_EQ(rs::chart_type_param(json(R"({"chartType":"line"})")), "line");
  EXPECT_FALSE(rs::chart_type_param(json{{"chartType", ""}}));
  EXPECT_FALSE(rs::chart_type_param(json{{"chartType", 3}}));
  EXPECT_FALSE(rs::chart_type_param(json("not json")));
}

TEST(ReportShaping, TheWrittenChartIsTheBuiltOnesText) {
  // Keys out of byte order, a column named like the point's label, a
  // repeated column, short rows, cells that are no number or not finite.
  struct Case {
    const char* type;
    std::vector<std::string> cols;
    std::vector<rs::CellRow> rows;
  };
  // The JSON library keeps object members sorted by byte, so the writer must emit a point's keys
  // in that order and not in column order: in the first case Balance comes before amount, and
  // label falls between amount and zeta. A repeated column can appear only once in a point,
  // because the tree holds one member per key.
  const std::vector<Case> cases{
      {"table",
       {"name", "zeta", "amount", "Balance", "note"},
       {{"Mon", "1.5", "-2", "1e400", "x"}, {json(3), "nan", "abc"}, {}, {"T\"u\u00e9"}}},
      {"line", {"day", "label", "amount", "amount"}, {{"a", "7", "1", "2"}, {"b", "", "3"}}},
      {"pie", {"only"}, {{"x"}, {"y"}}},
      {"bar", {"k", "v"}, {}},
      {"bar", {}, {{"1", "2"}}},
      // Series keys to escape, a label upper-cased past ASCII, colours past the fourth.
      {"bar",
       {"x", "a\"q", "\xc3\xa9t\xc3\xa9_b", "c_3", "d\\4", "e5"},
       {{"p", "1", "2", "3", "4", "5"}}},
  };
  for (const auto& c : cases) {
    // Starting from "<" shows that the writer appends to the caller's string and does not
    // overwrite it.
    std::string written = "<";
    rs::write_chart(written, c.type, c.cols, c.rows);
    EXPECT_EQ(written, "<" + rs::build_chart(c.type, c.cols, c.rows).dump()) << c.type;
  }
}

TEST(ReportShaping, AppendedCellsAreTheirDumpedText) {
  // dump() escapes quotes, backslashes and control characters below 0x20, but leaves 0x7f and
  // valid UTF-8 as they are. The list has a cell on each side of that line, besides numbers, null,
  // a boolean and an array.
  for (const json& cell : {json("plain 12.5000"), json(""), json("say \"hi\""), json("a\\b"),
                           json("tab\there"), json("\x7f"), json("\xc3\xa9t\xc3\xa9"), json(12.5),
                           json(-3), json(nullptr), json(true), json::array({"x", 1})}) {
    std::string out = "<";
    rs::append_json(out, cell);
    EXPECT_EQ(out, "<" + cell.dump());
    // A report cell made from the value writes, gives back and exports the same.
    const rs::Cell kept(cell);
    std::string written = "<";
    kept.append_json(written);
    EXPECT_EQ(written, "<" + cell.dump());
    EXPECT_EQ(kept.to_json(), cell);
    EXPECT_EQ(json(kept), cell);
    EXPECT_EQ(kept.is_null(), cell.is_null());
    EXPECT_EQ(kept.is_string(), cell.is_string());
  }
  std::string out;
  // dump() throws on bytes that are not UTF-8, and both append functions must do so as well, or a
  // broken cell would end up as invalid JSON.
  EXPECT_THROW(rs::append_json(out, json("\xff")), json::type_error);  // not UTF-8
  EXPECT_THROW(rs::Cell("\xff").append_json(out), json::type_error);
}

// A chart's number is what strtod reads from the cell, written as the JSON
// library writes that double; short written decimals are read without strtod.
// A longer text written as its dump() whatever byte sits wherever in it
// (the plain-text test reads eight bytes at a time).
TEST(ReportShaping, AppendedTextsAreTheirDumpWhereverTheirEscapesSit) {
  std::vector<std::string> odd{"\xc3\xa9", "\xd8\xb9", "\xf0\x9f\x98\x80"};
  // The count-and-character constructor is used so that the zero byte also becomes a text of
  // length one; built from a C string it would be empty.
  for (int c = 0; c < 0x80; ++c) odd.emplace_back(1, static_cast<char>(c));
  // Each piece is tried at 24 offsets, which covers three blocks of eight bytes. With 23 filler
  // letters around it, a two-byte character starting at offset 7 lies across the border of the
  // first two blocks.
  for (std::size_t at = 0; at < 24; ++at)
    for (const auto& piece : odd) {
      const std::string text = std::string(at, 'a') + piece + std::string(23 - at, 'b');
      std::string written = "<";
      rs::Cell(text).append_json(written);
      EXPECT_EQ(written, "<" + json(text).dump()) << at << " " << json(piece).dump();
      std::string appended = "<";
      rs::append_json(appended, json(text));
      EXPECT_EQ(appended, written);
    }
}

TEST(ReportShaping, ChartNumbersAreTheTextsReadAsDoubles) {
  // The list stands on both sides of several borders: 15 digits, which as a whole number always
  // fit a double exactly, against 16; a point with nothing before or after it; signs; exponents;
  // and texts with a readable start but a bad end.
  const std::vector<std::string> texts{"0",
                                       "-0",
                                       "0.1000",
                                       "-0.0000",
                                       "12.5000",
                                       "007.50",
                                       "123456.789",
                                       "999999999999999",
                                       "99999999.9999999",
                                       "0.000000000000001",
                                       "-1.2345",
                                       "1.",
                                       ".5",
                                       "-.5",
                                       "+5",
                                       "1e3",
                                       "-",
                                       "1234567890123456",
                                       "0.30000000000000004",
                                       "12.34.5",
                                       "1 ",
                                       "inf",
                                       "0x10",
                                       "9007199254740993",
                                       "4.35"};
  for (const auto& t : texts) {
    // The second row gives column v a plain number whatever the tested text is, since a column of
    // words alone gets no series.
    const json chart = rs::build_chart("bar", {"k", "v"}, {{"x", t}, {"y", "1"}});
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod must consume the whole text for it to count. "12.34.5" stops at the second point and
    // "1 " at the space, so both plot as 0; "inf" is read to its end but is not finite and becomes
    // null.
    const json want = end != t.c_str() + t.size() ? json(0)
                      : std::isfinite(v)          ? json(v)
                                                  : json(nullptr);
    // The dumped texts are compared, not the values: as numbers 0, 0.0 and -0.0 are all equal, yet
    // they are written differently.
    EXPECT_EQ(chart["data"][0]["v"].dump(), want.dump()) << t;
    std::string written;
    rs::write_chart(written, "bar", {"k", "v"}, {{"x", t}, {"y", "1"}});
    EXPECT_EQ(written, chart.dump()) << t;
  }
}

// The chart's number of a text is what the library writes for strtod's
// double of it, over many written decimals of up to 15 digits (the usual
// four-place amounts and quantities, every place of the point, both signs,
// values near powers of two and the layouts "12.0", "0.0012", "1e-05",
// "1.5e+20") and texts strtod reads only in part or not at all.
TEST(ReportShaping, ChartNumbersOfManyTextsAreTheLibrarysNumbers) {
  std::vector<std::string> texts{"0.0001",
                                 "0.00001",
                                 "-0.000012",
                                 "0.000000000000001",
                                 "100000000000000",
                                 "999999999999999",
                                 "1000000000000000",
                                 "0.5",
                                 "1024",
                                 "0.125",
                                 "4503599627370496.5",
                                 "1.5e20",
                                 "2e-7",
                                 "1E5",
                                 "1.e5",
                                 "2025-03-14",
                                 "2025-03-14T10:00:00.000Z",
                                 "12:30",
                                 "1-2",
                                 "1.2.3",
                                 "+",
                                 "e5",
                                 "5e",
                                 "5e+",
                                 ".",
                                 "-.",
                                 "1_000",
                                 "0x1p3",
                                 "nan",
                                 "-inf",
                                 "1.5e999",
                                 "\xd9\xa1\xd9\xa2"};
  // The seed is fixed and the engine's sequence is set by the C++ standard, so each run tries the
  // same texts and a failure can be repeated.
  std::mt19937_64 random(20261228);
  for (int i = 0; i < 200000; ++i) {
    const int count = 1 + static_cast<int>(random() % 15);
    std::string digits;
    for (int j = 0; j < count; ++j) digits += static_cast<char>('0' + random() % 10);
    // Every third text of five digits or more ends in two zeros, to get enough amounts padded like
    // "12.5000".
    if (i % 3 == 0 && count > 4) digits.replace(digits.size() - 2, 2, "00");
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(count + 1));
    std::string t = (random() % 4 == 0 ? "-" : "") + digits.substr(0, point);
    // The point may fall at either end. For the digits 12500, point 2 gives "12.500", point 0
    // gives "0.12500", and point 5 leaves the whole number "12500".
    if (point < count) t += (point == 0 ? "0." : ".") + digits.substr(point);
    texts.push_back(t);
  }
  for (int e = -20; e <= 50; ++e) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", std::ldexp(1.0, e));
    texts.push_back(text);
    // Fifteen significant digits make small and large powers switch to exponent form, which the
    // four-place form above never produces.
    std::snprintf(text, sizeof text, "%.15g", std::ldexp(1.0, e));
    texts.push_back(text);
  }
  const json series =
      json::array({{{"key", "v"}, {"label", "V"}, {"colorToken", "--color-chart-1"}}});
  for (const auto& t : texts) {
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    const json want = end != t.c_str() + t.size() ? json(0)
                      : std::isfinite(v)          ? json(v)
                                                  : json(nullptr);
    // The expected chart is put together by hand, not by build_chart, so an error shared by the
    // builder and the writer would still show.
    const json chart = {
        {"data", json::array({{{"label", "x"}, {"v", want}}, {{"label", "y"}, {"v", 1.0}}})},
        {"kind", "bar"},
        {"series", series}};
    std::string written;
    rs::write_chart(written, "bar", {"k", "v"}, {{"x", t}, {"y", "1"}});
    // ASSERT ends the test at the first difference, which keeps one fault from printing many
    // thousands of failures.
    ASSERT_EQ(written, chart.dump()) << t;
  }
}

TEST(ReportShaping, CostFiguresAreRemoved) {
  rs::ReportContent c;
  c.columns = {"product", "cost", "qty", "margin_percent"};
  // The second row is shorter than the column list. Removing cells by column position must pass
  // over places the row does not have and leave it as it is.
  c.rows = {{"A", "1", "2", "3"}, {"B"}};
  c.summary = std::vector<json>{
      {{"id", "revenue"}}, {{"id", "cogs"}}, {{"id", "units"}}, {{"id", "gross_profit"}}};
  rs::strip_cost_columns(c);
  EXPECT_EQ(c.columns, (std::vector<std::string>{"product", "qty"}));
  // Cells 1 and 3 go together with their headings, so the remaining values still stand under the
  // right columns.
  EXPECT_EQ(c.rows[0], (rs::CellRow{"A", "2"}));
  EXPECT_EQ(c.rows[1], (rs::CellRow{"B"}));
  ASSERT_EQ(c.summary->size(), 2u);
  EXPECT_EQ((*c.summary)[1]["id"], "units");
}

}  // namespace
