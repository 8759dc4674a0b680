// Stored vocabularies of the investment and payroll records.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "domain/shared/vocabularies.hpp"

namespace ferrovane::domain::shared {

enum class ProfitBasis : std::uint8_t { Gross, Net };
enum class SettlementMethod : std::uint8_t { Cash, PurchaseOffset, CreditBalance };
// A payroll item is paid in cash, by bank or otherwise (no card or credit).
enum class PayrollPaymentMethod : std::uint8_t { Cash, Bank, Other };

inline constexpr std::array<std::string_view, 2> kProfitBasisTexts = {"gross", "net"};
inline constexpr std::array<std::string_view, 3> kSettlementMethodTexts = {
    "cash", "purchase_offset", "credit_balance"};
inline constexpr std::array<std::string_view, 3> kPayrollPaymentMethodTexts = {"cash", "bank",
                                                                               "other"};

template <>
struct VocabularyTexts<ProfitBasis> {
  static constexpr const auto& texts = kProfitBasisTexts;
};
template <>
struct VocabularyTexts<SettlementMethod> {
  static constexpr const auto& texts = kSettlementMethodTexts;
};
template <>
struct VocabularyTexts<PayrollPaymentMethod> {
  static constexpr const auto& texts = kPayrollPaymentMethodTexts;
};

}  // namespace ferrovane::domain::shared
