#pragma once
// A single database connection (one driver per back end) as the pool and the
// transaction see it.
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::db {

// Deferred: the engine takes locks as statements need them (reads).
// Immediate: on SQLite the write lock is taken at BEGIN, waiting under the
// busy timeout, so a read-then-write never fails with "database is locked"
// half-way; on PostgreSQL both are a plain BEGIN.
enum class TransactionMode { Deferred, Immediate };

class Connection : public Executor {
 public:
  virtual void begin(TransactionMode mode) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // True while a transaction is open on the connection.
  virtual bool in_transaction() const = 0;
  // False when foreign-key enforcement has been switched off (SQLite).
  virtual bool foreign_keys_enabled() const { return true; }
  // Checks that the connection still works; throws db::Error when not.
  virtual void ping() = 0;
};

}  // namespace ferrovane::persistence::db
