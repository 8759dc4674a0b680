#pragma once
// The server's judgement of a push: the one sequence of the rules both row
// stores of the stand-in call (the in-memory store and the PostgreSQL one),
// each over its own data through the readers below. The sequence is written
// here once, so each rule speaks in the same place on either store.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync_rules.hpp"

namespace ferrovane::standin::sync_rules {

// (table, id) -> (code, message): the refusals of a push.
using PushRefusals =
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;

// The parts of the sequence a store may hold to work of its own before the
// rules of it speak (its locks), or leave out where the push holds nothing
// those rules judge. The order is the sequence's.
enum class JudgedPart {
  payouts,    // payout_refusals
  lives,      // state, stale move, kept, held back, filled and goods (a row
              // brought back is judged once the part is entered, whether or
              // not its rules judge the push)
  values,     // one per, shares and claims
  periods,    // one per period
  within,     // what the records of a line take of it
  credit,     // what a record's credit settles
  totals,     // what the payments allocated to a document settle, paid back
  amounts,    // what a transaction's allocations settle within its amount
  in_use,     // in use, taken within
  set_from,   // a count set from a stock, stock taken back
  paid_once,  // a commission entry paid once
};

using HeldWriteOf =
    std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>;
using HeldStateOf =
    std::function<std::optional<HeldState>(const std::string& table, const std::string& id)>;
using JudgedRecords = std::map<std::pair<std::string, std::string>, std::optional<Refusal>>;

// What a store reads of what it holds for the rules, and where it keeps what
// outlasts the push. Each reader is what the rule of the same name takes.
struct HeldReaders {
  // Called before each part of each pass: whether its rules judge the push.
  // None: every part judges it.
  std::function<bool(JudgedPart part)> enter;

  std::function<HeldInvestment(const std::string& investment)> investment;
  HeldStateOf state;
  std::function<bool(const std::string& table, const std::string& id)> holds_live;
  // Whether the server holds a row, deleted (revived_refusals).
  std::function<bool(const std::string& table, const std::string& id)> holds_deleted;
  // The last write of a record whose move is judged, with its state.
  HeldWriteOf move_write;
  KeptRows kept_rows;
  HeldBackRows held_back_rows;
  NamingRows naming_rows;
  LiveRow live_row;
  std::function<std::vector<std::string>(const OnePerClaim& claim, const std::string& id)>
      one_per_holders;
  HeldShares shares;
  ClaimRowsOf claim_rows;
  RefusedBefore claim_refused_before;
  PeriodHolders period;
  AllocationsOf allocations_of;
  // Whether a record the server holds is deleted so that it holds its
  // children back (holds_children_back).
  HeldDeleted held_deleted;
  UnitFactor unit_factor;
  WithinHolders within;
  // Whether the server holds the number a change is pushed with on another
  // record.
  std::function<bool(const Change& change)> number_taken;
  // The push's rows naming a parent another device deleted.
  std::function<std::map<std::pair<std::string, std::string>, ParentRef>()> named_deleted;
  // The step of a record of a within rule (step_refusals).
  std::function<std::optional<std::string>(std::size_t rule, const std::string& record)> step_of;
  CreditHolders credit;
  AllocatedTo allocated;
  RowsNaming naming;
  RefusedBefore total_refused_before;
  HeldVersion held_version;
  NamedRows named;
  // The last write of a record whose delete is judged (in_use_refusals).
  HeldWriteOf in_use_write;
  RowsWhere rows_where;
  // The version a line's document is judged on (moved_total_refusals); none:
  // held_write.
  HeldWriteOf moved_write;
  HeldWriteOf held_write;
  // The record holding a change's natural key, asked of the push's rows not
  // refused.
  KeyHeldBy key_held_by;

  // The refusals given before any rule, and the rows refused on their own
  // (the branch wall's), asked once every rule has spoken.
  std::function<std::set<std::pair<std::string, std::string>>()> given;
  // What the rules keeping refusals of their own settle, kept from push to
  // push: the limits' (claims, periods, within) and the totals'.
  std::function<void(const std::pair<std::string, std::string>& key, const Refusal& refusal)>
      keep_limit;
  std::function<void(const std::pair<std::string, std::string>& key)> forget_limit;
  std::function<void(const std::pair<std::string, std::string>& key, const Refusal& refusal)>
      keep_total;
  std::function<void(const std::pair<std::string, std::string>& key)> forget_total;
};

// The push judged: its refusals added to `refusals` (those given before any
// rule standing), what the rules keeping refusals of their own settled kept
// or forgotten through `held`, and the steps refused whole held in `kept`
// (hold_refused_steps), whose names the answer carries. A step with a record
// to renumber waits whole for it.
struct PushJudgement {
  NamedSteps named_steps;
  // How many passes of the rules the push took.
  std::size_t passes = 0;
};
PushJudgement judge_push(const std::vector<Change>& pushed, const nlohmann::json& changes,
                         const std::string& tenant_id, const std::string& device,
                         const HeldReaders& held, PushRefusals& refusals, RefusedPieces& kept);

}  // namespace ferrovane::standin::sync_rules
