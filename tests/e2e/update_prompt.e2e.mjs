// End to end: the update prompt against a loopback release server of the
// test's own. The real program runs from a copy in a scratch folder (the
// update is renamed over that copy, never over the build's program), with
// the updater's endpoint and key given through the loopback-only overrides;
// the release is the same program signed by Debian's minisign tool. The
// prompt offers the version, "Update & Restart" shows the download's
// progress up to 100 %, the program installs the file and restarts, and the
// copy then holds the release's bytes with the program's mode.
//
//   node update_prompt.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: update-offered.png, update-progress.png.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  signInFromTemplate,
  startApplication,
  SKIPPED,
  waitForShell,
} from "./harness.mjs";

const args = e2eArguments("update_prompt.e2e.mjs");

function digest(file) {
  return crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");
}

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    try {
      execFileSync("minisign", ["-v"], { stdio: "ignore" });
    } catch {
      console.log("minisign is not installed (scripts/install-deps installs it)");
      process.exit(SKIPPED);
    }
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "fv-update-"));
    const appDir = path.join(scratch, "app");
    fs.mkdirSync(appDir);
    const installed = path.join(appDir, "ferrovane");
    fs.copyFileSync(args.program, installed);
    fs.chmodSync(installed, 0o755);
    // The release: the same program with one byte more at its end (so that
    // the installed file is seen to change), signed with a key of this run.
    const release = path.join(scratch, "ferrovane-9.9.9");
    fs.copyFileSync(args.program, release);
    fs.appendFileSync(release, "\n");
    const pub = path.join(scratch, "key.pub");
    const sec = path.join(scratch, "key.sec");
    execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
    execFileSync("minisign", ["-S", "-s", sec, "-m", release, "-t", "version:9.9.9"], {
      stdio: "ignore",
    });
    const signature = fs.readFileSync(`${release}.minisig`, "utf8");

    // The release server: the manifest, and the file in parts with its length.
    let served = 0;
    const server = http.createServer((req, res) => {
      if (req.url === "/latest.json") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(
          JSON.stringify({
            version: "9.9.9",
            notes: "Faster lists.\nA progress bar.",
            date: "2026-12-28T00:00:00Z",
            linux: { url: `http://127.0.0.1:${server.address().port}/release`, signature },
          }),
        );
      } else if (req.url === "/release") {
        const size = fs.statSync(release).size;
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": size });
        const stream = fs.createReadStream(release, { highWaterMark: 1 << 20 });
        stream.on("data", (chunk) => {
          served += chunk.length;
          stream.pause();
          res.write(chunk, () => setTimeout(() => stream.resume(), 20));
        });
        stream.on("end", () => res.end());
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const endpoint = `http://127.0.0.1:${server.address().port}/latest.json`;

    try {
      const template = process.env.FV_E2E_WORKSPACE_TEMPLATE || undefined;
      check(template, "FV_E2E_WORKSPACE_TEMPLATE names the prepared workspace");
      const run = await startApplication({
        program: installed,
        standin: args.standin,
        template,
        env: {
          FERROVANE_UPDATER_ENDPOINT: endpoint,
          FERROVANE_UPDATER_PUBKEY: Buffer.from(fs.readFileSync(pub)).toString("base64"),
        },
      });
      const page = await run.newPage();
      const dialog = page.getByRole("dialog", { name: "Update available" });
      const email = page.getByLabel("Email", { exact: true });
      await page.getByTestId("tenant-name").or(email).first().waitFor({ timeout: 60_000 });
      await dialog.waitFor({ timeout: 30_000 });
      if (await email.isVisible()) {
        // The prompt opens as the page loads, over the sign-in form too: the
        // template's sign-in has lapsed (the stand-in's refresh tokens last 30
        // days, and a template is made again only for new programs). Put off,
        // signed in on the form, and offered again by the page loaded anew.
        await dialog.getByRole("button", { name: "Later" }).click();
        await signInFromTemplate(page, run);
        await page.reload();
        await waitForShell(page, 60_000);
        await dialog.waitFor({ timeout: 30_000 });
      }
      await dialog.getByText("Version 9.9.9").waitFor({ timeout: 5_000 });
      await dialog.getByText("A progress bar.").waitFor({ timeout: 5_000 });
      await shot(page, "update-offered.png");

      // Every value the bar takes, kept across the restart's reload.
      await page.evaluate(() => {
        const seen = [];
        new MutationObserver(() => {
          const bar = document.querySelector('[data-testid="update-progress"]');
          const now = bar?.getAttribute("aria-valuenow");
          if (now !== undefined && now !== null && seen[seen.length - 1] !== now) {
            seen.push(now);
            sessionStorage.setItem("fv-update-progress", JSON.stringify(seen));
          }
        }).observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      await dialog.getByRole("button", { name: "Update & Restart" }).click();
      await dialog.getByRole("button", { name: "Installing…" }).waitFor({ timeout: 10_000 });
      check(
        !(await dialog.getByRole("button", { name: "Later" }).isVisible()),
        "Later is hidden while installing",
      );
      await page.getByTestId("update-progress").waitFor({ timeout: 10_000 });
      await shot(page, "update-progress.png");

      // The program installs and restarts; the page comes back on the same bridge.
      const releaseDigest = digest(release);
      const deadline = Date.now() + 120_000;
      while (digest(installed) !== releaseDigest) {
        check(Date.now() < deadline, "the update was not installed in time");
        await new Promise((r) => setTimeout(r, 250));
      }
      check((fs.statSync(installed).mode & 0o777) === 0o755, "the installed mode is kept");
      check(
        fs.readdirSync(appDir).join(",") === "ferrovane",
        `nothing else beside the program: ${fs.readdirSync(appDir)}`,
      );
      check(served === fs.statSync(release).size, `served ${served} bytes`);
      const seen = await page.waitForFunction(
        () => {
          const kept = JSON.parse(sessionStorage.getItem("fv-update-progress") ?? "[]");
          return kept.includes("100") ? kept : null;
        },
        null,
        { timeout: 60_000, polling: 100 },
      );
      const values = (await seen.jsonValue()).map(Number);
      check(values.at(-1) === 100, `the bar ends at 100 %: ${values}`);
      check(
        values.some((v) => v > 0 && v < 100),
        `the bar moves through the download: ${values}`,
      );
      check(
        values.every((v, i) => i === 0 || v >= values[i - 1]),
        `the bar never goes back: ${values}`,
      );
      // The restarted program serves the shell again.
      await page.getByTestId("tenant-name").waitFor({ timeout: 60_000 });
      check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
    } finally {
      server.close();
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  },
  { failureShots: args.out, name: "update_prompt" },
);
