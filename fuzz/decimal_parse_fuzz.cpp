// Feeds arbitrary bytes to Decimal::parse_text. A text that reads must write
// back to a text that reads to the identical value, and the checked
// operations on it must never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/shared/decimal.hpp"

using ferrovane::domain::shared::Decimal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = Decimal::parse_text(text);
  if (!parsed) return 0;
  const Decimal value = parsed.value();
  const std::string written = Decimal::to_text(value);
  auto again = Decimal::parse_text(written);
  if (!again || !again->identical(value)) std::abort();
  (void)Decimal::checked_add(value, value);
  (void)Decimal::checked_mul(value, value);
  (void)Decimal::checked_div(Decimal(1), value);
  (void)Decimal::round_half_even(value, 2);
  return 0;
}
