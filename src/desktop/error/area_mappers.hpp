// The mappers from the area errors (and the application's own ErrorKind
// errors) to the CommandError the front end receives.
//
// Each area has one table with a rule per variant, in the variant's declared
// order. A rule either hands the variant to map_coded_error (the shared
// database and code rules) or takes it aside with a fixed outcome:
//   Shared            map_coded_error(display text, code); an empty code in
//                     the table means the area's own code (returns, logistics)
//   AsideDisplay      {code, display text}, nothing logged
//   AsideBare         {code, the carried text without its prefix}
//   ValueMessage      {code, short message when the value is blank, else the
//                     long message with the value inserted as carried}
//   DuplicateSentence as ValueMessage, and a value that already begins with
//                     `prefix` is taken as a sentence (short message)
//   VersionConflict   "version mismatch" -> {"VERSION_CONFLICT", fixed text},
//                     anything else as Shared
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "desktop/error/command_error.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::error {

enum class Step : std::uint8_t {
  Shared,
  AsideDisplay,
  AsideBare,
  ValueMessage,
  DuplicateSentence,
  VersionConflict
};

struct MapRule {
  Step step = Step::Shared;
  std::string_view code{};
  std::string_view short_message{};
  std::string_view long_message{};  // "{}" stands for the value
  std::string_view prefix{};
};

// The rule tables, one per area, indexed by variant.
std::span<const MapRule> returns_rules();
std::span<const MapRule> logistics_rules();
std::span<const MapRule> governance_rules();
std::span<const MapRule> customer_programs_rules();
std::span<const MapRule> finance_rules();
std::span<const MapRule> hr_rules();
std::span<const MapRule> trading_rules();
std::span<const MapRule> foundation_rules();
std::span<const MapRule> catalog_rules();
std::span<const MapRule> inventory_rules();

CommandError map_returns_error(const domain::errors::ReturnsError& error);
CommandError map_governance_error(const domain::errors::GovernanceError& error);
CommandError map_reporting_error(const domain::errors::CustomerProgramsError& error);
CommandError map_logistics_error(const domain::errors::LogisticsError& error);
CommandError map_finance_error(const domain::errors::FinanceError& error);
CommandError map_hr_error(const domain::errors::HrError& error);
CommandError map_trading_error(const domain::errors::TradingError& error);
CommandError map_foundation_error(const domain::errors::FoundationError& error);
CommandError map_catalog_error(const domain::errors::CatalogError& error);
CommandError map_inventory_error(const domain::errors::InventoryError& error);
// The application's own errors: the kind's code through the shared rules.
CommandError map_app_error(const domain::errors::ErrorKind& error);
// The code of an ErrorKind kind ("INTERNAL", "NOT_FOUND", ...).
std::string_view kind_code(domain::errors::ErrorKind::Kind kind);

// Any failure that ends a command: an area error by its area's mapper, an
// ErrorKind by map_app_error, anything else (a raw database error that
// escaped its repository, a programming slip) through the shared rules with
// the code "INTERNAL", so that no raw text reaches the front end.
CommandError map_failure(const std::exception& failure);

}  // namespace ferrovane::desktop::error
