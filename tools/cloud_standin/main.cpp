// ferrovane-cloud-standin: a loopback stand-in of the cloud API for tests and
// for trying the desktop application on one machine without a real cloud.
//
//   ferrovane-cloud-standin [--host 127.0.0.1] [--port 0] [--state FILE]
//                           [--provision-code CODE] [--access-ttl SECONDS]
//                           [--refresh-ttl SECONDS] [--pbkdf2-iterations N]
//                           [--pg CONNINFO]
//
// Port 0 (the default) takes a free port. The first line written to standard
// output names the address ("... listening on http://127.0.0.1:PORT"), the
// second the provision code that provisioning a new workspace requires, the
// third the run's control token that the test controls under /__standin/
// require (random per run unless FERROVANE_STANDIN_CONTROL_TOKEN sets it).
//
// With --pg the synchronised rows live in that PostgreSQL database (the shared
// migrations are applied at start); without it they are kept in memory.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <malloc.h>
#include <pthread.h>

#include "cloud_service.hpp"
#include "crypto.hpp"
#include "server.hpp"

namespace {

using ferrovane::standin::CloudService;
using ferrovane::standin::Settings;
using ferrovane::standin::StandinServer;

void usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: ferrovane-cloud-standin [--host 127.0.0.1|::1|localhost] [--port N] [--state FILE]\n"
      "                               [--state-from FILE] [--provision-code CODE]\n"
      "                               [--access-ttl SECONDS] [--refresh-ttl SECONDS]\n"
      "                               [--pbkdf2-iterations N] [--pg CONNINFO]\n"
      "--state keeps the workspaces in FILE, rewritten after every change; --state-from starts\n"
      "from the workspaces of FILE and keeps what follows in memory only.\n"
      "The provision code may also come from FERROVANE_STANDIN_PROVISION_CODE.\n");
}

bool parse_int(const std::string& text, long long min, long long max, long long& out) {
  try {
    std::size_t used = 0;
    out = std::stoll(text, &used);
    return used == text.size() && out >= min && out <= max;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for every request thread. Each thread of the server's
  // pool would otherwise take an arena of its own, and what one request
  // frees (a parsed push, a built pull page) stays in its thread's arena, so
  // a download of 100,000 rows left the process holding over twice the rows
  // it keeps. The service's state is behind one lock, so the threads gain
  // little from arenas of their own.
  mallopt(M_ARENA_MAX, 1);
  std::string host = "127.0.0.1";
  long long port = 0;
  std::string state_file;
  std::string state_from;
  std::string pg_conninfo;
  Settings settings;
  if (const char* code = std::getenv("FERROVANE_STANDIN_PROVISION_CODE"); code && *code) {
    settings.provision_code = code;
  }

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "ferrovane-cloud-standin: %s needs a value\n", arg.c_str());
      usage(stderr);
      return 2;
    }
    const std::string value = argv[++i];
    long long number = 0;
    if (arg == "--host") {
      host = value;
    } else if (arg == "--port" && parse_int(value, 0, 65535, number)) {
      port = number;
    } else if (arg == "--state") {
      state_file = value;
    } else if (arg == "--state-from" && !value.empty()) {
      state_from = value;
    } else if (arg == "--pg" && !value.empty()) {
      pg_conninfo = value;
    } else if (arg == "--provision-code" && !value.empty()) {
      settings.provision_code = value;
    } else if (arg == "--access-ttl" && parse_int(value, 0, 10LL * 365 * 24 * 3600, number)) {
      settings.access_token_ttl_seconds = number;
    } else if (arg == "--refresh-ttl" && parse_int(value, 0, 10LL * 365 * 24 * 3600, number)) {
      settings.refresh_token_ttl_seconds = number;
    } else if (arg == "--pbkdf2-iterations" && parse_int(value, 1, 10000000, number)) {
      settings.pbkdf2_iterations = static_cast<int>(number);
    } else {
      std::fprintf(stderr, "ferrovane-cloud-standin: bad option %s %s\n", arg.c_str(),
                   value.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (!state_file.empty() && !state_from.empty()) {
    std::fprintf(stderr, "ferrovane-cloud-standin: --state and --state-from exclude each other\n");
    return 2;
  }
  if (!state_from.empty() && !std::filesystem::exists(state_from)) {
    std::fprintf(stderr, "ferrovane-cloud-standin: no state file %s\n", state_from.c_str());
    return 2;
  }
  if (!ferrovane::standin::is_loopback_host(host)) {
    std::fprintf(stderr, "ferrovane-cloud-standin: refusing to listen on %s: loopback hosts only\n",
                 host.c_str());
    return 2;
  }

  // Stop cleanly on SIGINT and SIGTERM: block them in every thread and wait
  // for them on one thread of our own.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    CloudService service(settings, state_from.empty() ? state_file : state_from, {}, pg_conninfo);
    if (!state_from.empty()) service.keep_state_in_memory();
    std::string control_token;
    if (const char* given = std::getenv("FERROVANE_STANDIN_CONTROL_TOKEN"); given && *given) {
      control_token = given;
    } else {
      control_token = ferrovane::standin::random_token();
    }
    StandinServer server(service, control_token);
    const int bound = server.bind(host, static_cast<int>(port));
    if (bound < 0) {
      std::fprintf(stderr, "ferrovane-cloud-standin: cannot listen on %s port %lld\n", host.c_str(),
                   port);
      return 1;
    }
    const std::string shown_host = host == "::1" ? "[::1]" : host;
    std::printf("ferrovane-cloud-standin listening on http://%s:%d\n", shown_host.c_str(), bound);
    std::printf("provision code: %s\n", service.provision_code().c_str());
    std::printf("control token: %s\n", control_token.c_str());
    std::fflush(stdout);

    std::thread waiter([&server, signals] {
      int received = 0;
      sigwait(&signals, &received);
      server.stop();
    });
    waiter.detach();
    return server.listen() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ferrovane-cloud-standin: %s\n", e.what());
    return 1;
  }
}
