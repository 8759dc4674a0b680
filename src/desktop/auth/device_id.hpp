// This installation's device id, kept in the device id file of the
// application configuration folder (desktop/state/device_id.hpp names it). The id names
// credential-store accounts and travels in request headers, so an id supplied by the front end must
// be a UUID before it is stored; it is kept in its canonical lower-case form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/result.hpp"

namespace ferrovane::desktop::auth {

// A requested id is checked, written as the file's whole content and
// returned; without one the file's trimmed content, or a new version-7 UUID
// written to a new file. Throws domain::errors::ErrorKind: Validation
// "deviceId must be a UUID"; Internal "failed to create config directory: ",
// "failed to write device_id file: ", "failed to read device_id file: ".
std::string resolve_device_id(const std::filesystem::path& device_id_file,
                              const std::optional<std::string>& requested);

// The file's content trimmed of white space; the error is the system's text.
// The file is never created here. The content is kept per path for the
// process and read again when the file's status shows another version or
// an event named the file, so a call needs no descriptor while the file
// stays as it was; a changed file that cannot be read leaves the kept
// content in force. The status itself is read only when the file may have
// changed: a watch on the file's folder (inotify) names every write,
// replacement, removal or creation of the file, and a move or removal of the
// folder itself, before the call that made it returns, so the next call sees
// it; without such an event the answer of the last look stands for at most
// a second (for a change no event of the folder shows: a write through a
// hard link elsewhere, a folder above renamed). Where no watch can be had
// (no inotify, a missing folder), every call reads the status.
domain::shared::Result<std::string> read_device_id_file(
    const std::filesystem::path& device_id_file);

}  // namespace ferrovane::desktop::auth
