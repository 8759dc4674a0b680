// Stored vocabularies of the investment, payroll and money records.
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

// The kind of document a transaction's allocation settles (its
// `applies_to_type`): an allocation names exactly one of these.
enum class AllocationKind : std::uint8_t {
  SalesOrder,
  PurchaseOrder,
  Expense,
  Payroll,
  Investment
};

inline constexpr std::array<std::string_view, 5> kAllocationKindTexts = {
    "sales_order", "purchase_order", "expense", "payroll", "investment"};
inline constexpr std::array<std::string_view, 2> kProfitBasisTexts = {"gross", "net"};
inline constexpr std::array<std::string_view, 3> kSettlementMethodTexts = {
    "cash", "purchase_offset", "credit_balance"};
inline constexpr std::array<std::string_view, 3> kPayrollPaymentMethodTexts = {"cash", "bank",
                                                                               "other"};

template <>
struct VocabularyTexts<AllocationKind> {
  static constexpr const auto& texts = kAllocationKindTexts;
};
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
