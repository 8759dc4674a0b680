// The render page's report of its Urdu runs read, and the runs carried into a printed PDF: the
// glyphs drawn inside their boxes give no text, and each run's text is the PDF's, in logical
// order, for poppler and MuPDF alike.
#include "platform/printing/pdf_text_runs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "domain/shared/unicode_text.hpp"
#include "support/pdf_files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"

namespace {

namespace pp = ferrovane::platform::printing;

// A one-page PDF (595 x 842 points, drawn as the print draws: flipped, 0.8 point to the
// pixel) whose content is `content`, with /U an Urdu face and /L a Latin one.
std::string page_pdf(const std::string& content) {
  const std::string stream = "1 0 0 -1 0 842 cm q .8 0 0 .8 0 0 cm " + content + " Q";
  return ferrovane::testing::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /EAAAAA+NotoNastaliqUrdu-Regular >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R /Resources << /Font "
      "<< /U 3 0 R /L 4 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
  });
}

// The file with its streams uncompressed (qpdf's QDF form), to read its content as text.
std::string uncompressed(const std::string& pdf) {
  ferrovane::testing::TempDir dir;
  const auto in = dir.path() / "in.pdf";
  const auto out = dir.path() / "out.pdf";
  std::ofstream(in, std::ios::binary) << pdf;
  const std::string command =
      "qpdf --qdf --object-streams=disable '" + in.string() + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream file(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(PdfTextRuns, TheReportIsReadOrRefusedWhole) {
  const auto runs =
      pp::read_text_runs(R"({"width":744,"runs":[[0,10,20,30,12,"ب"]],"directions":[-3]})");
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->width, 744);
  ASSERT_EQ(runs->runs.size(), 1u);
  EXPECT_EQ(runs->runs[0].text, "\u0628");
  EXPECT_EQ(runs->runs[0].y, 20);
  EXPECT_EQ(runs->directions, std::vector<double>{-3});
  EXPECT_TRUE(pp::read_text_runs(R"({"width":744,"runs":[]})"));
  for (const char* bad :
       {R"({"width":744})", R"({"width":744,"runs":[[0,1,2)", "", "[]", R"({"width":0,"runs":[]})",
        R"({"width":744,"runs":[[0,1,2,3]]})", R"({"width":744,"runs":[],"directions":["a"]})"})
    EXPECT_FALSE(pp::read_text_runs(bad)) << bad;
}

// The text a reader gives of a file, every white space and bidirectional mark taken out: what is
// left is the order of the letters, which is what a search or a copy finds.
std::string letters(const std::string& text) {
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

std::vector<std::string> golden_lines() {
  std::ifstream in(ferrovane::testing::test_data_dir() / "printing" / "urdu_lines.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Lines of Urdu mixed with digits, Latin words and punctuation, drawn as the print draws them:
// the Urdu face's glyphs (which stand for no letters of their own) and a Latin word inside each
// line's box, a label beside it; on a page of mostly Urdu, and on one of mostly English (a
// paragraph of it below the lines), as the render page says. Poppler's pdftotext and MuPDF's
// mutool both give every line's text in its logical order, the label and the paragraph as they
// were, and nothing of the glyphs in the boxes.
TEST(PdfTextRuns, EveryReaderGivesALinesTextInItsLogicalOrder) {
  const auto lines = golden_lines();
  ASSERT_EQ(lines.size(), 12u);
  const std::string english = "The goods sold are not taken back after one week";
  for (const bool mostly_english : {false, true}) {
    SCOPED_TRACE(mostly_english ? "mostly English" : "mostly Urdu");
    std::string content;
    pp::TextRuns runs{744, {}, {mostly_english ? 300.0 : -60.0}};
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const double top = 60 + 60.0 * static_cast<double>(k);
      const std::string base = std::to_string(top + 15);
      content += "BT /L 12 Tf 1 0 0 -1 20 " + base + " Tm (Label" + std::to_string(k) + ") Tj ET ";
      // The line's box: 7 pixels a letter, from x 190.
      const double wide =
          7.0 * static_cast<double>(ferrovane::domain::shared::decode_utf8(lines[k]).size());
      const auto at = [&](double share) { return std::to_string(190 + wide * share); };
      content += "BT /U 12 Tf 1 0 0 -1 " + at(0.8) + " " + base + " Tm <01> Tj 6 0 Td <02> Tj ET ";
      content += "BT /L 12 Tf 1 0 0 -1 " + at(0.4) + " " + base + " Tm (Hidden) Tj ( ) Tj ET ";
      content += "BT /U 12 Tf 1 0 0 -1 " + at(0.1) + " " + base + " Tm [<03> -50 <04>] TJ ET ";
      runs.runs.push_back({0, 190, top, wide, 22, lines[k]});
    }
    // A second line of the last run's box: its glyphs are hidden as well.
    content += "BT /U 12 Tf 1 0 0 -1 200 600 Tm <05> Tj ET ";
    runs.runs.push_back({0, 190, 585, 60, 22, ""});
    // A word of the Urdu face past every box, beside one and on a line of none: the print gave
    // a text's last word to the next line where the page measured it on the line before (its
    // letters are its run's). Hidden as well.
    content +=
        "BT /U 12 Tf 1 0 0 -1 262 600 Tm <06> Tj ET BT /U 12 Tf 1 0 0 -1 200 640 Tm <07> Tj ET ";
    std::size_t paragraph = 0;
    if (mostly_english) {
      for (int k = 0; k < 8; ++k)
        content += "BT /L 10 Tf 1 0 0 -1 20 " + std::to_string(700 + 14 * k) + " Tm (" + english +
                   ") Tj ET ";
      paragraph = 8 * letters(english).size();
    }
    const std::string pdf = pp::carry_texts(page_pdf(content), runs);
    ferrovane::testing::TempDir dir;
    const auto file = (dir.path() / "lines.pdf").string();
    std::ofstream(file, std::ios::binary) << pdf;
    const auto [sound, check] = ferrovane::testing::tool_output("qpdf --check '" + file + "' 2>&1");
    EXPECT_TRUE(sound) << check;
    for (const std::string& reader :
         {"pdftotext '" + file + "' -", "pdftotext -layout '" + file + "' -",
          "mutool draw -F txt '" + file + "' 2>/dev/null"}) {
      const auto [read, text] = ferrovane::testing::tool_output(reader);
      ASSERT_TRUE(read) << reader;
      const std::string found = letters(text);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_NE(found.find(letters(lines[k])), std::string::npos)
            << reader << ": " << lines[k] << "\n"
            << text;
        EXPECT_NE(found.find("Label" + std::to_string(k)), std::string::npos) << reader;
      }
      EXPECT_EQ(found.find("Hidden"), std::string::npos) << reader << "\n" << text;
      // Nothing else: the hidden glyphs add no letter of their own.
      std::size_t expected = paragraph;
      for (std::size_t k = 0; k < lines.size(); ++k)
        expected += letters(lines[k]).size() + ("Label" + std::to_string(k)).size();
      EXPECT_EQ(found.size(), expected) << reader << "\n" << text;
      EXPECT_EQ(found.find("\xEF\xBF\xBD"), std::string::npos) << reader << ": U+FFFD\n" << text;
    }
    // The hidden glyphs are still drawn: each show by a glyph of the page's Type 3 face, which
    // draws it in its own face and size; the label is left as it was.
    const std::string out = uncompressed(pdf);
    EXPECT_NE(out.find("0 0 d0 BT /U 12 Tf 0 Tc 0 Tw 100 Tz 0 Ts 1 0 0 1 0 0 Tm <01> Tj ET"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[ <03> -50 <04> ] TJ ET"), std::string::npos);
    EXPECT_NE(out.find("1 0 0 1 0 0 Tm <07> Tj ET"), std::string::npos) << out;
    EXPECT_NE(out.find("/FerrovaneGlyphs0 1 Tf"), std::string::npos);
    EXPECT_NE(out.find("(Label0) Tj ET"), std::string::npos);
    // Nothing to carry: the file as it was.
    const std::string plain = page_pdf(content);
    EXPECT_EQ(pp::carry_texts(plain, pp::TextRuns{744, {}, {}}), plain);
    EXPECT_THROW(pp::carry_texts("not a pdf", runs), std::runtime_error);
  }
}

}  // namespace
