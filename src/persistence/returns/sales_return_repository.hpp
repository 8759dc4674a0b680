// The sales_returns, sales_return_items and sales_return_activity tables: a
// new return with its document number and lines, the versioned rewrite of a
// draft with its lines matched by id, the status change, the history rows,
// the reads of one return and of the list, the customer's order lines that
// can still be taken back, and the credit position of a completed return.
//
// Writes take the caller's transaction; reads run on the handle given.
// Failures are ReturnsError: Repository with the database's text (a row that
// does not decode, an unknown status, condition or action included),
// Conflict "Version mismatch" for a versioned write that changed nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/returns/return_lines.hpp"
#include "domain/returns/sales_return.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/sales_order.hpp"
#include "domain/trading/unit_entry.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/returns/purchase_return_repository.hpp"
#include "records/returns/sales_return_records.hpp"

namespace ferrovane::persistence::returns {

using domain::returns::ItemCondition;
using domain::returns::RestockAction;

struct SalesReturn {
  Uuid id;
  Uuid tenant_id;
  std::optional<std::string> sr_number;
  std::optional<Uuid> sales_order_id;
  std::optional<Uuid> customer_id;
  std::optional<Uuid> location_id;
  ReturnStatus status = ReturnStatus::Draft;
  std::string return_date;  // YYYY-MM-DD
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  Decimal refund_total;
  std::int64_t version = 0;
  Timestamp created_at;
  Timestamp updated_at;
};

struct SalesReturnItem {
  Uuid id;
  Uuid tenant_id;
  Uuid sales_return_id;
  Uuid product_id;
  std::optional<Uuid> sales_order_item_id;
  Uuid unit_id;
  Decimal stock_quantity;
  Decimal unit_price;  // per stock unit
  Decimal line_total;  // from `entered` when the line keeps it
  // The quantity of `unit_id` and the price of one of it, as entered.
  std::optional<domain::trading::UnitEntry> entered;
  ItemCondition condition = ItemCondition::Good;
  RestockAction restock_action = RestockAction::Restock;
  std::optional<std::string> notes;
  // Read only.
  std::optional<std::string> bill_reference;
  std::optional<std::string> source_order_number;
  std::optional<Uuid> source_order_id;  // the order of `sales_order_item_id`
  std::string product_name;
  std::string product_sku;
};

struct SalesReturnActivity {
  Uuid id;
  Uuid tenant_id;
  Uuid sales_return_id;
  std::string action;
  std::optional<Uuid> actor_id;
  std::string actor_name;
  Timestamp occurred_at;
  std::optional<std::string> reason;
};

struct SalesReturnDetail {
  SalesReturn header;
  std::optional<records::returns::PartyRef> customer;
  std::optional<records::returns::LocationRef> location;
  std::optional<std::string> sales_order_number;
  std::vector<SalesReturnItem> items;
  std::vector<SalesReturnActivity> activity;  // newest first
};

// A returnable sales-order line with what the front end shows of it.
struct ReturnableSalesLine {
  ReturnableOrderLine base;
  std::optional<std::string> bill_reference;
};

// Which of the customer's order lines a read covers: all of them, or only
// the lines named and the lines of the orders named (what a return's lines
// can match), so a draft's check does not grow with the customer's history.
struct OrderLineScope {
  std::vector<Uuid> order_lines;
  std::vector<Uuid> orders;
  bool all = true;
};

// The credit position of a return: its credit note (the oldest posted
// incoming transaction referencing it), what is allocated from that note,
// and what posted outgoing transactions refunded against the return.
struct CreditSettlementTotals {
  Decimal credit;
  Decimal allocated;
  Decimal refunded;
};

class SalesReturnRepository {
 public:
  explicit SalesReturnRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The return with the next "sales_return" number and its lines.
  void create(db::Executor& tx, const SalesReturn& header,
              const std::vector<SalesReturnItem>& items) const;
  // The header at version + 1 over the stored `header.version`, then the
  // lines made equal to `items` by id.
  void update(db::Executor& tx, const SalesReturn& header,
              const std::vector<SalesReturnItem>& items) const;
  // The refund total only, as `header` holds it; its version and stamp
  // stay (a save kept over another device's newer copy, its total made
  // again from the lines this device holds of it).
  void store_refund_total(db::Executor& tx, const SalesReturn& header) const;
  // Status, version + 1 and updated_at over `expected_version`.
  void update_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id, ReturnStatus status,
                     std::int64_t expected_version, const Timestamp& now) const;
  void insert_activity(db::Executor& tx, const SalesReturnActivity& activity) const;

  std::optional<SalesReturnDetail> find_detail(db::Executor& on, const Uuid& tenant_id,
                                               const Uuid& id) const;
  std::optional<SalesReturn> find_header(db::Executor& on, const Uuid& tenant_id,
                                         const Uuid& id) const;
  std::vector<SalesReturnDetail> list(db::Executor& on, const Uuid& tenant_id,
                                      const std::optional<Uuid>& location_id,
                                      const std::optional<Uuid>& customer_id = std::nullopt) const;
  // The customer's shipped lines of live orders that are not cancelled, with
  // what the customer's other live returns (not cancelled, and not
  // `exclude`) already take back on each. Newest order first (order date,
  // number), then line id. Lines with nothing left are kept; the caller
  // decides.
  std::vector<ReturnableSalesLine> returnable_order_lines(db::Executor& on, const Uuid& tenant_id,
                                                          const Uuid& customer_id,
                                                          const std::optional<Uuid>& exclude,
                                                          const OrderLineScope& scope = {}) const;
  // The same lines handed to `sink` one at a time as the statement steps
  // them, none kept (a customer's whole history read into one reply). Run
  // it inside a transaction: the lines and what is returned of them are
  // read in two statements.
  void for_each_returnable_order_line(db::Executor& on, const Uuid& tenant_id,
                                      const Uuid& customer_id, const std::optional<Uuid>& exclude,
                                      const OrderLineScope& scope,
                                      const std::function<void(ReturnableSalesLine&)>& sink) const;
  CreditSettlementTotals credit_settlement(db::Executor& on, const Uuid& tenant_id,
                                           const Uuid& id) const;
  // The id of the return's credit note: the oldest live posted "in"
  // transaction referencing it (created_at, then id); nothing without one.
  std::optional<Uuid> credit_note_id(db::Executor& on, const Uuid& tenant_id, const Uuid& id) const;
  // The live lines of a live order that a return's lines can stand for: the
  // lines named, and the lines of `products` (what a return line naming no
  // order line matches on), in the order's line order (created_at, id), so a
  // completion reads what it returns, not the whole order. Nothing when the
  // order is not there.
  std::optional<std::vector<domain::trading::SalesOrderItem>> order_lines_of(
      db::Executor& on, const Uuid& tenant_id, const Uuid& order_id, const std::vector<Uuid>& lines,
      const std::vector<Uuid>& products) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::returns
