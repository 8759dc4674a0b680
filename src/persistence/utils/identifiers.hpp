// Table and column names of the repositories that write their SQL with named
// identifiers (products, units of measure, stock snapshots, product display).
// Each table is a closed enumeration declared once in the module that queries
// it: member 0 (`Table`) is the table's name, every other member one of its
// columns, each with one fixed lower snake_case text. Such a text needs no
// quoting: `unquoted()` gives the bare name most statements use (the product
// repository writes every name so), `quoted()` the name between double quotes
// for the modules that quote. Identifiers are never bound as values and never
// come from input.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace ferrovane::persistence::utils {

// Specialised per identifier set: `static constexpr std::array<std::string_view, N> texts`.
template <class E>
struct IdentTexts;

// `"name"`, with any double quote inside doubled.
std::string quote_identifier(std::string_view name);

// The member's text alone.
template <class E>
constexpr std::string_view unquoted(E member) {
  return IdentTexts<E>::texts[static_cast<std::size_t>(member)];
}

template <class E>
std::string to_string(E member) {
  return std::string(unquoted(member));
}

// The member's text between double quotes.
template <class E>
std::string quoted(E member) {
  return quote_identifier(unquoted(member));
}

// Appends the quoted form to `sink`.
template <class E>
void prepare(std::string& sink, E member) {
  sink += quoted(member);
}

// `"table"."column"` for a column of the same set.
template <class E>
std::string qualified(E column) {
  return quoted(E::Table) + "." + quoted(column);
}

}  // namespace ferrovane::persistence::utils
