/*
 * Parses JSON text in one forward pass into a flat tree held by a TextDoc, where nodes, child
 * lists and decoded strings sit in shared arrays and refer to each other by 32-bit index. Open
 * containers are kept on an explicit stack and not in recursive calls, so deep nesting uses heap
 * and not call stack. The first failure is stored in the document with a byte offset, after which
 * the open containers are closed so that a partial tree remains. A separate function turns such an
 * offset into a line and column for messages.
 */
#include "records/engine/json_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace ferrovane::records {

class TextParser {
 public:
  explicit TextParser(TextDoc& doc) : doc_(doc), s_(doc.source_) {}

  void run() {
    run_inner();
    if (doc_.error_) keep_partial_tree();
  }

 private:
  struct Frame {
    std::uint32_t node;
    bool object;
    std::vector<std::uint32_t> kids;
  };

  // After a syntax failure, the containers still open are closed where the
  // failure was found, so that a reader can still meet the members that came
  // before it, as a reader of the text in one pass would. Their closing
  // brackets lie beyond the failure, so any failure that a closing bracket
  // would raise (missing field, short array) is never reported ahead of it.
  void keep_partial_tree() {
    // Failure offsets count the bytes up to and including the offending one, so this lies one past
    // that count.
    const auto cut = static_cast<std::uint32_t>(doc_.error_->offset + 1);
    std::uint32_t child = 0;
    bool have_child = false;
    if (have_key_ && !stack_.empty() && stack_.back().object) {
      // The key whose value failed still counts (a repeated key fails before
      // its value is read); its value reads as a null found past the failure.
      TextNode n;
      // In {"a":1,"b":x} the x at index 11 fails with offset 12, so cut is 13. The root then holds
      // a = 1 and b = null, with the null starting and ending at 13.
      n.kind = NodeKind::null;
      n.start = n.end = cut;
      n.key_off = key_off_;
      n.key_len = key_len_;
      n.key_end = key_end_;
      doc_.nodes_.push_back(n);
      child = static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
      have_child = true;
    }
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      // Frames are closed from the inside out, each becoming the last child of the one around it.
      // For {"a":[1,2 the failure offset is 9, so the array with 1 and 2 and then the object both
      // end at 10, and the object becomes the root.
      if (have_child) f.kids.push_back(child);
      pos_ = cut;
      child = close_frame(f.node, f.kids);
      have_child = true;
      stack_.pop_back();
    }
    // With nothing left open there is no child. After "trailing characters" the root set by
    // run_inner therefore stays, and a text that failed before its first value has no root.
    if (have_child) {
      doc_.root_ = child;
      doc_.root_set_ = true;
    }
  }

  void run_inner() {
    // Keeps positions, and the offset + 1 of keep_partial_tree, within 32 bits. A longer source is
    // refused before any node is made.
    if (s_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
      fail_at("EOF while parsing a value", 0);
      return;
    }
    // The stack and the pending key are members because keep_partial_tree still needs them after
    // this function has returned on a failure.
    std::vector<Frame>& stack = stack_;
    // Pending member key of the object frame on top, set before its value.
    std::uint32_t& key_off = key_off_;
    std::uint32_t& key_len = key_len_;
    std::uint32_t& key_end = key_end_;
    bool& have_key = have_key_;

    auto begin_value = [&](std::uint32_t& finished) -> int {
      // Returns 0 on a finished scalar (index in `finished`), 1 when a
      // container was opened, -1 on failure.
      skip_ws();
      if (pos_ >= s_.size()) return fail_at("EOF while parsing a value", s_.size());
      const char c = s_[pos_];
      TextNode n;
      n.start = static_cast<std::uint32_t>(pos_);
      if (have_key) {
        n.key_off = key_off;
        n.key_len = key_len;
        n.key_end = key_end;
      }
      if (c == '{' || c == '[') {
        n.kind = c == '{' ? NodeKind::object : NodeKind::array;
        // The key now belongs to the container's own node. Left set, it would be stamped on the
        // first element of an array as well.
        have_key = false;
        ++pos_;
        doc_.nodes_.push_back(n);
        // The frame stores an index and not a pointer, since nodes_ keeps growing while the
        // container is open.
        stack.push_back(Frame{static_cast<std::uint32_t>(doc_.nodes_.size() - 1), c == '{', {}});
        return 1;
      }
      if (c == '"') {
        ++pos_;
        if (!parse_string(n.str_off, n.str_len)) return -1;
        n.kind = NodeKind::string;
      } else if (c == 't' || c == 'f' || c == 'n') {
        std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        // Compared byte by byte so that the offset names the first wrong one: "trux" fails at
        // offset 4. What follows the word is left to the caller, so "truex" gives true and then a
        // failure at the x.
        for (char w : word) {
          if (pos_ >= s_.size()) return fail_at("EOF while parsing a value", s_.size());
          if (s_[pos_] != w) return fail_at("expected ident", pos_ + 1);
          ++pos_;
        }
        n.kind = c == 'n' ? NodeKind::null : NodeKind::boolean;
        n.boolean = c == 't';
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!parse_number(n)) return -1;
      } else {
        return fail_at("expected value", pos_ + 1);
      }
      n.end = static_cast<std::uint32_t>(pos_);
      have_key = false;
      doc_.nodes_.push_back(n);
      finished = static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
      return 0;
    };

    // Reads what follows "{" or ",": a member key and its colon.
    auto begin_member = [&](bool after_comma) -> bool {
      skip_ws();
      if (pos_ >= s_.size()) {
        fail_at("EOF while parsing an object", s_.size());
        return false;
      }
      if (s_[pos_] == '}' && after_comma) {
        fail_at("trailing comma", pos_ + 1);
        return false;
      }
      if (s_[pos_] != '"') {
        fail_at("key must be a string", pos_ + 1);
        return false;
      }
      ++pos_;
      if (!parse_string(key_off, key_len)) return false;
      key_end = static_cast<std::uint32_t>(pos_);
      // Set before the colon is checked, so a key with no colon after it still appears in the
      // partial tree.
      have_key = true;
      skip_ws();
      if (pos_ >= s_.size()) {
        fail_at("EOF while parsing an object", s_.size());
        return false;
      }
      if (s_[pos_] != ':') {
        fail_at("expected `:`", pos_ + 1);
        return false;
      }
      ++pos_;
      have_key = true;
      return true;
    };

    std::uint32_t done = 0;
    int r = begin_value(done);
    for (;;) {
      if (r < 0) return;
      if (r == 1) {
        // A container was just opened: is it empty?
        Frame& f = stack.back();
        skip_ws();
        if (pos_ >= s_.size()) {
          fail_at(f.object ? "EOF while parsing an object" : "EOF while parsing a list", s_.size());
          return;
        }
        const char close = f.object ? '}' : ']';
        if (s_[pos_] == close) {
          ++pos_;
          // An empty container is finished at once and goes on below like a finished scalar.
          done = close_frame(f.node, f.kids);
          stack.pop_back();
        } else {
          if (f.object && !begin_member(false)) return;
          r = begin_value(done);
          continue;
        }
      }
      // A value `done` is finished.
      for (;;) {
        // One value can finish several containers, hence the loop: in [[1]] the 1 is added to the
        // inner array, its bracket makes that array the finished value, and the next bracket does
        // the same for the outer one, which becomes the root.
        if (stack.empty()) {
          doc_.root_ = done;
          doc_.root_set_ = true;
          skip_ws();
          if (pos_ < s_.size()) fail_at("trailing characters", pos_ + 1);
          return;
        }
        Frame& f = stack.back();
        // Added before the next character is examined, so the value is kept in the partial tree
        // even if a wrong separator follows it.
        f.kids.push_back(done);
        skip_ws();
        if (pos_ >= s_.size()) {
          fail_at(f.object ? "EOF while parsing an object" : "EOF while parsing a list", s_.size());
          return;
        }
        const char close = f.object ? '}' : ']';
        if (s_[pos_] == close) {
          ++pos_;
          done = close_frame(f.node, f.kids);
          stack.pop_back();
          continue;
        }
        if (s_[pos_] != ',') {
          fail_at(f.object ? "expected `,` or `}`" : "expected `,` or `]`", pos_ + 1);
          return;
        }
        ++pos_;
        if (f.object) {
          if (!begin_member(true)) return;
        } else {
          // Tested here because begin_value would report the bracket as "expected value". At the
          // end of the text begin_value reports the failure.
          skip_ws();
          if (pos_ < s_.size() && s_[pos_] == ']') {
            fail_at("trailing comma", pos_ + 1);
            return;
          }
        }
        break;
      }
      r = begin_value(done);
    }
  }

 private:
  // Writes a container's children as one contiguous run, which is why frames collect them until
  // the close. For [1,[2,3],4] the nodes are numbered 0 to 5 in order of appearance. The inner
  // array closes first and stores 3,4 (first 0, count 2); the outer one then stores 1,2,5 (first
  // 2, count 3).
  std::uint32_t close_frame(std::uint32_t node, const std::vector<std::uint32_t>& kids) {
    TextNode& n = doc_.nodes_[node];
    n.end = static_cast<std::uint32_t>(pos_);
    n.first = static_cast<std::uint32_t>(doc_.children_.size());
    n.count = static_cast<std::uint32_t>(kids.size());
    doc_.children_.insert(doc_.children_.end(), kids.begin(), kids.end());
    return node;
  }

  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Only the first failure is kept. The constant -1 lets begin_value return the call directly, and
  // parse_number turns it into false by comparing with 0.
  int fail_at(std::string_view message, std::size_t offset) {
    if (!doc_.error_) doc_.error_ = TextError{std::string(message), offset};
    return -1;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(unsigned& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= s_.size()) {
        fail_at("unexpected end of hex escape", s_.size());
        return false;
      }
      const int h = hex(s_[pos_]);
      if (h < 0) {
        fail_at("invalid escape", pos_ + 1);
        return false;
      }
      out = out * 16 + static_cast<unsigned>(h);
      ++pos_;
    }
    return true;
  }

  // Callers pass no surrogates and nothing above 0x10FFFF. For example, 0x20AC takes the
  // three-byte branch and gives E2 82 AC.
  void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Checks one raw UTF-8 sequence starting at pos_ and copies it.
  bool copy_utf8(std::string& out) {
    const auto b0 = static_cast<unsigned char>(s_[pos_]);
    int len = 0;
    unsigned cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07u;
    } else {
      fail_at("invalid unicode code point", pos_ + 1);
      return false;
    }
    if (pos_ + static_cast<std::size_t>(len) > s_.size()) {
      fail_at("invalid unicode code point", s_.size());
      return false;
    }
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) {
        fail_at("invalid unicode code point", pos_ + static_cast<std::size_t>(k) + 1);
        return false;
      }
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // Refuses overlong forms, such as C0 80 for 0, as well as surrogates and values past the
    // Unicode range. The code point serves just these checks; the bytes themselves are copied
    // unchanged.
    const unsigned min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      fail_at("invalid unicode code point", pos_ + static_cast<std::size_t>(len));
      return false;
    }
    out.append(s_.substr(pos_, static_cast<std::size_t>(len)));
    pos_ += static_cast<std::size_t>(len);
    return true;
  }

  // Called just past the opening quote; leaves pos_ past the closing quote.
  bool parse_string(std::uint32_t& off, std::uint32_t& len) {
    std::string& out = doc_.strings_;
    // off and len refer to the decoded text in strings_, not to the source. An escape is never
    // shorter than its UTF-8 form (six characters give at most three bytes), so strings_ cannot
    // outgrow the source and 32 bits are enough.
    off = static_cast<std::uint32_t>(out.size());
    for (;;) {
      // Copy a run of plain ASCII in one piece.
      std::size_t run = pos_;
      while (run < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.substr(pos_, run - pos_));
      pos_ = run;
      if (pos_ >= s_.size()) {
        fail_at("EOF while parsing a string", s_.size());
        return false;
      }
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c < 0x20) {
        fail_at("control character (\\u0000-\\u001F) found while parsing a string", pos_ + 1);
        return false;
      }
      if (c >= 0x80) {
        if (!copy_utf8(out)) return false;
        continue;
      }
      // Backslash escape.
      ++pos_;
      if (pos_ >= s_.size()) {
        fail_at("EOF while parsing a string", s_.size());
        return false;
      }
      // pos_ is already past the escape letter, so the failures below use it without the + 1 seen
      // elsewhere.
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail_at("invalid unicode code point", pos_);
            return false;
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
              if (pos_ >= s_.size() || (s_[pos_] == '\\' && pos_ + 1 >= s_.size())) {
                fail_at("unexpected end of hex escape", s_.size());
              } else {
                fail_at("lone leading surrogate in hex escape", pos_);
              }
              return false;
            }
            pos_ += 2;
            unsigned lo = 0;
            if (!read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) {
              fail_at("lone leading surrogate in hex escape", pos_);
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default:
          fail_at("invalid escape", pos_);
          return false;
      }
    }
    len = static_cast<std::uint32_t>(out.size() - off);
    return true;
  }

  bool parse_number(TextNode& n) {
    const std::size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    auto digit_at = [&](std::size_t p) { return p < s_.size() && s_[p] >= '0' && s_[p] <= '9'; };
    if (pos_ >= s_.size()) return fail_at("EOF while parsing a value", s_.size()) == 0;
    if (!digit_at(pos_)) return fail_at("invalid number", pos_ + 1) == 0;
    // A zero may not be followed by another digit, so 01 fails while 0, 0.5 and 0e1 pass.
    if (s_[pos_] == '0') {
      ++pos_;
      if (digit_at(pos_)) return fail_at("invalid number", pos_ + 1) == 0;
    } else {
      while (digit_at(pos_)) ++pos_;
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (pos_ >= s_.size()) return fail_at("EOF while parsing a value", s_.size()) == 0;
      if (!digit_at(pos_)) return fail_at("invalid number", pos_ + 1) == 0;
      while (digit_at(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size()) return fail_at("EOF while parsing a value", s_.size()) == 0;
      if (!digit_at(pos_)) return fail_at("invalid number", pos_ + 1) == 0;
      while (digit_at(pos_)) ++pos_;
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + pos_;
    // Negative literals become signed and others unsigned, so the full range of both 64-bit types
    // is exact. A literal that fits neither falls through to floating point: 18446744073709551616
    // is read as a double.
    if (!is_float) {
      if (negative) {
        auto r = std::from_chars(b, e, n.i);
        if (r.ec == std::errc() && r.ptr == e) {
          n.kind = NodeKind::signed_int;
          return true;
        }
      } else {
        auto r = std::from_chars(b, e, n.u);
        if (r.ec == std::errc() && r.ptr == e) {
          n.kind = NodeKind::unsigned_int;
          return true;
        }
      }
    }
    auto r = std::from_chars(b, e, n.d);
    // from_chars reports too large and too small alike and leaves n.d unset, so strtod tells them
    // apart: 1e400 gives infinity and fails, while 1e-400 gives 0 and is accepted. The copy
    // supplies the terminating null that strtod needs.
    if (r.ec == std::errc::result_out_of_range) {
      // Tiny numbers read as the nearest subnormal or zero; huge ones are out
      // of the floating-point range.
      const double v = std::strtod(std::string(b, e).c_str(), nullptr);
      if (std::isinf(v)) return fail_at("number out of range", pos_) == 0;
      n.d = v;
    }
    n.kind = NodeKind::floating;
    return true;
  }

  TextDoc& doc_;
  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  // Offset and length of the key in strings_, and the source position just past its closing quote.
  // They mean something only while have_key_ is true.
  std::uint32_t key_off_ = 0, key_len_ = 0, key_end_ = 0;
  bool have_key_ = false;
};

TextDoc TextDoc::parse(std::string_view source) {
  TextDoc doc;
  // Must come before the parser is constructed, which takes its view of the text from here.
  doc.source_ = source;
  TextParser(doc).run();
  return doc;
}

std::string position_suffix(std::string_view source, std::size_t offset) {
  if (offset > source.size()) offset = source.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset; ++k) {
    if (source[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, offset - line_start);
}

}  // namespace ferrovane::records
