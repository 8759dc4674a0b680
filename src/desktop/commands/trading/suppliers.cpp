#include <utility>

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

constexpr FrameSpec kSuppliersFrame{kSuppliersTarget, Area::Trading, {}, false};
constexpr FrameSpec kSuppliersScoped{kSuppliersTarget, Area::Trading, {}, true};

constexpr std::string_view kSuppliersUseCases =
    "ferrovane_application::use_cases::trading::suppliers::";

std::string suppliers_use_case(std::string_view name) {
  return std::string(kSuppliersUseCases) + std::string(name);
}

std::optional<std::string> phone_of(const std::optional<rt::SupplierContact>& contact) {
  return contact ? contact->phone : std::nullopt;
}

}  // namespace

Answer trading_create_supplier(Engine&, const Call& call, StatePtr state,
                               rt::CreateSupplierRequest req) {
  SpanFields fields;
  add_debug(fields, kSuppliersFrame, "req", req);
  return in_party_write(
      kSuppliersFrame, call.name, *state, std::move(fields),
      [&](const at::TradingServices& services, FrameRun& run, CommandWrite& write) {
        // Read in the write transaction: two creates cannot both pass with one phone.
        ensure_unique_phone(write.tx(), run.context.tenant_id,
                            domain::shared::limits::kOneSupplierPerPhone, req.contact.phone,
                            std::nullopt);
        const auto created = execute_use_case(run, suppliers_use_case("create"), [&] {
          return at::suppliers::create(services, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer trading_update_supplier(Engine&, const Call& call, StatePtr state, std::string id,
                               rt::UpdateSupplierRequest req) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kSuppliersFrame, "req", req);
  Uuid supplier_id;
  if (auto failed = invalid_id(kSuppliersFrame, call.name, id, supplier_id, fields)) return *failed;
  return in_party_write(
      kSuppliersFrame, call.name, *state, std::move(fields),
      [&](const at::TradingServices& services, FrameRun& run, CommandWrite& write) {
        ensure_unique_phone(write.tx(), run.context.tenant_id,
                            domain::shared::limits::kOneSupplierPerPhone, phone_of(req.contact),
                            supplier_id);
        const auto updated = execute_use_case(run, suppliers_use_case("update"), [&] {
          return at::suppliers::update(services, run.context.tenant_id, run.context.user_id,
                                       supplier_id, req);
        });
        return records::write_text(updated);
      });
}

Answer trading_get_supplier(Engine&, const Call& call, StatePtr state, std::string id,
                            std::optional<std::string> location_id) {
  SpanFields fields{{"id", id}, {"location_id", location_id.value_or("")}};
  Uuid supplier_id;
  if (auto failed = invalid_id(kSuppliersScoped, call.name, id, supplier_id, fields))
    return *failed;
  return in_party_frame(kSuppliersScoped, call.name, *state, std::move(fields),
                        [&](const at::TradingServices& services, FrameRun& run) {
                          const auto location = effective_location(run, location_id);
                          return execute_use_case(run, suppliers_use_case("get"), [&] {
                            return records::write_text(at::suppliers::get(
                                services, run.context.tenant_id, supplier_id, location));
                          });
                        });
}

Answer trading_list_suppliers(Engine&, const Call& call, StatePtr state, rt::SupplierFilter filter,
                              std::optional<std::string> location_id) {
  SpanFields fields;
  add_debug(fields, kSuppliersScoped, "filter", filter);
  fields.push_back({"location_id", location_id.value_or("")});
  return in_party_frame(kSuppliersScoped, call.name, *state, std::move(fields),
                        [&](const at::TradingServices& services, FrameRun& run) {
                          const auto location = effective_location(run, location_id);
                          return execute_use_case(run, suppliers_use_case("list"), [&] {
                            return records::write_text(at::suppliers::list(
                                services, run.context.tenant_id, filter, location));
                          });
                        });
}

Answer trading_delete_supplier(Engine&, const Call& call, StatePtr state, std::string id) {
  return in_party_write(
      kSuppliersFrame, call.name, *state, {{"id", id}},
      [&](const at::TradingServices& services, FrameRun& run, CommandWrite& write) {
        return delete_party(run, write, id, SyncTable::Suppliers, suppliers_use_case("delete"),
                            [&](const Uuid& supplier_id) {
                              return at::suppliers::remove(services, run.context.tenant_id,
                                                           run.context.user_id, supplier_id);
                            });
      });
}

}  // namespace ferrovane::desktop::commands::trading

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::trading::CreateSupplierRequest>;
template struct ArgumentReader<records::trading::UpdateSupplierRequest>;
template struct ArgumentReader<records::trading::SupplierFilter>;

}  // namespace ferrovane::desktop::commands
