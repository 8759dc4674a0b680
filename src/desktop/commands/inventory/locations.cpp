#include "desktop/commands/inventory/locations.hpp"

#include <utility>

#include "application/inventory/locations.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace ri = records::inventory;

namespace {

namespace ai = application::inventory;
namespace al = application::inventory::locations;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kLocationsFrame{kLocationsTarget, Area::Inventory};

std::string locations_use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::locations::" + std::string(name);
}

template <class Record>
SpanFields locations_debug_field(std::string_view key, const Record& record) {
  if (!span_enabled(kLocationsFrame)) return {};
  return {request_field(std::string(key), record)};
}

// A location write whose use case moved this device's copy of the default
// location (a location marked the default, or the default's mark taken off)
// sends the setting to the cloud, as the settings page's save does: the
// tenant row is the cloud's, and every device takes its settings and, after
// each pull, its marks from it. A write that names location `named` the
// default anew asks the cloud first: a refusal (the location deleted on
// another device) fails the command with the cloud's text and writes
// nothing, marks and setting left as they were; a cloud that cannot be
// reached leaves the write to stand on this device, the setting shared at
// a later sync (foundation::share_default_location).
template <class Write>
Answer sharing_default_location(const CommandState& state, std::string_view command,
                                const std::optional<std::string>& named, Write&& write) {
  const auto before = foundation::held_default_location(state);
  const auto held = [](const std::optional<foundation::HeldDefaultLocation>& h) {
    return h ? h->location : std::nullopt;
  };
  std::optional<foundation::DefaultShareOutcome> first;
  if (named && held(before) != named) {
    first = foundation::send_default_location(state, *named);
    if (first->how == foundation::DefaultShared::Refused && first->failure) {
      detail::write_failure_event(kLocationsFrame, command, *first->failure);
      return Answer::failure(*first->failure);
    }
  }
  Answer answer = std::forward<Write>(write)();
  if (!answer.ok) return answer;
  if (const auto after = held(foundation::held_default_location(state));
      after && after != held(before)) {
    foundation::share_default_location(state, command, *after, before,
                                       first && after == named ? first : std::nullopt);
  }
  return answer;
}

}  // namespace

Answer inv_list_locations(Engine&, const Call& call, StatePtr state) {
  return run_inventory(kLocationsFrame, call.name, *state, {},
                       [&](const ai::InventoryServices& services, FrameRun& run) {
                         return execute_use_case(run, locations_use_case("list"), [&] {
                           return records::write_text(al::list(services, run.context.tenant_id));
                         });
                       });
}

Answer inv_get_location(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid location_id;
  if (auto failed =
          invalid_id(kLocationsFrame, call.name, id, location_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_inventory(
      kLocationsFrame, call.name, *state, {{"id", id}},
      [&](const ai::InventoryServices& services, FrameRun& run) {
        return execute_use_case(run, locations_use_case("get"), [&] {
          return records::write_text(al::get(services, run.context.tenant_id, location_id));
        });
      });
}

Answer inv_create_location(Engine&, const Call& call, StatePtr state,
                           ri::CreateLocationRequest req) {
  return sharing_default_location(*state, call.name, std::nullopt, [&] {
    return run_inventory_write(
        kLocationsFrame, call.name, *state, locations_debug_field("req", req),
        [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
          const auto created = execute_use_case(run, locations_use_case("create"), [&] {
            return al::create(services, run.context.tenant_id, run.context.user_id, req);
          });
          return records::write_text(created);
        });
  });
}

Answer inv_update_location(Engine&, const Call& call, StatePtr state, std::string id,
                           ri::UpdateLocationRequest request) {
  Uuid location_id;
  SpanFields fields{{"id", id}};
  for (auto& f : locations_debug_field("request", request)) fields.push_back(std::move(f));
  SpanFields invalid_fields = fields;
  invalid_fields.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kLocationsFrame, call.name, id, location_id, invalid_fields))
    return *failed;
  // A location marked the default anew: the update's own checks first, so
  // that the cloud is asked only for a write this device would make.
  std::optional<std::string> named;
  if (request.is_default == true) {
    const Answer checked =
        run_inventory(kLocationsFrame, call.name, *state, fields,
                      [&](const ai::InventoryServices& services, FrameRun& run) {
                        return execute_use_case(run, locations_use_case("update"), [&] {
                          const auto stored = al::check_update(services, run.context.tenant_id,
                                                               location_id, request);
                          return std::string(stored.is_default ? "true" : "false");
                        });
                      });
    if (!checked.ok) return checked;
    if (checked.json_text != "true") named = location_id.to_string();
  }
  return sharing_default_location(*state, call.name, named, [&] {
    return run_inventory_write(
        kLocationsFrame, call.name, *state, fields,
        [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture&) {
          const auto updated = execute_use_case(run, locations_use_case("update"), [&] {
            return al::update(services, run.context.tenant_id, run.context.user_id, location_id,
                              request);
          });
          return records::write_text(updated);
        });
  });
}

bool follow_tenant_default_location(const CommandState& state, std::string_view command,
                                    const std::optional<Uuid>& location_id) {
  const Answer answer = run_inventory_write(
      kLocationsFrame, command, state, {},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture& changes) {
        // The marks follow the cloud's settings: no change of the user's
        // own, they give way to the server's rows where it refuses them.
        changes.only_follows_the_cloud();
        return execute_use_case(run, locations_use_case("follow_default_setting"), [&] {
          // Marks the server would not take from this user (a clerk who may
          // not change locations) are left to those who may: his device
          // takes theirs as pulled.
          if (!persistence::local::sync_outbox::user_may_follow(
                  services.shared_db, run.context.tenant_id, run.context.user_id, "locations"))
            return std::string("null");
          al::follow_default_setting(services, run.context.tenant_id, run.context.user_id,
                                     location_id);
          return std::string("null");
        });
      });
  return answer.ok;
}

Answer inv_delete_location(Engine&, const Call& call, StatePtr state, std::string id) {
  return run_inventory_write(
      kLocationsFrame, call.name, *state, {{"id", id}},
      [&](const ai::InventoryServices& services, FrameRun& run, ChangeCapture& changes) {
        // The version the deletion starts from, read before the id is even checked.
        const auto before = changes.version(SyncTable::Locations, id);
        auto parsed = Uuid::parse(id);
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        const std::string target = locations_use_case("delete");
        SpanFields span;
        if (span_enabled(target)) {
          span = {{"id", id},
                  {"tenant_id", run.context.tenant_id.to_string()},
                  {"user_id", run.context.user_id.to_string()}};
        }
        in_use_case_span(target, "execute", std::move(span), [&] {
          al::remove(services, run.context.tenant_id, run.context.user_id, parsed.value());
        });
        changes.deletion(SyncTable::Locations, id, before);
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::inventory::CreateLocationRequest>;
template struct ArgumentReader<records::inventory::UpdateLocationRequest>;

}  // namespace ferrovane::desktop::commands
