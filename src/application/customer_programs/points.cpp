/*
 * Records loyalty points as signed ledger rows and works out balances, expiries and returns from
 * the rows already held. The three reads and two commands check the permission first; each command
 * then opens its own transaction, appends its rows, adds one audit row and commits last. The two
 * functions on overdrawn expiries check no permission and neither commit nor audit: the returns go
 * into the caller's transaction, and the resizing only reads. Both pass through `judge_expiries`
 * and differ in which entries they leave out. Computed amounts go through `points_as_stored`
 * before they are written or handed back, so that comparisons and rows agree.
 */
#include "application/customer_programs/points.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "application/customer_programs/loyalty.hpp"
#include "application/customer_programs/programme_steps_internal.hpp"
#include "domain/customer_programs/loyalty.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/schema/server_columns.hpp"
#include "records/record.hpp"

namespace ferrovane::application::customer_programs::points {

namespace {

namespace dcp = domain::customer_programs;
using detail::CustomerProgramsError;
using domain::foundation::AuditLogEntry;
using domain::shared::Decimal;

// Rounds to four places, then sets the scale to four. 1.00005 becomes 1.0001 and -1.00005 becomes
// -1.0001; an adjustment of 0.00004 becomes zero, which `create_entry` refuses.
Decimal points_as_stored(const Decimal& v) {
  return Decimal::rescale(Decimal::round_half_away_from_zero(v, 4), 4);
}

// A sum that does not fit is raised as a validation error. `programme_invalid` never returns, so
// `value()` is reached only when there is a sum.
Decimal points_add(const Decimal& a, const Decimal& b) {
  auto sum = Decimal::checked_add(a, b);
  if (!sum) detail::programme_invalid("points balance out of range");
  return sum.value();
}

// Each expiry of `customers` judged on their entries but those
// `left_out(entry id)` leaves out: the customer, the judgement, the
// expiry's entry (none when it is left out itself) and the entries judged.
template <class LeftOut, class Each>
void judge_expiries(const persistence::customer_programs::PointsLedgerRepository& ledger,
                    const Uuid& tenant_id, const std::vector<Uuid>& customers,
                    const LeftOut& left_out, const Each& each) {
  // One read serves all the customers. The map is not const because entries are erased from it in
  // place below.
  auto moves = ledger.moves_of(tenant_id, customers);
  for (const auto& customer : customers) {
    const auto found = moves.find(customer);
    // A customer without entries may be missing from the map; there is nothing to judge then.
    if (found == moves.end()) continue;
    auto& held = found->second;
    // The erasing must come before the judgement: an entry left out has to count as if it had
    // never been recorded, neither using points nor giving them back.
    std::erase_if(held, [&](const dcp::points_ledger::LedgerMove& m) { return left_out(m.id); });
    for (const auto& due : dcp::points_ledger::expiry_returns(held)) {
      // The pointer handed to `each` points into `held`, so it is good only during that call and
      // must not be kept.
      const auto expiry = std::find_if(held.begin(), held.end(),
                                       [&](const auto& m) { return m.id == due.expiry_id; });
      each(customer, due, expiry == held.end() ? nullptr : &*expiry, held);
    }
  }
}

}  // namespace

// The repository writes the rows straight into the text writer, so no list of records is built on
// the way.
std::string list_text_for_customer(const PointsServices& s, const Uuid& tenant_id,
                                   const Uuid& customer_id) {
  detail::require_code(s.check, loyalty::kLoyaltyRead);
  records::TextWriter w;
  s.ledger.write_for_customer(tenant_id, customer_id, w);
  return w.take();
}

rcp::PointsLedgerEntryRecord get_entry(const PointsServices& s, const Uuid& tenant_id,
                                       const Uuid& id) {
  detail::require_code(s.check, loyalty::kLoyaltyRead);
  auto found = s.ledger.find_entry(tenant_id, id);
  // An id that finds nothing ends as the area's own not-found error, not as an empty record.
  if (!found) throw CustomerProgramsError(CustomerProgramsError::Variant::PointsEntryNotFound);
  return std::move(*found);
}

Decimal get_balance(const PointsServices& s, const Uuid& tenant_id, const Uuid& customer_id) {
  detail::require_code(s.check, loyalty::kLoyaltyRead);
  // The same sum that `create_entry` holds a redemption against.
  return s.ledger.sum_points(tenant_id, customer_id);
}

rcp::PointsLedgerEntryRecord create_entry(const PointsServices& s, const Uuid& tenant_id,
                                          const Uuid& user_id,
                                          const rcp::CreatePointsLedgerEntryRequest& r) {
  detail::require_code(s.check, loyalty::kLoyaltyUpdate);
  const auto type_text = domain::shared::trim_white_space(r.entry_type);
  const auto type = dcp::parse_points_entry_type(type_text);
  if (!type) detail::programme_invalid("invalid entry_type: " + std::string(type_text));
  // Rounded before any rule looks at it, so that the sign, the balance and the zero check judge
  // the very value that is written.
  const Decimal points = points_as_stored(r.points);
  if (auto failed = dcp::points_ledger::check_points_sign(*type, points))
    detail::programme_invalid(*failed);

  auto tx = detail::begin_programme(s.transactions);
  const auto settings = s.settings.find_active(tenant_id);
  // A missing settings row reads as switched off. Only earn and redeem depend on this; an
  // adjustment or an expire entry passes with the programme off.
  const bool enabled = settings && settings->enabled;
  const bool earns_or_redeems =
      *type == dcp::PointsEntryType::Earn || *type == dcp::PointsEntryType::Redeem;
  if (earns_or_redeems && !enabled)
    detail::programme_invalid(std::string(dcp::loyalty_setting::kDisabledText));
  if (*type == dcp::PointsEntryType::Redeem) {
    const auto balance = s.ledger.sum_points(tenant_id, r.customer_id);
    // `points` is negative for a redemption, hence the addition. With a balance of 100, redeeming
    // -100 leaves 0 and passes, while -100.0001 leaves -0.0001 and is refused.
    if (points_add(balance, points) < Decimal{})
      detail::programme_invalid(std::string(dcp::points_ledger::kRedeemBelowZeroText));
  }
  auto expires_at = r.expires_at;
  // A date given in the request is kept as it is, for every type; only an earn entry without one
  // has it worked out.
  if (*type == dcp::PointsEntryType::Earn && !expires_at) {
    bool out_of_range = false;
    // The settings are present here, since an earn entry without them was refused above; the test
    // only keeps the dereference guarded.
    expires_at = dcp::loyalty_setting::expiry_date(
        r.entry_date, settings ? settings->points_expire_days : std::nullopt, out_of_range);
    if (out_of_range)
      detail::programme_invalid(
          "points_expire_days puts the expiry date of this entry past 9999-12-31");
  }
  // An adjustment may have either sign, so its zero is caught here. Moving this check up would
  // change which error a request with several faults gets.
  if (points == Decimal{})
    detail::programme_invalid(std::string(dcp::points_ledger::kZeroPointsText));

  rcp::PointsLedgerEntryRecord e;
  e.id = s.ids.new_v7();
  e.tenant_id = tenant_id;
  e.customer_id = r.customer_id;
  e.entry_date = r.entry_date;
  e.points = points;
  e.entry_type = *type;
  e.reference_type = r.reference_type;
  e.reference_id = r.reference_id;
  e.expires_at = expires_at;
  e.notes = r.notes;
  e.created_by = user_id;
  e.created_at = s.clock.now();
  // Copied, not read from the clock again, so a new entry has two equal times.
  e.updated_at = e.created_at;
  s.ledger.append(tx, {e});
  // There is no state before, as the entry is new. The audit row shares the transaction with the
  // entry, so neither is committed without the other.
  detail::insert_programme_audit(
      s.audit, tx,
      AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, "loyalty:create_points_entry",
                            "customer_points_ledger_entry", e.id, std::nullopt,
                            records::to_value(e)));
  detail::commit_programme(tx);
  return e;
}

// Finds the earn entries due, then reads all entries of their customers, because what is left of
// one earn entry depends on the others. Example: 100 earned and due, 50 earned later and not due,
// 30 redeemed. The redemption uses the oldest points, so 70 are left of the first and the balance
// is 120; one entry of -70 is written and 50 points stay.
std::uint64_t expire_batch(const PointsServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const domain::shared::BusinessDate& as_of) {
  detail::require_code(s.check, loyalty::kLoyaltyUpdate);
  // The stored dates compare as texts, which holds only for the dates the
  // server holds: the day is refused by the same rule (and text) as the
  // entry dates the points create stores.
  static constexpr persistence::schema::ServerColumn kAsOf{
      "", "as_of", persistence::schema::ColumnKind::Date, 0, 0, 0};
  if (auto failure =
          persistence::schema::column_value_failure(kAsOf, nlohmann::json(as_of.to_text())))
    detail::programme_invalid(*failure);
  auto tx = detail::begin_programme(s.transactions);
  const auto due = s.ledger.due_earn(tenant_id, as_of);
  std::vector<Uuid> customers;
  std::unordered_set<Uuid> due_ids;
  {
    // Lists each customer once, in the order first met. The new rows are appended only after the
    // loop, so a customer listed twice would have the same points judged as unexpired twice.
    std::unordered_set<Uuid> seen;
    for (const auto& d : due) {
      due_ids.insert(d.id);
      if (seen.insert(d.customer_id).second) customers.push_back(d.customer_id);
    }
  }
  const auto moves = s.ledger.moves_of(tenant_id, customers);
  // One time for the whole batch, so its expire entries share it.
  const auto now = s.clock.now();
  std::vector<rcp::PointsLedgerEntryRecord> expired;
  for (const auto& customer : customers) {
    const auto found = moves.find(customer);
    if (found == moves.end()) continue;
    Decimal balance;
    // Summed from the same entries the rests are judged on, so the cap and the rests cannot come
    // from different reads.
    for (const auto& m : found->second) balance = points_add(balance, m.points);
    for (const auto& lot : dcp::points_ledger::earn_rests(found->second)) {
      // With no balance left no later earn entry can give anything up, so the loop ends; an entry
      // that is not due or is used up is merely passed over.
      if (!(balance > Decimal{})) break;
      if (!due_ids.contains(lot.id) || !(lot.rest > Decimal{})) continue;
      // The earn entry's one expiry: a device that ran the expiry apart
      // writes the same entry, which the server keeps once.
      std::optional<Uuid> id;
      try {
        id = persistence::schema::computed_row_id(
            tx, "customer_points_ledger", tenant_id,
            persistence::schema::points_expiry_purpose(lot.id));
      } catch (const persistence::db::Error& e) {
        throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
      }
      // No identity means the expiry is already written. Skipping before the balance is lowered
      // keeps this entry from using up room that belongs to the next one.
      if (!id) continue;
      // The cap keeps the batch from driving the balance below zero. With 70 left of the entry and
      // a balance of 40, 40 expire, the balance reaches 0 and the loop stops at the next entry.
      const Decimal amount = lot.rest < balance ? lot.rest : balance;
      balance = balance - amount;
      rcp::PointsLedgerEntryRecord e;
      e.id = *id;
      e.tenant_id = tenant_id;
      e.customer_id = customer;
      e.entry_date = as_of;
      e.points = points_as_stored(-amount);
      e.entry_type = dcp::PointsEntryType::Expire;
      e.reference_type = std::string(dcp::kExpiredEarnReference);
      e.reference_id = lot.id;
      e.created_by = user_id;
      e.created_at = now;
      e.updated_at = now;
      expired.push_back(std::move(e));
    }
  }
  s.ledger.append(tx, expired);
  // A batch has no single row to name, so the audit row carries no id and no states; the count and
  // the day go into the metadata.
  detail::insert_programme_audit(
      s.audit, tx,
      AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, "loyalty:expire_points_batch",
                            "customer_points_ledger", std::nullopt, std::nullopt, std::nullopt)
          .with_metadata({{"rows_inserted", expired.size()}, {"as_of", as_of.to_text()}}));
  detail::commit_programme(tx);
  return expired.size();
}

std::vector<ExpiryResized> resize_refused_expiries(
    const persistence::customer_programs::PointsLedgerRepository& ledger, const Uuid& tenant_id,
    const std::vector<Uuid>& customers, const std::unordered_set<Uuid>& unsettled,
    const std::unordered_set<Uuid>& refused) {
  std::vector<ExpiryResized> out;
  // Nothing refused means nothing to resize, so the ledger is not read.
  if (customers.empty() || refused.empty()) return out;
  judge_expiries(
      ledger, tenant_id, customers,
      [&](const Uuid& id) { return unsettled.contains(id) && !refused.contains(id); },
      [&](const Uuid&, const dcp::points_ledger::ExpiryReturn& due,
          const dcp::points_ledger::LedgerMove* expiry, const auto&) {
        if (!refused.contains(due.expiry_id) || !(due.owed > due.returned) || !expiry) return;
        // What it took less what it owes back: what it should have taken.
        out.push_back(
            {due.expiry_id, points_as_stored(points_add(expiry->points, due.owed - due.returned))});
      });
  return out;
}

// Judges twice, and the order matters. The returns of the first pass are appended before the
// second pass reads; their new ids are not in `unsettled`, so they count as returned. Example: an
// expiry owes 30 on the server's entries and 50 with the own redemptions. The first pass writes
// 30, the second only the other 20.
std::vector<ExpiryReturnWritten> return_overdrawn_expiries(
    const persistence::customer_programs::PointsLedgerRepository& ledger,
    persistence::db::Executor& tx, const Uuid& tenant_id, const Uuid& user_id,
    const std::vector<Uuid>& customers, const std::unordered_set<Uuid>& unsettled,
    const std::unordered_set<Uuid>& own, const domain::shared::Timestamp& now) {
  std::vector<ExpiryReturnWritten> written;
  if (customers.empty()) return written;
  // The return of `due` for `customer`, when its identity is not written yet.
  const auto return_of = [&](const Uuid& customer, const dcp::points_ledger::ExpiryReturn& due)
      -> std::optional<rcp::PointsLedgerEntryRecord> {
    // Read for its entry date, which the return takes over. Without the expiry no return is made.
    const auto expiry = ledger.find_entry(tenant_id, due.expiry_id);
    if (!expiry) return std::nullopt;
    std::optional<Uuid> id;
    try {
      id = persistence::schema::computed_row_id(
          tx, "customer_points_ledger", tenant_id,
          persistence::schema::points_expiry_return_purpose(due.expiry_id, due.returns));
    } catch (const persistence::db::Error& e) {
      throw CustomerProgramsError(CustomerProgramsError::Variant::Internal, e.what());
    }
    if (!id) return std::nullopt;
    rcp::PointsLedgerEntryRecord e;
    e.id = *id;
    e.tenant_id = tenant_id;
    e.customer_id = customer;
    // Dated as the expiry it gives back from, whichever day a device learns of it.
    e.entry_date = expiry->entry_date;
    e.points = points_as_stored(due.owed - due.returned);
    e.entry_type = dcp::PointsEntryType::Adjust;
    e.reference_type = std::string(dcp::kReturnedExpiryReference);
    e.reference_id = due.expiry_id;
    e.created_by = user_id;
    e.created_at = now;
    e.updated_at = now;
    return e;
  };
  const auto append = [&](std::vector<ExpiryReturnWritten>& pass) {
    std::vector<rcp::PointsLedgerEntryRecord> rows;
    rows.reserve(pass.size());
    // The entries are copied for the ledger because `pass` still has to hand them, with their
    // `with` lists, to the result.
    for (const auto& r : pass) rows.push_back(r.entry);
    ledger.append(tx, rows);
    for (auto& r : pass) written.push_back(std::move(r));
  };

  // On what the server holds.
  std::vector<ExpiryReturnWritten> settled;
  judge_expiries(
      ledger, tenant_id, customers, [&](const Uuid& id) { return unsettled.contains(id); },
      [&](const Uuid& customer, const dcp::points_ledger::ExpiryReturn& due,
          const dcp::points_ledger::LedgerMove*, const auto&) {
        // Tests for a difference, not only for a debt: with 20 owed and 30 returned, the entry
        // would be an adjustment of -10.
        if (due.owed == due.returned) return;
        // The empty list marks a return that stands on no own redemption.
        if (auto e = return_of(customer, due)) settled.push_back({std::move(*e), {}});
      });
  append(settled);
  // Without own entries the second judgement would look at the same entries as the first.
  if (own.empty()) return written;

  // With this device's own redemptions and returns the server has not taken
  // too: what an expiry owes beyond the first judgement is owed to the own
  // redemptions recorded no later than it, and rides with them.
  std::vector<ExpiryReturnWritten> riding;
  judge_expiries(
      ledger, tenant_id, customers,
      [&](const Uuid& id) { return unsettled.contains(id) && !own.contains(id); },
      [&](const Uuid& customer, const dcp::points_ledger::ExpiryReturn& due,
          const dcp::points_ledger::LedgerMove* expiry,
          const std::vector<dcp::points_ledger::LedgerMove>& held) {
        // Only a debt counts in this pass. The expiry itself must be among the entries judged,
        // since its time is compared below.
        if (!(due.owed > due.returned) || !expiry) return;
        std::vector<Uuid> with;
        // Own returns count in the judgement but are not named here, only redemptions are. One
        // recorded at the same time as the expiry is included.
        for (const auto& m : held)
          if (own.contains(m.id) && m.type == dcp::PointsEntryType::Redeem &&
              m.created_at <= expiry->created_at)
            with.push_back(m.id);
        // With no such redemption to ride with, the debt is not written at all.
        if (with.empty()) return;
        if (auto e = return_of(customer, due)) riding.push_back({std::move(*e), std::move(with)});
      });
  append(riding);
  return written;
}

}  // namespace ferrovane::application::customer_programs::points
