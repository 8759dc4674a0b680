/*
 * Carries a purchase order from draft through confirmation and receipt to price adjustments, line
 * corrections or cancellation, and answers single reads, lists and totals. A write checks the
 * caller's permission, refuses what the order's status, version or figures forbid, changes the
 * order in memory, then stores it and adds an audit row on one transaction that ends in commit.
 * Receipts and corrections also post stock movements on that transaction, so stock, order and
 * audit row commit together. Amounts are recomputed from the lines whenever these change, and the
 * new total is checked against what is already paid. Answers are built from the in-memory order,
 * so its version, status and times must be set there before the record is made.
 */
#include "application/trading/purchase_orders.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "application/trading/line_units.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/shared/white_space.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/catalog/product_names.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::trading::purchase_orders {

namespace {

namespace rt = records::trading;
namespace lifecycle = domain::shared::lifecycle;
using domain::errors::AccessError;
using domain::errors::CatalogError;
using domain::errors::FoundationError;
using domain::errors::InventoryError;
using domain::errors::TradingError;
using domain::foundation::AuditLogEntry;
using domain::inventory::LedgerReferenceType;
using domain::inventory::MovementType;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using domain::trading::PurchaseOrder;
using domain::trading::PurchaseOrderItem;
using domain::trading::PurchaseOrderStatus;
using domain::trading::stored_amount;
using persistence::db::Transaction;
using persistence::trading::LoadedPurchaseOrder;

// The resource type written on the audit rows of these use cases, next to the order's id.
constexpr std::string_view kResource = "purchase_order";
// The UTF-8 bytes of an em dash, shown as the creator's name when none is at hand. The writes here
// pass no name and so answer with the dash; get and list pass the loaded one.
constexpr std::string_view kEmDash = "\xE2\x80\x94";

// First step of each use case that takes the services, ahead of any read, so a denied caller does
// not learn whether an order exists. Translating AccessError keeps callers to the trading error
// type; other exceptions pass through unchanged.
void require(const PurchaseOrderServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw TradingError::from(e);
  }
}

// Translates a failure to open the transaction only. Errors raised later by work on the
// transaction are translated, where they are, by the helper doing that work.
Transaction begin(const PurchaseOrderServices& s) {
  try {
    return s.transactions.begin();
  } catch (const FoundationError& e) {
    throw TradingError::from(e);
  }
}

// Inserts on the caller's transaction, so the row is committed with the change it describes. It
// must therefore run before commit. The images are taken by value and moved on; `before` is
// nullopt for a creation, which has no earlier state.
void audit(const PurchaseOrderServices& s, Transaction& tx, const Uuid& tenant_id,
           const Uuid& user_id, std::string action, const Uuid& order_id,
           std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                             std::string(kResource), order_id, std::move(before),
                                             std::move(after)));
  } catch (const FoundationError& e) {
    throw TradingError::from(e);
  }
}

// Last step of a write: the answer is already built by then but is handed out only if this
// returns. A database error at this point becomes a Repository error carrying the database's text.
void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw TradingError(TradingError::Variant::Repository, std::string(e.what()));
  }
}

TradingError validation(std::string text) {
  return TradingError(TradingError::Variant::Validation, std::move(text));
}

// Whether an order's life (the one the server checks pushed orders by) lets
// it move from its status to `to`.
bool moves_to(PurchaseOrderStatus from, std::string_view to) {
  // The status goes in as its stored text, because the lifecycle table is keyed by text. Confirm,
  // receive and cancel ask here; update, adjust_prices and correct test the statuses they accept
  // themselves.
  return lifecycle::allows(lifecycle::kPurchaseOrder, domain::shared::to_text(from), to);
}

// `to` is wording for the message and need not be a status: receive passes "Received/Partial" and
// adjust_prices passes "AdjustPrices".
[[noreturn]] void refuse_transition(PurchaseOrderStatus from, std::string_view to) {
  throw TradingError(TradingError::Variant::InvalidStatusTransition,
                     std::string(domain::trading::purchase_status_name(from)), std::string(to));
}

// Optimistic locking: the request must name exactly the version that is stored. With version 4
// stored, a request made from version 3 is refused, so it cannot overwrite the change that
// produced 4.
void expect_version(const PurchaseOrder& order, std::int64_t version) {
  if (order.version != version) {
    throw TradingError(TradingError::Variant::Conflict, "Version mismatch");
  }
}

// The reason of a price adjustment or correction, trimmed; blank refused.
std::string reason_of(const std::string& reason, std::string_view required) {
  std::string trimmed(domain::shared::trim_white_space(reason));
  // Tested after trimming, so a reason of spaces alone counts as missing. `required` is the whole
  // refusal text, which differs between a price adjustment and a correction.
  if (trimmed.empty()) throw validation(std::string(required));
  return trimmed;
}

// ---- answers ---------------------------------------------------------------

using Returned = std::unordered_map<Uuid, Decimal>;

// Fills a line record from the stored line alone, without the catalogue. Display quantity and
// price start as the stock-unit figures and the product's names stay unset; line_records
// overwrites them, while detail_image keeps the record as it is.
rt::PurchaseOrderItemRecord bare_item(const PurchaseOrderItem& l, const Returned& returned) {
  rt::PurchaseOrderItemRecord r;
  r.id = l.id;
  r.product_id = l.product_id;
  r.quantity = l.stock_quantity;
  r.received_quantity = l.received_quantity;
  r.damaged_quantity = l.damaged_quantity;
  if (auto it = returned.find(l.id); it != returned.end()) r.returned_stock_quantity = it->second;
  // Runs whether or not a return was found, so the record's default and a figure from the map
  // leave in the same stored form.
  r.returned_stock_quantity = stored_amount(r.returned_stock_quantity);
  r.unit_price = l.unit_price;
  r.tax_rate = l.tax_rate;
  r.discount_rate = l.discount_rate;
  r.line_total = l.line_total;
  r.unit_id = l.unit_id;
  r.display_quantity = l.stock_quantity;
  r.display_unit_price = l.unit_price;
  // What was typed in the line's own unit is shown next to the stock figures, never instead of
  // them. A line whose entered values were reset by an adjustment or correction leaves both fields
  // unset.
  if (l.entered) {
    r.entered_quantity = l.entered->quantity;
    r.entered_price = l.entered->price;
  }
  return r;
}

// The lines with their products' names and units from `cache` (the default
// purchase unit when a line's own unit is not the product's).
std::vector<rt::PurchaseOrderItemRecord> line_records(const ProductUnitCache& cache,
                                                      const std::vector<PurchaseOrderItem>& lines,
                                                      const Returned& returned) {
  std::vector<rt::PurchaseOrderItemRecord> records;
  records.reserve(lines.size());
  for (const auto& l : lines) {
    auto r = bare_item(l, returned);
    const auto found = cache.find(l.product_id);
    // Callers load the products of these lines before coming here, so a miss is an internal
    // failure and not bad input. Throwing keeps a line without name or unit from reaching an
    // answer.
    if (found == cache.end()) {
      throw CatalogError(CatalogError::Variant::Internal,
                         "product cache miss for " + l.product_id.to_string());
    }
    // Stock quantity, stock price and the entered values all go in, so that the resolved unit
    // comes back with a quantity and price that belong to it.
    const auto shown =
        display_unit(found->second, l.unit_id, l.stock_quantity, l.unit_price, l.entered);
    r.product_name = found->second.product_name;
    r.product_sku = found->second.product_sku;
    // Replaces the line's own unit id set by bare_item. Id, name, quantity and price must come
    // from the same resolved unit, or the record would pair one unit's figures with another unit's
    // name.
    r.unit_id = shown.unit_id;
    r.base_uom = found->second.base_uom;
    r.sales_uom = shown.unit_name;
    r.display_quantity = stored_amount(shown.quantity);
    r.display_unit_price = stored_amount(shown.unit_price);
    records.push_back(std::move(r));
  }
  return records;
}

// The lines of one order as line_records gives them, their products read for
// them. A catalogue failure keeps a missing record's text as a validation
// failure; anything else is internal.
std::vector<rt::PurchaseOrderItemRecord> item_records(const PurchaseOrderServices& s,
                                                      const Uuid& tenant_id,
                                                      const std::vector<PurchaseOrderItem>& lines,
                                                      const Returned& returned) {
  // One id per line, so a product on two lines is in the list twice. The units are read through
  // s.db even when a write transaction is open; what the write itself changed has to come in
  // through `lines` and `returned`.
  std::vector<Uuid> products;
  products.reserve(lines.size());
  for (const auto& l : lines) products.push_back(l.product_id);
  try {
    return line_records(
        load_product_units(s.db, tenant_id, std::move(products), DefaultUnit::Purchase), lines,
        returned);
  } catch (const CatalogError& e) {
    throw TradingError::from(e);
  }
}

// Joins the header with finished item records. `items` is taken by value and moved in, so callers
// hand over a vector they no longer need.
rt::PurchaseOrderRecord to_record(const PurchaseOrder& o,
                                  std::vector<rt::PurchaseOrderItemRecord> items,
                                  const std::optional<std::string>& creator_name) {
  rt::PurchaseOrderRecord r;
  r.id = o.id;
  r.tenant_id = o.tenant_id;
  r.po_number = o.po_number;
  r.supplier_id = o.supplier_id;
  r.location_id = o.location_id;
  r.status = o.status;
  r.order_date = o.order_date;
  r.expected_date = o.expected_date;
  r.received_date = o.received_date;
  // Filled by position: subtotal, tax, discount, shipping, total, paid. All six have the same
  // type, so swapping two of them would still compile and silently mislabel the amounts.
  r.amounts = {stored_amount(o.subtotal),        stored_amount(o.tax_amount),
               stored_amount(o.discount_amount), stored_amount(o.shipping_amount),
               stored_amount(o.total_amount),    stored_amount(o.paid_amount)};
  r.supplier_reference = o.supplier_reference;
  r.notes = o.notes;
  r.created_by = {domain::shared::EntityId(o.created_by),
                  creator_name.value_or(std::string(kEmDash))};
  r.items = std::move(items);
  r.version = o.version;
  r.created_at = o.created_at;
  r.updated_at = o.updated_at;
  return r;
}

// The answer of a write: the order as written, its lines resolved, their
// returned quantities read on the write's own transaction.
rt::PurchaseOrderRecord written_record(const PurchaseOrderServices& s,
                                       persistence::db::Executor& tx, const Uuid& tenant_id,
                                       const PurchaseOrder& order,
                                       const std::vector<PurchaseOrderItem>& lines) {
  // Call this after the order is stored and before commit, while `tx` is still open. The header
  // comes from the `order` passed in, so the caller must already have put the new status, version
  // and paid amount there.
  const Returned returned = s.orders.returned_quantities(tx, tenant_id, {order.id});
  return to_record(order, item_records(s, tenant_id, lines, returned), std::nullopt);
}

// The order and lines as a record without unit information: the before
// state of a price adjustment and a correction.
nlohmann::json detail_image(const PurchaseOrder& order,
                            const std::vector<PurchaseOrderItem>& lines) {
  // Price adjustments and corrections change lines, which row_image does not carry, so their
  // before state needs this form. Returned quantities are passed as empty and stay at the record's
  // default.
  std::vector<rt::PurchaseOrderItemRecord> items;
  for (const auto& l : lines) items.push_back(bare_item(l, {}));
  return records::to_value(to_record(order, std::move(items), std::nullopt));
}

// The stored row of an order as its snake_case image: the before state of
// the other writes.
nlohmann::json row_image(const PurchaseOrder& o) {
  // These helpers write an absent value as JSON null instead of dropping the key, so each image
  // has the same set of keys and two of them compare field by field.
  const auto text = [](const std::optional<std::string>& v) -> nlohmann::json {
    return v ? nlohmann::json(*v) : nlohmann::json();
  };
  const auto id = [](const std::optional<Uuid>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_string()) : nlohmann::json();
  };
  const auto time = [](const std::optional<Timestamp>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_json_text()) : nlohmann::json();
  };
  const auto date = [](const std::optional<domain::shared::BusinessDate>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_text()) : nlohmann::json();
  };
  // Amounts go in as text, since a JSON number may pass through binary floating point and lose the
  // exact decimal digits.
  const auto amount = [](const Decimal& d) { return Decimal::to_text(d); };
  // Each element is a pair that begins with a string, which is what makes nlohmann::json read the
  // braces as an object and not as an array. The same holds for the nested amounts.
  return {{"id", o.id.to_string()},
          {"tenant_id", o.tenant_id.to_string()},
          {"po_number", text(o.po_number)},
          {"supplier_id", o.supplier_id.to_string()},
          {"location_id", o.location_id.to_string()},
          {"status", std::string(domain::shared::to_text(o.status))},
          {"order_date", o.order_date.to_text()},
          {"expected_date", date(o.expected_date)},
          {"received_date", date(o.received_date)},
          {"amounts",
           {{"subtotal", amount(o.subtotal)},
            {"tax_amount", amount(o.tax_amount)},
            {"discount_amount", amount(o.discount_amount)},
            {"shipping_amount", amount(o.shipping_amount)},
            {"total_amount", amount(o.total_amount)},
            {"paid_amount", amount(o.paid_amount)}}},
          {"supplier_reference", text(o.supplier_reference)},
          {"notes", text(o.notes)},
          {"created_by", o.created_by.to_string()},
          {"confirmed_by", id(o.confirmed_by)},
          {"confirmed_at", time(o.confirmed_at)},
          {"received_by", id(o.received_by)},
          {"version", o.version},
          {"deleted_at", time(o.deleted_at)},
          {"created_at", o.created_at.to_json_text()},
          {"updated_at", o.updated_at.to_json_text()}};
}

// ---- building lines from a request ----------------------------------------

void check_request(const rt::CreatePurchaseOrderRequest& request) {
  // Checks the figures as they were sent, before any unit conversion and before an order is built.
  // Lines are checked in request order, so the first bad one decides the message.
  for (const auto& item : request.items) {
    domain::trading::validate_rates(item.tax_rate, item.discount_rate);
    domain::trading::validate_line_values(item.quantity, item.unit_price, item.tax_rate,
                                          item.discount_rate);
  }
  if (request.shipping_amount.is_negative()) {
    throw validation("Shipping amount cannot be negative");
  }
}

// The units of the request's products, for the lines sent in their own unit.
ProductUnitCache request_units(const PurchaseOrderServices& s, const Uuid& tenant_id,
                               const rt::CreatePurchaseOrderRequest& request) {
  // Lines with neither an entered quantity nor an entered price add nothing here, so the cache may
  // lack their products. It serves to convert requests and is not complete enough for
  // line_records.
  std::vector<Uuid> products;
  for (const auto& item : request.items) {
    if (item.entered_quantity || item.entered_price) products.push_back(item.product_id);
  }
  try {
    return load_product_units(s.db, tenant_id, std::move(products), DefaultUnit::Purchase);
  } catch (const CatalogError& e) {
    throw TradingError::from(e);
  }
}

// Builds a whole line from request values. Received and damaged quantities are not carried over
// and stay at the type's defaults, so this suits new orders and drafts, not lines that already
// hold goods.
PurchaseOrderItem line_from_item(const ProductUnitCache& units,
                                 const rt::CreatePurchaseOrderItemRequest& item, const Uuid& id,
                                 const Uuid& tenant_id, const Uuid& order_id, const Timestamp& now,
                                 std::size_t position) {
  const auto requested = requested_line(units, item.product_id, item.unit_id, item.quantity,
                                        item.unit_price, item.entered_quantity, item.entered_price);
  // The second check of the same kind: check_request saw the values as sent, this one sees the
  // quantity and price per stock unit that will be stored.
  domain::trading::validate_line_values(requested.quantity, requested.unit_price, item.tax_rate,
                                        item.discount_rate);
  PurchaseOrderItem l;
  l.id = id;
  l.tenant_id = tenant_id;
  l.po_id = order_id;
  l.product_id = item.product_id;
  l.unit_id = item.unit_id;
  // Set before set_line_prices runs, because that call is given the price and rates but no
  // quantity and can take it only from the line.
  l.stock_quantity = stored_amount(requested.quantity);
  l.entered = requested.entered;
  domain::trading::set_line_prices(l, requested.unit_price, item.tax_rate, item.discount_rate);
  // Creation times a microsecond apart keep the request's order on reading.
  l.created_at = now.plus(std::chrono::microseconds(static_cast<std::int64_t>(position)));
  // Equal for all lines of the request; only created_at carries the position. The third line
  // (position 2) is created at now plus 2 microseconds and updated at now.
  l.updated_at = now;
  return l;
}

// The header fields an update takes from its request.
void apply_header(PurchaseOrder& order, const rt::CreatePurchaseOrderRequest& request) {
  // Shared with create. Status, version, creator and paid amount are left alone, so an update
  // keeps the stored ones. Both callers recompute the amounts right afterwards, as shipping may
  // have changed.
  order.supplier_id = request.supplier_id;
  order.location_id = request.location_id;
  order.order_date = request.order_date;
  order.expected_date = request.expected_date;
  order.supplier_reference = request.supplier_reference;
  order.notes = request.notes;
  order.shipping_amount = stored_amount(request.shipping_amount);
}

// An order's total never falls below the payments allocated to it (an
// update, a price adjustment or a line correction that would is refused).
void refuse_total_below_paid(const PurchaseOrder& order) {
  // Needs the recomputed total, so it runs after recompute_amounts. With 100 paid, a total of 100
  // passes and 99.99 is refused; with nothing paid, a total of zero passes too.
  if (order.paid_amount.is_positive() && order.total_amount < order.paid_amount) {
    throw validation(domain::finance::transaction::under_total_refusal(
        domain::finance::transaction::allocation_rule(
            domain::shared::AllocationKind::PurchaseOrder),
        Decimal::to_text(order.paid_amount)));
  }
}

// The pointer leads into `lines` and holds only while that vector is neither resized nor
// reassigned. An unknown id gives nullptr, which receive skips and adjust_prices refuses.
PurchaseOrderItem* find_line(std::vector<PurchaseOrderItem>& lines, const Uuid& id) {
  for (auto& l : lines) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// ---- stock -----------------------------------------------------------------

struct Movement {
  // The part of a stock movement that differs between those of one order. The quantity is signed:
  // positive brings goods in, negative takes them out. Both it and the cost are per stock unit.
  Uuid product_id;
  Decimal quantity;
  Decimal unit_cost;
};

// Adds what all movements of an order share: tenant, location, reference, user and time. The line
// reference is left for the caller to set. receive passes its movements on to take_computed_ids
// before using their ids; a correction keeps the id made here.
persistence::inventory::StockMovement movement_of(const PurchaseOrderServices& s,
                                                  const PurchaseOrder& order, const Uuid& user_id,
                                                  MovementType type, const Movement& m,
                                                  const std::string& note, const Timestamp& now) {
  persistence::inventory::StockMovement movement;
  movement.id = s.ids.new_v7();
  movement.tenant_id = order.tenant_id;
  movement.product_id = m.product_id;
  movement.location_id = order.location_id;
  movement.movement_type = type;
  movement.quantity = m.quantity;
  movement.unit_cost = m.unit_cost;
  movement.reference_type = LedgerReferenceType::PurchaseOrder;
  movement.reference_id = order.id;
  movement.notes = note;
  movement.performed_by = user_id;
  movement.performed_at = now;
  return movement;
}

// The movements in order, posted together.
void post_all(const PurchaseOrderServices& s, persistence::db::Executor& tx,
              const std::vector<persistence::inventory::StockMovement>& movements) {
  // The vector can be empty, for example when a correction changes nothing that was received.
  // Inventory refusals leave as trading errors, so callers of receive and correct see one error
  // type.
  try {
    persistence::inventory::post_movements(tx, movements, s.clock, s.ids);
  } catch (const InventoryError& e) {
    throw TradingError::from(e);
  }
}

// Sets a new cost on movements already posted, found by order and product and not by line. It
// changes no quantity, so a price change needs no further movement.
void restamp(persistence::db::Executor& tx, const PurchaseOrder& order, const Uuid& product_id,
             const Decimal& unit_cost, const Timestamp& now) {
  try {
    persistence::inventory::update_unit_cost_by_reference(tx, order.tenant_id, order.id, product_id,
                                                          unit_cost, now);
  } catch (const InventoryError& e) {
    throw TradingError::from(e);
  }
}

// "<name> (<SKU>)" of the product, else "this item".
std::string product_label(const PurchaseOrderServices& s, const Uuid& tenant_id,
                          const Uuid& product_id) {
  // Called only while building the refusal of a receipt that is too large. Any failure to read the
  // name falls back to the general wording, so the user still gets the real reason for the
  // refusal.
  try {
    const auto names = persistence::catalog::find_names_by_ids(s.db, tenant_id, {product_id});
    const auto found = names.find(product_id);
    if (found != names.end()) return found->second.name + " (" + found->second.sku + ")";
  } catch (const std::exception&) {
    // The label only shapes the message.
  }
  return "this item";
}

}  // namespace

// Works on the caller's transaction and leaves the commit to the caller. It checks no permission,
// raises no version and writes no audit row. The result tells whether the amounts were stored
// again.
bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id,
                        const Uuid& order_id) {
  const domain::shared::SystemClock clock;
  const persistence::trading::PurchaseOrderRepository orders(tx, clock);
  LoadedPurchaseOrder loaded = orders.find(tx, tenant_id, order_id);
  PurchaseOrder& order = loaded.order;
  // A copy, not a reference: `order` refers into `loaded` and is changed by the next call, so
  // without the copy the comparison below would always find both sides equal.
  const PurchaseOrder held = order;
  domain::trading::recompute_amounts(order, loaded.lines);
  // Compares the four amounts that follow from the lines. When all are unchanged nothing is
  // written, so running this again on an order already in step costs a read and no write.
  if (order.subtotal == held.subtotal && order.tax_amount == held.tax_amount &&
      order.discount_amount == held.discount_amount && order.total_amount == held.total_amount)
    return false;
  orders.store_amounts(tx, order);
  return true;
}

// ---- create ----------------------------------------------------------------

rt::PurchaseOrderRecord create(const PurchaseOrderServices& s, const Uuid& tenant_id,
                               const Uuid& user_id, const rt::CreatePurchaseOrderRequest& request) {
  require(s, kCreate);
  check_request(request);
  const Timestamp now = s.clock.now();
  // Made before the lines because each line stores the id of its order. The same `now` serves
  // order and lines, so their times agree.
  const Uuid order_id = s.ids.new_v7();
  const auto units = request_units(s, tenant_id, request);
  std::vector<PurchaseOrderItem> lines;
  for (std::size_t i = 0; i < request.items.size(); ++i) {
    lines.push_back(
        line_from_item(units, request.items[i], s.ids.new_v7(), tenant_id, order_id, now, i));
  }
  // Status, version, number and paid amount are not assigned here and start from the type's
  // defaults; the request cannot influence them.
  PurchaseOrder order;
  order.id = order_id;
  order.tenant_id = tenant_id;
  apply_header(order, request);
  order.created_by = user_id;
  order.created_at = now;
  order.updated_at = now;
  domain::trading::recompute_amounts(order, lines);

  // Opened after validation, unit loading and the sums, so a request refused by those steps never
  // starts a write transaction.
  auto tx = begin(s);
  s.orders.insert(tx, order, lines);
  // A new order cannot have returns yet, so an empty map is passed and the query that
  // written_record makes is not needed.
  auto record = to_record(order, item_records(s, tenant_id, lines, {}), std::nullopt);
  audit(s, tx, tenant_id, user_id, "po:create", order_id, std::nullopt, records::to_value(record));
  commit(tx);
  return record;
}

// ---- update ----------------------------------------------------------------

rt::PurchaseOrderRecord update(const PurchaseOrderServices& s, const Uuid& tenant_id,
                               const Uuid& user_id, const Uuid& order_id,
                               const rt::UpdatePurchaseOrderRequest& request) {
  require(s, kUpdate);
  LoadedPurchaseOrder loaded = s.orders.find(s.db, tenant_id, order_id);
  PurchaseOrder order = loaded.order;
  // Only a draft is rewritten as a whole, because line_from_item does not carry received
  // quantities over. Later changes go through adjust_prices or correct. The refusal names the
  // current status on both sides.
  if (order.status != PurchaseOrderStatus::Draft)
    refuse_transition(order.status, domain::trading::purchase_status_name(order.status));
  expect_version(order, request.version);
  // Taken while `order` still holds the stored values; apply_header below overwrites them.
  const auto before = row_image(order);
  check_request(request.order);
  const Timestamp now = s.clock.now();

  // A request line takes the id of the oldest unclaimed stored line of its
  // product, else a new one; stored lines left unclaimed are removed.
  std::unordered_map<Uuid, std::deque<Uuid>> stored;
  // The queues follow the order of loaded.lines. With stored lines a1 and a2 of product A and b1
  // of B, a request for A, A, A gives a1, a2 and a new id, and b1 is dropped. A request for A, C
  // gives a1 and a new id, and both a2 and b1 are dropped.
  for (const auto& l : loaded.lines) stored[l.product_id].push_back(l.id);
  const auto units = request_units(s, tenant_id, request.order);
  std::vector<PurchaseOrderItem> lines;
  for (std::size_t i = 0; i < request.order.items.size(); ++i) {
    const auto& item = request.order.items[i];
    // For a product the order did not have, operator[] creates an empty queue, which leads to a
    // new id below.
    auto& queue = stored[item.product_id];
    Uuid id;
    if (queue.empty()) {
      id = s.ids.new_v7();
    } else {
      // Each stored id is taken from the queue once, so two request lines of the same product can
      // never share a line id.
      id = queue.front();
      queue.pop_front();
    }
    lines.push_back(line_from_item(units, item, id, tenant_id, order_id, now, i));
  }
  apply_header(order, request.order);
  domain::trading::recompute_amounts(order, lines);
  // Uses the paid amount as loaded, before the allocations are refitted, and refuses before any
  // transaction is open.
  refuse_total_below_paid(order);
  order.version += 1;
  order.updated_at = now;

  auto tx = begin(s);
  // The order goes in with its version already raised, so the stored row and the answer carry the
  // same number. cancel works the other way round through update_status.
  s.orders.update(tx, order, lines);
  // Must follow the update on the same transaction: it is given ids only, so it can learn the new
  // total only from what was just stored. The result is a difference, added so that the answer
  // shows the refitted paid amount.
  order.paid_amount += s.orders.refit_allocations(tx, tenant_id, order_id);
  s.orders.ensure_allocations_within_total(tx, tenant_id, order_id);
  auto record = written_record(s, tx, tenant_id, order, lines);
  audit(s, tx, tenant_id, user_id, "po:update", order_id, before, records::to_value(record));
  commit(tx);
  return record;
}

// ---- confirm ---------------------------------------------------------------

rt::PurchaseOrderRecord confirm(const PurchaseOrderServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const Uuid& order_id) {
  require(s, kUpdate);
  // Loading, checking the status and writing all use this transaction. `order` refers into
  // `loaded`, so the before image has to be taken ahead of the assignments below.
  auto tx = begin(s);
  LoadedPurchaseOrder loaded = s.orders.find(tx, tenant_id, order_id);
  PurchaseOrder& order = loaded.order;
  if (!moves_to(order.status, "confirmed")) refuse_transition(order.status, "Confirmed");
  const auto before = row_image(order);
  const Timestamp now = s.clock.now();
  order.status = PurchaseOrderStatus::Confirmed;
  order.confirmed_by = user_id;
  order.confirmed_at = now;
  order.version += 1;
  order.updated_at = now;
  s.orders.update(tx, order, loaded.lines);
  auto record = written_record(s, tx, tenant_id, order, loaded.lines);
  audit(s, tx, tenant_id, user_id, "po:confirm", order_id, before, records::to_value(record));
  commit(tx);
  return record;
}

// ---- receive ---------------------------------------------------------------

Receipt receive(const PurchaseOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                const Uuid& order_id, const rt::ReceivePurchaseOrderRequest& request) {
  require(s, kReceive);
  auto tx = begin(s);
  LoadedPurchaseOrder loaded = s.orders.find(tx, tenant_id, order_id);
  PurchaseOrder& order = loaded.order;
  // Asked for partial receipts too, since goods may come in only while the order could still move
  // to received. The message names both outcomes.
  if (!moves_to(order.status, "received")) refuse_transition(order.status, "Received/Partial");
  const auto before = row_image(order);
  const Timestamp now = s.clock.now();
  auto& lines = loaded.lines;
  const std::string note = "PO receipt " + domain::trading::order_label(order);

  Receipt receipt;
  std::vector<persistence::inventory::StockMovement> movements;
  // A line is received in steps, its received quantity growing with each,
  // so a step's movement takes the identity of the line and the quantities
  // it takes the line from and to: the same receipt made on two devices
  // apart brings the goods in once.
  std::vector<std::string> purposes;
  // The lines whose received quantity grew: the only ones written.
  std::vector<const PurchaseOrderItem*> received;
  // Brings quantities to scale 4 before they become text, so 5 and 5.0 give the same purpose and
  // with it the same movement identity.
  const auto four = [](const Decimal& d) { return Decimal::to_text(Decimal::rescale(d, 4)); };
  // Entries are applied one after another to the same line. With 10 ordered and 4 received,
  // entries of 3 and 2 bring it to 9; a further entry of 2 exceeds the remaining 1 and refuses the
  // whole receipt.
  for (const auto& entry : request.items) {
    PurchaseOrderItem* line = find_line(lines, entry.item_id);
    if (line == nullptr) continue;  // not a live line of this order: nothing to receive
    // Converted to its stored form before the comparison, so the limit is tested on the figure
    // that will be added. The refusal quotes the quantity as it was entered.
    const Decimal quantity = stored_amount(entry.quantity);
    if (quantity.is_negative()) throw validation("Received quantity cannot be negative");
    // What the line still takes of its receipts: the server holds the
    // receipts of a line within what is ordered of it by the same figures.
    const Decimal remaining = line->stock_quantity - line->received_quantity;
    if (quantity > remaining) {
      throw validation("Received quantity " + Decimal::to_text(entry.quantity) +
                       " exceeds the remaining quantity of " + Decimal::to_text(remaining) +
                       " for " + product_label(s, tenant_id, line->product_id) +
                       ". Reduce the quantity and try again.");
    }
    // Kept because the next line changes the quantity, and the purpose below needs both the figure
    // before and the one after.
    const Decimal received_before = line->received_quantity;
    line->received_quantity += quantity;
    // An entry of zero is accepted but leaves the line unstamped and posts no movement.
    if (quantity.is_positive()) {
      line->updated_at = now;
      // Compares pointers, so a line named by two entries is listed once. The pointers stay valid
      // until record_receipt because `lines` is not resized in this function.
      if (std::find(received.begin(), received.end(), line) == received.end())
        received.push_back(line);
      movements.push_back(movement_of(s, order, user_id, MovementType::Receipt,
                                      {line->product_id, quantity, line->unit_price}, note, now));
      // The movement names the line it brings goods in for, as the limit
      // the server checks pushed receipts by counts them.
      movements.back().reference_line_id = line->id;
      // Pushed together with its movement, so that both vectors match index by index when
      // take_computed_ids reads them.
      purposes.push_back(persistence::schema::purchase_receipt_purpose(
          line->id, four(received_before), four(line->received_quantity)));
    }
  }
  try {
    persistence::inventory::take_computed_ids(tx, movements, purposes);
  } catch (const InventoryError& e) {
    throw TradingError::from(e);
  }
  // Read after take_computed_ids and not before, so that the receipt reports the ids under which
  // the movements are posted.
  for (const auto& m : movements) receipt.ledger_entries.push_back(m.id);
  post_all(s, tx, movements);
  // There is no separate status for a partial receipt: the order stays Confirmed until all its
  // lines are complete. adjust_prices recognises that state by the received quantities.
  if (domain::trading::fully_received(lines)) order.status = PurchaseOrderStatus::Received;
  // The tenant's business day for this moment, which can differ from the UTC date. Each later
  // receipt overwrites it, so a delivery in parts keeps the day of the latest one.
  order.received_date = persistence::db::tenant_business_day(tx, order.tenant_id, now);
  order.received_by = user_id;
  order.updated_at = now;
  order.version += 1;
  s.orders.record_receipt(tx, order, received);
  receipt.order = written_record(s, tx, tenant_id, order, lines);
  audit(s, tx, tenant_id, user_id, "po:receive", order_id, before,
        records::to_value(receipt.order));
  commit(tx);
  return receipt;
}

// ---- adjust prices ---------------------------------------------------------

rt::PurchaseOrderRecord adjust_prices(const PurchaseOrderServices& s, const Uuid& tenant_id,
                                      const Uuid& user_id, const Uuid& order_id,
                                      const rt::AdjustPurchaseOrderPricesRequest& request) {
  require(s, kAdjustPrice);
  auto tx = begin(s);
  LoadedPurchaseOrder loaded = s.orders.find(tx, tenant_id, order_id);
  PurchaseOrder& order = loaded.order;
  auto& lines = loaded.lines;
  bool any_received = false;
  for (const auto& l : lines) any_received = any_received || l.received_quantity.is_positive();
  // A Confirmed order qualifies once part of it has come in. One with nothing received is refused
  // here.
  const bool open = order.status == PurchaseOrderStatus::Received ||
                    (order.status == PurchaseOrderStatus::Confirmed && any_received);
  if (!open) refuse_transition(order.status, "AdjustPrices");
  expect_version(order, request.version);
  const std::string reason = reason_of(request.reason, "Adjustment reason is required");
  const auto before = detail_image(order, lines);
  const Timestamp now = s.clock.now();

  std::vector<std::pair<Uuid, Decimal>> changes;
  for (const auto& entry : request.items) {
    if (entry.unit_price.is_negative()) throw validation("Unit price cannot be negative");
    PurchaseOrderItem* line = find_line(lines, entry.item_id);
    // Refused, unlike in receive, which skips unknown lines. Lines the request does not name keep
    // their prices.
    if (line == nullptr) {
      throw validation("Unknown purchase order item: " + entry.item_id.to_string());
    }
    // The adjusted price is per stock unit: the line is worked per stock unit from now on.
    line->entered.reset();
    domain::trading::set_line_prices(*line, entry.unit_price, line->tax_rate, line->discount_rate);
    line->updated_at = now;
    // Records the price as set_line_prices left it on the line, so the movements are restamped
    // with the stored price and not with the raw request value.
    changes.emplace_back(line->product_id, line->unit_price);
  }
  domain::trading::recompute_amounts(order, lines);
  refuse_total_below_paid(order);
  order.version += 1;
  order.updated_at = now;
  s.orders.update(tx, order, lines);
  order.paid_amount += s.orders.refit_allocations(tx, tenant_id, order_id);
  s.orders.ensure_allocations_within_total(tx, tenant_id, order_id);
  // Goods already received were posted at the old price. Restamping within this transaction keeps
  // the stock cost in step with the order's lines.
  for (const auto& [product_id, price] : changes) restamp(tx, order, product_id, price, now);
  auto record = written_record(s, tx, tenant_id, order, lines);
  // The reason has no field on the order record, so it goes into the audit row beside the new
  // state.
  audit(s, tx, tenant_id, user_id, "po:adjust_prices", order_id, before,
        nlohmann::json{{"record", records::to_value(record)}, {"reason", reason}});
  commit(tx);
  return record;
}

// ---- correct one line ------------------------------------------------------

// A correction is written as the declared set-from rule reads it at push:
// the line's quantity is what it now holds received, and its movement, a
// correction naming the order and the product, the difference from what
// the order's movements of the product brought in, which the server takes
// only while it still holds that.
namespace limits = domain::shared::limits;
// Ties this code to the declared rule: if its table, columns, movement kind or document changes,
// the build stops here instead of correct writing rows the rule no longer describes.
static_assert(limits::kPurchaseLineSetFromCorrection.table == "purchase_order_items" &&
              limits::kPurchaseLineSetFromCorrection.balance == "stock_quantity" &&
              limits::kPurchaseLineSetFromCorrection.entry_kind == "movement_type" &&
              limits::kPurchaseLineSetFromCorrection.entry_kind_value ==
                  domain::inventory::to_text(MovementType::Correction) &&
              limits::kPurchaseLineSetFromCorrection.entry_quantity == "quantity" &&
              limits::kPurchaseLineSetFromCorrection.document_table == "purchase_orders" &&
              limits::kPurchaseLineSetFromCorrection.running);

rt::PurchaseOrderRecord correct(const PurchaseOrderServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const Uuid& order_id,
                                const rt::CorrectSalesOrderLineRequest& request) {
  require(s, kAdjustPrice);
  auto tx = begin(s);
  LoadedPurchaseOrder loaded = s.orders.find(tx, tenant_id, order_id);
  PurchaseOrder& order = loaded.order;
  // A Confirmed order may be corrected even with nothing received, unlike a price adjustment. The
  // permission is the same one that adjust_prices asks for.
  if (order.status != PurchaseOrderStatus::Confirmed &&
      order.status != PurchaseOrderStatus::Received) {
    refuse_transition(order.status, "CorrectLine");
  }
  expect_version(order, request.version);
  const std::string reason = reason_of(request.reason, "Correction reason is required");
  const Uuid item_id = request.item_id.uuid();
  auto& lines = loaded.lines;
  std::size_t position = 0;
  while (position < lines.size() && lines[position].id != item_id) ++position;
  // The line is held by index and not by pointer, because a removal erases it from the vector and
  // the note further down still needs its place.
  if (position == lines.size()) {
    throw validation("Unknown purchase order item: " + item_id.to_string());
  }
  // A full copy: the branches below overwrite or erase the line, and the movements and checks
  // still need its former product, quantity and price.
  const PurchaseOrderItem old = lines[position];
  // What the line's live returns send back, a draft or approved one as
  // much as a completed one, as the returns' limit counts them at push.
  Decimal protected_quantity = old.damaged_quantity;
  // The larger of damaged and returned, not their sum: 2 damaged and 3 returned protect 3. An edit
  // may not bring the received quantity below this, and removal or replacement needs it to be
  // zero.
  if (const Decimal returned = s.orders.taken_back_of_line(tx, tenant_id, old.id);
      returned > protected_quantity) {
    protected_quantity = returned;
  }
  const auto before = detail_image(order, lines);
  const Timestamp now = s.clock.now();

  std::vector<Movement> movements;
  std::optional<std::pair<Uuid, Decimal>> cost_restamp;
  // A line that has received anything counts as fully received at its new
  // quantity.
  const auto new_received = [&](const Decimal& quantity) {
    // Received 6 of 10 and edited to 8, the line becomes 8 received and the movement is +2; edited
    // to 5, it is -1. With nothing received it stays at zero and no stock moves.
    return old.received_quantity.is_zero() ? Decimal() : quantity;
  };
  // One branch for each kind of action: edit, remove, and replace as the final else. A further
  // alternative added to the variant would land in the replace branch, so it needs its own test
  // above it.
  std::visit(
      [&](const auto& action) {
        using Action = std::decay_t<decltype(action)>;
        PurchaseOrderItem& line = lines[position];
        if constexpr (std::is_same_v<Action, rt::CorrectLineEdit>) {
          const Decimal quantity = stored_amount(action.quantity.value);
          domain::trading::validate_line_values(quantity, action.unit_price.amount, action.tax_rate,
                                                action.discount_rate);
          const Decimal received = new_received(quantity);
          // With 3 protected, an edit from 10 received down to 3 passes and one down to 2 is
          // refused. The goods sent back or damaged must remain covered by what was received.
          if (received < protected_quantity) {
            throw validation(std::string(limits::kPurchaseReturnsWithinReceived.cut_refusal));
          }
          line.stock_quantity = quantity;
          line.received_quantity = received;
          // A correction is typed per stock unit: the line is worked per stock unit from now on.
          line.entered.reset();
          domain::trading::set_line_prices(line, action.unit_price.amount, action.tax_rate,
                                           action.discount_rate);
          line.updated_at = now;
          // Posts the difference and not the new total, because the earlier receipts stay in the
          // ledger. It can be negative, and it is costed at the new price.
          movements.push_back({line.product_id, received - old.received_quantity, line.unit_price});
          // Needed only when goods were already posted and the price really changed. The
          // difference movement already carries the new price; this covers those posted before it.
          if (!old.received_quantity.is_zero() && line.unit_price != old.unit_price) {
            cost_restamp = std::pair{line.product_id, line.unit_price};
          }
        } else if constexpr (std::is_same_v<Action, rt::CorrectLineRemove>) {
          if (!protected_quantity.is_zero()) {
            throw validation("Line has returns or damage reports; it cannot be removed");
          }
          if (lines.size() == 1) {
            throw validation("Cannot remove the only line; cancel the order instead");
          }
          // After the erase, `line` no longer refers to the removed entry, so the movement is
          // built from `old`. It takes out all that was received, at the price it came in with.
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(position));
          movements.push_back({old.product_id, -old.received_quantity, old.unit_price});
        } else {
          if (!protected_quantity.is_zero()) {
            throw validation("Line has returns or damage reports; it cannot be replaced");
          }
          const Uuid product_id = action.product_id.uuid();
          // The same product belongs to the edit branch, which posts one difference instead of
          // taking everything out and bringing it in again.
          if (product_id == old.product_id) {
            throw validation("Replacement product must differ from the current one");
          }
          const Decimal quantity = stored_amount(action.quantity.value);
          domain::trading::validate_line_values(quantity, action.unit_price.amount, action.tax_rate,
                                                action.discount_rate);
          if (!s.orders.product_exists(tx, tenant_id, product_id)) {
            throw validation("Replacement product not found");
          }
          const Decimal received = new_received(quantity);
          // The line keeps its id and only changes product, unit and figures, so the order still
          // has the same line afterwards.
          line.product_id = product_id;
          line.unit_id = action.unit_id.uuid();
          line.stock_quantity = quantity;
          line.received_quantity = received;
          line.entered.reset();
          domain::trading::set_line_prices(line, action.unit_price.amount, action.tax_rate,
                                           action.discount_rate);
          line.updated_at = now;
          // Two movements, as stock is kept per product: with 6 received and a new quantity of 4,
          // the old product gets -6 at its old price and the new one +4 at the new price.
          movements.push_back({old.product_id, -old.received_quantity, old.unit_price});
          movements.push_back({product_id, received, line.unit_price});
        }
      },
      request.action);

  // Counts from 1 in the order the lines were loaded. For a removed line this is the place it had
  // before the removal.
  const std::string note = "Admin correction on PO " + domain::trading::order_label(order) +
                           " line #" + std::to_string(position + 1) + ": " + reason;
  std::vector<persistence::inventory::StockMovement> posted;
  for (const auto& m : movements) {
    // Drops the empty movements that come from a change of price alone or from a line that never
    // received anything.
    if (!m.quantity.is_zero()) {
      posted.push_back(movement_of(s, order, user_id, MovementType::Correction, m, note, now));
      // It names the line it corrects, as a receipt does: the receipts'
      // limit counts what it brings in or takes out of the line.
      posted.back().reference_line_id = old.id;
    }
  }
  post_all(s, tx, posted);
  if (cost_restamp) restamp(tx, order, cost_restamp->first, cost_restamp->second, now);
  // A correction can complete an order. If one line is fully received and the other not at all,
  // removing the second leaves nothing outstanding. The reverse does not happen here: a Received
  // order stays Received.
  if (order.status == PurchaseOrderStatus::Confirmed && domain::trading::fully_received(lines)) {
    order.status = PurchaseOrderStatus::Received;
    order.received_date = persistence::db::tenant_business_day(tx, order.tenant_id, now);
    order.received_by = user_id;
  }
  // Comes after the edit, replacement or removal, so the sums cover the lines that remain. The
  // check against the paid amount follows at once, before the order is stored.
  domain::trading::recompute_amounts(order, lines);
  refuse_total_below_paid(order);
  order.version += 1;
  order.updated_at = now;
  s.orders.update(tx, order, lines);
  order.paid_amount += s.orders.refit_allocations(tx, tenant_id, order_id);
  s.orders.ensure_allocations_within_total(tx, tenant_id, order_id);
  auto record = written_record(s, tx, tenant_id, order, lines);
  // The line's id is recorded separately because a removed line no longer appears in the new
  // record.
  audit(s, tx, tenant_id, user_id, "po:correct_line", order_id, before,
        nlohmann::json{{"record", records::to_value(record)},
                       {"reason", reason},
                       {"item_id", item_id.to_string()}});
  commit(tx);
  return record;
}

// ---- cancel ----------------------------------------------------------------

rt::PurchaseOrderRecord cancel(const PurchaseOrderServices& s, const Uuid& tenant_id,
                               const Uuid& user_id, const Uuid& order_id) {
  require(s, kCancel);
  auto tx = begin(s);
  LoadedPurchaseOrder loaded = s.orders.find(tx, tenant_id, order_id);
  PurchaseOrder& order = loaded.order;
  if (!moves_to(order.status, "cancelled")) refuse_transition(order.status, "Cancelled");
  // Goods received of a line keep the order from its cancel, as its life
  // declares for the server's check of a push too.
  const auto* held = lifecycle::held_back_from(lifecycle::kPurchaseOrder, "cancelled");
  // One line with received goods is enough to refuse, whatever the others hold. The refusal text
  // comes from the lifecycle declaration, so this message and the declared rule share one wording.
  for (const auto& l : loaded.lines)
    if (l.received_quantity.is_positive()) throw validation(std::string(held->refusal));
  // Its posted payments likewise.
  if (order.paid_amount.is_positive())
    throw validation(
        std::string(lifecycle::paid_back_from(lifecycle::kPurchaseOrder, "cancelled")->refusal));
  const auto before = row_image(order);
  const Timestamp now = s.clock.now();
  // Receives the version as it was loaded. The in-memory order is therefore raised only
  // afterwards, where it copies the change for the answer and the audit row.
  s.orders.update_status(tx, tenant_id, order_id, PurchaseOrderStatus::Cancelled, order.version,
                         now);
  order.status = PurchaseOrderStatus::Cancelled;
  order.updated_at = now;
  order.version += 1;
  auto record = written_record(s, tx, tenant_id, order, loaded.lines);
  audit(s, tx, tenant_id, user_id, "po:cancel", order_id, before, records::to_value(record));
  commit(tx);
  return record;
}

// ---- reads -----------------------------------------------------------------

rt::PurchaseOrderRecord get(const PurchaseOrderServices& s, const Uuid& tenant_id,
                            const Uuid& order_id) {
  // Runs without a transaction of its own: order, returned quantities and product units are
  // separate reads through s.db.
  require(s, kRead);
  const auto loaded = s.orders.find(s.db, tenant_id, order_id);
  const Returned returned = s.orders.returned_quantities(s.db, tenant_id, {order_id});
  return to_record(loaded.order, item_records(s, tenant_id, loaded.lines, returned),
                   loaded.creator_name);
}

void list(const PurchaseOrderServices& s, const Uuid& tenant_id,
          const rt::PurchaseOrderFilter& filter, const std::function<void(std::size_t)>& count,
          const std::function<void(const rt::PurchaseOrderRecord&)>& sink) {
  require(s, kList);
  // The units of each product are read once, with the lines' own read, when
  // an order first names it: a walk of every line for their products before
  // the list visits the lines table in the order of its keys, a page read
  // for nearly every line.
  ProductUnitCache products;
  std::vector<Uuid> unmet;
  Returned returned;
  // Two callbacks share state: the first receives a group of orders and fills `returned`, the
  // second turns one order into a record using it. The first must have run for an order before the
  // second sees it.
  s.orders.each_listed(
      tenant_id, filter,
      [&](const std::deque<LoadedPurchaseOrder>& orders, persistence::db::Executor& read) {
        std::vector<Uuid> ids;
        ids.reserve(orders.size());
        for (const auto& o : orders) ids.push_back(o.order.id);
        // One query for the whole group instead of one for each order. The result replaces the
        // earlier map, so it covers just the orders of this group.
        returned = s.orders.returned_quantities(read, tenant_id, ids);
        // `count` may be left empty by the caller, and calling an empty std::function throws.
        if (count) count(orders.size());
      },
      [&](const LoadedPurchaseOrder& o, persistence::db::Executor& read) {
        std::vector<rt::PurchaseOrderItemRecord> items;
        try {
          // Reuses one vector across orders. A new product on two lines of the same order is
          // listed twice, as the cache is filled only after this loop.
          unmet.clear();
          for (const auto& line : o.lines)
            if (!products.contains(line.product_id)) unmet.push_back(line.product_id);
          // merge adds the newly read products and leaves those already cached in place.
          // Afterwards line_records should find each product of the order; one it does not find
          // ends the list with an error.
          if (!unmet.empty())
            products.merge(load_product_units(read, tenant_id, unmet, DefaultUnit::Purchase));
          items = line_records(products, o.lines, returned);
        } catch (const CatalogError& e) {
          throw TradingError::from(e);
        }
        // The record is a temporary that ends with this call, so a sink must copy whatever it
        // wants to keep.
        sink(to_record(o.order, std::move(items), o.creator_name));
      });
}

rt::PurchaseOrderFigures figures(const PurchaseOrderServices& s, const Uuid& tenant_id,
                                 const rt::PurchaseOrderFilter& filter) {
  require(s, kList);
  rt::PurchaseOrderFigures out;
  s.orders.each_figure(
      tenant_id, filter,
      [&](PurchaseOrderStatus status, const Decimal& total, const Decimal& paid) {
        // Added before the status test, so it covers each order the filter yields, while the
        // figures below take drafts and confirmed orders only. Draft 100 unpaid, Confirmed 200
        // with 50 paid and Received 300 fully paid give unpaid 250, open 2, open value 300 and 1
        // to receive.
        out.unpaid += total - paid;
        if (status != PurchaseOrderStatus::Draft && status != PurchaseOrderStatus::Confirmed) {
          return;
        }
        ++out.open;
        out.open_value += total;
        if (status == PurchaseOrderStatus::Confirmed) ++out.to_receive;
      });
  return out;
}

std::vector<rt::PartyLineItemRecord> list_party_items(const PurchaseOrderServices& s,
                                                      const Uuid& tenant_id,
                                                      rt::PartyLineItemFilter filter) {
  require(s, kList);
  // The filter is a copy, so the caller's own stays as it was. Pages count from 1, and page 0
  // means the first. A page size of 0 becomes 1 and one of 500 becomes 200, which bounds the work
  // of one call.
  if (filter.page == 0) filter.page = 1;
  filter.page_size = std::clamp<std::uint32_t>(filter.page_size, 1, 200);
  return s.orders.list_party_items(tenant_id, filter);
}

}  // namespace ferrovane::application::trading::purchase_orders
