#include "persistence/db/transaction.hpp"

#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {

Transaction::Transaction(PooledConnection conn, TransactionMode mode) : owned_(std::move(conn)) {
  conn_ = &*owned_;
  try {
    conn_->begin(mode);
  } catch (...) {
    owned_->discard();
    throw;
  }
  active_ = true;
}

Transaction::Transaction(Connection& conn, TransactionMode mode) : conn_(&conn) {
  conn_->begin(mode);
  active_ = true;
}

Transaction::Transaction(Transaction&& other) noexcept
    : owned_(std::move(other.owned_)), conn_(other.conn_), active_(other.active_) {
  if (owned_) conn_ = &*owned_;
  other.active_ = false;
  other.owned_.reset();
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    conn_->rollback();
  } catch (...) {
    if (owned_) owned_->discard();
  }
}

void Transaction::check_active() const {
  if (!active_)
    throw Error(ErrorKind::TransactionClosed,
                "the transaction has already been committed or rolled back");
}

Connection& Transaction::connection() {
  check_active();
  return *conn_;
}

void Transaction::commit() {
  check_active();
  active_ = false;
  try {
    conn_->commit();
  } catch (...) {
    try {
      if (conn_->in_transaction()) conn_->rollback();
    } catch (...) {
      if (owned_) owned_->discard();
    }
    throw;
  }
}

void Transaction::rollback() {
  check_active();
  active_ = false;
  try {
    conn_->rollback();
  } catch (...) {
    if (owned_) owned_->discard();
    throw;
  }
}

std::uint64_t Transaction::do_execute(std::string_view sql, Params params) {
  check_active();
  return conn_->execute(sql, params);
}

std::vector<Row> Transaction::do_fetch_all(std::string_view sql, Params params) {
  check_active();
  return conn_->fetch_all(sql, params);
}

std::optional<Row> Transaction::do_fetch_optional(std::string_view sql, Params params) {
  check_active();
  return conn_->fetch_optional(sql, params);
}

void Transaction::do_run_script(std::string_view sql) {
  check_active();
  conn_->run_script(sql);
}

}  // namespace ferrovane::persistence::db
