// The render page's report of its Urdu runs read, and the runs carried into a printed PDF as
// the actual text of the Urdu face's glyphs drawn inside their boxes, and of nothing else.
#include "platform/printing/pdf_text_runs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pdf_files.hpp"
#include "support/temp_dir.hpp"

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

// Every span's actual text (hexadecimal UTF-16), in order.
std::vector<std::string> spans(const std::string& pdf) {
  std::vector<std::string> out;
  const std::string mark = "/ActualText <";
  for (auto at = pdf.find(mark); at != std::string::npos; at = pdf.find(mark, at + 1))
    out.push_back(pdf.substr(at + mark.size(), pdf.find('>', at) - at - mark.size()));
  return out;
}

TEST(PdfTextRuns, TheReportIsReadOrRefusedWhole) {
  const auto runs = pp::read_text_runs(R"({"width":744,"runs":[[0,10,20,30,12,"ب"]]})");
  ASSERT_TRUE(runs);
  EXPECT_EQ(runs->width, 744);
  ASSERT_EQ(runs->runs.size(), 1u);
  EXPECT_EQ(runs->runs[0].text, "\u0628");
  EXPECT_EQ(runs->runs[0].y, 20);
  for (const char* bad : {R"({"width":744})", R"({"width":744,"runs":[[0,1,2)", "", "[]",
                          R"({"width":0,"runs":[]})", R"({"width":744,"runs":[[0,1,2,3]]})"})
    EXPECT_FALSE(pp::read_text_runs(bad)) << bad;
}

TEST(PdfTextRuns, TheUrduGlyphsInARunsBoxCarryItsText) {
  // Two words of one run (the second line's box has no text of its own), a Latin word inside
  // the first box, and an Urdu glyph outside every box. Pixels are 0.8 point; y from the top.
  const std::string content =
      "BT /U 12 Tf 1 0 0 -1 100 50 Tm <01> Tj 6 0 Td <02> Tj ET "
      "BT /L 12 Tf 1 0 0 -1 110 50 Tm (2x4) Tj ET "
      "BT /U 12 Tf 1 0 0 -1 100 80 Tm <03> Tj ET "
      "BT /U 12 Tf 1 0 0 -1 400 300 Tm <04> Tj ET";
  pp::TextRuns runs{744, {{0, 95, 38, 60, 16, "\u0628 \u062A"}, {0, 95, 68, 60, 16, ""}}};
  const std::string out = uncompressed(pp::carry_texts(page_pdf(content), runs));
  // In the order the letters stand on the line: teh, space, beh (qpdf writes the hexadecimal
  // in small letters). Then the second line's box.
  EXPECT_EQ(spans(out), (std::vector<std::string>{"feff062a00200628", "feff"}));
  // The Latin word and the glyph outside stay outside every span.
  const auto latin = out.find("(2x4) Tj");
  ASSERT_NE(latin, std::string::npos) << out;
  EXPECT_LT(out.rfind("EMC", latin), latin);
  EXPECT_GT(out.find("EMC", out.find("<02> Tj")), out.find("<02> Tj"));
  EXPECT_EQ(out.find("BDC", out.find("<04>") - 40), std::string::npos);
  // Nothing to carry: the file as it was.
  const std::string plain = page_pdf(content);
  EXPECT_EQ(pp::carry_texts(plain, pp::TextRuns{744, {}}), plain);
  EXPECT_THROW(pp::carry_texts("not a pdf", runs), std::runtime_error);
}

}  // namespace
