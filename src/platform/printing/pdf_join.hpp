// PDF files joined into one, their pages in the order given (libqpdf). A long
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

}  // namespace ferrovane::platform::printing
