// End to end: the real program without a display (the loopback bridge serves
// the embedded front end) driven by Debian's chromium. The sign-in page
// renders in English, the language switch turns the window right to left in
// Urdu, and screenshots of both go to the given folder.
//
//   node signin.e2e.mjs --program build/src/ferrovane --out build/e2e-screenshots
//        [--standin build/tools/cloud_standin/ferrovane-cloud-standin]
//
// Exit 77 (skipped) when chromium is not installed.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const CHROMIUM = "/usr/bin/chromium";
const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith("--") ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
if (!args.program || !args.out) {
  console.error("usage: signin.e2e.mjs --program PATH --out DIR [--standin PATH]");
  process.exit(2);
}
if (!fs.existsSync(CHROMIUM)) {
  console.log("chromium is not installed: skipped");
  process.exit(77);
}
fs.mkdirSync(args.out, { recursive: true });

const children = [];
let scratchHome = null;
function cleanup() {
  for (const child of children) if (child.exitCode === null) child.kill("SIGKILL");
  if (scratchHome) fs.rmSync(scratchHome, { recursive: true, force: true });
  scratchHome = null;
}
process.on("exit", cleanup);

/** Starts a program and resolves with the first stdout line matching `pattern`. */
function startAndRead(file, argv, env, pattern, what) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, argv, { env, stdio: ["ignore", "pipe", "pipe"] });
    children.push(child);
    let out = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error(`${what} printed no address in 30 s\n${out}\n${err}`)), 30_000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = pattern.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1] ?? m[0]);
      }
    });
    child.stderr.on("data", (d) => (err += d));
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}\n${out}\n${err}`));
    });
  });
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

async function main() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "fv-e2e-"));
  scratchHome = home;
  const runtime = path.join(home, "run");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    LANG: "C.UTF-8",
  };
  if (args.standin && fs.existsSync(args.standin)) {
    const base = await startAndRead(args.standin, ["--port", "0"], env, /(https?:\/\/[^\s]+)/, "the cloud stand-in");
    env.FERROVANE_API_BASE_URL = base;
  }
  const address = await startAndRead(args.program, [], env, /(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/, "the program");

  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    await page.goto(address);

    // A fresh device starts at the set-up page; its "Back to login" leads to the sign-in page.
    const workspace = page.getByLabel("Workspace ID");
    const backToLogin = page.getByRole("button", { name: "Back to login" });
    await workspace.or(backToLogin).first().waitFor({ timeout: 20_000 });
    if (await backToLogin.isVisible()) await backToLogin.click();
    await workspace.waitFor({ timeout: 10_000 });
    await page.getByRole("heading", { name: "Sign In" }).waitFor();
    check((await page.title()) === "Sign in · Ferrovane", `title: ${await page.title()}`);
    check((await page.evaluate(() => document.documentElement.dir)) === "ltr", "English is left to right");
    await page.screenshot({ path: path.join(args.out, "signin-en.png") });

    await page.getByTestId("language-switch").click();
    await page.getByLabel("ورک اسپیس آئی ڈی").waitFor({ timeout: 10_000 });
    const root = await page.evaluate(() => ({ dir: document.documentElement.dir, lang: document.documentElement.lang }));
    check(root.dir === "rtl" && root.lang === "ur", `Urdu root: ${JSON.stringify(root)}`);
    // The Nastaliq face is the one in use for Urdu text.
    await page.evaluate(() => document.fonts.ready);
    const font = await page.evaluate(() => getComputedStyle(document.querySelector("h1")).fontFamily);
    check(font.includes("Noto Nastaliq Urdu"), `Urdu font: ${font}`);
    await page.screenshot({ path: path.join(args.out, "signin-ur.png") });

    // The choice is remembered at the next start of the page.
    await page.reload();
    await page.getByLabel("ورک اسپیس آئی ڈی").waitFor({ timeout: 10_000 });
    check(problems.length === 0, `page errors: ${problems.join("; ")}`);
    console.log("1 passed, 0 failed");
  } finally {
    await browser.close();
  }
}

main().then(
  () => {
    cleanup();
    process.exit(0);
  },
  (err) => {
    console.error(err);
    console.log("0 passed, 1 failed");
    cleanup();
    process.exit(1);
  },
);
