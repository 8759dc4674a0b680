/*
 * Finds a document type's prefix through the domain's field table, and turns stored settings into
 * a usable record with the defaults as fallback.
 */
#include "records/foundation/tenant_settings.hpp"

namespace ferrovane::records::foundation {

std::optional<std::string_view> doc_number_prefix(const DocNumberConfig& config,
                                                  std::string_view doc_type) {
  for (const auto& field : domain::foundation::kDocNumberFields) {
    // The view copies no text, so `config` has to outlive the result; a temporary would leave it
    // dangling.
    if (field.key == doc_type) return std::string_view(config.*field.member);
  }
  return std::nullopt;
}

TenantSettings tenant_settings_or_default(const nlohmann::json& stored) {
  auto settings = read<TenantSettings>(stored);
  return settings ? std::move(settings).value() : TenantSettings::default_settings();
}

}  // namespace ferrovane::records::foundation
