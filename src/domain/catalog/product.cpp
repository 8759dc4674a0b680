#include "domain/catalog/product.hpp"

#include <fmt/format.h>

#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::catalog::product {

std::optional<std::string> validate_sku(std::string_view sku) {
  const std::string_view trimmed = shared::trim_white_space(sku);
  if (trimmed.empty()) return std::string("SKU cannot be empty");
  if (trimmed.size() > kMaxSkuBytes)
    return fmt::format("SKU cannot be longer than {} characters", kMaxSkuBytes);
  return std::nullopt;
}

}  // namespace ferrovane::domain::catalog::product
