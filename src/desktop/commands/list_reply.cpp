#include "desktop/commands/list_reply.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ferrovane::desktop::commands {

namespace {

// Buffers from this size on are offered to the kernel for huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kFirstListBuffer = std::size_t{64} << 10;

// Advice only: where it is not followed (no transparent huge pages, another
// system) the buffer works the same with ordinary pages.
void prefer_huge_pages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void make_room(std::string& out, std::size_t bytes) {
  if (out.capacity() - out.size() >= bytes) return;
  std::string bigger;
  bigger.reserve(std::max({out.size() + bytes, out.capacity() * 4, kFirstListBuffer}));
  prefer_huge_pages(bigger.data(), bigger.capacity());
  bigger.append(out);
  out.swap(bigger);
}

bool send_full_piece(std::string& out, const Reply* channel) {
  if (channel == nullptr || out.size() < channel->piece_bytes()) return false;
  std::string piece;
  // The next piece's buffer, taken before the full one is handed on, so the
  // same few buffers serve the whole reply.
  piece.reserve(out.capacity());
  piece.swap(out);
  if (channel->send_piece(std::move(piece))) return true;
  // Not taken (the call was answered): the text stays where it was.
  out.swap(piece);
  return false;
}

}  // namespace ferrovane::desktop::commands
