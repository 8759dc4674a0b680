// PDF files joined into one, their pages in the order given, and a PDF's title
// set (libqpdf). A long
// document is printed in parts so that the render page never lays the whole
// of it out at once; the parts are joined here.
#pragma once

#include <string>
#include <vector>

namespace ferrovane::platform::printing {

// One PDF holding every page of `parts`, part by part. A single part is
// returned as it is. std::runtime_error (with the library's text) when a part
// is not a PDF it can read.
std::string join_pdfs(const std::vector<std::string>& parts);

// The PDF with `title` as its document title (the information dictionary's
// /Title, which viewers show in their title bar), and no other metadata that
// could name it otherwise (an XMP stream). std::runtime_error as above.
std::string with_title(const std::string& pdf, const std::string& title);

}  // namespace ferrovane::platform::printing
