/*
 * Carries the salary advance commands from their raw arguments to the JSON text of the answer.
 * Identifiers and the location are parsed first, and a malformed one is answered without entering
 * the finance frame. The frame then hands the body its AdvanceServices, and the body calls the
 * application's use case inside an "execute" span and writes the result as text. Reads go through
 * read_with and changes through write_with, both with the same frame spec and wiring.
 */
#include "desktop/commands/hr/advances.hpp"

#include <utility>

#include "application/hr/advances.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/finance/finance_frame.hpp"
#include "desktop/commands/hr/branch_staff.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::hr {

namespace {

namespace aa = application::hr::advances;
using desktop::sync::change_capture::ChangeCapture;
using domain::shared::Uuid;
using finance::AdvanceServicesOf;
using finance::Wiring;

// The permission is left empty and the branch scope off, so open_frame would check neither for
// this spec.
constexpr FrameSpec kFrame{kAdvancesTarget, Area::Hr, {}, false};
constexpr std::string_view kUseCases = "ferrovane_application::use_cases::hr::advances::";
constexpr AdvanceServicesOf kAdvances{&Wiring::advance_services};

// Gives the log target of a use case's span: "create" becomes
// "ferrovane_application::use_cases::hr::advances::create".
std::string use_case(std::string_view name) {
  return std::string(kUseCases) + std::string(name);
}

}  // namespace

// The use case's result holds more than the caller is shown: only its `advance` member is written
// into the answer.
Answer hr_create_advance(Engine&, const Call& call, StatePtr state,
                         records::hr::CreateAdvanceRequest req) {
  return finance::write_with(
      kFrame, call.name, *state, finance::request_fields(kFrame, req), kAdvances,
      // The advance, its category, the expense of its payout and the payout's
      // transactions reach the outbox through the change set.
      [&](const aa::AdvanceServices& services, FrameRun& run, ChangeCapture&) {
        const auto created = execute_use_case(run, use_case("create"), [&] {
          return aa::create(services, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created.advance);
      });
}

Answer hr_list_advances(Engine&, const Call& call, StatePtr state,
                        std::optional<std::string> location_id) {
  std::optional<domain::shared::Uuid> location;
  // `location` stays empty when no location was asked for; a refused one ends the command here.
  if (auto failed = invalid_location(kFrame, call.name, location_id, location)) return *failed;
  return finance::read_with(kFrame, call.name, *state,
                            {{"location_id", location_id.value_or("")}, {"tenant_id", ""}},
                            kAdvances, [&](const aa::AdvanceServices& services, FrameRun& run) {
                              return execute_use_case(run, use_case("list"), [&] {
                                auto advances = aa::list(services, run.context.tenant_id);
                                // The use case lists by tenant alone, so the location is applied
                                // to the finished list, through the staff that staff_of gives for
                                // it.
                                keep_staff(advances, staff_of(run, location));
                                return records::write_text(advances);
                              });
                            });
}

Answer hr_get_advance(Engine&, const Call& call, StatePtr state, std::string id) {
  SpanFields fields{{"id", id}, {"tenant_id", ""}};
  Uuid advance_id;
  // invalid_id takes the fields by value, so this passes a copy and leaves `fields` intact to be
  // moved into the frame below.
  if (auto failed = invalid_id(kFrame, call.name, id, advance_id, fields)) return *failed;
  return finance::read_with(
      kFrame, call.name, *state, std::move(fields), kAdvances,
      [&](const aa::AdvanceServices& services, FrameRun& run) {
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(aa::get(services, run.context.tenant_id, advance_id));
        });
      });
}

// The caller's version goes to the use case unchanged and is also a span field, so a logged
// failure can be matched to the version it was tried with. The id is checked before write_with, so
// a malformed one starts no write.
Answer hr_cancel_advance(Engine&, const Call& call, StatePtr state, std::string id,
                         std::int64_t version) {
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
  Uuid advance_id;
  if (auto failed = invalid_id(kFrame, call.name, id, advance_id, fields)) return *failed;
  return finance::write_with(
      kFrame, call.name, *state, std::move(fields), kAdvances,
      [&](const aa::AdvanceServices& services, FrameRun& run, ChangeCapture&) {
        const auto cancelled = execute_use_case(run, use_case("cancel"), [&] {
          return aa::cancel(services, run.context.tenant_id, run.context.user_id, advance_id,
                            version);
        });
        return records::write_text(cancelled);
      });
}

}  // namespace ferrovane::desktop::commands::hr

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::hr::CreateAdvanceRequest>;

}  // namespace ferrovane::desktop::commands
