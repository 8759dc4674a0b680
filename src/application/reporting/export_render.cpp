#include "application/reporting/export_render.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "application/reporting/export_render_detail.hpp"
#include "application/reporting/pdf_faces.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/pdf_reading_text.hpp"

namespace ferrovane::application::reporting::export_render {

namespace {

using domain::errors::CustomerProgramsError;

// ---- cells of the two row kinds --------------------------------------------

std::string_view row_cell_text(const std::vector<std::string>& row, std::size_t j,
                               std::string& /*scratch*/) {
  return row[j];
}
std::string_view row_cell_text(const shaping::CellRow& row, std::size_t j,
                               std::string& /*scratch*/) {
  return row[j].text();
}

// ---- where the CSV and PDF bytes go ------------------------------------------

class ByteOut {
 public:
  virtual ~ByteOut() = default;
  virtual void put(std::string_view bytes) = 0;
  virtual void close() {}
};

class StringOut final : public ByteOut {
 public:
  explicit StringOut(std::string& text) : text_(text) {}
  void put(std::string_view bytes) override { text_ += bytes; }

 private:
  std::string& text_;
};

[[noreturn]] void file_failed(int code) {
  throw std::system_error(code != 0 ? code : EIO, std::generic_category());
}

// A file created or truncated, written with plain write(2) calls so that a
// failure carries the system's own error.
class FileOut final : public ByteOut {
 public:
  explicit FileOut(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) file_failed(errno);
  }
  ~FileOut() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;
  void put(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        file_failed(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) file_failed(errno);
  }

 private:
  int fd_ = -1;
};

// ---- CSV -------------------------------------------------------------------

constexpr std::size_t kCsvChunk = std::size_t{64} << 10;

bool csv_needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void csv_field(std::string& out, std::string_view field) {
  if (!csv_needs_quotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csv_unequal_text(std::size_t record, std::size_t fields, std::size_t expected) {
  return fmt::format("CSV writer: row {} has {} cells where the header has {}", record, fields,
                     expected);
}

// Records as they come, each as long as the header; a record with no fields,
// or with one empty field, is `""`.
class CsvWriter final : public TableWriter {
 public:
  CsvWriter(const std::vector<std::string>& columns, std::unique_ptr<ByteOut> out)
      : out_(std::move(out)), width_(columns.size()) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      if (j) buffer_ += ',';
      csv_field(buffer_, columns[j]);
    }
    close_record(columns.size(), columns.size() == 1 && columns[0].empty());
  }
  void begin_row() override {
    cells_ = 0;
    first_empty_ = false;
  }
  void cell(std::string_view t) override {
    if (cells_ > 0) {
      buffer_ += ',';
    } else {
      first_empty_ = t.empty();
    }
    if (needs_formula_prefix(t)) {
      guarded_.assign("'");
      guarded_ += t;
      csv_field(buffer_, guarded_);
    } else {
      csv_field(buffer_, t);
    }
    ++cells_;
  }
  void end_row() override {
    ++rows_;
    if (cells_ != width_)
      throw CustomerProgramsError(CustomerProgramsError::Variant::Internal,
                                  csv_unequal_text(rows_, cells_, width_));
    close_record(cells_, first_empty_);
  }
  void finish() override {
    out_->put(buffer_);
    buffer_.clear();
    out_->close();
  }

 private:
  void close_record(std::size_t fields, bool one_empty) {
    if (fields == 0 || (fields == 1 && one_empty)) buffer_ += "\"\"";
    buffer_ += '\n';
    if (buffer_.size() >= kCsvChunk) {
      out_->put(buffer_);
      buffer_.clear();
    }
  }

  std::unique_ptr<ByteOut> out_;
  std::size_t width_ = 0;
  std::size_t rows_ = 0;
  std::size_t cells_ = 0;
  bool first_empty_ = false;
  std::string buffer_;
  std::string guarded_;
};

// ---- PDF -------------------------------------------------------------------

constexpr double kMargin = 36;
constexpr double kHeaderHeight = 18;
constexpr double kRowHeight = 13;
constexpr double kHeaderFont = 8.5;
constexpr double kBodyFont = 7.5;

// The page of a table: A4 portrait, or A4 landscape for a table of kLandscapeColumns columns or
// more, whose figures would not have room side by side on a portrait page. The title stands
// 56 points below the top edge less 10, the table below it; as many rows a page as fit above
// the bottom margin (56 portrait, 37 landscape).
constexpr std::size_t kLandscapeColumns = 8;
struct PdfPage {
  double width = 595.28;
  double height = 841.89;
  double usable = 523.28;     // width less both margins
  double table_top = 785.89;  // height - 56
  double title_baseline = 795.89;
  double header_bottom = 767.89;
  std::size_t rows = 56;
};
PdfPage pdf_page(std::size_t columns) {
  PdfPage page;
  if (columns >= kLandscapeColumns) {
    page.width = 841.89;
    page.height = 595.28;
    page.usable = 769.89;
    page.table_top = 539.28;
    page.title_baseline = 549.28;
    page.header_bottom = 521.28;
    page.rows = 37;
  }
  return page;
}

void two(std::string& out, double v) {
  fmt::format_to(std::back_inserter(out), "{:.2f}", v);
}
void one(std::string& out, double v) {
  fmt::format_to(std::back_inserter(out), "{:.1f}", v);
}

std::size_t text_limit(double width, double font) {
  const double v = std::floor(std::max((width - 6) / (font * 0.55), 4.0));
  if (!(v < static_cast<double>(std::numeric_limits<std::size_t>::max())))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

// The page's drawing operators, each written once: a rectangle ("re", filled or stroked), a
// straight line, and a line of text placed by its text matrix.
void pdf_rect(std::string& c, double x, double y, double w, double h, std::string_view paint) {
  fmt::format_to(std::back_inserter(c), "{:.2f} {:.2f} {:.2f} {:.2f} re {}\n", x, y, w, h, paint);
}
void pdf_line(std::string& c, double x1, double y1, double x2, double y2) {
  fmt::format_to(std::back_inserter(c), "{:.2f} {:.2f} m {:.2f} {:.2f} l S\n", x1, y1, x2, y2);
}
// `font` is the text state up to the matrix ("/F1 8.5 Tf 1 1 1 rg"); the text is escaped already.
void pdf_text_at(std::string& c, std::string_view font, double x, double y, std::string_view text) {
  fmt::format_to(std::back_inserter(c), "BT {} 1 0 0 1 {:.2f} {:.2f} Tm (", font, x, y);
  c += text;
  c += ") Tj ET\n";
}

// Whether a text goes beyond ASCII, and so is drawn in the bundled face
// rather than the standard ones.
bool beyond_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

// Whether pdf_text leaves out any of an ASCII text (a control character).
bool pdf_drops(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) return true;
  }
  return false;
}

// Said at the foot of a page whose title, labels or cells lost text (a
// control character, a letter no face of the file has), so that nothing is
// left out without a word.
constexpr std::string_view kDroppedTextNote =
    "Some text on this page is not shown: the PDF has no letters for it. The CSV and Excel "
    "exports keep every text.";

// A text drawn in the bundled face: glyph by glyph at the places its layout
// gives, inside a span whose actual text is the letters shown, so that the
// text is found and copied as written (in logical order) however it is drawn.
void pdf_shaped_at(std::string& c, const pdf_faces::ShapedLine& line, std::string_view colour,
                   double size, double x, double y) {
  if (line.glyphs.empty()) return;
  c += "/Span << /ActualText <";
  c += pdf_faces::utf16_hex(line.kept);
  c += "> >> BDC BT ";
  c += colour;
  std::size_t face = pdf_faces::kFaceCount;
  for (const auto& g : line.glyphs) {
    if (g.face != face) {
      face = g.face;
      fmt::format_to(std::back_inserter(c), " /U{} {:.1f} Tf", face, size);
    }
    fmt::format_to(std::back_inserter(c), " 1 0 0 1 {:.2f} {:.2f} Tm <{:04X}> Tj", x + g.x, y + g.y,
                   g.glyph);
  }
  c += " ET EMC\n";
}

// The resource names of an Urdu text's letters, written apart from its glyphs: their face and
// the graphics state that paints nothing.
constexpr std::string_view kTextFace = "/FerrovaneText";
constexpr std::string_view kTextState = "/FerrovaneHidden";

// Whether a line holds Arabic-script letters, whose joined glyphs stand for no letter of their
// own: its glyphs are drawn silently and its letters written apart (domain/shared's
// pdf_reading_text.hpp).
bool holds_arabic(std::u32string_view text) {
  return std::any_of(text.begin(), text.end(), domain::shared::arabic_script);
}

// A text's Latin letters less its Arabic-script ones, for the direction a page mostly reads in:
// letters as readers count them, a mark on a letter none.
long direction_weight(std::u32string_view text) {
  long weight = 0;
  for (const char32_t c : text) {
    if (domain::shared::arabic_mark(c)) continue;
    if (domain::shared::arabic_script(c)) {
      --weight;
    } else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
               (c >= 0xC0 && c < 0x250 && c != 0xD7 && c != 0xF7)) {
      ++weight;
    }
  }
  return weight;
}
long direction_weight(std::string_view ascii) {
  long weight = 0;
  for (const char c : ascii)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ++weight;
  return weight;
}

// The glyphs of an Urdu text, drawn in the silent forms of the bundled face's parts (/V0..):
// seen as before, read as spaces. Its letters are the page's text layer.
void pdf_silent_at(std::string& c, const pdf_faces::ShapedLine& line, std::string_view colour,
                   double size, double x, double y) {
  c += "BT ";
  c += colour;
  std::size_t face = pdf_faces::kFaceCount;
  for (const auto& g : line.glyphs) {
    if (g.face != face) {
      face = g.face;
      fmt::format_to(std::back_inserter(c), " /V{} {:.1f} Tf", face, size);
    }
    fmt::format_to(std::back_inserter(c), " 1 0 0 1 {:.2f} {:.2f} Tm <{:04X}> Tj", x + g.x, y + g.y,
                   g.glyph);
  }
  c += " ET\n";
}

// Whether a cell's text is a figure (an amount, a quantity, a percentage, a date or a time):
// digits with their signs, separators and brackets, and nothing else.
bool is_figure(std::string_view t) {
  bool digit = false;
  for (const char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view(",.-+()% /:").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

// The body size a cell's text is drawn in: the body's own, or for a figure wider than `room`
// at that size the largest (in hundredths of a point) at which it fits whole.
double figure_size(std::string_view t, double room) {
  const double wide = helvetica_width(t, kBodyFont, false);
  if (wide <= room || !is_figure(t)) return kBodyFont;
  return std::floor(kBodyFont * room / wide * 100) / 100;
}

// The file in its fixed order: header, fonts, page tree and catalog at once
// (the number of pages follows from the number of rows announced), then each
// page's content stream and page object as soon as its last row is in, then
// the cross-reference table. Object offsets are counted as the bytes go out;
// a page's stream is built in its own buffer so that its length precedes it.
class PdfWriter final : public TableWriter {
 public:
  PdfWriter(std::string_view name, const std::vector<std::string>& columns, std::size_t row_count,
            std::unique_ptr<ByteOut> out)
      : out_(std::move(out)),
        paper_(pdf_page(columns.size())),
        title_(pdf_text(name, 60)),
        title_shaped_(beyond_ascii(name)),
        rows_(row_count),
        pages_(std::max<std::size_t>((row_count + paper_.rows - 1) / paper_.rows, 1)),
        width_(paper_.usable / static_cast<double>(std::max<std::size_t>(columns.size(), 1))),
        body_limit_(text_limit(width_, kBodyFont)),
        header_font_(fmt::format("/F1 {:.1f} Tf 1 1 1 rg", kHeaderFont)),
        body_font_(fmt::format("/F2 {:.1f} Tf 0 0 0 rg", kBodyFont)) {
    const std::size_t header_limit = text_limit(width_, kHeaderFont);
    labels_.reserve(columns.size());
    if (title_shaped_) {
      shaped_title_ = pdf_faces::shape(name, pdf_faces::Weight::Bold, 10, 60,
                                       std::numeric_limits<double>::infinity());
      uses_.add(shaped_title_);
      every_page_drops_ = shaped_title_.dropped;
    } else {
      every_page_drops_ = pdf_drops(name);
    }
    shaped_labels_.resize(columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const auto& label = columns[j];
      labels_.push_back(pdf_text_fitted(label, kHeaderFont, true, width_ - 6));
      if (beyond_ascii(label)) {
        auto& line = shaped_labels_[j].emplace(pdf_faces::shape(
            label, pdf_faces::Weight::Bold, kHeaderFont, header_limit, width_ - 6));
        uses_.add(line);
        every_page_drops_ = every_page_drops_ || line.dropped;
      } else {
        every_page_drops_ = every_page_drops_ || pdf_drops(label);
      }
    }
    next_object_ = 2 * pages_ + 5;
    offsets_.assign(2 * pages_ + 4, 0);
    buffer_ += "%PDF-1.4\n";
    begin_object(3);
    buffer_ +=
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding "
        ">>\nendobj\n";
    begin_object(4);
    buffer_ +=
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
        ">>\nendobj\n";
    begin_object(2);
    buffer_ += "<< /Type /Pages /Kids [";
    for (std::size_t p = 0; p < pages_; ++p) {
      if (p) buffer_ += ' ';
      fmt::format_to(std::back_inserter(buffer_), "{} 0 R", 6 + 2 * p);
      if (buffer_.size() >= kCsvChunk) flush();
    }
    fmt::format_to(std::back_inserter(buffer_), "] /Count {} >>\nendobj\n", pages_);
    begin_object(1);
    buffer_ += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  }

  void begin_row() override {
    if (done_ == rows_) throw std::logic_error("PDF writer: more rows than announced");
    const std::size_t i = done_ % paper_.rows;
    if (i == 0) begin_page(done_ / paper_.rows);
    row_y_ = paper_.header_bottom - static_cast<double>(i + 1) * kRowHeight;
    if (i % 2 == 1) {
      content_ += "0.93 0.96 1.0 rg ";
      pdf_rect(content_, kMargin, row_y_, paper_.usable, kRowHeight, "f");
    }
    cells_ = 0;
  }
  void cell(std::string_view t) override {
    if (cells_ < labels_.size()) {
      const double left = kMargin + 3 + static_cast<double>(cells_) * width_;
      if (beyond_ascii(t)) {
        const auto line =
            pdf_faces::shape(t, pdf_faces::Weight::Regular, kBodyFont, body_limit_, width_ - 6);
        draw(line, "0 0 0 rg", kBodyFont, left, row_y_ + kRowHeight * 0.28);
        page_drops_ = page_drops_ || line.dropped;
        page_direction_ += direction_weight(line.kept);
      } else if (const double size = figure_size(t, width_ - 6); size < kBodyFont) {
        // A figure is never cut (a cut amount reads as a smaller one): it is drawn whole, in a
        // face small enough for its cell.
        pdf_text_at(content_, fmt::format("/F2 {:.2f} Tf 0 0 0 rg", size), left,
                    row_y_ + kRowHeight * 0.28, pdf_text(t, t.size() + 2));
      } else {
        pdf_text_at(content_, body_font_, left, row_y_ + kRowHeight * 0.28,
                    pdf_text_fitted(t, kBodyFont, false, width_ - 6));
        page_drops_ = page_drops_ || pdf_drops(t);
        page_direction_ += direction_weight(t);
      }
    }
    ++cells_;
  }
  void end_row() override {
    ++done_;
    if (done_ % paper_.rows == 0) end_page(paper_.rows);
  }
  void finish() override {
    if (done_ != rows_) throw std::logic_error("PDF writer: fewer rows than announced");
    if (done_ == 0) {
      begin_page(0);
      end_page(0);
    } else if (done_ % paper_.rows != 0) {
      end_page(done_ % paper_.rows);
    }
    // The bundled face's parts the pages drew with, each embedded as the
    // subset they used.
    for (std::size_t f = 0; f < pdf_faces::kFaceCount; ++f) {
      if (face_object_[f] == 0) continue;
      uses_.write_objects(f, face_object_[f], buffer_, [&](std::size_t n) { begin_object(n); });
      if (silent_object_[f] != 0)
        uses_.write_silent_objects(f, face_object_[f], silent_object_[f], buffer_,
                                   [&](std::size_t n) { begin_object(n); });
      flush();
    }
    if (text_object_ != 0) write_text_face();
    const std::size_t xref = position();
    fmt::format_to(std::back_inserter(buffer_), "xref\n0 {}\n0000000000 65535 f \n",
                   offsets_.size() + 1);
    for (const std::size_t offset : offsets_) {
      fmt::format_to(std::back_inserter(buffer_), "{:010} 00000 n \n", offset);
      if (buffer_.size() >= kCsvChunk) flush();
    }
    fmt::format_to(std::back_inserter(buffer_),
                   "trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                   offsets_.size() + 1, xref);
    flush();
    out_->close();
  }

 private:
  std::size_t position() const { return written_ + buffer_.size(); }
  void flush() {
    out_->put(buffer_);
    written_ += buffer_.size();
    buffer_.clear();
  }
  // The face of the Urdu texts' letters: a composite face without glyphs of its own (its text is
  // never painted), one code a letter, read back through its ToUnicode map.
  void write_text_face() {
    const std::size_t n = text_object_;
    begin_object(n);
    fmt::format_to(std::back_inserter(buffer_),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /FerrovaneText /Encoding /Identity-H "
                   "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>\nendobj\n",
                   n + 1, n + 3);
    begin_object(n + 1);
    fmt::format_to(std::back_inserter(buffer_),
                   "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /FerrovaneText /CIDSystemInfo "
                   "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor {} "
                   "0 R /DW 1000 /CIDToGIDMap /Identity >>\nendobj\n",
                   n + 2);
    begin_object(n + 2);
    buffer_ +=
        "<< /Type /FontDescriptor /FontName /FerrovaneText /Flags 4 /FontBBox [0 -200 1000 800] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>\nendobj\n";
    begin_object(n + 3);
    const std::string map = domain::shared::unicode_map(codes_, "Ferrovane-Text-UCS");
    fmt::format_to(std::back_inserter(buffer_), "<< /Length {} >>\nstream\n", map.size());
    buffer_ += map;
    buffer_ += "\nendstream\nendobj\n";
    flush();
  }

  // Slot number-1 gets where object `number` begins.
  void begin_object(std::size_t number) {
    offsets_[number - 1] = position();
    fmt::format_to(std::back_inserter(buffer_), "{} 0 obj\n", number);
  }

  // The title, the page label, the header band and the labels: every page's top.
  void begin_page(std::size_t page) {
    page_ = page;
    page_drops_ = every_page_drops_;
    page_direction_ = 0;
    boxes_.clear();
    content_.clear();
    // The title and the page number are placed at one decimal.
    if (title_shaped_) {
      draw(shaped_title_, "0 0 0 rg", 10, kMargin, paper_.title_baseline);
      page_direction_ += direction_weight(shaped_title_.kept);
    } else {
      page_direction_ += direction_weight(title_);
      content_ += "BT /F1 10 Tf 1 0 0 1 ";
      one(content_, kMargin);
      content_ += ' ';
      one(content_, paper_.title_baseline);
      content_ += " Tm (";
      content_ += title_;
      content_ += ") Tj ET\n";
    }
    if (pages_ > 1) {
      content_ += "BT /F2 7 Tf 1 0 0 1 ";
      one(content_, paper_.width - kMargin - 70);
      content_ += ' ';
      one(content_, paper_.title_baseline);
      fmt::format_to(std::back_inserter(content_), " Tm (Page {} of {}) Tj ET\n", page + 1, pages_);
    }
    content_ += "0.18 0.33 0.60 rg ";
    pdf_rect(content_, kMargin, paper_.header_bottom, paper_.usable, kHeaderHeight, "f");
    for (std::size_t j = 0; j < labels_.size(); ++j) {
      const double left = kMargin + 3 + static_cast<double>(j) * width_;
      if (shaped_labels_[j]) {
        draw(*shaped_labels_[j], "1 1 1 rg", kHeaderFont, left,
             paper_.header_bottom + kHeaderHeight * 0.28);
        page_direction_ += direction_weight(shaped_labels_[j]->kept);
      } else {
        page_direction_ += direction_weight(labels_[j]);
        pdf_text_at(content_, header_font_, left, paper_.header_bottom + kHeaderHeight * 0.28,
                    labels_[j]);
      }
    }
  }

  // The grid and the border of a page of `q` rows, then its two objects.
  void end_page(std::size_t q) {
    const double bottom = paper_.header_bottom - static_cast<double>(q) * kRowHeight;
    content_ += "0.70 0.70 0.70 RG 0.25 w\n";
    for (std::size_t j = 0; j <= q; ++j) {
      const double y = paper_.header_bottom - kRowHeight * static_cast<double>(j);
      pdf_line(content_, kMargin, y, kMargin + paper_.usable, y);
    }
    for (std::size_t j = 0; j <= labels_.size(); ++j) {
      const double x = kMargin + static_cast<double>(j) * width_;
      pdf_line(content_, x, paper_.table_top, x, bottom);
    }
    content_ += "0.30 0.30 0.30 RG 0.5 w ";
    pdf_rect(content_, kMargin, bottom, paper_.usable, paper_.table_top - bottom, "S");
    if (page_drops_)
      pdf_text_at(content_, "/F2 7.0 Tf 0.60 0.10 0.10 rg", kMargin, kMargin - 14,
                  kDroppedTextNote);
    // The Urdu texts' letters, once every text of the page is known (for its direction).
    if (!boxes_.empty())
      content_ +=
          domain::shared::text_layer(boxes_, codes_, page_direction_ >= 0, kTextFace, kTextState);

    const std::size_t p = page_;
    offsets_[4 + 2 * p] = position();
    fmt::format_to(std::back_inserter(buffer_), "{} 0 obj\n<< /Length {} >>\nstream\n", 5 + 2 * p,
                   content_.size());
    flush();
    out_->put(content_);
    written_ += content_.size();
    buffer_ += "\nendstream\nendobj\n";
    begin_object(6 + 2 * p);
    buffer_ += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    two(buffer_, paper_.width);
    buffer_ += ' ';
    two(buffer_, paper_.height);
    fmt::format_to(std::back_inserter(buffer_),
                   "] /Contents {} 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R", 5 + 2 * p);
    for (std::size_t f = 0; f < pdf_faces::kFaceCount; ++f) {
      if (page_faces_[f])
        fmt::format_to(std::back_inserter(buffer_), " /U{} {} 0 R", f, face_object_[f]);
      if (page_silent_[f])
        fmt::format_to(std::back_inserter(buffer_), " /V{} {} 0 R", f, silent_object_[f]);
    }
    if (!boxes_.empty())
      fmt::format_to(std::back_inserter(buffer_),
                     " {} {} 0 R >> /ExtGState << {} << /Type "
                     "/ExtGState /ca 0 /CA 0 >> >> >> >>\nendobj\n",
                     kTextFace, text_object_, kTextState);
    else
      buffer_ += " >> >> >>\nendobj\n";
    page_faces_.fill(false);
    page_silent_.fill(false);
    flush();
  }

  // A text in the bundled face, left-aligned in its cell from `left`, or
  // right-aligned to the cell's other edge when it reads right to left.
  void draw(const pdf_faces::ShapedLine& line, std::string_view colour, double size, double left,
            double baseline) {
    if (line.glyphs.empty()) return;
    uses_.add(line);
    const bool silent = holds_arabic(line.kept);
    for (const auto& g : line.glyphs) {
      if (face_object_[g.face] == 0) face_object_[g.face] = allocate(5);
      if (!silent) {
        page_faces_[g.face] = true;
      } else {
        page_silent_[g.face] = true;
        if (silent_object_[g.face] == 0) silent_object_[g.face] = allocate(2);
      }
    }
    double x = left;
    if (line.right_to_left && &line != &shaped_title_)
      x = std::max(left, left + (width_ - 6) - line.width);
    if (!silent) {
      pdf_shaped_at(content_, line, colour, size, x, baseline);
      return;
    }
    pdf_silent_at(content_, line, colour, size, x, baseline);
    // Its letters over the glyphs: a box one line high whose baseline is the glyphs' own.
    if (text_object_ == 0) text_object_ = allocate(4);
    for (const char32_t c : line.kept + U" ")
      codes_.emplace(c, static_cast<unsigned>(codes_.size() + 1));
    const double height = size * 1.6;
    boxes_.push_back(domain::shared::ReadingBox{x, baseline - height * 0.25, x + line.width,
                                                baseline + height * 0.75, line.kept});
  }

  // The first of `count` new object numbers.
  std::size_t allocate(std::size_t count) {
    const std::size_t first = next_object_;
    next_object_ += count;
    offsets_.resize(offsets_.size() + count, 0);
    return first;
  }

  std::unique_ptr<ByteOut> out_;
  PdfPage paper_;
  std::string title_;
  bool title_shaped_ = false;  // drawn in the bundled face
  pdf_faces::ShapedLine shaped_title_;
  std::vector<std::string> labels_;                                  // escaped and cut already
  std::vector<std::optional<pdf_faces::ShapedLine>> shaped_labels_;  // labels beyond ASCII
  pdf_faces::FaceUse uses_;
  // The first of each used face part's five objects (0: not used yet), numbered
  // after the pages' objects in the order the parts are first drawn.
  std::array<std::size_t, pdf_faces::kFaceCount> face_object_{};
  std::array<bool, pdf_faces::kFaceCount> page_faces_{};  // parts this page draws with
  // The first of each face part's two silent objects (0: not drawn silently yet), and the parts
  // this page draws silently.
  std::array<std::size_t, pdf_faces::kFaceCount> silent_object_{};
  std::array<bool, pdf_faces::kFaceCount> page_silent_{};
  std::size_t text_object_ = 0;                    // the first of the letters' face's four objects
  std::map<char32_t, unsigned> codes_;             // the letters' face: letter -> code
  std::vector<domain::shared::ReadingBox> boxes_;  // this page's Urdu texts
  long page_direction_ = 0;                        // this page's Latin letters less its Arabic ones
  std::size_t next_object_ = 0;
  std::size_t rows_ = 0;
  std::size_t pages_ = 1;
  double width_ = 0;
  std::size_t body_limit_ = 0;
  std::string header_font_;
  std::string body_font_;
  std::vector<std::size_t> offsets_;  // slot k-1: where object k begins
  std::string buffer_;                // bytes not yet written out
  std::size_t written_ = 0;           // bytes written out
  std::string content_;               // the current page's stream
  std::size_t page_ = 0;
  bool every_page_drops_ = false;  // the title or a label lost text
  bool page_drops_ = false;        // this page lost text
  std::size_t done_ = 0;           // rows ended
  std::size_t cells_ = 0;          // cells of the current row
  double row_y_ = 0;
};

// ---- dispatch ---------------------------------------------------------------

bool is_format(std::string_view format) {
  return format == "xlsx" || format == "csv" || format == "pdf";
}

[[noreturn]] void unsupported_format(std::string_view format) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                              "unsupported format: " + std::string(format));
}

std::unique_ptr<TableWriter> open_table_writer(std::string_view name, std::string_view format,
                                               const std::vector<std::string>& columns,
                                               std::size_t row_count,
                                               std::unique_ptr<ByteOut> out) {
  if (format == "csv") return std::make_unique<CsvWriter>(columns, std::move(out));
  return std::make_unique<PdfWriter>(name, columns, row_count, std::move(out));
}

template <class Rows>
void write_rows(TableWriter& writer, const Rows& rows) {
  std::string scratch;
  for (const auto& row : rows) {
    writer.begin_row();
    for (std::size_t j = 0; j < row.size(); ++j) writer.cell(row_cell_text(row, j, scratch));
    writer.end_row();
  }
}

template <class Rows>
RenderedExport render_any(std::string_view name, std::string_view format,
                          const std::vector<std::string>& columns, const Rows& rows,
                          const RenderOptions& options) {
  if (!is_format(format)) unsupported_format(format);
  RenderedExport out;
  if (format == "xlsx") {
    out.bytes = xlsx_in_memory(
        columns, [&](TableWriter& w) { write_rows(w, rows); }, options);
    out.mime_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  } else {
    std::string bytes;
    const auto writer =
        open_table_writer(name, format, columns, rows.size(), std::make_unique<StringOut>(bytes));
    write_rows(*writer, rows);
    writer->finish();
    out.bytes = std::move(bytes);
    out.mime_type = format == "csv" ? "text/csv; charset=utf-8" : "application/pdf";
  }
  out.file_name = std::string(name) + "." + std::string(format);
  return out;
}

}  // namespace

bool needs_formula_prefix(std::string_view t) {
  if (t.empty()) return false;
  switch (t.front()) {
    case '\t':
    case '\r':
    case '+':
    case '=':
    case '@':
      return true;
    case '-':
      return !is_plain_decimal(t);
    default:
      return false;
  }
}

std::string cell_text(const nlohmann::json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string cell_text(const shaping::Cell& value) {
  return value.text();
}

bool is_plain_decimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t digits_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits_start) return false;
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  ++i;
  const std::size_t fraction_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  return i > fraction_start && i == t.size();
}

std::string escape_formula_prefix(std::string_view text) {
  if (!needs_formula_prefix(text)) return std::string(text);
  std::string out = "'";
  out += text;
  return out;
}

std::string pdf_text(std::string_view text, std::size_t limit) {
  const std::size_t keep = limit < 2 ? 0 : limit - 2;
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kept == keep) {
      out += "..";
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) continue;
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += static_cast<char>(c);
    ++kept;
  }
  return out;
}

namespace {

// The advance widths (thousandths of the size) of the printable ASCII characters, space to
// tilde, in the standard faces' metrics.
constexpr std::array<std::uint16_t, 95> kHelvetica{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
constexpr std::array<std::uint16_t, 95> kHelveticaBold{
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

double glyph_width(unsigned char c, double size, bool bold) {
  if (c < 32 || c > 126) return 0;
  return (bold ? kHelveticaBold : kHelvetica)[c - 32] * size / 1000;
}

}  // namespace

double helvetica_width(std::string_view text, double size, bool bold) {
  double w = 0;
  for (const char ch : text) w += glyph_width(static_cast<unsigned char>(ch), size, bold);
  return w;
}

std::string pdf_text_fitted(std::string_view text, double size, bool bold, double max_width) {
  if (helvetica_width(text, size, bold) <= max_width) return pdf_text(text, text.size() + 2);
  // Cut: the letters that fit beside "..".
  const double room = max_width - helvetica_width("..", size, bold);
  double used = 0;
  std::size_t keep = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) continue;
    const double w = glyph_width(c, size, bold);
    if (used + w > room) break;
    used += w;
    ++keep;
  }
  return pdf_text(text, keep + 2);
}

std::string sanitize_file_stem(std::string_view name, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < name.size() && chars < max_chars) {
    const auto c = static_cast<unsigned char>(name[i]);
    std::size_t len = 1;
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    bool whole = len > 1 && i + len <= name.size();
    for (std::size_t b = 1; whole && b < len; ++b)
      whole = (static_cast<unsigned char>(name[i + b]) & 0xC0) == 0x80;
    if (!whole) len = 1;  // a broken sequence: each byte one character
    const bool keep = len == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '-');
    out += keep ? static_cast<char>(c) : '_';
    i += len;
    ++chars;
  }
  return out.empty() ? std::string("export") : out;
}

std::string table_title(std::string_view name, std::string_view stem) {
  return std::string(beyond_ascii(name) ? name : stem);
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
        static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string RenderedExport::content_base64() const {
  return base64_encode(bytes);
}

RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const ValueRows& rows,
                             const RenderOptions& options) {
  return render_any(name, format, columns, rows, options);
}

std::unique_ptr<TableWriter> open_table_file(std::string_view name, std::string_view format,
                                             const std::vector<std::string>& columns,
                                             std::size_t row_count,
                                             const std::filesystem::path& file,
                                             const RenderOptions& options) {
  if (!is_format(format)) unsupported_format(format);
  if (format == "xlsx") return open_xlsx_file(columns, file, options);
  return open_table_writer(name, format, columns, row_count, std::make_unique<FileOut>(file));
}

TableCheck::TableCheck(std::string_view format) : csv_(format == "csv"), xlsx_(format == "xlsx") {}

void TableCheck::begin_row() {
  cells_ = 0;
  // The sheet row's index is checked even for a row without cells (an empty
  // text in the first column is always taken).
  if (xlsx_ && !row_failure_) row_failure_ = xlsx_cell_failure(rows_ + 1, 0, {});
}

void TableCheck::cell(std::string_view text) {
  if (xlsx_ && !row_failure_) row_failure_ = xlsx_cell_failure(rows_ + 1, cells_, text);
  ++cells_;
}

void TableCheck::end_row() {
  if (csv_) {
    if (rows_ == 0) {
      first_length_ = cells_;
    } else if (!other_length_ && cells_ != first_length_) {
      other_length_.emplace(rows_, cells_);
    }
  }
  ++rows_;
}

std::optional<std::string> TableCheck::failure(const std::vector<std::string>& columns) const {
  if (csv_ && rows_ > 0) {
    // The first row of another length than the labels.
    if (first_length_ != columns.size()) return csv_unequal_text(1, first_length_, columns.size());
    if (other_length_)
      return csv_unequal_text(other_length_->first + 1, other_length_->second, columns.size());
  }
  if (xlsx_) {
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (auto failed = xlsx_label_failure(j, columns[j])) return failed;
    return row_failure_;
  }
  return std::nullopt;
}

RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const TextRows& rows,
                             const RenderOptions& options) {
  return render_any(name, format, columns, rows, options);
}

}  // namespace ferrovane::application::reporting::export_render
