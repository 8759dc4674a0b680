// PDF parts joined into one: every page of every part, in order, in a file
// that qpdf finds sound and pdftotext reads back.
#include "platform/printing/pdf_join.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace pp = ferrovane::platform::printing;

// A PDF of one page per text, each text drawn in Helvetica.
std::string pages_pdf(const std::vector<std::string>& texts) {
  const std::size_t n = texts.size();
  std::vector<std::size_t> offsets(3 + 2 * n);
  std::string out = "%PDF-1.4\n";
  const auto object = [&](std::size_t number, const std::string& body) {
    offsets[number - 1] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t p = 0; p < n; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
  object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t p = 0; p < n; ++p) {
    const std::string content = "BT /F1 24 Tf 72 720 Td (" + texts[p] + ") Tj ET";
    object(4 + 2 * p, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    object(5 + 2 * p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                          std::to_string(4 + 2 * p) +
                          " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
  }
  offsets.resize(3 + 2 * n + 1);
  offsets.pop_back();
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t at : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::pair<bool, std::string> tool(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, {}};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, out};
}

TEST(PdfJoin, ThePartsPagesComeOneAfterAnotherInOrder) {
  const std::vector<std::string> parts{pages_pdf({"Sheet 1", "Sheet 2"}), pages_pdf({"Sheet 3"}),
                                       pages_pdf({"Sheet 4", "Sheet 5", "Sheet 6"})};
  const std::string joined = pp::join_pdfs(parts);
  ferrovane::testing::TempDir dir;
  const auto file = (dir / "joined.pdf").string();
  std::ofstream(file, std::ios::binary) << joined;
  const auto [sound, check] = tool("qpdf --check '" + file + "' 2>&1");
  EXPECT_TRUE(sound) << check;
  const auto [read, pages] = tool("qpdf --show-npages '" + file + "'");
  EXPECT_EQ(pages, "6\n");
  for (int p = 1; p <= 6; ++p) {
    const auto [ok, text] = tool("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) +
                                 " '" + file + "' -");
    EXPECT_EQ(text, "Sheet " + std::to_string(p) + "\n\n\f") << p;
  }
  // The same parts give the same file.
  EXPECT_EQ(pp::join_pdfs(parts), joined);
}

TEST(PdfJoin, OnePartIsKeptAsItIsAndAPartThatIsNoPdfIsRefused) {
  const std::string one = pages_pdf({"Receipt"});
  EXPECT_EQ(pp::join_pdfs({one}), one);
  EXPECT_THROW(pp::join_pdfs({one, "not a PDF at all"}), std::runtime_error);
}

}  // namespace
