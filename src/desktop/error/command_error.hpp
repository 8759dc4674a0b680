// The failure record of every command, {code, message}, and the shared
// routine that decides what the user may see of a failure.
//
// map_coded_error takes a failure's whole display text and its code text:
//   1. a foreign-key violation anywhere in the text -> "VALIDATION" with the
//      related-record text;
//   2. a uniqueness violation -> the code of the first row of the uniqueness
//      table whose marker the text holds, else "CONFLICT";
//   3. a raw database failure ("Repository error:" / "Execution Error:" at the
//      start, or "error returned from database:" anywhere) -> "INTERNAL" with
//      the database text;
//   4. otherwise "VALIDATION" and "FORBIDDEN" keep their text, every other
//      code keeps its code and gets the unexpected text.
// Every rewrite is logged at warning level (target desktop_app_lib::error)
// with the full text, which never reaches the front end.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ferrovane::desktop::error {

inline constexpr std::string_view kLogTarget = "desktop_app_lib::error";

inline constexpr std::string_view kRelatedRecordText =
    "A related record is missing. Refresh the data and select an available option.";
inline constexpr std::string_view kDatabaseText =
    "An unexpected database error occurred. Please try again or contact support.";
inline constexpr std::string_view kUnexpectedText =
    "An unexpected error occurred. Please contact support if this persists.";
inline constexpr std::string_view kVersionConflictText =
    "This document was updated elsewhere. Refresh before saving again.";
inline constexpr std::string_view kGenericConflictText =
    "A record with this unique identifier or value already exists.";

struct CommandError {
  std::string code;
  std::string message;

  // "[" code "]: " message, the form written into log events.
  [[nodiscard]] std::string display() const;
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// A failure that is not an area error, with its text shown as given.
CommandError internal(std::string message);

// {"code": ..., "message": ...}, in that order.
std::string serialize_command_error(const CommandError& error);

// True for "version mismatch" in any ASCII letter case, nothing before or after.
bool is_version_mismatch(std::string_view text);

// One row of the uniqueness table: SQLite writes table.column, PostgreSQL the
// index or constraint name.
struct UniqueRow {
  std::string_view sqlite_marker;
  std::string_view postgres_marker;
  std::string_view code;
  std::string_view message;
};

inline constexpr std::array<UniqueRow, 7> kUniqueTable{{
    {"products.sku", "idx_products_tenant_sku", "PRODUCT_SKU_DUPLICATE",
     "A product with this SKU already exists."},
    {"products.barcode", "idx_products_tenant_barcode", "VALIDATION",
     "A product with this barcode already exists."},
    {"customers.code", "customers_tenant_id_code_unique", "DUPLICATE_CUSTOMER_CODE",
     "A customer with this code already exists."},
    {"suppliers.code", "suppliers_tenant_id_code_unique", "DUPLICATE_SUPPLIER_CODE",
     "A supplier with this code already exists."},
    {"unit_catalog.code", "unit_catalog_tenant_id_code_unique", "UOM_UNIT_CODE_DUPLICATE",
     "A unit with this code already exists."},
    {"price_levels.slug", "price_levels_tenant_id_slug_unique", "PRICE_LEVEL_SLUG_DUPLICATE",
     "A price level with this slug already exists."},
    {"attribute_templates.name", "attribute_templates_tenant_id_name_unique",
     "ATTRIBUTE_TEMPLATE_NAME_DUPLICATE", "An attribute template with this name already exists."},
}};

CommandError map_coded_error(std::string_view error_text, std::string_view error_code);

}  // namespace ferrovane::desktop::error
