/*
 * Holds the stored texts and numbers of the domain enumerations in place, and checks the helpers
 * that reduce a phone number to digits and print bytes as hexadecimal.
 */
#include "domain/shared/vocabularies.hpp"

#include <gtest/gtest.h>

namespace ferrovane::domain::shared {
namespace {

TEST(Vocabularies, TextsMatchExactly) {
  EXPECT_EQ(from_text_exact<PartyType>("investor"), PartyType::Investor);
  // The number behind the enumerator is pinned as well as its text, so reordering the enumeration
  // fails here.
  EXPECT_EQ(static_cast<int>(*from_text_exact<PartyType>("investor")), 2);
  EXPECT_FALSE(from_text_exact<PartyType>("Investor"));
  EXPECT_FALSE(from_text_exact<PartyType>(" investor"));
  EXPECT_EQ(from_text_exact<TxPaymentMethod>("credit"), TxPaymentMethod::Credit);
  EXPECT_FALSE(from_text_exact<TxPaymentMethod>("cheque"));
  EXPECT_EQ(to_text(ChargeKind::RoundOff), "round_off");
  EXPECT_EQ(to_text(static_cast<ChargeKind>(4)), "round_off");
  EXPECT_EQ(to_text(static_cast<SalesOrderStatus>(1)), "confirmed");
}

TEST(Vocabularies, PhoneDigitsKeepsOnlyAsciiDigits) {
  EXPECT_EQ(PhoneDigits::from_text("+92 (300) 123-4567"), "923001234567");
  EXPECT_EQ(PhoneDigits::from_text("abc"), "");
  EXPECT_EQ(PhoneDigits::from_text("\u0669\u0660\u0663"), "");  // Arabic-Indic digits
}

TEST(Vocabularies, HexText) {
  const std::uint8_t bytes[] = {0x0f, 0xa0};
  EXPECT_EQ(hex_text(bytes), "0fa0");
  // Two digits per byte, leading zeros kept: 32 bytes give 64 characters.
  const std::array<std::uint8_t, 32> key{};
  EXPECT_EQ(hex_text(key).size(), 64U);
}

}  // namespace
}  // namespace ferrovane::domain::shared
