// End to end: the loyalty programme of a new workspace. The real cloud
// stand-in process, the real program without a display (SQLCipher database,
// command engine), Debian's chromium. The owner switches the programme on
// with an expiry on the loyalty page, adds points for a customer through the
// bridge's command call (no page records points), sees the balance in the
// customer's loyalty tab, then finds the loyalty page read-only offline and
// in Urdu, right to left.
//
//   node loyalty.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: loyalty-saved.png, customer-points.png, loyalty-offline-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  workspaceToday,
} from "./harness.mjs";

const args = e2eArguments("loyalty.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });

    // The programme switched on, with points lasting 30 days.
    await sidebar.getByRole("button", { name: "Reporting" }).click();
    await sidebar.getByRole("link", { name: "Loyalty Programs" }).click();
    const loyalty = page.getByTestId("loyalty-page");
    await loyalty.getByRole("heading", { name: "Loyalty Programs" }).waitFor({ timeout: 20_000 });
    const enabled = loyalty.getByLabel("Programme enabled");
    check(!(await enabled.isChecked()), "a new workspace starts with the programme off");
    await enabled.check();
    await loyalty.getByLabel("Points expire after (days)").fill("1.5");
    await loyalty.getByRole("button", { name: "Save" }).click();
    await loyalty.getByText("Expiry days must be a whole number").waitFor({ timeout: 10_000 });
    await loyalty.getByLabel("Points expire after (days)").fill("30");
    await loyalty.getByRole("button", { name: "Save" }).click();
    await page.getByText("Loyalty settings saved.").first().waitFor({ timeout: 20_000 });
    const settings = await invokeInPage(page, "customer_programs_loyalty_get_settings", {});
    check(
      settings.enabled === true && settings.pointsExpireDays === 30 && settings.version >= 1,
      `saved settings: ${JSON.stringify(settings)}`,
    );
    await shot(page, "loyalty-saved.png");

    // Points for a customer through the command call; the balance in the customer's tab.
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Northside Hardware",
        customerType: "retail",
        contact: { phone: "0300-1234567" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const today = workspaceToday();
    const earned = await invokeInPage(page, "customer_programs_points_create_entry", {
      req: { customerId: customer.id, entryDate: today, points: "120", entryType: "earn" },
    });
    check(earned.expiresAt !== undefined, `earned points expire: ${JSON.stringify(earned)}`);
    await invokeInPage(page, "customer_programs_points_create_entry", {
      req: { customerId: customer.id, entryDate: today, points: "-20.5", entryType: "redeem" },
    });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Customers" }).click();
    await page.getByTestId("party-row").filter({ hasText: "Northside Hardware" }).click();
    await page.getByTestId("party-pane").waitFor({ timeout: 10_000 });
    await page.getByRole("tab", { name: "Loyalty" }).click();
    const points = page.getByTestId("customer-points-balance");
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="customer-points-balance"]')?.textContent === "99.5",
      null,
      { timeout: 20_000 },
    );
    check((await points.textContent()) === "99.5", "the tab shows the balance");
    await shot(page, "customer-points.png");

    // Offline the loyalty page shows the settings and takes no change.
    await sidebar.getByRole("button", { name: "Reporting" }).click();
    await sidebar.getByRole("link", { name: "Loyalty Programs" }).click();
    await loyalty.getByRole("heading", { name: "Loyalty Programs" }).waitFor({ timeout: 20_000 });
    await page.evaluate(() => {
      Object.defineProperty(navigator, "onLine", { configurable: true, get: () => false });
      window.dispatchEvent(new Event("offline"));
    });
    await loyalty
      .getByText("Loyalty settings are read-only while the app is offline.")
      .waitFor({ timeout: 10_000 });
    check(await loyalty.getByLabel("Programme enabled").isChecked(), "offline shows the settings");
    check(await loyalty.getByLabel("Programme enabled").isDisabled(), "offline: switch disabled");
    check(
      await loyalty.getByRole("button", { name: "Save" }).isDisabled(),
      "offline: nothing can be saved",
    );

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await loyalty.getByRole("heading", { name: "لائلٹی پروگرام" }).waitFor({ timeout: 10_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page reads right to left",
    );
    await shot(page, "loyalty-offline-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "loyalty" },
);
