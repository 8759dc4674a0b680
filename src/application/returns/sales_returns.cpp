/*
 * Takes a customer's sales return from draft through completion to the settling of its credit, and
 * answers the reads around it. The use cases that write check a permission first, then do their
 * work in one transaction whose commit comes last, so that the steps take effect together. Draft
 * lines are matched to the customer's order lines before the rows are built, because the rows copy
 * the match. Completing restocks goods, checks shipped quantities again, writes the credit note
 * and takes back commission; settling then spends that note on orders, cash refunds and
 * deductions. Records carry zero credit figures until these are filled from the settlement totals.
 */
#include "application/returns/sales_returns.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "application/returns/document_steps.hpp"
#include "application/returns/returns_steps.hpp"
#include "application/trading/commission.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/returns/return_lines.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::returns::sales_returns {

namespace {

using domain::errors::ApplicationError;
using domain::errors::ReturnsError;
using domain::finance::FinanceTransaction;
using domain::finance::TxStatus;
using domain::finance::TxType;
using domain::returns::ReturnStatus;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using persistence::db::Transaction;
using persistence::returns::OrderLineScope;
using persistence::returns::SalesReturn;
using persistence::returns::SalesReturnActivity;
using persistence::returns::SalesReturnDetail;
using persistence::returns::SalesReturnItem;
using steps::begin;
using steps::commit;
using steps::internal;
using steps::refuse;
using steps::refuse_move;
using steps::repository;
using steps::require;
using steps::require_text;
using steps::text_of;

// Stored as the reference type of the return's money rows and used again by settle() to search for
// them, so a changed text would no longer find rows already stored.
constexpr std::string_view kResource = "sales_return";

// A sales return as the shared steps see it.
struct SalesKind {
  using Services = SalesReturnServices;
  using Actor = sales_returns::Actor;
  using Detail = SalesReturnDetail;
  using Activity = SalesReturnActivity;
  using Record = rr::SalesReturnRecord;
  static constexpr std::string_view kResource = "sales_return";
  static constexpr auto kNotFound = ReturnsError::Variant::SalesReturnNotFound;
  // A pointer to the member that holds the return's id, which lets shared code written for several
  // kinds of return reach the field whatever its name is.
  static constexpr Uuid Activity::*kParent = &SalesReturnActivity::sales_return_id;
  static constexpr std::string_view kApprove = sales_returns::kApprove;
  static constexpr std::string_view kCancel = sales_returns::kCancel;
  static Record to_record(Detail d) { return sales_returns::to_record(std::move(d)); }
  // A status move answers the return without its parties; its credit
  // position is what the get command shows.
  static void as_move_answer(Record& r) {
    // complete() calls this too, so its answer leaves out the same two parties as the shared
    // moves.
    r.customer.reset();
    r.location.reset();
  }
};
using Steps = steps::Document<SalesKind>;

void audit(const SalesReturnServices& s, Transaction& tx, const Actor& actor,
           std::string_view action, const Uuid& id, std::optional<nlohmann::json> before,
           std::optional<nlohmann::json> after) {
  Steps::audit(s, tx, actor, action, id, std::move(before), std::move(after));
}

// Reads through whichever executor it is given. The writing use cases pass their open transaction,
// so a read after a write includes the rows just written.
SalesReturnDetail read_detail(const SalesReturnServices& s, persistence::db::Executor& on,
                              const Uuid& tenant_id, const Uuid& id) {
  return Steps::read_detail(s, on, tenant_id, id);
}

void insert_activity(const SalesReturnServices& s, Transaction& tx, const Actor& actor,
                     const Uuid& id, std::string action, std::optional<std::string> reason) {
  Steps::insert_activity(s, tx, actor, id, std::move(action), std::move(reason));
}

// The request's own rules: the date, texts, quantities and prices as stored,
// and each price made a price per stock unit (the factor the command found
// for the line's unit; none known leaves the price as entered).
template <class Request>
void check_request(Request& r) {
  // Every value is replaced by its stored form here, before any transaction is opened. The later
  // limit checks and totals then work on the figures the columns will hold, not on the digits that
  // were sent.
  r.return_date = steps::day("returnDate", r.return_date);
  require_text("reason", r.reason);
  require_text("notes", r.notes);
  for (auto& item : r.items) {
    item.stock_quantity = steps::line_quantity(item.stock_quantity, item.product_id);
    auto price = domain::finance::stored_money(item.unit_price);
    if (price.is_negative())
      refuse("unitPrice cannot be negative for item " + item.product_id.to_string());
    // The typed price is kept before the division below rounds it, because new_lines() needs it
    // for the line's money. A pack of 3 at 100 has a unit price of 33.3333; worked back from that,
    // the pack would cost 99.9999.
    item.entered_price = price;
    // The test also keeps a zero factor out of the division.
    if (item.to_stock_factor.is_positive()) {
      price = domain::finance::stored_money(price / item.to_stock_factor);
    }
    item.unit_price = price;
    require_text("notes", item.notes);
  }
}

// The order lines a request's lines can match: those they name and those of
// the order the request names.
template <class Request>
OrderLineScope scope_of(const Request& r) {
  // The scope is narrowed from all order lines to the ones listed. A request that names neither an
  // order nor any order line leaves both lists empty.
  OrderLineScope scope;
  scope.all = false;
  std::set<Uuid> named;
  for (const auto& item : r.items) {
    // Two return lines may name the same order line, for example when part of it is restocked and
    // part is not. The set's insert reports whether the id is new, so each id is listed once, in
    // line order.
    if (item.sales_order_item_id && named.insert(*item.sales_order_item_id).second)
      scope.order_lines.push_back(*item.sales_order_item_id);
  }
  if (r.sales_order_id) scope.orders.push_back(*r.sales_order_id);
  return scope;
}

// The lines checked against the customer's order lines; each line learns the
// order line it comes from. Returns the order of the lines when they all
// come from one, else none (without lines: the order the request names).
template <class Request>
std::optional<Uuid> validate_lines(const SalesReturnServices& s, Transaction& tx,
                                   const Uuid& tenant_id, Request& r,
                                   const std::optional<Uuid>& exclude) {
  // Only an update gets here without lines, since create() refuses an empty request first. A draft
  // without lines therefore needs no customer and keeps the order it names.
  if (r.items.empty()) return r.sales_order_id;
  if (!r.customer_id) refuse("Sales return requires a customer");
  std::vector<domain::returns::ReturnableLine> returnable;
  // `exclude` is the return being edited, or none for a new one. Without it a draft's own stored
  // quantities would count against it: a draft of 6 out of 10 shipped could not be saved again, as
  // only 4 would seem left.
  for (auto& l :
       s.returns.returnable_order_lines(tx, tenant_id, *r.customer_id, exclude, scope_of(r)))
    returnable.push_back(std::move(l.base.line));
  std::vector<domain::returns::ReturnLineCheck> checks;
  // One check goes in per item, in item order, because the matches come back by position and are
  // written to the items by the same index.
  for (const auto& item : r.items)
    checks.push_back(
        {item.product_id, item.stock_quantity, item.unit_price, item.sales_order_item_id});
  const auto outcome = domain::returns::validate_line_limits(returnable, r.sales_order_id, checks);
  // This must happen before new_lines() runs, which copies the matched order line into the stored
  // row and also uses it to pick the row's id.
  for (std::size_t i = 0; i < r.items.size(); ++i)
    r.items[i].sales_order_item_id = outcome.matched[i];
  // When the lines come from several orders this is none, and the header then names no order. The
  // source order of each line is what claw_back_commission() goes by in that case.
  return outcome.source_order_id;
}

std::vector<SalesReturnItem> new_lines(const SalesReturnServices& s, const Uuid& tenant_id,
                                       const Uuid& return_id,
                                       const std::vector<rr::SalesReturnItemInput>& items,
                                       steps::LineIds reuse = {}) {
  std::vector<SalesReturnItem> lines;
  lines.reserve(items.size());
  for (const auto& i : items) {
    // The unit must have been resolved before the use case is called; it is not looked up here.
    if (!i.unit_id) refuse("unit unresolved: unit_id is required");
    SalesReturnItem line;
    // The pair of order line and product is the key under which update() handed over the ids of
    // the stored lines, so it has to be built from the same two fields in both places.
    line.id = reuse.next(i.sales_order_item_id, i.product_id, s.ids);
    line.tenant_id = tenant_id;
    line.sales_return_id = return_id;
    line.product_id = i.product_id;
    line.sales_order_item_id = i.sales_order_item_id;
    line.unit_id = *i.unit_id;
    line.stock_quantity = i.stock_quantity;
    line.unit_price = i.unit_price;
    // The money of a line entered in a larger unit is its quantity of that
    // unit times the price typed for it: 1 box at 2,300 is 2,300, not 12 x
    // 191.6667.
    // A stock quantity that is no whole number of hundredths of hundredths
    // of the unit (5 pieces of a box of 12) is worked per stock unit.
    const auto in_unit = i.to_stock_factor.is_positive()
                             ? domain::finance::stored_money(i.stock_quantity / i.to_stock_factor)
                             : Decimal();
    // The product is compared because the division was rounded to four places. With a box of 12, 3
    // pieces give 0.25 and 0.25 x 12 is exactly 3, so the box price applies. 5 pieces give 0.4167,
    // and 0.4167 x 12 is 5.0004, so the line is priced per piece.
    if (i.to_stock_factor.is_positive() && in_unit * i.to_stock_factor == i.stock_quantity) {
      // The entry is set only on this branch. A line priced per stock unit has none, and
      // to_record() then shows no entered price for it.
      line.entered = domain::trading::UnitEntry{in_unit, i.entered_price};
      line.line_total = domain::finance::stored_money(in_unit * i.entered_price);
    } else {
      // Also the way for a line without a known factor, where the unit price is still the price as
      // typed.
      line.line_total = domain::finance::stored_money(i.stock_quantity * i.unit_price);
    }
    line.condition = i.condition;
    line.restock_action = i.restock_action;
    line.notes = i.notes;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Adds line totals that are already rounded, so the header equals the sum of the lines as shown.
// The starting zero is given four places so that a return without lines has a total of the same
// form.
Decimal refund_total(const std::vector<SalesReturnItem>& lines) {
  Decimal total = Decimal::rescale(Decimal{}, 4);
  for (const auto& l : lines) total += l.line_total;
  return total;
}

// The credit position of a return, as the record shows it.
void fill_credit(const SalesReturnServices& s, persistence::db::Executor& on, const Uuid& tenant_id,
                 rr::SalesReturnRecord& record) {
  // With a credit of 500, of which 200 is allocated and 50 refunded, the record shows 250 settled
  // and 250 open.
  const auto totals = s.returns.credit_settlement(on, tenant_id, record.id);
  record.credit_amount = totals.credit;
  record.settled_amount = totals.allocated + totals.refunded;
  record.open_credit = totals.credit - record.settled_amount;
}

// Falls back on the id when the return has no number, so the note on a stock movement can still be
// traced to its return.
std::string label_of(const SalesReturn& r) {
  return r.sr_number.value_or(r.id.to_string());
}

// The credit note: the oldest posted "in" transaction referencing the return.
std::optional<Uuid> credit_note(const SalesReturnServices& s, Transaction& tx,
                                const Uuid& tenant_id, const Uuid& id) {
  return s.returns.credit_note_id(tx, tenant_id, id);
}

// A posted money movement of the return for its customer.
FinanceTransaction return_money(const SalesReturnServices& s, const Actor& actor,
                                const SalesReturn& r, TxType type, const Decimal& amount,
                                domain::shared::TxPaymentMethod method,
                                std::optional<std::string> notes, const Timestamp& now) {
  // The row is posted at once and dated on the return's own day. settle() replaces that date, and
  // complete() replaces the id, before the row is inserted. The amount is taken as given, so
  // callers round it first.
  FinanceTransaction t;
  t.id = s.ids.new_v7();
  t.tenant_id = actor.tenant_id;
  t.tx_type = type;
  t.tx_date = r.return_date;
  t.party_type = domain::shared::PartyType::Customer;
  t.party_id = r.customer_id;
  t.location_id = r.location_id;
  t.amount = amount;
  t.method = method;
  t.reference_type = std::string(kResource);
  t.reference_id = r.id;
  t.notes = std::move(notes);
  t.status = TxStatus::Posted;
  t.created_by = actor.user_id;
  t.version = 0;
  t.created_at = now;
  t.updated_at = now;
  return t;
}

// Inserts the row with no allocations; those are added to the credit note later by settle(). A
// failure is passed on as a repository error, which ends the use case before its commit.
Uuid insert_money(const SalesReturnServices& s, Transaction& tx, const FinanceTransaction& t) {
  try {
    s.money.create(tx, t, {});
  } catch (const ApplicationError& e) {
    throw repository(e.message());
  }
  return t.id;
}

// The restocked lines come back in at the return's location, in line order.
void restock(const SalesReturnServices& s, Transaction& tx, const Actor& actor,
             const SalesReturnDetail& d) {
  // Throws if a line to be restocked has no location to go to. A return whose lines are all kept
  // out of stock needs no location and posts nothing.
  const SalesReturn& r = d.header;
  const std::string note = "Sales return " + label_of(r);
  std::vector<persistence::inventory::StockMovement> movements;
  std::vector<std::string> purposes;
  for (const auto& item : d.items) {
    // A skipped line adds neither a purpose nor a movement, so the two lists stay paired by
    // position.
    if (item.restock_action != domain::returns::RestockAction::Restock) continue;
    if (!r.location_id) refuse("Location is required for restock");
    // The purpose is made from the line's own id, which is the same wherever the return is
    // completed. A random id here would let two devices post the same goods twice.
    purposes.push_back(persistence::schema::stock_movement_purpose(
        persistence::schema::StockEvent::SalesReturnRestock, item.id));
    persistence::inventory::StockMovement m;
    m.tenant_id = actor.tenant_id;
    m.product_id = item.product_id;
    m.location_id = *r.location_id;
    m.movement_type = domain::inventory::MovementType::ReturnIn;
    m.quantity = item.stock_quantity;
    m.reference_type = domain::inventory::LedgerReferenceType::SalesReturn;
    m.reference_id = r.id;
    m.notes = note;
    m.performed_by = actor.user_id;
    m.performed_at = s.clock.now();
    movements.push_back(std::move(m));
  }
  try {
    // A return completes once: its lines come back in once, whichever
    // device completes it.
    persistence::inventory::take_computed_ids(tx, movements, purposes);
    // Tested after the ids are taken, not before, as that call is given the list to work on.
    if (movements.empty()) return;
    persistence::inventory::post_movements(tx, movements, s.clock, s.ids);
  } catch (const ApplicationError& e) {
    throw repository(e.message());
  }
}

// The return's lines still fit what their order lines shipped less what the
// customer's other live returns take back, read again as the return takes
// effect: two devices that each drafted a return of the same shipped goods
// while apart both hold both returns once they have synchronised.
void refuse_beyond_shipped(const SalesReturnServices& s, Transaction& tx, const Uuid& tenant_id,
                           const SalesReturnDetail& d) {
  // Quantities are summed per order line before they are compared. If 10 were shipped and another
  // live return takes 4, 6 remain; two lines here of 4 and 3 would each fit alone, but their sum
  // of 7 is refused.
  steps::TakenBack taken;
  for (const auto& item : d.items) taken.add(item.sales_order_item_id, item.stock_quantity);
  // Lines that name no order line are not held to a limit here, so a return made only of such
  // lines passes.
  if (taken.order_lines().empty()) return;
  if (!d.header.customer_id) refuse("Sales return requires a customer");
  OrderLineScope scope;
  scope.all = false;
  scope.order_lines = taken.order_lines();
  std::vector<domain::returns::ReturnableLine> now;
  // The return's own id is excluded, otherwise its quantities would be counted once as taken and
  // once as asked for.
  for (auto& l :
       s.returns.returnable_order_lines(tx, tenant_id, *d.header.customer_id, d.header.id, scope))
    now.push_back(std::move(l.base.line));
  // The first line's product only serves the text of a refusal. The line exists, because at least
  // one line named an order line.
  taken.refuse_beyond(now, d.items.front().product_id);
}

// The salesmen give back what the returned quantities earned, order by
// order: a line belongs to its order line's order, else to the return's
// own order; a line with neither is left out. Every line takes part,
// whatever its restock action.
void claw_back_commission(const SalesReturnServices& s, Transaction& tx, const Actor& actor,
                          const SalesReturnDetail& d) {
  // A list of pairs, not a map, so that the orders are handled in the order the lines first
  // mention them.
  std::vector<std::pair<Uuid, std::vector<trading::commission::ReturnedLine>>> groups;
  for (const auto& item : d.items) {
    // The line's own source order comes first because one return can hold lines of several orders,
    // in which case the header may name none.
    const auto order = item.source_order_id ? item.source_order_id : d.header.sales_order_id;
    if (!order) continue;
    auto at = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == *order; });
    if (at == groups.end()) at = groups.insert(groups.end(), {*order, {}});
    // The quantity is in stock units, as the line stores it, whatever unit it was entered in.
    at->second.push_back({item.product_id, item.stock_quantity, item.sales_order_item_id});
  }
  for (const auto& [order_id, lines] : groups) {
    // Only the order lines the return stands for: those its lines name, and
    // for a line naming none, the lines of its product.
    std::vector<Uuid> named;
    std::vector<Uuid> products;
    for (const auto& l : lines) {
      // The list and the key are chosen by the same test, so an order line id goes into `named`
      // and a product id into `products`. Two lines for one product, one naming its order line and
      // one not, add one entry to each list.
      auto& into = l.sales_order_item_id ? named : products;
      const Uuid& key = l.sales_order_item_id ? *l.sales_order_item_id : l.product_id;
      if (std::find(into.begin(), into.end(), key) == into.end()) into.push_back(key);
    }
    const auto order_lines =
        s.returns.order_lines_of(tx, actor.tenant_id, order_id, named, products);
    // No result is treated as a missing order and stops the completion: the commission could not
    // be worked out, and the commit has not been reached.
    if (!order_lines) {
      throw internal(
          domain::errors::TradingError(domain::errors::TradingError::Variant::SalesOrderNotFound)
              .message());
    }
    try {
      trading::commission::clawback_for_return(tx, s.clock, actor.tenant_id, d.header.id, order_id,
                                               lines, *order_lines);
    } catch (const ApplicationError& e) {
      throw internal(e.message());
    }
  }
}

}  // namespace

// Takes the detail by value and moves its texts out, so a caller that still needs the detail must
// pass a copy.
rr::SalesReturnRecord to_record(SalesReturnDetail d) {
  rr::SalesReturnRecord r;
  SalesReturn& h = d.header;
  r.id = h.id;
  r.tenant_id = h.tenant_id;
  r.sr_number = std::move(h.sr_number);
  r.sales_order_id = h.sales_order_id;
  r.sales_order_number = std::move(d.sales_order_number);
  r.customer = std::move(d.customer);
  r.location = std::move(d.location);
  r.status = h.status;
  r.return_date = std::move(h.return_date);
  r.reason = std::move(h.reason);
  r.notes = std::move(h.notes);
  r.refund_total = h.refund_total;
  const Decimal zero = Decimal::rescale(Decimal{}, 4);
  // Placeholders of zero, not a statement that nothing is owed. complete() and get() overwrite
  // them through fill_credit(); the rows given out by list() keep them.
  r.credit_amount = zero;
  r.settled_amount = zero;
  r.open_credit = zero;
  r.created_at = h.created_at;
  r.updated_at = h.updated_at;
  r.version = h.version;
  r.items.reserve(d.items.size());
  for (auto& i : d.items) {
    r.items.push_back({i.id, i.sales_order_item_id, i.product_id, std::move(i.bill_reference),
                       std::move(i.source_order_number), std::move(i.product_name),
                       std::move(i.product_sku), i.unit_id, i.stock_quantity, i.condition,
                       i.restock_action, i.unit_price, i.line_total, std::move(i.notes),
                       i.entered ? std::optional<Decimal>(i.entered->price) : std::nullopt});
  }
  r.activity.reserve(d.activity.size());
  for (auto& a : d.activity) {
    r.activity.push_back(
        {a.id, std::move(a.action), std::move(a.actor_name), a.occurred_at, std::move(a.reason)});
  }
  return r;
}

rr::SalesReturnRecord create(const SalesReturnServices& s, const Actor& actor,
                             rr::CreateSalesReturnRequest request) {
  require(s, kCreate);
  if (request.items.empty()) refuse("Sales return must have at least one item");
  check_request(request);
  auto tx = begin(s);
  SalesReturn r;
  // The id is made before the lines because each line stores it as its parent.
  r.id = s.ids.new_v7();
  r.tenant_id = actor.tenant_id;
  r.sales_order_id = validate_lines(s, tx, actor.tenant_id, request, std::nullopt);
  r.customer_id = request.customer_id;
  r.location_id = request.location_id;
  r.status = ReturnStatus::Draft;
  r.return_date = request.return_date;
  r.reason = request.reason;
  r.notes = request.notes;
  r.version = 0;
  r.created_at = s.clock.now();
  r.updated_at = r.created_at;
  const auto lines = new_lines(s, actor.tenant_id, r.id, request.items);
  r.refund_total = refund_total(lines);
  s.returns.create(tx, r, lines);
  insert_activity(s, tx, actor, r.id, "created", std::nullopt);
  // The return is read back inside the transaction, so the answer and the audit row show what was
  // stored, together with the names joined to it.
  auto record = to_record(read_detail(s, tx, actor.tenant_id, r.id));
  audit(s, tx, actor, kCreate, r.id, std::nullopt, records::to_value(record));
  commit(tx);
  return record;
}

rr::SalesReturnRecord update(const SalesReturnServices& s, const Actor& actor,
                             rr::UpdateSalesReturnRequest request) {
  require(s, kUpdate);
  check_request(request);
  auto tx = begin(s);
  const SalesReturnDetail stored = read_detail(s, tx, actor.tenant_id, request.id);
  // Once a return has left draft its lines may already have been approved or posted, so they are
  // fixed from then on.
  if (stored.header.status != ReturnStatus::Draft)
    refuse("Only draft sales returns can be updated");
  // Starting from the stored header keeps the fields a request cannot change, such as the number,
  // the status and the creation time.
  SalesReturn r = stored.header;
  r.sales_order_id = validate_lines(s, tx, actor.tenant_id, request, request.id);
  r.customer_id = request.customer_id;
  r.location_id = request.location_id;
  r.return_date = request.return_date;
  r.reason = request.reason;
  r.notes = request.notes;
  // The version the caller edited is passed on, not the one just read. With the latter, an edit
  // made on an outdated copy would look current.
  r.version = request.version;
  r.updated_at = s.clock.now();
  steps::LineIds reuse;
  // Ids of the stored lines are offered for reuse, so that editing a draft need not turn an
  // unchanged line into a new one.
  for (const auto& i : stored.items) reuse.keep(i.sales_order_item_id, i.product_id, i.id);
  const auto lines = new_lines(s, actor.tenant_id, r.id, request.items, std::move(reuse));
  r.refund_total = refund_total(lines);
  s.returns.update(tx, r, lines);
  auto record = to_record(read_detail(s, tx, actor.tenant_id, r.id));
  audit(s, tx, actor, kUpdate, r.id, std::nullopt, records::to_value(record));
  commit(tx);
  return record;
}

rr::SalesReturnRecord approve(const SalesReturnServices& s, const Actor& actor, const Uuid& id) {
  return Steps::approve(s, actor, id);
}

rr::SalesReturnRecord cancel(const SalesReturnServices& s, const Actor& actor, const Uuid& id,
                             const std::optional<std::string>& reason) {
  return Steps::cancel(s, actor, id, reason);
}

rr::SalesReturnRecord complete(const SalesReturnServices& s, const Actor& actor, const Uuid& id) {
  require(s, kProcess);
  auto tx = begin(s);
  const auto loaded = read_detail(s, tx, actor.tenant_id, id);
  const SalesReturn& r = loaded.header;
  // Comes before any posting, so a return that is already completed or was cancelled is refused
  // before stock or money is touched.
  refuse_move(r.status, ReturnStatus::Completed);
  restock(s, tx, actor, loaded);
  s.returns.update_status(tx, actor.tenant_id, id, ReturnStatus::Completed, r.version,
                          s.clock.now());
  // Runs after the stock and status writes but before the commit, so a refusal still stops the
  // completion as a whole.
  refuse_beyond_shipped(s, tx, actor.tenant_id, loaded);
  const Decimal credit = domain::finance::stored_money(r.refund_total);
  // A return worth nothing gets no credit note and needs no customer. settle() will later refuse
  // it for having no note.
  if (credit.is_positive()) {
    if (!r.customer_id) refuse("Customer is required for a refundable sales return");
    // The return's one credit note: a device that completed it apart
    // writes the same row, which the server keeps once.
    const auto note_id = persistence::schema::computed_row_id(
        tx, "transactions", actor.tenant_id, persistence::schema::sales_return_credit_purpose(id));
    // Both conditions are needed: the first is false when no computed id is given, the second when
    // a posted note for this return already exists, perhaps from another device.
    if (note_id && !credit_note(s, tx, actor.tenant_id, id)) {
      std::optional<std::string> notes;
      if (r.sr_number) notes = "Credit note for " + *r.sr_number;
      auto money =
          return_money(s, actor, r, TxType::In, credit, domain::shared::TxPaymentMethod::Credit,
                       std::move(notes), s.clock.now());
      // Replaces the fresh id that return_money() gave the row. The id must be the computed one,
      // or two devices would each write a note of their own and the customer would be credited
      // twice.
      money.id = *note_id;
      insert_money(s, tx, money);
    }
  }
  insert_activity(s, tx, actor, id, "completed", std::nullopt);
  if (r.customer_id) claw_back_commission(s, tx, actor, loaded);
  auto record = to_record(read_detail(s, tx, actor.tenant_id, id));
  SalesKind::as_move_answer(record);
  // The answer carries the credit note just written: the page pays back
  // what it says is open, so zeros here would refund nothing.
  fill_credit(s, tx, actor.tenant_id, record);
  const auto state = records::to_value(record);
  audit(s, tx, actor, "sales_return:complete", id, state, state);
  commit(tx);
  return record;
}

SettlementOutcome settle(const SalesReturnServices& s, const Actor& actor,
                         rr::SettleSalesReturnCreditRequest request) {
  require(s, kRefund);
  auto tx = begin(s);
  const auto loaded = read_detail(s, tx, actor.tenant_id, request.id);
  const SalesReturn& r = loaded.header;
  if (r.status != ReturnStatus::Completed)
    refuse("only completed sales returns have credit to settle");
  const auto note = credit_note(s, tx, actor.tenant_id, r.id);
  // Two cases share this branch: a note that exists but is not posted, and none at all. The second
  // search, by reference only, serves to choose the message. Both refuse, so the note can be
  // relied on from here on.
  if (!note) {
    std::optional<FinanceTransaction> any;
    try {
      any = s.money.find_by_reference(tx, actor.tenant_id, kResource, r.id);
    } catch (const ApplicationError& e) {
      throw repository(e.message());
    }
    refuse(any ? "sales return credit note is not posted" : "sales return has no credit note");
  }
  domain::finance::FinanceTransactionWithAllocations held;
  try {
    // Both the note's version and its present allocations are needed below, where the allocations
    // are replaced as a whole.
    held = s.money.find_with_allocations(tx, actor.tenant_id, *note);
  } catch (const ApplicationError& e) {
    throw repository(e.message());
  }

  // The parts as they will be stored, then checked.
  const Decimal cash = domain::finance::stored_money(request.cash_amount);
  // Each part is rounded before it is added, so the total that is checked equals the sum of the
  // rows written. Cash of 0.00004 becomes zero and pays nothing, while an application of that size
  // is refused.
  const Decimal deduction = domain::finance::stored_money(request.deduction_amount);
  if (cash.is_negative() || (cash.is_positive() && !request.cash_method))
    refuse("cash refund requires a payment method and a non-negative amount");
  if (deduction.is_negative()) refuse("deduction must not be negative");
  Decimal applied;
  for (auto& a : request.applications) {
    a.amount = domain::finance::stored_money(a.amount);
    if (!a.amount.is_positive()) refuse("settlement amounts must be greater than zero");
    applied += a.amount;
  }
  require_text("deductionReason", request.deduction_reason);
  const Decimal total = cash + applied + deduction;
  if (!total.is_positive()) refuse("enter a cash refund, deduction or sales order application");
  const auto totals = s.returns.credit_settlement(tx, actor.tenant_id, r.id);
  // Using up the credit exactly is allowed. With a credit of 500 and 250 already settled, a
  // further 250 passes and 250.0001 is refused. Cash, applications and deduction count together,
  // so none of them can overdraw it alone or combined.
  if (totals.allocated + totals.refunded + total > totals.credit)
    refuse("settlement exceeds open customer credit");
  if (!r.customer_id) refuse("sales return has no customer");

  const Timestamp now = s.clock.now();
  // The new rows are added to a copy of the existing ones. Handing over only the new rows would
  // drop what the note has already been applied to.
  auto allocations = held.allocations;
  std::vector<Uuid> applied_orders;
  for (const auto& a : request.applications) {
    persistence::trading::LoadedSalesOrder order;
    try {
      order = s.orders.find(tx, actor.tenant_id, a.sales_order_id);
    } catch (const ApplicationError& e) {
      // A failed lookup is answered as a validation with the other area's text, since the order
      // was the caller's choice.
      refuse(text_of(e));
    }
    using domain::shared::SalesOrderStatus;
    const auto status = order.order.status;
    // A credit may only pay this customer's own orders, and only confirmed or completed ones.
    if (order.order.customer_id != *r.customer_id ||
        (status != SalesOrderStatus::Confirmed && status != SalesOrderStatus::Completed))
      refuse("sales order must belong to this customer and be open");
    domain::finance::TransactionAllocation row;
    row.id = s.ids.new_v7();
    row.tenant_id = actor.tenant_id;
    row.transaction_id = *note;
    row.applies_to_type = std::string(domain::finance::kSalesOrder);
    row.applies_to_id = a.sales_order_id;
    row.amount = a.amount;
    row.version = 0;
    row.created_at = now;
    row.updated_at = now;
    allocations.push_back(std::move(row));
    applied_orders.push_back(a.sales_order_id);
  }
  // A settlement by cash or deduction alone leaves the credit note and its allocations untouched.
  if (!applied_orders.empty()) {
    try {
      s.money.replace_allocations(tx, actor.tenant_id, *note, held.transaction.version, allocations,
                                  std::nullopt);
    } catch (const ApplicationError& e) {
      throw repository(e.message());
    }
    for (const auto& order : applied_orders) {
      try {
        // Checked after the new rows are written, so that they count towards the order's total.
        // Beforehand, an application larger than what the order still owes would pass.
        s.orders.ensure_allocations_within_total(tx, actor.tenant_id, order);
      } catch (const ApplicationError& e) {
        refuse(text_of(e));
      }
    }
  }

  SettlementOutcome out;
  out.credit_note_id = *note;
  // What is paid back now is dated on the workspace's business day of now,
  // not on the return's own day (nor on the UTC day).
  const auto settled_on = [&] {
    try {
      return persistence::db::tenant_business_day(tx, actor.tenant_id, now).to_text();
    } catch (const persistence::db::Error& e) {
      throw repository(e.what());
    }
  }();
  // Writes one outgoing row for the return. Cash and deduction go through it separately, so each
  // has its own method, note and id, and both share one date and time.
  const auto settlement = [&](const Decimal& amount, domain::shared::TxPaymentMethod method,
                              std::string notes) {
    FinanceTransaction t =
        return_money(s, actor, r, TxType::Out, amount, method, std::move(notes), now);
    t.tx_date = settled_on;
    return insert_money(s, tx, t);
  };
  // The method can be read here because positive cash without one was refused above.
  if (cash.is_positive())
    out.refund_transaction_id =
        settlement(cash, *request.cash_method, "Sales return credit refund");
  if (deduction.is_positive()) {
    std::string reason(
        domain::shared::trim_white_space(request.deduction_reason.value_or(std::string())));
    // A reason that is missing or holds only white space gets the standard text, so the
    // deduction's note is not left blank.
    if (reason.empty()) reason = "Sales return deduction";
    out.deduction_transaction_id =
        settlement(deduction, domain::shared::TxPaymentMethod::Credit, std::move(reason));
  }
  audit(s, tx, actor, "sales_return:refund", r.id, std::nullopt, std::nullopt);
  commit(tx);
  return out;
}

// Puts the header's total back in step with its stored lines; the line totals themselves are taken
// as they are. It answers true only if a new total was stored, and false when the return is not
// found or already agrees. There is no permission check, audit row or commit here: these are up to
// the caller, whose executor it works on.
bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  const domain::shared::SystemClock clock;
  const persistence::returns::SalesReturnRepository returns(clock);
  auto detail = returns.find_detail(tx, tenant_id, id);
  if (!detail) return false;
  SalesReturn& r = detail->header;
  const Decimal total = refund_total(detail->items);
  if (total == r.refund_total) return false;
  r.refund_total = total;
  returns.store_refund_total(tx, r);
  return true;
}

rr::SalesReturnRecord get(const SalesReturnServices& s, const Uuid& tenant_id, const Uuid& id) {
  require(s, kRead);
  auto tx = begin(s);
  auto record = to_record(read_detail(s, tx, tenant_id, id));
  // Read in the same transaction as the return, so the credit position belongs to the state of the
  // return that is shown.
  fill_credit(s, tx, tenant_id, record);
  return record;
}

void list(const SalesReturnServices& s, const Uuid& tenant_id,
          const std::optional<Uuid>& location_id, const std::optional<Uuid>& customer_id,
          const std::function<void(const rr::SalesReturnRecord&)>& sink) {
  require(s, kList);
  auto tx = steps::begin_read(s);
  auto details = s.returns.list(tx, tenant_id, location_id, customer_id);
  // The rows are all in memory by now, so the read ends before the sink is called and a slow sink
  // does not keep it open.
  commit(tx);
  for (auto& d : details) sink(to_record(std::move(d)));
}

void returnable_lines(const SalesReturnServices& s, const Uuid& tenant_id, const Uuid& customer_id,
                      const std::optional<Uuid>& exclude,
                      const std::function<void(const rr::ReturnableLineRecord&)>& sink) {
  steps::require_either(s, kCreate, kUpdate);
  // Unlike list(), rows are handed over while the read is still open, so the whole result is never
  // held in memory, but the sink's work prolongs the read.
  auto tx = steps::begin_read(s);
  s.returns.for_each_returnable_order_line(
      tx, tenant_id, customer_id, exclude, {}, [&](persistence::returns::ReturnableSalesLine& l) {
        // A draft being edited is passed as `exclude`, so its own quantities show as still
        // returnable. Lines with nothing left are skipped: 10 shipped and 10 returned gives 0 and
        // no row.
        const Decimal remaining = l.base.line.remaining();
        if (!remaining.is_positive()) return;
        sink({l.base.line.order_item_id, l.base.line.order_id, std::move(l.base.order_number),
              std::move(l.base.order_date), l.base.line.product_id, std::move(l.base.product_name),
              std::move(l.base.product_sku), l.base.unit_id, std::move(l.bill_reference),
              l.base.line.unit_price, l.base.line.fulfilled_quantity, l.base.line.returned_quantity,
              remaining, l.base.entered_price});
      });
  commit(tx);
}

}  // namespace ferrovane::application::returns::sales_returns
