// The attribute template records: the stored template (result of every
// template command, and its audit and outbox form) and the create and update
// requests.
//
// A template's schema is a free JSON value: stored and answered exactly as
// it was sent, never looked into. The requests only check JSON kinds and
// presence; in their array forms every element must be present (null for
// none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::catalog {

struct AttributeTemplateRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  std::string slug;
  std::optional<std::string> description;
  nlohmann::json schema;
  bool is_default = false;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

// "schema" is required, JSON null included (null is stored as a value).
struct CreateAttributeTemplateRequest {
  std::string name;
  std::string slug;
  std::optional<std::string> description;
  nlohmann::json schema;
  bool is_default = false;
};

// Absent or null keeps the stored value; slug and description never change.
struct UpdateAttributeTemplateRequest {
  std::optional<std::string> name;
  std::optional<nlohmann::json> schema;
  std::optional<bool> is_default;
  std::int64_t version = 0;
};

}  // namespace ferrovane::records::catalog

namespace ferrovane::records {

template <>
inline constexpr auto describe<catalog::AttributeTemplateRecord> =
    record<catalog::AttributeTemplateRecord>(
        "AttributeTemplateRecord", req<&catalog::AttributeTemplateRecord::id>("id"),
        req<&catalog::AttributeTemplateRecord::tenant_id>("tenantId"),
        req<&catalog::AttributeTemplateRecord::name>("name"),
        req<&catalog::AttributeTemplateRecord::slug>("slug"),
        opt<&catalog::AttributeTemplateRecord::description>("description",
                                                            {.absence = Absence::omitted}),
        req<&catalog::AttributeTemplateRecord::schema>("schema"),
        req<&catalog::AttributeTemplateRecord::is_default>("isDefault"),
        req<&catalog::AttributeTemplateRecord::version>("version"),
        req<&catalog::AttributeTemplateRecord::created_at>("createdAt"),
        req<&catalog::AttributeTemplateRecord::updated_at>("updatedAt"));

template <>
inline constexpr auto describe<catalog::CreateAttributeTemplateRequest> =
    record<catalog::CreateAttributeTemplateRequest>(
        "CreateAttributeTemplateRequest",
        req<&catalog::CreateAttributeTemplateRequest::name>("name"),
        req<&catalog::CreateAttributeTemplateRequest::slug>("slug"),
        opt<&catalog::CreateAttributeTemplateRequest::description>("description"),
        req<&catalog::CreateAttributeTemplateRequest::schema>("schema"),
        req<&catalog::CreateAttributeTemplateRequest::is_default>("isDefault"));

template <>
inline constexpr auto describe<catalog::UpdateAttributeTemplateRequest> =
    record<catalog::UpdateAttributeTemplateRequest>(
        "UpdateAttributeTemplateRequest",
        opt<&catalog::UpdateAttributeTemplateRequest::name>("name"),
        opt<&catalog::UpdateAttributeTemplateRequest::schema>("schema"),
        opt<&catalog::UpdateAttributeTemplateRequest::is_default>("isDefault"),
        req<&catalog::UpdateAttributeTemplateRequest::version>("version"));

}  // namespace ferrovane::records
