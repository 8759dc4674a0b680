#pragma once
// How many C library heaps the process keeps: set once, before any thread
// starts, by the program's entry (and by the in-process benchmarks, so that
// they measure the program's memory).
#include <malloc.h>

namespace ferrovane::platform::memory {

// The C library gives every thread that allocates while the others hold
// their heaps one of up to 8 heaps per core. Commands run on a handful of
// workers (and the ones that take a waiting write's place), each building
// replies of up to megabytes, and what one worker's heap frees is not reused
// by the next: the memory freed stays resident in every heap until the heap
// trimmer's next quiet moment. One heap, shared by every thread (small
// blocks still come from each thread's own cache): the list of 100,000
// products through the bridge, called back to back, peaked at 113-124 MiB
// against 142-194 MiB with four heaps, at the same speed; in the bridge
// benchmark (16 clients, the program on 2 cores) 115-117 MiB against 140-145
// MiB, with the same calls/s and p99s; on 8 cores the creates' p99 was 56-65
// ms against 44-49 ms (docs/database.md).
inline constexpr int kProgramHeaps = 1;

// True when the C library took the setting.
inline bool keep_program_heaps() {
  return mallopt(M_ARENA_MAX, kProgramHeaps) == 1;
}

}  // namespace ferrovane::platform::memory
