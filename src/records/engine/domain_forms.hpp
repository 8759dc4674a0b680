// Value forms of the domain's value types: decimals (and their money form),
// UUIDs and typed ids, calendar dates and instants, quantities and money.
#pragma once

#include <string>
#include <string_view>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/shared/value_types.hpp"
#include "records/engine/forms.hpp"

namespace ferrovane::records {

namespace ds = ferrovane::domain::shared;

// Parsers whose failure texts are the reasons quoted by the readers.
ds::Result<ds::Uuid> parse_uuid_text(std::string_view text);  // "invalid length: found 3", ...
// Takes an optional sign and one-digit months and days: "2024-1-5" reads as 5 January 2024.
ds::Result<ds::BusinessDate> parse_date_text(std::string_view text);  // "trailing input", ...
// Needs two-digit hours, minutes and seconds and a zone ("Z", "UTC" or a numeric offset); the
// result is the instant in UTC.
ds::Result<ds::Timestamp> parse_date_time_text(std::string_view text);
// A money amount's text: plain notation, or scientific when it holds e or E;
// failures are the decimal parser's own texts ("Invalid decimal: empty").
ds::Result<ds::Decimal> parse_money_text(std::string_view text);
// Decimal text with every fraction digit the value carries.
std::string decimal_text(const ds::Decimal& value);

// Integers, floating numbers and strings can all be read, but the output is a string in both the
// text and the value form.
template <>
struct Form<ds::Decimal> {
  using value_type = ds::Decimal;
  static constexpr std::string_view expected = "a Decimal type representing a fixed-point number";
  static bool read(const Node& n, ds::Decimal& v, ReadCtx& c);
  static void write(TextWriter& w, const ds::Decimal& v) {
    // The text is built on the stack, so this path needs no heap string, unlike `to_value`.
    char text[ds::Decimal::kMaxTextSize];
    // `write_text` fills the buffer and returns the length, so the view covers just the filled
    // part. It points into a local array and must not be kept beyond this call.
    w.plain_string({text, v.write_text(text)});
  }
  static void to_value(nlohmann::json& out, const ds::Decimal& v) { out = decimal_text(v); }
  // A record's value text comes either from here or from dumping what `to_value` gives, depending
  // on its `ValuePlan`. The two must therefore produce the same text for a value; change them
  // together.
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::Decimal& v) { return d.write(decimal_text(v)); }
};

// The money form of a decimal: a decimal string or a Money object whose
// "amount" holds one; numbers are refused.
struct money {};
// `money` is a tag that selects this form for a plain decimal. Only `read` and its `expected` text
// differ; writing, values and debug texts are delegated to the decimal form.
template <>
struct Form<money> {
  using value_type = ds::Decimal;
  static constexpr std::string_view expected = "a decimal string or a Money object";
  static bool read(const Node& n, ds::Decimal& v, ReadCtx& c);
  static void write(TextWriter& w, const ds::Decimal& v) { Form<ds::Decimal>::write(w, v); }
  static void to_value(nlohmann::json& out, const ds::Decimal& v) {
    Form<ds::Decimal>::to_value(out, v);
  }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::Decimal& v) { return Form<ds::Decimal>::debug(d, v); }
};

// The domain's Money: read in the money form (currency PKR), written as the
// amount alone, printed as a record.
template <>
struct Form<ds::Money> {
  using value_type = ds::Money;
  // The currency is set before the amount is read, so it is PKR even when the read fails. Failures
  // quote the money form's `expected`, which is why this form declares none.
  static bool read(const Node& n, ds::Money& v, ReadCtx& c) {
    v.currency = "PKR";
    return Form<money>::read(n, v.amount, c);
  }
  static void write(TextWriter& w, const ds::Money& v) { Form<ds::Decimal>::write(w, v.amount); }
  static void to_value(nlohmann::json& out, const ds::Money& v) {
    Form<ds::Decimal>::to_value(out, v.amount);
  }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::Money& v);
};

// Reads whatever the decimal form takes, including the bare numbers that money refuses. The type's
// name shows up in debug texts only; elsewhere a quantity looks like its decimal.
template <>
struct Form<ds::Quantity> {
  using value_type = ds::Quantity;
  static bool read(const Node& n, ds::Quantity& v, ReadCtx& c) {
    return Form<ds::Decimal>::read(n, v.value, c);
  }
  static void write(TextWriter& w, const ds::Quantity& v) { Form<ds::Decimal>::write(w, v.value); }
  static void to_value(nlohmann::json& out, const ds::Quantity& v) {
    Form<ds::Decimal>::to_value(out, v.value);
  }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::Quantity& v) {
    return d.begin_wrapper("Quantity") && Form<ds::Decimal>::debug(d, v.value) && d.end_wrapper();
  }
};

// Reading accepts braced, `urn:uuid:` and unhyphenated spellings, but only the UUID is kept, so
// writing does not bring back the spelling that was read.
template <>
struct Form<ds::Uuid> {
  using value_type = ds::Uuid;
  static constexpr std::string_view expected = "a formatted UUID string";
  static bool read(const Node& n, ds::Uuid& v, ReadCtx& c);
  static void write(TextWriter& w, const ds::Uuid& v) {
    char text[ds::Uuid::kTextSize];
    w.plain_string({text, v.write_text(text)});
  }
  static void to_value(nlohmann::json& out, const ds::Uuid& v) { out = v.to_string(); }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::Uuid& v) { return d.write(v.to_string()); }
};

// Only the tenant tag has a name of its own; a `TypedId` with any other tag prints as `EntityId`.
template <class Tag>
constexpr std::string_view typed_id_name() {
  if constexpr (std::is_same_v<Tag, ds::TenantIdTag>)
    return "TenantId";
  else
    return "EntityId";
}

// The tag has no effect on reading or on the written text, so ids of different tags look the same
// in JSON. Only the debug wrapper tells a tenant id apart.
template <class Tag>
struct Form<ds::TypedId<Tag>> {
  using value_type = ds::TypedId<Tag>;
  static bool read(const Node& n, value_type& v, ReadCtx& c) {
    // Reads into a local first, so `v` keeps its old value when the text is refused.
    ds::Uuid id;
    if (!Form<ds::Uuid>::read(n, id, c)) return false;
    v = value_type(id);
    return true;
  }
  static void write(TextWriter& w, const value_type& v) { Form<ds::Uuid>::write(w, v.uuid()); }
  static void to_value(nlohmann::json& out, const value_type& v) {
    Form<ds::Uuid>::to_value(out, v.uuid());
  }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const value_type& v) {
    return d.begin_wrapper(typed_id_name<Tag>()) && d.write(v.to_string()) && d.end_wrapper();
  }
};

// Shares its value type with `plain_date` below. A field picks one of the two forms, and the
// choice shows only in debug texts, where this one adds the `BusinessDate` wrapper.
template <>
struct Form<ds::BusinessDate> {
  using value_type = ds::BusinessDate;
  static constexpr std::string_view expected = "a formatted date string";
  static bool read(const Node& n, ds::BusinessDate& v, ReadCtx& c);
  static void write(TextWriter& w, const ds::BusinessDate& v) {
    char text[ds::BusinessDate::kMaxTextSize];
    w.plain_string({text, v.write_text(text)});
  }
  static void to_value(nlohmann::json& out, const ds::BusinessDate& v) { out = v.to_text(); }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::BusinessDate& v) {
    return d.begin_wrapper("BusinessDate") && d.write(v.to_text()) && d.end_wrapper();
  }
};

// A calendar date printed bare in debug texts (dates that are not business dates).
struct plain_date {};
// An empty tag, used like `money`: the value type is still `ds::BusinessDate`, and reading
// delegates to that form, so both accept the same texts and fail with the same reasons.
template <>
struct Form<plain_date> {
  using value_type = ds::BusinessDate;
  static bool read(const Node& n, ds::BusinessDate& v, ReadCtx& c) {
    return Form<ds::BusinessDate>::read(n, v, c);
  }
  static void write(TextWriter& w, const ds::BusinessDate& v) {
    char text[ds::BusinessDate::kMaxTextSize];
    w.plain_string({text, v.write_text(text)});
  }
  static void to_value(nlohmann::json& out, const ds::BusinessDate& v) { out = v.to_text(); }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  // No wrapper here, unlike the `BusinessDate` form; this is the one difference in output between
  // the two.
  static bool debug(DebugWriter& d, const ds::BusinessDate& v) { return d.write(v.to_text()); }
};

// An input offset is applied while reading and is not stored, so "05:00:00+05:00" and "00:00:00Z"
// on the same date give equal instants.
template <>
struct Form<ds::Timestamp> {
  using value_type = ds::Timestamp;
  static constexpr std::string_view expected = "an RFC 3339 formatted date and time string";
  static bool read(const Node& n, ds::Timestamp& v, ReadCtx& c);
  static void write(TextWriter& w, const ds::Timestamp& v) {
    char text[ds::Timestamp::kMaxTextSize];
    w.plain_string({text, v.write_json_text(text)});
  }
  // Uses the JSON text, as `write` and `debug` do, so the instant has one spelling across the
  // three outputs.
  static void to_value(nlohmann::json& out, const ds::Timestamp& v) { out = v.to_json_text(); }
  static void value_text(TextWriter& w, const value_type& v) { write(w, v); }
  static bool debug(DebugWriter& d, const ds::Timestamp& v) {
    return d.begin_wrapper("Timestamp") && d.write(v.to_json_text()) && d.end_wrapper();
  }
};

}  // namespace ferrovane::records
