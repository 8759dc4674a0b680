// The argument records of the printing commands: the document and the page
// that printing_prepare_pdf renders.
#pragma once

#include <optional>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::printing {

// The page's style sheet elements and the sheets' markup, serialised, and the
// document's own title (its kind and number) for the PDF's title.
struct PdfDocument {
  std::string styles;
  std::string body;
  std::optional<std::string> title;
};

// The page as printed, in millimetres (already swapped for landscape).
struct PageSize {
  double width_mm = 0;
  double height_mm = 0;
};

}  // namespace ferrovane::records::printing

namespace ferrovane::records {

template <>
inline constexpr auto describe<printing::PdfDocument> = record<printing::PdfDocument>(
    "PdfDocument", req<&printing::PdfDocument::styles>("styles"),
    req<&printing::PdfDocument::body>("body"),
    opt<&printing::PdfDocument::title>("title",
                                       {.absence = Absence::omitted, .array_default = true}));

template <>
inline constexpr auto describe<printing::PageSize> =
    record<printing::PageSize>("PageSize", req<&printing::PageSize::width_mm>("widthMm"),
                               req<&printing::PageSize::height_mm>("heightMm"));

}  // namespace ferrovane::records
