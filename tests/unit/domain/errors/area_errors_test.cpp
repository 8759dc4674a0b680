/*
 * Pins down what the area errors show to callers: display text, codes, nesting and the conversions
 * from one area's error to another's. A compile-time check covers the variant tables first, then
 * the tests build errors from a variant and its payload and compare the resulting text.
 * Conversions go through each target's static from(), which picks a variant of the target and
 * decides how much of the source's text is carried over. The expected strings are exact, including
 * capitals, which differ between areas.
 */
#include "domain/errors/area_errors.hpp"

#include <gtest/gtest.h>

namespace ferrovane::domain::errors {
namespace {

using shared::Uuid;

// Each area error's own check looks at one value past its table; here every one-byte value
// is looked at, so an enumerator given a number of its own past the table's rows fails too.
template <class... Areas>
consteval bool every_value_covered() {
  // The fold stops at the first area that fails. Being consteval, it can run only at compile time.
  return (table_covers_every_value<typename Areas::Variant>(Areas::kVariants) && ...);
}
// A failure here stops the build, so no test has to run. The list is kept by hand: an area left
// out of it is not checked by this assertion.
static_assert(every_value_covered<AccessError, DomainError, ReturnRuleError, DeliveryTransition,
                                  FoundationError, InventoryError, GovernanceError, HrError,
                                  FinanceError, TradingError, CatalogError, LogisticsError,
                                  ReturnsError, CustomerProgramsError>());

// Payloads may be numbers, text or ids. The price rule takes two values that its text does not
// show, and braces inside a payload are printed as they are, not filled again.
TEST(AreaErrors, DisplaysFillThePayload) {
  const Uuid id = Uuid::parse("0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b").value();
  const std::pair<std::string, std::string> cases[] = {
      {InventoryError(InventoryError::Variant::LocationHasInventory, 3).message(),
       "Location has inventory: 3 products must be transferred before deleting"},
      {InventoryError(InventoryError::Variant::InsufficientStock, "5.0000", "2.5000").message(),
       "Insufficient stock: required 5.0000, available 2.5000"},
      {CatalogError(CatalogError::Variant::DuplicateProductPriceRule, "a", "b").message(),
       "Duplicate product price rule"},
      {TradingError(TradingError::Variant::CustomerInUse, id).message(),
       "Customer is referenced by an open sales order or quotation and cannot be deleted: "
       "0191a2b3-c4d5-7e6f-8a9b-0c1d2e3f4a5b"},
      {FoundationError(FoundationError::Variant::Unauthorized).message(), "Unauthorized"},
      {AccessError(AccessError::Variant::PermissionDenied, "display_position:delete").message(),
       "permission denied: requires display_position:delete"},
      {HrError(HrError::Variant::Conflict, "stale").message(), "conflict (optimistic lock): stale"},
      {ReturnsError(ReturnsError::Variant::Conflict, "stale").message(),
       "Conflict (Optimistic Lock): stale"},
      {LogisticsError(LogisticsError::Variant::DriverRequired).message(),
       "A driver must be assigned before this delivery can proceed"},
      {InventoryError(InventoryError::Variant::Validation, "text with {} inside").message(),
       "Validation error: text with {} inside"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A wrapper puts its own prefix before the nested error's text. For finance and governance the
// phrase therefore appears twice, once from each level.
TEST(AreaErrors, NestedRuleErrorsShowInsideTheirWrapper) {
  const DomainError paid_to_approved(DomainError::Variant::InvalidStatusTransition, "paid",
                                     "approved");
  const FinanceError finance(FinanceError::Variant::InvalidStatusTransition, paid_to_approved);
  EXPECT_EQ(finance.message(),
            "invalid status transition: invalid status transition from paid to approved");
  // Must be an ASSERT: the next line dereferences the pointer, so the test has to end here if it
  // is null.
  ASSERT_NE(finance.nested(), nullptr);
  // The nested error still reports the area it came from, not that of its wrapper.
  EXPECT_EQ(finance.nested()->area(), "DomainError");
  EXPECT_EQ(GovernanceError::from(paid_to_approved).message(),
            "invalid status transition: invalid status transition from paid to approved");

  // Here the nested error is built from enum values, and they display as lower-case words.
  const LogisticsError delivery(
      LogisticsError::Variant::InvalidStatusTransition,
      DeliveryTransition(logistics::DeliveryStatus::Delivered, logistics::DeliveryStatus::Planned));
  EXPECT_EQ(delivery.message(),
            "Invalid status transition: Invalid status transition from delivered to planned");
  // Besides its text, the wrapped error has a code that does not depend on which statuses were
  // involved.
  EXPECT_EQ(delivery.code(), "INVALID_STATUS_TRANSITION");

  // In contrast to the delivery case, the prefix shows once, followed directly by the two
  // statuses.
  const ReturnsError returns(
      ReturnsError::Variant::InvalidStatusTransition,
      ReturnRuleError(ReturnRuleError::Variant::InvalidStatusTransition, "draft", "closed"));
  EXPECT_EQ(returns.message(), "Invalid status transition: from draft to closed");

  // from() chooses the wrapper by the rule's variant: a Validation rule gets the "validation
  // error" prefix, where a status transition got its own.
  EXPECT_EQ(
      FinanceError::from(DomainError(DomainError::Variant::Validation, "amount must be positive"))
          .message(),
      "validation error: validation failed: amount must be positive");
}

// A conflict's code depends on its text. Only the whole phrase "version mismatch", in any mix of
// case tried here, gives VERSION_CONFLICT; one trailing space is enough to fall back to CONFLICT.
TEST(AreaErrors, ConflictCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Version Mismatch", "VERSION_CONFLICT"}, {"version mismatch", "VERSION_CONFLICT"},
      {"VERSION MISMATCH", "VERSION_CONFLICT"}, {"version mismatch ", "CONFLICT"},
      {"version conflict", "CONFLICT"},         {"", "CONFLICT"},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(ReturnsError(ReturnsError::Variant::Conflict, text).code(), code) << text;
    EXPECT_EQ(LogisticsError(LogisticsError::Variant::Conflict, text).code(), code) << text;
  }
  // Repository failures and refusals have codes too, named differently from their variants.
  EXPECT_EQ(ReturnsError(ReturnsError::Variant::Repository, "x").code(), "INTERNAL_ERROR");
  EXPECT_EQ(LogisticsError(LogisticsError::Variant::Unauthorized, "x").code(), "FORBIDDEN");
  // The trading area gives an empty code for a conflict, so callers cannot count on every area
  // having one.
  EXPECT_EQ(TradingError(TradingError::Variant::Conflict, "x").code(), "");
}

// Walks the tables themselves instead of building errors, so a variant added later is covered
// without touching this test.
TEST(AreaErrors, NoVariantHasTheCodeNotFound) {
  for (const auto& v : LogisticsError::kVariants) EXPECT_NE(v.code, "NOT_FOUND") << v.name;
  for (const auto& v : ReturnsError::kVariants) EXPECT_NE(v.code, "NOT_FOUND") << v.name;
}

// A denied permission passes on only the permission's name, without the "permission denied"
// wording. Failures with no counterpart in the target area are wrapped with their full message,
// which is why "db down" keeps its "repository error" prefix inside "Internal error".
TEST(AreaErrors, ConversionsBetweenAreas) {
  const AccessError denied(AccessError::Variant::PermissionDenied, "expense:create");
  const AccessError db_down(AccessError::Variant::Repository, "db down");
  // Some targets lose or change detail. Catalog drops the permission altogether, and inventory
  // shows the permission passed as its second argument, which a repository failure ignores. A
  // catalog NotFound reaches trading as a validation error holding just "product", while a missing
  // employee reaches finance as a repository error. An HR conflict stays a conflict, with its
  // prefix written once.
  const std::pair<std::string, std::string> cases[] = {
      {FinanceError::from(denied).message(), "unauthorized: expense:create"},
      {TradingError::from(denied).message(), "Unauthorized: expense:create"},
      {CatalogError::from(denied).message(), "Unauthorized"},
      {InventoryError::from(denied, "display_position:delete").message(),
       "Unauthorized: display_position:delete"},
      {InventoryError::from(db_down, "display_position:delete").message(),
       "Internal error: repository error: db down"},
      {HrError::from(db_down).message(), "internal error: repository error: db down"},
      {ReturnsError::from(denied).message(), "Unauthorized: expense:create"},
      {LogisticsError::from(db_down).message(), "Internal error: repository error: db down"},
      {TradingError::from(FoundationError(FoundationError::Variant::Unauthorized)).message(),
       "Unauthorized: Foundation unauthorized"},
      {TradingError::from(FoundationError(FoundationError::Variant::Repository, "locked"))
           .message(),
       "Repository error: locked"},
      {LogisticsError::from(FoundationError(FoundationError::Variant::Conflict, "x")).message(),
       "Internal error: Conflict: x"},
      {ReturnsError::from(FoundationError(FoundationError::Variant::NotFound, "role")).message(),
       "Internal error: Not found: role"},
      {ReturnsError::from(FoundationError(FoundationError::Variant::Unauthorized)).message(),
       "Internal error: Unauthorized"},
      {TradingError::from(CatalogError(CatalogError::Variant::NotFound, "product")).message(),
       "Validation error: product"},
      {TradingError::from(CatalogError(CatalogError::Variant::Unauthorized)).message(),
       "Internal error: Unauthorized"},
      {TradingError::from(InventoryError(InventoryError::Variant::LocationNotFound)).message(),
       "Internal error: Location not found"},
      {FinanceError::from(HrError(HrError::Variant::EmployeeNotFound)).message(),
       "repository error: employee not found"},
      {FinanceError::from(HrError(HrError::Variant::EmployeeHasHistory)).message(),
       "validation error: employee has active advances or attendance history and cannot be "
       "deleted"},
      {FinanceError::from(HrError(HrError::Variant::Conflict, "stale")).message(),
       "conflict (optimistic lock): stale"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // The variant is checked as well as the text, since code that branches on the converted error
  // sees Validation, not a not-found.
  EXPECT_EQ(TradingError::from(CatalogError(CatalogError::Variant::NotFound, "p")).variant(),
            TradingError::Variant::Validation);
  // A missing grade band takes the same path as a missing employee above.
  EXPECT_EQ(FinanceError::from(HrError(HrError::Variant::EvaluationGradeBandNotFound)).variant(),
            FinanceError::Variant::Repository);
}

// Catching by the common base must keep the concrete error's details: area and variant are
// available as names, and what() returns the display text.
TEST(AreaErrors, AreExceptionsCarryingAreaAndVariant) {
  try {
    throw TradingError(TradingError::Variant::SalesOrderNotFound);
  } catch (const ApplicationError& e) {
    EXPECT_EQ(e.area(), "TradingError");
    EXPECT_EQ(e.variant_name(), "SalesOrderNotFound");
    EXPECT_STREQ(e.what(), "Sales order not found");
  }
}

}  // namespace
}  // namespace ferrovane::domain::errors
