// A UTC date-time with nanosecond precision.
//
// Kept as whole seconds since 1970-01-01T00:00:00Z plus a nanosecond field;
// the nanosecond field may reach into a second second (1e9..2e9-1) to carry a
// leap second, which is written as second 60.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/shared/business_date.hpp"
#include "domain/shared/result.hpp"

namespace ferrovane::domain::shared {

class Timestamp {
 public:
  constexpr Timestamp() noexcept = default;

  // Throws std::invalid_argument when nanos >= 2e9.
  static Timestamp from_unix(std::int64_t seconds, std::uint32_t nanos = 0);
  static Timestamp from_unix_millis(std::int64_t millis) noexcept;
  template <class Duration>
  static Timestamp from_sys_time(std::chrono::sys_time<Duration> t) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return from_unix_nanos(ns);
  }
  static Timestamp from_unix_nanos(std::int64_t nanos) noexcept;
  // A UTC calendar date and time of day; throws std::invalid_argument for an
  // invalid date or a time outside 00:00:00..23:59:59.
  static Timestamp from_utc(int year, unsigned month, unsigned day, unsigned hour = 0,
                            unsigned minute = 0, unsigned second = 0, std::uint32_t nanos = 0);
  static Timestamp from_date(const BusinessDate& date) noexcept;

  // Reads an RFC 3339 date-time ("T", "t" or a blank between date and time,
  // "Z"/"z" or a numeric offset, up to nine fraction digits are kept).
  static Result<Timestamp> parse_rfc3339(std::string_view text);

  [[nodiscard]] std::int64_t unix_seconds() const noexcept { return seconds_; }
  [[nodiscard]] std::uint32_t subsec_nanos() const noexcept { return nanos_; }
  [[nodiscard]] std::int64_t unix_millis() const noexcept;
  // Saturating conversion for the chrono facilities (a leap second folds in).
  [[nodiscard]] std::chrono::sys_time<std::chrono::nanoseconds> to_sys_time() const noexcept;
  [[nodiscard]] BusinessDate date() const noexcept;

  [[nodiscard]] Timestamp plus(std::chrono::nanoseconds d) const noexcept;

  // "2024-01-02T03:04:05.120+00:00": fraction of 0, 3, 6 or 9 digits.
  [[nodiscard]] std::string to_rfc3339() const;
  // As to_rfc3339 with the offset written "Z".
  [[nodiscard]] std::string to_json_text() const;
  // The audit-log export form: "2024-01-02 03:04:05 UTC" (fraction as above).
  [[nodiscard]] std::string to_utc_text() const;

  // Room enough for any of the texts above.
  static constexpr std::size_t kMaxTextSize = 56;
  // Writes the to_json_text form at `out` (room for kMaxTextSize
  // characters); returns the end of the text.
  char* write_json_text(char* out) const noexcept;
  // The date, `date_time_sep`, the time of day with its fraction, then
  // `offset` (each separator at most six characters), written at `out`.
  char* format_into(char* out, std::string_view date_time_sep,
                    std::string_view offset) const noexcept;

  friend constexpr auto operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  [[nodiscard]] std::string format(std::string_view date_time_sep, std::string_view offset) const;

  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

}  // namespace ferrovane::domain::shared
