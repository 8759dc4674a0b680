// Small enumerations that travel as fixed lower-case texts, with their texts
// in declared order (a value's position is its enumerator value), and the
// helpers that several areas share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ferrovane::domain::shared {

enum class PartyType : std::uint8_t { Customer, Supplier, Investor, Other };
enum class TxPaymentMethod : std::uint8_t { Cash, Bank, Card, Credit, Other };
enum class ChargeKind : std::uint8_t { Shipping, Loading, Unloading, Delivery, RoundOff, Other };
enum class SalesOrderStatus : std::uint8_t { Draft, Confirmed, Completed, Cancelled };

inline constexpr std::array<std::string_view, 4> kPartyTypeTexts = {"customer", "supplier",
                                                                    "investor", "other"};
inline constexpr std::array<std::string_view, 5> kTxPaymentMethodTexts = {"cash", "bank", "card",
                                                                          "credit", "other"};
inline constexpr std::array<std::string_view, 6> kChargeKindTexts = {
    "shipping", "loading", "unloading", "delivery", "round_off", "other"};
inline constexpr std::array<std::string_view, 4> kSalesOrderStatusTexts = {
    "draft", "confirmed", "completed", "cancelled"};

template <class E>
struct VocabularyTexts;
template <>
struct VocabularyTexts<PartyType> {
  static constexpr const auto& texts = kPartyTypeTexts;
};
template <>
struct VocabularyTexts<TxPaymentMethod> {
  static constexpr const auto& texts = kTxPaymentMethodTexts;
};
template <>
struct VocabularyTexts<ChargeKind> {
  static constexpr const auto& texts = kChargeKindTexts;
};
template <>
struct VocabularyTexts<SalesOrderStatus> {
  static constexpr const auto& texts = kSalesOrderStatusTexts;
};

// The value's text (also its display text: ChargeKind::RoundOff is "round_off").
template <class E>
constexpr std::string_view to_text(E value) {
  return VocabularyTexts<E>::texts[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match without trimming; nullopt for any other text.
template <class E>
constexpr std::optional<E> from_text_exact(std::string_view text) {
  const auto& texts = VocabularyTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Texts that absent argument fields fall back to.
inline constexpr std::string_view kDefaultInvestmentKind = "equity";
inline constexpr std::string_view kDefaultAdvancePaymentMethod = "cash";

struct PhoneDigits {
  // The ASCII digits of the text in order; everything else (blanks, "+",
  // brackets, letters, digits of other scripts) is dropped.
  static std::string from_text(std::string_view text);
};

// Two lower-case hexadecimal digits per byte, high half first.
std::string hex_text(std::span<const std::uint8_t> bytes);

}  // namespace ferrovane::domain::shared
