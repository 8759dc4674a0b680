#pragma once
// How long texts appear in log lines.
#include <cstddef>
#include <string>
#include <string_view>

namespace ferrovane::platform::logging {

// Messages and field values are written at most this long (in bytes) in a
// line; the rest is replaced by "… [N bytes cut]". Requests can be megabytes
// long and end up in error texts: the line stays a line. Records handed to
// observers keep the whole texts.
inline constexpr std::size_t kMaxLoggedText = 2048;
std::string cut_for_log(std::string_view text);
// The same without copying a text that fits (`storage` holds a cut one).
std::string_view cut_for_log(std::string_view text, std::string& storage);

}  // namespace ferrovane::platform::logging
