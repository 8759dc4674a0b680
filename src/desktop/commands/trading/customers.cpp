/*
 * Answers the customer commands: create, update, get, list and delete through the local use cases,
 * purge and its preview through the cloud. The local ones hand a body to in_party_write or
 * in_party_frame, which supply the wired services, and the use case runs for the tenant of the
 * run's context. Create and update check the phone inside the write transaction before their use
 * case starts. Purge and preview share purge_road, which uses neither frame and therefore opens
 * its span, catches exceptions and writes the failure event itself.
 */
#include <utility>

#include "desktop/auth/trading_admin_api.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/trading/parties.hpp"
#include "desktop/commands/trading/party_phone.hpp"
#include "desktop/commands/trading/wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::trading {

namespace rt = records::trading;

namespace {

namespace at = application::trading;
using desktop::sync::change_capture::OutboxAction;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kCustomersFrame{kCustomersTarget, Area::Trading, {}, false};
// For the two reads that take a location_id and resolve it with effective_location; the other
// commands use kCustomersFrame.
constexpr FrameSpec kScoped{kCustomersTarget, Area::Trading, {}, true};

constexpr std::string_view kUseCases = "ferrovane_application::use_cases::trading::customers::";

std::string customers_use_case(std::string_view name) {
  return std::string(kUseCases) + std::string(name);
}

// An update without a contact and one whose contact has no phone both come out as no phone, so the
// uniqueness check sees no difference between them.
std::optional<std::string> phone_of(const std::optional<rt::CustomerContact>& contact) {
  return contact ? contact->phone : std::nullopt;
}

}  // namespace

Answer trading_create_customer(Engine&, const Call& call, StatePtr state,
                               rt::CreateCustomerRequest req) {
  SpanFields fields;
  add_debug(fields, kCustomersFrame, "req", req);
  return in_party_write(
      kCustomersFrame, call.name, *state, std::move(fields),
      [&](const at::TradingServices& services, FrameRun& run, CommandWrite& write) {
        // Read in the write transaction: two creates cannot both pass with one phone.
        ensure_unique_phone(write.tx(), run.context.tenant_id,
                            domain::shared::limits::kOneCustomerPerPhone, req.contact.phone,
                            std::nullopt);
        // The phone check above stands outside this span and comes first: when it throws, the use
        // case is never entered.
        const auto created = execute_use_case(run, customers_use_case("create"), [&] {
          return at::customers::create(services, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer trading_update_customer(Engine&, const Call& call, StatePtr state, std::string id,
                               rt::UpdateCustomerRequest req) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kCustomersFrame, "req", req);
  Uuid customer_id;
  // The fields are copied here, not moved, because the write below still needs them. A malformed
  // id is answered before any write is begun.
  if (auto failed = invalid_id(kCustomersFrame, call.name, id, customer_id, fields)) return *failed;
  return in_party_write(
      kCustomersFrame, call.name, *state, std::move(fields),
      [&](const at::TradingServices& services, FrameRun& run, CommandWrite& write) {
        // The customer's own id goes along, where create passes none: the record being updated is
        // already stored and may hold this very phone.
        ensure_unique_phone(write.tx(), run.context.tenant_id,
                            domain::shared::limits::kOneCustomerPerPhone, phone_of(req.contact),
                            customer_id);
        const auto updated = execute_use_case(run, customers_use_case("update"), [&] {
          return at::customers::update(services, run.context.tenant_id, run.context.user_id,
                                       customer_id, req);
        });
        return records::write_text(updated);
      });
}

Answer trading_get_customer(Engine&, const Call& call, StatePtr state, std::string id,
                            std::optional<std::string> location_id) {
  SpanFields fields{{"id", id}, {"location_id", location_id.value_or("")}};
  Uuid customer_id;
  if (auto failed = invalid_id(kScoped, call.name, id, customer_id, fields)) return *failed;
  return in_party_frame(kScoped, call.name, *state, std::move(fields),
                        [&](const at::TradingServices& services, FrameRun& run) {
                          // The use case gets the resolved location, not the argument as received;
                          // the span field above keeps the received one, empty when none was
                          // given.
                          const auto location = effective_location(run, location_id);
                          return execute_use_case(run, customers_use_case("get"), [&] {
                            return records::write_text(at::customers::get(
                                services, run.context.tenant_id, customer_id, location));
                          });
                        });
}

Answer trading_list_customers(Engine&, const Call& call, StatePtr state, rt::CustomerFilter filter,
                              std::optional<std::string> location_id) {
  SpanFields fields;
  add_debug(fields, kScoped, "filter", filter);
  fields.push_back({"location_id", location_id.value_or("")});
  return in_party_frame(kScoped, call.name, *state, std::move(fields),
                        [&](const at::TradingServices& services, FrameRun& run) {
                          const auto location = effective_location(run, location_id);
                          return execute_use_case(run, customers_use_case("list"), [&] {
                            // write_list puts its output straight into the writer, so no list of
                            // records is handed back here; take then gives up the finished text.
                            records::TextWriter w;
                            at::customers::write_list(services, run.context.tenant_id, filter,
                                                      location, w);
                            return w.take();
                          });
                        });
}

Answer trading_delete_customer(Engine&, const Call& call, StatePtr state, std::string id) {
  return in_party_write(
      kCustomersFrame, call.name, *state, {{"id", id}},
      [&](const at::TradingServices& services, FrameRun& run, CommandWrite& write) {
        // The id goes in as received, unlike in update, where it is parsed before the write frame.
        // The callback gets it as a Uuid, and the removal happens only when delete_party calls
        // back.
        return delete_party(run, write, id, SyncTable::Customers, customers_use_case("delete"),
                            [&](const Uuid& customer_id) {
                              return at::customers::remove(services, run.context.tenant_id,
                                                           run.context.user_id, customer_id);
                            });
      });
}

// ---- purge through the cloud --------------------------------------------------------

namespace {

// The shared road of the purge and its preview; `check_id_first` decides
// whether the id is checked before or after the sync cycle.
template <class Send>
Answer purge_road(std::string_view command, const CommandState& state, const std::string& id,
                  bool check_id_first, Send&& send) {
  // Opened before the online check, so that a refusal for being offline and its failure event also
  // fall inside the span.
  platform::logging::SpanScope span(platform::logging::Level::info, kCustomersTarget,
                                    std::string(command), {{"id", id}});
  // A failure here skips the whole block below, the id check included: offline, a malformed id is
  // reported as the connection failure for both commands.
  std::optional<error::CommandError> failure = ensure_online(state);
  std::string result;
  if (!failure) {
    try {
      // Gives the id back in the text form of Uuid, so the admin call gets one spelling whatever
      // the caller typed; a malformed id leaves by exception and is caught below.
      const auto canonical = [&] {
        auto parsed = Uuid::parse(id);
        if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
        return parsed.value().to_string();
      };
      std::string customer;
      if (check_id_first) customer = canonical();
      // The sync runs before the request, so if it throws nothing is sent. With the id "abc",
      // purge throws INVALID_ID without starting a cycle, while the preview runs the cycle first
      // and reports the id only if that cycle did not throw.
      run_post_admin_sync(state);
      if (!check_id_first) customer = canonical();
      // Must stay ahead of the dereference in the call below.
      if (!state.cloud_client) throw error::internal("cloud client not available");
      result = records::write_text(
          send(desktop::auth::trading_admin_api::AdminClient{*state.cloud_client, state.device_id},
               customer));
    } catch (const error::CommandError& e) {
      // A command error keeps its own code and message; other standard exceptions go through
      // map_failure. An exception of neither kind would leave this function without a failure
      // event.
      failure = e;
    } catch (const std::exception& e) {
      failure = error::map_failure(e);
    }
  }
  // Failures from the online check and from the block above meet here, so each failed call writes
  // one event and gives one answer.
  if (failure) {
    detail::write_failure_event(kCustomersFrame, command, *failure);
    return Answer::failure(*failure);
  }
  return Answer::success(std::move(result));
}

}  // namespace

Answer trading_purge_customer(Engine&, const Call& call, StatePtr state, std::string id) {
  // The id is checked first, so a malformed one costs no sync cycle.
  return purge_road(call.name, *state, id, true, [](const auto& client, const std::string& c) {
    return desktop::auth::trading_admin_api::purge_customer(client, c);
  });
}

Answer trading_customer_purge_preview(Engine&, const Call& call, StatePtr state, std::string id) {
  // The sync comes before the id check, so even a malformed id starts a cycle when the device is
  // online.
  return purge_road(call.name, *state, id, false, [](const auto& client, const std::string& c) {
    return desktop::auth::trading_admin_api::customer_purge_preview(client, c);
  });
}

}  // namespace ferrovane::desktop::commands::trading

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::trading::CreateCustomerRequest>;
// C++ allows one explicit instantiation definition per form in the whole program, so the same line
// in another source file would break that rule.
template struct ArgumentReader<records::trading::UpdateCustomerRequest>;
template struct ArgumentReader<records::trading::CustomerFilter>;

}  // namespace ferrovane::desktop::commands
