/*
 * Works out what salesmen earn on sales orders, stores it as rows of earned and clawed-back
 * amounts, and serves the use cases that assign salesmen, estimate and list. The earning and
 * clawback functions run in the caller's open transaction and neither commit nor check a
 * permission, so both stay with the caller; the use cases check their permission before touching
 * data. compute_rule_commission is the shared core: deliveries, returns and estimates sum it over
 * the lines an assignment covers, while fixed amounts are written once per assignment by
 * refresh_order_commissions. Stored entries are not changed here: a clawback is a new row with a
 * positive amount, told apart by its type.
 */
#include "application/trading/commission.hpp"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/error.hpp"
#include "persistence/logging.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/trading/commission_entries.hpp"

namespace ferrovane::application::trading::commission {

namespace {

using domain::errors::AccessError;
using domain::errors::FoundationError;
using domain::errors::HrError;
using domain::errors::TradingError;
using domain::shared::Timestamp;
using domain::trading::CommissionEntry;
using domain::trading::CommissionEntryType;
using domain::trading::CommissionType;
using domain::trading::SalesmanAssignment;
using domain::trading::SalesOrderItem;

constexpr std::string_view kComputeTarget =
    "ferrovane_application::use_cases::trading::commission::compute";
constexpr std::string_view kEstimateTarget =
    "ferrovane_application::use_cases::trading::commission::estimate";

// An entry's identity is derived from what earned it (or took it back), so
// that two devices writing the same entry while apart write one row; none
// when a live entry holds that identity already.
std::optional<CommissionEntry> new_entry(persistence::db::Executor& tx, const Timestamp& now,
                                         const SalesmanAssignment& a, const Decimal& amount,
                                         CommissionEntryType type,
                                         const std::optional<Uuid>& delivery_id,
                                         std::string_view purpose) {
  // The purpose text has to be the same for the same event and differ between events, since the id
  // rests on it; changing how a purpose is built would let an event already written be written
  // again.
  const auto id =
      persistence::schema::computed_row_id(tx, "commission_entries", a.tenant_id, purpose);
  if (!id) return std::nullopt;
  // The values are positional and must follow the field order of CommissionEntry.
  return CommissionEntry{*id,    a.tenant_id, a.id, a.employee_id, a.sales_order_id,
                         amount, type,        now,  std::nullopt,  delivery_id};
}

// Takes the optional straight from new_entry, so an entry whose identity is already taken is
// passed over quietly rather than failing the caller's transaction.
void insert_entry(persistence::db::Executor& tx, const std::optional<CommissionEntry>& entry,
                  const Timestamp& now) {
  if (entry) persistence::trading::insert_commission_entry(tx, *entry, now);
}

// ---- use-case frame ---------------------------------------------------------

void require(const CommissionServices& s, std::string_view code) {
  // Only a denial of access is turned into an HrError; whatever else the check throws passes
  // through unchanged.
  try {
    s.check(code);
  } catch (const AccessError& e) {
    throw HrError::from(e);
  }
}

// The commission repository's failures as the commission commands report them.
template <class Body>
decltype(auto) as_hr(Body&& body) {
  // decltype(auto) hands back exactly what the body returns, void included, so the same wrapper
  // serves reads and writes. Only TradingError is translated.
  try {
    return std::forward<Body>(body)();
  } catch (const TradingError& e) {
    throw HrError(HrError::Variant::Repository, std::string(e.message()));
  }
}

// A failure to open is reported as Internal, unlike the Repository variant that as_hr gives to
// failing statements.
persistence::db::Transaction begin(const CommissionServices& s) {
  try {
    return s.transactions.begin();
  } catch (const FoundationError& e) {
    throw HrError(HrError::Variant::Internal, std::string(e.message()));
  }
}

// The commit raises the database layer's own error type, so it needs its own translation; as_hr
// would let it through.
void commit(persistence::db::Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw HrError(HrError::Variant::Internal, std::string(e.what()));
  }
}

// Returns the error instead of throwing it, so that the throw stands visibly at each place of
// refusal.
HrError validation(std::string text) {
  return HrError(HrError::Variant::Validation, std::move(text));
}

// Positional as well: the order of these values must match the record's fields. The commission
// type leaves as its text form.
rt::SalesmanAssignmentRecord to_record(const SalesmanAssignment& a) {
  return {a.id,
          a.tenant_id,
          a.sales_order_id,
          a.bill_reference,
          a.employee_id,
          std::string(domain::trading::commission_type_text(a.commission_type)),
          a.commission_value,
          a.notes,
          a.version,
          a.created_at,
          a.updated_at};
}

std::vector<rt::SalesmanAssignmentRecord> to_records(const std::vector<SalesmanAssignment>& rows) {
  std::vector<rt::SalesmanAssignmentRecord> out;
  out.reserve(rows.size());
  for (const auto& a : rows) out.push_back(to_record(a));
  return out;
}

}  // namespace

// ---- computation -------------------------------------------------------------

Decimal compute_rule_commission(persistence::db::Executor& tx, const Uuid& tenant_id,
                                const SalesOrderItem& line, const SalesmanAssignment& assignment,
                                const std::vector<SalesmanAssignment>& all,
                                const Decimal& quantity) {
  // A fixed amount belongs to the order and not to a line, so it counts as zero here. Callers that
  // sum lines therefore neither earn it per delivery nor take it back on a return.
  switch (assignment.commission_type) {
    case CommissionType::FixedAmount:
      return Decimal();
    case CommissionType::Percentage:
      // A net line value of 180 at 5 percent gives 180 * 5 / 100 = 9. A missing percentage counts
      // as zero.
      return domain::trading::line_net_value(line.unit_price, line.discount_rate, quantity) *
             assignment.commission_value.value_or(Decimal()) / Decimal(100);
    case CommissionType::ProductBased:
      break;
  }
  // Stays zero for a line without a product, a product without a usable rule, or a factor that is
  // not positive; the last check also guards the division below.
  Decimal rule_amount;
  if (line.product_id) {
    const auto rule = persistence::trading::resolve_for_product(tx, tenant_id, *line.product_id);
    if (!rule) {
      persistence::logging::write(persistence::logging::Level::warn, kComputeTarget,
                                  "Commission rule or rule unit conversion unavailable "
                                  "product_id={}",
                                  line.product_id->to_string());
    } else if (rule->factor.is_positive()) {
      // Tiers are priced per rule unit: the net price of one rule unit picks
      // the tier, the quantity in rule units multiplies it.
      const Decimal price =
          domain::trading::line_net_value(line.unit_price, line.discount_rate, Decimal(1)) *
          rule->factor;
      // With a factor of 12 and a net price of 10 per stock unit, the tier is picked at 120. A
      // quantity of 30 is then 2.5 rule units, and a tier amount of 3 gives 7.5.
      const Decimal rule_quantity = quantity / rule->factor;
      rule_amount = rule_quantity * domain::trading::tier_for_price(rule->tiers, price);
    }
  }
  // The share splits the rule amount among the assignments: 7.5 at an effective share of 50
  // percent leaves 3.75 for this one.
  return rule_amount * domain::trading::effective_share_percent(assignment, all) / Decimal(100);
}

void earn_delivery_commissions(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                               const Uuid& tenant_id, const Uuid& order_id, const Uuid& delivery_id,
                               const std::vector<DeliveredLine>& delivered,
                               const std::vector<SalesOrderItem>& order_lines) {
  // One entry carrying this delivery is enough to stop the whole call, so running it again for the
  // same delivery adds nothing, not even for an assignment made since.
  const auto entries = persistence::trading::list_commission_entries(tx, tenant_id, order_id);
  for (const auto& e : entries) {
    if (e.delivery_id == delivery_id) return;
  }
  const auto assignments = persistence::trading::list_salesman_assignments(tx, tenant_id, order_id);
  if (persistence::trading::has_order_level_earned(tx, tenant_id, order_id)) return;
  // Holds pointers into order_lines, which must stay unchanged while the map is in use.
  std::unordered_map<Uuid, const SalesOrderItem*> lines;
  for (const auto& l : order_lines) lines.emplace(l.id, &l);
  const Timestamp now = clock.now();
  for (const auto& a : assignments) {
    Decimal sum;
    for (const auto& d : delivered) {
      const auto found = lines.find(d.sales_order_item_id);
      // A delivered line whose order line was not passed in earns nothing and does not stop the
      // others.
      if (found == lines.end()) continue;
      const SalesOrderItem& line = *found->second;
      if (!domain::trading::assignment_covers_line(a, line.bill_reference, assignments)) continue;
      sum += compute_rule_commission(tx, tenant_id, line, a, assignments, d.delivered_quantity);
    }
    // Assignments that come to nothing, fixed amounts among them, leave no entry.
    if (!sum.is_positive()) continue;
    insert_entry(tx,
                 new_entry(tx, now, a, sum, CommissionEntryType::Earned, delivery_id,
                           persistence::schema::commission_delivery_purpose(a.id, delivery_id)),
                 now);
  }
}

// Writes the fixed amounts, each once for the whole order and without a delivery. It can be called
// repeatedly: an assignment that already has its entry is passed over, even if its commission
// value has changed since.
void refresh_order_commissions(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                               const Uuid& tenant_id, const Uuid& order_id) {
  const auto assignments = persistence::trading::list_salesman_assignments(tx, tenant_id, order_id);
  const auto entries = persistence::trading::list_commission_entries(tx, tenant_id, order_id);
  const Timestamp now = clock.now();
  for (const auto& a : assignments) {
    if (a.commission_type != CommissionType::FixedAmount) continue;
    bool earned = false;
    for (const auto& e : entries) {
      // Only an earned entry without a delivery counts as the fixed amount; clawbacks and delivery
      // entries do not.
      earned = earned || (e.assignment_id == a.id && e.entry_type == CommissionEntryType::Earned &&
                          !e.delivery_id);
    }
    if (earned) continue;
    const Decimal amount = a.commission_value.value_or(Decimal());
    if (!amount.is_positive()) continue;
    insert_entry(tx,
                 new_entry(tx, now, a, amount, CommissionEntryType::Earned, std::nullopt,
                           persistence::schema::commission_order_purpose(a.id)),
                 now);
  }
}

// Takes back the written-off part of what each assignment still nets: with 100 net and 250 written
// off of a total of 1000, the clawback is 100 * 250 / 1000 = 25. It works from the entries, so
// assignments that never earned are not touched.
void clawback_for_bad_debt(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                           const Uuid& tenant_id, const Uuid& order_id, const Decimal& written_off,
                           const Decimal& total) {
  // The total is the divisor below; an order worth nothing has no part to take back.
  if (total.is_zero()) return;
  const auto entries = persistence::trading::list_commission_entries(tx, tenant_id, order_id);
  std::unordered_set<Uuid> handled;
  const Timestamp now = clock.now();
  for (const auto& entry : entries) {
    // The net covers all entries of an assignment, so it is handled at its first entry and skipped
    // at the later ones.
    if (!handled.insert(entry.assignment_id).second) continue;
    Decimal net = domain::trading::net_commission(entries, entry.assignment_id);
    // An assignment already taken back beyond its earnings counts as zero and gets no further
    // entry.
    if (net.is_negative()) net = Decimal();
    const Decimal clawback = net * written_off / total;
    if (!clawback.is_positive()) continue;
    // The purpose names only the assignment, so while its bad-debt clawback is live another call
    // writes none.
    const auto id = persistence::schema::computed_row_id(
        tx, "commission_entries", tenant_id,
        persistence::schema::commission_bad_debt_purpose(entry.assignment_id));
    if (!id) continue;
    // The copy brings along tenant, assignment, employee and order; whatever belongs to the source
    // entry alone has to be replaced below.
    CommissionEntry out = entry;
    out.id = *id;
    out.amount = clawback;
    out.entry_type = CommissionEntryType::Clawback;
    out.earned_at = now;
    // Left in place, the copied payroll item would tie the clawback to the source entry's payroll,
    // and the copied delivery would make it look like an entry of that delivery.
    out.payroll_item_id = std::nullopt;
    out.delivery_id = std::nullopt;
    persistence::trading::insert_commission_entry(tx, out, now);
  }
}

// Recomputes the commission on the returned quantities with the same rules that earned it, then
// caps it at what the salesman still holds on this order. Fixed amounts compute to zero and so are
// not taken back here.
void clawback_for_return(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                         const Uuid& tenant_id, const Uuid& return_id, const Uuid& order_id,
                         const std::vector<ReturnedLine>& returned,
                         const std::vector<SalesOrderItem>& order_lines) {
  if (returned.empty()) return;
  // Each returned line's order line, once.
  std::vector<std::pair<const SalesOrderItem*, Decimal>> matched;
  for (const auto& r : returned) {
    const SalesOrderItem* found = nullptr;
    for (const auto& l : order_lines) {
      // The order line's id decides when the return carries one. Without it the first order line
      // of the same product is taken, and its price, discount and bill reference then apply.
      if (r.sales_order_item_id ? l.id == *r.sales_order_item_id : l.product_id == r.product_id) {
        found = &l;
        break;
      }
    }
    // A returned line that matches no order line is dropped.
    if (found != nullptr) matched.emplace_back(found, r.stock_quantity);
  }
  if (matched.empty()) return;
  const auto assignments = persistence::trading::list_salesman_assignments(tx, tenant_id, order_id);
  if (assignments.empty()) return;
  const auto entries = persistence::trading::list_commission_entries(tx, tenant_id, order_id);
  // What each salesman still holds on the order, whichever of his assignment
  // rows earned it: saving an order's salesmen again replaces their rows,
  // and what was earned stays with the rows it was earned under.
  std::unordered_map<Uuid, Decimal> held;
  for (const auto& e : entries) {
    Decimal& of = held[e.employee_id];
    // Anything that is not earned is subtracted: 50 earned and 20 clawed back leave 30.
    of = e.entry_type == CommissionEntryType::Earned ? of + e.amount : of - e.amount;
  }
  const Timestamp now = clock.now();
  for (const auto& a : assignments) {
    Decimal sum;
    for (const auto& [line, quantity] : matched) {
      if (!domain::trading::assignment_covers_line(a, line->bill_reference, assignments)) continue;
      sum += compute_rule_commission(tx, tenant_id, *line, a, assignments, quantity);
    }
    // A reference, so that the subtraction below also lowers the cap for the same salesman's next
    // assignment. A salesman without entries starts at zero and loses nothing.
    Decimal& left = held[a.employee_id];
    // With 30 held and two assignments of one salesman computing 20 and 15, the first takes 20 and
    // the second only the remaining 10.
    const Decimal clawback = domain::trading::stored_commission(left < sum ? left : sum);
    if (!clawback.is_positive()) continue;
    left -= clawback;
    insert_entry(tx,
                 new_entry(tx, now, a, clawback, CommissionEntryType::Clawback, std::nullopt,
                           persistence::schema::commission_return_purpose(return_id, a.id)),
                 now);
  }
}

// ---- use cases -------------------------------------------------------------

std::vector<rt::SalesmanAssignmentRecord> assign(const CommissionServices& s, const Uuid& tenant_id,
                                                 const rt::AssignSalesmenRequest& request) {
  require(s, kAssign);
  // One timestamp for the whole request, so its rows and the replacement share the same moment.
  const Timestamp now = s.clock.now();
  // The limits the server holds the bill's salesmen to at push, as here.
  const auto& shares = domain::shared::limits::kProductSharesWithinBill;
  const auto& once = domain::shared::limits::kOneAssignmentPerSalesmanAndBill;
  // The running total counts product-based shares only; fixed amounts do not use up the bound.
  const Decimal bound = Decimal::parse_text(shares.bound).value();
  Decimal total;
  std::unordered_set<Uuid> employees;
  std::vector<SalesmanAssignment> rows;
  for (const auto& input : request.assignments) {
    SalesmanAssignment a;
    if (input.commission_type == "fixed_amount") {
      a.commission_type = CommissionType::FixedAmount;
    } else if (input.commission_type == "product_based") {
      a.commission_type = CommissionType::ProductBased;
      // A missing share counts as zero in the sum; validate_commission_type still sees the value
      // as it was entered.
      const Decimal share = input.commission_value.value_or(Decimal());
      const Decimal available = bound - total;
      // Reaching the bound exactly is allowed. Were it 100 with 70 already given, 30 would fit and
      // 40 would be refused with 30 named as available.
      if (share > available) {
        throw validation(domain::shared::limits::shares_refusal(
            shares, Decimal::to_text(available.normalized())));
      }
      total += share;
    } else if (input.commission_type == "percentage") {
      throw validation("New percentage commission assignments are no longer supported");
    } else {
      throw validation("Unknown commission type");
    }
    a.id = s.ids.new_v7();
    a.tenant_id = tenant_id;
    a.sales_order_id = request.sales_order_id;
    a.bill_reference = request.bill_reference;
    a.employee_id = input.employee_id;
    a.commission_value = input.commission_value;
    a.notes = input.notes;
    a.created_at = now;
    a.updated_at = now;
    if (auto refused = domain::trading::validate_commission_type(a)) throw validation(*refused);
    // The stored uniqueness leaves the order level (no bill reference) open;
    // one salesman per bill holds for it all the same.
    if (!employees.insert(a.employee_id).second) {
      throw validation(std::string(once.refusal));
    }
    rows.push_back(std::move(a));
  }
  // Opened only after every input has passed, so a refused request replaces nothing.
  auto tx = begin(s);
  as_hr([&] {
    persistence::trading::replace_assignments(tx, tenant_id, request.sales_order_id,
                                              request.bill_reference, rows, now);
  });
  commit(tx);
  // Read after the commit and for the whole order, so the answer also holds the assignments of its
  // other bills.
  return to_records(as_hr([&] {
    return persistence::trading::list_salesman_assignments(s.db, tenant_id, request.sales_order_id);
  }));
}

// Sets what each assignment would bring on the full ordered quantities beside what it has earned
// so far. Nothing is written.
std::vector<rt::CommissionEstimate> estimate(const CommissionServices& s, const Uuid& tenant_id,
                                             const std::vector<Uuid>& order_ids) {
  require(s, kRead);
  auto tx = begin(s);
  std::vector<rt::CommissionEstimate> out;
  std::unordered_set<Uuid> seen;
  for (const auto& order_id : order_ids) {
    // A repeated order id is answered once, at its first place.
    if (!seen.insert(order_id).second) continue;
    persistence::trading::LoadedSalesOrder order;
    try {
      order = s.orders.find(tx, tenant_id, order_id);
    } catch (const TradingError& e) {
      persistence::logging::write(persistence::logging::Level::warn, kEstimateTarget,
                                  "Skipping commission estimate sales_order_id={} error={}",
                                  order_id.to_string(), e.message());
      // An order that cannot be loaded is logged and left out, so the result may cover fewer
      // orders than were asked for. Failures after this point do end the whole call.
      continue;
    }
    as_hr([&] {
      const auto assignments =
          persistence::trading::list_salesman_assignments(tx, tenant_id, order_id);
      const auto entries = persistence::trading::list_commission_entries(tx, tenant_id, order_id);
      for (const auto& a : assignments) {
        // The fixed amount is the starting value; compute_rule_commission adds zero to it per
        // line, so it is not counted twice.
        Decimal estimated = a.commission_type == CommissionType::FixedAmount
                                ? a.commission_value.value_or(Decimal())
                                : Decimal();
        for (const auto& line : order.lines) {
          if (!domain::trading::assignment_covers_line(a, line.bill_reference, assignments)) {
            continue;
          }
          // Uses the line's whole stock quantity, where earning uses only what a delivery brought.
          estimated +=
              compute_rule_commission(tx, tenant_id, line, a, assignments, line.stock_quantity);
        }
        std::optional<Decimal> share;
        if (a.commission_type == CommissionType::ProductBased) {
          share = domain::trading::effective_share_percent(a, assignments);
        }
        // What is stored carries four places, whatever the database hands back.
        Decimal earned = domain::trading::net_commission(entries, a.id);
        // One entry of the assignment is enough to bring the net to four places; without any, the
        // value stays as net_commission gave it.
        for (const auto& e : entries) {
          if (e.assignment_id == a.id) {
            earned = Decimal::rescale(earned, 4);
            break;
          }
        }
        out.push_back({order_id, a.id, a.employee_id, a.bill_reference, share, estimated, earned});
      }
    });
  }
  commit(tx);
  return out;
}

std::vector<rt::SalesmanAssignmentRecord> list_for_order(const CommissionServices& s,
                                                         const Uuid& tenant_id,
                                                         const Uuid& order_id) {
  // A plain read through s.db without a transaction of its own, under the same permission as the
  // estimate.
  require(s, kRead);
  return to_records(as_hr(
      [&] { return persistence::trading::list_salesman_assignments(s.db, tenant_id, order_id); }));
}

std::vector<rt::SalesmanAssignmentRecord> list_for_employee(const CommissionServices& s,
                                                            const Uuid& tenant_id,
                                                            const Uuid& employee_id) {
  require(s, kRead);
  return to_records(as_hr([&] {
    return persistence::trading::list_assignments_of_employee(s.db, tenant_id, employee_id);
  }));
}

}  // namespace ferrovane::application::trading::commission
