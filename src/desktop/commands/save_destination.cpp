#include "desktop/commands/save_destination.hpp"

#include <system_error>
#include <vector>

#include "application/foundation/runtime_preferences_file.hpp"

namespace ferrovane::desktop::commands {

namespace fs = std::filesystem;

namespace {

// How far a chain of links is followed; the system gives up at 40 as well.
constexpr int kMaxLinks = 40;

// One of the program's own places, resolved: a file, a folder with all it
// holds, or the names in a folder that begin with a prefix.
struct OwnPlace {
  enum class Kind : std::uint8_t { file, folder, prefix };
  Kind kind;
  fs::path path;  // the file or the folder
  std::string prefix;
};

bool is_within(const fs::path& inner, const fs::path& outer) {
  if (inner == outer) return true;
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

bool matches(const OwnPlace& place, const fs::path& target) {
  switch (place.kind) {
    case OwnPlace::Kind::file:
      return target == place.path;
    case OwnPlace::Kind::folder:
      return is_within(target, place.path);
    case OwnPlace::Kind::prefix:
      return target.parent_path() == place.path &&
             target.filename().string().starts_with(place.prefix);
  }
  return false;
}

// The path of a place as the system would reach it; empty when it cannot be
// resolved (a place that cannot be resolved cannot be reached either).
fs::path resolved_place(const fs::path& path) {
  if (path.empty()) return {};
  std::string reason;
  return resolve_as_opened(path.lexically_normal(), reason);
}

std::vector<OwnPlace> own_places(const CommandState& state) {
  std::vector<OwnPlace> places;
  auto add_file = [&](const fs::path& file) {
    if (auto p = resolved_place(file); !p.empty()) places.push_back({OwnPlace::Kind::file, p, {}});
  };
  auto add_prefix = [&](const fs::path& folder, std::string prefix) {
    if (auto p = resolved_place(folder); !p.empty())
      places.push_back({OwnPlace::Kind::prefix, p, std::move(prefix)});
  };
  if (const auto database = resolved_place(state.database_path); !database.empty()) {
    const std::string name = database.filename().string();
    places.push_back({OwnPlace::Kind::file, database, {}});
    // The write-ahead log, the shared memory, the journal; the recovery file
    // and the safety copies.
    add_prefix(database.parent_path(), name + "-");
    add_prefix(database.parent_path(), name + ".");
    add_prefix(database.parent_path(), ".ferrovane-restore-");
  }
  if (!state.device_id_file.empty()) {
    // Each with the temporary file its writer renames over it.
    const fs::path config = state.device_id_file.parent_path();
    add_prefix(config, state.device_id_file.filename().string());
    add_prefix(config, std::string(application::foundation::kRuntimePreferencesFile));
  }
  for (const auto& own : state.own_paths)
    if (auto p = resolved_place(own); !p.empty()) places.push_back({OwnPlace::Kind::folder, p, {}});
  std::error_code ec;
  if (const auto exe = fs::read_symlink("/proc/self/exe", ec); !ec && exe.is_absolute()) {
    add_file(exe);
    add_prefix(exe.parent_path(), "." + exe.filename().string() + ".update-");
  }
  return places;
}

bool names_a_file(const fs::path& chosen) {
  if (chosen.empty() || chosen.native().find('\0') != std::string::npos) return false;
  if (!chosen.is_absolute() || !chosen.has_filename()) return false;
  const fs::path name = chosen.filename();
  return name != "." && name != "..";
}

}  // namespace

fs::path resolve_as_opened(const fs::path& path, std::string& reason) {
  fs::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code ec;
    const fs::path name = current.filename();
    if (name.empty() || name == "." || name == "..") {
      // A link to a folder: where it leads (writing there fails).
      fs::path out = fs::weakly_canonical(current, ec);
      if (ec) reason = ec.message();
      return ec ? fs::path() : out;
    }
    const fs::path folder =
        fs::weakly_canonical(current.has_parent_path() ? current.parent_path() : ".", ec);
    if (ec) {
      reason = ec.message();
      return {};
    }
    const fs::path at = folder / name;
    const auto status = fs::symlink_status(at, ec);
    if (!fs::is_symlink(status)) return at;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) {
      reason = ec.message();
      return {};
    }
    current = target.is_absolute() ? target : folder / target;
  }
  reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
  return {};
}

DestinationCheck check_save_destination(const CommandState& state, const fs::path& chosen) {
  DestinationCheck out;
  if (!names_a_file(chosen)) {
    out.verdict = DestinationVerdict::not_a_path;
    return out;
  }
  out.resolved = resolve_as_opened(chosen, out.reason);
  if (out.resolved.empty()) {
    out.verdict = DestinationVerdict::unresolvable;
    return out;
  }
  for (const auto& place : own_places(state)) {
    if (matches(place, out.resolved)) {
      out.verdict = DestinationVerdict::own_file;
      return out;
    }
  }
  return out;
}

}  // namespace ferrovane::desktop::commands
