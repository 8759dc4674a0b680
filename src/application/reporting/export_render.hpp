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
// - PDF: our own writer, fixed to the byte: A4 portrait, 56 rows a page (A4
//   landscape, 37 rows a page, for a table of 8 columns or more),
//   Helvetica and Helvetica-Bold (not embedded, WinAnsiEncoding), no
//   compression of the pages. An ASCII text keeps its printable characters
//   and is cut with ".." after a number of them set by its column's width;
//   a figure (digits with their signs and separators) is never cut: one
//   wider than its cell is drawn whole in a smaller face.
//   A text beyond ASCII (Urdu, an accented letter) is drawn as written in the
//   bundled Urdu face (pdf_faces.hpp): shaped, right to left where it reads
//   so (and then right-aligned in its cell), cut with ".." where it would
//   pass its cell; each face part drawn with is embedded as a subset after
//   the pages' objects. In such a text a line break or a tab is a word space
//   and a mark that shows nothing (a direction mark, an isolate) is read by
//   the direction rules and not drawn. A page whose texts lost characters no
//   face has (or other control characters) says so at its foot.
//
// The formula guard puts an apostrophe before a data cell that a spreadsheet
// would take for a formula (a first character TAB, CR, "+", "=", "@", or "-"
// when the text is not a plain number). Labels are never guarded.
//
// Failures are CustomerProgramsError: Validation "unsupported format: <f>"
// for a format other than exactly "csv", "xlsx" or "pdf"; Internal with the
// writer's own text when the CSV or spreadsheet writer fails. Nothing partial
// is returned.
//
// A table too large to hold twice (the table export's 20 million cells) is
// written as it is read instead: `open_table_file` gives a `TableWriter` that
// takes the rows cell by cell and writes the file as it goes (CSV through a
// 64 KiB buffer, PDF a page at a time with its object offsets counted as
// written, XLSX through the writer's constant-memory mode), the same bytes
// `render_export` makes. `TableCheck` finds, without writing anything, what
// the writers would refuse, so that a caller can refuse a table before it
// asks where to save it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/reporting/shaping.hpp"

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

// Rows of report cells (a report's rows) or of texts (a table the front
// end sends, every cell a JSON string).
using ValueRows = std::vector<shaping::CellRow>;
using TextRows = std::vector<std::vector<std::string>>;

RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const ValueRows& rows,
                             const RenderOptions& options = {});
RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const TextRows& rows,
                             const RenderOptions& options = {});

// The text of one cell: "" for null, a string's content, else its compact JSON.
std::string cell_text(const nlohmann::json& value);
std::string cell_text(const shaping::Cell& value);
// An optional "-", digits, and optionally "." with digits; nothing else.
bool is_plain_decimal(std::string_view text);
std::string escape_formula_prefix(std::string_view text);
// The PDF string body of an ASCII text: printable characters only, "(", ")" and "\"
// escaped, at most limit-2 characters kept and ".." added when more remain.
std::string pdf_text(std::string_view text, std::size_t limit);
// The same, cut by width instead: as much of the text as fits `max_width` points drawn in the
// standard Helvetica (bold: Helvetica-Bold) at `size` points, ".." included when it is cut.
std::string pdf_text_fitted(std::string_view text, double size, bool bold, double max_width);
// The width in points of printable ASCII drawn in Helvetica (or Helvetica-Bold) at `size`;
// other characters count nothing (pdf_text drops them).
double helvetica_width(std::string_view text, double size, bool bold);
// Whether the spreadsheet writes the text as a number cell, and its value.
bool xlsx_number(std::string_view text, double& value);

// The file stem of an exported table: the first `max_chars` characters of
// `name`, ASCII letters, digits and "-" kept, every other character one "_";
// "export" when nothing is left.
std::string sanitize_file_stem(std::string_view name, std::size_t max_chars = 60);

// The title a saved table's PDF shows, given the table's name and its file
// stem. The stem, as it always titled the file, while the stem keeps every
// letter of the name; a name beyond ASCII (a table of an Urdu page) would show
// only "_" for its letters, so it is its own title then, shaped and cut by
// the writer as a report's title is. The file's name stays the stem.
std::string table_title(std::string_view name, std::string_view stem);

std::string base64_encode(std::string_view bytes);

// One table written as it is read: every row opened, its cells given in
// order (each the `cell_text` of its value), and closed; then `finish`.
// Failures as for render_export (Internal with the writer's text); a
// std::system_error when the file cannot be written. A writer dropped
// before `finish` leaves its file unfinished: the caller removes it.
class TableWriter {
 public:
  virtual ~TableWriter() = default;
  virtual void begin_row() = 0;
  virtual void cell(std::string_view text) = 0;
  virtual void end_row() = 0;
  // Everything written out and the file closed.
  virtual void finish() = 0;
};

// The writer of `format` into `file` (created or truncated). `row_count` is
// the number of rows that will be given: the PDF's page tree comes before
// its pages. Validation "unsupported format: <f>" for another format.
std::unique_ptr<TableWriter> open_table_file(std::string_view name, std::string_view format,
                                             const std::vector<std::string>& columns,
                                             std::size_t row_count,
                                             const std::filesystem::path& file,
                                             const RenderOptions& options = {});

// What the writer of a format would refuse in a table, found from the rows
// given as to a writer (the labels may come after them): a CSV row of another
// length than the labels, a spreadsheet cell beyond the sheet's last column
// or row, a spreadsheet text longer than the writer takes. The PDF refuses
// nothing. Constant memory whatever the number of rows.
class TableCheck {
 public:
  explicit TableCheck(std::string_view format);
  void begin_row();
  void cell(std::string_view text);
  void end_row();
  // The writer's own failure text for these labels and the rows given.
  std::optional<std::string> failure(const std::vector<std::string>& columns) const;

 private:
  bool csv_ = false;
  bool xlsx_ = false;
  std::size_t rows_ = 0;
  std::size_t cells_ = 0;
  // CSV: the first row's length, and the first row of another length.
  std::size_t first_length_ = 0;
  std::optional<std::pair<std::size_t, std::size_t>> other_length_;  // row, length
  // XLSX: the first failure met in the rows.
  std::optional<std::string> row_failure_;
};

}  // namespace ferrovane::application::reporting::export_render
