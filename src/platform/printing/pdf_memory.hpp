// A PDF held in memory, read and written with libqpdf the one way the printing code does it:
// read without the library's warnings on standard error (what it cannot read still fails),
// written whole into memory with a deterministic file identifier, so that the same pages give
// the same bytes.
#pragma once

#include <string>

class QPDF;

namespace ferrovane::platform::printing {

// `doc` reads `bytes`, named `name` in the library's failure texts. The bytes must outlive
// `doc`: the library reads its objects from them as they are needed.
void read_pdf(QPDF& doc, const std::string& name, const std::string& bytes);

// The whole of `doc` as a PDF file.
std::string write_pdf(QPDF& doc);

}  // namespace ferrovane::platform::printing
