#include "domain/shared/unicode_text.hpp"
#include "domain/shared/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using ferrovane::domain::shared::is_valid_utf8;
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
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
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
        {"\xC2\xA0" "dev" "\xE3\x80\x80", "dev"},      // no-break space, ideographic space
        {"\xE2\x80\xAF" "a b" "\xE2\x80\xA8", "a b"},  // inner blanks stay
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},      // zero-width space is not white space
        {"x\xC2", "x\xC2"},                            // a broken tail is kept as it is
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
}

}  // namespace
