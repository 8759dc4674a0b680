// PDF parts joined into one: every page of every part, in order, in a file
// that qpdf finds sound and pdftotext reads back.
#include "platform/printing/pdf_join.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pdf_files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace pp = ferrovane::platform::printing;

// A PDF of one page per text, each text drawn in Helvetica.
std::string pages_pdf(const std::vector<std::string>& texts) {
  std::string kids;
  // The catalog, the page list and the font are objects 1 to 3, and each page adds two more: its
  // content as 4 + 2p, then the page itself as 5 + 2p. With two texts the contents are 4 and 6 and
  // the kids "5 0 R 7 0 R". The pushes below must keep this order, or the references point at the
  // wrong objects.
  for (std::size_t p = 0; p < texts.size(); ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (std::size_t p = 0; p < texts.size(); ++p) {
    const std::string content = "BT /F1 24 Tf 72 720 Td (" + texts[p] + ") Tj ET";
    // The length counts the content alone: the line break before endstream is not part of it.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                      std::to_string(4 + 2 * p) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
  }
  return ferrovane::testing::pdf_of_objects(objects);
}

const auto tool = ferrovane::testing::tool_output;

TEST(PdfJoin, ThePartsPagesComeOneAfterAnotherInOrder) {
  const std::vector<std::string> parts{pages_pdf({"Sheet 1", "Sheet 2"}), pages_pdf({"Sheet 3"}),
                                       pages_pdf({"Sheet 4", "Sheet 5", "Sheet 6"})};
  const std::string joined = pp::join_pdfs(parts);
  ferrovane::testing::TempDir dir;
  const auto file = (dir / "joined.pdf").string();
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before qpdf opens it.
  std::ofstream(file, std::ios::binary) << joined;
  // qpdf's complaints go to standard error; they are sent into the output so that a failure prints
  // them.
  const auto [sound, check] = tool("qpdf --check '" + file + "' 2>&1");
  EXPECT_TRUE(sound) << check;
  const auto [read, pages] = tool("qpdf --show-npages '" + file + "'");
  EXPECT_EQ(pages, "6\n");
  // Each page is read alone, so two pages that changed places fail here though the count of six is
  // right.
  for (int p = 1; p <= 6; ++p) {
    const auto [ok, text] = tool("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) +
                                 " '" + file + "' -");
    // pdftotext ends each page with a form feed.
    EXPECT_EQ(text, "Sheet " + std::to_string(p) + "\n\n\f") << p;
  }
  // The same parts give the same file.
  EXPECT_EQ(pp::join_pdfs(parts), joined);
}

TEST(PdfJoin, OnePartIsKeptAsItIsAndAPartThatIsNoPdfIsRefused) {
  const std::string one = pages_pdf({"Receipt"});
  // The result is compared byte for byte: a single part is not written anew.
  EXPECT_EQ(pp::join_pdfs({one}), one);
  // One bad part fails the whole join, even after a good one.
  EXPECT_THROW(pp::join_pdfs({one, "not a PDF at all"}), std::runtime_error);
}

}  // namespace

namespace {

TEST(PdfJoin, APdfIsTitledAsItsDocumentIsWhateverItWasTitledBefore) {
  // A file whose XMP stream names it as the render page's title once did.
  const std::string xmp = "<x:xmpmeta><dc:title>ferrovane-pdf-ready 1 %7B</dc:title></x:xmpmeta>";
  const std::string titled = ferrovane::testing::pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" +
          xmp + "\nendstream",
  });
  // Neither file has an information dictionary of its own: it is added.
  for (const std::string& pdf : {titled, pages_pdf({"Invoice"})}) {
    // The title mixes ASCII with Urdu letters, so it passes only if its encoding in the PDF
    // carries both.
    const std::string out =
        pp::with_title(pdf, "Sales Invoice SO-0042 \u0634\u06a9\u0631\u06cc\u06c1");
    ferrovane::testing::TempDir dir;
    const auto file = (dir / "titled.pdf").string();
    std::ofstream(file, std::ios::binary) << out;
    const auto [read, info] = tool("pdfinfo '" + file + "'");
    EXPECT_NE(info.find("Title:           Sales Invoice SO-0042 \u0634\u06a9\u0631\u06cc\u06c1\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(info.find("ferrovane-pdf-ready"), std::string::npos) << info;
    // This looks through the raw bytes of the file, where the XMP tag must no longer be found
    // either.
    EXPECT_EQ(out.find("xmpmeta"), std::string::npos);
  }
  EXPECT_THROW(pp::with_title("not a pdf", "Invoice"), std::runtime_error);
}

}  // namespace
