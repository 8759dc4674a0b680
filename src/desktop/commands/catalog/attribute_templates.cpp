/*
 * Lists, reads, creates, updates and deletes attribute templates for the front end, turning each
 * result into JSON text. Reads run over the shared database handle and writes over a transaction;
 * in both cases a Wiring object built for the call supplies the stores and services to the
 * command's body. The tenant and user come from the run's context, not from the caller's
 * arguments. Get and update check the id before their frame starts, while delete parses it inside
 * the write and also records the deletion for sync.
 */
#include "desktop/commands/catalog/attribute_templates.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/permission_check.hpp"

#include <utility>

#include "application/catalog/attribute_templates.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "domain/shared/clock.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog {

namespace {

namespace ac = application::catalog;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kFrame{kAttributeTemplatesTarget, Area::Catalog};
// Used by delete for both the version lookup and the deletion record, which must name the same
// table.
constexpr SyncTable kTable = SyncTable::AttributeTemplates;

// The store, the audit log and the services of one call, over the shared handle
// or, for a write, over the command's transaction.
class Wiring {
 public:
  // Both stores are built on the one executor chosen here, so in a write the template change and
  // its audit entry belong to the same transaction. With a transaction given, the conditional
  // never evaluates shared_db, so its check for a missing database applies to reads only.
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        templates_(db_, clock_, ids_),
        audit_(db_, clock_, ids_) {}

  // The permission check gets the same executor as the stores, so in a write it too goes through
  // the command's transaction.
  ac::AttributeTemplateServices services(const FrameRun& run) {
    return ac::AttributeTemplateServices{templates_, audit_, permission_check(run, db_), clock_,
                                         ids_};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }

  // Members are initialised in the order they are declared, so the executor, clock and id
  // generator must stay above the two repositories whose constructors receive them.
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::catalog::AttributeTemplateRepository templates_;
  persistence::foundation::AuditLogRepository audit_;
};

// Module of the use cases, the target of their "execute" spans.
std::string use_case(std::string_view name) {
  // For example, use_case("list") ends in "attr_templates::list". The prefix is plain text and
  // does not follow the C++ namespaces, so renaming those leaves the span targets unchanged.
  return "ferrovane_application::use_cases::catalog::attr_templates::" + std::string(name);
}

template <class Body>
Answer in_frame(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  return run_wired<Wiring>(kFrame, command, state, std::move(fields), std::forward<Body>(body));
}

// The same for a command that records its changes (see wired_frame.hpp).
template <class Body>
Answer in_write(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  // The body takes a third argument here, the ChangeCapture of the write, so a body made for
  // in_frame does not fit.
  return run_wired_write<Wiring>(kFrame, command, state, std::move(fields),
                                 std::forward<Body>(body));
}

}  // namespace

Answer catalog_list_attribute_templates(Engine&, const Call& call,
                                        std::shared_ptr<const CommandState> state) {
  return in_frame(
      call.name, *state, {}, [&](const ac::AttributeTemplateServices& services, FrameRun& run) {
        return execute_use_case(run, use_case("list"), [&] {
          // The JSON is written inside the use case's run, as in get; create and update write
          // theirs after the run has returned.
          return records::write_text(ac::attr_templates::list(services, run.context.tenant_id));
        });
      });
}

Answer catalog_get_attribute_template(Engine&, const Call& call,
                                      std::shared_ptr<const CommandState> state, std::string id) {
  Uuid template_id;
  // A malformed id is answered here and in_frame is never entered, so the body can use template_id
  // without checking it again.
  if (auto failed = invalid_id(kFrame, call.name, id, template_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_frame(call.name, *state, {{"id", id}},
                  [&](const ac::AttributeTemplateServices& services, FrameRun& run) {
                    return execute_use_case(run, use_case("get"), [&] {
                      return records::write_text(
                          ac::attr_templates::get(services, run.context.tenant_id, template_id));
                    });
                  });
}

Answer catalog_create_attribute_template(Engine&, const Call& call,
                                         std::shared_ptr<const CommandState> state,
                                         records::catalog::CreateAttributeTemplateRequest req) {
  // The ChangeCapture parameter is left unnamed because this body records nothing through it;
  // update does the same, and only delete calls it.
  return in_write(
      call.name, *state, req_span_field(kFrame, req),
      [&](const ac::AttributeTemplateServices& services, FrameRun& run, ChangeCapture&) {
        const auto created = execute_use_case(run, use_case("create"), [&] {
          return ac::attr_templates::create(services, run.context.tenant_id, run.context.user_id,
                                            req);
        });
        return records::write_text(created);
      });
}

Answer catalog_update_attribute_template(Engine&, const Call& call,
                                         std::shared_ptr<const CommandState> state, std::string id,
                                         records::catalog::UpdateAttributeTemplateRequest req) {
  Uuid template_id;
  SpanFields fields{{"id", id}};
  for (auto& f : req_span_field(kFrame, req)) fields.push_back(std::move(f));
  // The copy has to be taken before fields is moved into the write below. Only the copy gains the
  // tenant_id entry, so a run with a valid id does not carry that extra field from here.
  SpanFields failure_fields = fields;
  failure_fields.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kFrame, call.name, id, template_id, std::move(failure_fields)))
    return *failed;
  return in_write(
      call.name, *state, std::move(fields),
      [&](const ac::AttributeTemplateServices& services, FrameRun& run, ChangeCapture&) {
        const auto updated = execute_use_case(run, use_case("update"), [&] {
          return ac::attr_templates::update(services, run.context.tenant_id, run.context.user_id,
                                            template_id, req);
        });
        // The lower-case hyphenated id, whatever form the caller sent.
        return records::write_text(updated);
      });
}

Answer catalog_delete_attribute_template(Engine&, const Call& call,
                                         std::shared_ptr<const CommandState> state,
                                         std::string id) {
  // The order of steps in this body matters: the version is read before the removal can change it,
  // and is 0 when none is found. A bad id is therefore reported from inside the write, not ahead
  // of it as in get and update.
  return in_write(
      call.name, *state, {{"id", id}},
      [&](const ac::AttributeTemplateServices& services, FrameRun& run, ChangeCapture& changes) {
        // The version the removal starts from, looked up with the id text as
        // sent, before the id is even checked.
        const std::int64_t before = changes.version(kTable, id).value_or(0);
        auto parsed = Uuid::parse(id);
        // An id of "abc" gives the code INVALID_ID with the text "Invalid identifier: abc". The
        // throw leaves the body before the use case starts, so nothing is removed or recorded.
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        execute_use_case(run, use_case("delete"), [&] {
          ac::attr_templates::remove(services, run.context.tenant_id, run.context.user_id,
                                     parsed.value());
        });
        // Reached only when the removal returned normally; if it throws, no deletion is recorded.
        // The version passed is the one read before the removal.
        changes.deletion(kTable, id, before);
        // There is no value to return, so the answer is the JSON text null.
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::catalog

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::catalog::CreateAttributeTemplateRequest>;
// An explicit instantiation must stand in a namespace that encloses its template, which is why the
// catalog namespace is closed first. It emits the reader's members in this object file, where
// other sources can link to them.
template struct ArgumentReader<records::catalog::UpdateAttributeTemplateRequest>;

}  // namespace ferrovane::desktop::commands
