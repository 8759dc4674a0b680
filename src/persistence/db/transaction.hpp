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
// A transaction begun inside another one (`begin_write` on a transaction) is
// a savepoint of the outer one: its commit releases the savepoint, its
// rollback undoes only its own statements, and nothing is durable until the
// outermost transaction commits.
#include <cstdint>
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
  // A savepoint inside `outer`, which must stay open meanwhile.
  explicit Transaction(Transaction& outer);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() override;

  void commit();
  void rollback();
  bool active() const noexcept { return active_; }
  Connection& connection();

  BackendKind backend() const override { return conn_->backend(); }

 protected:
  std::uint64_t do_execute(std::string_view sql, Params params) override;
  std::vector<Row> do_fetch_all(std::string_view sql, Params params) override;
  std::optional<Row> do_fetch_optional(std::string_view sql, Params params) override;
  void do_run_script(std::string_view sql) override;

 private:
  void check_active() const;

  void end_savepoint(bool keep);

  std::optional<PooledConnection> owned_;
  Connection* conn_;
  std::optional<std::string> savepoint_;  // set for a transaction inside another
  bool active_ = false;
};

// A write transaction on `handle`: on a pool, one of its connections with the
// write lock taken at BEGIN (Immediate); on an open transaction, a savepoint
// inside it; on a single connection, a transaction on that connection.
Transaction begin_write(Executor& handle);

}  // namespace ferrovane::persistence::db
