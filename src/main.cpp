// Process entry of the Ferrovane desktop application.
#include <malloc.h>

#include "desktop/shell/run.hpp"

int main(int argc, char** argv) {
  // The C library gives every thread that allocates while the others hold
  // their heaps one of up to 8 heaps per core. Commands run on a handful of
  // workers (and the ones that take a waiting write's place), each building
  // replies of up to megabytes, and what one worker's heap frees is not
  // reused by the next: the memory freed stays resident in every heap until
  // the heap trimmer's next quiet moment. One heap, shared by every thread
  // (small blocks still come from each thread's own cache): the list of
  // 100,000 products through the bridge, called back to back, peaked at
  // 113-114 MiB against 142-217 MiB with four heaps, at the same speed; in
  // the bridge benchmark (16 clients, the program on 2 cores) 115-117 MiB
  // against 140-145 MiB, with the same calls/s and p99s; on 8 cores the
  // creates' p99 was 56-65 ms against 44-49 ms (docs/database.md).
  mallopt(M_ARENA_MAX, 1);
  ferrovane::desktop::shell::RunOptions options;
  options.args.assign(argv, argv + argc);
  options.assets = &ferrovane::platform::assets::embedded_assets();
  return ferrovane::desktop::shell::run(std::move(options));
}
