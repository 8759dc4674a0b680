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
#include "domain/shared/timestamp.hpp"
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
// The reference type a return gives the expiry entry it gives points back
// from (points_ledger::expiry_returns).
inline constexpr std::string_view kReturnedExpiryReference = "loyalty_expiry";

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
  // The expiry a return gives points back from (an adjustment of reference
  // type "loyalty_expiry").
  std::optional<shared::Uuid> returned_expiry;
  // When the entry was recorded.
  shared::Timestamp created_at;
};

// What is left to expire of each earn entry of one customer, first in first
// out. `moves` are the customer's live entries oldest first (entry date,
// then creation). Earned points and positive adjustments are lots, used in
// that order; an expiry of an earn entry takes from that entry; every other
// negative entry (redemption, expiry by hand, negative adjustment) takes
// from the oldest lot that still holds points. The answer holds every earn
// entry with its rest (zero when used up), in the order of `moves`.
//
// A return of an expiry that `moves` hold is no lot and takes from none: it
// lowers what its expiry takes from its earn entry (an expiry given back
// whole takes nothing), so that the points it gives back are the earn
// entry's again and expire with it. A return whose expiry is not among
// `moves` is the adjustment it is stored as.
struct EarnRest {
  shared::Uuid id;
  Decimal rest;
};
std::vector<EarnRest> earn_rests(const std::vector<LedgerMove>& moves);

// What each expiry of an earn entry owes back of what it took.
//
// An expiry takes what is left of its earn entry as the device running it
// knows the ledger. Two devices apart each judge their own entries: one
// redeems points of an earn entry (first in, first out) while the other,
// not holding that redemption yet, expires the same earn entry whole, and
// once both reach every device the customer has lost those points twice,
// where one device doing the same in that order expires only what the
// redemption left. The expiry itself is kept once on every device and the
// server (its identity is derived from its earn entry) and is never
// rewritten, so what it took too much is given back by returns: adjustment
// entries naming it (reference type "loyalty_expiry"), each with an
// identity derived from the expiry and its number among the expiry's
// returns, which earn_rests counts against the expiry.
//
// What an expiry should have taken is what the expiry run takes when it
// holds every entry recorded before the expiry: the rest of its earn entry
// by earn_rests over every lot (an earn entry or a positive adjustment,
// whenever recorded: a lot only adds to what is left), every other
// negative entry recorded no later than the expiry (created_at; one
// recorded at the same instant counts as before it), and the expiries
// recorded before it (created_at, then the order of `moves`) at what they
// keep once their returns are made; returns left out. Recorded, not dated:
// a redemption recorded after the expiry used what the expiry left, as on
// one device, also when it is dated before it (one device judged it against
// the balance the expiry left). An expiry owes what it took beyond that,
// never below zero: an expiry that took less than it might have (a lot it
// did not know yet) keeps it, and a return below zero only takes back what
// returns gave too much. On one device every entry recorded before an
// expiry was there when it ran, so no expiry owes anything there.
//
// No push is refused for it: pushed first, the expiry is right by what the
// server holds, so only a device holding both can tell, and a refusal would
// leave to a person what a return settles the same way in either order.
// Where the redemption pushed after the expiry takes the balance below zero
// (the expiry took the only points it used), the server refuses it; the
// device that made it then holds both, judges the expiry counting its own
// redemption (recorded before the expiry) and sends the return in the
// redemption's step, which the server takes or refuses whole
// (application customer_programs::points::return_overdrawn_expiries).
// Where the redemption reaches the server first and the expiry after it is
// refused below zero, no return is needed: the expiry's device, pulling the
// redemption, judges its refused expiry here and writes it as it should
// have been, the same row one device would have written
// (application customer_programs::points::resize_refused_expiries).
//
// The answer holds every expiry of an earn entry of `moves` (in their
// order) with what it owes, what its returns give back already and how many
// returns it has. Devices holding the same entries give the same answer;
// the return that settles the difference (`owed - returned`, positive or,
// when a device returned too much before it held every entry, negative) is
// the same row on each of them.
struct ExpiryReturn {
  shared::Uuid expiry_id;
  Decimal owed;
  Decimal returned;
  std::size_t returns = 0;
};
std::vector<ExpiryReturn> expiry_returns(const std::vector<LedgerMove>& moves);

}  // namespace points_ledger

}  // namespace ferrovane::domain::customer_programs
