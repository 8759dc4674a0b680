// Process entry of the Ferrovane desktop application.
#include <malloc.h>

#include "desktop/shell/run.hpp"

int main(int argc, char** argv) {
  // The C library gives every thread that allocates while the others hold
  // their heaps one of up to 8 heaps per core. Commands run on a handful of
  // workers (and the ones that take a waiting write's place), each building
  // replies of up to megabytes, so with a heap each the memory freed by one
  // is not reused by the next and the process keeps far more than it uses.
  // Four heaps, the most commands that run at once: in the bridge benchmark
  // (16 clients, 2 cores) the peak fell from about 200 to 140-155 MiB, and the
  // CPU per call from 5.7-7.1 to 5.1-6.5 ms (docs/database.md).
  mallopt(M_ARENA_MAX, 4);
  ferrovane::desktop::shell::RunOptions options;
  options.args.assign(argv, argv + argc);
  options.assets = &ferrovane::platform::assets::embedded_assets();
  return ferrovane::desktop::shell::run(std::move(options));
}
