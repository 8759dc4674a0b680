/*
 * Copies share classes, equity transactions and equity holders from the domain into their records,
 * with no checks or conversions. Two of the three overloads fill the record by position, so their
 * value order must follow the member order of the struct.
 */
#include "records/governance/equity_records.hpp"

namespace ferrovane::records::governance {

ShareClassRecord to_record(const domain::governance::ShareClass& c) {
  return ShareClassRecord{c.id,     c.code,    c.name,       c.par_value,
                          c.status, c.version, c.created_at, c.updated_at};
}

EquityTransactionRecord to_record(const domain::governance::EquityTransaction& t) {
  return EquityTransactionRecord{
      t.id,           t.tx_number, t.tx_type, t.tx_date, t.share_class_id, t.from_holder_id,
      t.to_holder_id, t.shares,    t.notes,   t.status,  t.created_by,     t.version,
      t.created_at,   t.updated_at};
}

EquityHolderRecord to_record(const domain::governance::EquityHolder& h) {
  // Filling by name leaves share_class, shares_held, equity_percent and value empty here, since
  // the domain holder supplies none of them.
  EquityHolderRecord r;
  r.id = h.id;
  r.user_id = h.user_id;
  r.investor_id = h.investor_id;
  r.code = h.code;
  r.name = h.name;
  r.holder_type = h.holder_type;
  r.is_cofounder = h.is_cofounder;
  r.status = h.status;
  r.notes = h.notes;
  r.version = h.version;
  r.created_at = h.created_at;
  r.updated_at = h.updated_at;
  return r;
}

}  // namespace ferrovane::records::governance
