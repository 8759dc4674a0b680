// A calendar date without time of day. Text form "%Y-%m-%d"; years outside
// 0..9999 are written with their sign and at least four digits.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "domain/shared/result.hpp"

namespace ferrovane::domain::shared {

class BusinessDate {
 public:
  constexpr BusinessDate() noexcept = default;  // 1970-01-01
  constexpr explicit BusinessDate(std::chrono::year_month_day ymd) noexcept
      : days_(std::chrono::sys_days(ymd)) {}
  constexpr explicit BusinessDate(std::chrono::sys_days days) noexcept : days_(days) {}

  // Fails (no partial value) for an invalid calendar date.
  static Result<BusinessDate> from_ymd(int year, unsigned month, unsigned day);
  // Reads "YYYY-MM-DD" (a signed year of four or more digits is accepted too).
  static Result<BusinessDate> parse(std::string_view text);

  [[nodiscard]] std::chrono::sys_days days() const noexcept { return days_; }
  [[nodiscard]] std::chrono::year_month_day ymd() const noexcept {
    return std::chrono::year_month_day(days_);
  }
  [[nodiscard]] int year() const noexcept { return static_cast<int>(ymd().year()); }
  [[nodiscard]] unsigned month() const noexcept { return static_cast<unsigned>(ymd().month()); }
  [[nodiscard]] unsigned day() const noexcept { return static_cast<unsigned>(ymd().day()); }

  [[nodiscard]] BusinessDate add_days(long long n) const noexcept {
    return BusinessDate(days_ + std::chrono::days(n));
  }
  // Room enough for any date's text: a signed year of up to ten digits and
  // "-MM-DD".
  static constexpr std::size_t kMaxTextSize = 20;
  // Writes the text form at `out` (room for kMaxTextSize characters);
  // returns the end of the text.
  char* write_text(char* out) const noexcept;
  [[nodiscard]] std::string to_text() const;

  friend constexpr auto operator<=>(const BusinessDate&, const BusinessDate&) = default;

 private:
  std::chrono::sys_days days_{};
};

// Writes a year as chrono's "%Y" does: four digits in 0..9999, else sign and
// at least four digits. write_year writes it at `out` (room for 11
// characters) and returns the end.
char* write_year(char* out, int year) noexcept;
std::string format_year(int year);

}  // namespace ferrovane::domain::shared
