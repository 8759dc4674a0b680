/*
 * Creates, edits, moves, converts and reads quotations, each entry point working through the
 * services it is handed. A user's write checks the permission, reads and checks the stored
 * quotation if there is one, and works out the new content in memory; it then saves that with one
 * audit row in a transaction and answers with a fresh read after the commit. create and update
 * share build_content and differ in how they hand out line and charge ids. make_amounts_again
 * stands apart: it works inside its caller's transaction, with no permission check and no audit
 * row. The list resolves product units as it walks and joins charges by quotation id.
 */
#include "application/trading/quotations.hpp"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "application/trading/line_units.hpp"
#include "application/trading/trading_steps.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/record_limits.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/error.hpp"
#include "records/record.hpp"

namespace ferrovane::application::trading::quotations {

namespace {

using domain::errors::AccessError;
using domain::errors::CatalogError;
using domain::errors::FoundationError;
using domain::errors::TradingError;
using domain::foundation::AuditLogEntry;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::trading::Quotation;
using domain::trading::QuotationCharge;
using domain::trading::QuotationItem;
using domain::trading::QuotationMove;
using domain::trading::QuotationStatus;
using persistence::db::Transaction;
using persistence::trading::LoadedQuotation;

constexpr std::string_view kResource = "quotation";
// The UTF-8 bytes of an em dash, which to_record shows as the creator when it is given no name.
constexpr std::string_view kEmDash = "\xE2\x80\x94";

// Writes through the caller's transaction, so the audit row commits together with the change it
// describes. A null `before` is what create, move and convert pass; update alone passes the
// earlier row.
void audit(const QuotationServices& s, Transaction& tx, const Uuid& tenant_id, const Uuid& user_id,
           std::string action, const Uuid& resource_id, std::optional<nlohmann::json> before,
           nlohmann::json after) {
  try {
    s.audit.insert(tx, AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                             std::string(kResource), resource_id, std::move(before),
                                             std::move(after)));
  } catch (const FoundationError& e) {
    // Turned into a TradingError so that an audit failure reaches the caller as the same error
    // type as the other failures here.
    throw TradingError::from(e);
  }
}

TradingError validation(std::string text) {
  return TradingError(TradingError::Variant::Validation, std::move(text));
}

// ---- records ---------------------------------------------------------------

rt::QuotationItemRecord bare_item_record(const QuotationItem& l) {
  // The display fields start out equal to the stock values. resolve_with replaces them and adds
  // product and unit names, while after_state uses this record as it is, which spares the audit a
  // product read.
  rt::QuotationItemRecord r;
  r.id = l.id;
  r.product_id = l.product_id;
  r.quantity = l.stock_quantity;
  r.unit_price = l.unit_price;
  r.tax_rate = l.tax_rate;
  r.discount_rate = l.discount_rate;
  r.line_total = l.line_total;
  r.display_quantity = l.stock_quantity;
  r.display_unit_price = l.unit_price;
  if (l.entered) {
    r.entered_quantity = l.entered->quantity;
    r.entered_price = l.entered->price;
  }
  return r;
}

// The lines in their display units; one product read for all of them.
// The lines as their records, with the product data of `cache`.
std::vector<rt::QuotationItemRecord> resolve_with(const ProductUnitCache& cache,
                                                  const std::vector<QuotationItem>& items) {
  std::vector<rt::QuotationItemRecord> out;
  out.reserve(items.size());
  for (const auto& l : items) {
    // The cache must hold the product of each line passed in. A miss fails the whole call rather
    // than answering with a line that has no name or unit.
    const auto found = cache.find(l.product_id);
    if (found == cache.end()) {
      throw CatalogError(CatalogError::Variant::Internal,
                         "product cache miss for " + l.product_id.to_string());
    }
    // The stock quantity and price stay in `quantity` and `unit_price`; the converted pair goes
    // into the display fields. The record's unit_id is the one display_unit chose, not a plain
    // copy of the line's own.
    const auto shown =
        display_unit(found->second, l.unit_id, l.stock_quantity, l.unit_price, l.entered);
    auto r = bare_item_record(l);
    r.product_name = found->second.product_name;
    r.product_sku = found->second.product_sku;
    r.unit_id = shown.unit_id;
    r.base_uom = found->second.base_uom;
    r.sales_uom = shown.unit_name;
    r.display_quantity = shown.quantity;
    r.display_unit_price = shown.unit_price;
    out.push_back(std::move(r));
  }
  return out;
}

// The single-quotation path: it gathers the products of all lines and loads them in one call
// through s.db. Both a failed load and a cache miss leave here as the error from_catalog makes.
std::vector<rt::QuotationItemRecord> resolve_items(const QuotationServices& s,
                                                   const Uuid& tenant_id,
                                                   const std::vector<QuotationItem>& items) {
  try {
    std::vector<Uuid> products;
    products.reserve(items.size());
    for (const auto& l : items) products.push_back(l.product_id);
    return resolve_with(
        load_product_units(s.db, tenant_id, std::move(products), DefaultUnit::Sales), items);
  } catch (const CatalogError& e) {
    throw from_catalog(e);
  }
}

rt::SalesOrderChargeRecord charge_record(const QuotationCharge& c) {
  return {c.id,      c.charge_kind,
          c.label,   c.amount,
          c.taxable, c.billed_to_company ? rt::BilledTo::Company : rt::BilledTo::Customer};
}

// Amounts are copied from the quotation's own fields, not added up again from `items` or
// `charges`, so the caller must have set them before. Charges keep the order they are passed in.
rt::QuotationRecord to_record(const Quotation& q, std::vector<rt::QuotationItemRecord> items,
                              const std::vector<QuotationCharge>& charges,
                              const std::optional<std::string>& creator_name,
                              const std::optional<std::string>& customer_name) {
  rt::QuotationRecord r;
  r.id = q.id;
  r.tenant_id = q.tenant_id;
  r.quote_number = q.quote_number;
  r.customer_id = q.customer_id;
  r.customer_name = customer_name;
  r.status = q.status;
  r.quote_date = q.quote_date;
  r.valid_until = q.valid_until;
  r.terms = q.terms;
  r.notes = q.notes;
  r.customer_notes = q.customer_notes;
  r.converted_to_so_id = q.converted_to_so_id;
  r.created_by = creator_name.value_or(std::string(kEmDash));
  r.version = q.version;
  r.created_at = q.created_at;
  r.updated_at = q.updated_at;
  r.amounts = {q.subtotal, q.tax_amount, q.discount_amount, q.total_amount};
  r.items = std::move(items);
  for (const auto& c : charges) r.charges.push_back(charge_record(c));
  return r;
}

// The audit after-state: the quotation and its lines as held in memory,
// without names, units or charges.
nlohmann::json after_state(const Quotation& q, const std::vector<QuotationItem>& items) {
  // With no names passed, created_by in this image is the em dash. The charges list is empty too,
  // yet the amounts do include the charges.
  std::vector<rt::QuotationItemRecord> lines;
  lines.reserve(items.size());
  for (const auto& l : items) lines.push_back(bare_item_record(l));
  return records::to_value(to_record(q, std::move(lines), {}, std::nullopt, std::nullopt));
}

// The audit before-state of an edit: the stored row, snake_case.
nlohmann::json row_image(const Quotation& q) {
  // Must be taken before the quotation is changed, since update edits the loaded object in place.
  // Absent optional values are written as JSON null, so the image has the same keys for each
  // quotation.
  const auto opt_text = [](const std::optional<std::string>& v) -> nlohmann::json {
    return v ? nlohmann::json(*v) : nlohmann::json();
  };
  const auto opt_time = [](const std::optional<Timestamp>& v) -> nlohmann::json {
    return v ? nlohmann::json(v->to_json_text()) : nlohmann::json();
  };
  // Amounts are written as text, not as JSON numbers, so they do not pass through a binary
  // floating-point value.
  const auto amount = [](const Decimal& d) { return Decimal::to_text(d); };
  return {
      {"id", q.id.to_string()},
      {"tenant_id", q.tenant_id.to_string()},
      {"quote_number", opt_text(q.quote_number)},
      {"customer_id", q.customer_id.to_string()},
      {"status", std::string(domain::trading::quotation_status_text(q.status))},
      {"quote_date", q.quote_date.to_text()},
      {"valid_until", q.valid_until.to_text()},
      {"subtotal", amount(q.subtotal)},
      {"tax_amount", amount(q.tax_amount)},
      {"discount_amount", amount(q.discount_amount)},
      {"total_amount", amount(q.total_amount)},
      {"terms", opt_text(q.terms)},
      {"notes", opt_text(q.notes)},
      {"customer_notes", opt_text(q.customer_notes)},
      {"converted_to_so_id",
       q.converted_to_so_id ? nlohmann::json(q.converted_to_so_id->to_string()) : nlohmann::json()},
      {"created_by", q.created_by.to_string()},
      {"sent_at", opt_time(q.sent_at)},
      {"accepted_at", opt_time(q.accepted_at)},
      {"rejected_at", opt_time(q.rejected_at)},
      {"version", q.version},
      {"deleted_at", opt_time(q.deleted_at)},
      {"created_at", q.created_at.to_json_text()},
      {"updated_at", q.updated_at.to_json_text()}};
}

// Reads the quotation, its products and its charges through s.db. The writers call it after their
// commit, so the answer shows what was stored and not the object they built. It checks no
// permission itself; the callers have done so.
rt::QuotationRecord load_record(const QuotationServices& s, const Uuid& tenant_id,
                                const Uuid& quotation_id) {
  const LoadedQuotation loaded = s.quotations.find(s.db, tenant_id, quotation_id);
  auto items = resolve_items(s, tenant_id, loaded.items);
  const auto charges = s.quotations.load_charges(s.db, tenant_id, quotation_id);
  return to_record(loaded.quotation, std::move(items), charges, loaded.creator_name,
                   loaded.customer_name);
}

// ---- building the content of a draft -------------------------------------

Timestamp plus_micros(const Timestamp& t, std::size_t micros) {
  return t.plus(std::chrono::microseconds(static_cast<std::int64_t>(micros)));
}

// The quotation's amounts from its lines' sums and its charges (a
// quotation ships nothing), checked against the tenant's round-off limit.
domain::trading::DocumentAmounts amounts_of(
    const persistence::trading::SalesOrderRepository& orders, const Uuid& tenant_id,
    const domain::trading::LineSums& sums, const std::vector<domain::trading::ChargeLine>& lines) {
  const auto totals = domain::trading::charge_totals(lines);
  auto amounts = domain::trading::document_amounts(sums, totals, Decimal());
  // The tenant's settings are read only when there is a round-off to judge, so a quotation without
  // one costs no extra read and cannot fail on missing settings. The limit is checked against the
  // total before the round-off.
  if (totals.round_off.is_positive()) {
    const auto settings = orders.tenant_settings(tenant_id);
    if (!settings) throw TradingError(TradingError::Variant::Repository, "tenant not found");
    domain::trading::check_round_off(totals.round_off, amounts.total_before_round_off,
                                     domain::trading::parse_round_off_limit(*settings));
  }
  return amounts;
}

// What build_content hands back: lines and charges in the order of the request, complete with ids
// and stamps but not yet saved.
struct Content {
  std::vector<QuotationItem> items;
  std::vector<QuotationCharge> charges;
  domain::trading::DocumentAmounts amounts;
};

// Lines, charges and amounts of a request, every value checked before
// anything is written. `line_id(i, product)` and `charge_id(i, requested)`
// give the ids.
template <class LineId, class ChargeId>
Content build_content(const QuotationServices& s, const Uuid& tenant_id, const Uuid& quotation_id,
                      const rt::QuotationRequest& request, const Timestamp& now, LineId&& line_id,
                      ChargeId&& charge_id) {
  Content out;
  domain::trading::LineSums sums;
  // Unit data is needed only for lines that carry an entered quantity or price, so only their
  // products are loaded. Lines without either are still passed to requested_line, with no product
  // read on their behalf.
  std::vector<Uuid> entered_products;
  for (const auto& item : request.items) {
    if (item.entered_quantity || item.entered_price) entered_products.push_back(item.product_id);
  }
  ProductUnitCache units;
  try {
    units = load_product_units(s.db, tenant_id, std::move(entered_products), DefaultUnit::Sales);
  } catch (const CatalogError& e) {
    throw from_catalog(e);
  }
  for (std::size_t i = 0; i < request.items.size(); ++i) {
    // A copy, because the request is const and the quantity and price are replaced below by the
    // ones requested_line returns.
    auto item = request.items[i];
    domain::trading::validate_rates(item.tax_rate, item.discount_rate);
    if (item.quantity.is_negative()) throw validation("Quantity cannot be negative");
    if (item.unit_price.is_negative()) throw validation("Unit price cannot be negative");
    const auto requested =
        requested_line(units, item.product_id, item.unit_id, item.quantity, item.unit_price,
                       item.entered_quantity, item.entered_price);
    item.quantity = requested.quantity;
    item.unit_price = requested.unit_price;
    // Checked a second time because these are now the values requested_line gave back, which can
    // differ from the ones tested above when the line has entered figures.
    if (item.quantity.is_negative()) throw validation("Quantity cannot be negative");
    if (item.unit_price.is_negative()) throw validation("Unit price cannot be negative");
    const auto figures = domain::trading::line_figures(
        item.quantity, item.unit_price, requested.entered, item.tax_rate, item.discount_rate);
    // The sums take the figures before stored_amount is applied to the line total, so the
    // quotation's amounts are not added up from the stored line totals.
    sums.add(figures);
    QuotationItem l;
    // Called once per line, in request order. The function update passes uses up a stored id at
    // each call, so an extra call or another order would change which line keeps which id.
    l.id = line_id(item.product_id);
    l.tenant_id = tenant_id;
    l.quotation_id = quotation_id;
    l.product_id = item.product_id;
    l.unit_id = item.unit_id;
    l.stock_quantity = item.quantity;
    l.unit_price = item.unit_price;
    l.tax_rate = item.tax_rate;
    l.discount_rate = item.discount_rate;
    l.line_total = domain::trading::stored_amount(figures.line_total);
    l.entered = requested.entered;
    // Each line is stamped one microsecond after the one before it: three lines get now, now + 1
    // and now + 2. Sorting by created_at therefore gives back the request's order, which a shared
    // stamp would lose.
    l.created_at = plus_micros(now, i);
    l.updated_at = now;
    out.items.push_back(std::move(l));
  }
  std::vector<domain::trading::ChargeLine> lines;
  for (const auto& c : request.charges) {
    if (c.amount.is_negative()) throw validation("Charge amount cannot be negative");
    // A round-off is stored as neither taxable nor billed to the company, whatever the request
    // says. Other kinds keep the flags they came with.
    const bool round_off = c.charge_kind == domain::shared::ChargeKind::RoundOff;
    QuotationCharge charge;
    charge.id = charge_id(c.id);
    charge.tenant_id = tenant_id;
    charge.quotation_id = quotation_id;
    charge.charge_kind = c.charge_kind;
    charge.label = c.label;
    charge.amount = c.amount;
    charge.taxable = round_off ? false : c.taxable;
    charge.billed_to_company = round_off ? false : c.billed_to == rt::BilledTo::Company;
    charge.created_at = now;
    charge.updated_at = now;
    // Built from the charge as it will be stored, not from the request, so the amounts follow the
    // corrected flags and a later recomputation from the stored charges starts from the same
    // input.
    lines.push_back({charge.charge_kind, charge.amount, charge.taxable, charge.billed_to_company});
    out.charges.push_back(std::move(charge));
  }
  out.amounts = amounts_of(s.orders, tenant_id, sums, lines);
  return out;
}

// The one place that sets the four amounts, each passed through stored_amount. make_amounts_again
// relies on this when it compares new amounts with the stored ones, as both are then in stored
// form.
void apply_amounts(Quotation& q, const domain::trading::DocumentAmounts& amounts) {
  using domain::trading::stored_amount;
  q.subtotal = stored_amount(amounts.subtotal);
  q.tax_amount = stored_amount(amounts.tax_amount);
  q.discount_amount = stored_amount(amounts.discount_amount);
  q.total_amount = stored_amount(amounts.total_amount);
}

// Copies only what a request may set. The id, status, version, creator and time stamps are left to
// create and update.
void apply(Quotation& q, const rt::QuotationRequest& request,
           const domain::trading::DocumentAmounts& amounts) {
  q.customer_id = request.customer_id;
  q.quote_date = request.quote_date;
  q.valid_until = request.valid_until;
  q.terms = request.terms;
  q.notes = request.notes;
  q.customer_notes = request.customer_notes;
  apply_amounts(q, amounts);
}

// Gives the audit action for a status change. The switch has no default, so a compiler that warns
// about unhandled enum values can point out a new move; the last return covers a value outside the
// listed ones.
std::string_view move_action(QuotationMove move) {
  switch (move) {
    case QuotationMove::Send:
      return "quotation:send";
    case QuotationMove::Accept:
      return "quotation:accept";
    case QuotationMove::Reject:
      return "quotation:reject";
    case QuotationMove::Cancel:
      return "quotation:cancel";
    case QuotationMove::Convert:
      return "quotation:convert";
  }
  return "quotation:update";
}

}  // namespace

bool make_amounts_again(persistence::db::Executor& tx, const Uuid& tenant_id,
                        const Uuid& quotation_id) {
  // Its own repositories are built over `tx`, so the lines, the charges and the tenant's settings
  // are read with whatever the caller has already written in that transaction. Beginning and
  // committing remain the caller's work.
  const domain::shared::SystemClock clock;
  const persistence::trading::QuotationRepository quotations(tx, clock);
  const persistence::trading::SalesOrderRepository orders(tx, clock);
  LoadedQuotation loaded = quotations.find(tx, tenant_id, quotation_id);
  Quotation& q = loaded.quotation;
  const auto sums = domain::trading::line_sums(loaded.items);
  std::vector<domain::trading::ChargeLine> lines;
  for (const auto& c : quotations.load_charges(tx, tenant_id, quotation_id))
    lines.push_back({c.charge_kind, c.amount, c.taxable, c.billed_to_company});
  // A copy kept for the comparison, since apply_amounts overwrites q. If the stored total is 100
  // and the lines and charges now give 110, the row is stored and the answer is true; if all four
  // amounts match, nothing is written.
  const Quotation held = q;
  apply_amounts(q, amounts_of(orders, tenant_id, sums, lines));
  if (q.subtotal == held.subtotal && q.tax_amount == held.tax_amount &&
      q.discount_amount == held.discount_amount && q.total_amount == held.total_amount)
    return false;
  quotations.store_amounts(tx, q);
  return true;
}

// ---- create ----------------------------------------------------------------

rt::QuotationRecord create(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const rt::QuotationRequest& request) {
  require(s, kCreate);
  const Timestamp now = s.clock.now();
  // Made before the content, because every line and charge carries the quotation's id. One reading
  // of the clock serves the quotation and its rows.
  const Uuid quotation_id = s.ids.new_v7();
  // A requested charge id is ignored here: a new quotation has no charges of its own that an id
  // could refer to, so each line and charge gets a fresh one.
  auto content = build_content(
      s, tenant_id, quotation_id, request, now, [&](const Uuid&) { return s.ids.new_v7(); },
      [&](const std::optional<Uuid>&) { return s.ids.new_v7(); });

  Quotation q;
  q.id = quotation_id;
  q.tenant_id = tenant_id;
  q.created_by = user_id;
  q.created_at = now;
  q.updated_at = now;
  apply(q, request, content.amounts);

  // Begun only after the content has been built, so a request refused for its values opens no
  // transaction.
  auto tx = begin(s);
  s.quotations.insert(tx, q, content.items);
  s.quotations.replace_charges(tx, tenant_id, quotation_id, content.charges);
  audit(s, tx, tenant_id, user_id, "quotation:create", quotation_id, std::nullopt,
        after_state(q, content.items));
  commit(tx);
  return load_record(s, tenant_id, quotation_id);
}

// ---- update ----------------------------------------------------------------

rt::QuotationRecord update(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const Uuid& quotation_id, const rt::UpdateQuotationRequest& request) {
  require(s, kUpdate);
  LoadedQuotation loaded = s.quotations.find(s.db, tenant_id, quotation_id);
  Quotation& q = loaded.quotation;
  // Editability is tested before the version, so a quotation that may no longer be edited gives
  // that error even when the caller's copy is also out of date.
  domain::trading::check_editable(q);
  // The request must name the version it was made from. If it was made from version 3 and the
  // stored one is now 4, it is refused, so it cannot overwrite an edit its author has not seen.
  if (request.version != q.version) {
    throw TradingError(TradingError::Variant::Conflict, "Version mismatch");
  }
  const nlohmann::json before = row_image(q);
  const Timestamp now = s.clock.now();

  // A line keeps the id of a stored line of its product, in stored order,
  // until they are used up.
  std::unordered_map<Uuid, std::vector<Uuid>> stored_lines;
  // Filled from the last line to the first, because ids are taken from the back. With stored lines
  // A1 and A2 of one product, the list is [A2, A1], so the first requested line gets A1, the
  // second A2 and a third a new id.
  for (auto it = loaded.items.rbegin(); it != loaded.items.rend(); ++it) {
    stored_lines[it->product_id].push_back(it->id);
  }
  // A charge keeps its id only when it is one of this quotation's own and
  // not already used by an earlier charge of the request.
  std::unordered_set<Uuid> own_charges;
  for (const auto& c : s.quotations.load_charges(s.db, tenant_id, quotation_id)) {
    own_charges.insert(c.id);
  }
  auto content = build_content(
      s, tenant_id, quotation_id, request.quotation, now,
      [&](const Uuid& product) {
        // A product with no stored line gets an empty list from operator[], which leads to a new
        // id.
        auto& ids = stored_lines[product];
        if (ids.empty()) return s.ids.new_v7();
        const Uuid id = ids.back();
        ids.pop_back();
        return id;
      },
      [&](const std::optional<Uuid>& requested) {
        // Erasing both tests and uses up the id. The first charge that names it finds it and keeps
        // it; a repeat, or an id from elsewhere, erases nothing and gets a new id.
        if (requested && own_charges.erase(*requested) > 0) return *requested;
        return s.ids.new_v7();
      });

  apply(q, request.quotation, content.amounts);
  q.version += 1;
  q.updated_at = now;

  auto tx = begin(s);
  // Passes the lines to be saved with the quotation; move and convert pass nullptr here because
  // they leave the lines alone.
  s.quotations.update(tx, q, &content.items);
  s.quotations.replace_charges(tx, tenant_id, quotation_id, content.charges);
  audit(s, tx, tenant_id, user_id, "quotation:update", quotation_id, before,
        after_state(q, content.items));
  commit(tx);
  return load_record(s, tenant_id, quotation_id);
}

// ---- status changes --------------------------------------------------------

rt::QuotationRecord move(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                         const Uuid& quotation_id, QuotationMove move) {
  require(s, kUpdate);
  LoadedQuotation loaded = s.quotations.find(s.db, tenant_id, quotation_id);
  Quotation& q = loaded.quotation;
  // Must run before the status is replaced, as it judges the move from the status the quotation
  // has now.
  domain::trading::check_move(q, move);
  const Timestamp now = s.clock.now();
  q.status = domain::trading::target_of(move);
  // Sending, accepting and rejecting each have a time of their own. A cancellation is stamped only
  // by updated_at.
  if (move == QuotationMove::Send) q.sent_at = now;
  if (move == QuotationMove::Accept) q.accepted_at = now;
  if (move == QuotationMove::Reject) q.rejected_at = now;
  q.version += 1;
  q.updated_at = now;

  auto tx = begin(s);
  s.quotations.update(tx, q, nullptr);
  audit(s, tx, tenant_id, user_id, std::string(move_action(move)), quotation_id, std::nullopt,
        after_state(q, loaded.items));
  commit(tx);
  return load_record(s, tenant_id, quotation_id);
}

// ---- conversion ------------------------------------------------------------

Conversion convert(const QuotationServices& s, const Uuid& tenant_id, const Uuid& user_id,
                   const Uuid& quotation_id) {
  // Both permissions are needed, since a conversion changes the quotation and creates a sales
  // order.
  require(s, kUpdate);
  require(s, kCreateOrder);
  LoadedQuotation loaded = s.quotations.find(s.db, tenant_id, quotation_id);
  Quotation& q = loaded.quotation;
  domain::trading::check_move(q, QuotationMove::Convert);
  // One order per quotation, the limit the server checks pushed orders by: a
  // live order made from it refuses another, as a converted one does.
  constexpr auto& kOnePer = domain::shared::limits::kOneOrderPerQuotation;
  // Only the table and column names, which are compile-time constants, are joined into the text;
  // the ids are bound as parameters. Deleted orders do not count, so a quotation whose order was
  // deleted is not held back by this check. A live order gives the same kind of error as a
  // forbidden status change, naming the current and the converted status.
  if (s.db.fetch_optional("SELECT 1 AS n FROM " + std::string(kOnePer.table) +
                              " WHERE tenant_id = $1 AND " + std::string(kOnePer.column) +
                              " = $2 AND deleted_at IS NULL LIMIT 1",
                          {persistence::db::uuid_value(s.db.backend(), tenant_id),
                           persistence::db::uuid_value(s.db.backend(), quotation_id)}))
    throw TradingError(TradingError::Variant::InvalidStatusTransition,
                       std::string(domain::trading::quotation_status_name(q.status)),
                       std::string(domain::trading::quotation_status_name(
                           domain::trading::target_of(QuotationMove::Convert))));
  const Uuid location_id = s.quotations.conversion_location(tenant_id, user_id);
  const auto charges = s.quotations.load_charges(s.db, tenant_id, quotation_id);
  const Timestamp now = s.clock.now();

  // The order is filled from the stored quotation, so it takes over the quoted prices, rates and
  // units. Entered quantities and prices go along where a line has them.
  rt::SalesOrderRequest order;
  order.customer_id = q.customer_id;
  order.location_id = location_id;
  order.quotation_id = q.id;
  // Dated by the tenant's business day at this moment, not by the quotation's own date.
  order.order_date = persistence::db::tenant_business_day(s.db, tenant_id, now);
  // Without a quote number the note ends right after the "#".
  order.notes = "Converted from Quotation #" + q.quote_number.value_or("");
  for (const auto& l : loaded.items) {
    rt::SalesOrderItemRequest item;
    item.product_id = l.product_id;
    item.unit_id = l.unit_id;
    item.quantity = l.stock_quantity;
    item.unit_price = l.unit_price;
    item.tax_rate = l.tax_rate;
    item.discount_rate = l.discount_rate;
    if (l.entered) {
      item.entered_quantity = l.entered->quantity;
      item.entered_price = l.entered->price;
    }
    order.items.push_back(std::move(item));
  }
  for (const auto& c : charges) {
    // Sent without an id, so the quotation's charge ids are not carried into the order.
    order.charges.push_back({std::nullopt, c.charge_kind, c.label, c.amount, c.taxable,
                             c.billed_to_company ? rt::BilledTo::Company : rt::BilledTo::Customer});
  }

  auto tx = begin(s);
  // The order comes first because the quotation stores its id in converted_to_so_id. The quotation
  // half of the answer stays empty until it is read back after the commit.
  Conversion out{{}, s.create_order(order, q.customer_notes)};
  q.status = QuotationStatus::Converted;
  q.converted_to_so_id = out.order.id;
  q.version += 1;
  q.updated_at = now;
  s.quotations.update(tx, q, nullptr);
  audit(s, tx, tenant_id, user_id, "quotation:convert", quotation_id, std::nullopt,
        after_state(q, loaded.items));
  commit(tx);
  out.quotation = load_record(s, tenant_id, quotation_id);
  return out;
}

// ---- reads -----------------------------------------------------------------

rt::QuotationRecord get(const QuotationServices& s, const Uuid& tenant_id,
                        const Uuid& quotation_id) {
  require(s, kRead);
  return load_record(s, tenant_id, quotation_id);
}

void list(const QuotationServices& s, const Uuid& tenant_id, const rt::QuotationFilter& filter,
          const std::function<void(std::size_t)>& count,
          const std::function<void(const rt::QuotationRecord&)>& sink) {
  require(s, kList);
  const auto window = records::window_of(filter);
  // The units of each product are read once, with the lines' own read, when
  // a quotation first names it: a walk of every line for their products
  // before the list visits the lines table in the order of its keys, a page
  // read for nearly every line.
  ProductUnitCache products;
  std::vector<Uuid> unmet;
  // Product reads go through the executor that each_listed hands to its callback, not through
  // s.db.
  const auto resolved_items = [&](const LoadedQuotation& l, persistence::db::Executor& read) {
    try {
      unmet.clear();
      for (const auto& item : l.items)
        if (!products.contains(item.product_id)) unmet.push_back(item.product_id);
      if (!unmet.empty())
        products.merge(load_product_units(read, tenant_id, unmet, DefaultUnit::Sales));
      return resolve_with(products, l.items);
    } catch (const CatalogError& e) {
      throw from_catalog(e);
    }
  };
  // charges_in returns a reference, so the empty list for a quotation without charges must outlive
  // the call; a local or temporary one would leave it dangling. The map passed in must stay alive
  // just as long.
  static const std::vector<QuotationCharge> kNone;
  const auto charges_in = [](const auto& charges, const Uuid& id) -> const auto& {
    const auto found = charges.find(id);
    return found == charges.end() ? kNone : found->second;
  };
  if (window.whole()) {
    // All charges are read before the walk, so each record can go to `sink` complete as its
    // quotation is read, with no quotation held back.
    const auto charges = s.quotations.charges_of_all(tenant_id);
    s.quotations.each_listed(
        tenant_id, {}, count, [&](const LoadedQuotation& l, persistence::db::Executor& read) {
          sink(to_record(l.quotation, resolved_items(l, read), charges_in(charges, l.quotation.id),
                         l.creator_name, l.customer_name));
        });
    return;
  }
  // A window is a few hundred quotations at most: held whole until their
  // charges are read for their ids.
  struct Listed {
    LoadedQuotation quotation;
    std::vector<rt::QuotationItemRecord> items;
  };
  std::vector<Listed> page;
  const persistence::trading::QuotationListQuery query{filter.customer_id, filter.status,
                                                       filter.search, filter.expiring_on, window};
  s.quotations.each_listed(tenant_id, query, count,
                           [&](const LoadedQuotation& l, persistence::db::Executor& read) {
                             // Copied, because the callback gets a reference and the quotation is
                             // needed again after the walk, when the charges are known.
                             page.push_back({l, resolved_items(l, read)});
                           });
  std::vector<Uuid> ids;
  ids.reserve(page.size());
  for (const auto& l : page) ids.push_back(l.quotation.quotation.id);
  // One read for the charges of the whole page instead of one per quotation. The loop below keeps
  // the order of the walk and moves the items out, so `page` cannot be used again after it.
  const auto charges = s.quotations.charges_of(tenant_id, ids);
  for (auto& l : page) {
    const auto& q = l.quotation;
    sink(to_record(q.quotation, std::move(l.items), charges_in(charges, q.quotation.id),
                   q.creator_name, q.customer_name));
  }
}

rt::QuotationStatusCounts status_counts(const QuotationServices& s, const Uuid& tenant_id,
                                        const std::optional<domain::shared::BusinessDate>& day) {
  // The counts need the same permission as the list.
  require(s, kList);
  const auto found = s.quotations.counts(tenant_id, day);
  rt::QuotationStatusCounts out;
  // Each call also adds to `all`, so every status must be asked for exactly once: 3 drafts and 2
  // sent give 5. A status absent from the map counts as zero. A new status needs a call of its own
  // below, or `all` falls short.
  const auto of = [&](QuotationStatus status) {
    const auto at = found.by_status.find(status);
    const std::uint64_t n = at == found.by_status.end() ? 0 : at->second;
    out.all += n;
    return n;
  };
  out.draft = of(QuotationStatus::Draft);
  out.sent = of(QuotationStatus::Sent);
  out.accepted = of(QuotationStatus::Accepted);
  out.rejected = of(QuotationStatus::Rejected);
  out.expired = of(QuotationStatus::Expired);
  out.converted = of(QuotationStatus::Converted);
  out.cancelled = of(QuotationStatus::Cancelled);
  // Taken as counted by the repository and not added to `all`.
  out.expiring = found.expiring;
  return out;
}

}  // namespace ferrovane::application::trading::quotations
