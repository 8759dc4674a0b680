#include "persistence/db/transaction.hpp"

#include <atomic>

#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {

namespace {
std::string next_savepoint_name() {
  static std::atomic<std::uint64_t> counter{0};
  return "fv_sp_" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}
}  // namespace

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

Transaction::Transaction(Transaction& outer)
    : conn_(&outer.connection()), savepoint_(next_savepoint_name()) {
  conn_->execute("SAVEPOINT " + *savepoint_);
  active_ = true;
}

Transaction::Transaction(Transaction&& other) noexcept
    : owned_(std::move(other.owned_)),
      conn_(other.conn_),
      savepoint_(std::move(other.savepoint_)),
      active_(other.active_) {
  if (owned_) conn_ = &*owned_;
  other.active_ = false;
  other.owned_.reset();
}

void Transaction::end_savepoint(bool keep) {
  if (!keep) conn_->execute("ROLLBACK TO " + *savepoint_);
  conn_->execute("RELEASE " + *savepoint_);
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    if (savepoint_) {
      end_savepoint(false);
      return;
    }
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
  if (savepoint_) {
    try {
      end_savepoint(true);
    } catch (...) {
      try {
        end_savepoint(false);
      } catch (...) {
      }
      throw;
    }
    return;
  }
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
  if (savepoint_) {
    end_savepoint(false);
    return;
  }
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

Transaction begin_write(Executor& handle) {
  if (auto* pool = dynamic_cast<Pool*>(&handle)) return pool->begin(TransactionMode::Immediate);
  if (auto* outer = dynamic_cast<Transaction*>(&handle)) return Transaction(*outer);
  if (auto* conn = dynamic_cast<Connection*>(&handle))
    return Transaction(*conn, TransactionMode::Immediate);
  throw Error(ErrorKind::Configuration, "this handle cannot begin a transaction");
}

}  // namespace ferrovane::persistence::db
