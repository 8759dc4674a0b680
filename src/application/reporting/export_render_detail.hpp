// The renderer's parts shared by its two source files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "application/reporting/export_render.hpp"

namespace ferrovane::application::reporting::export_render {

// Whether a data cell gets the formula guard's apostrophe.
bool needs_formula_prefix(std::string_view text);

// The rows as the spreadsheet writer walks them: the number of rows, the
// cells of row i, and the text of cell j of row i (valid until the next call).
struct XlsxRows {
  std::size_t count = 0;
  std::function<std::size_t(std::size_t)> size;
  std::function<std::string_view(std::size_t, std::size_t)> cell;
};

std::string render_xlsx(const std::vector<std::string>& columns, const XlsxRows& rows,
                        const RenderOptions& options);

}  // namespace ferrovane::application::reporting::export_render
