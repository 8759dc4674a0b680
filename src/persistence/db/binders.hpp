#pragma once
// Binders for the values whose stored form differs between the back ends:
// SQLite keeps identifiers, dates and time stamps as TEXT, PostgreSQL in
// typed columns. Repositories take the back end from their executor and ask
// these for the value to bind; they never fail.
#include <optional>
#include <string>
#include <string_view>

#include "persistence/db/value.hpp"

namespace ferrovane::persistence::db {

// SQLite: 36-character lower-case text; PostgreSQL (and anything else): uuid.
Value uuid_value(BackendKind backend, const Uuid& id);
// Absent: a NULL typed as uuid on both back ends.
Value optional_uuid_value(BackendKind backend, const std::optional<Uuid>& id);
// SQLite: the text unchanged. PostgreSQL: a date when the text parses as
// "%Y-%m-%d", else the text unchanged (the server then refuses it for a typed column).
Value date_text_value(BackendKind backend, std::string text);
// SQLite: the text unchanged. PostgreSQL: a date-time with the written offset
// when it parses as RFC 3339; else midnight +00:00 of a "%Y-%m-%d" date; else the text.
Value datetime_text_value(BackendKind backend, std::string text);
// SQLite: RFC 3339 text in UTC with "+00:00"; PostgreSQL: timestamptz.
Value timestamp_value(BackendKind backend, UtcTime instant);
// The first moment of business day `day` in zone `zone` (a tenant's, as
// business_day.hpp resolves it; "UTC" for midnight UTC) as timestamp_value
// binds it: the lower bound of that day's stored instants and the exclusive
// upper bound of the day before's. A day the clock cannot hold binds its
// nearest instant (business_day_start_utc).
Value day_start_value(BackendKind backend, const domain::shared::BusinessDate& day,
                      std::string_view zone);
// A day's text where a statement or the code compares it with stored date and
// time stamp texts: the date's SQLite text, so the day after 9999-12-31 (a
// range's exclusive end) sorts after every text of that last day, where
// "+10000-01-01" sorts before them all.
std::string day_bound_text(const domain::shared::BusinessDate& day);

}  // namespace ferrovane::persistence::db
