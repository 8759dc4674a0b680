// The error enums of the use cases, one per area, and the three small rule
// errors that travel inside them. Each is an exception class (see
// application_error.hpp); `from` converts another area's error into this one,
// consuming nothing but its value, so that a use case always fails with its
// own area's enum.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "domain/errors/application_error.hpp"
#include "domain/logistics/delivery_status.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::errors {

class AccessError;
// TradingError declares a conversion from CatalogError before that class is defined; a reference
// parameter needs no more than this declaration.
class CatalogError;
class FoundationError;
class HrError;
class InventoryError;

// The failure of a permission check or of a repository read not tied to an area.
class AccessError final : public AreaError<AccessError> {
 public:
  // The number of an enumerator is its row in kVariants and its position in the rule tables that
  // convert from this class, so a change of order here must be made in those places too.
  enum class Variant : std::uint8_t {
    // Carries the required permission code, which most areas pass on; InventoryError puts the
    // caller's code in its place and CatalogError drops it.
    PermissionDenied,
    // The `from` functions turn this into the target's Internal, not its Repository, with
    // "repository error: " written before the text.
    Repository,
  };
  static constexpr std::string_view kArea = "AccessError";
  // The base class keeps a span over this array rather than a copy. The array is static, so the
  // span stays valid in every copy of the error.
  static constexpr std::array<VariantSpec, 2> kVariants{{
      {"PermissionDenied", "permission denied: requires {}", 1},
      {"Repository", "repository error: {}", 1},
  }};
  // The check made here compares the number of rows with the number of enumerators, not their
  // names. Two swapped rows would still compile if their placeholders fit, so the order has to be
  // kept by hand.
  FV_AREA_ERROR_CONSTRUCTORS(AccessError)
};

// A failed status or validation rule of the finance and governance rules.
class DomainError final : public AreaError<DomainError> {
 public:
  enum class Variant : std::uint8_t {
    // Takes the old status, then the new one. It travels nested inside GovernanceError and
    // FinanceError, where nested() still gives the two statuses as separate texts.
    InvalidStatusTransition,
    // Converted as plain text, so the resulting error has no nested error.
    Validation,
  };
  static constexpr std::string_view kArea = "DomainError";
  // These displays appear inside other messages: a change from "a" to "b" refused in finance reads
  // "invalid status transition: invalid status transition from a to b".
  static constexpr std::array<VariantSpec, 2> kVariants{{
      {"InvalidStatusTransition", "invalid status transition from {} to {}", 2},
      {"Validation", "validation failed: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(DomainError)
};

// A failed rule of the returns domain.
class ReturnRuleError final : public AreaError<ReturnRuleError> {
 public:
  enum class Variant : std::uint8_t {
    // Two texts, from and to. ReturnsError's variant of the same name has the bare template "{}",
    // so this display, when nested there, is shown without a second prefix.
    InvalidStatusTransition,
    // Carries one text, shown after "Condition error: ".
    Condition,
  };
  static constexpr std::string_view kArea = "ReturnRuleError";
  static constexpr std::array<VariantSpec, 2> kVariants{{
      {"InvalidStatusTransition", "Invalid status transition: from {} to {}", 2},
      {"Condition", "Condition error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(ReturnRuleError)
};

// A refused change of a delivery's status (from, to).
class DeliveryTransition final : public AreaError<DeliveryTransition> {
 public:
  // A single variant, so its number is 0 and the class serves to carry the two statuses.
  enum class Variant : std::uint8_t {
    InvalidStatusTransition,
  };
  static constexpr std::string_view kArea = "DeliveryTransition";
  static constexpr std::array<VariantSpec, 1> kVariants{{
      {"InvalidStatusTransition", "Invalid status transition from {} to {}", 2},
  }};
  // The constructor template declared here needs a Variant first, so a pair of DeliveryStatus
  // values selects the constructor below it. That one turns both into text and delegates, with the
  // old status filling the first "{}" and the new one the second.
  FV_AREA_ERROR_CONSTRUCTORS(DeliveryTransition)
  DeliveryTransition(logistics::DeliveryStatus from, logistics::DeliveryStatus to)
      : DeliveryTransition(Variant::InvalidStatusTransition, logistics::to_text(from),
                           logistics::to_text(to)) {}
};

// Users, roles, tenant settings, sync and the shared services.
class FoundationError final : public AreaError<FoundationError> {
 public:
  // The conversions to TradingError, LogisticsError and ReturnsError each hold seven rules in this
  // order. A new enumerator fails their size check, but a reordering does not.
  enum class Variant : std::uint8_t {
    NotFound,
    Conflict,
    Validation,
    Internal,
    // Has no payload, so a conversion to a variant that takes a text must supply one: TradingError
    // shows "Unauthorized: Foundation unauthorized".
    Unauthorized,
    SystemRoleProtected,
    // Stays a Repository error in TradingError and LogisticsError, but becomes Internal in
    // ReturnsError.
    Repository,
  };
  static constexpr std::string_view kArea = "FoundationError";
  static constexpr std::array<VariantSpec, 7> kVariants{{
      {"NotFound", "Not found: {}", 1},
      {"Conflict", "Conflict: {}", 1},
      {"Validation", "Validation error: {}", 1},
      {"Internal", "Internal error: {}", 1},
      {"Unauthorized", "Unauthorized", 0},
      {"SystemRoleProtected", "System role protected: {}", 1},
      {"Repository", "Repository error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(FoundationError)
};

// Stock, locations, transfers, stock takes, production, adjustments and display positions.
class InventoryError final : public AreaError<InventoryError> {
 public:
  // No rule table is indexed by these numbers: the conversion to TradingError uses the display
  // alone.
  enum class Variant : std::uint8_t {
    LocationNotFound,
    DuplicateLocationCode,
    LocationNotActive,
    // The required quantity comes first, then the available one: 5 and 3 give "Insufficient stock:
    // required 5, available 3". Integer arguments are turned into decimal text by the constructor.
    InsufficientStock,
    InvalidMovementType,
    // Takes the two statuses as separate texts, unlike the finance and governance variants, which
    // take one finished text. A nested rule error supplies one text and would not fit this row.
    InvalidStatusTransition,
    // Takes no text, so details of the changed record cannot be passed with it.
    ConcurrentChange,
    StockTakeNotFound,
    StockTakeItemNotFound,
    StockTransferNotFound,
    ProductionOrderNotFound,
    ManualAdjustmentNotFound,
    DisplayPositionNotFound,
    DisplayPositionExists,
    DisplayPositionOtherLocation,
    // Its message is a shared constant that must hold no "{}", because the row has arity 0; adding
    // a placeholder there fails the build here.
    DisplayPositionInUse,
    DisplaySlotOccupied,
    ProductNotOnDisplay,
    // Its shared constant must hold exactly one "{}" for the single payload text, which the
    // compile-time check enforces.
    LocationHasInventory,
    // Shows the permission code given to `from`, not the one inside the AccessError.
    Unauthorized,
    Repository,
    Validation,
    // Also receives a failed permission lookup: "timeout" reads "Internal error: repository error:
    // timeout".
    Internal,
  };
  static constexpr std::string_view kArea = "InventoryError";
  static constexpr std::array<VariantSpec, 23> kVariants{{
      {"LocationNotFound", "Location not found", 0},
      {"DuplicateLocationCode", "Duplicate location code: {}", 1},
      {"LocationNotActive", "Location is not active", 0},
      {"InsufficientStock", "Insufficient stock: required {}, available {}", 2},
      {"InvalidMovementType", "Invalid movement type for operation", 0},
      {"InvalidStatusTransition", "Invalid status transition: from {} to {}", 2},
      {"ConcurrentChange", "Inventory record changed before this update completed", 0},
      {"StockTakeNotFound", "Stock take not found", 0},
      {"StockTakeItemNotFound", "Stock take item not found", 0},
      {"StockTransferNotFound", "Stock transfer not found", 0},
      {"ProductionOrderNotFound", "Production order not found", 0},
      {"ManualAdjustmentNotFound", "Manual adjustment not found", 0},
      {"DisplayPositionNotFound", "Display position not found", 0},
      {"DisplayPositionExists", "Display position already exists at this location", 0},
      {"DisplayPositionOtherLocation", "Display position belongs to another location", 0},
      // The server refuses a delete another device's display forbids in the same words.
      {"DisplayPositionInUse", shared::lifecycle::kDisplayPositionShowing, 0},
      {"DisplaySlotOccupied", "Display slot is already occupied", 0},
      {"ProductNotOnDisplay", "Product is not on display at this location", 0},
      // The server refuses a delete another device's stock forbids in the same words.
      {"LocationHasInventory", shared::lifecycle::kLocationHoldsStock, 1},
      {"Unauthorized", "Unauthorized: {}", 1},
      {"Repository", "Repository error: {}", 1},
      {"Validation", "Validation error: {}", 1},
      {"Internal", "Internal error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(InventoryError)
  // A failed permission check shows the caller's own permission code.
  static InventoryError from(const AccessError& error, std::string_view permission_code);
};

// Investors, investments, plans, pools, ledger, share classes, equity holders and transactions.
class GovernanceError final : public AreaError<GovernanceError> {
 public:
  // Rule tables that convert into this class name its enumerators, so their order matters to
  // kVariants but not to those tables.
  enum class Variant : std::uint8_t {
    InvestorNotFound,
    // The payload text is shown after the colon of the fixed sentence.
    InvestorInUse,
    InvestmentNotFound,
    InvestmentPlanNotFound,
    InvestmentPoolNotFound,
    InvestmentPoolPeriodNotFound,
    InvestmentLedgerEntryNotFound,
    ShareClassNotFound,
    EquityHolderNotFound,
    EquityTransactionNotFound,
    // Takes one text. From a DomainError that text is the whole display, and the error itself
    // stays available through nested().
    InvalidStatusTransition,
    Unauthorized,
    Repository,
    // A DomainError's validation text arrives with its own prefix: "x" reads "validation error:
    // validation failed: x".
    Validation,
    Conflict,
    Internal,
  };
  static constexpr std::string_view kArea = "GovernanceError";
  static constexpr std::array<VariantSpec, 16> kVariants{{
      {"InvestorNotFound", "investor not found", 0},
      {"InvestorInUse", "investor is referenced by an active investment and cannot be deleted: {}",
       1},
      {"InvestmentNotFound", "investment not found", 0},
      {"InvestmentPlanNotFound", "investment plan not found", 0},
      {"InvestmentPoolNotFound", "investment pool not found", 0},
      {"InvestmentPoolPeriodNotFound", "investment pool period not found", 0},
      {"InvestmentLedgerEntryNotFound", "investment ledger entry not found", 0},
      {"ShareClassNotFound", "share class not found", 0},
      {"EquityHolderNotFound", "equity holder not found", 0},
      {"EquityTransactionNotFound", "equity transaction not found", 0},
      {"InvalidStatusTransition", "invalid status transition: {}", 1},
      {"Unauthorized", "unauthorized: {}", 1},
      {"Repository", "repository error: {}", 1},
      {"Validation", "validation error: {}", 1},
      {"Conflict", "conflict (optimistic lock): {}", 1},
      {"Internal", "internal error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(GovernanceError)
  static GovernanceError from(const AccessError& error);
  // The overload is chosen by the type of the source; this one can give an error with a nested
  // cause, while the AccessError one gives text only.
  static GovernanceError from(const DomainError& error);
};

// Employees, attendance, salary advances and evaluations.
class HrError final : public AreaError<HrError> {
 public:
  // FinanceError::from(const HrError&) has twelve rules in this order: six not-found variants,
  // EmployeeHasHistory, then five with a payload. Moving a variant between these groups also
  // changes whether its display or its payload must be used there.
  enum class Variant : std::uint8_t {
    EmployeeNotFound,
    AttendanceRecordNotFound,
    SalaryAdvanceNotFound,
    EvaluationCategoryNotFound,
    EvaluationGradeBandNotFound,
    EmployeeEvaluationNotFound,
    // Has no payload, so the conversion to FinanceError takes the display and reports it as a
    // Validation error.
    EmployeeHasHistory,
    Unauthorized,
    // FinanceError keeps this as Repository with the same text, but also uses its own Repository
    // for HR's not-found variants.
    Repository,
    Validation,
    Conflict,
    Internal,
  };
  static constexpr std::string_view kArea = "HrError";
  static constexpr std::array<VariantSpec, 12> kVariants{{
      {"EmployeeNotFound", "employee not found", 0},
      {"AttendanceRecordNotFound", "attendance record not found", 0},
      {"SalaryAdvanceNotFound", "salary advance not found", 0},
      {"EvaluationCategoryNotFound", "evaluation category not found", 0},
      {"EvaluationGradeBandNotFound", "evaluation grade band not found", 0},
      {"EmployeeEvaluationNotFound", "employee evaluation not found", 0},
      // The server refuses a delete another device's history forbids in the same words.
      {"EmployeeHasHistory", shared::lifecycle::kEmployeeHasHistory, 0},
      {"Unauthorized", "unauthorized: {}", 1},
      {"Repository", "repository error: {}", 1},
      {"Validation", "validation error: {}", 1},
      {"Conflict", "conflict (optimistic lock): {}", 1},
      {"Internal", "internal error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(HrError)
  static HrError from(const AccessError& error);
};

// Expense categories, expenses, financial transactions and payroll.
class FinanceError final : public AreaError<FinanceError> {
 public:
  // These ten numbers are also the rows of kVariants; `from` names its targets by enumerator and
  // needs no particular order.
  enum class Variant : std::uint8_t {
    ExpenseCategoryNotFound,
    ExpenseNotFound,
    TransactionNotFound,
    PayrollRunNotFound,
    // Arity 1 leaves room for a nested DomainError's display, which the conversion supplies.
    InvalidStatusTransition,
    Unauthorized,
    // Can also mean a missing HR record: an EmployeeNotFound arrives as "repository error:
    // employee not found".
    Repository,
    Validation,
    // An HR conflict keeps its bare text, so "x" reads "conflict (optimistic lock): x" both before
    // and after conversion.
    Conflict,
    Internal,
  };
  static constexpr std::string_view kArea = "FinanceError";
  static constexpr std::array<VariantSpec, 10> kVariants{{
      {"ExpenseCategoryNotFound", "expense category not found", 0},
      {"ExpenseNotFound", "expense not found", 0},
      {"TransactionNotFound", "transaction not found", 0},
      {"PayrollRunNotFound", "payroll run not found", 0},
      {"InvalidStatusTransition", "invalid status transition: {}", 1},
      {"Unauthorized", "unauthorized: {}", 1},
      {"Repository", "repository error: {}", 1},
      {"Validation", "validation error: {}", 1},
      {"Conflict", "conflict (optimistic lock): {}", 1},
      {"Internal", "internal error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(FinanceError)
  static FinanceError from(const AccessError& error);
  static FinanceError from(const DomainError& error);
  // Maps to five variants: Repository, Validation, Unauthorized, Conflict and Internal. HR's
  // variants have no nested error to hand on, so the result carries text only.
  static FinanceError from(const HrError& error);
};

// Customers, suppliers, quotations, sales orders and purchase orders.
class TradingError final : public AreaError<TradingError> {
 public:
  // Conflict stands before Repository here, while HrError and FinanceError have it after
  // Validation. Numbers are therefore not interchangeable between areas, and conversions go by
  // enumerator.
  enum class Variant : std::uint8_t {
    CustomerNotFound,
    DuplicateCustomerCode,
    CustomerInUse,
    SupplierNotFound,
    DuplicateSupplierCode,
    SupplierInUse,
    QuotationNotFound,
    PurchaseOrderNotFound,
    SalesOrderNotFound,
    // Unlike the other not-found variants here, this one takes a text, so leaving it out trips the
    // arity assertion in the base constructor.
    SalesOrderItemNotFound,
    // Takes the old and the new status as two texts: "a" and "b" give "Invalid status transition:
    // from a to b".
    InvalidStatusTransition,
    Unauthorized,
    Conflict,
    Repository,
    // Also stands for a catalogue record that was not found, with the catalogue's payload as its
    // text.
    Validation,
    // Collects the causes that have no variant of their own here: inventory errors, most catalogue
    // errors and failed permission lookups. The text keeps the source's wording, but the source's
    // variant is lost.
    Internal,
  };
  static constexpr std::string_view kArea = "TradingError";
  static constexpr std::array<VariantSpec, 16> kVariants{{
      {"CustomerNotFound", "Customer not found", 0},
      {"DuplicateCustomerCode", "Duplicate customer code: {}", 1},
      {"CustomerInUse",
       "Customer is referenced by an open sales order or quotation and cannot be deleted: {}", 1},
      {"SupplierNotFound", "Supplier not found", 0},
      {"DuplicateSupplierCode", "Duplicate supplier code: {}", 1},
      {"SupplierInUse",
       "Supplier is referenced by an open purchase order and cannot be deleted: {}", 1},
      {"QuotationNotFound", "Quotation not found", 0},
      {"PurchaseOrderNotFound", "Purchase order not found", 0},
      {"SalesOrderNotFound", "Sales order not found", 0},
      {"SalesOrderItemNotFound", "Sales order item not found: {}", 1},
      {"InvalidStatusTransition", "Invalid status transition: from {} to {}", 2},
      {"Unauthorized", "Unauthorized: {}", 1},
      {"Conflict", "Conflict: {}", 1},
      {"Repository", "Repository error: {}", 1},
      {"Validation", "Validation error: {}", 1},
      {"Internal", "Internal error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(TradingError)
  static TradingError from(const AccessError& error);
  static TradingError from(const FoundationError& error);
  // Callers that need to tell a duplicate SKU from a unit in use must look at the CatalogError
  // before converting, since both become Internal.
  static TradingError from(const CatalogError& error);
  static TradingError from(const InventoryError& error);
};

// Products, prices, price levels, attribute templates and units.
class CatalogError final : public AreaError<CatalogError> {
 public:
  // TradingError::from(const CatalogError&) has fifteen rules by position and treats the first one
  // differently, so NotFound must stay at 0 or that table must change with it.
  enum class Variant : std::uint8_t {
    NotFound,
    Conflict,
    Validation,
    Internal,
    DuplicateProductSku,
    DuplicatePriceLevelSlug,
    // Takes no text, like SystemTemplateReadOnly and RoleFlagRequired: the message is a fixed
    // sentence.
    DefaultPriceLevelRequired,
    DuplicateAttributeTemplateName,
    SystemTemplateReadOnly,
    DuplicateUnitCode,
    UnitInUse,
    RoleFlagRequired,
    // Needs two texts although its message shows none: arity 2 less unshown 2 leaves 0
    // placeholders for the compile-time check. The texts can be read through payload_text(0) and
    // payload_text(1).
    DuplicateProductPriceRule,
    // Arity 0, so the permission code of a denial cannot be carried and the conversion drops it.
    Unauthorized,
    Repository,
  };
  static constexpr std::string_view kArea = "CatalogError";
  static constexpr std::array<VariantSpec, 15> kVariants{{
      {"NotFound", "Not found: {}", 1},
      {"Conflict", "Conflict: {}", 1},
      {"Validation", "Validation error: {}", 1},
      {"Internal", "Internal error: {}", 1},
      {"DuplicateProductSku", "Duplicate product SKU: {}", 1},
      {"DuplicatePriceLevelSlug", "Duplicate price level slug: {}", 1},
      {"DefaultPriceLevelRequired", "At least one default price level is required", 0},
      {"DuplicateAttributeTemplateName", "Duplicate attribute template name: {}", 1},
      {"SystemTemplateReadOnly", "System templates cannot be modified", 0},
      {"DuplicateUnitCode", "Duplicate unit code: {}", 1},
      {"UnitInUse", "Unit is in use and cannot be deleted: {}", 1},
      {"RoleFlagRequired",
       "At least one role flag (isStock, isSales, isPurchase, isLoose, isReporting) must be set",
       0},
      {.name = "DuplicateProductPriceRule",
       .message = "Duplicate product price rule",
       .arity = 2,
       .unshown = 2},  // the product and price level ids, never shown
      {"Unauthorized", "Unauthorized", 0},
      {"Repository", "Repository error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(CatalogError)
  static CatalogError from(const AccessError& error);
};

// Every catalogue use case turns its failed permission check into its own
// error this way: a denial becomes Unauthorized (the code is dropped), a failed
// lookup Internal "repository error: " + the lookup's text.
inline CatalogError catalog_error_from_access_error(const AccessError& error) {
  return CatalogError::from(error);
}

// Drivers and deliveries; each variant has its API code.
class LogisticsError final : public AreaError<LogisticsError> {
 public:
  // The API code hangs on the row, not on the enumerator's name, so a new variant needs its code
  // and CodeRule::Fixed written in the table; left out, code() returns an empty string.
  enum class Variant : std::uint8_t {
    DriverNotFound,
    DuplicateDriverCode,
    DeliveryNotFound,
    // Takes one text, so a DeliveryTransition can be nested with its display as that text:
    // "Invalid status transition: Invalid status transition from a to b".
    InvalidStatusTransition,
    Unauthorized,
    // The table's code is empty because the payload decides: "version mismatch" gives
    // VERSION_CONFLICT and other texts give CONFLICT. Rewording that text where the error is made
    // would change the API code.
    Conflict,
    // Shares INTERNAL_ERROR with Internal, so the two differ in message and variant name but not
    // in API code.
    Repository,
    Validation,
    Internal,
    CrossTenantAssignment,
    DriverRequired,
  };
  static constexpr std::string_view kArea = "LogisticsError";
  static constexpr std::array<VariantSpec, 11> kVariants{{
      {"DriverNotFound", "Driver not found", 0, "DRIVER_NOT_FOUND", CodeRule::Fixed},
      {"DuplicateDriverCode", "Duplicate driver code: {}", 1, "DUPLICATE_DRIVER_CODE",
       CodeRule::Fixed},
      {"DeliveryNotFound", "Delivery not found", 0, "DELIVERY_NOT_FOUND", CodeRule::Fixed},
      {"InvalidStatusTransition", "Invalid status transition: {}", 1, "INVALID_STATUS_TRANSITION",
       CodeRule::Fixed},
      {"Unauthorized", "Unauthorized: {}", 1, "FORBIDDEN", CodeRule::Fixed},
      {"Conflict", "Conflict: {}", 1, "", CodeRule::Conflict},
      {"Repository", "Repository error: {}", 1, "INTERNAL_ERROR", CodeRule::Fixed},
      {"Validation", "Validation error: {}", 1, "VALIDATION_ERROR", CodeRule::Fixed},
      {"Internal", "Internal error: {}", 1, "INTERNAL_ERROR", CodeRule::Fixed},
      {"CrossTenantAssignment", "Driver must belong to the same tenant as the delivery", 0,
       "CROSS_TENANT_ASSIGNMENT", CodeRule::Fixed},
      {"DriverRequired", "A driver must be assigned before this delivery can proceed", 0,
       "DRIVER_REQUIRED", CodeRule::Fixed},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(LogisticsError)
  static LogisticsError from(const AccessError& error);
  // FoundationError's Unauthorized keeps its meaning here and yields FORBIDDEN; its NotFound,
  // Conflict and Validation become Internal and yield INTERNAL_ERROR.
  static LogisticsError from(const FoundationError& error);
};

// Sales returns, purchase returns and damage cases; each variant has its API code.
class ReturnsError final : public AreaError<ReturnsError> {
 public:
  // Like LogisticsError, each row states how its API code is found; Conflict is the one row that
  // leaves it to the payload.
  enum class Variant : std::uint8_t {
    SalesReturnNotFound,
    PurchaseReturnNotFound,
    DamageCaseNotFound,
    // The template adds no words of its own, so the payload text has to be a complete sentence, as
    // a nested ReturnRuleError's display is.
    InvalidStatusTransition,
    Unauthorized,
    Repository,
    Validation,
    // The prefix "Conflict (Optimistic Lock): " plays no part in choosing the API code, which
    // compares the first payload text alone.
    Conflict,
    Internal,
  };
  static constexpr std::string_view kArea = "ReturnsError";
  static constexpr std::array<VariantSpec, 9> kVariants{{
      {"SalesReturnNotFound", "Sales return not found", 0, "SALES_RETURN_NOT_FOUND",
       CodeRule::Fixed},
      {"PurchaseReturnNotFound", "Purchase return not found", 0, "PURCHASE_RETURN_NOT_FOUND",
       CodeRule::Fixed},
      {"DamageCaseNotFound", "Damage case not found", 0, "DAMAGE_CASE_NOT_FOUND", CodeRule::Fixed},
      {"InvalidStatusTransition", "{}", 1, "INVALID_STATUS_TRANSITION", CodeRule::Fixed},
      {"Unauthorized", "Unauthorized: {}", 1, "FORBIDDEN", CodeRule::Fixed},
      {"Repository", "Repository error: {}", 1, "INTERNAL_ERROR", CodeRule::Fixed},
      {"Validation", "Validation error: {}", 1, "VALIDATION_ERROR", CodeRule::Fixed},
      {"Conflict", "Conflict (Optimistic Lock): {}", 1, "", CodeRule::Conflict},
      {"Internal", "Internal error: {}", 1, "INTERNAL_ERROR", CodeRule::Fixed},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(ReturnsError)
  static ReturnsError from(const AccessError& error);
  // Unlike the LogisticsError conversion, a FoundationError's Unauthorized does not yield
  // FORBIDDEN here but INTERNAL_ERROR.
  static ReturnsError from(const FoundationError& error);
};

// Loyalty settings, customer points, report definitions, templates and runs.
class CustomerProgramsError final : public AreaError<CustomerProgramsError> {
 public:
  // Five not-found variants without a text come first, then five that take one.
  enum class Variant : std::uint8_t {
    LoyaltySettingsNotFound,
    PointsEntryNotFound,
    ReportDefinitionNotFound,
    ReportTemplateNotFound,
    ReportRunNotFound,
    Unauthorized,
    Repository,
    Validation,
    Conflict,
    // A failed permission lookup arrives here with "repository error: " before its text, while
    // Repository above is not used by the conversion.
    Internal,
  };
  static constexpr std::string_view kArea = "CustomerProgramsError";
  // The rows leave code and code_rule at their defaults, so code() returns an empty string for
  // this area.
  static constexpr std::array<VariantSpec, 10> kVariants{{
      {"LoyaltySettingsNotFound", "loyalty settings not found", 0},
      {"PointsEntryNotFound", "points entry not found", 0},
      {"ReportDefinitionNotFound", "report definition not found", 0},
      {"ReportTemplateNotFound", "report template not found", 0},
      {"ReportRunNotFound", "report run not found", 0},
      {"Unauthorized", "unauthorized: {}", 1},
      {"Repository", "repository error: {}", 1},
      {"Validation", "validation error: {}", 1},
      {"Conflict", "conflict (optimistic lock): {}", 1},
      {"Internal", "internal error: {}", 1},
  }};
  FV_AREA_ERROR_CONSTRUCTORS(CustomerProgramsError)
  static CustomerProgramsError from(const AccessError& error);
};

}  // namespace ferrovane::domain::errors
