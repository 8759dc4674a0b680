/*
 * Answers the unit-of-measure queries by running one use case over the shared database handle and
 * returning its result as text. Identifiers and the size of a product list are tested before
 * run_frame resolves the context, so such mistakes are answered without touching the database.
 * Inside the frame a UomStack is built per call without a write transaction, which makes it take
 * the state's handle or throw when there is none. The result is turned into text inside the use
 * case span, so that work counts towards the span.
 */
#include "desktop/commands/catalog/uom/uom_reads.hpp"

#include <fmt/format.h>

#include "application/catalog/uom/uom_use_cases.hpp"
#include "desktop/commands/catalog/uom/uom_services.hpp"
#include "desktop/commands/frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog::uom {

namespace uc = application::catalog::uom;
using domain::shared::Uuid;

Answer catalog_list_uom_units(Engine&, const Call& call, StatePtr state) {
  return run_frame(kUomFrame, call.name, *state, [](FrameRun& run) {
    UomStack stack(run);
    return execute_use_case(run, kUomUseCases, [&] {
      return records::write_text(
          uc::list_units(stack.services, run.context.tenant_id, run.context.user_id));
    });
  });
}

// The frame's fields show the product id as sent, while the use case span shows the parsed value's
// text; the two can differ when the id came in another accepted form.
Answer catalog_get_product_uom(Engine&, const Call& call, StatePtr state, std::string product_id) {
  Uuid id;
  const SpanFields fields{{"product_id", product_id}};
  if (auto failed = invalid_id(kUomFrame, call.name, product_id, id, fields)) return *failed;
  return run_frame(
      kUomFrame, call.name, *state,
      [&](FrameRun& run) {
        UomStack stack(run);
        return in_use_case_span(
            kUomUseCases, "execute",
            {{"product_id", id.to_string()}, {"tenant_id", run.context.tenant_id.to_string()}},
            [&] {
              return records::write_text(
                  uc::get_product_uom(stack.services, run.context.tenant_id, id));
            });
      },
      fields);
}

// A call with exactly 2000 ids passes the limit and one with 2001 is refused. Repeated ids count
// towards it, because the raw list is measured. An empty list goes through to the use case.
Answer catalog_get_product_uoms(Engine&, const Call& call, StatePtr state,
                                std::vector<std::string> product_ids) {
  const std::string count = std::to_string(product_ids.size());
  const SpanFields fields{{"count", count}};
  // The limit is tested before any element is parsed.
  if (product_ids.size() > kMaxProductsPerRequest) {
    const error::CommandError failure{
        "VALIDATION", fmt::format("At most {} products per request", kMaxProductsPerRequest)};
    // The refusal happens before run_frame, so the command's span is opened by hand here; the
    // failure event written next then falls inside a span with the command's name and the count.
    platform::logging::SpanScope span(platform::logging::Level::info, kUomFrame.target,
                                      std::string(call.name), fields);
    detail::write_failure_event(kUomFrame, call.name, failure);
    return Answer::failure(failure);
  }
  // Sized in advance so that each parsed id lands at the position of its text; the first malformed
  // one ends the call.
  std::vector<Uuid> ids(product_ids.size());
  for (std::size_t i = 0; i < product_ids.size(); ++i) {
    if (auto failed = invalid_id(kUomFrame, call.name, product_ids[i], ids[i], fields))
      return *failed;
  }
  return run_frame(
      kUomFrame, call.name, *state,
      [&](FrameRun& run) {
        UomStack stack(run);
        return in_use_case_span(
            kUomUseCases, "execute_many",
            {{"tenant_id", run.context.tenant_id.to_string()}, {"count", count}}, [&] {
              return records::write_text(
                  uc::execute_many(stack.services, run.context.tenant_id, ids));
            });
      },
      fields);
}

// Takes no arguments, so the frame gets no extra fields; the tenant comes from the context and
// limits what is listed.
Answer catalog_list_uom_presets(Engine&, const Call& call, StatePtr state) {
  return run_frame(kUomFrame, call.name, *state, [](FrameRun& run) {
    UomStack stack(run);
    return in_use_case_span(
        kUomUseCases, "execute", {{"tenant_id", run.context.tenant_id.to_string()}}, [&] {
          return records::write_text(uc::list_presets(stack.services, run.context.tenant_id));
        });
  });
}

}  // namespace ferrovane::desktop::commands::catalog::uom
