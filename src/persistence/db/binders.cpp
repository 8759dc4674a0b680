/*
 * Turns identifiers, dates and instants into bindable values. The two text binders parse their
 * input only for back ends other than SQLite and hand on unparsed text as it is, so a malformed
 * value shows up when the statement runs, not here.
 */
#include "persistence/db/binders.hpp"

#include "persistence/db/business_day.hpp"

namespace ferrovane::persistence::db {

Value uuid_value(BackendKind, const Uuid& id) {
  // Each driver writes the kind its own way (SQLite: the 36-character text).
  return Value::uuid(id);
}

Value optional_uuid_value(BackendKind backend, const std::optional<Uuid>& id) {
  if (!id) return Value::null(ValueKind::uuid);
  return uuid_value(backend, *id);
}

Value date_text_value(BackendKind backend, std::string text) {
  if (backend != BackendKind::Sqlite) {
    if (auto d = parse_date_text(text)) return Value::date(*d);
  }
  return Value::text(std::move(text));
}

Value datetime_text_value(BackendKind backend, std::string text) {
  if (backend != BackendKind::Sqlite) {
    if (auto dt = parse_rfc3339(text)) return Value::timestamp(*dt);
    // This comes second, so a text with a time keeps it and only a bare date is widened:
    // "2024-05-01" becomes 2024-05-01 00:00 with a zero offset.
    if (auto d = parse_date_text(text))
      return Value::timestamp(DateTime{day_start_utc(std::chrono::sys_days{*d}), {}});
  }
  return Value::text(std::move(text));
}

Value timestamp_value(BackendKind, UtcTime instant) {
  // SQLite's driver writes it as RFC 3339 text in UTC.
  return Value::timestamp(instant);
}

Value day_start_value(BackendKind backend, const domain::shared::BusinessDate& day,
                      std::string_view zone) {
  return timestamp_value(backend, business_day_start_utc(day, zone));
}

std::string day_bound_text(const domain::shared::BusinessDate& day) {
  return Value::date(day).sqlite_text();
}

}  // namespace ferrovane::persistence::db
