// The commission rule use cases: list, create, update and delete.
//
// Each checks its permission first ("product:read" for the list,
// "product:update" for the writers; a denial is CatalogError Unauthorized, a
// failed lookup Internal "repository error: ..."). Create and update then
// validate the input (validate_rule) before anything is read or written. The
// writers run the store's write and their audit row in one transaction of
// their own and commit it; a failure anywhere rolls both back. Begin, audit
// and commit failures are Internal with the failure's text; the store's
// errors pass through unchanged. Nothing here records outbox rows: the
// commands do that after a successful use case.
#pragma once

#include <cstdint>
#include <vector>

#include "application/catalog/products.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "persistence/catalog/commission_rule_repository.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/catalog/commission_rule_records.hpp"

namespace ferrovane::application::catalog::commission_rules {

using records::catalog::CommissionRuleInput;
using records::catalog::CommissionRuleRecord;

inline constexpr std::string_view kRead = "product:read";
inline constexpr std::string_view kWrite = domain::foundation::kProductUpdate;

// What the commission rule use cases hold: the store and the audit log over
// the shared handle, the transaction provider over the same handle, the
// permission check of the caller and the clock and id source of audit rows.
struct CommissionRuleServices {
  const persistence::catalog::CommissionRuleRepository& rules;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// The first failing check ends it with CatalogError Validation:
//   1. the name trimmed of Unicode white space holds 1 to 128 characters
//      (Unicode scalar values): "Rule name must contain 1 to 128 characters";
//   2. no tier id occurs twice among the tiers that carry one: "Duplicate tier id";
//   3. the tier bands (domain::catalog::commission_rule::validate_tiers).
void validate_rule(const CommissionRuleInput& input);

// The tenant's live rules by name, read on the shared handle.
std::vector<CommissionRuleRecord> list_commission_rules(const CommissionRuleServices& services,
                                                        const domain::shared::Uuid& tenant_id,
                                                        const domain::shared::Uuid& user_id);

// The new rule as read back; audit row "commission_rule:create" (after state
// the created rule).
CommissionRuleRecord create_commission_rule(const CommissionRuleServices& services,
                                            const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& user_id,
                                            const CommissionRuleInput& input);

// The rule as read back after the versioned write; audit row
// "commission_rule:update" (no before state, after state the updated rule).
CommissionRuleRecord update_commission_rule(const CommissionRuleServices& services,
                                            const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& user_id,
                                            const domain::shared::Uuid& rule_id,
                                            std::int64_t expected_version,
                                            const CommissionRuleInput& input);

// Soft-deletes the rule of that version with its tiers; audit row
// "commission_rule:delete" without states.
void delete_commission_rule(const CommissionRuleServices& services,
                            const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& user_id,
                            const domain::shared::Uuid& rule_id, std::int64_t expected_version);

}  // namespace ferrovane::application::catalog::commission_rules
