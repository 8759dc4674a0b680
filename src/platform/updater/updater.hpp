// The updater: checks the configured release manifest, and downloads,
// verifies and installs the program it names.
//
// The manifest (this program's own format, see docs/updater.md) is a JSON
// object {"version", "notes", "date", "linux": {"url", "signature"}}, the
// signature being a minisign signature file (its text, or that text in
// base64) of the downloaded file made with the key the settings name.
//
// The manifest itself is not signed, so the version an install is judged by
// is the one the signature's trusted comment names (its field
// "version:<version>", which the global signature covers): a release is
// installed only when that version is newer than the running one and is the
// version the manifest claims. An older release, correctly signed, served
// under a manifest that claims a newer version is refused before anything is
// downloaded.
//
// Installing: the download is written to a new file beside the running
// executable (".<name>.update-XXXXXX", created exclusively, owner-only until
// it is verified, and locked while the download runs), its
// signature checked over the whole file, its mode set to the executable's,
// then renamed over the executable in one atomic step. Nothing is installed
// before the whole file is verified; a failed, dropped or refused download
// leaves no file behind, and the running program is never touched. One that
// a killed process left behind is removed at the next start and before the
// next download (`remove_leftover_downloads`). A folder
// the program cannot write (an install owned by root) is refused with a
// clear error before anything is downloaded.
//
// Every call blocks (network and file work): callers run it on the blocking
// pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/updater/minisign.hpp"

namespace ferrovane::platform::updater {

struct UpdaterSettings {
  std::string endpoint;  // the manifest's URL
  std::string pubkey;    // the minisign public key (file text, or that text in base64)
  std::string current_version;
  std::filesystem::path executable;  // the file an update replaces
};

// Names of the run-time overrides, honoured only for a loopback endpoint.
inline constexpr const char* kEndpointVariable = "FERROVANE_UPDATER_ENDPOINT";
inline constexpr const char* kPubkeyVariable = "FERROVANE_UPDATER_PUBKEY";

// The settings from the configuration's updater object ({"endpoints": [url],
// "pubkey": key}) with the environment's overrides: the endpoint variable
// only when its URL is on a loopback host, the key variable only when the
// endpoint in force is. A refused override is named in `refused`.
UpdaterSettings updater_settings(
    const nlohmann::ordered_json& configured, std::string current_version,
    std::filesystem::path executable,
    const std::function<std::optional<std::string>(const char*)>& environment,
    std::string* refused = nullptr);

// True for an http or https URL whose host is localhost, 127.0.0.1 or [::1].
bool is_loopback_url(std::string_view url);

// The network behind the updater (the program's HTTP client in use, a
// loopback server in tests). Failures throw std::exception with their text.
class Transport {
 public:
  virtual ~Transport() = default;
  // The body of a successful GET.
  virtual std::string get(const std::string& url) = 0;
  // Streams a successful GET's body: `started` once with the length when the
  // server gave one, then `piece` for each part as it arrives.
  virtual void download(const std::string& url,
                        const std::function<void(std::optional<std::uint64_t>)>& started,
                        const std::function<void(std::string_view)>& piece) = 0;
};

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
};
Checked<UpdateManifest> parse_manifest(std::string_view json_text);

// The version a trusted comment names: the text after "version:" of its
// field of that name (fields are separated by tabs or spaces, as in the
// comments minisign writes itself: "version:0.7.0\tfile:ferrovane").
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Compares two semantic versions by major, minor and patch; a pre-release
// comes before its release. nullopt when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the check answers the front end: {"version", "currentVersion",
// "body", "date"}.
nlohmann::json update_record(const UpdateManifest& manifest, std::string_view current_version);

class Updater {
 public:
  Updater(UpdaterSettings settings, std::shared_ptr<Transport> transport);

  // The newer release the manifest names, or none when this one is current.
  std::optional<UpdateManifest> check();
  // Checks again, then downloads, verifies and installs the newer release.
  // `progress` sees {"event": "Started", "data": {"contentLength": n|null}},
  // then {"event": "Progress", "data": {"chunkLength": n}} as parts arrive
  // (told in steps of at least 256 KiB or 0.5 % of the file; their lengths
  // add up to the file's), then {"event": "Finished"} once the file is whole.
  void download_and_install(const std::function<void(const nlohmann::json&)>& progress);
  // Deletes the update files that a download killed part way left beside
  // the executable (none that a running download holds); returns how many.
  std::size_t remove_leftover_downloads() const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace ferrovane::platform::updater
