#pragma once
// Where the application keeps its files. On Linux the folders follow the XDG
// base-directory rules, so tests isolate themselves by pointing
// XDG_DATA_HOME and XDG_CONFIG_HOME at temporary folders.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ferrovane::desktop::state {

// A folder that cannot be determined; the text is the resolver's reason.
class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppPaths {
 public:
  virtual ~AppPaths() = default;
  // The per-user application data folder (database and its siblings).
  virtual std::filesystem::path app_data_dir() const = 0;
  // The per-user application configuration folder (device id file).
  virtual std::filesystem::path app_config_dir() const = 0;
};

inline constexpr const char* kAppFolderName = "ferrovane";

// $XDG_DATA_HOME/ferrovane (default ~/.local/share/ferrovane) and
// $XDG_CONFIG_HOME/ferrovane (default ~/.config/ferrovane); relative XDG
// values are ignored as the rules require.
class XdgAppPaths final : public AppPaths {
 public:
  std::filesystem::path app_data_dir() const override;
  std::filesystem::path app_config_dir() const override;
};

// Fixed folders (tests, portable set-ups).
class FixedAppPaths final : public AppPaths {
 public:
  FixedAppPaths(std::filesystem::path data, std::filesystem::path config)
      : data_(std::move(data)), config_(std::move(config)) {}
  std::filesystem::path app_data_dir() const override { return data_; }
  std::filesystem::path app_config_dir() const override { return config_; }

 private:
  std::filesystem::path data_;
  std::filesystem::path config_;
};

}  // namespace ferrovane::desktop::state
