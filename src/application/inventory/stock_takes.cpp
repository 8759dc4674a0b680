/*
 * Runs a stock take from its creation through counting to completion or cancellation, and leaves
 * the SQL and the stock postings to the repository. Each write opens a transaction, changes the
 * data, adds the audit row and commits last, so an exception on the way skips the commit.
 * Beginning, completing and cancelling share the template move and differ in permission, target
 * status and the step they pass in. Counting a line goes its own way: there the repository's
 * outcome, not a status check here, tells whether the line may change.
 */
#include "application/inventory/stock_takes.hpp"

#include <map>
#include <string>
#include <utility>

#include "application/inventory/use_case_steps.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"
#include "records/record.hpp"

namespace ferrovane::application::inventory::stock_takes {

namespace {

using domain::errors::InventoryError;
using persistence::inventory::LineCountOutcome;
using persistence::inventory::NewStockTake;
using persistence::inventory::NewStockTakeLine;
using persistence::inventory::StockTakeRepository;
using records::inventory::StockTakeStatus;

// Works on whichever executor it is given: the shared database for a plain read, the open
// transaction when the record is about to be changed.
StockTakeRecord require_take(const StockTakeRepository& takes, persistence::db::Executor& on,
                             const Uuid& tenant_id, const Uuid& id) {
  auto found = takes.find(on, tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::StockTakeNotFound);
  return std::move(*found);
}

[[noreturn]] void refuse_transition(StockTakeStatus from, std::string_view to) {
  throw InventoryError(InventoryError::Variant::InvalidStatusTransition,
                       std::string(records::inventory::to_text(from)), std::string(to));
}

void check_count(const domain::shared::Decimal& counted) {
  // Zero passes, since finding nothing on the shelf is a valid count.
  if (counted.is_negative()) {
    throw InventoryError(InventoryError::Variant::Validation, std::string(kNegativeCount));
  }
}

// A status write that changed nothing: the stock take is gone, has moved on,
// or changed under the same status.
[[noreturn]] void refuse_moved(const StockTakeRepository& takes, persistence::db::Executor& tx,
                               const Uuid& tenant_id, const Uuid& id, StockTakeStatus expected,
                               std::string_view to) {
  auto now = takes.find(tx, tenant_id, id);
  if (!now) throw InventoryError(InventoryError::Variant::StockTakeNotFound);
  // The error names the status found now, not the one read earlier: a stock take read as
  // InProgress that has since become Completed is refused as a move from Completed.
  if (now->status != expected) refuse_transition(now->status, to);
  throw InventoryError(InventoryError::Variant::ConcurrentChange);
}

// Used after a write in the same transaction, where the stock take was already found once. A
// missing row is therefore an internal failure with the caller's text, not a plain not-found.
StockTakeRecord reread(const StockTakeRepository& takes, persistence::db::Executor& tx,
                       const Uuid& tenant_id, const Uuid& id, const char* failure) {
  auto found = takes.find(tx, tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::Internal, failure);
  return std::move(*found);
}

// Beginning, completion and cancellation: the status check (the stock
// take's life, which the server checks pushed stock takes by), the versioned
// move (with completion's postings), the audit row, one transaction.
template <class Step>
StockTakeRecord move(const InventoryServices& services, const StockTakeRepository& takes,
                     const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                     std::string_view permission, std::string_view action, StockTakeStatus to,
                     const char* reread_failure, Step&& step) {
  namespace lifecycle = domain::shared::lifecycle;
  // Checked before the transaction opens, so a refused caller starts none. The permission and the
  // audit action are separate arguments because beginning a stock take asks for the update
  // permission but is recorded under its own action.
  require_permission(services, permission);
  auto tx = detail::begin(services);
  // This one reading serves the status check, the step and the audit row's old state, so all three
  // speak of the same record.
  const StockTakeRecord before = require_take(takes, tx, tenant_id, id);
  const std::string_view target = records::inventory::to_text(to);
  if (!lifecycle::allows(lifecycle::kStockTake, records::inventory::to_text(before.status), target))
    refuse_transition(before.status, target);
  // The step returns false when it changed nothing. Going on from there would write an audit row
  // for a move that did not happen.
  if (!step(tx, before)) refuse_moved(takes, tx, tenant_id, id, before.status, target);
  // Read back after the step so that the audit row and the caller get what is stored, including
  // whatever the step changed besides the status.
  StockTakeRecord after = reread(takes, tx, tenant_id, id, reread_failure);
  detail::write_audit(services, tx, tenant_id, user_id, std::string(action), "stock_take", id,
                      records::to_value(before), records::to_value(after));
  detail::commit(tx);
  return after;
}

}  // namespace

void list(const InventoryServices& services, const StockTakeRepository& takes,
          const Uuid& tenant_id, const std::optional<Uuid>& location_id,
          const std::function<void(const StockTakeRecord&)>& each) {
  require_permission(services, kList);
  // The records go to the callback and are not collected here, so the caller decides what to keep
  // of them.
  takes.for_each_listed(tenant_id, location_id, each);
}

StockTakeRecord get(const InventoryServices& services, const StockTakeRepository& takes,
                    const Uuid& tenant_id, const Uuid& id) {
  require_permission(services, kRead);
  // A single read, so it uses the shared database and opens no transaction.
  return require_take(takes, services.shared_db, tenant_id, id);
}

StockTakeRecord create(const InventoryServices& services, const StockTakeRepository& takes,
                       const Uuid& tenant_id, const Uuid& user_id,
                       const records::inventory::CreateStockTakeRequest& req) {
  require_permission(services, kCreate);
  // Counts are checked before any stock is read. A line without a count is accepted, as it can be
  // counted later through update_line.
  for (const auto& line : req.lines) {
    if (line.counted_quantity) check_count(*line.counted_quantity);
  }
  auto tx = detail::begin(services);
  // The location's stock as it stands now: the lines' system quantities.
  const auto on_hand = persistence::inventory::on_hand_at_location(tx, tenant_id, req.location_id);
  const NewStockTake take{services.ids.new_v7(), tenant_id, req.name,
                          req.location_id,       user_id,   services.clock.now()};
  std::vector<NewStockTakeLine> lines;
  // A request without lines means a take of what the location holds: one uncounted line for each
  // product in the on-hand list, with unit, count, discrepancy and note left empty.
  if (req.lines.empty()) {
    for (const auto& [product, quantity] : on_hand) {
      lines.push_back({services.ids.new_v7(), product, quantity, {}, {}, {}, {}});
    }
  } else {
    // Indexed by product so that each requested line finds its system quantity without a pass
    // through the whole list.
    std::map<Uuid, domain::shared::Decimal> system;
    for (const auto& [product, quantity] : on_hand) system[product] = quantity;
    for (const auto& line : req.lines) {
      const auto held = system.find(line.product_id);
      // A product the location has no stock entry for starts from a system quantity of zero, so
      // stock nobody expected can still be counted.
      const domain::shared::Decimal quantity =
          held == system.end() ? domain::shared::Decimal() : held->second;
      std::optional<domain::shared::Decimal> discrepancy;
      // Counted less system: a count of 8 against 10 gives -2, and a count of 3 of a product not
      // on hand gives 3. Without a count the discrepancy stays empty, which keeps "not counted"
      // apart from "counted and equal".
      if (line.counted_quantity) discrepancy = *line.counted_quantity - quantity;
      lines.push_back({services.ids.new_v7(), line.product_id, quantity, line.counted_unit_id,
                       line.counted_quantity, discrepancy, line.note});
    }
  }
  StockTakeRecord created = takes.create(tx, take, lines);
  // There is no earlier state to record, so the audit row's old value is empty.
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kCreate), "stock_take",
                      created.id, std::nullopt, records::to_value(created));
  detail::commit(tx);
  return created;
}

StockTakeRecord begin(const InventoryServices& services, const StockTakeRepository& takes,
                      const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  // Needs the update permission, the same one that counting a line needs.
  return move(services, takes, tenant_id, user_id, id, kUpdate, "stock_take:begin",
              StockTakeStatus::InProgress, "Failed to retrieve updated stock take",
              [&](persistence::db::Executor& tx, const StockTakeRecord& before) {
                return takes.move_status(tx, before, StockTakeStatus::InProgress);
              });
}

StockTakeRecord complete(const InventoryServices& services, const StockTakeRepository& takes,
                         const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  // The step also gets the user, which the plain status moves do not need. The permission code
  // doubles as the audit action.
  return move(services, takes, tenant_id, user_id, id, kComplete, kComplete,
              StockTakeStatus::Completed, "Failed to retrieve completed stock take",
              [&](persistence::db::Executor& tx, const StockTakeRecord& before) {
                return takes.complete(tx, before, user_id);
              });
}

StockTakeRecord cancel(const InventoryServices& services, const StockTakeRepository& takes,
                       const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  // Uses the same repository move as begin, with another target and a permission of its own; no
  // completion step runs, so this path does not ask for postings.
  return move(services, takes, tenant_id, user_id, id, kCancel, kCancel, StockTakeStatus::Cancelled,
              "Failed to retrieve updated stock take",
              [&](persistence::db::Executor& tx, const StockTakeRecord& before) {
                return takes.move_status(tx, before, StockTakeStatus::Cancelled);
              });
}

StockTakeLineRecord update_line(const InventoryServices& services, const StockTakeRepository& takes,
                                const Uuid& tenant_id, const Uuid& user_id,
                                const Uuid& stock_take_id, const Uuid& line_id,
                                const records::inventory::UpdateStockTakeLineRequest& req) {
  require_permission(services, kUpdate);
  check_count(req.counted_quantity);
  auto tx = detail::begin(services);
  // May come back empty without an error here: count_line decides whether the line exists, and
  // this reading only supplies the old state for the audit row.
  const auto before = takes.find_line(tx, tenant_id, stock_take_id, line_id);
  // The repository reports in one result whether it counted the line, found none, or found the
  // stock take closed. Both refusals throw, so only a counted line reaches the code after the
  // switch.
  switch (takes.count_line(tx, tenant_id, stock_take_id, line_id,
                           {req.counted_quantity, req.counted_unit_id, req.note})) {
    case LineCountOutcome::NoSuchLine:
      throw InventoryError(InventoryError::Variant::StockTakeItemNotFound);
    case LineCountOutcome::Closed:
      throw InventoryError(InventoryError::Variant::Validation, std::string(kClosedLines));
    case LineCountOutcome::Counted:
      break;
  }
  // Read again for the audit row and the answer, because the request holds only the count, unit
  // and note, not the whole line.
  auto after = takes.find_line(tx, tenant_id, stock_take_id, line_id);
  if (!after) throw InventoryError(InventoryError::Variant::StockTakeItemNotFound);
  // The audit row is filed under the line's own id and type, not the stock take's.
  detail::write_audit(services, tx, tenant_id, user_id, "stock_take:update_line", "stock_take_line",
                      line_id, before ? std::optional(records::to_value(*before)) : std::nullopt,
                      records::to_value(*after));
  detail::commit(tx);
  return std::move(*after);
}

}  // namespace ferrovane::application::inventory::stock_takes
