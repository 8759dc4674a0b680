// The customer points ledger: a customer's entries, one entry, the balance,
// recording one movement, and the expiry batch.
//
// Recording a movement, in this order: the entry type (trimmed, exact
// text), its sign (earn above zero, redeem and expire below, adjust either),
// then inside the transaction the programme must be enabled for earn and
// redeem, a redemption must not take the balance below zero (exactly zero
// passes), an earn entry without its own expiry date gets the entry date
// plus the settings' expiry days, and zero points are refused. Points are
// compared as stored, at four places. A tenant without settings runs on the
// defaults (programme off); recording writes no settings row.
//
// The expiry batch expires earned points first in first out: each earn entry
// due on the as-of date gives up what is left of it once the customer's
// redemptions, expiries and negative adjustments have been matched to the
// oldest points first (domain points_ledger::earn_rests), capped by the
// balance. An earn entry used up by redemptions expires nothing; one expired
// once has nothing left, so the batch can run any number of times. One audit
// row "loyalty:expire_points_batch" is written per run, also when nothing
// was due.
//
// The returns of overdrawn expiries: an expiry written on one device while
// another redeemed the same points apart took what the redemption had used
// (domain points_ledger::expiry_returns). A device that holds both, which it
// learns from a pull (an expiry run learns nothing it did not hold), writes
// the adjustment that gives it back, an identity derived from the expiry and
// the number of its returns, so that every device holding the same entries
// writes the same row and the server keeps it once. It is no command: the
// sync writes it after the pull, for the customers whose entries the pull
// brought. Where the expiry took the only points the redemption used, the
// server refuses the redemption below zero, and only its own device holds
// both: that device gives back what the expiry took of its redemption in
// the redemption's step, so that the server takes the two together (the
// return makes room within the balance) or neither. Where the redemption
// reached the server first, the expiry is the row refused; its device,
// which never had it taken, writes it anew as it should have been
// (resize_refused_expiries) instead of giving back what it took.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/customer_programs/loyalty_setting_repository.hpp"
#include "persistence/customer_programs/points_ledger_repository.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/customer_programs/loyalty_records.hpp"

namespace ferrovane::application::customer_programs::points {

using domain::shared::Uuid;
namespace rcp = records::customer_programs;

struct PointsServices {
  const persistence::customer_programs::PointsLedgerRepository& ledger;
  const persistence::customer_programs::LoyaltySettingRepository& settings;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// The customer's entries, newest first, as the reply's JSON text.
std::string list_text_for_customer(const PointsServices& s, const Uuid& tenant_id,
                                   const Uuid& customer_id);
rcp::PointsLedgerEntryRecord get_entry(const PointsServices& s, const Uuid& tenant_id,
                                       const Uuid& id);
domain::shared::Decimal get_balance(const PointsServices& s, const Uuid& tenant_id,
                                    const Uuid& customer_id);
rcp::PointsLedgerEntryRecord create_entry(const PointsServices& s, const Uuid& tenant_id,
                                          const Uuid& user_id,
                                          const rcp::CreatePointsLedgerEntryRequest& request);
// How many expire entries the batch wrote.
std::uint64_t expire_batch(const PointsServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const domain::shared::BusinessDate& as_of);

// This device's own expiries the server refused below zero (`refused`, of
// `unsettled`), judged on the entries the server holds (those of
// `unsettled` left out but `refused` themselves) with every entry recorded
// before them: an expiry another device's redemption, recorded before it,
// reached the server ahead of took what the redemption had used. The
// expiries that should take less, each with what it should take as stored
// (zero: nothing); one that should take what it took is left out, refused
// as it stays. Reads only. Throws CustomerProgramsError.
struct ExpiryResized {
  Uuid expiry_id;
  domain::shared::Decimal points;
};
std::vector<ExpiryResized> resize_refused_expiries(
    const persistence::customer_programs::PointsLedgerRepository& ledger, const Uuid& tenant_id,
    const std::vector<Uuid>& customers, const std::unordered_set<Uuid>& unsettled,
    const std::unordered_set<Uuid>& refused);

// Writes in `tx` the returns the expiries of `customers` owe, judged on
// their entries but those in `unsettled` (this device's own that the
// server has not taken yet or refused: a return judged on a redemption the
// server never holds, or of an expiry it never holds, would give points
// nobody took). Then judged again counting `own` too (of `unsettled`: this
// device's redemptions waiting or refused as below zero, and its returns
// waiting), the returns an expiry owes beyond that to own redemptions
// recorded no later than it: such a return names them (`with`) and goes to
// the server in their step or not at all (the server takes a step's
// returns and redemptions of one customer together or refuses them
// together), so that a redemption refused because the expiry took its
// points gets through when retried, as on one device, and a return never
// stands on a redemption the server does not hold. A redemption recorded
// after the expiry is no such redemption: it used what the expiry left, as
// on one device, and stays refused. `ledger` reads on `tx`. The returns
// written. Throws CustomerProgramsError.
struct ExpiryReturnWritten {
  rcp::PointsLedgerEntryRecord entry;
  std::vector<Uuid> with;
};
std::vector<ExpiryReturnWritten> return_overdrawn_expiries(
    const persistence::customer_programs::PointsLedgerRepository& ledger,
    persistence::db::Executor& tx, const Uuid& tenant_id, const Uuid& user_id,
    const std::vector<Uuid>& customers, const std::unordered_set<Uuid>& unsettled,
    const std::unordered_set<Uuid>& own, const domain::shared::Timestamp& now);

}  // namespace ferrovane::application::customer_programs::points
