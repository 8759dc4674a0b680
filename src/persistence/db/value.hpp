#pragma once
// A bound value of the SQL access layer.
//
// Values carry a logical kind; each driver decides how the kind reaches its
// engine:
//
//   kind       SQLite                                   PostgreSQL (text format, typed)
//   text       TEXT                                     text
//   uuid       TEXT, 36-char lower-case hyphenated      uuid
//   date       TEXT "%Y-%m-%d"                          date
//   timestamp  TEXT RFC 3339 in UTC with "+00:00"       timestamptz (offset kept)
//   decimal    TEXT, the digits and scale it carries    numeric
//   i64        INTEGER                                  int8
//   boolean    INTEGER 0 / 1                            bool
//   json       TEXT                                     untyped (the column decides json or jsonb)
//   real       REAL                                     float8
//   bytes      BLOB                                     bytea
//
// A NULL is typed: Value::null(ValueKind::uuid) reaches PostgreSQL as a NULL
// of type uuid, so the server can infer parameter types from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/time_text.hpp"

namespace ferrovane::persistence::db {

using domain::shared::Decimal;
using domain::shared::Uuid;

enum class BackendKind { MySql, Postgres, Sqlite };

// The SQLite text of any day past 9999-12-31.
inline constexpr std::string_view kPastLastDayText = "9999-99-99";

enum class ValueKind { text, uuid, date, timestamp, decimal, i64, boolean, json, real, bytes };

class Value {
 public:
  // A NULL of the given kind.
  static Value null(ValueKind kind = ValueKind::text) { return Value(kind); }
  static Value text(std::string v) { return Value(ValueKind::text, std::move(v)); }
  static Value uuid(const Uuid& v) { return Value(ValueKind::uuid, v); }
  static Value date(Date v) { return Value(ValueKind::date, v); }
  static Value date(const domain::shared::BusinessDate& d) { return date(d.ymd()); }
  // An instant; on SQLite it is written in UTC, on PostgreSQL with its offset.
  static Value timestamp(DateTime v) { return Value(ValueKind::timestamp, v); }
  static Value timestamp(UtcTime utc) { return Value(ValueKind::timestamp, DateTime{utc, {}}); }
  static Value timestamp(const domain::shared::Timestamp& t) { return timestamp(t.to_sys_time()); }
  // Written with the digits and the scale the value carries (12.5 at scale 4 is "12.5000").
  static Value decimal(const Decimal& v) { return Value(ValueKind::decimal, Decimal::to_text(v)); }
  // A decimal given as its plain text ("-12.5000"); the caller vouches for the form.
  static Value decimal_text(std::string v) { return Value(ValueKind::decimal, std::move(v)); }
  static Value i64(std::int64_t v) { return Value(ValueKind::i64, v); }
  static Value boolean(bool v) { return Value(ValueKind::boolean, v); }
  static Value json(std::string v) { return Value(ValueKind::json, std::move(v)); }
  static Value real(double v) { return Value(ValueKind::real, v); }
  static Value bytes(std::vector<std::uint8_t> v) { return Value(ValueKind::bytes, std::move(v)); }

  template <class T, class F>
  static Value optional(const std::optional<T>& v, ValueKind kind, F&& make) {
    return v ? make(*v) : null(kind);
  }

  ValueKind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return std::holds_alternative<std::monostate>(data_); }

  // Accessors; calling the one that does not match kind() is a programming error.
  const std::string& as_text() const {
    return std::get<std::string>(data_);
  }  // text, json, decimal text
  const Uuid& as_uuid() const { return std::get<Uuid>(data_); }
  Date as_date() const { return std::get<Date>(data_); }
  const DateTime& as_timestamp() const { return std::get<DateTime>(data_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  bool as_bool() const { return std::get<bool>(data_); }
  double as_real() const { return std::get<double>(data_); }
  const std::vector<std::uint8_t>& as_bytes() const {
    return std::get<std::vector<std::uint8_t>>(data_);
  }

  // The text the value is written as on SQLite (empty for NULL, bytes and reals).
  // A date past 9999-12-31 (only ever a range's exclusive end) is written
  // kPastLastDayText, which sorts after every text of that last day.
  std::string sqlite_text() const;
  // The text-format parameter sent to PostgreSQL.
  std::string postgres_text() const;

  // A short description for debug output; never the content of texts, which
  // may hold secrets.
  std::string describe() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  using Data = std::variant<std::monostate, std::string, Uuid, Date, DateTime, std::int64_t, bool,
                            double, std::vector<std::uint8_t>>;
  explicit Value(ValueKind kind) : kind_(kind) {}
  template <class T>
  Value(ValueKind kind, T v) : kind_(kind), data_(std::move(v)) {}

  ValueKind kind_;
  Data data_;
};

using Values = std::vector<Value>;

}  // namespace ferrovane::persistence::db
