// The rules of one attendance entry that need no database: the calendar day
// and the clock times in the one form they are stored and compared in, and
// the bounds of the hours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/decimal.hpp"

namespace ferrovane::domain::hr {

// A day is stored as "YYYY-MM-DD" and compared as text (the unique key of a
// day and the period reads), so "2024-3-1" and "2024-03-01" must become one
// text. Accepts a four-digit year 0001..9999, a month and a day of one or two
// digits, ASCII blanks around; nothing else (no time of day, no other
// separators). Gives the stored form, or nothing for a text that is no
// calendar day.
std::optional<std::string> normalise_day(std::string_view text);

// A clock time "H:MM", "HH:MM" or "HH:MM:SS" (hours 0..23, ASCII blanks
// around) in its stored form "HH:MM" or "HH:MM:SS" (at most the eight
// characters the server keeps); nothing for anything else.
std::optional<std::string> normalise_clock_time(std::string_view text);

// Hours (worked or overtime) of one day, at the four places they are stored
// with (rounded half away from zero), or nothing when the rounded value lies
// outside 0..24.
std::optional<shared::Decimal> day_hours(const shared::Decimal& hours);

}  // namespace ferrovane::domain::hr
