/*
 * Checks and stores investment ledger entries, changes or soft-deletes them under a version check,
 * and reads them back as entries, balances or named report lines. Writes first round the amount
 * and normalise the dates, which lets the create methods return the entries they hold without
 * reading them back. Changing an entry takes two steps: the live row is read and its version
 * compared, then the UPDATE repeats the version in its WHERE clause, so a writer that gets in
 * between is still noticed. The report walks the rows in date order and carries one running
 * balance per investor in memory.
 */
#include "persistence/governance/investment_ledger_repository.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/multi_row.hpp"
#include "records/engine/domain_forms.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::GovernanceError;
using domain::governance::InvestmentLedgerEntry;
using domain::shared::Uuid;

// Parses the text and returns the parsed day written out again, so that what is stored is the
// date's own text form and not the caller's. `field` only labels the error: a bad period end is
// reported as "InvestmentLedgerEntry.period_end: " and the parser's reason.
std::string ledger_date(std::string_view field, const std::string& text) {
  // The date parser's own reason ("trailing input" for a time after the day).
  const auto parsed = records::parse_date_text(text);
  if (!parsed)
    throw GovernanceError(
        GovernanceError::Variant::Validation,
        "InvestmentLedgerEntry." + std::string(field) + ": " + std::string(parsed.error()));
  return parsed.value().to_text();
}

// Does no checking of its own; the text should already have been through ledger_date, as it has in
// both the insert and the update.
db::Value ledger_date_or_null(db::BackendKind b, const std::optional<std::string>& text) {
  return text ? db::date_text_value(b, *text) : db::Value::null(db::ValueKind::date);
}

// Rounds in place first and tests afterwards. The order matters: 0.00004 is not zero as given but
// is 0.0000 at four places, and testing it unrounded would let an entry that moves nothing into
// the ledger. Negative amounts pass.
void ledger_amount_rule(domain::shared::Decimal& amount) {
  amount = stored_decimal(amount);
  if (amount.is_zero())
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("validation failed: amount must be non-zero"));
}

// A stored amount from whichever form the cell holds, without the row
// readers' per-row note on floating storage (the list reads every entry).
domain::shared::Decimal ledger_cell_amount(const db::Cell& cell) {
  using domain::shared::Decimal;
  // Stays empty for a storage form not listed below and for a float or text that does not convert,
  // so all of these end in the one error after the switch.
  std::optional<Decimal> value;
  switch (cell.storage) {
    case db::Storage::Integer:
      value = Decimal(cell.integer);
      break;
    case db::Storage::Real:
      if (auto v = Decimal::from_double(cell.real)) value = *v;
      break;
    case db::Storage::Text:
      if (auto v = db::parse_decimal_text(cell.text)) value = *v;
      break;
    default:
      break;
  }
  if (!value) throw db::Error::custom("amount: not a decimal");
  // Brings each storage form to the same scale: the integer 5, the float 5.0 and the text "5" all
  // give 5.0000.
  return Decimal::rescale(*value, 4);
}

// Indexed by the month number minus one, so the order is part of the meaning.
constexpr std::array<const char*, 12> kLedgerMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Expects the full set of entry columns, as the SELECT * queries here return them; a query with a
// narrower column list cannot use it. The period columns are tested for NULL first and stay empty
// when they hold none, while the entry date is read unconditionally.
InvestmentLedgerEntry ledger_entry_from_row(const db::Row& row) {
  InvestmentLedgerEntry e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.investment_id = db::uuid_column(row, "investment_id");
  e.entry_type = domain::governance::ledger::type_from_text(row.text("entry_type"));
  e.entry_date = db::date_column(row, "entry_date");
  if (!row.is_null("period_start")) e.period_start = db::date_column(row, "period_start");
  if (!row.is_null("period_end")) e.period_end = db::date_column(row, "period_end");
  e.amount = decimal_at(row, "amount");
  if (auto method = row.optional_text("settlement_method"))
    e.settlement_method = domain::governance::ledger::method_from_text(*method);
  e.reference_type = row.optional_text("reference_type");
  e.reference_id = db::optional_uuid_column(row, "reference_id");
  e.notes = row.optional_text("notes");
  e.created_by = db::uuid_column(row, "created_by");
  e.version = row.i64("version");
  e.deleted_at = optional_stamp_at(row, "deleted_at");
  e.created_at = stamp_at(row, "created_at");
  e.updated_at = stamp_at(row, "updated_at");
  return e;
}

namespace {

// Values are bound by position, so this column order must match the order in which
// push_insert_values pushes. A new column needs its value at the same place there and a higher
// kLedgerInsertColumns.
constexpr std::string_view kLedgerInsertHead =
    "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
    "entry_date, period_start, period_end, amount, settlement_method, reference_type, "
    "reference_id, notes, created_by, version, deleted_at, created_at, updated_at) VALUES ";
// Sets how many placeholders each row gets, and so where one row ends and the next begins: a
// statement of 4 rows binds 68 values.
constexpr std::size_t kLedgerInsertColumns = 17;

// The insert of `rows` entries (a power of two up to a chunk), each text
// built once, so that each stays a prepared statement of the connection.
const std::string& ledger_insert_text(std::size_t rows) {
  static const utils::SizedTexts texts(utils::kMaxRowsPerStatement, [](std::size_t n) {
    return std::string(kLedgerInsertHead) + utils::values_rows(n, kLedgerInsertColumns);
  });
  return texts.for_rows(rows);
}

// The entry's stored forms (create's rules), version 0.
void prepare_for_insert(InvestmentLedgerEntry& e) {
  // A rejected amount or date throws from here, before any statement is built. The ids, the
  // creator and the timestamps are not touched, so the caller must have filled them in.
  ledger_amount_rule(e.amount);
  e.entry_date = ledger_date("entry_date", e.entry_date);
  if (e.period_start) e.period_start = ledger_date("period_start", *e.period_start);
  if (e.period_end) e.period_end = ledger_date("period_end", *e.period_end);
  // Overwrites whatever version the caller sent, so the returned entry agrees with the 0 that
  // push_insert_values binds.
  e.version = 0;
}

// Appends one row's values without clearing `out`, so calling it for several entries lays their
// rows end to end, as the statement of several rows expects. The entry must already have gone
// through prepare_for_insert.
void push_insert_values(db::Values& out, db::BackendKind b, const InvestmentLedgerEntry& e) {
  out.push_back(db::uuid_value(b, e.id));
  out.push_back(db::uuid_value(b, e.tenant_id));
  out.push_back(db::uuid_value(b, e.investment_id));
  out.push_back(db::Value::text(std::string(text_of(e.entry_type))));
  out.push_back(db::date_text_value(b, e.entry_date));
  out.push_back(ledger_date_or_null(b, e.period_start));
  out.push_back(ledger_date_or_null(b, e.period_end));
  out.push_back(decimal_value(e.amount));
  out.push_back(e.settlement_method ? db::Value::text(std::string(text_of(*e.settlement_method)))
                                    : db::Value::null(db::ValueKind::text));
  out.push_back(text_or_null(e.reference_type));
  out.push_back(db::optional_uuid_value(b, e.reference_id));
  out.push_back(text_or_null(e.notes));
  out.push_back(db::uuid_value(b, e.created_by));
  out.push_back(db::Value::i64(0));
  out.push_back(optional_stamp_value(b, e.deleted_at));
  out.push_back(stamp_value(b, e.created_at));
  out.push_back(stamp_value(b, e.updated_at));
}

}  // namespace

// Returns the entry as held in memory: after prepare_for_insert it carries the same amount, dates
// and version that were bound. The repository's clock is not used, so created_at and updated_at
// are the caller's.
InvestmentLedgerEntry InvestmentLedgerRepository::create(db::Executor& tx,
                                                         InvestmentLedgerEntry e) const {
  prepare_for_insert(e);
  repo_call<GovernanceError>([&] {
    db::Values values;
    values.reserve(kLedgerInsertColumns);
    push_insert_values(values, tx.backend(), e);
    tx.execute(ledger_insert_text(1), values);
  });
  return e;
}

// Returns the entries in the order given, in their stored forms.
std::vector<InvestmentLedgerEntry> InvestmentLedgerRepository::create_all(
    db::Executor& tx, std::vector<InvestmentLedgerEntry> entries) const {
  // The whole batch is checked before the first statement runs, so one bad amount or date rejects
  // it with nothing written. Later, a database failure in one chunk does not take back the chunks
  // before it; that is left to the transaction behind `tx`.
  for (auto& e : entries) prepare_for_insert(e);
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    db::Values values;
    // On SQLite one statement a row. The table's foreign keys make a
    // statement of several rows keep a statement journal, whatever its
    // conflict clause: every page the statement changes is copied first, so
    // that the statement can be taken back (an entry's keys are scattered,
    // so nearly every row changes pages of its own in the table and in each
    // index). A statement of one row checks its keys as it goes and keeps
    // none.
    const std::size_t most = b == db::BackendKind::Sqlite ? 1 : utils::kMaxRowsPerStatement;
    // Each chunk size passed to the callback must be one that ledger_insert_text has a text for,
    // which is why the chunks and the texts share the limit kMaxRowsPerStatement.
    utils::in_row_chunks(
        entries.size(),
        [&](std::size_t first, std::size_t rows) {
          // The buffer is reused between chunks; values left from the previous one would shift
          // every parameter of this statement.
          values.clear();
          values.reserve(rows * kLedgerInsertColumns);
          for (std::size_t i = first; i < first + rows; ++i)
            push_insert_values(values, b, entries[i]);
          tx.execute(ledger_insert_text(rows), values);
        },
        most);
  });
  return entries;
}

// Selects by the reference id alone, without looking at reference_type or the investment. Accruals
// with the same period start are ordered by id, so the result order is repeatable.
std::vector<InvestmentLedgerEntry> InvestmentLedgerRepository::live_accruals(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& reference_id) const {
  static const std::string sql =
      "SELECT * FROM investment_ledger_entries WHERE tenant_id = $1 AND reference_id = $2 AND "
      "entry_type = 'accrual' AND deleted_at IS NULL ORDER BY period_start, id";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    std::vector<InvestmentLedgerEntry> out;
    for (const auto& row :
         tx.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, reference_id)}))
      out.push_back(ledger_entry_from_row(row));
    return out;
  });
}

// The query has no ORDER BY, so a caller that needs an order must sort the result itself.
std::vector<InvestmentLedgerEntry> InvestmentLedgerRepository::list_by_investment(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& investment_id) const {
  static const std::string sql =
      "SELECT * FROM investment_ledger_entries WHERE tenant_id = $1 AND investment_id = $2 AND "
      "deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    std::vector<InvestmentLedgerEntry> out;
    for (const auto& row :
         tx.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, investment_id)}))
      out.push_back(ledger_entry_from_row(row));
    return out;
  });
}

// Adds the movements up as decimals in code, with balance_movement deciding from the entry type
// how an amount counts, so amounts that SQLite keeps as floats are not summed as floats. With no
// live entries the result is zero. The balance is that of one investment, unlike the per-investor
// balance in list_with_names.
domain::shared::Decimal InvestmentLedgerRepository::outstanding_balance(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& investment_id) const {
  static const std::string sql =
      "SELECT entry_type, amount FROM investment_ledger_entries WHERE tenant_id = $1 AND "
      "investment_id = $2 AND deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    domain::shared::Decimal balance;
    for (const auto& row :
         tx.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, investment_id)}))
      balance = domain::shared::Decimal::add(
          balance, domain::governance::ledger::balance_movement(
                       domain::governance::ledger::type_from_text(row.text("entry_type")),
                       decimal_at(row, "amount")));
    return balance;
  });
}

namespace {

// The latest period end of the live accruals naming `reference` of
// `investment`. Answered from the entries of the plan alone (the index on the
// reference of the live accruals, newest period last), not from every accrual
// of the tenant.
std::string last_accrual_end_of(std::string_view tenant, std::string_view investment,
                                std::string_view reference) {
  // The arguments are pieces of SQL, not values: placeholders for the single lookup, column names
  // of the outer query when this text is nested in plan_accrual_states_sql. Without the NOT NULL
  // test, an accrual that has no period end could sort first on a back end that puts NULLs first
  // in descending order, and hide the real last date.
  return "SELECT period_end FROM investment_ledger_entries WHERE tenant_id = " +
         std::string(tenant) + " AND reference_id = " + std::string(reference) +
         " AND investment_id = " + std::string(investment) +
         " AND deleted_at IS NULL AND entry_type = 'accrual' AND period_end IS NOT NULL ORDER BY "
         "period_end DESC LIMIT 1";
}

}  // namespace

// The parameters are tenant, investment and reference, in that order, and last_accrual_end binds
// them so. The view stays valid because it points into a static string.
std::string_view last_accrual_end_sql() {
  static const std::string sql = last_accrual_end_of("$1", "$2", "$3");
  return sql;
}

// $1 is the tenant, used by the outer query and both subqueries, and the plan ids follow from $2:
// four plans take $2 to $5. The investment's status comes from a subquery and not a join, so a
// plan whose investment is deleted still gives a row, with a NULL status.
std::string plan_accrual_states_sql(std::size_t plans) {
  return "SELECT p.id AS id, p.version AS version, p.status AS status, (SELECT i.status FROM "
         "investments AS i WHERE i.tenant_id = $1 AND i.id = p.investment_id AND i.deleted_at IS "
         "NULL) AS investment_status, (" +
         last_accrual_end_of("$1", "p.investment_id", "p.id") +
         ") AS last_end FROM investment_earning_plans AS p WHERE p.tenant_id = $1 AND p.deleted_at "
         "IS NULL AND p.id IN (" +
         utils::placeholder_list(2, plans) + ")";
}

// Unknown, deleted and other tenants' plans give no row, and no order is set, so the result can be
// shorter than `plan_ids` and must be matched by id, not by position. An id repeated within one
// chunk gives one state, but one repeated across two chunks gives two.
std::vector<PlanAccrualState> InvestmentLedgerRepository::plan_accrual_states(
    db::Executor& tx, const Uuid& tenant_id, const std::vector<Uuid>& plan_ids) const {
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    std::vector<PlanAccrualState> out;
    out.reserve(plan_ids.size());
    // Lists padded to a power of two (the last id repeated), so that few
    // statement texts exist.
    for (std::size_t first = 0; first < plan_ids.size(); first += utils::kMaxIdsPerStatement) {
      const std::size_t count = std::min(utils::kMaxIdsPerStatement, plan_ids.size() - first);
      // With 5 ids left, this grows 1, 2, 4, 8, and min(i, count - 1) fills the last three places
      // with the fifth id again. Repeats inside IN do not repeat rows, so the padding does not
      // show in the result.
      std::size_t padded = 1;
      while (padded < count) padded *= 2;
      db::Values values;
      values.reserve(padded + 1);
      values.push_back(db::uuid_value(b, tenant_id));
      for (std::size_t i = 0; i < padded; ++i)
        values.push_back(db::uuid_value(b, plan_ids[first + std::min(i, count - 1)]));
      // Each padded size's text written once.
      static const utils::SizedTexts kTexts(utils::kMaxIdsPerStatement, plan_accrual_states_sql);
      for (const auto& row : tx.fetch_all(kTexts.for_rows(padded), values)) {
        PlanAccrualState state;
        state.id = db::uuid_column(row, "id");
        state.version = row.i64("version");
        state.status = row.text("status");
        // NULL here means the investment is gone or soft-deleted; the field then keeps its initial
        // value.
        if (!row.is_null("investment_status"))
          state.investment_status = row.text("investment_status");
        if (!row.is_null("last_end")) state.last_accrual_end = db::date_column(row, "last_end");
        out.push_back(std::move(state));
      }
    }
    return out;
  });
}

// Empty when no live accrual of this reference on this investment has a period end. That covers a
// plan that has not accrued yet as well as an unknown id.
std::optional<std::string> InvestmentLedgerRepository::last_accrual_end(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& investment_id,
    const Uuid& reference_id) const {
  static const std::string sql(last_accrual_end_sql());
  // The return type is written out because one path returns nullopt and the other a string, from
  // which the compiler could not deduce a single type.
  return repo_call<GovernanceError>([&]() -> std::optional<std::string> {
    const auto b = tx.backend();
    auto row =
        tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, investment_id),
                                db::uuid_value(b, reference_id)});
    if (!row) return std::nullopt;
    return db::date_column(*row, "period_end");
  });
}

// Looks for the id among the tenant's plans, profit pools and pool periods. deleted_at is not
// tested, so an id whose row was soft-deleted still counts as named. UNION ALL is enough, as one
// row from any of the three tables settles the answer.
bool InvestmentLedgerRepository::names_plan_or_pool(db::Executor& tx, const Uuid& tenant_id,
                                                    const Uuid& id) const {
  static const std::string sql =
      "SELECT 1 AS found FROM investment_earning_plans WHERE tenant_id = $1 AND id = $2 UNION ALL "
      "SELECT 1 FROM investment_profit_pools WHERE tenant_id = $1 AND id = $2 UNION ALL SELECT 1 "
      "FROM investment_profit_pool_periods WHERE tenant_id = $1 AND id = $2";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)})
        .has_value();
  });
}

// A soft-deleted entry and one of another tenant are reported just like one that does not exist.
// update and soft_delete rely on this to refuse such entries before writing.
InvestmentLedgerEntry InvestmentLedgerRepository::find_by_id(db::Executor& tx,
                                                             const Uuid& tenant_id,
                                                             const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM investment_ledger_entries WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
      "NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::InvestmentLedgerEntryNotFound);
    return ledger_entry_from_row(*row);
  });
}

// `e` carries the new values together with the version the caller last read. The result is put
// together in memory from the new values and the stored row, without a second read.
InvestmentLedgerEntry InvestmentLedgerRepository::update(db::Executor& tx,
                                                         InvestmentLedgerEntry e) const {
  static const std::string sql =
      "UPDATE investment_ledger_entries SET entry_type = $3, entry_date = $4, period_start = $5, "
      "period_end = $6, amount = $7, settlement_method = $8, reference_type = $9, reference_id = "
      "$10, notes = $11, version = $12, updated_at = $13 WHERE tenant_id = $1 AND id = $2 AND "
      "version = $14 AND deleted_at IS NULL";
  // Comes before any read, so an amount that rounds to zero is reported even when the entry is
  // missing or its version is stale. The dates are checked only after the version has matched.
  ledger_amount_rule(e.amount);
  const auto stored = find_by_id(tx, e.tenant_id, e.id);
  if (stored.version != e.version)
    throw GovernanceError(GovernanceError::Variant::Conflict, std::string("version mismatch"));
  e.entry_date = ledger_date("entry_date", e.entry_date);
  if (e.period_start) e.period_start = ledger_date("period_start", *e.period_start);
  if (e.period_end) e.period_end = ledger_date("period_end", *e.period_end);
  // Read once, so the updated_at in the row and the one in the returned entry are the same
  // instant.
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(
        sql, {db::uuid_value(b, e.tenant_id), db::uuid_value(b, e.id),
              db::Value::text(std::string(text_of(e.entry_type))),
              db::date_text_value(b, e.entry_date), ledger_date_or_null(b, e.period_start),
              ledger_date_or_null(b, e.period_end), decimal_value(e.amount),
              e.settlement_method ? db::Value::text(std::string(text_of(*e.settlement_method)))
                                  : db::Value::null(db::ValueKind::text),
              text_or_null(e.reference_type), db::optional_uuid_value(b, e.reference_id),
              text_or_null(e.notes), db::Value::i64(e.version + 1), stamp_value(b, now),
              db::Value::i64(e.version)});
  });
  // The row was live with the right version when find_by_id read it, so zero changed rows means
  // that it was changed or deleted in between.
  expect_changed<GovernanceError>(changed, "version mismatch or investment ledger entry not found");
  // The UPDATE does not set these columns, so the caller's values for them are replaced by the
  // stored ones. It also means an entry cannot be moved to another investment through update.
  e.investment_id = stored.investment_id;
  e.created_by = stored.created_by;
  e.created_at = stored.created_at;
  // Follows the row: an entry sent with version 3 was matched on 3, stored as 4 and is returned as
  // 4.
  e.version += 1;
  e.updated_at = now;
  return e;
}

// Marks the row and keeps it; the live reads then pass over it. The version goes up as well, so
// the deletion counts as a change like any other. Deleting the same entry again fails as not
// found, because find_by_id no longer sees it.
void InvestmentLedgerRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                             const Uuid& id, std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investment_ledger_entries SET deleted_at = $3, version = $4, updated_at = $3 WHERE "
      "tenant_id = $1 AND id = $2 AND version = $5 AND deleted_at IS NULL";
  const auto stored = find_by_id(tx, tenant_id, id);
  if (stored.version != expected_version)
    throw GovernanceError(GovernanceError::Variant::Conflict, std::string("version mismatch"));
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql,
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, id), stamp_value(b, now),
                       db::Value::i64(expected_version + 1), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
}

// Chooses the label of a report line by entry type. Payouts, principal and accruals have their own
// wording; other types fall back on what they refer to. A reference type "investment_plan" with an
// id starting 1a2b3c4d gives "investment_plan:1a2b3c4d", without an id just "investment_plan", and
// without a reference type the entry type itself.
std::string ledger_reference(std::string_view type, const std::string& entry_date,
                             const std::optional<std::string>& period_end,
                             const std::optional<std::string>& plan_name,
                             const std::optional<std::string>& tx_number,
                             const std::optional<std::string>& reference_type,
                             const std::optional<Uuid>& reference_id) {
  if (type == "payout") return tx_number.value_or("Payout");
  if (type == "principal_in") return "Principal Received";
  if (type == "accrual") {
    // An accrual is named for the month its period ends in, not the month it was entered: one
    // entered on 1 July for a period ending 30 June reads "Jun" and the year. The entry date
    // serves only when there is no period end. If the day does not parse, the month stays empty.
    const std::string& day = period_end.value_or(entry_date);
    std::string month;
    const auto parsed = domain::shared::BusinessDate::parse(day);
    if (parsed)
      month = std::string(kLedgerMonths[parsed.value().month() - 1]) + " " +
              std::to_string(parsed.value().year());
    return plan_name ? *plan_name + " \u00b7 " + month : month;
  }
  if (!reference_type) return std::string(type);
  if (reference_id) return *reference_type + ":" + reference_id->to_string().substr(0, 8);
  return *reference_type;
}

// Calls `count`, if one was given, once before the first line, then `line` for each row as it is
// stepped, so the whole ledger is never held in memory. An exception thrown by either callback
// leaves through repo_call.
void InvestmentLedgerRepository::list_with_names(
    db::Executor& tx, const Uuid& tenant_id, const std::function<void(std::size_t)>& count,
    const std::function<void(const records::governance::InvestmentLedgerLine&)>& line) const {
  static const std::string count_sql =
      "SELECT COUNT(*) AS n FROM investment_ledger_entries WHERE tenant_id = $1 AND deleted_at IS "
      "NULL";
  // The reference_type tests stand in the ON clauses, so entries with another kind of reference,
  // or none, keep their line and only lack the name. Investments and investors are not filtered on
  // deleted_at, so entries of a deleted investment are still listed. The running balance depends
  // on the sort order; the id at its end settles entries with equal date and creation time.
  static const std::string sql =
      "SELECT e.id, e.tenant_id, e.investment_id, inv.investor_id AS investor_id, i.name AS "
      "investor_name, e.entry_type, e.entry_date, e.period_end, e.amount, e.reference_type, "
      "e.reference_id, e.notes, e.version, e.created_at, p.display_name AS plan_name, ft.tx_number "
      "AS finance_txn_number FROM investment_ledger_entries e JOIN investments inv ON "
      "inv.tenant_id = e.tenant_id AND inv.id = e.investment_id JOIN investors i ON i.tenant_id = "
      "inv.tenant_id AND i.id = inv.investor_id LEFT JOIN investment_earning_plans p ON "
      "p.tenant_id = e.tenant_id AND p.id = e.reference_id AND e.reference_type = "
      "'investment_plan' LEFT JOIN transactions ft ON ft.tenant_id = e.tenant_id AND ft.id = "
      "e.reference_id AND e.reference_type = 'financial_transaction' WHERE e.tenant_id = $1 AND "
      "e.deleted_at IS NULL ORDER BY e.entry_date ASC, e.created_at ASC, e.id ASC";
  repo_call<GovernanceError>([&] {
    const db::Values params{db::uuid_value(tx.backend(), tenant_id)};
    if (count) count(static_cast<std::size_t>(tx.fetch_one(count_sql, params).i64("n")));
    // Keyed by investor, so someone with two investments has one running balance across both.
    std::unordered_map<Uuid, domain::shared::Decimal> balances;
    // One object is refilled for each row. `line` must copy what it wants to keep, and a field set
    // only on some rows would carry the previous row's value into the next.
    records::governance::InvestmentLedgerLine l;
    db::for_each_row_view(tx, sql, params, [&](const db::RowView& view) {
      const db::Row row = view.row();
      l.id = db::uuid_column(row, "id");
      l.tenant_id = db::uuid_column(row, "tenant_id");
      l.investment_id = db::uuid_column(row, "investment_id");
      l.investor_id = db::uuid_column(row, "investor_id");
      l.investor_name = row.text("investor_name");
      l.entry_type = row.text("entry_type");
      l.occurred_at = db::date_column(row, "entry_date");
      std::optional<std::string> period_end;
      if (!row.is_null("period_end")) period_end = db::date_column(row, "period_end");
      const auto amount = ledger_cell_amount(row.cell(*row.find("amount")));
      l.reference_type = row.optional_text("reference_type");
      l.reference_id = db::optional_uuid_column(row, "reference_id");
      l.notes = row.optional_text("notes");
      l.version = row.i64("version");
      static const auto zero = domain::shared::Decimal::rescale(domain::shared::Decimal(), 4);
      // For the named types the column follows from the type and the sign is kept, so a negative
      // accrual shows as a negative amount in and lowers the balance. The remaining types go by
      // sign: -25.0000 becomes 25.0000 out, and 25.0000 becomes 25.0000 in.
      if (l.entry_type == "principal_in" || l.entry_type == "accrual" || l.entry_type == "credit") {
        l.amount_in = amount;
        l.amount_out = zero;
      } else if (l.entry_type == "payout" || l.entry_type == "offset") {
        l.amount_in = zero;
        l.amount_out = amount;
      } else if (amount.is_negative()) {
        l.amount_in = zero;
        l.amount_out = amount.abs();
      } else {
        l.amount_in = amount;
        l.amount_out = zero;
      }
      auto& balance = balances[l.investor_id];
      // operator[] starts a new investor at a default Decimal, which is zero. From a balance of
      // 100.0000, a payout of 30.0000 adds 0.0000, takes off 30.0000 and leaves 70.0000.
      balance = domain::shared::Decimal::rescale(balance + l.amount_in - l.amount_out, 4);
      l.balance_after = balance;
      // The plan name and the transaction number are NULL when their join found nothing, and the
      // label then falls back to the month alone or to "Payout".
      l.reference = ledger_reference(
          l.entry_type, l.occurred_at, period_end, row.optional_text("plan_name"),
          row.optional_text("finance_txn_number"), l.reference_type, l.reference_id);
      line(l);
    });
  });
}

}  // namespace ferrovane::persistence::governance
