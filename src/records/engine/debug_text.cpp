/*
 * Turns nested begin, field or item, and end calls into debug text, with all output passing
 * through write, which adds the indentation in the alternate form. The stack first_ picks the
 * separators and depth_ the indentation, so calls must nest properly. A refused piece returns
 * false at once and leaves this state half updated, so the caller must stop there.
 */
#include "records/engine/debug_text.hpp"

#include "records/engine/messages.hpp"

namespace ferrovane::records {

bool DebugWriter::write(std::string_view piece) {
  if (!alternate_) return sink_.write(piece);
  while (!piece.empty()) {
    // Indentation waits for the first character of a line, so a depth change made after a newline
    // still applies to that line, and blank lines get no spaces.
    if (at_line_start_ && piece.front() != '\n') {
      for (int k = 0; k < depth_; ++k) {
        if (!sink_.write("    ")) return false;
      }
      at_line_start_ = false;
    }
    const auto nl = piece.find('\n');
    const auto len = nl == std::string_view::npos ? piece.size() : nl + 1;
    if (!sink_.write(piece.substr(0, len))) return false;
    if (nl != std::string_view::npos) at_line_start_ = true;
    piece.remove_prefix(len);
  }
  return true;
}

bool DebugWriter::quoted(std::string_view text) {
  std::string out = "\"";
  append_debug_escaped(out, text);
  out.push_back('"');
  return write(out);
}

// Without fields nothing is pushed, so field and end_record must not follow. Otherwise the first
// field opens the brace.
bool DebugWriter::begin_record(std::string_view name, bool has_fields) {
  if (!write(name)) return false;
  if (has_fields) first_.push_back(true);
  return true;
}

bool DebugWriter::field(std::string_view name) {
  if (alternate_) {
    if (first_.back()) {
      if (!write(" {\n")) return false;
      ++depth_;
    } else {
      if (!write(",\n")) return false;
    }
  } else if (!write(first_.back() ? " { " : ", ")) {
    return false;
  }
  first_.back() = false;
  if (!write(name)) return false;
  return write(": ");
}

bool DebugWriter::end_record() {
  first_.pop_back();
  if (alternate_) {
    if (!write(",\n")) return false;
    // Lowered before the brace is written, so that it lines up with the line that opened the
    // record.
    --depth_;
    return write("}");
  }
  return write(" }");
}

bool DebugWriter::begin_wrapper(std::string_view name) {
  if (!write(name) || !write("(")) return false;
  if (alternate_) {
    if (!write("\n")) return false;
    ++depth_;
  }
  return true;
}

bool DebugWriter::end_wrapper() {
  if (alternate_) {
    if (!write(",\n")) return false;
    --depth_;
  }
  return write(")");
}

// An empty list prints "[]" in both forms; end_list needs the same flag to keep depth_ balanced.
bool DebugWriter::begin_list(bool empty) {
  if (!write("[")) return false;
  first_.push_back(true);
  if (alternate_ && !empty) {
    if (!write("\n")) return false;
    ++depth_;
  }
  return true;
}

bool DebugWriter::list_item() {
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  return write(alternate_ ? ",\n" : ", ");
}

bool DebugWriter::end_list(bool empty) {
  first_.pop_back();
  if (alternate_ && !empty) {
    if (!write(",\n")) return false;
    --depth_;
  }
  return write("]");
}

// Each capital is split off singly: "rowID" gives "row_i_d". A leading capital gets no underscore.
std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace ferrovane::records
