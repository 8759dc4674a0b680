/*
 * Takes a damage case from draft to completed or cancelled. Create and update turn a request into
 * a checked draft, test it against the purchase order it names and store the header with its
 * lines. Completion takes the goods out of stock and, for a supplier case, also books the money
 * and the damaged quantities on the order. Each changing function checks permission first, opens
 * one transaction, does its work through the helpers above it and commits last, so a throw on the
 * way commits nothing. Their results are read back inside the transaction, after the writes.
 */
#include "application/returns/damage_cases.hpp"

#include <deque>
#include <map>
#include <utility>

#include "application/returns/returns_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/returns/damage_case.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/column_text.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::returns::damage_cases {

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::ReturnsError;
using domain::foundation::AuditLogEntry;
using domain::returns::DamageCaseKind;
using domain::returns::DamageCaseStatus;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using persistence::db::Transaction;
using persistence::returns::DamageCase;
using persistence::returns::DamageCaseActivity;
using persistence::returns::DamageCaseDetail;
using persistence::returns::DamageCaseItem;

using steps::begin;
using steps::commit;
using steps::refuse;
using steps::repository;
using steps::require;
using steps::require_text;
using steps::text_of;

// Fixes the entity type, so callers pass just the action, the case id and the two states. `before`
// is empty for a creation, which has no earlier state.
void audit(const DamageCaseServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  steps::audit(s, tx, tenant_id, user_id, std::move(action), "damage_case", id, std::move(before),
               std::move(after));
}

std::string damage_day(std::string_view text) {
  return steps::day("damageDate", text);
}

// The lines as they will be stored: quantities > 0 and costs >= 0 at four
// places, texts without NUL.
std::vector<rr::DamageCaseItemInput> checked_items(std::vector<rr::DamageCaseItemInput> items) {
  // The parameter is a copy, so the lines are rewritten in place and the caller's request stays as
  // it came.
  for (auto& item : items) {
    item.stock_quantity = steps::line_quantity(item.stock_quantity, item.product_id);
    item.unit_cost = steps::line_cost(item.unit_cost, item.product_id);
    require_text("notes", item.notes);
  }
  return items;
}

// The fields create and update share, checked.
struct Draft {
  DamageCaseKind kind = DamageCaseKind::InHouse;
  // Optional here although no case is stored without it: check_draft refuses an empty one, and
  // create and update read through it only after that check.
  std::optional<Uuid> location_id;
  // Needed for a supplier case and optional for an in-house one; whenever it is given, the lines
  // are measured against that order.
  std::optional<Uuid> purchase_order_id;
  std::optional<Uuid> supplier_id;
  // What damage_day returned, not the raw text of the request.
  std::string damage_date;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::vector<rr::DamageCaseItemInput> items;
};

// A template because create and update have separate request types with the same field names. The
// braces fill Draft by position, so a new field must go in at the same place in both. They are
// also evaluated from left to right: a request with a bad date and a bad line fails on the date,
// and reason and notes are looked at last.
template <class Request>
Draft draft_of(const Request& r) {
  Draft d{r.kind,   r.location_id, r.purchase_order_id,   r.supplier_id, damage_day(r.damage_date),
          r.reason, r.notes,       checked_items(r.items)};
  require_text("reason", d.reason);
  require_text("notes", d.notes);
  return d;
}

// Two overloads, so that one availability rule serves both the requested lines at drafting and the
// stored lines at completion. Cost and notes are dropped, as the rule is given product, order line
// and quantity alone.
std::vector<domain::returns::DamageLine> damage_lines(
    const std::vector<rr::DamageCaseItemInput>& items) {
  std::vector<domain::returns::DamageLine> lines;
  lines.reserve(items.size());
  for (const auto& i : items) lines.push_back({i.product_id, i.po_item_id, i.stock_quantity});
  return lines;
}
std::vector<domain::returns::DamageLine> damage_lines(const std::vector<DamageCaseItem>& items) {
  std::vector<domain::returns::DamageLine> lines;
  lines.reserve(items.size());
  for (const auto& i : items) lines.push_back({i.product_id, i.po_item_id, i.stock_quantity});
  return lines;
}

// A trading error from the lookup becomes a refusal carrying its text; other exceptions pass
// through unchanged. There is no return after the catch, so this relies on `refuse` not coming
// back.
persistence::trading::LoadedPurchaseOrder load_order(const DamageCaseServices& s, Transaction& tx,
                                                     const Uuid& tenant_id, const Uuid& order_id) {
  try {
    return s.orders.find(tx, tenant_id, order_id);
  } catch (const domain::errors::TradingError& e) {
    refuse(text_of(e));
  }
}

// A supplier case's order belongs to its supplier and has been confirmed.
void check_supplier_order(const persistence::trading::LoadedPurchaseOrder& loaded,
                          const Uuid& supplier_id) {
  using domain::trading::PurchaseOrderStatus;
  if (loaded.order.supplier_id != supplier_id)
    refuse("The supplier of a supplier damage case must be the purchase order's supplier");
  // Completion runs this check again on a freshly loaded order, since its status may have changed
  // after the case was drafted.
  const auto status = loaded.order.status;
  if (status != PurchaseOrderStatus::Confirmed && status != PurchaseOrderStatus::Received)
    refuse("Supplier damage requires a confirmed or received purchase order");
}

// The drafting rules that read the database, in the transaction.
void check_draft(const DamageCaseServices& s, Transaction& tx, const Uuid& tenant_id,
                 const Draft& d) {
  // Holds for both kinds and comes first, because the callers dereference the location once this
  // function returns.
  if (!d.location_id) refuse("Location is required for a damage case");
  if (d.kind == DamageCaseKind::Supplier) {
    // Starts true and stays false after the first line without a cost. In-house lines may lack
    // one: completion then looks up the product's cost.
    bool costed = true;
    for (const auto& i : d.items) costed = costed && i.unit_cost.has_value();
    // This refusal also protects the `*d.supplier_id` further down, which is reached for supplier
    // cases alone.
    if (!d.purchase_order_id || !d.supplier_id || !costed)
      refuse("Supplier damage requires a purchase order, supplier, and item unit costs");
  }
  // An in-house case without an order has no order lines to be measured against, so it is done
  // here.
  if (!d.purchase_order_id) return;
  const auto loaded = load_order(s, tx, tenant_id, *d.purchase_order_id);
  if (d.kind == DamageCaseKind::Supplier) check_supplier_order(loaded, *d.supplier_id);
  // In-house cases go through this too once they name an order.
  const auto stock = s.cases.order_line_stock(tx, tenant_id, *d.purchase_order_id);
  if (auto failure = domain::returns::availability_failure(damage_lines(d.items), stock))
    refuse(std::move(*failure));
}

std::vector<DamageCaseItem> new_lines(const DamageCaseServices& s, const Uuid& tenant_id,
                                      const Uuid& case_id,
                                      const std::vector<rr::DamageCaseItemInput>& items,
                                      std::map<Uuid, std::deque<Uuid>> reuse = {}) {
  std::vector<DamageCaseItem> lines;
  lines.reserve(items.size());
  for (const auto& i : items) {
    // The unit is optional in the request but not in the stored line. Both callers build the lines
    // before they write the case, so this refusal comes ahead of any write.
    if (!i.unit_id) refuse("unit unresolved: unit_id is required");
    Uuid id;
    // The index operator makes an empty queue for an unknown product, so a creation, which passes
    // no map, gets a new id for each line.
    auto& queue = reuse[i.product_id];
    if (queue.empty()) {
      id = s.ids.new_v7();
    } else {
      id = queue.front();
      queue.pop_front();
    }
    DamageCaseItem line;
    line.id = id;
    line.tenant_id = tenant_id;
    line.damage_case_id = case_id;
    line.product_id = i.product_id;
    line.unit_id = *i.unit_id;
    line.po_item_id = i.po_item_id;
    line.stock_quantity = i.stock_quantity;
    line.unit_cost = i.unit_cost;
    line.notes = i.notes;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Takes an Executor so that it serves both the plain connection and an open transaction, where it
// sees the writes made so far. A missing case throws, so callers never have to handle an empty
// result.
DamageCaseDetail read_detail(const DamageCaseServices& s, persistence::db::Executor& on,
                             const Uuid& tenant_id, const Uuid& id) {
  auto detail = s.cases.find_detail(on, tenant_id, id);
  if (!detail) throw ReturnsError(ReturnsError::Variant::DamageCaseNotFound);
  return std::move(*detail);
}

// The actor's name is stored as text beside the id. A reason comes with a cancellation only; the
// other callers pass none.
void insert_activity(const DamageCaseServices& s, Transaction& tx, const Uuid& tenant_id,
                     const Uuid& case_id, std::string action, const Uuid& user_id,
                     std::string actor_name, std::optional<std::string> reason) {
  DamageCaseActivity a;
  a.id = s.ids.new_v7();
  a.tenant_id = tenant_id;
  a.damage_case_id = case_id;
  a.action = std::move(action);
  a.actor_id = user_id;
  a.actor_name = std::move(actor_name);
  a.occurred_at = s.clock.now();
  a.reason = std::move(reason);
  s.cases.insert_activity(tx, a);
}

// The domain rule answers with the text of the refusal, or with nothing when the move is allowed.
// Callers ask before their first write.
void refuse_move(DamageCaseStatus from, DamageCaseStatus to) {
  if (auto text = domain::returns::refused_transition(from, to))
    throw ReturnsError(ReturnsError::Variant::InvalidStatusTransition, std::move(*text));
}

// A case may have no number yet; its id then stands in, so the notes on ledger rows and
// transactions always name the case.
std::string label_of(const DamageCase& c) {
  return c.dc_number.value_or(c.id.to_string());
}

// ---- drafting -------------------------------------------------------------------

rr::DamageCaseRecord create_in_transaction(const DamageCaseServices& s, Transaction& tx,
                                           const Uuid& tenant_id, const Uuid& user_id,
                                           const Draft& d) {
  // Refused before the database is asked anything.
  if (d.items.empty()) refuse(std::string(domain::shared::limits::kDamageCaseWithItems));
  check_draft(s, tx, tenant_id, d);
  DamageCase c;
  c.id = s.ids.new_v7();
  c.tenant_id = tenant_id;
  c.kind = d.kind;
  // Set by now, since check_draft refuses a draft without a location.
  c.location_id = *d.location_id;
  c.purchase_order_id = d.purchase_order_id;
  c.supplier_id = d.supplier_id;
  c.status = DamageCaseStatus::Draft;
  c.damage_date = d.damage_date;
  c.reason = d.reason;
  c.notes = d.notes;
  c.version = 0;
  c.created_at = s.clock.now();
  c.updated_at = s.clock.now();
  const auto lines = new_lines(s, tenant_id, c.id, d.items);
  s.cases.create(tx, c, lines);
  insert_activity(s, tx, tenant_id, c.id, "created", user_id, "User", std::nullopt);
  // Read back rather than built from `c`, because the record also shows names the header lacks,
  // such as those of the location, the supplier and the products.
  auto record = to_record(read_detail(s, tx, tenant_id, c.id));
  audit(s, tx, tenant_id, user_id, std::string(kCreate), c.id, std::nullopt,
        records::to_value(record));
  return record;
}

// ---- completion -------------------------------------------------------------------

// The supplier's side of a completion: the posted "out" transaction on
// credit, its allocation to the order (what is still open on it), the
// damaged quantities booked on the order's lines, and the order received
// once every line is.
void settle_with_supplier(const DamageCaseServices& s, Transaction& tx, const Uuid& user_id,
                          const DamageCaseDetail& detail) {
  // A permission on top of the one for completing, asked for supplier cases only. The stock
  // movements are already posted in this transaction at this point, so a failure here must reach
  // the caller before the commit.
  require(s, kTransactionCreate);
  const DamageCase& c = detail.header;
  // The dereferences below rest on these two checks, made on the stored case and not on a draft.
  if (!c.supplier_id) refuse("Supplier damage requires a supplier");
  if (!c.purchase_order_id) refuse("Supplier damage requires a purchase order");
  std::vector<domain::returns::CostedLine> costed;
  for (const auto& i : detail.items) costed.push_back({i.stock_quantity, i.unit_cost});
  // Brought to its stored form before the test below, so the amount tested is the very amount
  // posted.
  const Decimal total =
      domain::finance::stored_money(domain::returns::supplier_damage_total(costed));
  // Line costs of 0 are allowed in a draft, so a total of zero can get this far.
  if (!total.is_positive()) refuse("Supplier damage total must be greater than zero");

  auto loaded = load_order(s, tx, c.tenant_id, *c.purchase_order_id);
  check_supplier_order(loaded, *c.supplier_id);
  auto& order = loaded.order;
  const Decimal allocation =
      domain::returns::order_allocation(total, order.total_amount, order.paid_amount);

  // The case's one transaction and allocation: a device that completed it
  // apart writes the same rows, which the server keeps once.
  namespace schema = persistence::schema;
  // Gives the id to use and tells whether the transaction is already stored; `written` then
  // decides whether the rows below are created and the order's paid amount is raised.
  const auto money = schema::computed_row_slot(tx, "transactions", c.tenant_id,
                                               schema::damage_case_money_purpose(c.id));
  const Timestamp now = s.clock.now();
  domain::finance::FinanceTransaction t;
  t.id = money.id;
  t.tenant_id = c.tenant_id;
  t.tx_type = domain::finance::TxType::Out;
  t.tx_date = c.damage_date;
  t.party_type = domain::shared::PartyType::Supplier;
  t.party_id = c.supplier_id;
  t.location_id = c.location_id;
  t.amount = total;
  t.method = domain::shared::TxPaymentMethod::Credit;
  // Type and id together lead from the transaction back to this case.
  t.reference_type = "damage_case";
  t.reference_id = c.id;
  t.notes = "Supplier damage case " + label_of(c);
  t.status = domain::finance::TxStatus::Posted;
  t.created_by = user_id;
  t.version = 0;
  t.created_at = now;
  t.updated_at = now;
  std::vector<domain::finance::TransactionAllocation> allocations;
  // With nothing open on the order, the transaction is posted for its full amount without an
  // allocation row.
  if (allocation.is_positive()) {
    domain::finance::TransactionAllocation a;
    // Just the id is taken from this slot: whether the rows exist is decided for both by the
    // transaction's own slot.
    a.id = schema::computed_row_slot(tx, "transaction_allocations", c.tenant_id,
                                     schema::damage_case_allocation_purpose(c.id))
               .id;
    a.tenant_id = c.tenant_id;
    a.transaction_id = t.id;
    a.applies_to_type = std::string(domain::finance::kPurchaseOrder);
    a.applies_to_id = order.id;
    a.amount = allocation;
    a.version = 0;
    a.created_at = now;
    a.updated_at = now;
    allocations.push_back(std::move(a));
  }
  // Rows that are already there are left alone; creating them again would repeat their ids.
  if (!money.written) {
    try {
      s.money.create(tx, t, allocations);
    } catch (const ApplicationError& e) {
      throw repository(e.message());
    }
  }
  // Runs after the insert, in the same transaction, so that the check can take the new allocation
  // into account. The paid amount is raised only when this run wrote the allocation, so one stored
  // earlier is not added twice.
  if (!money.written && !allocations.empty()) {
    try {
      s.orders.ensure_allocations_within_total(tx, c.tenant_id, order.id);
    } catch (const ApplicationError& e) {
      refuse(text_of(e));
    }
    order.paid_amount += allocation;
  }

  // The damaged quantities: two case lines on one order line add up, and
  // each order line is written once (one version step per change).
  for (auto& line : loaded.lines) {
    // Case lines of 3 and 2 on one order line give 5 booked; with 1 damaged before, the line is
    // written once with 6. Order lines that no case line names are skipped and keep their version,
    // and a case line without an order line matches none.
    Decimal booked;
    bool named = false;
    for (const auto& item : detail.items) {
      if (item.po_item_id && *item.po_item_id == line.id) {
        booked += item.stock_quantity;
        named = true;
      }
    }
    if (!named) continue;
    line.damaged_quantity += booked;
    line.updated_at = now;
    try {
      // Receives the new total, not the increase.
      s.orders.set_damaged_quantity(tx, c.tenant_id, line.id, line.damaged_quantity, now);
    } catch (const ApplicationError& e) {
      throw repository(e.message());
    }
    // Keeps the loaded line in step with the row just written, because the same lines are handed
    // to the order update below.
    ++line.version;
  }

  // Starting from "has lines" keeps an order without lines from counting as received, which the
  // loop alone would let through. Each line must be received in full: 10 of 10 and 4 of 5 leaves
  // the order confirmed.
  bool all_received = !loaded.lines.empty();
  for (const auto& line : loaded.lines)
    all_received = all_received && line.received_quantity >= line.stock_quantity;
  // An order already received is passed over, so its received date and user stay as they were.
  if (all_received && order.status == domain::trading::PurchaseOrderStatus::Confirmed) {
    order.status = domain::trading::PurchaseOrderStatus::Received;
    // The tenant's business day at `now`, not the damage date of the case.
    order.received_date = persistence::db::tenant_business_day(tx, c.tenant_id, now);
    order.received_by = user_id;
    order.updated_at = now;
    order.version += 1;
    try {
      s.orders.update(tx, order, loaded.lines);
    } catch (const ApplicationError& e) {
      throw repository(e.message());
    }
  }
}

// Checks the status and the order lines again, posts the stock, settles with the supplier and only
// then marks the case completed. The commit is left to the caller, which lets create_and_complete
// put drafting and completion into one transaction. `detail` keeps the state from the start
// throughout, including the version the status update is given.
rr::DamageCaseRecord complete_in_transaction(const DamageCaseServices& s, Transaction& tx,
                                             const std::string& actor_name, const Uuid& tenant_id,
                                             const Uuid& user_id, const Uuid& case_id) {
  const DamageCaseDetail detail = read_detail(s, tx, tenant_id, case_id);
  const DamageCase& c = detail.header;
  // Comes before any write, so a refused case has moved no stock.
  refuse_move(c.status, DamageCaseStatus::Completed);
  if (c.purchase_order_id) {
    // The order line may have moved since the draft (receipts, returns,
    // other cases): the lines must still fit.
    const auto stock = s.cases.order_line_stock(tx, tenant_id, *c.purchase_order_id);
    if (auto failure = domain::returns::availability_failure(damage_lines(detail.items), stock))
      refuse(std::move(*failure));
  }

  // The goods leave stock at the case's location: ledger rows and on-hand
  // snapshots together, in line order.
  const std::string note = "Damage case " + label_of(c);
  // The two vectors run in parallel: the purpose at an index belongs to the movement at the same
  // index, so each pass of the loop must add exactly one to both.
  std::vector<persistence::inventory::StockMovement> movements;
  std::vector<std::string> purposes;
  for (const auto& item : detail.items) {
    // Built from the line's id, so the same line gives the same purpose on each run. This is one
    // reason an update keeps line ids where it can.
    purposes.push_back(persistence::schema::stock_movement_purpose(
        persistence::schema::StockEvent::DamageCaseCompletion, item.id));
    persistence::inventory::StockMovement m;
    m.tenant_id = tenant_id;
    m.product_id = item.product_id;
    m.location_id = c.location_id;
    m.movement_type = domain::inventory::MovementType::Damage;
    // Stored quantities are above zero, so the sign makes this an outflow: 3 damaged are posted as
    // -3.
    m.quantity = -item.stock_quantity;
    // A line without a cost (a clerk who may not read costs leaves it
    // empty) loses the goods at the product's cost, as a delivery values
    // what it takes out: the loss is never booked as nothing.
    m.unit_cost = item.unit_cost;
    // A cost of 0 is a cost and is kept; only a missing one is looked up. The cost found goes on
    // the movement, while the case line stays without one.
    if (!m.unit_cost) {
      try {
        m.unit_cost = persistence::inventory::inbound_cost(tx, tenant_id, item.product_id);
      } catch (const ApplicationError& e) {
        throw repository(e.message());
      }
    }
    m.reference_type = domain::inventory::LedgerReferenceType::DamageCase;
    m.reference_id = c.id;
    m.notes = note;
    m.performed_by = user_id;
    m.performed_at = s.clock.now();
    movements.push_back(std::move(m));
  }
  try {
    // A case completes once (from draft): its goods leave once, whichever
    // device completes it.
    persistence::inventory::take_computed_ids(tx, movements, purposes);
    persistence::inventory::post_movements(tx, movements, s.clock, s.ids);
  } catch (const ApplicationError& e) {
    throw repository(e.message());
  }

  // An in-house case stops at the stock movements, even when it names an order: the money and the
  // order's damaged quantities are booked in this call alone.
  if (c.kind == DamageCaseKind::Supplier) settle_with_supplier(s, tx, user_id, detail);

  // The version read at the start goes along, so that the repository can tell whether the case has
  // changed since.
  s.cases.update_status(tx, tenant_id, case_id, DamageCaseStatus::Completed, c.version,
                        s.clock.now());
  insert_activity(s, tx, tenant_id, case_id, "completed", user_id, actor_name, std::nullopt);
  // `detail` still shows the case before completion; the second read picks up the new status and
  // the activity row.
  auto record = to_record(read_detail(s, tx, tenant_id, case_id));
  const auto state = records::to_value(record);
  audit(s, tx, tenant_id, user_id, "damage_case:complete", case_id, state, state);
  return record;
}

}  // namespace

// Copies the header and adds what the detail has loaded around it, then derives the related
// documents: the order and the supplier, each with its path in the application.
rr::DamageCaseRecord to_record(const DamageCaseDetail& d) {
  rr::DamageCaseRecord r;
  const DamageCase& c = d.header;
  r.id = c.id;
  r.tenant_id = c.tenant_id;
  r.dc_number = c.dc_number;
  r.kind = c.kind;
  r.location = d.location;
  r.purchase_order_id = c.purchase_order_id;
  r.purchase_order_number = d.po_number;
  r.supplier = d.supplier;
  r.status = c.status;
  r.damage_date = c.damage_date;
  r.reason = c.reason;
  r.notes = c.notes;
  r.created_at = c.created_at;
  r.updated_at = c.updated_at;
  r.version = c.version;
  for (const auto& i : d.items) {
    // Filled by position, so the order must follow the fields of the record's item type; the
    // activity rows below work the same way.
    r.items.push_back({i.id, i.product_id, i.product_name, i.product_sku, i.unit_id, i.po_item_id,
                       i.stock_quantity, i.unit_cost, i.notes});
  }
  for (const auto& a : d.activity)
    r.activity.push_back({a.id, a.action, a.actor_name, a.occurred_at, a.reason});
  // An order without a number is shown by its id, so the entry always has a label.
  if (c.purchase_order_id) {
    const std::string id = c.purchase_order_id->to_string();
    r.related_documents.push_back({*c.purchase_order_id, "purchase_order", d.po_number.value_or(id),
                                   std::nullopt, "/purchase-orders/" + id});
  }
  // Goes by the loaded supplier and not by the header's id, because the entry needs the name.
  if (d.supplier) {
    r.related_documents.push_back({d.supplier->id, "supplier", d.supplier->name, std::nullopt,
                                   "/suppliers/" + d.supplier->id.to_string()});
  }
  return r;
}

// The draft is built before the transaction opens, so a malformed field is refused without
// touching the database.
rr::DamageCaseRecord create(const DamageCaseServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rr::CreateDamageCaseRequest& request) {
  require(s, kCreate);
  const Draft d = draft_of(request);
  auto tx = begin(s);
  auto record = create_in_transaction(s, tx, tenant_id, user_id, d);
  commit(tx);
  return record;
}

// Replaces the editable fields and the lines of a stored draft. The new header starts as a copy of
// the stored one, so the id, number, status and creation time carry over.
rr::DamageCaseRecord update(const DamageCaseServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const rr::UpdateDamageCaseRequest& request) {
  require(s, kUpdate);
  auto tx = begin(s);
  const DamageCaseDetail stored = read_detail(s, tx, tenant_id, request.id);
  // Completion moves goods by these lines, so they must not change afterwards.
  if (stored.header.status != DamageCaseStatus::Draft)
    refuse("Only draft damage cases can be updated");
  const Draft d = draft_of(request);
  check_draft(s, tx, tenant_id, d);

  DamageCase c = stored.header;
  c.kind = d.kind;
  c.location_id = *d.location_id;
  c.purchase_order_id = d.purchase_order_id;
  c.supplier_id = d.supplier_id;
  c.damage_date = d.damage_date;
  c.reason = d.reason;
  c.notes = d.notes;
  c.updated_at = s.clock.now();
  // The version the client edited, not the one just read: with 3 in the request and 4 stored, the
  // repository can see that the edit was based on an older copy.
  c.version = request.version;
  // Stored line ids are kept per product, in stored order.
  std::map<Uuid, std::deque<Uuid>> reuse;
  for (const auto& i : stored.items) reuse[i.product_id].push_back(i.id);
  const auto lines = new_lines(s, tenant_id, c.id, d.items, std::move(reuse));
  s.cases.update(tx, c, lines);
  auto record = to_record(read_detail(s, tx, tenant_id, c.id));
  const auto state = records::to_value(record);
  audit(s, tx, tenant_id, user_id, std::string(kUpdate), c.id, state, state);
  commit(tx);
  return record;
}

// Stock, money, order and status are written in one transaction, so they are committed together or
// not at all.
rr::DamageCaseRecord complete(const DamageCaseServices& s, const std::string& actor_name,
                              const Uuid& tenant_id, const Uuid& user_id, const Uuid& case_id) {
  require(s, kPost);
  auto tx = begin(s);
  auto done = complete_in_transaction(s, tx, actor_name, tenant_id, user_id, case_id);
  commit(tx);
  return done;
}

// Both permissions are checked before any work, and both steps share one transaction: a completion
// that fails leaves no draft behind. The case still gets an audit entry and an activity row for
// each step.
rr::DamageCaseRecord create_and_complete(const DamageCaseServices& s, const std::string& actor_name,
                                         const Uuid& tenant_id, const Uuid& user_id,
                                         const rr::CreateDamageCaseRequest& request) {
  require(s, kCreate);
  require(s, kPost);
  const Draft d = draft_of(request);
  auto tx = begin(s);
  const auto created = create_in_transaction(s, tx, tenant_id, user_id, d);
  auto done = complete_in_transaction(s, tx, actor_name, tenant_id, user_id, created.id);
  commit(tx);
  return done;
}

// Changes the status and records the activity and the audit entry; no stock or money is touched.
// The optional reason is kept on the activity row, while the case's own `reason` field stays as it
// was.
rr::DamageCaseRecord cancel(const DamageCaseServices& s, const std::string& actor_name,
                            const Uuid& tenant_id, const Uuid& user_id, const Uuid& case_id,
                            const std::optional<std::string>& reason) {
  require(s, kCancel);
  require_text("reason", reason);
  auto tx = begin(s);
  const DamageCaseDetail detail = read_detail(s, tx, tenant_id, case_id);
  refuse_move(detail.header.status, DamageCaseStatus::Cancelled);
  s.cases.update_status(tx, tenant_id, case_id, DamageCaseStatus::Cancelled, detail.header.version,
                        s.clock.now());
  insert_activity(s, tx, tenant_id, case_id, "cancelled", user_id, actor_name, reason);
  auto record = to_record(read_detail(s, tx, tenant_id, case_id));
  const auto state = records::to_value(record);
  audit(s, tx, tenant_id, user_id, std::string(kCancel), case_id, state, state);
  commit(tx);
  return record;
}

// A single read on the plain connection, without a transaction; an unknown id throws, as in the
// changing functions.
rr::DamageCaseRecord get(const DamageCaseServices& s, const Uuid& tenant_id, const Uuid& case_id) {
  require(s, kRead);
  return to_record(read_detail(s, s.db, tenant_id, case_id));
}

// Keeps the repository's order, and gives an empty list rather than an error when nothing matches.
std::vector<rr::DamageCaseRecord> list(const DamageCaseServices& s, const Uuid& tenant_id,
                                       const std::optional<Uuid>& location_id) {
  require(s, kList);
  std::vector<rr::DamageCaseRecord> out;
  for (const auto& d : s.cases.list(s.db, tenant_id, location_id)) out.push_back(to_record(d));
  return out;
}

}  // namespace ferrovane::application::returns::damage_cases
