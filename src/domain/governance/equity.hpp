// The equity side of the investor programme: the share classes of the
// business and the people or entities that can hold their shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class ShareClassStatus : std::uint8_t { Active, Inactive };
enum class HolderType : std::uint8_t { Person, Entity };
enum class EquityHolderStatus : std::uint8_t { Active, Inactive };

struct ShareClass {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::string code;
  std::string name;
  shared::Decimal par_value;  // the nominal value of one share, never negative
  ShareClassStatus status = ShareClassStatus::Active;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

struct EquityHolder {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<shared::Uuid> user_id;
  std::optional<shared::Uuid> investor_id;
  std::string code;
  std::string name;
  HolderType holder_type = HolderType::Person;
  bool is_cofounder = false;
  EquityHolderStatus status = EquityHolderStatus::Active;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

}  // namespace ferrovane::domain::governance
