// The price level commands of the catalogue: list, get and reorder, create,
// update and delete.
//
// Each command: its arguments (read by the engine), the command context
// ("INTERNAL" with the context's text), one use case of
// application/catalog/price_levels (which checks its own permission), the
// catalog error mapping on failure, and after a successful create, update or
// delete the outbox recording of the level and its new audit rows. Get and
// update parse their id before the context; delete resolves the context and
// reads the row's version first ("INVALID_ID", "Invalid identifier: <as
// sent>"). Reorder records nothing in the outbox, nor do the other levels
// whose default flag a default-setting write cleared. Every failure is
// logged once as an ERROR event of the target below with the field error =
// "[code]: message".
#pragma once

#include <memory>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/catalog/price_level_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog {

inline constexpr std::string_view kPriceLevelsTarget =
    "desktop_app_lib::commands::catalog::price_levels";

Answer catalog_list_price_levels(Engine&, const Call&, std::shared_ptr<const CommandState> state);
Answer catalog_get_price_level(Engine&, const Call&, std::shared_ptr<const CommandState> state,
                               std::string id);
Answer catalog_reorder_price_levels(Engine&, const Call&, std::shared_ptr<const CommandState> state,
                                    records::catalog::ReorderPriceLevelsRequest req);
Answer catalog_create_price_level(Engine&, const Call&, std::shared_ptr<const CommandState> state,
                                  records::catalog::CreatePriceLevelRequest req);
Answer catalog_update_price_level(Engine&, const Call&, std::shared_ptr<const CommandState> state,
                                  std::string id, records::catalog::UpdatePriceLevelRequest req);
Answer catalog_delete_price_level(Engine&, const Call&, std::shared_ptr<const CommandState> state,
                                  std::string id);

}  // namespace ferrovane::desktop::commands::catalog
