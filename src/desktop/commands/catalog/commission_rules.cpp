/*
 * Answers the commission rule commands by running one use case per call inside a command frame,
 * which gives the command's lambda the services of a wiring and takes the returned text as the
 * reply. Listing works over the shared pool, while create, update and delete work over the
 * command's transaction. Update and delete parse their id before the frame opens, so a malformed
 * one ends the call early. Delete alone uses the change capture: it reads the row's version first
 * and reports the deletion once the use case has returned.
 */
#include "desktop/commands/catalog/commission_rules.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <string>
#include <utility>

#include "application/catalog/commission_rules.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog {

namespace {

namespace acr = application::catalog::commission_rules;
namespace db = persistence::db;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kCommissionRulesFrame{kCommissionRulesTarget, Area::Catalog};
constexpr SyncTable kRulesTable = SyncTable::CommissionRules;

// The store and services of one call, over the shared handle or, for a
// write, over the command's transaction.
class CommissionRulesWiring {
 public:
  // Without a transaction the handle must be a pool, and anything else throws before a store is
  // built. The cast names Executor as the common type of the two arms. The reference taken through
  // the temporary pointer stays valid because the command state holds its own share of the pool.
  explicit CommissionRulesWiring(const FrameRun& run, db::Transaction* write = nullptr)
      : db_(write != nullptr ? static_cast<db::Executor&>(*write) : *require(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        rules_(db_, clock_, ids_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr ? db::TransactionProvider(*write)
                                       : db::TransactionProvider(require(run.state))) {}

  // The permission check gets the same executor as the stores, so in a write it works through the
  // command's transaction too.
  acr::CommissionRuleServices services(const FrameRun& run) {
    return acr::CommissionRuleServices{rules_, audit_, transactions_, permission_check(run, db_),
                                       clock_, ids_};
  }

 private:
  // The transaction provider needs a pool, not just an executor, hence the downcast. A null handle
  // and a handle of another type both yield a null pointer and so the same internal error.
  static std::shared_ptr<db::Pool> require(const CommandState& state) {
    auto pool = std::dynamic_pointer_cast<db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  // Members are initialised in declaration order, so db_, clock_ and ids_ must stay above the
  // stores, whose constructors take them.
  db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::catalog::CommissionRuleRepository rules_;
  persistence::foundation::AuditLogRepository audit_;
  db::TransactionProvider transactions_;
};

// The command's frame with this file's wiring (see wired_frame.hpp).
template <class Body>
Answer commission_rules_in_frame(std::string_view command, const CommandState& state,
                                 SpanFields fields, Body&& body) {
  return run_wired<CommissionRulesWiring>(kCommissionRulesFrame, command, state, std::move(fields),
                                          std::forward<Body>(body));
}

// The same for a command that records its changes (see wired_frame.hpp).
template <class Body>
Answer commission_rules_in_write(std::string_view command, const CommandState& state,
                                 SpanFields fields, Body&& body) {
  return run_wired_write<CommissionRulesWiring>(kCommissionRulesFrame, command, state,
                                                std::move(fields), std::forward<Body>(body));
}

// The id, the version and (for updates) the request's debug text, built only
// when the span is entered.
SpanFields id_fields(const std::string& id, std::int64_t version,
                     const records::catalog::CommissionRuleInput* req = nullptr) {
  // The id and version are filled in whatever the span's state, because the early id failure
  // reports them as well. Version 7 becomes the text "7"; delete passes no request and gets just
  // these two fields.
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}};
  if (req != nullptr && span_enabled(kCommissionRulesFrame))
    fields.push_back(request_field("req", *req));
  return fields;
}

// The same fields with tenant_id, for a failure before the frame opens.
SpanFields with_tenant(SpanFields fields) {
  // The tenant comes from the run's context, which does not exist yet, so the field is present but
  // empty. The list is taken by value, which leaves the caller's own fields without tenant_id for
  // the frame.
  fields.push_back({"tenant_id", ""});
  return fields;
}

}  // namespace

Answer catalog_list_commission_rules(Engine&, const Call& call,
                                     std::shared_ptr<const CommandState> state) {
  return commission_rules_in_frame(
      call.name, *state, {}, [&](const acr::CommissionRuleServices& services, FrameRun& run) {
        return records::write_text(
            acr::list_commission_rules(services, run.context.tenant_id, run.context.user_id));
      });
}

Answer catalog_create_commission_rule(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state,
                                      records::catalog::CommissionRuleInput req) {
  SpanFields fields;
  if (span_enabled(kCommissionRulesFrame)) fields.push_back(request_field("req", req));
  return commission_rules_in_write(
      call.name, *state, std::move(fields),
      [&](const acr::CommissionRuleServices& services, FrameRun& run, ChangeCapture&) {
        const auto created =
            acr::create_commission_rule(services, run.context.tenant_id, run.context.user_id, req);
        return records::write_text(created);
      });
}

Answer catalog_update_commission_rule(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state, std::string id,
                                      std::int64_t version,
                                      records::catalog::CommissionRuleInput req) {
  const SpanFields fields = id_fields(id, version, &req);
  Uuid rule_id;
  // On success this fills rule_id and the call goes on; on failure the ready answer is returned
  // and no frame is opened.
  if (auto failed = invalid_id(kCommissionRulesFrame, call.name, id, rule_id, with_tenant(fields)))
    return *failed;
  return commission_rules_in_write(
      call.name, *state, fields,
      [&](const acr::CommissionRuleServices& services, FrameRun& run, ChangeCapture&) {
        const auto updated = acr::update_commission_rule(
            services, run.context.tenant_id, run.context.user_id, rule_id, version, req);
        return records::write_text(updated);
      });
}

Answer catalog_delete_commission_rule(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state, std::string id,
                                      std::int64_t version) {
  const SpanFields fields = id_fields(id, version);
  Uuid rule_id;
  if (auto failed = invalid_id(kCommissionRulesFrame, call.name, id, rule_id, with_tenant(fields)))
    return *failed;
  return commission_rules_in_write(
      call.name, *state, fields,
      [&](const acr::CommissionRuleServices& services, FrameRun& run, ChangeCapture& changes) {
        // The version the deletion starts from, read before the permission check
        // and outside the use case's transaction.
        const std::int64_t before = changes.version(kRulesTable, id).value_or(0);
        // Two versions are in play: the caller's goes to the use case, while the one read from the
        // table goes into the recorded deletion, with 0 standing for no version found. If the use
        // case throws, the recording below is skipped.
        acr::delete_commission_rule(services, run.context.tenant_id, run.context.user_id, rule_id,
                                    version);
        // The id as the caller sent it.
        changes.deletion(kRulesTable, id, before);
        // A deletion has no record to return, so the reply is the word null rather than an empty
        // text.
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::catalog

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::catalog::CommissionRuleInput>;

}  // namespace ferrovane::desktop::commands
