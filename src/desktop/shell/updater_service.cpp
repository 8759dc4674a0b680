/*
 * Checks for and installs application updates in answer to shell calls, with the network work done
 * on the blocking pool so that no command worker is held. A factory reads the updater settings
 * from the configuration and the environment, builds the updater over a curl transport and queues
 * a clean-up of leftover downloads. Each request then becomes one pool task, which answers its
 * reply with a result or with the error's text. One stop flag is shared by both HTTP clients of
 * the transport, and one installing flag keeps a second install from starting beside the first.
 */
#include "desktop/shell/updater_service.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "desktop/auth/client/http.hpp"
#include "platform/logging/logger.hpp"

namespace ferrovane::desktop::shell {

namespace {

namespace pu = platform::updater;
constexpr std::string_view kUpdaterTarget = "platform::shell::updater";

// Holds two clients because their limits differ: a manifest is small and has a fixed deadline,
// while a download may be large and slow.
class CurlUpdateTransport final : public pu::Transport {
 public:
  explicit CurlUpdateTransport(const std::shared_ptr<const std::atomic<bool>>& stop)
      : manifests_(manifest_options(stop)), files_(download_options(stop)) {}

  std::string get(const std::string& url) override {
    auto response = manifests_.send({"GET", url, {}, std::nullopt, {}, {}});
    if (response.status < 200 || response.status >= 300)
      throw std::runtime_error(auth::client::status_text(response.status));
    // The body is a member, not a local variable, so without the move the return would copy it.
    return std::move(response.body);
  }

  void download(const std::string& url,
                const std::function<void(std::optional<std::uint64_t>)>& started,
                const std::function<void(std::string_view)>& piece) override {
    auth::client::HttpRequest request{"GET", url, {}, std::nullopt, started, piece};
    // Only the status is read from the response; the content reaches the caller through `piece`. A
    // status such as 304 or 404 lies outside 200 to 299 and ends in an exception.
    const auto response = files_.send(request);
    if (response.status < 200 || response.status >= 300)
      throw std::runtime_error(auth::client::status_text(response.status));
  }

 private:
  static auth::client::CurlOptions manifest_options(
      const std::shared_ptr<const std::atomic<bool>>& stop) {
    auth::client::CurlOptions o;
    o.stop = stop;
    o.total_timeout = std::chrono::milliseconds(30'000);
    // 1u << 20 is 1,048,576 bytes, or 1 MiB; the download limit below, 1 << 30, is 1 GiB.
    o.max_response_bytes = 1u << 20;
    return o;
  }
  static auth::client::CurlOptions download_options(
      const std::shared_ptr<const std::atomic<bool>>& stop) {
    auth::client::CurlOptions o;
    o.stop = stop;
    o.total_timeout = std::chrono::milliseconds(0);
    // A stalled download is judged by its speed, not its length: the limit is 1024 bytes per
    // second over 60 seconds, so a long transfer that keeps moving is not cut off for its
    // duration.
    o.low_speed_bytes_per_second = 1024;
    o.low_speed_time = std::chrono::seconds(60);
    o.max_response_bytes = std::size_t{1} << 30;
    return o;
  }
  auth::client::CurlHttpClient manifests_;
  auth::client::CurlHttpClient files_;
};

}  // namespace

std::shared_ptr<pu::Transport> curl_update_transport(
    std::shared_ptr<const std::atomic<bool>> stop) {
  return std::make_shared<CurlUpdateTransport>(stop);
}

ShellUpdater::ShellUpdater(platform::shell::Shell& shell, Runtime& runtime,
                           std::shared_ptr<pu::Updater> updater)
    : shell_(shell), runtime_(runtime), updater_(std::move(updater)) {}

void ShellUpdater::check(platform::shell::Reply reply) {
  // The task holds its own handle on the updater and a copy of the reply, and does not capture
  // `this`.
  runtime_.blocking().spawn([updater = updater_, reply] {
    try {
      const auto found = updater->check();
      if (!found) {
        platform::logging::info(kUpdaterTarget, "no newer version is available");
        // A JSON null tells the caller that there is no update; a failed check rejects instead, so
        // the two stay distinct.
        return reply.resolve(nlohmann::json());
      }
      reply.resolve(pu::update_record(*found, updater->settings().current_version));
    } catch (const std::exception& e) {
      platform::logging::warn(kUpdaterTarget, "update check failed", {{"error", e.what()}});
      reply.reject(nlohmann::json(e.what()));
    }
  });
}

void ShellUpdater::download_and_install(platform::shell::Reply reply) {
  // exchange() sets the flag and returns its old value in one step: of two calls at once, one sees
  // false and goes on, the other sees true and is rejected while the first install continues.
  if (installing_->exchange(true))
    return reply.reject(nlohmann::json("An update is already being installed"));
  runtime_.blocking().spawn([this, updater = updater_, installing = installing_, reply] {
    try {
      // Progress goes out as events while the install runs; the reply is answered once, at the
      // end.
      updater->download_and_install(
          [this](const nlohmann::json& event) { shell_.emit(kUpdateProgressEvent, event); });
      platform::logging::info(kUpdaterTarget, "update installed");
      reply.resolve(nlohmann::json());
    } catch (const std::exception& e) {
      platform::logging::warn(kUpdaterTarget, "update failed", {{"error", e.what()}});
      reply.reject(nlohmann::json(e.what()));
    }
    // Reached after success and after a caught failure alike, so a failed install can be tried
    // again.
    installing->store(false);
  });
}

std::shared_ptr<ShellUpdater> make_shell_updater(platform::shell::Shell& shell, Runtime& runtime,
                                                 const platform::shell::AppContext& context,
                                                 std::shared_ptr<const std::atomic<bool>> stop) {
  std::error_code ec;
  // With `ec` given, a link that cannot be read yields an empty path instead of an exception.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string refused;
  const auto updater_config = context.config.plugins.contains("updater")
                                  ? context.config.plugins["updater"]
                                  : nlohmann::ordered_json::object();
  auto settings = pu::updater_settings(
      updater_config, context.package.version.to_string(), std::move(exe),
      [](const char* name) -> std::optional<std::string> {
        // An unset variable gives nullopt, while one set to nothing gives an empty string, so the
        // settings code can tell them apart.
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      &refused);
  // A refused override is logged and does not stop the start: the updater is still built from the
  // settings returned.
  if (!refused.empty())
    platform::logging::warn(kUpdaterTarget, "updater override refused", {{"reason", refused}});
  auto updater =
      std::make_shared<pu::Updater>(std::move(settings), curl_update_transport(std::move(stop)));
  // What a download killed part way left beside the executable goes at the
  // start (and again before the next download).
  runtime.blocking().spawn([updater] {
    if (const auto removed = updater->remove_leftover_downloads(); removed > 0)
      platform::logging::info(kUpdaterTarget, "leftover update download removed",
                              {{"files", std::to_string(removed)}});
  });
  // The handle is moved only here, after the clean-up task has taken its own copy.
  return std::make_shared<ShellUpdater>(shell, runtime, std::move(updater));
}

}  // namespace ferrovane::desktop::shell
