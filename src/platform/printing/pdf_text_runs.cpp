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

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "domain/shared/pdf_reading_text.hpp"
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

// One text link of a page: its rectangle (default user space) and the text on it (empty:
// nothing to write).
using Run = domain::shared::ReadingBox;

using domain::shared::text_layer;
using domain::shared::unicode_map;

std::string num(double v) {
  return domain::shared::pdf_number(v);
}

std::string matrix_text(double a, double b, double c, double d, double e, double f) {
  return domain::shared::pdf_matrix(a, b, c, d, e, f);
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

// One show of glyphs moved into a glyph of the page's own Type 3 faces: the show as it was
// written (its operands and operator), in its face at its size and spacing.
struct HiddenShow {
  std::string face;  // resource name
  double size = 0, char_space = 0, word_space = 0, scale = 1, rise = 0;
  std::string paint;  // the operators that set the fill colour and state it was drawn in
  std::string show;
};

// The operators that set what glyphs are filled with: the colour space, the colour, the
// graphics state (opacity) last set, as written.
struct Paint {
  std::string space, colour, state;
  std::string text() const { return space + colour + state; }
};

// The resource name of the page's k-th face of hidden glyphs (255 glyphs a face).
std::string glyph_face(std::size_t k) {
  return "/FerrovaneGlyphs" + std::to_string(k);
}

// A page's content passed through unchanged but for the Urdu face's glyphs and the glyphs of
// other faces drawn inside a text run's box: each such show becomes one glyph of a Type 3 face
// of the page's own, whose glyph draws the show as it was. It looks as it did, but readers take
// a Type 3 glyph's text from the face's map (a space here), never from what the glyph draws:
// the glyphs give no text of their own. The runs' text is written once, apart (text_layer).
// The positions follow the graphics and text state as far as placing glyphs needs.
class HideFilter final : public QPDFObjectHandle::TokenFilter {
 public:
  HideFilter(const std::vector<Run>& runs, std::map<std::string, Font> fonts)
      : runs_(runs), fonts_(std::move(fonts)) {}

  // The shows hidden, in the order of their glyphs.
  const std::vector<HiddenShow>& hidden() const { return hidden_; }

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
      flush(token);
      state(op);
    }
    pending_.clear();
  }

  void handleEOF() override {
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

  // The pending operands and `op` as written, white space made single spaces.
  std::string written(const std::string& op) const {
    std::string out;
    for (const auto& t : pending_)
      if (t.getType() != QPDFTokenizer::tt_space && t.getType() != QPDFTokenizer::tt_comment)
        out += t.getRawValue() + " ";
    return out + op + " ";
  }

  void state(const std::string& op) {
    const auto n = numbers();
    if (op == "q") {
      stack_.push_back(ctm_);
      paints_.push_back(paint_);
    } else if (op == "Q") {
      if (!stack_.empty()) {
        ctm_ = stack_.back();
        stack_.pop_back();
      }
      if (!paints_.empty()) {
        paint_ = paints_.back();
        paints_.pop_back();
      }
    } else if (op == "rg" || op == "g" || op == "k" || op == "sc" || op == "scn") {
      paint_.colour = written(op);
      if (op != "sc" && op != "scn") paint_.space.clear();
    } else if (op == "cs") {
      paint_.space = written(op);
      paint_.colour.clear();
    } else if (op == "gs") {
      paint_.state = written(op);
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
    } else if (op == "Ts" && !n.empty()) {
      rise_ = n[0];
    } else if (op == "Tf" && !n.empty()) {
      size_ = n.back();
      font_ = nullptr;
      font_name_.clear();
      for (const auto& t : pending_) {
        if (t.getType() != QPDFTokenizer::tt_name) continue;
        font_name_ = t.getValue();
        auto found = fonts_.find(t.getValue());
        if (found != fonts_.end()) font_ = &found->second;
      }
    }
  }

  // Whether a glyph drawn from a point belongs to a run: one of the Urdu face's anywhere on a
  // page with runs, another face's inside a run's box. The page measures where its texts'
  // lines break, and the print breaks them again: a text that just fits a line there may give
  // its last word to the next line in the print, past its box or on a line of none, so the
  // Urdu face's glyphs are never told by place (each text holding them is a run, whose text is
  // written whole wherever its lines fell).
  bool in_run(double x, double y, bool urdu) const {
    if (urdu) return !runs_.empty();
    for (const Run& r : runs_) {
      const double dx = std::max({r.x0 - x, 0.0, x - r.x1});
      const double dy = std::max({r.y0 - y, 0.0, y - r.y1});
      if (dx <= 0.5 && dy <= 0.5) return true;
    }
    return false;
  }

  void show(const std::string& op, QPDFTokenizer::Token const& token) {
    const auto n = numbers();
    if (op == "\"" && n.size() >= 2) {
      word_space_ = n[0];
      char_space_ = n[1];
    }
    if (op == "'" || op == "\"") tm_ = tlm_ = translation(0, -leading_).then(tlm_);
    const Matrix at = tm_.then(ctm_);
    // The next-line shows move the line themselves: they are left as they are.
    const bool hide =
        font_ != nullptr && (op == "Tj" || op == "TJ") && in_run(at.e, at.f, font_->urdu);
    if (!hide) {
      flush(token);
      advance();
      return;
    }
    // The text object ends here, the show's glyph is drawn in one of its own (inside q and Q,
    // which keep the text state to it), and another begins where the first stood.
    HiddenShow h{font_name_, size_, char_space_, word_space_, scale_, rise_, paint_.text(), {}};
    h.show = written(op);
    const std::size_t index = hidden_.size();
    hidden_.push_back(std::move(h));
    write(" ET q BT " + glyph_face(index / 255) + " 1 Tf 0 Tc 0 Tw 100 Tz 0 Ts 0 Tr " +
          matrix_text(tm_.a, tm_.b, tm_.c, tm_.d, tm_.e, tm_.f) + " Tm <" +
          fmt::format("{:02X}", index % 255 + 1) + "> Tj ET Q BT " +
          matrix_text(tlm_.a, tlm_.b, tlm_.c, tlm_.d, tlm_.e, tlm_.f) + " Tm ");
    advance();
    // Back to where the glyphs left the text position: a move along the line, from the line's
    // start, as an adjustment (which moves the position only).
    const double along = std::abs(tlm_.a) >= std::abs(tlm_.b)
                             ? (tlm_.a != 0 ? (tm_.e - tlm_.e) / tlm_.a : 0)
                             : (tm_.f - tlm_.f) / tlm_.b;
    if (along != 0 && size_ * scale_ != 0)
      write("[" + num(-along * 1000 / (size_ * scale_)) + "] TJ ");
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

  const std::vector<Run>& runs_;
  std::map<std::string, Font> fonts_;
  std::vector<QPDFTokenizer::Token> pending_;
  Matrix ctm_, tm_, tlm_;
  std::vector<Matrix> stack_;
  const Font* font_ = nullptr;
  std::string font_name_;
  double size_ = 0, leading_ = 0, char_space_ = 0, word_space_ = 0, scale_ = 1, rise_ = 0;
  std::vector<HiddenShow> hidden_;
  Paint paint_;
  std::vector<Paint> paints_;
};

// The page's Type 3 faces of its hidden shows, 255 glyphs each: glyph i draws show i in the
// page's own face (`fonts`, the page's font resources), in glyph space = the text space it was
// shown in; no width, a coloured glyph (d0: painted in the colour of the moment), read as a space.
std::vector<QPDFObjectHandle> glyph_faces(QPDF& doc, const std::vector<HiddenShow>& shows,
                                          QPDFObjectHandle page_resources) {
  std::vector<QPDFObjectHandle> out;
  for (std::size_t first = 0; first < shows.size(); first += 255) {
    const std::size_t count = std::min<std::size_t>(255, shows.size() - first);
    auto procs = QPDFObjectHandle::newDictionary();
    std::string names;
    std::string widths;
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CMapName /Ferrovane-Glyphs-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    for (std::size_t i = 0; i < count; i += 100) {
      const std::size_t end = std::min(count, i + 100);
      cmap += std::to_string(end - i) + " beginbfchar\n";
      for (std::size_t k = i; k < end; ++k) cmap += fmt::format("<{:02X}> <0020>\n", k + 1);
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    for (std::size_t i = 0; i < count; ++i) {
      const HiddenShow& h = shows[first + i];
      const std::string name = "g" + std::to_string(i + 1);
      procs.replaceKey("/" + name,
                       QPDFObjectHandle::newStream(
                           &doc, "0 0 d0 " + h.paint + "BT " + h.face + " " + num(h.size) + " Tf " +
                                     num(h.char_space) + " Tc " + num(h.word_space) + " Tw " +
                                     num(h.scale * 100) + " Tz " + num(h.rise) +
                                     " Ts 1 0 0 1 0 0 Tm " + h.show + "ET"));
      names += " /" + name;
      widths += " 0";
    }
    auto face = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [1 0 0 1 0 0] "
        "/Encoding << /Type /Encoding /Differences [1" +
        names + "] >> /FirstChar 1 /LastChar " + std::to_string(count) + " /Widths [" + widths +
        "] >>");
    face.replaceKey("/CharProcs", procs);
    // The page's own faces, colour spaces and graphics states, which the shows name.
    auto resources = QPDFObjectHandle::newDictionary();
    for (const char* key : {"/Font", "/ColorSpace", "/ExtGState", "/Pattern"}) {
      auto value = page_resources.getKey(key);
      if (value.isDictionary()) resources.replaceKey(key, value);
    }
    face.replaceKey("/Resources", resources);
    face.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&doc, cmap));
    out.push_back(doc.makeIndirectObject(face));
  }
  return out;
}

// The resource names of the runs' text: its face and its graphics state (nothing painted).
constexpr const char* kTextFace = "/FerrovaneText";
constexpr const char* kTextState = "/FerrovaneHidden";

// The text face: a composite face without glyphs of its own (its text is never painted), one
// code a character, 1000 units wide, read back through its ToUnicode map.
QPDFObjectHandle text_face(QPDF& doc, const std::map<char32_t, unsigned>& codes) {
  const std::string cmap = unicode_map(codes, "Ferrovane-Text-UCS");
  auto descriptor = doc.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName /FerrovaneText /Flags 4 /FontBBox [0 -200 1000 800] "
      "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"));
  auto cid = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /FerrovaneText /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /CIDToGIDMap /Identity >>");
  cid.replaceKey("/FontDescriptor", descriptor);
  auto face = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type0 /BaseFont /FerrovaneText /Encoding /Identity-H >>");
  face.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({doc.makeIndirectObject(cid)}));
  face.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&doc, cmap));
  return doc.makeIndirectObject(face);
}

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
  if (doc.contains("directions")) {
    if (!doc["directions"].is_array()) return std::nullopt;
    for (const auto& d : doc["directions"]) {
      if (!d.is_number()) return std::nullopt;
      out.directions.push_back(d.get<double>());
    }
  }
  if (!(out.width > 0)) return std::nullopt;
  return out;
}

std::string carry_texts(const std::string& pdf, const TextRuns& texts) {
  if (texts.runs.empty()) return pdf;
  try {
    QPDF doc;
    read_pdf(doc, "printed document", pdf);
    // One code of the text face for each character the runs hold.
    std::map<char32_t, unsigned> codes{{U' ', 0}};
    for (const auto& t : texts.runs)
      for (const char32_t c : domain::shared::decode_utf8(t.text)) codes.emplace(c, 0);
    unsigned next = 1;
    for (auto& [c, code] : codes) code = next++;
    QPDFObjectHandle face;
    QPDFObjectHandle hidden;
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
        runs.push_back(Run{left + t.x * scale, top - (t.y + t.height) * scale,
                           left + (t.x + t.width) * scale, top - t.y * scale,
                           domain::shared::decode_utf8(t.text)});
      }
      if (runs.empty()) continue;
      auto resources = page.getAttribute("/Resources", true);
      if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
      }
      std::map<std::string, Font> fonts;
      auto dict = resources.getKey("/Font");
      if (dict.isDictionary())
        for (auto& [name, font] : dict.ditems()) fonts.emplace(name, font_of(font));
      HideFilter filter(runs, std::move(fonts));
      Pl_Buffer buffer("page content");
      page.filterContents(&filter, &buffer);
      const std::unique_ptr<Buffer> content(buffer.getBuffer());
      std::string stream = "q\n";
      stream.append(reinterpret_cast<const char*>(content->getBuffer()), content->getSize());
      const bool left_to_right = p >= texts.directions.size() || texts.directions[p] >= 0;
      stream += "\nQ\n" + text_layer(runs, codes, left_to_right, kTextFace, kTextState);
      page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&doc, stream));
      // The page's own copies of its font and state dictionaries, with the text's added.
      if (!face.isInitialized()) {
        face = text_face(doc, codes);
        hidden =
            doc.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /ExtGState /ca 0 /CA 0 >>"));
      }
      const auto faces = glyph_faces(doc, filter.hidden(), resources);
      auto own_fonts = dict.isDictionary() ? dict.shallowCopy() : QPDFObjectHandle::newDictionary();
      own_fonts.replaceKey(kTextFace, face);
      for (std::size_t k = 0; k < faces.size(); ++k) own_fonts.replaceKey(glyph_face(k), faces[k]);
      resources.replaceKey("/Font", own_fonts);
      auto states = resources.getKey("/ExtGState");
      states = states.isDictionary() ? states.shallowCopy() : QPDFObjectHandle::newDictionary();
      states.replaceKey(kTextState, hidden);
      resources.replaceKey("/ExtGState", states);
      changed = true;
    }
    if (!changed) return pdf;
    return write_pdf(doc);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the printed text could not be kept: ") + e.what());
  }
}

}  // namespace ferrovane::platform::printing
