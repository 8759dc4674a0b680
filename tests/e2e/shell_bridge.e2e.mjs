// End to end: the real program without a display, driven by Debian's chromium
// through the loopback bridge. The page finds the bridge object, waits for
// readiness, reads the build information, and an unknown command is refused.
// Requests without the run's token are refused.
//
//   node shell_bridge.e2e.mjs --program build/src/ferrovane
//
// Exit 77 (skipped) when chromium is not installed.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { CHROMIUM_ARGS, limitEvaluations } from "./harness.mjs";

const CHROMIUM = "/usr/bin/chromium";
const argv = process.argv.slice(2);
const program = argv[argv.indexOf("--program") + 1];
if (!program || argv.indexOf("--program") < 0) {
  console.error("usage: shell_bridge.e2e.mjs --program PATH");
  process.exit(2);
}
if (!fs.existsSync(CHROMIUM)) {
  console.log("chromium is not installed: skipped");
  process.exit(77);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "fv-e2e-bridge-"));
const runtimeDir = path.join(scratch, "run");
fs.mkdirSync(runtimeDir, { mode: 0o700 });
const env = {
  ...process.env,
  HOME: scratch,
  XDG_RUNTIME_DIR: runtimeDir,
  XDG_DATA_HOME: path.join(scratch, "data"),
  XDG_CONFIG_HOME: path.join(scratch, "config"),
  FERROVANE_CREDENTIAL_STORE: "file",
  SPDLOG_LEVEL: "info",
};
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;

let app = null;
let context = null;
function fail(message) {
  throw new Error(message);
}
function check(condition, message) {
  if (!condition) fail(message);
}

async function startProgram() {
  return new Promise((resolve, reject) => {
    app = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error(`no address in 30 s\n${out}\n${err}`)), 30_000);
    app.stdout.on("data", (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ address: m[0], port: Number(m[1]), token: m[2] });
      }
    });
    app.stderr.on("data", (d) => (err += d));
    app.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`program exited with ${code}\n${out}\n${err}`));
    });
  });
}

async function main() {
  const { address, port, token } = await startProgram();
  const base = `http://127.0.0.1:${port}`;

  // Without the token, or with another one, nothing is served.
  check((await fetch(`${base}/`)).status === 401, "a request without token was not refused");
  check(
    (await fetch(`${base}/?token=${"0".repeat(32)}`)).status === 401,
    "a wrong token was not refused",
  );
  check(
    (await fetch(`${base}/?token=${token}`, { redirect: "manual" })).status === 303,
    "the token was not accepted",
  );

  context = await chromium.launchPersistentContext(path.join(scratch, "profile"), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const page = limitEvaluations(context.pages()[0] ?? (await context.newPage()));
  const consoleErrors = [];
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  });
  await page.goto(address);
  check(!page.url().includes("token="), `the token stayed in the address: ${page.url()}`);
  await page.waitForFunction(() => typeof window.__FERROVANE__?.invoke === "function", null, {
    timeout: 15_000,
  });

  const result = await page.evaluate(async () => {
    const api = window.__FERROVANE__;
    const ready = await api.invoke("await_app_ready");
    const info = await api.invoke("app_get_build_info");
    let rejection = null;
    try {
      await api.invoke("x");
    } catch (e) {
      rejection = e;
    }
    const refused = await api.invoke("plugin:process|exit").then(
      () => null,
      (e) => e,
    );
    return { ready, info, keys: Object.keys(info), rejection, refused };
  });
  check(result.ready === null, `await_app_ready resolved with ${JSON.stringify(result.ready)}`);
  // The bootstrap built the encrypted database before readiness was signalled.
  const database = path.join(scratch, "data", "ferrovane", "ferrovane-desktop.sqlite");
  check(fs.existsSync(database), "no database after readiness");
  check(
    !fs.readFileSync(database).subarray(0, 15).toString().startsWith("SQLite format"),
    "the database is not encrypted",
  );
  check(
    JSON.stringify(result.keys) === JSON.stringify(["channel", "apiBaseUrl"]),
    `build info keys ${result.keys}`,
  );
  check(["dev", "prod"].includes(result.info.channel), `channel ${result.info.channel}`);
  check(
    typeof result.info.apiBaseUrl === "string" && !result.info.apiBaseUrl.endsWith("/"),
    "apiBaseUrl",
  );
  check(
    result.rejection === "Command x not found",
    `unknown command: ${JSON.stringify(result.rejection)}`,
  );
  check(
    result.refused === "Command plugin:process|exit not allowed by ACL",
    `exit: ${JSON.stringify(result.refused)}`,
  );

  // The splash page is served with its policy and listens for start failures.
  const splash = limitEvaluations(await context.newPage());
  await splash.goto(`${base}/splash.html`);
  await splash.waitForFunction(
    () => document.getElementById("status")?.textContent === "Starting…",
  );
  const csp = (await splash.request.get(`${base}/splash.html`)).headers()[
    "content-security-policy"
  ];
  check(
    csp && csp.includes("frame-ancestors 'none'") && /'nonce-[0-9a-f]{32}'/.test(csp),
    `splash policy: ${csp}`,
  );
  check(
    !consoleErrors.some((e) => /Content Security Policy/i.test(e)),
    `policy violations: ${consoleErrors.join("\n")}`,
  );

  // Splash theme: the stored choice wins over the system; anything else follows it.
  for (const [stored, scheme, background] of [
    ["light", "dark", "rgb(255, 255, 255)"],
    ["dark", "light", "rgb(17, 17, 24)"],
    ["blue", "dark", "rgb(17, 17, 24)"],
    ["blue", "light", "rgb(255, 255, 255)"],
  ]) {
    await splash.emulateMedia({ colorScheme: scheme });
    await splash.evaluate((v) => window.localStorage.setItem("ferrovane-theme", v), stored);
    await splash.reload();
    await splash.waitForFunction(() => document.documentElement.hasAttribute("data-theme"));
    const bg = await splash.evaluate(
      () => getComputedStyle(document.querySelector(".card")).backgroundColor,
    );
    check(bg === background, `theme ${stored} with system ${scheme}: card ${bg}`);
  }

  // A start failure turns the splash into its error card; a later one replaces the text.
  await page.evaluate(() => window.__FERROVANE__.event.emit("app-init-error", "database locked"));
  await splash.waitForFunction(
    () => document.getElementById("status").textContent === "Failed to start. database locked",
  );
  const failed = await splash.evaluate(() => ({
    color: getComputedStyle(document.getElementById("status")).color,
    spinner: getComputedStyle(document.getElementById("spinner")).display,
  }));
  check(failed.color === "rgb(224, 105, 106)", `error colour ${failed.color}`);
  check(failed.spinner === "none", "the spinner still shows");
  await page.evaluate(() => window.__FERROVANE__.event.emit("app-init-error", "disk full"));
  await splash.waitForFunction(
    () => document.getElementById("status").textContent === "Failed to start. disk full",
  );
  console.log("shell bridge end to end: ok");
}

let status = 0;
try {
  await main();
} catch (e) {
  console.error(e.stack || String(e));
  status = 1;
} finally {
  if (context) await context.close().catch(() => undefined);
  if (app && app.exitCode === null) {
    const exited = new Promise((resolve) => app.on("exit", (code) => resolve(code)));
    app.kill("SIGTERM");
    const code = await Promise.race([
      exited,
      new Promise((r) => setTimeout(() => r("timeout"), 10_000)),
    ]);
    if (code !== 0 && status === 0) {
      console.error(`the program ended with ${code} after SIGTERM`);
      status = 1;
    }
  }
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(status);
