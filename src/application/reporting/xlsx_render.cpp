// The spreadsheet form of an export, through libxlsxwriter. The writer only
// saves to a named file, so each export makes its own folder (mode 0700,
// readable by no one else), writes the workbook there with the folder as the
// writer's temporary folder as well, reads the file back and removes the
// folder before returning, also when the writer fails.
#include <xlsxwriter.h>

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "application/reporting/export_render_detail.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/decimal.hpp"

namespace ferrovane::application::reporting::export_render {

namespace {

namespace fs = std::filesystem;
using domain::errors::CustomerProgramsError;

[[noreturn]] void xlsx_failed(std::string_view what) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Internal,
                              "XLSX writer: " + std::string(what));
}

// The export's private folder, removed with everything in it when the
// export ends.
class PrivateFolder {
 public:
  explicit PrivateFolder(const fs::path& root) {
    std::error_code ec;
    const fs::path base = root.empty() ? fs::temp_directory_path(ec) : root;
    if (ec) xlsx_failed("no temporary folder: " + ec.message());
    std::string pattern = (base / "ferrovane-xlsx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)  // mkdtemp makes it 0700
      xlsx_failed("cannot make a temporary folder: " +
                  std::error_code(errno, std::generic_category()).message());
    path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The workbook until it is closed; freed without saving when the export fails.
struct OpenWorkbook {
  lxw_workbook* book = nullptr;
  ~OpenWorkbook() {
    if (book != nullptr) lxw_workbook_free(book);
  }
};

void check_cell(lxw_error e) {
  if (e != LXW_NO_ERROR) xlsx_failed(lxw_strerror(e));
}

std::size_t significant_digits(const domain::shared::Decimal& value) {
  auto c = value.normalized().coefficient();
  std::size_t digits = 1;
  while (c >= 10) {
    c /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

bool xlsx_number(std::string_view t, double& value) {
  if (!is_plain_decimal(t)) return false;
  std::string_view integer = t;
  if (integer.front() == '-') integer.remove_prefix(1);
  integer = integer.substr(0, integer.find('.'));
  if (integer.size() > 1 && integer.front() == '0') return false;
  const auto parsed = domain::shared::Decimal::parse_text(t);
  if (!parsed) return false;
  if (significant_digits(parsed.value()) > 15) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  return r.ec == std::errc{};
}

std::string render_xlsx(const std::vector<std::string>& columns, const XlsxRows& rows,
                        const RenderOptions& options) {
  const PrivateFolder folder(options.temp_root);
  const std::string file = (folder.path() / "export.xlsx").string();
  std::string tmpdir = folder.path().string();
  lxw_workbook_options opts{};
  opts.constant_memory = LXW_TRUE;
  opts.tmpdir = tmpdir.data();
  OpenWorkbook wb;
  wb.book = workbook_new_opt(file.c_str(), &opts);
  if (wb.book == nullptr) xlsx_failed("cannot start the workbook");
  lxw_worksheet* sheet = workbook_add_worksheet(wb.book, nullptr);
  if (sheet == nullptr) xlsx_failed("cannot add the worksheet");
  lxw_format* bold = workbook_add_format(wb.book);
  format_set_bold(bold);

  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (j >= LXW_COL_MAX) check_cell(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    check_cell(
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(j), columns[j].c_str(), bold));
  }
  std::string text;
  for (std::size_t i = 0; i < rows.count; ++i) {
    if (i + 1 >= LXW_ROW_MAX) check_cell(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    const auto row = static_cast<lxw_row_t>(i + 1);
    const std::size_t cells = rows.size(i);
    for (std::size_t j = 0; j < cells; ++j) {
      if (j >= LXW_COL_MAX) check_cell(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
      const auto col = static_cast<lxw_col_t>(j);
      const std::string_view t = rows.cell(i, j);
      double number = 0;
      if (xlsx_number(t, number)) {
        check_cell(worksheet_write_number(sheet, row, col, number, nullptr));
        continue;
      }
      text.clear();
      if (needs_formula_prefix(t)) text += '\'';
      text += t;
      check_cell(worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
    }
  }
  lxw_workbook* closing = wb.book;
  wb.book = nullptr;  // workbook_close frees it whatever it answers
  if (const lxw_error e = workbook_close(closing); e != LXW_NO_ERROR) xlsx_failed(lxw_strerror(e));

  std::ifstream in(file, std::ios::binary);
  if (!in) xlsx_failed("cannot read the saved workbook");
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    xlsx_failed("cannot read the saved workbook");
  return bytes;
}

}  // namespace ferrovane::application::reporting::export_render
