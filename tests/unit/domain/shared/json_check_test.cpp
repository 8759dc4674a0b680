/*
 * Holds is_json_text to the same verdict as the strict reader behind nlohmann::json::accept. A
 * hand-written table states the expected answer for each grammar rule and runs both functions
 * against it, while a seeded random test edits valid texts and compares the two directly, with no
 * expected value of its own. Two further tests check nesting against fixed answers: very deep
 * texts, and the optional second argument that caps the depth.
 */
#include "domain/shared/json_check.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::domain::shared {
namespace {

using namespace std::string_literals;

// One text and the verdict that both the checker and the library must give. The text is a
// std::string because some cases carry NUL bytes inside, which a plain C string could not hold.
struct JsonCase {
  std::string text;
  bool json;
};

// Each text with the answer the JSON library's strict reader gives (checked
// here too, so the table cannot drift from it).
const std::vector<JsonCase>& json_cases() {
  // Built once, on the first call. Cases with an embedded NUL need the s suffix: without it
  // "{}\0garbage" would shrink to "{}" and still pass, testing nothing. For numbers the value
  // decides, not the exponent as written: 100e307 is 1e309, beyond the largest double, so it is
  // refused, while 1e-400 merely underflows and is accepted. 1.7976931348623158e308 still rounds
  // down to the largest double, but the same number ending in 9 does not. Integers too wide for 64
  // bits are fine, since they fit a double.
  static const std::vector<JsonCase> table{
      // Values and white space.
      {"{}", true},
      {"[]", true},
      {" \t\r\n{ } \n", true},
      {R"({"date_from":"2024-01-01","date_to":"2024-01-31"})", true},
      {R"({"a":[1,2,{"b":null}],"c":true,"d":false,"e":"x"})", true},
      {R"([[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]])", true},
      {"\"text\"", true},
      {"42", true},
      {"null", true},
      {"", false},
      {"   ", false},
      {"{", false},
      {"[1,2", false},
      {R"({"date_from":)", false},
      {"{}}", false},
      {"[]]", false},
      {"{} {}", false},
      {"1 2", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {"{,}", false},
      {"[,1]", false},
      {R"({"a" 1})", false},
      {R"({1:2})", false},
      {R"({"a":1 "b":2})", false},
      {"[1 2]", false},
      {"[}", false},
      {"{]", false},
      {"// c\n{}", false},
      {"{} /* c */", false},
      {"\f{}", false},
      {"\v{}", false},
      // Literals.
      {"true", true},
      {"[true,false,null]", true},
      {"True", false},
      {"tru", false},
      {"truex", false},
      {"nul", false},
      {"NaN", false},
      {"Infinity", false},
      {"undefined", false},
      // Numbers.
      {"0", true},
      {"-0", true},
      {"-0.0e-0", true},
      {"1.5E+3", true},
      {"123456789012345678901234567890", true},
      {"18446744073709551616", true},
      {"-9223372036854775809", true},
      {"1.7976931348623157e308", true},
      {"1.7976931348623158e308", true},
      {"17976931348623157" + std::string(292, '0'), true},  // 309 digits: the largest double
      {"17976931348623159" + std::string(292, '0'), false},
      {"1" + std::string(309, '0'), false},
      {"1e-400", true},
      {"0.0000000001e-400", true},
      {"0e99999", true},
      {"0.000e400", true},
      {"1e400", false},
      {"-1e400", false},
      {"1.8e308", false},
      {"0.18e310", false},
      {"100e307", false},
      {"1e99999999999999999999999", false},
      {"[1e309]", false},
      {"01", false},
      {"-01", false},
      {"00", false},
      {"+1", false},
      {"-", false},
      {"- 1", false},
      {".5", false},
      {"1.", false},
      {"1.e5", false},
      {"1e", false},
      {"1e+", false},
      {"1E-", false},
      {"0x10", false},
      {"1_000", false},
      {"[1.5.2]", false},
      // Numbers after the first in an array.
      {"[0,1,255,-0,-1.5e3,1E+2, 7 ,\n8]", true},
      {R"({"a":1,"b":[2,-3,4.5],"c":{"d":[0,0]}})", true},
      {"[1,01]", false},
      {"[1,-]", false},
      {"[1,-01]", false},
      {"[1,.5]", false},
      {"[1,1.]", false},
      {"[1,1e400]", false},
      {"[1,2,]", false},
      {"[1,2 3]", false},
      {"[1,2\0]"s, false},
      {"[1,-\0]"s, false},
      {"[1,2]\0,3]"s, true},
      // Strings and escapes.
      {R"("\" \\ \/ \b \f \n \r \t")", true},
      {R"("\u0041\u00e9\u20AC")", true},
      {R"("\ud83d\ude00")", true},
      {R"("\uDBFF\uDFFF")", true},
      {R"("\ud83d")", false},
      {R"("\ud83d x")", false},
      {R"("\ud83d\u0041")", false},
      {R"("\ude00")", false},
      {R"("\u12")", false},
      {R"("\u12g4")", false},
      {R"("\x41")", false},
      {R"("\a")", false},
      {R"("\')", false},
      {"\"unterminated", false},
      {"\"a\\", false},
      {"'single'", false},
      {"\"tab\there\"", false},
      {"\"line\nbreak\"", false},
      {"\"\x1f\"", false},
      {"\"\x7f\"", true},
      // UTF-8 inside strings.
      {"\"\xc3\xa9\"", true},
      {"\"\xe2\x82\xac\"", true},
      {"\"\xf0\x9f\x98\x80\"", true},
      {"\"\xf4\x8f\xbf\xbf\"", true},
      {"\"\xed\x9f\xbf\"", true},
      {"\"\xee\x80\x80\"", true},
      {"\"\xc0\xaf\"", false},
      {"\"\xc1\xbf\"", false},
      {"\"\xe0\x80\xaf\"", false},
      {"\"\xf0\x80\x80\xaf\"", false},
      {"\"\xed\xa0\x80\"", false},
      {"\"\xf4\x90\x80\x80\"", false},
      {"\"\xf5\x80\x80\x80\"", false},
      {"\"\xff\"", false},
      {"\"\x80\"", false},
      {"\"\xc3\"", false},
      {"\"\xe2\x82\"", false},
      {"\"\xc3\x28\"", false},
      {"\xc3\xa9", false},
      {"{\"k\xc3\xa9\":1}", true},
      // A byte order mark only at the very start.
      {"\xef\xbb\xbf{}", true},
      {"\xef\xbb\xbf \"x\"", true},
      {" \xef\xbb\xbf{}", false},
      {"\xef\xbb{}", false},
      {"\xef\xbb\xbf", false},
      // A NUL byte where a token may begin ends the text; elsewhere it is refused.
      {"{}\0garbage"s, true},
      {"1\0"s, true},
      {"[1]  \0 ]"s, true},
      {"\0"s, false},
      {"\0{}"s, false},
      {"[\0]"s, false},
      {"[1,\0"s, false},
      {"{\"a\":\0}"s, false},
      {"\"a\0b\""s, false},
      {"tr\0e"s, false},
  };
  return table;
}

TEST(JsonCheck, TakesAndRefusesWhatTheStrictReaderDoes) {
  for (const auto& c : json_cases()) {
    // The text is wrapped as a JSON string value, not parsed, so that dump escapes its control and
    // non-ASCII bytes for the failure message. The replace handler matters because several cases
    // hold broken UTF-8, on which the default handler throws.
    const std::string shown =
        nlohmann::json(c.text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // If this fails alone, the checker is wrong; if the next check fails, the table is. Neither
    // stops the loop, so one run lists each bad case.
    EXPECT_EQ(is_json_text(c.text), c.json) << shown;
    EXPECT_EQ(nlohmann::json::accept(c.text), c.json) << "the table is wrong for " << shown;
  }
}

// A checker that called itself for each level would risk overflowing the stack on these texts.
TEST(JsonCheck, NestingAsDeepAsTheTextGoesNeedsNoStack) {
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  EXPECT_TRUE(is_json_text(deep));
  // With the last bracket gone, one of the 200,000 arrays stays open, so the depth must be tracked
  // exactly and not just survived.
  EXPECT_FALSE(is_json_text(deep.substr(0, deep.size() - 1)));
  std::string objects;
  // Objects get their own run because a key and a colon come before each inner value; the
  // innermost value is 1.
  for (int i = 0; i < 50'000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(50'000, '}');
  EXPECT_TRUE(is_json_text(objects));
}

TEST(JsonCheck, ADepthLimitCountsEveryObjectAndArrayEmptyOnesToo) {
  // Wraps inner in the given number of levels, arrays at even indexes and objects at odd ones, so
  // both kinds must count towards the limit. nested(3, "1") gives [{"a":[1]}].
  const auto nested = [](int levels, const std::string& inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += i % 2 == 0 ? "[" : "{\"a\":";
    text += inner;
    // Runs backwards so that each closer matches the opener made with the same index.
    for (int i = levels - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
    return text;
  };
  struct Case {
    std::string text;
    // The deepest nesting still accepted, inclusive. Zero leaves room for a bare value such as a
    // string, but not for an empty array.
    std::size_t limit;
    bool json;
  };
  // An innermost [] or {} is a level too: 63 levels around [] make 64 and pass, 64 around it make
  // 65 and fail. Depth is what counts, not the number of containers: [1,[2],[3,[4]]] holds four
  // arrays but is three deep, so a limit of 3 takes it.
  const std::vector<Case> cases{
      {nested(64, "1"), 64, true},
      {nested(65, "1"), 64, false},
      {nested(63, "[]"), 64, true},
      {nested(64, "[]"), 64, false},
      {nested(64, "{}"), 64, false},
      {"[1,[2],[3,[4]]]", 3, true},
      {"[1,[2],[3,[4]]]", 2, false},
      {"\"x\"", 0, true},
      {"[]", 0, false},
      {nested(65, "1"), 65, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_json_text(c.text, c.limit), c.json)
        << c.text.substr(0, 80) << " within " << c.limit;
    // Shows that the text itself is valid, so a refusal above can only come from the limit.
    EXPECT_TRUE(is_json_text(c.text)) << "without a limit: " << c.text.substr(0, 80);
  }
}

// Texts changed at random (a byte replaced, removed or repeated, from an
// alphabet of the grammar's own characters and a few others): the answer is
// the reader's every time.
TEST(JsonCheck, ChangedTextsAreJudgedAsTheReaderJudgesThem) {
  // Each seed is valid JSON, so a few edits leave texts close to the border between accepted and
  // refused.
  const std::vector<std::string> seeds{
      R"({"date_from":"2024-01-01","date_to":"2024-01-31","location_id":"0190f5a2-6c1e-7a3b-9c4d-5e6f708195c1"})",
      R"([1,-0.5e+10,true,false,null,"\u00e9\ud83d\ude00\n",{"a":[]},{}])",
      "{\"n\xc3\xa9\":[1.25E-3,\"\xe2\x82\xac\",\"\xf0\x9f\x98\x80\"]}",
      R"({"printerName":"R-80","data":[27,64,0,255,10,-1,2.5e1,100]})",
  };
  // The s suffix keeps the final NUL in the alphabet; a plain literal would lose it. The bytes
  // from \xc3 on make broken or changed UTF-8 sequences likely.
  const std::string alphabet = "{}[]:,\"\\/ \t\n0123456789-+.eEtrufalsn\x01\x7f\xc3\xa9\xed\xef\0"s;
  // The fixed seed, with plain remainders in place of library distributions, gives the same texts
  // on each run and platform, so a failure can be repeated.
  std::mt19937 random(20240101);
  int disagreements = 0;
  // The seeds take turns, so each of the four gets 5,000 rounds.
  for (int round = 0; round < 20'000; ++round) {
    std::string text = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    // Removals can empty a short text, and the remainder by text.size() below would then divide by
    // zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, text[at]);
      }
    }
    if (is_json_text(text) != nlohmann::json::accept(text)) {
      ADD_FAILURE() << nlohmann::json(text).dump(-1, ' ', true,
                                                 nlohmann::json::error_handler_t::replace);
      // Ten reports are enough to see a pattern; one broken rule could otherwise print thousands.
      if (++disagreements == 10) break;
    }
  }
}

}  // namespace
}  // namespace ferrovane::domain::shared
