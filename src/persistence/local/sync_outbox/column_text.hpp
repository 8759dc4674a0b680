// One column of a synchronised row as two copies of the row are compared:
// a row this device pushed with the server's copy of it, or a save with the
// copy it was made on. The device and the server read a column alike, so
// that what the device takes as already held by the server (a conflict
// whose every pushed column the server holds as pushed) is what the server
// takes as held when it judges the rest of the change's step.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"

namespace ferrovane::persistence::local::sync_outbox {

// The value as a text: a figure by its value ("500" and "500.0000" are one
// amount), a truth value as "0" or "1" (PostgreSQL answers true where this
// device stores 1), a time stamp by its instant (PostgreSQL prints ".25"
// where this device writes ".250", and "+00" or "Z" for "+00:00"), NULL as
// none, anything else as its text or its JSON.
inline std::optional<std::string> column_text(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_string() || v.is_number()) {
    const auto d = db::parse_decimal_text(v.is_string() ? v.get<std::string>() : v.dump());
    if (d) return domain::shared::Decimal::to_text(d.value().normalized());
  }
  if (v.is_string()) {
    if (const auto t = db::parse_timestamp_text(v.get<std::string>()))
      return db::format_rfc3339_utc(t->utc);
    return v.get<std::string>();
  }
  return v.dump();
}

}  // namespace ferrovane::persistence::local::sync_outbox
