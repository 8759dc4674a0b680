#pragma once
// The one place use cases open their transaction:
//
//   auto tx = provider.begin();          // FoundationError on failure
//   repo.insert(tx, ...); audit.insert(tx, ...);
//   tx.commit();                          // dropped uncommitted: rolled back
//
// It holds the shared database handle and nothing else, so it can be shared
// freely. The number of transactions open at once is bounded by the handle's
// pool.
#include <memory>

#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::db {

class TransactionProvider {
 public:
  explicit TransactionProvider(std::shared_ptr<Pool> handle) : handle_(std::move(handle)) {}

  // A write transaction (SQLite: BEGIN IMMEDIATE). Throws
  // domain::errors::FoundationError Internal "Failed to begin transaction: " + the database error's
  // text.
  Transaction begin() const;

  const std::shared_ptr<Pool>& handle() const noexcept { return handle_; }

 private:
  std::shared_ptr<Pool> handle_;
};

}  // namespace ferrovane::persistence::db
