/*
 * Builds the rows, tiles and cap flag of the stock reports, and at its end binds each report's
 * columns to the code that fills them. Four reports are a lambda passing the parameters to one
 * statement, whose rows go to the caller's sink. The valuation gathers places and receipts first,
 * in one pass or, where that leaves SQLite's integers, from two further statements, and prices
 * them afterwards. The movement ledger steps its rows, remembers those with notes, looks up the
 * identifiers they name together and then fills in the waiting cells. Cells and tiles are matched
 * to the declared columns and tiles by position, so both sides must change together.
 */
#include "application/reporting/stock_executors.hpp"

#include <exception>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "application/reporting/cells.hpp"
#include "application/reporting/declared.hpp"
#include "domain/errors/area_errors.hpp"
#include "persistence/reporting/stock_reports.hpp"

namespace ferrovane::application::reporting::stock {

namespace {

namespace sr = persistence::reporting::stock;
namespace d = declared;
using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using shaping::cut_to_four_places;

// The day after the range's last day: the exclusive bound of instants (past
// 9999-12-31 too: bound, it sorts after every instant of that day).
BusinessDate stock_day_after(const BusinessDate& to) {
  // For a last day of 2024-02-29 the bound is 2024-03-01.
  return to.add_days(1);
}

// A UTF-8 continuation byte has the form 10xxxxxx, so an index on one lies inside a character. For
// the two bytes C3 A9, index 0 is a boundary and index 1 is not; the end of the text counts as
// one.
bool is_char_boundary(std::string_view text, std::size_t i) {
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

// ASCII digits only, whatever the locale.
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The result refers to a field of `r` or to the static empty value, so `r` must outlive it. A type
// without a number of its own, such as "adjustment", gives the empty value, as does a known type
// whose number is absent.
const std::optional<std::string>& number_of(const MovementReference& r) {
  static const std::optional<std::string> none;
  const auto& t = r.reference_type;
  if (!t) return none;
  if (*t == "delivery") return r.delivery_number;
  if (*t == "stock_take") return r.skt_number;
  if (*t == "sales_order") return r.so_number;
  if (*t == "damage_case") return r.dc_number;
  if (*t == "sales_return") return r.sr_number;
  if (*t == "purchase_order") return r.po_number;
  if (*t == "stock_transfer") return r.transfer_number;
  if (*t == "purchase_return") return r.pr_number;
  return none;
}

// An empty text is blank too. The cast is needed because std::isspace is undefined for a negative
// char.
bool is_blank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

namespace {

// Each 36-character piece of `text` written as an identifier, as written.
std::vector<std::string_view> uuid_texts(std::string_view text) {
  // The pieces are views into `text`, which must stay alive and unchanged while they are used. The
  // window moves on one byte at a time and asks for no space around a piece, so an identifier
  // stuck to other words is found as well.
  std::vector<std::string_view> out;
  if (text.size() < 36) return out;
  for (std::size_t i = 0; i + 36 <= text.size(); ++i) {
    // The four hyphens are tested first, which drops nearly every position before its other 32
    // characters are looked at. The loop's condition keeps these indexes inside the text.
    if (text[i + 8] != '-' || text[i + 13] != '-' || text[i + 18] != '-' || text[i + 23] != '-')
      continue;
    if (!is_char_boundary(text, i) || !is_char_boundary(text, i + 36)) continue;
    bool hex = true;
    for (std::size_t k = 0; k < 36 && hex; ++k)
      if (k != 8 && k != 13 && k != 18 && k != 23) hex = is_hex(text[i + k]);
    if (!hex) continue;
    // Only a piece that parses is returned; collect_uuids relies on this when it takes the value
    // without a test.
    if (domain::shared::Uuid::parse(text.substr(i, 36))) out.push_back(text.substr(i, 36));
  }
  return out;
}

}  // namespace

std::vector<domain::shared::Uuid> collect_uuids(std::string_view text) {
  std::vector<domain::shared::Uuid> out;
  for (const auto piece : uuid_texts(text))
    out.push_back(domain::shared::Uuid::parse(piece).value());
  return out;
}

// The steps run from the most specific text to the least, each using up identifiers the next would
// otherwise replace. With delivery DN-7 and order SO-3, "Delivery dispatch <id>" becomes "Delivery
// dispatch DN-7 (SO-3)"; were the bare identifier replaced first, the stem would no longer match
// and the order number would be lost.
std::string readable_note(std::string note, const MovementReference& ref,
                          const IdentifierTexts& texts) {
  // An absent type compares unequal to the word, so it needs no test of its own.
  if (ref.reference_type == "delivery" && ref.delivery_number && ref.reference_id) {
    std::string replacement = "Delivery dispatch " + *ref.delivery_number;
    if (ref.dl_so_number) replacement += " (" + *ref.dl_so_number + ")";
    const std::string stem = "Delivery dispatch " + *ref.reference_id;
    if (note.starts_with(stem)) cells::replace_all(note, stem, replacement);
  }
  // Without a number for its type, the reference's identifier stays in the note for the looked-up
  // texts or the short form below.
  if (ref.reference_type && ref.reference_id)
    if (const auto& number = number_of(ref)) cells::replace_all(note, *ref.reference_id, *number);
  for (const auto& [id, shown] : texts) cells::replace_all(note, id, shown);
  // The list is complete before the loop changes the note. An identifier written twice comes round
  // twice: in "line A, A" the first turn makes "line A" into "line item", and the second shortens
  // the A that is left.
  for (const auto& id : collect_uuids(note)) {
    const std::string u = id.to_string();
    if (note.find("line " + u) != std::string::npos)
      cells::replace_all(note, "line " + u, "line item");
    else
      cells::replace_all(note, u, "#" + u.substr(0, 8));
  }
  return note;
}

// The reference type decides first; a row whose type is absent or not listed falls back to its
// transfer number, then to its movement type, and last to a dash. The order matters, as a row may
// carry several of these.
std::string reference_label(const MovementReference& ref) {
  // With the number PO-12 the word "PO receipt" gives "PO receipt PO-12"; without a number the
  // word stands alone.
  const auto labelled = [&](std::string_view word) {
    const auto& n = number_of(ref);
    return n ? std::string(word) + " " + *n : std::string(word);
  };
  const std::string type = ref.reference_type.value_or("");
  if (type == "delivery") {
    std::string out = "Delivery dispatch " + ref.delivery_number.value_or("Delivery");
    if (ref.dl_so_number) out += " (" + *ref.dl_so_number + ")";
    return out;
  }
  if (type == "stock_take") return labelled("Stock take");
  if (type == "adjustment") return "Manual adjustment";
  if (type == "sales_order") return labelled("Sales order");
  if (type == "damage_case") return labelled("Damage case");
  if (type == "sales_return") return labelled("Sales return");
  if (type == "purchase_order") return labelled("PO receipt");
  if (type == "stock_transfer") return labelled("Stock transfer");
  if (type == "purchase_return") return labelled("Purchase return");
  if (ref.transfer_number) return "Stock transfer " + *ref.transfer_number;
  // An underscored code is shown as words: "opening_balance" becomes "opening balance".
  if (!ref.movement_type.empty()) {
    std::string out = ref.movement_type;
    for (char& c : out)
      if (c == '_') c = ' ';
    return out;
  }
  return "\u2014";
}

namespace {

// A scaled sum of eight places (a quantity times a cost, both scaled)
// read back; nullopt for a text that is not a whole number (SQLite went
// over to floating point).
std::optional<Decimal> unscale_eight(std::optional<std::string_view> text) {
  // A null or empty sum counts as zero, not as a failure, so a product without receipts does not
  // send the valuation to its second way.
  if (!text || text->empty()) return Decimal(0);
  // A floating-point text such as "1.5e+20" stops at its point, and the caller then works the sums
  // out in decimals instead.
  for (std::size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (!(c >= '0' && c <= '9') && !(c == '-' && i == 0)) return std::nullopt;
  }
  auto parsed = Decimal::parse_text(*text);
  if (!parsed) return std::nullopt;
  // Only the scale is set, so no digit is lost: 2.5 at 50 is held as 25000 times 500000, and the
  // text "12500000000" reads back as 125.
  return Decimal::from_parts(parsed.value().coefficient(), 8, parsed.value().is_negative());
}

// A product's receipts at every location, and the average receipt cost
// they give (worked out once, for the first of its places that needs it).
struct Receipts {
  // Running sums over the receipts; `cost` stays empty until run_inventory_valuation divides them.
  Decimal value = Decimal(0);
  Decimal quantity = Decimal(0);
  std::optional<Decimal> cost;
};

// Product ids to their receipts, looked up by the text the row holds.
struct TextHash {
  using is_transparent = void;
  // Hashing every key as a string_view, together with the transparent equal_to, lets find() take
  // the row's text without building a string.
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
using ReceiptsById = std::unordered_map<std::string, Receipts, TextHash, std::equal_to<>>;

// An unordered_map does not move its elements when it grows, so the reference stays good while
// more products are added. StockPlace keeps such pointers; clearing the map ends them.
Receipts& receipts_of(ReceiptsById& receipts, std::string_view id) {
  if (auto at = receipts.find(id); at != receipts.end()) return at->second;
  return receipts.emplace(std::string(id), Receipts{}).first->second;
}

// A place's row: its shown texts, its stock, and what gives its unit cost
// (the receipts of its product, else its cost price).
struct StockPlace {
  // `receipts` points into the map owned by run_inventory_valuation and is null where the place
  // has only its cost price to go by.
  shaping::Cell product_name;
  shaping::Cell sku;
  shaping::Cell unit;
  shaping::Cell location_name;
  Decimal quantity;
  Receipts* receipts = nullptr;
  std::optional<Decimal> cost_price;
};

// The valuation's places as their rows are stepped: the columns of both its
// statements (the one pass and the stock per place).
class PlaceRows {
 public:
  // add() and product_id() use these names by position, so a change of order here must be followed
  // there.
  PlaceRows()
      : col_{"product_id",    "product_name",    "sku",       "unit",
             "location_name", "quantity_scaled", "cost_price"} {}

  // The braced list follows the member order of StockPlace. The returned reference lasts only
  // until the next add, which may move the vector.
  StockPlace& add(const persistence::db::RowView& row, Receipts* receipts) {
    col_.find_on(row);
    places.push_back({cells::stepped::text(row, col_[1]), cells::stepped::text(row, col_[2]),
                      cells::stepped::text(row, col_[3]), cells::stepped::text(row, col_[4]),
                      cells::stepped::scaled(row, col_[5]), receipts,
                      cells::stepped::decimal_value(row, col_[6])});
    return places.back();
  }
  // Finds the columns itself, since both sinks call it before add(). The view does not own its
  // text and is used here only while its row is at hand.
  std::optional<std::string_view> product_id(const persistence::db::RowView& row) {
    col_.find_on(row);
    return cells::stepped::text_view(row, col_[0]);
  }

  std::vector<StockPlace> places;

 private:
  cells::StepColumns col_;
};

// The places and receipts from the one pass; false when a value did not
// stay within SQLite's integers. A row the readers refuse fails the report
// as it comes; a statement that fails (a sum past the integers) gives false.
bool valuation_in_one_pass(persistence::db::Executor& db, const domain::shared::Uuid& tenant,
                           const BusinessDate& day_after,
                           const std::optional<domain::shared::Uuid>& at, PlaceRows& rows,
                           ReceiptsById& receipts) {
  bool beyond = false;
  // A reader's exception is held until the statement has ended. Thrown straight through, a
  // CustomerProgramsError from a row could be taken by the handler below for an overflow and
  // turned into a second attempt.
  std::exception_ptr refused;
  cells::StepColumns col{"receipt_value_scaled8", "receipt_quantity_scaled", "location_id"};
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    // Once a row has failed, the rows still to come are passed over.
    if (beyond || refused) return;
    try {
      col.find_on(row);
      const auto value = unscale_eight(cells::stepped::text_view(row, col[0]));
      if (!value) {
        beyond = true;
        return;
      }
      const auto id = rows.product_id(row);
      // Rows without a product id share the entry under the empty text, but their places get no
      // receipts and so fall back to the cost price.
      Receipts& r = receipts_of(receipts, id.value_or(""));
      r.value = Decimal::add(r.value, *value);
      r.quantity = Decimal::add(r.quantity, cells::stepped::scaled(row, col[1]));
      // The location is tested only after the receipts are added, because the average covers every
      // location. With 10 received at 2.00 in one place and 30 at 4.00 in another, the cost is 140
      // / 40 = 3.50 in both, even when the report shows just one. Under a location filter, a row
      // without a readable location is left out.
      if (at) {
        const auto place = cells::stepped::text_view(row, col[2]);
        if (!place) return;
        const auto parsed = domain::shared::Uuid::parse(*place);
        if (!parsed || !(parsed.value() == *at)) return;
      }
      rows.add(row, id ? &r : nullptr);
    } catch (...) {
      refused = std::current_exception();
    }
  };
  try {
    sr::valuation_sums(db, tenant, day_after, &sink);
  } catch (const CustomerProgramsError&) {
    // The second way exists for SQLite's integer limit, so on Postgres the error is passed on.
    if (db.backend() == persistence::db::BackendKind::Postgres) throw;
    return false;  // "integer overflow" of a sum
  }
  if (refused) std::rethrow_exception(refused);
  // On false, `rows` and `receipts` may be half filled, and the caller must empty both before
  // using them again.
  return !beyond;
}

}  // namespace

// Prices each place at its product's average receipt cost, else its cost price, else zero. The
// total is the sum of the uncut values, so it can differ in the last place from the sum of the
// cells shown.
shaping::ReportContent run_inventory_valuation(const d::Report& report,
                                               persistence::db::Executor& db,
                                               const domain::shared::Uuid& tenant,
                                               const params::ReportParams& p) {
  const BusinessDate day_after = stock_day_after(p.date_to);
  PlaceRows rows;
  ReceiptsById receipts;
  if (!valuation_in_one_pass(db, tenant, day_after, p.location_id, rows, receipts)) {
    // The quantity-weighted receipt cost from the receipts per unit cost,
    // multiplied here, and the stock per place from a statement of its own.
    rows = PlaceRows();  // another statement: its columns are found again
    // Places and receipts are dropped together, as the places of the first attempt point into this
    // map.
    receipts.clear();
    // These sums must be complete before the places are stepped, because the sink below only looks
    // products up. Receipts without a product id are skipped.
    for (const auto& row : sr::receipt_cost_rows(db, tenant, day_after)) {
      auto id = cells::optional_text(row, "product_id");
      if (!id) continue;
      const Decimal q = cells::scaled(row, "quantity_scaled");
      const Decimal c = cells::scaled(row, "cost_scaled");
      auto& r = receipts_of(receipts, *id);
      r.value = Decimal::add(r.value, Decimal::mul(q, c));
      r.quantity = Decimal::add(r.quantity, q);
    }
    const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
      // A product that was never received stays null; find() is used so that no empty entry is
      // made for it.
      Receipts* r = nullptr;
      if (const auto id = rows.product_id(row))
        if (auto found = receipts.find(*id); found != receipts.end()) r = &found->second;
      rows.add(row, r);
    };
    sr::valuation_rows(db, tenant, p.location_id, day_after, &sink);
  }
  shaping::ReportContent out = d::content_of(report);
  out.rows.reserve(rows.places.size());
  Decimal total = cells::four_place_zero();
  for (auto& place : rows.places) {
    Decimal cost = Decimal(0);
    // A received quantity of zero gives no average and would be a division by zero, so the cost
    // price is tried instead.
    if (place.receipts != nullptr && !place.receipts->quantity.is_zero()) {
      // Places of one product share their Receipts through the pointer, so the division is done
      // once for all of them.
      if (!place.receipts->cost)
        place.receipts->cost = Decimal::div(place.receipts->value, place.receipts->quantity);
      cost = *place.receipts->cost;
    } else if (place.cost_price) {
      cost = *place.cost_price;
    }
    // The uncut cost is used: at 10 / 3, a stock of 3000 is worth 9999.9999 once cut, where the
    // cut cost 3.3333 would give 9999.9000.
    const Decimal value = Decimal::mul(place.quantity, cost);
    total = Decimal::add(total, value);
    // The order is that of kValuationColumns. The texts are moved out, so afterwards only the
    // number of places may be used.
    out.rows.push_back(cells::row_of(std::move(place.product_name), std::move(place.sku),
                                     cells::rounded_four_places(place.quantity),
                                     std::move(place.unit), std::move(place.location_name),
                                     cut_to_four_places(cost), cut_to_four_places(value)));
  }
  // Taken before the list is cut, so the count and the total cover every place.
  out.summary = d::tiles(report, {total, std::to_string(rows.places.size())});
  out.capped = cells::cut_to_cap(out.rows);
  return out;
}

// Takes all rows, with no cap passed to the statement, because the two tiles are counted from the
// rows themselves. The cut comes last.
shaping::ReportContent run_low_stock_alert(const d::Report& report, persistence::db::Executor& db,
                                           const domain::shared::Uuid& tenant,
                                           const params::ReportParams& p) {
  shaping::ReportContent out = d::content_of(report);
  std::size_t never = 0;
  const std::size_t status_at = d::index_of(report.columns, "stock_status");
  cells::RowCells shown(d::column_reads(report));
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    out.rows.push_back(shown.cells(row));
    // Reads the cell just written, so the row must be pushed first; a null status does not match.
    if (out.rows.back()[status_at] == "never_stocked") ++never;
  };
  sr::low_stock_rows(db, tenant, p.location_id, &sink);
  // The two counts split the list: 12 rows with 3 never stocked give 9 and 3.
  out.summary = d::tiles(report, {std::to_string(out.rows.size() - never), std::to_string(never)});
  out.capped = cells::cut_to_cap(out.rows);
  return out;
}

// Works in two phases, since a note can name documents whose texts are known only after the
// look-up, and the look-up needs the identifiers of all rows. Rows without a note are finished in
// the first phase.
shaping::ReportContent run_stock_movement(const d::Report& report, persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& p) {
  const BusinessDate day_after = stock_day_after(p.date_to);
  // The identifiers the notes and references name, each once, in the order
  // first named.
  std::unordered_set<domain::shared::Uuid> seen;
  std::vector<domain::shared::Uuid> ids;
  const auto add_id = [&](const domain::shared::Uuid& id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  // A row with a note gets its cell once the identifiers' texts are known;
  // every other row's text is its reference's label, written as it comes.
  struct Noted {
    // An index and not a pointer, because out.rows moves its rows as it grows.
    std::size_t row;
    std::string note;
    MovementReference ref;
  };
  std::vector<Noted> noted;
  shaping::ReportContent out = d::content_of(report);
  cells::RowCells shown_cells(d::column_reads(report));
  const std::size_t notes_at = d::index_of(report.columns, "notes");
  // What a note is made readable with.
  enum : std::size_t {
    kMovementType,
    kNotes,
    kReferenceType,
    kReferenceId,
    kPo,
    kSo,
    kSr,
    kPr,
    kDc,
    kSkt,
    kDelivery,
    kDeliverySo,
    kTransfer
  };
  // The names stand in the order of the enum above, which indexes them: col[kPo] must be
  // "po_number".
  cells::StepColumns col{"movement_type",  "notes",      "reference_type",  "reference_id",
                         "po_number",      "so_number",  "sr_number",       "pr_number",
                         "dc_number",      "skt_number", "delivery_number", "dl_so_number",
                         "transfer_number"};
  const auto text_of = [&](const persistence::db::RowView& row, std::size_t k) {
    // Makes a string of its own, since a noted reference is used after its row has gone. Null
    // stays nullopt, while an empty text stays a text.
    std::optional<std::string> text;
    if (const auto t = cells::stepped::text_view(row, col[k])) text.emplace(*t);
    return text;
  };
  const persistence::db::RowSink sink = [&](const persistence::db::RowView& row) {
    col.find_on(row);
    MovementReference r;
    r.reference_type = text_of(row, kReferenceType);
    r.reference_id = text_of(row, kReferenceId);
    r.po_number = text_of(row, kPo);
    r.so_number = text_of(row, kSo);
    r.sr_number = text_of(row, kSr);
    r.pr_number = text_of(row, kPr);
    r.dc_number = text_of(row, kDc);
    r.skt_number = text_of(row, kSkt);
    r.delivery_number = text_of(row, kDelivery);
    r.dl_so_number = text_of(row, kDeliverySo);
    r.transfer_number = text_of(row, kTransfer);
    r.movement_type = cells::stepped::text_view(row, col[kMovementType]).value_or("");
    const auto note = cells::stepped::text_view(row, col[kNotes]);
    if (note)
      for (const auto& id : collect_uuids(*note)) add_id(id);
    // A reference id that is no UUID is left out of the look-up but stays in the reference.
    if (r.reference_id)
      if (auto id = domain::shared::Uuid::parse(*r.reference_id)) add_id(id.value());
    shaping::Cell shown = nullptr;
    // The size is read before this row is pushed, so it is the row's own index. A blank note is
    // treated like a missing one; a real one leaves its cell null until the second phase.
    if (note && !is_blank(*note))
      noted.push_back({out.rows.size(), std::string(*note), std::move(r)});
    else
      shown = reference_label(r);
    out.rows.push_back(shown_cells.cells(row));
    out.rows.back()[notes_at] = std::move(shown);
  };
  // The cap goes to the statement here, as no figure depends on the rows beyond it.
  sr::movement_rows(db, tenant, p.date_from, day_after, p.location_id, p.product_id, cells::kRowCap,
                    &sink);
  // A later look-up's text for the same identifier replaces an earlier one.
  std::map<std::string, std::string, std::less<>> by_id;
  // Without identifiers the look-up is not run at all.
  if (!ids.empty())
    for (auto& [id, shown] : sr::movement_reference_texts(db, tenant, ids)) by_id[id] = shown;
  // The texts of the identifiers a note names, in the order of all of them:
  // what rewriting it with every text would replace.
  const auto texts_of = [&](std::string_view note) {
    // The set drops repeats and sorts the pieces as by_id does. It holds views into the note, so
    // the texts are copied out before the note changes.
    std::set<std::string_view> named;
    for (const auto piece : uuid_texts(note))
      if (by_id.contains(piece)) named.insert(piece);
    IdentifierTexts texts;
    for (const auto piece : named) texts.emplace_back(*by_id.find(piece));
    return texts;
  };
  for (auto& n : noted) {
    // Must come before the next line, which moves the note away.
    const auto texts = texts_of(n.note);
    out.rows[n.row][notes_at] = readable_note(std::move(n.note), n.ref, texts);
  }
  // The list was already limited by the statement, so its length is all there is left to judge by.
  out.capped = cells::at_cap(out.rows.size());
  return out;
}

namespace {

// An instant shown as its day on the front end.
constexpr d::Column instant_day(std::string_view name) {
  // The same name heads the column and finds the value in the row.
  return {name, d::Kind::Date, cells::Read::Instant};
}

// The worked columns are filled by run_inventory_valuation. "unit_cost" and "total_value" are
// among the names removed for users without the cost permission, so renaming one here must be
// matched there.
constexpr d::Column kValuationColumns[] = {d::text("product_name"),
                                           d::text("sku"),
                                           d::worked("quantity", d::Kind::Quantity),
                                           d::text("unit"),
                                           d::text("location_name"),
                                           d::worked("unit_cost", d::Kind::Money),
                                           d::worked("total_value", d::Kind::Money)};
// "inventory_value" is also removed by its name for those users.
constexpr d::Tile kValuationTiles[] = {{"inventory_value", "Inventory Value"},
                                       {"product_locations", "Product Locations", d::Kind::Count}};

// run_low_stock_alert finds "stock_status" by name to count the rows never stocked.
constexpr d::Column kLowStockColumns[] = {d::text("product_name"),
                                          d::text("sku"),
                                          d::quantity_sum("quantity_on_hand", "quantity_scaled"),
                                          d::text("unit"),
                                          d::quantity("low_stock_threshold"),
                                          d::text("location_name"),
                                          d::code("stock_status")};
// In the order in which run_low_stock_alert lists its counts.
constexpr d::Tile kLowStockTiles[] = {{"below_level_count", "Below reorder level", d::Kind::Count},
                                      {"never_stocked_count", "Never stocked", d::Kind::Count}};

constexpr d::Column kSlowMovingColumns[] = {d::text("product_name"),
                                            d::text("sku"),
                                            d::quantity_sum("quantity_on_hand", "quantity_scaled"),
                                            d::text("unit"),
                                            d::text("location_name"),
                                            instant_day("last_sale_date")};

constexpr d::Column kTurnoverColumns[] = {d::text("product_name"), d::text("sku"),
                                          d::quantity_sum("units_sold", "units_sold_scaled"),
                                          d::quantity_sum("current_stock", "current_stock_scaled")};

// The notes are made readable from the references once every row is read.
constexpr d::Column kMovementColumns[] = {
    instant_day("date"),      d::text("product_name"),          d::text("sku"),
    d::text("location_name"), d::code("movement_type"),         d::quantity("quantity"),
    d::text("unit"),          d::worked("notes", d::Kind::Text)};

constexpr d::Column kTransferColumns[] = {instant_day("date"),      d::text("transfer_number"),
                                          d::text("from_location"), d::text("to_location"),
                                          d::code("status"),        d::text("notes")};

constexpr d::Column kStockTakeColumns[] = {instant_day("date"),
                                           d::text("location_name"),
                                           d::code("status"),
                                           d::text("product_name"),
                                           d::text("sku"),
                                           d::quantity("system_quantity"),
                                           d::quantity("counted_quantity"),
                                           d::quantity("discrepancy")};

}  // namespace

const d::Report inventory_valuation{"inventory_valuation", kValuationColumns, nullptr,
                                    kValuationTiles, &run_inventory_valuation};
const d::Report low_stock_alert{"low_stock_alert", kLowStockColumns, nullptr, kLowStockTiles,
                                &run_low_stock_alert};
const d::Report slow_moving_stock{
    "slow_moving_stock", kSlowMovingColumns, [](const d::StatementCall& c) {
      // The threshold counts back from the range's last day, 90 days when none is given:
      // 2024-03-31 gives a cutoff of 2024-01-01. The start of the range is not used.
      const BusinessDate cutoff = c.p.date_to.add_days(-c.p.days_threshold.value_or(90));
      sr::slow_moving_rows(c.db, c.tenant, cutoff, stock_day_after(c.p.date_to), c.p.location_id,
                           c.cap, c.sink);
    }};
const d::Report inventory_turnover{
    "inventory_turnover", kTurnoverColumns, [](const d::StatementCall& c) {
      sr::turnover_rows(c.db, c.tenant, c.p.date_from, stock_day_after(c.p.date_to),
                        c.p.location_id, c.cap, c.sink);
    }};
const d::Report stock_movement{
    "stock_movement", kMovementColumns, nullptr, {}, &run_stock_movement};
const d::Report stock_transfer_register{
    "stock_transfer_register", kTransferColumns, [](const d::StatementCall& c) {
      // Passes on three separate location filters: the sending side, the receiving side and the
      // general one.
      sr::transfer_rows(c.db, c.tenant, c.p.date_from, stock_day_after(c.p.date_to),
                        c.p.from_location_id, c.p.to_location_id, c.p.location_id, c.cap, c.sink);
    }};
const d::Report stock_takeover_variance{
    "stock_takeover_variance", kStockTakeColumns, [](const d::StatementCall& c) {
      sr::stock_take_rows(c.db, c.tenant, c.p.date_from, stock_day_after(c.p.date_to),
                          c.p.location_id, c.cap, c.sink);
    }};

}  // namespace ferrovane::application::reporting::stock
