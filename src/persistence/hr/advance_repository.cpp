/*
 * Keeps salary advances and the recoveries payroll makes against them. An advance is inserted by
 * create, linked to its payout expense by set_expense_id, found for payroll by open_by_employees
 * and reduced by record_recovered, while record_recoveries stores what each payroll item took. The
 * last two are separate writes, so a caller that needs them to agree runs both in one transaction.
 * update and record_recovered depend on the version that was read; bulk work is split into chunks
 * of bound values.
 */
#include "persistence/hr/advance_repository.hpp"

#include <string>
#include <unordered_set>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::hr {

namespace {

using domain::errors::HrError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::hr::SalaryAdvanceRecord;

// The null is bound with the text kind, so the parameter keeps its column's kind even when there
// is no value.
db::Value advance_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
// Amounts are written as the server's DECIMAL(19,4) keeps them.
db::Value money(const Decimal& amount) {
  return db::Value::decimal(domain::finance::stored_money(amount));
}
// An absent amount stays NULL and does not become zero, so a reader can still tell "not set" from
// an amount of 0.
db::Value money_or_null(const std::optional<Decimal>& value) {
  return value ? money(*value) : db::Value::null(db::ValueKind::decimal);
}
db::Value when(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
Timestamp advance_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

}  // namespace

// Columns are read by name, so SELECT * may return them in any order. The date stays text as
// stored, while timestamps are rebuilt from their UTC value. The optional readers cover the
// columns that create may write as NULL; the others are expected to hold a value.
SalaryAdvanceRecord salary_advance_from_row(const db::Row& row) {
  SalaryAdvanceRecord a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.employee_id = db::uuid_column(row, "employee_id");
  a.status = records::hr::advance_status_from_text(row.text("status"));
  a.created_at = advance_utc(row.timestamp("created_at"));
  a.updated_at = advance_utc(row.timestamp("updated_at"));
  a.advance_number = row.text("advance_number");
  a.advance_date = row.text("advance_date");
  a.payment_method = row.text("payment_method");
  a.amount = db::decimal_column(row, "amount");
  a.outstanding_amount = db::decimal_column(row, "outstanding_amount");
  a.recovery_per_period = db::optional_decimal_column(row, "recovery_per_period");
  a.expense_id = db::optional_uuid_column(row, "expense_id");
  a.reason = row.optional_text("reason");
  a.notes = row.optional_text("notes");
  a.version = row.i64("version");
  return a;
}

SalaryAdvanceRecord AdvanceRepository::find_by_id(const Uuid& tenant_id, const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM salary_advances WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // Another tenant's advance and a soft-deleted one are filtered out by the statement and give
    // this same error.
    if (!row) throw HrError(HrError::Variant::SalaryAdvanceNotFound);
    return salary_advance_from_row(*row);
  });
}

std::vector<SalaryAdvanceRecord> AdvanceRepository::list(const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM salary_advances WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "advance_date DESC, advance_number DESC";
  return repo_call<HrError>([&] {
    std::vector<SalaryAdvanceRecord> out;
    for (const auto& row : db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}))
      out.push_back(salary_advance_from_row(row));
    return out;
  });
}

// Employees with nothing open get no entry in the map, so callers must look them up with find and
// not assume a key. Each employee is read by exactly one statement, which is why that statement's
// ORDER BY is enough to keep the employee's list oldest first.
std::unordered_map<Uuid, std::vector<SalaryAdvanceRecord>> AdvanceRepository::open_by_employees(
    db::Executor& on, const Uuid& tenant_id, const std::vector<Uuid>& employee_ids) const {
  return repo_call<HrError>([&] {
    std::unordered_map<Uuid, std::vector<SalaryAdvanceRecord>> out;
    std::vector<Uuid> ids;
    std::unordered_set<Uuid> seen;
    // Repeated ids are dropped before chunking. An id that fell into two chunks would be read
    // twice, and its advances would be appended twice and count double as money owed.
    for (const auto& id : employee_ids)
      if (seen.insert(id).second) ids.push_back(id);
    const auto b = on.backend();
    utils::in_id_chunks(ids.size(), [&](std::size_t first, std::size_t count) {
      // The tenant takes $1 in every chunk, so the employee ids are numbered from $2 again each
      // time.
      db::Values values{db::uuid_value(b, tenant_id)};
      for (std::size_t i = first; i < first + count; ++i)
        values.push_back(db::uuid_value(b, ids[i]));
      const std::string sql =
          "SELECT * FROM salary_advances WHERE tenant_id = $1 AND employee_id IN (" +
          utils::placeholder_list(2, count) +
          ") AND deleted_at IS NULL AND status IN ('outstanding', 'partially_recovered') AND "
          "outstanding_amount > 0 ORDER BY advance_date ASC, advance_number ASC";
      for (const auto& row : on.fetch_all(sql, values)) {
        auto advance = salary_advance_from_row(row);
        // The key is read before the record is moved from: std::move is only a cast, and the move
        // itself happens inside push_back.
        out[advance.employee_id].push_back(std::move(advance));
      }
    });
    return out;
  });
}

void AdvanceRepository::record_recoveries(db::Executor& tx,
                                          const std::vector<AdvanceRecovery>& recoveries,
                                          const Timestamp& at) const {
  // Bound values per row. It must equal both the number of columns named in the INSERT and the
  // number of pushes in the loop, since the flat value list is cut into rows by it: with 7, the
  // second row starts at the eighth value.
  constexpr std::size_t kColumns = 7;
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    utils::in_row_chunks(recoveries.size(), [&](std::size_t first, std::size_t rows) {
      db::Values values;
      values.reserve(rows * kColumns);
      for (std::size_t i = first; i < first + rows; ++i) {
        const auto& r = recoveries[i];
        values.push_back(db::uuid_value(b, r.id));
        values.push_back(db::uuid_value(b, r.tenant_id));
        values.push_back(db::uuid_value(b, r.payroll_item_id));
        values.push_back(db::uuid_value(b, r.salary_advance_id));
        values.push_back(money(r.amount));
        // The same instant is bound twice, once for created_at and once for updated_at.
        values.push_back(when(b, at));
        values.push_back(when(b, at));
      }
      tx.execute(
          "INSERT INTO advance_recoveries (id, tenant_id, payroll_item_id, salary_advance_id, "
          "amount, created_at, updated_at) VALUES " +
              utils::values_rows(rows, kColumns),
          values);
    });
  });
}

std::string AdvanceRepository::create(db::Executor& tx, const SalaryAdvanceRecord& a) const {
  static const std::string sql =
      "INSERT INTO salary_advances (id, tenant_id, employee_id, advance_number, advance_date, "
      "amount, outstanding_amount, recovery_per_period, status, payment_method, expense_id, "
      "reason, notes, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
      "$9, $10, $11, $12, $13, 0, $14, $14)";
  return repo_call<HrError>([&] {
    // A number of spaces alone counts as none and is replaced by a drawn one; any other number is
    // stored as given, untrimmed. The draw uses the same transaction as the insert.
    const std::string number = domain::shared::trim_white_space(a.advance_number).empty()
                                   ? utils::next_document_number(tx, a.tenant_id, "advance", clock_)
                                   : a.advance_number;
    const auto b = tx.backend();
    // Fourteen values fill sixteen columns: the version is the literal 0 and $14 serves both
    // timestamps.
    tx.execute(
        sql,
        {db::uuid_value(b, a.id), db::uuid_value(b, a.tenant_id), db::uuid_value(b, a.employee_id),
         db::Value::text(number), db::Value::text(a.advance_date), money(a.amount),
         money(a.outstanding_amount), money_or_null(a.recovery_per_period),
         db::Value::text(std::string(records::hr::text_of(a.status))),
         db::Value::text(a.payment_method), db::optional_uuid_value(b, a.expense_id),
         advance_text_or_null(a.reason), advance_text_or_null(a.notes), when(b, a.created_at)});
    return number;
  });
}

// The amount, number, date, employee and payment method are not in the statement, so changes to
// them in the record are ignored. The record itself is not altered: before a second update the
// caller must raise its version by one, or that update conflicts.
Timestamp AdvanceRepository::update(db::Executor& tx, const SalaryAdvanceRecord& a) const {
  static const std::string sql =
      "UPDATE salary_advances SET outstanding_amount = $3, recovery_per_period = $4, status = $5, "
      "expense_id = $6, reason = $7, notes = $8, updated_at = $9, version = $10 WHERE tenant_id = "
      "$1 AND id = $2 AND deleted_at IS NULL AND version = $11";
  const Timestamp now = clock_.now();
  const auto changed = repo_call<HrError>([&] {
    const auto b = tx.backend();
    return tx.execute(
        sql, {db::uuid_value(b, a.tenant_id), db::uuid_value(b, a.id), money(a.outstanding_amount),
              money_or_null(a.recovery_per_period),
              db::Value::text(std::string(records::hr::text_of(a.status))),
              db::optional_uuid_value(b, a.expense_id), advance_text_or_null(a.reason),
              advance_text_or_null(a.notes), when(b, now), db::Value::i64(a.version + 1),
              db::Value::i64(a.version)});
  });
  // Zero rows can mean a newer version, a deleted row or an unknown id; all of them are reported
  // as this conflict.
  expect_changed<HrError>(changed, "advance was modified concurrently; reload and retry");
  return now;
}

void AdvanceRepository::record_recovered(db::Executor& tx,
                                         const std::vector<SalaryAdvanceRecord>& advances,
                                         const Timestamp& at) const {
  // Each row's values picked by its id: $3, $4, $5, $6 the first advance's
  // id, outstanding amount, status and stored version, and so on.
  constexpr std::size_t kColumns = 4;
  // With no advances the count at the end would be 0, which the final check treats as a conflict,
  // so an empty list has to leave here.
  if (advances.empty()) return;
  std::uint64_t changed = 0;
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    utils::in_row_chunks(advances.size(), [&](std::size_t first, std::size_t rows) {
      // The tenant of the chunk's first advance stands for the whole chunk, so all advances passed
      // in must belong to one tenant. A row of another tenant would not match and would end in the
      // conflict.
      db::Values values{db::uuid_value(b, advances[first].tenant_id), when(b, at)};
      values.reserve(2 + rows * kColumns);
      std::string amounts;
      std::string statuses;
      std::string versions;
      std::string ids;
      for (std::size_t i = 0; i < rows; ++i) {
        const auto& a = advances[first + i];
        // $1 and $2 are the tenant and the time, so ids start at $3 and step by four. For two
        // advances the ids are $3 and $7, and the amounts become "WHEN $3 THEN $4 WHEN $7 THEN
        // $8". The order of the four pushes below must follow this numbering.
        const std::size_t at_id = 3 + i * kColumns;
        const std::string id = "$" + std::to_string(at_id);
        amounts += " WHEN " + id + " THEN $" + std::to_string(at_id + 1);
        statuses += " WHEN " + id + " THEN $" + std::to_string(at_id + 2);
        versions += " WHEN " + id + " THEN $" + std::to_string(at_id + 3);
        ids += (i > 0 ? ", " : "") + id;
        values.push_back(db::uuid_value(b, a.id));
        values.push_back(money(a.outstanding_amount));
        values.push_back(db::Value::text(std::string(records::hr::text_of(a.status))));
        values.push_back(db::Value::i64(a.version));
      }
      // The version test uses its own CASE, so each row is held to the version read for that row.
      // The CASEs need no ELSE because the IN list admits only ids that have a branch.
      changed +=
          tx.execute("UPDATE salary_advances SET outstanding_amount = CASE id" + amounts +
                         " END, status = CASE id" + statuses +
                         " END, updated_at = $2, version = version + 1 WHERE tenant_id = "
                         "$1 AND id IN (" +
                         ids + ") AND deleted_at IS NULL AND version = CASE id" + versions + " END",
                     values);
    });
  });
  // A partial count is passed on as 0 so that it fails like a full miss: 2 of 3 written is a
  // conflict. The same advance listed twice also falls short, as its row is changed once. Rows
  // already written stay in the transaction, so the caller must roll it back.
  expect_changed<HrError>(changed == advances.size() ? changed : 0,
                          "advance was modified concurrently; reload and retry");
}

// Because the version is untouched, a record read earlier can still be saved with update. That
// update writes expense_id from its record too, so the record needs the new id first or the link
// is overwritten.
void AdvanceRepository::set_expense_id(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                       const Uuid& expense_id) const {
  static const std::string sql =
      "UPDATE salary_advances SET expense_id = $3, updated_at = $4 WHERE tenant_id = $1 AND id = "
      "$2 AND deleted_at IS NULL";
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                     db::uuid_value(b, expense_id), when(b, clock_.now())});
  });
}

}  // namespace ferrovane::persistence::hr
