/*
 * Turns a case file into a CaseFile, a JSON reply into lines and back, and a CaseFile with new
 * replies into file text. Splitting scans the compact text with value_end and does not parse it
 * into a tree, so numbers and escapes keep their exact spelling. split_reply joins its own lines
 * again and refuses a reply that does not come back the same. read_case_file records where each
 * expected block stands as line indexes, and rewritten later cuts the file at those indexes, so
 * the lines and cases must stay as they were read.
 */
#include "report_cases.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace ferrovane::testing::report_cases {

namespace {

[[noreturn]] void fail_at(const std::filesystem::path& path, std::size_t line,
                          const std::string& what) {
  throw std::runtime_error(path.filename().string() + ":" + std::to_string(line) + ": " + what);
}

// The word must be the whole line or be followed by a space, so "cases x" does not match "case".
// `rest` is set only when the result is true; it is empty for the bare word.
bool starts_with_word(std::string_view line, std::string_view word, std::string_view& rest) {
  if (!line.starts_with(word)) return false;
  if (line.size() == word.size()) {
    rest = {};
    return true;
  }
  if (line[word.size()] != ' ') return false;
  rest = line.substr(word.size() + 1);
  return true;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // A find that fails gives npos, which min turns into the text's end. Two blanks in a row give
    // end == at, and no empty word is added.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The end of the JSON value that starts at `at` (compact text: no blanks).
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) throw std::runtime_error("reply ends inside a value");
  const char first = text[at];
  if (first == '"') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      // The character after a backslash is skipped, so the quote in "a\"b" does not end the text.
      if (text[i] == '\\')
        ++i;
      else if (text[i] == '"')
        return i + 1;
    }
    throw std::runtime_error("reply ends inside a text");
  }
  if (first == '{' || first == '[') {
    // One count serves braces and brackets alike. Texts are jumped over whole, so a "]}" inside
    // one does not change the depth.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        // Minus one because the loop's ++i then lands just past the closing quote.
        i = value_end(text, i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    throw std::runtime_error("reply ends inside an object or array");
  }
  std::size_t i = at;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
  return i;
}

// The elements of an array's text, or the members of an object's text as
// key text and value text.
std::vector<std::string_view> elements(std::string_view array) {
  std::vector<std::string_view> out;
  std::size_t at = 1;
  // Stops at the closing bracket, so "[]" gives no elements. The views point into the caller's
  // text.
  while (at < array.size() - 1) {
    const std::size_t end = value_end(array, at);
    out.push_back(array.substr(at, end - at));
    at = end;
    if (array[at] == ',') ++at;
  }
  return out;
}

// join_reply cuts a line's name at the first blank or colon and splits it at dots. A key holding
// one of these, such as "a.b", would be read back as something else.
bool plain_key(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

void split_object(std::string_view object, const std::string& prefix,
                  std::vector<std::string>& out) {
  std::size_t at = 1;
  while (at < object.size() - 1) {
    const std::size_t key_end = value_end(object, at);
    // key_end is just past the closing quote, so the length drops both quotes: in {"a":1}, at is
    // 1, key_end is 4 and the key is one character from index 2.
    const std::string_view key = object.substr(at + 1, key_end - at - 2);
    if (object[at] != '"' || !plain_key(key) || object[key_end] != ':')
      throw std::runtime_error("a reply's member is not a plain name: " +
                               std::string(object.substr(at, key_end - at)));
    const std::size_t end = value_end(object, key_end + 1);
    const std::string_view value = object.substr(key_end + 1, end - key_end - 1);
    const std::string name = prefix + std::string(key);
    // A size of 2 is "[]" or "{}". These have no elements or members to make lines of, so they are
    // kept as "name: []", or the member would be lost.
    if (value.size() > 2 && value.front() == '[') {
      for (const auto e : elements(value)) out.push_back(name + " " + std::string(e));
    } else if (value.size() > 2 && value.front() == '{') {
      split_object(value, name + ".", out);
    } else {
      out.push_back(name + ": " + std::string(value));
    }
    at = end;
    if (object[at] == ',') ++at;
  }
}

// The views point into the lines given to join_reply, which must outlive the pieces.
struct Piece {
  std::vector<std::string_view> path;
  bool element;  // one element of an array; else the member's whole value
  std::string_view value;
};

std::string join_pieces(const std::vector<Piece>& pieces, std::size_t begin, std::size_t end,
                        std::size_t depth) {
  std::string out = "{";
  std::size_t i = begin;
  while (i < end) {
    const std::string_view name = pieces[i].path[depth];
    // Pieces i to j are the run of neighbours with the same name at this depth, and they become
    // one member. Order is kept, as the reply's bytes depend on it.
    std::size_t j = i;
    while (j < end && pieces[j].path.size() > depth && pieces[j].path[depth] == name) ++j;
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    if (pieces[i].path.size() > depth + 1) {
      out += join_pieces(pieces, i, j, depth + 1);
    } else if (pieces[i].element) {
      out += '[';
      for (std::size_t k = i; k < j; ++k) {
        if (!pieces[k].element || pieces[k].path.size() != depth + 1)
          throw std::runtime_error("an array's lines mixed with other lines");
        if (k > i) out += ',';
        out += pieces[k].value;
      }
      out += ']';
    } else {
      if (j != i + 1) throw std::runtime_error("a member given twice");
      out += pieces[i].value;
    }
    i = j;
  }
  return out + "}";
}

}  // namespace

std::string unescape_statement(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 't') {
      out += '\t';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == '\\') {
      out += '\\';
    } else if (next == 'x' && i + 2 < text.size()) {
      // At this point i is on the "x": for \x01 the digits are at i + 1 and i + 2, and fewer than
      // two characters left falls through to the error.
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      throw std::runtime_error("unknown escape \\" + std::string(1, next) + " in a statement");
    }
  }
  return out;
}

std::vector<std::string> split_reply(std::string_view reply) {
  // value_end must reach the very end, which refuses {"a":1}{"b":2} although it starts and ends
  // with the right braces.
  if (reply.size() < 2 || reply.front() != '{' || reply.back() != '}' ||
      value_end(reply, 0) != reply.size())
    throw std::runtime_error("a reply is not one JSON object: " + std::string(reply));
  std::vector<std::string> out;
  split_object(reply, "", out);
  // Catches what the lines cannot express: {"a":[1],"a":[2]} splits into "a 1" and "a 2", which
  // join as {"a":[1,2]}.
  if (join_reply(out) != reply)
    throw std::runtime_error("a reply's lines do not give back its text: " + std::string(reply));
  return out;
}

std::string join_reply(const std::vector<std::string>& lines) {
  std::vector<Piece> pieces;
  for (const auto& line : lines) {
    const std::size_t cut = line.find_first_of(" :");
    if (cut == std::string::npos) throw std::runtime_error("not a reply line: " + line);
    Piece p;
    p.element = line[cut] == ' ';
    // An element follows one blank, a whole value follows a colon and a blank: "a 1" is [1] and
    // "a: 1" is 1.
    p.value = std::string_view(line).substr(cut + (p.element ? 1 : 2));
    std::string_view name = std::string_view(line).substr(0, cut);
    for (std::size_t dot; (dot = name.find('.')) != std::string_view::npos;
         name = name.substr(dot + 1))
      p.path.push_back(name.substr(0, dot));
    p.path.push_back(name);
    pieces.push_back(std::move(p));
  }
  return join_pieces(pieces, 0, pieces.size(), 0);
}

std::vector<std::string> shown_lines(const std::vector<std::string>& lines,
                                     const std::vector<std::string>& show) {
  if (show.empty()) return lines;
  std::vector<std::string> out;
  for (const auto& line : lines) {
    // The name stops at the first dot, so "chart" shows chart.data and chart.kind alike. Lines
    // keep the reply's order, not that of `show`.
    const std::string name = line.substr(0, line.find_first_of(" :."));
    for (const auto& s : show)
      if (s == name) {
        out.push_back(line);
        break;
      }
  }
  return out;
}

CaseFile read_case_file(const std::filesystem::path& path) {
  CaseFile file;
  file.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  for (std::string line; std::getline(in, line);) file.lines.push_back(std::move(line));

  enum class At { Header, CaseHead, Expected, Between } at = At::Header;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string_view line = file.lines[i];
    const std::size_t number = i + 1;
    std::string_view rest;
    // Tested before all else, so inside an expected block a line starting with "#" or "case" is
    // data. Only an empty line ends the block.
    if (at == At::Expected) {
      if (!line.empty()) {
        file.cases.back().expected.emplace_back(line);
        file.cases.back().expected_end = i + 1;
        continue;
      }
      at = At::Between;
      continue;
    }
    if (starts_with_word(line, "case", rest)) {
      if (at == At::CaseHead) fail_at(path, number, "a case without its \"----\" line");
      if (rest.empty()) fail_at(path, number, "a case names its report code");
      if (file.fixture.empty()) fail_at(path, number, "no fixture before the first case");
      Case c;
      c.line = number;
      c.code = std::string(rest);
      file.cases.push_back(std::move(c));
      at = At::CaseHead;
      continue;
    }
    if (line.empty()) continue;
    if (line.starts_with("#")) {
      // The mark counts only between the "case" line and its "----".
      if (at == At::CaseHead && line.starts_with("# hand-checked"))
        file.cases.back().hand_checked = true;
      continue;
    }
    if (at == At::Header) {
      if (starts_with_word(line, "fixture", rest) && !rest.empty())
        file.fixture = std::string(rest);
      else if (starts_with_word(line, "today", rest) && !rest.empty())
        file.today = std::string(rest);
      else if (starts_with_word(line, "statement", rest) && !rest.empty())
        file.statements.push_back(unescape_statement(rest));
      else
        fail_at(path, number, "not a fixture, today or statement line: " + std::string(line));
      continue;
    }
    if (at == At::Between) fail_at(path, number, "outside a case: " + std::string(line));
    Case& c = file.cases.back();
    if (line == "----") {
      // Both are the index of the line after "----", so an empty block still has a place where
      // rewritten can insert lines.
      c.expected_begin = c.expected_end = i + 1;
      at = At::Expected;
    } else if (starts_with_word(line, "params", rest) && !rest.empty()) {
      c.params = std::string(rest);
    } else if (line == "without product:cost_read") {
      c.without_cost = true;
    } else if (starts_with_word(line, "show", rest) && !rest.empty()) {
      c.show = words(rest);
    } else {
      fail_at(path, number, "not a params, without or show line: " + std::string(line));
    }
  }
  if (at == At::CaseHead) fail_at(path, file.lines.size(), "the last case has no \"----\" line");
  return file;
}

std::optional<std::size_t> first_difference(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  // Equal up to the shorter one's end: the index returned is one past its last line, which
  // line_or_end shows as "(no more lines)".
  if (a.size() != b.size()) return n;
  return std::nullopt;
}

std::string line_or_end(const std::vector<std::string>& lines, std::size_t i) {
  return i < lines.size() ? lines[i] : std::string("(no more lines)");
}

std::string rewritten(const CaseFile& file,
                      const std::vector<std::optional<std::vector<std::string>>>& replies) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t k = 0; k < file.cases.size(); ++k) {
    const Case& c = file.cases[k];
    if (k >= replies.size() || !replies[k]) continue;
    // `next` is the first line not yet copied. For a block [10, 12), lines up to 9 are copied, the
    // reply is written and copying resumes at 12. A case without a reply is passed over here, and
    // its lines go out with the next copy.
    for (; next < c.expected_begin; ++next) out += file.lines[next] + "\n";
    for (const auto& line : *replies[k]) out += line + "\n";
    next = c.expected_end;
  }
  for (; next < file.lines.size(); ++next) out += file.lines[next] + "\n";
  return out;
}

}  // namespace ferrovane::testing::report_cases
