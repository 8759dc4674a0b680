// Table and column names of the product display repository.
#pragma once

#include <array>
#include <string_view>

#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::inventory::display {

enum class DisplayPositionsIdent : unsigned char {
  Table,
  Id,
  TenantId,
  LocationId,
  ColumnLabel,
  RowLabel,
  Code,
  Notes,
  Zone,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
inline constexpr std::array<std::string_view, 13> kDisplayPositionsIdentTexts{
    "display_positions", "id",         "tenant_id", "location_id", "column_label",
    "row_label",         "code",       "notes",     "zone",        "version",
    "deleted_at",        "created_at", "updated_at"};

enum class ProductDisplayStatusIdent : unsigned char {
  Table,
  Id,
  TenantId,
  ProductId,
  LocationId,
  DisplayPositionId,
  SlotNumber,
  IsDisplayed,
  DisplayedSince,
  RemovedAt,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
inline constexpr std::array<std::string_view, 14> kProductDisplayStatusIdentTexts{
    "product_display_status",
    "id",
    "tenant_id",
    "product_id",
    "location_id",
    "display_position_id",
    "slot_number",
    "is_displayed",
    "displayed_since",
    "removed_at",
    "version",
    "deleted_at",
    "created_at",
    "updated_at"};

enum class ProductDisplayEventsIdent : unsigned char {
  Table,
  Id,
  TenantId,
  DisplayStatusId,
  ProductId,
  LocationId,
  DisplayPositionId,
  SlotNumber,
  EventType,
  EventAt,
  PerformedBy,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt
};
inline constexpr std::array<std::string_view, 15> kProductDisplayEventsIdentTexts{
    "product_display_events",
    "id",
    "tenant_id",
    "display_status_id",
    "product_id",
    "location_id",
    "display_position_id",
    "slot_number",
    "event_type",
    "event_at",
    "performed_by",
    "version",
    "deleted_at",
    "created_at",
    "updated_at"};

}  // namespace ferrovane::persistence::inventory::display

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<ferrovane::persistence::inventory::display::DisplayPositionsIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::display::kDisplayPositionsIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::display::ProductDisplayStatusIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::display::kProductDisplayStatusIdentTexts;
};
template <>
struct IdentTexts<ferrovane::persistence::inventory::display::ProductDisplayEventsIdent> {
  static constexpr const auto& texts =
      ferrovane::persistence::inventory::display::kProductDisplayEventsIdentTexts;
};
}  // namespace ferrovane::persistence::utils
