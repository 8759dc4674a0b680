#include "desktop/commands/catalog/products/product_uom_outbox.hpp"

namespace ferrovane::desktop::commands::catalog::products {

using sync::change_capture::OutboxAction;
using sync::change_capture::SyncTable;

void record_product_uom_rows(sync::change_capture::ChangeCapture& changes,
                             std::string_view product_id) {
  // The profile goes first: the edges and groups refer to it. It is recorded
  // as a create with base version 0 also after an update; the queue
  // coalesces it with any pending entry of the same row.
  changes.entity(SyncTable::ProductUomProfile, product_id, 0, OutboxAction::Create);
  changes.children(SyncTable::ProductUomEdge, "product_id", product_id);
  changes.children(SyncTable::ProductUomCascadeGroup, "product_id", product_id);
}

}  // namespace ferrovane::desktop::commands::catalog::products
