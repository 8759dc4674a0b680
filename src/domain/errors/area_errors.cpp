/*
 * Converts an error of one area into another area's error, so the caller sees its own enum. Most
 * conversions keep a constant table with one rule per source variant: the source's variant number
 * picks the rule, which names the target variant and how its text is made. The shared helpers hold
 * tables used by several targets, and the `from` functions either call them or bring their own
 * table. The result is built from raw parts, so the payload count must fit the target row, which
 * the base constructor asserts.
 */
#include "domain/errors/area_errors.hpp"

namespace ferrovane::domain::errors {
namespace {

// Where the converted error's text comes from.
enum class Source : std::uint8_t {
  // Avoids a doubled prefix when the target's message has the same wording as the source's.
  Payload,  // the source payload, filled into the template
  // Keeps the source's wording, and also gives a text when the source variant has no payload.
  Display,  // the source's whole display, filled into the template
  // Fits only a target row of arity 0.
  None,     // the target variant carries nothing
  // Fits a target row of arity 1, since the source's display becomes the one payload text.
  Nested,   // the source error moves whole into the target variant
};

// `to` is the target's variant number; `text` is a template filled before the target's own message
// is.
struct Rule {
  std::size_t to;
  Source source;
  std::string_view text = "{}";
};

// Takes the enumerator itself, so a rule names its target and does not depend on the order of the
// target's enum.
template <class V>
constexpr Rule rule(V to, Source source, std::string_view text = "{}") {
  return Rule{static_cast<std::size_t>(to), source, text};
}

// Converts by the rule of the source's variant; one rule per source variant,
// in the source's declared order.
template <class To, class From, std::size_t N>
To convert(const From& from, const std::array<Rule, N>& rules) {
  // A variant added to the source stops the build here until its rule is written.
  static_assert(N == From::kVariants.size(), "one rule per source variant");
  const Rule& r = rules[from.variant_index()];
  ErrorParts parts{r.to, {}, nullptr};
  switch (r.source) {
    case Source::Payload:
      // With the default "{}" only the first payload text gets through; with an empty payload the
      // template comes out unchanged.
      parts.payload.push_back(fill_message(r.text, from.payload()));
      break;
    case Source::Display:
      parts.payload.push_back(fill_message(r.text, {from.message()}));
      break;
    case Source::None:
      break;
    case Source::Nested:
      // The display goes in as payload so the target's message can show it, while the copy keeps
      // the source's variant and separate texts reachable through nested().
      parts.payload.push_back(from.message());
      parts.nested = std::make_shared<From>(from);
      break;
  }
  return To(std::move(parts));
}

// AccessError into the areas that keep the permission code.
template <class To>
To from_access(const AccessError& error) {
  // A denial for "x" becomes "unauthorized: x" in HrError, and a failed read "timeout" becomes
  // "internal error: repository error: timeout".
  static constexpr std::array<Rule, 2> kRules{{
      rule(To::Variant::Unauthorized, Source::Payload),
      rule(To::Variant::Internal, Source::Payload, "repository error: {}"),
  }};
  return convert<To>(error, kRules);
}

// A refused transition stays whole inside the new error; a validation failure is flattened to
// text, so "x" reads "validation error: validation failed: x".
template <class To>
To from_domain(const DomainError& error) {
  static constexpr std::array<Rule, 2> kRules{{
      rule(To::Variant::InvalidStatusTransition, Source::Nested),
      rule(To::Variant::Validation, Source::Payload, "validation failed: {}"),
  }};
  return convert<To>(error, kRules);
}

template <class To>
To from_foundation_keeping_repository(const FoundationError& error) {
  using V = typename To::Variant;
  // FoundationError's Unauthorized has no payload but the target needs one text, so its template
  // is a fixed phrase. Repository passes its bare payload, which keeps "Repository error: " from
  // appearing twice.
  static constexpr std::array<Rule, 7> kRules{{
      rule(V::Internal, Source::Display),                                 // NotFound
      rule(V::Internal, Source::Display),                                 // Conflict
      rule(V::Internal, Source::Display),                                 // Validation
      rule(V::Internal, Source::Display),                                 // Internal
      rule(V::Unauthorized, Source::Payload, "Foundation unauthorized"),  // Unauthorized
      rule(V::Internal, Source::Display),                                 // SystemRoleProtected
      rule(V::Repository, Source::Payload),                               // Repository
  }};
  return convert<To>(error, kRules);
}

}  // namespace

GovernanceError GovernanceError::from(const AccessError& error) {
  return from_access<GovernanceError>(error);
}
GovernanceError GovernanceError::from(const DomainError& error) {
  return from_domain<GovernanceError>(error);
}
HrError HrError::from(const AccessError& error) {
  return from_access<HrError>(error);
}
FinanceError FinanceError::from(const AccessError& error) {
  return from_access<FinanceError>(error);
}
FinanceError FinanceError::from(const DomainError& error) {
  return from_domain<FinanceError>(error);
}
TradingError TradingError::from(const AccessError& error) {
  return from_access<TradingError>(error);
}
ReturnsError ReturnsError::from(const AccessError& error) {
  return from_access<ReturnsError>(error);
}
LogisticsError LogisticsError::from(const AccessError& error) {
  return from_access<LogisticsError>(error);
}
CustomerProgramsError CustomerProgramsError::from(const AccessError& error) {
  return from_access<CustomerProgramsError>(error);
}
TradingError TradingError::from(const FoundationError& error) {
  return from_foundation_keeping_repository<TradingError>(error);
}
LogisticsError LogisticsError::from(const FoundationError& error) {
  return from_foundation_keeping_repository<LogisticsError>(error);
}

InventoryError InventoryError::from(const AccessError& error, std::string_view permission_code) {
  static constexpr std::array<Rule, 2> kRules{{
      rule(Variant::Unauthorized, Source::Payload),
      rule(Variant::Internal, Source::Payload, "repository error: {}"),
  }};
  // A denial returns before the table is consulted, so the caller's code replaces the one held in
  // the error.
  if (error.variant() == AccessError::Variant::PermissionDenied) {
    return InventoryError(Variant::Unauthorized, permission_code);
  }
  return convert<InventoryError>(error, kRules);
}

// CatalogError's Unauthorized takes no text, so Source::None drops the permission code; passing it
// on would break the arity assertion.
CatalogError CatalogError::from(const AccessError& error) {
  static constexpr std::array<Rule, 2> kRules{{
      rule(Variant::Unauthorized, Source::None),
      rule(Variant::Internal, Source::Payload, "repository error: {}"),
  }};
  return convert<CatalogError>(error, kRules);
}

// Every variant, Unauthorized included, ends as Internal, so the API code is INTERNAL_ERROR. The
// display keeps the cause: "Internal error: Not found: x".
ReturnsError ReturnsError::from(const FoundationError& error) {
  static constexpr Rule kInternal = rule(Variant::Internal, Source::Display);
  static constexpr std::array<Rule, 7> kRules{
      {kInternal, kInternal, kInternal, kInternal, kInternal, kInternal, kInternal}};
  return convert<ReturnsError>(error, kRules);
}

// A missing catalogue record counts as bad input: NotFound "x" becomes "Validation error: x". The
// rest become Internal with their display, such as "Internal error: Duplicate product SKU: A1".
TradingError TradingError::from(const CatalogError& error) {
  static constexpr Rule kInternal = rule(Variant::Internal, Source::Display);
  static constexpr std::array<Rule, 15> kRules{{
      rule(Variant::Validation, Source::Payload),  // NotFound
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
      kInternal,
  }};
  return convert<TradingError>(error, kRules);
}

// All variants get the same treatment, so no rule table is needed and new inventory variants are
// covered without a change here.
TradingError TradingError::from(const InventoryError& error) {
  return TradingError(
      ErrorParts{static_cast<std::size_t>(Variant::Internal), {error.message()}, nullptr});
}

// The first seven variants have no payload, so their display supplies the text: "repository error:
// employee not found". The last five pass their payload to the variant of the same name, so the
// prefix is not repeated.
FinanceError FinanceError::from(const HrError& error) {
  static constexpr Rule kRepository = rule(Variant::Repository, Source::Display);
  static constexpr std::array<Rule, 12> kRules{{
      kRepository,
      kRepository,
      kRepository,
      kRepository,
      kRepository,
      kRepository,                                 // the six not-found variants
      rule(Variant::Validation, Source::Display),  // EmployeeHasHistory
      rule(Variant::Unauthorized, Source::Payload),
      rule(Variant::Repository, Source::Payload),
      rule(Variant::Validation, Source::Payload),
      rule(Variant::Conflict, Source::Payload),
      rule(Variant::Internal, Source::Payload),
  }};
  return convert<FinanceError>(error, kRules);
}

}  // namespace ferrovane::domain::errors
