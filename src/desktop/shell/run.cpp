#include "desktop/shell/run.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>

#include "desktop/commands/auth/auth_commands.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "desktop/config/app_context_builder.hpp"
#include "desktop/config/desktop_config.hpp"
#include "desktop/shell/updater_service.hpp"
#include "desktop/state/db/encryption.hpp"
#include "desktop/state/initialize.hpp"
#include "desktop/state/kept_tables.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "domain/shared/clock.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"
#include "platform/logging/setup.hpp"
#include "platform/memory/heap_trimmer.hpp"
#include "platform/shell/gtk/gtk_shell.hpp"
#include "platform/shell/gtk/render_windows.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "platform/shell/single_instance.hpp"

namespace ferrovane::desktop::shell {

namespace lg = platform::logging;
namespace ps = platform::shell;

namespace {

struct ContextJob {
  const platform::assets::AssetTable* assets;
  bool fail;
  std::optional<ps::AppContext> result;
  std::string error;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    if (job->fail) throw std::runtime_error("forced failure");
    job->result = config::app_context_builder(*job->assets);
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

constexpr std::uint64_t kStopBySignal = 1;
constexpr std::uint64_t kStopByExit = 2;
int g_stop_fd = -1;

void on_stop_signal(int) {
  std::uint64_t one = kStopBySignal;
  if (g_stop_fd >= 0) [[maybe_unused]]
    auto n = ::write(g_stop_fd, &one, sizeof one);
}

bool has_value(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Set only across a restart of the program without a display: the bridge's
// port and token, "<port>:<token>". Read once and removed, so that no child
// process inherits it.
constexpr const char* kBridgeResumeVariable = "FERROVANE_BRIDGE_RESUME";

std::optional<ps::HeadlessShell::Options> take_bridge_resume() {
  const char* value = std::getenv(kBridgeResumeVariable);
  if (value == nullptr) return std::nullopt;
  const std::string text(value);
  ::unsetenv(kBridgeResumeVariable);
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  ps::HeadlessShell::Options out;
  try {
    const unsigned long port = std::stoul(text.substr(0, colon));
    if (port == 0 || port > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  out.token = text.substr(colon + 1);
  if (out.token.size() != 32) return std::nullopt;
  for (char c : out.token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return out;
}

// The stop of this run's network transfers: set as soon as the event loop
// has ended, so that a sync cycle, a sign-in's cycle or an update check still
// waiting on a server (or on a host name lookup) ends within about a second
// instead of at its time-out, and the program's end does not wait for it.
std::shared_ptr<std::atomic<bool>>& transfers_stop() {
  static auto flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Every bridge connection and database file takes a descriptor; the usual
// soft limit of 1,024 is raised to what the system allows the process (at
// most 65,536).
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65'536);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    lg::warn(kLogTarget, "could not raise the descriptor limit", {{"error", std::strerror(errno)}});
  }
}

}  // namespace

ps::AppContext build_context_on_thread(const platform::assets::AssetTable& assets,
                                       const StartupFaults& faults) {
  ContextJob job{&assets, faults.config_build, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread{};
  int rc = faults.config_thread ? EAGAIN : pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    throw lg::StartupFailure(std::string("unable to create thread with 8MiB stack: ") +
                             std::strerror(rc) + " (os error " + std::to_string(rc) + ")");
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result)
    throw lg::StartupFailure("generated context panicked during creation: " + job.error);
  return std::move(*job.result);
}

// The one sync context of the process: the database handle, a transport
// that abandons only a stalled transfer (a large page on a slow link may
// take long) or one the program's stop ends, the cloud client for tokens
// and the shell's events.
std::shared_ptr<sync::SyncContext> sync_context(
    platform::shell::Shell& shell, const state::LocalState& local,
    const config::DesktopConfig& config, std::shared_ptr<auth::client::CloudClient> cloud_client,
    std::shared_ptr<const std::atomic<bool>> stop) {
  auto ctx = std::make_shared<sync::SyncContext>();
  ctx->config = config;
  ctx->device_id = local.device_id;
  ctx->database_path = local.database_path;
  ctx->pool = local.db_handle;
  auth::client::CurlOptions options;
  options.total_timeout = std::chrono::milliseconds(0);
  options.low_speed_bytes_per_second = 1;
  options.low_speed_time = std::chrono::seconds(60);
  options.max_response_bytes = 256u << 20;
  options.stop = std::move(stop);
  ctx->http = std::make_shared<auth::client::CurlHttpClient>(options);
  ctx->cloud = std::move(cloud_client);
  ctx->emit = [&shell](std::string_view event, const nlohmann::json& payload) {
    shell.emit(event, payload);
  };
  return ctx;
}

// The background loop of this run, stopped before the shell goes away.
sync::BackgroundSync& background_sync() {
  static sync::BackgroundSync loop;
  return loop;
}

void start_background_sync(platform::shell::Shell&, const std::shared_ptr<AppState>& state) {
  if (!state || !state->commands) return;
  const auto* service = dynamic_cast<const sync::SyncCycleService*>(state->commands->sync.get());
  if (service != nullptr) background_sync().start(service->context());
}

// The filling of the kept tables this run's start made empty: started by the
// start-up, stopped when the event loop has ended. A stop can come while the
// start-up still runs (on the runtime's thread); the start-up then starts no
// worker, where one started after the stop would run on into the program's
// exit and read what the exit had already freed.
struct KeptTables {
  std::mutex mutex;
  bool ended = false;
  std::unique_ptr<state::KeptTablesWorker> worker;
};

KeptTables& kept_tables() {
  static KeptTables tables;
  return tables;
}

void start_kept_tables(const std::shared_ptr<persistence::db::Pool>& pool) {
  auto& tables = kept_tables();
  std::lock_guard lock(tables.mutex);
  if (tables.ended || tables.worker) return;
  tables.worker = std::make_unique<state::KeptTablesWorker>(pool);
  tables.worker->start();
}

// After a change of a tenant's zone (KeptTablesWorker::remake_stale).
void remake_stale_kept_tables(const std::shared_ptr<persistence::db::Pool>& pool) {
  auto& tables = kept_tables();
  std::lock_guard lock(tables.mutex);
  if (tables.ended) return;
  if (!tables.worker) tables.worker = std::make_unique<state::KeptTablesWorker>(pool);
  tables.worker->remake_stale();
}

void stop_kept_tables() {
  auto& tables = kept_tables();
  std::unique_ptr<state::KeptTablesWorker> worker;
  {
    std::lock_guard lock(tables.mutex);
    tables.ended = true;
    worker = std::move(tables.worker);
  }
  if (worker) worker->stop();
}

// The single-instance socket of this run.
std::filesystem::path& instance_socket() {
  static std::filesystem::path socket;
  return socket;
}

std::shared_ptr<AppState> initialize_state(platform::shell::Shell& shell) {
  // One database key object per process: it caches the key once read.
  static state::XdgAppPaths paths;
  static domain::shared::SystemClock clock;
  // One set of credential entries per process, shared by the database key
  // and the cloud client's tokens.
  static std::shared_ptr<platform::credentials::Credentials> credentials;
  static std::shared_ptr<state::DatabaseKey> key;
  if (!key) {
    auto store = platform::credentials::credential_store_from_environment();
    credentials = std::make_shared<platform::credentials::Credentials>(store);
    key = std::make_shared<state::DatabaseKey>(credentials);
  }
  state::StartupDeps deps{paths, *key, clock};
  auto local = std::make_shared<state::LocalState>(state::initialize(deps));
  start_kept_tables(local->db_handle);
  auto app = std::make_shared<AppState>();
  app->device_id = local->device_id;
  auto command_state = commands::command_state(*local);
  command_state->database_key = [k = key] { return k->get(); };
  // Where no file the person saves may go besides the database, the
  // executable, the log folder and the per-user socket's folder
  // (commands/save_destination.hpp): the data folder (the database's
  // companions and safety copies), the configuration folder (device id,
  // preferences) and the file store's credential folder (the database key
  // and tokens).
  command_state->own_paths.push_back(paths.app_data_dir());
  command_state->own_paths.push_back(paths.app_config_dir());
  // The single-instance socket's folder when it is not the per-user one
  // (that one, and the log folder, the check names itself).
  if (!instance_socket().empty())
    command_state->own_paths.push_back(instance_socket().parent_path());
  if (const auto* files =
          dynamic_cast<const platform::credentials::FileCredentialStore*>(&credentials->store()))
    command_state->own_paths.push_back(files->folder());
  const auto config = config::DesktopConfig::from_env();
  commands::attach_cloud_client(*command_state, config, credentials, transfers_stop());
  auto sync_ctx =
      sync_context(shell, *local, config, command_state->cloud_client, transfers_stop());
  sync_ctx->cycle_lock = command_state->sync_lock;
  const auto remake = [pool = local->db_handle] { remake_stale_kept_tables(pool); };
  sync_ctx->remake_stale_kept_tables = remake;
  command_state->remake_stale_kept_tables = remake;
  // Weakly: the command state holds the sync service, which holds the context.
  sync_ctx->follow_default_location = [weak =
                                           std::weak_ptr<commands::CommandState>(command_state)] {
    if (const auto state = weak.lock())
      commands::foundation::follow_pulled_default_location(*state);
  };
  command_state->sync = std::make_shared<sync::SyncCycleService>(std::move(sync_ctx));
  app->commands = std::move(command_state);
  app->local = std::move(local);
  return app;
}

int run(RunOptions options) {
  try {
    auto logging_options = lg::options_from_environment();
    logging_options.to_stdout = options.log_to_stdout;
    logging_options.fail_worker_spawn = options.faults.log_worker_spawn;
    lg::setup_logging(logging_options);
    lg::info(kLogTarget, "Ferrovane desktop app starting");
    raise_descriptor_limit();
    transfers_stop() = std::make_shared<std::atomic<bool>>(false);

    if (options.assets == nullptr)
      throw lg::StartupFailure("error while running application: no embedded files");
    auto context = build_context_on_thread(*options.assets, options.faults);

    // Single instance: a second start hands over to the first and ends.
    ps::Shell* shell_ptr = nullptr;
    std::mutex shell_mutex;
    std::unique_ptr<ps::SingleInstance> instance;
    try {
      auto socket = options.instance_socket.empty()
                        ? ps::SingleInstance::default_socket_path("ferrovane")
                        : std::filesystem::path(options.instance_socket);
      instance_socket() = socket;
      instance = ps::SingleInstance::acquire(
          socket, options.args, current_dir(), [&](std::vector<std::string> args, std::string cwd) {
            std::lock_guard lock(shell_mutex);
            if (shell_ptr == nullptr) return;
            auto* s = shell_ptr;
            s->run_on_main_thread([s, args, cwd] { focus_running_instance(*s, args, cwd); });
          });
      if (!instance) {
        lg::info(kLogTarget, "another instance is running; asked it to come forward");
        return 0;
      }
    } catch (const std::exception& e) {
      lg::warn(kLogTarget, "single-instance guard unavailable", {{"error", e.what()}});
    }

    // FERROVANE_SHELL=headless serves the loopback bridge even where a
    // display exists, and renders the hidden PDF windows on that display
    // (the printing tests under a virtual X server); "gtk" asks for the window.
    ShellKind kind = options.shell;
    bool headless_on_display = false;
    if (kind == ShellKind::automatic) {
      const char* chosen = std::getenv("FERROVANE_SHELL");
      const std::string_view value = chosen != nullptr ? chosen : "";
      if (value == "headless") {
        kind = ShellKind::headless;
        headless_on_display = has_value("DISPLAY") || has_value("WAYLAND_DISPLAY");
      } else if (value == "gtk") {
        kind = ShellKind::gtk;
      }
    }
    bool use_gtk =
        kind == ShellKind::gtk ||
        (kind == ShellKind::automatic && (has_value("DISPLAY") || has_value("WAYLAND_DISPLAY")));
    if (use_gtk && !ps::GtkShell::init_display()) {
      if (kind == ShellKind::gtk || options.faults.shell_build) {
        throw lg::StartupFailure("error while running application: cannot open the display");
      }
      lg::warn(kLogTarget,
               "no usable display; serving the front end on the loopback bridge instead");
      use_gtk = false;
    }
    if (options.faults.shell_build)
      throw lg::StartupFailure("error while running application: forced failure");

    // Outlives the runtime and the shell, whose work frees what it gives back.
    platform::memory::HeapTrimmer heap_trimmer;
    Runtime runtime;
    std::unique_ptr<ps::Shell> shell;
    ps::GtkShell* gtk = nullptr;
    ps::HeadlessShell* headless = nullptr;
    std::atomic<bool> restart_requested{false};
    if (use_gtk) {
      auto g = std::make_unique<ps::GtkShell>(context, nullptr);
      gtk = g.get();
      g->set_dispatcher(std::make_shared<ShellCommands>(*g, runtime));
      g->set_updater(make_shell_updater(*g, runtime, context, transfers_stop()));
      shell = std::move(g);
    } else {
      // After a restart the bridge comes back on the same address and token,
      // so that the open browser page can reconnect.
      ps::HeadlessShell::Options bridge;
      if (auto resume = take_bridge_resume()) bridge = *resume;
      if (headless_on_display) {
        if (ps::GtkShell::init_display()) {
          bridge.display = ps::make_gtk_display(context);
        } else {
          lg::warn(kLogTarget, "no usable display; render windows are not available");
        }
      }
      auto h = std::make_unique<ps::HeadlessShell>(context, nullptr, bridge);
      headless = h.get();
      h->on_restart([&restart_requested, s = h.get()] {
        restart_requested = true;
        s->quit(0);
      });
      h->set_dispatcher(std::make_shared<ShellCommands>(*h, runtime));
      h->set_updater(make_shell_updater(*h, runtime, context, transfers_stop()));
      try {
        h->start();
      } catch (const std::exception& e) {
        throw lg::StartupFailure(std::string("error while running application: ") + e.what());
      }
      // The address carries the run's token: it goes to the person starting
      // the program, never into the log.
      if (options.on_headless_address) {
        options.on_headless_address(h->address());
      } else {
        std::cout << "Ferrovane is running without a display. Open this address in a browser:\n"
                  << h->address() << std::endl;
      }
      shell = std::move(h);
    }
    {
      std::lock_guard lock(shell_mutex);
      shell_ptr = shell.get();
    }

    // SIGINT and SIGTERM end the event loop cleanly. Libraries may have
    // started threads of their own already, so the signals are caught by a
    // handler (whichever thread takes them) that wakes a waiting thread.
    g_stop_fd = ::eventfd(0, EFD_CLOEXEC);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {
    }, old_term{};
    ::sigaction(SIGINT, &action, &old_int);
    ::sigaction(SIGTERM, &action, &old_term);
    std::thread signal_waiter([s = shell.get()] {
      std::uint64_t value = 0;
      while (::read(g_stop_fd, &value, sizeof value) < 0 && errno == EINTR) {
      }
      if (value == kStopBySignal) s->quit(0);
    });

    if (options.on_shell) options.on_shell(*shell);
    StartupServices services = options.services;
    if (!services.initialize) services.initialize = initialize_state;
    if (!services.start_sync_loop) services.start_sync_loop = start_background_sync;
    int status = shell->run([&runtime, services](ps::Shell& s) { setup(s, runtime, services); });
    // What still talks to a server ends now; the loop, the sign-in's cycles
    // and the runtime's tasks below then end without waiting for it.
    transfers_stop()->store(true);
    background_sync().stop();
    stop_kept_tables();
    // A sign-in's own sync cycle reports to the shell: it ends before the
    // shell does.
    commands::auth::join_post_login_syncs();

    // Wake the signal waiter and let it end.
    std::uint64_t done = kStopByExit;
    [[maybe_unused]] auto n = ::write(g_stop_fd, &done, sizeof done);
    signal_waiter.join();
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    ::close(g_stop_fd);
    g_stop_fd = -1;
    {
      std::lock_guard lock(shell_mutex);
      shell_ptr = nullptr;
    }
    const bool restart = (gtk != nullptr && gtk->restart_requested()) || restart_requested;
    // The program file as it was named at start: after an update was renamed
    // over it, /proc/self/exe still names the old, replaced program.
    std::error_code exe_error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", exe_error);
    std::string program_path = program.string();
    if (const auto deleted = program_path.rfind(" (deleted)");
        deleted != std::string::npos && deleted + 10 == program_path.size())
      program_path.erase(deleted);
    if (exe_error || program_path.empty()) program_path = "/proc/self/exe";
    std::optional<std::string> resume;
    if (headless != nullptr) resume = std::to_string(headless->port()) + ":" + headless->token();
    runtime.join();
    shell.reset();
    instance.reset();
    if (restart && !options.args.empty()) {
      if (resume) ::setenv(kBridgeResumeVariable, resume->c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : options.args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program_path.c_str(), argv.data());
    }
    return status;
  } catch (const lg::StartupFailure& e) {
    std::cerr << e.what() << std::endl;
    return kStartupFailureStatus;
  }
}

}  // namespace ferrovane::desktop::shell
