// The unit-of-measure change commands: the unit catalogue, a product's unit
// profile and its cascade groups. Like the reads they check no permission
// code and need no connectivity. After the use case has stored its change,
// each records the changed row (and the audit rows written for it) in the
// change outbox; recording never fails the call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/catalog/uom_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog::uom {

using StatePtr = std::shared_ptr<const CommandState>;

Answer catalog_create_uom_unit(Engine&, const Call&, StatePtr state, records::catalog::CreateUomUnitRequest req);
Answer catalog_update_uom_unit(Engine&, const Call&, StatePtr state, std::string id, std::string name,
                               std::string symbol);
Answer catalog_delete_uom_unit(Engine&, const Call&, StatePtr state, std::string id);

Answer catalog_create_product_uom_profile(Engine&, const Call&, StatePtr state, std::string product_id,
                                          std::string stock_unit_id, std::string default_purchase_unit_id,
                                          std::string default_sales_unit_id,
                                          std::optional<std::string> default_price_unit_id);

Answer catalog_create_cascade_group(Engine&, const Call&, StatePtr state, std::string product_id, std::string label,
                                    std::vector<std::string> unit_ids);
Answer catalog_update_cascade_group(Engine&, const Call&, StatePtr state, std::string id, std::string label,
                                    std::vector<std::string> unit_ids);
Answer catalog_delete_cascade_group(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::catalog::uom
