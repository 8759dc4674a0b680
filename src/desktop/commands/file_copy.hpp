// A file's bytes copied into another with plain read(2) and write(2), so
// that a failure is the system's own error ("No space left on device" on a
// full disk), where the standard library's copy answers a failed write part
// way as an input/output error.
#pragma once

#include <filesystem>
#include <system_error>

namespace ferrovane::desktop::commands {

enum class CopyInto : bool {
  new_file,  // `to` must not exist yet; made with mode 0600
  replaced,  // `to` is made (0666 before the umask) or emptied first
};

// Copies `from` into `to`; the error of the first call that failed, else none.
std::error_code copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to,
                                CopyInto into);

}  // namespace ferrovane::desktop::commands
