// An investor of the tenant's investment programme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class InvestorType : std::uint8_t { Individual, Company };
enum class InvestorStatus : std::uint8_t { Active, Inactive };

struct Investor {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::string code;
  std::string name;
  InvestorType investor_type = InvestorType::Individual;
  // An absent phone and an empty one are different values, to the comparison below as well.
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  // Kept apart from deleted_at: setting one does not change the other.
  InvestorStatus status = InvestorStatus::Active;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;

  // Compares the version and the timestamps too, so two readings that differ only in updated_at
  // are unequal.
  friend bool operator==(const Investor&, const Investor&) = default;
};

}  // namespace ferrovane::domain::governance
