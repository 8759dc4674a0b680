/*
 * Copies investments and their ledger entries from the domain into the records that commands
 * answer with, leaving amounts, dates and enum values as they are.
 */
#include "records/governance/investment_records.hpp"

namespace ferrovane::records::governance {

InvestmentRecord to_record(const domain::governance::Investment& i) {
  InvestmentRecord r;
  r.id = i.id;
  r.investor_id = i.investor_id;
  // The record's name is a plain string, so a missing name and an empty one look the same from
  // here on.
  r.investor_name = i.investor_name.value_or("");
  r.investment_kind = i.kind;
  r.investment_number = i.investment_number;
  r.principal_amount = i.principal_amount;
  r.start_date = i.start_date;
  r.end_date = i.end_date;
  r.status = i.status;
  r.notes = i.notes;
  r.created_by = i.created_by;
  r.equity_holder_id = i.equity_holder_id;
  r.share_class_id = i.share_class_id;
  r.shares = i.shares;
  r.version = i.version;
  r.created_at = i.created_at;
  r.updated_at = i.updated_at;
  return r;
}

// Values go in by position and must follow the member order of InvestmentLedgerEntryRecord.
InvestmentLedgerEntryRecord to_record(const domain::governance::InvestmentLedgerEntry& e) {
  return InvestmentLedgerEntryRecord{
      e.id,         e.investment_id, e.entry_type,        e.entry_date,     e.period_start,
      e.period_end, e.amount,        e.settlement_method, e.reference_type, e.reference_id,
      e.notes,      e.created_by,    e.version,           e.created_at,     e.updated_at};
}

}  // namespace ferrovane::records::governance
