#include "desktop/commands/catalog/products/product_uom_outbox.hpp"

#include <optional>
#include <string>

#include "desktop/sync/outbox_enqueue.hpp"

namespace ferrovane::desktop::commands::catalog::products {

namespace outbox = sync::outbox_enqueue;

void enqueue_product_uom_rows(const CommandState& state, std::string_view product_id) noexcept {
  // The profile goes first: the edges and groups refer to it. It is queued
  // as a create with base version 0 also after an update; the queue
  // coalesces it with any pending entry of the same row.
  std::optional<std::string> payload;
  try {
    std::optional<nlohmann::json> image;
    if (state.db) image = outbox::row_snapshot_json(*state.db, "product_uom_profile", product_id);
    payload = image ? image->dump() : std::string("{}");
  } catch (const std::exception&) {
    payload.reset();  // the JSON text could not be produced: no payload
  }
  outbox::enqueue_change(std::move(payload), state, "product_uom_profile", product_id, 0,
                         outbox::OutboxAction::Create);
  outbox::enqueue_children_full_scan(state, "product_uom_edge", "product_id", product_id);
  outbox::enqueue_children_full_scan(state, "product_uom_cascade_group", "product_id", product_id);
}

}  // namespace ferrovane::desktop::commands::catalog::products
