// The expenses table as the expense use cases and the posting services read
// and write it. Each expense is read with its category's name and its paid
// amount: the live allocations to it of live posted transactions plus the
// live posted transactions that reference it, added exactly here.
//
// Every operation runs on the executor it is given. Failures are
// FinanceError: ExpenseNotFound, Conflict with the operation's text,
// Validation (the totals rule prefixed "validation failed: ", or the draft
// guards), InvalidStatusTransition, and Repository with the database text.
// Amounts are written as stored money (four places, half away from zero).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/finance/expense.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::finance {

// What a status change writes along with the status; absent values keep the stored ones.
struct ExpenseStatusChange {
  std::optional<std::string> expense_number;
  std::optional<domain::shared::Uuid> approved_by;
  std::optional<domain::shared::Timestamp> approved_at;
  std::optional<domain::shared::TxPaymentMethod> payment_method;
  std::optional<domain::shared::Timestamp> paid_at;
};

// The figures of the expense summary: drafts awaiting approval, approved
// expenses awaiting payment, and the stored totals of paid ones added exactly.
struct ExpenseStatusTotals {
  std::int64_t pending_approval_count = 0;
  std::int64_t awaiting_payment_count = 0;
  domain::shared::Decimal paid_total_amount;
};

class ExpenseRepository {
 public:
  explicit ExpenseRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The live expense; ExpenseNotFound without one.
  domain::finance::Expense find_by_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                      const domain::shared::Uuid& id) const;
  std::optional<domain::finance::Expense> find_by_source(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, std::string_view source_type,
      const domain::shared::Uuid& source_id) const;
  // Newest number first; with a location, that location's expenses and those without one.
  std::vector<domain::finance::Expense> list(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& location_id) const;

  // Over the live expenses, with a location those of that location and those without one.
  ExpenseStatusTotals status_totals(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                    const std::optional<domain::shared::Uuid>& location_id) const;

  // Checks the totals, draws the "expense" number when the record has none,
  // inserts (version 0) and returns the stored expense.
  domain::finance::Expense create(db::Executor& tx, const domain::finance::Expense& expense) const;
  // Rewrites a draft whose stored version is the record's; returns the
  // record with version + 1 and updated_at now.
  domain::finance::Expense update(db::Executor& tx, domain::finance::Expense expense) const;
  // Checks the version and the transition, draws a number on approval when
  // there is none, and returns the expense re-read.
  domain::finance::Expense set_status(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                      const domain::shared::Uuid& id, std::int64_t expected_version,
                                      domain::finance::ExpenseStatus status,
                                      const ExpenseStatusChange& change) const;
  // The same from `stored`, the expense as this transaction read it (by
  // find_by_id) and has not changed since: it is not read a second time.
  domain::finance::Expense set_status(db::Executor& tx, const domain::finance::Expense& stored,
                                      std::int64_t expected_version,
                                      domain::finance::ExpenseStatus status,
                                      const ExpenseStatusChange& change) const;
  // Soft-deletes a draft (version + 1).
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

// One expenses row of the expense select (expense_date_text, category_name,
// and the two joined paid-amount texts when present).
domain::finance::Expense expense_from_row(const db::Row& row);

class ExpenseCategoryRepository {
 public:
  explicit ExpenseCategoryRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The live category with exactly this code, whatever its status.
  std::optional<domain::finance::ExpenseCategory> find_by_code(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, std::string_view code) const;
  // ExpenseCategoryNotFound without a live row.
  domain::finance::ExpenseCategory find_by_id(db::Executor& tx,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& id) const;
  // Every live category of the tenant by name.
  std::vector<domain::finance::ExpenseCategory> list(db::Executor& tx,
                                                     const domain::shared::Uuid& tenant_id) const;
  // A blank code is drawn ("expense_category"); then the category rule;
  // inserted at version 0 and returned as stored.
  domain::finance::ExpenseCategory create(db::Executor& tx,
                                          domain::finance::ExpenseCategory category) const;
  // The category rule, then the version check ("version mismatch"); writes
  // code, name and status at version + 1 and returns the record with that
  // version and updated_at now.
  domain::finance::ExpenseCategory update(db::Executor& tx,
                                          domain::finance::ExpenseCategory category) const;
  // deleted_at and updated_at now, version + 1, after the version check.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

domain::finance::ExpenseCategory expense_category_from_row(const db::Row& row);

}  // namespace ferrovane::persistence::finance
