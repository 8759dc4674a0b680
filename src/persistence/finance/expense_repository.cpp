/*
 * Stores and reads expenses and their categories through SQL limited to one tenant. Reads of whole
 * expenses share one select, and statements that return the written row add the same extra
 * columns, so expense_from_row can turn either into an expense. The paid amount is not written
 * here: it is worked out from posted transactions when an expense is read. Updates, status moves
 * and deletions need the version the caller last saw and raise it by one; a deletion marks the
 * row, and later lookups leave it out. Creation and approval draw a document number where one is
 * missing.
 */
#include "persistence/finance/expense_repository.hpp"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/finance/finance_values.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::finance {

namespace {

namespace df = domain::finance;
namespace lifecycle = domain::shared::lifecycle;
using namespace values;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// The amounts paid on the expense `row` names (its alias, or its table's
// name in a RETURNING clause): by allocations of posted transactions and by
// posted transactions that name it as their reference, as its allocation
// rule declares it for the server's check of a push too.
std::string paid_amounts(db::BackendKind b, std::string_view row) {
  // The name is spliced into both subqueries to tie them to the outer row, so it must be the name
  // that row has in the surrounding statement: "e" in the select, "expenses" in a RETURNING
  // clause.
  const std::string e(row);
  using domain::shared::AllocationKind;
  const auto& rule = df::transaction::allocation_rule(AllocationKind::Expense);
  const std::string kind(domain::shared::to_text(AllocationKind::Expense));
  // The amounts come back as joined text in two columns, which expense_from_row adds up as
  // decimals. Both subqueries compare the tenant as well as the id and skip transactions that are
  // deleted or not posted, so a payment counts from the moment its transaction is posted and stops
  // counting when that transaction is deleted.
  return "(SELECT " + joined_amounts(b, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions tx ON tx.tenant_id = ta.tenant_id AND "
         "tx.id = ta.transaction_id WHERE ta.tenant_id = " +
         e + ".tenant_id AND ta.applies_to_type = '" + kind + "' AND ta.applies_to_id = " + e +
         ".id AND ta.deleted_at IS NULL AND tx.deleted_at IS NULL AND tx.status = 'posted') AS "
         "paid_by_allocations, (SELECT " +
         joined_amounts(b, "tx.amount") + " FROM transactions tx WHERE tx.tenant_id = " + e +
         ".tenant_id AND tx.reference_type = '" + std::string(rule.paid_by_reference) +
         "' AND tx.reference_id = " + e +
         ".id AND tx.deleted_at IS NULL AND tx.status = 'posted') AS paid_by_reference";
}

// The amounts paid on a new expense: both empty, as the sums over no rows.
constexpr std::string_view kNothingPaid = "NULL AS paid_by_allocations, NULL AS paid_by_reference";

// The expense with its category's name and `paid`, the amounts paid on it
// (paid_amounts, or kNothingPaid), joined.
std::string expense_select(std::string_view paid) {
  // The left join keeps an expense whose category row is missing, with a null name. The join does
  // not look at the category's deleted_at, so an expense goes on showing the name of a category
  // deleted later. The text ends in a space because callers append their WHERE clause directly.
  return "SELECT e.*, CAST(e.expense_date AS TEXT) AS expense_date_text, ec.name AS "
         "category_name, " +
         std::string(paid) +
         " FROM expenses e LEFT JOIN expense_categories ec ON ec.tenant_id = e.tenant_id AND "
         "ec.id = e.category_id ";
}

// The same columns as expense_select, as the RETURNING clause of a statement
// that writes one expense: the row as stored, without reading it again.
// `paid` gives the amounts paid on it.
std::string returning_clause(const std::string& paid) {
  // The category's name comes from a subquery here, since a RETURNING clause has no join to take
  // it from. The column aliases must stay the same as in expense_select, because expense_from_row
  // looks the columns up by name.
  return " RETURNING *, CAST(expense_date AS TEXT) AS expense_date_text, (SELECT ec.name FROM "
         "expense_categories ec WHERE ec.tenant_id = expenses.tenant_id AND ec.id = "
         "expenses.category_id) AS category_name, " +
         paid;
}

// `sql` (a statement kept for the process) with its RETURNING clause, built
// once per back end: the amounts paid as the expense read gives them, or,
// for the insert of a new expense (`fresh`), both empty, as the sums over
// no rows read: every caller draws the id for that insert, so nothing can
// have paid it yet.
const std::string& returning(db::BackendKind b, const std::string& sql, bool fresh = false) {
  // One lock guards the map for the threads that share it. The reference handed out stays valid
  // after the lock is released, because inserting into a std::map does not move its elements and
  // nothing here erases them.
  static std::mutex lock;
  static std::map<std::tuple<db::BackendKind, const std::string*, bool>, std::string> built;
  std::lock_guard guard(lock);
  // The key holds the address of the statement, not its text, so `sql` must be an object that
  // lives as long as the process, such as the function-local statics of create and set_status. A
  // temporary string could leave its address to another statement, which would then get the wrong
  // text.
  const auto key = std::make_tuple(b, &sql, fresh);
  auto found = built.find(key);
  if (found == built.end()) {
    const std::string paid = fresh ? std::string(kNothingPaid) : paid_amounts(b, "expenses");
    found = built.emplace(key, sql + returning_clause(paid)).first;
  }
  return found->second;
}

// The select with a WHERE clause, built once per back end.
const std::string& query(db::BackendKind b, std::string_view where) {
  // Shared and locked like the map in returning(), and its references stay valid for the same
  // reason. Here the key is the clause's text, and entries are never dropped, so clauses must come
  // from a fixed set with their values passed as parameters; a value written into the clause would
  // add an entry for each new value.
  static std::mutex lock;
  static std::map<std::pair<db::BackendKind, std::string>, std::string> built;
  std::lock_guard guard(lock);
  auto key = std::make_pair(b, std::string(where));
  auto found = built.find(key);
  if (found == built.end())
    found = built.emplace(key, expense_select(paid_amounts(b, "e")) + std::string(where)).first;
  return found->second;
}

// The alias e is the one expense_select gives the expenses table. $1 is the tenant and $2 the
// expense.
constexpr std::string_view kById = "WHERE e.tenant_id = $1 AND e.id = $2 AND e.deleted_at IS NULL";

// The row that `sql`, the insert of the new expense `id` with `values`,
// leaves, read as expense_select reads it (nothing paid on it yet, see
// returning()). PostgreSQL gives it through the insert's RETURNING clause. On
// SQLite the insert runs bare and the row is read after it: the engine runs a
// RETURNING clause as a trigger program with a statement journal of its own,
// which costs more than the read (docs/database.md). The status moves keep
// their RETURNING: there the read after the update measured no gain.
std::optional<db::Row> inserted(db::Executor& tx, const std::string& sql, const db::Values& values,
                                const Uuid& tenant_id, const Uuid& id) {
  const auto b = tx.backend();
  // The third argument asks for the empty paid columns, so the insert does not search the
  // transactions for payments that cannot exist yet.
  if (b != db::BackendKind::Sqlite) return tx.fetch_optional(returning(b, sql, true), values);
  tx.execute(sql, values);
  // There is no deleted_at condition, unlike in kById: create stores the deleted_at it is given,
  // and a row inserted as already deleted must still be found here.
  static const std::string read =
      expense_select(kNothingPaid) + "WHERE e.tenant_id = $1 AND e.id = $2";
  return tx.fetch_optional(read, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
}

// Checks the amounts before anything is written and turns the domain's error into the FinanceError
// that callers of the repository handle. Create and update call it first, outside repo_call.
void check_totals(const df::Expense& e) {
  try {
    df::expense::validate_totals(e);
  } catch (const DomainError& error) {
    throw FinanceError::from(error);
  }
}

// Draws the next number of the given document type for the tenant. It translates database errors
// itself because both create methods call it before they enter repo_call.
std::string draw(db::Executor& tx, const Uuid& tenant_id, std::string_view type,
                 const domain::shared::Clock& clock) {
  try {
    return utils::next_document_number(tx, tenant_id, type, clock);
  } catch (const db::Error& e) {
    throw repository_error<FinanceError>(e);
  }
}

// Reads one live expense with its category name and paid amounts. A deleted expense, or one of
// another tenant, is reported as not found, just like an id that does not exist.
df::Expense read_back(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  const auto b = tx.backend();
  auto row =
      tx.fetch_optional(query(b, kById), {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  if (!row) throw FinanceError(FinanceError::Variant::ExpenseNotFound);
  return expense_from_row(*row);
}

}  // namespace

// Builds an expense from a row of expense_select or of a statement ended by returning_clause.
// Columns are found by name, so a column added to the expense has to reach both texts; the stored
// ones do so through the star in each.
df::Expense expense_from_row(const db::Row& row) {
  df::Expense e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.category_id = db::uuid_column(row, "category_id");
  e.created_by = db::uuid_column(row, "created_by");
  e.location_id = db::optional_uuid_column(row, "location_id");
  e.approved_by = db::optional_uuid_column(row, "approved_by");
  // A source document id that cannot be read is treated as absent, so one bad link does not make
  // the expense, or a whole list that contains it, unreadable.
  try {
    e.source_document_id = db::optional_uuid_column(row, "source_document_id");
  } catch (const db::Error&) {
    e.source_document_id = std::nullopt;
  }
  e.expense_number = row.optional_text("expense_number");
  e.payee_name = row.optional_text("payee_name");
  e.payer_name = row.optional_text("payer_name");
  e.description = row.optional_text("description");
  e.notes = row.optional_text("notes");
  e.category_name = lenient_text(row, "category_name");
  e.source_document_type = lenient_text(row, "source_document_type");
  // The date cast to text is preferred, as it reads the same way whatever type the back end gives
  // the column. A row selected without that alias falls back to the column itself.
  e.expense_date =
      db::stored_day_text(row.has_column("expense_date_text") ? row.text("expense_date_text")
                                                              : row.text("expense_date"));
  e.subtotal_amount = df::stored_money(db::decimal_column(row, "subtotal_amount"));
  e.tax_amount = df::stored_money(db::decimal_column(row, "tax_amount"));
  e.total_amount = df::stored_money(db::decimal_column(row, "total_amount"));
  // Allocated amounts and amounts paid by reference are added together: allocations of 30 and 20
  // and one referencing transaction of 50 give 100 paid. If either text cannot be parsed, the
  // whole paid amount becomes zero, including the part that could be read, and the rest of the
  // expense is still returned.
  try {
    e.paid_amount = sum_joined_amounts(lenient_text(row, "paid_by_allocations")) +
                    sum_joined_amounts(lenient_text(row, "paid_by_reference"));
  } catch (const std::exception&) {
    e.paid_amount = Decimal();
  }
  e.status = df::expense_status_from_text(row.text("status"));
  // A null column leaves the payment method unset; a value goes through the same text conversion
  // as the status.
  if (auto method = row.optional_text("payment_method"))
    e.payment_method = df::method_from_text(*method);
  e.version = row.i64("version");
  e.paid_at = optional_utc(row, "paid_at");
  e.approved_at = optional_utc(row, "approved_at");
  e.deleted_at = optional_utc(row, "deleted_at");
  e.created_at = utc(row.timestamp("created_at"));
  e.updated_at = utc(row.timestamp("updated_at"));
  return e;
}

// Throws ExpenseNotFound when the tenant has no live expense with this id; find_by_source, by
// contrast, answers with nothing.
df::Expense ExpenseRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                          const Uuid& id) const {
  return repo_call<FinanceError>([&] { return read_back(tx, tenant_id, id); });
}

// Finds the live expense made from a given source document. Type and id are compared together,
// because an id alone does not say which kind of document it belongs to. Having no such expense is
// an ordinary answer here, not an error.
std::optional<df::Expense> ExpenseRepository::find_by_source(db::Executor& tx,
                                                             const Uuid& tenant_id,
                                                             std::string_view source_type,
                                                             const Uuid& source_id) const {
  return repo_call<FinanceError>([&]() -> std::optional<df::Expense> {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        query(b,
              "WHERE e.tenant_id = $1 AND e.source_document_type = $2 AND e.source_document_id = "
              "$3 AND e.deleted_at IS NULL"),
        {db::uuid_value(b, tenant_id), db::Value::text(std::string(source_type)),
         db::uuid_value(b, source_id)});
    if (!row) return std::nullopt;
    return expense_from_row(*row);
  });
}

std::vector<df::Expense> ExpenseRepository::list(db::Executor& tx, const Uuid& tenant_id,
                                                 const std::optional<Uuid>& location_id) const {
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    // The clause is one of two literals, so this method adds at most two entries per back end to
    // the map in query(), however many tenants and locations are listed.
    std::string_view where =
        "WHERE e.tenant_id = $1 AND e.deleted_at IS NULL ORDER BY e.expense_number DESC";
    // The location's value and the clause that uses $2 must be set together, or the number of
    // values would not match the statement. Expenses without a location belong to every location's
    // list: asking for location A gives those of A and those with none, but not those of B.
    if (location_id) {
      values.push_back(db::uuid_value(b, *location_id));
      where =
          "WHERE e.tenant_id = $1 AND e.deleted_at IS NULL AND (e.location_id = $2 OR "
          "e.location_id IS NULL) ORDER BY e.expense_number DESC";
    }
    std::vector<df::Expense> out;
    for (const auto& row : tx.fetch_all(query(b, where), values))
      out.push_back(expense_from_row(row));
    return out;
  });
}

// Counts and sums over the tenant's live expenses without building whole expenses, so the payment
// subqueries are not run. The location filter follows the same rule as list, which keeps the
// totals in step with the rows listed for that location.
ExpenseStatusTotals ExpenseRepository::status_totals(db::Executor& tx, const Uuid& tenant_id,
                                                     const std::optional<Uuid>& location_id) const {
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string sql =
        "SELECT status, total_amount FROM expenses WHERE tenant_id = $1 AND deleted_at IS NULL";
    if (location_id) {
      values.push_back(db::uuid_value(b, *location_id));
      sql += " AND (location_id = $2 OR location_id IS NULL)";
    }
    ExpenseStatusTotals totals;
    // The amounts are added here as decimals rather than by the database. Two drafts, one approved
    // expense and paid ones of 40 and 60 add 2 to the pending count, 1 to the awaiting count and
    // 100 to the paid total.
    for (const auto& row : tx.fetch_all(sql, values)) {
      const std::string status = row.text("status");
      if (status == "draft") {
        ++totals.pending_approval_count;
      } else if (status == "approved") {
        ++totals.awaiting_payment_count;
      } else if (status == "paid") {
        // This adds the expense's own total, not the sum of the transactions that paid it. A
        // status other than these three adds nothing.
        totals.paid_total_amount += db::decimal_column(row, "total_amount");
      }
    }
    return totals;
  });
}

// Inserts a new expense and returns it as stored. The totals are checked before a number is drawn,
// so an expense with wrong totals does not use one up.
df::Expense ExpenseRepository::create(db::Executor& tx, const df::Expense& e) const {
  check_totals(e);
  // A number the caller supplies is kept. Otherwise one is drawn whatever the status, so a draft
  // created here already has its number.
  const std::string number =
      e.expense_number ? *e.expense_number : draw(tx, e.tenant_id, "expense", clock_);
  // The address of this static is part of the key in returning(), so it must remain one object for
  // the process. The columns, the placeholders and the values below are matched by position alone:
  // payer_name stands last in all three, and a new column has to be added at the same place in
  // each.
  static const std::string sql =
      "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, location_id, "
      "category_id, payee_name, description, subtotal_amount, tax_amount, total_amount, status, "
      "payment_method, paid_at, notes, created_by, approved_by, approved_at, source_document_type, "
      "source_document_id, version, deleted_at, created_at, updated_at, payer_name) VALUES ($1, "
      "$2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, "
      "$22, $23, $24, $25)";
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // The version stored is 0, whatever version the given expense carries, so the first change to
    // it must expect version 0.
    const db::Values values{db::uuid_value(b, e.id),
                            db::uuid_value(b, e.tenant_id),
                            db::Value::text(number),
                            db::datetime_text_value(b, e.expense_date),
                            db::optional_uuid_value(b, e.location_id),
                            db::uuid_value(b, e.category_id),
                            text_or_null(e.payee_name),
                            text_or_null(e.description),
                            money(e.subtotal_amount),
                            money(e.tax_amount),
                            money(e.total_amount),
                            db::Value::text(std::string(df::text_of(e.status))),
                            enum_or_null(e.payment_method),
                            when_or_null(b, e.paid_at),
                            text_or_null(e.notes),
                            db::uuid_value(b, e.created_by),
                            db::optional_uuid_value(b, e.approved_by),
                            when_or_null(b, e.approved_at),
                            text_or_null(e.source_document_type),
                            db::optional_uuid_value(b, e.source_document_id),
                            db::Value::i64(0),
                            when_or_null(b, e.deleted_at),
                            when(b, e.created_at),
                            when(b, e.updated_at),
                            text_or_null(e.payer_name)};
    const auto row = inserted(tx, sql, values, e.tenant_id, e.id);
    if (!row) throw FinanceError(FinanceError::Variant::ExpenseNotFound);
    return expense_from_row(*row);
  });
}

// Writes the editable fields of an expense and returns the caller's copy brought up to date,
// without reading the row again. Its category name and paid amount are therefore those the caller
// passed in, even if the category has just been changed.
df::Expense ExpenseRepository::update(db::Executor& tx, df::Expense e) const {
  check_totals(e);
  if (e.status != df::ExpenseStatus::Draft)
    throw FinanceError(FinanceError::Variant::Validation,
                       std::string("only draft expenses can be updated"));
  // The version test is part of the statement, so checking and writing are one step: a copy read
  // at version 3 writes version 4 only while the row is still at 3. The creator and the source
  // document are not in the SET list and keep their stored values. payer_name is $21, after the
  // expected version at $20, so the order of values does not follow the order of the SET list.
  static const std::string sql =
      "UPDATE expenses SET expense_number = $3, expense_date = $4, location_id = $5, category_id = "
      "$6, payee_name = $7, description = $8, subtotal_amount = $9, tax_amount = $10, "
      "total_amount = $11, status = $12, payment_method = $13, paid_at = $14, notes = $15, "
      "approved_by = $16, approved_at = $17, version = $18, updated_at = $19, payer_name = $21 "
      "WHERE tenant_id = $1 AND id = $2 AND version = $20 AND deleted_at IS NULL";
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    const Timestamp now = clock_.now();
    // A field left empty in the given expense is written as null, the expense number included, so
    // the caller must pass a complete expense and not just the fields that changed.
    const auto changed = tx.execute(sql, {db::uuid_value(b, e.tenant_id),
                                          db::uuid_value(b, e.id),
                                          text_or_null(e.expense_number),
                                          db::datetime_text_value(b, e.expense_date),
                                          db::optional_uuid_value(b, e.location_id),
                                          db::uuid_value(b, e.category_id),
                                          text_or_null(e.payee_name),
                                          text_or_null(e.description),
                                          money(e.subtotal_amount),
                                          money(e.tax_amount),
                                          money(e.total_amount),
                                          db::Value::text(std::string(df::text_of(e.status))),
                                          enum_or_null(e.payment_method),
                                          when_or_null(b, e.paid_at),
                                          text_or_null(e.notes),
                                          db::optional_uuid_value(b, e.approved_by),
                                          when_or_null(b, e.approved_at),
                                          db::Value::i64(e.version + 1),
                                          when(b, now),
                                          db::Value::i64(e.version),
                                          text_or_null(e.payer_name)});
    // One message covers a stale version, a deleted expense and an unknown id, since the count of
    // changed rows cannot tell them apart.
    expect_changed<FinanceError>(changed, "version mismatch or expense not found");
    // The copy is changed after the write has been confirmed, so that it carries the version the
    // next update must expect. The amounts pass through stored_money as they do in
    // expense_from_row, so the result agrees with a later read.
    e.version += 1;
    e.updated_at = now;
    e.subtotal_amount = df::stored_money(e.subtotal_amount);
    e.tax_amount = df::stored_money(e.tax_amount);
    e.total_amount = df::stored_money(e.total_amount);
    return e;
  });
}

// Reads the expense and passes it to the overload below. A caller that already holds the stored
// expense can call that one and save the read.
df::Expense ExpenseRepository::set_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                          std::int64_t expected_version, df::ExpenseStatus status,
                                          const ExpenseStatusChange& change) const {
  return set_status(tx, find_by_id(tx, tenant_id, id), expected_version, status, change);
}

// Moves an expense from the status in `stored` to a new one, with the approval or payment details
// that go with the move. `stored` must be the expense as last read: it supplies the tenant, the
// id, the old status and the values that `change` leaves out.
df::Expense ExpenseRepository::set_status(db::Executor& tx, const df::Expense& stored,
                                          std::int64_t expected_version, df::ExpenseStatus status,
                                          const ExpenseStatusChange& change) const {
  const Uuid& tenant_id = stored.tenant_id;
  const Uuid& id = stored.id;
  return repo_call<FinanceError>([&] {
    // The version is compared before the transition, so a caller with an outdated copy hears of a
    // conflict rather than of a move that is not allowed. It also comes before a number is drawn.
    if (stored.version != expected_version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    try {
      df::expense::ensure_status_transition(stored.status, status);
    } catch (const DomainError& e) {
      throw FinanceError::from(e);
    }
    // A number in the change wins over the stored one. If neither exists, approval draws one;
    // other moves leave the number null.
    std::optional<std::string> number =
        change.expense_number ? change.expense_number : stored.expense_number;
    if (!number && status == df::ExpenseStatus::Approved)
      number = draw(tx, tenant_id, "expense", clock_);
    const auto b = tx.backend();
    // The old status is tested along with the version, because the transition was judged from
    // `stored` and must still hold for the row itself. Approving a draft at version 4 matches the
    // row only while it is a draft at 4, and leaves it approved at 5.
    static const std::string sql =
        "UPDATE expenses SET status = $3, expense_number = $4, approved_by = $5, approved_at = $6, "
        "payment_method = $7, paid_at = $8, version = $9, updated_at = $10 WHERE tenant_id = $1 "
        "AND id = $2 AND version = $11 AND status = $12 AND deleted_at IS NULL";
    // An empty field in the change means keep the stored value, so a move can set the approver,
    // the payment method or the times but cannot clear them. The returned row carries freshly
    // computed paid amounts.
    const auto row = tx.fetch_optional(
        returning(b, sql),
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
         db::Value::text(std::string(df::text_of(status))), text_or_null(number),
         db::optional_uuid_value(b, change.approved_by ? change.approved_by : stored.approved_by),
         when_or_null(b, change.approved_at ? change.approved_at : stored.approved_at),
         enum_or_null(change.payment_method ? change.payment_method : stored.payment_method),
         when_or_null(b, change.paid_at ? change.paid_at : stored.paid_at),
         db::Value::i64(expected_version + 1), when(b, clock_.now()),
         db::Value::i64(expected_version),
         db::Value::text(std::string(df::text_of(stored.status)))});
    // This has to come before the row is dereferenced: an update that matched nothing returns no
    // row.
    expect_changed<FinanceError>(row ? 1 : 0, "version or status mismatch or expense not found");
    return expense_from_row(*row);
  });
}

// Marks an expense as deleted and keeps its row. It reads the version and status first, so that a
// missing expense, a stale version and a status that forbids deletion each get an error of their
// own.
void ExpenseRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                    std::int64_t expected_version) const {
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        "SELECT version, status FROM expenses WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
        "NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw FinanceError(FinanceError::Variant::ExpenseNotFound);
    if (row->i64("version") != expected_version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    // The lifecycle table decides which statuses may move to deleted, using the status text as
    // stored. The message names drafts, so it has to be changed if the table comes to allow more.
    if (!lifecycle::allows(lifecycle::kExpense, row->text("status"), lifecycle::kDeleted))
      throw FinanceError(FinanceError::Variant::Validation,
                         std::string("only draft expenses can be deleted"));
    // One value serves both columns, so deleted_at and updated_at are equal on a deleted expense.
    // The version rises too, which makes copies read before the deletion outdated.
    const auto now = when(b, clock_.now());
    tx.execute(
        "UPDATE expenses SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = $1 "
        "AND id = $2",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id), now,
         db::Value::i64(expected_version + 1), now});
  });
}

// ---- expense categories -------------------------------------------------------------

df::ExpenseCategory expense_category_from_row(const db::Row& row) {
  // Expects the columns of the table itself, as the SELECT * reads below give them. Unlike an
  // expense, a category has no joined or computed columns.
  df::ExpenseCategory c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.code = row.text("code");
  c.name = row.text("name");
  c.status = df::expense_category_status_from_text(row.text("status"));
  c.version = row.i64("version");
  c.deleted_at = optional_utc(row, "deleted_at");
  c.created_at = utc(row.timestamp("created_at"));
  c.updated_at = utc(row.timestamp("updated_at"));
  return c;
}

// Finds a live category by its exact code, whatever its status, and returns nothing when there is
// none. The code is not trimmed before the comparison.
std::optional<df::ExpenseCategory> ExpenseCategoryRepository::find_by_code(
    db::Executor& tx, const Uuid& tenant_id, std::string_view code) const {
  return repo_call<FinanceError>([&]() -> std::optional<df::ExpenseCategory> {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        "SELECT * FROM expense_categories WHERE tenant_id = $1 AND code = $2 AND deleted_at IS "
        "NULL",
        {db::uuid_value(b, tenant_id), db::Value::text(std::string(code))});
    if (!row) return std::nullopt;
    return expense_category_from_row(*row);
  });
}

// Used for lookups by callers and by create to return the stored row. A deleted category is
// reported as not found.
df::ExpenseCategory ExpenseCategoryRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                                          const Uuid& id) const {
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        "SELECT * FROM expense_categories WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw FinanceError(FinanceError::Variant::ExpenseCategoryNotFound);
    return expense_category_from_row(*row);
  });
}

// The status is not filtered, so callers that want categories of one status must pick them out
// themselves.
std::vector<df::ExpenseCategory> ExpenseCategoryRepository::list(db::Executor& tx,
                                                                 const Uuid& tenant_id) const {
  return repo_call<FinanceError>([&] {
    std::vector<df::ExpenseCategory> out;
    for (const auto& row :
         tx.fetch_all("SELECT * FROM expense_categories WHERE tenant_id = $1 AND deleted_at IS "
                      "NULL ORDER BY name",
                      {db::uuid_value(tx.backend(), tenant_id)}))
      out.push_back(expense_category_from_row(row));
    return out;
  });
}

df::ExpenseCategory ExpenseCategoryRepository::create(db::Executor& tx,
                                                      df::ExpenseCategory c) const {
  // A code that is empty or made of white space is replaced by a drawn number, and this happens
  // before validation so that the check sees the final code. A code with other characters is kept
  // as given, including any spaces around it.
  if (domain::shared::trim_white_space(c.code).empty())
    c.code = draw(tx, c.tenant_id, "expense_category", clock_);
  try {
    df::expense_category::validate(c);
  } catch (const DomainError& e) {
    throw FinanceError::from(e);
  }
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // Version 0 and a null deleted_at are written whatever the given category holds, so the new
    // row is live and the read below can find it.
    tx.execute(
        "INSERT INTO expense_categories (id, tenant_id, code, name, status, version, deleted_at, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        {db::uuid_value(b, c.id), db::uuid_value(b, c.tenant_id), db::Value::text(c.code),
         db::Value::text(c.name), db::Value::text(std::string(df::text_of(c.status))),
         db::Value::i64(0), db::Value::null(db::ValueKind::timestamp), when(b, c.created_at),
         when(b, c.updated_at)});
    return find_by_id(tx, c.tenant_id, c.id);
  });
}

df::ExpenseCategory ExpenseCategoryRepository::update(db::Executor& tx,
                                                      df::ExpenseCategory c) const {
  // The fields are checked before the database is touched, so an invalid category is refused even
  // when its id is unknown or its version is stale.
  try {
    df::expense_category::validate(c);
  } catch (const DomainError& e) {
    throw FinanceError::from(e);
  }
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // Reading the version first lets a missing category and a stale copy give different errors,
    // which the expense update reports as one.
    const auto stored = tx.fetch_optional(
        "SELECT version FROM expense_categories WHERE tenant_id = $1 AND id = $2 AND deleted_at "
        "IS NULL",
        {db::uuid_value(b, c.tenant_id), db::uuid_value(b, c.id)});
    if (!stored) throw FinanceError(FinanceError::Variant::ExpenseCategoryNotFound);
    if (stored->i64("version") != c.version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    const Timestamp now = clock_.now();
    tx.execute(
        "UPDATE expense_categories SET code = $3, name = $4, status = $5, version = $6, "
        "updated_at = $7 WHERE tenant_id = $1 AND id = $2",
        {db::uuid_value(b, c.tenant_id), db::uuid_value(b, c.id), db::Value::text(c.code),
         db::Value::text(c.name), db::Value::text(std::string(df::text_of(c.status))),
         db::Value::i64(c.version + 1), when(b, now)});
    // The returned copy matches what was written: a category passed in at version 2 comes back at
    // 3 with the new update time. The caller needs that version for its next change.
    c.version += 1;
    c.updated_at = now;
    return c;
  });
}

// Marks the category as deleted after checking its version. Expenses that use it are neither
// looked up nor changed, and they keep showing its name because expense_select joins deleted
// categories too.
void ExpenseCategoryRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                            std::int64_t expected_version) const {
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    const auto stored = tx.fetch_optional(
        "SELECT version FROM expense_categories WHERE tenant_id = $1 AND id = $2 AND deleted_at "
        "IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!stored) throw FinanceError(FinanceError::Variant::ExpenseCategoryNotFound);
    if (stored->i64("version") != expected_version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    const auto now = when(b, clock_.now());
    tx.execute(
        "UPDATE expense_categories SET deleted_at = $3, version = $4, updated_at = $5 WHERE "
        "tenant_id = $1 AND id = $2",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id), now,
         db::Value::i64(expected_version + 1), now});
  });
}

}  // namespace ferrovane::persistence::finance
