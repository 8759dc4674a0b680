// The unit-of-measure change commands: the unit catalogue, a product's unit
// profile, its edges and cascade groups, and the preset labels. Like the reads they check no
// permission code and need no connectivity. After the use case has stored its change, each records
// the changed row (and the audit rows written for it) in the change outbox; recording never fails
// the call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "domain/shared/decimal.hpp"
#include "records/catalog/uom_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog::uom {

Answer catalog_create_uom_unit(Engine&, const Call&, StatePtr state,
                               records::catalog::CreateUomUnitRequest req);
Answer catalog_update_uom_unit(Engine&, const Call&, StatePtr state, std::string id,
                               std::string name, std::string symbol);
Answer catalog_delete_uom_unit(Engine&, const Call&, StatePtr state, std::string id);

Answer catalog_create_product_uom_profile(Engine&, const Call&, StatePtr state,
                                          std::string product_id, std::string stock_unit_id,
                                          std::string default_purchase_unit_id,
                                          std::string default_sales_unit_id,
                                          std::optional<std::string> default_price_unit_id);

// The stored edge; a stock edge may also rewrite the profile, which is then
// recorded in the outbox after the edge.
Answer catalog_add_product_uom_edge(Engine&, const Call&, StatePtr state, std::string product_id,
                                    std::string unit_id, domain::shared::Decimal to_stock_factor,
                                    bool is_stock, bool is_sales, bool is_purchase, bool is_loose,
                                    bool is_reporting);
// null; resolves the context and reads the row's version before it parses the id.
Answer catalog_remove_product_uom_edge(Engine&, const Call&, StatePtr state, std::string id);

Answer catalog_create_cascade_group(Engine&, const Call&, StatePtr state, std::string product_id,
                                    std::string label, std::vector<std::string> unit_ids);
Answer catalog_update_cascade_group(Engine&, const Call&, StatePtr state, std::string id,
                                    std::string label, std::vector<std::string> unit_ids);
Answer catalog_delete_cascade_group(Engine&, const Call&, StatePtr state, std::string id);

// null; the texts reach the use case untrimmed.
Answer catalog_set_uom_preset_label(Engine&, const Call&, StatePtr state, std::string signature,
                                    std::string label);

}  // namespace ferrovane::desktop::commands::catalog::uom
