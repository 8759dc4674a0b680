// End to end: a backup of a new workspace's database made on the settings
// page, a change made after it, and the restore of the backup, after which the
// program restarts by itself, the page reconnects and the change is gone. The
// real cloud stand-in process, the real program without a display (SQLCipher
// database, command engine, restart on the same bridge address), Debian's
// chromium. The program opens its file dialogs itself; with no screen, the
// test answers them beforehand through the dialog plug-in's
// "script_next_pick".
//
//   node backup_restore.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: backup-section.png, backup-restored.png, backup-section-ur.png.
import fs from "node:fs";
import path from "node:path";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  provisionAndSignIn,
  screenshots,
  startApplication,
  waitForShell,
} from "./harness.mjs";

const args = e2eArguments("backup_restore.e2e.mjs");
const PASSPHRASE = "Copper 'kettle' 47";

const levelNames = async (page) =>
  (await invokeInPage(page, "catalog_list_price_levels")).map((l) => l.name).sort();

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const run = await startApplication({ program: args.program, standin: args.standin });
    const page = await run.newPage();
    await provisionAndSignIn(page, run);
    const backupFile = path.join(run.home, "backups", "nightly.db");
    fs.mkdirSync(path.dirname(backupFile), { recursive: true });

    await invokeInPage(page, "catalog_create_price_level", {
      req: { name: "Before Backup", slug: "before-backup", priority: 0, isDefault: true },
    });

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Foundation" }).click();
    await sidebar.getByRole("link", { name: "Tenant Settings" }).click();
    const passphrase = page.getByLabel("Backup passphrase");
    await passphrase.waitFor({ timeout: 20_000 });

    // A short passphrase is refused on the page; the back end is not asked.
    await passphrase.fill("short");
    await page.getByRole("button", { name: "Back up database" }).click();
    await page
      .getByText("Backup passphrase must be at least 8 characters.")
      .waitFor({ timeout: 10_000 });

    await passphrase.fill(PASSPHRASE);
    await invokeInPage(page, "plugin:dialog|script_next_pick", { path: backupFile });
    await page.getByRole("button", { name: "Back up database" }).click();
    await page.getByText("Database backup saved.").first().waitFor({ timeout: 30_000 });
    check(fs.statSync(backupFile).size > 0, "no backup file was written");
    check((fs.statSync(backupFile).mode & 0o777) === 0o600, "the backup is readable by others");
    await shot(page, "backup-section.png");

    // A change after the backup, which the restore takes back.
    await invokeInPage(page, "catalog_create_price_level", {
      req: { name: "After Backup", slug: "after-backup", priority: 1, isDefault: false },
    });
    check(
      JSON.stringify(await levelNames(page)) === JSON.stringify(["After Backup", "Before Backup"]),
      "the second price level was not made",
    );

    // A wrong passphrase is refused and changes nothing.
    await passphrase.fill("not the passphrase");
    await invokeInPage(page, "plugin:dialog|script_next_pick", { path: backupFile });
    await page.getByRole("button", { name: "Restore from backup" }).click();
    await page.getByText("Restore Database?").waitFor({ timeout: 10_000 });
    await page.getByRole("button", { name: "Select Backup File" }).click();
    await page
      .getByText("Could not open the backup. Check the passphrase and try again.")
      .first()
      .waitFor({ timeout: 30_000 });
    check((await levelNames(page)).length === 2, "a refused restore changed the data");

    // The real restore: the program restarts, the page waits for it and reloads.
    await passphrase.fill(PASSPHRASE);
    await invokeInPage(page, "plugin:dialog|script_next_pick", { path: backupFile });
    await page.getByRole("button", { name: "Restore from backup" }).click();
    await page.getByRole("button", { name: "Select Backup File" }).click();
    await page
      .getByText("Database restored successfully. Restarting app...")
      .first()
      .waitFor({ timeout: 30_000 });
    await page.waitForEvent("load", { timeout: 90_000 });
    await waitForShell(page, 60_000);
    check(
      JSON.stringify(await levelNames(page)) === JSON.stringify(["Before Backup"]),
      `after the restore: ${JSON.stringify(await levelNames(page))}`,
    );
    const dataDir = path.join(run.home, "data", "ferrovane");
    const copies = fs.readdirSync(dataDir).filter((f) => f.includes(".pre-restore-"));
    check(copies.length === 1, `pre-restore copies: ${copies}`);
    check(
      !fs.readdirSync(dataDir).some((f) => f.includes(".restore-recovery")),
      "the recovery file stayed",
    );
    await page.getByLabel("Backup passphrase").waitFor({ timeout: 20_000 });
    await shot(page, "backup-restored.png");

    // The section in Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "بیک اپ اور بحالی" }).waitFor({ timeout: 20_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page is not right to left",
    );
    await shot(page, "backup-section-ur.png");
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "backup_restore" },
);
