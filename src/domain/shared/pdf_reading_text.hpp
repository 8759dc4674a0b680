// The text of a PDF page as its readers take it back, for texts whose drawn glyphs stand for no
// character of their own (the Nastaliq face's joined and stacked forms).
//
// Such a text's glyphs are drawn so that they read as nothing, and the text itself is written
// apart, painted with nothing, in a face whose ToUnicode map gives each code its character: in
// logical order, each character placed within the text's box where readers that order a line by
// place (poppler) put it back in that order, as readers that take text in drawing order (MuPDF)
// do. Both the printed documents and the PDF exports write their Urdu so.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::domain::shared {

// A number as a content stream writes it: fixed point, no more places than it needs.
std::string pdf_number(double v);
// The six numbers of a matrix, as pdf_number writes them.
std::string pdf_matrix(double a, double b, double c, double d, double e, double f);

// Whether a character is a letter or sign of the Arabic script (right to left).
bool arabic_script(char32_t c);
// Whether it is a mark of that script (a vowel mark, a shadda, a small letter above or below),
// read with the letter it stands on and not as a letter of its own.
bool arabic_mark(char32_t c);

// Where each character of a line's text stands on the line, from its left end: the text laid out
// as the Unicode Bidirectional Algorithm lays out one paragraph, its direction that of its first
// strong character (numbers and Latin words keep their left-to-right order inside right-to-left
// text, with the commas, signs and spaces that readers ordering a line by place read with them).
// out[i] is the place of character i.
std::vector<std::size_t> visual_places(const std::u32string& text);

// Where each character of a line's text is placed for a reader whose page reads left to right:
// the text's pieces of one direction one after another in logical order, each right-to-left one
// with its characters from right to left.
std::vector<std::size_t> left_to_right_places(const std::u32string& text);

// One text's box on its page (default user space) and its text; empty: nothing to write.
struct ReadingBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::u32string text;
};

// The content-stream operators that write the boxes' texts: each character in logical order, in
// the face named `face` (a composite face, one two-byte code a character, `codes`, 1000 units
// wide), placed within its box for a page that reads left to right (left_to_right_places) or
// right to left (visual_places), painted with nothing (the graphics state named `state`); each
// text followed by a space past its box (`codes` holds the space's code).
std::string text_layer(const std::vector<ReadingBox>& boxes,
                       const std::map<char32_t, unsigned>& codes, bool left_to_right,
                       std::string_view face, std::string_view state);

// The ToUnicode CMap of such a face: each code of `codes` read as its character.
std::string unicode_map(const std::map<char32_t, unsigned>& codes, std::string_view name);

}  // namespace ferrovane::domain::shared
