/*
 * Keeps investments in the database with hand-written SQL, running each statement on the executor
 * the caller passes in. Single rows are turned into an Investment through investment_from_row,
 * while the list is written as JSON straight from the cells and takes the record route just for
 * rows the quick route declines. Each change to an existing row first reads the stored one, so a
 * missing id is reported as not found and the stored status decides what is allowed. The UPDATE
 * then names the expected version in its WHERE clause, and a count of changed rows goes to
 * expect_changed to catch a version that has moved on.
 */
#include "persistence/governance/investment_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/governance/row_mappers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/cell_text.hpp"
#include "persistence/utils/column_reads.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "records/governance/investment_records.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::DomainError;
using domain::errors::GovernanceError;
using domain::governance::Investment;
using domain::governance::InvestmentStatus;
using domain::shared::Uuid;
namespace rules = domain::governance::investment;

// A macro because the pieces are joined as adjacent string literals: find_by_id adds a second
// condition and write_listed adds an ORDER BY, so the text must end inside the WHERE clause. $1 is
// the tenant in both. The LEFT JOIN keeps an investment whose investor is not found, with a null
// name, and it does not test the investor's deleted_at, so the name of a deleted investor still
// shows. The join also matches on tenant_id, which keeps another tenant's investor from supplying
// the name.
#define FV_INVESTMENT_SELECT                                                                     \
  "SELECT investments.*, inv.name AS investor_name FROM investments LEFT JOIN investors inv ON " \
  "inv.tenant_id = investments.tenant_id AND inv.id = investments.investor_id WHERE "            \
  "investments.tenant_id = $1 AND investments.deleted_at IS NULL"

// Rethrows a broken rule as GovernanceError, the error type the rest of this repository reports,
// so callers need not catch DomainError as well.
void investment_rules(const Investment& i) {
  try {
    rules::validate(i);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
}

GovernanceError investment_refused(std::string text) {
  return GovernanceError(GovernanceError::Variant::Validation, std::move(text));
}

// Gives back the parsed date's own text rather than the caller's, and that text is what gets
// stored. The field name goes into the message, as in "Investment.end_date: " followed by the
// parser's reason.
std::string investment_date(std::string_view field, const std::string& text) {
  const auto parsed = domain::shared::BusinessDate::parse(text);
  if (!parsed)
    throw investment_refused("Investment." + std::string(field) + ": " +
                             std::string(parsed.error()));
  return parsed.value().to_text();
}

// The null still carries the decimal kind, so the parameter has the same type whether or not there
// is a value.
db::Value investment_decimal_or_null(const std::optional<domain::shared::Decimal>& v) {
  return v ? decimal_value(*v) : db::Value::null(db::ValueKind::decimal);
}

// The positions of the list's columns, found on its first row.
struct InvestmentColumns {
  // Finding columns by name here lets the select use investments.* without this code depending on
  // the order of the table's columns. The positions hold for the rows of one statement only, so
  // each listing builds its own.
  explicit InvestmentColumns(const db::Row& row) {
    auto at = [&](std::string_view column) { return utils::position_of(row, column); };
    id = at("id");
    investor_id = at("investor_id");
    investor_name = at("investor_name");
    kind = at("investment_kind");
    number = at("investment_number");
    principal = at("principal_amount");
    start_date = at("start_date");
    end_date = at("end_date");
    status = at("status");
    notes = at("notes");
    created_by = at("created_by");
    holder = at("equity_holder_id");
    share_class = at("share_class_id");
    shares = at("shares");
    version = at("version");
    created_at = at("created_at");
    updated_at = at("updated_at");
  }
  std::size_t id, investor_id, investor_name, kind, number, principal, start_date, end_date, status,
      notes, created_by, holder, share_class, shares, version, created_at, updated_at;
};

// An exact, case-sensitive comparison: "Active" is not "active", and such a row takes the record
// route.
bool investment_word(std::string_view word, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (word == w) return true;
  return false;
}

// What one row's text takes besides its investor's name, number and notes:
// the keys, five ids, the words, two dates, two amounts, the version and two
// instants.
constexpr std::size_t kInvestmentRowRoom = 640 + 2 * utils::cells::kAmountRoom;

// One row's record text, straight from its cells; false, having written
// nothing, for a row in another stored form (it is then written through its
// record, so the reply is the same either way).
bool investment_row_text(const db::RowView& row, const InvestmentColumns& c,
                         records::TextWriter& w) {
  using namespace std::string_view_literals;
  namespace cells = utils::cells;
  // The checks come first and the writing after. Kind and status must be one of the known words;
  // any other word is left to parse_kind and parse_status on the record route, which decide what
  // to do with it. A status or kind added to the domain should be added to these lists too, or its
  // rows will keep taking the slower route.
  const auto kind = row.sqlite_text(c.kind);
  const auto status = row.sqlite_text(c.status);
  const auto start = row.sqlite_text(c.start_date);
  // Two layers of optional: the outer one is empty when the cell is in a form this route does not
  // read, the inner one when the cell is null. So !end gives the row up, while a null end date
  // passes and is written as null further down. Name, number and notes work the same way.
  const auto end = cells::optional_text_cell(row, c.end_date);
  // Dates are written below as exactly ten characters, so "2025-01-31" passes and a date stored
  // with a time after it does not. Only the length is checked here, not the digits.
  if (!kind || !status || !start || start->size() != 10 || !end || (*end && (*end)->size() != 10) ||
      !investment_word(*kind, {"equity"sv, "loan"sv, "grant"sv}) ||
      !investment_word(*status, {"draft"sv, "active"sv, "closed"sv, "cancelled"sv}))
    return false;
  const auto id = cells::id_text(row, c.id);
  const auto investor = cells::id_text(row, c.investor_id);
  const auto created_by = cells::id_text(row, c.created_by);
  const auto name = cells::optional_text_cell(row, c.investor_name);
  const auto number = cells::optional_text_cell(row, c.number);
  const auto notes = cells::optional_text_cell(row, c.notes);
  const auto principal = cells::stored_amount(row, c.principal);
  const auto version = row.sqlite_integer(c.version);
  const auto created = cells::instant_stem(row, c.created_at);
  const auto updated = cells::instant_stem(row, c.updated_at);
  // The last required cells are tested before anything reaches w. Returning false after a partial
  // write would leave half an object in the reply, with the caller's full record text following
  // it.
  if (!id || !investor || !created_by || !name || !number || !notes || !principal || !version ||
      !created || !updated)
    return false;
  std::optional<std::string_view> holder, share_class;
  // Null is asked about first because it is an ordinary value for these columns: it leaves the
  // optional empty and the row goes on. A cell that holds something but cannot be read as an id
  // gives the row up instead.
  if (!cells::null_at(row, c.holder) && !(holder = cells::id_text(row, c.holder))) return false;
  if (!cells::null_at(row, c.share_class) && !(share_class = cells::id_text(row, c.share_class)))
    return false;
  std::optional<domain::shared::Decimal> shares;
  if (!cells::null_at(row, c.shares) && !(shares = cells::stored_amount(row, c.shares)))
    return false;

  using records::TextCursor;
  // Free text is counted at its escaped size, since quotes and control characters grow when
  // written as JSON. A null counts as 0 because the word null fits in the fixed part.
  const auto room = [](const std::optional<std::string_view>& text) {
    return text ? TextCursor::escaped_room(text->size()) : 0;
  };
  // The room for the whole row is asked for once, before the first write: the fixed part plus the
  // three free texts. A field added to the output below needs its length added to
  // kInvestmentRowRoom, or to this sum if its length varies.
  TextCursor out(w, kInvestmentRowRoom + room(*name) + room(*number) + room(*notes));
  const auto id_or_null = [&](const std::optional<std::string_view>& text) {
    if (text)
      out.quoted_fixed<36>(*text);
    else
      out.lit("null");
  };
  // Key names, their order and the way nulls are shown have to match what InvestmentRecord writes,
  // because rows from both routes can stand side by side in one array. A change to the record must
  // be made here as well.
  out.lit("{\"id\":");
  out.quoted_fixed<36>(*id);
  out.lit(",\"investorId\":");
  out.quoted_fixed<36>(*investor);
  // An investor not found reads as an empty name.
  out.lit(",\"investorName\":");
  out.escaped(name->value_or(""sv));
  out.lit(",\"investmentKind\":");
  out.quoted(*kind);
  out.lit(",\"investmentNumber\":");
  if (*number)
    out.escaped(**number);
  else
    out.lit("null");
  out.lit(",\"principalAmount\":");
  cells::write_amount(out, *principal);
  out.lit(",\"startDate\":");
  out.quoted_fixed<10>(*start);
  out.lit(",\"endDate\":");
  if (*end)
    out.quoted_fixed<10>(**end);
  else
    out.lit("null");
  out.lit(",\"status\":");
  out.quoted(*status);
  out.lit(",\"notes\":");
  if (*notes)
    out.escaped(**notes);
  else
    out.lit("null");
  out.lit(",\"createdBy\":");
  out.quoted_fixed<36>(*created_by);
  out.lit(",\"equityHolderId\":");
  id_or_null(holder);
  out.lit(",\"shareClassId\":");
  id_or_null(share_class);
  out.lit(",\"shares\":");
  if (shares)
    cells::write_amount(out, *shares);
  else
    out.lit("null");
  out.lit(",\"version\":");
  out.integer(*version);
  out.lit(",\"createdAt\":");
  cells::write_instant(out, *created);
  out.lit(",\"updatedAt\":");
  cells::write_instant(out, *updated);
  out.raw('}');
  out.close();
  return true;
}

}  // namespace

// Needs the columns of the investments table by name, including tenant_id and deleted_at, which
// the list's quick route does not read. Errors from any column but investor_name pass to the
// caller.
Investment investment_from_row(const db::Row& row) {
  Investment i;
  i.id = db::uuid_column(row, "id");
  i.tenant_id = db::uuid_column(row, "tenant_id");
  i.investor_id = db::uuid_column(row, "investor_id");
  i.created_by = db::uuid_column(row, "created_by");
  i.equity_holder_id = db::optional_uuid_column(row, "equity_holder_id");
  i.share_class_id = db::optional_uuid_column(row, "share_class_id");
  i.investment_number = row.optional_text("investment_number");
  i.notes = row.optional_text("notes");
  i.kind = rules::parse_kind(investment_kind_column(row));
  // The name comes from the joined investors table and not from the row's own table, so a database
  // error while reading it leaves the name empty and the rest of the investment is still returned.
  try {
    i.investor_name = row.optional_text("investor_name");
  } catch (const db::Error&) {
    i.investor_name.reset();
  }
  i.principal_amount = decimal_at(row, "principal_amount");
  i.shares = optional_decimal_at(row, "shares");
  i.start_date = db::date_column(row, "start_date");
  // An open-ended investment has a null end date, which leaves the field empty rather than being
  // read as a date.
  if (!row.is_null("end_date")) i.end_date = db::date_column(row, "end_date");
  i.status = rules::parse_status(row.text("status"));
  i.version = row.i64("version");
  i.deleted_at = optional_stamp_at(row, "deleted_at");
  i.created_at = stamp_at(row, "created_at");
  i.updated_at = stamp_at(row, "updated_at");
  return i;
}

Investment InvestmentRepository::create(db::Executor& tx, Investment i) const {
  static const std::string sql =
      "INSERT INTO investments (id, tenant_id, investor_id, investment_number, investment_kind, "
      "principal_amount, start_date, end_date, status, notes, created_by, equity_holder_id, "
      "share_class_id, shares, version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, "
      "$4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18)";
  // The drawn number replaces whatever the caller put in, and it is drawn before the rules run so
  // that they judge the investment as it will be stored. The draw uses the same tx as the insert.
  i.investment_number = repo_call<GovernanceError>(
      [&] { return utils::next_document_number(tx, i.tenant_id, "investment", clock_); });
  investment_rules(i);
  // Both dates are parsed before the statement runs, so an unreadable one is a Validation error
  // and no row is inserted.
  const std::string start = investment_date("start_date", i.start_date);
  std::optional<std::string> end;
  if (i.end_date) end = investment_date("end_date", *i.end_date);
  // The values must stay in the order of the column list, as only their position ties them to $1
  // to $18. The version is a fixed 0 whatever i.version holds, while created_at and updated_at are
  // the caller's and are not taken from the clock.
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    tx.execute(
        sql,
        {db::uuid_value(b, i.id), db::uuid_value(b, i.tenant_id), db::uuid_value(b, i.investor_id),
         text_or_null(i.investment_number), db::Value::text(std::string(text_of(i.kind))),
         decimal_value(i.principal_amount), db::date_text_value(b, start),
         end ? db::date_text_value(b, *end) : db::Value::null(db::ValueKind::date),
         db::Value::text(std::string(text_of(i.status))), text_or_null(i.notes),
         db::uuid_value(b, i.created_by), db::optional_uuid_value(b, i.equity_holder_id),
         db::optional_uuid_value(b, i.share_class_id), investment_decimal_or_null(i.shares),
         db::Value::i64(0), optional_stamp_value(b, i.deleted_at), stamp_value(b, i.created_at),
         stamp_value(b, i.updated_at)});
  });
  // Reading the row back supplies the investor's name from the join and the amounts in the form
  // the database keeps them.
  return find_by_id(tx, i.tenant_id, i.id);
}

Investment InvestmentRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                            const Uuid& id) const {
  static const std::string sql = FV_INVESTMENT_SELECT " AND investments.id = $2";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::InvestmentNotFound);
    return investment_from_row(*row);
  });
}

// Counts the rows, reserves space, then appends one JSON array to w as the rows are stepped. A
// tenant with no investments gets [].
void InvestmentRepository::write_listed(db::Executor& tx, const Uuid& tenant_id,
                                        records::TextWriter& w) const {
  static const std::string sql =
      FV_INVESTMENT_SELECT " ORDER BY investments.investment_number, investments.id";
  // The same tenant and deleted_at conditions as the list, without the join, which only adds the
  // name.
  static const std::string count_sql =
      "SELECT COUNT(*) AS n FROM investments WHERE tenant_id = $1 AND deleted_at IS NULL";
  repo_call<GovernanceError>([&] {
    const auto tenant = db::uuid_value(tx.backend(), tenant_id);
    // About one record's text per investment, so the reply is not copied as it grows.
    const auto rows = tx.fetch_one(count_sql, {tenant}).i64("n");
    // For 10 investments this is 5600 characters, plus the room one row's cursor asks for, plus
    // the two brackets. It is a size estimate and not a limit: long notes can take a row well past
    // 560.
    w.reserve(static_cast<std::size_t>(rows) * 560 + kInvestmentRowRoom + 2);
    std::optional<InvestmentColumns> columns;
    bool first = true;
    w.raw('[');
    db::for_each_row_view(tx, sql, {tenant}, [&](const db::RowView& row) {
      if (!columns) columns.emplace(row.row());
      // The comma is written before either route is tried, so it is right for both. The quick
      // route's return only ends this row's callback, and the stepping goes on.
      if (!first) w.raw(',');
      first = false;
      if (investment_row_text(row, *columns, w)) return;
      // Reached when the quick route declined the row, having added nothing to w, so the full
      // record follows the comma directly.
      records::write_to<records::governance::InvestmentRecord>(
          w, records::governance::to_record(investment_from_row(row.row())));
    });
    w.raw(']');
  });
}

Investment InvestmentRepository::update(db::Executor& tx, Investment i) const {
  static const std::string sql =
      "UPDATE investments SET investor_id = $3, investment_number = $4, investment_kind = $5, "
      "principal_amount = $6, start_date = $7, end_date = $8, status = $9, notes = $10, "
      "equity_holder_id = $11, share_class_id = $12, shares = $13, version = $14, updated_at = "
      "$15 WHERE tenant_id = $1 AND id = $2 AND version = $16 AND deleted_at IS NULL";
  // The rules run before the stored row is read, so an investment that breaks them is refused as
  // such even when its id does not exist.
  investment_rules(i);
  const Investment stored = find_by_id(tx, i.tenant_id, i.id);
  // The stored status decides, not the one in i. Moving from one status to another belongs to
  // set_status, which checks the transition; here a stored draft sent in as active is refused.
  switch (stored.status) {
    case InvestmentStatus::Closed:
    case InvestmentStatus::Cancelled:
      throw investment_refused("cannot update closed or cancelled investment");
    case InvestmentStatus::Active:
      if (i.investor_id != stored.investor_id || i.principal_amount != stored.principal_amount ||
          i.start_date != stored.start_date || i.status != InvestmentStatus::Active)
        throw investment_refused("only notes and end_date can change on an active investment");
      break;
    case InvestmentStatus::Draft:
      if (i.status != InvestmentStatus::Draft)
        throw investment_refused("use status transitions to leave draft");
      break;
  }
  const std::string start = investment_date("start_date", i.start_date);
  std::optional<std::string> end;
  if (i.end_date) end = investment_date("end_date", *i.end_date);
  // Taken once, so the row and the returned investment carry the same updated_at.
  const auto now = clock_.now();
  // i.version is the version the caller last saw. With 4, the row is changed only if it still
  // holds 4, and it then holds 5; if another writer got there first, no row matches and changed is
  // 0. The earlier read does not compare versions, so this condition is the whole check.
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(
        sql,
        {db::uuid_value(b, i.tenant_id), db::uuid_value(b, i.id), db::uuid_value(b, i.investor_id),
         text_or_null(i.investment_number), db::Value::text(std::string(text_of(i.kind))),
         decimal_value(i.principal_amount), db::date_text_value(b, start),
         end ? db::date_text_value(b, *end) : db::Value::null(db::ValueKind::date),
         db::Value::text(std::string(text_of(i.status))), text_or_null(i.notes),
         db::optional_uuid_value(b, i.equity_holder_id),
         db::optional_uuid_value(b, i.share_class_id), investment_decimal_or_null(i.shares),
         db::Value::i64(i.version + 1), stamp_value(b, now), db::Value::i64(i.version)});
  });
  // Must come before i is adjusted, so that an investment at the new version is returned only when
  // the row was really written.
  expect_changed<GovernanceError>(changed, "version mismatch");
  // The row is not read again; instead i is brought in line with it: the dates as parsed, the
  // amounts as stored_decimal gives them, and the new version. Fields the statement does not set,
  // such as created_by and investor_name, come back as the caller supplied them.
  i.start_date = start;
  i.end_date = end;
  i.principal_amount = stored_decimal(i.principal_amount);
  if (i.shares) i.shares = stored_decimal(*i.shares);
  i.version += 1;
  i.updated_at = now;
  return i;
}

Investment InvestmentRepository::set_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                            InvestmentStatus status,
                                            std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investments SET status = $3, investment_number = $4, version = $5, updated_at = $6 "
      "WHERE tenant_id = $1 AND id = $2 AND version = $7 AND deleted_at IS NULL";
  // Supplies the current status for the transition check and the number that the statement writes
  // back unchanged. It also reports a missing or deleted investment before any version is
  // considered.
  Investment i = find_by_id(tx, tenant_id, id);
  try {
    rules::ensure_status_transition(i.status, status);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
  const auto now = clock_.now();
  // An expected version of 2 writes 3, and only over a row still at 2, so a status read just
  // before another writer's change cannot be acted on.
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            db::Value::text(std::string(text_of(status))),
                            text_or_null(i.investment_number), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
  i.status = status;
  i.version = expected_version + 1;
  i.updated_at = now;
  return i;
}

void InvestmentRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                       std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investments SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = $1 "
      "AND id = $2 AND version = $6 AND deleted_at IS NULL";
  // A second delete of the same investment stops here as not found, because the read skips rows
  // with deleted_at set.
  const Investment stored = find_by_id(tx, tenant_id, id);
  namespace lifecycle = domain::shared::lifecycle;
  // The lifecycle table decides whether the stored status may go to deleted, so a change to which
  // statuses can be deleted belongs there, and the message below should follow it.
  if (!lifecycle::allows(lifecycle::kInvestment, text_of(stored.status), lifecycle::kDeleted))
    throw investment_refused("only draft investments can be deleted");
  const auto now = clock_.now();
  // The row stays in the table. Setting deleted_at hides it from the reads and updates here, and
  // raising the version makes a write prepared against the old one fail.
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            stamp_value(b, now), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
}

#undef FV_INVESTMENT_SELECT

}  // namespace ferrovane::persistence::governance
