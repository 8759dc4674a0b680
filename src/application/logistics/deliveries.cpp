#include "application/logistics/deliveries.hpp"

#include <map>
#include <unordered_map>
#include <utility>

#include "application/finance/services/posting.hpp"
#include "application/trading/commission.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/shared/white_space.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::logistics::deliveries {

namespace {

namespace pl = persistence::logistics;
using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::FoundationError;
using domain::errors::LogisticsError;
using domain::errors::TradingError;
using domain::foundation::AuditLogEntry;
using domain::logistics::DeliveryStatus;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::trading::SalesOrderCharge;
using persistence::db::Transaction;
using records::trading::BilledTo;

constexpr std::string_view kResource = "delivery";
constexpr std::string_view kTerminal = "delivery is in a terminal state and cannot be edited";

[[noreturn]] void refuse(std::string text) {
  throw LogisticsError(LogisticsError::Variant::Validation, std::move(text));
}
LogisticsError internal(std::string text) {
  return LogisticsError(LogisticsError::Variant::Internal, std::move(text));
}
LogisticsError conflict(std::string text) {
  return LogisticsError(LogisticsError::Variant::Conflict, std::move(text));
}

void require(const DeliveryServices& s, std::string_view code) {
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw LogisticsError::from(e);
  }
}

Transaction begin(const DeliveryServices& s) {
  try {
    return s.transactions.begin();
  } catch (const FoundationError& e) {
    throw LogisticsError::from(e);
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw LogisticsError(LogisticsError::Variant::Repository, e.what());
  }
}

void audit(const DeliveryServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string_view action, const Uuid& id, nlohmann::json after) {
  try {
    s.audit.insert(
        tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::string(action),
                                  std::string(kResource), id, std::nullopt, std::move(after)));
  } catch (const FoundationError& e) {
    throw LogisticsError::from(e);
  } catch (const ApplicationError& e) {
    throw LogisticsError(LogisticsError::Variant::Repository, e.message());
  }
}

// A failure of the sales-order or finance code inside a delivery step: its
// own validation and conflict texts stay visible, anything else is internal.
template <class Body>
decltype(auto) as_logistics(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const TradingError& e) {
    switch (e.variant()) {
      case TradingError::Variant::SalesOrderNotFound:
      case TradingError::Variant::Validation:
        throw LogisticsError(LogisticsError::Variant::Validation, e.message());
      case TradingError::Variant::Conflict:
        throw conflict(e.message());
      default:
        throw internal(e.message());
    }
  } catch (const ApplicationError& e) {
    if (dynamic_cast<const LogisticsError*>(&e) != nullptr) throw;
    throw internal(e.message());
  }
}

pl::DeliverableOrder load_order(const DeliveryServices& s, const Uuid& tenant_id,
                                const Uuid& order_id) {
  auto order = s.deliveries.deliverable_order(tenant_id, order_id);
  if (!order) refuse("Sales order not found");
  return std::move(*order);
}

// What the delivery rules read of an order the sales-order code loaded.
pl::DeliverableOrder deliverable(const persistence::trading::LoadedSalesOrder& loaded) {
  pl::DeliverableOrder o;
  o.id = loaded.order.id;
  o.customer_id = loaded.order.customer_id;
  o.status = loaded.order.status;
  o.lines.reserve(loaded.lines.size());
  for (const auto& l : loaded.lines) o.lines.push_back({l.id, l.product_id, l.stock_quantity});
  return o;
}

Decimal stored(const Decimal& value) {
  return domain::finance::stored_money(value);
}

// ---- the record -----------------------------------------------------------

std::string or_empty(const std::optional<std::string>& text) {
  return text.value_or(std::string());
}

rl::DeliveryRecord to_record(const pl::DeliveryDetail& d) {
  const auto& r = d.row;
  rl::DeliveryRecord out;
  out.id = r.id;
  out.tenant_id = r.tenant_id;
  out.delivery_number = r.delivery_number;
  out.reference = r.reference;
  out.vehicle_number = r.vehicle_number;
  out.sales_order_id = r.sales_order_id;
  out.sales_order_number = d.sales_order_number;
  out.customer_id = r.customer_id;
  if (d.customer_name) {
    out.customer = rl::DeliveryCustomerRef{r.customer_id, or_empty(d.customer_code),
                                           *d.customer_name, d.customer_phone};
  }
  out.from_location_id = r.from_location_id;
  out.from_location = {r.from_location_id, or_empty(d.from_location_code),
                       or_empty(d.from_location_name)};
  out.driver_id = r.driver_id;
  if (d.driver_name && r.driver_id) {
    out.driver = rl::DeliveryDriverRef{
        *r.driver_id, *d.driver_name, d.driver_phone, 0,
        domain::logistics::driver_status_from_text(d.driver_status.value_or(std::string()))};
  }
  out.status = r.status;
  out.scheduled_date = r.scheduled_date;
  out.dispatched_at = r.dispatched_at;
  out.delivered_at = r.delivered_at;
  out.delivery_address = r.delivery_address;
  out.pod_reference = r.pod_reference;
  out.pod_url = r.pod_url;
  out.notes = r.notes;
  out.delivery_charge_amount = r.delivery_charge_amount;
  out.delivery_charge_billed_to = r.delivery_charge_billed_to;
  out.delivery_charge_note = r.delivery_charge_note;
  out.line_items.reserve(d.items.size());
  for (const auto& i : d.items) {
    out.line_items.push_back({i.item.id, i.item.product_id, i.item.sales_order_item_id,
                              or_empty(i.product_name), or_empty(i.product_sku), i.item.unit_id,
                              or_empty(i.unit_code), i.item.stock_quantity,
                              i.item.delivered_quantity});
  }
  for (const auto& a : d.activity) {
    out.activity.push_back({a.id, a.action, a.actor_id, a.actor_name, a.occurred_at, a.reason});
  }
  out.estimated_weight_kg = d.weight_kg;
  out.version = r.version;
  out.created_at = r.created_at;
  out.updated_at = r.updated_at;
  return out;
}

rl::DeliveryRecord read_back(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& id) {
  return to_record(s.deliveries.find_detail(tenant_id, id));
}

// ---- lines and the over-delivery guard ------------------------------------

std::string plain(const Decimal& value) {
  return Decimal::to_text(value.normalized());
}

std::string label_of(const std::optional<std::string>& name,
                     const std::optional<std::string>& sku) {
  if (name && sku) return *name + " (" + *sku + ")";
  if (name) return *name;
  if (sku) return *sku;
  return {};
}

std::vector<pl::DeliveryItemRow> build_lines(
    const DeliveryServices& s, const Uuid& tenant_id, const Uuid& delivery_id,
    const std::vector<rl::CreateDeliveryItemRequest>& items, bool keep_delivered) {
  std::vector<pl::DeliveryItemRow> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    pl::DeliveryItemRow row;
    row.id = s.ids.new_v7();
    row.tenant_id = tenant_id;
    row.delivery_id = delivery_id;
    row.product_id = item.product_id;
    row.unit_id = item.unit_id;
    row.sales_order_item_id = item.sales_order_item_id;
    row.stock_quantity = stored(item.stock_quantity);
    row.delivered_quantity =
        keep_delivered && item.delivered_quantity ? stored(*item.delivered_quantity) : Decimal();
    out.push_back(row);
  }
  return out;
}

// Refuses lines that do not fit the order: a line of another order (or a
// removed one), of another product, without a positive quantity, with a
// negative delivered quantity, or one that would carry an order line past
// what was ordered counting every other live delivery that is not cancelled.
void check_lines(const DeliveryServices& s, const Uuid& tenant_id,
                 const pl::DeliverableOrder& order, const std::vector<pl::DeliveryItemRow>& lines,
                 const std::optional<Uuid>& own_delivery_id) {
  if (lines.empty()) return;
  std::unordered_map<Uuid, const pl::DeliverableOrder::Line*> ordered;
  for (const auto& l : order.lines) ordered.emplace(l.id, &l);

  // Labels come from the order's delivered lines (cancelled and own ones too).
  std::unordered_map<Uuid, std::string> labels;
  std::unordered_map<Uuid, Decimal> others;
  for (const auto& d : s.deliveries.order_lines(tenant_id, order.id)) {
    if (auto label = label_of(d.product_name, d.product_sku); !label.empty())
      labels.try_emplace(d.product_id, std::move(label));
    // The limit the server checks pushed deliveries by: a delivery in its
    // void state takes nothing of the line.
    const bool counted =
        to_text(d.status) != domain::shared::limits::kDeliveriesWithinOrderLine.void_state &&
        d.delivery_id != own_delivery_id;
    if (counted && ordered.contains(d.sales_order_item_id))
      others[d.sales_order_item_id] += d.stock_quantity;
  }
  const auto label = [&](const pl::DeliveryItemRow& l) {
    const auto found = labels.find(l.product_id);
    return found != labels.end() ? found->second : std::string("A line");
  };

  struct Sum {
    Decimal quantity;
    const pl::DeliveryItemRow* first = nullptr;
  };
  std::vector<Uuid> order_of_lines;
  std::unordered_map<Uuid, Sum> mine;
  for (const auto& l : lines) {
    const auto found = ordered.find(l.sales_order_item_id);
    if (found == ordered.end()) {
      refuse("\"" + label(l) +
             "\" is no longer on this sales order. Delete it from this delivery and save again.");
    }
    if (found->second->product_id != l.product_id) {
      refuse("\"" + label(l) +
             "\" is not the product of the sales order line it names. Pick the line again and "
             "save.");
    }
    if (!l.stock_quantity.is_positive()) {
      refuse("\"" + label(l) + "\": the quantity to deliver must be greater than zero.");
    }
    if (l.delivered_quantity.is_negative()) {
      refuse("\"" + label(l) + "\": the delivered quantity cannot be negative.");
    }
    auto [at, inserted] = mine.try_emplace(l.sales_order_item_id);
    if (inserted) {
      at->second.first = &l;
      order_of_lines.push_back(l.sales_order_item_id);
    }
    at->second.quantity += l.stock_quantity;
  }
  for (const auto& line_id : order_of_lines) {
    const auto& sum = mine.at(line_id);
    const Decimal other = others.contains(line_id) ? others.at(line_id) : Decimal();
    const Decimal total = sum.quantity + other;
    const Decimal ordered_quantity = ordered.at(line_id)->stock_quantity;
    if (total > ordered_quantity) {
      refuse("\"" + label(*sum.first) + "\": this delivery (" + plain(sum.quantity) +
             ") plus other deliveries (" + plain(other) + ") would be " + plain(total) +
             ", but only " + plain(ordered_quantity) +
             " is ordered. Reduce the quantity and try again.");
    }
  }
}

// ---- the delivery charge ----------------------------------------------------

records::trading::SalesOrderChargeRecord charge_record(const SalesOrderCharge& c) {
  return {c.id,     c.charge_kind, c.label,
          c.amount, c.taxable,     c.billed_to_company ? BilledTo::Company : BilledTo::Customer};
}

// Whether the delivery puts a charge line on its order.
bool wants_charge(const pl::DeliveryRow& row) {
  return row.status != DeliveryStatus::Cancelled &&
         stored(row.delivery_charge_amount).is_positive() &&
         row.delivery_charge_billed_to.has_value();
}

// Keeps the order's charge line of this delivery in step with it, the
// company's freight expenses with the order's charges, and the order's tax
// and total with its lines and charges (its version moves only when they do).
void sync_charge(const DeliveryServices& s, Transaction& tx, const Uuid& user_id,
                 const pl::DeliveryRow& row) {
  as_logistics([&] {
    auto charges = s.orders.load_charges(tx, row.tenant_id, row.sales_order_id);
    const Decimal amount = stored(row.delivery_charge_amount);
    const bool wanted = wants_charge(row);
    std::vector<Uuid> removed;
    auto existing = charges.end();
    for (auto it = charges.begin(); it != charges.end(); ++it) {
      if (it->source_delivery_id == row.id) {
        existing = it;
        break;
      }
    }
    // A delivery that neither had nor wants a charge changes nothing of the
    // order: its charges, their expenses and its totals stay as they are.
    if (existing == charges.end() && !wanted) return;
    const Timestamp now = s.clock.now();
    const auto label = charge_label(row.delivery_number, row.delivery_charge_note);
    const bool company = row.delivery_charge_billed_to == BilledTo::Company;
    if (existing != charges.end() && wanted) {
      existing->amount = amount;
      existing->billed_to_company = company;
      existing->label = label;
      existing->updated_at = now;
    } else if (existing != charges.end()) {
      removed.push_back(existing->id);
      charges.erase(existing);
    } else if (wanted) {
      SalesOrderCharge c;
      c.id = s.ids.new_v7();
      c.tenant_id = row.tenant_id;
      c.sales_order_id = row.sales_order_id;
      c.charge_kind = domain::shared::ChargeKind::Delivery;
      c.label = label;
      c.amount = amount;
      c.taxable = false;
      c.billed_to_company = company;
      c.source_delivery_id = row.id;
      c.created_at = now;
      c.updated_at = now;
      charges.push_back(std::move(c));
    }
    s.orders.replace_charges(tx, row.tenant_id, row.sales_order_id, charges);

    std::vector<records::trading::SalesOrderChargeRecord> records;
    records.reserve(charges.size());
    for (const auto& c : charges) records.push_back(charge_record(c));
    const finance::services::PostingContext posting{tx,           s.money, s.expenses,
                                                    s.categories, s.clock, s.ids};
    finance::services::sync_charge_expenses(posting, row.tenant_id, user_id, records, removed,
                                            row.from_location_id);

    // The order's amounts from its stored lines and the charges after the
    // change, keeping its shipping and paid amounts (no round-off limit check).
    const auto loaded = s.orders.find(tx, row.tenant_id, row.sales_order_id);
    const auto sums = domain::trading::line_sums(loaded.lines);
    std::vector<domain::trading::ChargeLine> lines;
    for (const auto& c : charges)
      lines.push_back({c.charge_kind, c.amount, c.taxable, c.billed_to_company});
    const auto amounts = domain::trading::document_amounts(
        sums, domain::trading::charge_totals(lines), loaded.order.shipping_amount);
    const Decimal tax = domain::trading::stored_amount(amounts.tax_amount);
    const Decimal total = domain::trading::stored_amount(amounts.total_amount);
    if (tax != loaded.order.tax_amount || total != loaded.order.total_amount) {
      // Payments already allocated to the order bound how far its total may fall.
      if (total < loaded.order.total_amount && loaded.order.paid_amount.is_positive() &&
          total < loaded.order.paid_amount) {
        refuse(domain::finance::transaction::under_total_refusal(
            domain::finance::transaction::allocation_rule(
                domain::shared::AllocationKind::SalesOrder),
            Decimal::to_text(loaded.order.paid_amount)));
      }
      s.orders.update_totals(tx, row.tenant_id, row.sales_order_id, tax, total,
                             loaded.order.version);
    }
  });
}

// ---- requests -----------------------------------------------------------------

void check_charge(const Decimal& amount) {
  if (stored(amount).is_negative()) refuse("Delivery charge cannot be negative");
}

void check_driver(const DeliveryServices& s, const Uuid& tenant_id,
                  const std::optional<Uuid>& driver_id) {
  if (!driver_id) return;
  const bool found = s.deliveries.driver_is_live(tenant_id, *driver_id);
  if (!found) throw LogisticsError(LogisticsError::Variant::DriverNotFound);
}

void apply_header(pl::DeliveryRow& row, const rl::UpdateDeliveryRequest& r, const Timestamp& now) {
  if (r.from_location_id) row.from_location_id = *r.from_location_id;
  row.scheduled_date = r.scheduled_date;
  row.delivery_address = r.delivery_address;
  row.reference = r.reference;
  row.vehicle_number = r.vehicle_number;
  row.notes = r.notes;
  row.driver_id = r.driver_id;
  row.delivery_charge_amount = stored(r.delivery_charge_amount);
  row.delivery_charge_billed_to = r.delivery_charge_billed_to;
  row.delivery_charge_note = r.delivery_charge_note;
  row.updated_at = now;
}

// The stored delivery an edit starts from (its row, and with `with_lines`
// its names and live lines), refused for another branch. An edit reads the
// trail only for its reply, after its writes.
pl::DeliveryDetail editable(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& id,
                            bool with_lines = false) {
  pl::DeliveryDetail detail;
  if (with_lines) {
    detail = s.deliveries.find_detail(tenant_id, id, false);
  } else {
    detail.row = s.deliveries.find_row(tenant_id, id);
  }
  s.check_location(detail.row.from_location_id);
  return detail;
}

// The shared write of update and update_full: the header (and lines), the
// charge, the audit row.
// Leaves `row` as stored (its version raised).
void write_edit_in(const DeliveryServices& s, Transaction& tx, const Uuid& tenant_id,
                   const Uuid& user_id, pl::DeliveryRow& row,
                   const std::optional<std::vector<pl::DeliveryItemRow>>& lines,
                   std::string_view action) {
  s.deliveries.update(tx, row);
  row.version += 1;
  if (lines) s.deliveries.replace_items(tx, tenant_id, row.id, *lines);
  sync_charge(s, tx, user_id, row);
  auto image = delivery_row_image(row);
  image["version"] = row.version - 1;
  audit(s, tx, tenant_id, user_id, action, row.id, std::move(image));
}

rl::DeliveryRecord write_edit(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                              pl::DeliveryRow row,
                              const std::optional<std::vector<pl::DeliveryItemRow>>& lines,
                              std::string_view action) {
  Transaction tx = begin(s);
  write_edit_in(s, tx, tenant_id, user_id, row, lines, action);
  commit(tx);
  return read_back(s, tenant_id, row.id);
}

// ---- creation and full edit, prepared before their transaction -------------

struct Prepared {
  pl::DeliveryRow row;
  std::vector<pl::DeliveryItemRow> lines;
};

Prepared prepare_create(const DeliveryServices& s, const Uuid& tenant_id,
                        const rl::CreateDeliveryRequest& r) {
  check_charge(r.delivery_charge_amount);
  s.check_location(r.from_location_id);
  const auto order = load_order(s, tenant_id, r.sales_order_id);
  if (!r.customer_id) refuse("customerId is required");
  if (*r.customer_id != order.customer_id) {
    refuse("customerId must be the customer of the sales order");
  }
  if (order.status == domain::shared::SalesOrderStatus::Cancelled) {
    refuse("Cannot create a delivery for a cancelled sales order");
  }
  check_driver(s, tenant_id, r.driver_id);

  const Timestamp now = s.clock.now();
  Prepared p;
  pl::DeliveryRow& row = p.row;
  row.id = s.ids.new_v7();
  row.tenant_id = tenant_id;
  row.sales_order_id = r.sales_order_id;
  row.customer_id = *r.customer_id;
  row.from_location_id = r.from_location_id;
  row.driver_id = r.driver_id;
  row.scheduled_date = r.scheduled_date;
  row.reference = r.reference;
  row.vehicle_number = r.vehicle_number;
  row.delivery_address = r.delivery_address;
  row.notes = r.notes;
  row.delivery_charge_amount = stored(r.delivery_charge_amount);
  row.delivery_charge_billed_to = r.delivery_charge_billed_to;
  row.delivery_charge_note = r.delivery_charge_note;
  row.status = DeliveryStatus::Planned;
  row.created_at = now;
  row.updated_at = now;
  p.lines = build_lines(s, tenant_id, row.id, r.items, false);
  check_lines(s, tenant_id, order, p.lines, std::nullopt);
  return p;
}

// The delivery, its lines, the charge and the audit row; `p.row` takes the
// number drawn.
void write_create(const DeliveryServices& s, Transaction& tx, const Uuid& tenant_id,
                  const Uuid& user_id, Prepared& p) {
  p.row.delivery_number = s.deliveries.insert(tx, p.row, p.lines);
  // No charge line can name a delivery made just now: without a charge of
  // its own the order stays as it is.
  if (wants_charge(p.row)) sync_charge(s, tx, user_id, p.row);
  pl::DeliveryDetail created;
  created.row = p.row;
  for (const auto& l : p.lines) created.items.push_back({l, {}, {}, {}, {}});
  audit(s, tx, tenant_id, user_id, "delivery:create", p.row.id,
        records::to_value(to_record(created)));
}

Prepared prepare_update_full(const DeliveryServices& s, const Uuid& tenant_id,
                             const rl::UpdateDeliveryFullRequest& r) {
  check_charge(r.delivery_charge_amount);
  auto detail = editable(s, tenant_id, r.id);
  if (r.from_location_id) s.check_location(*r.from_location_id);
  if (detail.row.status != DeliveryStatus::Planned) {
    throw conflict("only planned deliveries can be edited (this one is " +
                   std::string(to_text(detail.row.status)) + ")");
  }
  check_driver(s, tenant_id, r.driver_id);
  const auto order = load_order(s, tenant_id, detail.row.sales_order_id);
  apply_header(detail.row, r.header(), s.clock.now());
  Prepared p{detail.row, build_lines(s, tenant_id, detail.row.id, r.items, true)};
  check_lines(s, tenant_id, order, p.lines, detail.row.id);
  return p;
}

// ---- dispatch ----------------------------------------------------------------

// Whether a delivery's life (the one the server checks pushed deliveries
// by) lets it move from `from` to `to`.
bool moves_to(DeliveryStatus from, DeliveryStatus to) {
  namespace lifecycle = domain::shared::lifecycle;
  return lifecycle::allows(lifecycle::kDelivery, to_text(from), to_text(to));
}

LogisticsError transition(DeliveryStatus from, DeliveryStatus to) {
  return LogisticsError(LogisticsError::Variant::InvalidStatusTransition,
                        "Invalid status transition from " + std::string(to_text(from)) + " to " +
                            std::string(to_text(to)));
}

pl::DeliveryActivityRow activity(const DeliveryServices& s, const pl::DeliveryRow& row,
                                 const Uuid& user_id, const std::string& actor_name,
                                 std::string action, const Timestamp& at,
                                 std::optional<std::string> reason = std::nullopt) {
  return {s.ids.new_v7(), row.tenant_id, row.id, std::move(action),
          user_id,        actor_name,    at,     std::move(reason)};
}

template <class Body>
decltype(auto) stock_step(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const ApplicationError& e) {
    if (dynamic_cast<const LogisticsError*>(&e) != nullptr) throw;
    throw LogisticsError(LogisticsError::Variant::Repository, e.message());
  }
}

// Takes the planned delivery `row` (changed in place: dispatched, its
// version raised) and its live `lines` out of stock at its source location
// inside `tx`: one "sale" movement per line with a quantity, the order's
// shipped quantities raised, its reservations worked out again, the row, a
// "dispatched" trail entry and the audit row.
void dispatch_in(const DeliveryServices& s, Transaction& tx, const Uuid& user_id,
                 const std::string& actor_name, pl::DeliveryRow& row,
                 const std::vector<pl::DeliveryItemRow>& lines) {
  if (!row.driver_id) throw LogisticsError(LogisticsError::Variant::DriverRequired);
  if (!moves_to(row.status, DeliveryStatus::Dispatched)) {
    throw transition(row.status, DeliveryStatus::Dispatched);
  }
  const Uuid& tenant_id = row.tenant_id;
  const Timestamp now = s.clock.now();
  row.status = DeliveryStatus::Dispatched;
  row.dispatched_at = now;
  row.updated_at = now;

  const auto loaded =
      as_logistics([&] { return s.orders.find(tx, tenant_id, row.sales_order_id); });
  if (loaded.order.status == domain::shared::SalesOrderStatus::Cancelled) {
    throw conflict("Cannot dispatch a delivery for a cancelled sales order");
  }
  // Every line still ships a live line of the order, within what is
  // ordered over all the order's live deliveries (this one included).
  check_lines(s, tenant_id, deliverable(loaded), lines, row.id);

  // What this delivery ships per order line, against what is shipped so far.
  std::unordered_map<Uuid, const domain::trading::SalesOrderItem*> order_lines;
  for (const auto& l : loaded.lines) order_lines.emplace(l.id, &l);
  std::vector<Uuid> shipped_order;
  std::unordered_map<Uuid, Decimal> shipping;
  for (const auto& l : lines) {
    if (!shipping.contains(l.sales_order_item_id)) shipped_order.push_back(l.sales_order_item_id);
    shipping[l.sales_order_item_id] += l.stock_quantity;
  }
  persistence::trading::SalesOrderRepository::DeliveryProgress progress;
  for (const auto& line_id : shipped_order) {
    const auto& line = *order_lines.at(line_id);
    const Decimal after = line.shipped_quantity + shipping.at(line_id);
    if (after > line.stock_quantity) {
      throw conflict("Dispatch would ship more than ordered (" + plain(line.shipped_quantity) +
                     " already shipped of " + plain(line.stock_quantity) +
                     "). This delivery may already be dispatched on another device \u2014 sync "
                     "and retry.");
    }
    progress.shipped.emplace_back(line_id, after);
  }

  s.deliveries.update(tx, row);
  row.version += 1;

  // The goods leave stock at the source location, at their inbound cost.
  const std::string number = row.delivery_number.value_or(row.id.to_string());
  const std::string note =
      loaded.order.so_number ? "Delivery dispatch " + number + " (" + *loaded.order.so_number + ")"
                             : "Delivery dispatch " + number;
  std::vector<persistence::inventory::StockMovement> movements;
  std::vector<Uuid> products;
  stock_step([&] {
    // A line's movement takes the identity of the line it ships, so that a
    // delivery dispatched on two devices apart takes its goods out once.
    std::vector<std::string> purposes;
    for (const auto& l : lines) {
      if (!l.stock_quantity.is_positive()) continue;
      persistence::inventory::StockMovement m;
      m.tenant_id = tenant_id;
      m.product_id = l.product_id;
      m.location_id = row.from_location_id;
      m.movement_type = domain::inventory::MovementType::Sale;
      m.quantity = -l.stock_quantity;
      m.reference_type = domain::inventory::LedgerReferenceType::Delivery;
      m.reference_id = row.id;
      m.notes = note;
      m.performed_by = user_id;
      m.performed_at = now;
      movements.push_back(std::move(m));
      purposes.push_back(persistence::schema::stock_movement_purpose(
          persistence::schema::StockEvent::DeliveryDispatch, l.id));
    }
    persistence::inventory::take_computed_ids(tx, movements, purposes);
    std::unordered_map<Uuid, std::optional<Decimal>> costs;
    for (auto& m : movements) {
      auto [cost, fresh] = costs.try_emplace(m.product_id);
      if (fresh) {
        cost->second = persistence::inventory::inbound_cost(tx, tenant_id, m.product_id);
        if (cost->second && cost->second->is_zero()) cost->second.reset();
        products.push_back(m.product_id);
      }
      m.unit_cost = cost->second;
    }
    persistence::inventory::post_movements(tx, movements, s.clock, s.ids);
  });

  as_logistics([&] {
    s.orders.record_delivery_progress(tx, tenant_id, row.sales_order_id, loaded.order.version, now,
                                      progress);
  });
  // A confirmed order reserved its goods at its own location: what it still
  // has to ship is worked out again from its lines (never below zero). A
  // draft order reserved nothing.
  if (loaded.order.status == domain::shared::SalesOrderStatus::Confirmed) {
    stock_step([&] {
      persistence::inventory::refresh_reserved(tx, tenant_id, products, loaded.order.location_id,
                                               s.clock);
    });
  }
  s.deliveries.insert_activity(tx, activity(s, row, user_id, actor_name, "dispatched", now));
  audit(s, tx, tenant_id, user_id, "delivery:dispatch", row.id, delivery_row_image(row));
}

std::vector<pl::DeliveryItemRow> rows_of(const std::vector<pl::DeliveryItemDetail>& items) {
  std::vector<pl::DeliveryItemRow> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(i.item);
  return out;
}

}  // namespace

std::optional<std::string> charge_label(const std::optional<std::string>& delivery_number,
                                        const std::optional<std::string>& note) {
  const std::string trimmed =
      note ? std::string(domain::shared::trim_white_space(*note)) : std::string();
  if (!delivery_number) {
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }
  if (trimmed.empty()) return *delivery_number;
  if (trimmed.starts_with(*delivery_number)) return trimmed;
  return *delivery_number + ": " + trimmed;
}

nlohmann::json delivery_row_image(const pl::DeliveryRow& r) {
  const auto opt_text = [](const std::optional<std::string>& v) -> nlohmann::json {
    return v ? nlohmann::json(*v) : nlohmann::json();
  };
  const auto opt_time = [](const std::optional<Timestamp>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_json_text()) : nlohmann::json();
  };
  nlohmann::json billed;
  if (r.delivery_charge_billed_to) {
    billed = *r.delivery_charge_billed_to == BilledTo::Company ? "company" : "customer";
  }
  return {{"id", r.id.to_string()},
          {"tenant_id", r.tenant_id.to_string()},
          {"delivery_number", opt_text(r.delivery_number)},
          {"reference", opt_text(r.reference)},
          {"vehicle_number", opt_text(r.vehicle_number)},
          {"sales_order_id", r.sales_order_id.to_string()},
          {"customer_id", r.customer_id.to_string()},
          {"from_location_id", r.from_location_id.to_string()},
          {"driver_id", r.driver_id ? nlohmann::json(r.driver_id->to_string()) : nlohmann::json()},
          {"status", std::string(to_text(r.status))},
          {"scheduled_date",
           r.scheduled_date ? nlohmann::json(r.scheduled_date->to_text()) : nlohmann::json()},
          {"dispatched_at", opt_time(r.dispatched_at)},
          {"delivered_at", opt_time(r.delivered_at)},
          {"delivery_address", opt_text(r.delivery_address)},
          {"pod_reference", opt_text(r.pod_reference)},
          {"pod_url", opt_text(r.pod_url)},
          {"notes", opt_text(r.notes)},
          {"delivery_charge_amount", Decimal::to_text(r.delivery_charge_amount)},
          {"delivery_charge_billed_to", billed},
          {"delivery_charge_note", opt_text(r.delivery_charge_note)},
          {"version", r.version},
          {"created_at", r.created_at.to_json_text()},
          {"updated_at", r.updated_at.to_json_text()}};
}

rl::DeliveryRecord get(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  return read_back(s, tenant_id, id);
}

std::vector<rl::DeliveryRecord> list(const DeliveryServices& s, const Uuid& tenant_id,
                                     const pl::DeliveryFilter& filter) {
  require(s, kList);
  if (filter.limit && (*filter.limit < 1 || *filter.limit > 500)) {
    refuse("limit must be between 1 and 500");
  }
  if (filter.offset < 0) refuse("offset cannot be negative");
  const auto details = s.deliveries.list(tenant_id, filter);
  std::vector<rl::DeliveryRecord> out;
  out.reserve(details.size());
  for (const auto& d : details) out.push_back(to_record(d));
  return out;
}

rl::DeliveryRecord create(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rl::CreateDeliveryRequest& r) {
  // The branch named in the request is checked before the permission.
  s.check_location(r.from_location_id);
  require(s, kCreate);
  auto prepared = prepare_create(s, tenant_id, r);
  Transaction tx = begin(s);
  write_create(s, tx, tenant_id, user_id, prepared);
  commit(tx);
  // A delivery made just now has no trail yet.
  return to_record(s.deliveries.find_detail(tenant_id, prepared.row.id, false));
}

rl::DeliveryRecord update(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rl::UpdateDeliveryRequest& r) {
  if (r.from_location_id) s.check_location(*r.from_location_id);
  require(s, kUpdate);
  check_charge(r.delivery_charge_amount);
  auto detail = editable(s, tenant_id, r.id);
  if (r.from_location_id) s.check_location(*r.from_location_id);
  if (domain::logistics::is_final(detail.row.status)) throw conflict(std::string(kTerminal));
  // The goods of a dispatched delivery have left its location.
  if (detail.row.status == DeliveryStatus::Dispatched && r.from_location_id &&
      *r.from_location_id != detail.row.from_location_id) {
    throw conflict("the source location of a dispatched delivery cannot be changed");
  }
  check_driver(s, tenant_id, r.driver_id);
  apply_header(detail.row, r, s.clock.now());
  return write_edit(s, tenant_id, user_id, detail.row, std::nullopt, "delivery:update");
}

rl::DeliveryRecord update_full(const DeliveryServices& s, const Uuid& tenant_id,
                               const Uuid& user_id, const rl::UpdateDeliveryFullRequest& r) {
  if (r.from_location_id) s.check_location(*r.from_location_id);
  require(s, kUpdate);
  auto p = prepare_update_full(s, tenant_id, r);
  return write_edit(s, tenant_id, user_id, p.row, p.lines, "delivery:update_full");
}

rl::DeliveryRecord update_items(const DeliveryServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rl::UpdateDeliveryItemsRequest& r) {
  require(s, kUpdate);
  const auto detail = editable(s, tenant_id, r.id);
  if (detail.row.status != DeliveryStatus::Planned) {
    refuse("Cannot edit items on a " + std::string(to_text(detail.row.status)) + " delivery");
  }
  const auto order = load_order(s, tenant_id, detail.row.sales_order_id);
  const auto lines = build_lines(s, tenant_id, detail.row.id, r.items, true);
  check_lines(s, tenant_id, order, lines, detail.row.id);
  Transaction tx = begin(s);
  s.deliveries.replace_items(tx, tenant_id, detail.row.id, lines);
  audit(s, tx, tenant_id, user_id, "delivery:update_items", detail.row.id,
        delivery_row_image(detail.row));
  commit(tx);
  return read_back(s, tenant_id, detail.row.id);
}

rl::DeliveryRecord update_notes(const DeliveryServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const Uuid& id, const std::string& notes) {
  require(s, kUpdate);
  auto detail = editable(s, tenant_id, id);
  if (domain::logistics::is_final(detail.row.status)) throw conflict(std::string(kTerminal));
  detail.row.notes = notes;
  detail.row.updated_at = s.clock.now();
  Transaction tx = begin(s);
  s.deliveries.update(tx, detail.row);
  audit(s, tx, tenant_id, user_id, "delivery:update_notes", id, delivery_row_image(detail.row));
  commit(tx);
  return read_back(s, tenant_id, id);
}

rl::DeliveryRecord save_pod(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const std::string& actor_name, const Uuid& id,
                            const std::string& pod_reference,
                            const std::optional<std::string>& pod_url) {
  if (pod_url && !pod_url->starts_with("http://") && !pod_url->starts_with("https://")) {
    refuse(std::string(kPodUrlScheme));
  }
  if (domain::shared::trim_white_space(pod_reference).empty()) {
    refuse(std::string(kPodReferenceRequired));
  }
  require(s, kUpdate);
  auto detail = editable(s, tenant_id, id);
  const Timestamp now = s.clock.now();
  detail.row.pod_reference = pod_reference;
  detail.row.pod_url = pod_url;
  detail.row.updated_at = now;
  Transaction tx = begin(s);
  s.deliveries.update(tx, detail.row);
  s.deliveries.insert_activity(
      tx, {s.ids.new_v7(), tenant_id, id, "pod_saved", user_id, actor_name, now, std::nullopt});
  audit(s, tx, tenant_id, user_id, "delivery:save_pod", id, delivery_row_image(detail.row));
  commit(tx);
  return read_back(s, tenant_id, id);
}

rl::DeliveryRecord dispatch(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const std::string& actor_name, const Uuid& id) {
  require(s, kUpdate);
  auto detail = editable(s, tenant_id, id, true);
  Transaction tx = begin(s);
  dispatch_in(s, tx, user_id, actor_name, detail.row, rows_of(detail.items));
  commit(tx);
  return read_back(s, tenant_id, id);
}

rl::DeliveryRecord create_and_dispatch(const DeliveryServices& s, const Uuid& tenant_id,
                                       const Uuid& user_id, const std::string& actor_name,
                                       const rl::CreateDeliveryRequest& r) {
  s.check_location(r.from_location_id);
  require(s, kCreate);
  require(s, kUpdate);
  auto prepared = prepare_create(s, tenant_id, r);
  if (!prepared.row.driver_id) throw LogisticsError(LogisticsError::Variant::DriverRequired);
  Transaction tx = begin(s);
  write_create(s, tx, tenant_id, user_id, prepared);
  dispatch_in(s, tx, user_id, actor_name, prepared.row, prepared.lines);
  commit(tx);
  return read_back(s, tenant_id, prepared.row.id);
}

rl::DeliveryRecord update_and_dispatch(const DeliveryServices& s, const Uuid& tenant_id,
                                       const Uuid& user_id, const std::string& actor_name,
                                       const rl::UpdateDeliveryFullRequest& r) {
  if (r.from_location_id) s.check_location(*r.from_location_id);
  require(s, kUpdate);
  auto p = prepare_update_full(s, tenant_id, r);
  if (!p.row.driver_id) throw LogisticsError(LogisticsError::Variant::DriverRequired);
  Transaction tx = begin(s);
  write_edit_in(s, tx, tenant_id, user_id, p.row, p.lines, "delivery:update_full");
  dispatch_in(s, tx, user_id, actor_name, p.row, p.lines);
  commit(tx);
  return read_back(s, tenant_id, p.row.id);
}

rl::DeliveryRecord deliver(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const std::string& actor_name, const Uuid& id) {
  require(s, kUpdate);
  auto detail = editable(s, tenant_id, id, true);
  auto& row = detail.row;
  if (!row.driver_id) throw LogisticsError(LogisticsError::Variant::DriverRequired);
  if (!moves_to(row.status, DeliveryStatus::Delivered)) {
    throw transition(row.status, DeliveryStatus::Delivered);
  }
  const Timestamp now = s.clock.now();
  row.status = DeliveryStatus::Delivered;
  row.updated_at = now;
  row.delivered_at = now;

  pl::DeliveryFilter of_order;
  of_order.sales_order_id = row.sales_order_id;
  const auto siblings = s.deliveries.list(tenant_id, of_order);
  bool others_finished = true;
  for (const auto& d : siblings) {
    if (d.row.id == id) continue;
    if (!domain::logistics::is_final(d.row.status)) others_finished = false;
  }

  Transaction tx = begin(s);
  s.deliveries.update(tx, row);
  s.deliveries.deliver_all_lines(tx, tenant_id, id, now);
  as_logistics([&] {
    auto loaded = s.orders.find(tx, tenant_id, row.sales_order_id);
    // Commission is earned once per delivery: this one, and any delivered
    // sibling whose entries are missing (delivered on another device). It is
    // earned by this move alone, as the server holds the delivery's entries
    // to at push.
    constexpr auto& kEarned = domain::shared::lifecycle::kDeliveryMadeInto[0];
    static_assert(kEarned.table == "commission_entries" && kEarned.column == "delivery_id" &&
                  kEarned.state == "delivered" && kEarned.with_move_only);
    const auto earn = [&](const pl::DeliveryDetail& d, bool in_full) {
      std::vector<trading::commission::DeliveredLine> delivered;
      for (const auto& i : d.items) {
        delivered.push_back({i.item.sales_order_item_id,
                             in_full ? i.item.stock_quantity : i.item.delivered_quantity});
      }
      trading::commission::earn_delivery_commissions(tx, s.clock, tenant_id, row.sales_order_id,
                                                     d.row.id, delivered, loaded.lines);
    };
    earn(detail, true);
    for (const auto& d : siblings) {
      if (d.row.id != id && d.row.status == DeliveryStatus::Delivered) earn(d, false);
    }
    if (loaded.order.status != domain::shared::SalesOrderStatus::Confirmed) return;
    persistence::trading::SalesOrderRepository::DeliveryProgress progress;
    progress.delivery_date = persistence::db::tenant_business_day(tx, tenant_id, now);
    bool shipped_in_full = true;
    for (const auto& l : loaded.lines) {
      if (l.product_id && l.shipped_stock_quantity < l.stock_quantity) shipped_in_full = false;
    }
    if (others_finished && shipped_in_full) {
      progress.status = domain::shared::SalesOrderStatus::Completed;
      trading::commission::refresh_order_commissions(tx, s.clock, tenant_id, row.sales_order_id);
    }
    s.orders.record_delivery_progress(tx, tenant_id, row.sales_order_id, loaded.order.version, now,
                                      progress);
  });
  s.deliveries.insert_activity(tx, activity(s, row, user_id, actor_name, "delivered", now));
  audit(s, tx, tenant_id, user_id, "delivery:deliver", id, delivery_row_image(row));
  commit(tx);
  return read_back(s, tenant_id, id);
}

rl::DeliveryRecord cancel(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const std::string& actor_name, const Uuid& id,
                          const std::optional<std::string>& reason) {
  if (!reason || domain::shared::trim_white_space(*reason).empty()) {
    refuse(std::string(kReasonRequired));
  }
  require(s, kUpdate);
  auto detail = editable(s, tenant_id, id);
  auto& row = detail.row;
  if (!moves_to(row.status, DeliveryStatus::Cancelled)) {
    throw transition(row.status, DeliveryStatus::Cancelled);
  }
  const Timestamp now = s.clock.now();
  row.status = DeliveryStatus::Cancelled;
  row.updated_at = now;
  Transaction tx = begin(s);
  s.deliveries.update(tx, row);
  sync_charge(s, tx, user_id, row);
  s.deliveries.insert_activity(tx,
                               activity(s, row, user_id, actor_name, "cancelled", now, *reason));
  audit(s, tx, tenant_id, user_id, "delivery:cancel", id, delivery_row_image(row));
  commit(tx);
  return read_back(s, tenant_id, id);
}

rl::DeliveryRecord assign_driver(const DeliveryServices& s, const Uuid& tenant_id,
                                 const Uuid& user_id, const std::string& actor_name, const Uuid& id,
                                 const std::optional<Uuid>& driver_id) {
  require(s, kUpdate);
  std::optional<std::string> vehicle;
  if (driver_id) {
    const auto driver = s.deliveries.live_driver(tenant_id, *driver_id);
    if (!driver) throw LogisticsError(LogisticsError::Variant::DriverNotFound);
    vehicle = driver->vehicle_number;
  }
  auto detail = editable(s, tenant_id, id);
  auto& row = detail.row;
  if (domain::logistics::is_final(row.status)) throw conflict(std::string(kTerminal));
  const Timestamp now = s.clock.now();
  row.driver_id = driver_id;
  row.vehicle_number = vehicle;
  row.updated_at = now;
  Transaction tx = begin(s);
  s.deliveries.update(tx, row);
  s.deliveries.insert_activity(
      tx, activity(s, row, user_id, actor_name, driver_id ? "driver_assigned" : "driver_unassigned",
                   now));
  audit(s, tx, tenant_id, user_id, "delivery:assign_driver", id, delivery_row_image(row));
  commit(tx);
  return read_back(s, tenant_id, id);
}

}  // namespace ferrovane::application::logistics::deliveries
