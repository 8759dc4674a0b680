#include "desktop/commands/app/app_commands.hpp"

#include "desktop/commands/argument_reader.hpp"
#include "desktop/logging/events.hpp"

namespace ferrovane::desktop::commands {

void log_frontend_failure(FrontendErrorKind kind) {
  logging::write(logging::Level::error, kDiagnosticsLogTarget, "frontend failure captured",
                 {{"event", std::string(kFrontendErrorKinds[static_cast<std::size_t>(kind)])}});
}

std::string build_info_json(const BuildInfo& info) {
  nlohmann::ordered_json value;
  value["channel"] = info.channel;
  value["apiBaseUrl"] = info.api_base_url;
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Answer app_get_build_info(Engine& engine, const Call& /*call*/) {
  const EngineServices& services = engine.services();
  return Answer::success(
      build_info_json(services.build_info ? services.build_info() : desktop::build_info()));
}

Answer close_splashscreen(Engine& engine, const Call& /*call*/) {
  if (engine.services().close_splashscreen) engine.services().close_splashscreen();
  return Answer::success("null");
}

void await_app_ready(Engine& engine, Call&& call) {
  const Reply reply = call.reply;
  const std::string name = call.name;
  engine.spawn([&engine, reply, name] {
    const auto& await_ready = engine.services().await_ready;
    const bool waiting = await_ready && await_ready([reply] { reply.resolve_text("null"); });
    if (!waiting) reply.reject_message(not_registered_text(name, "ready"));
  });
}

Answer log_frontend_error(Engine& /*engine*/, const Call& /*call*/, FrontendErrorKind kind) {
  log_frontend_failure(kind);
  return Answer::success("null");
}

}  // namespace ferrovane::desktop::commands

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<FrontendErrorKind>;

}  // namespace ferrovane::desktop::commands
