/*
 * Copies an investor into its record by position, so the twelve values must follow the member
 * order of InvestorRecord.
 */
#include "records/governance/investor_records.hpp"

namespace ferrovane::records::governance {

InvestorRecord to_record(const domain::governance::Investor& i) {
  return InvestorRecord{i.id,      i.code,   i.name,  i.investor_type, i.phone,      i.email,
                        i.address, i.status, i.notes, i.version,       i.created_at, i.updated_at};
}

}  // namespace ferrovane::records::governance
