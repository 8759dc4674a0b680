/*
 * Builds investors from database rows and supplies an investment's kind with a fallback. The two
 * differ on bad data: investor_from_row lets a failed column read reach the caller,
 * investment_kind_column replaces it with the default.
 */
#include "persistence/governance/row_mappers.hpp"

#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::governance {

using domain::governance::Investor;
using domain::governance::InvestorStatus;
using domain::governance::InvestorType;
using domain::shared::Timestamp;

namespace {
// Keeps only the UTC instant of the database time.
Timestamp row_mappers_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}
}  // namespace

Investor investor_from_row(const db::Row& row) {
  Investor inv;
  inv.id = db::uuid_column(row, "id");
  inv.tenant_id = db::uuid_column(row, "tenant_id");
  inv.code = row.text("code");
  inv.name = row.text("name");
  // Type and status are read here as text and mapped at the end, so columns still fail in the
  // documented order.
  const std::string type = row.text("type");
  inv.phone = row.optional_text("phone");
  inv.email = row.optional_text("email");
  inv.address = row.optional_text("address");
  const std::string status = row.text("status");
  inv.notes = row.optional_text("notes");
  inv.version = row.i64("version");
  if (auto d = row.optional_timestamp("deleted_at")) inv.deleted_at = row_mappers_utc(*d);
  inv.created_at = row_mappers_utc(row.timestamp("created_at"));
  inv.updated_at = row_mappers_utc(row.timestamp("updated_at"));
  inv.investor_type = type == "company" ? InvestorType::Company : InvestorType::Individual;
  inv.status = status == "inactive" ? InvestorStatus::Inactive : InvestorStatus::Active;
  return inv;
}

std::string default_investment_kind(const db::Error& /*read_error*/) {
  return "equity";
}

std::string investment_kind_column(const db::Row& row) {
  try {
    return row.text("investment_kind");
  } catch (const db::Error& e) {
    // Only db::Error leads to the default; an exception of another type passes through.
    return default_investment_kind(e);
  }
}

}  // namespace ferrovane::persistence::governance
