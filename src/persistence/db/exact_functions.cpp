#include "persistence/db/exact_functions.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "domain/shared/decimal.hpp"

namespace ferrovane::persistence::db {

namespace {

using domain::shared::Decimal;

// The value of argument `v`: nullopt for NULL; false in `ok` for a text that
// is no decimal.
std::optional<Decimal> exact_value(sqlite3_value* v, bool& ok) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return Decimal(sqlite3_value_int64(v));
    case SQLITE_FLOAT: {
      auto d = Decimal::from_double(sqlite3_value_double(v));
      if (!d) break;
      return d.value();
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      const int size = sqlite3_value_bytes(v);
      if (text == nullptr) break;
      auto d = Decimal::parse_text(std::string_view(text, static_cast<std::size_t>(size)));
      if (!d) break;
      return d.value();
    }
  }
  ok = false;
  return std::nullopt;
}

void result_text(sqlite3_context* context, const Decimal& value) {
  const std::string text = Decimal::to_text(value.normalized());
  // The engine's own copy, freed by it.
  auto* copy = static_cast<char*>(sqlite3_malloc(static_cast<int>(text.size())));
  if (copy == nullptr) return sqlite3_result_error_nomem(context);
  std::memcpy(copy, text.data(), text.size());
  sqlite3_result_text(context, copy, static_cast<int>(text.size()), &sqlite3_free);
}

constexpr const char* kNotADecimal = "exact arithmetic: an argument is not a decimal";
constexpr const char* kOverflow = "exact arithmetic: the result does not fit";
constexpr const char* kNotScaled = "exact arithmetic: an argument is not a scaled amount";

__extension__ typedef __int128 int128;

// A whole number as SQLite's integer when it is one, else as its decimal
// text (the few sums of ten-thousandths beyond 9.2e18).
void result_whole(sqlite3_context* context, int128 value) {
  if (value >= INT64_MIN && value <= INT64_MAX)
    return sqlite3_result_int64(context, static_cast<std::int64_t>(value));
  const bool negative = value < 0;
  auto magnitude = static_cast<domain::shared::uint128_t>(negative ? -value : value);
  char digits[48];
  int at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  const int size = static_cast<int>(sizeof digits) - at;
  // The engine's own copy, freed by it.
  auto* copy = static_cast<char*>(sqlite3_malloc(size));
  if (copy == nullptr) return sqlite3_result_error_nomem(context);
  std::memcpy(copy, digits + at, static_cast<std::size_t>(size));
  sqlite3_result_text(context, copy, size, &sqlite3_free);
}

// The value of a scaled amount, as exact_scaled gives it: an integer, or a
// whole number's decimal text (or a whole real below 2^53); false for
// anything else, a larger real among them: its last digits are lost.
bool scaled_value(sqlite3_value* v, int128& out) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    out = sqlite3_value_int64(v);
    return true;
  }
  if (sqlite3_value_type(v) == SQLITE_FLOAT) {
    // A whole real within a double's exact integers is that integer.
    const double d = sqlite3_value_double(v);
    if (!(d >= -9007199254740992.0 && d <= 9007199254740992.0) ||
        d != static_cast<double>(static_cast<std::int64_t>(d)))
      return false;
    out = static_cast<std::int64_t>(d);
    return true;
  }
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  const int size = sqlite3_value_bytes(v);
  if (text == nullptr || size == 0) return false;
  int i = text[0] == '-' ? 1 : 0;
  if (i == size || size - i > 30) return false;
  int128 value = 0;
  for (; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = text[0] == '-' ? -value : value;
  return true;
}

enum class Op { add, sub, mul, div };

template <Op op>
void exact_binary(sqlite3_context* context, int, sqlite3_value** argv) {
  bool ok = true;
  const auto a = exact_value(argv[0], ok);
  const auto b = exact_value(argv[1], ok);
  if (!ok) return sqlite3_result_error(context, kNotADecimal, -1);
  if (!a || !b) return sqlite3_result_null(context);
  domain::shared::Result<Decimal> out = Decimal();
  if constexpr (op == Op::add) out = Decimal::checked_add(*a, *b);
  if constexpr (op == Op::sub) out = Decimal::checked_sub(*a, *b);
  if constexpr (op == Op::mul) out = Decimal::checked_mul(*a, *b);
  if constexpr (op == Op::div) {
    if (b->is_zero()) return sqlite3_result_null(context);
    out = Decimal::checked_div(*a, *b);
  }
  if (!out) return sqlite3_result_error(context, kOverflow, -1);
  result_text(context, out.value());
}

void exact_cmp(sqlite3_context* context, int, sqlite3_value** argv) {
  bool ok = true;
  const auto a = exact_value(argv[0], ok);
  const auto b = exact_value(argv[1], ok);
  if (!ok) return sqlite3_result_error(context, kNotADecimal, -1);
  if (!a || !b) return sqlite3_result_null(context);
  const auto order = Decimal::compare(*a, *b);
  sqlite3_result_int(context, order < 0 ? -1 : order > 0 ? 1 : 0);
}

// A text in the form the program stores amounts in ("-12.5000": a sign,
// digits, at most four fraction digits) scaled straight into `out`, without
// the Decimal it would take to read it otherwise; false for any other text,
// or one with too many digits, which the general way reads.
bool scaled_plain_text(const char* text, int size, std::int64_t& out) {
  int i = 0;
  const bool negative = size > 0 && text[0] == '-';
  if (negative) ++i;
  std::int64_t value = 0;
  int integer_digits = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++integer_digits) {
    if (integer_digits == 14) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (integer_digits == 0) return false;
  int fraction_digits = 0;
  if (i < size && text[i] == '.') {
    for (++i; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++fraction_digits) {
      if (fraction_digits == 4) return false;
      value = value * 10 + (text[i] - '0');
    }
  }
  if (i != size) return false;
  for (; fraction_digits < 4; ++fraction_digits) value *= 10;
  out = negative ? -value : value;
  return true;
}

void exact_scaled(sqlite3_context* context, int, sqlite3_value** argv) {
  // Most arguments are stored amounts: read those directly (a report scales
  // every row it adds up).
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::int64_t scaled = 0;
    if (text != nullptr && scaled_plain_text(text, sqlite3_value_bytes(argv[0]), scaled))
      return sqlite3_result_int64(context, scaled);
  }
  bool ok = true;
  const auto a = exact_value(argv[0], ok);
  if (!ok) return sqlite3_result_error(context, kNotADecimal, -1);
  if (!a) return sqlite3_result_null(context);
  const Decimal at_four = Decimal::rescale(Decimal::round_half_away_from_zero(*a, 4), 4);
  // The coefficient at scale four is the scaled integer itself (96 bits).
  const auto magnitude = static_cast<int128>(at_four.coefficient());
  result_whole(context, at_four.is_negative() ? -magnitude : magnitude);
}

// scaled_add(a, b) and scaled_sub(a, b) of two scaled amounts.
template <bool add>
void scaled_binary(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(context);
  int128 a = 0;
  int128 b = 0;
  if (!scaled_value(argv[0], a) || !scaled_value(argv[1], b))
    return sqlite3_result_error(context, kNotScaled, -1);
  result_whole(context, add ? a + b : a - b);
}

// The running sum of scaled_total: 128 bits hold any sum of amounts of
// nineteen digits many times over.
struct ScaledTotal {
  bool any;
  bool failed;
  int128 total;
};

void scaled_total_step(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* sum = static_cast<ScaledTotal*>(sqlite3_aggregate_context(context, sizeof(ScaledTotal)));
  if (sum == nullptr) return sqlite3_result_error_nomem(context);
  if (sum->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  int128 value = 0;
  if (!scaled_value(argv[0], value)) {
    sum->failed = true;
    return sqlite3_result_error(context, kNotScaled, -1);
  }
  sum->total += value;
  sum->any = true;
}

void scaled_total_final(sqlite3_context* context) {
  auto* sum = static_cast<ScaledTotal*>(sqlite3_aggregate_context(context, 0));
  if (sum == nullptr || !sum->any) return sqlite3_result_null(context);
  if (sum->failed) return;
  result_whole(context, sum->total);
}

// The running sum of exact_sum, in the engine's aggregate context.
struct Sum {
  bool any;
  bool failed;
  Decimal total;
};

void exact_sum_step(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* sum = static_cast<Sum*>(sqlite3_aggregate_context(context, sizeof(Sum)));
  if (sum == nullptr) return sqlite3_result_error_nomem(context);
  if (sum->failed) return;
  bool ok = true;
  const auto value = exact_value(argv[0], ok);
  if (!ok) {
    sum->failed = true;
    return sqlite3_result_error(context, kNotADecimal, -1);
  }
  if (!value) return;
  if (!sum->any) {
    // The engine's context starts zeroed, which is no constructed Decimal.
    new (&sum->total) Decimal(*value);
    sum->any = true;
    return;
  }
  auto next = Decimal::checked_add(sum->total, *value);
  if (!next) {
    sum->failed = true;
    return sqlite3_result_error(context, kOverflow, -1);
  }
  sum->total = next.value();
}

void exact_sum_final(sqlite3_context* context) {
  auto* sum = static_cast<Sum*>(sqlite3_aggregate_context(context, 0));
  if (sum == nullptr || !sum->any) return sqlite3_result_null(context);
  if (sum->failed) return;
  result_text(context, sum->total);
}

}  // namespace

bool install_exact_functions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  const auto scalar = [&](const char* name, int arguments,
                          void (*function)(sqlite3_context*, int, sqlite3_value**)) {
    return sqlite3_create_function_v2(db, name, arguments, flags, nullptr, function, nullptr,
                                      nullptr, nullptr) == SQLITE_OK;
  };
  return scalar("exact_add", 2, &exact_binary<Op::add>) &&
         scalar("exact_sub", 2, &exact_binary<Op::sub>) &&
         scalar("exact_mul", 2, &exact_binary<Op::mul>) &&
         scalar("exact_div", 2, &exact_binary<Op::div>) && scalar("exact_cmp", 2, &exact_cmp) &&
         scalar("exact_scaled", 1, &exact_scaled) &&
         scalar("scaled_add", 2, &scaled_binary<true>) &&
         scalar("scaled_sub", 2, &scaled_binary<false>) &&
         sqlite3_create_function_v2(db, "exact_sum", 1, flags, nullptr, nullptr, &exact_sum_step,
                                    &exact_sum_final, nullptr) == SQLITE_OK &&
         sqlite3_create_function_v2(db, "scaled_total", 1, flags, nullptr, nullptr,
                                    &scaled_total_step, &scaled_total_final, nullptr) == SQLITE_OK;
}

}  // namespace ferrovane::persistence::db
