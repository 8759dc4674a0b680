#pragma once
// Readers for columns whose stored form varies: on SQLite identifiers,
// decimals and dates are TEXT but computed values may come back as INTEGER or
// REAL; on PostgreSQL typed columns come back natively while casts and
// aggregates may give text or double precision. Each reader tries the stored
// forms in a fixed order and keeps the first that works. Failures are
// db::Error (Custom for the readers' own texts, Type / Query from the
// underlying typed reads).
#include <optional>
#include <string>
#include <string_view>

#include "persistence/db/row.hpp"

namespace ferrovane::persistence::db {

// native decimal -> text (plain, then scientific notation) -> i64 -> double
// (with the warning "Decimal decoded from floating-point storage").
Decimal decimal_column(const Row& row, std::string_view column);
std::optional<Decimal> optional_decimal_column(const Row& row, std::string_view column);
// Plain notation first, then scientific when the text holds "e" or "E".
domain::shared::Result<Decimal> parse_decimal_text(std::string_view text);
// True when `text` reads as a decimal whose written text is `text` itself:
// an optional "-" (not on a zero), digits without leading zeros (one "0"
// before the point), and at most one "." followed by digits, 28 digits at
// most. A reply can copy such a stored amount without reading it.
bool is_written_decimal_text(std::string_view text);

// native uuid -> text in any of the four standard forms.
Uuid uuid_column(const Row& row, std::string_view column);
std::optional<Uuid> optional_uuid_column(const Row& row, std::string_view column);
// native date written "%Y-%m-%d" -> the stored text unchanged.
std::string date_column(const Row& row, std::string_view column);

}  // namespace ferrovane::persistence::db
