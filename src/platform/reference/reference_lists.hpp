#pragma once
// The reference lists the system itself carries: the IANA time-zone names of
// the installed tz database (its compiled source "tzdata.zi", zones and
// links) and the ISO 4217 currency codes of the installed iso-codes data.
// Each file is read once, on first use; without the file the answer is
// "cannot tell" (nullopt) and the caller decides.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ferrovane::platform::reference {

// The zone and link names of a tzdata.zi text ("Z name ..." and
// "L target name" lines).
std::set<std::string> parse_tzdata_names(std::string_view text);

// The "alpha_3" codes of an iso_4217.json text; none when the text is not that
// document.
std::set<std::string> parse_iso4217_codes(std::string_view json_text);

// Where the lists are read from: $TZDIR/tzdata.zi (else the system's
// zoneinfo folder) and the iso-codes JSON folder.
std::filesystem::path tzdata_file();
std::filesystem::path iso4217_file();

// Whether the name is an IANA time zone of this system (exact spelling, as
// the tz database has it: "Asia/Karachi", "UTC"); nullopt when the system
// has no tz database to ask.
std::optional<bool> is_known_time_zone(std::string_view name);

// Whether the code is an ISO 4217 currency code of this system (three
// upper-case letters as listed: "PKR"); nullopt without the data.
std::optional<bool> is_known_currency(std::string_view code);

}  // namespace ferrovane::platform::reference
