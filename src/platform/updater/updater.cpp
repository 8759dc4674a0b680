/*
 * Finds, checks and installs a newer release of the running program. Settings come from the
 * configuration, with environment overrides limited to loopback use; check fetches the manifest
 * and compares versions. download_and_install calls check again, proves the signed version before
 * any transfer, writes to a locked temporary file beside the executable, verifies it and renames
 * it into place. Cleanup of leftovers relies on the same name prefix and on the same lock, so
 * those two must change together.
 */
#include "platform/updater/updater.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace ferrovane::platform::updater {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of an http(s) URL, brackets kept for IPv6; empty when it has none.
std::string url_host(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto scheme = lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return {};
  auto rest = url.substr(scheme_end + 3);
  // Without a path, query or fragment find_first_of gives npos, and substr then keeps the whole
  // rest.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // What stands before an @ is a user name, not the host: `localhost:1@other` would be cut at the
  // colon below and read as localhost.
  if (rest.find('@') != std::string_view::npos) return {};  // no credentials
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    // An IPv6 address has colons of its own, so it ends at the bracket and not at the first colon:
    // `[::1]:8080` gives `[::1]`.
    return close == std::string_view::npos ? std::string() : lower(rest.substr(0, close + 1));
  }
  return lower(rest.substr(0, rest.find(':')));
}

// An empty `pre` means a full release, which sorts after its pre-releases. Build metadata is not
// kept, so it plays no part in comparisons.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
};

// The dot-separated identifiers of a pre-release ("rc.10": "rc", "10").
std::vector<std::string_view> pre_release_identifiers(std::string_view pre) {
  std::vector<std::string_view> out;
  // Empty identifiers are kept, and an empty text gives one empty identifier. parse_version relies
  // on this to refuse `1.2.3-` and `1.2.3-rc..1`.
  for (std::size_t start = 0;;) {
    const auto dot = pre.find('.', start);
    out.push_back(pre.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool is_numeric_identifier(std::string_view id) {
  // all_of is true for an empty range, so emptiness is tested first.
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order of two pre-releases of the same version: identifier by
// identifier, a numeric one by its number (of any length) and before any
// other, the others as ASCII text; all equal, the one with fewer comes first.
int compare_pre_releases(std::string_view a, std::string_view b) {
  const auto x = pre_release_identifiers(a);
  const auto y = pre_release_identifiers(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const bool xn = is_numeric_identifier(x[i]);
    const bool yn = is_numeric_identifier(y[i]);
    if (xn != yn) return xn ? -1 : 1;
    std::string_view p = x[i];
    std::string_view q = y[i];
    if (xn) {
      // Leading zeros go first, so a longer rest is a larger number: `2` comes before `10` by
      // length alone, with no integer to overflow. For all zeros find_first_not_of gives npos, and
      // min turns that into the whole length.
      p.remove_prefix(std::min(p.find_first_not_of('0'), p.size()));
      q.remove_prefix(std::min(q.find_first_not_of('0'), q.size()));
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
    }
    // Numbers of equal length order the same as text and as values, so one comparison serves both
    // kinds.
    if (const int c = p.compare(q); c != 0) return c < 0 ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build metadata is cut before the hyphen is looked for; otherwise `1.2.3+a-b` would seem to
  // have the pre-release `b`.
  text = text.substr(0, text.find('+'));
  Version v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    // Identifiers of letters, digits and hyphens, none empty.
    for (const auto id : pre_release_identifiers(v.pre))
      if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '-';
          }))
        return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto end = i < 2 ? text.find('.') : text.size();
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    const auto part = text.substr(0, end);
    const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
    text = i < 2 ? text.substr(end + 1) : std::string_view();
  }
  return v;
}

// The names of the update files beside `exe` begin with this.
std::string update_file_prefix(const std::filesystem::path& exe) {
  // For an executable named `app` this is `.app.update-`. The download and the cleanup both build
  // on it, so a leftover is recognised by the name it was given.
  return "." + exe.filename().string() + ".update-";
}

// Removes a file on destruction unless kept: a download that fails at any
// step leaves nothing beside the executable. The file is locked for as long
// as the object lives (through a second descriptor, so that closing the
// written one keeps the lock): what a later run removes is never a download
// in progress.
class PartFile {
 public:
  PartFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {
    // Both descriptors share one open file description, and a flock belongs to that, so it lasts
    // until the second of them is closed.
    lock_fd_ = ::dup(fd_);
    if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX | LOCK_NB);
  }
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    // The name is removed before the lock is dropped, so a cleanup running at the same time does
    // not find this file unlocked under its name.
    if (!kept_) ::unlink(path_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void close_file() {
    // close can report a write error that was held back, so it is checked here, before the file is
    // verified. fd_ becomes -1 on either path, which keeps the destructor from closing the number
    // a second time.
    if (fd_ >= 0 && ::close(fd_) != 0) {
      fd_ = -1;
      throw UpdateError("the downloaded update could not be written: " +
                        std::string(std::strerror(errno)));
    }
    fd_ = -1;
  }
  // To be called only after the rename has succeeded; before that, it would leave the download
  // behind when a later step fails.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_;
  int lock_fd_ = -1;
  bool kept_ = false;
};

void write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked: of 16384 bytes it may accept 4096, and the loop goes on
  // with the other 12288. An interrupted call is simply repeated.
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw UpdateError("the downloaded update could not be written: " +
                        std::string(std::strerror(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool is_loopback_url(std::string_view url) {
  const auto host = url_host(url);
  // Whole names are compared, so a host that merely begins with `localhost` does not pass.
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

UpdaterSettings updater_settings(
    const nlohmann::ordered_json& configured, std::string current_version,
    std::filesystem::path executable,
    const std::function<std::optional<std::string>(const char*)>& environment,
    std::string* refused) {
  // Wrong or missing configuration entries are passed over, leaving the field at its default. Of
  // several endpoints only the first is used.
  UpdaterSettings s;
  if (configured.is_object()) {
    if (auto e = configured.find("endpoints");
        e != configured.end() && e->is_array() && !e->empty() && e->front().is_string())
      s.endpoint = e->front().get<std::string>();
    if (auto k = configured.find("pubkey"); k != configured.end() && k->is_string())
      s.pubkey = k->get<std::string>();
  }
  s.current_version = std::move(current_version);
  s.executable = std::move(executable);
  std::string notes;
  if (environment) {
    if (auto endpoint = environment(kEndpointVariable); endpoint && !endpoint->empty()) {
      if (is_loopback_url(*endpoint))
        s.endpoint = *endpoint;
      else
        notes += std::string(kEndpointVariable) + " is honoured for a loopback address only; ";
    }
    // This must follow the endpoint override, because it tests the endpoint now in force. A
    // loopback endpoint from either source lets the key be replaced; with any other the configured
    // key stays and a note is added.
    if (auto key = environment(kPubkeyVariable); key && !key->empty()) {
      if (is_loopback_url(s.endpoint))
        s.pubkey = *key;
      else
        notes += std::string(kPubkeyVariable) + " is honoured with a loopback endpoint only; ";
    }
  }
  // Written on every call, so an empty string tells the caller that nothing was refused.
  if (refused) *refused = notes;
  return s;
}

Checked<UpdateManifest> parse_manifest(std::string_view json_text) {
  // With exceptions turned off, bad JSON comes back as a discarded value, not as a throw.
  const auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return {std::nullopt, "the manifest is not JSON"};
  // A missing field and one of the wrong type give the same result, so the callers below need one
  // test for both.
  auto text_of = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  UpdateManifest m;
  auto version = text_of(doc, "version");
  // The version must parse here, so a later failed comparison in check can only be due to the
  // program's own version.
  if (!version || !parse_version(*version)) return {std::nullopt, "the manifest has no version"};
  m.version = *version;
  // Notes and date are for display and may be absent; version, url and signature are required.
  m.notes = text_of(doc, "notes").value_or("");
  m.date = text_of(doc, "date").value_or("");
  auto linux_entry = doc.find("linux");
  if (linux_entry == doc.end() || !linux_entry->is_object())
    return {std::nullopt, "the manifest has no Linux release"};
  auto url = text_of(*linux_entry, "url");
  auto signature = text_of(*linux_entry, "signature");
  if (!url || url->empty() || !signature || signature->empty())
    return {std::nullopt, "the manifest's Linux release has no url or signature"};
  m.url = *url;
  m.signature = *signature;
  return {m, {}};
}

std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  std::size_t i = 0;
  while (i < comment.size()) {
    const auto end = comment.find_first_of(" \t", i);
    const auto field = comment.substr(i, end == std::string_view::npos ? end : end - i);
    // A field needs text directly after the colon. `timestamp:5 version:2.1.0` gives `2.1.0`,
    // while `version: 2.1.0` gives nothing, since the space ends the field. The first match wins.
    if (field.starts_with(kField) && field.size() > kField.size())
      return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return std::nullopt;
}

// Negative when `a` is older, 0 when equal, positive when newer, and no value when either text
// does not parse. A leading `v` and build metadata do not count: `v1.2.0+5` equals `1.2.0`.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  if (!x || !y) return std::nullopt;
  auto key = [](const Version& v) { return std::tie(v.major, v.minor, v.patch); };
  if (key(*x) != key(*y)) return key(*x) < key(*y) ? -1 : 1;
  if (x->pre == y->pre) return 0;
  // With equal numbers, the side without a pre-release is the later one: `1.0.0` follows
  // `1.0.0-rc.1`.
  if (x->pre.empty()) return 1;
  if (y->pre.empty()) return -1;
  return compare_pre_releases(x->pre, y->pre);
}

nlohmann::json update_record(const UpdateManifest& m, std::string_view current_version) {
  return {{"version", m.version},
          {"currentVersion", std::string(current_version)},
          {"body", m.notes},
          {"date", m.date}};
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<Transport> transport)
    : settings_(std::move(settings)), transport_(std::move(transport)) {}

// No value means the announced version is equal or older; every problem is thrown. The version
// compared here is only the server's word, as no signature has been checked yet.
std::optional<UpdateManifest> Updater::check() {
  if (settings_.endpoint.empty()) throw UpdateError("no update endpoint is configured");
  std::string body;
  try {
    body = transport_->get(settings_.endpoint);
  } catch (const std::exception& e) {
    throw UpdateError(std::string("the update manifest could not be read: ") + e.what());
  }
  auto manifest = parse_manifest(body);
  if (!manifest.value) throw UpdateError(manifest.error);
  const auto order = compare_versions(manifest.value->version, settings_.current_version);
  if (!order) throw UpdateError("this program's version cannot be compared");
  if (*order <= 0) return std::nullopt;
  return manifest.value;
}

void Updater::download_and_install(const std::function<void(const nlohmann::json&)>& progress) {
  // The key is parsed before any network access, so an unusable one fails without a request.
  const auto key = parse_public_key(settings_.pubkey);
  if (!key.value) throw UpdateError("the update key is not usable: " + key.error);
  // The manifest is fetched afresh, so the url and signature used are those of this call and not
  // of an earlier check.
  const auto found = check();
  if (!found) throw UpdateError("no newer version is available");
  const auto signature = parse_signature(found->signature);
  if (!signature.value) throw UpdateError(signature.error);
  // The version is judged by what the key signed, never by the manifest alone.
  if (auto failed = verify_trusted_comment(*key.value, *signature.value); !failed.empty())
    throw UpdateError("the update was refused: " + failed);
  const auto version = signed_version(signature.value->trusted_comment);
  // A version that does not compare is refused here, which is what lets the next test dereference
  // the result.
  if (!version || !compare_versions(*version, settings_.current_version))
    throw UpdateError("the update was refused: its signature names no version");
  if (*compare_versions(*version, settings_.current_version) <= 0)
    throw UpdateError("the update was refused: the signed release is version " + *version +
                      ", which is not newer than this version " + settings_.current_version);
  // Equality is by version order, not by text, so `v2.0.0` and `2.0.0` agree. An optional without
  // a value also differs from 0 and is refused.
  if (compare_versions(*version, found->version) != 0)
    throw UpdateError("the update was refused: the signed release is version " + *version +
                      ", not the version " + found->version + " the update server announced");

  const auto& exe = settings_.executable;
  struct stat installed {};
  // Besides proving that the program exists, this records its mode, which is given to the new file
  // later.
  if (::stat(exe.c_str(), &installed) != 0)
    throw UpdateError("the installed program cannot be found: " + exe.string());
  const auto folder = exe.parent_path();
  // Replacing a file by rename needs write permission on its folder, not on the file, so the
  // folder is tested, and before anything is downloaded.
  if (::access(folder.c_str(), W_OK) != 0)
    throw UpdateError("this installation cannot be updated by this user: " + folder.string() +
                      " is not writable");
  remove_leftover_downloads();
  // The temporary file lies in the executable's own folder because rename works only within one
  // file system.
  std::string name = (folder / (update_file_prefix(exe) + "XXXXXX")).string();
  // mkstemp writes the chosen name over the six X's, so it needs a writable buffer ending in a
  // null byte.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0)
    throw UpdateError("this installation cannot be updated by this user: " +
                      std::string(std::strerror(errno)));
  // From here on `part` owns the descriptor and the file, and any throw below removes the
  // download.
  PartFile part(std::filesystem::path(buffer.data()), fd);

  // The transfer's parts (16 KiB each) are told in fewer, larger steps: at
  // least 256 KiB or half a per cent of the file each, the rest before
  // "Finished", so that a window is not sent thousands of events.
  std::uint64_t received = 0;
  std::uint64_t untold = 0;
  std::uint64_t step = 256u << 10;
  auto tell = [&] {
    if (untold == 0) return;
    progress({{"event", "Progress"}, {"data", {{"chunkLength", untold}}}});
    untold = 0;
  };
  try {
    transport_->download(
        found->url,
        [&](std::optional<std::uint64_t> total) {
          // For 100 MiB, 104857600 / 200 is 524288, so progress is told every 512 KiB. Up to 50
          // MiB, or with no total given, the step stays at 256 KiB.
          if (total) step = std::max<std::uint64_t>(step, *total / 200);
          progress({{"event", "Started"},
                    {"data", {{"contentLength", total ? nlohmann::json(*total) : nullptr}}}});
        },
        [&](std::string_view piece) {
          write_all(part.fd(), piece);
          received += piece.size();
          untold += piece.size();
          if (untold >= step) tell();
        });
  } catch (const UpdateError&) {
    // Passed on as it is, so that an error from write_all keeps its own message and is not
    // reported as a failed download.
    throw;
  } catch (const std::exception& e) {
    throw UpdateError(std::string("the update could not be downloaded: ") + e.what());
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the program's
  // name on an incomplete file.
  if (::fsync(part.fd()) != 0)
    throw UpdateError("the downloaded update could not be written: " +
                      std::string(std::strerror(errno)));
  part.close_file();
  if (received == 0) throw UpdateError("the update download was empty");
  tell();
  // The check reads the file back from disk, so it covers what was really written, and it comes
  // before the file is made executable or renamed.
  if (auto failed = verify_file(*key.value, *signature.value, part.path()); !failed.empty())
    throw UpdateError("the update was refused: " + failed);
  // Tells that the download is complete and verified, not that it is installed: chmod or rename
  // can still fail.
  progress({{"event", "Finished"}});
  // mkstemp creates the file readable and writable by its owner only, so the old program's
  // permission bits are copied over.
  if (::chmod(part.path().c_str(), installed.st_mode & 07777) != 0)
    throw UpdateError("the update could not be made executable: " +
                      std::string(std::strerror(errno)));
  // rename replaces the name in one step: at each moment the path leads to the whole old program
  // or the whole new one. The running process keeps the old file open.
  if (::rename(part.path().c_str(), exe.c_str()) != 0)
    throw UpdateError("the update could not be installed: " + std::string(std::strerror(errno)));
  part.keep();
}

std::size_t Updater::remove_leftover_downloads() const {
  const auto& exe = settings_.executable;
  // Without a folder in the path there is no certain place to search, so nothing is removed.
  if (exe.empty() || !exe.has_parent_path()) return 0;
  const auto folder = exe.parent_path();
  // A folder this user cannot write holds no file of this user's downloads.
  if (::access(folder.c_str(), W_OK) != 0) return 0;
  const std::string prefix = update_file_prefix(exe);
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  // The error code form of increment is used so that a folder that cannot be read further ends the
  // cleanup quietly.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto path = it->path();
    const std::string name = path.filename().string();
    // mkstemp puts exactly six characters after the prefix. For `app` that is 12 + 6 = 18, so
    // longer or shorter names are left alone.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link with a matching name is
    // skipped. The descriptor is needed only to try the lock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A download in progress holds its file locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace ferrovane::platform::updater
