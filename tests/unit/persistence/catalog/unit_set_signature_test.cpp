// The canonical text of a set of product unit edges.
#include <gtest/gtest.h>

#include "persistence/catalog/product_uom_repository.hpp"

namespace ferrovane::persistence::catalog {
namespace {

using domain::shared::Decimal;

// Pins the exact text that unit_set_signature gives: a part of unit id, factor and five flag
// digits for each edge, joined by a bar. Two sets can then be compared as plain strings.
const Uuid kA = Uuid::parse("0190b7a2-0000-7000-8000-00000000000a").value();
const Uuid kB = Uuid::parse("0190b7a2-0000-7000-8000-00000000000b").value();

// Stock sets the first flag digit and sales the second. Fields not set here keep their defaults.
ProductUomEdgeRecord edge(const Uuid& unit, const char* factor, bool stock, bool sales,
                          bool purchase = false, bool loose = false, bool reporting = false) {
  ProductUomEdgeRecord e;
  e.unit_id = unit;
  e.to_stock_factor = Decimal::parse_text(factor).value();
  e.is_stock = stock;
  e.is_sales = sales;
  e.is_purchase = purchase;
  e.is_loose = loose;
  e.is_reporting = reporting;
  return e;
}

TEST(UnitSetSignature, FactorIsRoundedHalfEvenToFourPlacesWithoutTrailingZeros) {
  // Ties go to the even digit: 0.12345 becomes 0.1234 and 0.12355 becomes 0.1236. Only zeros after
  // the point are dropped, so 1000 stays whole.
  const std::pair<const char*, const char*> cases[] = {
      {"2.50000", "2.5"},     {"1", "1"},
      {"0.12345", "0.1234"},  {"0.12355", "0.1236"},
      {"12.0000", "12"},      {"0", "0"},
      {"0.00004", "0"},       {"1000", "1000"},
      {"0.00005", "0"},       {"0.00015", "0.0002"},
      {"144.125", "144.125"},
  };
  for (const auto& [factor, written] : cases) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(unit_set_signature({edge(kA, factor, true, false)}),
              kA.to_string() + ":" + written + ":10000");
  }
}

TEST(UnitSetSignature, FlagsOrderAndJoining) {
  EXPECT_EQ(unit_set_signature({}), "");
  EXPECT_EQ(unit_set_signature({edge(kA, "1", true, true)}), kA.to_string() + ":1:11000");
  EXPECT_EQ(unit_set_signature({edge(kA, "1", false, false, true, true, true)}),
            kA.to_string() + ":1:00111");
  // The order in which edges arrive must not matter, or equal sets would get different signatures.
  // The part for kA comes first both times.
  const auto ab = unit_set_signature({edge(kA, "1", true, false), edge(kB, "12", false, true)});
  const auto ba = unit_set_signature({edge(kB, "12", false, true), edge(kA, "1", true, false)});
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab, kA.to_string() + ":1:10000|" + kB.to_string() + ":12:01000");
}

}  // namespace
}  // namespace ferrovane::persistence::catalog
