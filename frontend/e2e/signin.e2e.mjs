// End to end: the real program without a display (the loopback bridge serves
// the embedded front end) driven by Debian's chromium. The sign-in page
// renders in English, the language switch turns the window right to left in
// Urdu, and screenshots of both go to the given folder.
//
//   node signin.e2e.mjs --program build/src/ferrovane --out build/e2e-screenshots
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin
//
// Exit 77 (skipped) when chromium is not installed.
import fs from "node:fs";
import path from "node:path";
import { check, e2eMain, parseArgs, startApplication } from "../../tests/e2e/harness.mjs";

const args = parseArgs();
if (!args.program || !args.out || !args.standin) {
  console.error("usage: signin.e2e.mjs --program PATH --out DIR --standin PATH");
  process.exit(2);
}

await e2eMain(
  async () => {
    fs.mkdirSync(args.out, { recursive: true });
    const run = await startApplication({ program: args.program, standin: args.standin });
    const page = await run.newPage();

    // A fresh device starts at the set-up page (the sign-in page shows for a
    // moment first, until it has read that the device is not set up); its
    // first offer, "Sign in to an existing workspace", leads to the sign-in page.
    const workspace = page.getByLabel("Workspace ID");
    await page
      .getByRole("button", { name: "Sign in to an existing workspace" })
      .click({ timeout: 20_000 });
    await workspace.waitFor({ timeout: 10_000 });
    await page.getByRole("heading", { name: "Sign In" }).waitFor();
    check((await page.title()) === "Sign in · Ferrovane", `title: ${await page.title()}`);
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "ltr",
      "English is left to right",
    );
    await page.screenshot({ path: path.join(args.out, "signin-en.png") });

    await page.getByTestId("language-switch").click();
    await page.getByLabel("ورک اسپیس آئی ڈی").waitFor({ timeout: 10_000 });
    const root = await page.evaluate(() => ({
      dir: document.documentElement.dir,
      lang: document.documentElement.lang,
    }));
    check(root.dir === "rtl" && root.lang === "ur", `Urdu root: ${JSON.stringify(root)}`);
    // The Nastaliq face is the one in use for Urdu text.
    await page.evaluate(() => document.fonts.ready);
    const font = await page.evaluate(
      () => getComputedStyle(document.querySelector("h1")).fontFamily,
    );
    check(font.includes("Noto Nastaliq Urdu"), `Urdu font: ${font}`);
    await page.screenshot({ path: path.join(args.out, "signin-ur.png") });

    // The choice is remembered at the next start of the page.
    await page.reload();
    await page.getByLabel("ورک اسپیس آئی ڈی").waitFor({ timeout: 10_000 });
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "signin" },
);
