/*
 * Turns the raw cells of a fetched row into typed values. A read looks its column up by name
 * through the ColumnSet, required() or present() then settles missing and null cells, and a
 * decoder checks how the cell is stored before converting it. PostgreSQL cells carry a type oid
 * while SQLite cells have pg_type 0, and several decoders accept different storage for each. A
 * refused read throws an Error that names the column.
 */
#include "persistence/db/row.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "persistence/db/error.hpp"
#include "persistence/db/text_cell.hpp"

namespace ferrovane::persistence::db {
namespace {

std::string stored_form(const Cell& c) {
  switch (c.storage) {
    case Storage::Null:
      return "NULL";
    case Storage::Integer:
      return c.pg_type != 0 ? fmt::format("type oid {}", c.pg_type) : "INTEGER";
    case Storage::Real:
      return c.pg_type != 0 ? fmt::format("type oid {}", c.pg_type) : "REAL";
    case Storage::Text:
      return c.pg_type != 0 ? fmt::format("type oid {}", c.pg_type) : "TEXT";
    case Storage::Blob:
      return c.pg_type != 0 ? fmt::format("type oid {}", c.pg_type) : "BLOB";
  }
  return "?";
}

// Reports a cell whose type or storage the read refuses, while undecodable() reports content that
// would not convert. Both are noreturn, so a decoder can end on the call without returning a
// value.
[[noreturn]] void mismatch(const Cell& c, std::string_view column, std::string_view read) {
  throw Error::query(
      fmt::format("mismatched types; column \"{}\" holds {}, which a {} read does not accept",
                  column, stored_form(c), read));
}

[[noreturn]] void undecodable(std::string_view column, std::string_view read,
                              std::string_view why) {
  throw Error::query(
      fmt::format("error occurred while decoding column \"{}\" as {}: {}", column, read, why));
}

bool is_pg(const Cell& c) {
  return c.pg_type != 0;
}

std::string decode_text(const Cell& c, std::string_view column) {
  if (is_text_cell(c)) return c.text;
  mismatch(c, column, "text");
}

std::int64_t decode_i64(const Cell& c, std::string_view column) {
  if (c.storage == Storage::Integer) return c.integer;
  mismatch(c, column, "i64");
}

double decode_real(const Cell& c, std::string_view column) {
  if (c.storage == Storage::Real) return c.real;
  mismatch(c, column, "f64");
}

bool decode_bool(const Cell& c, std::string_view column) {
  if (is_pg(c)) {
    // A PostgreSQL boolean is read from its text, where "t" is true and any other text is false.
    // For SQLite every non-zero integer is true, so 2 counts like 1.
    if (c.pg_type == pg_oid::kBool && c.storage == Storage::Text) return c.text == "t";
  } else if (c.storage == Storage::Integer) {
    return c.integer != 0;
  }
  mismatch(c, column, "bool");
}

// PostgreSQL uuids are parsed from text, SQLite ones copied from a blob of exactly 16 bytes. The
// size check also bounds the copy into the fixed array, so a 15-byte blob ends in mismatch(), as
// does a uuid kept as SQLite text.
Uuid decode_uuid(const Cell& c, std::string_view column) {
  if (is_pg(c)) {
    if (c.pg_type == pg_oid::kUuid && c.storage == Storage::Text) {
      auto u = Uuid::parse(c.text);
      if (u) return *u;
      undecodable(column, "uuid", u.error());
    }
  } else if (c.storage == Storage::Blob && c.text.size() == 16) {
    Uuid::Bytes b{};
    std::copy(c.text.begin(), c.text.end(), b.begin());
    return Uuid(b);
  }
  mismatch(c, column, "uuid");
}

Date decode_date(const Cell& c, std::string_view column) {
  if (c.storage == Storage::Text && (!is_pg(c) || c.pg_type == pg_oid::kDate)) {
    if (auto d = parse_date_text(c.text)) return *d;
    // Bad text is a decoding failure only under PostgreSQL's date type. A SQLite text cell can
    // hold anything, so "abc" falls through and is reported as TEXT that a date read does not
    // accept. Timestamps follow the same split.
    if (is_pg(c)) undecodable(column, "date", "unexpected date text");
  }
  mismatch(c, column, "date");
}

DateTime decode_timestamp(const Cell& c, std::string_view column) {
  if (c.storage == Storage::Text &&
      (!is_pg(c) || c.pg_type == pg_oid::kTimestamptz || c.pg_type == pg_oid::kTimestamp)) {
    if (auto t = parse_timestamp_text(c.text)) return *t;
    if (is_pg(c)) undecodable(column, "timestamp", "unexpected timestamp text");
  }
  mismatch(c, column, "timestamp");
}

std::string decode_json(const Cell& c, std::string_view column) {
  if (c.storage == Storage::Text &&
      (!is_pg(c) || c.pg_type == pg_oid::kJson || c.pg_type == pg_oid::kJsonb))
    return c.text;
  mismatch(c, column, "json");
}

std::vector<std::uint8_t> decode_bytes(const Cell& c, std::string_view column) {
  if (c.storage == Storage::Blob) return {c.text.begin(), c.text.end()};
  mismatch(c, column, "bytes");
}

// Returns the numeric's text without going through Decimal, so a value Decimal cannot parse can
// still be read. SQLite cells are always refused.
std::string decode_decimal_text(const Cell& c, std::string_view column) {
  if (is_pg(c) && c.pg_type == pg_oid::kNumeric && c.storage == Storage::Text) return c.text;
  mismatch(c, column, "decimal");
}

Decimal decode_decimal(const Cell& c, std::string_view column) {
  if (is_pg(c)) {
    if (c.pg_type == pg_oid::kNumeric && c.storage == Storage::Text) {
      auto parsed = Decimal::parse_text(c.text);
      if (parsed) return *parsed;
      undecodable(column, "decimal", parsed.error());
    }
  } else if (c.storage == Storage::Real) {
    // SQLite decimals come from REAL cells only: an INTEGER cell holding 5 is refused. A
    // PostgreSQL float never gets here, because its oid sends it into the branch above and on to
    // mismatch().
    auto converted = Decimal::from_double(c.real);
    if (converted) return *converted;
    undecodable(column, "decimal", converted.error());
  }
  mismatch(c, column, "decimal");
}

}  // namespace

namespace {

// The length and the first four and last three bytes of a column name.
// Names told apart by them are never compared as texts; the columns of a
// read, such as created_at, created_by, updated_at and deleted_at, are.
std::uint64_t column_key(std::string_view name) noexcept {
  // The capped length fills the top byte, the first four bytes bits 24 to 55 and the last three
  // bits 0 to 23. In short names the two ranges overlap: "id" gives 0x0200006469006964. The casts
  // to unsigned char keep bytes above 127 from being negative.
  std::uint64_t key = std::min<std::uint64_t>(name.size(), 255) << 56;
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < 4 && i < n; ++i)
    key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (24 + 8 * i);
  for (std::size_t i = 0; i < 3 && i < n; ++i)
    key |= std::uint64_t{static_cast<unsigned char>(name[n - 1 - i])} << (8 * i);
  return key;
}

}  // namespace

// The body reads names_, since the parameter has already been moved from. keys_[i] must stay the
// key of names_[i], because find() walks both by one index.
ColumnSet::ColumnSet(std::vector<std::string> names) : names_(std::move(names)) {
  keys_.reserve(names_.size());
  for (const auto& name : names_) keys_.push_back(column_key(name));
}

std::optional<std::size_t> ColumnSet::find(std::string_view name) const noexcept {
  const std::uint64_t key = column_key(name);
  // Equal keys do not prove equal names, hence the text comparison after them. When a read returns
  // a column name twice, the first one wins.
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key && names_[i] == name) return i;
  return std::nullopt;
}

std::optional<std::size_t> Row::find(std::string_view column) const {
  return names_->find(column);
}

bool Row::is_null(std::string_view column) const {
  const auto i = find(column);
  if (!i) throw Error::query(fmt::format("no column found for name: {}", column));
  return cells_[*i].storage == Storage::Null;
}

const Cell& Row::required(std::string_view column) const {
  const auto i = find(column);
  if (!i) throw Error::query(fmt::format("no column found for name: {}", column));
  const Cell& c = cells_[*i];
  if (c.storage == Storage::Null)
    throw Error::type(fmt::format("A null value was encountered while decoding {}", column));
  return c;
}

// A missing column and a null cell both give nullptr here, so an optional read of a misspelled
// name yields nullopt, whereas required() and is_null() throw.
const Cell* Row::present(std::string_view column) const {
  const auto i = find(column);
  if (!i || cells_[*i].storage == Storage::Null) return nullptr;
  return &cells_[*i];
}

// Defines a required read and its optional_ twin on one decoder. The optional form is lenient only
// about absence: a present cell of the wrong type still throws.
#define FV_ROW_READ(Type, name, decoder)                                    \
  Type Row::name(std::string_view column) const {                           \
    return decoder(required(column), column);                               \
  }                                                                         \
  std::optional<Type> Row::optional_##name(std::string_view column) const { \
    const Cell* c = present(column);                                        \
    if (c == nullptr) return std::nullopt;                                  \
    return decoder(*c, column);                                             \
  }

FV_ROW_READ(std::string, text, decode_text)
FV_ROW_READ(std::int64_t, i64, decode_i64)
FV_ROW_READ(double, real, decode_real)
FV_ROW_READ(bool, boolean, decode_bool)
FV_ROW_READ(Uuid, uuid, decode_uuid)
FV_ROW_READ(Date, date, decode_date)
FV_ROW_READ(DateTime, timestamp, decode_timestamp)
FV_ROW_READ(std::string, json, decode_json)
FV_ROW_READ(Decimal, decimal, decode_decimal)
#undef FV_ROW_READ

std::vector<std::uint8_t> Row::bytes(std::string_view column) const {
  return decode_bytes(required(column), column);
}

std::string Row::decimal_text(std::string_view column) const {
  return decode_decimal_text(required(column), column);
}

}  // namespace ferrovane::persistence::db
