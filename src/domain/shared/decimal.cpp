#include "domain/shared/decimal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace ferrovane::domain::shared {
namespace {

constexpr const char* kOverflowMessage = "Decimal overflow";
constexpr const char* kDivisionByZeroMessage = "Decimal division by zero";

// (hi * 2^64 + lo) / d with hi < d, so that the quotient fits in 64 bits;
// the remainder goes to `rem`. One hardware division where there is one
// (a 128-bit `/` and `%` are two calls into the compiler's library, each
// working out the general case again).
inline std::uint64_t div_narrow(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                std::uint64_t& rem) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  std::uint64_t q = 0;
  __asm__("divq %[d]" : "=a"(q), "=d"(rem) : [d] "r"(d), "a"(lo), "d"(hi) : "cc");
  return q;
#else
  const uint128_t n = (uint128_t{hi} << 64) | lo;
  rem = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
#endif
}

// n / d for any 128-bit n and a divisor below 2^64, with the remainder.
inline uint128_t div_wide(uint128_t n, std::uint64_t d, std::uint64_t& rem) {
  const auto hi = static_cast<std::uint64_t>(n >> 64);
  const auto lo = static_cast<std::uint64_t>(n);
  if (hi < d) return div_narrow(hi, lo, d, rem);
  const std::uint64_t top = hi / d;
  return (uint128_t{top} << 64) | div_narrow(hi % d, lo, d, rem);
}

// Unsigned 256-bit integer, just wide enough for every intermediate value:
// a product of two 96-bit coefficients (192 bits) or a 96-bit coefficient
// aligned by up to 28 decimal places (< 2^190).
struct U256 {
  std::uint64_t limb[4] = {0, 0, 0, 0};  // little-endian

  static U256 from(uint128_t v) {
    U256 r;
    r.limb[0] = static_cast<std::uint64_t>(v);
    r.limb[1] = static_cast<std::uint64_t>(v >> 64);
    return r;
  }
  [[nodiscard]] bool is_zero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
  [[nodiscard]] bool fits96() const { return limb[3] == 0 && limb[2] == 0 && (limb[1] >> 32) == 0; }
  [[nodiscard]] uint128_t low128() const { return (uint128_t{limb[1]} << 64) | limb[0]; }

  // Multiplies by a small factor; returns false when the result overflowed.
  bool mul_small(std::uint32_t m) {
    uint128_t carry = 0;
    for (auto& l : limb) {
      uint128_t cur = uint128_t{l} * m + carry;
      l = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
    }
    return carry == 0;
  }
  bool add_small(std::uint32_t a) {
    uint128_t carry = a;
    for (auto& l : limb) {
      uint128_t cur = uint128_t{l} + carry;
      l = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
      if (carry == 0) break;
    }
    return carry == 0;
  }
  // Divides in place by a small divisor and returns the remainder.
  std::uint32_t divmod_small(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (int i = 3; i >= 0; --i) {
      if (rem == 0 && limb[i] == 0) continue;      // a zero limb stays zero
      limb[i] = div_narrow(rem, limb[i], d, rem);  // rem < d: the digit fits
    }
    return static_cast<std::uint32_t>(rem);
  }
  static U256 add(const U256& a, const U256& b) {
    U256 r;
    uint128_t carry = 0;
    for (int i = 0; i < 4; ++i) {
      uint128_t cur = uint128_t{a.limb[i]} + b.limb[i] + carry;
      r.limb[i] = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
    }
    return r;  // cannot carry out: operands are below 2^191
  }
  // a - b, with a >= b.
  static U256 sub(const U256& a, const U256& b) {
    U256 r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint64_t bi = b.limb[i] + borrow;
      std::uint64_t next_borrow = (bi < borrow) || (a.limb[i] < bi) ? 1 : 0;
      r.limb[i] = a.limb[i] - bi;
      borrow = next_borrow;
    }
    return r;
  }
  static int compare(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
  }
  static U256 mul128(uint128_t a, uint128_t b) {
    const std::uint64_t a0 = static_cast<std::uint64_t>(a),
                        a1 = static_cast<std::uint64_t>(a >> 64);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b),
                        b1 = static_cast<std::uint64_t>(b >> 64);
    U256 r;
    auto acc = [&r](int pos, uint128_t v) {
      for (int i = pos; i < 4 && v != 0; ++i) {
        uint128_t cur = uint128_t{r.limb[i]} + static_cast<std::uint64_t>(v);
        r.limb[i] = static_cast<std::uint64_t>(cur);
        v = (v >> 64) + (cur >> 64);
      }
    };
    acc(0, uint128_t{a0} * b0);
    acc(1, uint128_t{a0} * b1);
    acc(1, uint128_t{a1} * b0);
    acc(2, uint128_t{a1} * b1);
    return r;
  }
};

constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

U256 scaled(uint128_t coefficient, std::uint32_t places) {
  U256 v = U256::from(coefficient);
  for (std::uint32_t i = 0; i < places; ++i) v.mul_small(10);
  return v;
}

// The fewest decimal digits `value` must lose to fit 96 bits: the least m
// with value < 2^96 * 10^m (at most 30 for any value below 2^196).
std::uint32_t digits_over_96_bits(const U256& value) {
  if (value.fits96()) return 0;
  static const std::array<U256, 31> limits = [] {
    std::array<U256, 31> out{};
    out[0] = U256::from(uint128_t{1} << 96);
    for (std::size_t m = 1; m < out.size(); ++m) {
      out[m] = out[m - 1];
      out[m].mul_small(10);
    }
    return out;
  }();
  // At least (bits - 97) * log10(2) digits (77 / 256 is just below it), so
  // the search starts at most a digit or two short of the answer.
  int top = 3;
  while (value.limb[top] == 0) --top;
  const int bits = 64 * top + 64 - __builtin_clzll(value.limb[top]);
  auto m = std::max<std::uint32_t>(1, static_cast<std::uint32_t>((bits - 97) * 77 / 256));
  while (m + 1 < limits.size() && U256::compare(value, limits[m]) >= 0) ++m;
  return m;
}

struct Reduced {
  uint128_t coefficient;
  std::uint32_t scale;
};

// Drops fraction digits until the scale is at most `max_scale` and the
// coefficient fits in 96 bits, rounding once to nearest with ties to even.
// The tie is judged on everything dropped (`sticky` says that non-zero digits
// were already dropped below `value`). Fails when even scale 0 does not fit.
std::optional<Reduced> reduce(U256 value, std::uint32_t scale, std::uint32_t max_scale,
                              bool sticky = false) {
  // The digits that go: those past `max_scale`, or as many as the
  // coefficient needs to fit 96 bits when that is more (found at once, not
  // by dropping one digit after another to see whether it fits yet). No
  // scale leaves room for those: the value does not fit at all.
  const std::uint32_t fit = digits_over_96_bits(value);
  if (fit > scale) return std::nullopt;
  std::uint32_t drop = std::max(scale > max_scale ? scale - max_scale : 0, fit);
  std::uint32_t round_digit = 0;
  bool dropped = sticky;
  // Up to nine at a time: the chunk's top digit is the one next to the kept
  // digits, the rest only count as non-zero, as when they are dropped one by
  // one.
  while (drop > 0) {
    const std::uint32_t m = std::min<std::uint32_t>(drop, 9);
    const auto below = static_cast<std::uint32_t>(kPow10[m - 1]);
    const std::uint32_t d = value.divmod_small(static_cast<std::uint32_t>(kPow10[m]));
    sticky = sticky || round_digit != 0 || d % below != 0;
    round_digit = d / below;
    dropped = true;
    scale -= m;
    drop -= m;
  }
  if (!dropped) return Reduced{value.low128(), scale};
  for (;;) {
    uint128_t q = value.low128();
    const bool up = round_digit > 5 || (round_digit == 5 && (sticky || (q & 1) != 0));
    if (up) ++q;
    if (q <= Decimal::kMaxCoefficient) return Reduced{q, scale};
    // Rounding carried past 96 bits: drop one more digit of the unrounded value.
    if (scale == 0) return std::nullopt;
    const std::uint32_t d = value.divmod_small(10);
    sticky = sticky || round_digit != 0;
    round_digit = d;
    --scale;
  }
}

enum class RoundMode { HalfEven, HalfAwayFromZero };

Decimal round_to(const Decimal& value, std::uint32_t places, RoundMode mode) {
  if (value.scale() <= places) return value;
  // Every dropped digit at once: the one next to the kept digits decides,
  // the ones below only count as non-zero. Past 10^19 the power does not
  // fit 64 bits: the digits go in two divisions, the low 19 first (the
  // digit that decides is then among the others).
  const std::uint32_t k = value.scale() - places;
  uint128_t q = 0;
  std::uint32_t round_digit = 0;
  bool sticky = false;
  std::uint64_t dropped = 0;
  if (k < kPow10.size()) {
    q = div_wide(value.coefficient(), kPow10[k], dropped);
    round_digit = static_cast<std::uint32_t>(dropped / kPow10[k - 1]);
    sticky = dropped % kPow10[k - 1] != 0;
  } else {
    std::uint64_t low = 0;
    const uint128_t upper = div_wide(value.coefficient(), kPow10[19], low);
    q = div_wide(upper, kPow10[k - 19], dropped);
    round_digit = static_cast<std::uint32_t>(dropped / kPow10[k - 20]);
    sticky = dropped % kPow10[k - 20] != 0 || low != 0;
  }
  bool up = round_digit > 5 || (round_digit == 5 && sticky);
  if (round_digit == 5 && !sticky) up = mode == RoundMode::HalfAwayFromZero || (q & 1) != 0;
  if (up) ++q;  // cannot pass 96 bits: at least one digit was dropped
  return Decimal::from_parts(q, places, value.is_negative() && q != 0);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal written as its significant digits and a (possibly out of range)
// scale: value = digits / 10^scale.
Result<Decimal> build(bool negative, std::string_view digits, std::int64_t scale) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  if (digits.empty()) {
    const auto s =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(scale, 0, Decimal::kMaxScale));
    return Decimal::from_parts(0, s, false);
  }
  const auto len = static_cast<std::int64_t>(digits.size());
  const std::int64_t integer_digits = len - scale;
  if (integer_digits > 29) return fail("Invalid decimal: overflow from too many digits");
  if (scale < 0) {
    U256 v;
    for (char c : digits) {
      v.mul_small(10);
      v.add_small(static_cast<std::uint32_t>(c - '0'));
    }
    for (std::int64_t i = 0; i < -scale; ++i) v.mul_small(10);
    if (!v.fits96()) return fail("Invalid decimal: overflow from too many digits");
    return Decimal::from_parts(v.low128(), 0, negative);
  }
  // Keep the digits down to the 29th fraction place; anything below only
  // matters as "non-zero" for the rounding.
  const std::int64_t keep = std::min<std::int64_t>(len, integer_digits + 29);
  if (keep <= 0)
    return Decimal::from_parts(0, Decimal::kMaxScale, false);  // below half the last step
  U256 v;
  for (std::int64_t i = 0; i < keep; ++i) {
    v.mul_small(10);
    v.add_small(static_cast<std::uint32_t>(digits[static_cast<std::size_t>(i)] - '0'));
  }
  bool sticky = false;
  for (auto i = static_cast<std::size_t>(keep); i < digits.size(); ++i)
    sticky = sticky || digits[i] != '0';
  const auto kept_scale = static_cast<std::uint32_t>(scale - (len - keep));
  auto reduced = reduce(v, kept_scale, Decimal::kMaxScale, sticky);
  if (!reduced) return fail("Invalid decimal: overflow from too many digits");
  return Decimal::from_parts(reduced->coefficient, reduced->scale,
                             negative && reduced->coefficient != 0);
}

struct PlainParts {
  bool negative = false;
  std::string digits;  // integer digits followed by fraction digits
  std::int64_t scale = 0;
};

Result<PlainParts> read_plain(std::string_view text) {
  PlainParts parts;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    parts.negative = text[i] == '-';
    ++i;
  }
  bool seen_point = false;
  bool seen_digit = false;
  parts.digits.reserve(text.size());
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      parts.digits.push_back(c);
      seen_digit = true;
      if (seen_point) ++parts.scale;
    } else if (c == '.') {
      if (seen_point) return fail("Invalid decimal: two decimal points");
      seen_point = true;
    } else {
      return fail("Invalid decimal: unknown character");
    }
  }
  if (!seen_digit) return fail("Invalid decimal: no digits");
  return parts;
}

// Short plain texts (at most 28 digits, so below 10^28 < 2^96, and so at most
// scale 28) are read straight into the coefficient.
std::optional<Decimal> parse_plain_short(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The first 19 digits add up in 64 bits (below 10^19), the rest in 128.
  std::uint64_t low = 0;
  uint128_t coefficient = 0;
  std::uint32_t digits = 0;
  std::uint32_t scale = 0;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (++digits > 28) return std::nullopt;
      if (digits <= 19)
        low = low * 10 + static_cast<unsigned>(c - '0');
      else
        coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
      if (seen_point) ++scale;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  if (digits <= 19) return Decimal::from_parts(low, scale, negative);
  return Decimal::from_parts(uint128_t{low} * kPow10[digits - 19] + coefficient, scale, negative);
}

Result<Decimal> parse_plain(std::string_view text) {
  if (auto quick = parse_plain_short(text)) return *quick;
  auto parts = read_plain(text);
  if (!parts) return fail(parts.error());
  return build(parts->negative, parts->digits, parts->scale);
}

Result<Decimal> parse_scientific(std::string_view text) {
  const auto e = text.find_first_of("eE");
  auto mantissa = read_plain(text.substr(0, e));
  if (!mantissa) return fail(mantissa.error());
  std::string_view exp = text.substr(e + 1);
  bool exp_negative = false;
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    exp_negative = exp.front() == '-';
    exp.remove_prefix(1);
  }
  if (exp.empty()) return fail("Invalid decimal: missing exponent");
  // Saturate: any exponent this large already over- or underflows.
  constexpr std::int64_t kCap = 1'000'000'000;
  std::int64_t exponent = 0;
  for (char c : exp) {
    if (!is_digit(c)) return fail("Invalid decimal: invalid exponent");
    exponent = std::min<std::int64_t>(kCap, exponent * 10 + (c - '0'));
  }
  if (exp_negative) exponent = -exponent;
  return build(mantissa->negative, mantissa->digits, mantissa->scale - exponent);
}

}  // namespace

void Decimal::throw_overflow() {
  throw DecimalError(DecimalError::Kind::Overflow, kOverflowMessage);
}

Result<Decimal> Decimal::checked_add(const Decimal& a, const Decimal& b) {
  const std::uint32_t scale = std::max(a.scale_, b.scale_);
  // Fast path: aligned by at most 9 places both operands stay below 2^126, so
  // the exact sum or difference fits in 128 bits.
  if (scale - std::min(a.scale_, b.scale_) <= 9) {
    const uint128_t x = a.coefficient_ * kPow10[scale - a.scale_];
    const uint128_t y = b.coefficient_ * kPow10[scale - b.scale_];
    uint128_t magnitude = 0;
    bool negative = false;
    if (a.negative_ == b.negative_) {
      magnitude = x + y;
      negative = a.negative_;
    } else if (x >= y) {
      magnitude = x - y;
      negative = a.negative_;
    } else {
      magnitude = y - x;
      negative = b.negative_;
    }
    if (magnitude <= kMaxCoefficient) return from_parts(magnitude, scale, negative);
  }
  const U256 x = scaled(a.coefficient_, scale - a.scale_);
  const U256 y = scaled(b.coefficient_, scale - b.scale_);
  U256 magnitude;
  bool negative = false;
  if (a.negative_ == b.negative_) {
    magnitude = U256::add(x, y);
    negative = a.negative_;
  } else if (U256::compare(x, y) >= 0) {
    magnitude = U256::sub(x, y);
    negative = a.negative_;
  } else {
    magnitude = U256::sub(y, x);
    negative = b.negative_;
  }
  auto reduced = reduce(magnitude, scale, kMaxScale);
  if (!reduced) return fail(kOverflowMessage);
  return from_parts(reduced->coefficient, reduced->scale, negative);
}

Result<Decimal> Decimal::checked_sub(const Decimal& a, const Decimal& b) {
  return checked_add(a, b.negated());
}

namespace {

// a * b into `out`; false when the product does not fit. The throwing and
// the checked forms share it, so that the throwing one builds no Result.
bool multiply(const Decimal& a, const Decimal& b, Decimal& out) {
  if (a.is_zero() || b.is_zero()) {
    out = Decimal{};
    return true;
  }
  const bool negative = a.is_sign_negative() != b.is_sign_negative();
  const std::uint32_t scale = a.scale() + b.scale();
  // Fast path: 64-bit coefficients give an exact 128-bit product.
  if ((a.coefficient() >> 64) == 0 && (b.coefficient() >> 64) == 0 && scale <= Decimal::kMaxScale) {
    const uint128_t product = a.coefficient() * b.coefficient();
    if (product <= Decimal::kMaxCoefficient) {
      out = Decimal::from_parts(product, scale, negative);
      return true;
    }
  }
  auto reduced = reduce(U256::mul128(a.coefficient(), b.coefficient()), scale, Decimal::kMaxScale);
  if (!reduced) return false;
  out = Decimal::from_parts(reduced->coefficient, reduced->scale, negative);
  return true;
}

}  // namespace

Result<Decimal> Decimal::checked_mul(const Decimal& a, const Decimal& b) {
  Decimal out;
  if (!multiply(a, b, out)) return fail(kOverflowMessage);
  return out;
}

namespace {

int count_leading_zeros(uint128_t v) {
  const auto hi = static_cast<std::uint64_t>(v >> 64);
  if (hi != 0) return __builtin_clzll(hi);
  const auto lo = static_cast<std::uint64_t>(v);
  return lo == 0 ? 128 : 64 + __builtin_clzll(lo);
}

// The largest q for which q * 10^k + 10^k - 1 is still a coefficient: any
// k more digits of a quotient q fit.
constexpr std::array<uint128_t, 10> kSurelyFits = [] {
  std::array<uint128_t, 10> out{};
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = (Decimal::kMaxCoefficient - (kPow10[k] - 1)) / kPow10[k];
  return out;
}();

// The coefficient and scale of dividend / divisor (each a coefficient with
// its scale), expanded to 28 digits and rounded half to even; false when the
// integer part does not fit 96 bits. `divide(n, r)` gives n / divisor and
// sets r to n % divisor, for any n below 2^96 or below divisor * 10^9 (every
// division the expansion makes).
template <class Divide>
bool quotient(uint128_t dividend, std::uint32_t dividend_scale, uint128_t divisor,
              std::uint32_t divisor_scale, Divide&& divide, uint128_t& q_out,
              std::uint32_t& scale_out) {
  const int start_scale = static_cast<int>(dividend_scale) - static_cast<int>(divisor_scale);
  // Integer part first (at scale max(start, 0)); it must fit in 96 bits.
  uint128_t r = 0;
  uint128_t q = divide(dividend, r);
  for (int i = start_scale; i < 0; ++i) {
    q = q * 10 + divide(r * 10, r);
    if (q > Decimal::kMaxCoefficient) return false;
  }
  const auto base_scale = static_cast<std::uint32_t>(std::max(start_scale, 0));
  std::uint32_t scale = base_scale;
  // Expand while inexact, below scale 28 and while another digit fits: in
  // blocks of as many digits as surely fit, up to nine (r < 2^96, so
  // r * 10^9 stays below 2^126), each block one division; then the one
  // digit that may still fit. Near the limit the block's size comes from
  // q's length: a q of `bits` bits leaves room for at most
  // (97 - bits) * log10(2) digits (78 / 256 is above log10(2)).
  while (r != 0 && scale < Decimal::kMaxScale) {
    std::uint32_t k = std::min<std::uint32_t>(9, Decimal::kMaxScale - scale);
    if (q > kSurelyFits[k]) {
      const int bits = 128 - count_leading_zeros(q);
      if (bits < 97)
        k = std::min<std::uint32_t>(k, static_cast<std::uint32_t>((97 - bits) * 78 / 256 + 2));
      while (k > 0 && q > kSurelyFits[k]) --k;
      if (k == 0) break;
    }
    const uint128_t step = kPow10[k];
    q = q * step + divide(r * step, r);
    scale += k;
  }
  while (r != 0 && scale < Decimal::kMaxScale) {
    // q * 10 alone is too large already: no digit fits, whatever it is.
    if (q > Decimal::kMaxCoefficient / 10) break;
    uint128_t next_r = 0;
    const uint128_t candidate = q * 10 + divide(r * 10, next_r);
    if (candidate > Decimal::kMaxCoefficient) break;
    q = candidate;
    r = next_r;
    ++scale;
  }
  if (r != 0) {
    const uint128_t twice = r * 2;
    if (twice > divisor || (twice == divisor && (q & 1) != 0)) ++q;
    if (q > Decimal::kMaxCoefficient) {
      if (scale == 0) return false;
      // q is exactly 2^96, whose last digit is 6: the dropped part is above half.
      q = q / 10 + 1;
      --scale;
    }
  }
  // Zeros that the expansion added are removed again.
  while (scale > base_scale) {
    std::uint64_t digit = 0;
    const uint128_t tenth = div_wide(q, 10, digit);
    if (digit != 0) break;
    q = tenth;
    --scale;
  }
  q_out = q;
  scale_out = scale;
  return true;
}

// a / b into `out` (b not zero); false when the quotient does not fit.
bool divide(const Decimal& a, const Decimal& b, Decimal& out) {
  if (a.is_zero()) {
    out = Decimal{};
    return true;
  }
  const uint128_t divisor = b.coefficient();
  uint128_t q = 0;
  std::uint32_t scale = 0;
  bool fits = false;
  if ((divisor >> 64) == 0) {
    // A divisor below 2^64 (amounts, counts, rates): every remainder is
    // below it too, so each step is one 128-by-64 division.
    const auto d = static_cast<std::uint64_t>(divisor);
    fits = quotient(
        a.coefficient(), a.scale(), divisor, b.scale(),
        [d](uint128_t n, uint128_t& r) {
          std::uint64_t rem = 0;
          const uint128_t whole = div_wide(n, d, rem);
          r = rem;
          return whole;
        },
        q, scale);
  } else {
    fits = quotient(
        a.coefficient(), a.scale(), divisor, b.scale(),
        [divisor](uint128_t n, uint128_t& r) {
          r = n % divisor;
          return n / divisor;
        },
        q, scale);
  }
  if (!fits) return false;
  out = Decimal::from_parts(q, scale, a.is_sign_negative() != b.is_sign_negative());
  return true;
}

}  // namespace

Result<Decimal> Decimal::checked_div(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return fail(kDivisionByZeroMessage);
  Decimal out;
  if (!divide(a, b, out)) return fail(kOverflowMessage);
  return out;
}

namespace {
Decimal or_throw(Result<Decimal>&& r) {
  if (!r) {
    const auto kind = r.error() == kDivisionByZeroMessage ? DecimalError::Kind::DivisionByZero
                                                          : DecimalError::Kind::Overflow;
    throw DecimalError(kind, r.error());
  }
  return std::move(r).value();
}
}  // namespace

namespace {
// a + b, or b's sign flipped when `flip`, for two values of one scale whose
// result fits: checked_add's aligned path without its Result (most sums of
// stored amounts). False when the result would not fit.
bool same_scale_sum(const Decimal& a, const Decimal& b, bool flip, Decimal& out) {
  if (a.scale() != b.scale()) return false;
  const uint128_t x = a.coefficient();
  const uint128_t y = b.coefficient();
  // The signs as written, b's as negated() gives it.
  const bool a_negative = a.is_sign_negative();
  const bool b_negative = flip ? !b.is_sign_negative() && !b.is_zero() : b.is_sign_negative();
  uint128_t magnitude = 0;
  bool negative = false;
  if (a_negative == b_negative) {
    magnitude = x + y;
    negative = a_negative;
  } else if (x >= y) {
    magnitude = x - y;
    negative = a_negative;
  } else {
    magnitude = y - x;
    negative = b_negative;
  }
  if (magnitude > Decimal::kMaxCoefficient) return false;
  out = Decimal::from_parts(magnitude, a.scale(), negative);
  return true;
}
}  // namespace

Decimal Decimal::add(const Decimal& a, const Decimal& b) {
  Decimal sum;
  if (same_scale_sum(a, b, false, sum)) return sum;
  return or_throw(checked_add(a, b));
}
Decimal Decimal::sub(const Decimal& a, const Decimal& b) {
  Decimal difference;
  if (same_scale_sum(a, b, true, difference)) return difference;
  return or_throw(checked_sub(a, b));
}
Decimal Decimal::mul(const Decimal& a, const Decimal& b) {
  Decimal out;
  if (!multiply(a, b, out)) throw DecimalError(DecimalError::Kind::Overflow, kOverflowMessage);
  return out;
}
Decimal Decimal::div(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) throw DecimalError(DecimalError::Kind::DivisionByZero, kDivisionByZeroMessage);
  Decimal out;
  if (!divide(a, b, out)) throw DecimalError(DecimalError::Kind::Overflow, kOverflowMessage);
  return out;
}

Decimal Decimal::round_half_even(const Decimal& value, std::uint32_t places) {
  return round_to(value, places, RoundMode::HalfEven);
}

Decimal Decimal::round_half_away_from_zero(const Decimal& value, std::uint32_t places) {
  return round_to(value, places, RoundMode::HalfAwayFromZero);
}

Decimal Decimal::rescale(const Decimal& value, std::uint32_t places) {
  if (places > kMaxScale) throw std::invalid_argument("Decimal scale above 28");
  if (value.scale_ >= places) return round_to(value, places, RoundMode::HalfEven);
  const std::uint32_t up = places - value.scale_;
  // A coefficient of 64 bits times at most 10^19 fits 128 bits: one product.
  if (value.coefficient_ <= UINT64_MAX && up < kPow10.size()) {
    const uint128_t v = value.coefficient_ * kPow10[up];
    if (v > kMaxCoefficient) throw DecimalError(DecimalError::Kind::Overflow, kOverflowMessage);
    return from_parts(v, places, value.negative_);
  }
  const U256 v = scaled(value.coefficient_, up);
  if (!v.fits96()) throw DecimalError(DecimalError::Kind::Overflow, kOverflowMessage);
  return from_parts(v.low128(), places, value.negative_);
}

Decimal Decimal::negated() const noexcept {
  Decimal d = *this;
  d.negative_ = !negative_ && coefficient_ != 0;
  return d;
}

Decimal Decimal::abs() const noexcept {
  Decimal d = *this;
  d.negative_ = false;
  return d;
}

Decimal Decimal::normalized() const noexcept {
  Decimal d = *this;
  while (d.scale_ > 0 && d.coefficient_ % 10 == 0) {
    d.coefficient_ /= 10;
    --d.scale_;
  }
  if (d.coefficient_ == 0) d.scale_ = 0;
  return d;
}

std::weak_ordering Decimal::compare(const Decimal& a, const Decimal& b) noexcept {
  const int sa = a.is_zero() ? 0 : (a.negative_ ? -1 : 1);
  const int sb = b.is_zero() ? 0 : (b.negative_ ? -1 : 1);
  if (sa != sb) return sa < sb ? std::weak_ordering::less : std::weak_ordering::greater;
  if (sa == 0) return std::weak_ordering::equivalent;
  const std::uint32_t scale = std::max(a.scale_, b.scale_);
  int c = U256::compare(scaled(a.coefficient_, scale - a.scale_),
                        scaled(b.coefficient_, scale - b.scale_));
  if (sa < 0) c = -c;
  if (c == 0) return std::weak_ordering::equivalent;
  return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
}

Result<Decimal> Decimal::parse_text(std::string_view text) {
  if (text.empty()) return fail("Invalid decimal: empty");
  // A zero written with a minus sign keeps its sign bit: it is still zero in
  // every comparison and sum, yet a rule on the sign can refuse it.
  if (auto quick = parse_plain_short(text)) {
    if (quick->is_zero() && text.front() == '-') quick->negative_ = true;
    return *quick;
  }
  auto plain = parse_plain(text);
  auto read = plain || text.find_first_of("eE") == std::string_view::npos ? std::move(plain)
                                                                          : parse_scientific(text);
  if (read && read.value().is_zero() && text.front() == '-') read.value().negative_ = true;
  return read;
}

namespace {
// The digits of `v` written backwards from `end`; returns their start.
char* digits_before(char* end, std::uint64_t v) noexcept {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}
// As above for the whole coefficient: the part past 64 bits is split off
// once into its top digits and 19 low digits, so each digit costs a 64-bit
// division.
char* digits_before(char* end, uint128_t v) noexcept {
  constexpr std::uint64_t kTen19 = 10'000'000'000'000'000'000ULL;
  if (v <= UINT64_MAX) return digits_before(end, static_cast<std::uint64_t>(v));
  auto low = static_cast<std::uint64_t>(v % kTen19);
  for (int i = 0; i < 19; ++i) {
    *--end = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  return digits_before(end, static_cast<std::uint64_t>(v / kTen19));
}
}  // namespace

char* Decimal::write_text(char* out) const noexcept {
  char digits[40];
  char* const end = digits + sizeof digits;
  const char* first = digits_before(end, coefficient_);
  const auto count = static_cast<std::size_t>(end - first);
  if (is_negative()) *out++ = '-';
  if (scale_ == 0) {
    for (const char* p = first; p != end; ++p) *out++ = *p;
    return out;
  }
  if (count <= scale_) {
    // "0." and zeros up to the first digit.
    *out++ = '0';
    *out++ = '.';
    for (std::size_t i = count; i < scale_; ++i) *out++ = '0';
  } else {
    for (std::size_t i = 0; i < count - scale_; ++i) *out++ = *first++;
    *out++ = '.';
  }
  for (const char* p = first; p != end; ++p) *out++ = *p;
  return out;
}

std::string Decimal::to_text(const Decimal& value) {
  char text[kMaxTextSize];
  return std::string(text, value.write_text(text));
}

Result<Decimal> Decimal::from_double(double value) {
  if (!std::isfinite(value)) return fail("Invalid decimal: not a finite number");
  // The common case, a stored amount the engine keeps as a double: the double
  // nearest to a value of at most four places. Below 10^9 that value is the
  // only text of at most four places that reads back to the double (such
  // texts lie 10^-4 apart, the doubles there less than 2^-22), and a text of
  // more places that reads back to it is longer, so the shortest text is that
  // value with its trailing zeros dropped: built here without writing and
  // reading it. The test compares both ways over many doubles.
  if (std::fabs(value) < 1e9 && !(value == 0 && std::signbit(value))) {
    const double scaled = std::nearbyint(value * 1e4);
    const auto units = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(units) / 1e4 == value) {
      auto coefficient = static_cast<std::uint64_t>(units < 0 ? -units : units);
      std::uint32_t scale = 4;
      while (scale > 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        --scale;
      }
      return from_parts(coefficient, scale, units < 0);
    }
  }
  // Plain notation of the shortest round-trip form; the smallest subnormal
  // needs about 330 characters.
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc{}) return fail("Invalid decimal: number not representable");
  return parse_text(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

Result<Decimal, JsonDecimalFailure> Decimal::from_json(const nlohmann::json& value) {
  using K = JsonDecimalFailure::Kind;
  switch (value.type()) {
    case nlohmann::json::value_t::string: {
      auto r = parse_text(value.get_ref<const std::string&>());
      if (!r) return Failure{JsonDecimalFailure{K::InvalidValue, r.error()}};
      return r.value();
    }
    case nlohmann::json::value_t::number_integer:
      return Decimal(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return from_u64(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      auto r = from_double(value.get<double>());
      if (!r) return Failure{JsonDecimalFailure{K::InvalidValue, r.error()}};
      return r.value();
    }
    default:
      return Failure{
          JsonDecimalFailure{K::InvalidType, "invalid type: expected a decimal string or number"}};
  }
}

namespace literals {
Decimal operator""_dec(const char* text, std::size_t size) {
  auto r = Decimal::parse_text(std::string_view(text, size));
  if (!r) throw std::invalid_argument(r.error());
  return r.value();
}
}  // namespace literals

}  // namespace ferrovane::domain::shared
