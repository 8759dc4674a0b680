/*
 * Takes each manual stock adjustment call through a permission check, then validation or a lookup,
 * then at most one transaction. create and update_note write the audit row in the transaction of
 * the change itself and commit last, so a throw on the way leaves before the commit. Lookups by id
 * share one helper, which turns a missing row into ManualAdjustmentNotFound. remove ends in a
 * throw on every path.
 */
#include "application/inventory/adjustments.hpp"

#include <utility>

#include "application/inventory/use_case_steps.hpp"
#include "records/record.hpp"

namespace ferrovane::application::inventory::adjustments {

namespace {

using domain::errors::InventoryError;

StockAdjustmentRecord require_adjustment(const InventoryServices& services, const Uuid& tenant_id,
                                         const Uuid& adjustment_id) {
  auto found = services.adjustments.find(tenant_id, adjustment_id);
  if (!found) throw InventoryError(InventoryError::Variant::ManualAdjustmentNotFound);
  return std::move(*found);
}

}  // namespace

StockAdjustmentRecord create(const InventoryServices& services, const Uuid& tenant_id,
                             const Uuid& user_id, const CreateAdjustmentInput& input) {
  require_permission(services, kAdjust);
  // Checked before the transaction begins and before ids are drawn: 0 and -2 are refused, 0.5
  // passes.
  if (!input.quantity.is_positive()) {
    throw InventoryError(InventoryError::Variant::Validation, std::string(kQuantityNotPositive));
  }
  auto tx = detail::begin(services);
  persistence::inventory::NewManualAdjustment adjustment;
  adjustment.id = services.ids.new_v7();
  // The ledger entry's id is drawn here too, so the repository gets both ids with the one record.
  adjustment.ledger_entry_id = services.ids.new_v7();
  adjustment.tenant_id = tenant_id;
  adjustment.product_id = input.product_id;
  adjustment.location_id = input.location_id;
  adjustment.unit_id = input.unit_id;
  // A quantity of 3 with stock_quantity 36 stores 36; 3 alone stores 3.
  adjustment.stock_quantity = input.stock_quantity.value_or(input.quantity);
  adjustment.adjustment_type = input.adjustment_type;
  adjustment.audit_note = input.audit_note;
  adjustment.performed_by = user_id;
  StockAdjustmentRecord created = services.adjustments.create(tx, adjustment);
  // Built from the record the repository returned, not from the input; nullopt stands for the
  // missing earlier state.
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kAdjust), "manual_adjustment",
                      created.id, std::nullopt, records::to_value(created));
  detail::commit(tx);
  return created;
}

StockAdjustmentRecord get(const InventoryServices& services, const Uuid& tenant_id,
                          const Uuid& adjustment_id) {
  require_permission(services, kRead);
  return require_adjustment(services, tenant_id, adjustment_id);
}

std::vector<StockAdjustmentRecord> list(const InventoryServices& services, const Uuid& tenant_id,
                                        const std::optional<Uuid>& location_id) {
  require_permission(services, kList);
  return services.adjustments.list(tenant_id, location_id);
}

StockAdjustmentRecord update_note(const InventoryServices& services, const Uuid& tenant_id,
                                  const Uuid& user_id, const Uuid& adjustment_id,
                                  const std::string& note) {
  require_permission(services, kAdjust);
  // Must be read ahead of the write, as it becomes the audit row's earlier state; an unknown id
  // throws here, with no transaction begun.
  const StockAdjustmentRecord before = require_adjustment(services, tenant_id, adjustment_id);
  auto tx = detail::begin(services);
  StockAdjustmentRecord after =
      services.adjustments.update_note(tx, tenant_id, adjustment_id, note);
  detail::write_audit(services, tx, tenant_id, user_id, "inventory:adjust:update_note",
                      "manual_adjustment", adjustment_id, records::to_value(before),
                      records::to_value(after));
  detail::commit(tx);
  return after;
}

void remove(const InventoryServices& services, const Uuid& tenant_id, const Uuid& adjustment_id) {
  require_permission(services, kAdjust);
  // Called only for its throw, so an unknown id gives ManualAdjustmentNotFound and not the refusal
  // below.
  require_adjustment(services, tenant_id, adjustment_id);
  throw InventoryError(InventoryError::Variant::Validation, std::string(kDeleteRefused));
}

}  // namespace ferrovane::application::inventory::adjustments
