// Process entry of the Ferrovane desktop application.
#include <spdlog/spdlog.h>

int main() {
  spdlog::info("Ferrovane desktop app starting");
  return 0;
}
