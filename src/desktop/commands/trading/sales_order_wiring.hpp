// The repositories and services of the sales-order use cases for one call,
// over the shared handle or, for a write, over the command's write
// transaction. Shared by the sales-order commands and by the commands that
// create a sales order inside their own write (a quotation's conversion).
#pragma once

#include <string_view>

#include "application/trading/sales_orders.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/permission_check.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "persistence/db/transaction_provider.hpp"

namespace ferrovane::desktop::commands::trading {

class SalesOrderWiring {
 public:
  explicit SalesOrderWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        orders_(db_, clock_),
        audit_(db_, clock_, ids_),
        money_(clock_),
        expenses_(clock_),
        categories_(clock_),
        transactions_(call_transactions(run, write)) {}

  application::trading::sales_orders::SalesOrderServices services(const FrameRun& run) {
    return application::trading::sales_orders::SalesOrderServices{
        db_,    orders_,   audit_,      transactions_,
        money_, expenses_, categories_, permission_check(run, db_),
        clock_, ids_};
  }

  persistence::db::Executor& db() { return db_; }
  const domain::shared::Clock& clock() const { return clock_; }
  domain::shared::IdGenerator& ids() { return ids_; }
  const persistence::trading::SalesOrderRepository& orders() const { return orders_; }
  const persistence::foundation::AuditLogRepository& audit() const { return audit_; }
  const persistence::db::TransactionProvider& transactions() const { return transactions_; }

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::trading::SalesOrderRepository orders_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::finance::TransactionRepository money_;
  persistence::finance::ExpenseRepository expenses_;
  persistence::finance::ExpenseCategoryRepository categories_;
  persistence::db::TransactionProvider transactions_;
};

}  // namespace ferrovane::desktop::commands::trading
