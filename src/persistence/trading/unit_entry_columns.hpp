// The two columns every document line keeps its entry in its own unit in
// (entered_quantity, entered_price): both NULL for a line without one.
#pragma once

#include <optional>

#include "domain/trading/trading_rules.hpp"
#include "domain/trading/unit_entry.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::trading {

inline db::Value entered_quantity_value(const std::optional<domain::trading::UnitEntry>& e) {
  return e ? db::Value::decimal(domain::trading::stored_amount(e->quantity))
           : db::Value::null(db::ValueKind::decimal);
}

inline db::Value entered_price_value(const std::optional<domain::trading::UnitEntry>& e) {
  return e ? db::Value::decimal(domain::trading::stored_amount(e->price))
           : db::Value::null(db::ValueKind::decimal);
}

inline std::optional<domain::trading::UnitEntry> entered_of(const db::Row& row) {
  return domain::trading::unit_entry_of(db::optional_decimal_column(row, "entered_quantity"),
                                        db::optional_decimal_column(row, "entered_price"));
}

}  // namespace ferrovane::persistence::trading
