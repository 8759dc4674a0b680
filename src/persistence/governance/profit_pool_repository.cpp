#include "persistence/governance/profit_pool_repository.hpp"

#include <string>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::GovernanceError;
using domain::governance::ProfitPool;
using domain::shared::Uuid;

ProfitPool pool_from_row(const db::Row& row) {
  ProfitPool p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.name = row.text("name");
  p.scope = domain::governance::plan::scope_from_text(row.text("scope"));
  p.location_id = db::optional_uuid_column(row, "location_id");
  p.retained_percent = decimal_at(row, "retained_percent");
  p.period = row.text("period") == "quarterly" ? domain::governance::PlanPeriod::Quarterly
                                               : domain::governance::PlanPeriod::Monthly;
  p.start_date = db::date_column(row, "start_date");
  if (!row.is_null("end_date")) p.end_date = db::date_column(row, "end_date");
  p.status = domain::governance::pool::status_from_text(row.text("status"));
  p.notes = row.optional_text("notes");
  p.version = row.i64("version");
  p.deleted_at = optional_stamp_at(row, "deleted_at");
  p.created_at = stamp_at(row, "created_at");
  p.updated_at = stamp_at(row, "updated_at");
  return p;
}

}  // namespace

void ProfitPoolRepository::lock_tenant(db::Executor& tx, const Uuid& tenant_id) const {
  if (tx.backend() != db::BackendKind::Postgres) return;
  static const std::string sql = "SELECT id FROM tenants WHERE id = $1 FOR UPDATE";
  const bool found = repo_call<GovernanceError>([&] {
    return tx.fetch_optional(sql, {db::uuid_value(tx.backend(), tenant_id)}).has_value();
  });
  if (!found)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("tenant is unavailable"));
}

std::vector<ProfitPool> ProfitPoolRepository::list(db::Executor& tx, const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM investment_profit_pools WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "created_at, id";
  std::vector<ProfitPool> pools;
  repo_call<GovernanceError>([&] {
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      pools.push_back(pool_from_row(row));
  });
  load_children(tx, tenant_id, pools);
  return pools;
}

void ProfitPoolRepository::load_children(db::Executor& tx, const Uuid& tenant_id,
                                         std::vector<ProfitPool>& pools) const {
  if (pools.empty()) return;
  static const std::string members_sql =
      "SELECT id, pool_id, investment_id, share_percent FROM investment_profit_pool_members WHERE "
      "tenant_id = $1 AND deleted_at IS NULL ORDER BY id";
  static const std::string products_sql =
      "SELECT pool_id, product_id FROM investment_profit_pool_products WHERE tenant_id = $1 AND "
      "deleted_at IS NULL ORDER BY id";
  repo_call<GovernanceError>([&] {
    const db::Values params{db::uuid_value(tx.backend(), tenant_id)};
    std::unordered_map<Uuid, std::size_t> index;
    for (std::size_t i = 0; i < pools.size(); ++i) index.emplace(pools[i].id, i);
    for (const auto& row : tx.fetch_all(members_sql, params)) {
      const auto at = index.find(db::uuid_column(row, "pool_id"));
      if (at == index.end()) continue;
      pools[at->second].members.push_back(domain::governance::PoolMember{
          db::uuid_column(row, "id"), db::uuid_column(row, "investment_id"),
          decimal_at(row, "share_percent")});
    }
    for (const auto& row : tx.fetch_all(products_sql, params)) {
      const auto at = index.find(db::uuid_column(row, "pool_id"));
      if (at != index.end())
        pools[at->second].product_ids.push_back(db::uuid_column(row, "product_id"));
    }
  });
}

}  // namespace ferrovane::persistence::governance
