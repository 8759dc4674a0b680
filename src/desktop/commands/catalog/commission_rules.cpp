#include "desktop/commands/catalog/commission_rules.hpp"

#include <string>
#include <utility>

#include "application/catalog/commission_rules.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/catalog/wired_frame.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/sync/outbox_enqueue.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog {

namespace {

namespace acr = application::catalog::commission_rules;
namespace db = persistence::db;
namespace ob = sync::outbox_enqueue;
using domain::shared::Uuid;
using ob::OutboxAction;

constexpr FrameSpec kFrame{kCommissionRulesTarget, Area::Catalog};
constexpr std::string_view kRulesTable = "commission_rules";
constexpr std::string_view kTiersTable = "commission_rule_tiers";
constexpr std::string_view kTierParent = "rule_id";

// The store and services of one call, over the shared handle.
class Wiring {
 public:
  explicit Wiring(const FrameRun& run)
      : pool_(std::dynamic_pointer_cast<db::Pool>(run.state.db)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        rules_(*require(pool_), clock_, ids_),
        audit_(*pool_, clock_, ids_),
        transactions_(pool_) {}

  acr::CommissionRuleServices services(const FrameRun& run) {
    return acr::CommissionRuleServices{
        rules_,
        audit_,
        transactions_,
        [&run](std::string_view code) {
          application::rbac::check(*run.state.db, run.context.tenant_id, run.context.user_id, code);
        },
        clock_,
        ids_};
  }

 private:
  static const std::shared_ptr<db::Pool>& require(const std::shared_ptr<db::Pool>& pool) {
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  std::shared_ptr<db::Pool> pool_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::catalog::CommissionRuleRepository rules_;
  persistence::foundation::AuditLogRepository audit_;
  db::TransactionProvider transactions_;
};

// The command's frame with this file's wiring (see wired_frame.hpp).
template <class Body>
Answer in_frame(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  return run_wired<Wiring>(kFrame, command, state, std::move(fields), std::forward<Body>(body));
}

// The id, the version and (for updates) the request's debug text, built only
// when the span is entered.
SpanFields id_fields(const std::string& id, std::int64_t version,
                     const records::catalog::CommissionRuleInput* req = nullptr) {
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}};
  if (req != nullptr && span_enabled(kFrame)) fields.push_back({"req", records::debug_text(*req)});
  return fields;
}

// The same fields with tenant_id, for a failure before the frame opens.
SpanFields with_tenant(SpanFields fields) {
  fields.push_back({"tenant_id", ""});
  return fields;
}

// After the commit: the rule's new audit rows, then every tier row the rule
// ever had (soft-deleted ones included).
void enqueue_related(const CommandState& state, std::string_view rule_id) {
  ob::enqueue_audit_logs(state, rule_id);
  ob::enqueue_children_full_scan(state, kTiersTable, kTierParent, rule_id);
}

}  // namespace

Answer catalog_list_commission_rules(Engine&, const Call& call,
                                     std::shared_ptr<const CommandState> state) {
  return in_frame(
      call.name, *state, {}, [&](const acr::CommissionRuleServices& services, FrameRun& run) {
        return records::write_text(
            acr::list_commission_rules(services, run.context.tenant_id, run.context.user_id));
      });
}

Answer catalog_create_commission_rule(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state,
                                      records::catalog::CommissionRuleInput req) {
  SpanFields fields;
  if (span_enabled(kFrame)) fields.push_back({"req", records::debug_text(req)});
  return in_frame(
      call.name, *state, std::move(fields),
      [&](const acr::CommissionRuleServices& services, FrameRun& run) {
        const auto created =
            acr::create_commission_rule(services, run.context.tenant_id, run.context.user_id, req);
        const std::string id = created.id.to_string();
        ob::enqueue_entity(run.state, kRulesTable, id, 0, OutboxAction::Create, created);
        enqueue_related(run.state, id);
        return records::write_text(created);
      });
}

Answer catalog_update_commission_rule(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state, std::string id,
                                      std::int64_t version,
                                      records::catalog::CommissionRuleInput req) {
  const SpanFields fields = id_fields(id, version, &req);
  Uuid rule_id;
  if (auto failed = invalid_id(kFrame, call.name, id, rule_id, with_tenant(fields))) return *failed;
  return in_frame(
      call.name, *state, fields, [&](const acr::CommissionRuleServices& services, FrameRun& run) {
        const auto updated = acr::update_commission_rule(
            services, run.context.tenant_id, run.context.user_id, rule_id, version, req);
        const std::string key = updated.id.to_string();
        ob::enqueue_entity(run.state, kRulesTable, key, updated.version - 1, OutboxAction::Update,
                           updated);
        enqueue_related(run.state, key);
        return records::write_text(updated);
      });
}

Answer catalog_delete_commission_rule(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state, std::string id,
                                      std::int64_t version) {
  const SpanFields fields = id_fields(id, version);
  Uuid rule_id;
  if (auto failed = invalid_id(kFrame, call.name, id, rule_id, with_tenant(fields))) return *failed;
  return in_frame(
      call.name, *state, fields, [&](const acr::CommissionRuleServices& services, FrameRun& run) {
        // The version the deletion starts from, read before the permission check
        // and outside the use case's transaction.
        const std::int64_t before = ob::record_version(*run.state.db, kRulesTable, id).value_or(0);
        acr::delete_commission_rule(services, run.context.tenant_id, run.context.user_id, rule_id,
                                    version);
        // The id as the caller sent it.
        ob::enqueue_delete(run.state, kRulesTable, id, before);
        enqueue_related(run.state, id);
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::catalog
