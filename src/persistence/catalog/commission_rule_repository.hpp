// The commission rules of a tenant (commission_rules) and their price tiers
// (commission_rule_tiers).
//
// Every operation runs on the connection or open transaction the caller
// hands in and never begins, commits or rolls back one itself; the writers
// are meant for a caller's transaction, which its dropping rolls back after a
// failure. Nothing here validates names or tiers: the use cases do that
// first. Every database failure goes through map_name_conflict.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/executor.hpp"
#include "records/catalog/commission_rule_records.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::CommissionRuleInput;
using records::catalog::CommissionRuleRecord;
using records::catalog::CommissionRuleTierInput;

class CommissionRuleRepository {
 public:
  CommissionRuleRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                           domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // The tenant's live rules by name, each with its unit's name and symbol
  // (joined by tenant and id alone, so a retired unit still shows), its count
  // of live products and its live tiers by ascending min price (equal min
  // prices in the order read). With a rule id: that rule, or nothing.
  std::vector<CommissionRuleRecord> list(db::Executor& conn, const Uuid& tenant_id,
                                         const std::optional<Uuid>& rule_id = std::nullopt) const;
  // The same on the shared handle.
  std::vector<CommissionRuleRecord> list(const Uuid& tenant_id) const {
    return list(db_, tenant_id);
  }

  // A new rule (version-7 id, version 0, name trimmed of Unicode white space,
  // notes as given) with the given tiers, read back. Another live rule of the
  // same name: Validation "Commission rule name already exists". Nothing read
  // back: NotFound "Commission rule".
  CommissionRuleRecord insert(db::Executor& tx, const Uuid& tenant_id,
                              const CommissionRuleInput& input) const;

  // Name (trimmed), unit, notes and tiers of the live rule of that version,
  // version + 1, read back. No such live rule or another version: Conflict
  // "Commission rule version mismatch". Name and read-back failures as in insert.
  CommissionRuleRecord update(db::Executor& tx, const Uuid& tenant_id, const Uuid& rule_id,
                              std::int64_t expected_version,
                              const CommissionRuleInput& input) const;

  // Soft-deletes the live rule of that version and its live tiers, all with
  // one time stamp, unless a live product uses it. On PostgreSQL the rule row
  // is locked first. The version matches but products use the rule:
  // Validation "Commission rule is referenced by products"; anything else that
  // changed nothing: Conflict "Commission rule version mismatch".
  void soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& rule_id,
                   std::int64_t expected_version) const;

  // Makes the rule's live tiers equal to `tiers` (input order), keeping row
  // ids where it can: a tier naming a live tier of this rule keeps that id;
  // every other tier takes the oldest live id nobody kept, else a new id.
  // Tiers left over are soft-deleted; every kept tier is rewritten (version
  // + 1) even when unchanged.
  void reconcile_tiers(db::Executor& tx, const Uuid& tenant_id, const Uuid& rule_id,
                       const std::vector<CommissionRuleTierInput>& tiers) const;

  // A unique violation is the name clash (Validation "Commission rule name
  // already exists"); every other database error is Repository with its text.
  static domain::errors::CatalogError map_name_conflict(const db::Error& error);

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::catalog
