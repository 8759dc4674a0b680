// The loyalty programme's vocabularies and rules: the settings' conversion
// mode and earn basis, the points ledger's entry types with their sign rule,
// the settings' validation, the default expiry of earned points, and the
// first-in first-out expiry of earned points.
//
// Every rule is a pure function. A failed rule is a text (the caller raises it
// as its area's validation error): nothing here touches storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::customer_programs {

using shared::BusinessDate;
using shared::Decimal;

enum class ConversionMode : std::uint8_t { FixedValue, PercentDiscount };
enum class EarnBasis : std::uint8_t {
  PreDiscountPreTax,
  PreDiscountPostTax,
  PostDiscountPreTax,
  PostDiscountPostTax,
};
enum class PointsEntryType : std::uint8_t { Earn, Redeem, Expire, Adjust };

std::string_view text_of(ConversionMode mode);
std::string_view text_of(EarnBasis basis);
std::string_view text_of(PointsEntryType type);

// Request texts, compared exactly (case included) after the caller trimmed them.
std::optional<ConversionMode> parse_conversion_mode(std::string_view text);
std::optional<EarnBasis> parse_earn_basis(std::string_view text);
std::optional<PointsEntryType> parse_points_entry_type(std::string_view text);

// Stored texts, read leniently: an unknown text is the column's default.
ConversionMode conversion_mode_from_stored(std::string_view text);
EarnBasis earn_basis_from_stored(std::string_view text);
PointsEntryType points_entry_type_from_stored(std::string_view text);

// The reference type an expiry entry gives the earn entry it takes back.
inline constexpr std::string_view kExpiredEarnReference = "loyalty_earn";

namespace loyalty_setting {

// The editable values the validation looks at.
struct Values {
  Decimal conversion_value;
  std::optional<Decimal> redeem_max_percent;
  std::optional<std::int64_t> points_expire_days;
};

// The first failing rule's text, in this order: conversion value below zero,
// redeem ceiling outside 0..100, expiry days below one.
std::optional<std::string> validate(const Values& values);

inline constexpr std::string_view kDisabledText =
    "loyalty program must be enabled before earn or redeem transactions";

// The date earned points expire on: the entry date plus the days, none
// without days. A date past 9999-12-31 cannot be stored: nullopt with
// `out_of_range` set.
std::optional<BusinessDate> expiry_date(const BusinessDate& entry_date,
                                        std::optional<std::int64_t> points_expire_days,
                                        bool& out_of_range);

}  // namespace loyalty_setting

namespace points_ledger {

// The sign an entry type takes: earn above zero, redeem and expire below,
// adjust either (its zero is refused by ensure_nonzero). The failing text.
std::optional<std::string> check_points_sign(PointsEntryType type, const Decimal& points);
inline constexpr std::string_view kZeroPointsText = "points must be non-zero";
inline constexpr std::string_view kRedeemBelowZeroText =
    "redeem would drop points balance below zero";

// One live ledger entry as the expiry reads it.
struct LedgerMove {
  shared::Uuid id;
  PointsEntryType type = PointsEntryType::Earn;
  Decimal points;
  // The earn entry an expiry took back (reference type "loyalty_earn").
  std::optional<shared::Uuid> expired_earn;
};

// What is left to expire of each earn entry of one customer, first in first
// out. `moves` are the customer's live entries oldest first (entry date,
// then creation). Earned points and positive adjustments are lots, used in
// that order; an expiry of an earn entry takes from that entry; every other
// negative entry (redemption, expiry by hand, negative adjustment) takes
// from the oldest lot that still holds points. The answer holds every earn
// entry with its rest (zero when used up), in the order of `moves`.
struct EarnRest {
  shared::Uuid id;
  Decimal rest;
};
std::vector<EarnRest> earn_rests(const std::vector<LedgerMove>& moves);

}  // namespace points_ledger

}  // namespace ferrovane::domain::customer_programs
