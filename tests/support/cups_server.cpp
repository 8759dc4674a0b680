/*
 * Builds a folder tree with configuration and two small backends, starts cupsd on it and drives it
 * with the CUPS command-line tools. The constructor does the work in a fixed order: folders,
 * backends, configuration, scheduler, and CUPS_SERVER last, once the socket is there. The queue
 * methods go through run, which names this scheduler's socket for each command, and most of them
 * throw when the tool fails. A test adds a queue, prints to it, calls wait_idle and then reads the
 * file the queue was given.
 */
#include "support/cups_server.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

// Handed on to posix_spawn, so cupsd starts with the test's own environment.
extern char** environ;

namespace ferrovane::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";

// The stream is closed on return, which matters because the files are executed or read by another
// process later in the constructor.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string cups_quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

// Asks for lpadmin as well as cupsd, since without it no queue could be added.
bool CupsServer::available() {
  return ::access(kCupsd, X_OK) == 0 && ::access("/usr/sbin/lpadmin", X_OK) == 0;
}

CupsServer::CupsServer() {
  const fs::path root = dir_.path();
  for (const char* sub : {"state", "cache", "spool", "tmp", "log", "out", "bin/backend"})
    fs::create_directories(root / sub);
  // Open folders for the scheduler and whatever user it runs its helpers as.
  fs::permissions(root / "out", fs::perms::all, fs::perm_options::replace);
  // World-writable with the sticky bit, like /tmp: every user may create files, but not remove
  // those of others.
  fs::permissions(root / "tmp", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  // ServerBin points at a folder of the test's own, where cupsd would find none of its usual
  // helpers, so these two are linked in from the system. An error while linking is ignored.
  for (const char* helper : {"daemon", "notifier"}) {
    std::error_code ec;
    fs::create_directory_symlink(fs::path("/usr/lib/cups") / helper, root / "bin" / helper, ec);
  }
  // CUPS calls a backend with no arguments to list its devices. For a job it passes a file name as
  // the sixth argument or sends the data on standard input, hence the two branches at the end.
  // Taking the scheme off DEVICE_URI leaves the path of the output file.
  write_text(root / "bin/backend/fvfile",
             "#!/bin/sh\n"
             "# Writes a job's bytes unchanged to the file the device URI names.\n"
             "if [ $# -eq 0 ]; then echo 'direct fvfile \"Unknown\" \"Ferrovane test file\"'; "
             "exit 0; fi\n"
             "out=\"${DEVICE_URI#fvfile:}\"\n"
             "if [ -n \"$6\" ]; then cat \"$6\" > \"$out\"; else cat > \"$out\"; fi\n");
  write_text(root / "bin/backend/fvgate",
             "#!/bin/sh\n"
             "# As fvfile, once the file the device URI names with \".go\" after it exists (a\n"
             "# minute at most): the job stays being printed until the test lets it through.\n"
             "if [ $# -eq 0 ]; then echo 'direct fvgate \"Unknown\" \"Ferrovane test gate\"'; "
             "exit 0; fi\n"
             "out=\"${DEVICE_URI#fvgate:}\"\n"
             "i=0; while [ ! -e \"$out.go\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
             "if [ -n \"$6\" ]; then cat \"$6\" > \"$out\"; else cat > \"$out\"; fi\n");
  // Owner-only, so cupsd runs the backend as root: run as cupsd's own user it could not reach
  // the output folder when the test's scratch folder is private (0700), as the test runner's is.
  for (const char* backend : {"fvfile", "fvgate"})
    fs::permissions(root / "bin/backend" / backend, fs::perms::owner_all,
                    fs::perm_options::replace);
  socket_ = root / "cups.sock";
  // No authentication is asked for, so lpadmin and the other tools can run without a password
  // prompt. MaxJobs 0 sets no limit on the number of jobs kept.
  write_text(root / "cupsd.conf", "Listen " + socket_.string() +
                                      "\n"
                                      "WebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                      "LogLevel info\nMaxJobs 0\nPreserveJobHistory Yes\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                      "  </Limit>\n</Policy>\n");
  write_text(root / "cups-files.conf",
             "ServerRoot " + root.string() + "\nServerBin " + (root / "bin").string() +
                 "\nStateDir " + (root / "state").string() + "\nCacheDir " +
                 (root / "cache").string() + "\nRequestRoot " + (root / "spool").string() +
                 "\nTempDir " + (root / "tmp").string() + "\nAccessLog " +
                 (root / "log/access_log").string() + "\nErrorLog " +
                 (root / "log/error_log").string() + "\nPageLog " +
                 (root / "log/page_log").string() + "\nSandboxing Relaxed\nSystemGroup root\n");
  const std::string conf = (root / "cupsd.conf").string();
  const std::string files = (root / "cups-files.conf").string();
  // The -f option keeps cupsd in the foreground, so pid_ is the scheduler itself and the
  // destructor can signal it and wait for it. The pointers lead into conf and files, which have to
  // live until the spawn.
  char* argv[] = {const_cast<char*>(kCupsd),
                  const_cast<char*>("-f"),
                  const_cast<char*>("-c"),
                  const_cast<char*>(conf.c_str()),
                  const_cast<char*>("-s"),
                  const_cast<char*>(files.c_str()),
                  nullptr};
  // posix_spawn returns an error number rather than -1, so anything other than 0 is a failure.
  if (::posix_spawn(&pid_, kCupsd, nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start cupsd");
  // The socket's appearance is the sign that cupsd is ready; 300 rounds of 20 ms allow about 6 s.
  for (int i = 0; i < 300 && !fs::exists(socket_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!fs::exists(socket_)) throw std::runtime_error("cupsd did not open its socket");
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
}

CupsServer::~CupsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting here means the scheduler has ended before the members, and with them its folder, are
    // destroyed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// The CUPS_SERVER prefix and the redirection each apply to a single shell command, so `command`
// should be one plain call, not a pipeline or a list. The result is -1 when the shell could not be
// started or was ended by a signal.
int CupsServer::run(const std::string& command) const {
  const std::string line =
      "CUPS_SERVER=" + cups_quoted(socket_) + " " + command + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path CupsServer::output(const std::string& name) const {
  return dir_.path() / "out" / (name + ".bin");
}

// The -E after -p enables the queue and makes it accept jobs at once; -m raw passes the data on
// without filtering.
fs::path CupsServer::add_raw_queue(const std::string& name) {
  const fs::path out = output(name);
  if (run("lpadmin -p '" + name + "' -E -v " + cups_quoted("fvfile:" + out.string()) + " -m raw") !=
      0)
    throw std::runtime_error("lpadmin could not add " + name);
  return out;
}

// Differs from a raw queue only in the backend. If the gate is never opened, a job goes through
// after 600 waits of 0.1 s, about a minute.
fs::path CupsServer::add_gated_queue(const std::string& name) {
  const fs::path out = output(name);
  if (run("lpadmin -p '" + name + "' -E -v " + cups_quoted("fvgate:" + out.string()) + " -m raw") !=
      0)
    throw std::runtime_error("lpadmin could not add " + name);
  return out;
}

// An empty file is enough, as the backend tests only that it exists. Nothing here removes it, so
// the gate stays open for the queue's later jobs too.
void CupsServer::open_gate(const std::string& name) {
  std::ofstream(output(name).string() + ".go");
}

void CupsServer::remove_queue(const std::string& name) {
  if (run("lpadmin -x '" + name + "'") != 0) throw std::runtime_error("cannot remove " + name);
}

void CupsServer::set_default(const std::string& name) {
  if (run("lpadmin -d '" + name + "'") != 0) throw std::runtime_error("no default " + name);
}

// A stopped queue still accepts jobs and holds them; reject_jobs does the opposite, refusing new
// ones while those already queued go on printing.
void CupsServer::stop_queue(const std::string& name) {
  if (run("cupsdisable '" + name + "'") != 0) throw std::runtime_error("cannot stop " + name);
}

void CupsServer::reject_jobs(const std::string& name) {
  if (run("cupsreject '" + name + "'") != 0) throw std::runtime_error("cannot reject " + name);
}

// With a gated queue, open the gate first, or the job stays active and this runs to its limit. A
// limit of zero returns false without asking the scheduler.
bool CupsServer::wait_idle(const std::string& name, std::chrono::seconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // lpstat -o prints one line per active job; none left means idle. Its
    // answer counts only when it reached the scheduler: one that could not
    // (a busy machine) prints nothing too, and would be taken for idle while
    // the job still writes.
    const std::string line = "jobs=$(CUPS_SERVER=" + cups_quoted(socket_) + " lpstat -o '" + name +
                             "' 2>/dev/null) && test -z \"$jobs\"";
    // The status of the assignment is that of lpstat, so when lpstat fails the && stops there and
    // the loop asks again. Only a successful, empty answer gives 0.
    if (std::system(line.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace ferrovane::testing
