// Totals of amount texts read back from stored amount columns.
#pragma once

#include <ranges>
#include <string_view>

#include "domain/shared/decimal.hpp"

namespace ferrovane::domain::shared {

struct StoredAmount {
  // Adds the texts, in order, to `total`. The first text that does not read
  // ends the sum with "Invalid stored amount", the first addition that
  // overflows with "Amount total overflow"; later texts are not read and no
  // partial total is returned.
  template <std::ranges::input_range Texts>
  static Result<Decimal> checked_sum(Texts&& texts, Decimal total) {
    for (auto&& text : texts) {
      auto value = Decimal::parse_text(std::string_view(text));
      if (!value) return fail("Invalid stored amount");
      auto sum = Decimal::checked_add(total, value.value());
      if (!sum) return fail("Amount total overflow");
      total = sum.value();
    }
    return total;
  }
};

}  // namespace ferrovane::domain::shared
