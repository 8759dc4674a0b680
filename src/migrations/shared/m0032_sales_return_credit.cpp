// Customers may be credited from completed sales returns: the permission
// "sales_return:refund", granted on the server to every role that processes
// returns, and on the server a credit note for every completed return that
// has none yet.
#include "migrations/shared/later_migrations.hpp"
#include "migrations/shared/step_support.hpp"

namespace ferrovane::migrations::shared {
namespace m0032 {
namespace {

// Adds the refund permission and, on PostgreSQL, grants it to roles and writes missing credit
// notes as posted transactions. The steps are linked by data: the grant looks up the permission
// row inserted before it, and the notes use transactions.location_id from m0029. This text marks
// the notes written here and is how down finds them again, so both directions must use the same
// value.
constexpr std::string_view kBackfillNote = "Sales return credit note (backfill)";

// Each live grant of the process permission is turned into a refund grant for the same role. NOT
// EXISTS skips roles that already hold it, so running this again adds nothing. If the refund
// permission were not there, the join would be empty and nobody would get a grant.
constexpr std::string_view kGrant = R"(
INSERT INTO role_permissions (id, tenant_id, role_id, permission_id, granted_by, version, created_at, updated_at)
SELECT gen_random_uuid(), rp.tenant_id, rp.role_id, refund.id, NULL, 0, NOW(), NOW()
  FROM role_permissions rp
  JOIN permissions process ON process.id = rp.permission_id AND process.code = 'sales_return:process'
  JOIN roles r ON r.id = rp.role_id AND r.tenant_id = rp.tenant_id AND r.deleted_at IS NULL
  JOIN permissions refund ON refund.code = 'sales_return:refund'
 WHERE rp.deleted_at IS NULL
   AND NOT EXISTS (SELECT 1 FROM role_permissions x WHERE x.tenant_id = rp.tenant_id AND x.role_id = rp.role_id
                    AND x.permission_id = refund.id AND x.deleted_at IS NULL)
)";

// The lateral join takes the actor of the latest 'completed' entry as created_by: completed by A
// and later again by B gives B. It is an inner join, so a return without such an entry gets no
// note. Returns with a zero refund or no customer are passed over as well.
std::string backfill() {
  return R"(
INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, location_id, amount, method,
  reference_type, reference_id, notes, status, created_by, version, created_at, updated_at)
SELECT gen_random_uuid(), sr.tenant_id, 'in', sr.return_date, 'customer', sr.customer_id, sr.location_id,
       sr.refund_total, 'credit', 'sales_return', sr.id, )" +
         quote_literal(kBackfillNote) + R"(, 'posted', act.actor_id, 0, NOW(), NOW()
  FROM sales_returns sr
  JOIN LATERAL (SELECT a.actor_id FROM sales_return_activity a
                 WHERE a.tenant_id = sr.tenant_id AND a.sales_return_id = sr.id AND a.action = 'completed'
                   AND a.deleted_at IS NULL AND a.actor_id IS NOT NULL
                 ORDER BY a.occurred_at DESC LIMIT 1) act ON true
 WHERE sr.status = 'completed' AND sr.refund_total > 0 AND sr.customer_id IS NOT NULL AND sr.deleted_at IS NULL
   AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.tenant_id = sr.tenant_id AND t.reference_type = 'sales_return'
                    AND t.reference_id = sr.id AND t.tx_type = 'in' AND t.deleted_at IS NULL)
)";
}

void up(MigrationContext& ctx) {
  // Must come first, because kGrant finds the permission by its code.
  insert_permissions(ctx, std::span<const PermissionSeed>(&kSalesReturnRefundPermission, 1));
  steps::postgres_only(ctx, kGrant);
  steps::postgres_only(ctx, backfill());
}

void down(MigrationContext& ctx) {
  // The notes are soft-deleted, not erased, and credit notes with any other text stay as they are.
  steps::postgres_only(
      ctx, "UPDATE transactions SET deleted_at = NOW(), updated_at = NOW() WHERE notes = " +
               quote_literal(kBackfillNote) +
               " AND method = 'credit' AND reference_type = 'sales_return' AND deleted_at IS NULL");
  steps::common(ctx, delete_permissions_script(
                         std::span<const PermissionSeed>(&kSalesReturnRefundPermission, 1)));
}

}  // namespace
}  // namespace m0032

std::unique_ptr<const SchemaMigration> make_m0032_sales_return_credit() {
  return make_migration("m0032_sales_return_credit", m0032::up, m0032::down);
}

}  // namespace ferrovane::migrations::shared
