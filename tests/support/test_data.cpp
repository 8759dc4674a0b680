/*
 * Builds the path once from the compile-time FV_TEST_DATA_DIR definition.
 */
#include "support/test_data.hpp"

namespace ferrovane::testing {

const std::filesystem::path& test_data_dir() {
  static const std::filesystem::path dir{FV_TEST_DATA_DIR};
  return dir;
}

}  // namespace ferrovane::testing
