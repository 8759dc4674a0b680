// The text of a printed document's Urdu, carried into its PDF.
//
// The Nastaliq face draws a word in joined and stacked forms that stand for no
// character of their own, so the glyphs of a printed page cannot be read back
// as its text. The render page therefore reports where every run of
// Arabic-script text stands on its sheet and what it says
// (frontend/src/pdf-render/render.ts), and `carry_texts` marks the glyphs of
// the Urdu face drawn inside each run's box with the run's text as their
// actual text (a /Span with /ActualText): the PDF's text is what it shows,
// found, copied and read aloud as written, in logical order, while the glyphs
// stay as drawn.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::platform::printing {

// One run's box on its page, in CSS pixels from the page's top left corner.
// A run over several lines has a box per line; all but the first have no text.
struct TextRun {
  std::size_t page = 0;
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

// The runs of one printed part, its pages laid out `width` CSS pixels wide.
struct TextRuns {
  double width = 0;
  std::vector<TextRun> runs;
};

// The render page's report: the JSON {"width": w, "runs": [[page, x, y, w, h, text], ...]}.
// Nothing when it is not one.
std::optional<TextRuns> read_text_runs(std::string_view json);

// The PDF with the glyphs under each run marked with its text (above). A PDF
// without runs is returned as it is. std::runtime_error (with the library's
// text) when it is not a PDF the library can read.
std::string carry_texts(const std::string& pdf, const TextRuns& runs);

}  // namespace ferrovane::platform::printing
