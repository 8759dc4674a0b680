// The outbox payload written from the stored snapshot text: byte for byte the
// text the parsed snapshot dumps, with the fault the parsed row check finds,
// or nothing where the parser must decide.
#include "desktop/sync/change_capture/payload_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ferrovane::desktop::sync::change_capture {
namespace {

std::string dumped(const std::string& text) {
  return nlohmann::json::parse(text).dump();
}

TEST(OutboxPayloadText, IsTheParsedTextsDump) {
  const std::vector<std::string> texts = {
      // Strings: escapes in every form, control characters, '/', DEL, Urdu, 4-byte UTF-8.
      R"({"a":"plain","b":"q\"b\\s\/\b\f\n\r\t\u0001\u001F\u0041\u00e9\u0627\uFFFF","c":"ڈیٹا 😀","d":"\u007f"})",
      // Numbers: whole (signed, unsigned, beyond 64 bits), fractions, exponents, -0.
      R"({"i":-9223372036854775808,"j":18446744073709551615,"k":18446744073709551616,"l":-0,"m":-0.0,"n":7.5,"o":0.1,"p":1.0e+20,"q":1E-7,"r":123456789012345.6,"s":100.0,"t":2.5e3})",
      // Literals, whitespace, empty values.
      " { \"a\" : true , \"b\" : false, \"c\" : null, \"d\" : { }, \"e\" : [ ] , \"f\":\"\"} ",
      // Nested JSON columns: members out of order, a name repeated (the last wins),
      // escaped names sorted by their text.
      R"({"after_state":{"z":1,"a":{"y":[1,{"b":2,"a":3}],"x":"\u0000"},"m":1,"m":2},"id":"x"})",
      R"({"a":{"\"q":1,"!":2,"\u0041":3,"@":4}})",
      R"([3,"x",{"b":1,"a":2}])",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto normal = normal_json_text(text);
    ASSERT_TRUE(normal.has_value());
    EXPECT_EQ(*normal, dumped(text));
  }
  // What the parser refuses or reads as a value this writer does not
  // produce is left to it.
  for (const std::string text :
       {"{\"a\":\"\xC0\xAF\"}", "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\\ud83d\\ude00\"}",
        "{\"a\":1e999}", "{\"a\":01}", "{\"a\":\"x\x01\"}", "{\"a\":1,}", "{\"a\":1} x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(normal_json_text(text).has_value());
  }
}

// Plain runs of a string are passed over eight bytes at a time: whatever
// follows one, at any offset, is still read byte by byte.
TEST(OutboxPayloadText, LongStringsAreReadAtEveryOffset) {
  for (std::size_t offset = 0; offset < 18; ++offset) {
    const std::string run(offset, 'x');
    for (const std::string special :
         {"\\\"", "\\\\", "\\n", "\\u0001", "\\/", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x7f"}) {
      const std::string text = "{\"a\":\"" + run + special + "yyyyyyyyy\",\"b\":\"" + run + "\"}";
      SCOPED_TRACE(text);
      const auto normal = normal_json_text(text);
      ASSERT_TRUE(normal.has_value());
      EXPECT_EQ(*normal, dumped(text));
    }
    for (const std::string refused : {"\x01", "\xC0\xAF", "\xED\xA0\x80", "\\ud83d\\ude00"}) {
      const std::string text = "{\"a\":\"" + run + refused + "yyyyyyyyy\"}";
      SCOPED_TRACE(text);
      EXPECT_FALSE(normal_json_text(text).has_value());
    }
    // A string that ends inside a run.
    EXPECT_FALSE(normal_json_text("{\"a\":\"" + run + "yyyyyyyyy").has_value());
  }
}

TEST(OutboxPayloadText, StoredRowsCarryTheParsedRowsFault) {
  const std::vector<std::string> rows = {
      // Fits.
      R"({"category_label_snapshot":"Punctuality","id":"0190f5a2-6c1e-7a3b-9c4d-5e6f70819201","marks_awarded":7.5,"version":3})",
      // The first column refused, in name order: a label over its 120 characters...
      R"({"category_label_snapshot":")" + std::string(121, 'x') +
          R"(","marks_awarded":1e20,"version":"x"})",
      // ... an amount beyond DECIMAL(19,4), an integer column holding text, a date.
      R"({"marks_awarded":1e20,"version":"x"})",
      R"({"marks_awarded":"12.5","updated_at":"2025-02-30","version":1})",
      // A NUL in a text, as an escape.
      R"({"category_label_snapshot":"a\u0000b"})",
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row);
    const auto payload = stored_payload("employee_evaluation_marks", row);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->text, dumped(row));
    const auto expected =
        persistence::schema::row_failure("employee_evaluation_marks", nlohmann::json::parse(row));
    ASSERT_EQ(payload->fault.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(payload->fault->column, expected->column);
      EXPECT_EQ(payload->fault->message, expected->message);
    }
  }
  // A JSON column's NUL is found inside its document, but not in a text
  // that only spells the escape.
  const auto nul = stored_payload("audit_logs", R"({"after_state":{"a":["\u0000"]}})");
  ASSERT_TRUE(nul && nul->fault);
  EXPECT_EQ(nul->fault->column, "after_state");
  const auto spelt = stored_payload("audit_logs", R"({"after_state":{"a":"\\u0000"}})");
  ASSERT_TRUE(spelt);
  EXPECT_FALSE(spelt->fault);
  // A name repeated inside a JSON column keeps its last value: a NUL only in
  // one dropped is not in the document, one in the value kept is.
  for (
      const std::string row : {
          R"({"after_state":{"a":{"x":"\u0000"},"a":2}})",
          R"({"after_state":{"a":2,"a":{"x":"\u0000"}}})",
          R"({"after_state":{"a":"\u0000","a":1,"b":"\\u0000"}})",
          R"({"after_state":{"a":"\u0000","a":1,"b":"\\\u0000"}})",
          R"({"after_state":{"z":1,"a":{"y":[1,{"b":2,"a":3}],"x":"\u0000"},"z":1,"a":2},"id":"x"})",
      }) {
    SCOPED_TRACE(row);
    const auto payload = stored_payload("audit_logs", row);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->text, dumped(row));
    const auto expected =
        persistence::schema::row_failure("audit_logs", nlohmann::json::parse(row));
    EXPECT_EQ(payload->fault.has_value(), expected.has_value());
  }
  // Members out of order or repeated: not a row as the capture reads it.
  EXPECT_FALSE(stored_payload("audit_logs", R"({"b":1,"a":2})"));
  EXPECT_FALSE(stored_payload("audit_logs", R"({"a":1,"a":2})"));
}

}  // namespace
}  // namespace ferrovane::desktop::sync::change_capture
