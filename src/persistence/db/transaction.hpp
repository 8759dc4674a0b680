#pragma once
// A database transaction (RAII).
//
//   auto tx = pool->begin();
//   tx.execute(...);
//   tx.commit();
//
// A transaction destroyed without commit() or rollback() rolls back; if the
// rollback itself fails, a pooled connection is discarded rather than reused.
// A failed commit leaves nothing behind either: the transaction is rolled
// back and the error is thrown. After commit() or rollback() every statement
// fails with TransactionClosed.
//
// Inside an open transaction there are two kinds of handle:
//
//   auto part = Transaction::join(tx);   // also begin_write(tx), and a
//                                        // TransactionProvider over tx
//   part.commit();                       // does nothing: tx commits it all
//
// A joined handle is a part of the transaction it joins, with no statement of
// its own. Its commit does nothing; ending it otherwise (rollback(), or
// destroyed uncommitted, e.g. by an exception) after anything was written
// since it began makes the transaction it joined rollback-only: that
// transaction's commit then rolls everything back and throws RolledBack, so a
// failed part never commits half of its change. A joined handle that wrote
// nothing leaves the transaction as it was.
//
//   auto sp = Transaction::savepoint(tx);  // SAVEPOINT
//   sp.commit();                           // RELEASE: the writes stay in tx
//   sp.rollback();                         // ROLLBACK TO: only sp's writes go
//
// A savepoint is the only partial rollback, asked for by name where a caller
// goes on after a part fails (a pulled row that cannot be applied is parked
// and the pull goes on). Handles joined to a savepoint are parts of it: a
// failed one makes the savepoint rollback-only (its commit undoes it and
// throws RolledBack), and the savepoint's rollback clears that. Savepoints
// cost a long write dearly on SQLite (every statement inside one walks the
// in-memory statement journal from its start), so a command's use cases
// join its transaction instead.
//
// Nothing is durable until the outermost transaction commits. An outermost
// transaction on a pooled connection hands the connection back to the pool
// as it ends (commit or rollback), before the next writer may begin.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "persistence/db/pool.hpp"

namespace ferrovane::persistence::db {

class Transaction final : public Executor {
 public:
  // Begins on a pooled connection that the transaction owns until it ends.
  Transaction(PooledConnection conn, TransactionMode mode);
  // Begins on a connection the caller owns and keeps alive meanwhile.
  Transaction(Connection& conn, TransactionMode mode);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() override;

  // A part of `outer` (see above); `outer` must stay open meanwhile.
  static Transaction join(Transaction& outer);
  // A savepoint inside `outer`, which must stay open meanwhile.
  static Transaction savepoint(Transaction& outer);

  // Throws RolledBack when a joined part failed meanwhile (everything of this
  // transaction or savepoint has then been rolled back); a joined handle's
  // commit only closes the handle.
  void commit();
  void rollback();
  bool active() const noexcept { return active_; }
  // True once a joined part has failed: the commit will roll back.
  bool rollback_only() const noexcept { return scope_ && scope_->rollback_only; }
  Connection& connection();

  BackendKind backend() const override { return backend_; }

 protected:
  std::uint64_t do_execute(std::string_view sql, Params params) override;
  std::vector<Row> do_fetch_all(std::string_view sql, Params params) override;
  std::optional<Row> do_fetch_optional(std::string_view sql, Params params) override;
  void do_run_script(std::string_view sql) override;

 private:
  enum class Nesting { Outermost, Joined, Savepoint };
  // What an outermost transaction or a savepoint shares with the handles
  // joined to it.
  struct Scope {
    bool rollback_only = false;
  };

  Transaction(Connection& conn, Nesting nesting, std::shared_ptr<Scope> scope);

  void check_active() const;
  // Ends an outermost transaction with `end` (its commit or rollback), then
  // hands a pooled connection back, whatever the outcome, while this thread
  // still holds the write gate (PooledConnection::gate_past_end).
  template <class End>
  void end_outermost(End&& end);
  void end_savepoint(bool keep);
  // A joined handle ending without commit.
  void abandon_joined() noexcept;
  [[noreturn]] static void throw_rolled_back();

  std::optional<PooledConnection> owned_;
  Connection* conn_;
  BackendKind backend_;
  Nesting nesting_ = Nesting::Outermost;
  std::shared_ptr<Scope> scope_;   // joined: the scope it joined
  std::shared_ptr<Scope> parent_;  // savepoint: the scope it lies in
  std::string savepoint_name_;
  std::size_t change_log_at_begin_ = 0;  // savepoint: the connection's change log then
  std::uint64_t changes_at_begin_ = 0;   // joined: the connection's change_count() then
  bool active_ = false;
};

// A write transaction on `handle`: on a pool, one of its connections with the
// write lock taken at BEGIN (Immediate); on an open transaction, a part joined
// to it (Transaction::join); on a single connection, a transaction on that
// connection.
Transaction begin_write(Executor& handle);

// A read transaction on `handle`: on a pool, one of its connections with a
// deferred BEGIN (no write lock; on SQLite every statement inside reads the
// one state of the file its first read found); on an open transaction, a
// part joined to it; on a single connection, a deferred transaction on it.
Transaction begin_read(Executor& handle);

}  // namespace ferrovane::persistence::db
