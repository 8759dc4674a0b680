// The states of a delivery and of a driver, with their stored texts.
//
// A delivery moves planned -> dispatched -> delivered, or planned ->
// cancelled; delivered and cancelled are final:
//
//   planned --dispatch--> dispatched --deliver--> delivered
//      \--cancel--> cancelled
//
// Any other move (a status to itself included) is refused with
// DeliveryTransition (from, to). Planned deliveries take every edit;
// dispatched ones only their header, notes and proof of delivery; final
// ones only their proof of delivery.
//
// Stored texts are read exactly: a delivery status text outside the four is
// a decoding failure (never taken for "planned"), and a driver is inactive
// exactly when its status text is "inactive" (one decoder for every reader).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrovane::domain::logistics {

enum class DeliveryStatus : std::uint8_t { Planned, Dispatched, Delivered, Cancelled };

inline constexpr std::array<std::string_view, 4> kDeliveryStatusTexts = {"planned", "dispatched",
                                                                         "delivered", "cancelled"};

constexpr std::string_view to_text(DeliveryStatus status) {
  return kDeliveryStatusTexts[static_cast<std::size_t>(status)];
}

// The status of a stored text, compared byte for byte; none for any other text.
constexpr std::optional<DeliveryStatus> delivery_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kDeliveryStatusTexts.size(); ++i) {
    if (kDeliveryStatusTexts[i] == text) return static_cast<DeliveryStatus>(i);
  }
  return std::nullopt;
}

// Whether `from` may move to `to` (the picture above).
constexpr bool allows_transition(DeliveryStatus from, DeliveryStatus to) {
  switch (from) {
    case DeliveryStatus::Planned:
      return to == DeliveryStatus::Dispatched || to == DeliveryStatus::Cancelled;
    case DeliveryStatus::Dispatched:
      return to == DeliveryStatus::Delivered;
    case DeliveryStatus::Delivered:
    case DeliveryStatus::Cancelled:
      return false;
  }
  return false;
}

constexpr bool is_final(DeliveryStatus status) {
  return status == DeliveryStatus::Delivered || status == DeliveryStatus::Cancelled;
}

enum class DriverStatus : std::uint8_t { Active, Inactive };

inline constexpr std::array<std::string_view, 2> kDriverStatusTexts = {"active", "inactive"};

constexpr std::string_view to_text(DriverStatus status) {
  return kDriverStatusTexts[static_cast<std::size_t>(status)];
}

// Inactive exactly for the text "inactive"; every other text is active.
constexpr DriverStatus driver_status_from_text(std::string_view text) {
  return text == "inactive" ? DriverStatus::Inactive : DriverStatus::Active;
}

}  // namespace ferrovane::domain::logistics
