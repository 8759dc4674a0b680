/*
 * Manages employee records, with an audit row for every write. Each use case asks for its
 * permission before touching the repository, and each write then runs begin, repository change,
 * audit and commit in that order. The small helpers wrap these steps so that access, application
 * and database errors reach the caller as HrError. Repository calls are not wrapped, so whatever
 * they throw passes through unchanged.
 */
#include "application/hr/employees.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "persistence/db/error.hpp"
#include "records/record.hpp"

namespace ferrovane::application::hr::employees {

using domain::shared::Uuid;
namespace rh = records::hr;

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::HrError;
using domain::foundation::AuditLogEntry;
using persistence::db::Transaction;

HrError internal(std::string text) {
  return HrError(HrError::Variant::Internal, std::move(text));
}

// The check reports a denial by throwing, so returning normally means the permission is held. Only
// AccessError is translated; other exceptions pass through.
void require(const EmployeeServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw HrError::from(e);
  }
}

Transaction begin(const EmployeeServices& s) {
  try {
    return s.transactions.begin();
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// Writes through the caller's transaction, so the audit row is committed with the change it
// describes. A failure here throws before commit is reached and the change is not committed
// either.
void audit(const EmployeeServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                             "employee", id, std::move(before), std::move(after)));
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// Catches the database layer's own error type, where the other helpers catch ApplicationError,
// because commit is called directly on the transaction.
void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
}

}  // namespace

rh::EmployeeRecord get(const EmployeeServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  return s.employees.find_by_id(tenant_id, id);
}

std::vector<rh::EmployeeRecord> list(const EmployeeServices& s, const Uuid& tenant_id) {
  require(s, kList);
  return s.employees.list(tenant_id);
}

rh::EmployeeRecord create(const EmployeeServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rh::CreateEmployeeRequest& r) {
  require(s, kCreate);
  const auto now = s.clock.now();
  rh::EmployeeRecord e;
  e.id = s.ids.new_v7();
  e.tenant_id = tenant_id;
  e.full_name = r.full_name;
  e.phone = r.phone;
  e.email = r.email;
  e.department = r.department;
  e.user_id = r.user_id;
  e.location_id = r.location_id;
  // Pay type is the one request field given a default here; the others are copied as they came,
  // unset ones included.
  e.pay_type = r.pay_type.value_or(rh::PayType::Monthly);
  e.base_rate = r.base_rate;
  e.join_date = r.join_date;
  e.designation = r.designation;
  e.cnic = r.cnic;
  e.standard_working_days = r.standard_working_days;
  e.notes = r.notes;
  e.created_at = now;
  e.updated_at = now;

  Transaction tx = begin(s);
  // The record goes in without a code and the repository returns the one it assigned. The audit
  // snapshot has to wait for it, or the code would be absent from the audit trail.
  e.code = s.employees.create(tx, e);
  audit(s, tx, tenant_id, user_id, "employee:create", e.id, std::nullopt, records::to_value(e));
  commit(tx);
  return e;
}

rh::EmployeeRecord update(const EmployeeServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const Uuid& id, const rh::UpdateEmployeeRequest& r) {
  require(s, kUpdate);
  rh::EmployeeRecord e = s.employees.find_by_id(tenant_id, id);
  // A caller who edited version 4 while the row moved on to 5 is refused with "expected 4 but
  // found 5", before any field is merged.
  if (e.version != r.version) {
    throw HrError(HrError::Variant::Conflict, "employee version mismatch: expected " +
                                                  std::to_string(r.version) + " but found " +
                                                  std::to_string(e.version));
  }
  // The record is edited in place below, so its old state has to be captured first.
  const nlohmann::json before = records::to_value(e);
  if (r.code) e.code = *r.code;
  if (r.full_name) e.full_name = *r.full_name;
  // For fields that are optional in the record too, the request's optional is copied whole, and
  // only when it holds a value. Absence therefore means keep, and these fields cannot be emptied
  // this way.
  if (r.phone) e.phone = r.phone;
  if (r.email) e.email = r.email;
  if (r.department) e.department = r.department;
  // The user link has three cases: left out keeps it, null clears it, and a value replaces it.
  // Testing given() instead of the value is what lets null through.
  if (r.user_id.given()) e.user_id = r.user_id.value();
  if (r.location_id) e.location_id = r.location_id;
  if (r.status) e.status = *r.status;
  if (r.pay_type) e.pay_type = *r.pay_type;
  if (r.base_rate) e.base_rate = r.base_rate;
  if (r.join_date) e.join_date = r.join_date;
  if (r.designation) e.designation = r.designation;
  if (r.cnic) e.cnic = r.cnic;
  if (r.standard_working_days) e.standard_working_days = r.standard_working_days;
  if (r.notes) e.notes = r.notes;

  Transaction tx = begin(s);
  // The record answered is the one stored: its version and stamp included.
  e.updated_at = s.employees.update(tx, e);
  // Raised only after the update, so the repository is passed the version that was read; version 4
  // is sent and 5 is audited and returned.
  e.version += 1;
  audit(s, tx, tenant_id, user_id, "employee:update", id, before, records::to_value(e));
  commit(tx);
  return e;
}

void remove(const EmployeeServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  require(s, kDelete);
  // Checked before the employee is looked up, so the history refusal takes precedence over not
  // found. Attendance is queried only if no advance is open.
  if (s.employees.has_open_advances(tenant_id, id) || s.employees.has_attendance(tenant_id, id))
    throw HrError(HrError::Variant::EmployeeHasHistory);
  // Gives the audit row its before state and throws for an unknown id before a transaction begins.
  const rh::EmployeeRecord e = s.employees.find_by_id(tenant_id, id);
  Transaction tx = begin(s);
  s.employees.soft_delete(tx, tenant_id, id);
  audit(s, tx, tenant_id, user_id, "employee:delete", id, records::to_value(e), std::nullopt);
  commit(tx);
}

}  // namespace ferrovane::application::hr::employees
