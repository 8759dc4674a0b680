#include "application/governance/investment_accruals.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/governance/accrual.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "persistence/governance/sales_base_repository.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::investment_accruals {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::errors::GovernanceError;
using domain::shared::Decimal;
using domain::shared::Uuid;
using AccrualClock = std::chrono::steady_clock;

std::mutex g_accrual_stats_mutex;
AccrualRunStats g_accrual_stats;

// Whose figures a period's base is: the scope with its location or products.
struct BaseScope {
  dg::PlanScope scope = dg::PlanScope::Company;
  std::optional<Uuid> location_id;
  std::vector<Uuid> product_ids;  // sorted
  friend bool operator<(const BaseScope& a, const BaseScope& b) {
    return std::tie(a.scope, a.location_id, a.product_ids) <
           std::tie(b.scope, b.location_id, b.product_ids);
  }
};

BaseScope base_scope_of(dg::PlanScope scope, const std::optional<Uuid>& location,
                        std::vector<Uuid> products) {
  std::sort(products.begin(), products.end());
  BaseScope key{scope, std::nullopt, {}};
  if (scope == dg::PlanScope::Location) key.location_id = location;
  if (scope == dg::PlanScope::Product) key.product_ids = std::move(products);
  return key;
}

// The periods asked of one scope, answered with their summed figures.
struct BaseAsk {
  std::vector<dg::AccrualPeriod> periods;
  std::vector<dg::PeriodSalesBase> bases;
};

// A plan's or pool's periods still to accrue, and those accrued already
// whose figures are read again (see `run`).
struct PlanWork {
  dg::InvestmentEarningPlan plan;
  Decimal principal;
  std::vector<dg::AccrualPeriod> periods;
  std::vector<std::optional<dg::PeriodSalesBase>> bases;
  std::vector<dg::AccrualPeriod> accrued;
  std::vector<std::optional<dg::PeriodSalesBase>> accrued_bases;
};

struct PoolWork {
  dg::ProfitPool pool;
  std::vector<dg::AccrualPeriod> periods;
  std::vector<dg::PeriodSalesBase> bases;
  std::vector<dg::AccrualPeriod> accrued;
  std::vector<dg::PeriodSalesBase> accrued_bases;
};

// The periods that ended by `last` (the latest accrued), oldest first: those
// a plan or pool has accrued already.
std::vector<dg::AccrualPeriod> accrued_periods(dg::PlanPeriod kind, const std::string& start,
                                               const std::optional<std::string>& end,
                                               const std::optional<std::string>& last) {
  if (!last) return {};
  return dg::accrual::periods(kind, start, end, std::nullopt, *last);
}

// `accrued` then `periods`, as one ask of a scope.
std::vector<dg::AccrualPeriod> both(const std::vector<dg::AccrualPeriod>& accrued,
                                    const std::vector<dg::AccrualPeriod>& periods) {
  std::vector<dg::AccrualPeriod> out = accrued;
  out.insert(out.end(), periods.begin(), periods.end());
  return out;
}

// A plan's period accrued already, as its figures now give it: its live
// entries among `held` (the plan's), the amount now (none: nothing to
// write) and whether it is accrued again. It is when the entries add up to
// another amount as stored, unless one of them was written before the
// plan's terms last changed (they may then differ from those it was
// accrued on); a change of its status alone (a pause, a resume, an end)
// leaves the time its terms date from as it was (`plan::terms_changed_at`).
// Written, as that time, by the time of a write: the server stamps every
// row it takes with the time of the push, so a row pushed carries the
// server's clock and one not pushed yet this device's; a plan pushed with
// the entries of its first run is stamped with them and has not changed
// since.
struct PlanPeriodAgain {
  std::vector<const dg::InvestmentLedgerEntry*> entries;
  std::optional<Decimal> amount;
  bool again = false;
};
PlanPeriodAgain plan_period_again(const PlanWork& w, std::size_t k,
                                  const std::vector<dg::InvestmentLedgerEntry>& held) {
  const auto& period = w.accrued[k];
  PlanPeriodAgain out;
  Decimal was;
  bool terms_since = false;
  for (const auto& e : held)
    if (e.investment_id == w.plan.investment_id && e.period_start == period.start &&
        e.period_end == period.end) {
      out.entries.push_back(&e);
      was += e.amount;
      terms_since = terms_since || e.updated_at < dg::plan::terms_changed_at(w.plan);
    }
  const auto amount = dg::accrual::plan_period_amount(w.plan, w.principal, w.accrued_bases[k]);
  const Decimal now = amount ? domain::finance::stored_money(*amount) : Decimal();
  if (!now.is_zero()) out.amount = amount;
  out.again = !terms_since && was != now;
  return out;
}

// The pool's stored period of `span` among `held` (the pool's live
// periods) when its figures are no longer those `base` gives: the period
// to accrue again; none otherwise.
const dg::PoolPeriod* pool_period_again(const std::vector<dg::PoolPeriod>& held,
                                        const dg::AccrualPeriod& span,
                                        const dg::PeriodSalesBase& base) {
  const auto stored = std::find_if(held.begin(), held.end(), [&](const dg::PoolPeriod& p) {
    return p.period_start == span.start && p.period_end == span.end;
  });
  if (stored == held.end()) return nullptr;
  const dg::PeriodSalesBase was{
      stored->revenue, stored->returns, stored->cogs, stored->returned_cost, {}, {}, {}};
  return dg::accrual::same_sales(was, base) ? nullptr : &*stored;
}

// Keeps the accrued periods (with their bases) for which `again(k)` holds.
template <class Base, class Again>
void keep_accrued(std::vector<dg::AccrualPeriod>& accrued, std::vector<Base>& bases,
                  const Again& again) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < accrued.size(); ++k)
    if (again(k)) {
      accrued[kept] = accrued[k];
      bases[kept] = bases[k];
      ++kept;
    }
  accrued.resize(kept);
  bases.resize(kept);
}

// Each scope's figures read once, day by day, over the range its periods cover.
// The tenant's and the branches' scopes together, from one statement grouped
// by day and branch, when there are two or more of them.
void answer_bases(persistence::db::Executor& tx, const Uuid& tenant_id,
                  std::map<BaseScope, BaseAsk>& asks) {
  std::vector<BaseAsk*> branch_asks;
  std::vector<persistence::governance::BranchAsk> branches;
  for (auto& [key, ask] : asks)
    if (key.scope == dg::PlanScope::Company ||
        (key.scope == dg::PlanScope::Location && key.location_id)) {
      branch_asks.push_back(&ask);
      branches.push_back({key.location_id, ask.periods});
    }
  if (branches.size() >= 2) {
    auto bases = persistence::governance::branch_period_bases(tx, tenant_id, branches);
    for (std::size_t i = 0; i < branch_asks.size(); ++i)
      branch_asks[i]->bases = std::move(bases[i]);
  } else {
    branch_asks.clear();
  }
  for (auto& [key, ask] : asks) {
    if (std::find(branch_asks.begin(), branch_asks.end(), &ask) != branch_asks.end()) continue;
    ask.bases = persistence::governance::period_bases(tx, tenant_id, key.scope, key.location_id,
                                                      key.product_ids, ask.periods);
  }
}

// Registers the periods with the scope's ask; returns where they start in it.
std::size_t ask_for(std::map<BaseScope, BaseAsk>& asks, const BaseScope& key,
                    const std::vector<dg::AccrualPeriod>& periods) {
  auto& ask = asks[key];
  const std::size_t at = ask.periods.size();
  ask.periods.insert(ask.periods.end(), periods.begin(), periods.end());
  return at;
}

dg::InvestmentLedgerEntry accrual_entry(const GovernanceServices& s, const Uuid& tenant_id,
                                        const Uuid& user_id, const Uuid& id,
                                        const Uuid& investment_id, const dg::AccrualPeriod& period,
                                        const Decimal& amount, std::string reference_type,
                                        const Uuid& reference_id, std::string notes) {
  const auto now = s.clock.now();
  dg::InvestmentLedgerEntry e;
  e.id = id;
  e.tenant_id = tenant_id;
  e.investment_id = investment_id;
  e.entry_type = dg::LedgerEntryType::Accrual;
  e.entry_date = period.end;
  e.period_start = period.start;
  e.period_end = period.end;
  e.amount = amount;
  e.reference_type = std::move(reference_type);
  e.reference_id = reference_id;
  e.notes = std::move(notes);
  e.created_by = user_id;
  e.created_at = now;
  e.updated_at = now;
  return e;
}

rg::InvestmentLedgerEntryRecord write_accrual(const GovernanceServices& s,
                                              persistence::db::Executor& tx, const Uuid& tenant_id,
                                              const Uuid& user_id,
                                              const dg::InvestmentLedgerEntry& entry) {
  auto record = rg::to_record(s.ledger.create(tx, entry));
  steps::audit_created(s, tx, tenant_id, user_id, "investment_ledger:create",
                       "investment_ledger_entry", record.id, records::value_text(record));
  return record;
}

// The entries written in few statements, then their audit rows likewise; the
// records as stored appended to `out`, in the order given.
void write_accruals(const GovernanceServices& s, persistence::db::Executor& tx,
                    const Uuid& tenant_id, const Uuid& user_id,
                    std::vector<dg::InvestmentLedgerEntry> entries,
                    std::vector<rg::InvestmentLedgerEntryRecord>& out) {
  if (entries.empty()) return;
  std::vector<std::pair<Uuid, std::string>> audits;
  audits.reserve(entries.size());
  for (auto& e : s.ledger.create_all(tx, std::move(entries))) {
    out.push_back(rg::to_record(e));
    audits.emplace_back(out.back().id, records::value_text(out.back()));
  }
  steps::audit_all_created(s, tx, tenant_id, user_id, "investment_ledger:create",
                           "investment_ledger_entry", std::move(audits));
}

// An accrual entry of a period accrued again deleted, with its audit row.
void delete_accrual(const GovernanceServices& s, persistence::db::Executor& tx,
                    const Uuid& tenant_id, const Uuid& user_id,
                    const dg::InvestmentLedgerEntry& entry) {
  s.ledger.soft_delete(tx, tenant_id, entry.id, entry.version);
  if (s.deleted) s.deleted("investment_ledger_entries", entry.id, entry.version);
  steps::audit(s, tx, tenant_id, user_id, "investment_ledger:delete", "investment_ledger_entry",
               entry.id, records::to_value(rg::to_record(entry)), std::nullopt);
}

// computed_row_slots, its failure an internal one.
std::vector<persistence::schema::ComputedRowSlot> computed_slots(
    persistence::db::Executor& tx, std::string_view table, const Uuid& tenant_id,
    const std::vector<std::string>& purposes) {
  if (purposes.empty()) return {};
  try {
    return persistence::schema::computed_row_slots(tx, table, tenant_id, purposes);
  } catch (const persistence::db::Error& e) {
    throw GovernanceError(GovernanceError::Variant::Internal, std::string(e.what()));
  }
}

// The derived identity of a computed row (persistence/schema/computed_rows.hpp),
// or none when a live row holds it: the row is written already.
std::optional<Uuid> computed_id(persistence::db::Executor& tx, std::string_view table,
                                const Uuid& tenant_id, const std::string& purpose) {
  try {
    return persistence::schema::computed_row_id(tx, table, tenant_id, purpose);
  } catch (const persistence::db::Error& e) {
    throw GovernanceError(GovernanceError::Variant::Internal, std::string(e.what()));
  }
}

// About how long one write transaction of the run holds the write gate.
constexpr std::chrono::milliseconds kWriteSlice{25};

constexpr std::string_view kLedgerTable = "investment_ledger_entries";
constexpr std::string_view kPoolPeriodTable = "investment_profit_pool_periods";

bool investment_missing(const std::function<void()>& read) {
  try {
    read();
    return false;
  } catch (const GovernanceError& e) {
    if (e.variant() == GovernanceError::Variant::InvestmentNotFound) return true;
    throw;
  }
}

}  // namespace

AccrualRunStats last_run_stats() {
  const std::lock_guard lock(g_accrual_stats_mutex);
  return g_accrual_stats;
}

rg::AccrualRunResult run(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id,
                         const WriteUnit& in_own_write) {
  steps::require(s, kAccrualPermission);
  const auto read_started = AccrualClock::now();
  std::vector<PlanWork> plan_work;
  std::vector<PoolWork> pool_work;
  {
    auto tx = steps::begin_read(s);
    // Periods end on the workspace's business day, not on the UTC one.
    const std::string today =
        persistence::db::tenant_business_day(tx, tenant_id, s.clock.now()).to_text();
    std::map<BaseScope, BaseAsk> asks;
    std::vector<std::pair<BaseScope, std::size_t>> plan_asks, pool_asks;
    for (auto& plan : s.plans.list(tx, tenant_id)) {
      // A paused or ended plan accrues no new period; those it accrued
      // while it ran are read again as a running plan's.
      const bool running = plan.status == dg::PlanStatus::Active;
      dg::Investment investment;
      if (investment_missing(
              [&] { investment = s.investments.find_by_id(tx, tenant_id, plan.investment_id); }))
        continue;
      if (investment.status != dg::InvestmentStatus::Active) continue;
      const auto last = s.ledger.last_accrual_end(tx, tenant_id, investment.id, plan.id);
      auto periods =
          running ? dg::accrual::periods(plan.period, plan.start_date, plan.end_date, last, today)
                  : std::vector<dg::AccrualPeriod>{};
      const bool needs_base = dg::accrual::needs_base(plan);
      auto accrued = needs_base ? accrued_periods(plan.period, plan.start_date, plan.end_date, last)
                                : std::vector<dg::AccrualPeriod>{};
      if (periods.empty() && accrued.empty()) continue;
      const auto key = base_scope_of(plan.scope, plan.location_id, plan.product_ids);
      plan_asks.emplace_back(
          key, needs_base ? ask_for(asks, key, both(accrued, periods)) : std::size_t(-1));
      plan_work.push_back(PlanWork{std::move(plan),
                                   investment.principal_amount,
                                   std::move(periods),
                                   {},
                                   std::move(accrued),
                                   {}});
    }
    for (auto& pool : s.pools.list(tx, tenant_id)) {
      // A closed pool accrues no new period; those it accrued while active
      // are read again as an active pool's (each is split on its own
      // terms, kept in the period). A draft has accrued none.
      if (pool.status == dg::PoolStatus::Draft) continue;
      const bool running = pool.status == dg::PoolStatus::Active;
      // Checked before anything is written: a broken pool fails the run whole.
      if (running) steps::rule([&] { dg::pool::validate(pool); });
      const auto last = s.pools.last_period_end(tx, tenant_id, pool.id);
      auto periods =
          running ? dg::accrual::periods(pool.period, pool.start_date, pool.end_date, last, today)
                  : std::vector<dg::AccrualPeriod>{};
      auto accrued = accrued_periods(pool.period, pool.start_date, pool.end_date, last);
      if (periods.empty() && accrued.empty()) continue;
      const auto key = base_scope_of(pool.scope, pool.location_id, pool.product_ids);
      pool_asks.emplace_back(key, ask_for(asks, key, both(accrued, periods)));
      pool_work.push_back(
          PoolWork{std::move(pool), std::move(periods), {}, std::move(accrued), {}});
    }
    answer_bases(tx, tenant_id, asks);
    for (std::size_t i = 0; i < plan_work.size(); ++i) {
      auto& w = plan_work[i];
      w.bases.assign(w.periods.size(), std::nullopt);
      w.accrued_bases.assign(w.accrued.size(), std::nullopt);
      if (plan_asks[i].second == std::size_t(-1)) continue;
      const auto& bases = asks.at(plan_asks[i].first).bases;
      const std::size_t at = plan_asks[i].second;
      for (std::size_t k = 0; k < w.accrued.size(); ++k) w.accrued_bases[k] = bases[at + k];
      for (std::size_t k = 0; k < w.periods.size(); ++k)
        w.bases[k] = bases[at + w.accrued.size() + k];
    }
    for (std::size_t i = 0; i < pool_work.size(); ++i) {
      auto& w = pool_work[i];
      const auto& bases = asks.at(pool_asks[i].first).bases;
      const auto at = bases.begin() + static_cast<std::ptrdiff_t>(pool_asks[i].second);
      const auto split = at + static_cast<std::ptrdiff_t>(w.accrued.size());
      w.accrued_bases.assign(at, split);
      w.bases.assign(split, split + static_cast<std::ptrdiff_t>(w.periods.size()));
    }
    // Of the periods accrued already, those whose figures now give another
    // result (read again when written); a plan or pool with nothing else to
    // write is left alone.
    for (auto& w : plan_work) {
      if (w.accrued.empty()) continue;
      const auto held = s.ledger.live_accruals(tx, tenant_id, w.plan.id);
      std::vector<bool> again;
      for (std::size_t k = 0; k < w.accrued.size(); ++k)
        again.push_back(plan_period_again(w, k, held).again);
      keep_accrued(w.accrued, w.accrued_bases, [&](std::size_t k) { return again[k]; });
    }
    for (auto& w : pool_work) {
      if (w.accrued.empty()) continue;
      const auto held = s.pools.list_periods(tx, tenant_id, w.pool.id);
      keep_accrued(w.accrued, w.accrued_bases, [&](std::size_t k) {
        return pool_period_again(held, w.accrued[k], w.accrued_bases[k]) != nullptr;
      });
    }
    std::erase_if(plan_work,
                  [](const PlanWork& w) { return w.periods.empty() && w.accrued.empty(); });
    std::erase_if(pool_work,
                  [](const PoolWork& w) { return w.periods.empty() && w.accrued.empty(); });
    steps::commit(tx);
  }
  AccrualRunStats stats;
  stats.read_phase =
      std::chrono::duration_cast<std::chrono::microseconds>(AccrualClock::now() - read_started);
  const auto timed_write = [&](const std::function<void(const GovernanceServices&)>& unit) {
    const auto started = AccrualClock::now();
    in_own_write(unit);
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(AccrualClock::now() - started);
    ++stats.writes;
    stats.longest_write = std::max(stats.longest_write, took);
  };

  // The plans, then the pools, a few to a write transaction, so that each
  // transaction holds the write gate for about kWriteSlice: as many as the
  // one before wrote in that time (its writes, its capture and its commit),
  // one at first and at least one. Its writes stop sooner when they alone
  // take a third of the slice (plans with more to write than the ones
  // before). A writer waiting meanwhile goes next (the gate serves waiters in
  // the order they came). `write(ws, first, last)` writes work[first, last),
  // up to `batch` of them at once.
  const auto in_slices = [&](const auto& work, std::size_t batch, const auto& write) {
    std::size_t next = 0;
    std::size_t take = 1;
    while (next < work.size()) {
      const std::size_t first = next;
      const std::size_t last = std::min(work.size(), next + take);
      std::optional<AccrualClock::time_point> began;
      timed_write([&](const GovernanceServices& ws) {
        began = AccrualClock::now();
        while (next < last) {
          const std::size_t upto = std::min(last, next + batch);
          write(ws, next, upto);
          next = upto;
          if (AccrualClock::now() - *began >= kWriteSlice / 3) break;
        }
      });
      const auto held = AccrualClock::now() - *began;
      take = std::max<std::size_t>(
          1, static_cast<std::size_t>(static_cast<double>(next - first) * kWriteSlice / held));
    }
  };

  rg::AccrualRunResult result;
  std::size_t planned = 0;
  for (const auto& w : plan_work) planned += w.periods.size();
  result.created.reserve(planned);
  std::vector<rg::InvestmentLedgerEntryRecord> pool_entries;
  // A few plans at once: each statement below serves all of them.
  constexpr std::size_t kPlansAtOnce = 8;
  in_slices(
      plan_work, kPlansAtOnce,
      [&](const GovernanceServices& ws, std::size_t first, std::size_t last) {
        auto tx = steps::begin(ws);
        // Each plan as it is now, its investment's status and its last
        // accrued period: one changed, deleted, paused or ended since it was
        // read (its version), or whose investment was closed, cancelled or
        // deleted meanwhile, is left to the next run (which leaves it as a
        // run begun then would). One paused or ended when read has only its
        // accrued periods to write.
        std::vector<Uuid> ids;
        for (std::size_t p = first; p < last; ++p) ids.push_back(plan_work[p].plan.id);
        const auto states = ws.ledger.plan_accrual_states(tx, tenant_id, ids);
        // The periods still to write (those accrued already whose amount
        // the figures now give otherwise among them, their entries deleted
        // first), then their identities, read together.
        std::vector<std::pair<std::size_t, const dg::AccrualPeriod*>> due;  // plan, period
        std::vector<Decimal> amounts;
        std::vector<std::string> purposes;
        for (std::size_t p = first; p < last; ++p) {
          const auto& w = plan_work[p];
          const auto state = std::find_if(states.begin(), states.end(),
                                          [&](const auto& st) { return st.id == w.plan.id; });
          if (state == states.end() || state->version != w.plan.version ||
              dg::plan::status_from_text(state->status) != w.plan.status ||
              !state->investment_status ||
              dg::investment::parse_status(*state->investment_status) !=
                  dg::InvestmentStatus::Active)
            continue;
          if (!w.accrued.empty()) {
            const auto held = ws.ledger.live_accruals(tx, tenant_id, w.plan.id);
            for (std::size_t k = 0; k < w.accrued.size(); ++k) {
              const auto& period = w.accrued[k];
              const auto again = plan_period_again(w, k, held);
              if (!again.again) continue;
              for (const auto* e : again.entries) delete_accrual(ws, tx, tenant_id, user_id, *e);
              if (!again.amount) continue;
              due.emplace_back(p, &period);
              amounts.push_back(*again.amount);
              purposes.push_back(
                  persistence::schema::plan_accrual_purpose(w.plan.id, period.start));
            }
          }
          const auto& last_end = state->last_accrual_end;
          for (std::size_t k = 0; k < w.periods.size(); ++k) {
            const auto& period = w.periods[k];
            if (last_end && period.end <= *last_end) continue;
            const auto amount = dg::accrual::plan_period_amount(w.plan, w.principal, w.bases[k]);
            if (!amount || domain::finance::stored_money(*amount).is_zero()) {
              ++result.skipped_profit_share;
              continue;
            }
            due.emplace_back(p, &period);
            amounts.push_back(*amount);
            purposes.push_back(persistence::schema::plan_accrual_purpose(w.plan.id, period.start));
          }
        }
        // One entry per plan and period, whichever devices run it.
        const auto slots = computed_slots(tx, kLedgerTable, tenant_id, purposes);
        std::vector<dg::InvestmentLedgerEntry> entries;
        entries.reserve(due.size());
        std::string notes;
        for (std::size_t i = 0; i < due.size(); ++i) {
          const auto& [p, period] = due[i];
          const auto& plan = plan_work[p].plan;
          if (i == 0 || due[i - 1].first != p) notes = "Accrual for plan " + plan.display_name;
          if (slots[i].written) continue;
          entries.push_back(accrual_entry(
              ws, tenant_id, user_id, slots[i].id, plan.investment_id, *period, amounts[i],
              std::string(domain::foundation::kPlanAccrualReference), plan.id, notes));
        }
        write_accruals(ws, tx, tenant_id, user_id, std::move(entries), result.created);
        steps::commit(tx);
      });
  const auto write_pool = [&](const GovernanceServices& ws, const PoolWork& w) {
    auto tx = steps::begin(ws);
    dg::ProfitPool pool;
    try {
      pool = ws.pools.find_by_id(tx, tenant_id, w.pool.id);
    } catch (const GovernanceError& e) {
      if (e.variant() == GovernanceError::Variant::InvestmentPoolNotFound) return;
      throw;
    }
    if (pool.version != w.pool.version || pool.status != w.pool.status) return;
    const auto last = ws.pools.last_period_end(tx, tenant_id, pool.id);
    // Each member's investment read once: its status and start decide.
    std::vector<std::optional<dg::Investment>> investments;
    for (const auto& m : pool.members) {
      std::optional<dg::Investment> found;
      investment_missing(
          [&] { found = ws.investments.find_by_id(tx, tenant_id, m.investment_id); });
      investments.push_back(std::move(found));
    }
    // The period's split among `shares` on `base`, written with its member
    // entries under the first free identity of the pool and start.
    const auto write_period = [&](const dg::AccrualPeriod& span, const dg::PeriodSalesBase& base,
                                  const Decimal& retained_percent,
                                  const std::vector<dg::PoolMemberShare>& shares) {
      // One period per pool and start, and one entry per period and
      // member, whichever devices run it.
      const auto period_id =
          computed_id(tx, kPoolPeriodTable, tenant_id,
                      persistence::schema::pool_period_purpose(pool.id, span.start));
      if (!period_id) return;
      const Decimal gross = dg::accrual::gross_profit(base);
      auto split = dg::pool::compute_period(gross, retained_percent, shares);
      for (auto& a : split.allocations)
        if (a.amount.is_positive())
          a.ledger_entry_id = computed_id(
              tx, kLedgerTable, tenant_id,
              persistence::schema::pool_allocation_purpose(*period_id, a.investment_id));
      const auto now = ws.clock.now();
      dg::PoolPeriod period;
      period.id = *period_id;
      period.tenant_id = tenant_id;
      period.pool_id = pool.id;
      period.pool_name = pool.name;
      period.period_start = span.start;
      period.period_end = span.end;
      period.revenue = base.revenue;
      period.returns = base.returns;
      period.cogs = base.cogs;
      period.returned_cost = base.returned_cost;
      period.gross_profit = gross;
      period.retained_percent = retained_percent;
      period.retained_amount = Decimal::rescale(split.retained_amount, 4);
      period.distributable_amount = Decimal::rescale(split.distributable_amount, 4);
      period.gross_profit = Decimal::rescale(gross, 4);
      period.allocations = split.allocations;
      period.computed_at = now;
      period.created_at = now;
      period.updated_at = now;
      ws.pools.insert_period(tx, period);
      for (const auto& a : period.allocations)
        if (a.ledger_entry_id)
          pool_entries.push_back(write_accrual(
              ws, tx, tenant_id, user_id,
              accrual_entry(ws, tenant_id, user_id, *a.ledger_entry_id, a.investment_id, span,
                            a.amount, std::string(domain::foundation::kPoolAccrualReference),
                            period.id, "Accrual for pool " + pool.name)));
      const auto record = rg::to_record(period);
      steps::audit_created(ws, tx, tenant_id, user_id, "investment_pool_period:create",
                           "investment_pool_period", period.id, records::value_text(record));
      result.created_pool_periods.push_back(record);
    };
    // A member takes part when its investment is active and began by the
    // period's end.
    const auto eligible = [&](std::size_t m, const dg::AccrualPeriod& span) {
      const auto& i = investments[m];
      return i && i->status == dg::InvestmentStatus::Active && i->start_date <= span.end;
    };
    if (!w.accrued.empty()) {
      const auto held = ws.pools.list_periods(tx, tenant_id, pool.id);
      for (std::size_t k = 0; k < w.accrued.size(); ++k) {
        const auto& span = w.accrued[k];
        const auto& base = w.accrued_bases[k];
        const auto* stored = pool_period_again(held, span, base);
        if (stored == nullptr) continue;
        // Split again as it was split: the period's own retained percent and
        // members with their shares. A member that received a share took
        // part; one that received none took no part when the period had
        // something to allocate, and otherwise takes part as the pool's
        // member would now.
        const bool allocated = std::any_of(stored->allocations.begin(), stored->allocations.end(),
                                           [](const auto& a) { return a.amount.is_positive(); });
        std::vector<dg::PoolMemberShare> shares;
        for (const auto& a : stored->allocations) {
          bool takes_part = a.amount.is_positive();
          if (!allocated) {
            const auto member =
                std::find_if(pool.members.begin(), pool.members.end(),
                             [&](const auto& m) { return m.investment_id == a.investment_id; });
            takes_part = member != pool.members.end() &&
                         eligible(static_cast<std::size_t>(member - pool.members.begin()), span);
          }
          shares.push_back({a.investment_id, a.share_percent, takes_part});
        }
        for (const auto& e : ws.ledger.live_accruals(tx, tenant_id, stored->id))
          delete_accrual(ws, tx, tenant_id, user_id, e);
        ws.pools.soft_delete_period(tx, tenant_id, stored->id, stored->version);
        if (ws.deleted) ws.deleted(kPoolPeriodTable, stored->id, stored->version);
        steps::audit(ws, tx, tenant_id, user_id, "investment_pool_period:delete",
                     "investment_pool_period", stored->id,
                     records::to_value(rg::to_record(*stored)), std::nullopt);
        write_period(span, base, stored->retained_percent, shares);
      }
    }
    for (std::size_t k = 0; k < w.periods.size(); ++k) {
      const auto& span = w.periods[k];
      if (last && span.end <= *last) continue;
      std::vector<dg::PoolMemberShare> shares;
      for (std::size_t m = 0; m < pool.members.size(); ++m)
        shares.push_back(
            {pool.members[m].investment_id, pool.members[m].share_percent, eligible(m, span)});
      write_period(span, w.bases[k], pool.retained_percent, shares);
    }
    steps::commit(tx);
  };
  in_slices(pool_work, 1, [&](const GovernanceServices& ws, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) write_pool(ws, pool_work[i]);
  });
  result.created.insert(result.created.end(), pool_entries.begin(), pool_entries.end());
  {
    const std::lock_guard lock(g_accrual_stats_mutex);
    g_accrual_stats = stats;
  }
  return result;
}

}  // namespace ferrovane::application::governance::investment_accruals
