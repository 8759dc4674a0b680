/*
 * Keeps investors in the database, turning rows into Investor values through investor_from_row.
 * The reads skip deleted rows and differ in how they treat an absent one: find_by_id throws, while
 * find_by_code returns an empty optional. The update and the delete do not read the row first;
 * they rely on the tenant, id, version and deleted_at conditions of one UPDATE, so a missing
 * investor and a stale version both end as "version mismatch". The delete does not look at
 * investments either, so a caller that cares must ask has_open_investments beforehand.
 */
#include "persistence/governance/investor_repository.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/governance/rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/governance/row_mappers.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::DomainError;
using domain::errors::GovernanceError;
using domain::governance::Investor;
using domain::governance::InvestorStatus;
using domain::governance::InvestorType;
using domain::shared::Uuid;

// Any type other than Company is stored as "individual", so a new type needs its own word here
// before it is used.
std::string investor_type_text(InvestorType t) {
  return t == InvestorType::Company ? "company" : "individual";
}
// Here too there is a fallback: whatever is not Inactive is stored as "active".
std::string investor_status_text(InvestorStatus s) {
  return s == InvestorStatus::Inactive ? "inactive" : "active";
}

// Turns the domain's DomainError into GovernanceError, so create and update report a broken rule
// in the same error type as their other failures.
void investor_rules(const Investor& investor) {
  try {
    domain::governance::investor::validate(investor);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
}

}  // namespace

std::vector<Investor> InvestorRepository::list(db::Executor& tx, const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM investors WHERE tenant_id = $1 AND deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    std::vector<Investor> out;
    // The rows are fetched together and then converted. One row that cannot be converted fails the
    // whole call, and a tenant with no investors gets an empty vector.
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      out.push_back(investor_from_row(row));
    return out;
  });
}

Investor InvestorRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                        const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM investors WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::InvestorNotFound);
    return investor_from_row(*row);
  });
}

std::optional<Investor> InvestorRepository::find_by_code(db::Executor& tx, const Uuid& tenant_id,
                                                         const std::string& code) const {
  static const std::string sql =
      "SELECT * FROM investors WHERE tenant_id = $1 AND code = $2 AND deleted_at IS NULL";
  // The return type is spelled out because the lambda returns both nullopt and an Investor, from
  // which the compiler could not deduce one type. An unknown code is an ordinary answer here, not
  // an error.
  return repo_call<GovernanceError>([&]() -> std::optional<Investor> {
    auto row =
        tx.fetch_optional(sql, {db::uuid_value(tx.backend(), tenant_id), db::Value::text(code)});
    if (!row) return std::nullopt;
    return investor_from_row(*row);
  });
}

bool InvestorRepository::has_open_investments(db::Executor& tx, const Uuid& tenant_id,
                                              const Uuid& investor_id) const {
  // Statuses are excluded rather than listed, so a status added later counts as open until it is
  // named here. An investor with two drafts and a closed investment has none open; one active
  // investment is enough for true. LIMIT 1 stops at the first match, as only its existence
  // matters.
  static const std::string sql =
      "SELECT 1 AS found FROM investments WHERE tenant_id = $1 AND investor_id = $2 AND "
      "deleted_at IS NULL AND status NOT IN ('draft', 'closed', 'cancelled') LIMIT 1";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, investor_id)})
        .has_value();
  });
}

Investor InvestorRepository::create(db::Executor& tx, Investor investor) const {
  static const std::string sql =
      "INSERT INTO investors (id, tenant_id, code, name, type, phone, email, address, status, "
      "notes, version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, "
      "$8, $9, $10, $11, $12, $13, $14)";
  // The code is drawn before the rules run, so they check the code that will be stored and not the
  // caller's.
  repo_call<GovernanceError>([&] {
    investor.code = draw_free_code(tx, "investors", investor.tenant_id, "investor", clock_);
  });
  investor_rules(investor);
  // The values follow the column list by position. The version is always 0 here, and the three
  // stamps are those the caller set on the investor, not the clock's time.
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    tx.execute(
        sql,
        {db::uuid_value(b, investor.id), db::uuid_value(b, investor.tenant_id),
         db::Value::text(investor.code), db::Value::text(investor.name),
         db::Value::text(investor_type_text(investor.investor_type)), text_or_null(investor.phone),
         text_or_null(investor.email), text_or_null(investor.address),
         db::Value::text(investor_status_text(investor.status)), text_or_null(investor.notes),
         db::Value::i64(0), optional_stamp_value(b, investor.deleted_at),
         stamp_value(b, investor.created_at), stamp_value(b, investor.updated_at)});
  });
  return find_by_id(tx, investor.tenant_id, investor.id);
}

Investor InvestorRepository::update(db::Executor& tx, Investor investor) const {
  static const std::string sql =
      "UPDATE investors SET code = $3, name = $4, type = $5, phone = $6, email = $7, address = "
      "$8, status = $9, notes = $10, version = $11, updated_at = $12 WHERE tenant_id = $1 AND id = "
      "$2 AND version = $13 AND deleted_at IS NULL";
  // The rules look only at the new values. The stored investor is not read, so a change of status
  // is not compared with the one before it.
  investor_rules(investor);
  const auto now = clock_.now();
  // investor.version is both the condition and the base of the new value: 7 updates a row still at
  // 7 and leaves it at 8. If the row has moved on, is deleted or belongs to another tenant,
  // nothing changes and the next check throws.
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, investor.tenant_id), db::uuid_value(b, investor.id),
                            db::Value::text(investor.code), db::Value::text(investor.name),
                            db::Value::text(investor_type_text(investor.investor_type)),
                            text_or_null(investor.phone), text_or_null(investor.email),
                            text_or_null(investor.address),
                            db::Value::text(investor_status_text(investor.status)),
                            text_or_null(investor.notes), db::Value::i64(investor.version + 1),
                            stamp_value(b, now), db::Value::i64(investor.version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
  // Brings the caller's copy in line with the row without another read; created_at, which the
  // statement leaves alone, is returned as it was passed in.
  investor.version += 1;
  investor.updated_at = now;
  return investor;
}

void InvestorRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                     std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE investors SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = $1 "
      "AND id = $2 AND version = $6 AND deleted_at IS NULL";
  const auto now = clock_.now();
  // Marks the row instead of removing it, with deleted_at and updated_at set to the same instant.
  // Repeating the call fails, because the row no longer has a null deleted_at.
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            stamp_value(b, now), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
}

}  // namespace ferrovane::persistence::governance
