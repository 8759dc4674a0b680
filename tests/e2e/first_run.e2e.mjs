// End to end: a new user's first run. The real cloud stand-in process, the
// real program without a display, Debian's chromium. The device starts at the
// workspace set-up, which offers signing in to an existing workspace above
// the form for a new one; a wrong provision code is refused; the workspace is
// provisioned with the stand-in's code; the sign-in page refuses a wrong
// password with its text; the owner signs in and sees the application frame;
// Urdu turns it right to left with the Nastaliq face; the session survives a
// reload. A second tab attached without the window bridge script reaches the
// program over the loopback WebSocket and receives its events.
//
//   node first_run.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: first-run-setup.png, first-run-signin-en.png, shell-en.png, shell-ur.png.
import fs from "node:fs";
import path from "node:path";
import {
  check,
  e2eMain,
  newOwner,
  parseArgs,
  provisionWorkspace,
  startApplication,
  submitCredentials,
  submitSetupForm,
  waitForShell,
} from "./harness.mjs";

const args = parseArgs();
if (!args.program || !args.standin || !args.out) {
  console.error("usage: first_run.e2e.mjs --program PATH --standin PATH --out DIR");
  process.exit(2);
}

const rootAttributes = (page) =>
  page.evaluate(() => ({ dir: document.documentElement.dir, lang: document.documentElement.lang }));

await e2eMain(
  async () => {
    fs.mkdirSync(args.out, { recursive: true });
    const shot = (page, name) => page.screenshot({ path: path.join(args.out, name) });
    const run = await startApplication({ program: args.program, standin: args.standin });
    const page = await run.newPage();
    const owner = newOwner();

    // A fresh device opens the workspace set-up.
    const code = page.getByLabel("Provisioning Code");
    await code.waitFor({ timeout: 20_000 });
    check((await page.title()) === "Welcome · Ferrovane", `set-up title: ${await page.title()}`);
    // Signing in to the business's existing workspace is offered first, above the form.
    const join = page.getByRole("button", { name: "Sign in to an existing workspace" });
    const joinBox = await join.boundingBox();
    const codeBox = await code.boundingBox();
    check(
      joinBox !== null && codeBox !== null && joinBox.y + joinBox.height <= codeBox.y,
      `the sign-in offer is not above the form: ${JSON.stringify({ joinBox, codeBox })}`,
    );

    // The cloud refuses a wrong code; the page stays and says so.
    const wrongCode = run.cloud.provisionCode === "000000" ? "111111" : "000000";
    await submitSetupForm(page, wrongCode, owner);
    await page.getByRole("alert").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/welcome", `after a refused code: ${page.url()}`);
    await shot(page, "first-run-setup.png");

    // With the stand-in's code the workspace is created and the sign-in page asks for the owner.
    await provisionWorkspace(page, run.cloud.provisionCode, owner);
    await page.getByText(`Signed in to: ${owner.companyName}`).waitFor({ timeout: 10_000 });
    check((await page.title()) === "Sign in · Ferrovane", `sign-in title: ${await page.title()}`);
    check((await rootAttributes(page)).dir === "ltr", "English is left to right");
    await shot(page, "first-run-signin-en.png");

    // A wrong password: the refusal text, still on the sign-in page.
    await submitCredentials(page, owner.ownerEmail, "Not-the-password-99");
    await page
      .getByRole("alert")
      .filter({ hasText: "Invalid email or password." })
      .waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/login", `after a wrong password: ${page.url()}`);

    // The right one opens the application frame; the workspace's name arrives
    // with the first synchronisation after the sign-in.
    await submitCredentials(page, owner.ownerEmail, owner.ownerPassword);
    await waitForShell(page);
    await page
      .getByTestId("tenant-name")
      .filter({ hasText: owner.companyName })
      .waitFor({ timeout: 30_000 });
    check((await rootAttributes(page)).dir === "ltr", "the English frame is left to right");
    await shot(page, "shell-en.png");
    // A long company name is shown whole in the top bar at 1,280 px, beside what
    // the sync indicator reads now and beside its widest readings (the time since
    // the last sync is what usually shows).
    const checkLongNameFits = async (language, readings) => {
      const cut = await page.evaluate((readings) => {
        const name = document.querySelector('[data-testid="tenant-name"]');
        const reading = document.querySelector('[data-testid="sync-indicator"] span');
        const kept = [name.textContent, reading.textContent];
        name.textContent = "Harbor Tiles & Sanitary Traders (Pvt.)";
        const cutBeside = [];
        for (const text of [kept[1], ...readings]) {
          reading.textContent = text;
          if (name.scrollWidth > name.clientWidth + 1) cutBeside.push(text);
        }
        [name.textContent, reading.textContent] = kept;
        return cutBeside;
      }, readings);
      check(
        cut.length === 0,
        `a long company name is cut in the ${language} top bar beside: ${cut.join(", ")}`,
      );
    };
    await checkLongNameFits("English", [
      "Synced 44 sec. ago",
      "Synced 59 min. ago",
      "Synced 400 days ago",
      "Not synced yet",
      "Pending writes",
      "1234 pending",
      "Syncing (12345)",
    ]);

    // Urdu: right to left, in the Nastaliq face.
    await page.getByTestId("language-switch").click();
    await page.waitForFunction(() => document.documentElement.dir === "rtl", null, {
      timeout: 10_000,
    });
    const root = await rootAttributes(page);
    check(root.lang === "ur", `Urdu root: ${JSON.stringify(root)}`);
    await page.evaluate(() => document.fonts.ready);
    const face = await page.evaluate(() => ({
      family: getComputedStyle(document.querySelector("main") ?? document.body).fontFamily,
      loaded: document.fonts.check('16px "Noto Nastaliq Urdu"', "اردو"),
    }));
    check(face.family.includes("Noto Nastaliq Urdu"), `Urdu font: ${face.family}`);
    check(face.loaded, "the Nastaliq face is not loaded");
    const sidebarSide = await page.evaluate(() => {
      const nav = document.querySelector('[aria-label="Sidebar"]');
      return nav ? nav.getBoundingClientRect().left > window.innerWidth / 2 : null;
    });
    check(sidebarSide === true, "the sidebar is not on the right in Urdu");
    await shot(page, "shell-ur.png");
    await checkLongNameFits("Urdu", [
      "ہم آہنگ 44 سیکنڈ پہلے",
      "ہم آہنگ 400 دن پہلے",
      "ابھی تک سنک نہیں ہوا",
      "زیرِ التوا تبدیلیاں",
      "سنک ہو رہا ہے (12345)",
    ]);

    // The remembered device restores the session on reload, in the chosen language.
    await page.reload();
    await waitForShell(page);
    check((await rootAttributes(page)).dir === "rtl", "the language was not kept");

    // A tab without the window bridge script attaches over the loopback
    // WebSocket: its calls restore the same session, and events reach it.
    const tab = await run.newPage({ goto: false });
    await tab.route("**/__ferrovane/bridge.js", (route) =>
      route.fulfill({ status: 200, contentType: "text/javascript", body: "" }),
    );
    const sockets = [];
    // The frames of our own sync event (below) that reached the tab.
    let oursReceived = 0;
    tab.on("websocket", (ws) => {
      sockets.push(new URL(ws.url()).pathname);
      ws.on("framereceived", ({ payload }) => {
        if (String(payload).includes("Fetching e2e records")) oursReceived += 1;
      });
    });
    await tab.goto(run.app.address);
    await waitForShell(tab);
    check(
      await tab.evaluate(() => window.__FERROVANE__ === undefined),
      "the bridge script was not left out",
    );
    check(
      sockets.length > 0 && sockets.every((p) => p === "/remote_ui_ws"),
      `sockets: ${sockets.join(", ")}`,
    );
    // The program's own sync cycle runs beside this (the sign-in and the reload start one), and
    // its next event replaces the message at once; so the tab notes the text's first showing.
    // An event of that cycle arriving right behind ours can replace it before the page has
    // drawn it at all, so ours is sent again until the tab has shown it; every one of ours must
    // reach the tab over its socket.
    await tab.evaluate(() => {
      window.__messageShown = false;
      const look = () => {
        if (document.body.textContent.includes("Fetching e2e records"))
          window.__messageShown = true;
      };
      new MutationObserver(look).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    let oursSent = 0;
    const shown = () => tab.evaluate(() => window.__messageShown === true);
    const waitedFrom = Date.now();
    while (!(await shown()) && Date.now() - waitedFrom < 20_000) {
      await page.evaluate(() =>
        window.__FERROVANE__.event.emit("sync-started", {
          isInitialSync: true,
          phase: "pull",
          message: "Fetching e2e records",
        }),
      );
      oursSent += 1;
      await tab
        .waitForFunction(() => window.__messageShown === true, null, { timeout: 2_000 })
        .catch(() => undefined);
    }
    check(await shown(), `the tab never showed our sync message (sent ${oursSent} times)`);
    // The socket's frames are reported to the test a moment after the page has them.
    for (const until = Date.now() + 10_000; oursReceived < oursSent && Date.now() < until;)
      await tab.waitForTimeout(50);
    check(
      oursReceived === oursSent,
      `our sync event was sent ${oursSent} times and reached the tab ${oursReceived} times`,
    );

    check(
      page.problems.length === 0 && tab.problems.length === 0,
      `page errors: ${[...page.problems, ...tab.problems].join("; ")}`,
    );

    // The program ends cleanly when asked to.
    const status = await run.stopProgram();
    check(status === 0, `the program ended with ${status}`);
  },
  { failureShots: args.out, name: "first-run" },
);
