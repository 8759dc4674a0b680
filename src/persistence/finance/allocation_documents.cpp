/*
 * Looks up one document by tenant and id and hands back just its party and status, with the kind's
 * allocation rule choosing the table and the party column of the query.
 */
#include "persistence/finance/allocation_documents.hpp"

#include <string>

#include "domain/finance/transaction.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::finance {

std::optional<AllocationDocument> find_allocation_document(db::Executor& tx,
                                                           domain::shared::AllocationKind kind,
                                                           const domain::shared::Uuid& tenant_id,
                                                           const domain::shared::Uuid& id) {
  // The table and the party column come from the rule's constants.
  const auto& rule = domain::finance::transaction::allocation_rule(kind);
  // For a kind without a party column the query selects a literal NULL, so the row still has a
  // party_id column and the read below finds no party.
  const std::string party =
      rule.party_column.empty() ? std::string("NULL") : std::string(rule.party_column);
  const auto b = tx.backend();
  const auto row =
      tx.fetch_optional("SELECT " + party + " AS party_id, status FROM " + std::string(rule.table) +
                            " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
                        {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  // A missing document and a deleted one look the same to the caller.
  if (!row) return std::nullopt;
  AllocationDocument d;
  d.party_id = db::optional_uuid_column(*row, "party_id");
  d.status = row->optional_text("status").value_or(std::string());
  return d;
}

}  // namespace ferrovane::persistence::finance
