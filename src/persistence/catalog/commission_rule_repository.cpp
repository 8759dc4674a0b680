#include "persistence/catalog/commission_rule_repository.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/row_adapters.hpp"

namespace ferrovane::persistence::catalog {

namespace {

using domain::errors::CatalogError;
using domain::shared::Timestamp;
using records::catalog::CommissionRuleTierRecord;

constexpr std::string_view kVersionMismatch = "Commission rule version mismatch";

constexpr std::string_view kListSql =
    "SELECT r.*, u.name AS unit_name, u.symbol AS unit_symbol, (SELECT COUNT(*) FROM products p "
    "WHERE "
    "p.tenant_id=r.tenant_id AND p.commission_rule_id=r.id AND p.deleted_at IS NULL) AS "
    "product_count FROM "
    "commission_rules r LEFT JOIN unit_catalog u ON u.tenant_id=r.tenant_id AND u.id=r.unit_id "
    "WHERE r.tenant_id=$1 "
    "AND r.deleted_at IS NULL";
constexpr std::string_view kTiersSql =
    "SELECT * FROM commission_rule_tiers WHERE tenant_id=$1 AND rule_id=$2 AND deleted_at IS NULL";
constexpr std::string_view kInsertSql =
    "INSERT INTO commission_rules (id,tenant_id,name,unit_id,notes,version,created_at,updated_at) "
    "VALUES "
    "($1,$2,$3,$4,$5,0,$6,$6)";
constexpr std::string_view kUpdateSql =
    "UPDATE commission_rules SET name=$4,unit_id=$5,notes=$6,version=version+1,updated_at=$7 WHERE "
    "tenant_id=$1 AND "
    "id=$2 AND version=$3 AND deleted_at IS NULL";
constexpr std::string_view kLockSql =
    "SELECT id FROM commission_rules WHERE tenant_id=$1 AND id=$2 FOR UPDATE";
constexpr std::string_view kSoftDeleteSql =
    "UPDATE commission_rules SET deleted_at=$4,updated_at=$4,version=version+1 WHERE tenant_id=$1 "
    "AND id=$2 AND "
    "version=$3 AND deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM products WHERE tenant_id=$1 "
    "AND "
    "commission_rule_id=$2 AND deleted_at IS NULL)";
constexpr std::string_view kLiveTierIdsSql =
    "SELECT id FROM commission_rule_tiers WHERE tenant_id=$1 AND rule_id=$2 AND deleted_at IS NULL "
    "ORDER BY "
    "created_at,id";
constexpr std::string_view kTierUpdateSql =
    "UPDATE commission_rule_tiers SET "
    "min_price=$4,max_price=$5,amount_per_unit=$6,version=version+1,deleted_at=NULL,"
    "updated_at=$7 WHERE tenant_id=$1 AND rule_id=$2 AND id=$3";
constexpr std::string_view kTierInsertSql =
    "INSERT INTO commission_rule_tiers "
    "(tenant_id,rule_id,id,min_price,max_price,amount_per_unit,version,created_at,"
    "updated_at) VALUES ($1,$2,$3,$4,$5,$6,0,$7,$7)";

Timestamp commission_rule_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

db::Value commission_rule_stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

db::Value optional_text(const std::optional<std::string>& text) {
  return text ? db::Value::text(*text) : db::Value::null(db::ValueKind::text);
}

// Runs `body`, turning every database failure into the store's error.
template <class Body>
decltype(auto) guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw CommissionRuleRepository::map_name_conflict(e);
  }
}

CommissionRuleRecord rule_from_row(const db::Row& row) {
  CommissionRuleRecord r;
  r.id = db::uuid_column(row, "id");
  r.name = row.text("name");
  r.unit_id = db::uuid_column(row, "unit_id");
  r.unit_name = row.optional_text("unit_name");
  r.unit_symbol = row.optional_text("unit_symbol");
  r.notes = row.optional_text("notes");
  r.product_count = row.i64("product_count");
  r.version = row.i64("version");
  r.created_at = commission_rule_utc(row.timestamp("created_at"));
  r.updated_at = commission_rule_utc(row.timestamp("updated_at"));
  return r;
}

CommissionRuleTierRecord tier_from_row(const db::Row& row) {
  auto t = utils::commission_tier_from_row(row);
  return CommissionRuleTierRecord{t.id, t.min_price, t.max_price, t.amount_per_unit};
}

// One input tier with the row id it is written under.
struct AssignedTier {
  Uuid id;
  const CommissionRuleTierInput* input = nullptr;
};

}  // namespace

CatalogError CommissionRuleRepository::map_name_conflict(const db::Error& error) {
  if (db::is_unique_violation(error)) {
    return CatalogError(CatalogError::Variant::Validation, "Commission rule name already exists");
  }
  return CatalogError(CatalogError::Variant::Repository, std::string(error.what()));
}

std::vector<CommissionRuleRecord> CommissionRuleRepository::list(
    db::Executor& conn, const Uuid& tenant_id, const std::optional<Uuid>& rule_id) const {
  return guarded([&] {
    const auto b = conn.backend();
    std::string sql(kListSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (rule_id) {
      sql += " AND r.id=$2";
      values.push_back(db::uuid_value(b, *rule_id));
    }
    sql += " ORDER BY r.name";
    auto rules = utils::decode_all(conn.fetch_all(sql, values), rule_from_row);
    for (auto& rule : rules) {
      rule.tiers = utils::decode_all(
          conn.fetch_all(kTiersSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, rule.id)}),
          tier_from_row);
      std::stable_sort(rule.tiers.begin(), rule.tiers.end(),
                       [](const CommissionRuleTierRecord& a, const CommissionRuleTierRecord& c) {
                         return a.min_price < c.min_price;
                       });
    }
    return rules;
  });
}

CommissionRuleRecord CommissionRuleRepository::insert(db::Executor& tx, const Uuid& tenant_id,
                                                      const CommissionRuleInput& input) const {
  const Uuid id = ids_.new_v7();
  const Timestamp now = clock_.now();
  const std::string name(domain::shared::trim_white_space(input.name));
  const auto b = tx.backend();
  guarded([&] {
    tx.execute(kInsertSql, {db::uuid_value(b, id), db::uuid_value(b, tenant_id),
                            db::Value::text(name), db::uuid_value(b, input.unit_id),
                            optional_text(input.notes), commission_rule_stamp(b, now)});
  });
  reconcile_tiers(tx, tenant_id, id, input.tiers);
  auto stored = list(tx, tenant_id, id);
  if (stored.empty()) throw CatalogError(CatalogError::Variant::NotFound, "Commission rule");
  return std::move(stored.back());
}

CommissionRuleRecord CommissionRuleRepository::update(db::Executor& tx, const Uuid& tenant_id,
                                                      const Uuid& rule_id,
                                                      std::int64_t expected_version,
                                                      const CommissionRuleInput& input) const {
  const Timestamp now = clock_.now();
  const std::string name(domain::shared::trim_white_space(input.name));
  const auto b = tx.backend();
  const std::uint64_t changed = guarded([&] {
    return tx.execute(kUpdateSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, rule_id),
                                   db::Value::i64(expected_version), db::Value::text(name),
                                   db::uuid_value(b, input.unit_id), optional_text(input.notes),
                                   commission_rule_stamp(b, now)});
  });
  if (changed == 0)
    throw CatalogError(CatalogError::Variant::Conflict, std::string(kVersionMismatch));
  reconcile_tiers(tx, tenant_id, rule_id, input.tiers);
  auto stored = list(tx, tenant_id, rule_id);
  if (stored.empty()) throw CatalogError(CatalogError::Variant::NotFound, "Commission rule");
  return std::move(stored.back());
}

void CommissionRuleRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& rule_id,
                                           std::int64_t expected_version) const {
  const auto b = tx.backend();
  const std::uint64_t changed = guarded([&] {
    // SQLite writers already hold the database (BEGIN IMMEDIATE); PostgreSQL
    // needs the row lock so the product check and the update see one state.
    if (b == db::BackendKind::Postgres) {
      tx.fetch_all(kLockSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, rule_id)});
    }
    const Timestamp now = clock_.now();
    const std::uint64_t n = tx.execute(
        kSoftDeleteSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, rule_id),
                         db::Value::i64(expected_version), commission_rule_stamp(b, now)});
    if (n != 0) {
      utils::detail::soft_delete_missing_children(tx, tenant_id, rule_id, {}, now,
                                                  utils::child_tables::kCommissionRuleTiers);
    }
    return n;
  });
  if (changed != 0) return;
  const auto found = list(tx, tenant_id, rule_id);
  if (!found.empty() && found.back().version == expected_version &&
      found.back().product_count > 0) {
    throw CatalogError(CatalogError::Variant::Validation,
                       std::string(domain::shared::lifecycle::kCommissionRuleUsed));
  }
  throw CatalogError(CatalogError::Variant::Conflict, std::string(kVersionMismatch));
}

void CommissionRuleRepository::reconcile_tiers(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& rule_id,
    const std::vector<CommissionRuleTierInput>& tiers) const {
  guarded([&] {
    const auto b = tx.backend();
    // The live ids, oldest first, are the ids to recycle; an id the input
    // names is reserved for the first tier that names it.
    std::deque<Uuid> recycle;
    for (const auto& row : tx.fetch_all(
             kLiveTierIdsSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, rule_id)})) {
      recycle.push_back(db::uuid_column(row, "id"));
    }
    std::unordered_set<Uuid> reserved;
    for (const auto& tier : tiers) {
      if (!tier.id) continue;
      if (auto at = std::find(recycle.begin(), recycle.end(), *tier.id); at != recycle.end()) {
        recycle.erase(at);
        reserved.insert(*tier.id);
      }
    }
    const Timestamp now = clock_.now();
    std::vector<AssignedTier> assigned;
    assigned.reserve(tiers.size());
    for (const auto& tier : tiers) {
      AssignedTier a{Uuid{}, &tier};
      if (tier.id && reserved.erase(*tier.id) != 0) {
        a.id = *tier.id;
      } else if (!recycle.empty()) {
        a.id = recycle.front();
        recycle.pop_front();
      } else {
        a.id = ids_.new_v7();
      }
      assigned.push_back(a);
    }

    const db::Value when = commission_rule_stamp(b, now);
    auto statement = [&](std::string_view sql) {
      return [&, sql](const AssignedTier& t, db::BackendKind backend) {
        const auto& in = *t.input;
        return db::Statement{std::string(sql),
                             {db::uuid_value(backend, tenant_id), db::uuid_value(backend, rule_id),
                              db::uuid_value(backend, t.id), db::Value::decimal(in.min_price),
                              in.max_price ? db::Value::decimal(*in.max_price)
                                           : db::Value::null(db::ValueKind::decimal),
                              db::Value::decimal(in.amount_per_unit), when},
                             backend};
      };
    };
    utils::reconcile_children<AssignedTier>(
        tx, tenant_id, rule_id, assigned, now, utils::child_tables::kCommissionRuleTiers,
        [](const AssignedTier& t) { return t.id; }, statement(kTierUpdateSql),
        statement(kTierInsertSql));
  });
}

}  // namespace ferrovane::persistence::catalog
