/*
 * Turns a domain failure into the code and message that a command returns. Each area has a
 * constant table whose rows line up with the variants of its error type; apply_rules picks the row
 * by the error's variant index and acts on its step. The typed mappers fix the table at compile
 * time, while map_failure finds it at run time from the area name. Rows that go through
 * map_coded_error can have their text replaced and logged, whereas the aside, bare, value and
 * sentence rows build the CommandError directly.
 */
#include "desktop/error/area_mappers.hpp"

#include <array>

#include "desktop/text.hpp"
#include "domain/errors/application_error.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::desktop::error {
namespace de = ferrovane::domain::errors;
namespace {

// Without a code the row stays empty, and apply_rules then asks the error itself for its code.
constexpr MapRule shared(std::string_view code = {}) {
  return MapRule{Step::Shared, code};
}
constexpr MapRule aside(std::string_view code) {
  return MapRule{Step::AsideDisplay, code};
}
constexpr MapRule bare(std::string_view code) {
  return MapRule{Step::AsideBare, code};
}
constexpr MapRule version(std::string_view code) {
  return MapRule{Step::VersionConflict, code};
}
constexpr MapRule value(std::string_view code, std::string_view short_message,
                        std::string_view long_message) {
  return MapRule{Step::ValueMessage, code, short_message, long_message};
}
constexpr MapRule sentence(std::string_view code, std::string_view short_message,
                           std::string_view long_message, std::string_view prefix) {
  return MapRule{Step::DuplicateSentence, code, short_message, long_message, prefix};
}

// Of these five, only kValidation and kForbidden let ordinary text through: map_coded_error keeps
// the code of the others but swaps their text for the unexpected text.
constexpr MapRule kNotFound = shared("NOT_FOUND");
constexpr MapRule kConflict = shared("CONFLICT");
constexpr MapRule kValidation = shared("VALIDATION");
constexpr MapRule kForbidden = shared("FORBIDDEN");
constexpr MapRule kInternal = shared("INTERNAL");

// Returns and logistics give their variants codes of their own.
constexpr std::array<MapRule, 9> kReturns{{
    shared(), shared(), shared(),  // the three not-found variants
    shared(),                      // InvalidStatusTransition
    shared(),                      // Unauthorized
    shared(),                      // Repository
    bare("VALIDATION"),            // Validation
    shared(),                      // Conflict
    shared(),                      // Internal
}};
// Rows are found by index alone. A variant added without a row stops the build here, but two
// swapped rows still compile, so the order has to be kept by hand.
static_assert(kReturns.size() == de::ReturnsError::kVariants.size());

// Validation is the one row with a fixed code; it skips map_coded_error and shows the carried text
// as it stands.
constexpr std::array<MapRule, 11> kLogistics{{
    shared(),            // DriverNotFound
    shared(),            // DuplicateDriverCode
    shared(),            // DeliveryNotFound
    shared(),            // InvalidStatusTransition
    shared(),            // Unauthorized
    shared(),            // Conflict
    shared(),            // Repository
    bare("VALIDATION"),  // Validation
    shared(),            // Internal
    shared(),            // CrossTenantAssignment
    shared(),            // DriverRequired
}};
static_assert(kLogistics.size() == de::LogisticsError::kVariants.size());

// Every row takes the shared route, so a Conflict reaches the user as CONFLICT with a generic
// text, even when its cause is a version mismatch.
constexpr std::array<MapRule, 16> kGovernance{{
    kNotFound,    // InvestorNotFound
    kConflict,    // InvestorInUse
    kNotFound,    // InvestmentNotFound
    kNotFound,    // InvestmentPlanNotFound
    kNotFound,    // InvestmentPoolNotFound
    kNotFound,    // InvestmentPoolPeriodNotFound
    kNotFound,    // InvestmentLedgerEntryNotFound
    kNotFound,    // ShareClassNotFound
    kNotFound,    // EquityHolderNotFound
    kNotFound,    // EquityTransactionNotFound
    kValidation,  // InvalidStatusTransition
    kForbidden,   // Unauthorized
    kInternal,    // Repository
    kValidation,  // Validation
    kConflict,    // Conflict (a version mismatch is not told apart)
    kInternal,    // Internal
}};
static_assert(kGovernance.size() == de::GovernanceError::kVariants.size());

constexpr std::array<MapRule, 10> kCustomerPrograms{{
    kNotFound, kNotFound, kNotFound, kNotFound, kNotFound,  // the five not-found variants
    kForbidden,                                             // Unauthorized
    kInternal,                                              // Repository
    kValidation,                                            // Validation
    kConflict,                                              // Conflict
    kInternal,                                              // Internal
}};
static_assert(kCustomerPrograms.size() == de::CustomerProgramsError::kVariants.size());

// Validation is bare here, so its text is neither logged nor searched for database markers.
// Conflict uses the version step, which gives a stale document its own code and a text that tells
// the user to refresh.
constexpr std::array<MapRule, 10> kFinance{{
    kNotFound, kNotFound, kNotFound, kNotFound,  // the four not-found variants
    kValidation,                                 // InvalidStatusTransition
    kForbidden,                                  // Unauthorized
    kInternal,                                   // Repository
    bare("VALIDATION"),                          // Validation
    version("CONFLICT"),                         // Conflict
    kInternal,                                   // Internal
}};
static_assert(kFinance.size() == de::FinanceError::kVariants.size());

// Unlike finance, Validation goes through map_coded_error. The full display text is kept, unless
// it holds a database marker, in which case it is rewritten.
constexpr std::array<MapRule, 12> kHr{{
    kNotFound, kNotFound, kNotFound, kNotFound, kNotFound, kNotFound,  // the six not-found variants
    kValidation,                                                       // EmployeeHasHistory
    kForbidden,                                                        // Unauthorized
    kInternal,                                                         // Repository
    kValidation,          // Validation (keeps its prefix)
    version("CONFLICT"),  // Conflict
    kInternal,            // Internal
}};
static_assert(kHr.size() == de::HrError::kVariants.size());

// The two duplicate rows accept either a bare code or a finished sentence. A carried "C-17"
// becomes "A customer with code 'C-17' already exists."; a carried text that starts with "A
// customer with" gives the short message, so that no sentence is nested inside another.
constexpr std::array<MapRule, 16> kTrading{{
    kNotFound,  // CustomerNotFound
    sentence("DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists.",
             "A customer with code '{}' already exists.", "A customer with"),
    kConflict,  // CustomerInUse
    kNotFound,  // SupplierNotFound
    sentence("DUPLICATE_SUPPLIER_CODE", "A supplier with this code already exists.",
             "A supplier with code '{}' already exists.", "A supplier with"),
    kConflict,            // SupplierInUse
    kNotFound,            // QuotationNotFound
    kNotFound,            // PurchaseOrderNotFound
    kNotFound,            // SalesOrderNotFound
    kNotFound,            // SalesOrderItemNotFound
    kValidation,          // InvalidStatusTransition
    kForbidden,           // Unauthorized
    version("CONFLICT"),  // Conflict
    kInternal,            // Repository
    kValidation,          // Validation
    kInternal,            // Internal
}};
static_assert(kTrading.size() == de::TradingError::kVariants.size());

// SystemRoleProtected shares FORBIDDEN and so keeps its own text, while Unauthorized keeps only
// its code and gets the unexpected text.
constexpr std::array<MapRule, 7> kFoundation{{
    kNotFound,               // NotFound
    kConflict,               // Conflict
    kValidation,             // Validation
    kInternal,               // Internal
    shared("UNAUTHORIZED"),  // Unauthorized
    kForbidden,              // SystemRoleProtected
    kInternal,               // Repository
}};
static_assert(kFoundation.size() == de::FoundationError::kVariants.size());

// The four value rows use the same codes and short messages as the matching rows of kUniqueTable.
// A duplicate is therefore reported under one code whether it arrives as a catalog error or as a
// database constraint failure; keep the two tables in step.
constexpr std::array<MapRule, 15> kCatalog{{
    kNotFound,    // NotFound
    kConflict,    // Conflict
    kValidation,  // Validation
    kInternal,    // Internal
    value("PRODUCT_SKU_DUPLICATE", "A product with this SKU already exists.",
          "A product with SKU '{}' already exists."),
    value("PRICE_LEVEL_SLUG_DUPLICATE", "A price level with this slug already exists.",
          "A price level with slug '{}' already exists."),
    aside("PRICE_LEVEL_DEFAULT_REQUIRED"),  // DefaultPriceLevelRequired
    value("ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
          "An attribute template with this name already exists.",
          "An attribute template with name '{}' already exists."),
    aside("ATTRIBUTE_TEMPLATE_SYSTEM_LOCKED"),  // SystemTemplateReadOnly
    value("UOM_UNIT_CODE_DUPLICATE", "A unit with this code already exists.",
          "A unit with code '{}' already exists."),
    aside("UOM_UNIT_IN_USE"),          // UnitInUse
    aside("UOM_ROLE_REQUIRED"),        // RoleFlagRequired
    aside("PRODUCT_PRICE_DUPLICATE"),  // DuplicateProductPriceRule
    shared("UNAUTHORIZED"),            // Unauthorized
    kInternal,                         // Repository
}};
static_assert(kCatalog.size() == de::CatalogError::kVariants.size());

// The aside rows send their display text to the user unfiltered, which is how a stock or display
// problem stays specific. A plain kNotFound row, such as LocationNotFound, loses its text to the
// generic one.
constexpr std::array<MapRule, 23> kInventory{{
    kNotFound,                                 // LocationNotFound
    aside("DUPLICATE_LOCATION_CODE"),          // DuplicateLocationCode
    aside("LOCATION_INACTIVE"),                // LocationNotActive
    aside("INSUFFICIENT_STOCK"),               // InsufficientStock
    kValidation,                               // InvalidMovementType
    aside("INVALID_STATUS_TRANSITION"),        // InvalidStatusTransition
    kConflict,                                 // ConcurrentChange
    aside("STOCK_TAKE_NOT_FOUND"),             // StockTakeNotFound
    kNotFound,                                 // StockTakeItemNotFound
    aside("STOCK_TRANSFER_NOT_FOUND"),         // StockTransferNotFound
    aside("PRODUCTION_ORDER_NOT_FOUND"),       // ProductionOrderNotFound
    aside("ADJUSTMENT_NOT_FOUND"),             // ManualAdjustmentNotFound
    kNotFound,                                 // DisplayPositionNotFound
    aside("DUPLICATE_DISPLAY_POSITION"),       // DisplayPositionExists
    aside("DISPLAY_POSITION_OTHER_LOCATION"),  // DisplayPositionOtherLocation
    aside("DISPLAY_POSITION_IN_USE"),          // DisplayPositionInUse
    aside("DISPLAY_SLOT_OCCUPIED"),            // DisplaySlotOccupied
    aside("PRODUCT_NOT_ON_DISPLAY"),           // ProductNotOnDisplay
    aside("LOCATION_HAS_INVENTORY"),           // LocationHasInventory
    kForbidden,                                // Unauthorized
    kInternal,                                 // Repository
    bare("VALIDATION"),                        // Validation
    kInternal,                                 // Internal
}};
static_assert(kInventory.size() == de::InventoryError::kVariants.size());

bool is_blank(std::string_view text) {
  return domain::shared::trim_white_space(text).empty();
}

// Replaces the first "{}" only, and looks for it before the value goes in, so braces inside a
// value are left alone. A pattern without "{}" comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

// The rules must belong to the error's own area: the index is used unchecked and means something
// only in that table. The static_asserts above keep it in range for a matching pair.
CommandError apply_rules(const de::ApplicationError& error, std::span<const MapRule> rules) {
  const MapRule& rule = rules[error.variant_index()];
  // Only the Shared and VersionConflict steps, and the final return, fall back to the error's own
  // code. The other steps copy rule.code as it is, so their rows must name one.
  auto code_of = [&] { return rule.code.empty() ? error.code() : std::string(rule.code); };
  switch (rule.step) {
    case Step::Shared:
      return map_coded_error(error.message(), code_of());
    case Step::AsideDisplay:
      return CommandError{std::string(rule.code), error.message()};
    case Step::AsideBare:
      return CommandError{std::string(rule.code), error.payload_text(0)};
    case Step::ValueMessage: {
      const std::string& v = error.payload_text(0);
      // A blank value would give a message with empty quotes, such as "A product with SKU ''
      // already exists.", so the short message takes its place.
      return CommandError{std::string(rule.code), is_blank(v) ? std::string(rule.short_message)
                                                              : fill(rule.long_message, v)};
    }
    case Step::DuplicateSentence: {
      const std::string& v = error.payload_text(0);
      // A value shorter than the prefix simply compares unequal. The match is case-sensitive, so
      // "a customer with" would be treated as a code.
      const bool sentence = is_blank(v) || v.compare(0, rule.prefix.size(), rule.prefix) == 0;
      return CommandError{std::string(rule.code),
                          sentence ? std::string(rule.short_message) : fill(rule.long_message, v)};
    }
    case Step::VersionConflict:
      // Tests the carried text and not message(), because is_version_mismatch accepts the exact
      // phrase only and any prefix would defeat it.
      if (is_version_mismatch(error.payload_text(0))) {
        return CommandError{"VERSION_CONFLICT", std::string(kVersionConflictText)};
      }
      return map_coded_error(error.message(), code_of());
  }
  // Reached only if step holds a value outside the enumeration; such a row is treated as Shared.
  return map_coded_error(error.message(), code_of());
}

// Indexed by the numeric value of ErrorKind::Kind, so the order here must follow that enumeration.
constexpr std::array<std::string_view, 7> kKindCodes = {
    "INTERNAL", "NOT_FOUND", "VALIDATION", "UNAUTHORIZED", "FORBIDDEN", "CONFLICT", "TRANSIENT"};

}  // namespace

// The spans returned by these accessors view constants with static storage, so they stay valid for
// the whole run.
std::span<const MapRule> returns_rules() {
  return kReturns;
}
std::span<const MapRule> logistics_rules() {
  return kLogistics;
}
std::span<const MapRule> governance_rules() {
  return kGovernance;
}
std::span<const MapRule> customer_programs_rules() {
  return kCustomerPrograms;
}
std::span<const MapRule> finance_rules() {
  return kFinance;
}
std::span<const MapRule> hr_rules() {
  return kHr;
}
std::span<const MapRule> trading_rules() {
  return kTrading;
}
std::span<const MapRule> foundation_rules() {
  return kFoundation;
}
std::span<const MapRule> catalog_rules() {
  return kCatalog;
}
std::span<const MapRule> inventory_rules() {
  return kInventory;
}

// In these typed mappers the parameter type settles the area, so table and error cannot be
// mismatched by a caller.
CommandError map_returns_error(const de::ReturnsError& error) {
  return apply_rules(error, kReturns);
}
CommandError map_governance_error(const de::GovernanceError& error) {
  return apply_rules(error, kGovernance);
}
// Reads the customer programs table, as the parameter type requires.
CommandError map_reporting_error(const de::CustomerProgramsError& error) {
  return apply_rules(error, kCustomerPrograms);
}
CommandError map_logistics_error(const de::LogisticsError& error) {
  return apply_rules(error, kLogistics);
}
CommandError map_finance_error(const de::FinanceError& error) {
  return apply_rules(error, kFinance);
}
CommandError map_hr_error(const de::HrError& error) {
  return apply_rules(error, kHr);
}
CommandError map_trading_error(const de::TradingError& error) {
  return apply_rules(error, kTrading);
}
CommandError map_foundation_error(const de::FoundationError& error) {
  return apply_rules(error, kFoundation);
}
CommandError map_catalog_error(const de::CatalogError& error) {
  return apply_rules(error, kCatalog);
}
CommandError map_inventory_error(const de::InventoryError& error) {
  return apply_rules(error, kInventory);
}

std::string_view kind_code(de::ErrorKind::Kind kind) {
  return kKindCodes[static_cast<std::size_t>(kind)];
}

// The kind supplies only the code; the text still passes the shared rules, so a NOT_FOUND error
// loses its wording and a VALIDATION error normally keeps it.
CommandError map_app_error(const de::ErrorKind& error) {
  return map_coded_error(error.text(), kind_code(error.kind()));
}

// The pointer form of dynamic_cast yields null on a mismatch, so each test falls through to the
// next and the function always ends with a CommandError.
CommandError map_failure(const std::exception& failure) {
  if (const auto* e = dynamic_cast<const de::ErrorKind*>(&failure)) return map_app_error(*e);
  if (const auto* e = dynamic_cast<const de::ApplicationError*>(&failure)) {
    // The static type is only the base class here, so the area name selects the table. A new area
    // needs a line in this chain, or its errors end as INTERNAL below.
    const std::string_view area = e->area();
    if (area == de::ReturnsError::kArea) return apply_rules(*e, kReturns);
    if (area == de::LogisticsError::kArea) return apply_rules(*e, kLogistics);
    if (area == de::GovernanceError::kArea) return apply_rules(*e, kGovernance);
    if (area == de::CustomerProgramsError::kArea) return apply_rules(*e, kCustomerPrograms);
    if (area == de::FinanceError::kArea) return apply_rules(*e, kFinance);
    if (area == de::HrError::kArea) return apply_rules(*e, kHr);
    if (area == de::TradingError::kArea) return apply_rules(*e, kTrading);
    if (area == de::FoundationError::kArea) return apply_rules(*e, kFoundation);
    if (area == de::CatalogError::kArea) return apply_rules(*e, kCatalog);
    if (area == de::InventoryError::kArea) return apply_rules(*e, kInventory);
    // The rule errors and AccessError travel inside an area error; one that
    // reaches the boundary on its own is an internal failure.
    return map_coded_error(e->message(), "INTERNAL");
  }
  // INTERNAL is only the starting code, since map_coded_error looks for markers first: "UNIQUE
  // constraint failed: products.sku" still comes out as PRODUCT_SKU_DUPLICATE.
  return map_coded_error(failure.what(), "INTERNAL");
}

}  // namespace ferrovane::desktop::error
