#include "domain/shared/pdf_reading_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace ferrovane::domain::shared {

namespace {

// The bidirectional classes the text of a line needs, as the Unicode Bidirectional Algorithm
// names them: strong left-to-right, right-to-left (Arabic letters), European and Arabic numbers,
// their separators and terminators, white space, and the other neutrals.
enum class Bidi { L, AL, EN, AN, ES, CS, ET, WS, ON };

Bidi bidi_class(char32_t c) {
  if (c >= U'0' && c <= U'9') return Bidi::EN;
  if (c >= 0x06F0 && c <= 0x06F9) return Bidi::EN;  // extended Arabic-Indic digits
  if ((c >= 0x0660 && c <= 0x0669) || c == 0x066B || c == 0x066C) return Bidi::AN;
  if (c == U'+' || c == U'-') return Bidi::ES;
  if (c == U',' || c == U'.' || c == U'/' || c == U':' || c == 0x060C || c == 0xA0) return Bidi::CS;
  if (c == U'#' || c == U'$' || c == U'%' || c == 0x066A) return Bidi::ET;
  if (c == U' ' || c == U'\t') return Bidi::WS;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
      (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return Bidi::AL;
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
      (c >= 0xC0 && c < 0x0590 && c != 0xD7 && c != 0xF7))
    return Bidi::L;
  return Bidi::ON;
}

// The brackets of a line's text that enclose Latin words or numbers and no right-to-left
// letter ("(Pvt)", "[2027]"): each pair is read with what it encloses, as one left-to-right
// stretch, so that readers give "شکریہ ٹریڈرز (Pvt) Ltd" with its brackets around "Pvt" where the
// pair's own direction would set them apart from it. A bracket without its pair is left alone.
std::vector<bool> latin_brackets(const std::u32string& text) {
  std::vector<bool> out(text.size(), false);
  const auto opening = [](char32_t c) -> char32_t {
    return c == U'(' ? U')' : c == U'[' ? U']' : c == U'{' ? U'}' : 0;
  };
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (opening(text[i]) != 0) {
      open.push_back(i);
      continue;
    }
    if (text[i] != U')' && text[i] != U']' && text[i] != U'}') continue;
    // The nearest open bracket of this kind; those opened after it stay unpaired.
    auto at = std::find_if(open.rbegin(), open.rend(),
                           [&](std::size_t o) { return opening(text[o]) == text[i]; });
    if (at == open.rend()) continue;
    const std::size_t o = *at;
    open.erase(std::next(at).base(), open.end());
    bool latin = false, arabic = false;
    for (std::size_t k = o + 1; k < i; ++k) {
      const Bidi t = bidi_class(text[k]);
      latin = latin || t == Bidi::L || t == Bidi::EN;
      arabic = arabic || t == Bidi::AL || t == Bidi::AN;
    }
    if (latin && !arabic) out[o] = out[i] = true;
  }
  return out;
}

// A line's text cut where it turns from right-to-left letters (with the spaces and signs among
// them) to left-to-right ones (Latin letters, digits, with theirs) and back: the start of each
// piece, in logical order. A sign or space between two pieces stays with the first, but for
// signs alone joining an Urdu word to the Latin word or number after it ("نام-ABC", "نام/2"),
// which go with the second: a reader ordering by place then reads them between the two, and
// one taking text in drawing order, finding the sign where its piece begins, does not break
// the line at the turn. The Arabic comma, the comma and number signs go with the digits:
// readers read them so, and a comma between Urdu words ("لاہور, گوجرانوالہ") stands between
// their pieces.
std::vector<std::size_t> direction_pieces(const std::u32string& text) {
  std::vector<std::size_t> starts;
  const std::vector<bool> bracket = latin_brackets(text);
  int current = -1;      // 1 right to left, 0 left to right, -1 none yet
  std::size_t last = 0;  // past the current piece's last letter
  bool spaced = false;   // a space since that letter
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Bidi t = bidi_class(text[i]);
    const bool sign = bracket[i] || text[i] == 0x060C || text[i] == U',' ||
                      (text[i] >= 0x066A && text[i] <= 0x066C);
    const int d = t == Bidi::AL                                            ? 1
                  : sign || t == Bidi::L || t == Bidi::EN || t == Bidi::AN ? 0
                                                                           : -1;
    if (d < 0) {
      if (t == Bidi::WS) spaced = true;
      continue;
    }
    if (d != current) {
      if (current >= 0 || starts.empty())
        starts.push_back(current < 0 ? 0 : current == 1 && !spaced ? last : i);
      current = d;
    }
    last = i + 1;
    spaced = false;
  }
  if (starts.empty()) starts.push_back(0);
  return starts;
}

}  // namespace

// A number as a content stream writes it: fixed point, no more places than it needs.
std::string pdf_number(double v) {
  if (!std::isfinite(v) || std::abs(v) < 5e-5) return "0";
  std::string out = fmt::format("{:.4f}", v);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string pdf_matrix(double a, double b, double c, double d, double e, double f) {
  return pdf_number(a) + " " + pdf_number(b) + " " + pdf_number(c) + " " + pdf_number(d) + " " +
         pdf_number(e) + " " + pdf_number(f);
}

// Where each character of a line's text stands on the line, from its left end: the text's
// characters in logical order laid out as the Unicode Bidirectional Algorithm lays out one
// paragraph, its direction that of its first strong character (numbers and Latin words keep
// their left-to-right order inside right-to-left text, with the commas, signs and spaces that
// readers ordering a line by place read with them). out[i] is the place of character i.
std::vector<std::size_t> visual_places(const std::u32string& text) {
  const std::size_t n = text.size();
  std::vector<Bidi> type(n);
  for (std::size_t i = 0; i < n; ++i) type[i] = bidi_class(text[i]);
  bool rtl = false;
  for (const Bidi t : type) {
    if (t == Bidi::L) break;
    if (t == Bidi::AL) {
      rtl = true;
      break;
    }
  }
  const int base = rtl ? 1 : 0;
  {
    const std::vector<bool> bracket = latin_brackets(text);
    for (std::size_t i = 0; i < n; ++i)
      if (bracket[i]) type[i] = Bidi::L;
  }
  // A European number after Latin letters (or at the start of left-to-right text) is read as
  // they are: "Cement 50kg", "Rs. 500".
  {
    bool latin = !rtl;
    for (std::size_t i = 0; i < n; ++i) {
      if (type[i] == Bidi::L) latin = true;
      if (type[i] == Bidi::AL) latin = false;
      if (type[i] == Bidi::EN && latin) type[i] = Bidi::L;
    }
  }
  // Separators between numbers of one kind, and terminators beside European numbers, are numbers.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if ((type[i] == Bidi::ES || type[i] == Bidi::CS) && type[i - 1] == type[i + 1] &&
        (type[i - 1] == Bidi::EN || (type[i - 1] == Bidi::AN && type[i] == Bidi::CS)))
      type[i] = type[i - 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (type[i] != Bidi::ET) continue;
    std::size_t j = i;
    while (j < n && type[j] == Bidi::ET) ++j;
    const bool beside = (i > 0 && type[i - 1] == Bidi::EN) || (j < n && type[j] == Bidi::EN);
    for (std::size_t k = i; k < j; ++k) type[k] = beside ? Bidi::EN : Bidi::ON;
    i = j - 1;
  }
  // An Arabic comma right after a European number ends it ("دکان نمبر 12، شاہ عالم"): readers
  // that order a line by place read it with the number, so it stands at the number's right.
  for (std::size_t i = 1; i < n; ++i)
    if (text[i] == 0x060C && type[i - 1] == Bidi::EN) type[i] = Bidi::EN;
  // So they read one before a number, with the spaces between ("28 جون، 2026"): the comma stands
  // at the left end of the number's stretch.
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != 0x060C || type[i] == Bidi::EN) continue;
    std::size_t j = i + 1;
    while (j < n && type[j] == Bidi::WS) ++j;
    if (j < n && type[j] == Bidi::EN)
      for (std::size_t k = i; k < j; ++k) type[k] = Bidi::EN;
  }
  // Levels: strong and number types first, then the neutrals from what stands around them.
  std::vector<int> level(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    switch (type[i]) {
      case Bidi::L:
        level[i] = rtl ? 2 : 0;
        break;
      case Bidi::AL:
        level[i] = 1;
        break;
      case Bidi::EN:
      case Bidi::AN:
        level[i] = rtl || type[i] == Bidi::AN ? 2 : 0;
        break;
      default:
        break;
    }
  }
  // A neutral between two texts of one direction takes it; between texts of the two directions,
  // the paragraph's. European numbers count as left to right here: a reader that orders a line
  // by place reads the signs and spaces between two numbers ("2027 — 2") with them. Those that
  // end a right-to-left text after Latin words or numbers (the ".." of a text cut short in
  // them) are read with them, not apart at the line's far end. Signs alone (no space) joining an
  // Urdu word and a Latin one in right-to-left text ("نام-ABC", "ABC-نام") stand with the Latin
  // word: a reader taking text in drawing order breaks the line where a Latin word starts, or an
  // Urdu word goes on, far from the letter before it, and so split such a word in two.
  const auto direction = [&](std::size_t i) {
    if (type[i] == Bidi::AL || type[i] == Bidi::AN) return 1;
    return 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (level[i] >= 0) continue;
    std::size_t j = i;
    while (j < n && level[j] < 0) ++j;
    const int before = i > 0 ? direction(i - 1) : base;
    const int after = j < n ? direction(j) : rtl ? before : base;
    int resolved = before == after ? (before == 1 ? 1 : (rtl ? 2 : 0)) : base;
    if (rtl && i > 0 && j < n &&
        ((type[i - 1] == Bidi::AL && type[j] == Bidi::L) ||
         (type[i - 1] == Bidi::L && type[j] == Bidi::AL)) &&
        std::none_of(type.begin() + static_cast<std::ptrdiff_t>(i),
                     type.begin() + static_cast<std::ptrdiff_t>(j),
                     [](Bidi t) { return t == Bidi::WS; }))
      resolved = 2;
    for (std::size_t k = i; k < j; ++k) level[k] = resolved;
    i = j - 1;
  }
  // Reversal from the highest level down to the lowest odd one.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const int highest = n == 0 ? 0 : *std::max_element(level.begin(), level.end());
  for (int l = highest; l >= 1; --l) {
    for (std::size_t i = 0; i < n;) {
      if (level[order[i]] < l) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < n && level[order[j]] >= l) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  std::vector<std::size_t> place(n);
  for (std::size_t p = 0; p < n; ++p) place[order[p]] = p;
  return place;
}

// Where each character of a line's text is placed for a reader whose page reads left to right
// (its letters more Latin than Arabic): readers there lay a line out as left-to-right text with
// right-to-left pieces in it, each piece read from its right end. So the pieces stand one after
// another in logical order, each right-to-left one with its characters from right to left.
std::vector<std::size_t> left_to_right_places(const std::u32string& text) {
  const auto starts = direction_pieces(text);
  std::vector<std::size_t> place(text.size());
  for (std::size_t p = 0; p < starts.size(); ++p) {
    const std::size_t from = starts[p];
    const std::size_t to = p + 1 < starts.size() ? starts[p + 1] : text.size();
    bool rtl = false;
    for (std::size_t i = from; i < to; ++i) rtl = rtl || bidi_class(text[i]) == Bidi::AL;
    for (std::size_t i = from; i < to; ++i) place[i] = rtl ? to - 1 - (i - from) : i;
  }
  return place;
}

// The runs' text of a page, in default user space: each run's characters in logical order (the
// order a reader that takes text in drawing order gives), each placed within the run's first box
// where a reader that orders a line by place puts it back in logical order: for a page that
// reads left to right (`left_to_right`), left_to_right_places; for one that reads right to left,
// where each stands on the line (visual_places). In the text face (one code a character,
// `codes`, the face's resource name `face`), painted with nothing (graphics state `state`).
std::string text_layer(const std::vector<ReadingBox>& runs,
                       const std::map<char32_t, unsigned>& codes, bool left_to_right,
                       std::string_view face, std::string_view state) {
  std::string out = " q " + std::string(state) + " gs BT " + std::string(face) + " 1 Tf";
  const auto first =
      std::find_if(runs.begin(), runs.end(), [](const ReadingBox& r) { return !r.text.empty(); });
  for (const ReadingBox& r : runs) {
    if (r.text.empty()) continue;
    const auto places = left_to_right ? left_to_right_places(r.text) : visual_places(r.text);
    const double slot = (r.x1 - r.x0) / static_cast<double>(r.text.size());
    const double height = r.y1 - r.y0;
    // A size for which a slot's gap reads as the space between words, never between columns.
    const double size = std::min(height, std::max(height * 0.6, slot * 1.4));
    // Each character a little wider than its slot: places are written to four decimals, and
    // the least gap that rounding leaves between two letters of a word reads as a space to a
    // reader that orders a line by place.
    const double wide = slot + 0.001;
    // The first text follows the page's other text (drawn before): a space just before its box
    // keeps a reader that takes text in drawing order from running the two together
    // ("Lahore Karachiمحمد عبداللہ" for two cells of a row).
    if (&r == &*first) {
      const double before = left_to_right ? r.x0 - slot : r.x1;
      out += " " + pdf_matrix(wide, 0, 0, size, before, r.y0 + height * 0.25) + " Tm <" +
             fmt::format("{:04X}", codes.at(U' ')) + "> Tj";
    }
    for (std::size_t i = 0; i < r.text.size(); ++i) {
      const double x = r.x0 + static_cast<double>(places[i]) * slot;
      out += " " + pdf_matrix(wide, 0, 0, size, x, r.y0 + height * 0.25) + " Tm <" +
             fmt::format("{:04X}", codes.at(r.text[i])) + "> Tj";
    }
    // A space after the text, just past its box where the page reads on: a reader that takes
    // text in drawing order runs two texts of a line together without it ("نوٹگاہک" for two
    // cells of a table's row).
    const double x = left_to_right ? r.x1 : r.x0 - slot;
    out += " " + pdf_matrix(wide, 0, 0, size, x, r.y0 + height * 0.25) + " Tm <" +
           fmt::format("{:04X}", codes.at(U' ')) + "> Tj";
  }
  out += " ET Q\n";
  return out;
}

std::string unicode_map(const std::map<char32_t, unsigned>& codes, std::string_view name) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /" +
      std::string(name) +
      " def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<unsigned, char32_t>> entries;
  for (const auto& [c, code] : codes) entries.emplace_back(code, c);
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t end = std::min(entries.size(), i + 100);
    cmap += std::to_string(end - i) + " beginbfchar\n";
    for (std::size_t k = i; k < end; ++k) {
      const auto c = static_cast<std::uint32_t>(entries[k].second);
      std::string unit = c >= 0x10000 ? fmt::format("{:04X}{:04X}", 0xD800 + ((c - 0x10000) >> 10),
                                                    0xDC00 + ((c - 0x10000) & 0x3FF))
                                      : fmt::format("{:04X}", c);
      cmap += fmt::format("<{:04X}> <{}>\n", entries[k].first, unit);
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

bool arabic_script(char32_t c) {
  return bidi_class(c) == Bidi::AL;
}

bool arabic_mark(char32_t c) {
  return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
         (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 ||
         c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED) || (c >= 0x08D3 && c <= 0x08E1) ||
         (c >= 0x08E3 && c <= 0x08FF);
}

}  // namespace ferrovane::domain::shared
