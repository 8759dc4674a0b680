// The money rules of trading documents: every stored amount is made at four
// places where it is worked out, so the stored figures add up exactly.
#include <gtest/gtest.h>

#include "domain/trading/trading_rules.hpp"

namespace ferrovane::domain::trading {
namespace {

// The parse result is dereferenced unchecked, so pass only well-formed decimal literals.
Decimal d_trading(std::string_view text) {
  return *Decimal::parse_text(text);
}
std::string t(const Decimal& v) {
  return Decimal::to_text(v);
}

TEST(TradingAmounts, LineTotalsAndDocumentTotalsAreBuiltFromTheFourPlaceParts) {
  // Four inputs, with rates in percent, then the four amounts expected as text. Comparing text
  // also checks that four decimals are printed.
  struct Case {
    const char* label;
    const char* quantity;
    const char* price;
    const char* tax_rate;
    const char* discount_rate;
    const char* gross;
    const char* discount;
    const char* line_total;
    const char* tax;
  };
  // Halves round up: 3 x 0.33335 is 1.00005, kept as 1.0001. Tax is taken on the rounded line
  // total: 17 % of 0.9999 is 0.169983, kept as 0.1700.
  const Case cases[] = {
      // 1 x 1 at 0.005 %: the discount 0.00005 is stored as 0.0001, so the
      // line total is 0.9999, not the 1.0000 the unrounded figure gives.
      {"half a ten-thousandth discount", "1", "1", "0", "0.005", "1.0000", "0.0001", "0.9999",
       "0.0000"},
      {"gross beyond four places", "3", "0.33335", "0", "0", "1.0001", "0.0000", "1.0001",
       "0.0000"},
      {"tax on the rounded line total", "1", "0.9999", "17", "0", "0.9999", "0.0000", "0.9999",
       "0.1700"},
      {"exact figures stay", "2", "10.5", "10", "10", "21.0000", "2.1000", "18.9000", "1.8900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto f = line_figures(d_trading(c.quantity), d_trading(c.price), d_trading(c.tax_rate),
                                d_trading(c.discount_rate));
    EXPECT_EQ(t(stored_amount(f.gross)), c.gross);
    EXPECT_EQ(t(stored_amount(f.discount)), c.discount);
    EXPECT_EQ(t(stored_amount(f.line_total)), c.line_total);
    EXPECT_EQ(t(stored_amount(f.tax)), c.tax);
    // The difference of two four-place amounts is exact, so this needs no rounding and no
    // tolerance.
    EXPECT_EQ(f.line_total, f.gross - f.discount);
    // Rounding again must change nothing, which shows that line_figures returns amounts already at
    // four places.
    EXPECT_EQ(stored_amount(f.gross), f.gross);
    EXPECT_EQ(stored_amount(f.discount), f.discount);
    EXPECT_EQ(stored_amount(f.tax), f.tax);
  }
}

TEST(TradingAmounts, TheStoredTotalIsTheSumOfTheStoredParts) {
  LineSums sums;
  // This line brings a gross of 1.0000 and a discount of 0.0001; the next brings a gross of
  // 1.0001. The subtotal below, 2.0001, is therefore the sum of the gross amounts, before
  // discount.
  sums.add(line_figures(d_trading("1"), d_trading("1"), d_trading("0"), d_trading("0.005")));
  sums.add(line_figures(d_trading("3"), d_trading("0.33335"), d_trading("17"), d_trading("0")));
  // The first flag marks a taxable charge and the second one billed to the company. The company's
  // charge of 9 is large enough to show at once if it leaked into a total.
  const auto charges =
      charge_totals({{shared::ChargeKind::Loading, d_trading("0.00005"), true, false},
                     {shared::ChargeKind::Other, d_trading("1.23456"), false, false},
                     {shared::ChargeKind::RoundOff, d_trading("0.00004"), false, false},
                     {shared::ChargeKind::Delivery, d_trading("9"), false, true}});
  const auto a = document_amounts(sums, charges, d_trading("0.12345"));
  // Each amount is checked before the totals are compared, so a figure with hidden decimals is
  // named by its own value rather than surfacing as a small difference in the sum.
  for (const Decimal* v : {&a.subtotal, &a.tax_amount, &a.discount_amount, &a.shipping_amount,
                           &a.total_before_round_off, &a.total_amount}) {
    EXPECT_EQ(stored_amount(*v), *v) << t(*v);
  }
  EXPECT_EQ(t(stored_amount(a.subtotal)), "2.0001");
  EXPECT_EQ(t(stored_amount(a.discount_amount)), "0.0001");
  EXPECT_EQ(t(stored_amount(a.shipping_amount)), "0.1235");
  // Customer charges 0.0001 (taxable) + 1.2346; round-off 0.0000; the
  // company-billed charge enters no amount.
  EXPECT_EQ(a.total_amount, a.subtotal - a.discount_amount + a.tax_amount + a.shipping_amount +
                                d_trading("0.0001") + d_trading("1.2346") - d_trading("0.0000"));
}

}  // namespace
}  // namespace ferrovane::domain::trading
