// End to end: what a new owner meets first, on a fresh workspace, against the
// real program and the real cloud stand-in.
// - Nothing on the dashboard or in the sidebar leads to a page not built yet:
//   every quick action and "View all" link opens a real page, and the sidebar
//   marks the entries of pages not built instead of linking them.
// - The first save of the tenant settings is kept (no "reloaded from server"),
//   also after a reload; a time zone and a currency the system does not know
//   are refused with their messages.
// - A new role with a grant, and a user holding it, show in their lists as
//   soon as they are made; that user, signed in in a second browser context,
//   sees only what the role allows.
// - The top bar's indicator goes from waiting writes to synced through
//   "Sync now", and shows the failure while the stand-in is stopped.
//
//   node new_owner.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: new-owner-sidebar.png, new-owner-roles.png, new-owner-users.png,
// new-owner-staff.png, new-owner-sync-failed.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  provisionAndSignIn,
  screenshots,
  startApplication,
  submitCredentials,
  waitForRoutePage,
  waitForShell,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("new_owner.e2e.mjs");

async function control(run, method, path, body) {
  const res = await fetch(`${run.cloud.baseUrl}${path}`, {
    method,
    headers: { "Content-Type": "application/json", "X-Standin-Control": run.cloud.controlToken },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  check(res.ok, `${method} ${path}: ${res.status}`);
  return res.json();
}

const goto = (page, run, path) => page.goto(new URL(path, run.app.address).toString());

async function waitForToast(page, title) {
  await page.getByRole("region", { name: "Notifications" }).getByText(title).first().waitFor({
    timeout: 30_000,
  });
}

/** The indicator's state once it is one of `states`. */
async function indicatorReaches(page, states, timeout = 60_000) {
  const indicator = page.getByTestId("sync-indicator");
  await page.waitForFunction(
    (wanted) =>
      wanted.includes(document.querySelector('[data-testid="sync-indicator"]')?.dataset.state),
    states,
    { timeout, polling: 250 },
  );
  return indicator;
}

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const run = await startApplication({ program: args.program, standin: args.standin });
    const page = await run.newPage();
    const owner = await provisionAndSignIn(page, run);

    // ---- the first settings save is kept -----------------------------------
    await goto(page, run, "/settings");
    const name = page.getByLabel("Tenant name");
    await name.waitFor({ timeout: 20_000 });
    // The sign-in's first cycle ends first: the page then holds the synced copy.
    await waitForSyncToSettle(page);
    await name.fill(`${owner.companyName} Ltd`);
    check((await name.inputValue()) === `${owner.companyName} Ltd`, "the edit did not take");
    await page.getByRole("button", { name: "Save changes" }).click();
    await waitForToast(page, "Settings saved.");
    check(
      !(await page.getByText("Settings reloaded from server").isVisible()),
      "the first save was refused",
    );
    await page.reload();
    await waitForShell(page);
    await page.getByLabel("Tenant name").waitFor({ timeout: 20_000 });
    check(
      (await page.getByLabel("Tenant name").inputValue()) === `${owner.companyName} Ltd`,
      "the saved name was not kept",
    );

    // Values the system does not know are refused with their messages.
    await page.getByLabel("Time zone").fill("Mars/Olympus");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page
      .getByText("Unknown time zone: use a name from the IANA list, such as Asia/Karachi")
      .waitFor({ timeout: 10_000 });
    await page.getByLabel("Time zone").fill("Asia/Karachi");
    await page.getByLabel("Currency code").fill("XYZ");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page
      .getByText("Unknown currency code: use an ISO 4217 code, such as PKR")
      .waitFor({ timeout: 10_000 });
    const stored = await invokeInPage(page, "foundation_get_tenant_settings", {});
    check(
      stored.settings?.timezone !== "Mars/Olympus" && stored.settings?.currencyCode !== "XYZ",
      `a refused value was stored: ${JSON.stringify(stored.settings)}`,
    );
    await page.getByLabel("Currency code").fill("PKR");

    // ---- the shell offers only pages that are built --------------------------
    await goto(page, run, "/");
    await page.getByTestId("dashboard").waitFor({ timeout: 20_000 });
    const offered = await page
      .locator('[data-testid="dashboard"] a')
      .evaluateAll((links) => links.map((a) => a.getAttribute("href")));
    for (const href of offered) {
      await goto(page, run, href);
      await waitForShell(page);
      await waitForRoutePage(page);
      check(
        (await page.getByTestId("not-available").count()) === 0,
        `the dashboard offers ${href}, which is not built`,
      );
    }
    await goto(page, run, "/");
    await waitForShell(page);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    for (const section of await sidebar.locator("[data-section] > button").all()) {
      if ((await section.getAttribute("aria-expanded")) !== "true") await section.click();
      // The sections open one at a time: count within the open one.
      const marked = sidebar.locator("[data-not-built]");
      for (const entry of await marked.all()) {
        check(
          (await entry.evaluate((el) => el.closest("a"))) === null,
          "an entry of a page not built is a link",
        );
        check(
          (await entry.getAttribute("title")) ===
            "Not available yet: this page is still being built.",
          "an entry of a page not built has no hint",
        );
      }
    }
    const inventory = sidebar.locator('[data-section="inventory"] > button');
    if ((await inventory.getAttribute("aria-expanded")) !== "true") await inventory.click();
    await shot(page, "new-owner-sidebar.png");

    // ---- roles and users show as soon as they are made ------------------------
    await goto(page, run, "/permissions");
    await page.getByTestId("roles-page").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New role" }).click();
    await page.getByLabel("Role name").fill("Cashier");
    await page.getByRole("button", { name: "Create role" }).click();
    await waitForToast(page, "Role created.");
    const roleList = page.getByRole("navigation", { name: "Roles" });
    await roleList.getByRole("button", { name: "Cashier" }).waitFor({ timeout: 10_000 });
    await roleList.getByRole("button", { name: "Cashier" }).click();
    const grant = page.getByRole("checkbox", { name: "product:list" });
    await grant.waitFor({ timeout: 20_000 });
    // The box follows the catalogue, which is read again once the grant is made.
    await grant.click();
    await waitForToast(page, "Permission updated.");
    await page.getByRole("checkbox", { name: "product:list", checked: true }).waitFor({
      timeout: 20_000,
    });
    await page.reload();
    await waitForShell(page);
    await page
      .getByRole("navigation", { name: "Roles" })
      .getByRole("button", { name: "Cashier" })
      .click();
    await page.getByRole("checkbox", { name: "product:list", checked: true }).waitFor({
      timeout: 20_000,
    });
    await shot(page, "new-owner-roles.png");

    await goto(page, run, "/users");
    await page.getByTestId("users-page").waitFor({ timeout: 20_000 });
    const ownerRow = page.getByTestId("user-row").filter({ hasText: owner.ownerEmail });
    await ownerRow.getByText("Owner").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New user" }).click();
    const staff = { email: `till.${Date.now()}@example.com`, password: "Brass-Kettle-93-Morning" };
    await page.getByLabel("Display name").fill("Tariq Till");
    await page.getByLabel("Email", { exact: true }).fill(staff.email);
    await page.getByLabel("Temporary password").fill(staff.password);
    await page.getByLabel("All branches").check();
    await page.getByRole("group", { name: "Roles" }).getByLabel("Cashier").check();
    await page.getByRole("button", { name: "Create user" }).click();
    await waitForToast(page, `User created for ${staff.email}`);
    await page
      .getByTestId("user-row")
      .filter({ hasText: staff.email })
      .getByText("Cashier")
      .waitFor({ timeout: 10_000 });
    await shot(page, "new-owner-users.png");

    // ---- the indicator: waiting writes, then synced through "Sync now" -------
    await waitForSyncToSettle(page);
    await control(run, "POST", "/__standin/faults", {
      path: "/v1/sync/push",
      count: 1000,
      status: 503,
    });
    // The write is made on its page, which tells the indicator at once (a write behind the page's
    // back would show only at the indicator's next slow poll, up to 30 s later).
    await goto(page, run, "/price-levels");
    await page.getByText("No price levels yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New price level" }).click();
    const levelForm = page.getByRole("form", { name: "New price level" });
    await levelForm.getByLabel("Name").fill("Walk-in");
    await levelForm.getByRole("button", { name: "Create price level" }).click();
    await page
      .getByTestId("price-level-row")
      .filter({ hasText: "Walk-in" })
      .waitFor({ timeout: 20_000 });
    let indicator = await indicatorReaches(page, ["pending", "failed"]);
    check(
      /pending|Sync failed/.test(await indicator.innerText()),
      `the indicator with a waiting write: ${await indicator.innerText()}`,
    );
    await control(run, "DELETE", "/__standin/faults");
    await indicator.click();
    await waitForToast(page, "Sync complete");
    indicator = await indicatorReaches(page, ["synced"]);
    check(
      /^Synced/.test(await indicator.innerText()),
      `after Sync now: ${await indicator.innerText()}`,
    );

    // ---- the new user, on a second browser context, sees only the role's pages
    const second = await run.newPage();
    await waitForShell(second);
    // The device remembers the owner: sign out, then in as the cashier.
    await second.getByRole("button", { name: "Log Out" }).click();
    await second.getByRole("button", { name: "Sign out", exact: true }).click();
    // Signing out forgets the workspace: it is named again first.
    await second.getByLabel("Workspace ID").fill(owner.slug);
    await second.getByRole("button", { name: "Continue" }).click();
    await second.getByLabel("Email", { exact: true }).waitFor({ timeout: 20_000 });
    await submitCredentials(second, staff.email, staff.password);
    await waitForShell(second);
    await second.waitForURL((url) => url.pathname === "/products", { timeout: 20_000 });
    const sections = await second
      .getByRole("complementary", { name: "Sidebar" })
      .locator("[data-section]")
      .evaluateAll((nodes) => nodes.map((n) => n.getAttribute("data-section")));
    check(
      JSON.stringify(sections) === JSON.stringify(["catalog"]),
      `the cashier's sidebar: ${sections.join(", ")}`,
    );
    await goto(second, run, "/users");
    await second.getByText("Access restricted").waitFor({ timeout: 20_000 });
    // Inside the normal frame, with the way back to the start page.
    await second.getByRole("complementary", { name: "Sidebar" }).waitFor();
    await shot(second, "new-owner-staff.png");
    await second.getByRole("button", { name: "Go to the start page" }).click();
    await second.waitForURL((url) => url.pathname !== "/users", { timeout: 20_000 });
    await second.getByText("Access restricted").waitFor({ state: "detached", timeout: 20_000 });

    // ---- with the stand-in stopped, "Sync now" reports the failure ------------
    await goto(second, run, "/products");
    await waitForShell(second);
    run.cloud.child.kill("SIGTERM");
    await new Promise((resolve) => run.cloud.child.once("exit", resolve));
    // A cycle that was under way when the cloud went away ends first: the
    // button is disabled while a cycle runs.
    await indicatorReaches(second, ["synced", "pending", "failed", "never"], 90_000);
    await second.getByTestId("sync-indicator").click();
    await waitForToast(second, "Sync failed");
    indicator = await indicatorReaches(second, ["failed"]);
    check(
      (await indicator.innerText()) === "Sync failed",
      `with the cloud stopped: ${await indicator.innerText()}`,
    );
    await shot(second, "new-owner-sync-failed.png");

    check(
      page.problems.length === 0 && second.problems.length === 0,
      `page errors: ${[...page.problems, ...second.problems].join("; ")}`,
    );
  },
  { failureShots: args.out, name: "new-owner" },
);
