// The renderer's parts shared by its two source files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/reporting/export_render.hpp"

namespace ferrovane::application::reporting::export_render {

// Whether a data cell gets the formula guard's apostrophe.
bool needs_formula_prefix(std::string_view text);

// The spreadsheet writer into `file`; its own temporary files go to a
// private folder under options.temp_root, removed with the writer.
std::unique_ptr<TableWriter> open_xlsx_file(const std::vector<std::string>& columns,
                                            const std::filesystem::path& file,
                                            const RenderOptions& options);

// A whole workbook in memory: `fill` writes the rows into the writer it is
// given; the file is saved in a private folder, read back and the folder
// removed, whatever the outcome.
std::string xlsx_in_memory(const std::vector<std::string>& columns,
                           const std::function<void(TableWriter&)>& fill,
                           const RenderOptions& options);

// The spreadsheet writer's failure text for a label, or for the data cell
// `t` at sheet row `row` and column `col`; nothing when it takes it.
std::optional<std::string> xlsx_label_failure(std::size_t col, std::string_view label);
std::optional<std::string> xlsx_cell_failure(std::size_t row, std::size_t col, std::string_view t);

}  // namespace ferrovane::application::reporting::export_render
