/*
 * Opens and closes the frame a command runs in, and turns what goes wrong on the way into a
 * CommandError worded for the command's area. open_frame fills the FrameRun step by step and can
 * end the command before its use case starts; refused_value sorts out what the use case threw;
 * close_frame builds the Answer. A malformed identifier takes a shorter path, as invalid_id
 * answers it without opening a frame. Both paths log a failure through write_failure_event.
 */
#include "desktop/commands/frame.hpp"

#include "application/rbac/check_permission.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/logging/events.hpp"
#include "domain/shared/decimal.hpp"
#include "persistence/schema/server_columns.hpp"

namespace ferrovane::desktop::commands {

namespace de = ferrovane::domain::errors;

// A denial and every other access failure arrive in the same AccessError. Foundation and App tell
// the two apart here, while the other areas hand the whole error to their own conversion;
// Inventory's also takes the permission code. The switch has no default, so an Area without a case
// ends in the application's mapping below it.
error::CommandError access_failure(Area area, const de::AccessError& failure,
                                   std::string_view permission_code) {
  const bool denied = failure.variant() == de::AccessError::Variant::PermissionDenied;
  switch (area) {
    case Area::Foundation:
      return error::map_foundation_error(
          denied ? de::FoundationError(de::FoundationError::Variant::Unauthorized)
                 : de::FoundationError(de::FoundationError::Variant::Repository,
                                       failure.payload_text(0)));
    case Area::Catalog:
      return error::map_catalog_error(de::CatalogError::from(failure));
    case Area::Inventory:
      return error::map_inventory_error(de::InventoryError::from(failure, permission_code));
    case Area::Trading:
      return error::map_trading_error(de::TradingError::from(failure));
    case Area::Hr:
      return error::map_hr_error(de::HrError::from(failure));
    case Area::Finance:
      return error::map_finance_error(de::FinanceError::from(failure));
    case Area::Returns:
      return error::map_returns_error(de::ReturnsError::from(failure));
    case Area::Logistics:
      return error::map_logistics_error(de::LogisticsError::from(failure));
    case Area::Governance:
      return error::map_governance_error(de::GovernanceError::from(failure));
    case Area::CustomerPrograms:
      return error::map_reporting_error(de::CustomerProgramsError::from(failure));
    case Area::App:
      break;
  }
  return error::map_app_error(denied ? de::ErrorKind::forbidden(failure.message())
                                     : de::ErrorKind::internal(failure.message()));
}

// Each mapper takes its own area's error type, hence one case per area. A new Area needs a case
// here as well as in access_failure, or its failures are shown as the application's own.
error::CommandError validation_failure(Area area, std::string text) {
  switch (area) {
    case Area::Foundation:
      return error::map_foundation_error(
          de::FoundationError(de::FoundationError::Variant::Validation, std::move(text)));
    case Area::Catalog:
      return error::map_catalog_error(
          de::CatalogError(de::CatalogError::Variant::Validation, std::move(text)));
    case Area::Inventory:
      return error::map_inventory_error(
          de::InventoryError(de::InventoryError::Variant::Validation, std::move(text)));
    case Area::Trading:
      return error::map_trading_error(
          de::TradingError(de::TradingError::Variant::Validation, std::move(text)));
    case Area::Hr:
      return error::map_hr_error(de::HrError(de::HrError::Variant::Validation, std::move(text)));
    case Area::Finance:
      return error::map_finance_error(
          de::FinanceError(de::FinanceError::Variant::Validation, std::move(text)));
    case Area::Returns:
      return error::map_returns_error(
          de::ReturnsError(de::ReturnsError::Variant::Validation, std::move(text)));
    case Area::Logistics:
      return error::map_logistics_error(
          de::LogisticsError(de::LogisticsError::Variant::Validation, std::move(text)));
    case Area::Governance:
      return error::map_governance_error(
          de::GovernanceError(de::GovernanceError::Variant::Validation, std::move(text)));
    case Area::CustomerPrograms:
      return error::map_reporting_error(de::CustomerProgramsError(
          de::CustomerProgramsError::Variant::Validation, std::move(text)));
    case Area::App:
      break;
  }
  return error::map_app_error(de::ErrorKind::validation(std::move(text)));
}

namespace detail {

// Goes by the dynamic type, because guarded catches the failure as a plain std::exception. An
// empty result makes guarded fall back to error::map_failure, so a type recognised here never
// reaches that mapping.
std::optional<error::CommandError> refused_value(const FrameSpec& spec,
                                                 const std::exception& failure) {
  if (const auto* refused =
          dynamic_cast<const persistence::schema::ServerColumnRefusal*>(&failure)) {
    // The table and column are added for the log; the answer carries the refusal's own text alone.
    logging::write(logging::Level::warn, spec.target,
                   "value refused by the server's column " + refused->table() + "." +
                       refused->column() + ": " + refused->what());
    return validation_failure(spec.area, refused->what());
  }
  if (const auto* orphan =
          dynamic_cast<const persistence::schema::MissingParentRefusal*>(&failure)) {
    // As the database's own foreign-key failure: a missing related record.
    return error::map_coded_error(orphan->what(), "");
  }
  // Only an overflow gets the fixed out-of-range text. A DecimalError of another kind gives the
  // empty result and is left to the general mapping.
  const auto* decimal = dynamic_cast<const domain::shared::DecimalError*>(&failure);
  if (decimal != nullptr && decimal->kind() == domain::shared::DecimalError::Kind::Overflow)
    return validation_failure(spec.area, std::string(kAmountOutOfRangeText));
  return std::nullopt;
}

}  // namespace detail

bool span_enabled(const FrameSpec& spec) {
  return span_enabled(spec.target);
}

bool span_enabled(std::string_view target) {
  // Without a global logger the answer is false, so callers skip building their span fields.
  auto logger = platform::logging::global();
  return logger && logger->enabled(target, platform::logging::Level::info);
}

// On success the id is stored in `parsed` and nothing is returned. On failure `parsed` keeps its
// old value and the caller has to return the Answer at once: "abc" gives INVALID_ID with "Invalid
// identifier: abc".
std::optional<Answer> invalid_id(const FrameSpec& spec, std::string_view command,
                                 const std::string& id, domain::shared::Uuid& parsed,
                                 SpanFields span_fields) {
  auto read = domain::shared::Uuid::parse(id);
  if (read) {
    parsed = read.value();
    return std::nullopt;
  }
  const error::CommandError failure{"INVALID_ID", "Invalid identifier: " + id};
  // No frame has entered the command's span yet, so it is entered here and stays open while the
  // error event is written.
  platform::logging::SpanScope span(platform::logging::Level::info, spec.target,
                                    std::string(command), std::move(span_fields));
  detail::write_failure_event(spec, command, failure);
  return Answer::failure(failure);
}

namespace detail {

void write_failure_event(const FrameSpec& spec, std::string_view command,
                         const error::CommandError& failure) {
  logging::Event event;
  event.level = logging::Level::error;
  event.target = std::string(spec.target);
  event.fields.push_back({"error", failure.display()});
  event.span = std::string(command);
  logging::write(std::move(event));
}

Answer close_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                   const std::optional<error::CommandError>& failure, std::string result) {
  // A failed command skips the sync, and its result text is dropped in favour of the failure.
  if (!failure && spec.post_admin_sync) run_post_admin_sync(state);
  if (failure) {
    write_failure_event(spec, command, *failure);
    return Answer::failure(*failure);
  }
  return Answer::success(std::move(result));
}

// The context has to come first, since the permission check needs its tenant and user.
std::optional<error::CommandError> open_frame(const FrameSpec& spec, FrameRun& run,
                                              persistence::db::Executor* reads) {
  if (reads == nullptr) reads = run.state.db.get();
  auto resolved = resolve_command(run.state, reads);
  if (!resolved) return error::internal(resolved.error());
  run.context = resolved.value().context;
  // Kept even when the spec asks for no branch scope. A profile that gives none then does not end
  // the command, and the use case can still see why.
  run.profile_scope = resolved.value().scope;
  if (spec.branch_scope) {
    const auto& scope = *run.profile_scope;
    if (!scope) return error::internal(scope.error());
    run.scope = scope.value();
  }
  // Comes before the permission check, so an offline caller gets the offline failure whether or
  // not it holds the permission.
  if (spec.online_guard) {
    if (auto offline = ensure_online(run.state)) return offline;
  }
  // An empty code skips the check, and with it the demand for a database at this point.
  if (!spec.permission.empty()) {
    if (reads == nullptr) return error::internal("database not available");
    try {
      application::rbac::check(*reads, run.context.tenant_id, run.context.user_id, spec.permission);
    } catch (const de::AccessError& e) {
      return access_failure(spec.area, e, spec.permission);
    }
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace ferrovane::desktop::commands
