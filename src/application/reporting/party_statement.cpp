#include "application/reporting/party_statement.hpp"

#include "application/rbac/check_permission.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/reporting/party_statement.hpp"

namespace ferrovane::application::reporting::party_statement {

namespace {

using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
namespace ps = persistence::reporting::statement;

[[noreturn]] void statement_invalid(std::string text) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Validation, std::move(text));
}

BusinessDate statement_day(const std::string& text, std::string_view name) {
  auto parsed = BusinessDate::parse(text);
  if (!parsed || parsed.value().to_text() != text)
    statement_invalid(std::string(name) + " must be a valid date in YYYY-MM-DD format");
  return parsed.value();
}

// A debit or credit: the amount's text, or the empty text for zero.
std::string entry_amount_text(const Decimal& value) {
  return value.is_zero() ? std::string() : statement_amount_text(value);
}

}  // namespace

std::string statement_amount_text(const Decimal& value) {
  if (value.is_zero()) return "0";
  return Decimal::to_text(value.normalized());
}

records::reporting::PartyStatement execute(persistence::db::Executor& db,
                                           const StatementRequest& r) {
  if (r.party_type != "customer" && r.party_type != "supplier")
    statement_invalid("unsupported party_type: " + r.party_type);
  const BusinessDate from = statement_day(r.date_from, "date_from");
  const BusinessDate to = statement_day(r.date_to, "date_to");
  if (r.date_from > r.date_to) statement_invalid("date_from must not be after date_to");
  // The closing balance is read at the day after the range.
  if (to.to_text() >= "9999-12-31") statement_invalid("date_to must be before 9999-12-31");
  try {
    rbac::check(db, r.tenant, r.user,
                r.party_type == "customer" ? "customer:read" : "supplier:read");
  } catch (const domain::errors::AccessError& e) {
    throw CustomerProgramsError::from(e);
  }
  ps::StatementData data =
      ps::party_statement(db, r.tenant, r.party_type, r.party_id, from, to, r.location_id);

  records::reporting::PartyStatement out;
  out.party_type = r.party_type;
  out.party_id = r.party_id.to_string();
  out.party_name = data.name;
  out.party_code = data.code;
  out.party_phone = data.phone;
  out.party_address = data.address;
  out.date_from = r.date_from;
  out.date_to = r.date_to;
  out.opening_balance = statement_amount_text(data.opening);
  out.lines.reserve(data.entries.size());
  Decimal balance = data.opening;
  for (auto& e : data.entries) {
    balance = Decimal::sub(Decimal::add(balance, e.debit), e.credit);
    records::reporting::PartyStatementLine& line = out.lines.emplace_back();
    line.date = std::move(e.date);
    line.kind = std::move(e.kind);
    line.reference = std::move(e.reference);
    line.debit = entry_amount_text(e.debit);
    line.credit = entry_amount_text(e.credit);
    line.balance_after = statement_amount_text(balance);
    line.notes = std::move(e.notes);
    line.reference_type = std::move(e.reference_type);
    if (e.reference_id) line.reference_id = e.reference_id->to_string();
    if (e.location_id) line.location_id = e.location_id->to_string();
    line.bill_reference = std::move(e.bill_reference);
  }
  // Every entry of the range is in the aggregates, also beyond the lines'
  // cap: the closing balance comes from them, not from the last line.
  out.closing_balance = statement_amount_text(data.closing);
  out.lines_capped = data.capped;
  return out;
}

}  // namespace ferrovane::application::reporting::party_statement
