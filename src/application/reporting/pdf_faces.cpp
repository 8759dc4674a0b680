#include "application/reporting/pdf_faces.hpp"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

// The face parts, read-only data of the program (the build gives their folder).
#define FV_FACE_FILE(symbol, file)                                                                 \
  __asm__(".pushsection .rodata.fv_export_faces,\"a\"\n.balign 16\n.global " #symbol               \
          "_begin\n" #symbol "_begin:\n.incbin \"" FV_EXPORT_FACES "/" file "\"\n.global " #symbol \
          "_end\n" #symbol "_end:\n.popsection\n");                                                \
  extern "C" const unsigned char symbol##_begin[];                                                 \
  extern "C" const unsigned char symbol##_end[];

FV_FACE_FILE(fv_face_arabic_400, "noto-nastaliq-urdu-arabic-400-normal.woff")
FV_FACE_FILE(fv_face_latin_400, "noto-nastaliq-urdu-latin-400-normal.woff")
FV_FACE_FILE(fv_face_latin_ext_400, "noto-nastaliq-urdu-latin-ext-400-normal.woff")
FV_FACE_FILE(fv_face_arabic_700, "noto-nastaliq-urdu-arabic-700-normal.woff")
FV_FACE_FILE(fv_face_latin_700, "noto-nastaliq-urdu-latin-700-normal.woff")
FV_FACE_FILE(fv_face_latin_ext_700, "noto-nastaliq-urdu-latin-ext-700-normal.woff")

namespace ferrovane::application::reporting::export_render::pdf_faces {

namespace {

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint16_t be16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}
void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}

// A WOFF file back into the font file it packs: every table inflated where
// it was compressed, in the packed file's order (sorted by tag), each on a
// four-byte boundary.
std::string unpack_woff(const unsigned char* begin, const unsigned char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (size < 44 || std::memcmp(begin, "wOFF", 4) != 0)
    throw std::runtime_error("export faces: not a WOFF file");
  const std::uint16_t tables = be16(begin + 12);
  if (44 + std::size_t{tables} * 20 > size) throw std::runtime_error("export faces: short file");
  std::uint16_t power = 1, log2 = 0;
  while (power * 2 <= tables) {
    power = static_cast<std::uint16_t>(power * 2);
    ++log2;
  }
  std::string out;
  put32(out, be32(begin + 4));
  put16(out, tables);
  put16(out, static_cast<std::uint16_t>(power * 16));
  put16(out, log2);
  put16(out, static_cast<std::uint16_t>(tables * 16 - power * 16));
  const std::size_t records = out.size();
  out.resize(records + std::size_t{tables} * 16);
  for (std::uint16_t t = 0; t < tables; ++t) {
    const unsigned char* entry = begin + 44 + std::size_t{t} * 20;
    const std::uint32_t offset = be32(entry + 4), packed = be32(entry + 8),
                        length = be32(entry + 12);
    if (std::size_t{offset} + packed > size) throw std::runtime_error("export faces: short table");
    while (out.size() % 4 != 0) out += '\0';
    const std::size_t at = out.size();
    if (packed < length) {
      out.resize(at + length);
      uLongf got = length;
      if (::uncompress(reinterpret_cast<Bytef*>(out.data() + at), &got, begin + offset, packed) !=
              Z_OK ||
          got != length)
        throw std::runtime_error("export faces: a table does not inflate");
    } else {
      out.append(reinterpret_cast<const char*>(begin + offset), length);
    }
    std::string record;
    record.append(reinterpret_cast<const char*>(entry), 4);
    put32(record, be32(entry + 16));
    put32(record, static_cast<std::uint32_t>(at));
    put32(record, length);
    std::memcpy(out.data() + records + std::size_t{t} * 16, record.data(), 16);
  }
  while (out.size() % 4 != 0) out += '\0';
  return out;
}

struct Part {
  std::string file;  // the font file
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  bool arabic = false;
  unsigned units = 1000;  // per em
  std::string name;       // PostScript name
  std::array<int, 4> box{};
  int ascent = 0;
  int descent = 0;
};

// Loaded once and never released; hb fonts are safe to shape with from many
// threads once made immutable.
struct Faces {
  std::array<Part, kFaceCount> parts;

  Faces() {
    const std::array<std::pair<const unsigned char*, const unsigned char*>, kFaceCount> files{{
        {fv_face_arabic_400_begin, fv_face_arabic_400_end},
        {fv_face_latin_400_begin, fv_face_latin_400_end},
        {fv_face_latin_ext_400_begin, fv_face_latin_ext_400_end},
        {fv_face_arabic_700_begin, fv_face_arabic_700_end},
        {fv_face_latin_700_begin, fv_face_latin_700_end},
        {fv_face_latin_ext_700_begin, fv_face_latin_ext_700_end},
    }};
    for (std::size_t i = 0; i < kFaceCount; ++i) {
      Part& p = parts[i];
      p.file = unpack_woff(files[i].first, files[i].second);
      p.arabic = i % 3 == 0;
      p.blob = hb_blob_create(p.file.data(), static_cast<unsigned>(p.file.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      p.face = hb_face_create(p.blob, 0);
      hb_face_make_immutable(p.face);
      p.units = std::max(1u, hb_face_get_upem(p.face));
      p.font = hb_font_create(p.face);
      hb_font_set_scale(p.font, static_cast<int>(p.units), static_cast<int>(p.units));
      hb_font_make_immutable(p.font);
      char name[128] = {};
      unsigned len = sizeof name;
      hb_ot_name_get_utf8(p.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, name);
      for (const char* c = name; *c != 0; ++c)
        if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
            *c == '-')
          p.name += *c;
      if (p.name.empty()) p.name = "ExportFace";
      hb_blob_t* head = hb_face_reference_table(p.face, HB_TAG('h', 'e', 'a', 'd'));
      unsigned head_len = 0;
      const auto* h = reinterpret_cast<const unsigned char*>(hb_blob_get_data(head, &head_len));
      if (head_len >= 44)
        for (int k = 0; k < 4; ++k)
          p.box[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(be16(h + 36 + 2 * k));
      hb_blob_destroy(head);
      hb_font_extents_t extents{};
      hb_font_get_h_extents(p.font, &extents);
      p.ascent = extents.ascender;
      p.descent = extents.descender;
    }
  }
};

const Faces& faces() {
  static const Faces loaded;
  return loaded;
}

// A PDF number of glyph space (thousandths of the em).
int per_mille(const Part& p, double units) {
  return static_cast<int>(std::lround(units * 1000.0 / p.units));
}

bool has_glyph(const Part& p, char32_t c) {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(p.font, c, &g) != 0;
}

bool control(char32_t c) {
  return c < 32 || (c >= 0x7F && c < 0xA0);
}

// The next character of `text` from `i`; a broken sequence gives U+FFFD for
// its first byte.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t len = 1;
  char32_t v = c;
  if (c >= 0xF0 && c < 0xF5) {
    len = 4;
    v = c & 0x07;
  } else if (c >= 0xE0) {
    len = 3;
    v = c & 0x0F;
  } else if (c >= 0xC2 && c < 0xE0) {
    len = 2;
    v = c & 0x1F;
  } else if (c >= 0x80) {
    ++i;
    return 0xFFFD;
  }
  if (len > 1) {
    if (i + len > text.size()) {
      ++i;
      return 0xFFFD;
    }
    for (std::size_t b = 1; b < len; ++b) {
      const auto cb = static_cast<unsigned char>(text[i + b]);
      if ((cb & 0xC0) != 0x80) {
        ++i;
        return 0xFFFD;
      }
      v = (v << 6) | (cb & 0x3F);
    }
  }
  i += len;
  return v;
}

struct Letter {
  char32_t c;
  std::size_t face;
};

// The face of a letter that is never drawn: a mark no part has that shows nothing (a direction
// mark, an embedding or an isolate, a byte-order mark). It is read by the bidirectional rules,
// as on screen, and neither drawn nor part of the line's text.
constexpr std::size_t kUnseen = kFaceCount;

// What a character no part has stands for on one line: a line break, a tab or a space of
// another width is a word space; a mark that shows nothing is unseen; anything else is lost.
enum class Missing { Space, Unseen, Lost };
Missing missing(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return Missing::Space;
  if (control(c)) return Missing::Lost;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
      return Missing::Space;
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return Missing::Unseen;
    default:
      return Missing::Lost;
  }
}

// The part that draws `c`: the previous letter's part for a sign common to
// scripts (a space, a digit, a mark) when it has it, else the first that has it.
std::optional<std::size_t> part_for(char32_t c, std::size_t base,
                                    std::optional<std::size_t> previous) {
  const auto& all = faces().parts;
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
  if (previous && (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED) &&
      has_glyph(all[*previous], c))
    return previous;
  for (std::size_t k = base; k < base + 3; ++k)
    if (has_glyph(all[k], c)) return k;
  return std::nullopt;
}

// Whether a character is read with the letter before it, as one letter: a mark (a vowel mark, a
// shadda, a small letter above or below, an enclosing or spacing mark) or a joiner.
bool reads_with_previous(char32_t c) {
  if (c == 0x200C || c == 0x200D) return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// The letters read past a cell's letter limit, so that a ligature across the cut is shaped whole.
constexpr std::size_t kLookahead = 4;

struct Run {
  std::size_t start, length;
  FriBidiLevel level;
  std::size_t face;
};

// One line of `letters` (the first `count`, then ".." when `dots`). With `clusters`, also where
// each of the drawn letters (the letters less the unseen ones) starts a cluster of the shaping:
// a letter with its marks, or the letters of a ligature the face draws as one glyph.
ShapedLine lay_out(const std::vector<Letter>& letters, std::size_t count, bool dots,
                   std::size_t base, double size, std::vector<bool>* clusters = nullptr) {
  ShapedLine line;
  std::vector<Letter> shown(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(count));
  if (dots) {
    std::optional<std::size_t> last;
    for (auto l = shown.rbegin(); l != shown.rend() && !last; ++l)
      if (l->face != kUnseen) last = l->face;
    for (int k = 0; k < 2; ++k) {
      const auto part = part_for(U'.', base, last);
      shown.push_back({U'.', part.value_or(base + 1)});
      last = shown.back().face;
    }
  }
  if (shown.empty()) return line;
  std::vector<FriBidiChar> chars;
  chars.reserve(shown.size());
  for (const auto& l : shown) chars.push_back(l.c);
  std::vector<FriBidiCharType> types(shown.size());
  std::vector<FriBidiBracketType> brackets(shown.size());
  std::vector<FriBidiLevel> all_levels(shown.size());
  const auto length = static_cast<FriBidiStrIndex>(shown.size());
  fribidi_get_bidi_types(chars.data(), length, types.data());
  fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                          all_levels.data()) == 0)
    std::fill(all_levels.begin(), all_levels.end(), FriBidiLevel{0});
  line.right_to_left = FRIBIDI_IS_RTL(direction);

  // The unseen marks have done their part: the line is the rest.
  std::u32string text;
  std::vector<FriBidiLevel> levels;
  text.reserve(shown.size());
  levels.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].face == kUnseen) continue;
    text += shown[i].c;
    levels.push_back(all_levels[i]);
  }
  std::erase_if(shown, [](const Letter& l) { return l.face == kUnseen; });
  if (shown.empty()) return line;
  const std::size_t n = shown.size();
  line.kept = text;
  if (clusters != nullptr) clusters->assign(n, false);

  std::vector<Run> runs;
  for (std::size_t i = 0; i < n; ++i) {
    if (!runs.empty() && runs.back().level == levels[i] && runs.back().face == shown[i].face) {
      ++runs.back().length;
    } else {
      runs.push_back({i, 1, levels[i], shown[i].face});
    }
  }
  // Runs in visual order: from the highest level down to the lowest odd one,
  // every stretch of runs at that level or above is reversed.
  FriBidiLevel highest = 0, lowest_odd = std::numeric_limits<FriBidiLevel>::max();
  for (const auto& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level % 2 == 1) lowest_odd = std::min(lowest_odd, r.level);
  }
  for (FriBidiLevel level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                   runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }

  const auto& all = faces().parts;
  hb_buffer_t* buffer = hb_buffer_create();
  double pen = 0;
  for (const auto& run : runs) {
    const Part& part = all[run.face];
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                        static_cast<int>(n), static_cast<unsigned>(run.start),
                        static_cast<int>(run.length));
    hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (part.arabic) hb_buffer_set_language(buffer, hb_language_from_string("ur", 2));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(part.font, buffer, nullptr, 0);
    unsigned count_glyphs = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count_glyphs);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count_glyphs);
    // Each cluster's letters go to one of its glyphs: the first that moves
    // the pen (the letter's body rather than a dot or a mark), else the first.
    std::vector<std::uint32_t> starts;
    for (unsigned g = 0; g < count_glyphs; ++g) starts.push_back(info[g].cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (clusters != nullptr)
      for (const std::uint32_t at : starts) (*clusters)[at] = true;
    const auto cluster_of = [&](unsigned g) {
      return static_cast<std::size_t>(
          std::lower_bound(starts.begin(), starts.end(), info[g].cluster) - starts.begin());
    };
    std::vector<unsigned> bearer(starts.size(), count_glyphs);
    for (unsigned g = 0; g < count_glyphs; ++g) {
      auto& b = bearer[cluster_of(g)];
      if (b == count_glyphs || (pos[b].x_advance == 0 && pos[g].x_advance != 0)) b = g;
    }
    const double scale = size / part.units;
    for (unsigned g = 0; g < count_glyphs; ++g) {
      line.glyphs.push_back({run.face, static_cast<std::uint16_t>(info[g].codepoint),
                             pen + pos[g].x_offset * scale, pos[g].y_offset * scale});
      const std::size_t at = cluster_of(g);
      if (bearer[at] != g) {
        line.letters.emplace_back();
      } else {
        const std::size_t from = starts[at];
        const std::size_t to = at + 1 < starts.size() ? starts[at + 1] : run.start + run.length;
        line.letters.push_back(text.substr(from, to - from));
      }
      // The face's Latin space is narrow (its Urdu words are spaced by their
      // shapes); a Latin word space gets the width the standard face gives it.
      double advance = pos[g].x_advance;
      if (!part.arabic && text[info[g].cluster] == U' ')
        advance = std::max(advance, 0.278 * part.units);
      pen += advance * scale;
    }
  }
  hb_buffer_destroy(buffer);
  line.width = pen;
  return line;
}

std::string tag_for(std::size_t face, const std::map<std::uint16_t, std::u32string>& glyphs) {
  std::uint64_t h = 1469598103934665603ull ^ face;
  for (const auto& [g, letters] : glyphs) {
    h = (h ^ g) * 1099511628211ull;
    for (const char32_t c : letters) h = (h ^ c) * 1099511628211ull;
  }
  std::string tag;
  for (int k = 0; k < 6; ++k) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

// The subset of a part that holds its glyph 0 and `glyphs`, every glyph at
// its own number (so the page's glyph numbers stand), without the tables
// only shaping reads.
std::string subset(const Part& part, const std::map<std::uint16_t, std::u32string>& glyphs) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) throw std::runtime_error("export faces: no subset input");
  hb_set_t* keep = hb_subset_input_glyph_set(input);
  hb_set_add(keep, 0);
  for (const auto& entry : glyphs) hb_set_add(keep, entry.first);
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
                           HB_TAG('G', 'D', 'E', 'F'), HB_TAG('J', 'S', 'T', 'F')})
    hb_set_add(drop, t);
  hb_face_t* face = hb_subset_or_fail(part.face, input);
  hb_subset_input_destroy(input);
  if (face == nullptr) throw std::runtime_error("export faces: the subset failed");
  hb_blob_t* blob = hb_face_reference_blob(face);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  std::string out(data, len);
  hb_blob_destroy(blob);
  hb_face_destroy(face);
  return out;
}

std::string deflate(const std::string& bytes) {
  uLongf room = ::compressBound(static_cast<uLong>(bytes.size()));
  std::string out(room, '\0');
  if (::compress2(reinterpret_cast<Bytef*>(out.data()), &room,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("export faces: compression failed");
  out.resize(room);
  return out;
}

void append_utf16_hex(std::string& out, std::u32string_view text) {
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      fmt::format_to(std::back_inserter(out), "{:04X}{:04X}", 0xD800 + (v >> 10),
                     0xDC00 + (v & 0x3FF));
    } else {
      fmt::format_to(std::back_inserter(out), "{:04X}", static_cast<unsigned>(c));
    }
  }
}

void stream_object(std::string& out, const std::string& dictionary, const std::string& bytes) {
  fmt::format_to(std::back_inserter(out), "<< /Length {}{} >>\nstream\n", bytes.size(), dictionary);
  out += bytes;
  out += "\nendstream\nendobj\n";
}

}  // namespace

ShapedLine shape(std::string_view utf8, Weight weight, double size, std::size_t max_letters,
                 double max_width) {
  const std::size_t base = weight == Weight::Bold ? 3 : 0;
  const std::size_t keep = max_letters < 2 ? 0 : max_letters - 2;
  // The letters read: those kept, and a few after them, so that a ligature across the cut is
  // seen as one. `joins[i]`: letter i belongs with the one before (a mark on its letter).
  std::vector<Letter> letters;
  std::vector<bool> joins;
  bool dropped = false;
  std::size_t counted = 0;   // letters as a reader counts them
  std::size_t limit_at = 0;  // where the letter after the `keep`th starts
  bool after_drawn = false;  // the last character read is drawn
  std::optional<std::size_t> previous;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    char32_t c = next_char(utf8, i);
    auto part = control(c) ? std::nullopt : part_for(c, base, previous);
    if (!part) {
      switch (missing(c)) {
        case Missing::Unseen:
          letters.push_back({c, kUnseen});
          joins.push_back(false);
          after_drawn = false;
          continue;
        case Missing::Space:
          // A line break of CR and LF is one space.
          if (c == U'\n' && at > 0 && utf8[at - 1] == '\r') continue;
          c = U' ';
          part = part_for(c, base, previous);
          break;
        case Missing::Lost:
          break;
      }
    }
    if (!part) {
      dropped = true;
      after_drawn = false;
      continue;
    }
    const bool mark = after_drawn && reads_with_previous(c);
    if (!mark) {
      if (counted == keep) limit_at = letters.size();
      if (counted > keep && counted - keep == kLookahead) break;
      ++counted;
    }
    letters.push_back({c, *part});
    joins.push_back(mark);
    previous = part;
    after_drawn = true;
  }
  const bool cut = counted > keep;
  std::vector<bool> clusters;
  ShapedLine line = lay_out(letters, letters.size(), false, base, size, &clusters);
  // Where the line may be cut: before a letter that starts a letter as read and a cluster as
  // shaped (never between a letter and its marks, nor inside a ligature), or at its end.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0, drawn = 0; i <= letters.size(); ++i) {
    if (i == letters.size() || (!joins[i] && (letters[i].face == kUnseen || clusters[drawn])))
      cuts.push_back(i);
    if (i < letters.size() && letters[i].face != kUnseen) ++drawn;
  }
  std::size_t end = letters.size();
  if (cut) {
    end = *std::prev(std::upper_bound(cuts.begin(), cuts.end(), limit_at));
    line = lay_out(letters, end, true, base, size);
  }
  if (line.width > max_width) {
    // The most letters that fit with ".." after them (`end` itself is too wide).
    std::size_t fits = 0, over = static_cast<std::size_t>(
                              std::lower_bound(cuts.begin(), cuts.end(), end) - cuts.begin());
    while (over - fits > 1) {
      const std::size_t mid = (fits + over) / 2;
      if (lay_out(letters, cuts[mid], true, base, size).width <= max_width) {
        fits = mid;
      } else {
        over = mid;
      }
    }
    line = lay_out(letters, cuts[fits], true, base, size);
  }
  line.dropped = dropped;
  return line;
}

void FaceUse::add(const ShapedLine& line) {
  for (std::size_t g = 0; g < line.glyphs.size(); ++g) {
    auto& known = glyphs_[line.glyphs[g].face];
    const auto [at, fresh] = known.try_emplace(line.glyphs[g].glyph, line.letters[g]);
    if (!fresh && at->second.empty()) at->second = line.letters[g];
  }
}

void FaceUse::object(std::size_t face, std::size_t first, std::size_t k, std::string& out) const {
  const Part& part = faces().parts[face];
  const auto& glyphs = glyphs_[face];
  const std::string name = tag_for(face, glyphs) + "+" + part.name;
  switch (k) {
    case 0:
      fmt::format_to(std::back_inserter(out),
                     "<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                     "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>\nendobj\n",
                     name, first + 1, first + 4);
      return;
    case 1: {
      fmt::format_to(std::back_inserter(out),
                     "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << "
                     "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor {} "
                     "0 R /CIDToGIDMap /Identity /DW 0 /W [",
                     name, first + 2);
      for (const auto& entry : glyphs)
        fmt::format_to(std::back_inserter(out), " {} [{}]", entry.first,
                       per_mille(part, hb_font_get_glyph_h_advance(part.font, entry.first)));
      out += " ] >>\nendobj\n";
      return;
    }
    case 2:
      fmt::format_to(std::back_inserter(out),
                     "<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontBBox [{} {} {} {}] "
                     "/ItalicAngle 0 /Ascent {} /Descent {} /CapHeight {} /StemV 80 /FontFile2 {} "
                     "0 R >>\nendobj\n",
                     name, per_mille(part, part.box[0]), per_mille(part, part.box[1]),
                     per_mille(part, part.box[2]), per_mille(part, part.box[3]),
                     per_mille(part, part.ascent), per_mille(part, part.descent),
                     per_mille(part, part.ascent), first + 3);
      return;
    case 3: {
      const std::string file = subset(part, glyphs);
      stream_object(out, fmt::format(" /Length1 {} /Filter /FlateDecode", file.size()),
                    deflate(file));
      return;
    }
    default: {
      std::string map =
          "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << "
          "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS "
          "def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
      std::vector<std::pair<std::uint16_t, const std::u32string*>> mapped;
      for (const auto& [g, letters] : glyphs)
        if (!letters.empty()) mapped.emplace_back(g, &letters);
      for (std::size_t at = 0; at < mapped.size(); at += 100) {
        const std::size_t count = std::min<std::size_t>(100, mapped.size() - at);
        fmt::format_to(std::back_inserter(map), "{} beginbfchar\n", count);
        for (std::size_t e = at; e < at + count; ++e) {
          fmt::format_to(std::back_inserter(map), "<{:04X}> <", mapped[e].first);
          append_utf16_hex(map, *mapped[e].second);
          map += ">\n";
        }
        map += "endbfchar\n";
      }
      map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
      stream_object(out, "", map);
      return;
    }
  }
}

void FaceUse::silent_object(std::size_t face, std::size_t first, std::size_t silent, std::size_t k,
                            std::string& out) const {
  const auto& glyphs = glyphs_[face];
  if (k == 0) {
    fmt::format_to(std::back_inserter(out),
                   "<< /Type /Font /Subtype /Type0 /BaseFont /{}+{} /Encoding /Identity-H "
                   "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>\nendobj\n",
                   tag_for(face, glyphs), faces().parts[face].name, first + 1, silent + 1);
    return;
  }
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Ferrovane-Silent-UCS "
      "def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::uint16_t> all;
  for (const auto& entry : glyphs) all.push_back(entry.first);
  for (std::size_t at = 0; at < all.size(); at += 100) {
    const std::size_t count = std::min<std::size_t>(100, all.size() - at);
    fmt::format_to(std::back_inserter(map), "{} beginbfchar\n", count);
    for (std::size_t e = at; e < at + count; ++e)
      fmt::format_to(std::back_inserter(map), "<{:04X}> <0020>\n", all[e]);
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  stream_object(out, "", map);
}

std::string utf16_hex(std::u32string_view text) {
  std::string out = "FEFF";
  append_utf16_hex(out, text);
  return out;
}

}  // namespace ferrovane::application::reporting::export_render::pdf_faces
