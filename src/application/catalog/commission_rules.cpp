/*
 * Checks, validates and stores commission rules, keeping each change and its audit row in a single
 * transaction. The three writers share one path: permission first, then input validation where
 * there is input, then a lambda handed to `in_transaction`. That lambda does the store write and
 * returns the result paired with the audit entry, and the helper inserts the entry and commits.
 * Listing needs only the permission check and opens no transaction. Failures of the helper's own
 * steps are turned into CatalogError, so callers need not know the database error types.
 */
#include "application/catalog/commission_rules.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "domain/catalog/commission_rule.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/unicode_text.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/error.hpp"
#include "records/record.hpp"

namespace ferrovane::application::catalog::commission_rules {

using domain::shared::Uuid;

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::CatalogError;
using domain::foundation::AuditLogEntry;
using persistence::db::Transaction;

constexpr std::size_t kMaxNameLength = 128;
constexpr std::string_view kResourceType = "commission_rule";

CatalogError validation(std::string text) {
  return CatalogError(CatalogError::Variant::Validation, std::move(text));
}
CatalogError internal(std::string text) {
  return CatalogError(CatalogError::Variant::Internal, std::move(text));
}

// Translates only AccessError; any other exception from the check passes through as it is.
void require(const CommissionRuleServices& services, std::string_view code) {
  try {
    services.check(code);
  } catch (const AccessError& e) {
    throw domain::errors::catalog_error_from_access_error(e);
  }
}

Transaction begin(const CommissionRuleServices& services) {
  try {
    return services.transactions.begin();
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// Runs `write(tx)` in a transaction of its own with the audit row it returns,
// and commits; the transaction rolls back when anything fails.
template <class Write>
auto in_transaction(const CommissionRuleServices& services, Write&& write) {
  Transaction tx = begin(services);
  // `write` returns a pair of the result and the audit entry. It is called outside the try blocks,
  // so the store's errors keep their own type. Leaving this function by an exception before the
  // commit destroys `tx` uncommitted.
  auto [result, entry] = write(tx);
  try {
    services.audit.insert(tx, entry);
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
  // The commit reports db::Error while the insert above reports ApplicationError, hence two
  // separate handlers.
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
  // `result` is a structured binding, which a plain return would copy, so the move is written out.
  return std::move(result);
}

// There is no parameter for a before state: these audit rows always pass it as empty. A delete
// leaves `after` empty too.
AuditLogEntry audit_entry(const CommissionRuleServices& services, const Uuid& tenant_id,
                          const Uuid& user_id, std::string_view action, const Uuid& rule_id,
                          std::optional<nlohmann::json> after) {
  return AuditLogEntry::create(services.clock, services.ids, tenant_id, user_id,
                               std::string(action), std::string(kResourceType), rule_id,
                               std::nullopt, std::move(after));
}

}  // namespace

void validate_rule(const CommissionRuleInput& input) {
  // Counts decoded characters, not bytes: 128 times "é" is 256 bytes and still passes, while a
  // name of three spaces trims to length 0 and fails. The trimmed text is only measured; the input
  // goes to the store as sent.
  const auto name_length =
      domain::shared::decode_utf8(domain::shared::trim_white_space(input.name)).size();
  if (name_length < 1 || name_length > kMaxNameLength) {
    throw validation("Rule name must contain 1 to 128 characters");
  }
  std::unordered_set<Uuid> ids;
  for (const auto& tier : input.tiers) {
    // Tiers without an id are skipped, so several of them may stand side by side. With the ids A,
    // none, A the third tier fails, because inserting A again reports false.
    if (tier.id && !ids.insert(*tier.id).second) throw validation("Duplicate tier id");
  }
  // The bands keep the order of the tiers, and an empty tier list is passed on as an empty list
  // for `validate_tiers` to judge.
  std::vector<domain::catalog::commission_rule::TierBand> bands;
  bands.reserve(input.tiers.size());
  for (const auto& tier : input.tiers)
    bands.push_back({tier.min_price, tier.max_price, tier.amount_per_unit});
  if (auto failure = domain::catalog::commission_rule::validate_tiers(bands))
    throw validation(std::move(*failure));
}

std::vector<CommissionRuleRecord> list_commission_rules(const CommissionRuleServices& services,
                                                        const Uuid& tenant_id,
                                                        const Uuid& /*user_id*/) {
  require(services, kRead);
  return services.rules.list(tenant_id);
}

CommissionRuleRecord create_commission_rule(const CommissionRuleServices& services,
                                            const Uuid& tenant_id, const Uuid& user_id,
                                            const CommissionRuleInput& input) {
  // Comes before validation, so a caller without the permission gets the denial even when the
  // input is invalid too.
  require(services, kWrite);
  validate_rule(input);
  return in_transaction(services, [&](Transaction& tx) {
    CommissionRuleRecord created = services.rules.insert(tx, tenant_id, input);
    // The entry must be built before `created` is moved into the pair below; afterwards the record
    // would be left in a moved-from state.
    AuditLogEntry entry = audit_entry(services, tenant_id, user_id, "commission_rule:create",
                                      created.id, records::to_value(created));
    return std::pair{std::move(created), std::move(entry)};
  });
}

CommissionRuleRecord update_commission_rule(const CommissionRuleServices& services,
                                            const Uuid& tenant_id, const Uuid& user_id,
                                            const Uuid& rule_id, std::int64_t expected_version,
                                            const CommissionRuleInput& input) {
  require(services, kWrite);
  validate_rule(input);
  return in_transaction(services, [&](Transaction& tx) {
    // The expected version is handed to the store unchecked, and whatever the store throws about
    // it reaches the caller unchanged.
    CommissionRuleRecord updated =
        services.rules.update(tx, tenant_id, rule_id, expected_version, input);
    AuditLogEntry entry = audit_entry(services, tenant_id, user_id, "commission_rule:update",
                                      rule_id, records::to_value(updated));
    return std::pair{std::move(updated), std::move(entry)};
  });
}

void delete_commission_rule(const CommissionRuleServices& services, const Uuid& tenant_id,
                            const Uuid& user_id, const Uuid& rule_id,
                            std::int64_t expected_version) {
  require(services, kWrite);
  in_transaction(services, [&](Transaction& tx) {
    services.rules.soft_delete(tx, tenant_id, rule_id, expected_version);
    // A delete has no record to return, so `true` merely fills the result half of the pair that
    // `in_transaction` unpacks, and the caller drops it.
    return std::pair{true, audit_entry(services, tenant_id, user_id, "commission_rule:delete",
                                       rule_id, std::nullopt)};
  });
}

}  // namespace ferrovane::application::catalog::commission_rules
