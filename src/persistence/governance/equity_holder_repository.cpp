/*
 * Maps equity_holders rows to EquityHolder and back, and guards changes with a version number.
 * Reads see the live rows of one tenant and share equity_holder_from_row. A change to a stored row
 * first loads it through find_by_id, compares versions, then repeats the version in its WHERE
 * clause, so a writer that slips in between is caught by the changed-row count. Times of changes
 * come from the injected clock; the repository itself keeps no rows.
 */
#include "persistence/governance/equity_holder_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/governance/rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::DomainError;
using domain::errors::GovernanceError;
using domain::governance::EquityHolder;
using domain::governance::EquityHolderStatus;
using domain::governance::HolderType;
using domain::shared::Uuid;

// Must stay the inverse of the reading in equity_holder_from_row: "entity" is the one special
// word, and the rest is a person on both sides.
std::string holder_type_text(HolderType t) {
  return t == HolderType::Entity ? "entity" : "person";
}
std::string holder_status_text(EquityHolderStatus s) {
  return s == EquityHolderStatus::Inactive ? "inactive" : "active";
}

// Called outside repo_call, so it turns the rules' DomainError into the GovernanceError callers
// expect by itself.
void holder_rules(const EquityHolder& holder) {
  try {
    domain::governance::equity_holder::validate(holder);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
}

}  // namespace

EquityHolder equity_holder_from_row(const db::Row& row) {
  EquityHolder h;
  h.id = db::uuid_column(row, "id");
  h.tenant_id = db::uuid_column(row, "tenant_id");
  h.user_id = db::optional_uuid_column(row, "user_id");
  h.investor_id = db::optional_uuid_column(row, "investor_id");
  h.code = row.text("code");
  h.name = row.text("name");
  h.holder_type = row.text("holder_type") == "entity" ? HolderType::Entity : HolderType::Person;
  h.is_cofounder = row.boolean("is_cofounder");
  h.status = domain::governance::equity_holder::status_from_text(row.text("status"));
  h.notes = row.optional_text("notes");
  h.version = row.i64("version");
  h.deleted_at = optional_stamp_at(row, "deleted_at");
  h.created_at = stamp_at(row, "created_at");
  h.updated_at = stamp_at(row, "updated_at");
  return h;
}

std::vector<EquityHolder> EquityHolderRepository::list(db::Executor& tx,
                                                       const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM equity_holders WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY code";
  return repo_call<GovernanceError>([&] {
    std::vector<EquityHolder> out;
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      out.push_back(equity_holder_from_row(row));
    return out;
  });
}

// A row that is missing, deleted or another tenant's gives the same EquityHolderNotFound, so the
// caller cannot tell these cases apart.
EquityHolder EquityHolderRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                                const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM equity_holders WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::EquityHolderNotFound);
    return equity_holder_from_row(*row);
  });
}

EquityHolder EquityHolderRepository::create(db::Executor& tx, EquityHolder holder) const {
  static const std::string sql =
      "INSERT INTO equity_holders (id, tenant_id, user_id, code, name, holder_type, "
      "is_cofounder, status, notes, version, deleted_at, created_at, updated_at, investor_id) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)";
  repo_call<GovernanceError>([&] {
    // Replaces whatever code the caller set. It has to come before holder_rules, so that the rules
    // judge the code that will be stored.
    holder.code = draw_free_code(tx, "equity_holders", holder.tenant_id, "equity_holder", clock_);
  });
  holder_rules(holder);
  // Keeps the returned holder in step with the literal 0 bound for $10; a version passed in is
  // ignored.
  holder.version = 0;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    tx.execute(sql,
               {db::uuid_value(b, holder.id), db::uuid_value(b, holder.tenant_id),
                db::optional_uuid_value(b, holder.user_id), db::Value::text(holder.code),
                db::Value::text(holder.name), db::Value::text(holder_type_text(holder.holder_type)),
                db::Value::boolean(holder.is_cofounder),
                db::Value::text(holder_status_text(holder.status)), text_or_null(holder.notes),
                db::Value::i64(0), optional_stamp_value(b, holder.deleted_at),
                stamp_value(b, holder.created_at), stamp_value(b, holder.updated_at),
                db::optional_uuid_value(b, holder.investor_id)});
  });
  return holder;
}

EquityHolder EquityHolderRepository::update(db::Executor& tx, EquityHolder holder) const {
  static const std::string sql =
      "UPDATE equity_holders SET user_id = $3, code = $4, name = $5, holder_type = $6, "
      "is_cofounder = $7, status = $8, notes = $9, version = $10, updated_at = $11, investor_id = "
      "$12 WHERE tenant_id = $1 AND id = $2 AND version = $13 AND deleted_at IS NULL";
  // The rules run first, so an invalid holder is refused before any statement is sent.
  holder_rules(holder);
  // Read for three things: EquityHolderNotFound when no live row exists, an early Conflict for a
  // stale caller, and the created_at and deleted_at returned at the end.
  const EquityHolder stored = find_by_id(tx, holder.tenant_id, holder.id);
  if (stored.version != holder.version)
    throw GovernanceError(GovernanceError::Variant::Conflict, std::string("version mismatch"));
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // The new version goes to $10 and the old one to $13. With stored version 4 the statement sets
    // 5 where the version is still 4; if another writer has already made it 5, no row matches.
    return tx.execute(
        sql, {db::uuid_value(b, holder.tenant_id), db::uuid_value(b, holder.id),
              db::optional_uuid_value(b, holder.user_id), db::Value::text(holder.code),
              db::Value::text(holder.name), db::Value::text(holder_type_text(holder.holder_type)),
              db::Value::boolean(holder.is_cofounder),
              db::Value::text(holder_status_text(holder.status)), text_or_null(holder.notes),
              db::Value::i64(stored.version + 1), stamp_value(b, now),
              db::optional_uuid_value(b, holder.investor_id), db::Value::i64(stored.version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
  holder.version = stored.version + 1;
  holder.updated_at = now;
  // Neither created_at nor deleted_at is in the SET list, so the stored values are returned and
  // not what the caller passed.
  holder.created_at = stored.created_at;
  holder.deleted_at = stored.deleted_at;
  return holder;
}

void EquityHolderRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                         std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE equity_holders SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = "
      "$1 AND id = $2 AND version = $6 AND deleted_at IS NULL";
  // Only live rows are found, so deleting the same holder twice ends in EquityHolderNotFound and
  // not in a second deletion time. Transactions that name the holder are not looked at here.
  const EquityHolder stored = find_by_id(tx, tenant_id, id);
  if (stored.version != expected_version)
    throw GovernanceError(GovernanceError::Variant::Conflict, std::string("version mismatch"));
  // Read once, so deleted_at and updated_at hold the same instant.
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            stamp_value(b, now), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  // Zero changed rows means the version moved or the row was deleted after the read above.
  expect_changed<GovernanceError>(changed, "version mismatch");
}

}  // namespace ferrovane::persistence::governance
