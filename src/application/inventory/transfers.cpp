/*
 * Takes a stock transfer between two locations from draft through dispatch and receipt, or to
 * cancellation or deletion. Creating, updating and deleting are written out one by one, while
 * dispatch, receive and cancel go through move, which calls the repository method it is handed.
 * Each write reads the old state inside its transaction, changes the data, adds the audit row and
 * commits last. Status rules come from the shared lifecycle table, except that update tests for a
 * draft directly, since an edit is not a status move.
 */
#include "application/inventory/transfers.hpp"

#include <string>
#include <utility>

#include "application/inventory/adjustments.hpp"
#include "application/inventory/use_case_steps.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "records/record.hpp"

namespace ferrovane::application::inventory::transfers {

namespace {

using domain::errors::InventoryError;
using persistence::inventory::NewTransferLine;
using persistence::inventory::TransferRepository;
using records::inventory::TransferStatus;

// The executor decides where the read takes place: get passes the shared database, the writes pass
// their open transaction.
TransferRecord require_transfer(const TransferRepository& transfers, persistence::db::Executor& on,
                                const Uuid& tenant_id, const Uuid& id) {
  auto found = transfers.find(on, tenant_id, id);
  if (!found) throw InventoryError(InventoryError::Variant::StockTransferNotFound);
  return std::move(*found);
}

// The target is plain text because it can be "deleted", which the delete path passes although the
// transfer is then gone and has no status.
[[noreturn]] void refuse_transition(TransferStatus from, std::string_view to) {
  throw InventoryError(InventoryError::Variant::InvalidStatusTransition,
                       std::string(records::inventory::to_text(from)), std::string(to));
}

// Looks at the request alone, so it can run before or after the transaction opens. The first fault
// found is thrown, the locations before the lines; an empty list of lines passes.
void check_input(const TransferInput& input) {
  if (input.header.from_location_id == input.header.to_location_id) {
    throw InventoryError(InventoryError::Variant::Validation, std::string(kSameLocations));
  }
  for (const auto& line : input.lines) {
    if (!line.stock_quantity.is_positive()) {
      throw InventoryError(InventoryError::Variant::Validation,
                           std::string(adjustments::kQuantityNotPositive));
    }
  }
}

// The lines with their ids: a line of a product the transfer already holds
// keeps that line's id, any other gets a new one.
std::vector<NewTransferLine> lines_of(const InventoryServices& services, const TransferInput& input,
                                      std::vector<records::inventory::TransferLineRecord> held) {
  std::vector<NewTransferLine> out;
  out.reserve(input.lines.size());
  // The held lines come in as a copy because matches are removed from it. Each stored id is thus
  // given out once: with one stored line of a product and two requested, the first keeps the
  // stored id and the second keeps its new one.
  for (const auto& line : input.lines) {
    // A new id is drawn for each line up front and replaced when a stored one matches, so some
    // generated ids go unused.
    NewTransferLine l{services.ids.new_v7(), line.product_id, line.unit_id, line.stock_quantity};
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->product_id == line.product_id) {
        l.id = it->id;
        held.erase(it);
        break;
      }
    }
    out.push_back(l);
  }
  return out;
}

TransferRecord reread(const TransferRepository& transfers, persistence::db::Executor& tx,
                      const Uuid& tenant_id, const Uuid& id, const char* failure) {
  auto found = transfers.find(tx, tenant_id, id);
  // The caller has just written this transfer in the same transaction, so its absence is reported
  // as an internal failure and not as a wrong id from the user.
  if (!found) throw InventoryError(InventoryError::Variant::Internal, failure);
  return std::move(*found);
}

// A status move that changed nothing: the transfer is gone, has moved on, or
// changed under the same status.
[[noreturn]] void refuse_moved(const TransferRepository& transfers, persistence::db::Executor& tx,
                               const Uuid& tenant_id, const Uuid& id, TransferStatus expected,
                               std::string_view to) {
  auto now = transfers.find(tx, tenant_id, id);
  if (!now) throw InventoryError(InventoryError::Variant::StockTransferNotFound);
  // Names the status as it is now. A transfer read as a draft but dispatched meanwhile is refused
  // as a move from in transit, which tells the user what happened.
  if (now->status != expected) refuse_transition(now->status, to);
  throw InventoryError(InventoryError::Variant::ConcurrentChange);
}

using Move = bool (TransferRepository::*)(persistence::db::Executor&, const TransferRecord&,
                                          const Uuid&) const;

// Whether a transfer's life (the one the server checks pushed transfers by)
// lets it move from its status to `to`.
bool moves_to(TransferStatus from, std::string_view to) {
  namespace lifecycle = domain::shared::lifecycle;
  // The table is asked with status texts, so a target has to be spelled just as the table spells
  // it.
  return lifecycle::allows(lifecycle::kStockTransfer, records::inventory::to_text(from), to);
}

// Dispatch, receipt and cancellation: the status check, the move with its
// stock movements, the audit row, one transaction.
TransferRecord move(const InventoryServices& services, const TransferRepository& transfers,
                    const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                    std::string_view permission, std::string_view to, Move step,
                    const char* reread_failure) {
  // Comes before the transaction, so a caller without the permission learns nothing about whether
  // the transfer exists.
  require_permission(services, permission);
  auto tx = detail::begin(services);
  const TransferRecord before = require_transfer(transfers, tx, tenant_id, id);
  // Refuses a wrong move before the repository touches any stock. The step's own result then
  // covers a change made after this reading.
  if (!moves_to(before.status, to)) refuse_transition(before.status, to);
  // Calls the repository method through its member pointer. It gets the whole earlier record, not
  // just the id, and returns false when nothing was changed.
  if (!(transfers.*step)(tx, before, user_id)) {
    refuse_moved(transfers, tx, tenant_id, id, before.status, to);
  }
  // The earlier record is out of date once the step has run, so the new state is read from the
  // database for the audit row and the caller.
  TransferRecord after = reread(transfers, tx, tenant_id, id, reread_failure);
  // The permission code is also the audit action, so renaming a code changes what later audit rows
  // are filed under.
  detail::write_audit(services, tx, tenant_id, user_id, std::string(permission), "stock_transfer",
                      id, records::to_value(before), records::to_value(after));
  detail::commit(tx);
  return after;
}

}  // namespace

std::vector<TransferRecord> list(const InventoryServices& services,
                                 const TransferRepository& transfers, const Uuid& tenant_id,
                                 const std::optional<Uuid>& location_id) {
  require_permission(services, kList);
  // Returns all matching transfers at once, held in memory.
  return transfers.list(tenant_id, location_id);
}

TransferRecord get(const InventoryServices& services, const TransferRepository& transfers,
                   const Uuid& tenant_id, const Uuid& id) {
  require_permission(services, kRead);
  return require_transfer(transfers, services.shared_db, tenant_id, id);
}

TransferRecord create(const InventoryServices& services, const TransferRepository& transfers,
                      const Uuid& tenant_id, const Uuid& user_id, const TransferInput& input) {
  require_permission(services, kCreate);
  // A bad request is refused here before a transaction is opened; update has to wait, because it
  // looks at the stored status first.
  check_input(input);
  auto tx = detail::begin(services);
  // No lines are held yet, so each line keeps the new id drawn for it.
  TransferRecord created =
      transfers.create(tx, tenant_id, user_id, input.header, lines_of(services, input, {}));
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kCreate), "stock_transfer",
                      created.id, std::nullopt, records::to_value(created));
  detail::commit(tx);
  return created;
}

TransferRecord update(const InventoryServices& services, const TransferRepository& transfers,
                      const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
                      const TransferInput& input) {
  require_permission(services, kUpdate);
  auto tx = detail::begin(services);
  const TransferRecord before = require_transfer(transfers, tx, tenant_id, id);
  // Tested before the input, so someone editing a transfer that has left draft is told that, and
  // not about a fault in lines that could not be saved anyway.
  if (before.status != TransferStatus::Draft) {
    throw InventoryError(InventoryError::Variant::Validation, std::string(kDraftOnly));
  }
  check_input(input);
  // The stored lines are passed along so that a product staying on the transfer keeps its line id
  // across the edit.
  if (!transfers.update_draft(tx, tenant_id, id, input.header,
                              lines_of(services, input, before.line_items))) {
    // The write found no draft to change although one was read above. A second look separates a
    // transfer that is gone from one that is no longer a draft.
    if (!transfers.find(tx, tenant_id, id)) {
      throw InventoryError(InventoryError::Variant::StockTransferNotFound);
    }
    throw InventoryError(InventoryError::Variant::Validation, std::string(kDraftOnly));
  }
  TransferRecord after =
      reread(transfers, tx, tenant_id, id, "Failed to retrieve updated transfer");
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kUpdate), "stock_transfer", id,
                      records::to_value(before), records::to_value(after));
  detail::commit(tx);
  return after;
}

void remove(const InventoryServices& services, const TransferRepository& transfers,
            const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  require_permission(services, kDelete);
  auto tx = detail::begin(services);
  // The full record is read before deletion because it is the audit row's only account of what was
  // removed.
  const TransferRecord before = require_transfer(transfers, tx, tenant_id, id);
  // Deletion is treated as a move in the lifecycle table, so the statuses that allow it are listed
  // there and not here.
  if (!moves_to(before.status, domain::shared::lifecycle::kDeleted))
    refuse_transition(before.status, "deleted");
  if (!transfers.delete_draft(tx, tenant_id, id)) {
    refuse_moved(transfers, tx, tenant_id, id, before.status, "deleted");
  }
  // The new state is empty, the reverse of create, where the old one is.
  detail::write_audit(services, tx, tenant_id, user_id, std::string(kDelete), "stock_transfer", id,
                      records::to_value(before), std::nullopt);
  detail::commit(tx);
}

TransferRecord dispatch(const InventoryServices& services, const TransferRepository& transfers,
                        const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  // The target text serves the lifecycle check and the error message; the repository method gets
  // only the earlier record and the user, so text and method have to be changed together.
  return move(services, transfers, tenant_id, user_id, id, kDispatch, "in_transit",
              &TransferRepository::dispatch, "Failed to retrieve dispatched transfer");
}

TransferRecord receive(const InventoryServices& services, const TransferRepository& transfers,
                       const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  // Receipt is a separate step with its own permission, so the user who dispatches need not be the
  // one who receives.
  return move(services, transfers, tenant_id, user_id, id, kReceive, "received",
              &TransferRepository::receive, "Failed to retrieve received transfer");
}

TransferRecord cancel(const InventoryServices& services, const TransferRepository& transfers,
                      const Uuid& tenant_id, const Uuid& user_id, const Uuid& id) {
  // Unlike remove, this keeps the transfer: it is read back afterwards and returned.
  return move(services, transfers, tenant_id, user_id, id, kCancel, "cancelled",
              &TransferRepository::cancel, "Failed to retrieve cancelled transfer");
}

}  // namespace ferrovane::application::inventory::transfers
