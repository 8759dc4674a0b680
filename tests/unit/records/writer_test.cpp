// The compact text writer and the value form: key order, absence rules and
// the fixed spelling of every value kind.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "probe_records.hpp"
#include "records/engine/messages.hpp"
#include "records/foundation/runtime_preferences.hpp"
#include "records/trading/party_contact.hpp"
#include "records/trading/sales_order_line_correction.hpp"

namespace ferrovane::records {
namespace {

namespace ds = ferrovane::domain::shared;
using namespace ferrovane::records::probe;

// Fixes the exact text the writer gives for each kind of value. The tests start from single values
// and a sample record, whose optional members are empty until a test sets them, and go on to
// string escaping, nested, flattened and tagged records, and reply bodies. Text written from a
// record keeps field order, while the value form sorts its keys by byte, so several tests check
// both. Each TextWriter gathers output in its own buffer, so a fresh one is made for every
// comparison.
ds::Decimal dec_writer(std::string_view text) {
  return ds::Decimal::parse_text(text).value();
}

// Leaves the optional members and the lists untouched, so the plain sample shows the absence
// rules. The two integers sit at the limits of their types, the free JSON has its keys out of
// order, and the id is in upper case to show that it is written in lower case.
probe::Written sample() {
  probe::Written w;
  w.text = "t";
  w.amount = dec_writer("12.5000");
  w.at = ds::Timestamp::from_utc(2024, 3, 1, 8, 5, 9, 0);
  w.day = ds::BusinessDate::from_ymd(2025, 3, 31).value();
  w.ratio = 0.5;
  w.small = std::numeric_limits<std::int64_t>::min();
  w.big = std::numeric_limits<std::uint64_t>::max();
  w.status = Status::Cancelled;
  w.extra = nlohmann::json::parse(R"({"b":1,"a":2,"B":3})");
  w.id = ds::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8").value();
  return w;
}

TEST(RecordWriter, AbsenceRulesAndValueSpellings) {
  // Nothing is written for the two members that are omitted when absent or empty, while the others
  // keep their keys with null or []. The free value's keys come out as B, a, b because the JSON
  // library stores objects sorted by byte.
  EXPECT_EQ(
      write_text(sample()),
      R"({"text":"t","nullWhenAbsent":null,"alwaysList":[],"amount":"12.5000","maybeAmount":null,)"
      R"("at":"2024-03-01T08:05:09Z","day":"2025-03-31","ratio":0.5,"small":-9223372036854775808,)"
      R"("big":18446744073709551615,"status":"cancelled","extra":{"B":3,"a":2,"b":1},)"
      R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})");

  auto full = sample();
  full.null_when_absent = "n";
  full.omitted_when_absent = "o";
  full.omitted_when_empty = {"x"};
  full.always_list = {1, -2};
  full.maybe_amount = dec_writer("-0.2500");
  const std::string text = write_text(full);
  // Looks for one unbroken run of keys, which proves that the two omitted members return to their
  // places between the others.
  EXPECT_NE(
      text.find(
          R"("nullWhenAbsent":"n","omittedWhenAbsent":"o","omittedWhenEmpty":["x"],"alwaysList":[1,-2])"),
      std::string::npos);
  EXPECT_NE(text.find(R"("maybeAmount":"-0.2500")"), std::string::npos);
}

TEST(RecordWriter, ValueFormHoldsTheSameKeysInByteOrder) {
  // Uses the same sample as the first test, so the two expected texts differ only in key order.
  const auto value = to_value(sample());
  TextWriter w;
  w.value(value);
  EXPECT_EQ(
      w.buffer(),
      R"({"alwaysList":[],"amount":"12.5000","at":"2024-03-01T08:05:09Z","big":18446744073709551615,)"
      R"("day":"2025-03-31","extra":{"B":3,"a":2,"b":1},"id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
      R"("maybeAmount":null,"nullWhenAbsent":null,"ratio":0.5,"small":-9223372036854775808,)"
      R"("status":"cancelled","text":"t"})");
}

TEST(RecordWriter, DecimalsKeepTheirScaleAndSign) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"12.5000", "12.5000"}, {"0.0000", "0.0000"}, {"-0.2500", "-0.2500"},
      {"12", "12"},           {"0", "0"},           {".5", "0.5"},
      {"-3.25", "-3.25"},
  };
  for (const auto& [in, out] : cases) {
    // Decimals are quoted so that a reader cannot turn them into floating point and lose trailing
    // zeros. ".5" gains a leading zero, but no case gains or loses digits after the point.
    EXPECT_EQ(write_text(dec_writer(in)), "\"" + std::string(out) + "\"") << in;
  }
  // The domain's decimal holds zero without a sign: "-0.0000" reads and writes as 0.0000.
  EXPECT_EQ(write_text(dec_writer("-0.0000")), R"("0.0000")");
}

TEST(RecordWriter, TimestampFractionsAndDates) {
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that hold the value. 5,000,000 nanoseconds
  // fit in three and give .005, while 1,500 need all nine and give .000001500.
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, "2024-03-05T14:07:09Z"},
      {120'000'000, "2024-03-05T14:07:09.120Z"},
      {5'000'000, "2024-03-05T14:07:09.005Z"},
      {123'456'000, "2024-03-05T14:07:09.123456Z"},
      {123'456'700, "2024-03-05T14:07:09.123456700Z"},
      {1'500, "2024-03-05T14:07:09.000001500Z"},
  };
  for (const auto& [nanos, out] : cases) {
    EXPECT_EQ(write_text(ds::Timestamp::from_utc(2024, 3, 5, 14, 7, 9, nanos)),
              "\"" + std::string(out) + "\"");
  }
  // Years are padded to four digits, and a year beyond 9999 gets a plus sign.
  EXPECT_EQ(write_text(ds::BusinessDate::from_ymd(999, 1, 2).value()), R"("0999-01-02")");
  EXPECT_EQ(write_text(ds::BusinessDate::from_ymd(10000, 1, 2).value()), R"("+10000-01-02")");
}

TEST(RecordWriter, FloatBoundaries) {
  // Whole numbers keep ".0" so that they still read as floats. The plain form lasts up to 1e15 and
  // down to 0.00001; 1e16 and 0.000001 are the first cases here with an exponent. NaN and infinity
  // have no JSON form and become null.
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.5, "0.5"},
      {0.0012, "0.0012"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {2.5e300, "2.5e+300"},
      {-12.5, "-12.5"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, out] : cases) {
    TextWriter w;
    w.floating(value);
    EXPECT_EQ(w.buffer(), out) << value;
  }
  // Error messages spell a positive exponent without the plus sign that the JSON text has, so the
  // two formats are not interchangeable.
  EXPECT_EQ(format_float_for_message(1e300), "1e300");
  EXPECT_EQ(format_float_for_message(3600.0), "3600.0");
}

TEST(RecordWriter, TextEscaping) {
  TextWriter w;
  // The input has a backslash followed by the letter t and then a real tab: the first becomes an
  // escaped backslash and a t, the second the short escape. The slash, U+007F and non-ASCII text
  // pass unchanged.
  w.string("q\"b\\t\tn\nu\x01 \x1f \x1b / \x7f \xc3\xa9 \xe2\x80\xa8");
  EXPECT_EQ(w.buffer(),
            "\"q\\\"b\\\\t\\tn\\nu\\u0001 \\u001f \\u001b / \x7f \xc3\xa9 \xe2\x80\xa8\"");
}

// Texts are scanned eight bytes at a time before the byte loop: a byte to
// escape is found at every position of a longer text, next to the bytes
// closest to the escaped ones and to non-ASCII text.
TEST(RecordWriter, TextEscapingAtEveryPosition) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "abcdef"
  // would join \xa9. The characters at the start are the neighbours of the escaped ones, such as !
  // and # on either side of the quote, where a range test that is off by one would show.
  const std::string plain =
      " !#[]~\x7f\xc3\xa9"
      "abcdefghijklmno";  // 24 bytes
  // 24 bytes make three full blocks of eight, so the loop below meets each position within a block
  // three times.
  ASSERT_EQ(plain.size(), 24U);
  const std::pair<char, const char*> escaped[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}};
  for (const auto& [c, spelled] : escaped) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      // At positions 7 and 8 this replaces half of a two-byte character. The expected text keeps
      // the other half as it is, so this writer copies such bytes and does not refuse them.
      text[at] = c;
      TextWriter w;
      w.string(text);
      const std::string expected =
          "\"" + plain.substr(0, at) + spelled + plain.substr(at + 1) + "\"";
      EXPECT_EQ(w.buffer(), expected) << "byte " << int(c) << " at " << at;
    }
  }
  // With nothing to escape, 48 bytes must pass through unchanged.
  TextWriter w;
  w.string(plain + plain);
  EXPECT_EQ(w.buffer(), "\"" + plain + plain + "\"");
}

// A long text is given exactly the room its escapes take (a short one a
// bound): the same text either way, whatever precedes it in the buffer.
TEST(RecordWriter, LongTextsAreWrittenInTheRoomTheyTake) {
  // Escapes at both ends and inside, and Urdu text that passes as it is.
  const std::string urdu = "\u0627\u0631\u062f\u0648";
  // The text is twice the filler plus 11 bytes long, which gives 4091, 4099, 4101 and 18011 bytes.
  // The escapes add 7 more to each.
  for (const std::size_t filler : {2040U, 2044U, 2045U, 9000U}) {
    const std::string x(filler, 'x');
    const std::string text = "\"" + x + "\n" + urdu + x + "\x02";
    const std::string expected = "\\\"" + x + "\\n" + urdu + x + "\\u0002";
    TextWriter w;
    // The bracket makes the string start at offset 1, so a writer that took the buffer to be empty
    // would fail.
    w.raw("[");
    w.string(text);
    w.raw(']');
    // Compares inside a true-or-false check so that a failure prints the size and not thousands of
    // characters.
    EXPECT_TRUE(w.buffer() == "[\"" + expected + "\"]") << text.size();
  }
}

TEST(RecordWriter, SharedNestedRecordsAndPreferences) {
  trading::Address a;
  a.line1 = "1 Mall Road";
  a.country = "PK";
  // Unset address lines stay as null keys, so the text has the same keys whatever is filled in.
  EXPECT_EQ(
      write_text(a),
      R"({"line1":"1 Mall Road","line2":null,"city":null,"state":null,"postalCode":null,"country":"PK"})");
  EXPECT_EQ(write_text(trading::SupplierContact{}),
            R"({"email":null,"phone":null,"mobile":null,"fax":null})");
  EXPECT_EQ(write_text(std::optional<trading::Address>{}), "null");

  foundation::RuntimePreferences prefs;
  EXPECT_EQ(write_text(prefs),
            R"({"setupCompleted":false,"lastProvisionReceipt":null,"rememberDevice":false})");
  prefs.last_provision_receipt =
      foundation::ProvisionReceiptSummary{"t", "s", std::nullopt, "active"};
  EXPECT_EQ(
      write_text(prefs),
      R"({"setupCompleted":false,"lastProvisionReceipt":{"tenantId":"t","slug":"s","name":null,"status":"active"},)"
      R"("rememberDevice":false})");
  // The pretty form has the same keys in the same order, two spaces per level and no line break at
  // the end.
  EXPECT_EQ(
      write_pretty(prefs),
      "{\n  \"setupCompleted\": false,\n  \"lastProvisionReceipt\": {\n    \"tenantId\": \"t\",\n"
      "    \"slug\": \"s\",\n    \"name\": null,\n    \"status\": \"active\"\n  },\n"
      "  \"rememberDevice\": false\n}");
}

TEST(RecordWriter, FlattenedAndTaggedRecords) {
  RecordInvestment r;
  r.investment.investor_id =
      ds::EntityId(ds::Uuid::parse(std::string("67e55044-10b1-426f-9247-bb680e5fe0c8")).value());
  r.investment.principal_amount = dec_writer("10.00");
  r.investment.start_date = "2025-01-01";
  // The absent plan adds no key, and the investment's members stand at the top level. The kind was
  // never set here, so "equity" is the record's default.
  EXPECT_EQ(
      write_text(r),
      R"({"investorId":"67e55044-10b1-426f-9247-bb680e5fe0c8","investmentKind":"equity","principalAmount":"10.00",)"
      R"("startDate":"2025-01-01","notes":null})");

  // The price carries a currency, but only its amount is written, so the text alone does not tell
  // the currency.
  trading::CorrectSalesOrderLineActionRequest action =
      trading::CorrectLineEdit{ds::Quantity{dec_writer("2")}, ds::Money{dec_writer("10.50"), "PKR"},
                               dec_writer("0"), dec_writer("5.5")};
  EXPECT_EQ(
      write_text(action),
      R"({"type":"edit","quantity":"2","unitPrice":"10.50","taxRate":"0","discountRate":"5.5"})");
  // In the value form the tag is sorted like any other key and is no longer first, so a reader of
  // it must not rely on the tag's position.
  EXPECT_EQ(
      to_value(action).dump(),
      R"({"discountRate":"5.5","quantity":"2","taxRate":"0","type":"edit","unitPrice":"10.50"})");
}

// A member follows the flattened value so that the comma after it is tested, also when the value
// adds nothing.
struct Body {
  std::string device;
  nlohmann::json extra;
  bool last = true;
};

}  // namespace

template <>
inline constexpr auto describe<Body> = record<Body>("Body", req<&Body::device>("device"),
                                                    flat_value<&Body::extra>("extra"),
                                                    req<&Body::last>("last"));

namespace {

TEST(RecordWriter, FlattenedJsonValuesAndReplyBodies) {
  // The free members are placed between device and last, sorted among themselves: "z" was given
  // first but "a" is written first.
  Body b{"d", nlohmann::json::parse(R"({"z":1,"a":[true]})"), true};
  EXPECT_EQ(write_text(b), R"({"device":"d","a":[true],"z":1,"last":true})");
  // Null counts as nothing to flatten, so the reply succeeds with the two fixed keys.
  b.extra = nullptr;
  EXPECT_EQ(reply_body(b).json, R"({"device":"d","last":true})");
  // A text has no keys to merge, so the reply has no JSON at all, not a partial one, and the error
  // names the kind of value found.
  b.extra = "text";
  const auto failed = reply_body(b);
  EXPECT_FALSE(failed.json);
  EXPECT_EQ(failed.error, "JSON error: can only flatten structs and maps (got a string)");
  b.extra = 1.5;
  EXPECT_EQ(reply_body(b).error, "JSON error: can only flatten structs and maps (got a float)");
  EXPECT_EQ(reply_body(std::optional<Body>{}).json, "null");
}

}  // namespace
}  // namespace ferrovane::records
