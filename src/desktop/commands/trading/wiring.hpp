// The repositories and services of one customer or supplier command, over the
// shared handle, and the helpers the two command files share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/rbac/check_permission.hpp"
#include "application/trading/parties.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/row_capture.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction_provider.hpp"

namespace ferrovane::desktop::commands::trading {

class Wiring {
 public:
  explicit Wiring(const FrameRun& run)
      : db_(shared_db(run.state)),
        pool_(std::dynamic_pointer_cast<persistence::db::Pool>(run.state.db)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        customers_(db_, clock_),
        suppliers_(db_, clock_),
        audit_(db_, clock_, ids_),
        transactions_(pool_) {
    if (!pool_) throw error::internal("database not available");
  }

  application::trading::TradingServices services(const FrameRun& run) {
    return application::trading::TradingServices{
        customers_,
        suppliers_,
        audit_,
        transactions_,
        [&run](std::string_view code) {
          application::rbac::check(*run.state.db, run.context.tenant_id, run.context.user_id, code);
        },
        clock_,
        ids_,
        [&run](persistence::db::Executor& tx, const std::vector<application::CapturedRow>& rows,
               const domain::shared::Uuid& resource) {
          capture_rows(run.state, run.context, tx, rows, resource);
        }};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }

  persistence::db::Executor& db_;
  std::shared_ptr<persistence::db::Pool> pool_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::trading::CustomerRepository customers_;
  persistence::trading::SupplierRepository suppliers_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// Runs `body(services, run) -> std::string` in the command's frame.
template <class Body>
Answer in_party_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                      SpanFields fields, Body&& body) {
  return run_frame(
      spec, command, state,
      [&](FrameRun& run) {
        Wiring wiring(run);
        return body(wiring.services(run), run);
      },
      std::move(fields));
}

// The location the balances cover: the user's branch, else the parsed
// "locationId", else none. A "locationId" that is not a UUID is INVALID_ID
// whatever the branch.
inline std::optional<domain::shared::Uuid> effective_location(
    const FrameRun& run, const std::optional<std::string>& location_id) {
  std::optional<domain::shared::Uuid> requested;
  if (location_id) {
    auto parsed = domain::shared::Uuid::parse(*location_id);
    if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + *location_id};
    requested = parsed.value();
  }
  if (run.scope) return run.scope;
  return requested;
}

// A request's debug text as the span field "req", built only when the span is entered.
template <class Value>
void add_debug_field(SpanFields& fields, const FrameSpec& spec, std::string_view name,
                     const Value& value) {
  if (span_enabled(spec)) fields.push_back({std::string(name), records::debug_text(value)});
}

}  // namespace ferrovane::desktop::commands::trading
