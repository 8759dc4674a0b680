/*
 * Stores finance transactions with the allocations that apply their amounts to documents, and
 * reads them back singly, in lists or as totals. SQL rows become domain objects in two row readers
 * shared by the queries, while party and document names come from joins in two common SELECT
 * texts. A change to a stored transaction first reads the live row and compares its version, then
 * repeats that version in the UPDATE's WHERE clause, and touches the allocations after that UPDATE
 * has matched. The transaction's version therefore guards its allocations too. Money is added as
 * Decimal in this code, not by SQL, and the lists hand their results to a sink one transaction at
 * a time.
 */
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/time_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/list_window.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/statement.hpp"
#include "persistence/finance/finance_values.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::finance {

namespace {

namespace df = domain::finance;
using namespace values;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::shared::Decimal;
using domain::shared::PartyType;
using domain::shared::Timestamp;
using domain::shared::TxPaymentMethod;
using domain::shared::Uuid;

// The transaction with its party: the customer, supplier or investor it
// names, else the expense it pays (by its reference, or for a transaction
// without party by its first live expense allocation; the kind is compared
// as an expression so that SQLite reads that allocation by its transaction,
// not by scanning every expense allocation of the tenant).
constexpr std::string_view kPartyQuery =
    "SELECT t.*, COALESCE(cust.name, sup.name, inv.name, exp.payee_name, exp.payer_name) AS "
    "party_name, COALESCE(cust.code, sup.code, inv.code, exp.expense_number) AS party_code, "
    "CAST(t.tx_date AS TEXT) AS tx_date_text FROM transactions t "
    "LEFT JOIN customers cust ON cust.tenant_id = t.tenant_id AND cust.id = t.party_id AND "
    "t.party_type = 'customer' "
    "LEFT JOIN suppliers sup ON sup.tenant_id = t.tenant_id AND sup.id = t.party_id AND "
    "t.party_type = 'supplier' "
    "LEFT JOIN investors inv ON inv.tenant_id = t.tenant_id AND inv.id = t.party_id AND "
    "t.party_type = 'investor' "
    "LEFT JOIN expenses exp ON exp.tenant_id = t.tenant_id AND exp.id = COALESCE(CASE WHEN "
    "t.reference_type = 'expense' THEN t.reference_id END, CASE WHEN t.party_id IS NULL THEN "
    "(SELECT ta0.applies_to_id FROM transaction_allocations ta0 WHERE ta0.tenant_id = t.tenant_id "
    "AND ta0.transaction_id = t.id AND ta0.applies_to_type || '' = 'expense' AND ta0.deleted_at IS "
    "NULL "
    "LIMIT 1) END) ";

// Allocations with the number of the document each one settles.
constexpr std::string_view kAllocationQuery =
    "SELECT ta.*, COALESCE(so.so_number, po.po_number, e.expense_number, pr.run_number, "
    "inv.investment_number) AS reference_number FROM transaction_allocations ta "
    "LEFT JOIN sales_orders so ON ta.applies_to_type = 'sales_order' AND so.tenant_id = "
    "ta.tenant_id AND so.id = ta.applies_to_id "
    "LEFT JOIN purchase_orders po ON ta.applies_to_type = 'purchase_order' AND po.tenant_id = "
    "ta.tenant_id AND po.id = ta.applies_to_id "
    "LEFT JOIN expenses e ON ta.applies_to_type = 'expense' AND e.tenant_id = ta.tenant_id AND "
    "e.id = ta.applies_to_id "
    "LEFT JOIN payroll_runs pr ON ta.applies_to_type = 'payroll' AND pr.tenant_id = ta.tenant_id "
    "AND pr.id = ta.applies_to_id "
    "LEFT JOIN investments inv ON ta.applies_to_type = 'investment' AND inv.tenant_id = "
    "ta.tenant_id AND inv.id = ta.applies_to_id ";

// Built on first use and kept, since the text is the same for both backends. Its parameters are
// the tenant, then the id.
const std::string& sql_by_id() {
  static const std::string sql =
      std::string(kPartyQuery) + "WHERE t.tenant_id = $1 AND t.id = $2 AND t.deleted_at IS NULL";
  return sql;
}

// Turns a domain rule's error into the error type that callers of the repository handle.
FinanceError validation_failed(const DomainError& e) {
  return FinanceError::from(e);
}

FinanceError not_found() {
  return FinanceError(FinanceError::Variant::TransactionNotFound);
}

FinanceError conflict(const char* text) {
  return FinanceError(FinanceError::Variant::Conflict, std::string(text));
}

// Stops at the first allocation that breaks a rule; an empty list passes. It looks at one
// allocation at a time, so it does not compare their sum with the transaction's amount.
void check_allocations(const std::vector<df::TransactionAllocation>& allocations) {
  try {
    for (const auto& a : allocations) df::transaction::validate_allocation(a);
  } catch (const DomainError& e) {
    throw validation_failed(e);
  }
}

// Runs before any statement in insert and update, so a refused amount leaves the database
// untouched.
void check_amount(const Decimal& amount) {
  try {
    df::transaction::validate_amount(amount);
  } catch (const DomainError& e) {
    throw validation_failed(e);
  }
}

// Translates the database error itself because insert calls it outside repo_call.
std::string draw_number(db::Executor& tx, const Uuid& tenant_id,
                        const domain::shared::Clock& clock) {
  try {
    return utils::next_document_number(tx, tenant_id, "transaction", clock);
  } catch (const db::Error& e) {
    throw repository_error<FinanceError>(e);
  }
}

// SELECT version (and status) of a live row; TransactionNotFound without one.
db::Row live_row(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  // Two columns are enough to tell a missing row (TransactionNotFound) from a stale version
  // (Conflict); an UPDATE that matches nothing could not tell the two apart.
  static const std::string sql =
      "SELECT version, status FROM transactions WHERE tenant_id = $1 AND id = $2 AND deleted_at "
      "IS NULL";
  const auto b = tx.backend();
  auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  if (!row) throw not_found();
  return std::move(*row);
}

// Reads through the party joins, so the result carries the party's name and code, which the
// transactions table does not supply by itself. create, set_status and replace_allocations return
// this reading rather than their input.
df::FinanceTransaction reread(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  const auto b = tx.backend();
  auto row = tx.fetch_optional(sql_by_id(), {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  if (!row) throw not_found();
  return transaction_from_row(*row);
}

// Gives an empty list both for a transaction without live allocations and for an id that does not
// exist. The query has no ORDER BY, so callers cannot rely on an order.
std::vector<df::TransactionAllocation> allocations_of(db::Executor& tx, const Uuid& tenant_id,
                                                      const Uuid& id) {
  static const std::string sql = std::string(kAllocationQuery) +
                                 "WHERE ta.tenant_id = $1 AND ta.transaction_id = $2 AND "
                                 "ta.deleted_at IS NULL";
  const auto b = tx.backend();
  std::vector<df::TransactionAllocation> out;
  for (const auto& row : tx.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)}))
    out.push_back(allocation_from_row(row));
  return out;
}

// The version starts at 0 and deleted_at at NULL whatever the object holds. insert_allocations
// writes the same columns in the same order, so a new column has to be added in both places.
db::Statement insert_allocation_statement(const df::TransactionAllocation& a, db::BackendKind b) {
  static const std::string sql =
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount, notes, version, deleted_at, created_at, updated_at) VALUES ($1, $2, "
      "$3, $4, $5, $6, $7, 0, NULL, $8, $9)";
  return {
      sql,
      {db::uuid_value(b, a.id), db::uuid_value(b, a.tenant_id), db::uuid_value(b, a.transaction_id),
       db::Value::text(a.applies_to_type), db::uuid_value(b, a.applies_to_id), money(a.amount),
       text_or_null(a.notes), when(b, a.created_at), when(b, a.updated_at)},
      b};
}

// Sets deleted_at to NULL, so writing an allocation whose row was soft-deleted makes it live
// again. The row's transaction_id and created_at are left alone, and its own version is raised
// without being compared: the check of the transaction's version that precedes reconcile covers
// it.
db::Statement update_allocation_statement(const df::TransactionAllocation& a, db::BackendKind b) {
  static const std::string sql =
      "UPDATE transaction_allocations SET applies_to_type = $3, applies_to_id = $4, amount = $5, "
      "notes = $6, version = version + 1, deleted_at = NULL, updated_at = $7 WHERE tenant_id = $1 "
      "AND id = $2";
  return {sql,
          {db::uuid_value(b, a.tenant_id), db::uuid_value(b, a.id),
           db::Value::text(a.applies_to_type), db::uuid_value(b, a.applies_to_id), money(a.amount),
           text_or_null(a.notes), when(b, a.updated_at)},
          b};
}

// New allocations in multi-row statements (as insert_allocation_statement
// writes each), at most kAllocationsPerInsert rows in one.
constexpr std::size_t kAllocationsPerInsert = 200;

// With 450 allocations this sends three statements of 200, 200 and 50 rows; with none it sends
// nothing. A row binds nine values, so a full statement binds 1,800. That product has to stay
// below the engine's limit on bound parameters if the batch size is raised.
void insert_allocations(db::Executor& tx,
                        const std::vector<df::TransactionAllocation>& allocations) {
  const auto b = tx.backend();
  for (std::size_t from = 0; from < allocations.size(); from += kAllocationsPerInsert) {
    const std::size_t to = std::min(allocations.size(), from + kAllocationsPerInsert);
    // The column list is followed by one parenthesised group per row, and the loops below must
    // fill the groups in exactly this order.
    std::string sql =
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount, notes, version, deleted_at, created_at, updated_at) VALUES ";
    db::Values values;
    values.reserve((to - from) * 9);
    // The allocations of one write share their times: each distinct time is
    // formatted once.
    std::optional<Timestamp> stamped;
    // A placeholder that is never bound: `stamped` starts empty and so differs from the first time
    // asked for, which replaces this value.
    db::Value stamp = db::Value::null(db::ValueKind::timestamp);
    // Remembers one time, the last one asked for. When created_at and updated_at are equal across
    // the batch, `when` runs once; when they alternate the result is still right, just formatted
    // again at each change.
    const auto time_value = [&](const Timestamp& t) {
      if (stamped != t) {
        stamped = t;
        stamp = when(b, t);
      }
      return stamp;
    };
    for (std::size_t i = from; i < to; ++i) {
      const auto& a = allocations[i];
      // Names the value pushed last, so a value must be pushed before n() is called. The first row
      // gets $1 to $9 and the second starts at $10, because `values` keeps growing across the rows
      // of one statement.
      const auto n = [&] { return "$" + std::to_string(values.size()); };
      sql += i > from ? ", (" : "(";
      // These seven follow the column list from id to notes; swapping two of them would write
      // values into the wrong columns.
      for (const auto& v :
           {db::uuid_value(b, a.id), db::uuid_value(b, a.tenant_id),
            db::uuid_value(b, a.transaction_id), db::Value::text(a.applies_to_type),
            db::uuid_value(b, a.applies_to_id), money(a.amount), text_or_null(a.notes)}) {
        values.push_back(v);
        sql += n() + ", ";
      }
      values.push_back(time_value(a.created_at));
      // The literals fill version and deleted_at, which stand between notes and created_at in the
      // column list and take no parameter.
      sql += "0, NULL, " + n() + ", ";
      values.push_back(time_value(a.updated_at));
      sql += n() + ")";
    }
    tx.execute(sql, values);
  }
}

// Supplies the shared child-row helper with the allocation table, the way to read an allocation's
// id and the two statement builders. Callers run it after their guarded UPDATE of the transaction,
// so a stale version is refused before any allocation changes.
void reconcile(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
               const std::vector<df::TransactionAllocation>& allocations, Timestamp now) {
  utils::reconcile_children<df::TransactionAllocation>(
      tx, tenant_id, id, allocations, now, utils::child_tables::kTransactionAllocations,
      [](const df::TransactionAllocation& a) { return a.id; }, update_allocation_statement,
      insert_allocation_statement);
}

// The transactions of a list query and, in one more statement over the same
// filter, their live allocations.
// The transactions of `transactions_sql` in its order, each with its
// allocations, handed over as they are stepped; `count_sql` counts them first
// (nothing more is read when there are none).
void each_with_allocations(db::Executor& tx, const std::string& transactions_sql,
                           const std::string& count_sql, const std::string& allocations_sql,
                           const db::Values& values, const std::function<void(std::size_t)>& count,
                           const TransactionRepository::ListSink& sink) {
  // The three statements share one `values` list, so the parameters must mean the same in all of
  // them.
  const auto n = tx.fetch_one(count_sql, values).i64("n");
  // The count callback may be empty. When present it also receives a count of 0, before the early
  // return, so a caller learns of an empty list without the sink being called.
  if (count) count(static_cast<std::size_t>(n));
  if (n == 0) return;
  // All allocations of the list are held here before the first transaction is read. Only the
  // transactions are streamed.
  std::unordered_map<Uuid, std::vector<df::TransactionAllocation>> by_transaction;
  db::for_each_row(tx, allocations_sql, values, [&](const db::Row& row) {
    auto a = allocation_from_row(row);
    // The key is read from `a` before its contents are moved into the list.
    by_transaction[a.transaction_id].push_back(std::move(a));
  });
  // One object serves all rows, and its contents are replaced on the next step. A sink that wants
  // to keep a transaction has to copy it.
  df::FinanceTransactionWithAllocations item;
  db::for_each_row(tx, transactions_sql, values, [&](const db::Row& row) {
    item.transaction = transaction_from_row(row);
    // Without this, a transaction that has no allocations would be handed over with those of the
    // transaction before it.
    item.allocations.clear();
    if (auto found = by_transaction.find(item.transaction.id); found != by_transaction.end()) {
      // Moved out and then erased, so the memory held for allocations shrinks as the transactions
      // are handed over.
      item.allocations = std::move(found->second);
      by_transaction.erase(found);
    }
    sink(item);
  });
}

}  // namespace

// Builds an aggregate that yields amounts as one text, such as "10.0000,2.5000", for
// sum_joined_amounts to take apart. Postgres needs the cast because string_agg does not accept a
// numeric; SQLite's group_concat converts by itself. Both skip NULLs and give NULL when there is
// nothing to join. The column is placed in the SQL as written, so it must be a fixed expression
// such as "ta.amount".
std::string joined_amounts(db::BackendKind backend, std::string_view column) {
  if (backend == db::BackendKind::Postgres)
    return fmt::format("string_agg(CAST({} AS TEXT), ',')", column);
  return fmt::format("group_concat({}, ',')", column);
}

// Adds the parts exactly, in whatever order the engine joined them: "10.0000,2.5000" gives 12.5.
// An absent or empty text means no amounts and gives zero. A part that does not parse, or a total
// out of range, throws db::Error instead of returning a partial sum.
Decimal sum_joined_amounts(const std::optional<std::string_view>& joined) {
  Decimal total;
  if (!joined || joined->empty()) return total;
  std::string_view rest(*joined);
  while (true) {
    const auto comma = rest.find(',');
    // With no comma left, find returns npos and substr takes the whole remainder, so the last part
    // is added before the loop ends.
    auto parsed = db::parse_decimal_text(rest.substr(0, comma));
    if (!parsed) throw db::Error::custom(fmt::format("amount: {}", parsed.error()));
    auto sum = Decimal::checked_add(total, parsed.value());
    if (!sum) throw db::Error::custom("Amount total overflow");
    total = sum.value();
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return total;
}

// Reads rows of different shapes: those of the party query and the plain row that set_status
// selects.
df::FinanceTransaction transaction_from_row(const db::Row& row) {
  df::FinanceTransaction t;
  t.id = db::uuid_column(row, "id");
  t.tenant_id = db::uuid_column(row, "tenant_id");
  t.created_by = db::uuid_column(row, "created_by");
  t.party_id = db::optional_uuid_column(row, "party_id");
  t.location_id = db::optional_uuid_column(row, "location_id");
  t.reference_id = db::optional_uuid_column(row, "reference_id");
  t.tx_number = row.optional_text("tx_number");
  if (auto party = row.optional_text("party_type")) t.party_type = df::party_type_from_text(*party);
  if (auto method = row.optional_text("method")) t.method = df::method_from_text(*method);
  t.reference_type = row.optional_text("reference_type");
  t.notes = row.optional_text("notes");
  // These two come from the party joins and are missing from the row set_status reads, hence the
  // lenient reader instead of optional_text.
  t.party_name = lenient_text(row, "party_name");
  t.party_code = lenient_text(row, "party_code");
  t.tx_type = df::tx_type_from_text(row.text("tx_type"));
  // The queries select the date a second time, cast to text, because `t.*` already brings tx_date
  // in the engine's own type. The cast column is preferred, and the raw one is read when a query
  // did not add it.
  t.tx_date = db::stored_day_text(row.has_column("tx_date_text") ? row.text("tx_date_text")
                                                                 : row.text("tx_date"));
  t.status = df::tx_status_from_text(row.text("status"));
  // Brings the amount to the stored money form, as update does for the amount it returns, so both
  // paths give amounts in the same form.
  t.amount = df::stored_money(db::decimal_column(row, "amount"));
  t.version = row.i64("version");
  t.created_at = utc(row.timestamp("created_at"));
  t.updated_at = utc(row.timestamp("updated_at"));
  t.deleted_at = optional_utc(row, "deleted_at");
  return t;
}

// The number of the settled document comes from the joins in the allocation query. It is NULL when
// applies_to_type is none of the five joined kinds or the document is not found.
df::TransactionAllocation allocation_from_row(const db::Row& row) {
  df::TransactionAllocation a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.transaction_id = db::uuid_column(row, "transaction_id");
  a.applies_to_id = db::uuid_column(row, "applies_to_id");
  a.applies_to_type = row.text("applies_to_type");
  a.reference_number = lenient_text(row, "reference_number");
  a.amount = df::stored_money(db::decimal_column(row, "amount"));
  a.notes = row.optional_text("notes");
  a.version = row.i64("version");
  a.created_at = utc(row.timestamp("created_at"));
  a.updated_at = utc(row.timestamp("updated_at"));
  a.deleted_at = optional_utc(row, "deleted_at");
  return a;
}

// Reads the row back because insert returns nothing: a number drawn there and the party's name and
// code are known only from the database.
df::FinanceTransaction TransactionRepository::create(
    db::Executor& tx, const df::FinanceTransaction& t,
    const std::vector<df::TransactionAllocation>& allocations) const {
  insert(tx, t, allocations);
  return repo_call<FinanceError>([&] { return reread(tx, t.tenant_id, t.id); });
}

// Validates first, draws a number second and writes last, so input that breaks a rule uses up no
// number. The transaction's version is stored as given, whereas its allocations start at version
// 0. Each allocation is written with its own tenant_id and transaction_id, which the caller must
// already have set to those of `t`.
void TransactionRepository::insert(
    db::Executor& tx, const df::FinanceTransaction& t,
    const std::vector<df::TransactionAllocation>& allocations) const {
  check_amount(t.amount);
  check_allocations(allocations);
  // A number supplied by the caller is stored unchanged, and the sequence is not advanced.
  const std::string number = t.tx_number ? *t.tx_number : draw_number(tx, t.tenant_id, clock_);
  static const std::string sql =
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
      "party_id, location_id, amount, method, reference_type, reference_id, notes, status, "
      "created_by, version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, "
      "$7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)";
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    tx.execute(
        sql, {db::uuid_value(b, t.id), db::uuid_value(b, t.tenant_id), db::Value::text(number),
              db::Value::text(std::string(df::text_of(t.tx_type))),
              db::datetime_text_value(b, t.tx_date), enum_or_null(t.party_type),
              db::optional_uuid_value(b, t.party_id), db::optional_uuid_value(b, t.location_id),
              money(t.amount), enum_or_null(t.method), text_or_null(t.reference_type),
              db::optional_uuid_value(b, t.reference_id), text_or_null(t.notes),
              db::Value::text(std::string(df::text_of(t.status))), db::uuid_value(b, t.created_by),
              db::Value::i64(t.version), db::Value::null(db::ValueKind::timestamp),
              when(b, t.created_at), when(b, t.updated_at)});
    // Comes after the transaction's own row, which the allocations refer to by id.
    insert_allocations(tx, allocations);
  });
}

// Takes `t` by value, because the copy is brought up to date and returned without another read.
// Its party name and code are therefore those the caller passed in. An absent tx_number is written
// as NULL; unlike insert, no number is drawn.
df::FinanceTransaction TransactionRepository::update(
    db::Executor& tx, df::FinanceTransaction t,
    const std::vector<df::TransactionAllocation>& allocations) const {
  check_amount(t.amount);
  check_allocations(allocations);
  // Looks at the status the caller passed; the stored status is tested by the WHERE clause below.
  // Together they mean that update writes a draft over a draft and never changes the status.
  if (t.status != df::TxStatus::Draft)
    throw FinanceError(FinanceError::Variant::Validation,
                       std::string("only draft transactions can be updated"));
  return repo_call<FinanceError>([&] {
    const auto row = live_row(tx, t.tenant_id, t.id);
    // Gives a precise error for the common stale case. It cannot stand alone, since another writer
    // may change the row between this read and the UPDATE.
    if (row.i64("version") != t.version) throw conflict("version mismatch");
    const Timestamp now = clock_.now();
    static const std::string sql =
        "UPDATE transactions SET tx_number = $3, tx_type = $4, tx_date = $5, party_type = $6, "
        "party_id = $7, location_id = $8, amount = $9, method = $10, reference_type = $11, "
        "reference_id = $12, notes = $13, status = $14, version = $15, updated_at = $16 WHERE "
        "tenant_id = $1 AND id = $2 AND version = $17 AND status = 'draft' AND deleted_at IS NULL";
    const auto b = tx.backend();
    // With t.version at 3, this writes version 4 where the row still has version 3 and is still a
    // live draft. If another writer got there first, no row matches.
    const auto changed = tx.execute(
        sql, {db::uuid_value(b, t.tenant_id), db::uuid_value(b, t.id), text_or_null(t.tx_number),
              db::Value::text(std::string(df::text_of(t.tx_type))),
              db::datetime_text_value(b, t.tx_date), enum_or_null(t.party_type),
              db::optional_uuid_value(b, t.party_id), db::optional_uuid_value(b, t.location_id),
              money(t.amount), enum_or_null(t.method), text_or_null(t.reference_type),
              db::optional_uuid_value(b, t.reference_id), text_or_null(t.notes),
              db::Value::text(std::string(df::text_of(t.status))), db::Value::i64(t.version + 1),
              when(b, now), db::Value::i64(t.version)});
    // Zero changed rows means that the version, the status or the row's liveness changed after
    // live_row; throwing here keeps the allocations from being reconciled.
    expect_changed<FinanceError>(changed, "version or status mismatch");
    reconcile(tx, t.tenant_id, t.id, allocations, now);
    // Mirrors the version just written, so the caller can pass the returned object to a further
    // update.
    t.version += 1;
    t.updated_at = clock_.now();
    // The caller's amount may not be in stored form, whereas the one written went through money().
    t.amount = df::stored_money(t.amount);
    return t;
  });
}

// Checks the version, then the transition, and settles the number after both, so a refused change
// draws none. The allocations are not touched.
df::FinanceTransaction TransactionRepository::set_status(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& id, df::TxStatus status,
    std::int64_t expected_version, const std::optional<std::string>& number) const {
  return repo_call<FinanceError>([&] {
    // Skips the party joins, as this row serves only for the checks and the number; the result
    // comes from reread at the end.
    static const std::string read =
        "SELECT *, CAST(tx_date AS TEXT) AS tx_date_text FROM transactions WHERE tenant_id = $1 "
        "AND id = $2 AND deleted_at IS NULL";
    const auto b = tx.backend();
    auto row = tx.fetch_optional(read, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw not_found();
    const auto stored = transaction_from_row(*row);
    if (stored.version != expected_version) throw conflict("version mismatch");
    try {
      // Decides from the status just read. The UPDATE repeats that status in its WHERE clause, so
      // the decision cannot be applied to a row that has moved on since.
      df::transaction::ensure_status_transition(stored.status, status);
    } catch (const DomainError& e) {
      throw validation_failed(e);
    }
    // The number is chosen in this order: the one passed in, the stored one, and a newly drawn one
    // if the transaction is being posted. A draft without a number that moves to any other status
    // keeps NULL. A number passed in replaces a stored one.
    std::optional<std::string> written = number;
    if (!written) {
      written = stored.tx_number;
      if (!written && status == df::TxStatus::Posted) written = draw_number(tx, tenant_id, clock_);
    }
    static const std::string sql =
        "UPDATE transactions SET status = $3, tx_number = $4, version = $5, updated_at = $6 WHERE "
        "tenant_id = $1 AND id = $2 AND version = $7 AND status = $8 AND deleted_at IS NULL";
    // The last parameter is the status text exactly as the row held it, not one rebuilt from the
    // enum, so the comparison is with the very value that was read.
    const auto changed =
        tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                         db::Value::text(std::string(df::text_of(status))), text_or_null(written),
                         db::Value::i64(expected_version + 1), when(b, clock_.now()),
                         db::Value::i64(expected_version), db::Value::text(row->text("status"))});
    expect_changed<FinanceError>(changed, "version or status mismatch");
    return reread(tx, tenant_id, id);
  });
}

// Replaces the allocations without rewriting the transaction's other fields, apart from version,
// updated_at and optionally the notes. The status plays no part here, unlike in update, which
// insists on a draft.
df::FinanceTransaction TransactionRepository::replace_allocations(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& id, std::int64_t expected_version,
    const std::vector<df::TransactionAllocation>& allocations,
    const std::optional<std::string>& notes) const {
  check_allocations(allocations);
  return repo_call<FinanceError>([&] {
    const auto row = live_row(tx, tenant_id, id);
    if (row.i64("version") != expected_version) throw conflict("version mismatch");
    const Timestamp now = clock_.now();
    const auto b = tx.backend();
    // The first five parameters have the same positions in both forms of the statement; the notes,
    // when given, are appended as $6.
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                      db::Value::i64(expected_version + 1), when(b, now),
                      db::Value::i64(expected_version)};
    std::string sql =
        "UPDATE transactions SET version = $3, updated_at = $4 WHERE tenant_id = $1 AND id = $2 "
        "AND version = $5 AND deleted_at IS NULL";
    // Absent notes keep the stored text. Notes of nothing but white space clear it to NULL, and
    // other notes are stored trimmed: "  paid late " becomes "paid late".
    if (notes) {
      const auto trimmed = domain::shared::trim_white_space(*notes);
      values.push_back(trimmed.empty() ? db::Value::null(db::ValueKind::text)
                                       : db::Value::text(std::string(trimmed)));
      sql =
          "UPDATE transactions SET version = $3, updated_at = $4, notes = $6 WHERE tenant_id = $1 "
          "AND id = $2 AND version = $5 AND deleted_at IS NULL";
    }
    // The version is raised even when the allocations turn out the same, so another holder of the
    // old version gets a conflict.
    expect_changed<FinanceError>(tx.execute(sql, values), "version mismatch");
    // Uses the same `now` as the UPDATE, so the transaction and its reconciled allocations work
    // from one time.
    reconcile(tx, tenant_id, id, allocations, now);
    return reread(tx, tenant_id, id);
  });
}

// Marks the transaction and its live allocations as deleted; no row is removed. The result is
// void, and the reads of transactions in this repository pass over the row from then on.
void TransactionRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                        std::int64_t expected_version) const {
  repo_call<FinanceError>([&] {
    const auto row = live_row(tx, tenant_id, id);
    if (row.i64("version") != expected_version) throw conflict("version mismatch");
    namespace lifecycle = domain::shared::lifecycle;
    // Asks the shared lifecycle table whether this status may be deleted, which gives a clear
    // validation error. The UPDATE still requires 'draft', in case the status changes after this
    // read, so a change to the lifecycle table alone would not let other statuses through.
    if (!lifecycle::allows(lifecycle::kTransaction, row.text("status"), lifecycle::kDeleted))
      throw FinanceError(FinanceError::Variant::Validation,
                         std::string("only draft transactions can be deleted"));
    const auto b = tx.backend();
    // One value serves deleted_at and updated_at of the transaction and of its allocations, so
    // they all carry the same time.
    const auto now = when(b, clock_.now());
    static const std::string sql =
        "UPDATE transactions SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = "
        "$1 AND id = $2 AND version = $6 AND status = 'draft' AND deleted_at IS NULL";
    expect_changed<FinanceError>(
        tx.execute(sql,
                   {db::uuid_value(b, tenant_id), db::uuid_value(b, id), now,
                    db::Value::i64(expected_version + 1), now, db::Value::i64(expected_version)}),
        "version or status mismatch");
    // Limited to live allocations, so those deleted earlier keep their own deletion time and
    // version. It runs after the guarded UPDATE and needs no check of the changed rows, as a
    // transaction may have no allocations.
    static const std::string children =
        "UPDATE transaction_allocations SET deleted_at = $3, version = version + 1, updated_at = "
        "$4 WHERE tenant_id = $1 AND transaction_id = $2 AND deleted_at IS NULL";
    tx.execute(children, {db::uuid_value(b, tenant_id), db::uuid_value(b, id), now, now});
  });
}

// reread comes first and throws TransactionNotFound for a missing or deleted transaction, so an
// empty allocation list here means a live transaction without allocations.
df::FinanceTransactionWithAllocations TransactionRepository::find_with_allocations(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const {
  return repo_call<FinanceError>([&] {
    df::FinanceTransactionWithAllocations out;
    out.transaction = reread(tx, tenant_id, id);
    out.allocations = allocations_of(tx, tenant_id, id);
    return out;
  });
}

std::vector<df::TransactionAllocation> TransactionRepository::allocations_of(db::Executor& tx,
                                                                             const Uuid& tenant_id,
                                                                             const Uuid& id) const {
  // The qualifier is needed: inside the class the plain name finds this member function, which
  // hides the free function of the same name.
  return repo_call<FinanceError>([&] { return finance::allocations_of(tx, tenant_id, id); });
}

// Returns one transaction of any status, preferring type 'in' and then the oldest. If an 'out' was
// created at 09:00 and an 'in' at 10:00, the 'in' is returned. Finding none is an ordinary result
// here, not an error.
std::optional<df::FinanceTransaction> TransactionRepository::find_by_reference(
    db::Executor& tx, const Uuid& tenant_id, std::string_view reference_type,
    const Uuid& reference_id) const {
  static const std::string sql =
      std::string(kPartyQuery) +
      "WHERE t.tenant_id = $1 AND t.reference_type = $2 AND t.reference_id = $3 AND t.deleted_at "
      "IS NULL ORDER BY CASE WHEN t.tx_type = 'in' THEN 0 ELSE 1 END, t.created_at LIMIT 1";
  // The return type is spelled out because the two returns, nullopt and a transaction, have
  // different types and could not be deduced.
  return repo_call<FinanceError>([&]() -> std::optional<df::FinanceTransaction> {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        sql, {db::uuid_value(b, tenant_id), db::Value::text(std::string(reference_type)),
              db::uuid_value(b, reference_id)});
    if (!row) return std::nullopt;
    return transaction_from_row(*row);
  });
}

// Unlike find_by_reference, it takes posted transactions of one type only. The id breaks ties
// between equal creation times, so repeated calls pick the same row.
std::optional<df::FinanceTransaction> TransactionRepository::oldest_posted(
    db::Executor& tx, const Uuid& tenant_id, std::string_view reference_type,
    const Uuid& reference_id, df::TxType type) const {
  static const std::string sql =
      std::string(kPartyQuery) +
      "WHERE t.tenant_id = $1 AND t.reference_type = $2 AND t.reference_id = $3 AND t.tx_type = "
      "$4 AND t.status = 'posted' AND t.deleted_at IS NULL ORDER BY t.created_at, t.id LIMIT 1";
  return repo_call<FinanceError>([&]() -> std::optional<df::FinanceTransaction> {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        sql, {db::uuid_value(b, tenant_id), db::Value::text(std::string(reference_type)),
              db::uuid_value(b, reference_id), db::Value::text(std::string(df::text_of(type)))});
    if (!row) return std::nullopt;
    return transaction_from_row(*row);
  });
}

// Adds the amounts row by row as Decimal, since SQLite's SUM may compute in floating point. Drafts
// and deleted transactions are left out.
Decimal TransactionRepository::posted_total(db::Executor& tx, const Uuid& tenant_id,
                                            std::string_view reference_type,
                                            const Uuid& reference_id, df::TxType type) const {
  static const std::string sql =
      "SELECT amount FROM transactions WHERE tenant_id = $1 AND reference_type = $2 AND "
      "reference_id = $3 AND tx_type = $4 AND status = 'posted' AND deleted_at IS NULL";
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // Starts from zero in stored money form, so a reference without posted transactions gives an
    // amount of the same form as the others.
    Decimal total = df::stored_money(Decimal{});
    for (const auto& row : tx.fetch_all(
             sql,
             {db::uuid_value(b, tenant_id), db::Value::text(std::string(reference_type)),
              db::uuid_value(b, reference_id), db::Value::text(std::string(df::text_of(type)))})) {
      auto sum = Decimal::checked_add(total, df::stored_money(db::decimal_column(row, "amount")));
      // A total out of range fails the whole call; no partial total is returned.
      if (!sum) throw db::Error::custom("amount: total out of range");
      total = sum.value();
    }
    return total;
  });
}

// Returns nullopt in three cases that the caller cannot tell apart: a reference type that is not
// in the list, a document that does not exist, and a document without a number. The query has no
// condition on deleted_at, so a soft-deleted document still yields its number.
std::optional<std::string> TransactionRepository::source_document_number(
    db::Executor& tx, const Uuid& tenant_id, std::string_view reference_type,
    const Uuid& reference_id) const {
  // The table and its number column come from the fixed list, never from the input.
  const auto* source = df::transaction::document_reference(reference_type);
  if (source == nullptr) return std::nullopt;
  // Table and column names cannot be bound as parameters, so they are joined into the text, while
  // the tenant and the id stay bound.
  const std::string sql = "SELECT " + std::string(source->number_column) + " AS number FROM " +
                          std::string(source->table) + " WHERE tenant_id = $1 AND id = $2";
  return repo_call<FinanceError>([&]() -> std::optional<std::string> {
    const auto b = tx.backend();
    auto row =
        tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, reference_id)});
    if (!row) return std::nullopt;
    return row->optional_text("number");
  });
}

// Prepares three statements over the same filter and leaves their running to
// each_with_allocations.
void TransactionRepository::list_by_party(db::Executor& tx, const Uuid& tenant_id,
                                          PartyType party_type, const Uuid& party_id,
                                          const std::optional<Uuid>& location_id,
                                          const std::function<void(std::size_t)>& count,
                                          const ListSink& sink) const {
  // A NULL $4 switches the location condition off. With a location given, transactions that have
  // none are left out, because a comparison with NULL is not true.
  static const std::string where =
      "WHERE t.tenant_id = $1 AND t.deleted_at IS NULL AND t.party_type = $2 AND t.party_id = $3 "
      "AND (t.location_id = $4 OR $4 IS NULL)";
  static const std::string transactions =
      std::string(kPartyQuery) + where + " ORDER BY t.tx_date DESC";
  static const std::string counted = "SELECT COUNT(*) AS n FROM transactions t " + where;
  // Repeats the filter through a join to transactions, since `where` cannot be reused here. The
  // two must stay equal: an allocation missed here would be absent from its transaction without
  // any error.
  static const std::string allocations =
      std::string(kAllocationQuery) +
      "JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE "
      "ta.tenant_id = $1 AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND t.party_type = $2 "
      "AND t.party_id = $3 AND (t.location_id = $4 OR $4 IS NULL)";
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    each_with_allocations(tx, transactions, counted, allocations,
                          {db::uuid_value(b, tenant_id),
                           db::Value::text(std::string(domain::shared::to_text(party_type))),
                           db::uuid_value(b, party_id), db::optional_uuid_value(b, location_id)},
                          count, sink);
  });
}

// The same three statements as list_by_party without the party, so the location is $2 here.
// Transactions of the same date come in no fixed order.
void TransactionRepository::list_all(db::Executor& tx, const Uuid& tenant_id,
                                     const std::optional<Uuid>& location_id,
                                     const std::function<void(std::size_t)>& count,
                                     const ListSink& sink) const {
  static const std::string where =
      "WHERE t.tenant_id = $1 AND t.deleted_at IS NULL AND (t.location_id = $2 OR $2 IS NULL)";
  static const std::string transactions =
      std::string(kPartyQuery) + where + " ORDER BY t.tx_date DESC";
  static const std::string counted = "SELECT COUNT(*) AS n FROM transactions t " + where;
  // As in list_by_party, this copy of the filter has to change along with `where`.
  static const std::string allocations =
      std::string(kAllocationQuery) +
      "JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE "
      "ta.tenant_id = $1 AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND (t.location_id = "
      "$2 OR $2 IS NULL)";
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    each_with_allocations(tx, transactions, counted, allocations,
                          {db::uuid_value(b, tenant_id), db::optional_uuid_value(b, location_id)},
                          count, sink);
  });
}

// Works in two steps: a narrow query picks the ids of the window in order, then the allocations
// and the full rows are fetched for those ids alone. The party joins thus run for the window's
// rows and not for all that match the filter.
void TransactionRepository::list_window(db::Executor& tx, const Uuid& tenant_id,
                                        const ListFilter& filter, const records::ListWindow& window,
                                        const ListSink& sink) const {
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    // Binds a value and returns its placeholder, so the numbering stays right whichever filters
    // are present. With a location and a type but no party, they become $2 and $3.
    const auto next = [&](db::Value v) {
      values.push_back(std::move(v));
      return "$" + std::to_string(values.size());
    };
    // Only the conditions given, so that a party's window is read by the
    // party's index and the whole list's by the date's.
    std::string sql =
        "SELECT t.id FROM transactions t WHERE t.tenant_id = $1 AND t.deleted_at IS NULL";
    if (filter.party) {
      sql += " AND t.party_type = " +
             next(db::Value::text(std::string(domain::shared::to_text(filter.party->first))));
      sql += " AND t.party_id = " + next(db::uuid_value(b, filter.party->second));
    }
    if (filter.location_id)
      sql += " AND t.location_id = " + next(db::uuid_value(b, *filter.location_id));
    if (filter.tx_type)
      sql += " AND t.tx_type = " + next(db::Value::text(std::string(df::text_of(*filter.tx_type))));
    // The id makes the order total. With the date alone, transactions of the same day could change
    // places between two calls, and one could show up in two windows or in none. window_clause
    // comes last because it receives the same `values`.
    sql += " ORDER BY t.tx_date DESC, t.id DESC" + db::window_clause(window, values);
    std::vector<Uuid> ids;
    db::for_each_row(tx, sql, values,
                     [&](const db::Row& row) { ids.push_back(db::uuid_column(row, "id")); });
    // An empty window ends here without calling the sink. Going on would build "IN ()", which
    // Postgres rejects.
    if (ids.empty()) return;

    // A fresh list, as the filter's parameters do not belong to the next two statements. For three
    // ids, `in` becomes "$2, $3, $4", after the tenant at $1, and both statements use it.
    db::Values by_id{db::uuid_value(b, tenant_id)};
    std::string in;
    for (const auto& id : ids) {
      by_id.push_back(db::uuid_value(b, id));
      in += (in.empty() ? "$" : ", $") + std::to_string(by_id.size());
    }
    std::unordered_map<Uuid, std::vector<df::TransactionAllocation>> allocations;
    db::for_each_row(tx,
                     std::string(kAllocationQuery) +
                         "WHERE ta.tenant_id = $1 AND ta.deleted_at IS NULL AND "
                         "ta.transaction_id IN (" +
                         in + ")",
                     by_id, [&](const db::Row& row) {
                       auto a = allocation_from_row(row);
                       allocations[a.transaction_id].push_back(std::move(a));
                     });
    // An IN list does not return rows in the order of its ids, so the rows are collected by id and
    // the order is restored by walking `ids`.
    std::unordered_map<Uuid, df::FinanceTransaction> rows;
    db::for_each_row(tx,
                     std::string(kPartyQuery) + "WHERE t.tenant_id = $1 AND t.id IN (" + in + ")",
                     by_id, [&](const db::Row& row) {
                       auto t = transaction_from_row(row);
                       rows.emplace(t.id, std::move(t));
                     });
    df::FinanceTransactionWithAllocations item;
    for (const auto& id : ids) {
      auto found = rows.find(id);
      // An id without a row is passed over, so the sink may receive fewer transactions than the
      // window selected.
      if (found == rows.end()) continue;
      item.transaction = std::move(found->second);
      // The item is reused, so the allocations of the transaction before must be dropped even when
      // this one has none.
      item.allocations.clear();
      if (auto a = allocations.find(id); a != allocations.end())
        item.allocations = std::move(a->second);
      sink(item);
    }
  });
}

// Sums posted transactions into money received, money paid and what customers and suppliers have
// not yet had applied. Opening balances are left out.
df::AllocationSummary TransactionRepository::allocation_summary(
    db::Executor& tx, const Uuid& tenant_id, const std::optional<Uuid>& location_id) const {
  const auto b = tx.backend();
  // One row per counted transaction, its live allocations' amounts joined in
  // one text and added here.
  const std::string sql =
      "SELECT t.tx_type, t.method, t.party_type, t.amount, (SELECT " +
      joined_amounts(b, "ta.amount") +
      " FROM transaction_allocations ta WHERE ta.tenant_id = t.tenant_id AND ta.transaction_id = "
      "t.id AND ta.deleted_at IS NULL) AS allocated FROM transactions t WHERE t.tenant_id = $1 "
      "AND t.deleted_at IS NULL AND t.status = 'posted' AND (t.reference_type IS NULL OR "
      "t.reference_type <> 'opening_balance')" +
      (location_id ? std::string(" AND t.location_id = $2") : std::string());
  return repo_call<FinanceError>([&] {
    db::Values values{db::uuid_value(b, tenant_id)};
    // Bound under the same condition that adds "$2" to the text, so the parameters and
    // placeholders agree.
    if (location_id) values.push_back(db::uuid_value(b, *location_id));
    df::AllocationSummary s;
    // Overflow is thrown as db::Error, like a failed read, so no summary is returned with a wrong
    // total.
    const auto add = [](Decimal& total, const Decimal& amount) {
      auto sum = Decimal::checked_add(total, amount);
      if (!sum) throw db::Error::custom("Amount total overflow");
      total = sum.value();
    };
    // Both ways of reading a row end here, so the rules for counting exist once. A NULL method or
    // party arrives as an empty text: the first counts as cash, the second as no customer or
    // supplier.
    const auto count = [&](std::string_view type, std::string_view method, std::string_view party,
                           const Decimal& amount,
                           const std::optional<std::string_view>& allocated) {
      // A credit (a return's credit note, a supplier's credit) moves no cash:
      // it is no money received or paid, though what it leaves open counts.
      const bool credit = method == "credit";
      if (type == "out" && !credit) add(s.paid_total, amount);
      if (type == "in" && !credit) add(s.received_total, amount);
      // What is left open is a customer's or a supplier's money not yet applied to a
      // document: their credit. An expense's payment, a salary or an investor's money is
      // allocated to nothing by design and is no one's open credit.
      if (party != "customer" && party != "supplier") return;
      // An amount of 100 with allocations of 60 and 15 leaves 25 open. A transaction allocated
      // beyond its amount gives a negative figure, which is skipped, so it does not reduce what
      // others leave open.
      const Decimal open = amount - sum_joined_amounts(allocated);
      if (open.is_positive()) add(s.unallocated_total, open);
    };
    // Stepped, each row read where the engine holds it: 150,000 transactions
    // are never held as rows.
    db::for_each_row_view(tx, sql, values, [&](const db::RowView& view) {
      // A view may stand on a complete row, which is read by column name, or on the engine's
      // current step, which is read by position further down.
      if (const db::Row* row = view.held_row()) {
        // Kept in a local because the string_view passed to `count` points into this text, which
        // must live until the call returns.
        const auto allocated = row->optional_text("allocated");
        count(row->text("tx_type"), row->optional_text("method").value_or(""),
              row->optional_text("party_type").value_or(""),
              df::stored_money(db::decimal_column(*row, "amount")),
              allocated ? std::optional<std::string_view>(*allocated) : std::nullopt);
        return;
      }
      // Reads the amount's text where the engine holds it, without building a row. It comes back
      // empty when the value was not stored as text, and the slower row path then takes over.
      const auto amount_text = view.sqlite_text(3);
      Decimal amount;
      if (amount_text) {
        auto parsed = db::parse_decimal_text(*amount_text);
        if (!parsed) throw db::Error::custom(fmt::format("amount: {}", parsed.error()));
        amount = parsed.value();
      } else {
        // A number the engine stored as such: read as the row readers read it.
        amount = db::decimal_column(view.row(), "amount");
      }
      // The positions are those of the SELECT: 0 tx_type, 1 method, 2 party_type, 4 the joined
      // allocations. A column added ahead of them would shift these numbers without a compile
      // error. The amount gets the same stored_money step as in the other branch, so both give
      // equal totals.
      count(view.sqlite_text(0).value_or(""), view.sqlite_text(1).value_or(""),
            view.sqlite_text(2).value_or(""), df::stored_money(amount), view.sqlite_text(4));
    });
    return s;
  });
}

}  // namespace ferrovane::persistence::finance
