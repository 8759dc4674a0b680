// The unit-of-measure read commands: the tenant's unit catalogue, the unit
// set-up of one or many products and the unit presets. They check no
// permission code and need no connectivity: a signed-in session on this
// device is all they require.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog::uom {

// Most product ids one catalog_get_product_uoms call may name.
inline constexpr std::size_t kMaxProductsPerRequest = 2000;

// JSON array of UomUnitRecord, by name.
Answer catalog_list_uom_units(Engine&, const Call&, StatePtr state);
// The product's ProductUomDetail, or null when it has no unit profile.
Answer catalog_get_product_uom(Engine&, const Call&, StatePtr state, std::string product_id);
// ProductUomDetail of each distinct product with a profile, in no defined order.
Answer catalog_get_product_uoms(Engine&, const Call&, StatePtr state,
                                std::vector<std::string> product_ids);
// JSON array of UomPreset, by signature.
Answer catalog_list_uom_presets(Engine&, const Call&, StatePtr state);

}  // namespace ferrovane::desktop::commands::catalog::uom
