/*
 * Turns SQLite cells into JSON text without building a record. One group of functions hands back a
 * cell's text or amount for the caller to write, and the other appends key and value to the output
 * directly. The writers check the cell before appending the key, so a refused cell adds nothing to
 * the buffer.
 */
#include "persistence/utils/cell_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"
#include "records/record.hpp"

namespace ferrovane::persistence::utils::cells {

using namespace std::string_view_literals;
using domain::shared::Decimal;
using domain::shared::Timestamp;

namespace {

// Multiplying by this repeats a byte value in all eight bytes: times 0x30 it gives
// 0x3030303030303030.
constexpr std::uint64_t kCellOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kCellHighs = 0x8080808080808080ULL;

// The high bit of each byte of `word` (every byte below 0x80) set where the
// byte lies in [lo, hi]: adding 0x80 - lo sets it from lo on, adding
// 0x7f - hi from past hi on, and no byte carries into the next.
std::uint64_t cell_bytes_within(std::uint64_t word, unsigned lo, unsigned hi) {
  const std::uint64_t from_lo = word + kCellOnes * (0x80U - lo);
  const std::uint64_t past_hi = word + kCellOnes * (0x7fU - hi);
  return from_lo & ~past_hi & kCellHighs;
}

// True when each of the eight bytes is 0-9 or a-f.
bool cell_lower_hex(std::uint64_t word) {
  // Must come first: a byte of 0x80 or more could carry into its neighbour and spoil that byte's
  // result.
  if ((word & kCellHighs) != 0) return false;
  // Each byte must fall in one of the two ranges, so all eight high bits have to be set.
  // Upper-case digits are in neither and fail.
  return (cell_bytes_within(word, '0', '9') | cell_bytes_within(word, 'a', 'f')) == kCellHighs;
}

}  // namespace

bool canonical_uuid(std::string_view text) {
  // The length is tested first, which keeps the indexing within the text.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return false;
  // The 32 digits side by side, checked eight at a time.
  char digits[32];
  // The groups start at 0, 9, 14, 19 and 24 in the text and close up to 0, 8, 12, 16 and 20 here,
  // skipping the hyphens.
  std::memcpy(digits, text.data(), 8);
  std::memcpy(digits + 8, text.data() + 9, 4);
  std::memcpy(digits + 12, text.data() + 14, 4);
  std::memcpy(digits + 16, text.data() + 19, 4);
  std::memcpy(digits + 20, text.data() + 24, 12);
  std::uint64_t words[4];
  // Copied rather than cast, which avoids alignment and aliasing trouble. Byte order does not
  // matter, as each byte is judged alone.
  std::memcpy(words, digits, sizeof words);
  return cell_lower_hex(words[0]) && cell_lower_hex(words[1]) && cell_lower_hex(words[2]) &&
         cell_lower_hex(words[3]);
}

std::optional<std::string_view> id_text(const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t || !canonical_uuid(*t)) return std::nullopt;
  return t;
}

// Has no parsing fallback, unlike instant(): a text without a ready stem gives none.
std::optional<std::string_view> instant_stem(const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t) return std::nullopt;
  const std::string_view stem = db::utc_json_stem(*t);
  if (stem.empty()) return std::nullopt;
  return stem;
}

std::optional<std::optional<std::string_view>> optional_text_cell(const db::RowView& row,
                                                                  std::size_t i) {
  if (const auto t = row.sqlite_text(i)) return std::optional<std::string_view>(*t);
  // Builds the empty inner optional explicitly; returning nullopt here would empty the outer one
  // and turn NULL into a refusal.
  if (null_at(row, i)) return std::optional<std::string_view>();
  return std::nullopt;
}

// Tries integer, float and text in turn. NULL, or a value that does not convert, gives none.
std::optional<Decimal> stored_amount(const db::RowView& row, std::size_t i) {
  std::optional<Decimal> value;
  if (const auto n = row.sqlite_integer(i)) {
    value = Decimal(*n);
  } else if (const auto d = row.sqlite_real(i)) {
    if (auto v = Decimal::from_double(*d)) value = *v;
  } else if (const auto t = row.sqlite_text(i)) {
    if (auto v = db::parse_decimal_text(*t)) value = *v;
  }
  if (!value) return std::nullopt;
  // Brings every source to the same scale, so an integer 12 and a text "12.5" both end with four
  // places.
  return Decimal::rescale(*value, 4);
}

bool id(std::string& out, std::string_view key, const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t || !canonical_uuid(*t)) return false;
  out.append(key);
  // Quoted without escaping, since the check above admits only hexadecimal digits and hyphens.
  out.push_back('"');
  out.append(*t);
  out.push_back('"');
  return true;
}

bool text(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t) return false;
  w.buffer().append(key);
  w.string(*t);
  return true;
}

bool optional_text(records::TextWriter& w, std::string_view key, const db::RowView& row,
                   Position i) {
  // True with nothing written: the field is left out, which is not a failure. The position is
  // tested before it is dereferenced.
  if (!i || null_at(row, *i)) return true;
  return text(w, key, row, *i);
}

// Unlike optional_text, keeps the key when the cell is NULL.
bool nullable_text(records::TextWriter& w, std::string_view key, const db::RowView& row,
                   std::size_t i) {
  if (!null_at(row, i)) return text(w, key, row, i);
  w.buffer().append(key);
  w.null();
  return true;
}

bool decimal(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t) return false;
  // The usual stored form is already the record's text of the amount.
  if (db::is_written_decimal_text(*t)) {
    w.buffer().append(key);
    w.plain_string(*t);
    return true;
  }
  // Another spelling of a number is parsed and written anew by the record writer.
  auto d = db::parse_decimal_text(*t);
  if (!d) return false;
  w.buffer().append(key);
  records::write_to<Decimal>(w, *d);
  return true;
}

// Applies the same two tests as decimal(), so a change to what that accepts has to be made here
// too.
bool readable_decimal(const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  return t && (db::is_written_decimal_text(*t) || static_cast<bool>(db::parse_decimal_text(*t)));
}

bool optional_decimal(records::TextWriter& w, std::string_view key, const db::RowView& row,
                      Position i) {
  if (!i || null_at(row, *i)) return true;
  return decimal(w, key, row, *i);
}

bool instant(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t) return false;
  std::string& out = w.buffer();
  // The usual stored form is already the record's text of the instant.
  if (const std::string_view stem = db::utc_json_stem(*t); !stem.empty()) {
    out.append(key);
    out.push_back('"');
    out.append(stem);
    // The stem carries no zone mark, so the Z is added with the closing quote.
    out.append(R"(Z")"sv);
    return true;
  }
  // Reached when the text has no ready stem; the parsed UTC time is then formatted by the record
  // writer.
  const auto parsed = db::parse_timestamp_text(*t);
  if (!parsed) return false;
  out.append(key);
  records::write_to<Timestamp>(w, Timestamp::from_sys_time(parsed->utc));
  return true;
}

bool integer(records::TextWriter& w, std::string_view key, const db::RowView& row, std::size_t i) {
  const auto v = row.sqlite_integer(i);
  if (!v) return false;
  w.buffer().append(key);
  w.integer(*v);
  return true;
}

}  // namespace ferrovane::persistence::utils::cells
