#include "application/reporting/party_statement.hpp"

#include <stdexcept>

#include "application/rbac/check_permission.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/reporting/party_statement.hpp"
#include "records/engine/text_writer.hpp"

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

// The texts of a line's amounts, each held in the line's own room.
struct LineAmounts {
  std::string_view debit;
  std::string_view credit;
  std::string_view balance_after;
};

// An amount's text at `room` (Decimal::kMaxTextSize): statement_amount_text,
// or with `blank_zero` the empty text for zero (a debit or credit).
std::string_view statement_amount_at(char* room, const Decimal& value, bool blank_zero) {
  if (value.is_zero()) return blank_zero ? std::string_view() : std::string_view("0");
  return {room, static_cast<std::size_t>(value.normalized().write_text(room) - room)};
}

// Each entry with its amount texts and the running balance, handed to
// `each` in order.
template <class Each>
void each_statement_entry(ps::StatementData& data, Each&& each) {
  char debit[Decimal::kMaxTextSize];
  char credit[Decimal::kMaxTextSize];
  char after[Decimal::kMaxTextSize];
  Decimal balance = data.opening;
  for (auto& e : data.entries) {
    balance = Decimal::sub(Decimal::add(balance, e.debit), e.credit);
    each(e, LineAmounts{statement_amount_at(debit, e.debit, true),
                        statement_amount_at(credit, e.credit, true),
                        statement_amount_at(after, balance, false)});
  }
}

std::optional<std::string> statement_id_text(const std::optional<Uuid>& id) {
  return id ? std::optional<std::string>(id->to_string()) : std::nullopt;
}

// The room a line's text takes at most: its keys and punctuation, the
// amounts and ids, and each free text as escaped.
std::size_t statement_line_room(const ps::StatementEntry& e) {
  const auto text = [](const std::optional<std::string>& t) {
    return t ? records::TextCursor::escaped_room(t->size()) : 0;
  };
  return 160 + 3 * (Decimal::kMaxTextSize + 2) + 2 * (Uuid::kTextSize + 2) +
         records::TextCursor::escaped_room(e.date.size()) +
         records::TextCursor::escaped_room(e.kind.size()) + text(e.reference) + text(e.notes) +
         text(e.reference_type) + text(e.bill_reference);
}

// A line's text, as the record PartyStatementLine writes it: its fields in
// their order, the absent optional ones left out, an absent location null.
void write_statement_line(records::TextWriter& w, const ps::StatementEntry& e, const LineAmounts& a,
                          bool first) {
  records::TextCursor c(w, statement_line_room(e));
  // An optional text field: its key and value, or nothing when absent.
  const auto optional_text = [&c]<std::size_t N>(const char(&key)[N],
                                                 const std::optional<std::string>& value) {
    if (!value) return;
    c.lit(key);
    c.escaped(*value);
  };
  if (!first) c.raw(',');
  c.lit("{\"date\":");
  c.escaped(e.date);
  c.lit(",\"kind\":");
  c.escaped(e.kind);
  optional_text(",\"reference\":", e.reference);
  c.lit(",\"debit\":");
  c.quoted(a.debit);
  c.lit(",\"credit\":");
  c.quoted(a.credit);
  c.lit(",\"balanceAfter\":");
  c.quoted(a.balance_after);
  optional_text(",\"notes\":", e.notes);
  optional_text(",\"referenceType\":", e.reference_type);
  char id[Uuid::kTextSize];
  if (e.reference_id) {
    e.reference_id->write_text(id);
    c.lit(",\"referenceId\":");
    c.quoted_fixed<Uuid::kTextSize>(std::string_view(id, Uuid::kTextSize));
  }
  c.lit(",\"locationId\":");
  if (e.location_id) {
    e.location_id->write_text(id);
    c.quoted_fixed<Uuid::kTextSize>(std::string_view(id, Uuid::kTextSize));
  } else {
    c.lit("null");
  }
  optional_text(",\"billReference\":", e.bill_reference);
  c.raw('}');
  c.close();
}

}  // namespace

records::reporting::PartyStatement execute(persistence::db::Executor& db,
                                           const StatementRequest& r) {
  StatementRead read = read_party_statement(db, r);
  records::reporting::PartyStatement out = std::move(read.head);
  out.lines.reserve(read.data.entries.size());
  each_statement_entry(read.data, [&](ps::StatementEntry& e, const LineAmounts& a) {
    records::reporting::PartyStatementLine& line = out.lines.emplace_back();
    line.date = std::move(e.date);
    line.kind = std::move(e.kind);
    line.reference = std::move(e.reference);
    line.debit = a.debit;
    line.credit = a.credit;
    line.balance_after = a.balance_after;
    line.notes = std::move(e.notes);
    line.reference_type = std::move(e.reference_type);
    line.reference_id = statement_id_text(e.reference_id);
    line.location_id = statement_id_text(e.location_id);
    line.bill_reference = std::move(e.bill_reference);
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
  each_statement_entry(read.data, [&](const ps::StatementEntry& e, const LineAmounts& a) {
    write_statement_line(w, e, a, first);
    first = false;
  });
  w.raw(tail);
  return w.take();
}

}  // namespace ferrovane::application::reporting::party_statement
