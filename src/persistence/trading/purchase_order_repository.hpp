// The purchase_orders and purchase_order_items tables: a new order with its
// lines and its document number, the versioned rewrite of an order with its
// lines brought in step (kept, changed, added, soft-deleted by id), the
// status change, the reads of one order, of the order list and of a
// supplier's lines, and the stock quantities sent back on completed purchase
// returns.
//
// Every order read selects its paid amount as the live allocations of posted
// transactions to it, added exactly here, never the stored paid_amount
// column. Writes run on the caller's transaction; reads on the handle given.
// Amounts, quantities, prices and rates are written with four fraction
// digits. Failures are TradingError: Repository with the database's text,
// PurchaseOrderNotFound for an order that is not live in the tenant, Conflict
// "Purchase order <id> was modified by another user; please reload and
// retry" for a lost version race.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/purchase_order.hpp"
#include "persistence/db/executor.hpp"
#include "records/trading/purchase_order_records.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::persistence::trading {

// An order with its live lines (by created_at, id) and its creator's name.
struct LoadedPurchaseOrder {
  domain::trading::PurchaseOrder order;
  std::vector<domain::trading::PurchaseOrderItem> lines;
  std::optional<std::string> creator_name;
};

class PurchaseOrderRepository {
 public:
  PurchaseOrderRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  // ---- writes (the caller's transaction) --------------------------------
  // The order with the next "purchase_order" number (the model's number is
  // ignored) and its lines, in the given order.
  void insert(db::Executor& tx, const domain::trading::PurchaseOrder& order,
              const std::vector<domain::trading::PurchaseOrderItem>& lines) const;
  // The header at `order.version` over the stored `order.version - 1`, then
  // the live lines made equal to `lines` (missing ones soft-deleted with
  // order.updated_at, each given one updated by id, reviving a deleted row,
  // or inserted at version 0).
  void update(db::Executor& tx, const domain::trading::PurchaseOrder& order,
              const std::vector<domain::trading::PurchaseOrderItem>& lines) const;
  // The four amounts its lines make only, as `order` holds them; its
  // version and stamp stay (a save kept over another device's newer copy,
  // its amounts made again from the lines this device holds of it).
  void store_amounts(db::Executor& tx, const domain::trading::PurchaseOrder& order) const;
  // A receipt: the header as update writes it, then each of `received` (the
  // lines whose received quantity grew) given its received quantity and
  // updated_at, version + 1, and no other column: the other lines and the
  // lines' other columns (and the indexes over them) are left as stored.
  void record_receipt(db::Executor& tx, const domain::trading::PurchaseOrder& order,
                      const std::vector<const domain::trading::PurchaseOrderItem*>& received) const;
  // Status, version + 1 and updated_at over `expected_version`.
  void update_status(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                     const domain::shared::Uuid& order_id,
                     domain::trading::PurchaseOrderStatus status, std::int64_t expected_version,
                     const domain::shared::Timestamp& now) const;
  // One line's damaged quantity (version + 1, updated_at `now`).
  void set_damaged_quantity(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& line_id,
                            const domain::shared::Decimal& quantity,
                            const domain::shared::Timestamp& now) const;
  // Tops up the order's allocations after its total grew; the amount added.
  domain::shared::Decimal refit_allocations(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& order_id) const;
  // Validation "payment allocation would exceed order total or order was not found".
  void ensure_allocations_within_total(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                       const domain::shared::Uuid& order_id) const;

  // ---- reads ------------------------------------------------------------
  // The live order of the tenant (PurchaseOrderNotFound otherwise), on `on`.
  LoadedPurchaseOrder find(db::Executor& on, const domain::shared::Uuid& tenant_id,
                           const domain::shared::Uuid& order_id) const;
  // With a window in the filter (records/shared/list_window.hpp), the orders
  // that also match its search (number, supplier's name, supplier's
  // reference), that window of them, each with its live lines (read by the
  // window's ids). Without one:
  // every live order that matches, most recently changed first, with its
  // live lines, handed to `sink` one at a time: the headers are read first
  // (and shown to `headers`), then the lines in the headers' order as they
  // are stepped, so only one order's lines are held at once. The lines come
  // from one statement under the headers' own filter (no value bound per
  // order); both reads see one state. `headers` and the sink are also handed
  // that read, for what they read beside (the quantities returned of the
  // orders, the units of the products the lines name): a second connection
  // would fill a page cache of its own.
  void each_listed(
      const domain::shared::Uuid& tenant_id, const records::trading::PurchaseOrderFilter& filter,
      const std::function<void(const std::deque<LoadedPurchaseOrder>&, db::Executor& read)>&
          headers,
      const std::function<void(const LoadedPurchaseOrder&, db::Executor& read)>& sink) const;
  // The status, total and amount paid (the live allocations of posted
  // transactions) of every live order that matches and is not cancelled,
  // handed to `sink` as they are read (the search and window not read).
  void each_figure(const domain::shared::Uuid& tenant_id,
                   const records::trading::PurchaseOrderFilter& filter,
                   const std::function<void(domain::trading::PurchaseOrderStatus,
                                            const domain::shared::Decimal& total,
                                            const domain::shared::Decimal& paid)>& sink) const;
  // One page of the supplier's lines on orders that are not cancelled.
  std::vector<records::trading::PartyLineItemRecord> list_party_items(
      const domain::shared::Uuid& tenant_id,
      const records::trading::PartyLineItemFilter& filter) const;
  // Line id -> stock quantity sent back by completed purchase returns of the
  // orders (read 500 orders at a time).
  std::unordered_map<domain::shared::Uuid, domain::shared::Decimal> returned_quantities(
      db::Executor& on, const domain::shared::Uuid& tenant_id,
      const std::vector<domain::shared::Uuid>& order_ids) const;
  // What the live purchase returns not cancelled send back of one order
  // line, whichever state they are in (a draft or approved one too), as the
  // returns' declared limit counts them
  // (domain::shared::limits::kPurchaseReturnsWithinReceived).
  domain::shared::Decimal taken_back_of_line(db::Executor& on,
                                             const domain::shared::Uuid& tenant_id,
                                             const domain::shared::Uuid& line_id) const;
  // Whether the tenant has a live product with this id.
  bool product_exists(db::Executor& on, const domain::shared::Uuid& tenant_id,
                      const domain::shared::Uuid& product_id) const;

 private:
  void each_in_window(
      const domain::shared::Uuid& tenant_id, const records::trading::PurchaseOrderFilter& filter,
      const std::function<void(const std::deque<LoadedPurchaseOrder>&, db::Executor& read)>&
          headers,
      const std::function<void(const LoadedPurchaseOrder&, db::Executor& read)>& sink) const;

  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::trading
