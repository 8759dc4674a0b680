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
  // A count that grows with every statement that may have changed something
  // in the open transaction: a completed write (SQLite: any statement not
  // read-only, and every script; PostgreSQL: any command but a read or a
  // transaction control), and on PostgreSQL also a failed statement, which
  // leaves the transaction unusable. Equal counts before and after a piece
  // of work mean it left the transaction as it found it.
  virtual std::uint64_t change_count() const = 0;
};

}  // namespace ferrovane::persistence::db
