/*
 * Turns a report run's JSON parameters into a ReportParams. parse_params is the entry: it settles
 * the date range first, then takes the filters one by one through the small readers. The date,
 * UUID and token readers build on text_param, while bounded_int_param looks at the JSON value
 * itself because it takes numbers as well as text. A parameter that is missing, null or blank
 * comes back as nullopt, and so does each one when the JSON is not an object. The first bad value
 * throws through param_refused, so the order of the reads decides which error the caller sees.
 */
#include "application/reporting/params.hpp"

#include <charconv>

#include <fmt/format.h>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::application::reporting::params {

namespace {

using domain::errors::CustomerProgramsError;

[[noreturn]] void param_refused(std::string text) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Validation, std::move(text));
}

std::optional<BusinessDate> date_param(const nlohmann::json& p, std::string_view key) {
  const auto text = text_param(p, key);
  if (!text) return std::nullopt;
  // Exactly "YYYY-MM-DD".
  const std::string& t = *text;
  // The shape is checked before parsing, so "2024-1-05" (9 characters) is refused whatever forms
  // the parser takes; digits and calendar are left to the parser.
  const bool shaped = t.size() == 10 && t[4] == '-' && t[7] == '-';
  const auto parsed = shaped ? BusinessDate::parse(t)
                             : domain::shared::Result<BusinessDate>(domain::shared::fail(""));
  if (!parsed)
    param_refused(fmt::format("parameter '{}' must be a valid date in YYYY-MM-DD format", key));
  return parsed.value();
}

}  // namespace

std::optional<std::string> text_param(const nlohmann::json& p, std::string_view key) {
  if (!p.is_object()) return std::nullopt;
  const auto it = p.find(key);
  if (it == p.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) param_refused(fmt::format("parameter '{}' must be a string", key));
  const std::string_view trimmed =
      domain::shared::trim_white_space(it->get_ref<const std::string&>());
  // A filter sent as spaces counts as not given, not as an error.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<Uuid> uuid_param(const nlohmann::json& p, std::string_view key) {
  const auto text = text_param(p, key);
  if (!text) return std::nullopt;
  auto parsed = Uuid::parse(*text);
  if (!parsed) param_refused(fmt::format("parameter '{}' must be a valid UUID", key));
  return parsed.value();
}

// Checks form only: at most 32 characters of a-z and underscore. "in_transit" passes, "Paid" does
// not, and an unknown word gets through unless the caller compares it with a list.
std::optional<std::string> token_param(const nlohmann::json& p, std::string_view key) {
  const auto text = text_param(p, key);
  if (!text) return std::nullopt;
  bool ok = text->size() <= 32;
  for (const char c : *text) ok = ok && ((c >= 'a' && c <= 'z') || c == '_');
  if (!ok) param_refused(fmt::format("parameter '{}' has an invalid value", key));
  return text;
}

std::optional<std::int64_t> bounded_int_param(const nlohmann::json& p, std::string_view key,
                                              std::int64_t maximum) {
  if (!p.is_object()) return std::nullopt;
  const auto it = p.find(key);
  if (it == p.end() || it->is_null()) return std::nullopt;
  // Declared to return a number but always throws, so no code after a call to it runs.
  const auto out_of_range = [&]() -> std::int64_t {
    param_refused(
        fmt::format("parameter '{}' must be a whole number between {} and {}", key, 1, maximum));
  };
  std::int64_t value = 0;
  if (it->is_number_integer()) {
    // Must come before the signed read below, which would turn 2^63 into a negative number.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      out_of_range();
    value = it->get<std::int64_t>();
  } else if (it->is_number()) {
    // Any fraction type is refused, even 5.0.
    out_of_range();
  } else if (it->is_string()) {
    const std::string_view t = domain::shared::trim_white_space(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    std::string_view digits = t;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    // A lone "+" or "-" ends here; a second sign, as in "+-5", fails the digit test below.
    if (digits.empty()) out_of_range();
    for (const char c : digits)
      if (c < '0' || c > '9') out_of_range();
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // Capping the magnitude at INT64_MAX keeps both the cast and the negation from overflowing.
    // "-5" still parses, and the range check at the end refuses it.
    if (r.ec != std::errc{} || magnitude > static_cast<std::uint64_t>(INT64_MAX)) out_of_range();
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  } else {
    param_refused(fmt::format("parameter '{}' must be a string", key));
  }
  if (value < 1 || value > maximum) out_of_range();
  return value;
}

ReportParams parse_params(const nlohmann::json& p, const BusinessDate& today) {
  ReportParams out;
  auto end = date_param(p, "date_to");
  // Read only when date_to is absent or blank, so a malformed as_of_date beside a given date_to
  // goes unnoticed.
  if (!end) end = date_param(p, "as_of_date");
  out.date_to = end.value_or(today);
  const auto start = date_param(p, "date_from");
  if (start) {
    out.date_from = *start;
  } else {
    // In year 0, 31 January less 30 days is 1 January, but 30 January would fall into the year
    // before, so it is refused before the subtraction.
    if (out.date_to.year() < 1 && out.date_to.month() == 1 && out.date_to.day() <= 30)
      param_refused("date_to is too early for the default 30-day range");
    out.date_from = out.date_to.add_days(-30);
  }
  // Equal dates pass, giving a one-day range.
  if (out.date_to < out.date_from) param_refused("date_from must not be after date_to");
  out.location_id = uuid_param(p, "location_id");
  out.from_location_id = uuid_param(p, "from_location_id");
  out.to_location_id = uuid_param(p, "to_location_id");
  out.customer_id = uuid_param(p, "customer_id");
  out.supplier_id = uuid_param(p, "supplier_id");
  out.product_id = uuid_param(p, "product_id");
  out.driver_id = uuid_param(p, "driver_id");
  out.category_id = uuid_param(p, "category_id");
  out.status = token_param(p, "status");
  // Both spellings collapse to "in" or "out", so tx_type holds no other value.
  if (auto type = token_param(p, "type")) {
    if (*type == "in" || *type == "payment_received")
      out.tx_type = "in";
    else if (*type == "out" || *type == "payment_made")
      out.tx_type = "out";
    else
      param_refused("parameter 'type' must be 'in' or 'out'");
  }
  if (auto method = token_param(p, "method")) {
    if (*method != "cash" && *method != "bank" && *method != "card" && *method != "credit" &&
        *method != "other")
      param_refused("parameter 'method' must be cash, bank, card, credit, or other");
    out.method = method;
  }
  // No default is set here: an absent limit or threshold stays empty for the report to handle.
  out.limit = bounded_int_param(p, "limit", 1000);
  out.days_threshold = bounded_int_param(p, "days_threshold", 3650);
  return out;
}

}  // namespace ferrovane::application::reporting::params
