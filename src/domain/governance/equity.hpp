// The equity side of the investor programme: the share classes of the
// business and the people or entities that can hold their shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class ShareClassStatus : std::uint8_t { Active, Inactive };
enum class HolderType : std::uint8_t { Person, Entity };
enum class EquityHolderStatus : std::uint8_t { Active, Inactive };
enum class EquityTransactionType : std::uint8_t { Issue, Transfer, Buyback };
enum class EquityTransactionStatus : std::uint8_t { Draft, Posted, Cancelled };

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

// One movement of shares of one class: an issue to a holder, a transfer
// between two holders or a buyback from a holder. Only posted ones count.
struct EquityTransaction {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<std::string> tx_number;
  EquityTransactionType tx_type = EquityTransactionType::Issue;
  std::string tx_date;  // "%Y-%m-%d"
  shared::Uuid share_class_id;
  std::optional<shared::Uuid> from_holder_id;
  std::optional<shared::Uuid> to_holder_id;
  shared::Decimal shares;
  std::optional<std::string> notes;
  EquityTransactionStatus status = EquityTransactionStatus::Draft;
  shared::Uuid created_by;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

std::string_view text_of(EquityTransactionType type);
std::string_view text_of(EquityTransactionStatus status);

}  // namespace ferrovane::domain::governance
