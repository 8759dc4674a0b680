// The line correction of a sales order (POST v1/trading/sales-orders/{id}/
// correct-line): one line of a synced order is edited, removed or replaced
// by another product on the server, the order's totals move by the line's
// change, and both rows take the tenant's next versions so that the devices
// pull them. The taxes of the order's charges stay as they were. The answer
// is the order as a sales order record.
//
// Money is exact here: amounts are fixed-point numbers with eight fraction
// digits, stored with four (halves away from zero), as the devices store them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cloud_service.hpp"
#include "crypto.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/trading/trading_rules.hpp"
#include "pg_store.hpp"
#include "sync_rules.hpp"

namespace ferrovane::standin {
namespace {

using nlohmann::json;

// 128-bit integers: products of two amounts with eight places each fit.
__extension__ typedef __int128 Wide;

// A decimal with eight fraction digits.
class Fixed {
 public:
  // One whole unit as it is held: 12.5 is kept as 1250000000. The value must match the eight
  // places that parse fills up to and that decimal() passes on.
  static constexpr Wide kOne = 100000000;

  Fixed() = default;
  static Fixed whole(std::int64_t n) { return Fixed(static_cast<Wide>(n) * kOne); }

  // "12", "-3.5", "0.00000001"; more than eight fraction digits, or no
  // digits, is not a number here.
  static std::optional<Fixed> parse(const std::string& text) {
    // Collects the digits as one integer and then fills up to eight places: "-3.5" gives 35 with
    // one fraction digit, seven more zeros make 350000000, and the sign goes on last.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    Wide value = 0;
    int digits = 0;
    // Minus one means no point has been seen yet. A second point fails the test on fraction, falls
    // through to the digit test and is refused there.
    int fraction = -1;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '.' && fraction < 0) {
        fraction = 0;
        continue;
      }
      if (c < '0' || c > '9') return std::nullopt;
      if (fraction >= 0 && ++fraction > 8) return std::nullopt;
      // With at most 24 digits, leading zeros included, and at most eight zeros added later, the
      // value stays below 10^32, well inside 128 bits, so the loop needs no overflow test.
      if (++digits > 24) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // Refuses "", "-" and ".", while "5." and ".5" pass, since one digit on either side of the
    // point is enough.
    if (digits == 0) return std::nullopt;
    for (int f = std::max(fraction, 0); f < 8; ++f) value *= 10;
    return Fixed(negative ? -value : value);
  }
  // Null, booleans, arrays and objects are no amount. A JSON float is read through its printed
  // text, not its binary value, so 0.1 is exactly 0.1; one printed with an exponent, such as
  // 1e-09, is refused by parse.
  static std::optional<Fixed> of(const json& v) {
    if (v.is_string()) return parse(v.get<std::string>());
    if (v.is_number_integer()) return whole(v.get<std::int64_t>());
    if (v.is_number_float()) return parse(v.dump());
    return std::nullopt;
  }

  Fixed operator+(Fixed o) const { return Fixed(v_ + o.v_); }
  Fixed operator-(Fixed o) const { return Fixed(v_ - o.v_); }
  bool operator<(Fixed o) const { return v_ < o.v_; }
  bool operator==(Fixed o) const { return v_ == o.v_; }
  bool negative() const { return v_ < 0; }
  bool positive() const { return v_ > 0; }

  // Four fraction digits, halves away from zero.
  std::string text4() const {
    // Going from eight places to four divides by 10000: 1.00005 is held as 100005000, which gives
    // 10000 with 5000 left over, rounds up to 10001 and prints as "1.0001".
    const Wide q = divide(v_, 10000);
    // The sign is read after the rounding, so -0.00004 prints as "0.0000" and not as a negative
    // zero.
    const bool neg = q < 0;
    Wide a = neg ? -q : q;
    std::string frac;
    for (int i = 0; i < 4; ++i) {
      frac.insert(frac.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
      a /= 10;
    }
    std::string whole_part;
    // Runs at least once, so an amount below one still gets its leading zero: "0.5000".
    do {
      whole_part.insert(whole_part.begin(), static_cast<char>('0' + static_cast<int>(a % 10)));
      a /= 10;
    } while (a > 0);
    return (neg ? "-" : "") + whole_part + "." + frac;
  }
  Fixed stored() const { return *parse(text4()); }

  // As the devices' decimals, and back from one of at most eight places.
  [[nodiscard]] domain::shared::Decimal decimal() const {
    // The magnitude and the sign travel apart, as the first parameter is unsigned; the 8 says how
    // many of the digits are fraction digits.
    return domain::shared::Decimal::from_parts(
        static_cast<domain::shared::uint128_t>(v_ < 0 ? -v_ : v_), 8, v_ < 0);
  }
  static Fixed from(const domain::shared::Decimal& d) {
    return *parse(domain::shared::Decimal::to_text(d));
  }

 private:
  // Takes a number already scaled by kOne. It is private and explicit so that a plain count cannot
  // pass for an amount; callers outside go through whole, parse, of or from.
  explicit Fixed(Wide v) : v_(v) {}
  // n / d with halves away from zero.
  static Wide divide(Wide n, Wide d) {
    // C++ division cuts toward zero and the remainder takes the sign of n, so the remainder's size
    // is compared and the step goes the way of n: -15000 / 10000 gives -1 with -5000 left, and
    // becomes -2. d must be positive.
    const Wide q = n / d;
    const Wide r = n % d;
    if (2 * (r < 0 ? -r : r) >= d) return q + (n < 0 ? -1 : 1);
    return q;
  }
  // The amount times 10^8. It starts at zero, so a default Fixed, Figures or Wanted is all zeros,
  // which the removal of a line relies on.
  Wide v_ = 0;
};

// A column that is missing, null or not readable as a decimal counts as zero, so sums over a
// sparse row still work. Input from a caller goes through Fixed::of instead, where such a value is
// refused.
Fixed amount_of(const json& row, const char* column) {
  const auto it = row.find(column);
  if (it == row.end()) return Fixed();
  return Fixed::of(*it).value_or(Fixed());
}

// The figures of a line as the devices work them, by their line rule: gross
// = quantity x price, discount = gross x rate / 100, line total = gross -
// discount, tax = line total x tax rate / 100, each at four places where it
// is first worked out.
struct Figures {
  Fixed gross;
  Fixed discount;
  Fixed line_total;
  Fixed tax;
};

Figures figures(const domain::trading::LineFigures& f) {
  return {Fixed::from(f.gross), Fixed::from(f.discount), Fixed::from(f.line_total),
          Fixed::from(f.tax)};
}

// A line of `quantity` at `price` per stock unit.
Figures figures(Fixed quantity, Fixed price, Fixed tax_rate, Fixed discount_rate) {
  // The shared rule may throw DecimalError for figures it cannot hold; the correction catches it
  // around this call and answers with a refusal.
  return figures(domain::trading::line_figures(quantity.decimal(), price.decimal(),
                                               tax_rate.decimal(), discount_rate.decimal()));
}

// A stored line: one that keeps its entry in its own unit (entered_quantity
// and entered_price) is worked from it, as the devices work it.
Figures figures_of(const json& line) {
  // A null column counts as not entered. That matters after a correction, which sets both entry
  // columns to null.
  const auto entered = [&](const char* column) {
    const auto it = line.find(column);
    return it != line.end() && !it->is_null();
  };
  std::optional<domain::trading::UnitEntry> entry;
  // Both halves of the entry are needed; with just one of them the line is worked from its stock
  // quantity and unit price.
  if (entered("entered_quantity") && entered("entered_price"))
    entry = domain::trading::UnitEntry{amount_of(line, "entered_quantity").decimal(),
                                       amount_of(line, "entered_price").decimal()};
  return figures(domain::trading::line_figures(
      amount_of(line, "stock_quantity").decimal(), amount_of(line, "unit_price").decimal(), entry,
      amount_of(line, "tax_rate").decimal(), amount_of(line, "discount_rate").decimal()));
}

// Null and values of other types read as absent, so callers can give one fallback for all these
// cases.
std::optional<std::string> text_of(const json& row, const char* column) {
  const auto it = row.find(column);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json text_or_null(const json& row, const char* column) {
  const auto t = text_of(row, column);
  return t ? json(*t) : json(nullptr);
}

// The new figures of the action: quantity, unit price, tax and discount rate.
struct Wanted {
  Fixed quantity;
  Fixed price;
  Fixed tax_rate;
  Fixed discount_rate;
};

// Gives the message of the first failure, or nothing when all four figures are read and in range.
// On a failure `out` may be partly filled and is not to be used.
std::optional<std::string> read_figures(const json& action, Wanted& out) {
  const auto field = [&](const char* key, Fixed& into) -> std::optional<std::string> {
    const auto it = action.find(key);
    const auto value = it == action.end() ? std::nullopt : Fixed::of(*it);
    if (!value) return std::string(key) + " must be a decimal number";
    into = *value;
    return std::nullopt;
  };
  // The order of the pairs decides which message is given when several fields are bad: with
  // quantity and taxRate both missing, the answer speaks of quantity.
  for (const auto& [key, into] :
       {std::pair{"quantity", &out.quantity}, std::pair{"unitPrice", &out.price},
        std::pair{"taxRate", &out.tax_rate}, std::pair{"discountRate", &out.discount_rate}}) {
    if (auto failed = field(key, *into)) return failed;
  }
  if (!out.quantity.positive()) return std::string("Quantity must be greater than zero");
  if (out.price.negative()) return std::string("Unit price cannot be negative");
  // Both ends of the range are allowed: a rate of 0 and a rate of exactly 100 pass.
  const Fixed hundred = Fixed::whole(100);
  if (out.tax_rate.negative() || hundred < out.tax_rate)
    return std::string("Tax rate must be between 0 and 100");
  if (out.discount_rate.negative() || hundred < out.discount_rate)
    return std::string("Discount rate must be between 0 and 100");
  return std::nullopt;
}

Reply correction_refusal(const std::string& message) {
  return error_reply(422, "VALIDATION_ERROR", message);
}

}  // namespace

// The rows of the tenant in the memory store, or in PostgreSQL when the
// stand-in keeps them there.
struct CloudService::OrderRows {
  // Held by reference, so a find after a write sees the new row. The tenant must outlive this
  // object.
  const Tenant& tenant;
  // Null selects the memory store; otherwise each read goes to PostgreSQL under the tenant's id.
  PgSyncStore* pg = nullptr;

  std::optional<SyncRow> find(const std::string& table, const std::string& id) const {
    if (pg) return pg->find_row(tenant.id, table, id);
    return tenant.sync.find(table, id);
  }
  // id -> the live rows of `table` whose `column` holds the text `value`.
  std::map<std::string, json> live_where(const std::string& table, const std::string& column,
                                         const std::string& value) const {
    std::map<std::string, json> out;
    if (pg) {
      // The PostgreSQL rows come without a separate id here, so it is read from the row's own key
      // column; a row with no text there is left out.
      const std::string key = sync_rules::key_column(table);
      for (auto& row : pg->rows_where(tenant.id, table, column, value)) {
        if (row.deleted) continue;
        if (const auto id = text_of(row.data, key.c_str())) out.emplace(*id, std::move(row.data));
      }
      return out;
    }
    const auto rows = tenant.sync.tables.find(table);
    // A table that has no rows yet is not in the map, and that is an empty result, not an error.
    if (rows == tenant.sync.tables.end()) return out;
    for (const auto& [id, row] : rows->second) {
      // The cheap tests come first, so the JSON of a row is taken only for rows that match.
      if (row.deleted || !row.holds_text(column, value)) continue;
      json data = row.data();
      // The deleted flag is not the only mark of a deletion: the remove action below writes
      // deleted_at and does not set the flag itself, so the column is tested as well.
      if (data.value("deleted_at", json()).is_null()) out.emplace(id, std::move(data));
    }
    return out;
  }
};

// Works in three stages: check the body, check the order and the line it names, then build both
// new rows and write them. Every refusal returns before a version is taken or a row is written, so
// a refused correction leaves the order as it was. A new check belongs above the first
// bump_version.
Reply CloudService::correct_sales_order_line_locked(Tenant& tenant, const User& user,
                                                    const std::string& order_id,
                                                    const std::string& body) {
  // With exceptions switched off, text that is not JSON gives a discarded value, which is tested
  // next.
  const json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return error_reply(400, "INVALID_REQUEST", "The request body is not valid");
  const auto item = doc.find("itemId");
  const auto version = doc.find("version");
  const auto reason = doc.find("reason");
  const auto action = doc.find("action");
  if (item == doc.end() || !item->is_string() || !is_uuid_text(item->get<std::string>()))
    return correction_refusal("itemId must be a line identifier");
  if (version == doc.end() || !version->is_number_integer())
    return correction_refusal("version must be a whole number");
  if (reason == doc.end() || !reason->is_string() ||
      reason->get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
    return correction_refusal("A reason is required for a line correction");
  if (action == doc.end() || !action->is_object() || !action->value("type", json()).is_string())
    return correction_refusal("action must name its type");
  const std::string type = (*action)["type"].get<std::string>();
  if (type != "edit" && type != "remove" && type != "replace")
    return correction_refusal("action type must be edit, remove or replace");

  // A malformed id in the path cannot name an order, so it gets the same 404 as an unknown one and
  // never reaches the store.
  if (!is_uuid_text(order_id)) return error_reply(404, "NOT_FOUND", "Sales order not found");
  const OrderRows rows{tenant, pg_.get()};
  const auto order = rows.find("sales_orders", lower_uuid(order_id));
  if (!order || order->deleted) return error_reply(404, "NOT_FOUND", "Sales order not found");
  // The caller must name the version it worked from. A correction gives the order a new version,
  // so a second request built on the same old one is answered with 409 instead of being applied on
  // top.
  if (order->version != version->get<std::int64_t>())
    return error_reply(409, "VERSION_CONFLICT",
                       "This document was updated elsewhere. Refresh before saving again.");
  if (order->data.value("status", json()) == "cancelled")
    return correction_refusal("A cancelled order cannot be corrected");

  const std::string order_key = lower_uuid(order_id);
  const std::string item_key = lower_uuid(item->get<std::string>());
  const auto line = rows.find("sales_order_items", item_key);
  // A line of another order is answered like a line that does not exist; without the so_id test
  // its change would move the wrong order's totals.
  if (!line || line->deleted || text_of(line->data, "so_id").value_or("") != order_key)
    return error_reply(404, "NOT_FOUND", "Sales order line not found");

  Wanted wanted;
  std::optional<std::string> product;
  std::optional<std::string> unit;
  if (type != "remove") {
    if (auto failed = read_figures(*action, wanted)) return correction_refusal(*failed);
  }
  if (type == "replace") {
    const json p = action->value("productId", json());
    const json u = action->value("unitId", json());
    if (!p.is_string() || !is_uuid_text(p.get<std::string>()) || !u.is_string() ||
        !is_uuid_text(u.get<std::string>()))
      return correction_refusal("A replacement needs a product and a unit");
    product = lower_uuid(p.get<std::string>());
    unit = lower_uuid(u.get<std::string>());
  }
  // The line to be removed is itself among the live ones, so two are needed for one to remain.
  if (type == "remove" && rows.live_where("sales_order_items", "so_id", order_key).size() <= 1)
    return correction_refusal("An order keeps at least one line; cancel the order instead");

  // Worked again from the line's own inputs, because the order's totals move by the gross,
  // discount and tax of the line as well as by its line total.
  const Figures before = figures_of(line->data);
  // Stays all zero for a removal, so the differences below take the whole line off the order
  // without a case of their own.
  Figures after;
  if (type != "remove") {
    try {
      // The inputs are rounded to four places before the multiplication, so the figures match
      // those worked later from the stored row.
      after = figures(wanted.quantity.stored(), wanted.price.stored(), wanted.tax_rate.stored(),
                      wanted.discount_rate.stored());
    } catch (const domain::shared::DecimalError&) {
      return correction_refusal("Quantity times unit price is too large");
    }
  }
  // Refuses a correction that changes nothing. The line total is compared too, as a line kept in
  // its own unit can differ there alone: 1 entered at 10 may be stored as 3 at 3.3333, and working
  // it per stock unit moves the total from 10.0000 to 9.9999.
  if (type != "remove" && before.line_total == after.line_total &&
      amount_of(line->data, "stock_quantity") == wanted.quantity &&
      amount_of(line->data, "unit_price") == wanted.price &&
      amount_of(line->data, "tax_rate") == wanted.tax_rate &&
      amount_of(line->data, "discount_rate") == wanted.discount_rate &&
      (!product || text_of(line->data, "product_id") == product))
    return correction_refusal("Change at least one value to apply a correction.");

  const std::string now = rfc3339_ms(now_locked());
  // A copy is changed, and so is one of the order below; the stored rows stay as they are until
  // both are complete.
  SyncRow changed_line = *line;
  // The memory store numbers the rows here; PostgreSQL numbers them as it
  // writes them.
  if (!pg_) changed_line.version = tenant.bump_version();
  changed_line.last_device = "standin-trading";
  json& l = changed_line.data;
  if (type == "remove") {
    // A removed line keeps its row and its figures and is only marked, so that the devices can
    // pull the deletion as a change.
    l["deleted_at"] = now;
  } else {
    l["stock_quantity"] = wanted.quantity.stored().text4();
    l["unit_price"] = wanted.price.stored().text4();
    l["tax_rate"] = wanted.tax_rate.stored().text4();
    l["discount_rate"] = wanted.discount_rate.stored().text4();
    l["line_total"] = after.line_total.stored().text4();
    // The correction is typed per stock unit: the line is worked per stock unit from now on.
    l["entered_quantity"] = nullptr;
    l["entered_price"] = nullptr;
    if (product) {
      l["product_id"] = *product;
      l["unit_id"] = *unit;
      // A custom name left behind would win over the new product's name when the record is built,
      // and a custom unit would show as its base unit.
      l["custom_name"] = nullptr;
      l["custom_unit"] = nullptr;
    }
  }
  l["updated_at"] = now;
  // With PostgreSQL this is still the version read above, since no number was taken here.
  l["version"] = changed_line.version;

  SyncRow changed_order = *order;
  if (!pg_) changed_order.version = tenant.bump_version();
  changed_order.last_device = "standin-trading";
  json& o = changed_order.data;
  // Each total moves by new minus old. A line of 2 at 10 with 10% tax raised to 3 moves gross from
  // 20 to 30 and tax from 2 to 3: a subtotal of 100 becomes 110, a tax amount of 10 becomes 11 and
  // a total of 110 becomes 121.
  o["subtotal"] = (amount_of(o, "subtotal") + after.gross - before.gross).stored().text4();
  o["discount_amount"] =
      (amount_of(o, "discount_amount") + after.discount - before.discount).stored().text4();
  o["tax_amount"] = (amount_of(o, "tax_amount") + after.tax - before.tax).stored().text4();
  // Moves by line total plus tax, where the discount is already taken off. Whatever else is in the
  // total, such as charges, stays in it untouched.
  o["total_amount"] =
      (amount_of(o, "total_amount") + after.line_total + after.tax - before.line_total - before.tax)
          .stored()
          .text4();
  o["updated_at"] = now;
  o["version"] = changed_order.version;

  if (pg_) {
    // Both rows go in one call, line and order together. Their data is moved out, so l and o must
    // not be read from here on.
    pg_->publish_all(tenant.id, {{"sales_order_items", item_key, std::move(changed_line.data)},
                                 {"sales_orders", order_key, std::move(changed_order.data)}});
  } else {
    tenant.sync.store("sales_order_items", item_key, std::move(changed_line));
    tenant.sync.store("sales_orders", order_key, std::move(changed_order));
    // Comes after both stores, so what is persisted holds the line and the totals that belong to
    // it.
    persist_locked();
  }
  // The record is read back from the store and not built from the copies, so it carries the rows
  // as they are now held.
  return Reply{200, sales_order_record_locked(tenant, user, rows, order_key)};
}

json CloudService::sales_order_record_locked(const Tenant& tenant, const User& user,
                                             const OrderRows& rows,
                                             const std::string& order_id) const {
  // The order must exist, as value() throws otherwise; the caller has just written it.
  const json o = rows.find("sales_orders", order_id).value().data;

  json items = json::array();
  std::vector<json> lines;
  for (auto& [id, data] : rows.live_where("sales_order_items", "so_id", order_id))
    lines.push_back(std::move(data));
  // The rows arrive in id order, so they are sorted by creation time, with the id deciding between
  // equal times to keep the order steady from one answer to the next.
  std::sort(lines.begin(), lines.end(), [](const json& a, const json& b) {
    return std::pair{text_of(a, "created_at").value_or(""), text_of(a, "id").value_or("")} <
           std::pair{text_of(b, "created_at").value_or(""), text_of(b, "id").value_or("")};
  });
  for (const json& l : lines) {
    const auto product_id = text_of(l, "product_id");
    std::optional<json> product;
    if (product_id) {
      // The product's deleted flag is not looked at, so a line can still show the name of a
      // product deleted since.
      if (auto row = rows.find("products", *product_id)) product = std::move(row->data);
    }
    const json* p = product ? &*product : nullptr;
    const auto custom = text_of(l, "custom_name");
    // The name is the custom one if there is one, then the product's, then "Unknown item". The SKU
    // goes by product_id instead: "CUSTOM" without one, "N/A" when the product or its sku is not
    // found.
    json i{{"id", l.value("id", json())},
           {"productName", custom ? *custom
                           : p    ? text_of(*p, "name").value_or("Unknown item")
                                  : std::string("Unknown item")},
           {"productSku", !product_id ? std::string("CUSTOM")
                          : p         ? text_of(*p, "sku").value_or("N/A")
                                      : std::string("N/A")},
           {"quantity", amount_of(l, "stock_quantity").text4()},
           {"billReference", text_or_null(l, "bill_reference")},
           {"shippedQuantity", amount_of(l, "shipped_quantity").text4()},
           {"returnedStockQuantity", "0.0000"},
           {"unitPrice", amount_of(l, "unit_price").text4()},
           {"taxRate", amount_of(l, "tax_rate").text4()},
           {"discountRate", amount_of(l, "discount_rate").text4()},
           {"lineTotal", amount_of(l, "line_total").text4()},
           {"baseUom", text_of(l, "custom_unit").value_or("Each")},
           {"displayQuantity", amount_of(l, "stock_quantity").text4()},
           {"displayUnitPrice", amount_of(l, "unit_price").text4()}};
    // These three keys are left out when there is no value, unlike billReference, which is then
    // null.
    if (product_id) i["productId"] = *product_id;
    if (custom) i["customName"] = *custom;
    if (const auto unit = text_of(l, "unit_id")) i["unitId"] = *unit;
    items.push_back(std::move(i));
  }

  json charges = json::array();
  for (const auto& [id, c] : rows.live_where("sales_order_charges", "sales_order_id", order_id)) {
    // The flag may be held as a boolean or a number: true and 1 give true, while 0, null and text
    // give false.
    const json taxable = c.value("taxable", json(false));
    charges.push_back(
        {{"id", id},
         {"chargeKind", text_of(c, "charge_kind").value_or("other")},
         {"label", text_or_null(c, "label")},
         {"amount", amount_of(c, "amount").text4()},
         {"taxable", taxable.is_boolean() ? taxable.get<bool>()
                                          : taxable.is_number() && taxable.get<double>() != 0},
         {"billedTo", text_of(c, "billed_to").value_or("customer")}});
  }

  const auto creator = text_of(o, "created_by").value_or(user.id);
  std::string creator_name = user.full_name;
  for (const auto& u : tenant.users) {
    if (u.id == creator) creator_name = u.full_name;
  }
  // Amounts go out as text with four places, a missing one as "0.0000". The order date is cut to
  // its first ten characters, so "2024-05-01T08:00:00Z" becomes "2024-05-01", and a missing one
  // stays empty.
  return {{"id", order_id},
          {"tenantId", tenant.id},
          {"soNumber", text_or_null(o, "so_number")},
          {"customerId", o.value("customer_id", json())},
          {"locationId", o.value("location_id", json())},
          {"quotationId", text_or_null(o, "quotation_id")},
          {"status", text_of(o, "status").value_or("draft")},
          {"orderDate", text_of(o, "order_date").value_or("").substr(0, 10)},
          {"deliveryDate", text_or_null(o, "delivery_date")},
          {"amounts",
           {{"subtotal", amount_of(o, "subtotal").text4()},
            {"tax_amount", amount_of(o, "tax_amount").text4()},
            {"discount_amount", amount_of(o, "discount_amount").text4()},
            {"shipping_amount", amount_of(o, "shipping_amount").text4()},
            {"total_amount", amount_of(o, "total_amount").text4()},
            {"paid_amount", amount_of(o, "paid_amount").text4()}}},
          {"notes", text_or_null(o, "notes")},
          {"createdBy", {{"id", creator}, {"name", creator_name}}},
          {"items", std::move(items)},
          {"charges", std::move(charges)},
          {"version", o.value("version", json(0))},
          {"createdAt", text_of(o, "created_at").value_or(rfc3339_ms(now_locked()))},
          {"updatedAt", text_of(o, "updated_at").value_or(rfc3339_ms(now_locked()))},
          {"estimatedWeightKg", "0"}};
}

}  // namespace ferrovane::standin
