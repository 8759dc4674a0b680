/*
 * Carries out the changes to units, product unit profiles, edges, cascade groups and preset
 * labels, each as one use case run inside one write transaction. Most commands parse their
 * identifiers first, so a malformed one is answered before any transaction is asked for; the two
 * that go through remove_by_id parse inside it instead. All of them end in in_write, which builds
 * the repositories over the transaction and hands the body the change capture that belongs to the
 * same write. The body's string is the reply: the stored record as text, or the literal null where
 * there is nothing to return. For a deletion the row's version has to be read before the use case
 * runs, because it is recorded as the base version afterwards.
 */
#include "desktop/commands/catalog/uom/uom_changes.hpp"

#include "application/catalog/uom/uom_use_cases.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/catalog/uom/uom_services.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/sync/change_capture/capture.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog::uom {

namespace uc = application::catalog::uom;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

namespace {

// The outbox tables named when a version is read and again when the deletion is recorded. Both
// calls of one command must name the same table, or the base version would belong to another row.
constexpr SyncTable kUnitTable = SyncTable::UnitCatalog;
constexpr SyncTable kGroupTable = SyncTable::ProductUomCascadeGroup;
constexpr SyncTable kEdgeTable = SyncTable::ProductUomEdge;

// Span fields carry text, so the edge flags are spelled out as words for them; the use case gets
// the real bool values.
std::string flag_text(bool value) {
  return value ? "true" : "false";
}

// Every text of a list parsed in order; the first that fails answers INVALID_ID.
std::optional<Answer> invalid_ids(std::string_view command, const std::vector<std::string>& texts,
                                  std::vector<Uuid>& parsed, const SpanFields& fields) {
  // Sized up front so that parsed[i] exists for each text and keeps its position; whatever the
  // vector held before is dropped. An empty list leaves it empty and passes, and a repeated id
  // stays repeated, since nothing here removes duplicates or demands at least one.
  parsed.assign(texts.size(), Uuid());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Stops at the first bad text. With three texts of which the second is malformed, the answer
    // names the second, the third is not looked at, and parsed[1] and parsed[2] are of no use to
    // the caller.
    if (auto failed = invalid_id(kUomFrame, command, texts[i], parsed[i], fields)) return failed;
  }
  // An empty optional means that all texts were parsed; callers return early only when an answer
  // is present.
  return std::nullopt;
}

// Runs `body(run, stack, changes) -> std::string` in the command's frame
// inside one write transaction, the repositories wired over it.
template <class Body>
Answer in_write(std::string_view command, const CommandState& state, Body&& body,
                SpanFields fields) {
  // The lambda may capture by reference because run_write delivers the finished Answer before this
  // function returns. The fields arrive by value, so a caller's const list is copied once and the
  // copy is moved on.
  return run_write(
      kUomFrame, command, state,
      [&](FrameRun& run, CommandWrite& write) {
        // Passing the transaction matters: without the second argument UomStack falls back to the
        // state's shared handle, and the use case would then write outside the transaction that
        // the change capture belongs to.
        UomStack stack(run, &write.tx());
        return body(run, stack, write.changes());
      },
      std::move(fields));
}

// The removal commands of a product's edges and cascade groups. Unlike the
// other commands they resolve the context and read the row's version before
// they parse the identifier; the outbox gets the id text exactly as received.
template <class UseCase>
Answer remove_by_id(const Call& call, const CommandState& state, SyncTable table,
                    const std::string& id, UseCase&& use_case) {
  // The use case comes in as a callable so that edges and groups share this order of steps: read
  // the version, parse, delete, record. The table parameter has to match the kind of row that
  // callable removes.
  return in_write(call.name, state,
                  [&](FrameRun& run, UomStack& stack, ChangeCapture& changes) {
                    // Looked up by the text as received, and ahead of the use case, so that the
                    // version is the one the row had before its removal.
                    const auto before = changes.version(table, id);
                    auto parsed = Uuid::parse(id);
                    // The body has to return the reply text, so at this point a bad identifier can
                    // only be reported by throwing. The code and message are set here by hand
                    // rather than through invalid_id, which yields an Answer.
                    if (!parsed)
                      throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
                    // An exception from the use case leaves the body here, so no deletion is
                    // recorded for a removal that failed.
                    use_case(run, stack, parsed.value());
                    // A row whose version was not found is still recorded, with base version 0.
                    // The unit deletion further down differs: it records nothing in that case.
                    changes.deletion(table, id, before.value_or(0));
                    return std::string("null");
                  },
                  {{"id", id}});
}

}  // namespace

// Has no identifier to parse, so it goes straight to the transaction; what the request may contain
// is left to the reader of the argument and to the use case.
Answer catalog_create_uom_unit(Engine&, const Call& call, StatePtr state,
                               records::catalog::CreateUomUnitRequest req) {
  SpanFields fields;
  // Turning the whole request into a field is done only when the span is enabled; otherwise the
  // list stays empty and the command runs the same way.
  if (span_enabled(kUomFrame)) fields.push_back(request_field("req", req));
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
        // The use case gets the tenant and user from the resolved context and not from the
        // request, so a caller cannot choose them through its arguments.
        auto unit = execute_use_case(run, kUomUseCases, [&] {
          return uc::create_unit(stack.services, run.context.tenant_id, run.context.user_id, req);
        });
        // Written out after the use case has returned but still inside the transaction body, so an
        // exception here leaves the body just as a failed use case would.
        return records::write_text(unit);
      },
      std::move(fields));
}

// Name and symbol go to the use case exactly as sent, without trimming or an emptiness test here.
Answer catalog_update_uom_unit(Engine&, const Call& call, StatePtr state, std::string id,
                               std::string name, std::string symbol) {
  Uuid unit_id;
  const SpanFields fields{{"id", id}, {"name", name}, {"symbol", symbol}};
  // On failure the answer is ready to return; on success unit_id has been filled in through the
  // reference and the lambda below uses it instead of the text.
  if (auto failed = invalid_id(kUomFrame, call.name, id, unit_id, fields)) return *failed;
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
        auto unit = execute_use_case(run, kUomUseCases, [&] {
          return uc::update_unit(stack.services, run.context.tenant_id, run.context.user_id,
                                 unit_id, name, symbol);
        });
        return records::write_text(unit);
      },
      fields);
}

// Parses first, unlike the removals of edges and groups, yet still uses the text for the outbox
// and the parsed value for the use case.
Answer catalog_delete_uom_unit(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid unit_id;
  const SpanFields fields{{"id", id}};
  if (auto failed = invalid_id(kUomFrame, call.name, id, unit_id, fields)) return *failed;
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture& changes) {
        // Read before the deletion; the outbox gets the id exactly as received.
        const auto before = changes.version(kUnitTable, id);
        // Runs whether or not a version was found above; only the recording depends on that. An
        // exception from here skips the recording.
        execute_use_case(run, kUomUseCases, [&] {
          uc::delete_unit(stack.services, run.context.tenant_id, run.context.user_id, unit_id);
        });
        // A unit this device never held (another device's, not pulled yet)
        // is not deleted here, and no deletion of it goes to the server.
        if (before) changes.deletion(kUnitTable, id, *before);
        return std::string("null");
      },
      fields);
}

// Builds the input one identifier at a time, and the order decides which one is reported when
// several are bad: product, stock unit, purchase unit, sales unit, price unit. If the stock and
// sales units are both malformed, the answer names the stock unit.
Answer catalog_create_product_uom_profile(Engine&, const Call& call, StatePtr state,
                                          std::string product_id, std::string stock_unit_id,
                                          std::string default_purchase_unit_id,
                                          std::string default_sales_unit_id,
                                          std::optional<std::string> default_price_unit_id) {
  // A missing price unit is logged as an empty text, so in the span it looks the same as one that
  // was sent empty. Both are also treated alike further down.
  const SpanFields fields{{"product_id", product_id},
                          {"stock_unit_id", stock_unit_id},
                          {"default_purchase_unit_id", default_purchase_unit_id},
                          {"default_sales_unit_id", default_sales_unit_id},
                          {"default_price_unit_id", default_price_unit_id.value_or("")}};
  records::catalog::ProductUomProfileInput input;
  if (auto failed = invalid_id(kUomFrame, call.name, product_id, input.product_id, fields))
    return *failed;
  if (auto failed = invalid_id(kUomFrame, call.name, stock_unit_id, input.stock_unit_id, fields))
    return *failed;
  if (auto failed = invalid_id(kUomFrame, call.name, default_purchase_unit_id,
                               input.default_purchase_unit_id, fields)) {
    return *failed;
  }
  if (auto failed = invalid_id(kUomFrame, call.name, default_sales_unit_id,
                               input.default_sales_unit_id, fields)) {
    return *failed;
  }
  // An empty text counts as no price unit.
  if (default_price_unit_id && !default_price_unit_id->empty()) {
    // Parsed into a local first, so the input's price unit is assigned only after a good parse and
    // otherwise keeps its initial state.
    Uuid price;
    if (auto failed = invalid_id(kUomFrame, call.name, *default_price_unit_id, price, fields))
      return *failed;
    input.default_price_unit_id = price;
  }
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
        // The profile, edge and group commands list their span fields themselves and pass only the
        // tenant, whereas the unit and preset label commands go through execute_use_case and pass
        // the user too.
        auto profile = in_use_case_span(
            kUomUseCases, "execute", {{"tenant_id", run.context.tenant_id.to_string()}},
            [&] { return uc::create_profile(stack.services, run.context.tenant_id, input); });
        return records::write_text(profile);
      },
      fields);
}

// The factor arrives as a Decimal that the argument reader has already parsed, so only the two
// identifiers can fail before the transaction. Its range and the combination of flags are not
// tested here.
Answer catalog_add_product_uom_edge(Engine&, const Call& call, StatePtr state,
                                    std::string product_id, std::string unit_id,
                                    domain::shared::Decimal to_stock_factor, bool is_stock,
                                    bool is_sales, bool is_purchase, bool is_loose,
                                    bool is_reporting) {
  const SpanFields fields{{"product_id", product_id},
                          {"unit_id", unit_id},
                          {"to_stock_factor", domain::shared::Decimal::to_text(to_stock_factor)},
                          {"is_stock", flag_text(is_stock)},
                          {"is_sales", flag_text(is_sales)},
                          {"is_purchase", flag_text(is_purchase)},
                          {"is_loose", flag_text(is_loose)},
                          {"is_reporting", flag_text(is_reporting)}};
  // Filled by position: the two empty braces hold the places of the identifiers, which are set
  // below once parsed. The five flags are all bool, so exchanging two of them would still compile
  // and store the wrong roles; keep them in the order in which the input type declares them.
  records::catalog::ProductUomEdgeInput input{{},       {},          to_stock_factor, is_stock,
                                              is_sales, is_purchase, is_loose,        is_reporting};
  if (auto failed = invalid_id(kUomFrame, call.name, product_id, input.product_id, fields))
    return *failed;
  if (auto failed = invalid_id(kUomFrame, call.name, unit_id, input.unit_id, fields))
    return *failed;
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
        auto added = in_use_case_span(
            kUomUseCases, "execute", {{"tenant_id", run.context.tenant_id.to_string()}},
            [&] { return uc::add_edge(stack.services, run.context.tenant_id, input); });
        const auto& edge = added.edge;
        return records::write_text(edge);
      },
      fields);
}

// Leaves the parsing to remove_by_id, so its span shows the edge id in the parsed value's own text
// form rather than as sent.
Answer catalog_remove_product_uom_edge(Engine&, const Call& call, StatePtr state, std::string id) {
  return remove_by_id(
      call, *state, kEdgeTable, id, [](FrameRun& run, UomStack& stack, const Uuid& edge_id) {
        in_use_case_span(
            kUomUseCases, "execute",
            {{"edge_id", edge_id.to_string()}, {"tenant_id", run.context.tenant_id.to_string()}},
            [&] { uc::remove_edge(stack.services, run.context.tenant_id, edge_id); });
      });
}

// The unit ids are left out of the span fields. The product id is tested before the list, so a bad
// product is reported ahead of a bad unit.
Answer catalog_create_cascade_group(Engine&, const Call& call, StatePtr state,
                                    std::string product_id, std::string label,
                                    std::vector<std::string> unit_ids) {
  const SpanFields fields{{"product_id", product_id}, {"label", label}};
  records::catalog::CreateCascadeGroupInput input;
  if (auto failed = invalid_id(kUomFrame, call.name, product_id, input.product_id, fields))
    return *failed;
  if (auto failed = invalid_ids(call.name, unit_ids, input.unit_ids, fields)) return *failed;
  // Moved only after the fields have been built from the label and the identifiers have passed;
  // from here on the label is to be read from the input alone.
  input.label = std::move(label);
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
        auto group = in_use_case_span(
            kUomUseCases, "execute", {{"tenant_id", run.context.tenant_id.to_string()}},
            [&] { return uc::create_cascade_group(stack.services, run.context.tenant_id, input); });
        return records::write_text(group);
      },
      fields);
}

// Takes the complete list of unit ids, in the order sent, together with the label; there is no
// form that changes just one of them. The group's own id is tested before the units.
Answer catalog_update_cascade_group(Engine&, const Call& call, StatePtr state, std::string id,
                                    std::string label, std::vector<std::string> unit_ids) {
  const SpanFields fields{{"id", id}, {"label", label}};
  records::catalog::UpdateCascadeGroupInput input;
  if (auto failed = invalid_id(kUomFrame, call.name, id, input.id, fields)) return *failed;
  if (auto failed = invalid_ids(call.name, unit_ids, input.unit_ids, fields)) return *failed;
  input.label = std::move(label);
  return in_write(
      call.name, *state,
      [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
        auto group = in_use_case_span(
            kUomUseCases, "execute", {{"tenant_id", run.context.tenant_id.to_string()}},
            [&] { return uc::update_cascade_group(stack.services, run.context.tenant_id, input); });
        return records::write_text(group);
      },
      fields);
}

// The lambda captures the id by reference in order to log it as received; that holds because
// remove_by_id finishes the work before this function returns.
Answer catalog_delete_cascade_group(Engine&, const Call& call, StatePtr state, std::string id) {
  return remove_by_id(
      call, *state, kGroupTable, id, [&id](FrameRun& run, UomStack& stack, const Uuid& group_id) {
        in_use_case_span(
            kUomUseCases, "execute", {{"id", id}, {"tenant_id", run.context.tenant_id.to_string()}},
            [&] { uc::delete_cascade_group(stack.services, run.context.tenant_id, group_id); });
      });
}

// Neither text is an identifier, so nothing can be refused before the transaction. Note the
// argument order of the use case: signature and label come before the tenant and user, the reverse
// of the unit commands.
Answer catalog_set_uom_preset_label(Engine&, const Call& call, StatePtr state,
                                    std::string signature, std::string label) {
  return in_write(call.name, *state,
                  [&](FrameRun& run, UomStack& stack, ChangeCapture&) {
                    execute_use_case(run, kUomUseCases, [&] {
                      return uc::set_preset_label(stack.services, signature, label,
                                                  run.context.tenant_id, run.context.user_id);
                    });
                    return std::string("null");
                  },
                  {{"signature", signature}, {"label", label}});
}

}  // namespace ferrovane::desktop::commands::catalog::uom

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::catalog::CreateUomUnitRequest>;

}  // namespace ferrovane::desktop::commands
