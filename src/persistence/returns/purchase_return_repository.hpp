// The purchase_returns, purchase_return_items and purchase_return_activity
// tables: a new return with its document number and lines, the versioned
// rewrite of a draft with its lines matched by id, the status change, the
// history rows, the reads of one return and of the list, and the supplier's
// order lines that can still be sent back.
//
// Writes take the caller's transaction; reads run on the handle given.
// Failures are ReturnsError: Repository with the database's text (a row that
// does not decode, an unknown status included), Conflict "Version mismatch"
// for a versioned write that changed nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/returns/return_lines.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/unit_entry.hpp"
#include "persistence/db/executor.hpp"
#include "records/returns/purchase_return_records.hpp"

namespace ferrovane::persistence::returns {

using domain::returns::ReturnStatus;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

struct PurchaseReturn {
  Uuid id;
  Uuid tenant_id;
  std::optional<std::string> pr_number;
  std::optional<Uuid> purchase_order_id;
  std::optional<Uuid> supplier_id;
  std::optional<Uuid> location_id;
  ReturnStatus status = ReturnStatus::Draft;
  std::string return_date;  // YYYY-MM-DD
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::optional<std::string> shipment_reference;
  std::optional<std::string> carrier;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

struct PurchaseReturnItem {
  Uuid id;
  Uuid tenant_id;
  Uuid purchase_return_id;
  Uuid product_id;
  std::optional<Uuid> purchase_order_item_id;
  Uuid unit_id;
  Decimal stock_quantity;
  std::optional<Decimal> unit_cost;
  // The quantity of the order line's unit and its price as the order line was
  // entered, when the line is returned at the order's cost in whole
  // four-place units of it: the line's money is worked from it.
  std::optional<domain::trading::UnitEntry> entered;
  std::optional<std::string> notes;
  // Read only.
  std::optional<std::string> source_order_number;
  std::string product_name;
  std::string product_sku;
};

struct PurchaseReturnActivity {
  Uuid id;
  Uuid tenant_id;
  Uuid purchase_return_id;
  std::string action;
  std::optional<Uuid> actor_id;
  std::string actor_name;
  Timestamp occurred_at;
  std::optional<std::string> reason;
};

struct PurchaseReturnDetail {
  PurchaseReturn header;
  std::optional<records::returns::PartyRef> supplier;
  std::optional<records::returns::LocationRef> location;
  std::optional<std::string> purchase_order_number;
  std::vector<PurchaseReturnItem> items;
  std::vector<PurchaseReturnActivity> activity;  // newest first
};

// A returnable order line with what the front end shows of it.
struct ReturnableOrderLine {
  domain::returns::ReturnableLine line;
  std::optional<std::string> order_number;
  std::string order_date;
  std::string product_name;
  std::string product_sku;
  std::optional<Uuid> unit_id;
  // The order line's price per `unit_id` as entered, when it keeps one and
  // takes no discount; for a purchase order line also its entered quantity
  // and stock quantity, which give its unit's size.
  std::optional<Decimal> entered_price;
  std::optional<domain::trading::UnitEntry> entered;
  Decimal stock_quantity;
};

class PurchaseReturnRepository {
 public:
  explicit PurchaseReturnRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The return with the next "purchase_return" number and its lines.
  void create(db::Executor& tx, const PurchaseReturn& header,
              const std::vector<PurchaseReturnItem>& items) const;
  // The header at version + 1 over the stored `header.version`, then the
  // lines made equal to `items` by id.
  void update(db::Executor& tx, const PurchaseReturn& header,
              const std::vector<PurchaseReturnItem>& items) const;
  // Status, version + 1 and updated_at over `expected_version`.
  void update_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id, ReturnStatus status,
                     std::int64_t expected_version, const Timestamp& now) const;
  void insert_activity(db::Executor& tx, const PurchaseReturnActivity& activity) const;

  std::optional<PurchaseReturnDetail> find_detail(db::Executor& on, const Uuid& tenant_id,
                                                  const Uuid& id) const;
  std::optional<PurchaseReturn> find_header(db::Executor& on, const Uuid& tenant_id,
                                            const Uuid& id) const;
  std::vector<PurchaseReturnDetail> list(db::Executor& on, const Uuid& tenant_id,
                                         const std::optional<Uuid>& location_id) const;
  // Every line of the supplier's live orders that are not cancelled, with
  // what it holds: received - damaged, less what the supplier's other live
  // returns (not cancelled, and not `exclude`) already send back. Newest
  // order first (order date, number), then line id. Lines with nothing left
  // are kept; the caller decides. With `only`, just those order lines (a
  // closing return's own: the reads then do not grow with the supplier's
  // other orders and returns).
  std::vector<ReturnableOrderLine> returnable_order_lines(db::Executor& on, const Uuid& tenant_id,
                                                          const Uuid& supplier_id,
                                                          const std::optional<Uuid>& exclude,
                                                          const std::vector<Uuid>& only = {}) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::returns
