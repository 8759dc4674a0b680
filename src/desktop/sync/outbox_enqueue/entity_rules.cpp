/*
 * Holds the table of per-table outbox rules and the lookup over it. Most entries give only a name
 * and so take the key column "id" and no header event from the defaults in EntityRule; an entry
 * spells out further fields only where it differs. The array size is part of the type, here and in
 * the header, so adding a table means raising both counts.
 */
#include "desktop/sync/outbox_enqueue/entity_rules.hpp"

#include <algorithm>

namespace ferrovane::desktop::sync::outbox_enqueue {

// clang-format off
const std::array<EntityRule, 44> kEntityRules = {{
    // catalogue and units of measure
    {"products"},
    {"product_prices"},
    {"product_recipe_items"},
    {"unit_catalog"},
    {"product_uom_profile", "product_id"},
    {"product_uom_edge"},
    {"product_uom_cascade_group"},
    {"product_uom_preset_labels"},
    // parties
    {"customers"},
    {"suppliers"},
    // stock
    {"stock_transfers"},
    {"stock_transfer_items"},
    {"stock_takes"},
    {"stock_take_items"},
    {"inventory_ledger"},
    // production and display
    {"production_orders"},
    {"production_order_items"},
    {"display_positions"},
    // selling and buying
    {"quotations"},
    {"quotation_items"},
    {"quotation_charges"},
    {"purchase_orders"},
    {"purchase_order_items"},
    {"deliveries"},
    {"drivers"},
    // returns and damage: the headers log their snapshot
    {"sales_returns", "id", true},
    {"purchase_returns", "id", true},
    {"damage_cases", "id", true},
    // money
    {"expenses"},
    {"expense_categories"},
    {"transactions"},
    {"transaction_allocations"},
    // staff
    {"payroll_runs"},
    {"evaluation_categories"},
    {"evaluation_grade_bands"},
    // investors and equity
    {"investors"},
    {"share_classes"},
    {"equity_holders"},
    {"equity_transactions"},
    {"investments"},
    {"investment_earning_plans"},
    {"investment_plan_products"},
    {"investment_ledger_entries"},
    // audit trail
    {"audit_logs"},
}};
// clang-format on

EntityRule entity_rule(std::string_view table) noexcept {
  // A linear search by exact, case-sensitive name; the first match wins, so a table should be
  // listed once.
  const auto it = std::find_if(kEntityRules.begin(), kEntityRules.end(),
                               [&](const EntityRule& rule) { return rule.table == table; });
  // The default rule keeps a view of the caller's text, not a copy, so it must not outlive that
  // text.
  return it != kEntityRules.end() ? *it : EntityRule{table};
}

}  // namespace ferrovane::desktop::sync::outbox_enqueue
