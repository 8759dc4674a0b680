#include "platform/printing/pdf_text_runs.hpp"

// The library's smart pointers are the standard ones.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/unicode_text.hpp"
#include "platform/printing/pdf_memory.hpp"

namespace ferrovane::platform::printing {

namespace {

// The face whose glyphs the text links stand for: the bundled Nastaliq face (its embedded
// subsets are named "ABCDEF+NotoNastaliqUrdu..."). Glyphs of other faces keep their own text.
constexpr std::string_view kUrduFace = "Nastaliq";

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // this × m: first this, then m.
  Matrix then(const Matrix& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
            c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
};

Matrix translation(double x, double y) {
  return {1, 0, 0, 1, x, y};
}

// One text link of a page: its rectangle (default user space) and its text.
struct Run {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string hex;  // UTF-16BE with its byte-order mark
  bool told = false;
};

// A run's letters in the order they stand on the line, right to left: the letters reversed, a
// number's digits kept in their own order. Readers of a PDF's text (poppler's among them) spread a
// span's actual text over its glyphs from left to right and then put a right-to-left line back
// into reading order themselves, so text given in reading order would come out reversed.
std::u32string on_the_line(const std::u32string& text) {
  const auto digit = [](char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
  };
  std::u32string out;
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    if (digit(text[start]))
      while (start > 0 && digit(text[start - 1])) --start;
    out.append(text, start, end - start);
    end = start;
  }
  return out;
}

std::string utf16_hex(std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "FEFF";
  auto unit = [&](std::uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(u >> shift) & 0xF];
  };
  for (const char32_t ch : on_the_line(domain::shared::decode_utf8(utf8))) {
    const auto c = static_cast<std::uint32_t>(ch);
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// What a show operator needs of a font: its code width and glyph widths, and whether it is the
// Urdu face.
struct Font {
  bool two_byte = false;
  bool urdu = false;
  double missing = 0;  // width of a code without one, in thousandths of the size
  std::map<unsigned, double> widths;
};

double number(QPDFObjectHandle o) {
  return o.isNumber() ? o.getNumericValue() : 0;
}

Font font_of(QPDFObjectHandle font) {
  Font out;
  if (!font.isDictionary()) return out;
  auto named = [](QPDFObjectHandle f) {
    auto base = f.getKey("/BaseFont");
    return base.isName() && base.getName().find(kUrduFace) != std::string::npos;
  };
  out.urdu = named(font);
  if (font.getKey("/Subtype").isNameAndEquals("/Type0")) {
    out.two_byte = true;
    out.missing = 1000;
    auto descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) {
      auto cid = descendants.getArrayItem(0);
      out.urdu = out.urdu || named(cid);
      if (cid.getKey("/DW").isNumber()) out.missing = number(cid.getKey("/DW"));
      auto w = cid.getKey("/W");
      const int n = w.isArray() ? w.getArrayNItems() : 0;
      for (int i = 0; i + 1 < n;) {
        const auto first = static_cast<unsigned>(number(w.getArrayItem(i)));
        auto next = w.getArrayItem(i + 1);
        if (next.isArray()) {
          for (int k = 0; k < next.getArrayNItems(); ++k)
            out.widths[first + static_cast<unsigned>(k)] = number(next.getArrayItem(k));
          i += 2;
        } else if (i + 2 < n) {
          const auto last = static_cast<unsigned>(number(next));
          const double width = number(w.getArrayItem(i + 2));
          for (unsigned c = first; c <= last && c - first < 65536; ++c) out.widths[c] = width;
          i += 3;
        } else {
          break;
        }
      }
    }
  } else {
    const auto first = static_cast<unsigned>(number(font.getKey("/FirstChar")));
    auto widths = font.getKey("/Widths");
    for (int k = 0; widths.isArray() && k < widths.getArrayNItems(); ++k)
      out.widths[first + static_cast<unsigned>(k)] = number(widths.getArrayItem(k));
  }
  return out;
}

// A page's content passed through unchanged but for the spans: every run of show operators of
// the Urdu face whose start lies in a text link's rectangle is enclosed in a span whose actual
// text is the link's text (the first time the link is met) or empty (its further glyphs). The
// positions follow the graphics and text state as far as placing glyphs needs it.
class SpanFilter final : public QPDFObjectHandle::TokenFilter {
 public:
  SpanFilter(std::vector<Run>& runs, std::map<std::string, Font> fonts)
      : runs_(runs), fonts_(std::move(fonts)) {}

  void handleToken(QPDFTokenizer::Token const& token) override {
    using T = QPDFTokenizer::token_type_e;
    if (token.getType() != T::tt_word) {
      pending_.push_back(token);
      return;
    }
    const std::string& op = token.getValue();
    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      show(op, token);
    } else {
      if (op == "ET" || op == "BMC" || op == "BDC" || op == "EMC" || op == "BT") close_span();
      flush(token);
      state(op);
    }
    pending_.clear();
  }

  void handleEOF() override {
    close_span();
    for (const auto& t : pending_) writeToken(t);
    pending_.clear();
  }

 private:
  // The numeric operands of the pending operator, in order.
  std::vector<double> numbers() const {
    std::vector<double> out;
    for (const auto& t : pending_) {
      if (t.getType() == QPDFTokenizer::tt_integer || t.getType() == QPDFTokenizer::tt_real)
        out.push_back(std::strtod(t.getValue().c_str(), nullptr));
    }
    return out;
  }

  void flush(QPDFTokenizer::Token const& op) {
    for (const auto& t : pending_) writeToken(t);
    writeToken(op);
  }

  void close_span() {
    if (open_) write(" EMC ");
    open_ = false;
  }

  void state(const std::string& op) {
    const auto n = numbers();
    if (op == "q") {
      stack_.push_back(ctm_);
    } else if (op == "Q") {
      if (!stack_.empty()) {
        ctm_ = stack_.back();
        stack_.pop_back();
      }
    } else if (op == "cm" && n.size() >= 6) {
      ctm_ = Matrix{n[0], n[1], n[2], n[3], n[4], n[5]}.then(ctm_);
    } else if (op == "BT") {
      tm_ = tlm_ = Matrix{};
    } else if (op == "Tm" && n.size() >= 6) {
      tm_ = tlm_ = Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
    } else if ((op == "Td" || op == "TD") && n.size() >= 2) {
      if (op == "TD") leading_ = -n[1];
      tm_ = tlm_ = translation(n[0], n[1]).then(tlm_);
    } else if (op == "T*") {
      tm_ = tlm_ = translation(0, -leading_).then(tlm_);
    } else if (op == "TL" && !n.empty()) {
      leading_ = n[0];
    } else if (op == "Tc" && !n.empty()) {
      char_space_ = n[0];
    } else if (op == "Tw" && !n.empty()) {
      word_space_ = n[0];
    } else if (op == "Tz" && !n.empty()) {
      scale_ = n[0] / 100;
    } else if (op == "Tf" && !n.empty()) {
      size_ = n.back();
      font_ = nullptr;
      for (const auto& t : pending_) {
        if (t.getType() != QPDFTokenizer::tt_name) continue;
        auto found = fonts_.find(t.getValue());
        if (found != fonts_.end()) font_ = &found->second;
      }
    }
  }

  // The link whose rectangle holds a point (the nearest within a small distance), if any.
  std::optional<std::size_t> run_at(double x, double y) const {
    std::optional<std::size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      const Run& r = runs_[i];
      const double slack = std::max(2.0, 0.5 * (r.y1 - r.y0));
      const double dx = std::max({r.x0 - x, 0.0, x - r.x1});
      const double dy = std::max({r.y0 - y, 0.0, y - r.y1});
      if (dx > 2.0 || dy > slack) continue;
      const double distance = dx + dy;
      if (distance < best_distance) {
        best_distance = distance;
        best = i;
      }
    }
    return best;
  }

  void show(const std::string& op, QPDFTokenizer::Token const& token) {
    const auto n = numbers();
    if (op == "\"" && n.size() >= 2) {
      word_space_ = n[0];
      char_space_ = n[1];
    }
    if (op == "'" || op == "\"") tm_ = tlm_ = translation(0, -leading_).then(tlm_);
    std::optional<std::size_t> run;
    if (font_ != nullptr && font_->urdu) {
      const Matrix at = tm_.then(ctm_);
      run = run_at(at.e, at.f);
    }
    if (run != span_ || !open_) {
      close_span();
      if (run) {
        Run& r = runs_[*run];
        write("/Span << /ActualText <");
        write(r.told ? std::string("FEFF") : r.hex);
        write("> >> BDC ");
        r.told = true;
        open_ = true;
        span_ = run;
      }
    }
    flush(token);
    advance();
  }

  // Moves the text matrix past the strings (and adjustments) of the operator just shown.
  void advance() {
    if (font_ == nullptr) return;
    double tx = 0;
    for (const auto& t : pending_) {
      if (t.getType() == QPDFTokenizer::tt_string) {
        const std::string& bytes = t.getValue();
        const std::size_t step = font_->two_byte ? 2 : 1;
        for (std::size_t i = 0; i + step <= bytes.size(); i += step) {
          unsigned code = static_cast<unsigned char>(bytes[i]);
          if (step == 2) code = code << 8 | static_cast<unsigned char>(bytes[i + 1]);
          auto w = font_->widths.find(code);
          const double width = w != font_->widths.end() ? w->second : font_->missing;
          tx += (width / 1000 * size_ + char_space_ + (step == 1 && code == 32 ? word_space_ : 0)) *
                scale_;
        }
      } else if (t.getType() == QPDFTokenizer::tt_integer ||
                 t.getType() == QPDFTokenizer::tt_real) {
        // A TJ adjustment (the operands of ' and " that are numbers come before the string).
        tx -= std::strtod(t.getValue().c_str(), nullptr) / 1000 * size_ * scale_;
      }
    }
    tm_ = translation(tx, 0).then(tm_);
  }

  std::vector<Run>& runs_;
  std::map<std::string, Font> fonts_;
  std::vector<QPDFTokenizer::Token> pending_;
  Matrix ctm_, tm_, tlm_;
  std::vector<Matrix> stack_;
  const Font* font_ = nullptr;
  double size_ = 0, leading_ = 0, char_space_ = 0, word_space_ = 0, scale_ = 1;
  bool open_ = false;
  std::optional<std::size_t> span_;
};

}  // namespace

std::optional<TextRuns> read_text_runs(std::string_view json) {
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object() || !doc.contains("width") || !doc["width"].is_number() ||
      !doc.contains("runs") || !doc["runs"].is_array())
    return std::nullopt;
  TextRuns out;
  out.width = doc["width"].get<double>();
  for (const auto& r : doc["runs"]) {
    if (!r.is_array() || r.size() != 6 || !r[0].is_number_unsigned() || !r[5].is_string())
      return std::nullopt;
    for (std::size_t k = 1; k < 5; ++k)
      if (!r[k].is_number()) return std::nullopt;
    out.runs.push_back(TextRun{r[0].get<std::size_t>(), r[1].get<double>(), r[2].get<double>(),
                               r[3].get<double>(), r[4].get<double>(), r[5].get<std::string>()});
  }
  if (!(out.width > 0)) return std::nullopt;
  return out;
}

std::string carry_texts(const std::string& pdf, const TextRuns& texts) {
  if (texts.runs.empty()) return pdf;
  try {
    QPDF doc;
    read_pdf(doc, "printed document", pdf);
    auto pages = QPDFPageDocumentHelper(doc).getAllPages();
    bool changed = false;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      auto& page = pages[p];
      const auto media = page.getMediaBox().getArrayAsRectangle();
      const double left = std::min(media.llx, media.urx);
      const double top = std::max(media.lly, media.ury);
      const double scale = std::abs(media.urx - media.llx) / texts.width;
      std::vector<Run> runs;
      for (const auto& t : texts.runs) {
        if (t.page != p) continue;
        Run r{left + t.x * scale, top - (t.y + t.height) * scale, left + (t.x + t.width) * scale,
              top - t.y * scale, utf16_hex(t.text)};
        r.told = t.text.empty();
        runs.push_back(std::move(r));
      }
      if (runs.empty()) continue;
      std::map<std::string, Font> fonts;
      auto resources = page.getAttribute("/Resources", false);
      auto dict = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
      if (dict.isDictionary())
        for (auto& [name, font] : dict.ditems()) fonts.emplace(name, font_of(font));
      SpanFilter filter(runs, std::move(fonts));
      Pl_Buffer buffer("page content");
      page.filterContents(&filter, &buffer);
      const std::unique_ptr<Buffer> content(buffer.getBuffer());
      page.getObjectHandle().replaceKey(
          "/Contents", QPDFObjectHandle::newStream(
                           &doc, std::string(reinterpret_cast<const char*>(content->getBuffer()),
                                             content->getSize())));
      changed = true;
    }
    if (!changed) return pdf;
    return write_pdf(doc);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the printed text could not be kept: ") + e.what());
  }
}

}  // namespace ferrovane::platform::printing
