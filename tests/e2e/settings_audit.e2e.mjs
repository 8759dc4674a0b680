// End to end: the tenant settings and the audit log of a new workspace. The
// real cloud stand-in process, the real program without a display (SQLCipher
// database, command engine), Debian's chromium. The owner is refused a
// round-off percentage above 100, saves a fixed limit and a new name, loses an
// edit made on a stale copy (the page reloads the server's settings), then
// finds a price level's creation in the audit log, opens its details, reads
// what its date filter narrows and how much it lets through, and
// exports the log into "audit-log.json".
//
//   node settings_audit.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: tenant-settings.png, audit-log.png.
import fs from "node:fs";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("settings_audit.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page, owner } = await startSignedIn(args);

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Foundation" }).click();
    await sidebar.getByRole("link", { name: "Tenant Settings" }).click();
    const name = page.getByLabel("Tenant name");
    await name.waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => document.querySelector("#settings-name")?.value !== "", null, {
      timeout: 20_000,
    });
    check(
      (await name.inputValue()) === owner.companyName,
      `tenant name: ${await name.inputValue()}`,
    );

    // The server's copy moves on while the page holds an edit: the page's save is
    // refused and the form shows the server's settings. (A refused save brings the
    // cloud's row into the local copy, so the bridge learns the cloud's current
    // version first. The edit comes first: a form without changes takes a newer
    // copy as soon as the sync brings it.)
    await name.fill("My stale edit");
    await invokeInPage(page, "foundation_update_tenant_settings", {
      settings: {},
      version: -1,
    }).catch(() => undefined);
    const current = await invokeInPage(page, "foundation_get_tenant_settings");
    await invokeInPage(page, "foundation_update_tenant_settings", {
      settings: { ...current.settings, tenantName: "Renamed Elsewhere" },
      version: current.version,
    });
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.getByText("Settings reloaded from server").waitFor({ timeout: 20_000 });
    await page.waitForFunction(
      () => document.querySelector("#settings-name")?.value === "Renamed Elsewhere",
      null,
      { timeout: 20_000 },
    );

    // A percentage above 100 is refused on the form; the same figure as a fixed amount is saved.
    await page.getByLabel("Round-off limit type").selectOption("percentage");
    await page.getByLabel("Round-off limit", { exact: true }).fill("150");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.getByText("Enter a percentage between 0 and 100").waitFor({ timeout: 10_000 });
    await page.getByLabel("Round-off limit type").selectOption("fixed");
    await name.fill(`${owner.companyName} Group`);
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.getByText("Settings saved.").waitFor({ timeout: 20_000 });
    await page.waitForTimeout(2_000);
    check(
      (await name.inputValue()) === `${owner.companyName} Group`,
      `after the save: ${await name.inputValue()}`,
    );
    check(
      (await page.getByLabel("Round-off limit", { exact: true }).inputValue()) === "150",
      "the saved round-off limit",
    );
    check(
      await page.getByRole("button", { name: "Save changes" }).isDisabled(),
      "the saved form is still dirty",
    );
    await shot(page, "tenant-settings.png");

    // A local change leaves an audit entry: the log shows it, opens its details and exports.
    await invokeInPage(page, "catalog_create_price_level", {
      req: { name: "Audit Retail", slug: "audit-retail", priority: 0, isDefault: true },
    });
    await sidebar.getByRole("button", { name: "Sync & Admin" }).click();
    await sidebar.getByRole("link", { name: "Audit Log" }).click();
    const row = page.getByTestId("audit-row").filter({ hasText: "Price Level" }).first();
    await row.waitFor({ timeout: 20_000 });
    await row.click();
    await page
      .getByTestId("audit-details")
      .filter({ hasText: "audit-retail" })
      .waitFor({ timeout: 10_000 });
    // Its filter says what it narrows: the date of the change.
    const filter = page.getByRole("group", { name: "Date of the change" });
    await filter.getByLabel("From").waitFor();
    await filter
      .getByTestId("audit-filter-summary")
      .filter({ hasText: /^All dates: the latest (entry|\d+ entries)\.$/ })
      .waitFor();
    await shot(page, "audit-log.png");

    const [download] = await Promise.all([
      page.waitForEvent("download", { timeout: 20_000 }),
      page.getByRole("button", { name: "Export" }).click(),
    ]);
    check(
      download.suggestedFilename() === "audit-log.json",
      `export file: ${download.suggestedFilename()}`,
    );
    const text = fs.readFileSync(await download.path(), "utf8");
    const entries = JSON.parse(text);
    check(Array.isArray(entries) && entries.length > 0, `exported entries: ${text.slice(0, 200)}`);
    check(text === JSON.stringify(entries, null, 2), "the export is not indented by two spaces");
    check(text.includes("audit-retail"), "the export lacks the price level's entry");
    await page.getByText("Audit log exported").waitFor({ timeout: 10_000 });

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "settings-audit" },
);
