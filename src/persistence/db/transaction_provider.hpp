#pragma once
// The one place use cases open their transaction:
//
//   auto tx = provider.begin();          // FoundationError on failure
//   repo.insert(tx, ...); audit.insert(tx, ...);
//   tx.commit();                          // dropped uncommitted: rolled back
//
// Over the pool, each begin() is a write transaction of its own. Over a
// command's open write transaction (a command that records its changes in
// the outbox runs its use case inside one), each begin() is a savepoint of
// it: the use case's commit keeps its writes in the command's transaction,
// which the command commits after recording them.
#include <memory>

#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::db {

class TransactionProvider {
 public:
  explicit TransactionProvider(std::shared_ptr<Pool> handle) : handle_(std::move(handle)) {}
  // Inside `outer`, which must outlive the provider.
  explicit TransactionProvider(Transaction& outer) : outer_(&outer) {}

  // A write transaction (SQLite: BEGIN IMMEDIATE) or a savepoint of the outer
  // transaction. Throws domain::errors::FoundationError Internal "Failed to
  // begin transaction: " + the database error's text.
  Transaction begin() const;

 private:
  std::shared_ptr<Pool> handle_;
  Transaction* outer_ = nullptr;
};

}  // namespace ferrovane::persistence::db
