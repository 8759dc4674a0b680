#include "records/foundation/tenant_settings.hpp"

namespace ferrovane::records::foundation {

std::optional<std::string_view> DocNumberConfig::prefix_for(std::string_view doc_type) const {
  const RecordView view = view_of<DocNumberConfig>();
  for (std::size_t i = 0; i < view.count; ++i) {
    const FieldDesc& f = view.fields[i];
    if (f.key == doc_type) {
      return std::string_view(*static_cast<const std::string*>(f.member(const_cast<DocNumberConfig*>(this))));
    }
  }
  return std::nullopt;
}

TenantSettings tenant_settings_or_default(const nlohmann::json& stored) {
  auto settings = read<TenantSettings>(stored);
  return settings ? std::move(settings).value() : TenantSettings{};
}

}  // namespace ferrovane::records::foundation
