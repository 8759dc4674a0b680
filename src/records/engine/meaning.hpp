// What a field of a request names, declared with its record (FieldOpts::
// meaning) or with a command's argument: the id of a record of a table, the
// location a new record is kept at or a list is drawn from, or a term of a
// fixed vocabulary. The command engine's door refuses a term outside its
// vocabulary before any command runs, and the branch wall finds the records
// and locations it checks from these declarations alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ferrovane::records {

enum class Names : std::uint8_t {
  nothing,
  record,  // the id of a row of `table` (or, with `named_by`, of the table its term picks)
  place,   // the location a row of `table` is made or moved at
  listed,  // the location a list of rows of `table` is drawn from ("" for a report's figures)
  term,    // one of `vocabulary`'s texts, exactly
};

// A text of a vocabulary, and the table whose record a field named by it holds.
struct Term {
  std::string_view text;
  std::string_view table = {};
};

struct Meaning {
  Names names = Names::nothing;
  std::string_view table = {};
  // record: the column of the table's row that must hold the caller's
  // branch (empty: any of its branch columns).
  std::string_view column = {};
  // record: the key of the sibling field whose term picks the table.
  std::string_view named_by = {};
  std::span<const Term> vocabulary = {};
  // term: the vocabulary holds only the texts that pick a table for a
  // sibling's record; any other text is the user's own, names no record and
  // passes the door.
  bool open = false;
  // listed: the location is read trimmed of white space, blank as none.
  bool trimmed = false;
  // listed: the location is the member `inside` of the field's free JSON
  // value (a report's parameters), which is made where it is left out.
  std::string_view inside = {};
};

constexpr Meaning names_record(std::string_view table, std::string_view column = {}) {
  return Meaning{.names = Names::record, .table = table, .column = column};
}
constexpr Meaning names_by(std::string_view key) {
  return Meaning{.names = Names::record, .named_by = key};
}
constexpr Meaning places(std::string_view table) {
  return Meaning{.names = Names::place, .table = table};
}
constexpr Meaning lists_at(std::string_view table, bool trimmed = false) {
  return Meaning{.names = Names::listed, .table = table, .trimmed = trimmed};
}
// A report's parameters: the location `key` inside them, read trimmed.
constexpr Meaning lists_in(std::string_view key, std::string_view table) {
  return Meaning{.names = Names::listed, .table = table, .trimmed = true, .inside = key};
}
constexpr Meaning one_of(std::span<const Term> vocabulary) {
  return Meaning{.names = Names::term, .vocabulary = vocabulary};
}
// A free text whose terms in `vocabulary` pick the table of a sibling's record.
constexpr Meaning picks_by(std::span<const Term> vocabulary) {
  return Meaning{.names = Names::term, .vocabulary = vocabulary, .open = true};
}

// The term of `text` in `vocabulary`, compared byte for byte; null when none.
constexpr const Term* find_term(std::span<const Term> vocabulary, std::string_view text) {
  for (const auto& t : vocabulary)
    if (t.text == text) return &t;
  return nullptr;
}

}  // namespace ferrovane::records
