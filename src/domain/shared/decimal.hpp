// The fixed-point decimal used for every amount, quantity, price, rate and
// percentage: a sign, an unsigned 96-bit coefficient and a scale 0..28.
//
// Arithmetic is exact while the coefficient fits; when it does not, fraction
// digits are dropped with one rounding to nearest, ties to even. Results that
// cannot be represented at all (integer part beyond 96 bits) and division by
// zero throw DecimalError: the business rules guard against them, so reaching
// one is an internal error of the command, never a wrong number.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "domain/shared/result.hpp"

namespace ferrovane::domain::shared {

__extension__ typedef unsigned __int128 uint128_t;

class DecimalError : public std::runtime_error {
 public:
  enum class Kind { Overflow, DivisionByZero };
  DecimalError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Why a JSON value could not be read as a decimal. The JSON reader turns the
// kind into its own invalid-value / invalid-type error text.
struct JsonDecimalFailure {
  enum class Kind { InvalidValue, InvalidType };
  Kind kind;
  std::string message;
};

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;
  // 2^96 - 1: the largest coefficient.
  static constexpr uint128_t kMaxCoefficient = (uint128_t{1} << 96) - 1;

  constexpr Decimal() noexcept = default;
  // Every built-in integer converts exactly at scale 0.
  template <std::integral I>
  requires(!std::same_as<I, bool>) constexpr Decimal(
      I value) noexcept  // NOLINT(google-explicit-constructor)
      : coefficient_(magnitude(value)), negative_(value < 0) {}
  static Decimal from_u64(std::uint64_t value) noexcept { return Decimal(value); }

  // coefficient / 10^scale, negated when `negative`. Throws DecimalError
  // (Overflow) when the coefficient exceeds 96 bits or the scale exceeds 28.
  static Decimal from_parts(uint128_t coefficient, std::uint32_t scale, bool negative) {
    if (coefficient > kMaxCoefficient || scale > kMaxScale) [[unlikely]]
      throw_overflow();
    Decimal d;
    d.coefficient_ = coefficient;
    d.scale_ = scale;
    d.negative_ = negative && coefficient != 0;
    return d;
  }

  [[nodiscard]] uint128_t coefficient() const noexcept { return coefficient_; }
  [[nodiscard]] std::uint32_t scale() const noexcept { return scale_; }
  [[nodiscard]] bool is_zero() const noexcept { return coefficient_ == 0; }
  [[nodiscard]] bool is_negative() const noexcept { return negative_ && coefficient_ != 0; }
  [[nodiscard]] bool is_positive() const noexcept { return !negative_ && coefficient_ != 0; }
  // The sign as written: true for every negative value and also for a zero
  // read from a text with a minus sign ("-0", "-0.00"). Arithmetic results
  // never carry a negative zero.
  [[nodiscard]] bool is_sign_negative() const noexcept { return negative_; }

  // Checked forms: nullopt-like failure instead of an exception.
  static Result<Decimal> checked_add(const Decimal& a, const Decimal& b);
  static Result<Decimal> checked_sub(const Decimal& a, const Decimal& b);
  static Result<Decimal> checked_mul(const Decimal& a, const Decimal& b);
  static Result<Decimal> checked_div(const Decimal& a, const Decimal& b);

  // Throwing forms (DecimalError).
  static Decimal add(const Decimal& a, const Decimal& b);
  static Decimal sub(const Decimal& a, const Decimal& b);
  static Decimal mul(const Decimal& a, const Decimal& b);
  static Decimal div(const Decimal& a, const Decimal& b);

  // Rounding to `places` fraction digits; a value whose scale is already at
  // most `places` is returned unchanged (no zeros are added).
  static Decimal round_half_even(const Decimal& value, std::uint32_t places);
  static Decimal round_half_away_from_zero(const Decimal& value, std::uint32_t places);
  // Exactly `places` fraction digits: zeros added, or excess digits rounded
  // half to even. This is the form stored amounts are written in.
  static Decimal rescale(const Decimal& value, std::uint32_t places);

  [[nodiscard]] Decimal negated() const noexcept;
  [[nodiscard]] Decimal abs() const noexcept;
  // The same value without trailing fraction zeros.
  [[nodiscard]] Decimal normalized() const noexcept;

  // Plain notation (optional "+"/"-", digits with at most one "."; ".5" and
  // "5." are accepted) or, when that fails and the text has an "e"/"E",
  // scientific notation (plain mantissa, letter, signed integer exponent).
  // Nothing else is accepted: no blanks, separators, hexadecimal, NaN or
  // infinity. A text with more digits than the type holds (beyond 28 fraction
  // digits, or beyond 96 bits) is rounded half to even like an arithmetic
  // result; one whose integer part does not fit in 96 bits fails. Never a
  // partial number. An empty text fails with "Invalid decimal: empty".
  static Result<Decimal> parse_text(std::string_view text);
  // Room enough for any value's text: a sign, 29 digits, a leading "0" and
  // the point.
  static constexpr std::size_t kMaxTextSize = 32;
  // Writes all scale digits: 4 at scale 2 is "4.00"; a zero never carries a
  // sign. write_text writes at `out` (room for kMaxTextSize characters) and
  // returns the end of the text.
  char* write_text(char* out) const noexcept;
  [[nodiscard]] static std::string to_text(const Decimal& value);
  [[nodiscard]] std::string to_string() const { return to_text(*this); }

  // The shortest plain decimal text that reads back to the same double, read
  // with parse_text. NaN and infinities fail.
  static Result<Decimal> from_double(double value);
  // Reads a decimal from a JSON value: a string via parse_text, an integer
  // exactly, any other number through its shortest double text.
  static Result<Decimal, JsonDecimalFailure> from_json(const nlohmann::json& value);

  // Numeric comparison: independent of scale and of the sign of zero.
  friend std::weak_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
    return compare(a, b);
  }
  friend bool operator==(const Decimal& a, const Decimal& b) noexcept { return compare(a, b) == 0; }
  static std::weak_ordering compare(const Decimal& a, const Decimal& b) noexcept;
  // Same value and same scale (the written form is identical).
  [[nodiscard]] bool identical(const Decimal& other) const noexcept {
    return to_text(*this) == to_text(other);
  }

  friend Decimal operator+(const Decimal& a, const Decimal& b) { return add(a, b); }
  friend Decimal operator-(const Decimal& a, const Decimal& b) { return sub(a, b); }
  friend Decimal operator*(const Decimal& a, const Decimal& b) { return mul(a, b); }
  friend Decimal operator/(const Decimal& a, const Decimal& b) { return div(a, b); }
  Decimal operator-() const noexcept { return negated(); }
  Decimal& operator+=(const Decimal& b) { return *this = add(*this, b); }
  Decimal& operator-=(const Decimal& b) { return *this = sub(*this, b); }
  Decimal& operator*=(const Decimal& b) { return *this = mul(*this, b); }
  Decimal& operator/=(const Decimal& b) { return *this = div(*this, b); }

 private:
  template <std::integral I>
  static constexpr uint128_t magnitude(I value) noexcept {
    if constexpr (std::is_signed_v<I>) {
      return value < 0 ? uint128_t(-(value + 1)) + 1 : uint128_t(value);
    } else {
      return uint128_t(value);
    }
  }

  [[noreturn]] static void throw_overflow();

  uint128_t coefficient_ = 0;
  std::uint32_t scale_ = 0;
  bool negative_ = false;
};

namespace literals {
// Literal helper ("12.50"_dec): parses or throws std::invalid_argument.
Decimal operator""_dec(const char* text, std::size_t size);
}  // namespace literals

}  // namespace ferrovane::domain::shared
