// Debug texts: the one-line (or, with the alternate flag, indented) log form
// of records, values and enumerations. Field names print in snake_case and
// enumerations by their variant names, never by their JSON texts.
#pragma once

#include <string>
#include <string_view>

namespace ferrovane::records {

// Receives pieces of text; may refuse one, which ends the debug text.
class DebugSink {
 public:
  virtual ~DebugSink() = default;
  virtual bool write(std::string_view piece) = 0;
};

class StringSink final : public DebugSink {
 public:
  bool write(std::string_view piece) override {
    text.append(piece);
    return true;
  }
  std::string text;
};

class DebugWriter {
 public:
  DebugWriter(DebugSink& sink, bool alternate) : sink_(sink), alternate_(alternate) {}

  bool alternate() const { return alternate_; }

  // Writes a piece through the indenting layer: in the alternate form every
  // line started at nesting depth n gets 4 x n spaces in front.
  bool write(std::string_view piece);
  // A text value: quoted, with the debug escapes.
  bool quoted(std::string_view text);

  // Record form: Name { a: 1, b: 2 }; a record without fields prints its name.
  bool begin_record(std::string_view name, bool has_fields);
  bool field(std::string_view name);  // separator, name and ": "
  bool end_record();
  // Wrapper form: Name(value).
  bool begin_wrapper(std::string_view name);
  bool end_wrapper();
  // List form: [a, b].
  bool begin_list(bool empty);
  bool list_item();  // separator before an element
  bool end_list(bool empty);

 private:
  bool newline_then_indent();
  DebugSink& sink_;
  bool alternate_;
  int depth_ = 0;
  bool at_line_start_ = false;
  // Per open record or list: whether an element or field was written.
  std::basic_string<bool> first_;
};

// snake_case form of a camelCase key (postalCode -> postal_code).
std::string snake_case(std::string_view key);

}  // namespace ferrovane::records
