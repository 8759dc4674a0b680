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
    return records::write_text(uc::list_units(stack.services, run.context.tenant_id, run.context.user_id));
  });
}

Answer catalog_get_product_uom(Engine&, const Call& call, StatePtr state, std::string product_id) {
  Uuid id;
  if (auto failed = invalid_id(kUomFrame, call.name, product_id, id)) return *failed;
  return run_frame(kUomFrame, call.name, *state, [&](FrameRun& run) {
    UomStack stack(run);
    return records::write_text(uc::get_product_uom(stack.services, run.context.tenant_id, id));
  });
}

Answer catalog_get_product_uoms(Engine&, const Call& call, StatePtr state, std::vector<std::string> product_ids) {
  // The limit is tested before any element is parsed.
  if (product_ids.size() > kMaxProductsPerRequest) {
    const error::CommandError failure{"VALIDATION",
                                      fmt::format("At most {} products per request", kMaxProductsPerRequest)};
    detail::write_failure_event(kUomFrame, call.name, failure);
    return Answer::failure(failure);
  }
  std::vector<Uuid> ids(product_ids.size());
  for (std::size_t i = 0; i < product_ids.size(); ++i) {
    if (auto failed = invalid_id(kUomFrame, call.name, product_ids[i], ids[i])) return *failed;
  }
  return run_frame(kUomFrame, call.name, *state, [&](FrameRun& run) {
    UomStack stack(run);
    return records::write_text(uc::execute_many(stack.services, run.context.tenant_id, ids));
  });
}

}  // namespace ferrovane::desktop::commands::catalog::uom
