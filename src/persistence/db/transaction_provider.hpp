#pragma once
// The one place use cases open their transaction:
//
//   auto tx = provider.begin();          // FoundationError on failure
//   repo.insert(tx, ...); audit.insert(tx, ...);
//   tx.commit();                          // dropped uncommitted: rolled back
//
// Over the pool, each begin() is a write transaction of its own. Over a
// command's open write transaction (a command that records its changes in
// the outbox runs its use case inside one), each begin() joins it
// (Transaction::join): the use case's commit leaves its writes to the
// command, which commits them after recording them; a use case that fails
// after writing makes the command's transaction rollback-only, so nothing of
// the command is kept.
#include <memory>

#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::db {

class TransactionProvider {
 public:
  explicit TransactionProvider(std::shared_ptr<Pool> handle) : handle_(std::move(handle)) {}
  // Inside `outer`, which must outlive the provider.
  explicit TransactionProvider(Transaction& outer) : outer_(&outer) {}

  // A write transaction (SQLite: BEGIN IMMEDIATE) or a part joined to the
  // outer transaction. Throws domain::errors::FoundationError Internal "Failed to
  // begin transaction: " + the database error's text.
  Transaction begin() const;
  // A read transaction (SQLite: a deferred BEGIN, which takes no write lock)
  // or a part joined to the outer transaction: reads that must see one state
  // of the file (a list read in several statements) run inside one.
  Transaction begin_read() const;

 private:
  std::shared_ptr<Pool> handle_;
  Transaction* outer_ = nullptr;
};

}  // namespace ferrovane::persistence::db
