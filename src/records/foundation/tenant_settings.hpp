// The tenant's stored settings (snake_case keys) with the document-number
// prefix of every document type. The domain's member initializers are the
// record's default value, used whole when the stored settings cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/foundation/tenant_settings.hpp"
#include "records/record.hpp"

namespace ferrovane::records::foundation {

// The domain's records, described here for the JSON boundary.
using DocNumberConfig = domain::foundation::DocNumberConfig;
using TenantSettings = domain::foundation::TenantSettings;

// The prefix of the document type whose key equals `doc_type` exactly; none
// for a text that is none of the 25 keys.
std::optional<std::string_view> doc_number_prefix(const DocNumberConfig& config,
                                                  std::string_view doc_type);

// The settings to allocate numbers with: the stored value read as a
// `TenantSettings`, or the default record whole when it does not read.
TenantSettings tenant_settings_or_default(const nlohmann::json& stored);

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

template <>
inline constexpr auto describe<foundation::DocNumberConfig> = record<foundation::DocNumberConfig>(
    "DocNumberConfig", def<&foundation::DocNumberConfig::stock_transfer>("stock_transfer"),
    def<&foundation::DocNumberConfig::stock_take>("stock_take"),
    def<&foundation::DocNumberConfig::quotation>("quotation"),
    def<&foundation::DocNumberConfig::purchase_order>("purchase_order"),
    def<&foundation::DocNumberConfig::sales_order>("sales_order"),
    def<&foundation::DocNumberConfig::delivery>("delivery"),
    def<&foundation::DocNumberConfig::sales_return>("sales_return"),
    def<&foundation::DocNumberConfig::purchase_return>("purchase_return"),
    def<&foundation::DocNumberConfig::damage_case>("damage_case"),
    def<&foundation::DocNumberConfig::production_order>("production_order"),
    def<&foundation::DocNumberConfig::expense>("expense"),
    def<&foundation::DocNumberConfig::location>("location"),
    def<&foundation::DocNumberConfig::transaction>("transaction"),
    def<&foundation::DocNumberConfig::payroll>("payroll"),
    def<&foundation::DocNumberConfig::advance>("advance"),
    def<&foundation::DocNumberConfig::customer>("customer"),
    def<&foundation::DocNumberConfig::supplier>("supplier"),
    def<&foundation::DocNumberConfig::driver>("driver"),
    def<&foundation::DocNumberConfig::employee>("employee"),
    def<&foundation::DocNumberConfig::investor>("investor"),
    def<&foundation::DocNumberConfig::equity_holder>("equity_holder"),
    def<&foundation::DocNumberConfig::share_class>("share_class"),
    def<&foundation::DocNumberConfig::investment>("investment"),
    def<&foundation::DocNumberConfig::equity_transaction>("equity_transaction"),
    def<&foundation::DocNumberConfig::expense_category>("expense_category"));

template <>
inline constexpr auto describe<foundation::TenantSettings> = record<foundation::TenantSettings>(
    "TenantSettings", req<&foundation::TenantSettings::offline_grace_days>("offline_grace_days"),
    req<&foundation::TenantSettings::auto_sku_prefix>("auto_sku_prefix"),
    req<&foundation::TenantSettings::auto_sku_sequence>("auto_sku_sequence"),
    req<&foundation::TenantSettings::negative_stock_allowed>("negative_stock_allowed"),
    req<&foundation::TenantSettings::decimal_places_quantity>("decimal_places_quantity"),
    req<&foundation::TenantSettings::decimal_places_currency>("decimal_places_currency"),
    req<&foundation::TenantSettings::quotation_validity_days>("quotation_validity_days"),
    req<&foundation::TenantSettings::default_payment_terms_days>("default_payment_terms_days"),
    def<&foundation::TenantSettings::doc_number_config>("doc_number_config"));

}  // namespace ferrovane::records
