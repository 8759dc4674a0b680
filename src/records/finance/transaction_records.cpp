/*
 * Builds the answer record of one transaction by copying its members and then its allocations,
 * which come as a separate list that the caller must match to the transaction.
 */
#include "records/finance/transaction_records.hpp"

namespace ferrovane::records::finance {

FinanceTransactionRecord to_dto(
    const domain::finance::FinanceTransaction& t,
    const std::vector<domain::finance::TransactionAllocation>& allocations) {
  FinanceTransactionRecord r;
  r.id = t.id;
  r.tx_number = t.tx_number;
  r.tx_type = t.tx_type;
  r.tx_date = t.tx_date;
  r.party_type = t.party_type;
  r.party_id = t.party_id;
  r.location_id = t.location_id;
  r.party_name = t.party_name;
  r.party_code = t.party_code;
  r.amount = t.amount;
  r.method = t.method;
  r.reference_type = t.reference_type;
  r.reference_id = t.reference_id;
  r.notes = t.notes;
  r.status = t.status;
  r.created_by = t.created_by;
  r.version = t.version;
  r.created_at = t.created_at;
  r.updated_at = t.updated_at;
  r.allocations.reserve(allocations.size());
  for (const auto& a : allocations) {
    // The values go to the members of TransactionAllocationRecord by position. The reference
    // number and the notes fill members of the same type, so swapping them would compile and
    // exchange the two texts.
    r.allocations.push_back(TransactionAllocationRecord{a.id, a.applies_to_type, a.applies_to_id,
                                                        a.reference_number, a.amount, a.notes,
                                                        a.version, a.created_at, a.updated_at});
  }
  return r;
}

}  // namespace ferrovane::records::finance
