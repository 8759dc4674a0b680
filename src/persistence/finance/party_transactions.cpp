/*
 * Marks a party's opening balances and manual charges as deleted with a single UPDATE on the
 * caller's executor, and collects the id and new version of each changed row from that same
 * statement.
 */
#include "persistence/finance/party_transactions.hpp"

#include <string>

#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::finance {

std::vector<ChangedTransaction> soft_delete_by_party(db::Executor& tx,
                                                     const domain::shared::Uuid& tenant_id,
                                                     std::string_view party_type,
                                                     const domain::shared::Uuid& party_id,
                                                     const domain::shared::Clock& clock) {
  // $4 fills both deleted_at and updated_at, so the two are equal. The deleted_at IS NULL test
  // keeps a repeated call from moving an earlier deletion time or raising the version again.
  static const std::string sql =
      "UPDATE transactions SET deleted_at = $4, version = version + 1, updated_at = $4 WHERE "
      "tenant_id = $1 AND party_type = $2 AND party_id = $3 AND reference_type IN "
      "('opening_balance', 'manual_charge') AND deleted_at IS NULL RETURNING id, version";
  const auto b = tx.backend();
  std::vector<ChangedTransaction> ids;
  for (const auto& row : tx.fetch_all(
           sql, {db::uuid_value(b, tenant_id), db::Value::text(std::string(party_type)),
                 db::uuid_value(b, party_id), db::timestamp_value(b, clock.now().to_sys_time())})) {
    // RETURNING gives the version after the increment: a row stored at 3 arrives here as 4.
    ids.push_back({db::uuid_column(row, "id"), row.i64("version")});
  }
  // Empty when no row matched, which is not an error.
  return ids;
}

}  // namespace ferrovane::persistence::finance
