// The salary_advances table as the advance commands read and write it.
//
// Reads run on the handle the repository was built over (the shared handle,
// or a command's write transaction); writes take the caller's transaction.
// Failures are HrError: SalaryAdvanceNotFound for a missing or soft-deleted
// row; Conflict "advance was modified concurrently; reload and retry" for a
// versioned update that changed nothing; Repository with the database text
// for every database, numbering or decoding failure (an unknown employee's
// foreign key arrives this way and is named by the error mapping).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/hr/advance_records.hpp"

namespace ferrovane::persistence::hr {

records::hr::SalaryAdvanceRecord salary_advance_from_row(const db::Row& row);

// One advance_recoveries row: what a payroll item recovered from an advance.
struct AdvanceRecovery {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid payroll_item_id;
  domain::shared::Uuid salary_advance_id;
  domain::shared::Decimal amount;
};

class AdvanceRepository {
 public:
  AdvanceRepository(db::Executor& db, const domain::shared::Clock& clock)
      : db_(db), clock_(clock) {}

  records::hr::SalaryAdvanceRecord find_by_id(const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& id) const;
  // Every live advance of the tenant, newest date first, then number descending.
  std::vector<records::hr::SalaryAdvanceRecord> list(const domain::shared::Uuid& tenant_id) const;

  // The employees' live advances still owed (status outstanding or
  // partially_recovered, outstanding amount above zero), by employee, each
  // list oldest first (advance date, then number). Read on `on`.
  std::unordered_map<domain::shared::Uuid, std::vector<records::hr::SalaryAdvanceRecord>>
  open_by_employees(db::Executor& on, const domain::shared::Uuid& tenant_id,
                    const std::vector<domain::shared::Uuid>& employee_ids) const;
  // Inserts the recoveries at version 0, created and updated at `at`.
  void record_recoveries(db::Executor& tx, const std::vector<AdvanceRecovery>& recoveries,
                         const domain::shared::Timestamp& at) const;

  // Inserts the advance (version 0, updated_at = created_at) under its own
  // number, or a drawn "advance" number when it has none (blank); returns the number.
  std::string create(db::Executor& tx, const records::hr::SalaryAdvanceRecord& advance) const;
  // Writes outstanding amount, recovery per period, status, expense, reason
  // and notes over the live row at the record's version; the row becomes
  // version + 1 with updated_at now, which is returned.
  domain::shared::Timestamp update(db::Executor& tx,
                                   const records::hr::SalaryAdvanceRecord& advance) const;
  // Writes each advance's outstanding amount and status over the live row at
  // the record's version (version + 1, updated_at `at`), many advances a
  // statement; Conflict unless every advance was written.
  void record_recovered(db::Executor& tx,
                        const std::vector<records::hr::SalaryAdvanceRecord>& advances,
                        const domain::shared::Timestamp& at) const;
  // Links the payout's expense; the version stays.
  void set_expense_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                      const domain::shared::Uuid& id, const domain::shared::Uuid& expense_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::hr
