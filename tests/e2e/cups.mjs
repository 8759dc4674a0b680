// A CUPS scheduler of the browser test's own, as the C++ tests' CupsServer
// (tests/support/cups_server.*): cupsd in the foreground on a Unix socket in a
// temporary folder with its own ServerRoot, state, cache, spool and logs, and a
// ServerBin whose one backend writes each raw job's bytes unchanged to a file
// (Debian's cups-daemon ships no filters). The machine's cupsd is never touched.
//
//   const cups = await startCups();  // null when cupsd is not installed
//   const out = cups.addRawQueue("Counter-58");
//   env.CUPS_SERVER = cups.socket;   // the program talks to this scheduler
//   ... await cups.waitIdle("Counter-58"); fs.readFileSync(out)
//   await cups.stop();
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const CUPSD = "/usr/sbin/cupsd";

const BACKEND = `#!/bin/sh
# Writes a job's bytes unchanged to the file the device URI names.
if [ $# -eq 0 ]; then echo 'direct fvfile "Unknown" "Ferrovane test file"'; exit 0; fi
out="\${DEVICE_URI#fvfile:}"
if [ -n "$6" ]; then cat "$6" > "$out"; else cat > "$out"; fi
`;

export async function startCups() {
  if (!fs.existsSync(CUPSD)) return null;
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "fv-e2e-cups-"));
  for (const sub of ["state", "cache", "spool", "tmp", "log", "out", "bin/backend"])
    fs.mkdirSync(path.join(root, sub), { recursive: true });
  fs.chmodSync(path.join(root, "out"), 0o777);
  fs.chmodSync(path.join(root, "tmp"), 0o1777);
  for (const helper of ["daemon", "notifier"])
    fs.symlinkSync(path.join("/usr/lib/cups", helper), path.join(root, "bin", helper));
  // Owner-only, so cupsd runs the backend as root: as cupsd's own user it could not reach the
  // output folder inside the private (0700) scratch folder.
  fs.writeFileSync(path.join(root, "bin/backend/fvfile"), BACKEND, { mode: 0o700 });
  const socket = path.join(root, "cups.sock");
  fs.writeFileSync(
    path.join(root, "cupsd.conf"),
    [
      `Listen ${socket}`,
      "WebInterface No",
      "Browsing No",
      "DefaultAuthType None",
      "LogLevel info",
      "<Location />",
      "  Order allow,deny",
      "  Allow all",
      "</Location>",
      "<Policy default>",
      "  <Limit All>",
      "    Order deny,allow",
      "  </Limit>",
      "</Policy>",
      "",
    ].join("\n"),
  );
  const dirs = (name) => path.join(root, name);
  fs.writeFileSync(
    path.join(root, "cups-files.conf"),
    [
      `ServerRoot ${root}`,
      `ServerBin ${dirs("bin")}`,
      `StateDir ${dirs("state")}`,
      `CacheDir ${dirs("cache")}`,
      `RequestRoot ${dirs("spool")}`,
      `TempDir ${dirs("tmp")}`,
      `AccessLog ${dirs("log/access_log")}`,
      `ErrorLog ${dirs("log/error_log")}`,
      `PageLog ${dirs("log/page_log")}`,
      "Sandboxing Relaxed",
      "SystemGroup root",
      "",
    ].join("\n"),
  );
  const child = spawn(
    CUPSD,
    ["-f", "-c", path.join(root, "cupsd.conf"), "-s", path.join(root, "cups-files.conf")],
    { stdio: "ignore" },
  );
  for (let i = 0; i < 300 && !fs.existsSync(socket); i += 1)
    await new Promise((r) => setTimeout(r, 20));
  if (!fs.existsSync(socket)) {
    child.kill("SIGKILL");
    throw new Error("cupsd did not open its socket");
  }
  const env = { ...process.env, CUPS_SERVER: socket };
  const cups = {
    socket,
    addRawQueue(name) {
      const out = path.join(root, "out", `${name}.bin`);
      execFileSync("lpadmin", ["-p", name, "-E", "-v", `fvfile:${out}`, "-m", "raw"], {
        env,
        stdio: "ignore",
      });
      return out;
    },
    async waitIdle(name, timeoutMs = 30_000) {
      const end = Date.now() + timeoutMs;
      while (Date.now() < end) {
        const active = execFileSync("lpstat", ["-o", name], { env, encoding: "utf8" }).trim();
        if (!active) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return false;
    },
    stop() {
      return new Promise((resolve) => {
        if (child.exitCode !== null) {
          fs.rmSync(root, { recursive: true, force: true });
          resolve();
          return;
        }
        child.once("exit", () => {
          fs.rmSync(root, { recursive: true, force: true });
          resolve();
        });
        child.kill("SIGTERM");
      });
    },
  };
  return cups;
}
