/*
 * Drafts, edits, approves, cancels, closes, reads and lists goods sent back to a supplier. Each
 * write checks its permission, opens one transaction, writes the return, reads it back through the
 * joined detail, stores an audit row built from that record and commits last. Draft lines are
 * matched to the supplier's order lines by validate_lines before new_lines turns them into rows,
 * because the match fills in the order line, the entry and the unit. Approval, cancellation and
 * the status step of closing run through steps::Document, which PurchaseKind adapts to this return
 * kind. Stock moves only in close, which tests the quantities again first.
 */
#include "application/returns/purchase_returns.hpp"

#include <utility>

#include "application/returns/document_steps.hpp"
#include "application/returns/returns_steps.hpp"
#include "domain/returns/return_lines.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::returns::purchase_returns {

namespace {

using domain::errors::ApplicationError;
using domain::errors::ReturnsError;
using domain::returns::ReturnStatus;
using domain::shared::Decimal;
using persistence::db::Transaction;
using persistence::returns::PurchaseReturn;
using persistence::returns::PurchaseReturnActivity;
using persistence::returns::PurchaseReturnDetail;
using persistence::returns::PurchaseReturnItem;
using steps::begin;
using steps::commit;
using steps::refuse;
using steps::refuse_move;
using steps::require;
using steps::require_text;

// A purchase return as the shared steps see it.
struct PurchaseKind {
  using Services = PurchaseReturnServices;
  using Actor = purchase_returns::Actor;
  using Detail = PurchaseReturnDetail;
  using Activity = PurchaseReturnActivity;
  using Record = rr::PurchaseReturnRecord;
  static constexpr std::string_view kResource = "purchase_return";
  static constexpr auto kNotFound = ReturnsError::Variant::PurchaseReturnNotFound;
  // The shared insert_activity writes the return's id through this member pointer, so the history
  // row lands on the right parent column without the shared code knowing its name.
  static constexpr Uuid Activity::*kParent = &PurchaseReturnActivity::purchase_return_id;
  static constexpr std::string_view kApprove = purchase_returns::kApprove;
  static constexpr std::string_view kCancel = purchase_returns::kCancel;
  // No as_move_answer is given, so the optional step in the shared move_status drops out and a
  // status move answers with the record just as it was read.
  static Record to_record(const Detail& d) { return purchase_returns::to_record(d); }
};
using Steps = steps::Document<PurchaseKind>;

void audit(const PurchaseReturnServices& s, Transaction& tx, const Actor& actor,
           std::string_view action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  Steps::audit(s, tx, actor, action, id, std::move(before), std::move(after));
}

PurchaseReturnDetail read_detail(const PurchaseReturnServices& s, persistence::db::Executor& on,
                                 const Uuid& tenant_id, const Uuid& id) {
  return Steps::read_detail(s, on, tenant_id, id);
}

void insert_activity(const PurchaseReturnServices& s, Transaction& tx, const Actor& actor,
                     const Uuid& id, std::string action, std::optional<std::string> reason) {
  Steps::insert_activity(s, tx, actor, id, std::move(action), std::move(reason));
}

// The request's own rules: the date, texts, quantities and costs as stored.
template <class Request>
void check_request(Request& r) {
  // Values are rewritten in place, so the limit check, the stored rows and the totals all work
  // from the same normalised figures. Both callers run this before opening a transaction.
  r.return_date = steps::day("returnDate", r.return_date);
  require_text("reason", r.reason);
  require_text("notes", r.notes);
  for (auto& item : r.items) {
    item.stock_quantity = steps::line_quantity(item.stock_quantity, item.product_id);
    // The product id goes along so that a refusal can name the line at fault. The cost is optional
    // and may still be absent afterwards.
    item.unit_cost = steps::line_cost(item.unit_cost, item.product_id);
    require_text("notes", item.notes);
  }
}

std::vector<domain::returns::ReturnableLine> returnable(const PurchaseReturnServices& s,
                                                        persistence::db::Executor& on,
                                                        const Uuid& tenant_id,
                                                        const Uuid& supplier_id,
                                                        const std::optional<Uuid>& exclude,
                                                        const std::vector<Uuid>& only = {}) {
  std::vector<domain::returns::ReturnableLine> out;
  // Keeps just the domain part of each row, which the limit checks work on; names, units and
  // entries are dropped. An empty list in only means no narrowing to particular order lines.
  for (auto& l : s.returns.returnable_order_lines(on, tenant_id, supplier_id, exclude, only))
    out.push_back(std::move(l.line));
  return out;
}

// A line returned at its order line's cost, in a whole four-place number of
// the unit the order line was entered in, takes that entry, and that unit
// with it (a line keeps its entry in its own unit, as the server takes it):
// 2 boxes of 12 bought at 1,700 go back as 2 boxes at 3,400, not 24 x
// 141.6667, whatever unit the pieces were sent in. Any other line is worked
// per stock unit.
std::optional<domain::trading::UnitEntry> entry_in_order_unit(
    const persistence::returns::ReturnableOrderLine& order_line,
    const rr::PurchaseReturnItemInput& item) {
  const auto& entered = order_line.entered;
  // The stock quantity is a divisor below, so it must be positive here. A cost that is absent or
  // differs from the order line's also ends the attempt, since the order's entered price would
  // then misstate the line.
  if (!entered || !order_line.unit_id || !entered->quantity.is_positive() ||
      !order_line.stock_quantity.is_positive() || !item.unit_cost ||
      *item.unit_cost != order_line.line.unit_price)
    return std::nullopt;
  // Scales the returned pieces into the entered unit: with 2 boxes entered for 24 pieces,
  // returning 12 gives 12 x 2 / 24 = 1 box, and returning 3 gives 0.25 box.
  const Decimal in_unit = domain::finance::stored_money(item.stock_quantity * entered->quantity /
                                                        order_line.stock_quantity);
  // Multiplying back shows whether four places held the share exactly. For 5 pieces of that order
  // line the share is 0.41666..., and its four-place form times 24 is not 5 x 2 = 10, so the line
  // stays per stock unit.
  if (in_unit * order_line.stock_quantity != item.stock_quantity * entered->quantity)
    return std::nullopt;
  return domain::trading::UnitEntry{in_unit, entered->price};
}

// The lines checked against the supplier's order lines; each line learns the
// order line it comes from. Returns the order of the lines when they all
// come from one, else none (without lines: the order the request names).
template <class Request>
std::optional<Uuid> validate_lines(const PurchaseReturnServices& s, Transaction& tx,
                                   const Uuid& tenant_id, Request& r,
                                   const std::optional<Uuid>& exclude) {
  // Reached from update alone, as create refuses an empty list earlier. A draft emptied of its
  // lines needs no supplier at this point.
  if (r.items.empty()) return r.purchase_order_id;
  // Must come before the lookup below, which dereferences the supplier.
  if (!r.supplier_id) refuse("Purchase return requires a supplier");
  std::vector<domain::returns::ReturnLineCheck> checks;
  for (const auto& item : r.items) {
    // A missing cost is checked as zero, but the item itself keeps its cost absent. Checks are
    // pushed in item order because the outcome is read back by the same index.
    checks.push_back({item.product_id, item.stock_quantity, item.unit_cost.value_or(Decimal{}),
                      item.purchase_order_item_id});
  }
  auto order_lines = s.returns.returnable_order_lines(tx, tenant_id, *r.supplier_id, exclude, {});
  std::vector<domain::returns::ReturnableLine> lines;
  for (const auto& l : order_lines) lines.push_back(l.line);
  const auto outcome = domain::returns::validate_line_limits(lines, r.purchase_order_id, checks);
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    auto& item = r.items[i];
    // The matched order line replaces whatever the request named, and may be none. Clearing the
    // entry first means an unmatched line carries no entry into storage.
    item.purchase_order_item_id = outcome.matched[i];
    item.entered.reset();
    for (const auto& l : order_lines) {
      if (!item.purchase_order_item_id || l.line.order_item_id != *item.purchase_order_item_id)
        continue;
      item.entered = entry_in_order_unit(l, item);
      // Entry and unit change together: a quantity in boxes stored beside a unit of pieces would
      // be misread. Without an entry the unit stays as sent.
      if (item.entered) item.unit_id = l.unit_id;
    }
  }
  return outcome.source_order_id;
}

std::vector<PurchaseReturnItem> new_lines(const PurchaseReturnServices& s, const Uuid& tenant_id,
                                          const Uuid& return_id,
                                          const std::vector<rr::PurchaseReturnItemInput>& items,
                                          steps::LineIds reuse = {}) {
  std::vector<PurchaseReturnItem> lines;
  lines.reserve(items.size());
  for (const auto& i : items) {
    // Tested after matching, so a line sent without a unit still passes if it took the order
    // line's unit along with its entry.
    if (!i.unit_id) refuse("unit unresolved: unit_id is required");
    PurchaseReturnItem line;
    // The key uses the matched order line, so validate_lines has to run first. On create the queue
    // map is empty and each line gets a new id; on update, two stored lines with one key hand out
    // their ids in stored order.
    line.id = reuse.next(i.purchase_order_item_id, i.product_id, s.ids);
    line.tenant_id = tenant_id;
    line.purchase_return_id = return_id;
    line.product_id = i.product_id;
    line.purchase_order_item_id = i.purchase_order_item_id;
    line.unit_id = *i.unit_id;
    line.stock_quantity = i.stock_quantity;
    line.unit_cost = i.unit_cost;
    line.entered = i.entered;
    line.notes = i.notes;
    lines.push_back(std::move(line));
  }
  return lines;
}

rr::PurchaseReturnRecord move_status(const PurchaseReturnServices& s, Transaction& tx,
                                     const Actor& actor, const PurchaseReturnDetail& loaded,
                                     ReturnStatus to, std::string action,
                                     std::optional<std::string> reason, std::string_view code) {
  return Steps::move_status(s, tx, actor, loaded, to, std::move(action), std::move(reason), code);
}

}  // namespace

rr::PurchaseReturnRecord to_record(const PurchaseReturnDetail& d) {
  rr::PurchaseReturnRecord r;
  const PurchaseReturn& h = d.header;
  r.id = h.id;
  r.tenant_id = h.tenant_id;
  r.pr_number = h.pr_number;
  r.purchase_order_id = h.purchase_order_id;
  r.purchase_order_number = d.purchase_order_number;
  r.supplier = d.supplier;
  r.location = d.location;
  r.status = h.status;
  r.return_date = h.return_date;
  r.reason = h.reason;
  r.notes = h.notes;
  r.shipment_reference = h.shipment_reference;
  r.carrier = h.carrier;
  r.created_at = h.created_at;
  r.updated_at = h.updated_at;
  r.version = h.version;
  // Starting from a four-place zero gives a return without lines a total in the same scale as the
  // others.
  r.total_cost = Decimal::rescale(Decimal{}, 4);
  for (const auto& i : d.items) {
    // An entered line is totalled from its entry, so 2 boxes at 1,700 give 3,400 where 24 x
    // 141.6667 would give 3,400.0008. Otherwise the stock quantity is multiplied by the unit cost,
    // an absent cost counting as zero.
    const Decimal total =
        i.entered ? domain::finance::stored_money(i.entered->quantity * i.entered->price)
                  : i.stock_quantity * i.unit_cost.value_or(Decimal{});
    r.total_cost += total;
    // The fields are filled by position, so this order must follow the member order of the
    // record's item type.
    r.items.push_back({i.id, i.purchase_order_item_id, i.source_order_number, i.product_id,
                       i.product_name, i.product_sku, i.unit_id, i.stock_quantity, i.unit_cost,
                       total, i.notes});
  }
  for (const auto& a : d.activity)
    r.activity.push_back({a.id, a.action, a.actor_name, a.occurred_at, a.reason});
  return r;
}

rr::PurchaseReturnRecord create(const PurchaseReturnServices& s, const Actor& actor,
                                rr::CreatePurchaseReturnRequest request) {
  require(s, kCreate);
  if (request.items.empty()) refuse("Purchase return must have at least one item");
  check_request(request);
  auto tx = begin(s);
  PurchaseReturn r;
  r.id = s.ids.new_v7();
  r.tenant_id = actor.tenant_id;
  // Stores the order the lines were found to come from, not the one the request named. The call
  // also completes request.items, so it must precede new_lines.
  r.purchase_order_id = validate_lines(s, tx, actor.tenant_id, request, std::nullopt);
  r.supplier_id = request.supplier_id;
  r.location_id = request.location_id;
  r.status = ReturnStatus::Draft;
  r.return_date = request.return_date;
  r.reason = request.reason;
  r.notes = request.notes;
  r.version = 0;
  r.created_at = s.clock.now();
  r.updated_at = r.created_at;
  s.returns.create(tx, r, new_lines(s, actor.tenant_id, r.id, request.items));
  insert_activity(s, tx, actor, r.id, "created", std::nullopt);
  // Read inside the transaction and after the history insert, so the answer and the audit row
  // include the "created" entry and the joined supplier and location.
  auto record = to_record(read_detail(s, tx, actor.tenant_id, r.id));
  audit(s, tx, actor, kCreate, r.id, std::nullopt, records::to_value(record));
  commit(tx);
  return record;
}

rr::PurchaseReturnRecord update(const PurchaseReturnServices& s, const Actor& actor,
                                rr::UpdatePurchaseReturnRequest request) {
  require(s, kUpdate);
  check_request(request);
  auto tx = begin(s);
  const PurchaseReturnDetail stored = read_detail(s, tx, actor.tenant_id, request.id);
  if (stored.header.status != ReturnStatus::Draft)
    refuse("Only draft purchase returns can be updated");
  // Starting from the stored header keeps what an edit may not change, such as the status, the
  // number and the creation time.
  PurchaseReturn r = stored.header;
  // The return's own id is passed as the exclusion, so its stored lines do not count against the
  // quantities now being asked for.
  r.purchase_order_id = validate_lines(s, tx, actor.tenant_id, request, request.id);
  r.supplier_id = request.supplier_id;
  r.location_id = request.location_id;
  r.return_date = request.return_date;
  r.reason = request.reason;
  r.notes = request.notes;
  // The caller's version goes to the repository in place of the one just read; passing the fresh
  // one would hide that the return changed since the caller loaded it.
  r.version = request.version;
  r.updated_at = s.clock.now();
  steps::LineIds reuse;
  for (const auto& i : stored.items) reuse.keep(i.purchase_order_item_id, i.product_id, i.id);
  s.returns.update(tx, r, new_lines(s, actor.tenant_id, r.id, request.items, std::move(reuse)));
  auto record = to_record(read_detail(s, tx, actor.tenant_id, r.id));
  const auto state = records::to_value(record);
  // Both sides of the audit row hold the state after the edit, as with status moves. An edit adds
  // no history row.
  audit(s, tx, actor, kUpdate, r.id, state, state);
  commit(tx);
  return record;
}

rr::PurchaseReturnRecord approve(const PurchaseReturnServices& s, const Actor& actor,
                                 const Uuid& id) {
  // Approval does not test the quantities against the order lines again; close does.
  return Steps::approve(s, actor, id);
}

rr::PurchaseReturnRecord cancel(const PurchaseReturnServices& s, const Actor& actor, const Uuid& id,
                                const std::optional<std::string>& reason) {
  // Cancelling changes the status and writes history and audit, but posts no stock movement.
  return Steps::cancel(s, actor, id, reason);
}

rr::PurchaseReturnRecord close(const PurchaseReturnServices& s, const Actor& actor,
                               const Uuid& id) {
  require(s, kClose);
  auto tx = begin(s);
  const auto loaded = read_detail(s, tx, actor.tenant_id, id);
  const PurchaseReturn& h = loaded.header;
  refuse_move(h.status, ReturnStatus::Completed);
  // An update can leave a return without lines. Such a return closes without a location or
  // supplier, and both movement lists stay empty.
  if (!loaded.items.empty()) {
    // The movement loop below dereferences the location for each line and relies on this refusal.
    if (!h.location_id) refuse("Location is required for inventory adjustment");
    if (!h.supplier_id) refuse("Purchase return requires a supplier");
    // What each order line still holds now (receipts, damage and other
    // returns may have moved since the draft): the lines must still fit.
    steps::TakenBack taken;
    // Quantities are gathered per order line, so two lines of 6 and 5 from one order line are
    // weighed as 11.
    for (const auto& i : loaded.items) taken.add(i.purchase_order_item_id, i.stock_quantity);
    taken.refuse_beyond(returnable(s, tx, actor.tenant_id, *h.supplier_id, id, taken.order_lines()),
                        loaded.items.front().product_id);
  }
  // The goods leave stock at the return's location: ledger rows and on-hand
  // snapshots together, in line order.
  const std::string note = "Purchase return " + h.pr_number.value_or(h.id.to_string());
  std::vector<persistence::inventory::StockMovement> movements;
  std::vector<std::string> purposes;
  for (const auto& i : loaded.items) {
    // The purpose is built from the return line's id, so it is the same on every device and
    // differs between two lines of one product. Purposes and movements are pushed in step and must
    // stay index-aligned.
    purposes.push_back(persistence::schema::stock_movement_purpose(
        persistence::schema::StockEvent::PurchaseReturnClose, i.id));
    persistence::inventory::StockMovement m;
    m.tenant_id = actor.tenant_id;
    m.product_id = i.product_id;
    m.location_id = *h.location_id;
    m.movement_type = domain::inventory::MovementType::ReturnOut;
    // Outgoing goods are posted as a negative quantity: a line of 12 posts -12.
    m.quantity = -i.stock_quantity;
    m.unit_cost = i.unit_cost;
    m.reference_type = domain::inventory::LedgerReferenceType::PurchaseReturn;
    m.reference_id = h.id;
    m.notes = note;
    m.performed_by = actor.user_id;
    m.performed_at = s.clock.now();
    movements.push_back(std::move(m));
  }
  try {
    // A return closes once: its goods leave once, whichever device closes it.
    persistence::inventory::take_computed_ids(tx, movements, purposes);
    persistence::inventory::post_movements(tx, movements, s.clock, s.ids);
  } catch (const ApplicationError& e) {
    // An application error from posting is rethrown as a repository error with its message kept,
    // and neither the status move nor the commit is reached.
    throw steps::repository(e.message());
  }
  auto record =
      move_status(s, tx, actor, loaded, ReturnStatus::Completed, "completed", std::nullopt, kClose);
  commit(tx);
  return record;
}

rr::PurchaseReturnRecord get(const PurchaseReturnServices& s, const Uuid& tenant_id,
                             const Uuid& id) {
  require(s, kRead);
  return to_record(read_detail(s, s.db, tenant_id, id));
}

std::vector<rr::PurchaseReturnRecord> list(const PurchaseReturnServices& s, const Uuid& tenant_id,
                                           const std::optional<Uuid>& location_id) {
  require(s, kList);
  auto details = s.returns.list(s.db, tenant_id, location_id);
  std::vector<rr::PurchaseReturnRecord> out;
  out.reserve(details.size());
  for (auto& d : details) out.push_back(to_record(d));
  return out;
}

void returnable_lines(const PurchaseReturnServices& s, const Uuid& tenant_id,
                      const Uuid& supplier_id, const std::optional<Uuid>& exclude,
                      const std::function<void(const rr::ReturnableLineRecord&)>& sink) {
  steps::require_either(s, kCreate, kUpdate);
  auto tx = steps::begin_read(s);
  auto lines = s.returns.returnable_order_lines(tx, tenant_id, supplier_id, exclude);
  // The read ends before the first row is handed out, so a slow or throwing sink does not hold the
  // transaction open.
  commit(tx);
  for (auto& l : lines) {
    const Decimal remaining = l.line.remaining();
    // Order lines with nothing left to return are not reported at all.
    if (!remaining.is_positive()) continue;
    // Strings are moved out because each row is visited once; the fields are again matched by
    // position.
    sink({l.line.order_item_id, l.line.order_id, std::move(l.order_number), std::move(l.order_date),
          l.line.product_id, std::move(l.product_name), std::move(l.product_sku), l.unit_id,
          std::nullopt, l.line.unit_price, l.line.fulfilled_quantity, l.line.returned_quantity,
          remaining, l.entered_price});
  }
}

}  // namespace ferrovane::application::returns::purchase_returns
