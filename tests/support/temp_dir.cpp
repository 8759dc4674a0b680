/*
 * Makes a uniquely named folder under the system's temporary directory and removes it, ignoring
 * errors.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace ferrovane::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fv-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace ferrovane::testing
