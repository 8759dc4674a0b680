// How the reports turn a fetched column into a report cell, the same on both
// back ends (rules 2 and 3 of persistence/reporting/rules.hpp): texts as
// stored (null for NULL or a value not read as text), amounts and
// quantities through the decimal reader with four places, scaled sums
// (rule 1) as four-place decimals, and instants as RFC 3339 texts in UTC to
// the millisecond (each back end writes its own text for a time stamp).
// Here too the row cap of rule 4 and the helpers the executors share.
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
#include "domain/errors/area_errors.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/text_cell.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::application::reporting::cells {

using domain::shared::Decimal;
using shaping::Cell;

// The row cap of list reports (rule 4): a list stops after this many rows.
using persistence::reporting::kRowCap;

// Whether a list of `rows` rows stopped at the cap (the statement was
// limited to it, so as many rows as the cap say more may have followed).
inline bool at_cap(std::size_t rows) {
  return static_cast<std::int64_t>(rows) >= kRowCap;
}

// Keeps the first kRowCap rows of a list whose figures were taken from all
// of them; says whether any were dropped.
template <class Rows>
bool cut_to_cap(Rows& rows) {
  if (static_cast<std::int64_t>(rows.size()) <= kRowCap) return false;
  rows.resize(static_cast<std::size_t>(kRowCap));
  return true;
}

// A read of a report's statement that failed: CustomerProgramsError
// Repository with the reader's text.
[[noreturn]] inline void read_failure(const std::string& text) {
  throw domain::errors::CustomerProgramsError(
      domain::errors::CustomerProgramsError::Variant::Repository, text);
}

// Zero with four places, where a sum of four-place amounts starts.
inline Decimal four_place_zero() {
  return Decimal::rescale(Decimal(0), 4);
}

// Exactly four fraction digits, further digits rounded half to even.
inline Decimal round_to_four_places(const Decimal& value) {
  return Decimal::rescale(value, 4);
}

// The text of round_to_four_places(value).
inline std::string rounded_four_places(const Decimal& value) {
  return Decimal::to_text(round_to_four_places(value));
}

// Every occurrence of `from` in `text` replaced by `to`, left to right
// (a replacement is not looked at again); nothing for an empty `from`.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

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

// A text already read: null for none.
inline Cell text_or_null(const std::optional<std::string>& text) {
  if (text) return *text;
  return nullptr;
}

// The same read as a text: none for NULL, a missing column or a cell a text
// read refuses.
inline std::optional<std::string> optional_text(const persistence::db::Row& row,
                                                std::string_view column) {
  const persistence::db::Cell* c = cell_of(row, column);
  if (c != nullptr && is_text_cell(*c)) return c->text;
  return std::nullopt;
}

// Whether a column reads as the text `text` (as optional_text(...) == text).
inline bool text_is(const persistence::db::Row& row, std::string_view column,
                    std::string_view text) {
  const persistence::db::Cell* c = cell_of(row, column);
  return c != nullptr && is_text_cell(*c) && c->text == text;
}

inline std::optional<Decimal> decimal_value(const persistence::db::Row& row,
                                            std::string_view column) {
  try {
    return persistence::db::optional_decimal_column(row, column);
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
  if (auto v = decimal_value(row, column)) return rounded_four_places(*v);
  return nullptr;
}

// A stored amount as a decimal; zero for NULL or a non-number (for a sum).
inline Decimal amount_value(const persistence::db::Row& row, std::string_view column) {
  return decimal_value(row, column).value_or(Decimal(0));
}

// The usual text of a scaled sum, a whole number written without leading
// zeros and of at most 18 digits (a minus only before a non-zero value): its
// sign and digits. None for any other text, which unscale reads the long way.
struct WholeScaled {
  bool negative = false;
  std::string_view digits;
};
inline std::optional<WholeScaled> whole_scaled_parts(std::string_view t) {
  const bool negative = !t.empty() && t[0] == '-';
  const std::string_view digits = t.substr(negative ? 1 : 0);
  bool whole = !digits.empty() && digits.size() <= 18 && (digits[0] != '0' || digits.size() == 1) &&
               !(negative && digits == "0");
  for (const char ch : digits) whole = whole && ch >= '0' && ch <= '9';
  if (!whole) return std::nullopt;
  return WholeScaled{negative, digits};
}

// The usual text of a scaled sum as its four-place decimal, as unscale reads it.
inline std::optional<Decimal> whole_scaled(std::string_view t) {
  const auto parts = whole_scaled_parts(t);
  if (!parts) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : parts->digits) value = value * 10 + static_cast<unsigned>(ch - '0');
  return Decimal::from_parts(value, 4, parts->negative);
}

// A scaled sum as its four-place decimal (NULL, empty or a missing column is
// zero); a cell that is not such a sum fails the read (read_failure).
inline Decimal scaled(const persistence::db::Row& row, std::string_view column) {
  if (const persistence::db::Cell* c = cell_of(row, column); c != nullptr && is_text_cell(*c))
    if (auto whole = whole_scaled(c->text)) return *whole;
  try {
    return persistence::reporting::finance::unscale(row.optional_text(column));
  } catch (const domain::errors::CustomerProgramsError&) {
    throw;
  } catch (const std::exception& e) {
    read_failure(e.what());
  }
}

// The four-place text of the usual text of a scaled sum: the digits as
// they stand with the point put in.
inline std::optional<Cell> whole_scaled_text(std::string_view t) {
  const auto parts = whole_scaled_parts(t);
  if (!parts) return std::nullopt;
  const std::string_view digits = parts->digits;
  std::string out;
  out.reserve(digits.size() + 7);
  if (parts->negative) out += '-';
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

// rounded_four_places(scaled(row, column)) as a cell.
inline Cell scaled_amount(const persistence::db::Row& row, std::string_view column) {
  if (const persistence::db::Cell* c = cell_of(row, column); c != nullptr && is_text_cell(*c))
    if (auto cell = whole_scaled_text(c->text)) return std::move(*cell);
  return rounded_four_places(scaled(row, column));
}

// A scaled sum's cell, null when the group had nothing to add (a NULL sum).
inline Cell scaled_amount_or_null(const persistence::db::Row& row, std::string_view column) {
  const persistence::db::Cell* c = cell_of(row, column);
  if (c == nullptr || !is_text_cell(*c)) return nullptr;
  return scaled_amount(row, column);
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

// cells::scaled_amount_or_null over a stepped row.
inline Cell scaled_amount_or_null(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row())
    return cells::scaled_amount_or_null(*held, c.name);
  if (!c.at || !row.sqlite_text(*c.at)) return nullptr;
  return scaled_amount(row, c);
}

// cells::scaled: a scaled sum as its four-place decimal (NULL is zero).
inline Decimal scaled(const persistence::db::RowView& row, const StepColumn& c) {
  if (const persistence::db::Row* held = row.held_row()) return cells::scaled(*held, c.name);
  if (c.at) {
    if (row.storage(*c.at) == persistence::db::Storage::Null)
      return persistence::reporting::finance::unscale(std::nullopt);
    if (const auto t = row.sqlite_text(*c.at)) {
      if (auto whole = whole_scaled(*t)) return *whole;
      return persistence::reporting::finance::unscale(std::string(*t));
    }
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

// ---- a list's rows -----------------------------------------------------------
// The one way a list report turns its statement's rows into cells: each
// column of the list read from a column of the statement in one of the
// forms above.

enum class Read : unsigned char {
  None,          // not read: a cell the executor works out (null until then)
  Text,          // as stored (text)
  Amount,        // a stored amount or quantity, four places (amount)
  Scaled,        // a scaled sum, four places (scaled_amount)
  ScaledOrNull,  // the same, null for a NULL sum (scaled_amount_or_null)
  Instant,       // an instant as its RFC 3339 text in UTC (instant)
};

// A list column's statement column and the form it is read in.
struct ReadColumn {
  std::string_view column;
  Read read = Read::Text;
};

inline Cell read_cell(const persistence::db::Row& row, std::string_view column, Read read) {
  switch (read) {
    case Read::None:
      return nullptr;
    case Read::Amount:
      return amount(row, column);
    case Read::Scaled:
      return scaled_amount(row, column);
    case Read::ScaledOrNull:
      return scaled_amount_or_null(row, column);
    case Read::Instant:
      return instant(row, column);
    case Read::Text:
      break;
  }
  return text(row, column);
}

inline Cell read_cell(const persistence::db::RowView& row, const StepColumn& c, Read read) {
  switch (read) {
    case Read::None:
      return nullptr;
    case Read::Amount:
      return stepped::amount(row, c);
    case Read::Scaled:
      return stepped::scaled_amount(row, c);
    case Read::ScaledOrNull:
      return stepped::scaled_amount_or_null(row, c);
    case Read::Instant:
      return stepped::instant(row, c);
    case Read::Text:
      break;
  }
  return stepped::text(row, c);
}

// A whole row's cells, one per column read.
inline shaping::CellRow cells_of(const persistence::db::Row& row,
                                 const std::vector<ReadColumn>& reads) {
  shaping::CellRow out;
  out.reserve(reads.size());
  for (const auto& r : reads) out.push_back(read_cell(row, r.column, r.read));
  return out;
}

// A stepped row's cells, one per column read (the columns found by name on
// the first row given).
class RowCells {
 public:
  explicit RowCells(std::vector<ReadColumn> reads)
      : reads_(std::move(reads)), names_(names_of(reads_)), columns_(names_) {}
  RowCells(const RowCells&) = delete;
  RowCells& operator=(const RowCells&) = delete;

  shaping::CellRow cells(const persistence::db::RowView& row) {
    columns_.find_on(row);
    shaping::CellRow out;
    out.reserve(reads_.size());
    for (std::size_t k = 0; k < reads_.size(); ++k)
      out.push_back(read_cell(row, columns_[k], reads_[k].read));
    return out;
  }

 private:
  static std::vector<std::string> names_of(const std::vector<ReadColumn>& reads) {
    std::vector<std::string> names;
    names.reserve(reads.size());
    for (const auto& r : reads) names.emplace_back(r.column);
    return names;
  }

  std::vector<ReadColumn> reads_;
  std::vector<std::string> names_;
  StepColumns columns_;
};

// A sink (row_stream.hpp) that appends each stepped row's cells to `out`.
class ListRows {
 public:
  ListRows(std::vector<shaping::CellRow>& out, std::vector<ReadColumn> reads)
      : out_(out), cells_(std::move(reads)) {
    sink_ = [this](const persistence::db::RowView& row) { out_.push_back(cells_.cells(row)); };
  }
  ListRows(const ListRows&) = delete;
  ListRows& operator=(const ListRows&) = delete;

  const persistence::db::RowSink* sink() const { return &sink_; }

 private:
  std::vector<shaping::CellRow>& out_;
  RowCells cells_;
  persistence::db::RowSink sink_;
};

}  // namespace ferrovane::application::reporting::cells
