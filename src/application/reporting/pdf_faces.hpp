// Texts of a PDF export that the standard faces cannot draw (anything beyond
// printable ASCII: Urdu, accented Latin letters) are drawn in the Urdu face
// the program bundles, which also carries Latin letters, digits and signs. It
// comes in parts by script (Arabic, Latin, Latin extended), regular and bold.
//
// `shape` lays a text out on one line: the text is split into runs of one
// embedding level (bidirectional rules) and one face part, each run shaped
// (joining forms, marks, ligatures the face requires), and the runs put in
// visual order. The result is glyphs placed from the line's left end.
//
// `FaceUse` keeps what one export drew with each face part, so that the file
// embeds a subset of each part it used (the glyphs drawn, their widths and
// the letters they stand for, for searching and copying) and nothing more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::application::reporting::export_render::pdf_faces {

enum class Weight { Regular, Bold };

// The face parts, in the order they are tried for a character.
constexpr std::size_t kFaceCount = 6;

struct PlacedGlyph {
  std::size_t face = 0;  // index of the face part
  std::uint16_t glyph = 0;
  double x = 0;  // from the line's left end, points
  double y = 0;  // above the baseline, points
};

struct ShapedLine {
  std::vector<PlacedGlyph> glyphs;  // in visual order
  double width = 0;                 // points
  bool right_to_left = false;       // the paragraph's direction
  std::u32string kept;              // the letters drawn, in logical order ("" when nothing)
  bool dropped = false;             // some of the text could not be drawn
  // For each glyph, the letters it stands for (empty for the second and later
  // glyphs of one cluster).
  std::vector<std::u32string> letters;
};

// The text on one line at `size` points: a line break, a tab or a space no
// face part has is a word space; a mark that shows nothing (a direction mark,
// an isolate) orders the line but is not drawn; other
// control characters and characters no face part has are left out
// (`dropped`). After `max_letters` letters, or where the line would pass
// `max_width`, the rest is cut and ".." added. Letters are counted as a reader
// counts them (a letter with its marks and joiners is one; a mark that shows
// nothing counts nothing), and a cut never parts a letter from its marks nor
// falls inside a ligature the face draws as one glyph.
ShapedLine shape(std::string_view utf8, Weight weight, double size, std::size_t max_letters,
                 double max_width);

// The glyphs one export drew with each face part.
class FaceUse {
 public:
  void add(const ShapedLine& line);
  bool used(std::size_t face) const { return !glyphs_[face].empty(); }
  // The five objects that embed face part `face`, numbered first..first+4;
  // the first is the font a page's resources name. `begin_object(n)` is
  // called as each object starts, before its bytes are appended to `out`.
  template <class Begin>
  void write_objects(std::size_t face, std::size_t first, std::string& out,
                     Begin begin_object) const {
    for (std::size_t k = 0; k < 5; ++k) {
      begin_object(first + k);
      object(face, first, k, out);
    }
  }
  // The two objects of face part `face` drawn silently: a font (numbered `silent`) over the
  // part's own glyphs (its objects from `first`) whose ToUnicode map (silent + 1) reads every
  // glyph as a space, for texts whose letters are written apart.
  template <class Begin>
  void write_silent_objects(std::size_t face, std::size_t first, std::size_t silent,
                            std::string& out, Begin begin_object) const {
    for (std::size_t k = 0; k < 2; ++k) {
      begin_object(silent + k);
      silent_object(face, first, silent, k, out);
    }
  }

 private:
  void object(std::size_t face, std::size_t first, std::size_t k, std::string& out) const;
  void silent_object(std::size_t face, std::size_t first, std::size_t silent, std::size_t k,
                     std::string& out) const;
  // glyph -> the letters it stands for ("" when only part of a cluster)
  std::array<std::map<std::uint16_t, std::u32string>, kFaceCount> glyphs_;
};

// The text as UTF-16BE hex with its byte-order mark, for a PDF hex string.
std::string utf16_hex(std::u32string_view text);

}  // namespace ferrovane::application::reporting::export_render::pdf_faces
