// What the returns commands (sales returns, purchase returns, damage cases)
// share: the repositories and services of one call (`Wiring`, over the
// shared handle or over the command's write transaction, its parts given by
// desktop/commands/trading/document_frame.hpp), one document kind's frames
// and span names (`Document`), the branch check of a stored document, and
// the commands every kind has alike: drafts, status moves by id, the
// detail, the list and a party's returnable lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/returns/damage_cases.hpp"
#include "application/returns/purchase_returns.hpp"
#include "application/returns/sales_returns.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "desktop/commands/returns/returns_frame.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::returns {

class Wiring {
 public:
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr);

  application::returns::sales_returns::SalesReturnServices sales_returns(const FrameRun& run);
  application::returns::purchase_returns::PurchaseReturnServices purchase_returns(
      const FrameRun& run);
  application::returns::damage_cases::DamageCaseServices damage_cases(const FrameRun& run);

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::returns::SalesReturnRepository sales_returns_;
  persistence::returns::PurchaseReturnRepository purchase_returns_;
  persistence::returns::DamageCaseRepository damage_cases_;
  persistence::finance::TransactionRepository money_;
  persistence::trading::SalesOrderRepository sales_orders_;
  persistence::trading::PurchaseOrderRepository purchase_orders_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// The wiring of one document kind for the shared frames: its `services(run)`
// are the kind's.
template <auto Pick>
struct KindWiring : Wiring {
  using Wiring::Wiring;
  auto services(const FrameRun& run) { return (this->*Pick)(run); }
};

// One document kind's commands: the frame of its changes and list (with the
// user's branch) and of its detail (without), and the prefix of its use
// cases' span names; `W` its wiring.
template <class W>
struct Document {
  FrameSpec scoped;
  FrameSpec plain;
  std::string_view use_cases;

  std::string use_case(std::string_view name) const {
    return trading::use_case_name(use_cases, name);
  }

  // `body(services, run) -> std::string` in the frame `spec` over the shared
  // handle; `fields` are the span's besides tenant_id.
  template <class Body>
  Answer read(const FrameSpec& spec, std::string_view command, const CommandState& state,
              SpanFields fields, Body&& body) const {
    return run_wired<W>(spec, command, state, std::move(fields), std::forward<Body>(body));
  }

  // `body(services, run, changes) -> std::string` in one write transaction.
  template <class Body>
  Answer write(const FrameSpec& spec, std::string_view command, const CommandState& state,
               SpanFields fields, Body&& body) const {
    return run_wired_write<W>(spec, command, state, std::move(fields), std::forward<Body>(body));
  }
};

// The store of each document kind's headers, for the branch check below.
inline const persistence::returns::SalesReturnRepository& documents_of(
    const application::returns::sales_returns::SalesReturnServices& s) {
  return s.returns;
}
inline const persistence::returns::PurchaseReturnRepository& documents_of(
    const application::returns::purchase_returns::PurchaseReturnServices& s) {
  return s.returns;
}
inline const persistence::returns::DamageCaseRepository& documents_of(
    const application::returns::damage_cases::DamageCaseServices& s) {
  return s.cases;
}

// A stored document of another branch is refused before its use case runs
// (read on the services' handle: the command's transaction in a write); a
// document that is not there is left to the use case's not-found answer.
template <class Services>
void check_stored_branch(const FrameRun& run, const Services& services,
                         const domain::shared::Uuid& id) {
  if (!run.scope) return;
  if (const auto stored =
          documents_of(services).find_header(services.db, run.context.tenant_id, id))
    check_stored_location(run, stored->location_id);
}

// Who acts in a use case: the tenant, the user and the user's full name.
template <class Actor>
Actor actor_of(const FrameRun& run) {
  return Actor{run.context.tenant_id, run.context.user_id, run.context.full_name};
}

// An optional identifier argument parsed into `parsed` when given, or the
// INVALID_ID failure as `invalid_id` answers it.
std::optional<Answer> invalid_optional_id(const FrameSpec& spec, std::string_view command,
                                          const std::optional<std::string>& id,
                                          std::optional<domain::shared::Uuid>& parsed,
                                          const SpanFields& span_fields);

// A draft command (create, update): the request's location held to the
// user's branch, the branch of the stored document `stored` checked (an
// update's), each line's unit resolved (`unit` for a line without one),
// then `run_use_case(services, run) -> record`, its record the reply.
template <class W, class Request, class Run>
Answer draft_command(const Document<W>& doc, const Call& call, const CommandState& state,
                     Request& req, DefaultUnit unit, std::string_view name,
                     const std::optional<domain::shared::Uuid>& stored, Run&& run_use_case) {
  return doc.write(
      doc.scoped, call.name, state, req_span_field(doc.scoped, req),
      [&](const auto& services, FrameRun& run, desktop::sync::change_capture::ChangeCapture&) {
        apply_branch(run, req.location_id);
        if (stored) check_stored_branch(run, services, *stored);
        resolve_units(services.db, run.context.tenant_id, req.items, unit);
        const auto record =
            execute_use_case(run, doc.use_case(name), [&] { return run_use_case(services, run); });
        return records::write_text(record);
      });
}

// A status command on one document by id: the id parsed first (`fields` are
// the span's besides tenant_id), the branch of the stored document checked,
// then `run_use_case(services, run, id) -> record`, its record the reply.
template <class W, class Run>
Answer status_command(const Document<W>& doc, const Call& call, const CommandState& state,
                      const std::string& id, SpanFields fields, std::string_view name,
                      Run&& run_use_case) {
  return trading::on_document<W>(
      doc.scoped, call.name, state, id, std::move(fields),
      [&](const auto& services, FrameRun& run, desktop::sync::change_capture::ChangeCapture&,
          const domain::shared::Uuid& parsed) {
        check_stored_branch(run, services, parsed);
        const auto record = execute_use_case(run, doc.use_case(name),
                                             [&] { return run_use_case(services, run, parsed); });
        return records::write_text(record);
      });
}

// The detail of one document by id (another branch's is refused by the
// branch wall before the command runs, as the list leaves it out):
// `get(services, tenant_id, id) -> record`.
template <class W, class Get>
Answer get_command(const Document<W>& doc, const Call& call, const CommandState& state,
                   const std::string& id, Get&& get) {
  return trading::read_one_document<W>(
      doc.scoped, call.name, state, id,
      [&](const auto& services, FrameRun& run, const domain::shared::Uuid& parsed) {
        return execute_use_case(run, doc.use_case("get"), [&] {
          return records::write_text(get(services, run.context.tenant_id, parsed));
        });
      });
}

// The list of one document kind, at the requested location narrowed to the
// user's branch: `list(services, tenant_id, location) -> records`.
template <class W, class List>
Answer list_command(const Document<W>& doc, const Call& call, const CommandState& state,
                    const std::optional<std::string>& location_id, List&& list) {
  std::optional<domain::shared::Uuid> requested;
  if (auto failed =
          invalid_optional_id(doc.scoped, call.name, location_id, requested,
                              {{"location_id", location_id.value_or("")}, {"tenant_id", ""}}))
    return *failed;
  return doc.read(doc.scoped, call.name, state, {{"location_id", location_id.value_or("")}},
                  [&](const auto& services, FrameRun& run) {
                    const auto location = scoped_location_filter(run.scope, requested);
                    return execute_use_case(run, doc.use_case("list"), [&] {
                      return records::write_text(list(services, run.context.tenant_id, location));
                    });
                  });
}

// A party's order lines that can still be returned (no branch rule), the
// party's id in the span field `party_field`: `lines(services, tenant_id,
// party, exclude, sink)` hands each line's record to `sink`, which writes it
// into the reply at once (the reply text is the only copy of the list).
// More than one returnable line's text takes (about 440 bytes with its
// ids, names and four amounts).
inline constexpr std::size_t kRoomPerReturnableLine = 640;

template <class W, class Lines>
Answer returnable_lines_command(const Document<W>& doc, const Call& call, const CommandState& state,
                                std::string_view party_field, const std::string& party_id,
                                const std::optional<std::string>& exclude_return_id,
                                Lines&& lines) {
  SpanFields fields{{std::string(party_field), party_id},
                    {"exclude_return_id", exclude_return_id.value_or("")}};
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  domain::shared::Uuid party;
  if (auto failed = invalid_id(doc.plain, call.name, party_id, party, refused)) return *failed;
  std::optional<domain::shared::Uuid> exclude;
  if (auto failed = invalid_optional_id(doc.plain, call.name, exclude_return_id, exclude, refused))
    return *failed;
  return doc.read(doc.plain, call.name, state, std::move(fields),
                  [&](const auto& services, FrameRun& run) {
                    return execute_use_case(run, doc.use_case("list::returnable_lines"), [&] {
                      ListReply reply(kRoomPerReturnableLine);
                      lines(services, run.context.tenant_id, party, exclude,
                            [&](const records::returns::ReturnableLineRecord& line) {
                              reply.add<records::returns::ReturnableLineRecord>(line);
                            });
                      return reply.take();
                    });
                  });
}

}  // namespace ferrovane::desktop::commands::returns
