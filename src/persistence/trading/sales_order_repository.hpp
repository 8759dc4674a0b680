// The sales_orders, sales_order_items and sales_order_charges tables: a new
// order with its lines and its document number, the versioned rewrite of an
// order with its lines brought in step (kept, changed, added, soft-deleted
// by id), the charges made equal to a list, the soft delete, and the reads
// of one order, of many orders in batches, of charges, weights and returned
// quantities that the sales-order use cases and other areas share.
//
// Every read of an order selects its paid amount as the live allocations of
// posted transactions to it (`allocated_amounts_column`), never the stored
// paid_amount column. Writes run on the caller's transaction; reads
// on the handle given (the shared one, or a transaction). Amounts, quantities
// and rates are written with four fraction digits. Failures are TradingError:
// Repository with the database's text, SalesOrderNotFound for an order that
// is not live in the tenant, Conflict "Sales order <id> was modified by
// another user; please reload and retry" for a lost version race.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/sales_order.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::persistence::trading {

using domain::shared::Decimal;
using domain::shared::Uuid;
using domain::trading::SalesOrder;
using domain::trading::SalesOrderCharge;
using domain::trading::SalesOrderItem;

// The condition that the order aliased `s` still has a balance due: its
// total less the live allocations of live posted transactions applied to it
// above 0.00005, worked out exactly on both back ends (on SQLite with the
// exact functions of db/exact_functions.hpp, never a floating SUM). The
// amount an order read shows is added exactly from the joined amounts of
// `allocated_amounts_column` (selected as allocated_amounts).
std::string sales_order_balance_due_condition(db::BackendKind backend);
std::string allocated_amounts_column(db::BackendKind backend);

// An order with its live lines (by created_at, id) and its creator's name.
struct LoadedSalesOrder {
  SalesOrder order;
  std::vector<SalesOrderItem> lines;
  std::optional<std::string> creator_name;
};

// One delivery line that ships a line of the order, of a delivery that is
// not cancelled.
struct SalesOrderLineDelivery {
  Uuid sales_order_item_id;
  std::optional<std::string> delivery_number;
  std::optional<std::string> product_name;
  bool delivered = false;
  std::string status;
  Decimal stock_quantity;  // what the delivery line ships, in stock units
};

// The row decoders (column names as the tables have them; the order row must
// carry allocated_amount).
SalesOrder sales_order_from_row(const db::Row& row);
SalesOrderItem sales_order_item_from_row(const db::Row& row);
SalesOrderCharge charge_from_row(const db::Row& row);

// A stored charge_kind or billed_to text, in any letter case; another text
// fails the row (db::Error "charge_kind: invalid charge_kind: <text>", or
// "billed_to: invalid billed_to: <text>").
domain::shared::ChargeKind charge_kind_of(const std::string& stored);
bool billed_to_company_of(const std::string& stored);

// The creator join of an order aliased `s` and its name column, by back end.
std::string creator_join(db::BackendKind backend);
std::string_view creator_name_column(db::BackendKind backend);

inline constexpr std::size_t kMaxOrderIds = 500;
inline constexpr std::string_view kTooManyIds = "At most 500 sales order IDs are allowed";

class SalesOrderRepository {
 public:
  SalesOrderRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  // ---- writes (the caller's transaction) --------------------------------
  // The order with the next "sales_order" number (the model's number is
  // ignored) and its lines.
  void insert(db::Executor& tx, const SalesOrder& order,
              const std::vector<SalesOrderItem>& lines) const;
  // The live charges of the order become exactly `charges`: missing ones
  // soft-deleted first, then each updated by id (reviving a deleted row) or
  // inserted.
  void replace_charges(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id,
                       const std::vector<SalesOrderCharge>& charges) const;
  // The header at `order.version` over the stored `order.version - 1`, then
  // the live lines made equal to `lines` (stamped with order.updated_at). A
  // line of `lines` that `stored` (the live lines as read) holds with every
  // column as given is left as it is: not written, nor sent.
  void update(db::Executor& tx, const SalesOrder& order, const std::vector<SalesOrderItem>& lines,
              const std::vector<SalesOrderItem>& stored = {}) const;
  // Sets deleted_at and updated_at; the version and the lines stay.
  void soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id) const;
  // The five amounts only, as `order` holds them; its version and stamp
  // stay (a save kept over another device's newer copy, its amounts made
  // again from the lines this device holds of it).
  void store_amounts(db::Executor& tx, const SalesOrder& order) const;
  // Tax and total only, at version + 1 over `version`.
  void update_totals(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id,
                     const Decimal& tax_amount, const Decimal& total_amount,
                     std::int64_t version) const;
  // What a delivery changes of its order, at version + 1 over `version`
  // (updated_at `now`): each named line's shipped and shipped stock
  // quantities set to the given quantity (line version + 1), and the status
  // and delivery date when given. The stale-order conflict as in update.
  struct DeliveryProgress {
    std::vector<std::pair<Uuid, Decimal>> shipped;  // line id, shipped stock quantity
    std::optional<domain::shared::SalesOrderStatus> status;
    std::optional<domain::shared::BusinessDate> delivery_date;
  };
  void record_delivery_progress(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id,
                                std::int64_t version, const domain::shared::Timestamp& now,
                                const DeliveryProgress& progress) const;
  // Tops up the order's allocations after its total grew; the amount added.
  Decimal refit_allocations(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id) const;
  // Validation "payment allocation would exceed order total or order was not found".
  void ensure_allocations_within_total(db::Executor& tx, const Uuid& tenant_id,
                                       const Uuid& order_id) const;

  // ---- reads ------------------------------------------------------------
  // The live order of the tenant (SalesOrderNotFound otherwise), on `on`.
  LoadedSalesOrder find(db::Executor& on, const Uuid& tenant_id, const Uuid& order_id) const;
  LoadedSalesOrder find(const Uuid& tenant_id, const Uuid& order_id) const {
    return find(db_, tenant_id, order_id);
  }
  // The live charges by created_at.
  std::vector<SalesOrderCharge> load_charges(db::Executor& on, const Uuid& tenant_id,
                                             const Uuid& order_id) const;
  std::vector<SalesOrderLineDelivery> line_deliveries(const Uuid& tenant_id,
                                                      const Uuid& order_id) const;
  Decimal estimated_weight_kg(const Uuid& tenant_id, const Uuid& order_id) const;
  // Line id -> stock quantity sent back by completed returns.
  std::unordered_map<Uuid, Decimal> returned_quantities_by_line(
      const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const;
  // Up to 500 live orders, most recently updated first (Validation beyond).
  std::vector<LoadedSalesOrder> get_many(const Uuid& tenant_id,
                                         const std::vector<Uuid>& order_ids) const;
  std::unordered_map<Uuid, std::vector<SalesOrderCharge>> load_charges_many(
      const Uuid& tenant_id, const std::vector<Uuid>& order_ids) const;
  std::unordered_map<Uuid, Decimal> estimated_weights_kg(const Uuid& tenant_id,
                                                         const std::vector<Uuid>& order_ids) const;
  // Any live location of the tenant (Repository "No active location found").
  Uuid default_location(const Uuid& tenant_id) const;
  // Whether the tenant has a live customer with this id.
  bool customer_exists(const Uuid& tenant_id, const Uuid& customer_id) const;
  // The live tenant's settings object (JSON null when unreadable), or none
  // without a live tenant row.
  std::optional<nlohmann::json> tenant_settings(const Uuid& tenant_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::trading
