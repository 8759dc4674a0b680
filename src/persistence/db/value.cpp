#include "persistence/db/value.hpp"

#include <fmt/format.h>

#include <cmath>

namespace ferrovane::persistence::db {
namespace {

const char* kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::text:
      return "text";
    case ValueKind::uuid:
      return "uuid";
    case ValueKind::date:
      return "date";
    case ValueKind::timestamp:
      return "timestamp";
    case ValueKind::decimal:
      return "decimal";
    case ValueKind::i64:
      return "i64";
    case ValueKind::boolean:
      return "bool";
    case ValueKind::json:
      return "json";
    case ValueKind::real:
      return "real";
    case ValueKind::bytes:
      return "bytes";
  }
  return "?";
}

}  // namespace

std::string Value::sqlite_text() const {
  if (is_null()) return {};
  switch (kind_) {
    case ValueKind::text:
    case ValueKind::json:
    case ValueKind::decimal:
      return as_text();
    case ValueKind::uuid:
      return as_uuid().to_string();
    case ValueKind::date:
      // A day past 9999-12-31 is only ever bound as the exclusive end of a
      // range ending on that last day (the day after it): as a text it must
      // sort after every date and instant of 9999-12-31, which a year of
      // five digits does not.
      if (static_cast<int>(as_date().year()) > 9999) return std::string(kPastLastDayText);
      return format_date(as_date());
    case ValueKind::timestamp:
      return format_rfc3339_utc(as_timestamp().utc);
    case ValueKind::i64:
      return std::to_string(as_i64());
    case ValueKind::boolean:
      return as_bool() ? "1" : "0";
    case ValueKind::real:
    case ValueKind::bytes:
      break;
  }
  return {};
}

std::string Value::postgres_text() const {
  if (is_null()) return {};
  switch (kind_) {
    case ValueKind::text:
    case ValueKind::json:
    case ValueKind::decimal:
      return as_text();
    case ValueKind::uuid:
      return as_uuid().to_string();
    case ValueKind::date:
      // The server's dates go past 9999; its input takes a year of five
      // digits without a sign.
      if (static_cast<int>(as_date().year()) > 9999) {
        const Date d = as_date();
        return fmt::format("{}-{:02}-{:02}", static_cast<int>(d.year()),
                           static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
      }
      return format_date(as_date());
    case ValueKind::timestamp:
      return format_rfc3339(as_timestamp());
    case ValueKind::i64:
      return std::to_string(as_i64());
    case ValueKind::boolean:
      return as_bool() ? "t" : "f";
    case ValueKind::real: {
      const double d = as_real();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      return fmt::format("{}", d);
    }
    case ValueKind::bytes: {
      std::string out = "\\x";
      for (auto b : as_bytes()) out += fmt::format("{:02x}", b);
      return out;
    }
  }
  return {};
}

std::string Value::describe() const {
  if (is_null()) return fmt::format("NULL::{}", kind_name(kind_));
  switch (kind_) {
    case ValueKind::text:
    case ValueKind::json:
      return fmt::format("{}({} bytes)", kind_name(kind_), as_text().size());
    case ValueKind::bytes:
      return fmt::format("bytes({})", as_bytes().size());
    default:
      return fmt::format("{}({})", kind_name(kind_), postgres_text());
  }
}

}  // namespace ferrovane::persistence::db
