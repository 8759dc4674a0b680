// The stock_transfers and stock_transfer_items tables: a transfer is created
// as a draft with its lines (quantities already in stock units), edited and
// deleted while a draft, dispatched (every line leaves the source as a
// transfer_out ledger entry), received (every line arrives in full at the
// destination as transfer_in) or cancelled (a transfer in transit gives its
// lines back to the source as transfer_out_reversal).
//
// Every write that depends on the status names it in its condition (and the
// workflow writes the version read), so a transfer that another command moved
// on meanwhile is never changed: the write changes nothing and the caller is
// told why. Every database or decoding failure is InventoryError Internal with
// the database's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/transfer_records.hpp"

namespace ferrovane::persistence::inventory {

struct NewTransferLine {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  domain::shared::Uuid unit_id;
  domain::shared::Decimal stock_quantity;
};

struct TransferHeader {
  domain::shared::Uuid from_location_id;
  domain::shared::Uuid to_location_id;
  std::optional<std::string> notes;
};

class TransferRepository {
 public:
  TransferRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                     domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // The live transfer with its live lines (on `conn`, or the shared handle).
  std::optional<records::inventory::TransferRecord> find(const domain::shared::Uuid& tenant_id,
                                                         const domain::shared::Uuid& id) const;
  std::optional<records::inventory::TransferRecord> find(db::Executor& conn,
                                                         const domain::shared::Uuid& tenant_id,
                                                         const domain::shared::Uuid& id) const;
  // Newest first, of one location (as source or destination) when given;
  // each with its live line count and no lines.
  std::vector<records::inventory::TransferRecord> list(
      const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& location_id) const;

  // A draft numbered from the tenant's stock transfer sequence.
  records::inventory::TransferRecord create(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& user_id,
                                            const TransferHeader& header,
                                            const std::vector<NewTransferLine>& lines) const;
  // The header and the lines of a draft (lines matched by id: kept, changed,
  // added, soft-deleted). False when the transfer is no longer a live draft.
  bool update_draft(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                    const domain::shared::Uuid& id, const TransferHeader& header,
                    const std::vector<NewTransferLine>& lines) const;
  // Soft-deletes a live draft and its live lines; false when it is none.
  bool delete_draft(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                    const domain::shared::Uuid& id) const;

  // The status moves from `from` (at `version`) to `to`, with its stamps and
  // its stock movements (none for a draft's cancellation); false when the row
  // is no longer at that status and version.
  bool dispatch(db::Executor& tx, const records::inventory::TransferRecord& transfer,
                const domain::shared::Uuid& user_id) const;
  bool receive(db::Executor& tx, const records::inventory::TransferRecord& transfer,
               const domain::shared::Uuid& user_id) const;
  bool cancel(db::Executor& tx, const records::inventory::TransferRecord& transfer,
              const domain::shared::Uuid& user_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::inventory
