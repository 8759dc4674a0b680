/*
 * Answers the administration reads by running one use case inside a command frame and writing the
 * resulting record as text. A command first parses its id argument, if it takes one; run_frame
 * then supplies a FrameRun with the state and the caller's tenant and user, from which the use
 * case gets its database and its permission callback. The tenant settings gain option lists after
 * the use case, filled on a best effort that never fails the read. Audit entries gain readable
 * resource labels between the use case and the reply.
 */
#include "desktop/commands/foundation/admin_reads.hpp"

#include <algorithm>

#include "application/foundation/admin_reads.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/sync/audit_log_labels.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands {

namespace {

namespace af = application::foundation;
using domain::shared::Uuid;

// The commands of one subject share a spec, and those that take an id pass it to invalid_id as
// well as to run_frame, so a malformed id and a later failure are tied to the same name and area.
constexpr FrameSpec kPermissionsFrame{"desktop_app_lib::commands::foundation::permissions",
                                      Area::Foundation};
constexpr FrameSpec kRolesFrame{"desktop_app_lib::commands::foundation::roles", Area::Foundation};
constexpr FrameSpec kUsersFrame{"desktop_app_lib::commands::foundation::users", Area::Foundation};
constexpr FrameSpec kTenantFrame{"desktop_app_lib::commands::foundation::tenant_settings",
                                 Area::Foundation};
constexpr FrameSpec kAuditFrame{"desktop_app_lib::commands::sync::audit_log", Area::Foundation};

// The callback holds `run` by reference and must not outlive the frame. Its check returns nothing
// to the use case, so a refusal has to travel as an exception. It dereferences the database
// pointer without a test: callers pass database(run) to the same call or use it earlier, which
// throws before the callback can run.
af::PermissionCheck permission_check(const FrameRun& run) {
  return [&run](std::string_view code) {
    application::rbac::check(*run.state.db, run.context.tenant_id, run.context.user_id, code);
  };
}

// The one place where the frame's commands test for a missing database; without it they would
// dereference a null pointer instead of answering an internal error.
persistence::db::Executor& database(const FrameRun& run) {
  if (!run.state.db) throw error::internal("database not available");
  return *run.state.db;
}

// The id and name of the tenant's live rows of a list, after its permission.
std::vector<records::foundation::SelectOption> options(const CommandState& state,
                                                       const CommandContext& context,
                                                       std::string_view permission,
                                                       std::string_view sql) {
  // Checked before the query, so a refusal throws with nothing read. The caller must have made
  // sure that state.db is set.
  application::rbac::check(*state.db, context.tenant_id, context.user_id, permission);
  // The statement must take the tenant as $1 and select columns named "id" and "name", since the
  // rows are read by those names.
  const auto rows = state.db->fetch_all(
      sql, {persistence::db::uuid_value(state.db->backend(), context.tenant_id)});
  std::vector<records::foundation::SelectOption> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.push_back({persistence::db::uuid_column(row, "id").to_string(), row.text("name")});
  }
  return out;
}

}  // namespace

namespace foundation {

void attach_tenant_options(const CommandState& state, const CommandContext& context,
                           records::foundation::TenantRecord& record) {
  // Without a database the record keeps the lists it came with, and the settings can still be
  // answered.
  if (!state.db) return;
  try {
    // The assignment happens only once options has returned, so a refusal or a failed query leaves
    // the earlier list in place.
    record.location_options = options(state, context, "location:list",
                                      "SELECT id, name FROM locations WHERE tenant_id = $1 AND "
                                      "deleted_at IS NULL ORDER BY name, id");
  } catch (const std::exception&) {
    // No permission or no list. A user bound to a branch still names
    // locations on his pages: his own branch (the top bar, a delivery's
    // source, a return's location) and where a stock transfer may go, which
    // is any active location. He is given those names, nothing more.
    try {
      // Names are given only when the scope was resolved and holds a branch. A failed resolution,
      // or a user bound to no branch, gets none from here.
      const auto scope = resolve_branch_scope(state);
      if (scope && scope.value()) {
        const auto b = state.db->backend();
        // The second condition lets the user's own branch through even when it is inactive; a
        // deleted location stays out in either case.
        const auto rows = state.db->fetch_all(
            "SELECT id, name FROM locations WHERE tenant_id = $1 AND deleted_at IS NULL AND "
            "(is_active OR id = $2) ORDER BY name, id",
            {persistence::db::uuid_value(b, context.tenant_id),
             persistence::db::uuid_value(b, *scope.value())});
        // Cleared only after the rows are fetched, so a query that fails does not empty the list.
        record.location_options.clear();
        for (const auto& row : rows)
          record.location_options.push_back(
              {persistence::db::uuid_column(row, "id").to_string(), row.text("name")});
      }
    } catch (const std::exception&) {
      // as above
    }
  }
  // A try block of its own, so that a user refused the locations can still receive the price
  // levels, and the other way round.
  try {
    record.price_level_options = options(state, context, "price_level:list",
                                         "SELECT id, name FROM price_levels WHERE tenant_id = $1 "
                                         "AND deleted_at IS NULL ORDER BY name, id");
  } catch (const std::exception&) {
    // as above
  }
}

// The catalogue is read without a tenant id, unlike the role and user reads below; only the
// permission check depends on the caller.
Answer foundation_list_permissions(Engine&, const Call& call, StatePtr state) {
  return run_frame(kPermissionsFrame, call.name, *state, [](FrameRun& run) {
    return execute_use_case(
        run, "ferrovane_application::use_cases::foundation::permissions::list_permissions", [&] {
          return records::write_text(
              af::permissions::list_permissions(database(run), permission_check(run)));
        });
  });
}

Answer foundation_list_roles(Engine&, const Call& call, StatePtr state) {
  return run_frame(kRolesFrame, call.name, *state, [](FrameRun& run) {
    return execute_use_case(
        run, "ferrovane_application::use_cases::foundation::roles::list_roles", [&] {
          return records::write_text(
              af::roles::list_roles(database(run), permission_check(run), run.context.tenant_id));
        });
  });
}

Answer foundation_get_role(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid role_id;
  // Parsed before the frame starts, so a malformed id is answered without running the use case.
  // The frame's field keeps the text as it was sent, while the use case gets the parsed role_id.
  // The callbacks borrow both by reference and may therefore run only before this function
  // returns.
  if (auto failed = invalid_id(kRolesFrame, call.name, id, role_id, {{"id", id}})) return *failed;
  return run_frame(
      kRolesFrame, call.name, *state,
      [&](FrameRun& run) {
        return execute_use_case(
            run, "ferrovane_application::use_cases::foundation::roles::get_role", [&] {
              return records::write_text(af::roles::get_role(database(run), permission_check(run),
                                                             run.context.tenant_id, role_id));
            });
      },
      {{"id", id}});
}

Answer foundation_list_users(Engine&, const Call& call, StatePtr state,
                             records::foundation::UserListFilter filter) {
  SpanFields fields;
  // The filter is turned into text only when the span is enabled, which spares that work on
  // ordinary calls; the use case takes the filter itself, never this text.
  if (span_enabled(kUsersFrame)) fields.push_back(request_field("filter", filter));
  return run_frame(
      kUsersFrame, call.name, *state,
      [&](FrameRun& run) {
        // Opens the span directly instead of through execute_use_case, to add the filter to its
        // fields. With the span disabled `fields` is empty, so the test must come before fields[0]
        // is read.
        return in_use_case_span(
            "ferrovane_application::use_cases::foundation::users::list_users", "execute",
            {{"filter", fields.empty() ? std::string() : fields[0].value},
             {"tenant_id", run.context.tenant_id.to_string()},
             {"user_id", run.context.user_id.to_string()}},
            [&] {
              return records::write_text(af::users::list_users(database(run), permission_check(run),
                                                               run.context.tenant_id, filter));
            });
      },
      fields);
}

Answer foundation_get_user(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid user_id;
  if (auto failed = invalid_id(kUsersFrame, call.name, id, user_id, {{"id", id}})) return *failed;
  return run_frame(
      kUsersFrame, call.name, *state,
      [&](FrameRun& run) {
        // Here user_id is the caller and target_id the user looked up; they are equal when someone
        // reads his own record.
        return in_use_case_span(
            "ferrovane_application::use_cases::foundation::users::get_user", "execute",
            {{"tenant_id", run.context.tenant_id.to_string()},
             {"user_id", run.context.user_id.to_string()},
             {"target_id", user_id.to_string()}},
            [&] {
              return records::write_text(af::users::get_user(database(run), permission_check(run),
                                                             run.context.tenant_id, user_id));
            });
      },
      {{"id", id}});
}

Answer foundation_get_tenant_settings(Engine&, const Call& call, StatePtr state) {
  return run_frame(kTenantFrame, call.name, *state, [](FrameRun& run) {
    // No permission callback is passed for the settings themselves; only the option lists attached
    // afterwards are checked, and a refusal there shortens the lists without refusing the read.
    auto record = execute_use_case(
        run, "ferrovane_application::use_cases::foundation::tenant::get_settings",
        [&] { return af::tenant::get_settings(database(run), run.context.tenant_id); });
    attach_tenant_options(run.state, run.context, record);
    return records::write_text(record);
  });
}

}  // namespace foundation

namespace sync {

namespace {

// Copies the command's filter into the repository's form. The limit is clamped while still 64 bits
// wide: 4294967297 narrowed first would wrap to 1, whereas the minimum taken first gives
// kAuditMaxPageSize.
persistence::foundation::AuditLogFilter repository_filter(
    const records::foundation::AuditLogFilterArgument& arg) {
  persistence::foundation::AuditLogFilter f;
  f.entity_type = arg.entity_type;
  f.action_code = arg.action_code;
  f.resource_id = arg.resource_id;
  f.employee_id = arg.employee_id;
  // 0 means the default page; anything above the largest page is the largest
  // page (clamped before narrowing so that a huge limit never wraps).
  f.limit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(arg.limit, persistence::foundation::kAuditMaxPageSize));
  f.cursor = arg.cursor;
  return f;
}

}  // namespace

Answer list_audit_log(Engine&, const Call& call, StatePtr state,
                      records::foundation::AuditLogFilterArgument filter) {
  return run_frame(kAuditFrame, call.name, *state, [&](FrameRun& run) {
    // The clock and the id generator are declared before the repository built on them, so they are
    // destroyed after it.
    domain::shared::SystemClock clock;
    domain::shared::SystemIdGenerator ids;
    persistence::foundation::AuditLogRepository repo(database(run), clock, ids);
    auto page = execute_use_case(
        run, "ferrovane_application::use_cases::foundation::audit_logs::list", [&] {
          return af::audit_logs::list(repo, permission_check(run), run.context.tenant_id,
                                      repository_filter(filter));
        });
    // Labels are resolved after the use case, so only for entries that passed its permission
    // check. The entries are moved out of `page`, which must not be read for them afterwards.
    const auto entries = audit_log::resolve_resource_labels(std::move(page.entries), database(run),
                                                            run.context.tenant_id);
    // Joined as text, so "apiPending" comes before "items" and the entries keep the member order
    // write_text gives them. The flag is a constant here, whatever the list holds.
    std::string out = "{\"apiPending\":false,\"items\":";
    out += records::write_text(entries);
    out += "}";
    return out;
  });
}

Answer export_audit_log(Engine&, const Call& call, StatePtr state,
                        std::optional<domain::shared::BusinessDate> from,
                        std::optional<domain::shared::BusinessDate> to) {
  return run_frame(kAuditFrame, call.name, *state, [&](FrameRun& run) {
    domain::shared::SystemClock clock;
    domain::shared::SystemIdGenerator ids;
    persistence::foundation::AuditLogRepository repo(database(run), clock, ids);
    // Either bound may be absent and is handed on as it came. The filter and page limit of
    // list_audit_log play no part here.
    auto rows = execute_use_case(
        run, "ferrovane_application::use_cases::foundation::audit_logs::export", [&] {
          return af::audit_logs::export_entries(repo, permission_check(run), run.context.tenant_id,
                                                from, to);
        });
    const auto entries =
        audit_log::resolve_resource_labels(std::move(rows), database(run), run.context.tenant_id);
    // Built as a JSON value, so every object's members come out in name order.
    nlohmann::json reply;
    reply["success"] = true;
    // Set to an array explicitly, so an export without entries answers [] and not a missing
    // member. In the text "entries" stands before "success", although it is assigned second.
    reply["entries"] = nlohmann::json::array();
    for (const auto& entry : entries) reply["entries"].push_back(records::to_value(entry));
    return reply.dump();
  });
}

}  // namespace sync
}  // namespace ferrovane::desktop::commands

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::foundation::UserListFilter>;
// Explicit instantiation compiles the reader's members into this translation unit, and has to
// stand in a namespace that encloses the template, hence the reopened one. A new filter form taken
// by these commands needs a line here too.
template struct ArgumentReader<records::foundation::AuditLogFilterArgument>;

}  // namespace ferrovane::desktop::commands
