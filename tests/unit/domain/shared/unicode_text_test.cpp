#include "domain/shared/unicode_text.hpp"
#include "domain/shared/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ferrovane::domain::shared::decode_utf8;
using ferrovane::domain::shared::encode_utf8;
using ferrovane::domain::shared::is_valid_utf8;
using ferrovane::domain::shared::to_upper_full;
using ferrovane::domain::shared::trim_white_space;

TEST(UnicodeText, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xD8\xA7\xD8\xB1\xD8\xAF\xD9\x88", true},  // Urdu letters
      {"\xF0\x9F\x98\x80", true},                  // U+1F600
      {"\xF4\x8F\xBF\xBF", true},                  // U+10FFFF, the last code point
      {"\xF4\x90\x80\x80", false},                 // beyond U+10FFFF
      {"\xC0\xAF", false},                         // overlong "/"
      {"\xE0\x80\xAF", false},                     // overlong, three bytes
      {"\xED\xA0\x80", false},                     // a surrogate
      {"\xE2\x82", false},                         // truncated at the end
      {"a\x80z", false},                           // stray continuation byte
      {"\xFF", false},
      // The edges of each length.
      {"\xC2\x80\xDF\xBF", true},          // U+0080 and U+07FF
      {"\xC1\xBF", false},                 // overlong, two bytes
      {"\xE0\xA0\x80\xEF\xBF\xBF", true},  // U+0800 and U+FFFF
      {"\xED\x9F\xBF\xEE\x80\x80", true},  // either side of the surrogates
      {"\xE2\x28\xA1", false},             // a lead byte followed by ASCII
      {"\xF0\x90\x80\x80", true},          // U+10000
      {"\xF0\x8F\xBF\xBF", false},         // overlong, four bytes
      {"\xF0\x9F\x98", false},             // truncated four bytes
      {"\xF5\x80\x80\x80", false},         // a lead byte past U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  dev  ", "dev"},
      {"\xC2\xA0"
       "dev"
       "\xE3\x80\x80",
       "dev"},  // no-break space, ideographic space
      {"\xE2\x80\xAF"
       "a b"
       "\xE2\x80\xA8",
       "a b"},  // inner blanks stay
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},               // zero-width space is not white space
      {"x\xC2", "x\xC2"},  // a broken tail is kept as it is
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
}

TEST(UnicodeText, CodePointsRoundTripAndStrayBytesSurvive) {
  const std::string text = "a\xC3\xA9\xD8\xB1\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é ر € 😀
  const std::u32string cps = decode_utf8(text);
  EXPECT_EQ(cps, (std::u32string{U'a', 0xE9, 0x631, 0x20AC, 0x1F600}));
  std::string back;
  for (char32_t cp : cps) back += encode_utf8(cp);
  EXPECT_EQ(back, text);
  EXPECT_EQ(decode_utf8("x\xE2\x82"),
            (std::u32string{U'x', 0xE2, 0x82}));  // truncated: byte by byte
}

TEST(UnicodeText, FullUpperCase) {
  struct Case {
    char32_t cp;
    std::string upper;
  };
  const Case cases[] = {
      {U'a', "A"},       {U'Z', "Z"},        {U'7', "7"},      {0xDF, "SS"},
      {0xFB01, "FI"},    {0x149, "\u02BCN"}, {0xE9, "\u00C9"},  // é
      {0x631, "\u0631"},  // Arabic-script letters have no case
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_upper_full(c.cp), c.upper) << static_cast<unsigned>(c.cp);
}

}  // namespace
