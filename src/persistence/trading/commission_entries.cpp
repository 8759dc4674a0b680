#include "persistence/trading/commission_entries.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::Timestamp;
using domain::shared::Uuid;

db::Value stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}

}  // namespace

std::vector<CommissionEntry> list_commission_entries(db::Executor& tx, const Uuid& tenant_id,
                                                     const Uuid& order_id) {
  return repo_call<TradingError>([&] {
    const auto b = tx.backend();
    std::vector<CommissionEntry> out;
    for (const auto& row :
         tx.fetch_all("SELECT * FROM commission_entries WHERE tenant_id = $1 AND sales_order_id "
                      "= $2 AND deleted_at IS NULL ORDER BY created_at, id",
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)})) {
      CommissionEntry e;
      e.id = db::uuid_column(row, "id");
      e.tenant_id = db::uuid_column(row, "tenant_id");
      e.assignment_id = db::uuid_column(row, "sales_order_bill_salesmen_id");
      e.employee_id = db::uuid_column(row, "employee_id");
      e.sales_order_id = db::uuid_column(row, "sales_order_id");
      e.amount = db::decimal_column(row, "amount");
      e.entry_type = row.text("entry_type");
      e.earned_at = Timestamp::from_sys_time(row.timestamp("earned_at").utc);
      e.payroll_item_id = db::optional_uuid_column(row, "payroll_item_id");
      e.delivery_id = db::optional_uuid_column(row, "delivery_id");
      out.push_back(std::move(e));
    }
    return out;
  });
}

std::vector<SalesmanAssignment> list_salesman_assignments(db::Executor& tx, const Uuid& tenant_id,
                                                          const Uuid& order_id) {
  return repo_call<TradingError>([&] {
    const auto b = tx.backend();
    std::vector<SalesmanAssignment> out;
    for (const auto& row :
         tx.fetch_all("SELECT id, employee_id, commission_type, commission_value FROM "
                      "sales_order_bill_salesmen WHERE tenant_id = $1 AND sales_order_id = $2 AND "
                      "deleted_at IS NULL ORDER BY created_at, id",
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)})) {
      out.push_back({db::uuid_column(row, "id"), db::uuid_column(row, "employee_id"),
                     row.text("commission_type"),
                     db::optional_decimal_column(row, "commission_value")});
    }
    return out;
  });
}

void insert_commission_entry(db::Executor& tx, const CommissionEntry& e, const Timestamp& now) {
  repo_call<TradingError>([&] {
    const auto b = tx.backend();
    tx.execute(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at, payroll_item_id, "
        "delivery_id, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
        "$9, $10, 0, $11, $11)",
        {db::uuid_value(b, e.id), db::uuid_value(b, e.tenant_id),
         db::uuid_value(b, e.assignment_id), db::uuid_value(b, e.employee_id),
         db::uuid_value(b, e.sales_order_id),
         db::Value::decimal(domain::trading::stored_amount(e.amount)),
         db::Value::text(e.entry_type), stamp(b, e.earned_at),
         db::optional_uuid_value(b, e.payroll_item_id), db::optional_uuid_value(b, e.delivery_id),
         stamp(b, now)});
  });
}

}  // namespace ferrovane::persistence::trading
