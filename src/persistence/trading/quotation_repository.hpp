// The quotations, quotation_items and quotation_charges tables: a new
// quotation with its lines and its document number, the versioned rewrite
// of the header (with the lines made equal to a list, or the header alone
// for a status change), the charges made equal to a list, and the reads of
// one quotation, of all of a tenant's, and of their charges.
//
// Writes run on the caller's transaction; reads on the handle given. Amounts,
// quantities and rates are written with four fraction digits. Failures are
// TradingError: Repository with the database's text, QuotationNotFound for a
// quotation that is not live in the tenant, Conflict "Quotation <id> was
// modified by another user; please reload and retry" for a lost version race.
//
// The list reads every live quotation of the tenant with three statements of
// fixed text (headers, then their lines and charges joined to their live
// headers), whatever the number of quotations; a window of it (a page) reads
// its headers narrowed and windowed in the statement, then the lines and
// charges of those headers alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/quotation.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "records/shared/list_window.hpp"

namespace ferrovane::persistence::trading {

using domain::shared::Uuid;
using domain::trading::Quotation;
using domain::trading::QuotationCharge;
using domain::trading::QuotationItem;

struct LoadedQuotation {
  Quotation quotation;
  std::vector<QuotationItem> items;  // live, by created_at, id
  std::optional<std::string> creator_name;
  std::optional<std::string> customer_name;
};

// What the list reads: with the whole window, every live quotation (the
// other fields unread); with a window, the live quotations of the customer,
// of the status, whose number, customer's name, notes or terms contain the
// search (ASCII case folded, "%" and "_" matching themselves), and the sent
// ones expiring soon on `expiring_on`, each when given, then the window of
// them.
struct QuotationListQuery {
  std::optional<Uuid> customer_id;
  std::optional<domain::trading::QuotationStatus> status;
  std::optional<std::string> search;
  std::optional<domain::shared::BusinessDate> expiring_on;
  records::ListWindow window;
};

struct QuotationCounts {
  std::unordered_map<domain::trading::QuotationStatus, std::uint64_t> by_status;
  std::uint64_t expiring = 0;
};

Quotation quotation_from_row(const db::Row& row);
QuotationItem quotation_item_from_row(const db::Row& row);
QuotationCharge quotation_charge_from_row(const db::Row& row);

class QuotationRepository {
 public:
  QuotationRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  // ---- writes (the caller's transaction) --------------------------------
  // The quotation with the next "quotation" number (the model's number is
  // ignored) and its lines.
  void insert(db::Executor& tx, const Quotation& quotation,
              const std::vector<QuotationItem>& items) const;
  // The header at `quotation.version` over the stored `version - 1`; then,
  // when `items` is given, the live lines made equal to it (a line listed
  // again is rewritten at version + 1, revived if soft-deleted; a line no
  // longer listed is soft-deleted at the header's updated_at).
  void update(db::Executor& tx, const Quotation& quotation,
              const std::vector<QuotationItem>* items) const;
  // The four amounts only, as `quotation` holds them; its version and
  // stamp stay (a save kept over another device's newer copy, its amounts
  // made again from the lines this device holds of it).
  void store_amounts(db::Executor& tx, const Quotation& quotation) const;
  // The live charges become exactly `charges` (missing ones soft-deleted,
  // each listed one updated by id or inserted at version 0).
  void replace_charges(db::Executor& tx, const Uuid& tenant_id, const Uuid& quotation_id,
                       const std::vector<QuotationCharge>& charges) const;

  // ---- reads --------------------------------------------------------------
  LoadedQuotation find(db::Executor& on, const Uuid& tenant_id, const Uuid& quotation_id) const;
  LoadedQuotation find(const Uuid& tenant_id, const Uuid& quotation_id) const {
    return find(db_, tenant_id, quotation_id);
  }
  // Live charges by created_at, id.
  std::vector<QuotationCharge> load_charges(db::Executor& on, const Uuid& tenant_id,
                                            const Uuid& quotation_id) const;
  // Every live quotation of the tenant, most recently changed first, each
  // with its live lines, handed to `sink` one at a time: the headers are read
  // first, then the lines in the headers' order as they are stepped, so only
  // one quotation's lines are held at once. Both reads see one state.
  // `count` (when given) learns how many there are before the first. The
  // sink is also handed that read, for what it reads beside the lines (the
  // units of the products they name) in the same state.
  // `query` narrows and windows the list (its whole window: every one).
  void each_listed(
      const Uuid& tenant_id, const QuotationListQuery& query,
      const std::function<void(std::size_t)>& count,
      const std::function<void(const LoadedQuotation&, db::Executor& read)>& sink) const;
  // The live charges of every live quotation of the tenant, by quotation.
  std::unordered_map<Uuid, std::vector<QuotationCharge>> charges_of_all(
      const Uuid& tenant_id) const;
  // The live charges of the quotations named, by quotation.
  std::unordered_map<Uuid, std::vector<QuotationCharge>> charges_of(
      const Uuid& tenant_id, const std::vector<Uuid>& quotation_ids) const;
  // The tenant's live quotations by status (one grouped count), and the sent
  // ones expiring soon on `expiring_on` when given.
  QuotationCounts counts(const Uuid& tenant_id,
                         const std::optional<domain::shared::BusinessDate>& expiring_on) const;
  // Where an order converted by `user_id` goes: the user's default location
  // when it is live, else the tenant's default location when it is live,
  // else the oldest live location (Repository "No active location found"
  // without any).
  Uuid conversion_location(const Uuid& tenant_id, const Uuid& user_id) const;

 private:
  void each_in_window(
      const Uuid& tenant_id, const QuotationListQuery& query,
      const std::function<void(std::size_t)>& count,
      const std::function<void(const LoadedQuotation&, db::Executor& read)>& sink) const;

  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::trading
