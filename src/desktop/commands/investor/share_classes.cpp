/*
 * Answers the share class commands by passing the matching governance use case, as a function
 * pointer, to the shared runner for a read, a get, a write or a delete. The kShareClasses register
 * goes along with each call, and the files hold no state of their own.
 */
#include "desktop/commands/investor/share_classes.hpp"

#include <utility>

#include "application/governance/share_classes.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::SyncTable;

// Target and use case path belong together: a command passing another register would report its
// failures under the wrong module.
constexpr Register kShareClasses{{kShareClassesTarget, Area::Governance, {}, false},
                                 "ferrovane_application::use_cases::governance::share_classes"};

}  // namespace

Answer share_class_list(Engine&, const Call& call, StatePtr state) {
  return read_command(kShareClasses, call, *state, &ag::share_classes::list);
}

Answer share_class_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kShareClasses, call, *state, id, &ag::share_classes::get);
}

Answer share_class_create(Engine&, const Call& call, StatePtr state,
                          rg::CreateShareClassRequest req) {
  return write_command(kShareClasses, call, *state, req, &ag::share_classes::create);
}

Answer share_class_update(Engine&, const Call& call, StatePtr state,
                          rg::UpdateShareClassRequest req) {
  return write_command(kShareClasses, call, *state, req, &ag::share_classes::update);
}

Answer share_class_delete(Engine&, const Call& call, StatePtr state, std::string id,
                          std::int64_t version) {
  // Id and version travel together to the use case, and SyncTable::ShareClasses has to name the
  // table whose row it removes.
  return delete_command(kShareClasses, call, *state, id, version, DeleteId::ParsedInContext,
                        SyncTable::ShareClasses, &ag::share_classes::remove);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

// An explicit instantiation must stand in a namespace enclosing the template, which is why the
// investor namespace is closed first. A new request form needs its own line.
template struct ArgumentReader<records::governance::CreateShareClassRequest>;
template struct ArgumentReader<records::governance::UpdateShareClassRequest>;

}  // namespace ferrovane::desktop::commands
