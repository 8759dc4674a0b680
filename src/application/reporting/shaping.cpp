#include "application/reporting/shaping.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>

namespace ferrovane::application::reporting::shaping {

namespace {

// Upper-cases the first character of a UTF-8 piece (ASCII and the Latin-1
// and Latin Extended-A letters that have a simple capital; other scripts are
// kept as they are), appended to `out`.
void append_upper_first(std::string& out, std::string_view piece) {
  if (piece.empty()) return;
  const auto c = static_cast<unsigned char>(piece[0]);
  if (c >= 'a' && c <= 'z') {
    out += static_cast<char>(c - 32);
    out.append(piece.substr(1));
    return;
  }
  if (c == 0xC3 && piece.size() >= 2) {
    const auto d = static_cast<unsigned char>(piece[1]);
    if (d >= 0xA0 && d <= 0xBE && d != 0xB7) {
      out += piece[0];
      out += static_cast<char>(d - 0x20);
      out.append(piece.substr(2));
      return;
    }
  }
  out.append(piece);
}

// A written decimal of at most 15 digits ("-" and digits, optionally "."
// and digits): its digits as an integer, the number of them after the
// point, and its sign.
struct ShortDecimal {
  std::uint64_t digits = 0;
  int fraction = 0;
  bool negative = false;
};

std::optional<ShortDecimal> short_decimal_parts(std::string_view t) {
  std::size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  ShortDecimal out;
  out.negative = i == 1;
  int count = 0;
  int fraction = -1;
  for (; i < t.size(); ++i) {
    const char ch = t[i];
    if (ch >= '0' && ch <= '9') {
      if (++count > 15) return std::nullopt;
      out.digits = out.digits * 10 + static_cast<std::uint64_t>(ch - '0');
      if (fraction >= 0) ++fraction;
    } else if (ch == '.' && fraction < 0 && count > 0) {
      fraction = 0;
    } else {
      return std::nullopt;
    }
  }
  if (count == 0 || fraction == 0) return std::nullopt;
  out.fraction = fraction < 0 ? 0 : fraction;
  return out;
}

constexpr std::array<double, 16> kTens{1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Exactly its integer of digits divided by a power of ten, both exact
// doubles, which one correctly rounded division gives as strtod does.
double short_decimal_value(const ShortDecimal& d) {
  const double v = static_cast<double>(d.digits) / kTens[static_cast<std::size_t>(d.fraction)];
  return d.negative ? -v : v;
}

// The whole text is a decimal number as strtod reads one: a sign, digits
// with a point among or around them (at least one digit), an exponent of
// digits. Only such a text, or one naming a hexadecimal number, an infinity
// or a NaN, can strtod read to its end.
bool strtod_may_read_all(std::string_view t) {
  for (const char ch : t)
    if (ch == 'x' || ch == 'X' || ch == 'i' || ch == 'I' || ch == 'n' || ch == 'N') return true;
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// strtod over the whole text (no blanks): a number, possibly not finite.
std::optional<double> float_text(const Cell& cell) {
  if (!cell.is_string()) return std::nullopt;
  const std::string& t = cell.text();
  if (t.empty()) return std::nullopt;
  // strtod reads a number only from a sign, a digit, a point, "inf" or
  // "nan" on: any other first character (a name, a blank) is no number.
  const char first = t[0];
  if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.' ||
        first == 'i' || first == 'I' || first == 'n' || first == 'N'))
    return std::nullopt;
  if (const auto d = short_decimal_parts(t)) return short_decimal_value(*d);
  // A date, a time or a code of digits and dashes stops strtod before its
  // end: no number, without asking strtod.
  if (!strtod_may_read_all(t)) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

// Eight bytes at a time: none below 0x20, none from 0x80, no quote and no
// backslash.
bool plain_json_text(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // A byte from 0x80 has its high bit; one below 0x20 gets it once 0x60
    // is added to each byte (no carry crosses bytes below 0x80).
    if ((x & kHighs) != 0 || ((x + 0x6060606060606060ULL) & kHighs) != kHighs ||
        has_zero(x ^ (kOnes * '"')) || has_zero(x ^ (kOnes * '\\')))
      return false;
  }
  for (; n > 0; ++p, --n) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  if (!plain_json_text(text)) {
    out += nlohmann::json(text).dump();
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

namespace {

constexpr std::array<std::string_view, 5> kCostColumns{"margin_percent", "profit", "cost",
                                                       "unit_cost", "total_value"};
constexpr std::array<std::string_view, 6> kCostTiles{
    "cogs", "margin", "returns", "net_profit", "gross_profit", "inventory_value"};

}  // namespace

Cell::Cell(const nlohmann::json& value) {
  if (value.is_null()) return;
  if (value.is_string()) {
    kind_ = Kind::Text;
    text_ = value.get_ref<const std::string&>();
    return;
  }
  kind_ = Kind::Other;
  text_ = value.dump();
}

Cell::Cell(nlohmann::json&& value) {
  if (value.is_null()) return;
  if (value.is_string()) {
    kind_ = Kind::Text;
    text_ = std::move(value.get_ref<std::string&>());
    return;
  }
  kind_ = Kind::Other;
  text_ = value.dump();
}

nlohmann::json Cell::to_json() const {
  switch (kind_) {
    case Kind::Null:
      return nullptr;
    case Kind::Text:
      return text_;
    case Kind::Other:
      break;
  }
  return nlohmann::json::parse(text_);
}

void Cell::append_json(std::string& out) const {
  switch (kind_) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Text:
      if (plain_json_text(text_)) {
        out += '"';
        out += text_;
        out += '"';
      } else {
        out += nlohmann::json(text_).dump();
      }
      return;
    case Kind::Other:
      out += text_;
      return;
  }
}

void to_json(nlohmann::json& out, const Cell& cell) {
  out = cell.to_json();
}

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  std::string text;
  cell.append_json(text);
  return out << text;
}

std::string column_label(std::string_view key) {
  std::string out;
  append_column_label(out, key);
  return out;
}

void append_column_label(std::string& out, std::string_view key) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = key.find('_', start);
    if (start) out += ' ';
    append_upper_first(out, key.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                            : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

nlohmann::json column_objects(const std::vector<std::string>& keys) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& k : keys) out.push_back({{"key", k}, {"label", column_label(k)}});
  return out;
}

std::optional<std::string> chart_type_param(const nlohmann::json& schema) {
  nlohmann::json parsed;
  const nlohmann::json* s = &schema;
  if (schema.is_string()) {
    parsed = nlohmann::json::parse(schema.get<std::string>(), nullptr, false);
    s = &parsed;
  }
  if (!s->is_object()) return std::nullopt;
  const auto it = s->find("chartType");
  if (it == s->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

namespace {

// The chart's series: the columns after the first that hold a number text
// in some row.
std::vector<std::size_t> chart_series(const std::vector<std::string>& columns,
                                      const std::vector<CellRow>& rows) {
  std::vector<std::size_t> series;
  for (std::size_t j = 1; j < columns.size(); ++j) {
    for (const auto& row : rows) {
      if (j < row.size() && float_text(row[j])) {
        series.push_back(j);
        break;
      }
    }
  }
  return series;
}

// series_list(columns, series).dump() written out: each series' members in
// byte order (colorToken, key, label).
void write_series_list(std::string& out, const std::vector<std::string>& columns,
                       const std::vector<std::size_t>& series) {
  std::string label;
  out += '[';
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& key = columns[series[i]];
    if (i) out += ',';
    out += "{\"colorToken\":\"--color-chart-";
    out += static_cast<char>('1' + i % 4);
    out += "\",\"key\":";
    append_json_string(out, key);
    out += ",\"label\":";
    label.clear();
    append_column_label(label, key);
    append_json_string(out, label);
    out += '}';
  }
  out += ']';
}

nlohmann::json series_list(const std::vector<std::string>& columns,
                           const std::vector<std::size_t>& series) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < series.size(); ++i) {
    const auto& key = columns[series[i]];
    list.push_back({{"key", key},
                    {"label", column_label(key)},
                    {"colorToken", "--color-chart-" + std::to_string(i % 4 + 1)}});
  }
  return list;
}

}  // namespace

nlohmann::json build_chart(std::string_view chart_type, const std::vector<std::string>& columns,
                           const std::vector<CellRow>& rows) {
  if (columns.empty()) return nullptr;
  const std::vector<std::size_t> series = chart_series(columns, rows);
  nlohmann::json chart = nlohmann::json::object();
  chart["kind"] = chart_type == "line" ? "line" : "bar";
  chart["series"] = series_list(columns, series);
  nlohmann::json data = nlohmann::json::array();
  for (const auto& row : rows) {
    nlohmann::json point = nlohmann::json::object();
    point["label"] = !row.empty() && row[0].is_string() ? row[0].text() : std::string();
    for (const std::size_t j : series) {
      const auto v = j < row.size() ? float_text(row[j]) : std::nullopt;
      if (!v)
        point[columns[j]] = 0;
      else if (!std::isfinite(*v))
        point[columns[j]] = nullptr;
      else
        point[columns[j]] = *v;
    }
    data.push_back(std::move(point));
  }
  chart["data"] = std::move(data);
  return chart;
}

void append_json(std::string& out, const nlohmann::json& value) {
  if (value.is_null()) {
    out += "null";
    return;
  }
  if (value.is_string()) {
    append_json_string(out, value.get_ref<const std::string&>());
    return;
  }
  out += value.dump();
}

namespace {

// The text dump() gives a finite number held as a double: the library's
// own shortest round-trip form, written here without a serializer.
void append_number(std::string& out, double value) {
  std::array<char, 64> text{};
  const char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), value);
  out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

// append_number(out, short_decimal_value(d)) for a decimal that is not zero
// and lies well inside its double's rounding interval: there the library's
// shortest form (digits generated between the interval's ends, narrowed by
// its own error of under a hundredth of a unit in the last place) is the
// decimal's own digits, since no other decimal of at most 15 significant
// digits rounds to the same double. Written as the library lays digits out
// ("12.5", "12.0", "0.0012", "1e-05", "1.5e+20"). False when the decimal
// lies nearer than a sixteenth of a unit in the last place to an end of its
// interval, or is zero: the library's own writer then.
bool append_short_decimal(std::string& out, const ShortDecimal& d) {
  if (d.digits == 0) return false;
  const double scale = kTens[static_cast<std::size_t>(d.fraction)];
  const double v = static_cast<double>(d.digits) / scale;
  // v * scale - digits, exactly: the product's rounding error from fma, the
  // difference of two doubles this close exact.
  const double product = v * scale;
  const double error = (product - static_cast<double>(d.digits)) + std::fma(v, scale, -product);
  // The nearer neighbour of v (a positive normal double): one step of its bits.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const double gap =
      std::min(v - std::bit_cast<double>(bits - 1), std::bit_cast<double>(bits + 1) - v);
  if (!(std::fabs(error) <= 0.4375 * gap * scale)) return false;
  // The significant digits without trailing zeros, and where the point goes.
  std::uint64_t digits = d.digits;
  int exponent = -d.fraction;
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  std::array<char, 16> all{};
  int k = 0;
  for (std::uint64_t rest = digits; rest != 0; rest /= 10) ++k;
  for (int at = k; at-- > 0; digits /= 10)
    all[static_cast<std::size_t>(at)] = static_cast<char>('0' + digits % 10);
  const auto digit_run = [&](int from, int to, char* at) {
    std::memcpy(at, all.data() + from, static_cast<std::size_t>(to - from));
    return at + (to - from);
  };
  std::array<char, 48> text{};
  char* at = text.data();
  const int n = k + exponent;  // the point's place from the first digit
  if (d.negative) *at++ = '-';
  if (k <= n && n <= 15) {
    at = digit_run(0, k, at);
    for (int z = k; z < n; ++z) *at++ = '0';
    *at++ = '.';
    *at++ = '0';
  } else if (0 < n && n <= 15) {
    at = digit_run(0, n, at);
    *at++ = '.';
    at = digit_run(n, k, at);
  } else if (-4 < n && n <= 0) {
    *at++ = '0';
    *at++ = '.';
    for (int z = 0; z < -n; ++z) *at++ = '0';
    at = digit_run(0, k, at);
  } else {
    *at++ = all[0];
    if (k > 1) {
      *at++ = '.';
      at = digit_run(1, k, at);
    }
    int e = n - 1;
    *at++ = 'e';
    *at++ = e < 0 ? '-' : '+';
    e = e < 0 ? -e : e;
    if (e < 10) *at++ = '0';
    if (e >= 100) *at++ = static_cast<char>('0' + e / 100);
    if (e >= 10) *at++ = static_cast<char>('0' + e / 10 % 10);
    *at++ = static_cast<char>('0' + e % 10);
  }
  out.append(text.data(), static_cast<std::size_t>(at - text.data()));
  return true;
}

}  // namespace

void write_chart(std::string& out, std::string_view chart_type,
                 const std::vector<std::string>& columns, const std::vector<CellRow>& rows) {
  if (columns.empty()) {
    out += "null";
    return;
  }
  const std::vector<std::size_t> series = chart_series(columns, rows);
  // A point's members as its object holds them: by key in byte order, the
  // label first set and then a series of the same key taking its place.
  struct Member {
    std::string key;
    std::string text;                   // the key's JSON text and a colon
    std::optional<std::size_t> column;  // none: the label
  };
  std::vector<Member> members{{"label", "\"label\":", std::nullopt}};
  for (const std::size_t j : series) {
    const auto same = std::find_if(members.begin(), members.end(),
                                   [&](const Member& m) { return m.key == columns[j]; });
    if (same != members.end())
      same->column = j;
    else {
      std::string text;
      append_json_string(text, columns[j]);
      text += ':';
      members.push_back({columns[j], std::move(text), j});
    }
  }
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.key < b.key; });
  // Each member's text with what goes before it: "{" before the first, ","
  // before the others.
  for (std::size_t m = 0; m < members.size(); ++m) members[m].text.insert(0, 1, m == 0 ? '{' : ',');
  out += "{\"data\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (i) out += ',';
    for (std::size_t m = 0; m < members.size(); ++m) {
      out += members[m].text;
      if (!members[m].column) {
        if (!row.empty() && row[0].is_string())
          row[0].append_json(out);
        else
          out += "\"\"";
        continue;
      }
      const std::size_t j = *members[m].column;
      if (j < row.size() && row[j].is_string())
        if (const auto d = short_decimal_parts(row[j].text()); d && append_short_decimal(out, *d))
          continue;
      const auto v = j < row.size() ? float_text(row[j]) : std::nullopt;
      if (!v)
        out += '0';
      else if (!std::isfinite(*v))
        out += "null";
      else
        append_number(out, *v);
    }
    out += '}';
  }
  out += "],\"kind\":";
  out += chart_type == "line" ? "\"line\"" : "\"bar\"";
  out += ",\"series\":";
  write_series_list(out, columns, series);
  out += '}';
}

void strip_cost_columns(ReportContent& content) {
  for (std::size_t j = content.columns.size(); j-- > 0;) {
    bool cost = false;
    for (const auto name : kCostColumns) cost = cost || content.columns[j] == name;
    if (!cost) continue;
    content.columns.erase(content.columns.begin() + static_cast<std::ptrdiff_t>(j));
    for (auto& row : content.rows)
      if (j < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(j));
  }
  if (!content.summary) return;
  std::vector<nlohmann::json> kept;
  for (auto& tile : *content.summary) {
    bool cost = false;
    if (tile.is_object() && tile.contains("id") && tile["id"].is_string())
      for (const auto id : kCostTiles)
        cost = cost || tile["id"].get_ref<const std::string&>() == id;
    if (!cost) kept.push_back(std::move(tile));
  }
  content.summary = std::move(kept);
}

std::string cut_to_four_places(const Decimal& value) {
  const Decimal cut = value.scale() > 4
                          ? Decimal::from_parts(
                                value.coefficient() /
                                    [&] {
                                      domain::shared::uint128_t p = 1;
                                      for (std::uint32_t i = 4; i < value.scale(); ++i) p *= 10;
                                      return p;
                                    }(),
                                4, value.is_negative())
                          : Decimal::rescale(value, 4);
  return Decimal::to_text(cut);
}

nlohmann::json decimal_kpi(std::string_view id, std::string_view label, const Decimal& value) {
  return {{"id", id}, {"label", label}, {"value", cut_to_four_places(value)}};
}

}  // namespace ferrovane::application::reporting::shaping
