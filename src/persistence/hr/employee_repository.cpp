/*
 * Reads and writes the rows of the employees table and answers two yes-or-no questions from the
 * salary advances and the attendance. Rows come back through employee_from_row, while create and
 * update share field_values, whose order is tied to the parameter numbers of both statements.
 * Reads use db_ and writes the executor handed in, so a row, its code number and its tombstone go
 * through the caller's transaction. The version ties the writes together: create stores 0, update
 * and soft_delete raise it by one, and update goes through only while the row still holds the
 * version the caller read.
 */
#include "persistence/hr/employee_repository.hpp"

#include <algorithm>
#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/tombstones.hpp"

namespace ferrovane::persistence::hr {

namespace {

using domain::errors::HrError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using records::hr::text_of;

// An absent value is bound as a null of kind text, not as an empty text, so a missing phone and an
// empty one are stored differently.
db::Value employee_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
db::Value employee_decimal_or_null(const std::optional<Decimal>& value) {
  return value ? db::Value::decimal(*value) : db::Value::null(db::ValueKind::decimal);
}
Timestamp employee_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// $4..$17 of the insert and the update: full_name to standard_working_days.
db::Values field_values(db::BackendKind b, const EmployeeRecord& e) {
  // The order is the contract: the first value lands on $4 and the fourteenth on $17, and both
  // statements name their columns in this order (notes, $11, stands before pay_type, $12). A new
  // column has to be added here and in both statements, and the numbers after it move up.
  return {db::Value::text(e.full_name),
          employee_text_or_null(e.phone),
          employee_text_or_null(e.email),
          employee_text_or_null(e.department),
          db::optional_uuid_value(b, e.user_id),
          db::optional_uuid_value(b, e.location_id),
          db::Value::text(std::string(text_of(e.status))),
          employee_text_or_null(e.notes),
          db::Value::text(std::string(text_of(e.pay_type))),
          employee_decimal_or_null(e.base_rate),
          employee_text_or_null(e.join_date),
          employee_text_or_null(e.designation),
          employee_text_or_null(e.cnic),
          employee_decimal_or_null(e.standard_working_days)};
}

}  // namespace

// Columns are found by name, so the order SELECT * gives them in does not matter, but a statement
// that feeds this must return each column named here. deleted_at is not carried over: the
// statements leave deleted rows out beforehand.
EmployeeRecord employee_from_row(const db::Row& row) {
  EmployeeRecord e;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.code = row.text("code");
  e.full_name = row.text("full_name");
  e.phone = row.optional_text("phone");
  e.email = row.optional_text("email");
  e.department = row.optional_text("department");
  e.user_id = db::optional_uuid_column(row, "user_id");
  e.location_id = db::optional_uuid_column(row, "location_id");
  // Status and pay type are stored as the texts text_of gives and parsed back here, so a new value
  // of either must be known in both directions.
  e.status = records::hr::employee_status_from_text(row.text("status"));
  e.pay_type = records::hr::pay_type_from_text(row.text("pay_type"));
  e.base_rate = db::optional_decimal_column(row, "base_rate");
  e.join_date = row.optional_text("join_date");
  e.designation = row.optional_text("designation");
  e.cnic = row.optional_text("cnic");
  e.standard_working_days = db::optional_decimal_column(row, "standard_working_days");
  e.notes = row.optional_text("notes");
  e.created_at = employee_utc(row.timestamp("created_at"));
  e.updated_at = employee_utc(row.timestamp("updated_at"));
  e.version = row.i64("version");
  return e;
}

EmployeeRecord EmployeeRepository::find_by_id(const Uuid& tenant_id, const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM employees WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // A deleted row, another tenant's row and an id never used look the same here, because the
    // statement filters on all three.
    if (!row) throw HrError(HrError::Variant::EmployeeNotFound);
    return employee_from_row(*row);
  });
}

std::unordered_map<Uuid, EmployeeRecord> EmployeeRepository::find_by_ids(
    const Uuid& tenant_id, const std::vector<Uuid>& ids) const {
  // Bounds the values of one statement to 501, the tenant and 500 ids: 1200 ids take three
  // statements of 500, 500 and 200. With no ids the loop does not run and the map is empty.
  constexpr std::size_t kIds = 500;
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    std::unordered_map<Uuid, EmployeeRecord> out;
    for (std::size_t first = 0; first < ids.size(); first += kIds) {
      const std::size_t n = std::min(kIds, ids.size() - first);
      db::Values values{db::uuid_value(b, tenant_id)};
      std::string list;
      for (std::size_t i = 0; i < n; ++i) {
        // $1 is the tenant, so the ids start at $2: three ids give "$2, $3, $4", numbered afresh
        // in each part.
        list += (i > 0 ? ", $" : "$") + std::to_string(i + 2);
        values.push_back(db::uuid_value(b, ids[first + i]));
      }
      for (const auto& row :
           db_.fetch_all("SELECT * FROM employees WHERE tenant_id = $1 AND id IN (" + list +
                             ") AND deleted_at IS NULL",
                         values)) {
        auto e = employee_from_row(row);
        // The key is copied before the record is moved from. An id repeated in a later part is
        // read again, and emplace keeps the first record.
        const Uuid id = e.id;
        out.emplace(id, std::move(e));
      }
    }
    return out;
  });
}

// Codes sort as text, so of two codes with the same prefix the one ending in 10 comes before the
// one ending in 9, unless the numbers are padded.
std::vector<EmployeeRecord> EmployeeRepository::list(const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM employees WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY code, "
      "full_name";
  return repo_call<HrError>([&] {
    std::vector<EmployeeRecord> out;
    for (const auto& row : db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}))
      out.push_back(employee_from_row(row));
    return out;
  });
}

std::string EmployeeRepository::create(db::Executor& tx, const EmployeeRecord& employee) const {
  static const std::string sql =
      "INSERT INTO employees (id, tenant_id, code, full_name, phone, email, department, user_id, "
      "location_id, status, notes, pay_type, base_rate, join_date, designation, cnic, "
      "standard_working_days, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, "
      "$7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, 0, $18, $19)";
  return repo_call<HrError>([&] {
    // The code in the record is not read: the one drawn here is bound as $3, and the caller learns
    // it only from the return value.
    const std::string code =
        utils::next_document_number(tx, employee.tenant_id, "employee", clock_);
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, employee.id), db::uuid_value(b, employee.tenant_id),
                      db::Value::text(code)};
    for (auto& v : field_values(b, employee)) values.push_back(std::move(v));
    values.push_back(db::timestamp_value(b, employee.created_at.to_sys_time()));
    values.push_back(db::timestamp_value(b, employee.updated_at.to_sys_time()));
    tx.execute(sql, values);
    return code;
  });
}

Timestamp EmployeeRepository::update(db::Executor& tx, const EmployeeRecord& employee) const {
  static const std::string sql =
      "UPDATE employees SET code = $3, full_name = $4, phone = $5, email = $6, department = $7, "
      "user_id = $8, location_id = $9, status = $10, notes = $11, pay_type = $12, base_rate = "
      "$13, join_date = $14, designation = $15, cnic = $16, standard_working_days = $17, "
      "updated_at = $18, version = $19 WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL "
      "AND version = $20";
  const Timestamp now = clock_.now();
  const auto changed = repo_call<HrError>([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, employee.tenant_id), db::uuid_value(b, employee.id),
                      db::Value::text(employee.code)};
    for (auto& v : field_values(b, employee)) values.push_back(std::move(v));
    values.push_back(db::timestamp_value(b, now.to_sys_time()));
    // The new version is computed from the record, not from the row; the WHERE clause makes the
    // two agree. A record read at version 3 binds 4 as $19 and 3 as $20. The record itself is not
    // changed, so a caller that writes again needs the raised version.
    values.push_back(db::Value::i64(employee.version + 1));
    values.push_back(db::Value::i64(employee.version));
    return tx.execute(sql, values);
  });
  // No changed row can also mean that the employee was deleted or belongs to another tenant; those
  // cases end in the same conflict.
  expect_changed<HrError>(changed, "employee was modified concurrently; reload and retry");
  return now;
}

void EmployeeRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                     const Uuid& id) const {
  static const std::string sql =
      "UPDATE employees SET deleted_at = $3, updated_at = $3, version = version + 1 WHERE "
      "tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  // The clock is read once, so deleted_at, updated_at and the tombstone carry the same moment.
  const Timestamp now = clock_.now();
  repo_call<HrError>([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                     db::timestamp_value(b, now.to_sys_time())});
    utils::write_tombstone(tx, ids_.new_v7(), tenant_id, "employees", id, now);
  });
}

bool EmployeeRepository::has_open_advances(const Uuid& tenant_id, const Uuid& employee_id) const {
  static const std::string sql =
      "SELECT outstanding_amount FROM salary_advances WHERE tenant_id = $1 AND employee_id = $2 "
      "AND deleted_at IS NULL AND status IN ('outstanding', 'partially_recovered')";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    for (const auto& row :
         db_.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, employee_id)})) {
      // Compared as an exact decimal: "0.0000" is no debt.
      if (db::decimal_column(row, "outstanding_amount").is_positive()) return true;
    }
    return false;
  });
}

// There is no deleted_at condition here, unlike in the advances query, and LIMIT 1 ends the search
// at the first row found.
bool EmployeeRepository::has_attendance(const Uuid& tenant_id, const Uuid& employee_id) const {
  static const std::string sql =
      "SELECT 1 AS found FROM employee_attendance WHERE tenant_id = $1 AND employee_id = $2 LIMIT "
      "1";
  return repo_call<HrError>([&] {
    const auto b = db_.backend();
    return db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, employee_id)})
        .has_value();
  });
}

}  // namespace ferrovane::persistence::hr
