// Rules of a product's own fields, checked by the product use cases before
// anything is stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::domain::catalog::product {

// The longest SKU, in bytes of its UTF-8 form after trimming.
inline constexpr std::size_t kMaxSkuBytes = 100;

// The SKU trimmed of Unicode white space must be non-empty and at most
// kMaxSkuBytes long. Returns the failure text ("SKU cannot be empty", "SKU
// cannot be longer than 100 characters"), or nothing. The SKU itself is
// stored as given, untrimmed.
std::optional<std::string> validate_sku(std::string_view sku);

}  // namespace ferrovane::domain::catalog::product
