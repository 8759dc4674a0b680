/*
 * Keeps display positions, and the status and event history of products shown at them. Labels and
 * slots are normalised by two pure functions before anything is compared or stored. Each write
 * reads the current row first, applies its rules, then stores the change and its audit row in one
 * transaction; the row read early serves both as the audit's earlier state and as the source of
 * the version passed on. set_display is the central path and writes a status row and an event
 * together. The list calls only check a permission and pass their filters on.
 */
#include "application/inventory/display.hpp"

#include "application/inventory/use_case_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/white_space.hpp"
#include "records/record.hpp"

namespace ferrovane::application::inventory::display {

namespace {

using domain::errors::InventoryError;
using records::inventory::DisplayEventType;
using records::inventory::DisplayZone;

// Being noreturn, it ends the path for the compiler as well: set_display dereferences the position
// id after a refuse with no else branch.
[[noreturn]] void refuse(std::string_view message) {
  throw InventoryError(InventoryError::Variant::Validation, std::string(message));
}

DisplayPositionRecord require_position(const DisplayRepository& display, const Uuid& tenant_id,
                                       const Uuid& id) {
  auto found = display.find_position(tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::DisplayPositionNotFound);
  return std::move(*found);
}

}  // namespace

// Column " B " and row "3" give the code "B3". The emptiness test comes after trimming, so a label
// of blanks alone is refused too; letter case is kept.
PositionCode position_code(std::string_view column, std::string_view row) {
  PositionCode out{std::string(domain::shared::trim_white_space(column)),
                   std::string(domain::shared::trim_white_space(row)),
                   {}};
  if (out.column.empty() || out.row.empty()) refuse(kLabelsRequired);
  out.code = out.column + out.row;
  return out;
}

// " a7 " becomes "A7", a blank string becomes none, and "a-7" is refused. Since blank and absent
// both end as nullopt, callers can compare slots directly.
std::optional<std::string> normalize_slot(const std::optional<std::string>& slot) {
  if (!slot) return std::nullopt;
  std::string s(domain::shared::trim_white_space(*slot));
  if (s.empty()) return std::nullopt;
  // Measured after trimming, so blanks around the slot do not count towards the 10.
  if (s.size() > 10) refuse(kBadSlot);
  for (char& c : s) {
    // Raised to upper case before the test, so lower-case letters pass it. The explicit ranges do
    // not depend on the locale and refuse every byte outside ASCII letters and digits.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) refuse(kBadSlot);
  }
  return s;
}

std::vector<DisplayPositionRecord> list_positions(const InventoryServices& services,
                                                  const DisplayRepository& display,
                                                  const Uuid& tenant_id,
                                                  const std::optional<Uuid>& location_id) {
  require_permission(services, kListPositions);
  return display.list_positions(tenant_id, location_id);
}

DisplayPositionRecord create_position(const InventoryServices& services,
                                      const DisplayRepository& display, const Uuid& tenant_id,
                                      const Uuid& user_id,
                                      const records::inventory::CreateDisplayPositionRequest& req) {
  require_permission(services, kCreatePosition);
  DisplayPositionRecord p;
  p.id = services.ids.new_v7();
  // Throws on an empty label while no transaction is open.
  const PositionCode code = position_code(req.column_label, req.row_label);
  p.tenant_id = tenant_id;
  p.location_id = req.location_id;
  p.column_label = code.column;
  p.row_label = code.row;
  p.code = code.code;
  p.notes = req.notes;
  p.zone = req.zone.value_or(DisplayZone::Showroom);
  auto tx = detail::begin(services);
  DisplayPositionRecord stored = display.create_position(tx, p);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kCreatePosition),
                      "display_position", stored.id, std::nullopt, records::to_value(stored));
  detail::commit(tx);
  return stored;
}

DisplayPositionRecord update_position(const InventoryServices& services,
                                      const DisplayRepository& display, const Uuid& tenant_id,
                                      const Uuid& user_id, const Uuid& id,
                                      const records::inventory::UpdateDisplayPositionRequest& req) {
  require_permission(services, kUpdatePosition);
  const DisplayPositionRecord before = require_position(display, tenant_id, id);
  DisplayPositionRecord p = before;
  // The code is rebuilt from the merged labels on every update, so it stays in step with them: a
  // position A, 3 patched with column "B" alone becomes "B3". A label sent blank still counts as
  // present, so it is refused and does not fall back to the stored one.
  const PositionCode code = position_code(req.column_label.value_or(before.column_label),
                                          req.row_label.value_or(before.row_label));
  p.column_label = code.column;
  p.row_label = code.row;
  p.code = code.code;
  if (req.notes) p.notes = req.notes;
  if (req.zone) p.zone = *req.zone;
  auto tx = detail::begin(services);
  // The version is the one read with `before`, ahead of the transaction, not a fresh one.
  DisplayPositionRecord stored = display.update_position(tx, p, before.version);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kUpdatePosition),
                      "display_position", id, records::to_value(before), records::to_value(stored));
  detail::commit(tx);
  return stored;
}

void delete_position(const InventoryServices& services, const DisplayRepository& display,
                     const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  require_permission(services, kDeletePosition);
  // Kept because the audit row below needs the full state of a row that is gone by then.
  const DisplayPositionRecord before = require_position(display, tenant_id, id);
  if (display.position_in_use(tenant_id, before)) {
    throw InventoryError(InventoryError::Variant::DisplayPositionInUse);
  }
  auto tx = detail::begin(services);
  display.delete_position(tx, tenant_id, id);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kDeletePosition),
                      "display_position", id, records::to_value(before), std::nullopt);
  detail::commit(tx);
}

// A status belongs to one product at one location and position. Its row is reused when the product
// is shown, moved to another slot or taken off there, while each such change adds a new event. All
// checks run before the transaction begins.
std::pair<ProductDisplayRecord, ProductDisplayEventRecord> set_display(
    const InventoryServices& services, const DisplayRepository& display, const Uuid& tenant_id,
    const Uuid& user_id, const records::inventory::SetProductDisplayRequest& req) {
  require_permission(services, kSetDisplay);
  if (req.displayed && !req.display_position_id) {
    refuse("Displayed products require a display position");
  }
  const auto slot = normalize_slot(req.slot_number);
  // Reached without a position only when taking a product off; that needs one as well, because the
  // status is looked up by position.
  if (!req.display_position_id) refuse(kPositionRequired);
  const DisplayPositionRecord position =
      require_position(display, tenant_id, *req.display_position_id);
  if (position.location_id != req.location_id) {
    throw InventoryError(InventoryError::Variant::DisplayPositionOtherLocation);
  }
  const auto current = display.find_status(tenant_id, req.product_id, req.location_id, position.id);
  // From here on a removal has a `current` that is on display; the unchecked current-> uses
  // further down rely on this.
  if (!req.displayed && (!current || !current->is_displayed)) {
    throw InventoryError(InventoryError::Variant::ProductNotOnDisplay);
  }
  if (req.displayed) {
    // Both slots are in normalised form, so sending "a7" again matches a stored "A7". Another slot
    // falls through and is written as a new Displayed event.
    if (current && current->is_displayed && current->slot_number == slot) {
      // Already so: the row and its newest event, nothing written.
      for (auto& event : display.list_events(tenant_id, req.product_id, req.location_id)) {
        // Takes the first match, so it yields the newest event only as long as list_events returns
        // newest first.
        if (event.display_status_id == current->id) return {*current, std::move(event)};
      }
      throw detail::internal("displayed status has no display event");
    }
    // The current status id goes along so the product's own row can be told apart from a rival for
    // the slot. Without a slot there is nothing to contend for.
    if (slot && display.slot_taken(tenant_id, position.id, *slot,
                                   current ? std::optional(current->id) : std::nullopt)) {
      throw InventoryError(InventoryError::Variant::DisplaySlotOccupied);
    }
  }
  // Read once, so the status row and its event carry the same time.
  const auto now = services.clock.now();
  ProductDisplayRecord change;
  change.id = current ? current->id : services.ids.new_v7();
  change.tenant_id = tenant_id;
  change.product_id = req.product_id;
  change.location_id = req.location_id;
  change.display_position_id = position.id;
  change.is_displayed = req.displayed;
  // Shown in slot A7 at 09:00 and taken off at 17:00, the row ends with no slot, displayed_since
  // 09:00 and removed_at 17:00. Showing it again, or changing its slot, restarts displayed_since
  // and clears removed_at.
  change.slot_number = req.displayed ? slot : std::nullopt;
  change.displayed_since = req.displayed ? std::optional(now) : current->displayed_since;
  change.removed_at = req.displayed ? std::nullopt : std::optional(now);
  ProductDisplayEventRecord event;
  event.id = services.ids.new_v7();
  event.tenant_id = tenant_id;
  event.display_status_id = change.id;
  event.product_id = req.product_id;
  event.location_id = req.location_id;
  event.display_position_id = position.id;
  // On removal the event takes the slot the product stood in, not the one in the request; the
  // status row has just lost it, so the event is where it stays on record.
  event.slot_number = req.displayed ? slot : current->slot_number;
  event.event_type = req.displayed ? DisplayEventType::Displayed : DisplayEventType::Removed;
  event.event_at = now;
  event.performed_by = user_id;

  auto tx = detail::begin(services);
  // No version is passed for a first display, as there is no earlier row.
  ProductDisplayRecord stored =
      display.save_status(tx, change, current ? std::optional(current->version) : std::nullopt);
  ProductDisplayEventRecord recorded = display.record_event(tx, event);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kSetDisplay), "product_display",
                      stored.id,
                      current ? std::optional(records::to_value(*current)) : std::nullopt,
                      records::to_value(stored));
  detail::commit(tx);
  return {std::move(stored), std::move(recorded)};
}

std::vector<ProductDisplayRecord> list_status(const InventoryServices& services,
                                              const DisplayRepository& display,
                                              const Uuid& tenant_id,
                                              const std::optional<Uuid>& location_id,
                                              const std::optional<bool>& displayed) {
  require_permission(services, kListStatus);
  return display.list_status(tenant_id, location_id, displayed);
}

std::vector<ProductDisplayEventRecord> list_events(const InventoryServices& services,
                                                   const DisplayRepository& display,
                                                   const Uuid& tenant_id,
                                                   const std::optional<Uuid>& product_id,
                                                   const std::optional<Uuid>& location_id) {
  require_permission(services, kListEvents);
  return display.list_events(tenant_id, product_id, location_id);
}

}  // namespace ferrovane::application::inventory::display
