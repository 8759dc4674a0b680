#pragma once
// Log targets of the libraries and layers whose chatter the start-up filter
// turns down. Code that logs under these areas uses these constants so the
// filter and the loggers cannot drift apart. Code that logs through spdlog's
// default logger with a "target: message" text is forwarded into the
// filtered logger under that target (see setup.cpp).
namespace ferrovane::platform::logging::targets {

// The SQL access layer and its per-statement events (one per executed statement).
inline constexpr const char* kSql = "ferrovane_persistence::db";
inline constexpr const char* kSqlStatements = "ferrovane_persistence::db::statement";
// The connection pools of the SQL access layer (slow acquires, failed opens and closes).
inline constexpr const char* kSqlPool = "ferrovane_persistence::db::pool";
// The row mapper under the repositories and the migration runner.
inline constexpr const char* kRowMapper = "ferrovane_persistence::orm";
inline constexpr const char* kMigrationRunner = "ferrovane_migrations::runner";
// The shell's web-view adapter, the windowing toolkit and the web-view engine
// (their own GLib messages are forwarded under the last two).
inline constexpr const char* kWebviewAdapter = "platform::shell::webview";
inline constexpr const char* kWindowing = "gtk";
inline constexpr const char* kWebviewEngine = "webkit";
// The WhatsApp client library and its protocol core.
inline constexpr const char* kWhatsappClient = "whatsapp_client";
inline constexpr const char* kWhatsappCore = "whatsapp_client::core";

}  // namespace ferrovane::platform::logging::targets
