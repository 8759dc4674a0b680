// The command error record, the shared database-failure rules and the
// mapper of every area, as tables of cases.
#include <gtest/gtest.h>

#include "../commands/support.hpp"
#include "desktop/commands/auth/session_event.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/sync/http_error.hpp"

namespace de = ferrovane::domain::errors;
namespace err = ferrovane::desktop::error;
using ferrovane::desktop::logging::Level;
using ferrovane::testing::CapturedEvents;

namespace {

// Stands in for an error text the user must not see. The code is kept, so coded("expense not
// found", "NOT_FOUND") gives NOT_FOUND with this sentence, and the real text goes to the log only.
constexpr const char* kUnexpected =
    "An unexpected error occurred. Please contact support if this persists.";
// Used when the text itself shows that it came from the database layer. The code given with the
// text is dropped: "Repository error: disk I/O error" arrives as NOT_FOUND and leaves as INTERNAL
// with this sentence.
constexpr const char* kDatabase =
    "An unexpected database error occurred. Please try again or contact support.";
// The answer to a foreign key failure, sent with the code VALIDATION whatever code came in, since
// the user can put it right by choosing another record.
constexpr const char* kRelated =
    "A related record is missing. Refresh the data and select an available option.";
// Expected from the finance, HR and trading mappers for a version mismatch. Returns and logistics
// also answer VERSION_CONFLICT, but with kUnexpected as the message, so the tables keep the two
// apart.
constexpr const char* kVersion =
    "This document was updated elsewhere. Refresh before saving again.";

// What a mapping logged: nothing, or the message of its one warning.
std::string logged_warning(const CapturedEvents& events) {
  auto warnings = events.at(Level::warn);
  if (warnings.empty()) return "";
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A second warning
  // therefore fails the test, yet the first message is still returned and compared by run_cases.
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "desktop_app_lib::error");
  return warnings[0].message;
}

// The four warning texts pair with the message the user gets: in the tables this one comes with
// kUnexpected, kRaw with kDatabase, kForeign with kRelated, and kUnique with the duplicate-value
// sentences. A changed log text in the mapper must be changed here too.
constexpr const char* kUnmapped = "sanitizing unmapped application error";
constexpr const char* kRaw = "sanitizing raw database repository error";
constexpr const char* kUnique = "unique constraint violation mapped to user-friendly error";
constexpr const char* kForeign = "foreign key constraint violation mapped to VALIDATION";

// One row of a table: a mapping still to be run, the code and message it must return, and the
// warning it must log. An empty warning means the mapping must log none, which is the rule for
// texts that reach the user on purpose.
struct MappingCase {
  // A callable and not a finished result, so that the mapping runs inside run_cases while its log
  // events are being captured. A result computed while the table is built would have logged before
  // that.
  std::function<err::CommandError()> map;
  err::CommandError expected;
  std::string warning;
};

void run_cases(const std::vector<MappingCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Created anew for each row, ahead of the call to map(). Shared across rows, it would pile up
    // warnings and break the one-warning check in logged_warning from the second logging row on.
    CapturedEvents events;
    // The index printed on failure counts from zero within the table, so "case 2" is the third
    // row. Inserting a row shifts the numbers of those after it.
    EXPECT_EQ(cases[i].map(), cases[i].expected) << "case " << i;
    EXPECT_EQ(logged_warning(events), cases[i].warning) << "case " << i;
  }
}

}  // namespace

// The JSON is compared as a string, so the order of the keys counts as well as their values. An
// empty message is still written out and not left off.
TEST(CommandError, SerialisesCodeThenMessage) {
  EXPECT_EQ(err::serialize_command_error({"X", ""}), R"({"code":"X","message":""})");
  EXPECT_EQ(err::serialize_command_error(err::internal("No active session found")),
            R"({"code":"INTERNAL","message":"No active session found"})");
  // display() is the plain text form, with the code in square brackets, and is separate from the
  // JSON form.
  EXPECT_EQ(err::internal("a").display(), "[INTERNAL]: a");
}

// The whole text is compared, ignoring case, with no trimming and no search inside a longer text.
// The area mappers depend on this: finance turns "VERSION MISMATCH" into VERSION_CONFLICT but
// leaves "version mismatch." as a plain CONFLICT.
TEST(CommandError, VersionMismatchIsExactlyTheTwoWordsInAnyCase) {
  EXPECT_TRUE(err::is_version_mismatch("version mismatch"));
  EXPECT_TRUE(err::is_version_mismatch("VERSION MISMATCH"));
  EXPECT_TRUE(err::is_version_mismatch("Version MisMatch"));
  // Near misses: a trailing full stop, a leading space and a doubled inner space each make the
  // text an ordinary conflict.
  EXPECT_FALSE(err::is_version_mismatch("version mismatch."));
  EXPECT_FALSE(err::is_version_mismatch(" version mismatch"));
  EXPECT_FALSE(err::is_version_mismatch("version  mismatch"));
}

// The rules shared by the mappers, tried in order: foreign key, unique constraint, raw database
// text, and last the code itself. The first match wins and may replace the code passed in. When
// none of the text rules match, VALIDATION and FORBIDDEN pass their text through and the other
// codes tried here get kUnexpected.
TEST(DatabaseFailureMapping, Table) {
  auto coded = [](std::string text, std::string code) {
    // Captures by value because text and code are parameters of the outer lambda and are gone by
    // the time run_cases calls the inner one. A capture by reference would dangle.
    return [=] { return err::map_coded_error(text, code); };
  };
  // The third row holds both a foreign key and a unique failure and pins the order: foreign key
  // wins. The fourth shows that matching is case-sensitive, as "Foreign Key Constraint failed" is
  // not recognised. With customers.code and suppliers.code in one text, the customer rule wins. An
  // unlisted column such as sales_orders.order_number falls back to CONFLICT, and so does a plain
  // validation text that merely contains "unique constraint".
  run_cases({
      {coded("Repository error: error returned from database: FOREIGN KEY constraint failed",
             "INTERNAL"),
       {"VALIDATION", kRelated},
       kForeign},
      {coded("x violates foreign key constraint \"fk\"", "NOT_FOUND"),
       {"VALIDATION", kRelated},
       kForeign},
      {coded("FOREIGN KEY constraint failed and UNIQUE constraint failed: products.sku",
             "INTERNAL"),
       {"VALIDATION", kRelated},
       kForeign},
      {coded("Foreign Key Constraint failed", "INTERNAL"), {"INTERNAL", kUnexpected}, kUnmapped},
      {coded("UNIQUE constraint failed: products.tenant_id, products.sku", "VALIDATION"),
       {"PRODUCT_SKU_DUPLICATE", "A product with this SKU already exists."},
       kUnique},
      {coded("duplicate key value violates unique constraint \"idx_products_tenant_barcode\"",
             "INTERNAL"),
       {"VALIDATION", "A product with this barcode already exists."},
       kUnique},
      {coded("UNIQUE constraint failed: customers.code, suppliers.code", "INTERNAL"),
       {"DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists."},
       kUnique},
      {coded("duplicate key value violates unique constraint \"suppliers_tenant_id_code_unique\"",
             "INTERNAL"),
       {"DUPLICATE_SUPPLIER_CODE", "A supplier with this code already exists."},
       kUnique},
      {coded("UNIQUE constraint failed: unit_catalog.code", "INTERNAL"),
       {"UOM_UNIT_CODE_DUPLICATE", "A unit with this code already exists."},
       kUnique},
      {coded(
           "duplicate key value violates unique constraint \"price_levels_tenant_id_slug_unique\"",
           "INTERNAL"),
       {"PRICE_LEVEL_SLUG_DUPLICATE", "A price level with this slug already exists."},
       kUnique},
      {coded("UNIQUE constraint failed: attribute_templates.name", "INTERNAL"),
       {"ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
        "An attribute template with this name already exists."},
       kUnique},
      {coded("UNIQUE constraint failed: sales_orders.order_number", "INTERNAL"),
       {"CONFLICT", "A record with this unique identifier or value already exists."},
       kUnique},
      {coded("validation error: must keep a unique constraint", "VALIDATION"),
       {"CONFLICT", "A record with this unique identifier or value already exists."},
       kUnique},
      {coded("Repository error: disk I/O error", "NOT_FOUND"), {"INTERNAL", kDatabase}, kRaw},
      {coded("Execution Error: no such table", "INTERNAL"), {"INTERNAL", kDatabase}, kRaw},
      {coded("repository error: error returned from database: locked", "INTERNAL"),
       {"INTERNAL", kDatabase},
       kRaw},
      {coded("repository error: pool timed out", "INTERNAL"), {"INTERNAL", kUnexpected}, kUnmapped},
      {coded("validation error: name is required", "VALIDATION"),
       {"VALIDATION", "validation error: name is required"},
       ""},
      {coded("no access", "FORBIDDEN"), {"FORBIDDEN", "no access"}, ""},
      {coded("no access", "UNAUTHORIZED"), {"UNAUTHORIZED", kUnexpected}, kUnmapped},
      {coded("expense not found", "NOT_FOUND"), {"NOT_FOUND", kUnexpected}, kUnmapped},
      {coded("bad", "VALIDATION_ERROR"), {"VALIDATION_ERROR", kUnexpected}, kUnmapped},
  });
}

// run_cases compares only the message of a warning, so the fields are checked here. They hold what
// the user is not told: the code and the full text, here "Not found: role", which adds the
// variant's prefix to the payload "role".
TEST(DatabaseFailureMapping, UnmappedWarningCarriesCodeAndText) {
  CapturedEvents events;
  err::map_foundation_error(de::FoundationError(de::FoundationError::Variant::NotFound, "role"));
  auto warnings = events.at(Level::warn);
  // ASSERT, since the lines below index warnings[0], which is undefined on an empty vector.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("code"), "NOT_FOUND");
  EXPECT_EQ(warnings[0].field("error"), "Not found: role");
}

// These two areas give most failures a code of their own, such as DAMAGE_CASE_NOT_FOUND, but still
// hide the text behind kUnexpected. A repository failure becomes INTERNAL, while the Internal
// variant becomes INTERNAL_ERROR, so the two can be told apart by code.
TEST(AreaMappers, ReturnsAndLogistics) {
  using R = de::ReturnsError;
  using L = de::LogisticsError;
  // Captured by reference in one row below. That is sound because run_cases calls every row before
  // it returns, while this local is still alive.
  const de::ReturnRuleError rule(de::ReturnRuleError::Variant::InvalidStatusTransition, "draft",
                                 "closed");
  // Rows 0 to 10 are returns and 11 to 21 are logistics, which helps to find a failing "case"
  // number. The two conflict rows for returns differ by one character: "Version Mismatch" is a
  // VERSION_CONFLICT, "version mismatch!" only a CONFLICT.
  run_cases({
      {[] { return err::map_returns_error(R(R::Variant::SalesReturnNotFound)); },
       {"SALES_RETURN_NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_returns_error(R(R::Variant::PurchaseReturnNotFound)); },
       {"PURCHASE_RETURN_NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_returns_error(R(R::Variant::DamageCaseNotFound)); },
       {"DAMAGE_CASE_NOT_FOUND", kUnexpected},
       kUnmapped},
      {[&] { return err::map_returns_error(R(R::Variant::InvalidStatusTransition, rule)); },
       {"INVALID_STATUS_TRANSITION", kUnexpected},
       kUnmapped},
      {[] { return err::map_returns_error(R(R::Variant::Unauthorized, "returns:create")); },
       {"FORBIDDEN", "Unauthorized: returns:create"},
       ""},
      {[] { return err::map_returns_error(R(R::Variant::Repository, "disk full")); },
       {"INTERNAL", kDatabase},
       kRaw},
      {[] {
         // A validation text reaches the user as written, with no prefix in front. Governance, by
         // contrast, puts "validation error: " before it.
         return err::map_returns_error(
             R(R::Variant::Validation, "Damage case must have at least one item"));
       },
       {"VALIDATION", "Damage case must have at least one item"},
       ""},
      {[] {
         // Validation texts of this area skip the shared database rules. Run through them, the
         // same text would become PRODUCT_SKU_DUPLICATE and log kUnique; here it stays VALIDATION
         // and logs nothing.
         return err::map_returns_error(
             R(R::Variant::Validation, "UNIQUE constraint failed: products.sku"));
       },
       {"VALIDATION", "UNIQUE constraint failed: products.sku"},
       ""},
      {[] { return err::map_returns_error(R(R::Variant::Conflict, "Version Mismatch")); },
       {"VERSION_CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_returns_error(R(R::Variant::Conflict, "version mismatch!")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_returns_error(R(R::Variant::Internal, "x")); },
       {"INTERNAL_ERROR", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::DriverNotFound)); },
       {"DRIVER_NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::DuplicateDriverCode, "D1")); },
       {"DUPLICATE_DRIVER_CODE", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::DeliveryNotFound)); },
       {"DELIVERY_NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::InvalidStatusTransition, "x")); },
       {"INVALID_STATUS_TRANSITION", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::Unauthorized, "delivery:update")); },
       {"FORBIDDEN", "Unauthorized: delivery:update"},
       ""},
      {[] { return err::map_logistics_error(L(L::Variant::Conflict, "version mismatch")); },
       {"VERSION_CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::Repository, "pool timed out")); },
       {"INTERNAL", kDatabase},
       kRaw},
      {[] {
         // Logistics treats validation as returns does: the bare text, no prefix and no warning.
         return err::map_logistics_error(L(L::Variant::Validation, "driver name is required"));
       },
       {"VALIDATION", "driver name is required"},
       ""},
      {[] { return err::map_logistics_error(L(L::Variant::Internal, "x")); },
       {"INTERNAL_ERROR", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::CrossTenantAssignment)); },
       {"CROSS_TENANT_ASSIGNMENT", kUnexpected},
       kUnmapped},
      {[] { return err::map_logistics_error(L(L::Variant::DriverRequired)); },
       {"DRIVER_REQUIRED", kUnexpected},
       kUnmapped},
  });
}

// Unlike returns, these areas fold their missing-record variants into one NOT_FOUND code and do
// not single out a version mismatch: the text "version mismatch" gives governance a plain
// CONFLICT. Unauthorized becomes FORBIDDEN and names the permission, for example "unauthorized:
// investor:create".
TEST(AreaMappers, GovernanceAndCustomerPrograms) {
  using G = de::GovernanceError;
  using C = de::CustomerProgramsError;
  // The wrapped rule error keeps its own wording inside the outer one, which is why the expected
  // text says "invalid status transition" twice: once from GovernanceError and once from this
  // value.
  const de::DomainError rule(de::DomainError::Variant::InvalidStatusTransition, "draft", "closed");
  // Rows 0 to 8 are governance and 9 to 15 go through map_reporting_error, which takes
  // CustomerProgramsError. A repository failure with "pool timed out" gives kUnexpected here but
  // kDatabase in logistics. In the shared table too, "Repository error: " counts as raw database
  // text, while the lowercase "repository error: pool timed out" does not.
  run_cases({
      {[] { return err::map_governance_error(G(G::Variant::InvestorNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_governance_error(G(G::Variant::EquityTransactionNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_governance_error(G(G::Variant::InvestorInUse, "id")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[&] { return err::map_governance_error(G(G::Variant::InvalidStatusTransition, rule)); },
       {"VALIDATION", "invalid status transition: invalid status transition from draft to closed"},
       ""},
      {[] { return err::map_governance_error(G(G::Variant::Unauthorized, "investor:create")); },
       {"FORBIDDEN", "unauthorized: investor:create"},
       ""},
      {[] { return err::map_governance_error(G(G::Variant::Repository, "pool timed out")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] { return err::map_governance_error(G(G::Variant::Validation, "name is required")); },
       {"VALIDATION", "validation error: name is required"},
       ""},
      {[] { return err::map_governance_error(G(G::Variant::Conflict, "version mismatch")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_governance_error(G(G::Variant::Internal, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] { return err::map_reporting_error(C(C::Variant::LoyaltySettingsNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_reporting_error(C(C::Variant::ReportRunNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_reporting_error(C(C::Variant::Unauthorized, "report:run")); },
       {"FORBIDDEN", "unauthorized: report:run"},
       ""},
      {[] { return err::map_reporting_error(C(C::Variant::Repository, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] { return err::map_reporting_error(C(C::Variant::Validation, "bad")); },
       {"VALIDATION", "validation error: bad"},
       ""},
      {[] { return err::map_reporting_error(C(C::Variant::Conflict, "x")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_reporting_error(C(C::Variant::Internal, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
  });
}

// All three areas answer a version mismatch with VERSION_CONFLICT and the helpful kVersion text,
// without a warning. They differ in how validation and repository texts are treated, so a rule
// seen in one must not be assumed for the others.
TEST(AreaMappers, FinanceHrTrading) {
  using F = de::FinanceError;
  using H = de::HrError;
  using T = de::TradingError;
  // Rows 0 to 9 are finance, 10 to 16 HR and 17 to 32 trading. An empty finance validation text
  // stays empty and is not replaced by a default. In trading, a duplicate code that is empty or
  // only white space, the wide space U+3000 included, gets the general sentence "with this code",
  // as there is nothing to quote.
  run_cases({
      {[] { return err::map_finance_error(F(F::Variant::ExpenseNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_finance_error(F(F::Variant::Validation, "")); },
       {"VALIDATION", ""},
       ""},
      {[] {
         // Finance passes validation text on untouched. The HR row with the same text goes through
         // the shared rules instead and ends as CONFLICT with a kUnique warning.
         return err::map_finance_error(F(F::Variant::Validation, "UNIQUE constraint failed: x.y"));
       },
       {"VALIDATION", "UNIQUE constraint failed: x.y"},
       ""},
      {[] { return err::map_finance_error(F(F::Variant::Conflict, "VERSION MISMATCH")); },
       {"VERSION_CONFLICT", kVersion},
       ""},
      {[] { return err::map_finance_error(F(F::Variant::Conflict, "version mismatch.")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_finance_error(F(F::Variant::Unauthorized, "expense:create")); },
       {"FORBIDDEN", "unauthorized: expense:create"},
       ""},
      {[] { return err::map_finance_error(F(F::Variant::Repository, "pool timed out")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] {
         // The payload itself holds the marker "error returned from database: ", which is enough
         // for kDatabase. The row before, with "pool timed out", lacks it and gets kUnexpected.
         return err::map_finance_error(
             F(F::Variant::Repository, "error returned from database: x"));
       },
       {"INTERNAL", kDatabase},
       kRaw},
      {[] {
         // Builds the finance error by converting a domain rule error, not by naming a variant.
         // The result is VALIDATION, and both statuses stay visible to the user.
         return err::map_finance_error(F::from(
             de::DomainError(de::DomainError::Variant::InvalidStatusTransition, "paid", "draft")));
       },
       {"VALIDATION", "invalid status transition: invalid status transition from paid to draft"},
       ""},
      {[] { return err::map_finance_error(F(F::Variant::Internal, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] { return err::map_hr_error(H(H::Variant::EmployeeNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_hr_error(H(H::Variant::EmployeeHasHistory)); },
       {"VALIDATION", "employee has active advances or attendance history and cannot be deleted"},
       ""},
      {[] { return err::map_hr_error(H(H::Variant::Validation, "bad")); },
       {"VALIDATION", "validation error: bad"},
       ""},
      {[] { return err::map_hr_error(H(H::Variant::Validation, "UNIQUE constraint failed: x.y")); },
       {"CONFLICT", "A record with this unique identifier or value already exists."},
       kUnique},
      {[] { return err::map_hr_error(H(H::Variant::Conflict, "version mismatch")); },
       {"VERSION_CONFLICT", kVersion},
       ""},
      {[] { return err::map_hr_error(H(H::Variant::Repository, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] { return err::map_hr_error(H(H::Variant::Unauthorized, "employee:read")); },
       {"FORBIDDEN", "unauthorized: employee:read"},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::CustomerNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_trading_error(T(T::Variant::DuplicateCustomerCode, "")); },
       {"DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists."},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::DuplicateCustomerCode, " \t\u3000")); },
       {"DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists."},
       ""},
      {[] {
         // The payload can be a finished sentence in place of a bare code. One that starts with "A
         // customer with" is not quoted; otherwise the user would read a sentence inside a
         // sentence.
         return err::map_trading_error(
             T(T::Variant::DuplicateCustomerCode, "A customer with code C1 exists"));
       },
       {"DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists."},
       ""},
      {[] {
         // The check for a finished sentence is case-sensitive, so a lowercase "a customer with"
         // counts as a code and is quoted. The next row shows that trimming serves only to detect
         // a blank code: " C1 " is quoted with its spaces.
         return err::map_trading_error(T(T::Variant::DuplicateCustomerCode, "a customer with"));
       },
       {"DUPLICATE_CUSTOMER_CODE", "A customer with code 'a customer with' already exists."},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::DuplicateCustomerCode, " C1 ")); },
       {"DUPLICATE_CUSTOMER_CODE", "A customer with code ' C1 ' already exists."},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::DuplicateSupplierCode, "S1")); },
       {"DUPLICATE_SUPPLIER_CODE", "A supplier with code 'S1' already exists."},
       ""},
      {[] {
         // Suppliers follow the same rule with their own opening words, "A supplier with".
         return err::map_trading_error(
             T(T::Variant::DuplicateSupplierCode, "A supplier with that code"));
       },
       {"DUPLICATE_SUPPLIER_CODE", "A supplier with this code already exists."},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::CustomerInUse, "id")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] {
         // Trading files a refused status change under VALIDATION. Inventory uses the same wording
         // but the code INVALID_STATUS_TRANSITION.
         return err::map_trading_error(T(T::Variant::InvalidStatusTransition, "draft", "paid"));
       },
       {"VALIDATION", "Invalid status transition: from draft to paid"},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::Validation, "bad")); },
       {"VALIDATION", "Validation error: bad"},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::Unauthorized, "customer:create")); },
       {"FORBIDDEN", "Unauthorized: customer:create"},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::Conflict, "version mismatch")); },
       {"VERSION_CONFLICT", kVersion},
       ""},
      {[] { return err::map_trading_error(T(T::Variant::Repository, "pool timed out")); },
       {"INTERNAL", kDatabase},
       kRaw},
      {[] {
         // A repository failure is tested for a unique constraint before it is written off as raw
         // database text. The index name customers_tenant_id_code_unique selects the customer
         // message; in the other order this row would end as INTERNAL with kDatabase, like the one
         // above.
         return err::map_trading_error(
             T(T::Variant::Repository, "dup customers_tenant_id_code_unique unique constraint"));
       },
       {"DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists."},
       kUnique},
      {[] { return err::map_trading_error(T(T::Variant::Internal, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
  });
}

// Here many variants have a text that is fit for the user and passes without a warning. Missing
// records are mixed: inventory shows "Stock take not found" under its own code, but a missing
// location or stock take item is a NOT_FOUND with kUnexpected.
TEST(AreaMappers, FoundationCatalogInventoryApp) {
  using Fo = de::FoundationError;
  using Ca = de::CatalogError;
  using In = de::InventoryError;
  using K = de::ErrorKind;
  // Rows 0 to 6 are foundation, 7 to 22 catalog, 23 to 45 inventory and 46 to 53 plain ErrorKind
  // values. The last group follows the shared rules: only validation and forbidden show their
  // text, and a validation text that mentions a violated foreign key constraint is still replaced
  // by kRelated.
  run_cases({
      {[] { return err::map_foundation_error(Fo(Fo::Variant::NotFound, "role")); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_foundation_error(Fo(Fo::Variant::Conflict, "x")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_foundation_error(Fo(Fo::Variant::Validation, "t")); },
       {"VALIDATION", "Validation error: t"},
       ""},
      {[] {
         // Foundation sends validation text through the shared rules, so a constraint failure
         // reported as Validation becomes CONFLICT. Inventory leaves the same text alone.
         return err::map_foundation_error(
             Fo(Fo::Variant::Validation, "UNIQUE constraint failed: x.y"));
       },
       {"CONFLICT", "A record with this unique identifier or value already exists."},
       kUnique},
      {[] { return err::map_foundation_error(Fo(Fo::Variant::Unauthorized)); },
       {"UNAUTHORIZED", kUnexpected},
       kUnmapped},
      {[] {
         // A protected role is FORBIDDEN and its name is shown, while Unauthorized, which carries
         // no text here, keeps the code UNAUTHORIZED and is hidden.
         return err::map_foundation_error(Fo(Fo::Variant::SystemRoleProtected, "Administrator"));
       },
       {"FORBIDDEN", "System role protected: Administrator"},
       ""},
      {[] { return err::map_foundation_error(Fo(Fo::Variant::Repository, "x")); },
       {"INTERNAL", kDatabase},
       kRaw},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::NotFound, "product")); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::Conflict, "x")); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::Unauthorized)); },
       {"UNAUTHORIZED", kUnexpected},
       kUnmapped},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::Validation, "t")); },
       {"VALIDATION", "Validation error: t"},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicateProductSku, "AB-1")); },
       {"PRODUCT_SKU_DUPLICATE", "A product with SKU 'AB-1' already exists."},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicateProductSku, "  ")); },
       {"PRODUCT_SKU_DUPLICATE", "A product with this SKU already exists."},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicateProductSku, " AB ")); },
       {"PRODUCT_SKU_DUPLICATE", "A product with SKU ' AB ' already exists."},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicatePriceLevelSlug, "retail")); },
       {"PRICE_LEVEL_SLUG_DUPLICATE", "A price level with slug 'retail' already exists."},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicateAttributeTemplateName, "")); },
       {"ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
        "An attribute template with this name already exists."},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicateUnitCode, "kg")); },
       {"UOM_UNIT_CODE_DUPLICATE", "A unit with code 'kg' already exists."},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DefaultPriceLevelRequired)); },
       {"PRICE_LEVEL_DEFAULT_REQUIRED", "At least one default price level is required"},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::SystemTemplateReadOnly)); },
       {"ATTRIBUTE_TEMPLATE_SYSTEM_LOCKED", "System templates cannot be modified"},
       ""},
      {[] {
         // The variant decides before the text does. The payload holds "FOREIGN KEY constraint
         // failed", yet the result keeps UOM_UNIT_IN_USE and does not turn into VALIDATION with
         // kRelated.
         return err::map_catalog_error(Ca(Ca::Variant::UnitInUse, "FOREIGN KEY constraint failed"));
       },
       {"UOM_UNIT_IN_USE", "Unit is in use and cannot be deleted: FOREIGN KEY constraint failed"},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::RoleFlagRequired)); },
       {"UOM_ROLE_REQUIRED",
        "At least one role flag (isStock, isSales, isPurchase, isLoose, isReporting) must be set"},
       ""},
      {[] { return err::map_catalog_error(Ca(Ca::Variant::DuplicateProductPriceRule, "p", "l")); },
       {"PRODUCT_PRICE_DUPLICATE", "Duplicate product price rule"},
       ""},
      {[] {
         // The same SKU clash can arrive in two ways. As DuplicateProductSku it quotes the SKU and
         // logs nothing; as a repository text it has no value to quote, so the general sentence is
         // used and kUnique is logged.
         return err::map_catalog_error(
             Ca(Ca::Variant::Repository, "UNIQUE constraint failed: products.sku"));
       },
       {"PRODUCT_SKU_DUPLICATE", "A product with this SKU already exists."},
       kUnique},
      {[] { return err::map_inventory_error(In(In::Variant::LocationNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_inventory_error(In(In::Variant::DuplicateLocationCode, "W1")); },
       {"DUPLICATE_LOCATION_CODE", "Duplicate location code: W1"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::LocationNotActive)); },
       {"LOCATION_INACTIVE", "Location is not active"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::InsufficientStock, "5", "3")); },
       {"INSUFFICIENT_STOCK", "Insufficient stock: required 5, available 3"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::InvalidMovementType)); },
       {"VALIDATION", "Invalid movement type for operation"},
       ""},
      {[] {
         // The two payloads are the old and the new status, in that order. InsufficientStock
         // likewise takes the required amount first and the available one second.
         return err::map_inventory_error(In(In::Variant::InvalidStatusTransition, "draft", "done"));
       },
       {"INVALID_STATUS_TRANSITION", "Invalid status transition: from draft to done"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::ConcurrentChange)); },
       {"CONFLICT", kUnexpected},
       kUnmapped},
      {[] { return err::map_inventory_error(In(In::Variant::StockTakeNotFound)); },
       {"STOCK_TAKE_NOT_FOUND", "Stock take not found"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::StockTakeItemNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_inventory_error(In(In::Variant::StockTransferNotFound)); },
       {"STOCK_TRANSFER_NOT_FOUND", "Stock transfer not found"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::ProductionOrderNotFound)); },
       {"PRODUCTION_ORDER_NOT_FOUND", "Production order not found"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::ManualAdjustmentNotFound)); },
       {"ADJUSTMENT_NOT_FOUND", "Manual adjustment not found"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::DisplayPositionNotFound)); },
       {"NOT_FOUND", kUnexpected},
       kUnmapped},
      {[] { return err::map_inventory_error(In(In::Variant::DisplayPositionExists)); },
       {"DUPLICATE_DISPLAY_POSITION", "Display position already exists at this location"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::DisplayPositionOtherLocation)); },
       {"DISPLAY_POSITION_OTHER_LOCATION", "Display position belongs to another location"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::DisplayPositionInUse)); },
       {"DISPLAY_POSITION_IN_USE", "Display position is in use"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::DisplaySlotOccupied)); },
       {"DISPLAY_SLOT_OCCUPIED", "Display slot is already occupied"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::ProductNotOnDisplay)); },
       {"PRODUCT_NOT_ON_DISPLAY", "Product is not on display at this location"},
       ""},
      {[] {
         // The count is passed as a 64-bit number, not as text like the other payloads, and is
         // written into the sentence: 12 gives "12 products must be transferred".
         return err::map_inventory_error(In(In::Variant::LocationHasInventory, std::uint64_t{12}));
       },
       {"LOCATION_HAS_INVENTORY",
        "Location has inventory: 12 products must be transferred before deleting"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::Unauthorized, "t")); },
       {"FORBIDDEN", "Unauthorized: t"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::Repository, "x")); },
       {"INTERNAL", kDatabase},
       kRaw},
      {[] {
         // Inventory shows validation text without a prefix and without the shared constraint
         // rules, as returns and finance do.
         return err::map_inventory_error(
             In(In::Variant::Validation, "UNIQUE constraint failed: x.y"));
       },
       {"VALIDATION", "UNIQUE constraint failed: x.y"},
       ""},
      {[] { return err::map_inventory_error(In(In::Variant::Internal, "x")); },
       {"INTERNAL", kUnexpected},
       kUnmapped},
      {[] { return err::map_app_error(K::validation("m")); }, {"VALIDATION", "m"}, ""},
      {[] { return err::map_app_error(K::forbidden("m")); }, {"FORBIDDEN", "m"}, ""},
      {[] { return err::map_app_error(K::internal("m")); }, {"INTERNAL", kUnexpected}, kUnmapped},
      {[] { return err::map_app_error(K::not_found("m")); }, {"NOT_FOUND", kUnexpected}, kUnmapped},
      {[] { return err::map_app_error(K::unauthorized("m")); },
       {"UNAUTHORIZED", kUnexpected},
       kUnmapped},
      {[] { return err::map_app_error(K::conflict("m")); }, {"CONFLICT", kUnexpected}, kUnmapped},
      {[] { return err::map_app_error(K::transient("m")); }, {"TRANSIENT", kUnexpected}, kUnmapped},
      {[] { return err::map_app_error(K::validation("x violates foreign key constraint y")); },
       {"VALIDATION", kRelated},
       kForeign},
  });
}

// Fails when a variant is added to an error type and no rule is added to its table, or the
// reverse. It compares sizes only; which rule belongs to which variant is pinned by the tables
// above. Keep kVariants in step with the enum, since the count comes from there.
TEST(AreaMappers, EveryTableHasOneRulePerVariant) {
  EXPECT_EQ(err::returns_rules().size(), de::ReturnsError::kVariants.size());
  EXPECT_EQ(err::logistics_rules().size(), de::LogisticsError::kVariants.size());
  EXPECT_EQ(err::governance_rules().size(), de::GovernanceError::kVariants.size());
  EXPECT_EQ(err::customer_programs_rules().size(), de::CustomerProgramsError::kVariants.size());
  EXPECT_EQ(err::finance_rules().size(), de::FinanceError::kVariants.size());
  EXPECT_EQ(err::hr_rules().size(), de::HrError::kVariants.size());
  EXPECT_EQ(err::trading_rules().size(), de::TradingError::kVariants.size());
  EXPECT_EQ(err::foundation_rules().size(), de::FoundationError::kVariants.size());
  EXPECT_EQ(err::catalog_rules().size(), de::CatalogError::kVariants.size());
  EXPECT_EQ(err::inventory_rules().size(), de::InventoryError::kVariants.size());
}

// map_failure picks the mapper from the type of the error. The finance row shows it: the text "t"
// comes back bare, as map_finance_error gives it, while foundation would answer "Validation error:
// t".
TEST(AreaMappers, AnyFailureGoesToItsAreasMapper) {
  CapturedEvents events;
  // The extra parentheses around the expected value are needed: the preprocessor does not treat
  // braces as grouping, so the comma inside would split the macro's arguments.
  EXPECT_EQ(err::map_failure(de::FinanceError(de::FinanceError::Variant::Validation, "t")),
            (err::CommandError{"VALIDATION", "t"}));
  EXPECT_EQ(err::map_failure(de::ErrorKind::forbidden("no")),
            (err::CommandError{"FORBIDDEN", "no"}));
  // An exception of no known area is treated as INTERNAL, with its text run through the shared
  // rules. The database marker here earns kDatabase, while "oops" below matches nothing and gets
  // kUnexpected.
  EXPECT_EQ(err::map_failure(std::runtime_error("error returned from database: SQLITE_BUSY")),
            (err::CommandError{"INTERNAL", kDatabase}));
  EXPECT_EQ(err::map_failure(std::runtime_error("oops")),
            (err::CommandError{"INTERNAL", kUnexpected}));
}

// Only 401, 403 and 413 give a kind other than Transient. The body is appended as it came, so an
// empty one leaves the text ending in a colon and a space.
TEST(SyncHttpError, StatusTable) {
  using Kind = de::ErrorKind::Kind;
  // Local to this test, where it hides the MappingCase used by run_cases. These rows compare an
  // ErrorKind, not a command error, and check no log.
  struct MappingCase {
    int status;
    std::string body;
    Kind kind;
    std::string text;
  };
  // 500, 502, 503 and 504 are spelled out with their standard reason phrase. 501 shows that this
  // is a list and not a range: although a 5xx status, it takes the general "sync HTTP" form, just
  // as 404 does.
  const MappingCase cases[] = {
      {401, "", Kind::Unauthorized, "sync unauthorized: "},
      {403, "no", Kind::Forbidden, "sync forbidden: no"},
      {413, "big", Kind::Validation, "sync payload rejected: big"},
      {429, "slow", Kind::Transient, "sync rate limited: slow"},
      {500, "b", Kind::Transient, "sync server error (500 Internal Server Error): b"},
      {502, "b", Kind::Transient, "sync server error (502 Bad Gateway): b"},
      {503, "b", Kind::Transient, "sync server error (503 Service Unavailable): b"},
      {504, "b", Kind::Transient, "sync server error (504 Gateway Timeout): b"},
      {501, "b", Kind::Transient, "sync HTTP 501 \u2014 b"},
      {404, "b", Kind::Transient, "sync HTTP 404 \u2014 b"},
  };
  for (const auto& c : cases) {
    auto e = ferrovane::desktop::sync::error_from_http_status(c.status, c.body);
    // Prints the status on failure, so the row is found by its HTTP code and not by its position.
    EXPECT_EQ(e.kind(), c.kind) << c.status;
    EXPECT_EQ(e.text(), c.text) << c.status;
  }
}

// An event is sent in each of the four cases; only its name varies. "session-revoked" needs both
// the Unauthorized kind and a text starting with "session revoked: ", and anything else tried here
// is "session-expired".
TEST(SessionEvent, RevokedOnlyForUnauthorizedWithTheExactPrefix) {
  using ferrovane::desktop::commands::auth::emit_session_event;
  std::vector<std::string> sent;
  // Records the event names in the order sent. The name arrives as a string_view, so it is copied
  // into a string that outlives the call. The payload must be JSON null.
  auto emit = [&](std::string_view name, const nlohmann::json& payload) {
    EXPECT_TRUE(payload.is_null());
    sent.emplace_back(name);
  };
  // The prefix with nothing after it is enough. The three calls below each break one condition: a
  // capital S, the Forbidden kind, and the missing space after the colon.
  emit_session_event(emit, de::ErrorKind::unauthorized("session revoked: "));
  emit_session_event(emit, de::ErrorKind::unauthorized("Session revoked: x"));
  emit_session_event(emit, de::ErrorKind::forbidden("session revoked: x"));
  emit_session_event(emit, de::ErrorKind::unauthorized("session revoked:"));
  // Comparing the whole vector checks the order and also that each call sent exactly one event.
  EXPECT_EQ(sent, (std::vector<std::string>{"session-revoked", "session-expired", "session-expired",
                                            "session-expired"}));
  // A refusing shell changes nothing for the caller.
  emit_session_event(
      [](std::string_view, const nlohmann::json&) { throw std::runtime_error("closed"); },
      de::ErrorKind::unauthorized("x"));
}
