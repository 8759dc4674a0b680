/*
 * Stores profit pools and their accrued periods in SQL, on whichever executor the caller passes.
 * Reads build pools from their own rows and then attach members and products through
 * load_children. create and update share one path: domain rules, reference checks, the pool row,
 * the child rows, and a fresh read as the result. Nothing here begins, commits or rolls back, so a
 * caller must pass a transaction if a failure halfway is to leave no partial pool behind. Rows are
 * deleted by stamping deleted_at, and the reads filter on it; versions guard pools and periods
 * against stale writes.
 */
#include "persistence/governance/profit_pool_repository.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/tombstones.hpp"
#include "records/governance/pool_records.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::GovernanceError;
using domain::governance::ProfitPool;
using domain::shared::Uuid;

// Maps the pool's own columns only. members and product_ids stay empty here, because they live in
// other tables and load_children adds them; a pool taken straight from this function is therefore
// incomplete.
ProfitPool pool_from_row(const db::Row& row) {
  ProfitPool p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.name = row.text("name");
  p.scope = domain::governance::plan::scope_from_text(row.text("scope"));
  p.location_id = db::optional_uuid_column(row, "location_id");
  p.retained_percent = decimal_at(row, "retained_percent");
  // Only the exact text "quarterly" gives a quarterly pool; any other text reads as monthly
  // instead of failing.
  p.period = row.text("period") == "quarterly" ? domain::governance::PlanPeriod::Quarterly
                                               : domain::governance::PlanPeriod::Monthly;
  p.start_date = db::date_column(row, "start_date");
  // A null end_date leaves the optional unset, and pool_row_values turns an unset one back into
  // null, so an open-ended pool survives a read followed by a save.
  if (!row.is_null("end_date")) p.end_date = db::date_column(row, "end_date");
  p.status = domain::governance::pool::status_from_text(row.text("status"));
  p.notes = row.optional_text("notes");
  p.version = row.i64("version");
  p.deleted_at = optional_stamp_at(row, "deleted_at");
  p.created_at = stamp_at(row, "created_at");
  p.updated_at = stamp_at(row, "updated_at");
  return p;
}

// Runs the domain validation before any SQL of create or update and turns its DomainError into a
// GovernanceError, so callers of the repository have one error type to handle.
void pool_rules_again(const ProfitPool& p) {
  try {
    domain::governance::pool::validate(p);
  } catch (const domain::errors::DomainError& e) {
    throw GovernanceError::from(e);
  }
}

// The order is a contract with two statements: create binds these fourteen values as $1 to $14,
// and update removes one of them by position. Adding or moving a value means changing both SQL
// texts and the index in update. deleted_at is left out, since only the delete statements set it.
db::Values pool_row_values(db::BackendKind b, const ProfitPool& p) {
  return {db::uuid_value(b, p.id),
          db::uuid_value(b, p.tenant_id),
          db::Value::text(p.name),
          db::Value::text(std::string(text_of(p.scope))),
          db::optional_uuid_value(b, p.location_id),
          decimal_value(p.retained_percent),
          db::Value::text(std::string(text_of(p.period))),
          db::date_text_value(b, p.start_date),
          p.end_date ? db::date_text_value(b, *p.end_date) : db::Value::null(db::ValueKind::date),
          db::Value::text(std::string(text_of(p.status))),
          text_or_null(p.notes),
          db::Value::i64(p.version),
          stamp_value(b, p.created_at),
          stamp_value(b, p.updated_at)};
}

// The figures are taken as stored and not recomputed from one another. pool_name and
// retained_percent come from the period's own row, so a later rename or a new percentage on the
// pool does not alter a period already accrued.
domain::governance::PoolPeriod period_from_row(const db::Row& row) {
  domain::governance::PoolPeriod p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.pool_id = db::uuid_column(row, "pool_id");
  p.pool_name = row.text("pool_name");
  p.period_start = db::date_column(row, "period_start");
  p.period_end = db::date_column(row, "period_end");
  p.revenue = decimal_at(row, "revenue");
  p.returns = decimal_at(row, "returns");
  p.cogs = decimal_at(row, "cogs");
  p.returned_cost = decimal_at(row, "returned_cost");
  p.gross_profit = decimal_at(row, "gross_profit");
  p.retained_percent = decimal_at(row, "retained_percent");
  p.retained_amount = decimal_at(row, "retained_amount");
  p.distributable_amount = decimal_at(row, "distributable_amount");
  p.computed_at = stamp_at(row, "computed_at");
  // Member allocations are kept as one text column, not as child rows. They are parsed into
  // records first and then converted to domain values.
  const auto allocations =
      records::read_text<std::vector<records::governance::PoolMemberAllocationRecord>>(
          row.text("allocations"));
  // Unreadable allocations are raised as a db::Error, the same type a database failure has. In
  // list_periods one such row makes the whole list fail, since the loop has no handler that skips
  // it.
  if (!allocations) throw db::Error::custom("allocations: " + std::string(allocations.error()));
  p.allocations = records::governance::from_records(allocations.value());
  p.version = row.i64("version");
  p.deleted_at = optional_stamp_at(row, "deleted_at");
  p.created_at = stamp_at(row, "created_at");
  p.updated_at = stamp_at(row, "updated_at");
  return p;
}

}  // namespace

// create and update do not call this, so a caller that needs the serialisation has to lock before
// it reads the data it will check. On PostgreSQL the lock ends with the transaction; outside one
// it would be gone as soon as the statement finished.
void ProfitPoolRepository::lock_tenant(db::Executor& tx, const Uuid& tenant_id) const {
  if (tx.backend() != db::BackendKind::Postgres) return;
  static const std::string sql = "SELECT id FROM tenants WHERE id = $1 FOR UPDATE";
  const bool found = repo_call<GovernanceError>([&] {
    return tx.fetch_optional(sql, {db::uuid_value(tx.backend(), tenant_id)}).has_value();
  });
  // FOR UPDATE on a missing row locks nothing and reports no error, so an absent tenant has to be
  // detected from the empty result.
  if (!found)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("tenant is unavailable"));
}

std::vector<ProfitPool> ProfitPoolRepository::list(db::Executor& tx, const Uuid& tenant_id) const {
  // The id after created_at settles ties, so pools created at the same instant keep a stable order
  // between calls.
  static const std::string sql =
      "SELECT * FROM investment_profit_pools WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "created_at, id";
  std::vector<ProfitPool> pools;
  repo_call<GovernanceError>([&] {
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      pools.push_back(pool_from_row(row));
  });
  // Runs once for the whole list: two further queries however many pools were found, and none if
  // the list is empty.
  load_children(tx, tenant_id, pools);
  return pools;
}

ProfitPool ProfitPoolRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                            const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM investment_profit_pools WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
      "NULL";
  // The single pool is held in a vector because load_children fills a vector of pools in place.
  // When no row is found the throw below leaves before the children are loaded, so front() has an
  // element to return.
  std::vector<ProfitPool> pools;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::InvestmentPoolNotFound);
    pools.push_back(pool_from_row(*row));
  });
  load_children(tx, tenant_id, pools);
  return std::move(pools.front());
}

void ProfitPoolRepository::check_references(db::Executor& tx, const ProfitPool& p) const {
  // Collects each reference with the table it must exist in. The order decides which missing one
  // is reported: products first, then the location, then the members' investments.
  std::vector<std::pair<std::string_view, Uuid>> refs;
  for (const auto& product : p.product_ids) refs.emplace_back("products", product);
  if (p.location_id) refs.emplace_back("locations", *p.location_id);
  for (const auto& m : p.members) refs.emplace_back("investments", m.investment_id);
  for (const auto& [table, id] : refs) {
    // A table name cannot be a bound parameter, so it is joined into the text; it comes from the
    // three literals above, while the ids are bound. The tenant condition makes a row of another
    // tenant count as unavailable, just like a deleted one.
    const std::string sql = "SELECT id FROM " + std::string(table) +
                            " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
    const bool found = repo_call<GovernanceError>([&] {
      const auto b = tx.backend();
      return tx.fetch_optional(sql, {db::uuid_value(b, p.tenant_id), db::uuid_value(b, id)})
          .has_value();
    });
    if (!found)
      throw GovernanceError(
          GovernanceError::Variant::Validation,
          std::string(table) + " reference " + id.to_string() + " is unavailable");
  }
}

// Soft-deletes one child row and records its tombstone. The table name becomes part of the SQL, so
// pass only fixed names, as the callers here do, and never text from input.
void ProfitPoolRepository::remove_child(db::Executor& tx, std::string_view table,
                                        const Uuid& tenant_id, const Uuid& id) const {
  const std::string sql = "UPDATE " + std::string(table) +
                          " SET deleted_at = $3, updated_at = $3, version = version + 1 WHERE "
                          "tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  // One clock reading serves both the row and its tombstone, so the two carry the same deletion
  // time.
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql,
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, id), stamp_value(b, now)});
  });
  // The update matches only a live row, so a row removed in the meantime gives a count of zero.
  // Checking that before the tombstone is written avoids a second tombstone for the same deletion.
  expect_changed<GovernanceError>(changed, "pool row already removed");
  repo_call<GovernanceError>(
      [&] { utils::write_tombstone(tx, ids_.new_v7(), tenant_id, table, id, now); });
}

// Brings the stored products in line with the pool by difference. With A and B stored and B and C
// wanted, A is removed, B's row is left untouched with its version, and C is inserted at version
// 0.
void ProfitPoolRepository::replace_products(db::Executor& tx, const ProfitPool& p) const {
  static const std::string live_sql =
      "SELECT id, product_id FROM investment_profit_pool_products WHERE tenant_id = $1 AND "
      "pool_id = $2 AND deleted_at IS NULL";
  static const std::string insert_sql =
      "INSERT INTO investment_profit_pool_products (id, tenant_id, pool_id, product_id, version, "
      "created_at, updated_at) VALUES ($1, $2, $3, $4, 0, $5, $5)";
  // Pairs of row id and product id: the product decides whether a row is kept, the row id is what
  // remove_child needs.
  std::vector<std::pair<Uuid, Uuid>> live;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    for (const auto& row :
         tx.fetch_all(live_sql, {db::uuid_value(b, p.tenant_id), db::uuid_value(b, p.id)}))
      live.emplace_back(db::uuid_column(row, "id"), db::uuid_column(row, "product_id"));
  });
  for (const auto& [row_id, product] : live)
    if (std::find(p.product_ids.begin(), p.product_ids.end(), product) == p.product_ids.end())
      remove_child(tx, "investment_profit_pool_products", p.tenant_id, row_id);
  const auto now = clock_.now();
  for (const auto& product : p.product_ids) {
    // live is the list read before the removals and still holds removed rows. That does no harm,
    // because a row was removed only if its product is absent from product_ids, so no product in
    // this loop can match it.
    const bool held =
        std::any_of(live.begin(), live.end(), [&](const auto& l) { return l.second == product; });
    if (held) continue;
    repo_call<GovernanceError>([&] {
      const auto b = tx.backend();
      tx.execute(insert_sql,
                 {db::uuid_value(b, ids_.new_v7()), db::uuid_value(b, p.tenant_id),
                  db::uuid_value(b, p.id), db::uuid_value(b, product), stamp_value(b, now)});
    });
  }
}

// Works like replace_products but also rewrites the share of members that stay. With investments A
// and B stored and B and C wanted, A is removed with a tombstone, B gets its new share on its old
// row, and C gets a new row.
void ProfitPoolRepository::replace_members(db::Executor& tx, const ProfitPool& p) const {
  static const std::string live_sql =
      "SELECT id, investment_id FROM investment_profit_pool_members WHERE tenant_id = $1 AND "
      "pool_id = $2 AND deleted_at IS NULL";
  static const std::string update_sql =
      "UPDATE investment_profit_pool_members SET share_percent = $3, version = version + 1, "
      "updated_at = $4 WHERE tenant_id = $1 AND id = $2 AND pool_id = $5 AND deleted_at IS NULL";
  static const std::string insert_sql =
      "INSERT INTO investment_profit_pool_members (id, tenant_id, pool_id, investment_id, "
      "share_percent, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 0, $6, $6)";
  std::vector<std::pair<Uuid, Uuid>> live;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    for (const auto& row :
         tx.fetch_all(live_sql, {db::uuid_value(b, p.tenant_id), db::uuid_value(b, p.id)}))
      live.emplace_back(db::uuid_column(row, "id"), db::uuid_column(row, "investment_id"));
  });
  // Matching goes by investment, not by member id. A member that arrives with a different id but
  // the same investment is therefore the same member and is not removed.
  for (const auto& [row_id, investment] : live)
    if (std::none_of(p.members.begin(), p.members.end(),
                     [&](const auto& m) { return m.investment_id == investment; }))
      remove_child(tx, "investment_profit_pool_members", p.tenant_id, row_id);
  const auto now = clock_.now();
  for (const auto& m : p.members) {
    // For a held member the stored row id in held->first is used and m.id is ignored; m.id matters
    // only for an insert. The pool that create or update returns can thus show another member id
    // than the one passed in.
    const auto held = std::find_if(live.begin(), live.end(),
                                   [&](const auto& l) { return l.second == m.investment_id; });
    repo_call<GovernanceError>([&] {
      const auto b = tx.backend();
      // The update runs even if the share is unchanged, so each save of the pool raises the
      // version of every member it keeps.
      if (held != live.end())
        tx.execute(update_sql,
                   {db::uuid_value(b, p.tenant_id), db::uuid_value(b, held->first),
                    decimal_value(m.share_percent), stamp_value(b, now), db::uuid_value(b, p.id)});
      else
        tx.execute(insert_sql, {db::uuid_value(b, m.id), db::uuid_value(b, p.tenant_id),
                                db::uuid_value(b, p.id), db::uuid_value(b, m.investment_id),
                                decimal_value(m.share_percent), stamp_value(b, now)});
    });
  }
}

ProfitPool ProfitPoolRepository::create(db::Executor& tx, const ProfitPool& p) const {
  static const std::string sql =
      "INSERT INTO investment_profit_pools (id, tenant_id, name, scope, location_id, "
      "retained_percent, period, start_date, end_date, status, notes, version, created_at, "
      "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)";
  // Rules and references are checked before the first write, so a pool that fails them leaves no
  // rows to undo.
  pool_rules_again(p);
  check_references(tx, p);
  // The pool row goes in before its children, which refer to it by pool_id. Its version is taken
  // from p, while new child rows start at 0.
  repo_call<GovernanceError>([&] { tx.execute(sql, pool_row_values(tx.backend(), p)); });
  replace_products(tx, p);
  replace_members(tx, p);
  // Reads back instead of returning p, so the result has what the database holds, with members
  // ordered by row id.
  return find_by_id(tx, p.tenant_id, p.id);
}

// Saves with optimistic locking: p.version must equal the stored version. If the row is at 4 and
// two callers both hold 4, the first save makes it 5 and the second then matches no row. The
// closed test looks at the stored status, not at p.status, so a save may close a pool but cannot
// change one already closed.
ProfitPool ProfitPoolRepository::update(db::Executor& tx, const ProfitPool& p) const {
  static const std::string sql =
      "UPDATE investment_profit_pools SET name = $3, scope = $4, location_id = $5, "
      "retained_percent = $6, period = $7, start_date = $8, end_date = $9, status = $10, notes = "
      "$11, version = version + 1, updated_at = $13 WHERE id = $1 AND tenant_id = $2 AND version "
      "= $12 AND status <> 'closed' AND deleted_at IS NULL";
  pool_rules_again(p);
  check_references(tx, p);
  const auto changed = repo_call<GovernanceError>([&] {
    auto values = pool_row_values(tx.backend(), p);
    // Index 12 counts from zero: version at index 11 stays $12, and with index 12 gone updated_at
    // moves up from fourteenth place to $13, where the statement expects it.
    values.erase(values.begin() + 12);  // created_at is not written
    return tx.execute(sql, values);
  });
  // Must come before the children are touched; otherwise a save with a stale version would rewrite
  // the products and members of a pool it had no right to change.
  expect_changed<GovernanceError>(changed, "pool version mismatch, closed or not found");
  replace_products(tx, p);
  replace_members(tx, p);
  return find_by_id(tx, p.tenant_id, p.id);
}

// Deletes the pool row first, since that statement carries the version and draft conditions. A
// refused delete throws before any child row or tombstone is written.
void ProfitPoolRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                       std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investment_profit_pools SET deleted_at = $4, version = version + 1, updated_at = $4 "
      "WHERE tenant_id = $1 AND id = $2 AND version = $3 AND status = 'draft' AND deleted_at IS "
      "NULL";
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            db::Value::i64(expected_version), stamp_value(b, now)});
  });
  expect_changed<GovernanceError>(changed, "pool version mismatch, not draft or not found");
  // The children are not removed by the pool's own update, which only stamps the pool row. Left
  // live, they would still be found by queries that look at the child tables alone.
  for (std::string_view table :
       {"investment_profit_pool_products", "investment_profit_pool_members"}) {
    const std::string live_sql = "SELECT id FROM " + std::string(table) +
                                 " WHERE tenant_id = $1 AND pool_id = $2 AND deleted_at IS NULL";
    // The ids are gathered first and the rows then removed one at a time, because each needs its
    // own version step and its own tombstone from remove_child.
    std::vector<Uuid> rows;
    repo_call<GovernanceError>([&] {
      const auto b = tx.backend();
      for (const auto& row :
           tx.fetch_all(live_sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)}))
        rows.push_back(db::uuid_column(row, "id"));
    });
    for (const auto& row_id : rows) remove_child(tx, table, tenant_id, row_id);
  }
  repo_call<GovernanceError>([&] {
    utils::write_tombstone(tx, ids_.new_v7(), tenant_id, "investment_profit_pools", id, now);
  });
}

// Writes a period as computed by the caller; no rule or reference is checked here. The version is
// fixed at 0 in the SQL, so p.version has no effect, and $17 and $18 follow the literal directly.
void ProfitPoolRepository::insert_period(db::Executor& tx,
                                         const domain::governance::PoolPeriod& p) const {
  static const std::string sql =
      "INSERT INTO investment_profit_pool_periods (id, tenant_id, pool_id, pool_name, "
      "period_start, period_end, revenue, returns, cogs, returned_cost, gross_profit, "
      "retained_percent, retained_amount, distributable_amount, computed_at, allocations, "
      "version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
      "$12, $13, $14, $15, $16, 0, $17, $18)";
  // Same record form that period_from_row reads back; a change to one side has to be matched on
  // the other or stored periods stop loading.
  const std::string allocations =
      records::write_text(records::governance::to_records(p.allocations));
  // Handles db::Error directly, unlike the other writes, because a unique violation has a meaning
  // of its own here and must become a Conflict before the general mapping to a repository error.
  try {
    const auto b = tx.backend();
    tx.execute(
        sql,
        {db::uuid_value(b, p.id), db::uuid_value(b, p.tenant_id), db::uuid_value(b, p.pool_id),
         db::Value::text(p.pool_name), db::date_text_value(b, p.period_start),
         db::date_text_value(b, p.period_end), decimal_value(p.revenue), decimal_value(p.returns),
         decimal_value(p.cogs), decimal_value(p.returned_cost), decimal_value(p.gross_profit),
         decimal_value(p.retained_percent), decimal_value(p.retained_amount),
         decimal_value(p.distributable_amount), stamp_value(b, p.computed_at),
         db::Value::text(allocations), stamp_value(b, p.created_at), stamp_value(b, p.updated_at)});
  } catch (const db::Error& e) {
    // The test does not look at which constraint was hit, so a repeated row id is reported with
    // the same message as a repeated period.
    if (db::is_unique_violation(e))
      throw GovernanceError(GovernanceError::Variant::Conflict,
                            std::string("pool period already accrued"));
    throw repository_error<GovernanceError>(e);
  }
}

domain::governance::PoolPeriod ProfitPoolRepository::find_period(db::Executor& tx,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM investment_profit_pool_periods WHERE tenant_id = $1 AND id = $2 AND "
      "deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::InvestmentPoolPeriodNotFound);
    return period_from_row(*row);
  });
}

// Stamps only the period row. The version is checked and raised in one statement, so of two
// deletes that both expect version 3 the first stores 4 and the second matches nothing.
void ProfitPoolRepository::soft_delete_period(db::Executor& tx, const Uuid& tenant_id,
                                              const Uuid& id, std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investment_profit_pool_periods SET deleted_at = $3, updated_at = $3, version = $4 "
      "WHERE tenant_id = $1 AND id = $2 AND version = $5 AND deleted_at IS NULL";
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // Both versions are bound from expected_version: $4 is the new one, $5 the one that must still
    // be stored.
    return tx.execute(sql,
                      {db::uuid_value(b, tenant_id), db::uuid_value(b, id), stamp_value(b, now),
                       db::Value::i64(expected_version + 1), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "pool period version mismatch or not found");
}

// An unknown pool is not an error here: it gives an empty list, as does a pool without live
// periods.
std::vector<domain::governance::PoolPeriod> ProfitPoolRepository::list_periods(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& pool_id) const {
  static const std::string sql =
      "SELECT * FROM investment_profit_pool_periods WHERE tenant_id = $1 AND pool_id = $2 AND "
      "deleted_at IS NULL ORDER BY period_start DESC, id DESC";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    std::vector<domain::governance::PoolPeriod> out;
    for (const auto& row :
         tx.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, pool_id)}))
      out.push_back(period_from_row(row));
    return out;
  });
}

// Returns the date as text, or no value if the pool has no live period. A deleted period no longer
// counts, so after a deletion the answer can move back to an earlier end.
std::optional<std::string> ProfitPoolRepository::last_period_end(db::Executor& tx,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& pool_id) const {
  static const std::string sql =
      "SELECT period_end FROM investment_profit_pool_periods WHERE tenant_id = $1 AND pool_id = "
      "$2 AND deleted_at IS NULL ORDER BY period_end DESC LIMIT 1";
  return repo_call<GovernanceError>([&]() -> std::optional<std::string> {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, pool_id)});
    if (!row) return std::nullopt;
    return db::date_column(*row, "period_end");
  });
}

// Both the membership and the pool must be live. The pool's status is not tested, so a draft or
// closed pool is named too. Ordering by name and then id keeps the answer the same when several
// pools hold the investment.
std::optional<std::string> ProfitPoolRepository::pool_naming(db::Executor& tx,
                                                             const Uuid& tenant_id,
                                                             const Uuid& investment_id) const {
  static const std::string sql =
      "SELECT p.name FROM investment_profit_pool_members m JOIN investment_profit_pools p ON "
      "p.tenant_id = m.tenant_id AND p.id = m.pool_id WHERE m.tenant_id = $1 AND m.investment_id "
      "= $2 AND m.deleted_at IS NULL AND p.deleted_at IS NULL ORDER BY p.name, p.id LIMIT 1";
  return repo_call<GovernanceError>([&]() -> std::optional<std::string> {
    const auto b = tx.backend();
    auto row =
        tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, investment_id)});
    if (!row) return std::nullopt;
    return row->text("name");
  });
}

// Fills members and product_ids with one query per child table instead of one per pool. It
// appends, so the pools must arrive with both lists empty, as they do straight from pool_from_row.
void ProfitPoolRepository::load_children(db::Executor& tx, const Uuid& tenant_id,
                                         std::vector<ProfitPool>& pools) const {
  if (pools.empty()) return;
  static const std::string members_sql =
      "SELECT id, pool_id, investment_id, share_percent FROM investment_profit_pool_members WHERE "
      "tenant_id = $1 AND deleted_at IS NULL ORDER BY id";
  static const std::string products_sql =
      "SELECT pool_id, product_id FROM investment_profit_pool_products WHERE tenant_id = $1 AND "
      "deleted_at IS NULL ORDER BY id";
  repo_call<GovernanceError>([&] {
    const db::Values params{db::uuid_value(tx.backend(), tenant_id)};
    // Maps a pool id to its position in the vector, so each child row finds its pool without a
    // scan. The positions hold only while the vector is neither reordered nor shortened.
    std::unordered_map<Uuid, std::size_t> index;
    for (std::size_t i = 0; i < pools.size(); ++i) index.emplace(pools[i].id, i);
    for (const auto& row : tx.fetch_all(members_sql, params)) {
      const auto at = index.find(db::uuid_column(row, "pool_id"));
      // The queries cover the whole tenant, so child rows of pools outside the vector turn up as
      // well. For find_by_id, which passes one pool, that is the rows of every other pool.
      if (at == index.end()) continue;
      pools[at->second].members.push_back(domain::governance::PoolMember{
          db::uuid_column(row, "id"), db::uuid_column(row, "investment_id"),
          decimal_at(row, "share_percent")});
    }
    for (const auto& row : tx.fetch_all(products_sql, params)) {
      const auto at = index.find(db::uuid_column(row, "pool_id"));
      if (at != index.end())
        pools[at->second].product_ids.push_back(db::uuid_column(row, "product_id"));
    }
  });
}

}  // namespace ferrovane::persistence::governance
