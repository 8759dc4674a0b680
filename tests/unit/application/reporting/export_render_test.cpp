// The export renderer: the three formats' bytes, the cell rules they share,
// and the spreadsheet's private folder. The PDF files are compared with
// golden files built independently from the layout rules; every PDF and
// workbook is also checked by qpdf, pdftotext and the sheet's XML.
#include "application/reporting/export_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "application/reporting/pdf_faces.hpp"
#include "domain/errors/area_errors.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"

namespace {

namespace er = ferrovane::application::reporting::export_render;
using ferrovane::domain::errors::CustomerProgramsError;
using ferrovane::testing::TempDir;
using json = nlohmann::json;

std::string render_read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command; its standard output and whether it exited 0.
std::pair<bool, std::string> render_tool(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, {}};
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  return {::pclose(pipe) == 0, out};
}

std::filesystem::path render_write(const TempDir& dir, const std::string& name,
                                   const std::string& bytes) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ExportRenderRules, UnknownFormatsAreRefusedBeforeAnythingIsRendered) {
  for (const std::string format : {"CSV", "xls", "", "Pdf", " csv"}) {
    try {
      er::render_export("x", format, {"a"}, er::TextRows{{"1"}});
      ADD_FAILURE() << format;
    } catch (const CustomerProgramsError& e) {
      EXPECT_EQ(e.variant(), CustomerProgramsError::Variant::Validation);
      EXPECT_EQ(e.payload_text(0), "unsupported format: " + format);
    }
  }
}

TEST(ExportRenderRules, CellTextsPlainDecimalsAndTheFormulaGuard) {
  EXPECT_EQ(er::cell_text(json()), "");
  EXPECT_EQ(er::cell_text(json("a b")), "a b");
  EXPECT_EQ(er::cell_text(json(true)), "true");
  EXPECT_EQ(er::cell_text(json(12.5)), "12.5");
  EXPECT_EQ(er::cell_text(json::parse(R"([1, {"a": "b"}])")), R"([1,{"a":"b"}])");

  for (const char* plain : {"-12", "0.50", "007", "0", "-0.25"})
    EXPECT_TRUE(er::is_plain_decimal(plain)) << plain;
  for (const char* not_plain : {"", "-", "12.", ".5", "1.2.3", "+1", " 1", "1e5", "1 "})
    EXPECT_FALSE(er::is_plain_decimal(not_plain)) << not_plain;

  const std::array<std::pair<std::string, std::string>, 11> guard{{
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+92 300", "'+92 300"},
      {"@me", "'@me"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"-12.5", "-12.5"},
      {"-abc", "'-abc"},
      {"-", "'-"},
      {"\nline", "\nline"},
      {"", ""},
      {"a=b", "a=b"},
  }};
  for (const auto& [in, out] : guard) EXPECT_EQ(er::escape_formula_prefix(in), out) << in;
}

TEST(ExportRenderRules, PdfTextKeepsPrintableAsciiEscapedAndCut) {
  EXPECT_EQ(er::pdf_text("Café (x) \\ y", 125), "Caf \\(x\\) \\\\ y");
  EXPECT_EQ(er::pdf_text(std::string(60, 'a'), 60), std::string(58, 'a') + "..");
  EXPECT_EQ(er::pdf_text(std::string(58, 'a'), 60), std::string(58, 'a'));
  // Dropped characters still count as input that remains.
  EXPECT_EQ(er::pdf_text("abé", 4), "ab..");
  EXPECT_EQ(er::pdf_text("((((", 4), "\\(\\(..");
  EXPECT_EQ(er::pdf_text("x", 1), "..");
  EXPECT_EQ(er::pdf_text("", 1), "");
}

TEST(ExportRenderRules, PdfCellsAreCutByTheirDrawnWidth) {
  // The faces' own widths: "M" 833 and "i" 222 thousandths (bold 833 and 278).
  EXPECT_NEAR(er::helvetica_width("MMii", 10, false), 21.1, 1e-9);
  EXPECT_NEAR(er::helvetica_width("MMii", 10, true), 22.22, 1e-9);
  EXPECT_NEAR(er::helvetica_width("a\tb", 10, false), 11.12, 1e-9);
  // A cell a quarter of the usable width (less its padding), in the body's 7.5 points.
  const double cell = 523.28 / 4 - 6;
  const std::string name = "MUHAMMAD ABDULLAH WHOLESALE TRADERS";
  const auto cut = er::pdf_text_fitted(name, 7.5, false, cell);
  EXPECT_EQ(cut.substr(cut.size() - 2), "..");
  EXPECT_LE(er::helvetica_width(cut, 7.5, false), cell);
  EXPECT_GT(er::helvetica_width(cut, 7.5, false), cell - er::helvetica_width("W..", 7.5, false));
  EXPECT_EQ(name.rfind(cut.substr(0, cut.size() - 2), 0), 0u);
  // Narrow letters keep more of a text than wide ones in the same room.
  EXPECT_GT(er::pdf_text_fitted(std::string(80, 'i'), 7.5, false, cell).size(),
            er::pdf_text_fitted(std::string(80, 'W'), 7.5, false, cell).size() * 3);
  // What fits is kept whole and escaped; bold measures wider.
  EXPECT_EQ(er::pdf_text_fitted("Lahore (Main)", 7.5, false, cell), "Lahore \\(Main\\)");
  EXPECT_EQ(er::pdf_text_fitted("", 7.5, false, cell), "");
  EXPECT_EQ(er::pdf_text_fitted(std::string(10, 'b'), 10, false, 58.0), std::string(10, 'b'));
  EXPECT_EQ(er::pdf_text_fitted(std::string(10, 'b'), 10, true, 58.0), std::string(8, 'b') + "..");
}

TEST(ExportRenderRules, FileStems) {
  const std::array<std::pair<std::string, std::string>, 6> cases{{
      {"", "export"},
      {"Sales report (May)", "Sales_report__May_"},
      {"Stock list 2024/05 (main).xlsx", "Stock_list_2024_05__main__xlsx"},
      {"///", "___"},
      {"Café-Ürdu", "Caf_-_rdu"},
      {"فروخت", "_____"},
  }};
  for (const auto& [name, stem] : cases) EXPECT_EQ(er::sanitize_file_stem(name), stem) << name;
  EXPECT_EQ(er::sanitize_file_stem(std::string(70, 'a')), std::string(60, 'a'));
  EXPECT_EQ(er::sanitize_file_stem(std::string(30, 'a') + std::string(40, 'b') + "é"),
            std::string(30, 'a') + std::string(30, 'b'));
}

TEST(ExportRenderCsv, QuotesWhereNeededGuardsDataAndEndsLinesWithLf) {
  const auto out = er::render_export("Sales", "csv", {"=Label", "Note"},
                                     er::ValueRows{{json("a,b"), json("say \"hi\"")},
                                                   {json("line\nbreak"), json("=1+1")},
                                                   {json(-12.5), json()},
                                                   {json(true), json("-x")}});
  EXPECT_EQ(out.file_name, "Sales.csv");
  EXPECT_EQ(out.mime_type, "text/csv; charset=utf-8");
  EXPECT_EQ(out.bytes,
            "=Label,Note\n"
            "\"a,b\",\"say \"\"hi\"\"\"\n"
            "\"line\nbreak\",'=1+1\n"
            "-12.5,\n"
            "true,'-x\n");
  EXPECT_EQ(out.content_base64(), er::base64_encode(out.bytes));
}

TEST(ExportRenderCsv, EmptyRecordsAndRowsOfAnotherLength) {
  EXPECT_EQ(er::render_export("x", "csv", {}, er::TextRows{}).bytes, "\"\"\n");
  EXPECT_EQ(er::render_export("x", "csv", {"a"}, er::TextRows{{""}, {"b"}}).bytes, "a\n\"\"\nb\n");
  for (const er::TextRows& rows :
       {er::TextRows{{"1"}}, er::TextRows{{"1", "2"}, {"1", "2", "3"}}}) {
    try {
      er::render_export("x", "csv", {"a", "b"}, rows);
      ADD_FAILURE();
    } catch (const CustomerProgramsError& e) {
      EXPECT_EQ(e.variant(), CustomerProgramsError::Variant::Internal);
    }
  }
}

TEST(ExportRenderRules, Base64) {
  EXPECT_EQ(er::base64_encode(""), "");
  EXPECT_EQ(er::base64_encode("f"), "Zg==");
  EXPECT_EQ(er::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(er::base64_encode("foo"), "Zm9v");
  EXPECT_EQ(er::base64_encode(std::string("\xff\x00\xfe", 3)), "/wD+");
}

class ExportRenderFiles : public ::testing::Test {
 protected:
  std::string sheet_xml(const std::string& bytes) {
    const auto path = render_write(dir_, "book.xlsx", bytes);
    auto [ok, xml] = render_tool("unzip -p '" + path.string() + "' xl/worksheets/sheet1.xml");
    EXPECT_TRUE(ok);
    return xml;
  }
  TempDir dir_;
  TempDir temp_root_;
};

TEST_F(ExportRenderFiles, SpreadsheetCellTypes) {
  const auto out = er::render_export(
      "Book", "xlsx", {"=Head", "B"},
      er::ValueRows{
          {json("42"), json("0.5"), json("-0.25"), json("-12.5"), json("123456789012345.000")},
          {},
          {json("007"), json("1e3"), json("12."), json("1234567890123456"),
           json("1000000000000000"), json(true), json(), json("=cmd"), json("01.5")}},
      {temp_root_.path()});
  EXPECT_EQ(out.file_name, "Book.xlsx");
  EXPECT_EQ(out.mime_type, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(out.bytes.substr(0, 2), "PK");
  const std::string xml = sheet_xml(out.bytes);
  // Header: bold text, unguarded.
  EXPECT_NE(xml.find(R"(<c r="A1" s="1" t="inlineStr"><is><t>=Head</t></is></c>)"),
            std::string::npos)
      << xml;
  for (const auto& [cell, value] :
       std::vector<std::pair<std::string, std::string>>{{"A2", "42"},
                                                        {"B2", "0.5"},
                                                        {"C2", "-0.25"},
                                                        {"D2", "-12.5"},
                                                        {"E2", "123456789012345"}})
    EXPECT_NE(xml.find("<c r=\"" + cell + "\"><v>" + value + "</v></c>"), std::string::npos)
        << cell;
  // The empty input row leaves sheet row 3 without cells.
  EXPECT_EQ(xml.find("r=\"A3\""), std::string::npos);
  for (const auto& [cell, text] :
       std::vector<std::pair<std::string, std::string>>{{"A4", "007"},
                                                        {"B4", "1e3"},
                                                        {"C4", "12."},
                                                        {"D4", "1234567890123456"},
                                                        {"E4", "1000000000000000"},
                                                        {"F4", "true"},
                                                        {"H4", "'=cmd"},
                                                        {"I4", "01.5"}})
    EXPECT_NE(xml.find("<c r=\"" + cell + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>"),
              std::string::npos)
        << cell << " " << xml;
  // A null cell is left blank: the writer writes no empty text cell.
  EXPECT_EQ(xml.find("r=\"G4\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(temp_root_.path()));
}

TEST_F(ExportRenderFiles, SpreadsheetRowsLongerThanTheLabels) {
  const auto out =
      er::render_export("x", "xlsx", {"a"}, er::TextRows{{"1", "two", "3"}}, {temp_root_.path()});
  const std::string xml = sheet_xml(out.bytes);
  EXPECT_NE(xml.find("<c r=\"C2\"><v>3</v></c>"), std::string::npos) << xml;
}

TEST_F(ExportRenderFiles, SpreadsheetWriterFailureLeavesNoFolder) {
  // A text beyond the writer's 32,767 characters.
  try {
    er::render_export("x", "xlsx", {"a"}, er::TextRows{{std::string(40'000, 'x')}},
                      {temp_root_.path()});
    ADD_FAILURE();
  } catch (const CustomerProgramsError& e) {
    EXPECT_EQ(e.variant(), CustomerProgramsError::Variant::Internal);
    EXPECT_NE(std::string(e.what()).find("XLSX writer"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp_root_.path()));
}

TEST_F(ExportRenderFiles, PdfMatchesItsGoldenFiles) {
  const auto data = ferrovane::testing::test_data_dir() / "reporting";
  const auto empty = er::render_export("Stock list", "pdf", {}, er::TextRows{});
  EXPECT_EQ(empty.bytes, render_read_file(data / "empty_table.pdf"));
  EXPECT_EQ(empty.file_name, "Stock list.pdf");
  EXPECT_EQ(empty.mime_type, "application/pdf");
  EXPECT_NE(empty.bytes.find("trailer\n<< /Size 7 /Root 1 0 R >>"), std::string::npos);

  const auto two = er::render_export("Café (Main) \\ list", "pdf", {"Item (SKU)", "Qty"},
                                     er::ValueRows{{json("Café \\ (x)"), json("12.50")},
                                                   {json("B"), json(-3), json("ignored")},
                                                   {json("C")}});
  EXPECT_EQ(two.bytes, render_read_file(data / "two_columns.pdf"));
  // The title and the cell with an accented letter are drawn in the bundled face, as written.
  const auto two_path = render_write(dir_, "two.pdf", two.bytes);
  const auto [two_ok, two_text] = render_tool("pdftotext -raw '" + two_path.string() + "' -");
  EXPECT_NE(two_text.find("Café (Main) \\ list\nItem (SKU) Qty\nCafé \\ (x) 12.50\nB -3\nC\n"),
            std::string::npos)
      << two_text;

  er::TextRows rows;
  for (int i = 0; i < 57; ++i) rows.push_back({"r" + std::to_string(i), std::to_string(i)});
  const auto pages = er::render_export("Stock list", "pdf", {"Item", "Qty"}, rows);
  EXPECT_EQ(pages.bytes, render_read_file(data / "fifty_seven_rows.pdf"));
  // 57 rows at 56 a page: two pages (page objects 6 and 8), each numbered of 2, and an xref of
  // 2 x 2 + 5 = 9 entries.
  EXPECT_NE(pages.bytes.find("<< /Type /Pages /Kids [6 0 R 8 0 R] /Count 2 >>"), std::string::npos);
  EXPECT_NE(pages.bytes.find("(Page 2 of 2) Tj"), std::string::npos);
  EXPECT_NE(pages.bytes.find("xref\n0 9\n"), std::string::npos);
}

TEST_F(ExportRenderFiles, APdfPageThatCannotShowATextSaysSo) {
  const std::string note = "Some text on this page is not shown";
  // 57 rows: a cell the file has no letters for on the second page only (Urdu it draws).
  er::TextRows rows;
  for (int i = 0; i < 57; ++i)
    rows.push_back({"r" + std::to_string(i), i == 56 ? "東京" : i == 3 ? "لاہور" : "x"});
  const auto cells = er::render_export("Stock list", "pdf", {"Item", "City"}, rows);
  const std::size_t second = cells.bytes.find("(Page 2 of 2)");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(cells.bytes.find(note), cells.bytes.rfind(note));
  EXPECT_GT(cells.bytes.find(note), second);
  // A label that loses text: every page says so; an ASCII table on no page.
  rows.back().back() = "Lahore";
  const auto label = er::render_export("Stock list", "pdf", {"Item", "東京"}, rows);
  EXPECT_EQ(occurrences(label.bytes, note), 2u);
  const auto plain = er::render_export("Stock list", "pdf", {"Item", "City"}, rows);
  EXPECT_EQ(occurrences(plain.bytes, note), 0u);
  // The note is text of the file's own page (pdftotext finds it), and the file stays sound.
  const auto path = render_write(dir_, "note.pdf", cells.bytes);
  const auto [check_ok, check] = render_tool("qpdf --check '" + path.string() + "' 2>&1");
  EXPECT_TRUE(check_ok) << check;
  const auto [text_ok, text] = render_tool("pdftotext -f 2 -l 2 '" + path.string() + "' -");
  EXPECT_NE(text.find(note), std::string::npos) << text;
}

TEST_F(ExportRenderFiles, PdfPaginationAtFiftySixAndFiftySevenRows) {
  for (const std::size_t count : {56u, 57u}) {
    er::TextRows rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back({"row" + std::to_string(i)});
    const auto out = er::render_export("Pages", "pdf", {"Name"}, rows);
    const auto path = render_write(dir_, "p" + std::to_string(count) + ".pdf", out.bytes);
    const auto [check_ok, check] = render_tool("qpdf --check '" + path.string() + "' 2>&1");
    EXPECT_TRUE(check_ok) << check;
    const auto [text_ok, text] = render_tool("pdftotext -layout '" + path.string() + "' -");
    EXPECT_TRUE(text_ok);
    if (count == 56) {
      EXPECT_NE(out.bytes.find("/Count 1 >>"), std::string::npos);
      EXPECT_EQ(occurrences(out.bytes, "(Page "), 0u);
    } else {
      EXPECT_NE(out.bytes.find("<< /Type /Pages /Kids [6 0 R 8 0 R] /Count 2 >>"),
                std::string::npos);
      EXPECT_NE(out.bytes.find("7 0 obj\n<< /Length"), std::string::npos);
      EXPECT_NE(text.find("Page 1 of 2"), std::string::npos) << text;
      EXPECT_NE(text.find("Page 2 of 2"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("row0"), std::string::npos);
    EXPECT_NE(text.find("row" + std::to_string(count - 1)), std::string::npos);
  }
}

// The writer into a file makes the bytes of the in-memory renderer (and so
// of the golden PDF files), fed cell by cell.
TEST_F(ExportRenderFiles, TheFileWriterWritesTheRenderersBytes) {
  const auto data = ferrovane::testing::test_data_dir() / "reporting";
  er::TextRows rows;
  for (int i = 0; i < 57; ++i) rows.push_back({"r" + std::to_string(i), std::to_string(i)});
  const auto write = [&](const std::string& format, const std::vector<std::string>& columns,
                         const er::TextRows& table) {
    const auto path = dir_ / ("streamed." + format);
    const auto writer =
        er::open_table_file("Stock list", format, columns, table.size(), path, {temp_root_.path()});
    for (const auto& row : table) {
      writer->begin_row();
      for (const auto& cell : row) writer->cell(cell);
      writer->end_row();
    }
    writer->finish();
    return render_read_file(path);
  };
  EXPECT_EQ(write("pdf", {"Item", "Qty"}, rows), render_read_file(data / "fifty_seven_rows.pdf"));
  EXPECT_EQ(write("pdf", {}, {}), render_read_file(data / "empty_table.pdf"));
  // Many pages and a CSV past the writer's 64 KiB buffer.
  er::TextRows many;
  for (int i = 0; i < 3'000; ++i)
    many.push_back({"=x" + std::to_string(i), "a,\"b\"\n",
                    i % 500 == 7 ? "شہر " + std::to_string(i) : std::string(i % 40, 'z')});
  for (const std::string format : {"csv", "pdf"})
    EXPECT_EQ(write(format, {"A", "B", "C"}, many),
              er::render_export("Stock list", format, {"A", "B", "C"}, many).bytes)
        << format;
  const std::string xml = sheet_xml(write("xlsx", {"A", "B", "C"}, many));
  EXPECT_NE(xml.find(R"(<c r="A3001" t="inlineStr"><is><t>'=x2999</t></is></c>)"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(temp_root_.path()));
  EXPECT_THROW(er::open_table_file("x", "XLSX", {}, 0, dir_ / "no.xlsx"), CustomerProgramsError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no.xlsx"));
}

// The check finds exactly what the writers refuse, with their own texts.
TEST_F(ExportRenderFiles, TheCheckFindsWhatTheWritersRefuse) {
  std::string two_byte;
  for (int i = 0; i < 20'000; ++i) two_byte += "\xc3\xa9";
  const std::string longest(32'767, 'x');
  json wide = json::array();
  for (int i = 0; i < 16'385; ++i) wide.push_back("1");
  struct CheckCase {
    std::string format;
    std::vector<std::string> columns;
    er::ValueRows rows;
  };
  const std::vector<CheckCase> cases{
      {"csv", {"a", "b"}, {{json("1"), json("2")}, {json("3"), json("4")}}},
      {"csv", {"a", "b"}, {{json("1")}}},
      {"csv", {"a", "b"}, {{json("1"), json("2")}, {json("1"), json("2")}, {json("3")}}},
      {"csv", {"a"}, {{json("1"), json("2")}, {json("3")}}},
      {"csv", {}, {{}, {}}},
      {"csv", {"a"}, {}},
      {"xlsx", {longest}, {{json(longest), json("=" + std::string(32'766, 'x'))}}},
      {"xlsx", {"a"}, {{json("=" + std::string(32'767, 'x'))}}},
      {"xlsx", {longest + "x"}, {}},
      {"xlsx", {"a"}, {{json(two_byte), json(two_byte + two_byte)}}},
      // A plain number of 40,000 digits is a text cell, and too long for one.
      {"xlsx", {"a"}, {{json("7" + std::string(39'999, '0'))}}},
      {"xlsx", {"a"}, {{}, er::ValueRows::value_type(wide.begin(), wide.end())}},
      {"pdf", {"a"}, {{json(longest + longest)}, {json("1"), json("2")}}},
  };
  for (const auto& c : cases) {
    er::TableCheck check(c.format);
    for (const auto& row : c.rows) {
      check.begin_row();
      for (const auto& cell : row) check.cell(er::cell_text(cell));
      check.end_row();
    }
    std::optional<std::string> refused;
    try {
      er::render_export("x", c.format, c.columns, c.rows, {temp_root_.path()});
    } catch (const CustomerProgramsError& e) {
      EXPECT_EQ(e.variant(), CustomerProgramsError::Variant::Internal);
      refused = e.message();
    }
    std::optional<std::string> found;
    if (auto text = check.failure(c.columns))
      found = CustomerProgramsError(CustomerProgramsError::Variant::Internal, *text).message();
    EXPECT_EQ(found, refused) << c.format << " " << c.columns.size() << " labels, " << c.rows.size()
                              << " rows";
  }
}

// The texts a PDF's spans say they show (their actual text, UTF-16 with a
// byte-order mark), in the order they are drawn, as UTF-8.
std::vector<std::string> actual_texts(const std::string& pdf) {
  std::vector<std::string> out;
  const std::string key = "/ActualText <FEFF";
  for (auto at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1)) {
    const auto end = pdf.find('>', at + key.size());
    std::u32string text;
    for (auto k = at + key.size(); k + 4 <= end; k += 4) {
      char32_t u = std::stoul(pdf.substr(k, 4), nullptr, 16);
      if (u >= 0xD800 && u < 0xDC00) {
        k += 4;
        u = 0x10000 + ((u - 0xD800) << 10) + (std::stoul(pdf.substr(k, 4), nullptr, 16) - 0xDC00);
      }
      text += u;
    }
    std::string utf8;
    for (const char32_t c : text) {
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    out.push_back(utf8);
  }
  return out;
}

// The Arabic-script letters of a UTF-8 text (two-byte sequences led by D8 to DB), sorted.
std::vector<std::string> urdu_letters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xD8 && c <= 0xDB) out.push_back(text.substr(i++, 2));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ExportRenderFiles, UrduAndLatinCellsAreWrittenInTheEmbeddedFace) {
  const std::vector<std::string> urdu{"شہر", "لاہور", "شکریہ روپے 12"};
  const er::TextRows rows{
      {urdu[1], "25,920.50"}, {"Café Lahore", "1,200"}, {urdu[2], "-3"}, {"Plain", "7"}};
  const auto out = er::render_export("Stock list", "pdf", {urdu[0], "Amount"}, rows);
  const auto path = render_write(dir_, "urdu.pdf", out.bytes);
  const auto [check_ok, check] = render_tool("qpdf --check '" + path.string() + "' 2>&1");
  EXPECT_TRUE(check_ok) << check;

  // The bundled face is embedded (a subset, with its letters mapped), regular for the cells
  // and bold for the label; ASCII stays in the standard faces.
  const auto [fonts_ok, fonts] = render_tool("pdffonts '" + path.string() + "'");
  ASSERT_TRUE(fonts_ok);
  std::istringstream lines(fonts);
  std::set<std::string> embedded;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("NotoNastaliqUrdu") == std::string::npos) continue;
    EXPECT_NE(line.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos)
        << line;
    embedded.insert(line.substr(line.find('+') + 1, line.find(' ') - line.find('+') - 1));
  }
  EXPECT_EQ(embedded, (std::set<std::string>{"NotoNastaliqUrdu-Regular", "NotoNastaliqUrdu-Bold"}))
      << fonts;

  // The Latin cells and the amounts read back as written, each row on its line; every Urdu
  // letter is there once. An accented Latin text is the actual text of what draws it; an Urdu
  // text's glyphs read as nothing, its letters written apart (readers' order: the export tests).
  const auto [text_ok, text] = render_tool("pdftotext -raw '" + path.string() + "' -");
  ASSERT_TRUE(text_ok);
  for (const std::string line : {"Café Lahore 1,200", "Plain 7", "25,920.50", "-3", "Amount"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  std::string all_urdu;
  for (const auto& u : urdu) all_urdu += u;
  EXPECT_EQ(urdu_letters(text), urdu_letters(all_urdu)) << text;
  EXPECT_EQ(actual_texts(out.bytes), (std::vector<std::string>{"Café Lahore"}));
  EXPECT_EQ(out.bytes.find("Some text on this page is not shown"), std::string::npos);

  // The same table twice gives the same bytes.
  EXPECT_EQ(er::render_export("Stock list", "pdf", {urdu[0], "Amount"}, rows).bytes, out.bytes);
}

// A page's direction is its Latin letters against its Urdu ones as a reader counts them, a mark
// on a letter none: on a page of a few Latin letters, more than an Urdu text's letters but fewer
// than its letters and marks together, pdftotext gives each mixed text (a line of the file) in
// its logical order, as on a page whose Urdu is written without marks.
TEST_F(ExportRenderFiles, APagesDirectionCountsLettersNotMarks) {
  const auto letters = [](const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == ' ' || c == '\n' || c == '\f') continue;
      // U+202A..U+202E, which pdftotext puts around right-to-left text.
      if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          static_cast<unsigned char>(text[i + 2]) >= 0xAA &&
          static_cast<unsigned char>(text[i + 2]) <= 0xAE) {
        i += 2;
        continue;
      }
      out += text[i];
    }
    return out;
  };
  std::ifstream in(ferrovane::testing::test_data_dir() / "reporting" / "urdu_marked_mixed.txt");
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) texts.push_back(line);
  ASSERT_EQ(texts.size(), 2u);
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto out =
        er::render_export("S", "pdf", {"I", "C"}, er::TextRows{{text, "L"}, {"x", "y"}});
    const auto path = render_write(dir_, "mixed.pdf", out.bytes);
    for (const std::string mode : {"", "-layout "}) {
      const auto [ok, read] = render_tool("pdftotext " + mode + "'" + path.string() + "' -");
      ASSERT_TRUE(ok);
      EXPECT_NE(letters(read).find(letters(text)), std::string::npos) << mode << "\n" << read;
    }
  }
}

// Layout of one line in the bundled face: joining forms, direction, cutting, and what no face
// part has.
TEST(ExportPdfFaces, TextsAreShapedOrderedAndCut) {
  namespace pf = er::pdf_faces;
  const auto shape = [](const std::string& t, double width = 1e9, std::size_t letters = 100) {
    return pf::shape(t, pf::Weight::Regular, 7.5, letters, width);
  };
  // The letter beh alone, and first, middle and last of a word: four different forms (the
  // glyphs that bear the letter; the face draws its dots as glyphs of their own).
  const auto bearers = [](const pf::ShapedLine& line) {
    std::vector<std::uint16_t> out;
    for (std::size_t g = 0; g < line.glyphs.size(); ++g)
      if (!line.letters[g].empty()) out.push_back(line.glyphs[g].glyph);
    return out;
  };
  const auto alone = bearers(shape("ب"));
  const auto word = shape("ببب");
  ASSERT_EQ(alone.size(), 1u);
  std::set<std::uint16_t> forms{alone[0]};
  for (const auto g : bearers(word)) forms.insert(g);
  EXPECT_EQ(forms.size(), 4u);
  EXPECT_TRUE(word.right_to_left);

  // A right-to-left line puts its last (Latin) word at the left end.
  const auto mixed = shape("شہر 12");
  EXPECT_TRUE(mixed.right_to_left);
  ASSERT_GE(mixed.glyphs.size(), 3u);
  EXPECT_EQ(mixed.letters[0], U"1");
  EXPECT_EQ(mixed.letters[1], U"2");
  EXPECT_LT(mixed.glyphs[0].x, mixed.glyphs[1].x);
  const auto latin = shape("Lahore شہر");
  EXPECT_FALSE(latin.right_to_left);
  EXPECT_EQ(latin.letters[0], U"L");

  // Cut where it would pass the width (".." added), or after the letters allowed.
  const auto wide = shape("شکریہ روپے شکریہ روپے شکریہ روپے");
  const auto cut = shape("شکریہ روپے شکریہ روپے شکریہ روپے", wide.width / 2);
  EXPECT_LE(cut.width, wide.width / 2);
  EXPECT_GT(cut.width, 0);
  EXPECT_EQ(cut.kept.substr(cut.kept.size() - 2), U"..");
  EXPECT_EQ(shape("Café au lait", 1e9, 6).kept, U"Café..");
  EXPECT_FALSE(cut.dropped);

  // What no part has (CJK) and control characters are left out, and said to be; a tab is a
  // word space.
  const auto foreign = shape("東京 Tokyo\té\x01");
  EXPECT_TRUE(foreign.dropped);
  EXPECT_EQ(foreign.kept, U" Tokyo é");
}

// Names written with their marks (vowel marks, a shadda, the small letters above, a joiner,
// direction marks, a Latin letter's combining accent) and the same names without, a pair a line.
std::vector<std::pair<std::string, std::string>> marked_names() {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(ferrovane::testing::test_data_dir() / "reporting" / "urdu_marked_names.txt");
  for (std::string line; std::getline(in, line);)
    if (const auto tab = line.find('\t'); tab != std::string::npos)
      out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  return out;
}

// A text less what a reader reads with the letter before it (marks and joiners).
std::u32string without_marks(std::u32string_view text) {
  std::u32string out;
  for (const char32_t c : text)
    if (!(c >= 0x064B && c <= 0x065F) && c != 0x0670 && !(c >= 0x0610 && c <= 0x061A) &&
        !(c >= 0x0300 && c <= 0x036F) && c != 0x200C && c != 0x200D)
      out += c;
  return out;
}

// A mark counts nothing toward a text's letters: a name written with its marks is kept whole, or
// cut after as many letters, as the same name without them, and a cut (by letters or by width)
// never parts a letter from its marks.
TEST(ExportPdfFaces, AMarkIsReadWithItsLetter) {
  namespace pf = er::pdf_faces;
  const auto shape = [](const std::string& t, std::size_t letters, double width = 1e9) {
    return pf::shape(t, pf::Weight::Regular, 7.5, letters, width);
  };
  const auto names = marked_names();
  ASSERT_EQ(names.size(), 9u);
  for (const auto& [marked, plain] : names) {
    SCOPED_TRACE(marked);
    const auto whole = shape(marked, 1000);
    const std::size_t letters = shape(plain, 1000).kept.size();
    ASSERT_EQ(without_marks(whole.kept), shape(plain, 1000).kept);
    ASSERT_FALSE(whole.dropped);
    EXPECT_EQ(shape(marked, letters + 2).kept, whole.kept);
    // Each cut ends after a letter's last mark, ".." after it.
    const auto ends_whole = [&](const pf::ShapedLine& cut) {
      const std::u32string_view kept(cut.kept);
      ASSERT_GE(kept.size(), 2u);
      EXPECT_EQ(kept.substr(kept.size() - 2), U"..");
      const auto shown = kept.substr(0, kept.size() - 2);
      ASSERT_EQ(std::u32string_view(whole.kept).substr(0, shown.size()), shown);
      EXPECT_EQ(without_marks(whole.kept.substr(shown.size(), 1)).size(), 1u)
          << "cut before a mark at " << shown.size();
    };
    // The face draws "للّٰہ" (with its shadda and small alef) as one glyph: a cut takes it whole
    // or not at all, so within it the name keeps fewer letters than without its marks.
    const bool ligature = marked.find("للّٰہ") != std::string::npos;
    for (std::size_t keep = 0; keep < letters; ++keep) {
      const auto cut = shape(marked, keep + 2);
      ends_whole(cut);
      if (!ligature) {
        EXPECT_EQ(without_marks(cut.kept), shape(plain, keep + 2).kept) << keep;
      }
    }
    if (ligature) {
      const std::size_t before = marked == names[0].first ? 9 : 5;
      const std::u32string kept = marked == names[0].first ? U"مُحَمَّد عَبْدُا.." : U"بِسْمِ ا..";
      for (std::size_t keep = before; keep < before + 3; ++keep)
        EXPECT_EQ(shape(marked, keep + 2).kept, kept) << keep;
    }
    const double dots = shape("..", 1000).width;
    for (int k = 0; k < 20; ++k) {
      const double room = dots + (whole.width - dots) * k / 20;
      const auto cut = shape(marked, 1000, room);
      ends_whole(cut);
      EXPECT_LE(cut.width, room);
    }
  }
}

// What no face part has but loses nothing that shows: a line break, a tab or a space of another
// width is a word space (the words stay apart), and a mark that shows nothing (a direction mark,
// an embedding, an isolate, a byte-order mark) is not drawn, yet orders the line as on screen.
// None of them is said to be left out.
TEST(ExportPdfFaces, BreaksSpacesAndMarksThatShowNothingLoseNoText) {
  namespace pf = er::pdf_faces;
  const auto shape = [](const std::string& t) {
    return pf::shape(t, pf::Weight::Regular, 7.5, 100, 1e9);
  };
  // Each text, and the same text written plainly: the same letters and the same glyphs.
  const std::pair<std::string, std::string> cases[] = {
      {"پہلی سطر\r\nدوسری سطر", "پہلی سطر دوسری سطر"},
      {"پہلی\nدوسری\rتیسری\tچوتھی", "پہلی دوسری تیسری چوتھی"},
      {"\u200Fقیمت فروخت\u200F", "قیمت فروخت"},
      {"\u202Bقیمت 12\u202C", "قیمت 12"},
      {"\u2068محمد اسلم\u2069 کا کھاتہ", "محمد اسلم کا کھاتہ"},
      {"\uFEFFشہر", "شہر"},
      {"08:00:00\u202Fam\u2028شام", "08:00:00 am شام"},
  };
  for (const auto& [text, plain] : cases) {
    SCOPED_TRACE(text);
    const auto line = shape(text);
    const auto expected = shape(plain);
    EXPECT_FALSE(line.dropped);
    EXPECT_EQ(line.kept, expected.kept);
    ASSERT_EQ(line.glyphs.size(), expected.glyphs.size());
    for (std::size_t g = 0; g < line.glyphs.size(); ++g) {
      EXPECT_EQ(line.glyphs[g].glyph, expected.glyphs[g].glyph) << g;
      EXPECT_DOUBLE_EQ(line.glyphs[g].x, expected.glyphs[g].x) << g;
    }
  }
  // The marks order the line: a right-to-left mark first makes a Latin-first line read from the
  // right, as the screen shows it.
  EXPECT_FALSE(shape("Lahore شہر").right_to_left);
  EXPECT_TRUE(shape("\u200FLahore شہر").right_to_left);
  // A line of marks alone draws nothing and loses nothing.
  const auto marks = shape("\u200F\u2069");
  EXPECT_TRUE(marks.glyphs.empty());
  EXPECT_FALSE(marks.dropped);
}

}  // namespace
