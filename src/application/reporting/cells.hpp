// How the list reports turn a fetched column into a report cell, the same on
// both back ends: texts as stored (null for NULL or a value not read as
// text), amounts and quantities through the decimal reader with four places
// (SQLite gives back a stored 0.1000 as 0.1), scaled sums (the amount times
// 10,000 summed as an integer) as four-place decimals, and instants as
// RFC 3339 texts in UTC to the millisecond (each back end writes its own
// text for a time stamp).
#pragma once

#include <exception>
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

// A stored text that already is its value's four-place text (a written
// decimal with four fraction digits), as SQLite and PostgreSQL hand back
// an amount kept with four places.
inline bool is_four_place_text(const persistence::db::Cell& c) {
  const std::string& t = c.text;
  return c.storage == persistence::db::Storage::Text &&
         (c.pg_type == 0 || c.pg_type == persistence::db::pg_oid::kNumeric) && t.size() >= 6 &&
         t[t.size() - 5] == '.' && persistence::db::is_written_decimal_text(t);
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

// four_places(scaled(row, column)) as a cell. The usual text of a scaled
// sum, a whole number written without leading zeros and of at most 18
// digits, is written as it stands with the point put in.
inline Cell scaled_amount(const persistence::db::Row& row, std::string_view column) {
  if (const persistence::db::Cell* c = cell_of(row, column); c != nullptr && is_text_cell(*c)) {
    const std::string& t = c->text;
    const bool negative = !t.empty() && t[0] == '-';
    const std::string_view digits = std::string_view(t).substr(negative ? 1 : 0);
    bool whole = !digits.empty() && digits.size() <= 18 &&
                 (digits[0] != '0' || digits.size() == 1) && !(negative && digits == "0");
    for (const char ch : digits) whole = whole && ch >= '0' && ch <= '9';
    if (whole) {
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
  }
  return four_places(scaled(row, column));
}

inline Cell instant(const persistence::db::Row& row, std::string_view column) {
  // A SQLite text already in the JSON form of its instant to the
  // millisecond (no fraction, or one of three digits) is that text.
  if (const persistence::db::Cell* c = cell_of(row, column);
      c != nullptr && c->storage == persistence::db::Storage::Text && c->pg_type == 0) {
    const std::string_view stem = persistence::db::utc_json_stem(c->text);
    if (stem.size() == 19 || stem.size() == 23) {
      std::string out;
      out.reserve(stem.size() + 1);
      out.append(stem);
      out += 'Z';
      return Cell(std::move(out));
    }
  }
  try {
    if (auto t = row.optional_timestamp(column))
      return domain::shared::Timestamp::from_unix_millis(
                 domain::shared::Timestamp::from_sys_time(t->utc).unix_millis())
          .to_json_text();
  } catch (const std::exception&) {
  }
  return text(row, column);
}

}  // namespace ferrovane::application::reporting::cells
