// The manual_adjustments table: an adjustment is posted with its ledger entry
// and its snapshot change in the caller's transaction, read with the names of
// its product, location and unit, and only its note changes afterwards.
//
// Every database or decoding failure is InventoryError Internal with the
// database's text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/inventory/stock.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/adjustment_records.hpp"

namespace ferrovane::persistence::inventory {

using domain::inventory::AdjustmentType;
using domain::shared::Decimal;
using domain::shared::Uuid;
using records::inventory::StockAdjustmentRecord;

struct NewManualAdjustment {
  Uuid id;
  Uuid ledger_entry_id;
  Uuid tenant_id;
  Uuid product_id;
  Uuid location_id;
  Uuid unit_id;
  Decimal stock_quantity;  // for set: the target on hand
  AdjustmentType adjustment_type = AdjustmentType::Add;
  std::string audit_note;  // also the ledger entry's notes
  Uuid performed_by;
};

// The signed change an adjustment makes to `on_hand`: +q, -q, or q - on hand.
Decimal adjustment_delta(AdjustmentType type, const Decimal& stock_quantity,
                         const Decimal& on_hand);

// "Stock is already <on hand without trailing zeros>; no adjustment needed".
std::string no_change_text(const Decimal& on_hand);

StockAdjustmentRecord adjustment_from_row(const db::Row& row);

class ManualAdjustmentRepository {
 public:
  ManualAdjustmentRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                             domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // Reads the on-hand quantity, refuses a zero change (Validation with
  // no_change_text), then writes the ledger entry (adjustment_in or
  // adjustment_out, reference "adjustment"), sets the snapshot to the new
  // balance and inserts the adjustment; returns it as read back.
  StockAdjustmentRecord create(db::Executor& tx, const NewManualAdjustment& input) const;

  // The note, updated_at and version + 1 of the live row; ManualAdjustmentNotFound
  // when there is none.
  StockAdjustmentRecord update_note(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                    const std::string& note) const;

  std::optional<StockAdjustmentRecord> find(const Uuid& tenant_id, const Uuid& id) const;
  // Newest first, optionally of one location.
  std::vector<StockAdjustmentRecord> list(const Uuid& tenant_id,
                                          const std::optional<Uuid>& location_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::inventory
