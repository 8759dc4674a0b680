/*
 * Builds the repositories of one call around a single database handle and bundles them into the
 * services of each document kind. The constructor chooses the handle from the run and the optional
 * write transaction, and the bundle, the order and audit repositories and the permission check
 * share it.
 */
#include "desktop/commands/returns/returns_wiring.hpp"

#include <functional>
#include <string_view>

#include "desktop/commands/permission_check.hpp"

namespace ferrovane::desktop::commands::returns {

namespace dc = application::returns::damage_cases;
namespace pr = application::returns::purchase_returns;
namespace sr = application::returns::sales_returns;

// Members initialise in the header's declaration order, so db_, clock_ and ids_ are ready before
// the repositories that take them; keep them declared first.
Wiring::Wiring(const FrameRun& run, persistence::db::Transaction* write)
    : db_(trading::call_db(run, write)),
      ids_(domain::shared::SystemIdGenerator::instance()),
      sales_returns_(clock_),
      purchase_returns_(clock_),
      damage_cases_(clock_),
      money_(clock_),
      sales_orders_(db_, clock_),
      purchase_orders_(db_, clock_),
      audit_(db_, clock_, ids_),
      transactions_(trading::call_transactions(run, write)) {}

sr::SalesReturnServices Wiring::sales_returns(const FrameRun& run) {
  return {db_,
          sales_returns_,
          money_,
          sales_orders_,
          audit_,
          transactions_,
          permission_check(run, db_),
          clock_,
          ids_};
}

pr::PurchaseReturnServices Wiring::purchase_returns(const FrameRun& run) {
  return {db_, purchase_returns_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
}

dc::DamageCaseServices Wiring::damage_cases(const FrameRun& run) {
  return {db_,    damage_cases_, purchase_orders_,           money_,
          audit_, transactions_, permission_check(run, db_), clock_,
          ids_};
}

std::optional<Answer> invalid_optional_id(const FrameSpec& spec, std::string_view command,
                                          const std::optional<std::string>& id,
                                          std::optional<domain::shared::Uuid>& parsed,
                                          const SpanFields& span_fields) {
  // An absent id is no failure and leaves `parsed` untouched. A given one, even an empty string,
  // goes through invalid_id, and `parsed` is set only after that passes.
  if (!id) return std::nullopt;
  domain::shared::Uuid value;
  if (auto failed = invalid_id(spec, command, *id, value, span_fields)) return failed;
  parsed = value;
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands::returns
