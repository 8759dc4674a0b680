// The reporting benchmarks.
//
// Exports: `export_table` of 200,000 rows x 100 cells to CSV, XLSX and PDF
// through the real engine (the save dialog answered with a file in the
// scratch folder), against the floor of the renderer alone on the same
// table. Each figure runs in a child process of its own, so its peak
// resident memory is its own: the table as the engine receives it (a JSON
// value of 20 million strings), the rows read from it, the file and its
// write. The figures printed: seconds per call, the ratio to the floor, the
// file's size and the child's peak resident memory, with the part the table
// itself holds beside it.
//
//   bench_reporting [--rows N] [--columns N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "application/reporting/export_render.hpp"
#include "bench_support.hpp"

namespace {

namespace fb = ferrovane::bench;
namespace er = ferrovane::application::reporting::export_render;
using Clock = std::chrono::steady_clock;

std::size_t g_rows = 200'000;
std::size_t g_columns = 100;

// A cell as a page shows it: amounts, quantities, codes and names.
std::string bench_cell(std::size_t i, std::size_t j) {
  switch (j % 4) {
    case 0:
      return fmt::format("SKU-{:06}", i);
    case 1:
      return fmt::format("{}.{:02}", (i * 7 + j) % 100000, (i + j) % 100);
    case 2:
      return fmt::format("Item {} of {}", i, j);
    default:
      return std::to_string((i + j) % 1000);
  }
}

double resident_mib() {
  return fb::status_mib("VmRSS");
}

struct Figure {
  double seconds = 0;
  double peak_mib = 0;
  double table_mib = 0;  // resident once the table was built, before the call
  std::size_t file_bytes = 0;
};

// Runs `body` in a child; it writes its figure through a pipe.
Figure in_child(const std::function<Figure()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Figure f{};
    try {
      f = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "figure failed: %s\n", e.what());
      ::_exit(1);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    f.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (::write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figure f{};
  const ssize_t n = ::read(fds[0], &f, sizeof f);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (n != static_cast<ssize_t>(sizeof f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a figure's child failed\n");
    std::exit(1);
  }
  return f;
}

Figure renderer_floor(const std::string& format) {
  std::vector<std::string> columns;
  for (std::size_t j = 0; j < g_columns; ++j) columns.push_back(fmt::format("Column {}", j));
  er::TextRows rows(g_rows);
  for (std::size_t i = 0; i < g_rows; ++i) {
    rows[i].reserve(g_columns);
    for (std::size_t j = 0; j < g_columns; ++j) rows[i].push_back(bench_cell(i, j));
  }
  Figure f;
  f.table_mib = resident_mib();
  const auto start = Clock::now();
  const auto out = er::render_export("Bench", format, columns, rows, {fb::bench_dir("reporting")});
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.file_bytes = out.bytes.size();
  return f;
}

Figure engine_export(const std::string& format, const std::filesystem::path& db_path) {
  auto pool = fb::open_app_pool(db_path);
  fb::EngineHost host(pool);
  const auto file = fb::bench_dir("reporting") / ("export." + format);
  host.answer_save_dialogs(file);
  nlohmann::json columns = nlohmann::json::array();
  for (std::size_t j = 0; j < g_columns; ++j) columns.push_back(fmt::format("Column {}", j));
  nlohmann::json rows = nlohmann::json::array();
  rows.get_ref<nlohmann::json::array_t&>().reserve(g_rows);
  for (std::size_t i = 0; i < g_rows; ++i) {
    nlohmann::json row = nlohmann::json::array();
    row.get_ref<nlohmann::json::array_t&>().reserve(g_columns);
    for (std::size_t j = 0; j < g_columns; ++j) row.push_back(bench_cell(i, j));
    rows.push_back(std::move(row));
  }
  nlohmann::json payload = {{"input",
                             {{"name", "Bench"},
                              {"format", format},
                              {"columns", std::move(columns)},
                              {"rows", std::move(rows)}}}};
  Figure f;
  f.table_mib = resident_mib();
  const auto start = Clock::now();
  const std::string reply = host.call_value("export_table", std::move(payload));
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (reply != "true") throw std::runtime_error("export_table answered " + reply);
  f.file_bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0)
      g_rows = std::stoul(argv[++i]);
    else if (std::strcmp(argv[i], "--columns") == 0)
      g_columns = std::stoul(argv[++i]);
  }
  const auto db_path = fb::bench_dir("reporting") / "bench.db";
  fb::seed_file_in_child(
      db_path, [](auto& pool) { fb::seed_owner(pool, "%"); }, "owner");

  std::printf("export_table of %zu rows x %zu cells (load average %s)\n", g_rows, g_columns,
              [] {
                double load[1] = {0};
                ::getloadavg(load, 1);
                return fmt::format("{:.2f}", load[0]);
              }()
                  .c_str());
  std::printf("%-6s %12s %12s %8s %12s %14s %14s %14s\n", "format", "engine s", "renderer s",
              "ratio", "file MiB", "engine peak", "of it table", "renderer peak");
  for (const std::string format : {"csv", "xlsx", "pdf"}) {
    const Figure floor = in_child([&] { return renderer_floor(format); });
    const Figure engine = in_child([&] { return engine_export(format, db_path); });
    std::printf("%-6s %12.2f %12.2f %8.2f %12.1f %10.0f MiB %10.0f MiB %10.0f MiB\n",
                format.c_str(), engine.seconds, floor.seconds, engine.seconds / floor.seconds,
                static_cast<double>(engine.file_bytes) / 1048576.0, engine.peak_mib,
                engine.table_mib, floor.peak_mib);
    std::fflush(stdout);
  }
  fb::remove_bench_dir();
  return 0;
}
