// What the returns commands (purchase returns, damage cases) prepare alike
// before their use case runs: the branch rule of a requested location, the
// branch rule of a stored document, and each line's unit.
#pragma once

#include <optional>
#include <string_view>

#include "desktop/commands/frame.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::commands::returns {

// A branch-bound user's request takes the branch when it names no location
// and is refused ("FORBIDDEN", "You can only create records for your own
// branch.") when it names another; other users keep what they sent.
void apply_branch(const FrameRun& run, std::optional<domain::shared::Uuid>& location_id);

// A stored document of another branch is refused the same way (a document
// without a location belongs to no branch and is refused too).
void check_stored_location(const FrameRun& run,
                           const std::optional<domain::shared::Uuid>& location_id);

// The product's unit a line without one takes from its unit profile.
enum class DefaultUnit : unsigned char { Stock, Purchase, Sales };

// A line's unit: the product's default when none is given ("VALIDATION", "No
// UOM profile for product <id>" without a profile), then one the product
// converts to its stock unit ("VALIDATION", "No UOM edge found for unit <u>
// on product <p>"). Returns the unit's factor (stock units in one unit);
// quantities are entered in stock units, so only prices use it.
domain::shared::Decimal resolve_unit(persistence::db::Executor& db,
                                     const domain::shared::Uuid& tenant_id,
                                     const domain::shared::Uuid& product_id,
                                     std::optional<domain::shared::Uuid>& unit_id,
                                     DefaultUnit fallback);

template <class Items>
void resolve_units(persistence::db::Executor& db, const domain::shared::Uuid& tenant_id,
                   Items& items, DefaultUnit fallback) {
  for (auto& item : items) {
    const auto factor = resolve_unit(db, tenant_id, item.product_id, item.unit_id, fallback);
    if constexpr (requires { item.to_stock_factor; }) item.to_stock_factor = factor;
  }
}

}  // namespace ferrovane::desktop::commands::returns
