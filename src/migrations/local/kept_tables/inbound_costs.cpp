// The kept inbound sums of each product.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept inbound sums of each product (persistence/inventory/inbound_cost):
// a row is dropped by these triggers whenever an entry of an inbound kind of
// its product is written, and added up again on the next read. Built afresh
// (empty) whenever any trigger is missing, so a row never outlives a change
// its triggers did not see.
constexpr std::string_view kInboundTable = "local_inbound_costs";

constexpr std::array<std::string_view, 3> kInboundTriggers{
    "local_inbound_costs_insert", "local_inbound_costs_update", "local_inbound_costs_delete"};

constexpr std::string_view kBuildInboundCosts =
    R"sql(DROP TRIGGER IF EXISTS local_inbound_costs_insert;
DROP TRIGGER IF EXISTS local_inbound_costs_update;
DROP TRIGGER IF EXISTS local_inbound_costs_delete;
DROP TABLE IF EXISTS local_inbound_costs;
CREATE TABLE local_inbound_costs (
  tenant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  quantity TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (tenant_id, product_id)
) WITHOUT ROWID;
CREATE TRIGGER local_inbound_costs_insert AFTER INSERT ON inventory_ledger
WHEN new.movement_type IN ('receipt', 'production_in', 'correction') BEGIN
  DELETE FROM local_inbound_costs WHERE tenant_id = new.tenant_id AND product_id = new.product_id;
END;
CREATE TRIGGER local_inbound_costs_update AFTER UPDATE ON inventory_ledger
WHEN old.movement_type IN ('receipt', 'production_in', 'correction')
  OR new.movement_type IN ('receipt', 'production_in', 'correction') BEGIN
  DELETE FROM local_inbound_costs WHERE tenant_id = old.tenant_id AND product_id = old.product_id;
  DELETE FROM local_inbound_costs WHERE tenant_id = new.tenant_id AND product_id = new.product_id;
END;
CREATE TRIGGER local_inbound_costs_delete AFTER DELETE ON inventory_ledger
WHEN old.movement_type IN ('receipt', 'production_in', 'correction') BEGIN
  DELETE FROM local_inbound_costs WHERE tenant_id = old.tenant_id AND product_id = old.product_id;
END;
)sql";

bool inbound_costs_complete(persistence::db::Executor& db) {
  if (!exists(db, "table", kInboundTable)) return false;
  for (auto trigger : kInboundTriggers)
    if (!exists(db, "trigger", trigger)) return false;
  return true;
}

void start_inbound_costs(persistence::db::Executor& db, KeptBuilds) {
  keep(db, kLedgerSources, inbound_costs_complete, [] { return kBuildInboundCosts; });
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
