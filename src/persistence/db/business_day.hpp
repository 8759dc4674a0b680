#pragma once
// A moment's business day: the calendar day it falls on in the tenant's own
// time zone (the tenant record's `timezone`, set when the workspace was
// provisioned), never in the zone of the device's clock and never simply the
// UTC date. So every device, and the server, puts a sale made at 01:30 in
// Karachi on that Karachi day, not on the UTC day before.
//
// The zone's rules, daylight saving included, are those of the system's tz
// database (the zoneinfo folder, or $TZDIR), read through GLib. A zone that
// is missing, empty or not a zone of that database counts as UTC: the
// figures then fall on UTC days, as they did before tenants had a zone of
// their own, and PostgreSQL is given the same "UTC" so both back ends agree.
//
// On SQLite the two functions below are registered on every connection the
// application opens (SqliteConnection::open), so statements, triggers and
// the kept tables' builds all count days by the same rules:
//   business_day(seconds, zone)   the "YYYY-MM-DD" day of a moment given as
//                                 seconds since 1970 UTC (unixepoch(...)),
//                                 NULL for a NULL moment;
//   business_day_start(day, zone) the first second (since 1970 UTC) of that
//                                 day in the zone, NULL for a text that is
//                                 not a day.
// Both are deterministic: the same arguments give the same answer on every
// connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/business_date.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/time_text.hpp"

struct sqlite3;

namespace ferrovane::persistence::db {

class Executor;

// The zone days are counted in for a tenant whose record names `zone`
// (nullopt: no record): the name itself when the system's tz database has it,
// else "UTC". The answer is always a plain zone name ([A-Za-z0-9/_+-]), safe
// to write into a statement as a quoted literal.
std::string business_zone(std::optional<std::string_view> zone);

// The "YYYY-MM-DD" day in zone `zone` (resolved as business_zone does) of the
// moment `seconds` after 1970-01-01T00:00:00Z.
std::string business_day_of(std::int64_t seconds, std::string_view zone);

// The first second of day `day` ("YYYY-MM-DD") in zone `zone`: the earliest
// moment whose business day is that day or later; nullopt for a text that is
// not a day.
std::optional<std::int64_t> business_day_start(std::string_view day, std::string_view zone);
// The same first moment of day `day` as an instant: the days from `first` to
// `last` of a tenant hold the moments from business_day_start_utc(first) up
// to, not including, business_day_start_utc(last + 1 day). A day whose start
// the nanosecond clock cannot hold gives its nearest instant, as
// day_start_utc does, so a range ending on 9999-12-31 still reaches every
// instant stored.
UtcTime business_day_start_utc(const domain::shared::BusinessDate& day, std::string_view zone);

// The zone of tenant `tenant`'s record as business_zone gives it ("UTC"
// without a record). A failed read throws db::Error.
std::string tenant_business_zone(Executor& db, const domain::shared::Uuid& tenant);
// The business day of `moment` for tenant `tenant`: the day money paid then is
// dated on, whatever the zone of the device's clock.
domain::shared::BusinessDate tenant_business_day(Executor& db, const domain::shared::Uuid& tenant,
                                                 const domain::shared::Timestamp& moment);

// Registers business_day and business_day_start on connection `db`; false
// when the engine refused them.
bool install_business_day_functions(sqlite3* db);

}  // namespace ferrovane::persistence::db
