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
#include <optional>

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

  std::optional<PooledConnection> owned_;
  Connection* conn_;
  bool active_ = false;
};

}  // namespace ferrovane::persistence::db
