#pragma once
// A temporary folder that exists for the life of the object and is removed
// with everything in it afterwards.
#include <filesystem>
#include <string>

namespace ferrovane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ferrovane::testing
