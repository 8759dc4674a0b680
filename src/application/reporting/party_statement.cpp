#include "application/reporting/party_statement.hpp"

#include <stdexcept>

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

}  // namespace

std::string statement_amount_text(const Decimal& value) {
  if (value.is_zero()) return "0";
  return Decimal::to_text(value.normalized());
}

namespace {

// The statement read, with everything but its lines.
struct StatementRead {
  records::reporting::PartyStatement head;
  ps::StatementData data;
};

StatementRead read_party_statement(persistence::db::Executor& db, const StatementRequest& r) {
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
  StatementRead read;
  read.data = ps::party_statement(db, r.tenant, r.party_type, r.party_id, from, to, r.location_id);
  ps::StatementData& data = read.data;
  records::reporting::PartyStatement& out = read.head;
  out.party_type = r.party_type;
  out.party_id = r.party_id.to_string();
  out.party_name = std::move(data.name);
  out.party_code = std::move(data.code);
  out.party_phone = std::move(data.phone);
  out.party_address = std::move(data.address);
  out.date_from = r.date_from;
  out.date_to = r.date_to;
  out.opening_balance = statement_amount_text(data.opening);
  // Every entry of the range is in the aggregates, also beyond the lines'
  // cap: the closing balance comes from them, not from the last line.
  out.closing_balance = statement_amount_text(data.closing);
  out.lines_capped = data.capped;
  return read;
}

// An amount's text written into `out` (its room kept): statement_amount_text,
// or with `blank_zero` the empty text for zero (a debit or credit).
void write_statement_amount(std::string& out, const Decimal& value, bool blank_zero) {
  if (value.is_zero()) {
    if (blank_zero)
      out.clear();
    else
      out.assign("0");
    return;
  }
  char text[Decimal::kMaxTextSize];
  out.assign(text, value.normalized().write_text(text));
}

void write_statement_id(std::optional<std::string>& out, const std::optional<Uuid>& id) {
  if (!id) {
    out.reset();
    return;
  }
  if (!out) out.emplace();
  out->resize(Uuid::kTextSize);
  id->write_text(out->data());
}

// Each entry as its line, with the running balance, handed to `each` in
// order. The line is one object filled anew for every entry, so its texts
// keep their room from one entry to the next.
template <class Each>
void each_statement_line(ps::StatementData& data, Each&& each) {
  records::reporting::PartyStatementLine line;
  Decimal balance = data.opening;
  for (auto& e : data.entries) {
    balance = Decimal::sub(Decimal::add(balance, e.debit), e.credit);
    line.date = std::move(e.date);
    line.kind = std::move(e.kind);
    line.reference = std::move(e.reference);
    write_statement_amount(line.debit, e.debit, true);
    write_statement_amount(line.credit, e.credit, true);
    write_statement_amount(line.balance_after, balance, false);
    line.notes = std::move(e.notes);
    line.reference_type = std::move(e.reference_type);
    write_statement_id(line.reference_id, e.reference_id);
    write_statement_id(line.location_id, e.location_id);
    line.bill_reference = std::move(e.bill_reference);
    each(line);
  }
}

}  // namespace

records::reporting::PartyStatement execute(persistence::db::Executor& db,
                                           const StatementRequest& r) {
  StatementRead read = read_party_statement(db, r);
  records::reporting::PartyStatement out = std::move(read.head);
  out.lines.reserve(read.data.entries.size());
  each_statement_line(read.data, [&](records::reporting::PartyStatementLine& line) {
    out.lines.push_back(std::move(line));
  });
  return out;
}

std::string execute_text(persistence::db::Executor& db, const StatementRequest& r) {
  StatementRead read = read_party_statement(db, r);
  // The statement without lines ends with its empty list and the cap flag,
  // the last two fields; the lines are written between the brackets.
  const std::string head = records::write_text(read.head);
  const std::string_view tail =
      read.head.lines_capped ? "],\"linesCapped\":true}" : "],\"linesCapped\":false}";
  const std::string_view written(head);
  if (written.size() <= tail.size() || !written.ends_with(tail) ||
      written[written.size() - tail.size() - 1] != '[')
    throw std::logic_error("the statement's text does not end with its lines");
  records::TextWriter w;
  // About 300 bytes a line; a longer one only grows the text.
  w.reserve(head.size() + read.data.entries.size() * 320);
  w.raw(written.substr(0, written.size() - tail.size()));
  bool first = true;
  each_statement_line(read.data, [&](const records::reporting::PartyStatementLine& line) {
    if (!first) w.raw(',');
    first = false;
    records::write_to<records::reporting::PartyStatementLine>(w, line);
  });
  w.raw(tail);
  return w.take();
}

}  // namespace ferrovane::application::reporting::party_statement
