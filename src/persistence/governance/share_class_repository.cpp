/*
 * Stores and reads share classes on the executor handed to each call, so several calls can share
 * one transaction. Both reads build their results through one row decoder. create and update round
 * the par value, check the domain rules and only then run their statement, so a rejected share
 * class writes no row. update and soft_delete carry the version the caller read and fail when no
 * row matches it. Statements run inside repo_call, which reports their failures as
 * GovernanceError.
 */
#include "persistence/governance/share_class_repository.hpp"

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
using domain::governance::ShareClass;
using domain::governance::ShareClassStatus;
using domain::shared::Uuid;

// Any status other than Inactive is written as "active", so a further enumerator needs its own
// branch here or it is stored as active.
std::string share_class_status_text(ShareClassStatus s) {
  return s == ShareClassStatus::Inactive ? "inactive" : "active";
}

// The domain's validate reports a broken rule as DomainError; it is rethrown as GovernanceError so
// that callers of create and update meet one error type.
void share_class_rules(const ShareClass& share_class) {
  try {
    domain::governance::share_class::validate(share_class);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
}

}  // namespace

// Columns are found by name, so the column order behind SELECT * does not matter, but a query
// feeding this function must return every name read here.
ShareClass share_class_from_row(const db::Row& row) {
  ShareClass c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.code = row.text("code");
  c.name = row.text("name");
  c.par_value = decimal_at(row, "par_value");
  c.status = domain::governance::share_class::status_from_text(row.text("status"));
  c.version = row.i64("version");
  c.deleted_at = optional_stamp_at(row, "deleted_at");
  c.created_at = stamp_at(row, "created_at");
  c.updated_at = stamp_at(row, "updated_at");
  return c;
}

std::vector<ShareClass> ShareClassRepository::list(db::Executor& tx, const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM share_classes WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY code ASC";
  return repo_call<GovernanceError>([&] {
    std::vector<ShareClass> out;
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      out.push_back(share_class_from_row(row));
    return out;
  });
}

ShareClass ShareClassRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                            const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM share_classes WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // The statement filters by tenant and deletion, so another tenant's id and a soft-deleted one
    // end here exactly like an unknown id.
    if (!row) throw GovernanceError(GovernanceError::Variant::ShareClassNotFound);
    return share_class_from_row(*row);
  });
}

ShareClass ShareClassRepository::create(db::Executor& tx, ShareClass share_class) const {
  static const std::string sql =
      "INSERT INTO share_classes (id, tenant_id, code, name, par_value, status, version, "
      "deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
  repo_call<GovernanceError>([&] {
    // The drawn code replaces whatever the caller set. It is drawn before validation because the
    // rules are given the whole share class, code included.
    share_class.code =
        draw_free_code(tx, "share_classes", share_class.tenant_id, "share_class", clock_);
  });
  // Rounding comes before the rules so that they judge the figure the row will hold: 0.00004 is
  // checked as 0.0000, not as a positive amount.
  share_class.par_value = stored_decimal(share_class.par_value);
  share_class_rules(share_class);
  // The statement binds a literal 0, so the caller's version is reset to keep the returned share
  // class equal to its row.
  share_class.version = 0;
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    tx.execute(sql,
               {db::uuid_value(b, share_class.id), db::uuid_value(b, share_class.tenant_id),
                db::Value::text(share_class.code), db::Value::text(share_class.name),
                decimal_value(share_class.par_value),
                db::Value::text(share_class_status_text(share_class.status)), db::Value::i64(0),
                optional_stamp_value(b, share_class.deleted_at),
                stamp_value(b, share_class.created_at), stamp_value(b, share_class.updated_at)});
  });
  return share_class;
}

ShareClass ShareClassRepository::update(db::Executor& tx, ShareClass share_class) const {
  static const std::string sql =
      "UPDATE share_classes SET code = $3, name = $4, par_value = $5, status = $6, version = $7, "
      "updated_at = $8 WHERE tenant_id = $1 AND id = $2 AND version = $9 AND deleted_at IS NULL";
  share_class.par_value = stored_decimal(share_class.par_value);
  share_class_rules(share_class);
  // One clock reading serves both the row and the returned share class, so their updated_at values
  // agree.
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // The old version is the condition and the next one the new value: a caller holding version 3
    // matches only a row still at 3 and leaves it at 4. A second writer who also read 3 then
    // changes nothing.
    return tx.execute(sql, {db::uuid_value(b, share_class.tenant_id),
                            db::uuid_value(b, share_class.id), db::Value::text(share_class.code),
                            db::Value::text(share_class.name), decimal_value(share_class.par_value),
                            db::Value::text(share_class_status_text(share_class.status)),
                            db::Value::i64(share_class.version + 1), stamp_value(b, now),
                            db::Value::i64(share_class.version)});
  });
  // A missing, deleted or newer row gives the same zero count and so the same error. The version
  // in memory moves only after this check.
  expect_changed<GovernanceError>(changed, "version mismatch");
  share_class.version += 1;
  share_class.updated_at = now;
  return share_class;
}

void ShareClassRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                       std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE share_classes SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = "
      "$1 AND id = $2 AND version = $6";
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // Deleting moves the version as well, so an update prepared from the earlier version no longer
    // matches.
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            stamp_value(b, now), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
}

}  // namespace ferrovane::persistence::governance
