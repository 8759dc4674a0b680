#include "push_judgement.hpp"

#include "domain/shared/record_limits.hpp"

namespace ferrovane::standin::sync_rules {
namespace {

using JudgedKey = std::pair<std::string, std::string>;

// What one pass judged of the records the rules keeping refusals of their
// own read, merged into what the passes before judged: a refusal stands over
// a record let go, and the first refusal over a later one.
void merge_judged(JudgedRecords& into, const JudgedRecords& pass) {
  for (const auto& [key, refusal] : pass) {
    auto [held, made] = into.try_emplace(key, refusal);
    if (!made && refusal && !held->second) held->second = refusal;
  }
}

std::map<JudgedKey, Refusal> refusals_so_far(const PushRefusals& refusals) {
  std::map<JudgedKey, Refusal> out;
  for (const auto& [key, refusal] : refusals)
    out.emplace(key, Refusal{refusal.first, refusal.second});
  return out;
}

// One pass of the rules, in their order.
class JudgingPass {
 public:
  JudgingPass(const std::vector<Change>& pushed, const nlohmann::json& changes,
              const std::string& tenant_id, const std::string& device, const HeldReaders& held,
              PushRefusals& refusals, std::set<JudgedKey>& filled)
      : pushed_(pushed),
        changes_(changes),
        tenant_id_(tenant_id),
        device_(device),
        held_(held),
        refusals_(refusals),
        filled_(filled) {}

  void run() {
    if (enter(JudgedPart::payouts)) take(payout_refusals(pushed_, held_.investment));
    // A record's move judged against the row the server holds; a delete the
    // live rows naming the record forbid (a plan's posted accruals); a move
    // the lines' goods forbid (an order shipped in part, cancelled) or that
    // its lines' figures bring it to while they fall short; the goods of an
    // order's lines moved once the server holds it cancelled or deleted.
    const bool lives = enter(JudgedPart::lives);
    // A row of no declared life the server holds deleted is not brought back.
    take(revived_refusals(pushed_, held_.holds_deleted));
    if (lives) {
      take(state_refusals(pushed_, held_.state, held_.holds_live));
      take(stale_move_refusals(pushed_, device_, held_.move_write));
      take(kept_refusals(pushed_, held_.kept_rows));
      take(held_back_refusals(pushed_, held_.held_back_rows, held_.naming_rows, held_.live_row));
      for (auto& [key, refusal] : filled_refusals(pushed_, held_.naming_rows, held_.live_row))
        if (refusals_.try_emplace(key, std::move(refusal.code), std::move(refusal.message)).second)
          filled_.insert(key);
      take(goods_refusals(pushed_, held_.state, held_.live_row));
    }
    // A value one live record holds, the shares a group's rows give, the
    // claims on the profit of the business.
    if (enter(JudgedPart::values)) {
      take(one_per_refusals(pushed_, held_.one_per_holders, held_.live_row));
      take(shares_refusals(pushed_, held_.shares));
      JudgedRecords claims;
      take(claims_refusals(pushed_, held_.claim_rows, held_.claim_refused_before, claims));
      for (const auto& [key, refusal] : claims) limits[key] = refusal;
    }
    // An employee already in a run whose period overlaps.
    if (enter(JudgedPart::periods)) {
      std::map<std::pair<std::size_t, std::string>, std::optional<Refusal>> judged;
      take(period_refusals(pushed_, held_.period, judged));
      for (const auto& [record, refusal] : judged)
        limits[{std::string(domain::shared::limits::one_per_period_rules()[record.first].table),
                record.second}] = refusal;
    }
    // An allocation names a live document of its kind that takes its money;
    // a line that keeps its entry holds the figures worked from it.
    take(allocation_refusals(pushed_, held_.live_row, held_.allocations_of, held_.held_deleted));
    take(entry_refusals(pushed_, held_.unit_factor));
    // What the records of a line take of it. What waits for a record of its
    // step renumbered is not there to count; a line saying taken what a
    // record refused so far took goes with it first: the server keeps its
    // own line, and what takes from the line's figure is judged on that.
    const auto waiting = waiting_step_refusals(changes_, tenant_id_, waits_for_number());
    if (enter(JudgedPart::within)) {
      take(taken_by_refused_refusals(pushed_, refusals_, held_.live_row));
      const auto taken_now = lines_taken_now(pushed_, waiting, refused());
      JudgedRecords settled;
      const auto limited = within_refusals(taken_now, held_.within, settled);
      take(limited);
      take(waiting_lines_refused(pushed_, waiting, limited));
      for (const auto& [key, refusal] : settled) {
        if (refusal) {
          limits[key] = refusal;
        } else {
          limits.try_emplace(key, std::nullopt);
        }
      }
    }
    // An item of a line another device removed, with the dispatch it is in;
    // a row naming a parent another device deleted, with what its step wrote
    // that names it; the rest of each refused step with it.
    take(deleted_line_refusals(pushed_, held_.held_deleted));
    take(deleted_parent_refusals(pushed_, held_.named_deleted()));
    take_steps();
    // What a record's credit settles within the note.
    if (enter(JudgedPart::credit)) take(credit_refusals(pushed_, held_.credit));
    // What the payments allocated to a document settle within its total (a
    // refused pay step takes its step along); a move the record's posted
    // payments forbid.
    if (enter(JudgedPart::totals)) {
      if (take(total_refusals(pushed_, held_.live_row, held_.allocated, held_.naming,
                              held_.total_refused_before, held_.held_version, totals)))
        take_steps();
      take(paid_back_refusals(pushed_, held_.live_row, held_.allocated, held_.held_version));
    }
    // What a transaction's allocations settle together within its amount.
    if (enter(JudgedPart::amounts))
      take(amount_refusals(pushed_, held_.live_row, held_.allocations_of, held_.held_version));
    // A record the rows naming it keep from its delete, and what a record
    // holds taken below nothing: the rows a delete is not judged by are
    // those waiting for their step, bearing a number another record holds,
    // or refused otherwise.
    if (enter(JudgedPart::in_use)) {
      const auto renumbering = waiting_step_refusals(changes_, tenant_id_, waits_for_number());
      take(in_use_refusals(
          pushed_, device_, held_.live_row, held_.named, held_.naming, held_.held_deleted,
          refused(),
          [&](const Change& c) {
            return renumbering.contains({c.table, c.id}) || held_.number_taken(c);
          },
          held_.in_use_write ? held_.in_use_write : held_.held_write));
      const auto still_waiting = waiting_step_refusals(changes_, tenant_id_, waits_for_number());
      take(taken_within_refusals(pushed_, held_.naming, [&](const Change& c) {
        return refusals_.contains({c.table, c.id}) || still_waiting.contains({c.table, c.id}) ||
               held_.number_taken(c);
      }));
    }
    // A count set from a stock another device changed meanwhile (telling
    // more than the filled rule of the same rows); stock a move takes back
    // out that another device moved first.
    if (enter(JudgedPart::set_from)) {
      for (auto& [key, refusal] :
           set_from_refusals(pushed_, held_.live_row, held_.rows_where, held_.held_version))
        tell_instead(refusals_, filled_, key, std::move(refusal));
      take(takes_back_refusals(pushed_, held_.live_row, held_.rows_where));
    }
    // A commission entry another device's run paid first, linked again.
    if (enter(JudgedPart::paid_once) &&
        take(paid_once_refusals(pushed_, held_.live_row, held_.naming)))
      take_steps();
    // A document whose line a rule refused carries what the line's change
    // did to its total.
    if (take(moved_total_refusals(pushed_, refusals_so_far(refusals_), held_.live_row,
                                  held_.moved_write ? held_.moved_write : held_.held_write)))
      take_steps();
    // A save's lines taken off its document (or added) on a copy the server
    // holds newer; a document the push would leave with sums its lines do
    // not make.
    take(stale_save_refusals(pushed_, device_, held_.held_write, held_.live_row));
    take(lines_total_refusals(pushed_, device_, held_.live_row, held_.naming, left_out(),
                              held_.held_write));
    // A refused save's top-up of its order's payments; a run paid with
    // commission entries the push does not take with it; their steps.
    bool stepped = take(refit_refusals(pushed_, refusals_so_far(refusals_)));
    stepped = take(paid_short_refusals(pushed_, device_, held_.live_row, held_.naming, left_out(),
                                       held_.held_write)) ||
              stepped;
    if (stepped) take_steps();
    // What names a record whose natural key another record holds.
    take(held_key_refusals(pushed_, [&](const Change& c) -> std::optional<JudgedKey> {
      if (refusals_.contains({c.table, c.id})) return std::nullopt;
      return held_.key_held_by(c);
    }));
    // A line saying taken what a record the push refused took.
    take(taken_by_refused_refusals(pushed_, refusals_, held_.live_row));
  }

  // What the limits (claims, periods, within) and the totals judged of the
  // records they keep refusals of.
  JudgedRecords limits;
  JudgedRecords totals;

 private:
  bool enter(JudgedPart part) const { return !held_.enter || held_.enter(part); }

  // Adds a rule's refusals but over those standing: whether one was new.
  bool take(const std::map<JudgedKey, Refusal>& found) {
    bool added = false;
    for (const auto& [key, refusal] : found)
      added = refusals_.try_emplace(key, refusal.code, refusal.message).second || added;
    return added;
  }

  void take_steps() { take(step_refusals(pushed_, refusals_so_far(refusals_), held_.step_of)); }

  std::function<bool(const Change&)> refused() const {
    return [this](const Change& c) { return refusals_.contains({c.table, c.id}); };
  }
  std::function<bool(const Change&)> waits_for_number() const {
    return [this](const Change& c) {
      return !refusals_.contains({c.table, c.id}) && held_.number_taken(c);
    };
  }
  std::function<bool(const Change&)> left_out() const {
    return left_out_now(refusals_, changes_, tenant_id_, held_.number_taken);
  }

  const std::vector<Change>& pushed_;
  const nlohmann::json& changes_;
  const std::string& tenant_id_;
  const std::string& device_;
  const HeldReaders& held_;
  PushRefusals& refusals_;
  std::set<JudgedKey>& filled_;
};

}  // namespace

PushJudgement judge_push(const std::vector<Change>& pushed, const nlohmann::json& changes,
                         const std::string& tenant_id, const std::string& device,
                         const HeldReaders& held, PushRefusals& refusals, RefusedPieces& kept) {
  PushJudgement out;
  // The rows the filled rule refused, which a more telling refusal of the
  // same rows replaces (tell_instead).
  std::set<JudgedKey> filled;
  JudgedRecords limits;
  JudgedRecords totals;
  {
    JudgingPass pass(pushed, changes, tenant_id, device, held, refusals, filled);
    pass.run();
    ++out.passes;
    merge_judged(limits, pass.limits);
    merge_judged(totals, pass.totals);
  }
  // What the rules keeping refusals of their own judged is kept once every
  // pass has spoken: a record one limit refused is not let go by another
  // that passed it, and a record the push refuses on another count stays
  // refused.
  std::set<JudgedKey> let_go;
  settle_remembered(limits, refusals, let_go, held.keep_limit, held.forget_limit);
  settle_remembered(totals, refusals, let_go, held.keep_total, held.forget_total);
  // A step refused whole stays refused for each of its records.
  out.named_steps =
      hold_refused_steps(pushed, held.given(), let_go, refusals, held.held_version, kept);
  // A step with a record to renumber waits whole for it.
  for (auto& [key, refusal] : waiting_step_refusals(changes, tenant_id, [&](const Change& c) {
         return !refusals.contains({c.table, c.id}) && held.number_taken(c);
       }))
    refusals.try_emplace(key, std::move(refusal.code), std::move(refusal.message));
  return out;
}

}  // namespace ferrovane::standin::sync_rules
