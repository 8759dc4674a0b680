/*
 * Turns permission codes into ids and joins the separate seed tables into one list; neither
 * function touches a database, and the list carries no ids, so a caller derives each from the
 * row's code.
 */
#include "migrations/shared/permission_seeds.hpp"

#include "domain/shared/uuid.hpp"

namespace ferrovane::migrations::shared {

std::string permission_id_for_code(std::string_view code) {
  return domain::shared::Uuid::v5(domain::shared::Uuid::kNamespaceOid, code).to_string();
}

std::vector<PermissionSeed> full_permission_catalogue() {
  // The copy starts at 230 rows and ends at 260; the order of the appends below fixes each later
  // row's index.
  std::vector<PermissionSeed> all(kSeedPermissions.begin(), kSeedPermissions.end());
  all.insert(all.end(), kDisplayPermissions.begin(), kDisplayPermissions.end());
  all.push_back(kPoAdjustPricePermission);
  all.push_back(kProductCostPermission);
  all.insert(all.end(), kEvaluationPermissions.begin(), kEvaluationPermissions.end());
  all.push_back(kSalesOrderCorrectPermission);
  all.push_back(kSalesReturnRefundPermission);
  all.push_back(kWriteOffBadDebtPermission);
  all.push_back(kWhatsappLinkPermission);
  all.insert(all.end(), kProductionPermissions.begin(), kProductionPermissions.end());
  all.push_back(kReceivePaymentPermission);
  all.push_back(kReadOtherBranchesPermission);
  all.push_back(kViewKpisPermission);
  all.push_back(kCustomerPurgePermission);
  return all;
}

}  // namespace ferrovane::migrations::shared
