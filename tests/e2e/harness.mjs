// Shared pieces of the end-to-end tests: a scratch home, the real cloud
// stand-in process, the real program without a display (its loopback bridge
// serves the embedded front end), Debian's chromium through playwright-core,
// and the first-run flow of a new user (provision a workspace, sign in).
//
//   import { e2eMain, startApplication, provisionAndSignIn } from "../../tests/e2e/harness.mjs";
//
//   await e2eMain(async () => {
//     const run = await startApplication({ program, standin });
//     const page = await run.newPage();
//     const user = await provisionAndSignIn(page, run);
//     ...
//   });
//
// e2eMain exits 77 (skipped) when chromium is not installed, 1 on a failure,
// and always stops what was started and removes the scratch home.
import { spawn, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = "/usr/bin/chromium";
export const SKIPPED = 77;

/**
 * The time zone of every workspace these tests provision (the set-up form's default, and the zone
 * the prepared templates are provisioned in): the program counts a sale, a payment or a report day
 * on the business day of this zone.
 */
export const WORKSPACE_ZONE = "Asia/Karachi";

/**
 * Today's business day of the test workspaces, "YYYY-MM-DD": the calendar day in WORKSPACE_ZONE,
 * never the UTC date or the day of the machine's own zone (from 19:00 UTC Karachi is a day ahead).
 */
export function workspaceToday(zone = WORKSPACE_ZONE, at = new Date()) {
  const parts = new Intl.DateTimeFormat("en-CA", {
    timeZone: zone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  }).formatToParts(at);
  const part = (type) => parts.find((p) => p.type === type).value;
  return `${part("year")}-${part("month")}-${part("day")}`;
}

/** "--name value" pairs of the command line as an object. */
export function parseArgs(argv = process.argv.slice(2)) {
  const out = {};
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i].startsWith("--")) {
      out[argv[i].slice(2)] = argv[i + 1];
      i += 1;
    }
  }
  return out;
}

/**
 * The --program, --standin and --out arguments of an end-to-end test, with
 * the screenshot folder made; exits 2 with the usage text when one is missing.
 */
export function e2eArguments(script) {
  const args = parseArgs();
  if (!args.program || !args.standin || !args.out) {
    console.error(`usage: ${script} --program PATH --standin PATH --out DIR`);
    process.exit(2);
  }
  fs.mkdirSync(args.out, { recursive: true });
  return args;
}

/** `shot(page, name)`: pictures the whole page into the folder `out`. */
export function screenshots(out) {
  return (page, name) => page.screenshot({ path: path.join(out, name), fullPage: true });
}

/**
 * A stored decimal written plainly: "24.0000" and "24" are one amount. A record
 * the server has sent back keeps its four places; one not yet synced keeps the
 * text it was written with.
 */
export function plainDecimal(value) {
  if (typeof value !== "string" || !/^-?\d+\.\d+$/.test(value)) return value;
  return value.replace(/0+$/, "").replace(/\.$/, "");
}

export function check(condition, message) {
  // A promise is a truthy value: a check of one not awaited would check nothing.
  if (typeof condition?.then === "function")
    throw new Error(`check was given a promise, not awaited: ${message}`);
  if (!condition) throw new Error(message);
}

/**
 * Closes a dialog holding what was typed by its own Cancel: the program asks "Unsaved changes"
 * first, answered "Leave", and the dialog goes with what was typed.
 */
export async function cancelTyped(page, dialog) {
  await dialog.getByRole("button", { name: "Cancel", exact: true }).last().click();
  const question = page.getByRole("dialog", { name: "Unsaved changes" });
  await question.getByRole("button", { name: "Leave" }).click({ timeout: 10_000 });
  await question.waitFor({ state: "hidden", timeout: 10_000 });
}

// Everything started by this process, stopped by stopAll (also on exit).
const started = [];
const scratchDirs = [];
// Pages opened through startApplication, pictured when a test fails.
const openPages = [];

/**
 * `page.waitForFunction` with an async function resolves at once (the promise
 * it returns is a truthy value) and so checks nothing: refused on every page
 * the harness opens, in favour of `waitForAnswer`.
 */
function guardWaits(page) {
  limitEvaluations(page);
  const wait = page.waitForFunction.bind(page);
  page.waitForFunction = (fn, ...rest) => {
    if (typeof fn === "function" && fn.constructor.name === "AsyncFunction")
      throw new Error(
        "page.waitForFunction never awaits an async function's promise: use waitForAnswer",
      );
    return wait(fn, ...rest);
  };
  return page;
}

/**
 * A sync that answers late: once `holding` is set, the reply to the next
 * "trigger_sync" the page sends is held back on the page's socket until the
 * page has read `readCommand` again after the sync's "db-synced" (half a
 * second after that read's reply), and at the latest 10 s after the reply
 * came. Returns the control: set `holding`, then check `sync` (the held
 * sync's id) and `reads` (the reads after it).
 */
export async function holdSyncReplyUntilRead(page, readCommand) {
  const late = { holding: false, sync: null, reads: new Set(), synced: false, held: null };
  await page.routeWebSocket(/\/remote_ui_ws/, (ws) => {
    const server = ws.connectToServer();
    const release = () => {
      if (late.held === null) return;
      const held = late.held;
      late.held = null;
      ws.send(held);
    };
    ws.onMessage((text) => {
      const msg = JSON.parse(String(text));
      if (late.holding && msg.cmd === "trigger_sync" && late.sync === null) late.sync = msg.id;
      if (late.synced && msg.cmd === readCommand) late.reads.add(msg.id);
      server.send(text);
    });
    server.onMessage((text) => {
      const msg = JSON.parse(String(text));
      if (msg.type === "event" && msg.event === "db-synced" && late.sync !== null)
        late.synced = true;
      if (msg.type === "reply" && msg.id === late.sync && late.holding) {
        late.held = text;
        setTimeout(release, 10_000);
        return;
      }
      ws.send(text);
      if (msg.type === "reply" && late.reads.has(msg.id)) setTimeout(release, 500);
    });
  });
  return late;
}

/**
 * Every script a test runs in a page the harness opens has the call time
 * limit: a call to the program made inside it (`window.__FERROVANE__.invoke`)
 * that gets no answer fails the test naming the command, as `invokeInPage`
 * does, instead of waiting for CTest's timeout.
 */
export function limitEvaluations(page) {
  const evaluate = page.evaluate.bind(page);
  page.evaluate = (fn, arg) => withTimeLimit(evaluate(fn, arg), evaluationName(fn, arg));
  return page;
}

// The command a page script calls: the first one its source names, else the
// first text among its arguments (invokeInPage passes [command, args]).
function evaluationName(fn, arg) {
  const named = /invoke\(\s*["'`]([^"'`]+)["'`]/.exec(String(fn));
  if (named) return named[1];
  const first = Array.isArray(arg) ? arg[0] : arg;
  if (typeof first === "string" && /^[a-z][a-z0-9_:|]*$/.test(first)) return first;
  return `a page script (${String(fn).slice(0, 60).replace(/\s+/g, " ")})`;
}

// What each thread of a process that hangs is doing: its name, state and kernel
// wait from /proc, and every thread's stack when a debugger is installed (run
// without the clock shifter a dated run preloads).
function processThreads(pid, why) {
  const lines = [`process ${pid} ${why}; its threads:`];
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      const read = (name) => {
        try {
          return fs.readFileSync(`/proc/${pid}/task/${tid}/${name}`, "utf8").trim();
        } catch {
          return "?";
        }
      };
      const state = /^State:\s*(.*)$/m.exec(read("status"))?.[1] ?? "?";
      lines.push(`  ${tid} ${read("comm")} [${state}] waiting in ${read("wchan")}`);
    }
  } catch (e) {
    lines.push(`  (threads not readable: ${e.message})`);
  }
  const env = { ...process.env };
  delete env.LD_PRELOAD;
  const gdb = spawnSync(
    "gdb",
    ["-batch", "-nx", "-p", String(pid), "-ex", "thread apply all bt 30"],
    { encoding: "utf8", timeout: 30_000, env },
  );
  if (!gdb.error && gdb.stdout) lines.push(gdb.stdout);
  return lines.join("\n");
}

// For the log before a process that would not stop is killed.
function describeStuckProcess(pid) {
  console.error(processThreads(pid, "did not end in time"));
}

// A stop slower than this fails the test; a loaded machine can take several
// seconds to stop a program that is sound.
function stopChild(child, signal = "SIGTERM", graceMs = 30_000) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      describeStuckProcess(child.pid);
      child.kill("SIGKILL");
    }, graceMs);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
    child.kill(signal);
  });
}

export async function stopAll() {
  while (started.length) {
    const item = started.pop();
    await item.stop().catch(() => undefined);
  }
  while (scratchDirs.length) fs.rmSync(scratchDirs.pop(), { recursive: true, force: true });
}

process.on("exit", () => {
  for (const item of started) item.kill?.();
  for (const dir of scratchDirs) fs.rmSync(dir, { recursive: true, force: true });
});

/**
 * A scratch home with its own XDG folders and the file credential store, so
 * that runs never meet each other or the user's own data.
 */
export function scratchEnvironment(prefix = "fv-e2e-", { credentialStore = "file" } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  scratchDirs.push(home);
  const runtime = path.join(home, "run");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    LANG: "C.UTF-8",
    // The update check of every run goes to a closed loopback port, never to the release host;
    // the update prompt's own test names its release server instead.
    FERROVANE_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
  };
  if (credentialStore) env.FERROVANE_CREDENTIAL_STORE = credentialStore;
  // A run with the clock moved (scripts/run-tests' dated runs preload the clock shifter) moves
  // the clock of the programs it starts too, so they, the browser and the test agree on the time.
  for (const name of ["LD_PRELOAD", "FV_CLOCK_SHIFT"]) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  return { home, env };
}

/** The process `pid` and every process below it. */
function processTree(pid) {
  const children = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      // The parent's id is the second field after the command's closing parenthesis.
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // The process ended while the list was read.
    }
  }
  const tree = [];
  for (const todo = [pid]; todo.length;) {
    const next = todo.pop();
    tree.push(next);
    todo.push(...(children.get(next) ?? []));
  }
  return tree;
}

/**
 * Where a started program that printed nothing stands, for the failure's message: the threads
 * of the process and of what it started (a wrapper's shell and virtual X server left out).
 */
function startStacks(pid) {
  if (!pid) return "";
  let text = "";
  for (const each of processTree(pid)) {
    let command = "";
    try {
      command = fs.readFileSync(`/proc/${each}/comm`, "utf8").trim();
    } catch {
      continue;
    }
    if (/^(Xvfb|xvfb-run|sh|bash|xauth)$/.test(command)) continue;
    text += `\n${processThreads(each, `(${command}) printed nothing`)}`;
  }
  return text;
}

/**
 * Starts a program and resolves with the match of `pattern` on its standard
 * output (and the output so far). Its output stays readable as `child.output()`.
 */
export function startAndRead(file, argv, env, pattern, what, timeoutMs = 30_000, { group } = {}) {
  return new Promise((resolve, reject) => {
    // A wrapper (xvfb-run) does not pass signals on: its whole process group is signalled.
    const child = spawn(file, argv, { env, stdio: ["ignore", "pipe", "pipe"], detached: !!group });
    if (group) {
      const own = child.kill.bind(child);
      child.kill = (signal = "SIGTERM") => {
        try {
          process.kill(-child.pid, signal);
          return true;
        } catch {
          return own(signal);
        }
      };
    }
    let out = "";
    let err = "";
    let matched = false;
    child.output = () => ({ stdout: out, stderr: err });
    started.push({ stop: () => stopChild(child), kill: () => child.kill("SIGKILL") });
    const timer = setTimeout(
      () =>
        reject(
          new Error(
            `${what} printed nothing usable in ${timeoutMs} ms\n${out}\n${err}` +
              startStacks(child.pid),
          ),
        ),
      timeoutMs,
    );
    child.stdout.on("data", (d) => {
      out += d;
      const m = matched ? null : pattern.exec(out);
      if (m) {
        matched = true;
        clearTimeout(timer);
        resolve({ child, match: m });
      }
    });
    child.stderr.on("data", (d) => (err += d));
    child.on("exit", (code) => {
      clearTimeout(timer);
      if (!matched) reject(new Error(`${what} exited with ${code}\n${out}\n${err}`));
    });
  });
}

/** A provision code of six digits, as the set-up form takes it. */
export function randomProvisionCode() {
  return String(crypto.randomInt(0, 1_000_000)).padStart(6, "0");
}

/**
 * The cloud stand-in on a free loopback port. Resolves with its base URL, the
 * provision code and the control token it printed, and the process.
 */
export async function startStandin(
  file,
  env,
  { provisionCode = randomProvisionCode(), state, stateFrom } = {},
) {
  const argv = ["--port", "0", "--provision-code", provisionCode];
  if (state) argv.push("--state", state);
  // The workspaces of a prepared state file, kept in memory only.
  if (stateFrom) argv.push("--state-from", stateFrom);
  const { child, match } = await startAndRead(
    file,
    argv,
    env,
    /listening on (http:\/\/\S+)\r?\nprovision code: (\S+)\r?\ncontrol token: (\S+)/,
    "the cloud stand-in",
  );
  return { baseUrl: match[1], provisionCode: match[2], controlToken: match[3], child };
}

/**
 * Calls one of the stand-in's test controls (POST /__standin/<route> with a
 * JSON body) and resolves with its answer; anything but 200 fails the test.
 */
export async function standinControl(cloud, route, body) {
  const text = await withTimeLimit(
    (async () => {
      const res = await fetch(`${cloud.baseUrl}/__standin/${route}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Standin-Control": cloud.controlToken },
        body: JSON.stringify(body),
      });
      const answer = await res.text();
      check(res.status === 200, `stand-in control ${route}: ${res.status} ${answer}`);
      return answer;
    })(),
    `stand-in control ${route}`,
  );
  return JSON.parse(text);
}

/**
 * The program on its loopback bridge; resolves with the bridge address (with the run's token).
 * Without a display by default. With `display: "xvfb"` it runs under `xvfb-run -a` (a virtual X
 * server of its own) with FERROVANE_SHELL=headless: still the bridge for the browser, but the
 * hidden render windows that print PDFs have a display to render on.
 */
export async function startProgram(file, env, { display } = {}) {
  const headless = { ...env };
  delete headless.DISPLAY;
  delete headless.WAYLAND_DISPLAY;
  let command = file;
  let argv = [];
  if (display === "xvfb") {
    headless.FERROVANE_SHELL = "headless";
    headless.WEBKIT_DISABLE_DMABUF_RENDERER = "1";
    command = "xvfb-run";
    argv = ["-a", "-s", "-screen 0 1280x1024x24", file];
  } else {
    check(display === undefined, `unknown display ${display}`);
  }
  const { child, match } = await startAndRead(
    command,
    argv,
    headless,
    /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})/,
    "the program",
    30_000,
    { group: display === "xvfb" },
  );
  return {
    address: match[0],
    port: Number(match[1]),
    token: match[2],
    base: `http://127.0.0.1:${match[1]}`,
    child,
  };
}

/**
 * What the program's clipboard was last given, read back through the bridge's loopback control:
 * {text, uriList, gnomeCopiedFiles}, null where nothing was.
 */
export async function readClipboard(app) {
  const res = await fetch(`${app.base}/__ferrovane/clipboard`, {
    headers: { Cookie: `fv_bridge_token_${app.port}=${app.token}` },
  });
  check(res.status === 200, `clipboard control: ${res.status}`);
  return res.json();
}

// Headless chromium without its background services.
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

export async function launchBrowser() {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  started.push({ stop: () => browser.close() });
  return browser;
}

/**
 * Starts the whole application for a browser: scratch home, stand-in (as the
 * cloud the program talks to), program and browser. `newPage()` opens a page
 * on the program's address that records page errors in `page.problems`.
 *
 * With `template` (a folder made by a template program of tests/e2e/templates),
 * the run starts from a prepared workspace instead of a new device: the
 * program's home is a copy of the template's, the stand-in starts from its
 * state, and `run.owner` holds the owner's email and password.
 *
 * With `display: "xvfb"` the program runs under a virtual X server (startProgram).
 */
export async function startApplication({
  program,
  standin,
  provisionCode,
  env: extraEnv = {},
  template,
  display,
}) {
  check(program, "no program given");
  check(standin, "no cloud stand-in given");
  const { home, env } = scratchEnvironment();
  let owner;
  let stateFrom;
  if (template) {
    check(fs.existsSync(path.join(template, "made-from")), `no template in ${template}`);
    // Without what belongs to the run that made it: its runtime folder (the instance socket),
    // its log and its output.
    const left = new Set(
      ["run", ".ferrovane", "program-output.txt"].map((name) => path.join(template, "home", name)),
    );
    fs.cpSync(path.join(template, "home"), home, {
      recursive: true,
      filter: (source) => !left.has(source),
    });
    env.FERROVANE_CREDENTIAL_DIR = path.join(home, "credentials");
    owner = JSON.parse(fs.readFileSync(path.join(template, "owner.json"), "utf8"));
    stateFrom = path.join(template, "standin-state.json");
  }
  Object.assign(env, extraEnv);
  const cloud = await startStandin(standin, env, { provisionCode, stateFrom });
  env.FERROVANE_API_BASE_URL = cloud.baseUrl;
  const app = await startProgram(program, env, { display });
  const browser = await launchBrowser();
  const run = {
    home,
    env,
    cloud,
    app,
    browser,
    owner,
    /** A new page (own browser context) at the program's address, signed-out and in English unless told. */
    async newPage({ viewport = { width: 1280, height: 800 }, locale = "en-US", goto = true } = {}) {
      const context = await browser.newContext({ viewport, locale });
      const page = guardWaits(await context.newPage());
      page.problems = [];
      page.on("pageerror", (e) => page.problems.push(e.message));
      openPages.push(page);
      if (goto) await page.goto(app.address);
      return page;
    },
    /** Stops the program as a user would (SIGTERM) and resolves with its exit status. */
    stopProgram: () => stopChild(app.child),
  };
  return run;
}

/** A new owner account for a first-run test; every call gives another workspace. */
export function newOwner(overrides = {}) {
  const tag = crypto.randomBytes(3).toString("hex");
  return {
    companyName: `Harbor Tiles ${tag}`,
    slug: `harbor-tiles-${tag}`,
    ownerFullName: "Amina Qureshi",
    ownerEmail: `amina.${tag}@example.com`,
    ownerPassword: "Copper-Lantern-47-Harbor",
    ...overrides,
  };
}

/**
 * Fills the first-run set-up form and submits it. The page must show the
 * form, or the sign-in page, from which "Register a new tenant" leads to it.
 */
export async function submitSetupForm(page, provisionCode, owner) {
  const code = page.getByLabel("Provisioning Code");
  // Ask the device whether it is set up: the sign-in page shows for a moment
  // on a fresh device too, before it turns to the set-up page.
  await page.waitForFunction(() => typeof window.__FERROVANE__?.invoke === "function", null, {
    timeout: 20_000,
  });
  const prefs = await page.evaluate(async () => {
    await window.__FERROVANE__.invoke("await_app_ready");
    return window.__FERROVANE__.invoke("foundation_get_runtime_preferences");
  });
  if (prefs?.setupCompleted === true && !(await code.isVisible())) {
    await page.getByRole("button", { name: "Register a new tenant" }).click({ timeout: 20_000 });
  }
  await code.waitFor({ timeout: 20_000 });
  await code.fill(provisionCode);
  await page.getByLabel("Company name").fill(owner.companyName);
  await page.getByLabel("Tenant slug").fill(owner.slug);
  await page.getByLabel("Owner name").fill(owner.ownerFullName);
  await page.getByLabel("Owner email").fill(owner.ownerEmail);
  await page.getByLabel("Owner password").fill(owner.ownerPassword);
  await page.getByRole("button", { name: "Save and continue" }).click();
}

/** Provisions a workspace; resolves once the sign-in page asks for the owner's credentials. */
export async function provisionWorkspace(page, provisionCode, owner) {
  await submitSetupForm(page, provisionCode, owner);
  await page.getByLabel("Email", { exact: true }).waitFor({ timeout: 20_000 });
}

/** Fills and submits the credentials step of the sign-in page. */
export async function submitCredentials(page, email, password) {
  await page.getByLabel("Email", { exact: true }).fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Sign In", exact: true }).click();
}

/**
 * How long a test waits for the program to answer one call. A program that
 * stopped answering (stopped, deadlocked, its worker pool wedged) must fail
 * the test at once, naming the command, not hold it until CTest's timeout
 * (and then again in the retry) with a bare "Timeout".
 */
let callTimeLimitMs = 90_000;
/** Sets the call time limit (the harness's own test shortens it). */
export function setCallTimeLimit(ms) {
  callTimeLimitMs = ms;
}

/**
 * Resolves as `promise` does, or rejects naming `what` once `ms` have passed
 * without an answer. The timer runs in the test's own process, so it fires
 * even when the program, or the page waiting on it, does nothing at all.
 */
export function withTimeLimit(promise, what, ms = callTimeLimitMs) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${what} gave no answer in ${ms} ms: the program stopped answering`)),
      ms,
    );
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

/**
 * Calls a command through the page's own bridge and resolves with its answer,
 * decoded; rejects naming the command when no answer comes within `timeout`.
 */
export function invokeInPage(page, command, commandArgs, { timeout = callTimeLimitMs } = {}) {
  return withTimeLimit(invokeWithoutLimit(page, command, commandArgs), command, timeout);
}

function invokeWithoutLimit(page, command, commandArgs) {
  return page.evaluate(
    async ([name, a]) => {
      let answer;
      try {
        answer = await window.__FERROVANE__.invoke(name, a);
      } catch (refusal) {
        // A refusal is a plain object, which would reach the test as an
        // empty "Object"; carry its code and words into the error instead.
        const text =
          refusal instanceof Error
            ? refusal.message
            : typeof refusal === "string"
              ? refusal
              : JSON.stringify(refusal);
        throw new Error(`${name} was refused: ${text}`);
      }
      return typeof answer === "string" ? JSON.parse(answer) : answer;
    },
    [command, commandArgs],
  );
}

/**
 * Makes, as the signed-in owner on `page`, a role `role` ({name, description})
 * with the permission codes `rights`, and a user bound to the branch
 * `branchId` holding it ({email, password, fullName}); resolves with the role.
 */
export async function createBranchUser(
  page,
  { role, rights, branchId, email, password, fullName },
) {
  const made = await invokeInPage(page, "foundation_create_role", {
    request: { name: role.name, description: role.description, isDefault: false },
  });
  check(made?.id, `the role was not created: ${JSON.stringify(made)}`);
  for (const code of rights)
    await invokeInPage(page, "foundation_grant_permission", {
      roleId: made.id,
      permissionCode: code,
    });
  await invokeInPage(page, "foundation_create_user", {
    request: {
      email,
      passwordPlaintext: password,
      fullName,
      allLocations: false,
      defaultLocationId: branchId,
      roleIds: [made.id],
    },
  });
  return made;
}

/**
 * Waits until `test` holds of the answer `command` gives (`commandArgs`),
 * asking again every `polling` ms, and resolves with that answer. A check on
 * the back end's data belongs here and not in `page.waitForFunction`: that
 * one never awaits a promise its function returns (a promise is a truthy
 * value, so it resolves at once and checks nothing).
 */
export async function waitForAnswer(
  page,
  command,
  commandArgs,
  test,
  { timeout = 20_000, polling = 250, what = command } = {},
) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await invokeInPage(page, command, commandArgs);
    if (test(last)) return last;
    if (Date.now() >= deadline)
      throw new Error(`${what}: not as awaited after ${timeout} ms: ${JSON.stringify(last)}`);
    await page.waitForTimeout(polling);
  }
}

/**
 * Waits until the background sync has settled: no cycle running and nothing
 * waiting in the outbox. An uploaded row takes the server's version, and the
 * page reads it again when the cycle ends; an edit sent with the version read
 * before would be refused as a lost race, so a test lets the sync settle
 * before it edits a row it has just written. A write made through the bridge
 * (not a page's form) starts no cycle of its own, and the next one may be
 * minutes away: what waits is sent now, as "Sync now" would.
 */
export async function waitForSyncToSettle(page, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const status = await invokeInPage(page, "get_sync_status", {});
    if (!status.isSyncing && status.outboxCount === 0) break;
    if (Date.now() >= deadline)
      throw new Error(`the sync did not settle in ${timeout} ms: ${JSON.stringify(status)}`);
    if (!status.isSyncing) await invokeInPage(page, "trigger_sync", {});
    else await page.waitForTimeout(250);
  }
  // The first sync's overlay ("Workspace ready!") closes a moment after its cycle
  // ends; until then it is modal and nothing under it takes a keystroke or a click.
  await page.waitForFunction(
    (titles) =>
      ![...document.querySelectorAll("dialog[open]")].some((d) =>
        titles.includes(d.getAttribute("aria-label")),
      ),
    INITIAL_SYNC_TITLES,
    { timeout: Math.max(deadline - Date.now(), 1_000), polling: 100 },
  );
  // The page's own reads, started by the cycle's end, come back meanwhile.
  await page.waitForTimeout(500);
}

// The first sync overlay's title in each language the pages speak.
const INITIAL_SYNC_TITLES = ["en", "ur"].map(
  (lang) =>
    JSON.parse(
      fs.readFileSync(
        new URL(`../../frontend/src/locales/${lang}/sync.json`, import.meta.url),
        "utf8",
      ),
    ).initialSync.title,
);

/**
 * The first page of a run started from a template: the device keeps the
 * owner's session, and a sign-in page that asks for it again is answered with
 * the template owner's credentials. Resolves once the application frame shows.
 */
export async function signInFromTemplate(page, run, timeout = 60_000) {
  const email = page.getByLabel("Email", { exact: true });
  await page.getByTestId("tenant-name").or(email).first().waitFor({ timeout });
  if (await email.isVisible()) {
    await submitCredentials(page, run.owner.email, run.owner.password);
    await waitForShell(page, timeout);
  }
}

/**
 * The application started and a page signed in as the owner of a new workspace; resolves with
 * `{ run, page, owner }` (the owner as provisionAndSignIn gives it). Under CTest the workspace is a
 * fresh copy of the prepared one named by FV_E2E_WORKSPACE_TEMPLATE (fv_e2e_product_template
 * --products 0: provisioned, its owner signed in, the first sync ended), with a stand-in of its
 * own; without it the page provisions one on the set-up form and signs in.
 */
export async function startSignedIn({ program, standin, display, env }) {
  const template = process.env.FV_E2E_WORKSPACE_TEMPLATE || undefined;
  const run = await startApplication({ program, standin, template, display, env });
  const page = await run.newPage();
  if (!template) return { run, page, owner: await provisionAndSignIn(page, run) };
  await signInFromTemplate(page, run);
  const owner = {
    companyName: run.owner.companyName,
    slug: run.owner.slug,
    ownerFullName: run.owner.fullName,
    ownerEmail: run.owner.email,
    ownerPassword: run.owner.password,
  };
  return { run, page, owner };
}

/** Waits for the signed-in application frame (top bar with the workspace name). */
export async function waitForShell(page, timeout = 20_000) {
  await page.getByTestId("tenant-name").waitFor({ timeout });
}

/**
 * Waits until the frame shows the current route's own page: its module has
 * loaded and replaced the spinner the frame shows meanwhile (a page that
 * shows a spinner of its own while it reads is waited for until it has read).
 */
export async function waitForRoutePage(page, timeout = 20_000) {
  await page.waitForFunction(
    () => {
      const main = document.querySelector("main");
      const first = main?.firstElementChild;
      if (!first) return false;
      return !(main.childElementCount === 1 && first.matches('[role="status"]'));
    },
    null,
    { timeout },
  );
}

/**
 * The whole first run of a new user: provision a workspace on the stand-in,
 * sign in as its owner, and wait for the application frame.
 * Resolves with the owner's details.
 */
export async function provisionAndSignIn(page, run, owner = newOwner()) {
  await provisionWorkspace(page, run.cloud.provisionCode, owner);
  await submitCredentials(page, owner.ownerEmail, owner.ownerPassword);
  await waitForShell(page);
  return owner;
}

/**
 * Runs a test body: skipped without chromium, everything stopped afterwards,
 * "1 passed, 0 failed" or the error and exit status 1. With `failureShots`
 * (a folder), a failure leaves a picture of every open page there as
 * "<name>-failure-N.png" with the page's address and text on standard error.
 */
export async function e2eMain(body, { failureShots, name = "e2e" } = {}) {
  if (!fs.existsSync(CHROMIUM)) {
    console.log("chromium is not installed: skipped");
    process.exit(SKIPPED);
  }
  let status = 0;
  try {
    await body();
    console.log("1 passed, 0 failed");
  } catch (err) {
    console.error(err?.stack || String(err));
    status = 1;
    for (const [i, page] of openPages.entries()) {
      if (page.isClosed()) continue;
      try {
        console.error(
          `page ${i + 1} at ${page.url()}: ${(await page.innerText("body")).slice(0, 2000)}`,
        );
        if (failureShots) {
          fs.mkdirSync(failureShots, { recursive: true });
          await page.screenshot({ path: path.join(failureShots, `${name}-failure-${i + 1}.png`) });
        }
      } catch {
        // The page may be gone with the failure.
      }
    }
    console.log("0 passed, 1 failed");
  } finally {
    await stopAll();
  }
  process.exit(status);
}

/**
 * Chooses a record (a product, customer, supplier, employee or location) in a
 * type-ahead field the way a user does: types part of its code or name and
 * clicks the match named `name` in the list.
 */
export async function pickRecord(field, typed, name) {
  await field.fill(typed);
  const list = field.page().locator(`[id="${await field.getAttribute("aria-controls")}"]`);
  await list.getByRole("option", { name }).click();
}

export const pickProduct = pickRecord;
