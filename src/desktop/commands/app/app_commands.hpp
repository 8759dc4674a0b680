// The two commands answered at once on the delivering thread:
// `app_get_build_info` and `log_frontend_error`.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "desktop/commands/engine.hpp"

namespace ferrovane::desktop::commands {

inline constexpr std::string_view kDiagnosticsLogTarget = "desktop_app_lib::commands::diagnostics";

// What the front end reports through `log_frontend_error`.
enum class FrontendErrorKind : std::uint8_t { PageRender, UnhandledRejection, WindowError };
inline constexpr std::array<std::string_view, 3> kFrontendErrorKinds = {
    "page_render", "unhandled_rejection", "window_error"};

}  // namespace ferrovane::desktop::commands

namespace ferrovane::records {
template <>
inline constexpr auto describe_enum<desktop::commands::FrontendErrorKind> =
    enumeration<desktop::commands::FrontendErrorKind>({{"page_render", "PageRender"},
                                                       {"unhandled_rejection",
                                                        "UnhandledRejection"},
                                                       {"window_error", "WindowError"}});
}  // namespace ferrovane::records

namespace ferrovane::desktop::commands {

// One error event "frontend failure captured" with the field `event`.
void log_frontend_failure(FrontendErrorKind kind);

// {"channel", "apiBaseUrl"}, in that order.
std::string build_info_json(const BuildInfo& info);

Answer app_get_build_info(Engine& engine, const Call& call);
Answer close_splashscreen(Engine& engine, const Call& call);
// Answers null once the start-up has ended; fails while no readiness state is
// registered. Its answer comes from the thread that ends the start-up.
void await_app_ready(Engine& engine, Call&& call);
Answer log_frontend_error(Engine& engine, const Call& call, FrontendErrorKind kind);

}  // namespace ferrovane::desktop::commands
