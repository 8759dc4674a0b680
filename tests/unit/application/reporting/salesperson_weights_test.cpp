// How one order line is shared among its salespeople.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/reporting/trading_executors.hpp"

namespace {

namespace rt = ferrovane::application::reporting::trading;
using ferrovane::domain::shared::Decimal;

// Shares one order line by weight, comparing the weights as text in the order of the records. Each
// record is built from optional parts: a null type or value leaves that field unset, which differs
// from a value of zero. Values count only when all records are product_based; otherwise everyone
// weighs the same.
rt::CommissionRecord weight_record(const char* type, const char* value) {
  rt::CommissionRecord r;
  if (type) r.type = type;
  if (value) r.value = Decimal::parse_text(value).value();
  return r;
}

TEST(SalespersonWeights, ProductBasedValuesOrEqualShares) {
  struct Case {
    const char* name;
    std::vector<rt::CommissionRecord> records;
    std::vector<std::string> weights;
  };
  // Records without a value split what the valued ones leave of 100, never below 0: 30 leaves 70,
  // 120 leaves 0, and two unvalued records get 50 each. Weights need not add up to 100, as 70 and
  // 50 show.
  const std::vector<Case> cases{
      {"both valued",
       {weight_record("product_based", "60"), weight_record("product_based", "40")},
       {"60", "40"}},
      {"one without a value takes what is left of 100",
       {weight_record("product_based", "30"), weight_record("product_based", nullptr)},
       {"30", "70"}},
      {"values above 100 weigh as given",
       {weight_record("product_based", "70"), weight_record("product_based", "50")},
       {"70", "50"}},
      {"nothing left: the unvalued weigh 0",
       {weight_record("product_based", "120"), weight_record("product_based", nullptr)},
       {"120", "0"}},
      {"two unvalued share 100",
       {weight_record("product_based", nullptr), weight_record("product_based", nullptr)},
       {"50", "50"}},
      {"another type: equal",
       {weight_record("product_based", "60"), weight_record("percentage", "40")},
       {"1", "1"}},
      {"no type: equal",
       {weight_record("product_based", "60"), weight_record(nullptr, nullptr)},
       {"1", "1"}},
      {"no salespeople", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& w : rt::salesperson_weights(c.records))
      got.push_back(Decimal::to_text(w.normalized()));
    EXPECT_EQ(got, c.weights) << c.name;
  }
}

}  // namespace
