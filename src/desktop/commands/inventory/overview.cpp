/*
 * Answers the read-only stock commands with JSON text. Each command turns its arguments into span
 * fields, parses the identifiers that arrive as text, then hands run_inventory a body that settles
 * what to read and calls the overview use cases. Results become text through records::write_text,
 * except the snapshot list, which is built row by row while the rows are read and reuses the text
 * that repeated products and locations share. A wrong identifier ends a command before
 * run_inventory is entered, save for the summary's snapshot ids, which are parsed inside it.
 */
#include "desktop/commands/inventory/overview.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "application/inventory/overview.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "desktop/commands/list_reply.hpp"
#include "records/inventory/overview_records.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

namespace ai = application::inventory;
namespace ov = application::inventory::overview;
namespace pinv = persistence::inventory;
using domain::shared::BusinessDate;
using domain::shared::Uuid;

// More than a snapshot's text usually takes (one with many units simply
// grows the buffer again).
constexpr std::size_t kRoomPerSnapshot = 2048;

// The last member is set for the commands whose bodies read run.scope. The plain frame below
// serves the reservations, which look at no scope, and the identifier failures, which are answered
// before a scope is known.
constexpr FrameSpec kOverviewScopedFrame{kOverviewTarget, Area::Inventory, {}, true};
constexpr FrameSpec kOverviewFrame{kOverviewTarget, Area::Inventory};

// The three ledger commands all pass "list_ledger" and are told apart by the second name given to
// in_use_case_span, such as "execute_page".
std::string overview_use_case(std::string_view name) {
  return "ferrovane_application::use_cases::inventory::overview::" + std::string(name);
}

// A span field in its debug form: Some("text") or None.
template <class T>
std::string debug_of(const std::optional<T>& value) {
  return value ? "Some(" + records::debug_text(*value) + ")" : std::string("None");
}

// The fields of a ledger use case's own span, written only when it is entered.
SpanFields ledger_span_fields(const FrameRun& run, const std::optional<Uuid>& location) {
  // An empty result doubles as the sign that the span is off: inv_list_ledger_page adds its page
  // field only to a list that is not empty. Asking first also saves turning identifiers into text
  // for a span that is not entered.
  if (!span_enabled(overview_use_case("list_ledger"))) return {};
  // This is the location really read, after a bound user's branch has replaced the one asked for.
  // The commands' own fields keep the one asked for, so the two can differ.
  return {{"location_id", debug_of(location)},
          {"tenant_id", run.context.tenant_id.to_string()},
          {"user_id", run.context.user_id.to_string()}};
}

// Parses an optional identifier argument; the INVALID_ID answer otherwise.
std::optional<Answer> overview_parse_optional(std::string_view command,
                                              const std::optional<std::string>& text,
                                              std::optional<Uuid>& parsed,
                                              const SpanFields& fields) {
  // An engaged result means failure, so an absent argument and a good one both return nullopt.
  // They differ in `parsed`, which stays empty for the absent one.
  if (!text) return std::nullopt;
  Uuid id;
  SpanFields invalid = fields;
  // The tenant is not known until the command context exists, so its field is logged empty. Adding
  // it to a copy leaves the caller's fields as they were for the frame that follows.
  invalid.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kOverviewFrame, command, *text, id, invalid)) return failed;
  parsed = id;
  return std::nullopt;
}

// The ledger's location: the branch of a bound user, whatever was asked.
std::optional<Uuid> ledger_location(const FrameRun& run, const std::optional<Uuid>& requested) {
  // A bound user who asks for another branch is not refused here: with scope A and a request for B
  // the result is A. With neither, the filter carries no location.
  return run.scope ? run.scope : requested;
}

// Page 0 is page 1; the size defaults to 25 and lies in 1..100.
std::uint32_t clamp_page(std::optional<std::uint32_t> page) {
  return std::max<std::uint32_t>(page.value_or(1), 1);
}
std::uint32_t clamp_page_size(std::optional<std::uint32_t> size) {
  // A size out of range is moved to the nearest bound instead of failing: 0 gives 1 and 500 gives
  // 100.
  return std::clamp<std::uint32_t>(size.value_or(25), 1, 100);
}

// Room for the few values of one snapshot that are its own (a text of
// literal keys and quoted values, each no longer than its form's longest).
class RowText {
 public:
  // text() gives everything since the last clear, so add() must clear between its groups of
  // values; otherwise the id would be appended a second time together with the quantities.
  void clear() { end_ = buf_; }
  // The room left is not looked at, so a key or value added in add() has to be counted against the
  // size of buf_. The 32 beside each value's longest form covers its key and quotes:
  // ,"lastUpdatedAt": takes 17 characters and the two quotes make 19.
  void put(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
  }
  template <class T>
  void quoted(const T& value) {
    *end_++ = '"';
    // The value writes its text at end_ and returns the place after it, which becomes the new end.
    // With if constexpr the branch not taken is not compiled for T, so the other types need no
    // write_json_text.
    if constexpr (std::is_same_v<T, domain::shared::Timestamp>) {
      end_ = value.write_json_text(end_);
    } else {
      end_ = value.write_text(end_);
    }
    *end_++ = '"';
  }
  // The view points into buf_ and holds only until the next clear or put, so it is appended at
  // once.
  std::string_view text() const { return {buf_, static_cast<std::size_t>(end_ - buf_)}; }

 private:
  // The longest of the three texts written: two timestamps and their keys.
  char buf_[2 * (domain::shared::Timestamp::kMaxTextSize + 32) +
            3 * (domain::shared::Decimal::kMaxTextSize + 32)];
  // Points into this same object, so a copied RowText would go on writing into the buffer of the
  // one it was copied from.
  char* end_ = buf_;
};

// The snapshot list's reply, written record by record in the text of the
// records' own writer (the same keys, in their order, the same absence
// rules, each value by its own form). What a product's snapshots share (its
// name, SKU, threshold, stock unit and unit lists) and what a location's
// share is written once, and copied for every further snapshot of it: the
// unit lists are most of a snapshot's text.
class SnapshotListReply {
 public:
  // The text goes out in pieces as it is written when `channel` takes them.
  explicit SnapshotListReply(const Reply& channel) : list_(kRoomPerSnapshot, &channel) {}

  // Joins one record in this order: id, tenant, product head, location, quantities, product tail,
  // times. The shared pieces are brought up to date first. For the rows P1/L1, P1/L2, P2/L1 the
  // product texts are written twice and the location texts twice, because the third row finds L1
  // in places_.
  void add(const records::inventory::StockSnapshotRecord& s) {
    // The record is written straight into the list's buffer. next() is called once for each
    // snapshot, and the buffer is asked for again each time.
    std::string& out = list_.next().buffer();
    // The kept texts start with their own comma, because the id opens the object and something
    // always stands before them.
    if (!tenant_ || *tenant_ != s.tenant_id) {
      records::TextWriter t;
      t.raw(R"(,"tenantId":)");
      records::write_to<Uuid>(t, s.tenant_id);
      tenant_text_ = t.take();
      tenant_ = s.tenant_id;
    }
    // Only the last product is kept, so the saving depends on a product's snapshots coming one
    // after another. A product that returns after a different one is simply written again.
    if (!same_product(s)) remember_product(s);
    auto place = places_.find(s.location_id);
    // Locations come round again under further products, so they stay in a map instead of only the
    // last one. An entry whose name or type differs from this row's is replaced, otherwise the row
    // would carry the older text.
    if (place == places_.end() || place->second.name != s.location_name ||
        place->second.type != s.location_type) {
      place = places_
                  .insert_or_assign(s.location_id,
                                    Place{s.location_name, s.location_type, place_text(s)})
                  .first;
    }
    // The snapshot's own values are written as their forms write them (a
    // quoted text, nothing in it to escape) into a small buffer, and the
    // buffer appended at once, instead of character by character.
    RowText row;
    row.put(R"({"id":)");
    row.quoted(s.id);
    out.append(row.text());
    out.append(tenant_text_);
    out.append(product_head_);
    out.append(place->second.text);
    row.clear();
    row.put(R"(,"onHand":)");
    row.quoted(s.on_hand);
    row.put(R"(,"reserved":)");
    row.quoted(s.reserved);
    row.put(R"(,"available":)");
    row.quoted(s.available);
    out.append(row.text());
    // The tail follows the quantities to keep the keys in the record's order, which is why the
    // product's text is kept in two pieces.
    out.append(product_tail_);
    row.clear();
    row.put(R"(,"lastUpdatedAt":)");
    row.quoted(s.last_updated_at);
    // An absent time leaves the key out; null is not written.
    if (s.last_synced_at) {
      row.put(R"(,"lastSyncedAt":)");
      row.quoted(*s.last_synced_at);
    }
    row.put("}");
    out.append(row.text());
  }

  // Called once, after the last add().
  std::string take() { return list_.take(); }

 private:
  // Whether the texts kept are this snapshot's product's (the unit lists
  // come with the product).
  bool same_product(const records::inventory::StockSnapshotRecord& s) const {
    // have_product_ is asked first: before the first snapshot product_ holds only its default
    // value, which must not count as a match. Apart from the unit lists, each value written in the
    // head or the tail is compared, so a field added to those texts belongs here and among the
    // copies in remember_product too.
    return have_product_ && product_ == s.product_id && name_ == s.product_name && sku_ == s.sku &&
           threshold_ == s.low_stock_threshold && symbol_ == s.unit_symbol &&
           stock_unit_ == s.stock_unit_id;
  }

  // The product's fields before the location's, and those after the quantities.
  void remember_product(const records::inventory::StockSnapshotRecord& s) {
    records::TextWriter head;
    head.raw(R"(,"productId":)");
    records::write_to<Uuid>(head, s.product_id);
    head.raw(R"(,"productName":)");
    head.string(s.product_name);
    head.raw(R"(,"sku":)");
    head.string(s.sku);
    product_head_ = head.take();
    records::TextWriter tail;
    // Absent values, and the empty lists further down, leave their keys out. A product with a
    // threshold and nothing else gives a tail of that one key; a product with none of these gives
    // an empty tail.
    if (s.low_stock_threshold) {
      tail.raw(R"(,"lowStockThreshold":)");
      records::write_to<domain::shared::Decimal>(tail, *s.low_stock_threshold);
    }
    if (s.unit_symbol) {
      tail.raw(R"(,"unitSymbol":)");
      tail.string(*s.unit_symbol);
    }
    if (s.stock_unit_id) {
      tail.raw(R"(,"stockUnitId":)");
      records::write_to<Uuid>(tail, *s.stock_unit_id);
    }
    if (!s.uom_edges.empty()) {
      tail.raw(R"(,"uomEdges":)");
      records::write_to<std::vector<records::inventory::StockUomEdge>>(tail, s.uom_edges);
    }
    if (!s.uom_cascade_groups.empty()) {
      tail.raw(R"(,"uomCascadeGroups":)");
      records::write_to<std::vector<records::inventory::StockUomCascadeGroup>>(
          tail, s.uom_cascade_groups);
    }
    product_tail_ = tail.take();
    // These copies are what same_product holds the next snapshot against. They are set together
    // with the two texts, since a copy newer than its text would let an outdated text be reused.
    product_ = s.product_id;
    name_ = s.product_name;
    sku_ = s.sku;
    threshold_ = s.low_stock_threshold;
    symbol_ = s.unit_symbol;
    stock_unit_ = s.stock_unit_id;
    have_product_ = true;
  }

  static std::string place_text(const records::inventory::StockSnapshotRecord& s) {
    records::TextWriter t;
    t.raw(R"(,"locationId":)");
    records::write_to<Uuid>(t, s.location_id);
    t.raw(R"(,"locationName":)");
    t.string(s.location_name);
    t.raw(R"(,"locationType":)");
    records::write_to<domain::inventory::location::LocationType>(t, s.location_type);
    return t.take();
  }

  // The name and type are kept beside the text so that add() can tell when the text no longer fits
  // a row.
  struct Place {
    std::string name;
    domain::inventory::location::LocationType type;
    std::string text;
  };

  ListReply list_;
  // Empty until the first snapshot, which therefore always writes the tenant's text.
  std::optional<Uuid> tenant_;
  std::string tenant_text_;
  bool have_product_ = false;
  Uuid product_;
  std::string name_;
  std::string sku_;
  std::optional<domain::shared::Decimal> threshold_;
  std::optional<std::string> symbol_;
  std::optional<Uuid> stock_unit_;
  std::string product_head_;
  std::string product_tail_;
  // Gains one entry for each location met and lives as long as the reply.
  std::map<Uuid, Place> places_;
};

}  // namespace

Answer inv_list_snapshots(Engine&, const Call& call, StatePtr state,
                          std::optional<std::string> location_id) {
  const SpanFields fields{{"location_id", debug_of(location_id)}};
  std::optional<Uuid> requested;
  if (auto failed = overview_parse_optional(call.name, location_id, requested, fields))
    return *failed;
  return run_inventory(
      kOverviewScopedFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        // Takes both the branch and the request, because which of them counts depends on what the
        // user may read. The ledger commands use ledger_location instead, where the branch always
        // wins.
        const auto filter = ov::resolve_location_filter(services, run.scope, requested);
        return execute_use_case(run, overview_use_case("list_snapshots"), [&] {
          // Each snapshot is written to the reply as its row is read: the
          // reply text is the only copy of the list, sent in pieces where
          // the channel takes them.
          SnapshotListReply reply(call.reply);
          ov::list_snapshots(services, run.context.tenant_id, filter,
                             [&](const records::inventory::StockSnapshotRecord& snapshot) {
                               reply.add(snapshot);
                             });
          return reply.take();
        });
      });
}

Answer inv_get_stock_summary(Engine&, const Call& call, StatePtr state,
                             std::optional<std::string> location_id,
                             std::optional<std::vector<std::string>> snapshot_ids) {
  const SpanFields fields{{"location_id", debug_of(location_id)}};
  std::optional<Uuid> requested;
  if (auto failed = overview_parse_optional(call.name, location_id, requested, fields))
    return *failed;
  return run_inventory(
      kOverviewScopedFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        // An absent list and an empty one are kept apart: absent leaves ids without a value, while
        // an empty list gives a vector with no elements, and get_summary receives that difference.
        std::optional<std::vector<Uuid>> ids;
        if (snapshot_ids) {
          ids.emplace();
          for (const auto& text : *snapshot_ids) {
            auto parsed = Uuid::parse(text);
            // Thrown, not returned, because the body's result is the reply text. The first bad id
            // ends the command before the location filter is resolved: of a good id, "x" and "y",
            // the answer names "x".
            if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + text};
            ids->push_back(parsed.value());
          }
        }
        const auto filter = ov::resolve_location_filter(services, run.scope, requested);
        return execute_use_case(run, overview_use_case("get_summary"), [&] {
          return records::write_text(ov::get_summary(services, run.context.tenant_id, ids, filter));
        });
      });
}

Answer inv_list_product_reservations(Engine&, const Call& call, StatePtr state,
                                     std::string product_id, std::string location_id) {
  // Both identifiers are required, so they are logged as plain debug text without the Some(...) of
  // the optional ones.
  const SpanFields fields{{"product_id", records::debug_text(product_id)},
                          {"location_id", records::debug_text(location_id)}};
  SpanFields invalid = fields;
  invalid.push_back({"tenant_id", ""});
  Uuid product;
  Uuid location;
  // The product is parsed first, so when both texts are wrong the answer names the product's.
  if (auto failed = invalid_id(kOverviewFrame, call.name, product_id, product, invalid))
    return *failed;
  if (auto failed = invalid_id(kOverviewFrame, call.name, location_id, location, invalid))
    return *failed;
  return run_inventory(
      kOverviewFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        return execute_use_case(run, overview_use_case("list_product_reservations"), [&] {
          return records::write_text(
              ov::list_product_reservations(services, run.context.tenant_id, product, location));
        });
      });
}

Answer inv_list_placement_insights(Engine&, const Call& call, StatePtr state,
                                   std::string location_id) {
  const SpanFields fields{{"location_id", records::debug_text(location_id)}};
  SpanFields invalid = fields;
  invalid.push_back({"tenant_id", ""});
  Uuid requested;
  // The text must be a valid identifier even for a bound user, although that user's branch
  // replaces it in the body below.
  if (auto failed = invalid_id(kOverviewFrame, call.name, location_id, requested, invalid))
    return *failed;
  return run_inventory(
      kOverviewScopedFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        const Uuid location = run.scope.value_or(requested);
        return execute_use_case(run, overview_use_case("list_placement_insights"), [&] {
          return records::write_text(
              ov::list_placement_insights(services, run.context.tenant_id, location));
        });
      });
}

Answer inv_list_ledger(Engine&, const Call& call, StatePtr state,
                       std::optional<std::string> location_id,
                       std::optional<std::string> product_id,
                       std::optional<domain::inventory::MovementType> movement_type,
                       std::optional<std::uint32_t> limit) {
  const SpanFields fields{{"location_id", debug_of(location_id)},
                          {"product_id", debug_of(product_id)},
                          {"movement_type", debug_of(movement_type)},
                          {"limit", debug_of(limit)}};
  std::optional<Uuid> location;
  std::optional<Uuid> product;
  if (auto failed = overview_parse_optional(call.name, location_id, location, fields))
    return *failed;
  if (auto failed = overview_parse_optional(call.name, product_id, product, fields)) return *failed;
  return run_inventory(
      kOverviewScopedFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        // Filled by position: location, product, movement type, limit. The limit is passed on as
        // sent, absent or not.
        const pinv::LedgerListFilter filter{ledger_location(run, location), product, movement_type,
                                            limit};
        return in_use_case_span(
            overview_use_case("list_ledger"), "execute_filtered",
            ledger_span_fields(run, filter.location_id), [&] {
              return records::write_text(ov::list_ledger(services, run.context.tenant_id, filter));
            });
      });
}

Answer inv_list_ledger_page(Engine&, const Call& call, StatePtr state,
                            std::optional<Uuid> location_id, std::optional<Uuid> product_id,
                            std::optional<std::string> search,
                            std::optional<std::string> movement_type,
                            std::optional<BusinessDate> date_from,
                            std::optional<BusinessDate> date_to, std::optional<std::uint32_t> page,
                            std::optional<std::uint32_t> page_size) {
  // The identifiers arrive already parsed, so this command has no INVALID_ID answer of its own to
  // give.
  const SpanFields fields{{"location_id", debug_of(location_id)},
                          {"product_id", debug_of(product_id)},
                          {"movement_type", debug_of(movement_type)},
                          {"date_from", debug_of(date_from)},
                          {"date_to", debug_of(date_to)},
                          {"page", debug_of(page)},
                          {"page_size", debug_of(page_size)}};
  return run_inventory(
      kOverviewScopedFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        // Filled by position, with the product before the location, the reverse of this command's
        // parameters. Both are optional Uuids, so swapping them would still compile and filter by
        // the wrong one.
        const pinv::LedgerQueryFilter filter{search,     movement_type,
                                             date_from,  date_to,
                                             product_id, ledger_location(run, location_id)};
        auto span = ledger_span_fields(run, filter.location_id);
        // Logs the page really read: a request for page 0 shows 0 among the fields above and 1
        // here. The call below clamps the same argument again, so the two agree.
        if (!span.empty()) span.push_back({"page", std::to_string(clamp_page(page))});
        return in_use_case_span(
            overview_use_case("list_ledger"), "execute_page", std::move(span), [&] {
              return records::write_text(ov::list_ledger_page(services, run.context.tenant_id,
                                                              filter, clamp_page(page),
                                                              clamp_page_size(page_size)));
            });
      });
}

// Takes the page command's filter without the page and its size, so the totals do not depend on
// which page is shown.
Answer inv_get_ledger_summary(Engine&, const Call& call, StatePtr state,
                              std::optional<Uuid> location_id, std::optional<Uuid> product_id,
                              std::optional<std::string> search,
                              std::optional<std::string> movement_type,
                              std::optional<BusinessDate> date_from,
                              std::optional<BusinessDate> date_to) {
  const SpanFields fields{{"location_id", debug_of(location_id)},
                          {"product_id", debug_of(product_id)},
                          {"movement_type", debug_of(movement_type)},
                          {"date_from", debug_of(date_from)},
                          {"date_to", debug_of(date_to)}};
  return run_inventory(
      kOverviewScopedFrame, call.name, *state, fields,
      [&](const ai::InventoryServices& services, FrameRun& run) {
        // Must be built in the same way as in inv_list_ledger_page, the branch rule included, or
        // the totals would describe other rows than the pages do.
        const pinv::LedgerQueryFilter filter{search,     movement_type,
                                             date_from,  date_to,
                                             product_id, ledger_location(run, location_id)};
        return in_use_case_span(overview_use_case("list_ledger"), "execute_summary",
                                ledger_span_fields(run, filter.location_id), [&] {
                                  return records::write_text(
                                      ov::ledger_summary(services, run.context.tenant_id, filter));
                                });
      });
}

}  // namespace ferrovane::desktop::commands::inventory

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<domain::inventory::MovementType>;

}  // namespace ferrovane::desktop::commands
