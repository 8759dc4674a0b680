// The table export and the export templates through the real engine: the
// save dialog answered from a script, the file written where it points, and
// the templates a fresh workspace gets on its first list.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "application/reporting/export_render.hpp"
#include "records/command_argument.hpp"
#include "records/reporting/export_records.hpp"
#include "reporting_fixture.hpp"
#include "support/test_data.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;

std::string exported_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command; its standard output, or nothing when it did not exit 0.
std::optional<std::string> tool_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::array<char, 4096> buf{};
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

json table_input(std::string name, std::string format, json columns, json rows) {
  return json{{"input",
               {{"name", std::move(name)},
                {"format", std::move(format)},
                {"columns", std::move(columns)},
                {"rows", std::move(rows)}}}};
}

class ExportTableCommand : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    state_->database_path = dir_ / "local.db";  // the data folder: dir_
    sign_in();
    grant({});
  }
  // The call with its payload as the JSON text the web view sends.
  Answered call_text(const std::string& text) {
    Answered answered;
    ::ferrovane::testing::checked_call(*pool_, "export_table", [&] {
      Answers answers;
      EXPECT_TRUE(engine_->invoke_dispatcher(
          answers.call("export_table", desktop::commands::PayloadText{text})));
      answered = answers.one();
    });
    return answered;
  }
  // The names in the test's folder, the hidden ones included.
  std::set<std::string> files_in(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(ExportTableCommand, WritesTheRenderedFileWhereTheDialogPoints) {
  const auto target = dir_ / "out.csv";
  script_next_pick(target);
  const auto a = call(
      "export_table",
      table_input("Sales report (May)", "csv", {"Item", "Qty"},
                  json::array({json::array({"Tea, green", "=2"}), json::array({"Milk", "-1.5"})})));
  ASSERT_TRUE(a.ok) << a.json_text;
  EXPECT_EQ(a.json_text, "true");
  EXPECT_EQ(exported_file(target), "Item,Qty\n\"Tea, green\",'=2\nMilk,-1.5\n");
  const auto asked = dialogs_asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save CSV report");
  EXPECT_EQ(asked[0].filter_name, "CSV");
  EXPECT_EQ(asked[0].extensions, std::vector<std::string>{"csv"});
  EXPECT_EQ(asked[0].default_name, "Sales_report__May_.csv");

  // The other two formats, with an empty name and an existing file truncated.
  for (const std::string format : {"xlsx", "pdf"}) {
    std::ofstream(target) << std::string(100'000, 'x');
    script_next_pick(target);
    EXPECT_EQ(ok("export_table", table_input("", format, {"A"}, {{"1"}})), json(true));
    const std::string bytes = exported_file(target);
    EXPECT_EQ(bytes.substr(0, 2), format == "xlsx" ? "PK" : "%P");
    EXPECT_LT(bytes.size(), 100'000u);
    EXPECT_EQ(dialogs_asked().back().default_name, "export." + format);
    EXPECT_EQ(dialogs_asked().back().title,
              format == "xlsx" ? "Save XLSX report" : "Save PDF report");
  }
}

// The saved workbook's sheet and the saved PDF's text hold the rows that were sent: the sheet's
// cells read from its XML (unzip), the PDF's lines from pdftotext.
TEST_F(ExportTableCommand, TheSavedWorkbookAndPdfHoldTheRows) {
  const json rows = json::array({json::array({"Tea, green", "=2"}), json::array({"Milk", "-1.5"}),
                                 json::array({"Sugar", "12"})});
  const auto book = dir_ / "out.xlsx";
  script_next_pick(book);
  ASSERT_EQ(ok("export_table", table_input("Sales", "xlsx", {"Item", "Qty"}, rows)), json(true));
  const auto sheet = tool_output("unzip -p '" + book.string() + "' xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet);
  // Texts inline (the header bold, a formula-like text guarded), amounts as numbers.
  for (const std::string cell : {
           R"(<c r="A1" s="1" t="inlineStr"><is><t>Item</t></is></c>)",
           R"(<c r="B1" s="1" t="inlineStr"><is><t>Qty</t></is></c>)",
           R"(<c r="A2" t="inlineStr"><is><t>Tea, green</t></is></c>)",
           R"(<c r="B2" t="inlineStr"><is><t>'=2</t></is></c>)",
           R"(<c r="A3" t="inlineStr"><is><t>Milk</t></is></c>)",
           R"(<c r="B3"><v>-1.5</v></c>)",
           R"(<c r="A4" t="inlineStr"><is><t>Sugar</t></is></c>)",
           R"(<c r="B4"><v>12</v></c>)",
       })
    EXPECT_NE(sheet->find(cell), std::string::npos) << cell << "\n" << *sheet;
  EXPECT_EQ(sheet->find(R"(r="A5")"), std::string::npos) << "a row more than sent";

  const auto pdf = dir_ / "out.pdf";
  script_next_pick(pdf);
  ASSERT_EQ(ok("export_table", table_input("Sales", "pdf", {"Item", "Qty"}, rows)), json(true));
  const auto text = tool_output("pdftotext -layout '" + pdf.string() + "' -");
  ASSERT_TRUE(text);
  // Each row on a line of its own, its cells in order.
  std::vector<std::string> lines;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) lines.push_back(joined);
  }
  for (const std::string row : {"Item Qty", "Tea, green =2", "Milk -1.5", "Sugar 12"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row << "\n" << *text;
}

// Wide tables of large figures (the widest reports have 12 columns): the page turns landscape
// from 8 columns on, and a figure wider than its cell is drawn whole in a smaller face, never cut;
// a text may still be cut. Every figure is whole in pdftotext's layout, on its row's line.
TEST_F(ExportTableCommand, AWideTablesFiguresAreNeverCut) {
  const std::vector<std::string> figures = {"99,999,999,999.00", "-12,345,678.90",
                                            "1234567890.1234", "(8,765,432.10)", "100.00%"};
  for (const std::size_t width : {8u, 10u, 12u, 20u}) {
    json columns = json::array();
    for (std::size_t j = 0; j < width; ++j)
      columns.push_back("Outstanding balance " + std::to_string(j));
    json rows = json::array();
    for (std::size_t i = 0; i < figures.size(); ++i) {
      json row = json::array({"MUHAMMAD ABDULLAH WHOLESALE TRADERS " + std::to_string(i)});
      for (std::size_t j = 1; j < width; ++j) row.push_back(figures[(i + j) % figures.size()]);
      rows.push_back(std::move(row));
    }
    const auto pdf = dir_ / ("wide" + std::to_string(width) + ".pdf");
    script_next_pick(pdf);
    ASSERT_EQ(ok("export_table", table_input("Receivables aging", "pdf", columns, rows)),
              json(true));
    const auto info = tool_output("pdfinfo '" + pdf.string() + "'");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Page size:       841.89 x 595.28 pts (A4)"), std::string::npos) << *info;
    const auto text = tool_output("pdftotext -layout '" + pdf.string() + "' -");
    ASSERT_TRUE(text);
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> split;
      for (std::string word; words >> word;) split.push_back(word);
      lines.push_back(std::move(split));
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const auto& row = rows[i];
      // The row's line: the one whose words hold its figures, each whole, in the row's order.
      bool found = false;
      for (const auto& words : lines) {
        std::vector<std::string> shown;
        for (const auto& w : words)
          if (std::find(figures.begin(), figures.end(), w) != figures.end()) shown.push_back(w);
        if (shown.size() != width - 1) continue;
        std::vector<std::string> sent;
        for (std::size_t j = 1; j < width; ++j) sent.push_back(row[j].get<std::string>());
        if (shown == sent) found = true;
      }
      EXPECT_TRUE(found) << width << " columns, row " << i << ":\n" << *text;
    }
    for (const auto& f : figures)
      for (const auto& cut : {f.substr(0, f.size() - 3) + "..", f.substr(0, f.size() - 4) + ".."})
        EXPECT_EQ(text->find(cut), std::string::npos) << cut << "\n" << *text;
  }
  // Seven columns stay on a portrait page.
  json seven = json::array({"a", "b", "c", "d", "e", "f", "g"});
  const auto pdf = dir_ / "seven.pdf";
  script_next_pick(pdf);
  ASSERT_EQ(ok("export_table", table_input("x", "pdf", seven, json::array({seven}))), json(true));
  const auto info = tool_output("pdfinfo '" + pdf.string() + "'");
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << *info;
}

// The text a reader gives of a file, every white space and bidirectional mark taken out: what is
// left is the order of the letters, which is what a search or a copy finds.
std::string reading_letters(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') continue;
    // U+202A..U+202E (E2 80 AA..AE), which pdftotext puts around right-to-left text.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) >= 0xAA &&
        static_cast<unsigned char>(text[i + 2]) <= 0xAE) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The texts of an export of Urdu lines (a row each, beside `second`) under `labels`, titled
// `title`, read by poppler's pdftotext (by place and in its layout) and
// MuPDF's mutool (in drawing order): each text in its logical order, each once and nothing more
// (the glyphs give no letters of their own), no U+FFFD and no NUL.
void check_urdu_reading(const std::filesystem::path& pdf, const std::vector<std::string>& lines,
                        const std::vector<std::string>& labels, const std::string& second,
                        const std::string& title) {
  EXPECT_TRUE(tool_output("qpdf --check '" + pdf.string() + "' 2>&1")) << pdf;
  std::vector<std::string> texts = lines;
  texts.insert(texts.end(), labels.begin(), labels.end());
  texts.push_back(title);
  for (const std::string& reader :
       {"pdftotext '" + pdf.string() + "' -", "pdftotext -layout '" + pdf.string() + "' -",
        "mutool draw -F txt '" + pdf.string() + "' 2>/dev/null"}) {
    const auto text = tool_output(reader);
    ASSERT_TRUE(text) << reader;
    std::string found = reading_letters(*text);
    for (const auto& t : texts)
      EXPECT_NE(found.find(reading_letters(t)), std::string::npos) << reader << ": " << t << "\n"
                                                                   << *text;
    std::size_t expected = lines.size() * reading_letters(second).size();
    for (const auto& t : texts) expected += reading_letters(t).size();
    EXPECT_EQ(found.size(), expected) << reader << "\n" << *text;
    EXPECT_EQ(found.find("\xEF\xBF\xBD"), std::string::npos) << reader << ": U+FFFD\n" << *text;
    EXPECT_EQ(found.find('\0'), std::string::npos) << reader << ": NUL\n" << *text;
  }
}

// Urdu cells mixed with digits, Latin words and signs, an Urdu title and Urdu labels: poppler's
// pdftotext (by place and in its layout) and MuPDF's mutool (in drawing order) give each text in
// its logical order, on a page that reads mostly right to left and on one that reads mostly left
// to right, with no letter of the glyphs' own, no U+FFFD and no NUL.
TEST_F(ExportTableCommand, EveryReaderGivesAnUrduCellsTextInItsLogicalOrder) {
  std::vector<std::string> golden;
  {
    std::ifstream in(test_data_dir() / "printing" / "urdu_lines.txt");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) golden.push_back(line);
  }
  ASSERT_EQ(golden.size(), 12u);
  const std::string english = "MUHAMMAD ABDULLAH WHOLESALE TRADERS";
  for (const bool mostly_english : {false, true}) {
    SCOPED_TRACE(mostly_english ? "mostly English" : "mostly Urdu");
    const std::string title = mostly_english ? "Customer addresses" : "گاہکوں کے پتے";
    const json columns =
        mostly_english ? json::array({"Address", "Customer"}) : json::array({"پتہ", "گاہک"});
    json rows = json::array();
    for (const auto& line : golden)
      rows.push_back(json::array({line, mostly_english ? english : "شکریہ ٹریڈرز 12"}));
    // The command's file (titled by the file's name, ASCII, where that keeps the title's letters;
    // an Urdu title as given) and a report's export (its title as given).
    const auto pdf = dir_ / (mostly_english ? "english.pdf" : "urdu.pdf");
    script_next_pick(pdf);
    ASSERT_EQ(ok("export_table", table_input(title, "pdf", columns, rows)), json(true));
    std::vector<std::string> labels;
    for (const auto& label : columns) labels.push_back(label.get<std::string>());
    application::reporting::export_render::TextRows values;
    for (const auto& row : rows)
      values.push_back({row[0].get<std::string>(), row[1].get<std::string>()});
    const auto report = dir_ / (mostly_english ? "english-report.pdf" : "urdu-report.pdf");
    std::ofstream(report, std::ios::binary)
        << application::reporting::export_render::render_export(title, "pdf", labels, values).bytes;
    for (const auto& file : {pdf, report}) {
      SCOPED_TRACE(file.filename().string());
      check_urdu_reading(
          file, golden, labels, rows[0][1].get<std::string>(),
          file == report
              ? title
              : application::reporting::export_render::table_title(
                    title, application::reporting::export_render::sanitize_file_stem(title)));
    }
  }
}

// A reader's text with its spaces and line ends one space each, and one before and after it,
// less the embedding marks pdftotext puts around right-to-left text: a text's words are found
// whole as " " + its words + " ".
std::string words_of(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) >= 0xAA &&
        static_cast<unsigned char>(text[i + 2]) <= 0xAE) {
      i += 2;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += text[i];
  }
  return " " + out + " ";
}

// The commands of the three readers of a saved PDF.
std::vector<std::string> pdf_readers(const std::filesystem::path& pdf) {
  return {"pdftotext '" + pdf.string() + "' -", "pdftotext -layout '" + pdf.string() + "' -",
          "mutool draw -F txt '" + pdf.string() + "' 2>/dev/null"};
}

// Urdu notes as they are typed and pasted: broken over lines, with a tab, with direction marks
// and an isolate, which the face has no glyphs for. Every reader gives each note's words apart
// and in their order, and no page says that text is not shown.
TEST_F(ExportTableCommand, AnUrduNotesLineBreaksAndMarksLoseNoText) {
  const std::pair<std::string, std::string> notes[] = {
      {"پہلی سطر\r\nدوسری سطر", "پہلی سطر دوسری سطر"},
      {"مال پہنچ گیا\nرقم باقی", "مال پہنچ گیا رقم باقی"},
      {"چائے\tپتی", "چائے پتی"},
      {"\u200Fقیمت فروخت\u200F", "قیمت فروخت"},
      {"\u2068محمد اسلم\u2069 کا کھاتہ", "محمد اسلم کا کھاتہ"},
  };
  json rows = json::array();
  for (const auto& [note, words] : notes) rows.push_back(json::array({note}));
  const auto pdf = dir_ / "notes.pdf";
  script_next_pick(pdf);
  ASSERT_EQ(ok("export_table", table_input("notes", "pdf", {"نوٹ"}, rows)), json(true));
  for (const std::string& reader : pdf_readers(pdf)) {
    const auto text = tool_output(reader);
    ASSERT_TRUE(text) << reader;
    const std::string found = words_of(*text);
    for (const auto& [note, words] : notes)
      EXPECT_NE(found.find(" " + words + " "), std::string::npos) << reader << ": " << words << "\n"
                                                                  << *text;
    EXPECT_EQ(found.find("Some text on this page is not shown"), std::string::npos)
        << reader << "\n"
        << *text;
  }
}

// Short Urdu labels and cells, where a reader that orders a line by place once read a space
// inside a word ("نم بر شم ار" for "نمبر شمار"): every reader gives each text with its words
// whole, and the letters written for them leave no gap between two letters of a word.
TEST_F(ExportTableCommand, EveryReaderGivesAnUrduTextsWordsWhole) {
  const std::vector<std::vector<std::string>> tables[] = {
      {{"گاہک کا نام", "تاریخ", "کل رقم"}, {"نمبر شمار", "سطر نمبر", "مصنوعات کا نام"}},
      {{"نمبر شمار", "تاریخ", "شہر"}, {"گاہک کا نام", "کل رقم", "رقم"}},
  };
  for (const auto& table : tables) {
    const auto& labels = table[0];
    const auto& row = table[1];
    SCOPED_TRACE(labels[0]);
    const auto pdf = dir_ / "words.pdf";
    script_next_pick(pdf);
    ASSERT_EQ(ok("export_table", table_input("t", "pdf", labels, json::array({row}))), json(true));
    for (const std::string& reader : pdf_readers(pdf)) {
      const auto text = tool_output(reader);
      ASSERT_TRUE(text) << reader;
      const std::string found = words_of(*text);
      for (const auto& list : {labels, row}) {
        for (const auto& t : list) {
          EXPECT_NE(found.find(t), std::string::npos) << reader << ": " << t << "\n" << *text;
        }
      }
    }
    // The letters' layer, as written: on each line, a letter's slot reaches the next one's.
    const std::string bytes = exported_file(pdf);
    const auto layer = bytes.find("/FerrovaneHidden gs BT");
    ASSERT_NE(layer, std::string::npos);
    std::istringstream ops(bytes.substr(layer, bytes.find(" ET Q", layer) - layer));
    std::map<std::pair<std::string, std::string>, std::vector<std::pair<double, double>>> lines;
    std::vector<std::string> words;
    for (std::string w; ops >> w;) {
      words.push_back(w);
      if (w == "Tm" && words.size() >= 7) {
        const auto at = words.end() - 7;
        // a 0 0 d x y Tm: the letters of a line share its height and baseline.
        lines[{at[3], at[5]}].push_back({std::stod(at[4]), std::stod(at[0])});
      }
    }
    ASSERT_FALSE(lines.empty());
    for (auto& [key, letters] : lines) {
      std::sort(letters.begin(), letters.end());
      for (std::size_t k = 1; k < letters.size(); ++k) {
        const auto [x, width] = letters[k - 1];
        // The next slot of one text (a gap of a whole slot or more is another text's).
        if (letters[k].first - x < width * 1.5) {
          EXPECT_LE(letters[k].first, x + width) << "line " << key.second << " at " << x;
        }
      }
    }
  }
}

std::size_t occurrences_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Names written with their vowel marks, shadda and small letters above (each line of the file, a
// name and after a tab the same name without its marks), as cells, labels and the title of a
// table of narrow columns: a mark is read with its letter, so each is kept whole where the same
// name without marks is, and every reader gives it back whole, marks and all.
TEST_F(ExportTableCommand, AnUrduNameWithItsMarksIsKeptWholeInTitleLabelsAndCells) {
  std::vector<std::string> names;
  {
    std::ifstream in(test_data_dir() / "reporting" / "urdu_marked_names.txt");
    for (std::string line; std::getline(in, line);)
      if (const auto c = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
          c >= 0xD8 && c <= 0xDB)
        names.push_back(line.substr(0, line.find('\t')));
  }
  ASSERT_EQ(names.size(), 7u);
  // The title: the first four, some 50 letters (of 60 a title keeps) and 75 characters.
  std::string title;
  for (std::size_t k = 0; k < 4; ++k) title += (title.empty() ? "" : "، ") + names[k];
  const json labels(names);
  const auto pdf = dir_ / "marked.pdf";
  script_next_pick(pdf);
  ASSERT_EQ(ok("export_table", table_input(title, "pdf", labels, json::array({labels}))),
            json(true));
  for (const std::string& reader : pdf_readers(pdf)) {
    const auto text = tool_output(reader);
    ASSERT_TRUE(text) << reader;
    const std::string found = reading_letters(*text);
    EXPECT_EQ(found.find(".."), std::string::npos) << reader << "\n" << *text;
    for (std::size_t k = 0; k < names.size(); ++k)
      EXPECT_EQ(occurrences_of(found, reading_letters(names[k])), k < 4 ? 3u : 2u)
          << reader << ": " << names[k] << "\n"
          << *text;
    EXPECT_NE(found.find(reading_letters(title)), std::string::npos) << reader << "\n" << *text;
  }
}

// Urdu texts with Latin words in brackets ("(Pvt)") or cut short inside Latin letters, beside a
// second cell, read by MuPDF, which takes a page's text in the order it is written: each comes
// back with its words whole and in order, apart from the next cell's, a text cut with its ".."
// at its end, on a page that reads mostly right to left and on one that reads mostly left to
// right. Each line of the file is a text, and after a
// tab how it reads where its cell cuts it.
TEST_F(ExportTableCommand, DrawingOrderGivesEveryWordOfAnUrduTextWhole) {
  std::vector<std::pair<std::string, std::string>> texts;
  {
    std::ifstream in(test_data_dir() / "printing" / "urdu_words_whole.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      const auto tab = line.find('\t');
      texts.emplace_back(line.substr(0, tab),
                         tab == std::string::npos ? line : line.substr(tab + 1));
    }
  }
  ASSERT_FALSE(texts.empty());
  for (const bool mostly_english : {false, true}) {
    SCOPED_TRACE(mostly_english ? "mostly English" : "mostly Urdu");
    json rows = json::array();
    for (const auto& [text, reading] : texts)
      rows.push_back(mostly_english ? json::array({text, "MUHAMMAD ABDULLAH WHOLESALE TRADERS"})
                                    : json::array({text, "شکریہ ٹریڈرز"}));
    const auto pdf = dir_ / "words.pdf";
    script_next_pick(pdf);
    ASSERT_EQ(ok("export_table", table_input("t", "pdf", {"نوٹ", "گاہک"}, rows)), json(true));
    const auto text = tool_output("mutool draw -F txt '" + pdf.string() + "' 2>/dev/null");
    ASSERT_TRUE(text);
    const std::string found = words_of(*text);
    for (const auto& [sent, reading] : texts)
      EXPECT_NE(found.find(words_of(reading)), std::string::npos) << reading << "\n" << *text;
  }
}

// A row of an Urdu name and a Latin city under Latin labels, alone and as the last row of a
// list: MuPDF, taking text in drawing order (the Urdu letters are written after the page's
// other text), gives the city and the name apart, where it ran the city into the name of a row
// whose Urdu came first on the page on the city's line.
TEST_F(ExportTableCommand, DrawingOrderKeepsAnUrduCellApartFromTheTextBeforeIt) {
  for (const std::size_t rows_before : {0u, 3u}) {
    SCOPED_TRACE(std::to_string(rows_before) + " rows before");
    json rows = json::array();
    for (std::size_t i = 0; i < rows_before; ++i) rows.push_back(json::array({"Bilal", "Multan"}));
    rows.push_back(json::array({"محمد عبداللہ", "Lahore Karachi"}));
    const auto pdf = dir_ / "apart.pdf";
    script_next_pick(pdf);
    ASSERT_EQ(ok("export_table", table_input("Customers", "pdf", {"Name", "City"}, rows)),
              json(true));
    const auto text = tool_output("mutool draw -F txt '" + pdf.string() + "' 2>/dev/null");
    ASSERT_TRUE(text);
    const std::string found = words_of(*text);
    for (const std::string words : {" محمد عبداللہ ", " Lahore Karachi "})
      EXPECT_NE(found.find(words), std::string::npos) << words << "\n" << *text;
  }
}

// A Latin word or a number joined to an Urdu word by a sign ("نام-ABC", "نام/2"), each line of the
// file a text and after a tab the readers that give it whole: MuPDF, taking text in drawing
// order, gives every one with its words whole on a page that reads mostly right to left and on
// one that reads mostly left to right, and pdftotext (by place and in its layout) on the latter
// those marked "every" (where a space stands inside such a text, it sets one more beside it).
TEST_F(ExportTableCommand, EveryReaderGivesAWordJoinedByASignWhole) {
  std::vector<std::pair<std::string, bool>> texts;
  {
    std::ifstream in(test_data_dir() / "reporting" / "urdu_signed_words.txt");
    for (std::string line; std::getline(in, line);)
      if (const auto tab = line.find('\t'); tab != std::string::npos)
        texts.emplace_back(line.substr(0, tab), line.substr(tab + 1) == "every");
  }
  ASSERT_EQ(texts.size(), 8u);
  for (const bool mostly_english : {false, true}) {
    SCOPED_TRACE(mostly_english ? "mostly English" : "mostly Urdu");
    json rows = json::array();
    for (const auto& [text, every] : texts)
      rows.push_back(mostly_english ? json::array({text, "MUHAMMAD ABDULLAH WHOLESALE TRADERS"})
                                    : json::array({text, "شکریہ ٹریڈرز"}));
    const auto pdf = dir_ / "signed.pdf";
    script_next_pick(pdf);
    ASSERT_EQ(ok("export_table", table_input("t", "pdf",
                                             mostly_english ? json::array({"Code", "Customer"})
                                                            : json::array({"نوٹ", "گاہک"}),
                                             rows)),
              json(true));
    for (const std::string& reader : pdf_readers(pdf)) {
      const bool mupdf = reader.starts_with("mutool");
      if (!mupdf && !mostly_english) continue;
      const auto text = tool_output(reader);
      ASSERT_TRUE(text) << reader;
      const std::string found = words_of(*text);
      for (const auto& [sent, every] : texts) {
        if (!mupdf && !every) continue;
        // By place, the next cell's Latin word can stand against the text: found within.
        std::string words = words_of(sent);
        if (!mupdf) words = words.substr(1, words.size() - 2);
        EXPECT_NE(found.find(words), std::string::npos) << reader << ": " << sent << "\n" << *text;
      }
    }
  }
}

// Texts as clerks type them into names, addresses, products, notes and terms, drawn from a fixed
// seed: Urdu words, some with their vowel marks (zer, zabar, pesh), some joined past a ZWNJ,
// Latin words, Western and Urdu digits, codes with "(", "-" and "/", words of forty letters and
// more, and texts of one word to ninety.
class FieldTexts {
 public:
  explicit FieldTexts(unsigned seed) : random_(seed) {}
  // A text, and whether it is Urdu alone (its words of the first three kinds).
  std::pair<std::string, bool> next() {
    static const std::vector<std::string> kinds[] = {
        {"سیمنٹ", "بوری", "لکڑی", "تختہ", "بازار", "شکریہ", "دکان", "گاہک", "رقم", "لاہور",
         "گوجرانوالہ", "ٹریڈرز", "پہنچ", "ڈھکن", "چھڑی", "مہربانی",
         "خریداہوامالواپسنہیںہوگاشکریہبازار"},
        {"بِسْمِ", "مُحَمَّد", "زَبَر", "پُل", "کِتاب", "دُکان", "قِیمَت"},
        {"نیم\u200Cپختہ", "می\u200Cشود", "ہم\u200Cوطن"},
        {"Tea", "Karachi", "Road", "Cement", "Traders", "Bill", std::string(40, 'X')},
        {"1250", "57", "2027", "0300-1234567"},
        {"۱۲۵۰", "۵۷", "۲۰۲۷"},
        {"(ب)", "12-B", "3/4", "(Pvt)", "ہاؤس-7", "گلی/5", "(نیا)", "[2027]"},
    };
    const std::size_t lengths[] = {1, 2, 3, 5, 8, 14, 30, 90};
    const std::size_t words = lengths[pick(std::size(lengths))];
    std::string out;
    bool urdu = true;
    for (std::size_t w = 0; w < words; ++w) {
      const std::size_t kind = pick(std::size(kinds));
      urdu = urdu && kind < 3;
      if (!out.empty()) out += ' ';
      out += kinds[kind][pick(kinds[kind].size())];
    }
    return {out, urdu};
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  std::mt19937 random_;
};

// The records of a CSV file as a spreadsheet reads them: fields split at commas and line ends,
// a quoted field taken whole, its doubled quotes one.
std::vector<std::vector<std::string>> csv_records(const std::string& bytes) {
  std::vector<std::vector<std::string>> out(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quoted) {
      if (c != '"') {
        out.back().back() += c;
      } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
        out.back().back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.back().emplace_back();
    } else if (c == '\n') {
      out.emplace_back(1);
    } else if (c != '\r') {
      out.back().back() += c;
    }
  }
  if (out.back() == std::vector<std::string>(1)) out.pop_back();
  return out;
}

// The cells of a workbook's first sheet, row by row: a text's characters, a number's figure.
std::vector<std::vector<std::string>> sheet_rows(const std::filesystem::path& book) {
  const auto sheet = tool_output("unzip -p '" + book.string() + "' xl/worksheets/sheet1.xml");
  std::vector<std::vector<std::string>> out;
  if (!sheet) return out;
  const auto unescaped = [](std::string t) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
      for (std::size_t at = t.find(from); at != std::string::npos; at = t.find(from, at + 1))
        t.replace(at, from.size(), to);
    }
    return t;
  };
  static const std::regex row(R"(<row [^>]*>(.*?)</row>)");
  static const std::regex cell(R"(<c [^>]*?(/>|>(.*?)</c>))");
  static const std::regex value(R"(<t[^>]*>([^<]*)</t>|<v>([^<]*)</v>)");
  for (std::sregex_iterator r(sheet->begin(), sheet->end(), row), end; r != end; ++r) {
    out.emplace_back();
    const std::string cells = (*r)[1];
    for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
      const std::string inner = (*c)[2];
      std::smatch v;
      out.back().push_back(!std::regex_search(inner, v, value) ? ""
                           : v[1].matched                      ? unescaped(v[1])
                                                               : std::string(v[2]));
    }
  }
  return out;
}

// Texts drawn from fixed seeds, in one column wide enough for most and in three narrow ones,
// exported as CSV, XLSX and PDF through the command: the CSV's records and the sheet's cells are
// the texts exactly; MuPDF gives each text's words whole and in order, or those its cell keeps
// and the ".." that says it was cut; poppler's pdftotext (by place and in its layout) gives an
// Urdu text so too (where numbers or Latin words stand in right-to-left text, it sets a space
// beside them on their other side, so a mixed text is read by MuPDF alone).
TEST_F(ExportTableCommand, GeneratedTextsComeBackWholeFromEveryFormat) {
  for (const unsigned seed : {20270103u, 7u}) {
    for (const std::size_t columns : {1u, 3u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(columns) + " columns");
      FieldTexts texts(seed);
      json labels = json::array();
      for (std::size_t j = 0; j < columns; ++j) labels.push_back("نوٹ " + std::to_string(j + 1));
      json rows = json::array();
      std::vector<bool> urdu;
      for (int i = 0; i < 70; ++i) {
        json row = json::array();
        for (std::size_t j = 0; j < columns; ++j) {
          auto [text, alone] = texts.next();
          row.push_back(text);
          urdu.push_back(alone);
        }
        rows.push_back(std::move(row));
      }
      std::vector<std::vector<std::string>> sent{labels.get<std::vector<std::string>>()};
      for (const auto& row : rows) sent.push_back(row.get<std::vector<std::string>>());

      const auto csv = dir_ / "texts.csv";
      script_next_pick(csv);
      ASSERT_EQ(ok("export_table", table_input("گاہکوں کے نوٹ", "csv", labels, rows)), json(true));
      EXPECT_EQ(csv_records(exported_file(csv)), sent);
      const auto book = dir_ / "texts.xlsx";
      script_next_pick(book);
      ASSERT_EQ(ok("export_table", table_input("گاہکوں کے نوٹ", "xlsx", labels, rows)), json(true));
      EXPECT_EQ(sheet_rows(book), sent);

      const auto pdf = dir_ / "texts.pdf";
      script_next_pick(pdf);
      ASSERT_EQ(ok("export_table", table_input("گاہکوں کے نوٹ", "pdf", labels, rows)), json(true));
      for (const std::string& reader : pdf_readers(pdf)) {
        const bool mupdf = reader.starts_with("mutool");
        const auto text = tool_output(reader);
        ASSERT_TRUE(text) << reader;
        const std::string found = words_of(*text);
        std::size_t k = 0;
        for (std::size_t i = 1; i < sent.size(); ++i) {
          for (const auto& cell : sent[i]) {
            if (!mupdf && !urdu[k++]) continue;
            // By place, a number or Latin word of the next cell can stand against the text's
            // first or last word: pdftotext's texts are found within what it gives.
            std::string words = words_of(cell);
            if (!mupdf) words = words.substr(1, words.size() - 2);
            if (found.find(words) != std::string::npos) continue;
            // Cut: its first letters (one at least) and the "..".
            bool cut = false;
            for (std::size_t kept = words.size() - 1; kept > (mupdf ? 1u : 0u) && !cut; --kept)
              if ((static_cast<unsigned char>(words[kept]) & 0xC0) != 0x80)
                cut = found.find(words.substr(0, kept) + "..") != std::string::npos;
            EXPECT_TRUE(cut) << reader << ", row " << i << ": " << cell << "\n" << *text;
          }
        }
      }
    }
  }
}

TEST_F(ExportTableCommand, ADismissedDialogWritesNothing) {
  script_next_pick(std::nullopt);
  EXPECT_EQ(ok("export_table", table_input("x", "csv", {"A"}, {{"1"}})), json(false));
  EXPECT_EQ(dialogs_asked().size(), 1u);
}

TEST_F(ExportTableCommand, RefusalsComeBeforeTheDialog) {
  json wide = json::array();
  for (int i = 0; i < 101; ++i) wide.push_back("c" + std::to_string(i));
  json tall = json::array();
  for (int i = 0; i < 200'001; ++i) tall.push_back(json::array({"1"}));
  const std::vector<std::pair<json, json>> cases{
      {table_input("x", "CSV", {"A"}, {{"1"}}),
       error("VALIDATION_ERROR", "unsupported export format")},
      {table_input("x", "xls", {"A"}, {{"1"}}),
       error("VALIDATION_ERROR", "unsupported export format")},
      {table_input("x", "csv", wide, json::array()),
       error("VALIDATION_ERROR", "export table exceeds size limit")},
      {table_input("x", "pdf", {"A"}, tall),
       error("VALIDATION_ERROR", "export table exceeds size limit")},
      // A short row: the CSV writer's refusal, as the area's validation text.
      {table_input("x", "csv", {"A", "B"}, {{"1"}}),
       error("VALIDATION",
             "validation error: CSV writer: row 1 has 1 cells where the header has 2")},
  };
  for (const auto& [payload, expected] : cases)
    EXPECT_EQ(failed("export_table", payload), expected) << payload.dump().substr(0, 80);
  EXPECT_TRUE(dialogs_asked().empty());
}

TEST_F(ExportTableCommand, TheLimitsThemselvesAreAccepted) {
  json wide = json::array();
  for (int i = 0; i < 100; ++i) wide.push_back("c" + std::to_string(i));
  json tall = json::array();
  for (int i = 0; i < 200'000; ++i) tall.push_back(json::array({"1"}));
  script_next_pick(std::nullopt);
  script_next_pick(std::nullopt);
  EXPECT_EQ(ok("export_table", table_input("x", "pdf", wide, {wide})), json(false));
  EXPECT_EQ(ok("export_table", table_input("x", "csv", {"A"}, tall)), json(false));
}

TEST_F(ExportTableCommand, SavePathFailures) {
  script_next_pick(dir_ / "missing-folder" / "out.csv");
  EXPECT_EQ(failed("export_table", table_input("x", "csv", {"A"}, {{"1"}})),
            error("IO_ERROR", "failed to write file: No such file or directory"));
  script_next_pick(std::filesystem::path("relative.csv"));
  EXPECT_EQ(failed("export_table", table_input("x", "csv", {"A"}, {{"1"}})),
            error("IO_ERROR", "invalid save path"));
  EXPECT_FALSE(std::filesystem::exists("relative.csv"));
}

TEST_F(ExportTableCommand, NoSessionAndMalformedCells) {
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("export_table", table_input("x", "csv", {"A"}, {{"1"}})),
            error("INTERNAL", "No active session found"));
  EXPECT_TRUE(dialogs_asked().empty());
  sign_in();
  const auto a = call("export_table", table_input("x", "csv", {"A"}, {{1}}));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json_text.find("invalid args `input` for command `export_table`"), std::string::npos)
      << a.json_text;
}

// A malformed table is refused with the text the argument's record reader
// gives for the same payload read as a value, whatever order its members
// come in; no dialog opens, so nothing can be written.
TEST_F(ExportTableCommand, MalformedTablesGetTheReadersTextsAndWriteNothing) {
  const std::vector<std::string> payloads{
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[[1]]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[["1"],[null]]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[["1",{"a":1}]]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[[["1"]]]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":["1"]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":{"0":["1"]}}})",
      R"({"input":{"name":"x","format":"csv","columns":["A",2.5],"rows":[]}})",
      R"({"input":{"name":1,"format":"csv","columns":["A"],"rows":[]}})",
      R"({"input":{"name":"x","format":null,"columns":["A"],"rows":[]}})",
      R"({"input":{"name":"x","format":"csv","columns":"A","rows":[]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"]}})",
      R"({"input":{}})",
      R"({"input":null})",
      R"({"input":"table"})",
      R"({"input":true})",
      R"({"table":{"name":"x"}})",
      R"([{"input":{}}])",
      R"("input")",
      // Several faults: the members are judged in the order of their keys.
      R"({"input":{"rows":[[1]],"name":3,"columns":[false]}})",
      R"({"input":{"rows":[[1]],"name":3,"format":"csv","columns":["A"]}})",
      // A key given twice counts with its last value.
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[["1"]],"rows":[[2]]}})",
      R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[["1"]]},"input":{"name":-4}})",
      // The array form: short, long, and a fault that ends its reading.
      R"({"input":["x","csv",["A"]]})",
      R"({"input":["x","csv",["A"],[["1"]],{"extra":1}]})",
      R"({"input":["x",7,["A"],[[1]],"more"]})",
      R"({"input":[]})",
  };
  const std::set<std::string> before = files_in(dir_.path());
  for (const auto& text : payloads) {
    const auto expected = records::read_command_argument<records::reporting::ExportTableInput>(
        "export_table", "input", json::parse(text));
    ASSERT_FALSE(expected) << text;
    const auto a = call_text(text);
    EXPECT_FALSE(a.ok) << text;
    EXPECT_EQ(a.json_text, json(expected.error()).dump()) << text;
  }
  // Text that is not JSON, cut anywhere, is refused as the bridge refuses it.
  const std::string whole =
      R"({"input":{"name":"x","format":"pdf","columns":["A"],"rows":[["1"],["2"]]}})";
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{9}, whole.size() / 2, whole.size() - 1}) {
    const auto a = call_text(whole.substr(0, cut));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(json::parse(a.json_text).get<std::string>().rfind("Invalid message: ", 0), 0u)
        << a.json_text;
  }
  EXPECT_FALSE(call_text(whole + "]").ok);
  EXPECT_TRUE(dialogs_asked().empty());
  EXPECT_EQ(files_in(dir_.path()), before);
}

TEST_F(ExportTableCommand, WhatTheWritersRefuseIsRefusedBeforeTheDialog) {
  // The request's fault: the writer's own text, as the area's validation text.
  const auto refused = [](const std::string& text) {
    return error("VALIDATION", "validation error: " + text);
  };
  const std::string too_long = "XLSX writer: String exceeds Excel's limit of 32,767 characters.";
  json wide_row = json::array();
  for (int i = 0; i < 16'385; ++i) wide_row.push_back("1");
  const std::vector<std::pair<json, json>> cases{
      // A long row as the third.
      {table_input("x", "csv", {"A"}, {{"1"}, {"2"}, {"3", "4"}}),
       refused("CSV writer: row 3 has 2 cells where the header has 1")},
      // The formula guard's apostrophe takes a text of the writer's limit past it.
      {table_input("x", "xlsx", {"A"}, {{"=" + std::string(32'766, 'x')}}), refused(too_long)},
      {table_input("x", "xlsx", {std::string(32'768, 'x')}, json::array()), refused(too_long)},
      {table_input("x", "xlsx", {"A"}, {wide_row}),
       refused("XLSX writer: Worksheet row or column index out of range.")},
  };
  for (const auto& [payload, expected] : cases)
    EXPECT_EQ(failed("export_table", payload), expected) << payload.dump().substr(0, 80);
  EXPECT_TRUE(dialogs_asked().empty());
  // At the limits themselves the writers take the table (and PDF takes any row).
  const std::string longest(32'767, 'x');
  for (const auto& [format, rows] : std::vector<std::pair<std::string, json>>{
           {"xlsx", json::array({json::array({"=" + std::string(32'765, 'x'), longest})})},
           {"pdf", json::array({json::array({"1", "2", "3"}), json::array()})}}) {
    const auto target = dir_ / ("limits." + format);
    script_next_pick(target);
    EXPECT_EQ(ok("export_table", table_input("x", format, {longest, "B"}, rows)), json(true));
    EXPECT_TRUE(std::filesystem::exists(target));
  }
}

// The file as the payload text gives it is the renderer's file of the same
// table, whatever the form of the input, its unknown members and repeated keys.
TEST_F(ExportTableCommand, TheTextsTableIsTheRenderersFile) {
  namespace er = application::reporting::export_render;
  std::vector<std::string> columns{"Item (SKU)", "Qty", "Note"};
  er::TextRows rows;
  for (int i = 0; i < 130; ++i)
    rows.push_back({"Tea, \"green\" " + std::to_string(i), std::to_string(i * 7) + ".50",
                    i % 3 == 0 ? "=SUM(A1)" : "Café \\ (x)"});
  rows.push_back({"", "", ""});
  const json table = {
      {"name", "Stock list (May)"}, {"format", "?"}, {"columns", columns}, {"rows", rows}};
  for (const std::string format : {"csv", "pdf"}) {
    const std::string expected = er::render_export("Stock_list__May_", format, columns, rows).bytes;
    json object = table;
    object["format"] = format;
    const std::vector<std::string> texts{
        json{{"input", object}}.dump(),
        // Members in another order, unknown ones, a repeated key and the array form.
        R"~({"meta":{"rows":[[1]],"input":[]},"input":{"rows":[["old"]],"columns":)~" +
            json(columns).dump() + R"~(,"format":")~" + format +
            R"~(","extra":[{"x":null}],"name":"Stock list (May)","rows":)~" + json(rows).dump() +
            "}}",
        R"~({"input":{"name":"z"},"input":["Stock list (May)",")~" + format + R"~(",)~" +
            json(columns).dump() + "," + json(rows).dump() + "]}",
    };
    for (std::size_t t = 0; t < texts.size(); ++t) {
      const auto target = dir_ / ("table" + std::to_string(t) + "." + format);
      script_next_pick(target);
      const auto a = call_text(texts[t]);
      ASSERT_TRUE(a.ok) << a.json_text;
      EXPECT_EQ(a.json_text, "true");
      EXPECT_EQ(exported_file(target), expected) << format << " text " << t;
      EXPECT_EQ(dialogs_asked().back().default_name, "Stock_list__May_." + format);
    }
  }
}

// The payload's texts read as the bridge's JSON parser reads them: its
// escapes, its UTF-8 (well formed or refused), blanks, a byte order mark,
// numbers and literals where they are not cells; a text it refuses gets its
// refusal, one it reads the file of the table it holds.
TEST_F(ExportTableCommand, ThePayloadReadsAsTheBridgesParserReadsIt) {
  namespace er = application::reporting::export_render;
  const auto with_cell = [](const std::string& cell) {
    return R"({"input":{"name":"x","format":"csv","columns":["A"],"rows":[["1"],[)" + cell + "]]}}";
  };
  const std::string plain = with_cell(R"("2")");
  std::vector<std::string> texts;
  for (const std::string cell : {R"("a\"b\\c\/d")",
                                 R"("\b\f\n\r\t")",
                                 R"("\u0041\u00e9\u20AC\u0000")",
                                 R"("\ud83d\uDE00 pair")",
                                 R"("\uD83D")",
                                 R"("\uDE00")",
                                 R"("\ud83d\u0041")",
                                 R"("\u12")",
                                 R"("\x")",
                                 "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
                                 "\"\xC0\xAF\"",
                                 "\"\xE0\x80\xAF\"",
                                 "\"\xED\xA0\x80\"",
                                 "\"\xF4\x90\x80\x80\"",
                                 "\"\xF5\x80\x80\x80\"",
                                 "\"\xE2\x82\"",
                                 "\"\x80\"",
                                 "\"a\x01\"",
                                 "\"del\x7F\"",
                                 R"("open)",
                                 R"("a",)",
                                 "\"=1+2, \\\"q\\\"\""})
    texts.push_back(with_cell(cell));
  texts.push_back("\xEF\xBB\xBF" + plain);
  texts.push_back(
      " {\n\t\"input\" :\r{ \"name\" : \"x\" , \"format\":\"csv\",\"columns\" :[ \"A\" ] ,"
      "\"rows\":[ [ \"1\" ] , [\"2\"] ] } } \n");
  // Numbers and literals outside the cells, read by the full parser.
  texts.push_back(R"({"meta":[1,-2,3.5e3,18446744073709551616,true,false,null],"input":)" +
                  plain.substr(9));
  texts.push_back(R"({"meta":{"a":[[],{}],"b":true},"input":)" + plain.substr(9));
  for (const std::string& bad : std::vector<std::string>{
           plain + "x", plain + "}", plain.substr(0, plain.size() - 2) + ",}}",
           R"({"meta":tru,"input":)" + plain.substr(9), R"({"meta":nul)", R"({"input" "x"})"})
    texts.push_back(bad);

  const std::set<std::string> before = files_in(dir_.path());
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    json parsed;
    std::optional<std::string> refusal;
    try {
      parsed = json::parse(text);
    } catch (const json::parse_error& e) {
      refusal = desktop::commands::detail::payload_text_refusal(e.what());
    }
    if (refusal) {
      const auto a = call_text(text);
      EXPECT_FALSE(a.ok) << text;
      EXPECT_EQ(a.json_text, json(*refusal).dump(-1, ' ', false, json::error_handler_t::replace))
          << text;
      continue;
    }
    const auto& input = parsed.at("input");
    const auto rows = input.at("rows").get<er::TextRows>();
    const auto target = dir_ / ("text" + std::to_string(t) + ".csv");
    script_next_pick(target);
    const auto a = call_text(text);
    ASSERT_TRUE(a.ok) << text << " " << a.json_text;
    EXPECT_EQ(exported_file(target), er::render_export("x", "csv", {"A"}, rows).bytes) << text;
    std::filesystem::remove(target);
  }
  EXPECT_EQ(files_in(dir_.path()), before);
}

// A CSV table is written as it is read, into a hidden file in the data
// folder, and moved (or, on another disk, copied) where the dialog points:
// whatever the end of the call, nothing of it stays behind.
TEST_F(ExportTableCommand, TheCsvWrittenAsItIsReadIsMovedAndLeavesNothingBehind) {
  const std::set<std::string> before = files_in(dir_.path());
  const json table = table_input("x", "csv", {"A", "B"},
                                 json::array({json::array({"1", "2"}), json::array({"3", "4"})}));
  const std::string bytes = "A,B\n1,2\n3,4\n";
  script_next_pick(dir_ / "kept.csv");
  EXPECT_EQ(ok("export_table", table), json(true));
  EXPECT_EQ(exported_file(dir_ / "kept.csv"), bytes);
  script_next_pick(std::nullopt);
  EXPECT_EQ(ok("export_table", table), json(false));
  EXPECT_FALSE(
      call("export_table", table_input("x", "csv", {"A", "B"}, {{"1"}})).ok);  // a short row
  std::set<std::string> after = files_in(dir_.path());
  after.erase("kept.csv");
  EXPECT_EQ(after, before);

  // A folder on another file system than the data folder, where there is one.
  struct stat data {};
  ASSERT_EQ(::stat(dir_.path().c_str(), &data), 0);
  for (const std::filesystem::path other : {"/dev/shm", "/var/tmp", "/tmp"}) {
    struct stat st {};
    if (::stat(other.c_str(), &st) != 0 || st.st_dev == data.st_dev ||
        ::access(other.c_str(), W_OK))
      continue;
    const auto elsewhere = other / ("fv-export-" + std::to_string(::getpid()));
    std::filesystem::create_directory(elsewhere);
    script_next_pick(elsewhere / "copied.csv");
    EXPECT_EQ(ok("export_table", table), json(true));
    EXPECT_EQ(exported_file(elsewhere / "copied.csv"), bytes);
    EXPECT_EQ(files_in(elsewhere), std::set<std::string>{"copied.csv"});
    std::filesystem::remove_all(elsewhere);
    after = files_in(dir_.path());
    after.erase("kept.csv");
    EXPECT_EQ(after, before);
    break;
  }
}

TEST_F(ExportTableCommand, AFailedWriteLeavesTheEarlierFileAndNoPart) {
  const auto folder = dir_ / "out";
  std::filesystem::create_directory(folder);
  const auto target = folder / "big.csv";
  std::ofstream(target) << "earlier";
  json rows = json::array();
  for (int i = 0; i < 4'000; ++i) rows.push_back(json::array({std::string(400, 'a' + i % 26)}));
  // Files may grow to 1 MiB: the export's write (1.6 MB) fails part way.
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1024 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  script_next_pick(target);
  const json answer = failed("export_table", table_input("x", "csv", {"A"}, rows));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(answer, error("IO_ERROR", "failed to write file: File too large"));
  EXPECT_EQ(exported_file(target), "earlier");
  EXPECT_EQ(files_in(folder), std::set<std::string>{"big.csv"});

  // A chosen name that is a folder: refused, the folder left as it was.
  std::filesystem::create_directory(folder / "taken.pdf");
  script_next_pick(folder / "taken.pdf");
  EXPECT_EQ(failed("export_table", table_input("x", "pdf", {"A"}, {{"1"}})),
            error("IO_ERROR", "failed to write file: Is a directory"));
  EXPECT_EQ(files_in(folder), (std::set<std::string>{"big.csv", "taken.pdf"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "taken.pdf"));
}

class ExportTemplateCommands : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    grant({"report:read"});
  }
  std::string download_id(const std::string& id) {
    return call("reporting_download_export_template", {{"input", {{"templateId", id}}}}).json_text;
  }
};

TEST_F(ExportTemplateCommands, AFreshWorkspaceGetsTheStandardTemplatesOnce) {
  ASSERT_EQ(count("SELECT COUNT(*) AS n FROM report_templates"), 0);
  const json first = ok("reporting_list_export_templates");
  ASSERT_EQ(first.size(), 3u);
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& t : first) {
    seen.insert({t["name"].get<std::string>(), t["format"].get<std::string>()});
    EXPECT_EQ(t["tenantId"], tenant.to_string());
    EXPECT_EQ(t["version"], 1);
    EXPECT_EQ(t.size(), 6u);
  }
  EXPECT_EQ(seen,
            (std::set<std::pair<std::string, std::string>>{{"Inventory Snapshot Pack", "xlsx"},
                                                           {"Customer Statement Bundle", "pdf"},
                                                           {"Sales Register", "csv"}}));
  // The reply's keys in the record's order.
  const auto text = call("reporting_list_export_templates").json_text;
  EXPECT_LT(text.find("\"id\""), text.find("\"tenantId\""));
  EXPECT_LT(text.find("\"format\""), text.find("\"description\""));
  EXPECT_EQ(json::parse(text), first);  // the second list seeds nothing
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM report_templates"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);

  std::string pack;
  for (const auto& t : first)
    if (t["format"] == "xlsx") pack = t["id"];
  EXPECT_EQ(download_id(pack),
            R"({"format":"xlsx","name":"Inventory Snapshot Pack","success":true})");
}

TEST_F(ExportTemplateCommands, DeletedInactiveForeignAndBareTemplates) {
  ok("reporting_list_export_templates");
  const std::string other_tenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819299";
  exec(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, status_changed_at) VALUES ($1, $1, 'Other', 'other', 'PKR', 'Asia/Karachi', 'en', "
      "'{}', 'active', '2025-01-01T00:00:00Z')",
      {other_tenant});
  const std::string foreign = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192f1";
  const std::string inactive = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192f2";
  exec(
      "INSERT INTO report_templates (id, tenant_id, code, name, format) VALUES ($1, $2, 'f', 'F', "
      "'csv')",
      {foreign, other_tenant});
  exec(
      "INSERT INTO report_templates (id, tenant_id, code, name, description, format, status) "
      "VALUES "
      "($1, $2, 'bare', 'Bare', NULL, 'pdf', 'inactive')",
      {inactive, tenant.to_string()});
  exec("UPDATE report_templates SET deleted_at = '2026-01-01T00:00:00Z' WHERE format = 'xlsx'");
  const std::string deleted =
      pool_->fetch_one("SELECT id FROM report_templates WHERE format = 'xlsx'").text("id");

  const json listed = ok("reporting_list_export_templates");
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& t : listed) {
    EXPECT_NE(t["id"], deleted);
    EXPECT_NE(t["id"], foreign);
    if (t["id"] == inactive) {
      EXPECT_EQ(t["description"], "");
    }
  }
  const auto not_found =
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists.");
  EXPECT_EQ(json::parse(download_id(deleted)), not_found);
  EXPECT_EQ(json::parse(download_id(foreign)), not_found);
  EXPECT_EQ(json::parse(download_id(inactive)),
            (json{{"format", "pdf"}, {"name", "Bare"}, {"success", true}}));

  // Every template deleted: an empty list, and nothing seeded again.
  exec("UPDATE report_templates SET deleted_at = '2026-01-01T00:00:00Z'");
  EXPECT_EQ(ok("reporting_list_export_templates"), json::array());
}

TEST_F(ExportTemplateCommands, TemplateIdForms) {
  const std::string id = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192f3";
  exec(
      "INSERT INTO report_templates (id, tenant_id, code, name, format) VALUES ($1, $2, 'x', 'X', "
      "'csv')",
      {id, tenant.to_string()});
  const std::string found = R"({"format":"csv","name":"X","success":true})";
  EXPECT_EQ(download_id("0190F5A2-6C1E-7A3B-9C4D-5E6F708192F3"), found);
  EXPECT_EQ(download_id("{" + id + "}"), found);
  EXPECT_EQ(download_id("0190f5a26c1e7a3b9c4d5e6f708192f3"), found);
  EXPECT_EQ(json::parse(download_id(" " + id + " ")),
            error("INVALID_ID", "Invalid identifier: templateId"));
  EXPECT_EQ(json::parse(download_id("nope")),
            error("INVALID_ID", "Invalid identifier: templateId"));

  // A blank id is refused first: without a session and without the grant.
  grant({});
  exec("DELETE FROM user_profile_cache");
  for (const std::string blank : {"", "   ", "\t\xe2\x80\x83"})
    EXPECT_EQ(json::parse(download_id(blank)), error("VALIDATION", "templateId is required"));
  EXPECT_EQ(json::parse(download_id(id)), error("INTERNAL", "No active session found"));
}

TEST_F(ExportTemplateCommands, BothNeedReportRead) {
  grant({"report:export"});
  const auto forbidden = error("FORBIDDEN", "unauthorized: report:read");
  EXPECT_EQ(failed("reporting_list_export_templates"), forbidden);
  EXPECT_EQ(json::parse(download_id("0190f5a2-6c1e-7a3b-9c4d-5e6f708192f9")), forbidden);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM report_templates"), 0);
}

}  // namespace
}  // namespace ferrovane::testing
