// The delivery tables as the delivery commands read and write them:
// deliveries, delivery_items (the lines, in stock units, each naming the
// sales-order line it ships) and delivery_activity (the trail).
//
// Reads run on the handle the repository was built over (the shared handle,
// or a command's write transaction, so a write reads what it is about to
// change under the write lock); writes take the caller's transaction. No
// read walks the tenant's whole item table: items are read by delivery, and
// the deliveries of an order or of a driver by the desktop's own indexes.
//
// Failures are LogisticsError: DeliveryNotFound for a delivery that is not
// live in the tenant; Conflict "version mismatch" for a versioned update that
// changed nothing; Repository with the database text for every database or
// decoding failure (a status text outside the four included).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/logistics/delivery_status.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/vocabularies.hpp"
#include "persistence/db/executor.hpp"
#include "records/trading/sales_order_record.hpp"

namespace ferrovane::persistence::logistics {

using domain::logistics::DeliveryStatus;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::trading::BilledTo;

struct DeliveryRow {
  Uuid id;
  Uuid tenant_id;
  std::optional<std::string> delivery_number;
  std::optional<std::string> reference;
  std::optional<std::string> vehicle_number;
  Uuid sales_order_id;
  Uuid customer_id;
  Uuid from_location_id;
  std::optional<Uuid> driver_id;
  DeliveryStatus status = DeliveryStatus::Planned;
  std::optional<BusinessDate> scheduled_date;
  std::optional<Timestamp> dispatched_at;
  std::optional<Timestamp> delivered_at;
  std::optional<std::string> delivery_address;
  std::optional<std::string> pod_reference;
  std::optional<std::string> pod_url;
  std::optional<std::string> notes;
  Decimal delivery_charge_amount;
  std::optional<BilledTo> delivery_charge_billed_to;
  std::optional<std::string> delivery_charge_note;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

struct DeliveryItemRow {
  Uuid id;
  Uuid tenant_id;
  Uuid delivery_id;
  Uuid product_id;
  Uuid unit_id;
  Uuid sales_order_item_id;
  Decimal stock_quantity;
  Decimal delivered_quantity;
};

struct DeliveryItemDetail {
  DeliveryItemRow item;
  std::optional<std::string> product_name;
  std::optional<std::string> product_sku;
  std::optional<std::string> unit_code;
  // Kilograms per stock unit: the stock unit's base factor when that unit
  // weighs, else the product's weight; none when neither is known.
  std::optional<Decimal> kg_per_unit;
};

struct DeliveryActivityRow {
  Uuid id;
  Uuid tenant_id;
  Uuid delivery_id;
  std::string action;
  std::optional<Uuid> actor_id;
  std::string actor_name;
  Timestamp occurred_at;
  std::optional<std::string> reason;
};

// A delivery with the names joined to it (each absent when its row is
// missing; a soft-deleted driver shows none), its live lines and its trail.
struct DeliveryDetail {
  DeliveryRow row;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_code;
  std::optional<std::string> customer_phone;  // the phone, else the mobile
  std::optional<std::string> sales_order_number;
  std::optional<std::string> driver_name;
  std::optional<std::string> driver_phone;
  std::optional<std::string> driver_status;
  std::optional<std::string> from_location_code;
  std::optional<std::string> from_location_name;
  std::vector<DeliveryItemDetail> items;
  std::vector<DeliveryActivityRow> activity;  // newest first
  // The lines' stock quantities times their kilograms per unit (lines
  // without one count nothing), at four places.
  Decimal weight_kg;
};

// One live line of a live delivery of an order, as the over-delivery guard
// counts it.
struct OrderDeliveryLine {
  Uuid delivery_id;
  DeliveryStatus status = DeliveryStatus::Planned;
  Uuid sales_order_item_id;
  Uuid product_id;
  Decimal stock_quantity;
  std::optional<std::string> product_name;
  std::optional<std::string> product_sku;
};

// What the delivery rules read of a sales order: its customer, status and
// live lines (id, product, ordered stock quantity).
struct DeliverableOrder {
  Uuid id;
  Uuid customer_id;
  domain::shared::SalesOrderStatus status = domain::shared::SalesOrderStatus::Draft;
  struct Line {
    Uuid id;
    std::optional<Uuid> product_id;
    Decimal stock_quantity;
  };
  std::vector<Line> lines;
};

struct DeliveryFilter {
  std::optional<Uuid> sales_order_id;
  std::optional<Uuid> from_location_id;
  // A page of the list, newest first; none: every matching delivery.
  std::optional<std::int64_t> limit;
  std::int64_t offset = 0;
};

class DeliveryRepository {
 public:
  DeliveryRepository(db::Executor& db, const domain::shared::Clock& clock)
      : db_(db), clock_(clock) {}

  // ---- writes (the caller's transaction) --------------------------------
  // The row at version 0 with the next "delivery" number when it carries
  // none, and its lines in one statement; returns the number used.
  std::string insert(db::Executor& tx, const DeliveryRow& row,
                     const std::vector<DeliveryItemRow>& items) const;
  // The row's header over the stored `row.version` (which becomes version + 1).
  void update(db::Executor& tx, const DeliveryRow& row) const;
  // Every live line soft-deleted (version + 1), then `items` inserted.
  void replace_items(db::Executor& tx, const Uuid& tenant_id, const Uuid& delivery_id,
                     const std::vector<DeliveryItemRow>& items) const;
  // `items` inserted beside the delivery's lines, a hundred a statement.
  void insert_items(db::Executor& tx, const Uuid& tenant_id, const Uuid& delivery_id,
                    const std::vector<DeliveryItemRow>& items) const;
  void insert_activity(db::Executor& tx, const DeliveryActivityRow& activity) const;
  // Every live line of the delivery delivered in full: delivered quantity =
  // stock quantity, version + 1, updated_at `now`.
  void deliver_all_lines(db::Executor& tx, const Uuid& tenant_id, const Uuid& delivery_id,
                         const Timestamp& now) const;

  // ---- reads --------------------------------------------------------------
  // The live delivery's row alone; DeliveryNotFound without one.
  DeliveryRow find_row(const Uuid& tenant_id, const Uuid& id) const;
  // The live delivery with its names, live lines and (`with_trail`) its
  // trail; DeliveryNotFound without one.
  DeliveryDetail find_detail(const Uuid& tenant_id, const Uuid& id, bool with_trail = true) const;
  // Live deliveries matching the filter, newest created first, each with its
  // live lines and no trail.
  std::vector<DeliveryDetail> list(const Uuid& tenant_id, const DeliveryFilter& filter) const;
  // The live order of the tenant with its live lines; none without one.
  std::optional<DeliverableOrder> deliverable_order(const Uuid& tenant_id,
                                                    const Uuid& sales_order_id) const;
  // The live lines of the order's live deliveries, every status, read from
  // the order's deliveries (never from the tenant's lines).
  std::vector<OrderDeliveryLine> order_lines(const Uuid& tenant_id,
                                             const Uuid& sales_order_id) const;
  // The sales order of a delivery (live or not), none without the row.
  std::optional<Uuid> sales_order_of(const Uuid& tenant_id, const Uuid& delivery_id) const;
  // A live driver of the tenant: its vehicle number (none when it has
  // none); none without such a driver.
  struct LiveDriver {
    std::optional<std::string> vehicle_number;
  };
  std::optional<LiveDriver> live_driver(const Uuid& tenant_id, const Uuid& driver_id) const;
  // Whether the tenant has a live driver with this id.
  bool driver_is_live(const Uuid& tenant_id, const Uuid& driver_id) const;
  // Live planned or dispatched deliveries naming the driver.
  std::int64_t count_open_by_driver(const Uuid& tenant_id, const Uuid& driver_id) const;

 private:
  void insert_lines(db::Executor& tx, const Uuid& tenant_id, const Uuid& delivery_id,
                    const std::vector<DeliveryItemRow>& items, const Timestamp& now) const;

  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::logistics
