// Process entry of the Ferrovane desktop application.
#include "desktop/shell/run.hpp"
#include "platform/memory/program_heaps.hpp"

int main(int argc, char** argv) {
  ferrovane::platform::memory::keep_program_heaps();
  ferrovane::desktop::shell::RunOptions options;
  // The range stops before argv's closing null pointer: argc 3 gives three entries, the program's
  // own name first.
  options.args.assign(argv, argv + argc);
  options.assets = &ferrovane::platform::assets::embedded_assets();
  // What run returns becomes the exit status of the process.
  return ferrovane::desktop::shell::run(std::move(options));
}
