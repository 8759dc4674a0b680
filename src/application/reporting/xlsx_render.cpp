// The spreadsheet form of an export, through libxlsxwriter, in its
// constant-memory mode: each row goes to the writer's temporary file once the
// next begins, and the workbook is put together when it is closed. Each
// workbook gets a private folder (mode 0700, readable by no one else) as the
// writer's temporary folder, removed with the writer whatever the outcome.
// The writer only saves to a named file: a workbook wanted in memory is saved
// into a private folder too and read back before that folder is removed.
#include <xlsxwriter.h>

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

// The longest text, in characters, the writer takes in a cell (as the sheet
// format allows).
constexpr std::size_t kXlsxTextMax = 32767;

std::string xlsx_failure_text(lxw_error e) {
  return "XLSX writer: " + std::string(lxw_strerror(e));
}

// The workbook written as the rows come: in constant-memory mode each row
// goes to the writer's temporary file (in a private folder of its own) once
// the next one starts, and the workbook is put together in `file` when it
// is finished. Dropped unfinished, the workbook is freed without saving.
class XlsxWriter final : public TableWriter {
 public:
  XlsxWriter(const std::vector<std::string>& columns, const fs::path& file,
             const RenderOptions& options)
      : folder_(options.temp_root), tmpdir_(folder_.path().string()) {
    const std::string name = file.string();
    lxw_workbook_options opts{};
    opts.constant_memory = LXW_TRUE;
    opts.tmpdir = tmpdir_.data();
    book_.book = workbook_new_opt(name.c_str(), &opts);
    if (book_.book == nullptr) xlsx_failed("cannot start the workbook");
    sheet_ = workbook_add_worksheet(book_.book, nullptr);
    if (sheet_ == nullptr) xlsx_failed("cannot add the worksheet");
    lxw_format* bold = workbook_add_format(book_.book);
    format_set_bold(bold);
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (j >= LXW_COL_MAX) check_cell(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
      check_cell(
          worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(j), columns[j].c_str(), bold));
    }
  }
  void begin_row() override {
    ++row_;
    if (row_ >= LXW_ROW_MAX) check_cell(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    col_ = 0;
  }
  void cell(std::string_view t) override {
    const std::size_t j = col_++;
    if (j >= LXW_COL_MAX) check_cell(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    const auto row = static_cast<lxw_row_t>(row_);
    const auto col = static_cast<lxw_col_t>(j);
    double number = 0;
    if (xlsx_number(t, number)) {
      check_cell(worksheet_write_number(sheet_, row, col, number, nullptr));
      return;
    }
    text_.clear();
    if (needs_formula_prefix(t)) text_ += '\'';
    text_ += t;
    check_cell(worksheet_write_string(sheet_, row, col, text_.c_str(), nullptr));
  }
  void end_row() override {}
  void finish() override {
    lxw_workbook* closing = book_.book;
    book_.book = nullptr;  // workbook_close frees it whatever it answers
    if (const lxw_error e = workbook_close(closing); e != LXW_NO_ERROR)
      xlsx_failed(lxw_strerror(e));
  }

 private:
  PrivateFolder folder_;
  std::string tmpdir_;
  OpenWorkbook book_;
  lxw_worksheet* sheet_ = nullptr;
  std::size_t row_ = 0;  // the sheet row of the current input row (the labels are row 0)
  std::size_t col_ = 0;
  std::string text_;
};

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

std::optional<std::string> xlsx_label_failure(std::size_t col, std::string_view label) {
  if (col >= LXW_COL_MAX) return xlsx_failure_text(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  // The writer takes the text up to its first NUL and counts characters.
  if (lxw_utf8_strlen(std::string(label).c_str()) > kXlsxTextMax)
    return xlsx_failure_text(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED);
  return std::nullopt;
}

std::optional<std::string> xlsx_cell_failure(std::size_t row, std::size_t col, std::string_view t) {
  if (row >= LXW_ROW_MAX || col >= LXW_COL_MAX)
    return xlsx_failure_text(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  // Guarded, a text of fewer bytes than the limit still has at most as many
  // characters: only a longer one needs its cell type and characters counted.
  if (t.size() < kXlsxTextMax) return std::nullopt;
  double number = 0;
  if (xlsx_number(t, number)) return std::nullopt;
  std::string text;
  if (needs_formula_prefix(t)) text += '\'';
  text += t;
  if (lxw_utf8_strlen(text.c_str()) > kXlsxTextMax)
    return xlsx_failure_text(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED);
  return std::nullopt;
}

std::unique_ptr<TableWriter> open_xlsx_file(const std::vector<std::string>& columns,
                                            const fs::path& file, const RenderOptions& options) {
  return std::make_unique<XlsxWriter>(columns, file, options);
}

std::string xlsx_in_memory(const std::vector<std::string>& columns,
                           const std::function<void(TableWriter&)>& fill,
                           const RenderOptions& options) {
  const PrivateFolder folder(options.temp_root);
  const fs::path file = folder.path() / "export.xlsx";
  {
    XlsxWriter writer(columns, file, options);
    fill(writer);
    writer.finish();
  }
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
