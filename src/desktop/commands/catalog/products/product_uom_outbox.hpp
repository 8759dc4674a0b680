// Recording a product's unit-of-measure rows in the change outbox after the
// product's create or update transaction has committed.
#pragma once

#include <string_view>

#include "desktop/commands/context/context.hpp"

namespace ferrovane::desktop::commands::catalog::products {

// Queues, in this order: the product's profile row (always as "create" with
// base version 0, its row image or "{}" when there is none), then every edge
// and every cascade group of the product, soft-deleted ones included, as the
// child-table scan decides. `product_id` is the product id's 36-character
// lower-case text. Never fails: every problem is logged by the outbox
// routines and the sequence goes on.
void enqueue_product_uom_rows(const CommandState& state, std::string_view product_id) noexcept;

}  // namespace ferrovane::desktop::commands::catalog::products
