#include "application/reporting/export_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "application/reporting/export_render_detail.hpp"
#include "domain/errors/area_errors.hpp"

namespace ferrovane::application::reporting::export_render {

namespace {

using domain::errors::CustomerProgramsError;

// ---- cells of the two row kinds --------------------------------------------

std::string_view row_cell_text(const std::vector<std::string>& row, std::size_t j,
                               std::string& /*scratch*/) {
  return row[j];
}
std::string_view row_cell_text(const std::vector<nlohmann::json>& row, std::size_t j,
                               std::string& scratch) {
  const nlohmann::json& v = row[j];
  if (v.is_string()) return v.get_ref<const std::string&>();
  scratch = cell_text(v);
  return scratch;
}

// ---- CSV -------------------------------------------------------------------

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

// One record; `fields` texts already guarded.
template <class Fields>
void csv_record(std::string& out, std::size_t count, Fields&& field_at) {
  if (count == 0) {
    out += "\"\"\n";
    return;
  }
  if (count == 1) {
    const std::string_view only = field_at(0);
    if (only.empty()) {
      out += "\"\"\n";
      return;
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    if (j) out += ',';
    csv_field(out, field_at(j));
  }
  out += '\n';
}

[[noreturn]] void csv_unequal(std::size_t record, std::size_t fields, std::size_t expected) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Internal,
                              fmt::format("CSV writer: row {} has {} cells where the header has {}",
                                          record, fields, expected));
}

template <class Rows>
std::string render_csv(const std::vector<std::string>& columns, const Rows& rows) {
  std::string out;
  out.reserve(64 + rows.size() * std::max<std::size_t>(columns.size(), 1) * 8);
  csv_record(out, columns.size(), [&](std::size_t j) -> std::string_view { return columns[j]; });
  std::string scratch;
  std::string guarded;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.size() != columns.size()) csv_unequal(i + 1, row.size(), columns.size());
    csv_record(out, row.size(), [&](std::size_t j) -> std::string_view {
      const std::string_view t = row_cell_text(row, j, scratch);
      if (!needs_formula_prefix(t)) return t;
      guarded.assign("'");
      guarded += t;
      return guarded;
    });
  }
  return out;
}

// ---- PDF -------------------------------------------------------------------

constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 36;
constexpr double kUsableWidth = 523.28;
constexpr double kTableTop = 785.89;
constexpr double kTitleBaseline = 795.89;
constexpr double kHeaderHeight = 18;
constexpr double kHeaderBottom = 767.89;
constexpr double kRowHeight = 13;
constexpr double kHeaderFont = 8.5;
constexpr double kBodyFont = 7.5;
constexpr std::size_t kRowsPerPage = 56;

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

struct PdfBuilder {
  std::string buffer;
  std::vector<std::size_t> offsets;  // slot k-1: where object k begins

  void begin_object(std::size_t number) {
    offsets[number - 1] = buffer.size();
    fmt::format_to(std::back_inserter(buffer), "{} 0 obj\n", number);
  }
};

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

template <class Rows>
void pdf_page(std::string& c, std::string_view name, const std::vector<std::string>& columns,
              const Rows& rows, std::size_t page, std::size_t pages) {
  const std::size_t k = columns.size();
  const double w = kUsableWidth / static_cast<double>(std::max<std::size_t>(k, 1));
  const std::size_t header_limit = text_limit(w, kHeaderFont);
  const std::size_t body_limit = text_limit(w, kBodyFont);
  const std::size_t first = page * kRowsPerPage;
  const std::size_t last = std::min(first + kRowsPerPage, rows.size());
  const std::size_t q = last - first;
  const double bottom = kHeaderBottom - static_cast<double>(q) * kRowHeight;

  // The title and the page number are placed at one decimal.
  c += "BT /F1 10 Tf 1 0 0 1 ";
  one(c, kMargin);
  c += ' ';
  one(c, kTitleBaseline);
  c += " Tm (";
  c += pdf_text(name, 60);
  c += ") Tj ET\n";
  if (pages > 1) {
    c += "BT /F2 7 Tf 1 0 0 1 ";
    one(c, kPageWidth - kMargin - 70);
    c += ' ';
    one(c, kTitleBaseline);
    fmt::format_to(std::back_inserter(c), " Tm (Page {} of {}) Tj ET\n", page + 1, pages);
  }
  c += "0.18 0.33 0.60 rg ";
  pdf_rect(c, kMargin, kHeaderBottom, kUsableWidth, kHeaderHeight, "f");
  const std::string header_font = fmt::format("/F1 {:.1f} Tf 1 1 1 rg", kHeaderFont);
  for (std::size_t j = 0; j < k; ++j)
    pdf_text_at(c, header_font, kMargin + 3 + static_cast<double>(j) * w,
                kHeaderBottom + kHeaderHeight * 0.28, pdf_text(columns[j], header_limit));
  const std::string body_font = fmt::format("/F2 {:.1f} Tf 0 0 0 rg", kBodyFont);
  std::string scratch;
  for (std::size_t i = 0; i < q; ++i) {
    const auto& row = rows[first + i];
    const double y = kHeaderBottom - static_cast<double>(i + 1) * kRowHeight;
    if (i % 2 == 1) {
      c += "0.93 0.96 1.0 rg ";
      pdf_rect(c, kMargin, y, kUsableWidth, kRowHeight, "f");
    }
    const std::size_t cells = std::min(row.size(), k);
    for (std::size_t j = 0; j < cells; ++j)
      pdf_text_at(c, body_font, kMargin + 3 + static_cast<double>(j) * w, y + kRowHeight * 0.28,
                  pdf_text(row_cell_text(row, j, scratch), body_limit));
  }
  c += "0.70 0.70 0.70 RG 0.25 w\n";
  for (std::size_t j = 0; j <= q; ++j) {
    const double y = kHeaderBottom - kRowHeight * static_cast<double>(j);
    pdf_line(c, kMargin, y, kMargin + kUsableWidth, y);
  }
  for (std::size_t j = 0; j <= k; ++j) {
    const double x = kMargin + static_cast<double>(j) * w;
    pdf_line(c, x, kTableTop, x, bottom);
  }
  c += "0.30 0.30 0.30 RG 0.5 w ";
  pdf_rect(c, kMargin, bottom, kUsableWidth, kTableTop - bottom, "S");
}

template <class Rows>
std::string render_pdf(std::string_view name, const std::vector<std::string>& columns,
                       const Rows& rows) {
  const std::size_t pages =
      std::max<std::size_t>((rows.size() + kRowsPerPage - 1) / kRowsPerPage, 1);
  const std::size_t objects = 2 * pages + 4;
  PdfBuilder pdf;
  pdf.offsets.assign(objects, 0);
  pdf.buffer += "%PDF-1.4\n";
  pdf.begin_object(3);
  pdf.buffer +=
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding "
      ">>\nendobj\n";
  pdf.begin_object(4);
  pdf.buffer +=
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n";
  pdf.begin_object(2);
  pdf.buffer += "<< /Type /Pages /Kids [";
  for (std::size_t p = 0; p < pages; ++p) {
    if (p) pdf.buffer += ' ';
    fmt::format_to(std::back_inserter(pdf.buffer), "{} 0 R", 6 + 2 * p);
  }
  fmt::format_to(std::back_inserter(pdf.buffer), "] /Count {} >>\nendobj\n", pages);
  pdf.begin_object(1);
  pdf.buffer += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  std::string content;
  for (std::size_t p = 0; p < pages; ++p) {
    content.clear();
    pdf_page(content, name, columns, rows, p, pages);
    pdf.offsets[4 + 2 * p] = pdf.buffer.size();
    fmt::format_to(std::back_inserter(pdf.buffer), "{} 0 obj\n<< /Length {} >>\nstream\n",
                   5 + 2 * p, content.size());
    pdf.buffer += content;
    pdf.buffer += "\nendstream\nendobj\n";
    pdf.begin_object(6 + 2 * p);
    pdf.buffer += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    two(pdf.buffer, kPageWidth);
    pdf.buffer += ' ';
    two(pdf.buffer, kPageHeight);
    fmt::format_to(std::back_inserter(pdf.buffer),
                   "] /Contents {} 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>\n"
                   "endobj\n",
                   5 + 2 * p);
  }
  const std::size_t xref = pdf.buffer.size();
  fmt::format_to(std::back_inserter(pdf.buffer), "xref\n0 {}\n0000000000 65535 f \n", objects + 1);
  for (const std::size_t offset : pdf.offsets)
    fmt::format_to(std::back_inserter(pdf.buffer), "{:010} 00000 n \n", offset);
  fmt::format_to(std::back_inserter(pdf.buffer),
                 "trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects + 1, xref);
  return std::move(pdf.buffer);
}

// ---- dispatch ---------------------------------------------------------------

template <class Rows>
RenderedExport render_any(std::string_view name, std::string_view format,
                          const std::vector<std::string>& columns, const Rows& rows,
                          const RenderOptions& options) {
  RenderedExport out;
  if (format == "xlsx") {
    std::string scratch;
    const XlsxRows source{rows.size(), [&](std::size_t i) { return rows[i].size(); },
                          [&](std::size_t i, std::size_t j) -> std::string_view {
                            return row_cell_text(rows[i], j, scratch);
                          }};
    out.bytes = render_xlsx(columns, source, options);
    out.mime_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  } else if (format == "csv") {
    out.bytes = render_csv(columns, rows);
    out.mime_type = "text/csv; charset=utf-8";
  } else if (format == "pdf") {
    out.bytes = render_pdf(name, columns, rows);
    out.mime_type = "application/pdf";
  } else {
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "unsupported format: " + std::string(format));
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

RenderedExport render_export(std::string_view name, std::string_view format,
                             const std::vector<std::string>& columns, const TextRows& rows,
                             const RenderOptions& options) {
  return render_any(name, format, columns, rows, options);
}

}  // namespace ferrovane::application::reporting::export_render
