// What the governance repositories share: how a value is bound and read back
// and how a new record's code is drawn.
//
// Decimals are stored at four places, rounded half away from zero, as the
// server's DECIMAL(19,4) columns store them; read back they are brought to
// four places again (rounded half to even), which gives back the stored
// value from every form SQLite may keep it in (a whole number, a 64-bit
// float), so both back ends answer the same digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::governance {

domain::shared::Decimal stored_decimal(const domain::shared::Decimal& value);
db::Value decimal_value(const domain::shared::Decimal& value);
domain::shared::Decimal decimal_at(const db::Row& row, std::string_view column);
std::optional<domain::shared::Decimal> optional_decimal_at(const db::Row& row,
                                                           std::string_view column);

db::Value text_or_null(const std::optional<std::string>& value);
db::Value stamp_value(db::BackendKind b, const domain::shared::Timestamp& t);
db::Value optional_stamp_value(db::BackendKind b,
                               const std::optional<domain::shared::Timestamp>& t);
domain::shared::Timestamp stamp_at(const db::Row& row, std::string_view column);
std::optional<domain::shared::Timestamp> optional_stamp_at(const db::Row& row,
                                                           std::string_view column);

// The tenant's next number of `doc_type` that no live row of `table` holds as
// its code: a number a user already gave another row by hand is passed over
// and the next one drawn, in `tx`, at most kCodeTries times; after that the
// last number drawn is returned and the insert meets the unique index.
inline constexpr int kCodeTries = 64;
std::string draw_free_code(db::Executor& tx, std::string_view table,
                           const domain::shared::Uuid& tenant_id, std::string_view doc_type,
                           const domain::shared::Clock& clock);

}  // namespace ferrovane::persistence::governance
