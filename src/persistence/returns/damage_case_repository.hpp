// The damage_cases, damage_case_items and damage_case_activity tables: a new
// case with its document number and lines, the versioned rewrite of a draft
// with its lines matched by id, the status change, the history rows, the
// reads of one case and of the list, and what the order lines a case names
// still hold (received, damaged, returned).
//
// Writes take the caller's transaction; reads run on the handle given.
// Failures are ReturnsError: Repository with the database's text (a row that
// does not decode, an unknown kind or status included), Conflict "Version
// mismatch" for a versioned write that changed nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/returns/damage_case.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/returns/damage_case_records.hpp"

namespace ferrovane::persistence::returns {

using domain::returns::DamageCaseKind;
using domain::returns::DamageCaseStatus;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

struct DamageCase {
  Uuid id;
  Uuid tenant_id;
  std::optional<std::string> dc_number;
  DamageCaseKind kind = DamageCaseKind::InHouse;
  Uuid location_id;
  std::optional<Uuid> purchase_order_id;
  std::optional<Uuid> supplier_id;
  DamageCaseStatus status = DamageCaseStatus::Draft;
  std::string damage_date;  // YYYY-MM-DD
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

struct DamageCaseItem {
  Uuid id;
  Uuid tenant_id;
  Uuid damage_case_id;
  Uuid product_id;
  Uuid unit_id;
  std::optional<Uuid> po_item_id;
  Decimal stock_quantity;
  std::optional<Decimal> unit_cost;
  std::optional<std::string> notes;
  // Read only: the product's name and SKU ("" when the product is gone).
  std::string product_name;
  std::string product_sku;
};

struct DamageCaseActivity {
  Uuid id;
  Uuid tenant_id;
  Uuid damage_case_id;
  std::string action;
  std::optional<Uuid> actor_id;
  std::string actor_name;
  Timestamp occurred_at;
  std::optional<std::string> reason;
};

// One case as read: the row, its live lines in stored order, its history
// newest first, and the names of what it refers to.
struct DamageCaseDetail {
  DamageCase header;
  std::vector<DamageCaseItem> items;
  std::vector<DamageCaseActivity> activity;
  std::optional<records::returns::DamageSupplierRef> supplier;
  std::optional<records::returns::DamageLocationRef> location;
  std::optional<std::string> po_number;
};

class DamageCaseRepository {
 public:
  explicit DamageCaseRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // ---- writes (the caller's transaction) ----------------------------------
  // The case with the next "damage_case" number and its lines (version 0);
  // returns the number drawn.
  std::string create(db::Executor& tx, const DamageCase& header,
                     const std::vector<DamageCaseItem>& items) const;
  // The header at version + 1 over the stored `header.version`, then the
  // lines made equal to `items` by id (a stored line given again is updated
  // and live, version + 1; one not given is soft-deleted, version + 1; a new
  // id is inserted at version 0).
  void update(db::Executor& tx, const DamageCase& header,
              const std::vector<DamageCaseItem>& items) const;
  // Status, version + 1 and updated_at over `expected_version`.
  void update_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                     DamageCaseStatus status, std::int64_t expected_version,
                     const Timestamp& now) const;
  void insert_activity(db::Executor& tx, const DamageCaseActivity& activity) const;

  // ---- reads ----------------------------------------------------------------
  // The live case of the tenant, or none.
  std::optional<DamageCaseDetail> find_detail(db::Executor& on, const Uuid& tenant_id,
                                              const Uuid& id) const;
  // The live case's row alone, or none.
  std::optional<DamageCase> find_header(db::Executor& on, const Uuid& tenant_id,
                                        const Uuid& id) const;
  // Every live case (of one location when given), newest created first; the
  // lines and history of all of them in one statement each.
  std::vector<DamageCaseDetail> list(db::Executor& on, const Uuid& tenant_id,
                                     const std::optional<Uuid>& location_id) const;
  // The live lines of a purchase order with what each still holds: received,
  // damaged, and sent back on purchase returns that are not cancelled.
  std::unordered_map<Uuid, domain::returns::OrderLineStock> order_line_stock(
      db::Executor& on, const Uuid& tenant_id, const Uuid& purchase_order_id) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::returns
