// The life cycle states of a delivery.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ferrovane::domain::logistics {

enum class DeliveryStatus : std::uint8_t { Planned, Dispatched, Delivered, Cancelled };

inline constexpr std::array<std::string_view, 4> kDeliveryStatusTexts = {"planned", "dispatched",
                                                                         "delivered", "cancelled"};

constexpr std::string_view to_text(DeliveryStatus status) {
  return kDeliveryStatusTexts[static_cast<std::size_t>(status)];
}

}  // namespace ferrovane::domain::logistics
