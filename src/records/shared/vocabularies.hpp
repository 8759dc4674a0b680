// The domain's small vocabularies as value forms: read from their texts (or
// the single-key object form), written as texts, printed by variant name.
#pragma once

#include "domain/logistics/delivery_status.hpp"
#include "domain/shared/vocabularies.hpp"
#include "records/record.hpp"

namespace ferrovane::records {

// Each pair holds the text that is read and written, then the variant name used in printing: the
// customer party travels as "customer" and prints as "Customer".
template <>
inline constexpr auto describe_enum<domain::shared::PartyType> =
    enumeration<domain::shared::PartyType>({{"customer", "Customer"},
                                            {"supplier", "Supplier"},
                                            {"investor", "Investor"},
                                            {"other", "Other"}});

// "other" is also a text of PartyType and ChargeKind. The template argument keeps the vocabularies
// apart, so a text has a meaning only together with its enum type.
template <>
inline constexpr auto describe_enum<domain::shared::TxPaymentMethod> =
    enumeration<domain::shared::TxPaymentMethod>({{"cash", "Cash"},
                                                  {"bank", "Bank"},
                                                  {"card", "Card"},
                                                  {"credit", "Credit"},
                                                  {"other", "Other"}});

// "round_off" pairs with "RoundOff", so the two columns can differ by more than a capital letter
// and both must be spelled out.
template <>
inline constexpr auto describe_enum<domain::shared::ChargeKind> =
    enumeration<domain::shared::ChargeKind>({{"shipping", "Shipping"},
                                             {"loading", "Loading"},
                                             {"unloading", "Unloading"},
                                             {"delivery", "Delivery"},
                                             {"round_off", "RoundOff"},
                                             {"other", "Other"}});

// "draft", "confirmed" and "completed" belong to orders only; "cancelled" is spelled the same for
// deliveries below.
template <>
inline constexpr auto describe_enum<domain::shared::SalesOrderStatus> =
    enumeration<domain::shared::SalesOrderStatus>({{"draft", "Draft"},
                                                   {"confirmed", "Confirmed"},
                                                   {"completed", "Completed"},
                                                   {"cancelled", "Cancelled"}});

template <>
inline constexpr auto describe_enum<domain::logistics::DeliveryStatus> =
    enumeration<domain::logistics::DeliveryStatus>({{"planned", "Planned"},
                                                    {"dispatched", "Dispatched"},
                                                    {"delivered", "Delivered"},
                                                    {"cancelled", "Cancelled"}});

// The texts here and the domain's own tables must never drift apart.
static_assert(describe_enum<domain::shared::ChargeKind>.texts == domain::shared::kChargeKindTexts);
// Checked at compile time: a text changed on one side alone stops the build.
static_assert(describe_enum<domain::shared::SalesOrderStatus>.texts ==
              domain::shared::kSalesOrderStatusTexts);
// Only the texts are compared; a change to a variant name in the second column passes these
// checks.
static_assert(describe_enum<domain::shared::PartyType>.texts == domain::shared::kPartyTypeTexts);
// A new payment method needs its text both here and in the domain table before this header
// compiles again.
static_assert(describe_enum<domain::shared::TxPaymentMethod>.texts ==
              domain::shared::kTxPaymentMethodTexts);
static_assert(describe_enum<domain::logistics::DeliveryStatus>.texts ==
              domain::logistics::kDeliveryStatusTexts);

}  // namespace ferrovane::records
