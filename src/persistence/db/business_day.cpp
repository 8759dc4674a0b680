#include "persistence/db/business_day.hpp"

#include <glib.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "domain/shared/business_date.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::db {

namespace {

using domain::shared::BusinessDate;

constexpr std::int64_t kDay = 86400;

// A zone name as the tz database writes them: letters first, then letters,
// digits and "/_+-", no empty or dotted part. Anything else (a path, an
// offset such as "+05:00", a POSIX rule) is no name of ours.
bool plain_zone_name(std::string_view name) {
  if (name.empty() || name.size() > 50) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name.front()) || name.back() == '/') return false;
  char previous = '/';
  for (const char c : name) {
    const bool ok =
        letter(c) || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '+' || c == '-';
    if (!ok || (c == '/' && previous == '/')) return false;
    previous = c;
  }
  // The device's own zone is no tenant's.
  return name != "localtime" && name.rfind("posix/", 0) != 0 && name.rfind("right/", 0) != 0;
}

std::filesystem::path zoneinfo_folder() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : "/usr/share/zoneinfo";
}

// The zones read so far, by the name asked for (an unknown name holds UTC's
// rules); kept for the life of the program.
struct Zones {
  std::mutex lock;
  std::map<std::string, std::pair<std::string, GTimeZone*>, std::less<>> by_name;
};

Zones& zones() {
  static Zones* all = new Zones();
  return *all;
}

// The resolved name and rules of `name`.
const std::pair<std::string, GTimeZone*>& zone_of(std::string_view name) {
  Zones& all = zones();
  std::lock_guard guard(all.lock);
  if (const auto found = all.by_name.find(name); found != all.by_name.end()) return found->second;
  GTimeZone* rules = nullptr;
  std::string resolved = "UTC";
  if (plain_zone_name(name)) {
    std::error_code error;
    const auto file = zoneinfo_folder() / std::string(name);
    if (std::filesystem::is_regular_file(file, error)) {
      const std::string text(name);
      rules = g_time_zone_new_identifier(text.c_str());
      if (rules != nullptr) resolved = text;
    }
  }
  if (rules == nullptr) rules = g_time_zone_new_utc();
  return all.by_name.emplace(std::string(name), std::pair{resolved, rules}).first->second;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The day number (days since 1970-01-01) of moment `seconds` under `rules`.
std::int64_t day_number(std::int64_t seconds, GTimeZone* rules) {
  const int interval = g_time_zone_find_interval(rules, G_TIME_TYPE_UNIVERSAL, seconds);
  const std::int64_t offset = interval < 0 ? 0 : g_time_zone_get_offset(rules, interval);
  return floor_div(seconds + offset, kDay);
}

std::string day_text(std::int64_t number) {
  return BusinessDate(std::chrono::sys_days(std::chrono::days(number))).to_text();
}

// The first second whose day under `rules` is day `number` or later. Zones'
// offsets stay within a day of UTC, so the answer lies within two days of
// the UTC midnight; the day of a moment never falls as the moment grows.
std::int64_t first_second(std::int64_t number, GTimeZone* rules) {
  std::int64_t low = number * kDay - 2 * kDay;
  std::int64_t high = number * kDay + 2 * kDay;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (day_number(middle, rules) >= number)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

std::optional<std::int64_t> parsed_day(std::string_view text) {
  const auto day = BusinessDate::parse(text);
  if (!day) return std::nullopt;
  return day.value().days().time_since_epoch().count();
}

// The rules of argument `i` of a call, kept with the statement while the
// argument stays the same.
GTimeZone* call_zone(sqlite3_context* context, sqlite3_value** argv, int i) {
  if (auto* kept = static_cast<GTimeZone*>(sqlite3_get_auxdata(context, i))) return kept;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
  GTimeZone* rules = zone_of(text == nullptr ? std::string_view() : std::string_view(text)).second;
  sqlite3_set_auxdata(context, i, rules, nullptr);
  return rules;
}

void sql_business_day(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const std::int64_t seconds = sqlite3_value_int64(argv[0]);
  const std::string text = day_text(day_number(seconds, call_zone(context, argv, 1)));
  // The engine's own copy, freed by it.
  auto* copy = static_cast<char*>(sqlite3_malloc(static_cast<int>(text.size())));
  if (copy == nullptr) return sqlite3_result_error_nomem(context);
  std::memcpy(copy, text.data(), text.size());
  sqlite3_result_text(context, copy, static_cast<int>(text.size()), &sqlite3_free);
}

void sql_business_day_start(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (text == nullptr) return sqlite3_result_null(context);
  const auto number = parsed_day(text);
  if (!number) return sqlite3_result_null(context);
  sqlite3_result_int64(context, first_second(*number, call_zone(context, argv, 1)));
}

}  // namespace

std::string business_zone(std::optional<std::string_view> zone) {
  return zone_of(zone.value_or(std::string_view())).first;
}

std::string business_day_of(std::int64_t seconds, std::string_view zone) {
  return day_text(day_number(seconds, zone_of(zone).second));
}

std::optional<std::int64_t> business_day_start(std::string_view day, std::string_view zone) {
  const auto number = parsed_day(day);
  if (!number) return std::nullopt;
  return first_second(*number, zone_of(zone).second);
}

UtcTime business_day_start_utc(const BusinessDate& day, std::string_view zone) {
  using namespace std::chrono;
  const UtcTime midnight = day_start_utc(day.days());
  if (midnight == UtcTime::min() || midnight == UtcTime::max()) return midnight;
  const std::int64_t first =
      first_second(day.days().time_since_epoch().count(), zone_of(zone).second);
  // Within two days of a midnight the clock holds; the clock's own ends still bound it.
  constexpr std::int64_t kLowest = ceil<seconds>(UtcTime::min()).time_since_epoch().count();
  constexpr std::int64_t kHighest = floor<seconds>(UtcTime::max()).time_since_epoch().count();
  if (first < kLowest) return UtcTime::min();
  if (first > kHighest) return UtcTime::max();
  return UtcTime(seconds(first));
}

bool install_business_day_functions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  return sqlite3_create_function_v2(db, "business_day", 2, flags, nullptr, &sql_business_day,
                                    nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_create_function_v2(db, "business_day_start", 2, flags, nullptr,
                                    &sql_business_day_start, nullptr, nullptr,
                                    nullptr) == SQLITE_OK;
}

std::string tenant_business_zone(Executor& db, const domain::shared::Uuid& tenant) {
  std::optional<std::string> zone;
  if (const auto row = db.fetch_optional("SELECT timezone FROM tenants WHERE id = $1",
                                         {uuid_value(db.backend(), tenant)}))
    zone = row->optional_text("timezone");
  return business_zone(zone);
}

BusinessDate tenant_business_day(Executor& db, const domain::shared::Uuid& tenant,
                                 const domain::shared::Timestamp& moment) {
  const auto day =
      BusinessDate::parse(business_day_of(moment.unix_seconds(), tenant_business_zone(db, tenant)));
  // business_day_of writes a day of the calendar; a moment beyond what it
  // can write falls back on the UTC day.
  return day ? day.value() : moment.date();
}

}  // namespace ferrovane::persistence::db
