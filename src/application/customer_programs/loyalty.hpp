// The tenant's loyalty programme settings: read and replace.
//
// A tenant has at most one live settings row. Until the first update writes
// it, a read answers the default settings (programme off, "fixed_value" 0,
// "post_discount_pre_tax", no ceiling, no expiry, version 0) without writing
// anything; their id is derived from the tenant, so every read answers the
// same one, and the first update inserts the row under it.
//
// The update replaces every editable value at once, guarded by the version
// the request carries (compared before any text is parsed), and writes one
// audit row "loyalty:update" with the states before and after.
#pragma once

#include <functional>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/customer_programs/loyalty_setting_repository.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/customer_programs/loyalty_records.hpp"

namespace ferrovane::application::customer_programs::loyalty {

using domain::shared::Uuid;
namespace rcp = records::customer_programs;

inline constexpr std::string_view kLoyaltyRead = "loyalty:read";
inline constexpr std::string_view kLoyaltyUpdate = "loyalty:update";

struct LoyaltyServices {
  const persistence::customer_programs::LoyaltySettingRepository& settings;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// The live settings, else the defaults (not written).
rcp::LoyaltyProgramSettingRecord current_or_default(const LoyaltyServices& s,
                                                    const Uuid& tenant_id);

rcp::LoyaltyProgramSettingRecord get(const LoyaltyServices& s, const Uuid& tenant_id);
rcp::LoyaltyProgramSettingRecord update(const LoyaltyServices& s, const Uuid& tenant_id,
                                        const Uuid& user_id,
                                        const rcp::UpdateLoyaltyProgramSettingRequest& request);

}  // namespace ferrovane::application::customer_programs::loyalty
