#pragma once
// The migrations of the desktop-only tables (change outbox, device sync
// state, recovery vault and inbox, signed-in profile cache). Their scripts
// are fixed byte for byte: the checksums of applied scripts are stored in the
// record table and compared at every start.
#include <span>
#include <string_view>

#include "migrations/script_runner.hpp"

namespace ferrovane::migrations::local {

// The record table of the desktop-local runner.
inline constexpr std::string_view kLocalRecordTable = "desktop_local_migrations";

std::span<const ScriptMigration> desktop_local_migrations();

}  // namespace ferrovane::migrations::local
