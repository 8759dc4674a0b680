#include "persistence/utils/cell_text.hpp"

#include <array>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"
#include "records/record.hpp"

namespace ferrovane::persistence::utils::cells {

using namespace std::string_view_literals;
using domain::shared::Decimal;
using domain::shared::Timestamp;

bool canonical_uuid(std::string_view text) {
  static constexpr auto kLowerHex = [] {
    std::array<bool, 256> t{};
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = true;
    for (char c = 'a'; c <= 'f'; ++c) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return false;
  bool hex = true;
  for (std::size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    hex &= kLowerHex[static_cast<unsigned char>(text[i])];
  }
  return hex;
}

std::optional<std::string_view> id_text(const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t || !canonical_uuid(*t)) return std::nullopt;
  return t;
}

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
  if (null_at(row, i)) return std::optional<std::string_view>();
  return std::nullopt;
}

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
  return Decimal::rescale(*value, 4);
}

bool id(std::string& out, std::string_view key, const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  if (!t || !canonical_uuid(*t)) return false;
  out.append(key);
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
  if (!i || null_at(row, *i)) return true;
  return text(w, key, row, *i);
}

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
  auto d = db::parse_decimal_text(*t);
  if (!d) return false;
  w.buffer().append(key);
  records::write_to<Decimal>(w, *d);
  return true;
}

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
    out.append(R"(Z")"sv);
    return true;
  }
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
