#pragma once
// Small PDF files written by hand for the printing tests, and the PDF tools (qpdf, pdftotext)
// run on them.
#include <string>
#include <utility>
#include <vector>

namespace ferrovane::testing {

// A PDF file of `objects`, numbered from 1 in order (the first must be the catalog), with its
// cross-reference table and trailer.
std::string pdf_of_objects(const std::vector<std::string>& objects);

// A shell command's standard output, and whether it ended with status 0.
std::pair<bool, std::string> tool_output(const std::string& command);

}  // namespace ferrovane::testing
