// How the list reports turn a fetched column into a report cell, the same on
// both back ends: texts as stored (null for NULL or a value not read as
// text), amounts and quantities through the decimal reader with four places
// (SQLite gives back a stored 0.1000 as 0.1), scaled sums (the amount times
// 10,000 summed as an integer) as four-place decimals, and instants as
// RFC 3339 texts in UTC to the millisecond (each back end writes its own
// text for a time stamp).
#pragma once

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/reporting/shaping.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/text_cell.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/reporting/finance_reports.hpp"

namespace ferrovane::application::reporting::cells {

using domain::shared::Decimal;
using shaping::Cell;

// A row's cells in order, each moved in (a braced list would copy every
// cell once more).
template <class... Cells>
shaping::CellRow row_of(Cells&&... cells) {
  shaping::CellRow out;
  out.reserve(sizeof...(cells));
  (out.emplace_back(std::forward<Cells>(cells)), ...);
  return out;
}

// The cell of a column, or nullptr for a column the row does not have.
inline const persistence::db::Cell* cell_of(const persistence::db::Row& row,
                                            std::string_view column) {
  const auto i = row.find(column);
  return i ? &row.cell(*i) : nullptr;
}

// A cell a text read takes: SQLite TEXT, or a PostgreSQL text type.
using persistence::db::is_text_cell;

// What a text read gives, read where it lies: null for NULL, a missing
// column or a cell a text read refuses.
inline Cell text(const persistence::db::Row& row, std::string_view column) {
  const persistence::db::Cell* c = cell_of(row, column);
  if (c != nullptr && is_text_cell(*c)) return c->text;
  return nullptr;
}

inline std::optional<Decimal> decimal_value(const persistence::db::Row& row,
                                            std::string_view column) {
  try {
    return persistence::db::optional_decimal_column(row, column);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

inline std::string four_places(const Decimal& value) {
  return Decimal::to_text(Decimal::rescale(value, 4));
}

// A written decimal with four fraction digits: its value's four-place text.
inline bool is_four_place(std::string_view t) {
  return t.size() >= 6 && t[t.size() - 5] == '.' && persistence::db::is_written_decimal_text(t);
}

// A stored text that already is its value's four-place text, as SQLite and
// PostgreSQL hand back an amount kept with four places.
inline bool is_four_place_text(const persistence::db::Cell& c) {
  return c.storage == persistence::db::Storage::Text &&
         (c.pg_type == 0 || c.pg_type == persistence::db::pg_oid::kNumeric) &&
         is_four_place(c.text);
}

// A stored amount or quantity, four places; null for NULL or a non-number.
inline Cell amount(const persistence::db::Row& row, std::string_view column) {
  if (const persistence::db::Cell* c = cell_of(row, column); c != nullptr && is_four_place_text(*c))
    return c->text;
  if (auto v = decimal_value(row, column)) return four_places(*v);
  return nullptr;
}

// A scaled sum as its four-place decimal (NULL or empty is zero).
inline Decimal scaled(const persistence::db::Row& row, std::string_view column) {
  return persistence::reporting::finance::unscale(row.optional_text(column));
}

// The four-place text of the usual text of a scaled sum, a whole number
// written without leading zeros and of at most 18 digits: the digits as
// they stand with the point put in. None for any other text.
inline std::optional<Cell> whole_scaled_text(std::string_view t) {
  const bool negative = !t.empty() && t[0] == '-';
  const std::string_view digits = t.substr(negative ? 1 : 0);
  bool whole = !digits.empty() && digits.size() <= 18 && (digits[0] != '0' || digits.size() == 1) &&
               !(negative && digits == "0");
  for (const char ch : digits) whole = whole && ch >= '0' && ch <= '9';
  if (!whole) return std::nullopt;
  std::string out;
  out.reserve(digits.size() + 7);
  if (negative) out += '-';
  if (digits.size() <= 4) {
    out += "0.";
    out.append(4 - digits.size(), '0');
    out.append(digits);
  } else {
    out.append(digits.substr(0, digits.size() - 4));
    out += '.';
    out.append(digits.substr(digits.size() - 4));
  }
  return Cell(std::move(out));
}

// four_places(scaled(row, column)) as a cell.
inline Cell scaled_amount(const persistence::db::Row& row, std::string_view column) {
  if (const persistence::db::Cell* c = cell_of(row, column); c != nullptr && is_text_cell(*c))
    if (auto cell = whole_scaled_text(c->text)) return std::move(*cell);
  return four_places(scaled(row, column));
}

// A SQLite text already in the JSON form of its instant to the millisecond
// (no fraction, or one of three digits): that text. None for any other.
inline std::optional<Cell> json_instant_text(std::string_view text) {
  const std::string_view stem = persistence::db::utc_json_stem(text);
  if (stem.size() != 19 && stem.size() != 23) return std::nullopt;
  std::string out;
  out.reserve(stem.size() + 1);
  out.append(stem);
  out += 'Z';
  return Cell(std::move(out));
}

inline Cell instant(const persistence::db::Row& row, std::string_view column) {
  if (const persistence::db::Cell* c = cell_of(row, column);
      c != nullptr && c->storage == persistence::db::Storage::Text && c->pg_type == 0)
    if (auto cell = json_instant_text(c->text)) return std::move(*cell);
  try {
    if (auto t = row.optional_timestamp(column))
      return domain::shared::Timestamp::from_unix_millis(
                 domain::shared::Timestamp::from_sys_time(t->utc).unix_millis())
          .to_json_text();
  } catch (const std::exception&) {
  }
  return text(row, column);
}

// ---- stepped rows ----------------------------------------------------------
// The same readers over a row handed over as the statement is stepped
// (row_stream.hpp): a SQLite text is read where it lies and copied once,
// into its cell; a row of another back end, and any SQLite cell the fast
// forms above do not take, goes through the whole-row reader of the same
// name, so each gives what it gives for the row fetched.

// A column of a stepped statement: its name and where the statement put it.
struct StepColumn {
  std::string_view name;
  std::optional<std::size_t> at;
};

// A stepped statement's columns, found by name on its first row (every row
// of a statement has the same columns) rather than for every cell.
class StepColumns {
 public:
  StepColumns(std::initializer_list<std::string_view> names) : names_(names) {}
  // The names are kept as views: `names` outlives the columns.
  explicit StepColumns(const std::vector<std::string>& names)
      : names_(names.begin(), names.end()) {}

  // Finds the columns on the first row it is given.
  void find_on(const persistence::db::RowView& row) {
    if (!at_.empty() || names_.empty()) return;
    at_.reserve(names_.size());
    for (const auto name : names_) at_.push_back(row.find(name));
  }
  StepColumn operator[](std::size_t k) const { return {names_[k], at_[k]}; }

 private:
  std::vector<std::string_view> names_;
  std::vector<std::optional<std::size_t>> at_;
};

namespace stepped {

inline Cell text(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return cells::text(*held, c.name);
  if (!c.at) return nullptr;
  if (const auto t = row.sqlite_text(*c.at)) return Cell(*t);
  return nullptr;
}

inline Cell amount(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return cells::amount(*held, c.name);
  if (!c.at || row.storage(*c.at) == persistence::db::Storage::Null) return nullptr;
  if (const auto t = row.sqlite_text(*c.at); t && is_four_place(*t)) return Cell(*t);
  return cells::amount(row.row(), c.name);
}

inline Cell scaled_amount(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return cells::scaled_amount(*held, c.name);
  if (c.at)
    if (const auto t = row.sqlite_text(*c.at))
      if (auto cell = whole_scaled_text(*t)) return std::move(*cell);
  return cells::scaled_amount(row.row(), c.name);
}

inline Cell instant(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return cells::instant(*held, c.name);
  if (!c.at || row.storage(*c.at) == persistence::db::Storage::Null) return nullptr;
  if (const auto t = row.sqlite_text(*c.at))
    if (auto cell = json_instant_text(*t)) return std::move(*cell);
  return cells::instant(row.row(), c.name);
}

// cells::scaled: a scaled sum as its four-place decimal (NULL is zero).
inline Decimal scaled(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return cells::scaled(*held, c.name);
  if (c.at) {
    if (row.storage(*c.at) == persistence::db::Storage::Null)
      return persistence::reporting::finance::unscale(std::nullopt);
    if (const auto t = row.sqlite_text(*c.at))
      return persistence::reporting::finance::unscale(std::string(*t));
  }
  return cells::scaled(row.row(), c.name);
}

// The text a text read takes, seen where it lies (valid while the row is):
// none for NULL, a missing column or a cell a text read refuses.
inline std::optional<std::string_view> text_view(const persistence::db::RowView& row,
                                                 const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) {
    const auto i = held->find(c.name);
    if (!i) return std::nullopt;
    if (const std::string* t = persistence::db::text_in_place(*held, *i)) return *t;
    return std::nullopt;
  }
  if (!c.at) return std::nullopt;
  return row.sqlite_text(*c.at);
}

// Row::optional_text, seen where it lies: a cell it refuses throws as it does.
inline std::optional<std::string_view> optional_text(const persistence::db::RowView& row,
                                                     const StepColumn& c) {
  if (auto t = text_view(row, c)) return t;
  const persistence::db::Row* held = row.held_row();
  if (held != nullptr) {
    (void)held->optional_text(c.name);
  } else if (c.at && row.storage(*c.at) != persistence::db::Storage::Null) {
    (void)row.row().optional_text(c.name);
  }
  return std::nullopt;
}

// What cells::decimal_value gives: a SQLite text read as the decimal reader
// reads it, anything else through the whole row.
inline std::optional<Decimal> decimal_value(const persistence::db::RowView& row,
                                            const StepColumn& c) {
  if (row.held_row() == nullptr) {
    if (!c.at || row.storage(*c.at) == persistence::db::Storage::Null) return std::nullopt;
    if (const auto t = row.sqlite_text(*c.at)) {
      auto parsed = persistence::db::parse_decimal_text(*t);
      if (!parsed) return std::nullopt;
      return *parsed;
    }
    if (const auto i = row.sqlite_integer(*c.at)) return Decimal(*i);
    return cells::decimal_value(row.row(), c.name);
  }
  return cells::decimal_value(*row.held_row(), c.name);
}

// persistence::db::decimal_column over the row: its value, or its failure.
inline Decimal decimal(const persistence::db::RowView& row, const StepColumn& c) {
  if (row.held_row() == nullptr && c.at)
    if (const auto t = row.sqlite_text(*c.at))
      if (auto parsed = persistence::db::parse_decimal_text(*t)) return *parsed;
  const persistence::db::Row* held = row.held_row();
  return held != nullptr ? persistence::db::decimal_column(*held, c.name)
                         : persistence::db::decimal_column(row.row(), c.name);
}

}  // namespace stepped

}  // namespace ferrovane::application::reporting::cells
