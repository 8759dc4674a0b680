// Records read straight from JSON text (the preferences file, cloud replies):
// members in text order, repeated known keys refused, positions appended.
#include <string>

#include <gtest/gtest.h>

#include "probe_records.hpp"
#include "records/foundation/runtime_preferences.hpp"

namespace ferrovane::records {
namespace {

using foundation::RuntimePreferences;

// Feeds JSON text to the record reader and compares one string per input: the record written back
// when reading works, the error message when it does not. A table of inputs and outcomes goes
// through outcome_text, which joins the reader and the writer, so a success row also shows the
// values given to fields the input left out. A second test covers nesting depth, where skipped
// values, free JSON values and records behave differently.
struct TextCase {
  std::string_view input;
  std::string_view expected;  // written record on success, else the failure
};

// Success and failure share one string, so a table row needs no flag to tell them apart. A success
// is written out in full: an input with one key comes back with all three.
std::string outcome_text(std::string_view text) {
  auto r = read_text<RuntimePreferences>(text);
  return r ? write_text(r.value()) : r.error();
}

TEST(RecordTextReader, FailuresCarryLineAndColumn) {
  // Columns count from 1 and point at the last byte the reader needed. In the repeated key row the
  // second key spans columns 24 to 39, so the error stands at its closing quote, before the value
  // is read. A record may also be an array in field order: in [true,null,false,1] the extra
  // element is at column 18. Values under unknown keys are skipped but still checked, so a bad
  // escape under "a" fails, as does 1e999, while 1e-999 passes.
  const TextCase cases[] = {
      {R"({"setupCompleted":true})",
       R"({"setupCompleted":true,"lastProvisionReceipt":null,"rememberDevice":false})"},
      {"{\"setupCompleted\":true}\n",
       R"({"setupCompleted":true,"lastProvisionReceipt":null,"rememberDevice":false})"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct RuntimePreferences at line 1 column 4"},
      {R"({"setupCompleted":true,"setupCompleted":false})",
       "duplicate field `setupCompleted` at line 1 column 39"},
      {R"({"x":1,"x":[[[]]],"setupCompleted":true})",
       R"({"setupCompleted":true,"lastProvisionReceipt":null,"rememberDevice":false})"},
      {R"({"setupCompleted":1})",
       "invalid type: integer `1`, expected a boolean at line 1 column 19"},
      // Text order decides which bad member is reported (byte order would pick rememberDevice).
      {R"({"setupCompleted":1,"rememberDevice":2})",
       "invalid type: integer `1`, expected a boolean at line 1 column 19"},
      {"{\n  \"lastProvisionReceipt\": {\"tenantId\": \"t\"}\n}",
       "missing field `slug` at line 2 column 43"},
      {R"([true,null,false,1])", "trailing characters at line 1 column 18"},
      {R"([true,null,false,])", "trailing comma at line 1 column 18"},
      {R"({"setupCompleted":tru})", "expected ident at line 1 column 22"},
      {R"({"setupCompleted":true} x)", "trailing characters at line 1 column 25"},
      {R"({"setupCompleted":true)", "EOF while parsing an object at line 1 column 22"},
      {R"({"setupCompleted" true})", "expected `:` at line 1 column 19"},
      {R"({"setupCompleted":true,})", "trailing comma at line 1 column 24"},
      {R"({setupCompleted:true})", "key must be a string at line 1 column 2"},
      {R"({"a":"\q"})", "invalid escape at line 1 column 8"},
      {"{\"a\":\"\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"a":01})", "invalid number at line 1 column 7"},
      {R"({"a":1e999})", "number out of range at line 1 column 10"},
      // A wrong value met before a syntax failure is reported first, as in one pass.
      {R"({"setupCompleted":1,"rememberDevice":tru})",
       "invalid type: integer `1`, expected a boolean at line 1 column 19"},
      {R"({"setupCompleted":1)",
       "invalid type: integer `1`, expected a boolean at line 1 column 19"},
      {R"({"setupCompleted":true,"setupCompleted":x})",
       "duplicate field `setupCompleted` at line 1 column 39"},
      {R"({"setupCompleted":true,"setupCompleted" x})",
       "duplicate field `setupCompleted` at line 1 column 39"},
      {R"({"lastProvisionReceipt":{"tenantId":"t"},"x":1,})",
       "missing field `slug` at line 1 column 40"},
      {R"({"lastProvisionReceipt":{"tenantId":"t")",
       "EOF while parsing an object at line 1 column 39"},
      {R"({"setupCompleted":true,"rememberDevice":fals})", "expected ident at line 1 column 45"},
      {R"([true,null,false,1,)", "trailing characters at line 1 column 18"},
      {R"({"a":1e-999,"rememberDevice":true})",
       R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":true})"},
      {R"({"lastProvisionReceipt":["t","s"]})",
       "invalid length 3, expected struct ProvisionReceiptSummary with 4 elements at line 1 column "
       "33"},
      {R"({"set\u0075pCompleted":true})",
       R"({"setupCompleted":true,"lastProvisionReceipt":null,"rememberDevice":false})"},
  };
  for (const auto& c : cases) {
    // The table has no row names, so the trace puts the input itself beside a failed comparison.
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(outcome_text(c.input), c.expected);
  }
}

TEST(RecordTextReader, DeepValuesUnderUnknownKeysAreSkippedButRecordsAreBounded) {
  // 200 nested arrays under an unknown key are passed over, and the known key after them must
  // still be read, which shows that the skip ends at the right bracket.
  std::string deep =
      R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"rememberDevice":true})";
  EXPECT_EQ(outcome_text(deep),
            R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":true})");

  // A free JSON value read from text counts against the nesting limit.
  std::string too_deep = R"({"v":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // The same 200 levels now belong to a field that keeps its JSON, so they are refused instead of
  // skipped.
  auto r = read_text<probe::One<nlohmann::json>>(too_deep);
  ASSERT_FALSE(r);
  // The first 24 characters are exactly the message without its position, so the test does not fix
  // the column at which the limit is hit.
  EXPECT_EQ(r.error().substr(0, 24), "recursion limit exceeded");

  // A document nested far beyond any stack depth fails cleanly.
  std::string huge(1'000'000, '[');
  // The first bracket opens the record's array form and the second stands where the first field, a
  // boolean, is expected. Reading stops there, and the other brackets are never looked at.
  EXPECT_EQ(outcome_text(huge), "invalid type: sequence, expected a boolean at line 1 column 1");
  // Here the whole text is scanned: 5 bytes of prefix and 1,000,000 brackets put the end of input
  // at column 1000005. A skip that recursed once per level could exhaust the stack.
  EXPECT_EQ(outcome_text(R"({"x":)" + huge), "EOF while parsing a list at line 1 column 1000005");
}

}  // namespace
}  // namespace ferrovane::records
