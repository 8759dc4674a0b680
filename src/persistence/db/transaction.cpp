/*
 * Begins and ends three kinds of transaction on one connection: outermost, savepoint and joined
 * part. A joined part shares its Scope with the transaction around it, so when it is given up
 * after writing, rollback_only makes the enclosing commit roll back and throw. A savepoint has a
 * Scope of its own and marks its parent's only when its writes could not be undone. commit and
 * rollback clear active_ before they do anything else, which leaves the destructor to end only
 * what nobody ended.
 */
#include "persistence/db/transaction.hpp"

#include <atomic>

#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace ferrovane::persistence::db {

namespace {
// One counter serves the whole process, so names stay distinct across threads and nested
// savepoints. Relaxed order is enough, as nothing but the number itself is shared.
std::string next_savepoint_name() {
  static std::atomic<std::uint64_t> counter{0};
  return "fv_sp_" + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}
}  // namespace

Transaction::Transaction(PooledConnection conn, TransactionMode mode)
    : owned_(std::move(conn)), scope_(std::make_shared<Scope>()) {
  // Points into this object's own optional, which is why the move constructor has to aim it anew.
  conn_ = &*owned_;
  backend_ = conn_->backend();
  try {
    conn_->begin(mode);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the connection is dealt with here.
    owned_->discard();
    throw;
  }
  active_ = true;
}

Transaction::Transaction(Connection& conn, TransactionMode mode)
    : conn_(&conn), backend_(conn.backend()), scope_(std::make_shared<Scope>()) {
  conn_->begin(mode);
  active_ = true;
}

Transaction::Transaction(Connection& conn, Nesting nesting, std::shared_ptr<Scope> scope)
    : conn_(&conn), backend_(conn.backend()), nesting_(nesting), scope_(std::move(scope)) {}

Transaction Transaction::join(Transaction& outer) {
  Transaction part(outer.connection(), Nesting::Joined, outer.scope_);
  // Kept for abandon_joined, which compares it with the later count to see whether this part wrote
  // anything.
  part.changes_at_begin_ = part.conn_->change_count();
  part.active_ = true;
  return part;
}

Transaction Transaction::savepoint(Transaction& outer) {
  Transaction sp(outer.connection(), Nesting::Savepoint, std::make_shared<Scope>());
  sp.parent_ = outer.scope_;
  sp.savepoint_name_ = next_savepoint_name();
  sp.conn_->execute("SAVEPOINT " + sp.savepoint_name_);
  if (auto* sqlite = sqlite_under(*sp.conn_)) sp.change_log_at_begin_ = sqlite->change_log().mark();
  // Set only after SAVEPOINT has succeeded; otherwise the destructor would try to undo a savepoint
  // that does not exist.
  sp.active_ = true;
  return sp;
}

Transaction::Transaction(Transaction&& other) noexcept
    : owned_(std::move(other.owned_)),
      conn_(other.conn_),
      backend_(other.backend_),
      nesting_(other.nesting_),
      scope_(std::move(other.scope_)),
      parent_(std::move(other.parent_)),
      savepoint_name_(std::move(other.savepoint_name_)),
      change_log_at_begin_(other.change_log_at_begin_),
      changes_at_begin_(other.changes_at_begin_),
      active_(other.active_) {
  // The pointer copied from `other` aims into its optional. A moved-from optional still counts as
  // filled, so it is reset as well, and clearing active_ stops `other` from ending the same
  // transaction.
  if (owned_) conn_ = &*owned_;
  other.active_ = false;
  other.owned_.reset();
}

template <class End>
void Transaction::end_outermost(End&& end) {
  // Declared before hand_back and so destroyed after it: the connection goes back first and the
  // lease is released last, also when `end` throws.
  WriteLease gate;
  if (owned_) gate = owned_->gate_past_end();
  struct HandBack {
    std::optional<PooledConnection>& owned;
    ~HandBack() { owned.reset(); }
  } hand_back{owned_};
  end();
}

// ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE follows in both cases.
// The change log is cut back to its mark to match the undone writes.
void Transaction::end_savepoint(bool keep) {
  if (!keep) {
    conn_->execute("ROLLBACK TO " + savepoint_name_);
    if (auto* sqlite = sqlite_under(*conn_)) sqlite->change_log().truncate(change_log_at_begin_);
  }
  conn_->execute("RELEASE " + savepoint_name_);
}

void Transaction::abandon_joined() noexcept {
  // Nothing written since the part began: there is nothing to take back.
  if (conn_->change_count() != changes_at_begin_) scope_->rollback_only = true;
}

void Transaction::throw_rolled_back() {
  throw Error(ErrorKind::RolledBack,
              "the transaction was rolled back: a part of it failed, so none of it was kept");
}

Transaction::~Transaction() {
  if (!active_) return;
  switch (nesting_) {
    case Nesting::Joined:
      abandon_joined();
      return;
    case Nesting::Savepoint:
      try {
        end_savepoint(false);
      } catch (...) {
        // Its writes could not be taken back: the enclosing one cannot keep them.
        parent_->rollback_only = true;
      }
      return;
    case Nesting::Outermost:
      end_outermost([this]() noexcept {
        try {
          conn_->rollback();
        } catch (...) {
          if (owned_) owned_->discard();
        }
      });
      return;
  }
}

// Once an owned connection has been handed back, conn_ no longer points at a live object, so this
// check has to come before each use.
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
  switch (nesting_) {
    case Nesting::Joined:
      // Nothing is sent to the database: the part's writes stand or fall with the enclosing
      // transaction.
      return;
    case Nesting::Savepoint:
      // A joined part inside this savepoint was given up. Only the savepoint's writes are undone;
      // the enclosing transaction can still commit if the caller handles the error.
      if (scope_->rollback_only) {
        try {
          end_savepoint(false);
        } catch (...) {
          parent_->rollback_only = true;
          throw;
        }
        throw_rolled_back();
      }
      try {
        end_savepoint(true);
      } catch (...) {
        try {
          end_savepoint(false);
        } catch (...) {
          parent_->rollback_only = true;
        }
        // Rethrows the failure of the first RELEASE; an error from the undo attempt shows only in
        // the parent's flag.
        throw;
      }
      return;
    case Nesting::Outermost:
      break;
  }
  end_outermost([this] {
    if (scope_->rollback_only) {
      try {
        conn_->rollback();
      } catch (...) {
        if (owned_) owned_->discard();
        throw;
      }
      throw_rolled_back();
    }
    try {
      conn_->commit();
    } catch (...) {
      try {
        // A failed commit may already have ended the transaction, and then there is nothing left
        // to roll back. The commit's own error is what the caller sees.
        if (conn_->in_transaction()) conn_->rollback();
      } catch (...) {
        if (owned_) owned_->discard();
      }
      throw;
    }
  });
}

void Transaction::rollback() {
  check_active();
  active_ = false;
  switch (nesting_) {
    case Nesting::Joined:
      abandon_joined();
      return;
    case Nesting::Savepoint:
      try {
        end_savepoint(false);
      } catch (...) {
        parent_->rollback_only = true;
        throw;
      }
      return;
    case Nesting::Outermost:
      break;
  }
  end_outermost([this] {
    try {
      conn_->rollback();
    } catch (...) {
      if (owned_) owned_->discard();
      throw;
    }
  });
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

namespace {

// A transaction of `mode` on whatever the handle is; inside a transaction,
// a part of it.
Transaction begin_on(Executor& handle, TransactionMode mode) {
  if (auto* pool = dynamic_cast<Pool*>(&handle)) return pool->begin(mode);
  // `mode` has no effect here: begin_write inside a deferred transaction joins it as it is.
  if (auto* outer = dynamic_cast<Transaction*>(&handle)) return Transaction::join(*outer);
  if (auto* conn = dynamic_cast<Connection*>(&handle)) return Transaction(*conn, mode);
  throw Error(ErrorKind::Configuration, "this handle cannot begin a transaction");
}

}  // namespace

Transaction begin_write(Executor& handle) {
  return begin_on(handle, TransactionMode::Immediate);
}

Transaction begin_read(Executor& handle) {
  return begin_on(handle, TransactionMode::Deferred);
}

}  // namespace ferrovane::persistence::db
