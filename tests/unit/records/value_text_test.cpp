// value_text: the text of a record's JSON value form written straight from
// the record must be the value's dump byte for byte (audit rows store that
// text), and must fail where the dump fails.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe_records.hpp"
#include "records/governance/investment_records.hpp"
#include "records/governance/pool_records.hpp"
#include "records/trading/sales_order_line_correction.hpp"

namespace ferrovane::records {
namespace {

namespace ds = ferrovane::domain::shared;
namespace dg = ferrovane::domain::governance;
using namespace ferrovane::records::probe;

// Keys of one level given by more than one field (a flattened record naming
// a key of its own record), keys in both cases, one beyond ASCII.
struct Shadow {
  // Shares its key with the outer record's own member. It is omitted when absent, so the clash
  // occurs only in the records where it is set.
  std::optional<std::string> a;
  std::string zeta;
};
// The keys are chosen to test sorting by byte. "Z" is 0x5A, "_" is 0x5F, "a" is 0x61, and the last
// key starts with 0xC3, so byte order is Zeta, _x, a, zeta and then the non-ASCII key. Field order
// is different, so text written straight from the record has to be rearranged to match the dump.
struct Shadowed {
  std::string a;
  Shadow inner;
  std::string upper;
  std::optional<std::int64_t> umlaut;
  std::string underscore;
};

// A record with a fixed key followed by JSON whose keys are known only at run time, so their place
// among the record's keys cannot be worked out in advance.
struct Loose {
  std::string device;
  nlohmann::json extra;
};

}  // namespace

// The unnamed namespace is closed above because a template can be specialized only in a namespace
// that encloses it. The descriptions must also come before the first use that would instantiate
// them.
template <>
inline constexpr auto describe<Shadow> = record<Shadow>(
    "Shadow", opt<&Shadow::a>("a", {.absence = Absence::omitted}), req<&Shadow::zeta>("zeta"));
// The inner record is flattened, so its keys join this level instead of being nested under
// "inner".
template <>
inline constexpr auto describe<Shadowed> =
    record<Shadowed>("Shadowed", req<&Shadowed::a>("a"), flat<&Shadowed::inner>("inner"),
                     req<&Shadowed::upper>("Zeta"),
                     opt<&Shadowed::umlaut>("\xc3\xa4", {.absence = Absence::omitted}),
                     req<&Shadowed::underscore>("_x"));
template <>
inline constexpr auto describe<Loose> = record<Loose>("Loose", req<&Loose::device>("device"),
                                                      flat_value<&Loose::extra>("extra"));

namespace {

// Pieces texts are made of: plain letters, every escaped character, the
// solidus and U+007F (written as they are), and characters of two, three and
// four bytes, the last of each length among them.
const std::vector<std::string> kPieces = [] {
  std::vector<std::string> pieces = {"a",
                                     "Z",
                                     "0",
                                     " ",
                                     "\"",
                                     "\\",
                                     "/",
                                     "\x7f",
                                     "\xc3\xa9",
                                     "\xe2\x82\xac",
                                     "\xf0\x9f\x98\x80",
                                     "\xef\xbf\xbf",
                                     "\xf4\x8f\xbf\xbf",
                                     "\xed\x9f\xbf",
                                     "plain text run"};
  // The count-and-character form is needed for zero: a string made from a C string would end at
  // that byte and be empty. With these 32 control characters the list has 47 pieces.
  for (int c = 0; c < 0x20; ++c) pieces.emplace_back(1, static_cast<char>(c));
  return pieces;
}();

// Draws random records from one seeded generator, which each method advances. Adding, removing or
// moving a draw therefore changes every value drawn after it. The same seed gives the same records
// with one standard library, but the distribution's results may differ between libraries.
class Maker {
 public:
  explicit Maker(std::uint64_t seed) : random_(seed) {}

  // Gives a number from 0 to n - 1. n must not be zero, since n - 1 would wrap to the largest size
  // and the result would index past any list.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool coin() { return below(2) == 0; }

  std::string text() {
    std::string out;
    // Empty texts are made common on purpose of the split: a quarter of draws ask for no pieces,
    // and the rest take 0 to 23, so about 28 percent are empty.
    const std::size_t pieces = below(4) == 0 ? 0 : below(24);
    for (std::size_t i = 0; i < pieces; ++i) out += kPieces[below(kPieces.size())];
    return out;
  }
  // A present text may itself be empty, so both absence and "" reach the optional fields.
  std::optional<std::string> maybe_text() { return coin() ? std::optional(text()) : std::nullopt; }

  // Builds the number as text so that its scale, trailing zeros included, is part of the draw. A
  // minus sign, 42 and a scale of 2 could give "-42.70". Zero with a minus sign can occur as well.
  ds::Decimal decimal() {
    std::string digits = coin() ? "-" : "";
    digits += std::to_string(below(1'000'000'000));
    const std::size_t scale = below(6);
    if (scale > 0) {
      digits += ".";
      for (std::size_t i = 0; i < scale; ++i) digits += static_cast<char>('0' + below(10));
    }
    return ds::Decimal::parse_text(digits).value();
  }
  // All 16 bytes are random, so the version and variant bits are not those of a regular UUID.
  ds::Uuid uuid() {
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
    return ds::Uuid(bytes);
  }
  // Seconds run from -1,000,000,000 to 2,999,999,999, so instants before 1970 are included. The
  // fractions cover none, whole milliseconds, whole microseconds and single nanoseconds.
  ds::Timestamp instant() {
    const std::uint32_t fractions[] = {0, 120'000'000, 123'456'000, 123'456'789, 1};
    return ds::Timestamp::from_unix(static_cast<std::int64_t>(below(4'000'000'000)) - 1'000'000'000,
                                    fractions[below(5)]);
  }
  // Days stop at 28, which exists in every month, so the date is always valid and can be unwrapped
  // without a check.
  ds::BusinessDate day() {
    return ds::BusinessDate::from_ymd(static_cast<int>(1990 + below(60)),
                                      static_cast<unsigned>(1 + below(12)),
                                      static_cast<unsigned>(1 + below(28)))
        .value();
  }
  // Includes negative zero, values at both ends of the exponent range, and NaN, which JSON cannot
  // express and the library dumps as null.
  double real() {
    const double values[] = {0.0,         -0.0,      0.5,
                             0.1,         1e-7,      1e21,
                             123456.789,  -2.5e-300, std::numeric_limits<double>::max(),
                             std::nan("")};
    return values[below(std::size(values))];
  }
  nlohmann::json free_value(int depth = 0) {
    // Lists and objects are drawn only at depths 0 to 2. At depth 3 the choice narrows to the four
    // scalar cases, which ends the recursion.
    switch (depth > 2 ? below(4) : below(6)) {
      case 0:
        return nullptr;
      case 1:
        return coin();
      case 2:
        return static_cast<std::int64_t>(below(1'000'000)) - 500'000;
      case 3:
        return text();
      case 4: {
        nlohmann::json list = nlohmann::json::array();
        // The length is drawn once, in the loop's start, and counted down. Testing against a fresh
        // draw on each pass would change the length while the list is built.
        for (std::size_t i = below(4); i > 0; --i) list.push_back(free_value(depth + 1));
        return list;
      }
      default: {
        nlohmann::json object = nlohmann::json::object();
        // Keys are random and may repeat, the empty key most easily. A repeat overwrites the
        // earlier member, so the object can end up smaller than the number drawn.
        for (std::size_t i = below(4); i > 0; --i) object[text()] = free_value(depth + 1);
        return object;
      }
    }
  }

  // Fills each member, leaving the optional ones and the lists absent or empty in part of the
  // draws, so that the absence rules are met in many combinations.
  Written written() {
    Written w;
    w.text = text();
    w.null_when_absent = maybe_text();
    w.omitted_when_absent = maybe_text();
    for (std::size_t i = below(3); i > 0; --i) w.omitted_when_empty.push_back(text());
    for (std::size_t i = below(3); i > 0; --i)
      w.always_list.push_back(coin() ? std::numeric_limits<std::int64_t>::min()
                                     : static_cast<std::int64_t>(below(100)));
    w.amount = decimal();
    if (coin()) w.maybe_amount = decimal();
    w.at = instant();
    w.day = day();
    w.ratio = real();
    w.small = -static_cast<std::int64_t>(below(1'000));
    // The largest unsigned value does not fit a signed 64-bit integer, so a writer that went
    // through a signed type would be caught here.
    w.big = coin() ? std::numeric_limits<std::uint64_t>::max() : below(1'000);
    // The bound has to match the enumerators: a status added to the enum is not drawn until this
    // number is raised.
    w.status = static_cast<Status>(below(4));
    w.extra = free_value();
    w.id = uuid();
    return w;
  }
  RecordInvestment investment() {
    RecordInvestment r;
    if (coin()) r.plan = Plan{text()};
    r.investment.investor_id = ds::EntityId(uuid());
    r.investment.investment_kind = text();
    r.investment.principal_amount = decimal();
    // The record holds this date as plain text, so any text will do and escapes are tested here
    // too.
    r.investment.start_date = text();
    r.investment.notes = maybe_text();
    return r;
  }
  PoolUpdate pool_update() {
    PoolUpdate p;
    p.id = text();
    for (std::size_t i = below(4); i > 0; --i) p.fields.members.push_back({uuid(), decimal()});
    return p;
  }
  Patch patch() {
    Patch p;
    p.id = ds::EntityId(uuid());
    // Covers three states: half the patches leave the notes untouched, a quarter set a text and a
    // quarter clear them.
    if (coin())
      p.notes = coin() ? Clearable<std::string>(text()) : Clearable<std::string>::cleared();
    return p;
  }
  Shadowed shadowed() {
    Shadowed s;
    s.a = text();
    // Half the records give the key "a" twice, from the outer and the inner record, and half give
    // it once.
    s.inner.a = maybe_text();
    s.inner.zeta = text();
    s.upper = text();
    if (coin()) s.umlaut = static_cast<std::int64_t>(below(10));
    s.underscore = text();
    return s;
  }
  Loose loose() {
    // Half the draws are an object with exactly one random key, so flattening a real member is
    // tested often and does not depend on free_value picking an object.
    return Loose{text(), coin() ? free_value() : nlohmann::json::object({{text(), 1}})};
  }
  governance::InvestmentLedgerEntryRecord ledger_entry() {
    governance::InvestmentLedgerEntryRecord e;
    e.id = uuid();
    e.investment_id = uuid();
    // Like the settlement method below, this turns a number into an enumerator, so the bounds 6
    // and 3 must follow the enums.
    e.entry_type = static_cast<dg::LedgerEntryType>(below(6));
    e.entry_date = day().to_text();
    if (coin()) e.period_start = day().to_text();
    if (coin()) e.period_end = day().to_text();
    e.amount = decimal();
    if (coin()) e.settlement_method = static_cast<dg::SettlementMethod>(below(3));
    e.reference_type = maybe_text();
    if (coin()) e.reference_id = uuid();
    e.notes = maybe_text();
    e.created_by = uuid();
    e.version = static_cast<std::int64_t>(below(5));
    e.created_at = instant();
    e.updated_at = instant();
    return e;
  }
  governance::PoolPeriodRecord pool_period() {
    governance::PoolPeriodRecord p;
    p.id = uuid();
    p.pool_id = uuid();
    p.pool_name = text();
    p.period_start = day().to_text();
    p.period_end = day().to_text();
    // The amounts are drawn separately and do not add up. Only their text is compared, so the
    // record need not make sense as accounts.
    p.revenue = decimal();
    p.returns = decimal();
    p.cogs = decimal();
    p.returned_cost = decimal();
    p.gross_profit = decimal();
    p.retained_percent = decimal();
    p.retained_amount = decimal();
    p.distributable_amount = decimal();
    p.computed_at = instant();
    for (std::size_t i = below(4); i > 0; --i)
      p.allocations.push_back(
          {uuid(), decimal(), decimal(), coin() ? std::optional(uuid()) : std::nullopt});
    return p;
  }
  // The edit is one alternative of a tagged request, so this reaches the code that puts the tag
  // among the sorted keys.
  trading::CorrectSalesOrderLineActionRequest line_action() {
    return trading::CorrectLineEdit{ds::Quantity{decimal()}, ds::Money{decimal(), "PKR"}, decimal(),
                                    decimal()};
  }

 private:
  std::mt19937_64 random_;
};

template <class T>
void expect_dump(const T& value) {
  // The dump is the reference and is made from the value form. The assertion leaves only this
  // helper when it fails, so the caller goes on to the next kind of record.
  const std::string dumped = to_value(value).dump();
  ASSERT_EQ(value_text(value), dumped);
}

TEST(ValueText, IsTheDumpOfTheValueFormForEveryKindOfRecord) {
  Maker make(2024);
  for (int i = 0; i < 1'500; ++i) {
    // With a fixed seed, the round number in the trace is enough to find the failing record again.
    SCOPED_TRACE(i);
    expect_dump(make.written());
    expect_dump(make.investment());
    expect_dump(make.pool_update());
    expect_dump(make.patch());
    expect_dump(make.shadowed());
    expect_dump(make.loose());
    expect_dump(make.ledger_entry());
    expect_dump(make.pool_period());
    expect_dump(make.line_action());
    // A list and an empty optional check that the root need not be a record.
    expect_dump(std::vector<governance::InvestmentLedgerEntryRecord>{make.ledger_entry(),
                                                                     make.ledger_entry()});
    expect_dump(std::optional<governance::PoolPeriodRecord>{});
  }
}

TEST(ValueText, TextsThatAreNotUtf8FailAsTheValueDoes) {
  // Malformed: a lone continuation byte, overlong forms, a surrogate, past
  // U+10FFFF, bytes never used, sequences cut short (at the end and inside).
  const std::vector<std::string> malformed = {"\x80",
                                              "a\xbf",
                                              "\xc0\x80",
                                              "\xc1\xbf",
                                              "\xe0\x80\x80",
                                              "\xe0\x9f\xbf",
                                              "\xed\xa0\x80",
                                              "\xed\xbf\xbf",
                                              "\xf0\x8f\xbf\xbf",
                                              "\xf4\x90\x80\x80",
                                              "\xf5\x80\x80\x80",
                                              "\xff",
                                              "\xfe",
                                              "abc\xe2\x82",
                                              "\xe2\x82z",
                                              "\xf0\x9f\x98",
                                              "12345678\xc3",
                                              "\xc3\xa9\xc3"};
  for (const auto& bad : malformed) {
    // Prints the bytes in readable form, since the raw text could garble the output.
    SCOPED_TRACE(testing::PrintToString(bad));
    governance::InvestmentLedgerEntryRecord e;
    // The bad bytes start at index 7 and are followed by a space, so a sequence cut short meets
    // that space where a continuation byte was due.
    e.notes = "before " + bad + " after";
    std::string dump_failure;
    // The library's dump is strict by default and throws on text that is not UTF-8. Its message is
    // kept as the reference.
    try {
      (void)to_value(e).dump();
    } catch (const nlohmann::json::type_error& failure) {
      dump_failure = failure.what();
    }
    // Without this check, an input that the dump accepts would leave an empty reference and the
    // comparison below would mean nothing.
    ASSERT_FALSE(dump_failure.empty());
    // The inner handler compares the messages and throws again, so the outer macro still sees the
    // exception. Since the library's message names the place and the byte, both must agree as
    // well.
    EXPECT_THROW(
        {
          try {
            (void)value_text(e);
          } catch (const nlohmann::json::type_error& failure) {
            EXPECT_EQ(std::string(failure.what()), dump_failure);
            throw;
          }
        },
        nlohmann::json::type_error);
  }
}

}  // namespace
}  // namespace ferrovane::records
