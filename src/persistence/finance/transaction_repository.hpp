// The transactions and transaction_allocations tables of the finance use
// cases: the drawing of the transaction number, the version and draft guards,
// the reconcile of an allocation set, the reads with party names and document
// numbers, and the totals of the transactions screen.
//
// Every operation runs on the executor it is given (the use case's open
// transaction) and filters by the tenant. Failures are FinanceError:
// TransactionNotFound for a missing or deleted row, Conflict "version
// mismatch" for a stale expected version, Conflict "version or status
// mismatch" when a guarded UPDATE changed no row, Validation for a rule
// (prefixed "validation failed: "), InvalidStatusTransition, and Repository
// with the database text for any database failure or unreadable row.
//
// Amounts are written as stored money (four places, half away from zero) and
// summed here with the exact decimal type, never by the database.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/finance/transaction.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/shared/list_window.hpp"

namespace ferrovane::persistence::finance {

class TransactionRepository {
 public:
  explicit TransactionRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // Checks the amounts and kinds, draws the number when the record has none,
  // inserts the row (version and status as given) and the allocations
  // (version 0) and returns the row re-read with its party.
  domain::finance::FinanceTransaction create(
      db::Executor& tx, const domain::finance::FinanceTransaction& transaction,
      const std::vector<domain::finance::TransactionAllocation>& allocations) const;
  // The same writes, for a caller that needs nothing back: no re-read.
  void insert(db::Executor& tx, const domain::finance::FinanceTransaction& transaction,
              const std::vector<domain::finance::TransactionAllocation>& allocations) const;

  // Rewrites a draft whose stored version is the record's, reconciles its
  // allocations with the list and returns the record with version + 1 and
  // updated_at now (not re-read: no party name or code).
  domain::finance::FinanceTransaction update(
      db::Executor& tx, domain::finance::FinanceTransaction transaction,
      const std::vector<domain::finance::TransactionAllocation>& allocations) const;

  // Moves the status (draft to posted, posted to reversed); posting a row
  // without a number draws one unless `number` is given. Returns the row re-read.
  domain::finance::FinanceTransaction set_status(db::Executor& tx,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const domain::shared::Uuid& id,
                                                 domain::finance::TxStatus status,
                                                 std::int64_t expected_version,
                                                 const std::optional<std::string>& number) const;

  // Replaces the allocation set of a transaction in any status; with `notes`
  // the notes too (trimmed; blank clears them). Version + 1; the row re-read.
  domain::finance::FinanceTransaction replace_allocations(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& id,
      std::int64_t expected_version,
      const std::vector<domain::finance::TransactionAllocation>& allocations,
      const std::optional<std::string>& notes) const;

  // Soft-deletes a draft and its live allocations (each version + 1).
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

  domain::finance::FinanceTransactionWithAllocations find_with_allocations(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& id) const;
  // The live allocations of a transaction alone (none for an unknown one),
  // as find_with_allocations reads them.
  std::vector<domain::finance::TransactionAllocation> allocations_of(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& id) const;

  // The live transaction of a source document: an "in" one before an "out"
  // one, the older first.
  std::optional<domain::finance::FinanceTransaction> find_by_reference(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, std::string_view reference_type,
      const domain::shared::Uuid& reference_id) const;

  // The oldest live posted transaction of that type that references the
  // document (created_at, then id): a sales return's credit note is the
  // oldest posted "in" one, whatever drafts or later receipts say.
  std::optional<domain::finance::FinanceTransaction> oldest_posted(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, std::string_view reference_type,
      const domain::shared::Uuid& reference_id, domain::finance::TxType type) const;

  // What the live posted transactions of that type that reference the
  // document come to, added exactly (a sales return's refunds and
  // deductions: its "out" ones); zero when there are none.
  domain::shared::Decimal posted_total(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                       std::string_view reference_type,
                                       const domain::shared::Uuid& reference_id,
                                       domain::finance::TxType type) const;

  // The number of the source document a transaction references ("SR-2026-00001"),
  // for the document kinds a reference names; none for another kind, or a
  // document without one.
  std::optional<std::string> source_document_number(db::Executor& tx,
                                                    const domain::shared::Uuid& tenant_id,
                                                    std::string_view reference_type,
                                                    const domain::shared::Uuid& reference_id) const;

  // Newest tx_date first, each with its live allocations (one further
  // statement for the whole list, whatever its length), handed to `sink` one
  // at a time as the transactions are stepped: only the allocations are
  // read ahead. `count` learns how many there are before the first. With a
  // location, only the transactions kept at it.
  using ListSink = std::function<void(const domain::finance::FinanceTransactionWithAllocations&)>;
  void list_by_party(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                     domain::shared::PartyType party_type, const domain::shared::Uuid& party_id,
                     const std::optional<domain::shared::Uuid>& location_id,
                     const std::function<void(std::size_t)>& count, const ListSink& sink) const;
  void list_all(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                const std::optional<domain::shared::Uuid>& location_id,
                const std::function<void(std::size_t)>& count, const ListSink& sink) const;

  // What one page of the list is drawn from: a party, a branch and a
  // direction, each only when given.
  struct ListFilter {
    std::optional<std::pair<domain::shared::PartyType, domain::shared::Uuid>> party;
    std::optional<domain::shared::Uuid> location_id;
    std::optional<domain::finance::TxType> tx_type;
  };
  // A window of the filter's transactions (records/shared/list_window.hpp):
  // newest tx_date first and, among one date, the newest id first (ids are
  // time-ordered, so one order whatever the window), each with its live
  // allocations, read for the window's transactions alone.
  void list_window(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const ListFilter& filter, const records::ListWindow& window,
                   const ListSink& sink) const;

  // Over the live posted transactions that are not opening balances (of one
  // location when given): money in, money out (credits, which move no cash, left out of both), and
  // the parts of their amounts no live allocation covers (never below zero per transaction).
  domain::finance::AllocationSummary allocation_summary(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& location_id) const;

 private:
  const domain::shared::Clock& clock_;
};

// Amounts are read at four places, as the server keeps them.
// One transactions row (with party_name, party_code and tx_date_text when
// the query has them) and one transaction_allocations row.
domain::finance::FinanceTransaction transaction_from_row(const db::Row& row);
domain::finance::TransactionAllocation allocation_from_row(const db::Row& row);

// The texts of amounts joined by "," (as the database's group concatenation
// gives them), added exactly; an absent text adds nothing. Throws db::Error
// for an unreadable amount or an overflow.
domain::shared::Decimal sum_joined_amounts(const std::optional<std::string_view>& joined);
// The back end's group concatenation of an amount column, in its own words.
std::string joined_amounts(db::BackendKind backend, std::string_view column);

}  // namespace ferrovane::persistence::finance
