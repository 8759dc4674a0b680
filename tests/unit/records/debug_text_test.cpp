// Debug texts: record, wrapper and list layouts, both forms, value spellings.
#include <string>

#include <gtest/gtest.h>

#include "probe_records.hpp"
#include "records/foundation/login_command_input.hpp"
#include "records/trading/party_contact.hpp"
#include "records/trading/sales_order_line_correction.hpp"

namespace ferrovane::records {
namespace {

namespace ds = ferrovane::domain::shared;

// Parses a decimal for the cases below. value() suits literals known to parse, and the scale is
// kept: "12.5000" prints with all four decimals.
ds::Decimal dec(std::string_view text) {
  return ds::Decimal::parse_text(text).value();
}

TEST(RecordDebugText, CompactForms) {
  trading::Address a;
  a.line1 = "It's \"here\"\nnow";
  a.country = "PK";
  EXPECT_EQ(
      debug_text(a),
      R"(Address { line1: Some("It's \"here\"\nnow"), line2: None, city: None, state: None, postal_code: None, country: "PK" })");

  EXPECT_EQ(debug_text(ds::Money{dec("12.5000"), "PKR"}),
            "Money { amount: 12.5000, currency: PKR }");
  // Upper-case input shows that the text is spelled from the parsed id, in lower case, and not
  // from the original string.
  const auto id = ds::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8").value();
  EXPECT_EQ(debug_text(ds::EntityId(id)), "EntityId(67e55044-10b1-426f-9247-bb680e5fe0c8)");
  EXPECT_EQ(debug_text(ds::TenantId(id)), "TenantId(67e55044-10b1-426f-9247-bb680e5fe0c8)");
  // 250,000,000 nanoseconds print as .250, while the 1,000 nanoseconds below need six digits and
  // print as .000001.
  EXPECT_EQ(debug_text(ds::Timestamp::from_utc(2024, 3, 1, 10, 30, 0, 250'000'000)),
            "Timestamp(2024-03-01T10:30:00.250Z)");
  EXPECT_EQ(debug_text(ds::Timestamp::from_utc(2024, 3, 1, 10, 30, 0, 1'000)),
            "Timestamp(2024-03-01T10:30:00.000001Z)");
  EXPECT_EQ(debug_text(std::string("")), R"("")");
  // The bytes cc 81 are U+0301, a combining mark, so it is escaped on its own while the plain e
  // before it stays. Tab has a short escape; delete and escape use the braced hex form.
  EXPECT_EQ(debug_text(std::string("e\xcc\x81\x7f\t\x1b")), R"("e\u{301}\u{7f}\t\u{1b}")");
  EXPECT_EQ(debug_text(std::vector<std::string>{}), "[]");
  EXPECT_EQ(debug_text(std::vector<probe::Status>{probe::Status::Draft, probe::Status::Cancelled}),
            "[Draft, Cancelled]");

  // A variant prints as its alternative, and one without fields is the bare name, with no braces.
  trading::CorrectSalesOrderLineActionRequest remove = trading::CorrectLineRemove{};
  EXPECT_EQ(debug_text(remove), "Remove");
  trading::CorrectSalesOrderLineActionRequest edit = trading::CorrectLineEdit{
      ds::Quantity{dec("2")}, ds::Money{dec("10.50"), "PKR"}, dec("0"), dec("1.5")};
  EXPECT_EQ(debug_text(edit),
            "Edit { quantity: Quantity(2), unit_price: Money { amount: 10.50, currency: PKR }, "
            "tax_rate: 0, "
            "discount_rate: 1.5 }");
}

TEST(RecordDebugText, PasswordsAreMasked) {
  foundation::LoginCommandInput a{"a@b", "secret-one", std::nullopt, std::string("t"), true};
  foundation::LoginCommandInput b = a;
  // The replacement differs in content and length, so equal texts below show that the mask gives
  // away neither.
  b.password = "x";
  EXPECT_EQ(debug_text(a), debug_text(b));
  EXPECT_EQ(debug_text(a).find("secret"), std::string::npos);
  EXPECT_EQ(
      debug_text(a),
      R"(LoginCommandInput { email: "a@b", password: "[redacted]", device_id: None, tenant_id: Some("t"), remember_device: true })");
}

struct Line {
  std::string name;
};
struct Doc {
  std::vector<Line> lines;
  std::optional<std::string> note;
};

}  // namespace

// A specialization cannot be declared inside the unnamed namespace, so that namespace is closed
// here and reopened afterwards. Both descriptions must come before the first use of Doc.
template <>
inline constexpr auto describe<Line> = record<Line>("Line", req<&Line::name>("name"));
template <>
inline constexpr auto describe<Doc> = record<Doc>("Doc", req<&Doc::lines>("lines"),
                                                  opt<&Doc::note>("note"));

namespace {

TEST(RecordDebugText, FormatsThroughFmt) {
  Doc d{{Line{"a"}}, std::nullopt};
  EXPECT_EQ(fmt::format("req={}", debug(d)),
            R"(req=Doc { lines: [Line { name: "a" }], note: None })");
  EXPECT_EQ(fmt::format("{:#}", debug(Line{"a"})), "Line {\n    name: \"a\",\n}");
}

TEST(RecordDebugText, AlternateFormIndentsFourSpacesPerLevel) {
  Doc d{{Line{"a"}, Line{"b"}}, std::string("n")};
  EXPECT_EQ(debug_text(d, true),
            "Doc {\n"
            "    lines: [\n"
            "        Line {\n"
            "            name: \"a\",\n"
            "        },\n"
            "        Line {\n"
            "            name: \"b\",\n"
            "        },\n"
            "    ],\n"
            "    note: Some(\n"
            "        \"n\",\n"
            "    ),\n"
            "}");
  // An empty list and None stay on one line even in the indented form.
  EXPECT_EQ(debug_text(Doc{}, true), "Doc {\n    lines: [],\n    note: None,\n}");
  EXPECT_EQ(debug_text(d),
            R"(Doc { lines: [Line { name: "a" }, Line { name: "b" }], note: Some("n") })");
}

class RefusingSink final : public DebugSink {
 public:
  explicit RefusingSink(int allowed) : allowed_(allowed) {}
  bool write(std::string_view piece) override {
    // The count is tested before it drops. With allowed 1, the first piece sees 1 and is stored;
    // the second sees 0 and is refused, as are later ones.
    if (allowed_-- <= 0) return false;
    text.append(piece);
    return true;
  }
  std::string text;

 private:
  int allowed_;
};

TEST(RecordDebugText, ARefusedPieceEndsTheText) {
  RefusingSink sink(1);
  // "Doc" is a piece of its own. The next piece is refused, debug_to returns false, and what was
  // already written stays in the sink.
  EXPECT_FALSE(debug_to(sink, Doc{{Line{"a"}}, std::nullopt}));
  EXPECT_EQ(sink.text, "Doc");
}

}  // namespace
}  // namespace ferrovane::records
