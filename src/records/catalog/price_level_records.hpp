// Price levels: the stored level (the store's rows, the commands' results and
// the audit and outbox states) and the argument records of the create,
// update and reorder commands.
//
// Reading only checks JSON kinds and presence: names and slugs are taken as
// sent (no trimming, no pattern); the table's constraints are the only value
// checks. In the array forms every optional field may be left off the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

// One live price level of a tenant.
struct PriceLevelRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  std::string slug;
  std::optional<std::string> description;
  std::int32_t priority = 0;
  bool is_default = false;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  friend bool operator==(const PriceLevelRecord&, const PriceLevelRecord&) = default;
};

struct CreatePriceLevelRequest {
  std::string name;
  std::string slug;
  std::optional<std::string> description;
  std::int32_t priority = 0;
  bool is_default = false;
};

// A patch: absent and null both leave a field as stored (so a description
// cannot be cleared); `version` is the version the caller last read.
struct UpdatePriceLevelRequest {
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::string> description;
  std::optional<std::int32_t> priority;
  std::optional<bool> is_default;
  std::int64_t version = 0;
};

// The levels in their new order.
struct ReorderPriceLevelsRequest {
  std::vector<domain::shared::Uuid> ids;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

namespace cat = catalog;

template <>
inline constexpr auto describe<cat::PriceLevelRecord> = record<cat::PriceLevelRecord>(
    "PriceLevelRecord", req<&cat::PriceLevelRecord::id>("id"),
    req<&cat::PriceLevelRecord::tenant_id>("tenantId"), req<&cat::PriceLevelRecord::name>("name"),
    req<&cat::PriceLevelRecord::slug>("slug"),
    opt<&cat::PriceLevelRecord::description>("description", {.absence = Absence::omitted}),
    req<&cat::PriceLevelRecord::priority>("priority"),
    req<&cat::PriceLevelRecord::is_default>("isDefault"),
    req<&cat::PriceLevelRecord::version>("version"),
    req<&cat::PriceLevelRecord::created_at>("createdAt"),
    req<&cat::PriceLevelRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<cat::CreatePriceLevelRequest> = record<cat::CreatePriceLevelRequest>(
    "CreatePriceLevelRequest", req<&cat::CreatePriceLevelRequest::name>("name"),
    req<&cat::CreatePriceLevelRequest::slug>("slug"),
    opt<&cat::CreatePriceLevelRequest::description>("description", {.array_default = true}),
    req<&cat::CreatePriceLevelRequest::priority>("priority"),
    req<&cat::CreatePriceLevelRequest::is_default>("isDefault"));

template <>
inline constexpr auto describe<cat::UpdatePriceLevelRequest> = record<cat::UpdatePriceLevelRequest>(
    "UpdatePriceLevelRequest",
    opt<&cat::UpdatePriceLevelRequest::name>("name", {.array_default = true}),
    opt<&cat::UpdatePriceLevelRequest::slug>("slug", {.array_default = true}),
    opt<&cat::UpdatePriceLevelRequest::description>("description", {.array_default = true}),
    opt<&cat::UpdatePriceLevelRequest::priority>("priority", {.array_default = true}),
    opt<&cat::UpdatePriceLevelRequest::is_default>("isDefault", {.array_default = true}),
    req<&cat::UpdatePriceLevelRequest::version>("version"));

template <>
inline constexpr auto describe<cat::ReorderPriceLevelsRequest> =
    record<cat::ReorderPriceLevelsRequest>("ReorderPriceLevelsRequest",
                                           req<&cat::ReorderPriceLevelsRequest::ids>("ids"));

}  // namespace ferrovane::records
