/*
 * Carries out the commands that write sales orders and the reads that answer them. A command
 * checks its permission, loads or builds a SalesOrder with its lines, refuses what the rules
 * forbid by throwing, and then saves the order and its audit row in one transaction; a throw
 * before commit leaves the commit uncalled. Create, update and reorder also work the amounts out,
 * from line sums through apply_amounts, while confirm, cancel and remove ask the order's declared
 * life whether the move is allowed. Reserved stock is derived from confirmed orders, so it is
 * refreshed after the order's own write and inside the same transaction.
 */
#include "application/trading/sales_orders.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "application/finance/services/posting.hpp"
#include "application/trading/commission.hpp"
#include "application/trading/line_units.hpp"
#include "application/trading/trading_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"
#include "persistence/trading/sales_order_queries.hpp"
#include "records/record.hpp"

namespace ferrovane::application::trading::sales_orders {

namespace {

namespace lifecycle = domain::shared::lifecycle;
using domain::errors::AccessError;
using domain::errors::CatalogError;
using domain::errors::FoundationError;
using domain::errors::InventoryError;
using domain::errors::TradingError;
using domain::foundation::AuditLogEntry;
using domain::shared::Decimal;
using domain::shared::SalesOrderStatus;
using domain::shared::Timestamp;
using domain::trading::SalesOrder;
using domain::trading::SalesOrderCharge;
using domain::trading::SalesOrderItem;
using persistence::db::Transaction;
using persistence::trading::LoadedSalesOrder;

// What a line shipped in part keeps from an order's save: the limit its
// deliveries take it by, which the server judges at push too.
constexpr const auto& kShippedLine = domain::shared::limits::kDeliveriesWithinOrderLine;

// The resource type written on each audit row here, whatever action name the command gives.
constexpr std::string_view kResource = "sales_order";
// Shown as the creator's name when none was loaded; create, update, confirm, cancel, reorder and
// the write-off all answer with it, since only the reads pass a name to to_record.
constexpr std::string_view kEmDash = "\xE2\x80\x94";

// Writes through the caller's transaction, so the row is committed with the change it describes.
// `before` is absent for a new order and `after` for a deleted one. It must run before commit: a
// failed insert then throws and the change is not committed without its audit row.
void audit(const SalesOrderServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string action, const Uuid& resource_id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  try {
    s.audit.insert(tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                             std::string(kResource), resource_id, std::move(before),
                                             std::move(after)));
  } catch (const FoundationError& e) {
    // Callers of these commands expect trading errors, so a failure from the foundation area is
    // converted here.
    throw TradingError::from(e);
  }
}

TradingError validation(std::string text) {
  return TradingError(TradingError::Variant::Validation, std::move(text));
}

// Whether an order's life (the one the server checks pushed orders by) lets
// it move from its status to `to`.
bool moves_to(SalesOrderStatus from, std::string_view to) {
  // `to` is the status text the life is declared in, such as "confirmed", not the display name
  // "Confirmed" that refuse_transition puts in its error.
  return lifecycle::allows(lifecycle::kSalesOrder, domain::shared::to_text(from), to);
}

// Goods shipped of a line keep the order from the move to `to`, as its life
// declares for the server's check of a push too.
void refuse_if_shipped(const std::vector<SalesOrderItem>& lines, std::string_view to) {
  // A null result means the life declares no such condition for this move, so the lines are not
  // looked at. Otherwise one shipped line is enough: with shipped quantities 0, 0 and 2 the whole
  // order is refused.
  const auto* held = lifecycle::held_back_from(lifecycle::kSalesOrder, to);
  if (held == nullptr) return;
  for (const auto& l : lines)
    if (l.shipped_quantity.is_positive()) throw validation(std::string(held->refusal));
}

// Posted payments keep the order from the move to `to`, as its life
// declares for the server's check of a push too.
void refuse_if_paid(const SalesOrder& order, std::string_view to) {
  // Only a paid amount above zero holds the order back, and only for a move whose life declares
  // the condition.
  const auto* paid = lifecycle::paid_back_from(lifecycle::kSalesOrder, to);
  if (paid != nullptr && order.paid_amount.is_positive())
    throw validation(std::string(paid->refusal));
}

// Declared noreturn so that a switch case can end with this call, as the Cancelled case in update
// does, without a break.
[[noreturn]] void refuse_transition(SalesOrderStatus from, std::string_view to) {
  throw TradingError(TradingError::Variant::InvalidStatusTransition,
                     std::string(domain::trading::status_name(from)), std::string(to));
}

// Reads through s.db rather than a transaction, and works from the lines in memory, so a command
// can call it before its own rows are committed. Catalogue errors are converted to trading errors.
std::vector<rt::SalesOrderItemRecord> resolve(const SalesOrderServices& s, const Uuid& tenant_id,
                                              const std::vector<SalesOrderItem>& lines) {
  try {
    return resolve_sales_order_lines(s.db, tenant_id, lines);
  } catch (const CatalogError& e) {
    throw from_catalog(e);
  }
}

// The stored flag billed_to_company becomes the two-valued BilledTo; charge_from_request makes the
// reverse step. The charge's source delivery is not part of the record, which is why update has to
// carry it over from the stored charge.
rt::SalesOrderChargeRecord charge_record(const SalesOrderCharge& c) {
  return {c.id,      c.charge_kind,
          c.label,   c.amount,
          c.taxable, c.billed_to_company ? rt::BilledTo::Company : rt::BilledTo::Customer};
}

std::vector<rt::SalesOrderChargeRecord> charge_records(const std::vector<SalesOrderCharge>& cs) {
  std::vector<rt::SalesOrderChargeRecord> out;
  out.reserve(cs.size());
  for (const auto& c : cs) out.push_back(charge_record(c));
  return out;
}

// Fills the record from the order in memory and reads nothing. Returned quantities and applied
// credit are not set here: get and get_many add them afterwards.
rt::SalesOrderRecord to_record(const SalesOrder& o, std::vector<rt::SalesOrderItemRecord> items,
                               std::vector<rt::SalesOrderChargeRecord> charges,
                               const Decimal& weight,
                               const std::optional<std::string>& creator_name) {
  rt::SalesOrderRecord r;
  r.id = o.id;
  r.tenant_id = o.tenant_id;
  r.so_number = o.so_number;
  r.customer_id = o.customer_id;
  r.location_id = o.location_id;
  r.quotation_id = o.quotation_id;
  r.status = o.status;
  r.order_date = o.order_date;
  r.delivery_date = o.delivery_date;
  // A positional list, so its order must follow the fields of the amounts type; two swapped values
  // would still compile, since each of them is a Decimal.
  r.amounts = {o.subtotal,        o.tax_amount,   o.discount_amount,
               o.shipping_amount, o.total_amount, o.paid_amount};
  r.bad_debt_amount = o.bad_debt_amount;
  r.bad_debt_written_off_at = o.bad_debt_written_off_at;
  r.shipping_address = o.shipping_address;
  r.notes = o.notes;
  r.created_by = {domain::shared::EntityId(o.created_by),
                  creator_name.value_or(std::string(kEmDash))};
  r.items = std::move(items);
  r.charges = std::move(charges);
  r.version = o.version;
  r.created_at = o.created_at;
  r.updated_at = o.updated_at;
  r.estimated_weight_kg = weight;
  return r;
}

// For use after a commit: the order is already stored, so a trading error while reading its weight
// gives zero instead of reporting the whole command as failed. The reads call the repository
// directly and let such an error through.
Decimal weight_or_zero(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& order_id) {
  try {
    return s.orders.estimated_weight_kg(tenant_id, order_id);
  } catch (const TradingError&) {
    return Decimal();
  }
}

// Brings the stored reserved quantity of each product of `lines` (and of
// `more`) at the location back to what the live confirmed orders hold open;
// custom lines reserve nothing. Runs after the order's own writes.
void refresh_reserved(const SalesOrderServices& s, persistence::db::Executor& tx,
                      const Uuid& tenant_id, const Uuid& location_id,
                      const std::vector<SalesOrderItem>& lines,
                      const std::vector<SalesOrderItem>& more = {}) {
  std::vector<Uuid> products;  // repeats are refreshed once
  // Both lists are needed when an update swaps products. If an order for 5 of A becomes 3 of B,
  // the new lines name only B; A comes from the stored lines, and without it A's reserved figure
  // would still include the 5.
  for (const auto* list : {&lines, &more}) {
    for (const auto& l : *list) {
      if (l.product_id) products.push_back(*l.product_id);
    }
  }
  try {
    persistence::inventory::refresh_reserved(tx, tenant_id, products, location_id, s.clock);
  } catch (const InventoryError& e) {
    throw TradingError(TradingError::Variant::Internal, std::string(e.message()));
  }
}

// A request names each stored line at most once: two items with the same id
// would both be answered and counted while only one row can be kept.
void refuse_repeated_line_ids(const std::vector<rt::SalesOrderItemRequest>& items) {
  std::unordered_set<Uuid> seen;
  for (const auto& item : items) {
    // Lines without an id are not compared, so a request may hold several new lines, even of the
    // same product.
    if (item.id && !seen.insert(*item.id).second) {
      throw validation("Line item " + item.id->to_string() +
                       " appears more than once in this order");
    }
  }
}

// ---- building an order from a request ------------------------------------

Timestamp plus_micros(const Timestamp& t, std::size_t micros) {
  // Gives the lines of one save distinct creation times in request order: three lines made at time
  // t get t, t+1 and t+2 microseconds.
  return t.plus(std::chrono::microseconds(static_cast<std::int64_t>(micros)));
}

// Zero is accepted for quantity and price; only negatives are refused. Create and update run this
// twice, on the request as sent, before product units are read, and again on the stock-unit
// figures worked from it.
void check_item(const rt::SalesOrderItemRequest& item) {
  domain::trading::validate_rates(item.tax_rate, item.discount_rate);
  if (item.quantity.is_negative()) throw validation("Quantity cannot be negative");
  if (item.unit_price.is_negative()) throw validation("Unit price cannot be negative");
}

// Covers charges of every kind, round-off included, and lets zero through. Callers run it before
// they open their transaction.
void check_charges_and_shipping(const rt::SalesOrderRequest& request) {
  if (request.shipping_amount.is_negative()) {
    throw validation("Shipping amount cannot be negative");
  }
  for (const auto& c : request.charges) {
    if (c.amount.is_negative()) throw validation("Charge amount cannot be negative");
  }
}

// The request's lines with the stock-unit quantity and price of each line
// sent in its own unit worked from that entry (and the entry kept at four
// places); a custom line has no unit to be entered in.
std::vector<rt::SalesOrderItemRequest> stock_unit_items(
    const SalesOrderServices& s, const Uuid& tenant_id,
    const std::vector<rt::SalesOrderItemRequest>& items) {
  // Collects products only from lines that carry an entry, and may hold the same product more than
  // once.
  std::vector<Uuid> products;
  for (const auto& item : items) {
    if (!item.entered_quantity && !item.entered_price) continue;
    if (!item.product_id) {
      // A custom line has no unit of a product to be entered in.
      if (const auto refusal = domain::trading::entry_refusal(
              item.entered_quantity.has_value(), item.entered_price.has_value(), false,
              item.unit_id.has_value(), std::nullopt))
        throw validation(*refusal);
    }
    products.push_back(*item.product_id);
  }
  ProductUnitCache units;
  try {
    units = load_product_units(s.db, tenant_id, std::move(products), DefaultUnit::Sales);
  } catch (const CatalogError& e) {
    throw from_catalog(e);
  }
  // Works on a copy, because the request is const and update still reads the sent items when it
  // builds LineIds and matches ids. The copy keeps the number and order of the lines, which the
  // callers rely on when they number them.
  std::vector<rt::SalesOrderItemRequest> out = items;
  for (auto& item : out) {
    if (!item.product_id) continue;
    const auto line = requested_line(units, *item.product_id, item.unit_id, item.quantity,
                                     item.unit_price, item.entered_quantity, item.entered_price);
    item.quantity = line.quantity;
    item.unit_price = line.unit_price;
    // Puts the kept form of the entry back on the item, because entry_of reads it from there for
    // both the line's figures and the stored line; the two then agree.
    if (line.entered) {
      item.entered_quantity = line.entered->quantity;
      item.entered_price = line.entered->price;
    }
  }
  return out;
}

std::optional<domain::trading::UnitEntry> entry_of(const rt::SalesOrderItemRequest& item) {
  return domain::trading::unit_entry_of(item.entered_quantity, item.entered_price);
}

// The one calculation behind a line. Callers add its result to the order's sums and hand the same
// result to line_from_item, so line totals and order amounts cannot come from different inputs.
domain::trading::LineFigures item_figures(const rt::SalesOrderItemRequest& item) {
  return domain::trading::line_figures(item.quantity, item.unit_price, entry_of(item),
                                       item.tax_rate, item.discount_rate);
}

// Builds a line as if nothing of it had shipped. Update must therefore put the shipped quantities
// back on a line it keeps, and create and update replace created_at to preserve the line order.
SalesOrderItem line_from_item(const rt::SalesOrderItemRequest& item, const Uuid& id,
                              const Uuid& tenant_id, const Uuid& order_id, const Timestamp& now,
                              const domain::trading::LineFigures& figures) {
  SalesOrderItem l;
  l.id = id;
  l.tenant_id = tenant_id;
  l.so_id = order_id;
  l.product_id = item.product_id;
  l.custom_name = item.custom_name;
  l.custom_unit = item.custom_unit;
  l.unit_id = item.unit_id;
  l.bill_reference = item.bill_reference;
  l.bill_date = item.bill_date;
  l.stock_quantity = item.quantity;
  l.unit_price = item.unit_price;
  l.tax_rate = item.tax_rate;
  l.discount_rate = item.discount_rate;
  // Only the stored total goes through stored_amount; the order's sums were given the figures as
  // calculated, so rounding each line does not add up in the order's total.
  l.line_total = domain::trading::stored_amount(figures.line_total);
  l.entered = entry_of(item);
  l.created_at = now;
  l.updated_at = now;
  return l;
}

// Request charges as stored: a round-off charge is never taxable and always
// billed to the customer.
SalesOrderCharge charge_from_request(const rt::SalesOrderChargeRequest& c, const Uuid& id,
                                     const Uuid& tenant_id, const Uuid& order_id,
                                     const Timestamp& now) {
  SalesOrderCharge out;
  out.id = id;
  out.tenant_id = tenant_id;
  out.sales_order_id = order_id;
  out.charge_kind = c.charge_kind;
  out.label = c.label;
  out.amount = c.amount;
  // Overrides what the request says: a round-off charge sent as taxable and billed to the company
  // is stored as neither.
  const bool round_off = c.charge_kind == domain::shared::ChargeKind::RoundOff;
  out.taxable = round_off ? false : c.taxable;
  out.billed_to_company = round_off ? false : c.billed_to == rt::BilledTo::Company;
  out.created_at = now;
  out.updated_at = now;
  return out;
}

// Reduces charges to the four facts the amount rules work on; ids, labels and dates have no part
// in the totals.
std::vector<domain::trading::ChargeLine> charge_lines(const std::vector<SalesOrderCharge>& cs) {
  std::vector<domain::trading::ChargeLine> out;
  for (const auto& c : cs) out.push_back({c.charge_kind, c.amount, c.taxable, c.billed_to_company});
  return out;
}

// The order's amounts from its lines, charges and shipping, checked against
// the tenant's round-off limit; stored with four fraction digits.
void apply_amounts(const persistence::trading::SalesOrderRepository& orders, const Uuid& tenant_id,
                   SalesOrder& order, const domain::trading::LineSums& sums,
                   const std::vector<SalesOrderCharge>& charges, const Decimal& shipping) {
  const auto totals = domain::trading::charge_totals(charge_lines(charges));
  const auto amounts = domain::trading::document_amounts(sums, totals, shipping);
  // The tenant's settings are read only when there is a round-off to judge, so an order without
  // one is not affected by missing settings. The limit is judged against the total as it stood
  // before the round-off was added.
  if (totals.round_off.is_positive()) {
    const auto settings = orders.tenant_settings(tenant_id);
    if (!settings) throw TradingError(TradingError::Variant::Repository, "tenant not found");
    domain::trading::check_round_off(totals.round_off, amounts.total_before_round_off,
                                     domain::trading::parse_round_off_limit(*settings));
  }
  using domain::trading::stored_amount;
  // Reached only once the round-off check has passed, so a refused order keeps the amounts it had.
  // paid_amount is left alone, since payments decide it and not the lines.
  order.subtotal = stored_amount(amounts.subtotal);
  order.tax_amount = stored_amount(amounts.tax_amount);
  order.discount_amount = stored_amount(amounts.discount_amount);
  order.shipping_amount = stored_amount(amounts.shipping_amount);
  order.total_amount = stored_amount(amounts.total_amount);
}
void apply_amounts(const SalesOrderServices& s, const Uuid& tenant_id, SalesOrder& order,
                   const domain::trading::LineSums& sums,
                   const std::vector<SalesOrderCharge>& charges, const Decimal& shipping) {
  // For the commands, which hold the services; make_amounts_again has only a transaction and calls
  // the other form with a repository of its own.
  apply_amounts(s.orders, tenant_id, order, sums, charges, shipping);
}

// Runs in the caller's transaction, so expenses and order are committed together. It is given the
// full list of charges now on the order, with `removed` naming stored charges that are no longer
// there; create passes an empty list because a new order has none to take back.
void post_charge_expenses(const SalesOrderServices& s, Transaction& tx, const Uuid& tenant_id,
                          const Uuid& user_id, const std::vector<SalesOrderCharge>& charges,
                          const std::vector<Uuid>& removed, const Uuid& location_id) {
  const finance::services::PostingContext context{tx,           s.money, s.expenses,
                                                  s.categories, s.clock, s.ids};
  finance::services::sync_charge_expenses(context, tenant_id, user_id, charge_records(charges),
                                          removed, location_id);
}

// Run before any write, so that an unknown or deleted customer is answered as a validation error
// naming the id.
void require_customer(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& customer_id) {
  if (!s.orders.customer_exists(tenant_id, customer_id)) {
    throw validation("Customer " + customer_id.to_string() + " not found or has been deleted");
  }
}

std::string date_text(const std::optional<domain::shared::BusinessDate>& d) {
  return d ? d->to_text() : std::string();
}

}  // namespace

// Recalculates an order's amounts from the lines and charges it holds, and answers whether
// anything changed. It asks no permission, writes no audit row and does not commit; the caller
// owns the transaction. A round-off over the limit throws here as it does on a save.
bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id,
                        const Uuid& order_id) {
  const domain::shared::SystemClock clock;
  // A repository bound to the given transaction, so that the tenant settings too are read through
  // it, including whatever the transaction has already written.
  const persistence::trading::SalesOrderRepository orders(tx, clock);
  auto loaded = orders.find(tx, tenant_id, order_id);
  SalesOrder& order = loaded.order;
  const auto sums = domain::trading::line_sums(loaded.lines);
  // A copy is needed because `order` is a reference into `loaded` and apply_amounts overwrites it
  // in place; without the copy the comparison below would find no difference.
  const SalesOrder held = order;
  // The stored shipping amount goes in again as an input, since it cannot be worked out from lines
  // or charges.
  apply_amounts(orders, tenant_id, order, sums, orders.load_charges(tx, tenant_id, order_id),
                order.shipping_amount);
  if (order.subtotal == held.subtotal && order.tax_amount == held.tax_amount &&
      order.discount_amount == held.discount_amount &&
      order.shipping_amount == held.shipping_amount && order.total_amount == held.total_amount)
    return false;
  orders.store_amounts(tx, order);
  return true;
}

// The order's header as JSON for the audit trail's "before" side. Absent values are written as
// null rather than left out, so two images always have the same keys, and amounts are written as
// text so that no digits are lost to floating point. Lines and charges are not in it.
nlohmann::json order_row_image(const SalesOrder& o) {
  const auto opt_text = [](const std::optional<std::string>& v) -> nlohmann::json {
    return v ? nlohmann::json(*v) : nlohmann::json();
  };
  const auto opt_id = [](const std::optional<Uuid>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_string()) : nlohmann::json();
  };
  const auto opt_time = [](const std::optional<Timestamp>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_json_text()) : nlohmann::json();
  };
  const auto amount = [](const Decimal& d) { return Decimal::to_text(d); };
  return {{"id", o.id.to_string()},
          {"tenant_id", o.tenant_id.to_string()},
          {"so_number", opt_text(o.so_number)},
          {"customer_id", o.customer_id.to_string()},
          {"location_id", o.location_id.to_string()},
          {"quotation_id", opt_id(o.quotation_id)},
          {"status", std::string(domain::shared::to_text(o.status))},
          {"order_date", o.order_date.to_text()},
          {"delivery_date",
           o.delivery_date ? nlohmann::json(date_text(o.delivery_date)) : nlohmann::json()},
          {"subtotal", amount(o.subtotal)},
          {"tax_amount", amount(o.tax_amount)},
          {"discount_amount", amount(o.discount_amount)},
          {"shipping_amount", amount(o.shipping_amount)},
          {"total_amount", amount(o.total_amount)},
          {"paid_amount", amount(o.paid_amount)},
          {"shipping_address", opt_text(o.shipping_address)},
          {"notes", opt_text(o.notes)},
          {"customer_notes", opt_text(o.customer_notes)},
          {"created_by", o.created_by.to_string()},
          {"confirmed_by", opt_id(o.confirmed_by)},
          {"confirmed_at", opt_time(o.confirmed_at)},
          {"version", o.version},
          {"deleted_at", opt_time(o.deleted_at)},
          {"created_at", o.created_at.to_json_text()},
          {"updated_at", o.updated_at.to_json_text()},
          {"bad_debt_amount",
           o.bad_debt_amount ? nlohmann::json(amount(*o.bad_debt_amount)) : nlohmann::json()},
          {"bad_debt_written_off_at", opt_time(o.bad_debt_written_off_at)}};
}

// ---- create ----------------------------------------------------------------

rt::SalesOrderRecord create(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rt::SalesOrderRequest& request,
                            const std::optional<std::string>& customer_notes,
                            std::string_view audit_action) {
  // The checks run from permission to customer to amounts, and nothing is written until they have
  // all passed. The caller chooses the audit action, so an order created on behalf of another
  // command can be logged under its own name.
  require(s, kCreate);
  require_customer(s, tenant_id, request.customer_id);
  check_charges_and_shipping(request);
  const Timestamp now = s.clock.now();
  // Made before the lines and charges because each of them stores the order's id.
  const Uuid order_id = s.ids.new_v7();

  refuse_repeated_line_ids(request.items);
  // A first pass over the figures as sent, so a negative quantity is refused before any product
  // units are read; the loop below checks the converted figures again.
  for (const auto& item : request.items) check_item(item);
  const auto items = stock_unit_items(s, tenant_id, request.items);
  std::vector<SalesOrderItem> lines;
  domain::trading::LineSums sums;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    check_item(item);
    // A line without a product has only its own name to be known by, so a blank one is refused.
    if (!item.product_id && domain::trading::is_blank(item.custom_name)) {
      throw validation("Custom item name cannot be empty");
    }
    const auto figures = item_figures(item);
    sums.add(figures);
    // A new order keeps the line ids the request supplies and makes ids only for lines sent
    // without one; refuse_repeated_line_ids has already ruled out the same id twice.
    auto line =
        line_from_item(item, item.id.value_or(s.ids.new_v7()), tenant_id, order_id, now, figures);
    line.created_at = plus_micros(now, i);
    lines.push_back(std::move(line));
  }
  std::vector<SalesOrderCharge> charges;
  for (const auto& c : request.charges) {
    charges.push_back(charge_from_request(c, s.ids.new_v7(), tenant_id, order_id, now));
  }

  SalesOrder order;
  order.id = order_id;
  order.tenant_id = tenant_id;
  order.customer_id = request.customer_id;
  order.location_id = request.location_id;
  order.quotation_id = request.quotation_id.value();
  order.order_date = request.order_date;
  order.delivery_date = request.delivery_date;
  order.shipping_address = request.shipping_address;
  order.notes = request.notes;
  order.customer_notes = customer_notes;
  order.created_by = user_id;
  order.created_at = now;
  order.updated_at = now;
  apply_amounts(s, tenant_id, order, sums, charges, request.shipping_amount);

  auto tx = begin(s);
  // The order goes in first, then the charges that carry its id, then the expenses for those
  // charges.
  s.orders.insert(tx, order, lines);
  s.orders.replace_charges(tx, tenant_id, order_id, charges);
  post_charge_expenses(s, tx, tenant_id, user_id, charges, {}, order.location_id);
  // The audited record is built without charges or weight, and both are added to the answer only
  // after the commit. Anyone who compares an answer with its audit row should expect that
  // difference.
  auto record = to_record(order, resolve(s, tenant_id, lines), {}, Decimal(), std::nullopt);
  audit(s, tx, tenant_id, user_id, std::string(audit_action), order_id, std::nullopt,
        records::to_value(record));
  commit(tx);
  record.charges = charge_records(charges);
  // Read after the commit, because the lookup goes by order id and is not given the transaction.
  record.estimated_weight_kg = weight_or_zero(s, tenant_id, order_id);
  return record;
}

// ---- update ----------------------------------------------------------------

namespace {

// The ids of the lines of an update: a product line keeps the stored id it
// names (when that stored line is of the same product), else takes the
// oldest unclaimed stored line of its product, else a new id; a custom line
// keeps a stored id it names. Each id goes to one line only: the request
// names an id at most once (refuse_repeated_line_ids), and a stored id a
// custom line keeps is no longer inherited by a product line.
class LineIds {
 public:
  // Claims are settled for the whole request before the first call of next. Say A and B are stored
  // lines of one product, and the request sends a line without an id and then a line naming A. A
  // is claimed and leaves the queue, so the first line takes B and the second keeps A. Settled
  // line by line, the first would have taken A.
  LineIds(const std::vector<SalesOrderItem>& stored, const rt::UpdateSalesOrderRequest& request,
          domain::shared::IdGenerator& ids)
      : ids_(ids) {
    for (const auto& l : stored) {
      stored_.insert(l.id);
      if (l.product_id) queues_[*l.product_id].push_back(l.id);
    }
    for (const auto& item : request.order.items) {
      if (item.id && !item.product_id) {
        // Searches every queue, because the stored line a custom line names may belong to any
        // product.
        for (auto& [product, queue] : queues_) std::erase(queue, *item.id);
      }
      if (!item.id || !item.product_id) continue;
      // An id that is not in this product's queue, because it is unknown or belongs to another
      // product, matches nothing and is left unclaimed; next then treats the line as if it had
      // named no id.
      auto& queue = queues_[*item.product_id];
      for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it == *item.id) {
          queue.erase(it);
          claimed_[*item.id] = *item.product_id;
          break;
        }
      }
    }
  }

  // Must be called once for each request line, in request order, because every call uses up a
  // claim or takes an id off a queue.
  Uuid next(const rt::SalesOrderItemRequest& item) {
    if (item.product_id) {
      if (item.id) {
        auto claim = claimed_.find(*item.id);
        if (claim != claimed_.end() && claim->second == *item.product_id) {
          claimed_.erase(claim);
          return *item.id;
        }
      }
      auto& queue = queues_[*item.product_id];
      if (!queue.empty()) {
        const Uuid id = queue.front();
        queue.pop_front();
        return id;
      }
      return ids_.new_v7();
    }
    // An id not stored on this order is not accepted for a custom line, which then gets a new one.
    // The insert into used_by_custom_ is what stops a second custom line from taking the same id.
    if (item.id && stored_.contains(*item.id) && used_by_custom_.insert(*item.id).second) {
      return *item.id;
    }
    return ids_.new_v7();
  }

 private:
  domain::shared::IdGenerator& ids_;
  // Every stored line id, of product lines and custom lines alike.
  std::unordered_set<Uuid> stored_;
  // For each product, the stored ids still free to inherit, in the order the lines were loaded;
  // next takes from the front.
  std::unordered_map<Uuid, std::deque<Uuid>> queues_;
  // Maps a claimed id to the product it was claimed for; an entry goes away once its line has
  // taken the id.
  std::unordered_map<Uuid, Uuid> claimed_;
  std::unordered_set<Uuid> used_by_custom_;
};

// Returns a pointer into the given vector, or null when the id is not there, so the vector must
// not change while the pointer is in use.
const SalesOrderItem* find_line(const std::vector<SalesOrderItem>& lines, const Uuid& id) {
  for (const auto& l : lines) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

}  // namespace

// Loads the stored order, settles every rule in memory, and only then opens the transaction. What
// may change depends on status: a draft freely, a confirmed order within what has shipped, a
// completed one only in bill dates, charges and shipping, and a cancelled one not at all.
rt::SalesOrderRecord update(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const Uuid& order_id, const rt::UpdateSalesOrderRequest& request) {
  require(s, kUpdate);
  const auto& req = request.order;
  require_customer(s, tenant_id, req.customer_id);
  LoadedSalesOrder loaded = s.orders.find(tenant_id, order_id);
  const std::vector<SalesOrderCharge> stored_charges =
      s.orders.load_charges(s.db, tenant_id, order_id);
  SalesOrder order = loaded.order;
  const auto& stored = loaded.lines;

  // True for a confirmed order only. It switches on the shipped-quantity limits, the refresh of
  // reserved stock and the step to Completed.
  bool active = false;
  switch (order.status) {
    case SalesOrderStatus::Draft:
    case SalesOrderStatus::Completed:
      break;
    case SalesOrderStatus::Confirmed:
      active = true;
      // refresh_reserved below works on one location. Were the order allowed to move, the stock
      // reserved at its former location would not be recalculated.
      if (req.location_id != order.location_id) {
        throw validation("Cannot change location on an active order");
      }
      // Confirming demanded a bill reference on every line, so a later save may not blank one or
      // add a line without it.
      for (const auto& item : req.items) {
        if (domain::trading::is_blank(item.bill_reference)) {
          throw validation(std::string(kBillRequired));
        }
      }
      break;
    case SalesOrderStatus::Cancelled:
      refuse_transition(SalesOrderStatus::Cancelled, "Draft");
  }
  // Stops a save based on an older copy. If the order is at version 7, a request made from 7 is
  // accepted and stored as 8, and a second request made from 7 then gets the conflict.
  if (order.version != request.version) {
    throw TradingError(TradingError::Variant::Conflict, "Version mismatch");
  }
  check_charges_and_shipping(req);
  refuse_repeated_line_ids(req.items);
  // Taken before `order` is changed, since the audit row needs the values as they were loaded.
  const nlohmann::json before = order_row_image(order);
  const Timestamp now = s.clock.now();

  std::vector<SalesOrderItem> lines;
  domain::trading::LineSums sums;
  // The stored lines are the starting point here, so a line missing from the request stays, a line
  // added in it is ignored, and quantities and prices cannot change. A matching item without a
  // bill date clears the stored one.
  if (order.status == SalesOrderStatus::Completed) {
    for (auto line : stored) {
      for (const auto& item : req.items) {
        if (item.id && *item.id == line.id) line.bill_date = item.bill_date;
      }
      line.updated_at = now;
      lines.push_back(std::move(line));
    }
    sums = domain::trading::line_sums(lines);
  } else {
    LineIds ids(stored, request, s.ids);
    // What each line has shipped: its figure, or what this device's own
    // deliveries dispatched or delivered ship of it where that is more. The
    // figure can lag them (a delivery whose own change waits in review is
    // not counted when another device's delivery raises it, nor the other's
    // when its line was refused), and the server judges the save by its
    // deliveries too.
    std::unordered_map<Uuid, Decimal> shipped_of;
    if (active) {
      std::unordered_map<Uuid, Decimal> shipping;
      for (const auto& d : s.orders.line_deliveries(tenant_id, order_id))
        if (std::ranges::find(kShippedLine.kept_states, d.status) != kShippedLine.kept_states.end())
          shipping[d.sales_order_item_id] += d.stock_quantity;
      // Takes the larger figure: a line recorded as 3 shipped, with 5 on deliveries in the kept
      // states, counts as 5. Indexing gives zero for a line without such deliveries, so its own
      // figure then stands.
      for (const auto& l : stored) shipped_of[l.id] = std::max(l.shipped_quantity, shipping[l.id]);
    }
    // The map is filled only for a confirmed order; in any other case the line's own shipped
    // quantity is the answer.
    const auto shipped_by = [&](const SalesOrderItem& l) {
      const auto it = shipped_of.find(l.id);
      return it == shipped_of.end() ? l.shipped_quantity : it->second;
    };
    for (const auto& item : req.items) check_item(item);
    for (const auto& item : stock_unit_items(s, tenant_id, req.items)) {
      check_item(item);
      if (!item.product_id && domain::trading::is_blank(item.custom_name)) {
        throw validation("Custom line item must have a non-empty name");
      }
      // A product line whose product was changed does not get its former id back. Unless another
      // line takes that id, the stored line counts as removed and has to pass the removal checks
      // below.
      const Uuid id = ids.next(item);
      const SalesOrderItem* was = find_line(stored, id);
      Decimal shipped;
      Decimal shipped_stock;
      if (active && was != nullptr && shipped_by(*was).is_positive()) {
        // With 5 shipped, a quantity of 5 is accepted and 4 is refused. The comparison uses the
        // stock-unit quantity, after any entry in another unit has been converted.
        if (item.quantity < shipped_by(*was)) {
          throw validation(std::string(kShippedLine.lowered_refusal) + " (" +
                           Decimal::to_text(shipped_by(*was)) + ")");
        }
        // Also compared per stock unit, so entering the line in another unit is fine as long as it
        // comes to exactly the same price.
        if (item.unit_price != was->unit_price) {
          throw validation(std::string(kShippedLine.fixed_refusal));
        }
        // The line's own stored figures are carried on, not the larger one from shipped_by: that
        // one only judges the request and is not saved.
        shipped = was->shipped_quantity;
        shipped_stock = was->shipped_stock_quantity;
      }
      const auto figures = item_figures(item);
      sums.add(figures);
      auto line = line_from_item(item, id, tenant_id, order_id, now, figures);
      line.shipped_quantity = shipped;
      line.shipped_stock_quantity = shipped_stock;
      line.created_at = plus_micros(now, lines.size());
      lines.push_back(std::move(line));
    }
    // A dropped line passes two tests: nothing of it may have shipped, and it may not be on any
    // delivery listed for the order. The second also catches a line whose delivery has not yet
    // left.
    if (active) {
      std::vector<const SalesOrderItem*> removed;
      for (const auto& l : stored) {
        if (find_line(lines, l.id) != nullptr) continue;
        if (shipped_by(l).is_positive()) {
          throw validation(std::string(kShippedLine.removed_refusal));
        }
        removed.push_back(&l);
      }
      // The deliveries are read again here, and only when a line was really dropped, so an
      // ordinary save is spared the query.
      if (!removed.empty()) {
        const auto deliveries = s.orders.line_deliveries(tenant_id, order_id);
        for (const auto* l : removed) {
          for (const auto& d : deliveries) {
            if (d.sales_order_item_id != l->id) continue;
            // The name comes from the delivery if it has one, else from the custom line, else a
            // general wording, so the message is never left without a subject.
            const std::string name = d.product_name.value_or(l->custom_name.value_or("this line"));
            throw validation("Cannot remove \"" + name +
                             "\" from this order \xE2\x80\x94 it is on delivery " +
                             d.delivery_number.value_or("an open delivery") + ". " +
                             std::string(kShippedLine.on_record_refusal));
          }
        }
      }
    }
  }

  // A charge keeps the id it names only when that id is one of this order's
  // stored charges; any other id starts a new charge.
  std::vector<SalesOrderCharge> charges;
  for (const auto& c : req.charges) {
    const SalesOrderCharge* was = nullptr;
    if (c.id && !c.id->is_nil()) {
      for (const auto& sc : stored_charges) {
        if (sc.id == *c.id) was = &sc;
      }
    }
    auto charge =
        charge_from_request(c, was != nullptr ? was->id : s.ids.new_v7(), tenant_id, order_id, now);
    // The request has no field for the source delivery, so without this line each save would cut a
    // charge off from the delivery it came from.
    if (was != nullptr) charge.source_delivery_id = was->source_delivery_id;
    charges.push_back(std::move(charge));
  }
  // Stored charges that no line of the request kept. Their ids are handed to the expense step,
  // which could not otherwise tell that they had been there.
  std::vector<Uuid> removed_charges;
  for (const auto& sc : stored_charges) {
    bool kept = false;
    for (const auto& c : charges) kept = kept || c.id == sc.id;
    if (!kept) removed_charges.push_back(sc.id);
  }

  // A completed order keeps its customer, location, dates, address and notes whatever the request
  // says; the charges and shipping above and below still apply to it.
  if (order.status != SalesOrderStatus::Completed) {
    order.customer_id = req.customer_id;
    order.location_id = req.location_id;
    // A request that leaves the quotation out keeps the stored link; one that gives it, even as
    // empty, replaces the link.
    if (req.quotation_id.given()) order.quotation_id = req.quotation_id.value();
    order.order_date = req.order_date;
    order.delivery_date = req.delivery_date;
    order.shipping_address = req.shipping_address;
    order.notes = req.notes;
  }
  apply_amounts(s, tenant_id, order, sums, charges, req.shipping_amount);
  // The total may fall to what has been paid but not below: with 400 paid, 400 passes and 350 is
  // refused. This holds in every status that reaches this point.
  if (order.paid_amount.is_positive() && order.total_amount < order.paid_amount) {
    throw validation(domain::finance::transaction::under_total_refusal(
        domain::finance::transaction::allocation_rule(domain::shared::AllocationKind::SalesOrder),
        Decimal::to_text(order.paid_amount)));
  }
  order.version += 1;
  order.updated_at = now;

  bool now_completed = false;
  // A save can finish a confirmed order. If 10 were ordered and 6 shipped and delivered, lowering
  // the line to 6 leaves nothing open, and the order becomes Completed without a further step.
  if (active && !lines.empty()) {
    bool shipped_all = true;
    for (const auto& l : lines) {
      // Compares stock-unit figures and looks at product lines only; a custom line does not hold
      // the order open.
      if (l.product_id && l.shipped_stock_quantity < l.stock_quantity) shipped_all = false;
    }
    if (shipped_all) {
      bool delivered = true;
      // Shipped is not yet delivered: one delivery still under way keeps the order Confirmed.
      for (const auto& d : s.orders.line_deliveries(tenant_id, order_id)) {
        delivered = delivered && d.delivered;
      }
      if (delivered) {
        order.status = SalesOrderStatus::Completed;
        now_completed = true;
      }
    }
  }

  auto tx = begin(s);
  s.orders.update(tx, order, lines, stored);
  // Payments are refitted after the new total is stored, and the returned change is added to the
  // order in memory, so that the audit row and the answer show the resulting paid amount. The
  // check on the next line then sees the refitted allocations.
  order.paid_amount += s.orders.refit_allocations(tx, tenant_id, order_id);
  s.orders.ensure_allocations_within_total(tx, tenant_id, order_id);
  // Only for a save that has itself completed the order, and after the status has been written in
  // this transaction.
  if (now_completed) commission::refresh_order_commissions(tx, s.clock, tenant_id, order_id);
  // Passes the new lines and the stored ones, so products that left the order are recalculated
  // too. It follows the order's update because a save that completed the order must no longer
  // count as holding stock.
  if (active) refresh_reserved(s, tx, tenant_id, order.location_id, lines, stored);
  s.orders.replace_charges(tx, tenant_id, order_id, charges);
  post_charge_expenses(s, tx, tenant_id, user_id, charges, removed_charges, order.location_id);
  auto record = to_record(order, resolve(s, tenant_id, lines), {}, Decimal(), std::nullopt);
  audit(s, tx, tenant_id, user_id, "so:update", order_id, before, records::to_value(record));
  commit(tx);
  record.charges = charge_records(charges);
  record.estimated_weight_kg = weight_or_zero(s, tenant_id, order_id);
  return record;
}

// ---- confirm, cancel, delete ----------------------------------------------

rt::SalesOrderRecord confirm(const SalesOrderServices& s, const Uuid& tenant_id,
                             const Uuid& user_id, const Uuid& order_id) {
  // Uses the same permission as an update. The order is read through the transaction that will
  // write it, so the status check and the write work on one copy.
  require(s, kUpdate);
  auto tx = begin(s);
  LoadedSalesOrder loaded = s.orders.find(tx, tenant_id, order_id);
  SalesOrder& order = loaded.order;
  if (!moves_to(order.status, "confirmed")) refuse_transition(order.status, "Confirmed");
  for (const auto& l : loaded.lines) {
    // One line without a bill reference stops the whole order; update keeps this rule for as long
    // as the order is confirmed.
    if (domain::trading::is_blank(l.bill_reference)) throw validation(std::string(kBillRequired));
  }
  const nlohmann::json before = order_row_image(order);
  const Timestamp now = s.clock.now();
  order.status = SalesOrderStatus::Confirmed;
  order.confirmed_by = user_id;
  order.confirmed_at = now;
  order.updated_at = now;
  // The raised version makes an update still holding the earlier number fail with a conflict.
  order.version += 1;
  s.orders.update(tx, order, loaded.lines);
  // The order has to be stored as Confirmed first, since only then do its lines count towards
  // reserved stock.
  refresh_reserved(s, tx, tenant_id, order.location_id, loaded.lines);
  auto record = to_record(order, resolve(s, tenant_id, loaded.lines), {}, Decimal(), std::nullopt);
  audit(s, tx, tenant_id, user_id, "so:confirm", order_id, before, records::to_value(record));
  commit(tx);
  return record;
}

// Shipped goods and posted payments are tested after the status, so an order in the wrong status
// gets the transition error and not a message about its goods or money.
rt::SalesOrderRecord cancel(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const Uuid& order_id) {
  require(s, kCancel);
  auto tx = begin(s);
  LoadedSalesOrder loaded = s.orders.find(tx, tenant_id, order_id);
  SalesOrder& order = loaded.order;
  if (!moves_to(order.status, "cancelled")) refuse_transition(order.status, "Cancelled");
  refuse_if_shipped(loaded.lines, "cancelled");
  refuse_if_paid(order, "cancelled");
  // Remembered before the status is overwritten. Only a confirmed order held stock, so cancelling
  // one in another status has nothing to release.
  const bool was_confirmed = order.status == SalesOrderStatus::Confirmed;
  const nlohmann::json before = order_row_image(order);
  order.status = SalesOrderStatus::Cancelled;
  order.updated_at = s.clock.now();
  order.version += 1;
  s.orders.update(tx, order, loaded.lines);
  if (was_confirmed) refresh_reserved(s, tx, tenant_id, order.location_id, loaded.lines);
  auto record = to_record(order, resolve(s, tenant_id, loaded.lines), {}, Decimal(), std::nullopt);
  audit(s, tx, tenant_id, user_id, "so:cancel", order_id, before, records::to_value(record));
  commit(tx);
  return record;
}

// Goes through the same three tests as cancel, but against the conditions declared for deletion.
void remove(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& order_id) {
  require(s, kDelete);
  auto tx = begin(s);
  const LoadedSalesOrder loaded = s.orders.find(tx, tenant_id, order_id);
  const SalesOrder& order = loaded.order;
  if (!moves_to(order.status, lifecycle::kDeleted)) refuse_transition(order.status, "Deleted");
  refuse_if_shipped(loaded.lines, lifecycle::kDeleted);
  refuse_if_paid(order, lifecycle::kDeleted);
  s.orders.soft_delete(tx, tenant_id, order_id);
  // The header as it stood before deletion is the whole audit entry; there is no record afterwards
  // to show.
  audit(s, tx, tenant_id, user_id, "so:delete", order_id, order_row_image(order), std::nullopt);
  commit(tx);
}

// ---- reorder ---------------------------------------------------------------

rt::SalesOrderRecord reorder(const SalesOrderServices& s, const Uuid& tenant_id,
                             const Uuid& user_id, const Uuid& order_id) {
  // Needs the permission to create, since the source order is only read.
  require(s, kCreate);
  const LoadedSalesOrder source = s.orders.find(tenant_id, order_id);
  const Timestamp now = s.clock.now();
  const Uuid new_id = s.ids.new_v7();
  std::vector<SalesOrderItem> lines;
  domain::trading::LineSums sums;
  for (const auto& from : source.lines) {
    // Copies the line whole, with its price, rates, custom name and unit entry, and then resets
    // what belonged to the source alone: ids, bill reference and date, shipped quantities and
    // version. A field added to the line type is copied too unless it is reset here.
    SalesOrderItem l = from;
    l.id = s.ids.new_v7();
    l.tenant_id = tenant_id;
    l.so_id = new_id;
    l.bill_reference = std::nullopt;
    l.bill_date = std::nullopt;
    l.shipped_quantity = Decimal();
    l.shipped_stock_quantity = Decimal();
    // Worked out again from the copied values, so that the sums and the line totals come from the
    // same rules as on a created order.
    const auto figures = domain::trading::line_figures(l.stock_quantity, l.unit_price, l.entered,
                                                       l.tax_rate, l.discount_rate);
    sums.add(figures);
    l.line_total = domain::trading::stored_amount(figures.line_total);
    l.version = 0;
    l.created_at = plus_micros(now, lines.size());
    l.updated_at = now;
    lines.push_back(std::move(l));
  }
  SalesOrder order;
  order.id = new_id;
  order.tenant_id = tenant_id;
  order.customer_id = source.order.customer_id;
  order.location_id = source.order.location_id;
  // Dated by the tenant's own business day rather than the source order's date. The delivery date
  // and the quotation link are not carried over.
  order.order_date = persistence::db::tenant_business_day(s.db, tenant_id, now);
  order.shipping_address = source.order.shipping_address;
  order.notes = source.order.notes;
  order.customer_notes = source.order.customer_notes;
  order.created_by = user_id;
  order.created_at = now;
  order.updated_at = now;
  // The new order has no charges: its amounts come from its lines and the
  // shipping amount alone.
  apply_amounts(s, tenant_id, order, sums, {}, source.order.shipping_amount);

  auto tx = begin(s);
  s.orders.insert(tx, order, lines);
  auto record = to_record(order, resolve(s, tenant_id, lines), {}, Decimal(), std::nullopt);
  audit(s, tx, tenant_id, user_id, "so:reorder", new_id, std::nullopt, records::to_value(record));
  commit(tx);
  return record;
}

// ---- bad debt --------------------------------------------------------------

rt::SalesOrderRecord write_off_bad_debt(const SalesOrderServices& s, const Uuid& tenant_id,
                                        const Uuid& user_id, const Uuid& order_id,
                                        std::int64_t version) {
  // Records the unpaid rest of a completed order as bad debt. The order stays Completed and its
  // paid amount is unchanged.
  require(s, kWriteOff);
  auto tx = begin(s);
  LoadedSalesOrder loaded = s.orders.find(tx, tenant_id, order_id);
  SalesOrder& order = loaded.order;
  if (order.version != version) {
    throw TradingError(TradingError::Variant::Conflict, "Version mismatch");
  }
  if (order.status != SalesOrderStatus::Completed) {
    throw validation("Only completed sales orders support bad-debt write-off");
  }
  // The time stamp marks an order as written off, so a second attempt is refused and commission is
  // not taken back twice.
  if (order.bad_debt_written_off_at) throw validation("Bad debt has already been written off");
  const Decimal unpaid = domain::trading::unpaid_balance(order);
  // Needs both an unpaid rest and a total above zero: a fully paid order has nothing to write off,
  // and a total of zero gives the commission step no whole to measure the loss against.
  if (!unpaid.is_positive() || !order.total_amount.is_positive()) {
    throw validation(std::string(
        domain::finance::transaction::allocation_rule(domain::shared::AllocationKind::SalesOrder)
            .written_off_refusal));
  }
  const nlohmann::json before = order_row_image(order);
  // With a total of 1000 and an unpaid balance of 600, 600 is stored here, and the commission step
  // below receives both 600 and 1000.
  order.bad_debt_amount = unpaid;
  order.bad_debt_written_off_at = s.clock.now();
  order.version += 1;
  order.updated_at = s.clock.now();
  s.orders.update(tx, order, loaded.lines);
  // In the same transaction, so the write-off and the change to commissions are committed
  // together.
  commission::clawback_for_bad_debt(tx, s.clock, tenant_id, order_id, unpaid, order.total_amount);
  // The audit row gets lines made from the stored data alone; the resolved ones replace them in
  // the answer after the commit.
  std::vector<rt::SalesOrderItemRecord> plain;
  for (const auto& l : loaded.lines) plain.push_back(sales_order_item_record(l));
  auto record = to_record(order, std::move(plain),
                          charge_records(s.orders.load_charges(tx, tenant_id, order_id)), Decimal(),
                          std::nullopt);
  audit(s, tx, tenant_id, user_id, std::string(kWriteOff), order_id, before,
        records::to_value(record));
  commit(tx);
  record.items = resolve(s, tenant_id, loaded.lines);
  return record;
}

// ---- reads -------------------------------------------------------------------

rt::SalesOrderRecord get(const SalesOrderServices& s, const Uuid& tenant_id, const Uuid& order_id) {
  // One order with everything the screens need: resolved lines with returned quantities, charges,
  // weight and credit. Unlike the write commands, it lets a failed weight lookup reach the caller.
  require(s, kRead);
  const LoadedSalesOrder loaded = s.orders.find(tenant_id, order_id);
  auto items = resolve(s, tenant_id, loaded.lines);
  const auto returned = s.orders.returned_quantities_by_line(tenant_id, {order_id});
  for (auto& item : items) {
    // The lookup has entries by line id; a line not found in it keeps the record's own default.
    if (auto r = returned.find(item.id); r != returned.end())
      item.returned_stock_quantity = r->second;
  }
  auto charges = charge_records(s.orders.load_charges(s.db, tenant_id, order_id));
  const Decimal weight = s.orders.estimated_weight_kg(tenant_id, order_id);
  // Credit is looked up by customer and comes back by order, so this order's share has to be
  // picked out of the result.
  const auto credit =
      persistence::trading::credit_applied_by_order(s.db, tenant_id, {loaded.order.customer_id});
  auto record =
      to_record(loaded.order, std::move(items), std::move(charges), weight, loaded.creator_name);
  if (auto c = credit.find(order_id); c != credit.end()) record.credit_applied = c->second;
  return record;
}

// Answers several orders with one set of queries rather than one for each. Charges, weights,
// returns and credit are fetched for all the orders at once and then dealt out by id.
std::vector<rt::SalesOrderRecord> get_many(const SalesOrderServices& s, const Uuid& tenant_id,
                                           const std::optional<Uuid>& branch,
                                           const std::vector<Uuid>& order_ids) {
  require(s, kList);
  if (order_ids.size() > persistence::trading::kMaxOrderIds) {
    throw validation(std::string(persistence::trading::kTooManyIds));
  }
  auto loaded = s.orders.get_many(tenant_id, order_ids);
  // Orders of another location are dropped without an error, so the answer can be shorter than the
  // list of ids. This comes before the lists below are built, so nothing further is read for a
  // dropped order.
  if (branch) {
    std::erase_if(loaded,
                  [&](const LoadedSalesOrder& o) { return o.order.location_id != *branch; });
  }
  std::vector<Uuid> ids;
  std::vector<Uuid> customers;
  std::vector<SalesOrderItem> all_lines;
  for (const auto& o : loaded) {
    ids.push_back(o.order.id);
    customers.push_back(o.order.customer_id);
    all_lines.insert(all_lines.end(), o.lines.begin(), o.lines.end());
  }
  auto charges = s.orders.load_charges_many(tenant_id, ids);
  const auto weights = s.orders.estimated_weights_kg(tenant_id, ids);
  const auto returned = s.orders.returned_quantities_by_line(tenant_id, ids);
  // std::unique removes only neighbouring repeats, so the sort has to come first; each customer is
  // then asked for once.
  std::sort(customers.begin(), customers.end());
  customers.erase(std::unique(customers.begin(), customers.end()), customers.end());
  const auto credit = persistence::trading::credit_applied_by_order(s.db, tenant_id, customers);
  auto items = resolve(s, tenant_id, all_lines);
  std::vector<rt::SalesOrderRecord> out;
  out.reserve(loaded.size());
  // Walks the flat list of resolved lines in step with the orders. If the first order has 2 lines
  // and the second 3, they take items 0 to 1 and 2 to 4. This relies on resolve giving one record
  // for each line in the order passed, and on `loaded` not being reordered since all_lines was
  // filled.
  std::size_t next = 0;
  for (const auto& o : loaded) {
    std::vector<rt::SalesOrderItemRecord> mine;
    for (std::size_t i = 0; i < o.lines.size(); ++i) {
      auto item = std::move(items[next++]);
      if (auto r = returned.find(item.id); r != returned.end()) {
        item.returned_stock_quantity = r->second;
      }
      mine.push_back(std::move(item));
    }
    auto found = charges.find(o.order.id);
    auto weight = weights.find(o.order.id);
    // An order missing from the charge or weight results gets no charges and a weight of zero.
    auto record = to_record(o.order, std::move(mine),
                            found != charges.end() ? charge_records(found->second)
                                                   : std::vector<rt::SalesOrderChargeRecord>{},
                            weight != weights.end() ? weight->second : Decimal(), o.creator_name);
    if (auto c = credit.find(o.order.id); c != credit.end()) record.credit_applied = c->second;
    out.push_back(std::move(record));
  }
  return out;
}

rt::SalesOrderPage list_page(const SalesOrderServices& s, const Uuid& tenant_id,
                             rt::SalesOrderPageFilter filter) {
  require(s, kList);
  // The filter is taken by value so that page and page size can be brought into range here; the
  // query then never sees the raw numbers.
  filter.page = persistence::trading::normal_page(filter.page);
  filter.page_size = persistence::trading::normal_page_size(filter.page_size, 100);
  return persistence::trading::list_sales_order_page(s.db, tenant_id, filter);
}

std::vector<rt::SalesOrderOption> list_options(const SalesOrderServices& s, const Uuid& tenant_id,
                                               const rt::SalesOrderOptionsFilter& filter) {
  require(s, kList);
  return persistence::trading::list_sales_order_options(s.db, tenant_id, filter);
}

rt::SalesOrderStatusCounts status_counts(const SalesOrderServices& s, const Uuid& tenant_id,
                                         const std::optional<Uuid>& location_id,
                                         const std::optional<Uuid>& customer_id) {
  // Counting needs the list permission, as do the page, the options and the customer reads.
  require(s, kList);
  return persistence::trading::sales_order_status_counts(s.db, tenant_id, location_id, customer_id);
}

rt::CustomerSalesSummary customer_summary(const SalesOrderServices& s, const Uuid& tenant_id,
                                          const Uuid& customer_id,
                                          const std::optional<Uuid>& location_id) {
  require(s, kList);
  return persistence::trading::customer_sales_summary(s.db, tenant_id, customer_id, location_id);
}

std::vector<rt::PartyLineItemRecord> list_customer_line_items(const SalesOrderServices& s,
                                                              const Uuid& tenant_id,
                                                              rt::PartyLineItemFilter filter) {
  require(s, kList);
  // Normalised as in list_page, but with a different size argument, so the two lists do not share
  // one page-size rule.
  filter.page = persistence::trading::normal_page(filter.page);
  filter.page_size = persistence::trading::normal_page_size(filter.page_size, 200);
  return persistence::trading::list_customer_line_items(s.db, tenant_id, filter);
}

}  // namespace ferrovane::application::trading::sales_orders
