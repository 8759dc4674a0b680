// The party rules: the code rule, the phone key and the stored form of the
// invoice-number list.
#include <gtest/gtest.h>

#include "domain/trading/party.hpp"

namespace ferrovane::domain::trading {
namespace {

TEST(PartyCode, TrimsUpperCasesAndLimitsTheUntrimmedBytes) {
  struct Case {
    std::string input;
    std::string expected;  // the code, or the failure text
    bool ok;
  };
  const std::string two_byte = "\xC3\xA9";  // é
  std::string twenty_five, twenty_six;
  for (int i = 0; i < 25; ++i) twenty_five += two_byte;
  twenty_six = twenty_five + two_byte;
  const Case cases[] = {
      {" ab-1 ", "AB-1", true},
      {"   ", "Customer code cannot be empty", false},
      {std::string(50, 'a'), std::string(50, 'A'), true},
      {std::string(51, 'a'), "Customer code too long", false},
      {" " + std::string(48, 'a') + "  ", "Customer code too long", false},
      {twenty_five, "", true},
      {twenty_six, "Customer code too long", false},
  };
  for (const auto& c : cases) {
    const auto code = customer::validate_code(c.input);
    ASSERT_EQ(code.ok(), c.ok) << c.input;
    if (c.ok && !c.expected.empty()) {
      EXPECT_EQ(code.value(), c.expected);
    }
    if (!c.ok) {
      EXPECT_EQ(code.error(), c.expected);
    }
  }
  EXPECT_EQ(supplier::validate_code("").error(), "Supplier code cannot be empty");
  EXPECT_EQ(readable_customer_code(std::string(51, 'x')), "UNKNOWN");
}

// A code said to read as stored reads as itself through the rule; the others
// are the ones the rule changes (or may change) and go through it.
TEST(PartyCode, ReadsAsStoredOnlyWhereTheRuleKeepsIt) {
  for (const std::string& code :
       std::vector<std::string>{"CUS-2026-000001", "X", "A B", "#1/2-(3)~", std::string(50, 'Z')}) {
    EXPECT_TRUE(code_reads_as_stored(code)) << code;
    EXPECT_EQ(readable_customer_code(code), code);
    EXPECT_EQ(readable_supplier_code(code), code);
  }
  for (const std::string& code : std::vector<std::string>{"", " ", "cus-1", " CUS", "CUS ", "C\tU",
                                                          "\u00c9T\u00c9", std::string(51, 'Z')}) {
    EXPECT_FALSE(code_reads_as_stored(code)) << code;
  }
}

TEST(PartyPhone, KeepsTheLastTenAsciiDigits) {
  EXPECT_EQ(normalize_phone("+92 (300) 123-4567"), "3001234567");
  EXPECT_EQ(normalize_phone("0300.1234567"), "3001234567");
  EXPECT_EQ(normalize_phone("012 345"), "012345");
  EXPECT_EQ(normalize_phone("call me"), "");
  EXPECT_EQ(normalize_phone("\xD9\xA1\xD9\xA2"), "");  // Arabic-Indic digits do not count
}

TEST(InvoiceNumbers, RoundTripAlsoWithCommas) {
  EXPECT_EQ(invoice_numbers_from_text(" A , B,, A"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(invoice_numbers_text({"A", "B"}), "A,B");
  EXPECT_EQ(invoice_numbers_text({}), std::nullopt);
  for (const std::vector<std::string>& list :
       {std::vector<std::string>{"INV 7,8", "B"}, std::vector<std::string>{"[x]", "y"}}) {
    const auto text = invoice_numbers_text(list);
    ASSERT_TRUE(text);
    EXPECT_EQ(invoice_numbers_from_text(*text), list) << *text;
  }
}

}  // namespace
}  // namespace ferrovane::domain::trading
