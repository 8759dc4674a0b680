// The text of a printed document's Urdu, carried into its PDF.
//
// The Nastaliq face draws a word in joined and stacked forms that stand for no
// character of their own, so the glyphs of a printed page cannot be read back
// as its text. The render page therefore reports where every text holding
// Arabic script stands on its sheet and what it says, Latin words and digits
// with its Urdu (frontend/src/pdf-render/render.ts), and `carry_texts` writes
// each text into the page as ISO 32000 has a page's text read: the glyphs
// drawn inside the text's boxes (any face's) become glyphs of a Type 3 face of
// the page's own that draw them as they were and read as spaces, and the text
// itself is written, painted with nothing, in a face whose ToUnicode map gives
// each code its character, in logical order and placed so that readers which
// order a line by place (poppler) put it back in that order, as those which
// take it in drawing order (MuPDF) do. The PDF's text is what it shows: found,
// copied and read aloud as written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::platform::printing {

// One run's box on its page, in CSS pixels from the page's top left corner.
// A text over several lines has a box per line: the first with the whole text
// and the others none, or, for a text too long for one line's box to hold its
// letters apart, each with the text laid on its line.
struct TextRun {
  std::size_t page = 0;
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

// The runs of one printed part, its pages laid out `width` CSS pixels wide, and for each page
// the direction its text mostly reads in: its Latin letters less its Arabic-script ones (at
// least 0: left to right; pages past the list read left to right).
struct TextRuns {
  double width = 0;
  std::vector<TextRun> runs;
  std::vector<double> directions;
};

// The render page's report: the JSON {"width": w, "runs": [[page, x, y, w, h, text], ...],
// "directions": [n, ...]} ("directions" may be left out). Nothing when it is not one.
std::optional<TextRuns> read_text_runs(std::string_view json);

// The PDF with the glyphs under each run marked with its text (above). A PDF
// without runs is returned as it is. std::runtime_error (with the library's
// text) when it is not a PDF the library can read.
std::string carry_texts(const std::string& pdf, const TextRuns& runs);

}  // namespace ferrovane::platform::printing
