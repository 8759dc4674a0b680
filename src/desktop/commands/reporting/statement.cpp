/*
 * Answers one party's statement: the party id is parsed before any frame opens, and the rest runs
 * inside the run_frame lambda, which parses the location, tests the branch scope and hands a
 * StatementRequest to execute_text. A bad party id returns its failure directly, while refusals
 * inside the lambda leave as a thrown CommandError. The text the use case gives is the lambda's
 * result.
 */
#include "desktop/commands/reporting/statement.hpp"

#include "application/reporting/party_statement.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/frame.hpp"

namespace ferrovane::desktop::commands::reporting {

namespace {

namespace aps = application::reporting::party_statement;
using domain::shared::Uuid;

constexpr FrameSpec kPartyStatementFrame{kPartyStatementTarget, Area::CustomerPrograms};

}  // namespace

Answer reporting_get_party_statement(Engine&, const Call& call, StatePtr state,
                                     records::reporting::PartyStatementInput input) {
  const SpanFields fields{{"party_type", input.party_type}, {"party_id", input.party_id}};
  Uuid party;
  // Fills party on success, so it has to run before the lambda below, which reads party by
  // reference. The same fields go to this refusal and to run_frame.
  if (auto failed = invalid_id(kPartyStatementFrame, call.name, input.party_id, party, fields))
    return *failed;
  return run_frame(
      kPartyStatementFrame, call.name, *state,
      [&](FrameRun& run) {
        std::optional<Uuid> location;
        // No location stays nullopt in the request; an empty string counts as given and goes
        // through the parse.
        if (input.location_id) {
          auto parsed = Uuid::parse(*input.location_id);
          if (!parsed)
            throw error::CommandError{"INVALID_ID", "Invalid identifier: " + *input.location_id};
          location = parsed.value();
        }
        // A user bound to one branch has had the location set to it by the
        // branch wall; a profile whose branch cannot be read reads nothing.
        const auto& scope = *run.profile_scope;
        // Just the failure is taken from the scope. A readable branch is not compared with
        // location here, so this step relies on the location having been set before the call.
        if (!scope) throw error::internal(scope.error());
        const aps::StatementRequest request{
            run.context.tenant_id, run.context.user_id, input.party_type, party,
            input.date_from,       input.date_to,       location};
        SpanFields use_case;
        // The id strings are built when the span is enabled; otherwise the map stays empty. A
        // missing location is written as an empty string.
        if (span_enabled(aps::kPartyStatementUseCase))
          use_case = {{"date_from", input.date_from},
                      {"date_to", input.date_to},
                      {"location_id", location ? location->to_string() : std::string()},
                      {"tenant_id", run.context.tenant_id.to_string()},
                      {"user_id", run.context.user_id.to_string()},
                      {"party_type", input.party_type},
                      {"party_id", party.to_string()}};
        return in_use_case_span(aps::kPartyStatementUseCase, "execute", std::move(use_case),
                                [&] { return aps::execute_text(*run.state.db, request); });
      },
      fields);
}

}  // namespace ferrovane::desktop::commands::reporting

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::reporting::PartyStatementInput>;

}  // namespace ferrovane::desktop::commands
