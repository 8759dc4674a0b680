// JSON forms of the unit-of-measure records and the readers of the unit
// request and the product's draft unit set-up.
#include <gtest/gtest.h>

#include "records/catalog/draft_uom_profile_input.hpp"
#include "records/catalog/uom_records.hpp"

namespace ferrovane::records::catalog {
namespace {

namespace ds = domain::shared;

// Checks unit-of-measure records in both directions. The first test builds records by position and
// compares their text, mainly to fix which absent or empty members lose their key and which are
// written as null. The other two read the unit request and the draft profile from text, covering
// defaults, the array form and the first error reported. The two ids and their text forms are
// shared by the tests and never change.
const ds::Uuid kA = ds::Uuid::parse("0190b7a2-0000-7000-8000-00000000000a").value();
const ds::Uuid kB = ds::Uuid::parse("0190b7a2-0000-7000-8000-00000000000b").value();
const ds::Timestamp kAt = ds::Timestamp::from_utc(2025, 5, 5, 10, 0, 0);
// The text forms are built from the ids above, so they must stay below them: globals in one file
// are initialized in the order they are defined.
const std::string A = kA.to_string();
const std::string B = kB.to_string();

// The text must be a valid decimal, since the result is unwrapped without a check.
ds::Decimal dec_uom(const char* t) {
  return ds::Decimal::parse_text(t).value();
}

TEST(UomRecords, WrittenKeysAndAbsences) {
  // Members are filled by position, so a member added or moved in the record shifts this list. The
  // two ids alternate, which makes a swap of neighbouring id members show up in the text.
  ProductUomEdgeRecord edge{
      kA,    kB,    kA,   kB, "BOX", "Box", std::nullopt, dec_uom("12.5"), false, true,
      false, false, true, 3,  2,     kAt,   kAt};
  // The absent unit symbol leaves no key at all, and the factor is written as quoted text, not as
  // a JSON number.
  EXPECT_EQ(
      write_text(edge),
      R"({"id":")" + A + R"(","tenantId":")" + B + R"(","productId":")" + A + R"(","unitId":")" +
          B +
          R"(","unitCode":"BOX","unitName":"Box","toStockFactor":"12.5","isStock":false,"isSales":true,)"
          R"("isPurchase":false,"isLoose":false,"isReporting":true,"sortOrder":3,"version":2,)"
          R"("createdAt":"2025-05-05T10:00:00Z","updatedAt":"2025-05-05T10:00:00Z"})");
  // Once set, the symbol appears in its own place between name and factor, not at the end.
  edge.unit_symbol = "bx";
  EXPECT_NE(write_text(edge).find(R"("unitName":"Box","unitSymbol":"bx","toStockFactor")"),
            std::string::npos);

  // Both optional ids are absent but follow different rules: the loose unit's key is dropped,
  // while the price unit's key stays with null.
  ProductUomProfileRecord profile{kA,           kB,           kA, "PC", kA, kA,
                                  std::nullopt, std::nullopt, 0,  kAt,  kAt};
  const auto profile_text = write_text(profile);
  EXPECT_EQ(profile_text.find("defaultLooseUnitId"), std::string::npos);
  EXPECT_NE(profile_text.find(R"("defaultSalesUnitId":")" + A +
                              R"(","defaultPriceUnitId":null,"version":0)"),
            std::string::npos);

  UomCascadeGroupRecord group{kA, kB, kA, "g", {}, 1, 0, kAt, kAt};
  EXPECT_EQ(write_text(group).find("unitIds"), std::string::npos);
  // The ids are given as B, A and must come out in that order, so the writer may not sort them.
  group.unit_ids = {kB, kA};
  EXPECT_NE(write_text(group).find(R"("label":"g","unitIds":[")" + B + R"(",")" + A +
                                   R"("],"sortOrder":1)"),
            std::string::npos);

  // The two empty members leave no keys, so the detail is just the profile's own text wrapped
  // under one key.
  ProductUomDetail detail{profile, {}, {}};
  EXPECT_EQ(write_text(detail), R"({"profile":)" + profile_text + "}");

  // An empty symbol is still a value here and is written as "", unlike the absent symbol of the
  // edge above.
  UomUnitRecord unit{kA, kB, "PC", "Piece", "", "count", "active", 4, dec_uom("1"), 0, kAt, kAt};
  EXPECT_EQ(write_text(unit),
            R"({"id":")" + A + R"(","tenantId":")" + B +
                R"(","code":"PC","name":"Piece","symbol":"","dimensionKind":"count",)"
                R"("status":"active","precisionScale":4,"baseFactor":"1","version":0,)"
                R"("createdAt":"2025-05-05T10:00:00Z","updatedAt":"2025-05-05T10:00:00Z"})");
}

TEST(UomRecords, CreateUnitRequestReader) {
  // The unknown key "x" is ignored, not refused.
  auto ok = read_text<CreateUomUnitRequest>(
      R"({"code":"PC","name":"Piece","symbol":"pc","dimensionKind":"count","status":"active","precisionScale":2,"x":1})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value().precision_scale, 2);
  // The array form takes the values in field order. A negative scale is read as it is, so the
  // reader sets no lower bound of zero.
  EXPECT_EQ(read_text<CreateUomUnitRequest>(R"(["PC","Piece","pc","count","active",-3])")
                .value()
                .precision_scale,
            -3);
  // When several fields are missing, the first in record order is named: with only "name" given,
  // that is `code`. The scale 40000 is a well-formed integer and still refused, and null does not
  // stand for an empty text.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"code":"PC","name":"Piece","symbol":"pc","dimensionKind":"count","status":"active"})",
       "missing field `precisionScale`"},
      {R"({"name":"Piece"})", "missing field `code`"},
      {R"({"code":"PC","name":"Piece","symbol":"pc","dimensionKind":"count","status":"active","precisionScale":40000})",
       "invalid value"},
      {R"({"code":"PC","name":"Piece","symbol":null,"dimensionKind":"count","status":"active","precisionScale":1})",
       "invalid type: null"},
      {R"(["PC","Piece","pc","count","active"])",
       "invalid length 5, expected struct CreateUomUnitRequest with 6 elements"},
  };
  for (const auto& [text, message] : refused) {
    auto r = read_text<CreateUomUnitRequest>(text);
    ASSERT_FALSE(r.ok()) << text;
    // Only a part of the message is looked for, because the reader appends the position to it.
    EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
  }
  // The debug form uses the member names, such as dimension_kind, and not the JSON keys.
  EXPECT_EQ(
      debug_text(CreateUomUnitRequest{"PC", "Piece", "pc", "count", "active", 2}),
      R"(CreateUomUnitRequest { code: "PC", name: "Piece", symbol: "pc", dimension_kind: "count", status: "active", precision_scale: 2 })");
}

TEST(UomRecords, DraftProfileReader) {
  // Three unit ids are the least a draft needs; the price unit, edges and cascade groups may be
  // left out.
  auto r =
      read_text<DraftUomProfileInput>(R"({"stockUnitId":")" + A + R"(","defaultPurchaseUnitId":")" +
                                      B + R"(","defaultSalesUnitId":")" + A + R"("})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.value().default_price_unit_id);
  EXPECT_TRUE(r.value().edges.empty());
  EXPECT_TRUE(r.value().cascade_groups.empty());

  // An explicit null for the price unit must be accepted just as a missing key is.
  auto full = read_text<DraftUomProfileInput>(
      R"({"stockUnitId":")" + A + R"(","defaultPurchaseUnitId":")" + B +
      R"(","defaultSalesUnitId":")" + A + R"(","defaultPriceUnitId":null,"edges":[{"unitId":")" +
      B +
      R"(","toStockFactor":"12","isStock":false,"isSales":true,"isPurchase":false,"isLoose":false,"isReporting":false}],)"
      R"("cascadeGroups":[{"label":"g"},{"label":"h","unitIds":[")" +
      A + R"("]}]})");
  ASSERT_TRUE(full.ok()) << full.error();
  // The size is asserted, not just expected, because the next line indexes the list and must not
  // run on an empty one.
  ASSERT_EQ(full.value().edges.size(), 1u);
  EXPECT_EQ(full.value().edges[0].to_stock_factor, dec_uom("12"));
  ASSERT_EQ(full.value().cascade_groups.size(), 2u);
  // A group without "unitIds" reads as one with an empty list.
  EXPECT_TRUE(full.value().cascade_groups[0].unit_ids.empty());
  EXPECT_EQ(full.value().cascade_groups[1].unit_ids, (std::vector<ds::Uuid>{kA}));

  // The sales unit is missing too, but the error names the purchase unit, which comes first.
  auto missing = read_text<DraftUomProfileInput>(R"({"stockUnitId":")" + A + R"("})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `defaultPurchaseUnitId`"), std::string::npos);
  // An edge's flags have no default: leaving out isStock is an error, not false.
  auto edge_missing =
      read_text<DraftUomEdgeInput>(R"({"unitId":")" + A + R"(","toStockFactor":"1"})");
  ASSERT_FALSE(edge_missing.ok());
  EXPECT_NE(edge_missing.error().find("missing field `isStock`"), std::string::npos);
}

}  // namespace
}  // namespace ferrovane::records::catalog
