// The one renderer behind the table export and the report export: a table
// (column labels and rows of cells) becomes a finished CSV, XLSX or PDF file
// in memory. It reads nothing, writes no database row and checks no
// permission; the callers clean the name, bound the size, ask where to save
// and write the bytes.
//
// - CSV: "," between fields, quotes only where a field holds a comma, a quote,
//   CR or LF (a quote inside doubled), LF after every record, no byte-order
//   mark, and every record as long as the header (a row of another length
//   fails the export). A record with no fields, or one empty field, is `""`.
// - XLSX (libxlsxwriter): one sheet under the writer's default name, the
//   labels bold in row 0, row i of the input in sheet row i+1. A cell is a
//   number only for a plain decimal text without a leading zero in a
//   multi-digit integer part and with at most 15 significant digits (what a
//   double carries exactly); every other cell is text behind the formula
//   guard. The workbook is written in the writer's constant-memory mode
//   (rows are streamed to its temporary file instead of held as a cell
//   tree, so a 200,000-row sheet costs a few megabytes), into a private
//   0700 folder made for this one export and set as the writer's temporary
//   folder; the file is read back into memory and the folder removed before
//   the renderer returns, whatever the outcome. Nothing else of the
//   workbook's options is set, and those two change no cell.
// - PDF: our own writer, fixed to the byte: A4 portrait, 56 rows a page,
//   Helvetica and Helvetica-Bold (not embedded, WinAnsiEncoding), no
//   compression. Texts keep printable ASCII only and are cut with "..".
//
// The formula guard puts an apostrophe before a data cell that a spreadsheet
// would take for a formula (a first character TAB, CR, "+", "=", "@", or "-"
// when the text is not a plain number). Labels are never guarded.
//
// Failures are CustomerProgramsError: Validation "unsupported format: <f>"
// for a format other than exactly "csv", "xlsx" or "pdf"; Internal with the
// writer's own text when the CSV or spreadsheet writer fails. Nothing partial
// is returned.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::application::reporting::export_render {

struct RenderedExport {
  std::string file_name;  // name + "." + extension
  std::string mime_type;
  std::string bytes;  // the whole file
  // The file as standard Base64 with padding, as a reply carries it.
  std::string content_base64() const;
};

struct RenderOptions {
  // Where the spreadsheet's private folder is made; empty: the system's
  // temporary folder.
  std::filesystem::path temp_root;
};

// Rows of JSON cell values (a report's rows) or of texts (a table the front
// end sends, every cell a JSON string).
using ValueRows = std::vector<std::vector<nlohmann::json>>;
using TextRows = std::vector<std::vector<std::string>>;

RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const ValueRows& rows,
                             const RenderOptions& options = {});
RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const TextRows& rows,
                             const RenderOptions& options = {});

// The text of one cell: "" for null, a string's content, else its compact JSON.
std::string cell_text(const nlohmann::json& value);
// An optional "-", digits, and optionally "." with digits; nothing else.
bool is_plain_decimal(std::string_view text);
std::string escape_formula_prefix(std::string_view text);
// The PDF string body of a text: printable ASCII only, "(", ")" and "\"
// escaped, at most limit-2 characters kept and ".." added when more remain.
std::string pdf_text(std::string_view text, std::size_t limit);
// Whether the spreadsheet writes the text as a number cell, and its value.
bool xlsx_number(std::string_view text, double& value);

// The file stem of an exported table: the first `max_chars` characters of
// `name`, ASCII letters, digits and "-" kept, every other character one "_";
// "export" when nothing is left.
std::string sanitize_file_stem(std::string_view name, std::size_t max_chars = 60);

std::string base64_encode(std::string_view bytes);

}  // namespace ferrovane::application::reporting::export_render
