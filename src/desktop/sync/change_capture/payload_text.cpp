#include "desktop/sync/change_capture/payload_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::desktop::sync::change_capture {
namespace {

namespace schema = persistence::schema;
using CellType = schema::CellValue::Type;

// The length of the valid UTF-8 sequence at `at` (its first byte 0x80 or
// above), or 0: the library's reader refuses overlong forms, surrogates
// and code points beyond U+10FFFF.
std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> int {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : -1;
  };
  const auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
  const int b0 = byte(0);
  if (in(b0, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (b0 == 0xE0) return in(byte(1), 0xA0, 0xBF) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF))
    return in(byte(1), 0x80, 0xBF) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xED) return in(byte(1), 0x80, 0x9F) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xF0)
    return in(byte(1), 0x90, 0xBF) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  if (in(b0, 0xF1, 0xF3))
    return in(byte(1), 0x80, 0xBF) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  if (b0 == 0xF4)
    return in(byte(1), 0x80, 0x8F) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// A code point below U+D800 or from U+E000 to U+FFFF, as the library writes it.
void write_code_point(std::string& out, unsigned cp) {
  switch (cp) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (cp < 0x20) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[cp >> 4];
    out += kHex[cp & 0xF];
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether none of the eight bytes at `at` is a quote, a backslash, a
// control character or a byte of a multi-byte character: a run of a string
// copied as it is.
bool plain_eight_at(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w = 0;
  std::memcpy(&w, text.data() + at, sizeof w);
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                ((backslash - kOnes) & ~backslash) | w;
  return (special & kHigh) == 0;
}

// Whether normal JSON text `text` holds a NUL: the escape \u0000, which is
// how the normal form writes it (a backslash of the text itself is written
// doubled, so the escape is one preceded by an even run of them).
bool has_escaped_nul(std::string_view text) {
  for (auto at = text.find("\\u0000"); at != std::string_view::npos;
       at = text.find("\\u0000", at + 1)) {
    std::size_t run = 0;
    while (run < at && text[at - 1 - run] == '\\') ++run;
    if (run % 2 == 0) return true;
  }
  return false;
}

// Reads one JSON text from the front and writes its normal form. Every
// read_* function appends to `out` and returns false when the input is not
// read the library's way (the caller then gives up on the whole text).
class NormalWriter {
 public:
  explicit NormalWriter(std::string_view in) : in_(in) {}

  bool at_end() {
    skip_space();
    return pos_ == in_.size();
  }

  // Any value. `cell`, when given, receives the value's kind and content
  // (a string's text is valid until the next read).
  bool read_value(std::string& out, schema::CellValue* cell) {
    skip_space();
    if (pos_ >= in_.size()) return false;
    const char c = in_[pos_];
    if (c == '"') {
      const std::size_t begin = pos_ + 1;
      bool escaped = false;
      if (!read_string(out, escaped)) return false;
      if (cell != nullptr) {
        cell->type = CellType::String;
        cell->text = escaped ? decode(in_.substr(begin, pos_ - 1 - begin))
                             : in_.substr(begin, pos_ - 1 - begin);
      }
      return true;
    }
    if (c == '{' || c == '[') {
      if (cell != nullptr) {
        // A column's value: counted afresh.
        nul_ = false;
        dropped_ = false;
      }
      const std::size_t start = out.size();
      if (!(c == '{' ? read_object(out) : read_array(out))) return false;
      if (cell != nullptr) {
        cell->type = CellType::Structured;
        // A name given twice keeps only its last value: a NUL read in one
        // that was dropped is no longer in the document.
        cell->has_nul = nul_ && (!dropped_ || has_escaped_nul(std::string_view(out).substr(start)));
      }
      return true;
    }
    if (c == 't' || c == 'f' || c == 'n') {
      for (const std::string_view word : {"true", "false", "null"}) {
        if (in_.substr(pos_, word.size()) == word) {
          pos_ += word.size();
          out += word;
          if (cell != nullptr) cell->type = word == "null" ? CellType::Null : CellType::Boolean;
          return true;
        }
      }
      return false;
    }
    return read_number(out, cell);
  }

  // An object whose members' names come in strictly ascending order and need
  // no escape (a row's columns); `member` is called with each name and value.
  template <class Member>
  bool read_row(std::string& out, Member&& member) {
    skip_space();
    if (pos_ >= in_.size() || in_[pos_] != '{') return false;
    ++pos_;
    out += '{';
    skip_space();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      out += '}';
      return true;
    }
    std::string_view previous;
    bool first = true;
    schema::CellValue cell;
    while (true) {
      skip_space();
      if (pos_ >= in_.size() || in_[pos_] != '"') return false;
      const std::size_t begin = pos_ + 1;
      bool escaped = false;
      if (!read_string(out, escaped) || escaped) return false;
      const std::string_view name = in_.substr(begin, pos_ - 1 - begin);
      if (!first && !(previous < name)) return false;
      previous = name;
      first = false;
      skip_space();
      if (pos_ >= in_.size() || in_[pos_] != ':') return false;
      ++pos_;
      out += ':';
      cell = schema::CellValue{};
      if (!read_value(out, &cell)) return false;
      member(name, cell);
      skip_space();
      if (pos_ >= in_.size()) return false;
      if (in_[pos_] == ',') {
        ++pos_;
        out += ',';
        continue;
      }
      if (in_[pos_] != '}') return false;
      ++pos_;
      out += '}';
      return true;
    }
  }

 private:
  // One member as written to `out`: its name's text (between the quotes)
  // and the end of its value.
  struct Member {
    std::size_t name_begin;
    std::size_t name_end;
    std::size_t end;
    bool escaped;
  };

  void skip_space() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
      ++pos_;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::size_t utf8_length(std::size_t at) const { return utf8_length_at(in_, at); }

  // The escape after a backslash at pos_ (pos_ on the backslash), as its
  // code point; nothing for one the library reads otherwise or refuses.
  std::optional<unsigned> read_escape() {
    if (pos_ + 1 >= in_.size()) return std::nullopt;
    const char e = in_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '/':
        return '/';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u': {
        if (pos_ + 4 > in_.size()) return std::nullopt;
        unsigned cp = 0;
        for (int i = 0; i < 4; ++i) {
          const int d = hex_digit(in_[pos_ + i]);
          if (d < 0) return std::nullopt;
          cp = cp * 16 + static_cast<unsigned>(d);
        }
        pos_ += 4;
        if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;  // pairs: left to the library
        if (cp == 0) nul_ = true;
        return cp;
      }
      default:
        return std::nullopt;
    }
  }

  bool plain_eight(std::size_t at) const { return plain_eight_at(in_, at); }

  // A string at pos_ (on its quote); `escaped`: it held an escape.
  bool read_string(std::string& out, bool& escaped) {
    ++pos_;
    out += '"';
    std::size_t run = pos_;
    while (pos_ < in_.size()) {
      while (pos_ + 8 <= in_.size() && plain_eight(pos_)) pos_ += 8;
      if (pos_ >= in_.size()) break;
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        out.append(in_, run, pos_ - run);
        ++pos_;
        out += '"';
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        out.append(in_, run, pos_ - run);
        escaped = true;
        const auto cp = read_escape();
        if (!cp) return false;
        write_code_point(out, *cp);
        run = pos_;
        continue;
      }
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t length = utf8_length(pos_);
      if (length == 0) return false;
      pos_ += length;
    }
    return false;
  }

  // The text of a string read before (its content between the quotes,
  // valid escapes only), kept in the writer until the next call.
  std::string_view decode(std::string_view raw) {
    decoded_.clear();
    decode_into(raw, decoded_);
    return decoded_;
  }

  static void decode_into(std::string_view raw, std::string& text) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        text += raw[i];
        continue;
      }
      const char e = raw[++i];
      switch (e) {
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          for (int k = 1; k <= 4; ++k) cp = cp * 16 + static_cast<unsigned>(hex_digit(raw[i + k]));
          i += 4;
          if (cp < 0x80) {
            text += static_cast<char>(cp);
          } else {
            write_code_point(text, cp);  // as UTF-8: nothing at or above 0x80 is escaped
          }
          break;
        }
        default:
          text += e;
          break;  // '"', '\\', '/'
      }
    }
  }

  // A number as the library reads it: a whole number as a signed (with a
  // minus) or unsigned 64-bit integer when it fits, anything else as a double.
  bool read_number(std::string& out, schema::CellValue* cell) {
    const std::size_t begin = pos_;
    const auto digit = [&](std::size_t i) {
      return i < in_.size() && in_[i] >= '0' && in_[i] <= '9';
    };
    bool whole = true;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return false;
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      whole = false;
      ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      whole = false;
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    const char* first = in_.data() + begin;
    const char* last = in_.data() + pos_;
    std::array<char, 64> buffer{};
    if (whole) {
      if (*first == '-') {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
          const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
          out.append(buffer.data(), written.ptr);
          if (cell != nullptr) {
            cell->type = CellType::Integer;
            cell->integer = value;
          }
          return true;
        }
      } else {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
          const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
          out.append(buffer.data(), written.ptr);
          if (cell != nullptr) {
            cell->type = CellType::Unsigned;
            cell->unsigned_integer = value;
          }
          return true;
        }
      }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Beyond a double's range (the library keeps an infinity or a denormal):
    // left to the library.
    if (error != std::errc() || end != last || !std::isfinite(value)) return false;
    char* written = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), written);
    if (cell != nullptr) {
      cell->type = CellType::Float;
      cell->number = value;
    }
    return true;
  }

  // Member names compared as the library's map compares them: by their
  // text's bytes.
  static bool name_less(const std::string& out, const Member& a, const Member& b) {
    const std::string_view x(out.data() + a.name_begin, a.name_end - a.name_begin);
    const std::string_view y(out.data() + b.name_begin, b.name_end - b.name_begin);
    if (!a.escaped && !b.escaped) return x < y;
    std::string left;
    std::string right;
    decode_into(x, left);
    decode_into(y, right);
    return left < right;
  }

  bool read_object(std::string& out) {
    const std::size_t start = out.size();
    ++pos_;
    out += '{';
    skip_space();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      out += '}';
      return true;
    }
    const std::size_t base = members_.size();
    bool in_order = true;
    while (true) {
      skip_space();
      if (pos_ >= in_.size() || in_[pos_] != '"') return false;
      Member member{};
      member.name_begin = out.size() + 1;
      bool escaped = false;
      if (!read_string(out, escaped)) return false;
      member.name_end = out.size() - 1;
      member.escaped = escaped;
      skip_space();
      if (pos_ >= in_.size() || in_[pos_] != ':') return false;
      ++pos_;
      out += ':';
      if (!read_value(out, nullptr)) return false;
      member.end = out.size();
      if (members_.size() > base && in_order && !name_less(out, members_.back(), member))
        in_order = false;
      members_.push_back(member);
      skip_space();
      if (pos_ >= in_.size()) return false;
      if (in_[pos_] == ',') {
        ++pos_;
        out += ',';
        continue;
      }
      if (in_[pos_] != '}') return false;
      ++pos_;
      out += '}';
      break;
    }
    if (!in_order) {
      // Sorted by name, the last of equal names kept (the library's map
      // keeps the last value given for a name).
      auto& sorted = sorted_;
      sorted.assign(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](const Member& a, const Member& b) { return name_less(out, a, b); });
      auto& text = sorted_text_;
      text.assign(1, '{');
      bool first = true;
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 < sorted.size() && !name_less(out, sorted[i], sorted[i + 1])) {
          dropped_ = true;
          continue;
        }
        if (!first) text += ',';
        first = false;
        text.append(out, sorted[i].name_begin - 1, sorted[i].end - (sorted[i].name_begin - 1));
      }
      text += '}';
      out.resize(start);
      out += text;
    }
    members_.resize(base);
    return true;
  }

  bool read_array(std::string& out) {
    ++pos_;
    out += '[';
    skip_space();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      out += ']';
      return true;
    }
    while (true) {
      if (!read_value(out, nullptr)) return false;
      skip_space();
      if (pos_ >= in_.size()) return false;
      if (in_[pos_] == ',') {
        ++pos_;
        out += ',';
        continue;
      }
      if (in_[pos_] != ']') return false;
      ++pos_;
      out += ']';
      return true;
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  bool nul_ = false;      // a \u0000 was read in the current structured value
  bool dropped_ = false;  // a member of it was dropped for a later one of its name
  std::string decoded_;
  std::vector<Member> members_;  // of the objects being read, innermost last
  // An object's members in order and its text so, while read_object sorts
  // one (kept for the next).
  std::vector<Member> sorted_;
  std::string sorted_text_;
};

}  // namespace

std::optional<std::string> normal_json_text(std::string_view json_text) {
  NormalWriter writer(json_text);
  std::string out;
  out.reserve(json_text.size());
  if (!writer.read_value(out, nullptr) || !writer.at_end()) return std::nullopt;
  return out;
}

namespace {

// The server's columns of `table`. A command's rows come table by table:
// the last table's are kept.
std::span<const schema::ServerColumn> rules_of(std::string_view table) {
  thread_local std::string last_table;
  thread_local std::span<const schema::ServerColumn> last_rules;
  if (last_table.empty() || last_table != table) {
    last_rules = schema::server_columns_of(table);
    last_table = table;
  }
  return last_rules;
}

// The first refused column of a row, its members given in ascending order
// of their names: the table's rules are in that order too, so one walk
// finds each member's rule.
class RowCheck {
 public:
  RowCheck(std::string_view table, std::optional<schema::RowFault>& fault)
      : rules_(rules_of(table)), fault_(fault) {}

  void member(std::string_view name, const schema::CellValue& cell) {
    while (next_ < rules_.size() && rules_[next_].column < name) ++next_;
    if (fault_ || next_ == rules_.size() || rules_[next_].column != name) return;
    if (auto failure = schema::column_value_failure(rules_[next_], cell))
      fault_ = schema::RowFault{std::string(name), std::move(*failure)};
  }

 private:
  std::span<const schema::ServerColumn> rules_;
  std::optional<schema::RowFault>& fault_;
  std::size_t next_ = 0;
};

// A TEXT value as the library writes it in quotes (what the reader makes of
// the engine's json_object() escape of it); false when it is not UTF-8 as
// the library reads it.
bool write_text_value(std::string_view text, std::string& out) {
  out += '"';
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at + 8 <= text.size() && plain_eight_at(text, at)) at += 8;
    if (at >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\' || c < 0x20) {
      out.append(text, run, at - run);
      write_code_point(out, c);
      run = ++at;
      continue;
    }
    if (c < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8_length_at(text, at);
    if (length == 0) return false;
    at += length;
  }
  out.append(text, run, text.size() - run);
  out += '"';
  return true;
}

}  // namespace

std::optional<StoredPayload> stored_payload(std::string_view table, std::string_view snapshot) {
  NormalWriter writer(snapshot);
  StoredPayload payload;
  payload.text.reserve(snapshot.size() + 16);
  RowCheck check(table, payload.fault);
  const bool read = writer.read_row(
      payload.text,
      [&](std::string_view name, const schema::CellValue& cell) { check.member(name, cell); });
  if (!read || !writer.at_end()) return std::nullopt;
  return payload;
}

std::optional<StoredPayload> stored_row_payload(std::string_view table,
                                                std::span<const StoredColumn> columns,
                                                std::span<const StoredCell> cells) {
  if (columns.size() != cells.size() || columns.empty()) return std::nullopt;
  StoredPayload payload;
  std::string& out = payload.text;
  out.reserve(64 * columns.size());
  RowCheck check(table, payload.fault);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const StoredColumn& column = columns[i];
    const StoredCell& value = cells[i];
    // `{"name":` or `,"name":`, appended in pieces rather than by the char.
    out.append(i == 0 ? "{\"" : ",\"", 2);
    out.append(column.name);
    out.append("\":", 2);
    schema::CellValue cell;
    switch (value.kind) {
      case StoredCell::Kind::Null:
        out += "null";
        break;
      case StoredCell::Kind::Integer: {
        if (column.json) return std::nullopt;  // json() gives text
        std::array<char, 24> buffer{};
        const auto written =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.integer);
        out.append(buffer.data(), written.ptr);
        // As the reader takes a whole number: negative signed, else unsigned.
        if (value.integer < 0) {
          cell.type = CellType::Integer;
          cell.integer = value.integer;
        } else {
          cell.type = CellType::Unsigned;
          cell.unsigned_integer = static_cast<std::uint64_t>(value.integer);
        }
        break;
      }
      case StoredCell::Kind::Text:
        if (!column.json) {
          if (!write_text_value(value.text, out)) return std::nullopt;
          cell.type = CellType::String;
          cell.text = value.text;
          break;
        }
        [[fallthrough]];
      case StoredCell::Kind::Real: {
        if (value.kind == StoredCell::Kind::Real && column.json) return std::nullopt;
        NormalWriter writer(value.text);
        if (!writer.read_value(out, &cell) || !writer.at_end()) return std::nullopt;
        check.member(column.name, cell);  // the cell's text lives in the writer
        continue;
      }
      case StoredCell::Kind::Other:
        return std::nullopt;
    }
    check.member(column.name, cell);
  }
  out += '}';
  return payload;
}

}  // namespace ferrovane::desktop::sync::change_capture
