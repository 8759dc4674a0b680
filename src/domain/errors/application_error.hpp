// The common shape of the area error enums of the use cases.
//
// Every area error (FinanceError, TradingError, ...) is an exception class
// whose value is one variant of a fixed table: the variant's name, its message
// template ("{}" filled with the payload texts in order), the number of
// payload texts, and, for the returns and logistics areas, the API code. The
// command boundary maps an error to the front end's {code, message} by looking
// up (area, variant) in its own tables; nothing switches on variants here.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "domain/shared/value_types.hpp"

namespace ferrovane::domain::errors {

// How the API code of a variant is found.
enum class CodeRule : std::uint8_t {
  None,      // the area gives itself no code
  Fixed,     // the table's code
  Conflict,  // "VERSION_CONFLICT" for the text "version mismatch" (any case), else "CONFLICT"
};

struct VariantSpec {
  std::string_view name;
  std::string_view message;  // "{}" placeholders, filled in order
  std::uint8_t arity = 0;    // payload texts the message takes
  std::string_view code{};
  CodeRule code_rule = CodeRule::None;
  // Payload texts carried but not shown: the last `unshown` texts have no "{}".
  std::uint8_t unshown = 0;
};

namespace detail {

// Whether V is one of its enum's enumerators: both compilers spell a named
// value by its name in the signature and any other value as a cast, "(E)7".
template <auto V>
consteval bool names_enumerator() {
  const std::string_view signature = __PRETTY_FUNCTION__;
  const auto at = signature.find("V = ");
  return at != std::string_view::npos && signature[at + 4] != '(';
}

template <class E, std::size_t... I>
consteval std::size_t enumerators_among(std::index_sequence<I...> /*values*/) {
  return (std::size_t{names_enumerator<static_cast<E>(I)>()} + ...);
}

consteval std::size_t placeholders_in(std::string_view message) {
  std::size_t count = 0;
  for (std::size_t at = message.find("{}"); at != std::string_view::npos;
       at = message.find("{}", at + 2))
    ++count;
  return count;
}

}  // namespace detail

// Whether `table` has one row per enumerator of `Variant`, the enumerators being
// numbered 0 to N-1 in declared order (the row of a variant is its number): each of 0 to
// N-1 names an enumerator and N does not, which is every enumerator as long as none is
// given a number of its own. This runs in every source that includes an area error, so it
// looks at N+1 values; table_covers_every_value also looks at every other one-byte value
// (256 instantiations an enum: about 4 CPU-seconds for each source that includes the area
// errors, with GCC) and runs once, in the area errors' unit tests.
template <class Variant, std::size_t N>
consteval bool table_covers_variants(const std::array<VariantSpec, N>& /*table*/) {
  static_assert(sizeof(Variant) == 1, "variants are numbered in one byte");
  if (detail::enumerators_among<Variant>(std::make_index_sequence<N>{}) != N) return false;
  if constexpr (N < 256) {
    return !detail::names_enumerator<static_cast<Variant>(N)>();
  } else {
    return true;
  }
}

// table_covers_variants, and no enumerator has a number of its own beyond the table's rows.
template <class Variant, std::size_t N>
consteval bool table_covers_every_value(const std::array<VariantSpec, N>& table) {
  return table_covers_variants<Variant>(table) &&
         detail::enumerators_among<Variant>(std::make_index_sequence<256>{}) == N;
}

// Whether every row's message has one "{}" per payload text it shows.
template <std::size_t N>
consteval bool messages_match_arity(const std::array<VariantSpec, N>& table) {
  for (const VariantSpec& row : table) {
    if (row.unshown > row.arity) return false;
    if (detail::placeholders_in(row.message) != std::size_t{row.arity} - row.unshown) return false;
  }
  return true;
}

class ApplicationError : public std::exception {
 public:
  // The name of the enum ("FinanceError").
  [[nodiscard]] virtual std::string_view area() const noexcept = 0;
  [[nodiscard]] std::size_t variant_index() const noexcept { return index_; }
  [[nodiscard]] std::string_view variant_name() const noexcept { return spec().name; }
  // The display: the message with its payload filled in.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  // The payload texts (an id in hyphenated form, a count in decimal, a
  // nested error as its display).
  [[nodiscard]] const std::vector<std::string>& payload() const noexcept { return payload_; }
  [[nodiscard]] const std::string& payload_text(std::size_t i = 0) const { return payload_.at(i); }
  // A nested rule error (DomainError, ReturnRuleError, DeliveryTransition) when
  // the variant carries one.
  [[nodiscard]] const ApplicationError* nested() const noexcept { return nested_.get(); }
  // The API code for areas that give themselves codes; empty otherwise.
  [[nodiscard]] std::string code() const;

 protected:
  ApplicationError(std::span<const VariantSpec> table, std::size_t index,
                   std::vector<std::string> payload,
                   std::shared_ptr<const ApplicationError> nested = nullptr);
  [[nodiscard]] const VariantSpec& spec() const noexcept { return table_[index_]; }

 private:
  std::span<const VariantSpec> table_;
  std::size_t index_;
  std::vector<std::string> payload_;
  std::shared_ptr<const ApplicationError> nested_;
  std::string message_;
};

// The raw parts of an error value: variant position, payload texts, nested error.
struct ErrorParts {
  std::size_t index = 0;
  std::vector<std::string> payload;
  std::shared_ptr<const ApplicationError> nested;
};

// Fills "{}" placeholders in order; surplus placeholders stay as written.
std::string fill_message(std::string_view message, const std::vector<std::string>& payload);

// Payload conversions: texts unchanged, ids in hyphenated form, counts in decimal.
inline std::string to_payload_text(std::string_view text) {
  return std::string(text);
}
inline std::string to_payload_text(const std::string& text) {
  return text;
}
inline std::string to_payload_text(const char* text) {
  return text;
}
inline std::string to_payload_text(const shared::Uuid& id) {
  return id.to_string();
}
template <class Tag>
std::string to_payload_text(const shared::TypedId<Tag>& id) {
  return id.to_string();
}
template <class N>
requires std::is_integral_v<N> std::string to_payload_text(N count) {
  return std::to_string(count);
}

// One area's error enum: `Derived` provides `enum class Variant`,
// `static constexpr std::array<VariantSpec, N> kVariants` and `kArea`.
template <class Derived>
class AreaError : public ApplicationError {
 public:
  [[nodiscard]] std::string_view area() const noexcept override { return Derived::kArea; }

 protected:
  template <class V, class... Payload>
  requires(!(std::is_base_of_v<ApplicationError, std::remove_cvref_t<Payload>> || ...))
      AreaError(V variant, Payload&&... payload)
      : ApplicationError(
            std::span<const VariantSpec>(Derived::kVariants), static_cast<std::size_t>(variant),
            std::vector<std::string>{to_payload_text(std::forward<Payload>(payload))...}) {}

  // A variant that carries a nested rule error.
  template <class V, class Nested>
  requires std::is_base_of_v<ApplicationError, Nested> AreaError(V variant, const Nested& nested)
      : ApplicationError(
            std::span<const VariantSpec>(Derived::kVariants), static_cast<std::size_t>(variant),
            std::vector<std::string>{nested.message()}, std::make_shared<Nested>(nested)) {}

  explicit AreaError(ErrorParts parts)
      : ApplicationError(std::span<const VariantSpec>(Derived::kVariants), parts.index,
                         std::move(parts.payload), std::move(parts.nested)) {}
};

// Declares the constructors every area error has: from a variant and its
// payload, and from raw parts (used by the conversions between areas). Written
// after `kVariants`, it also checks the table against the enum at compile time.
#define FV_AREA_ERROR_CONSTRUCTORS(Name)                                                           \
  static_assert(::ferrovane::domain::errors::table_covers_variants<Variant>(kVariants),            \
                #Name ": kVariants needs one row per Variant, in declared order");                 \
  static_assert(::ferrovane::domain::errors::messages_match_arity(kVariants),                      \
                #Name ": a kVariants message needs one {} per shown payload text");                \
  template <class... Payload>                                                                      \
  explicit Name(Variant variant, Payload&&... payload)                                             \
      : ::ferrovane::domain::errors::AreaError<Name>(variant, std::forward<Payload>(payload)...) { \
  }                                                                                                \
  explicit Name(::ferrovane::domain::errors::ErrorParts parts)                                     \
      : ::ferrovane::domain::errors::AreaError<Name>(std::move(parts)) {}                          \
  [[nodiscard]] Variant variant() const noexcept {                                                 \
    return static_cast<Variant>(variant_index());                                                  \
  }

}  // namespace ferrovane::domain::errors
