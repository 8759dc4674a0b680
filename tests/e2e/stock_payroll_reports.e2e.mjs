// End to end: two of the reports over a new workspace's own records, each as
// it is set up. The inventory valuation at one branch, picked from the branch
// list of the form, of a product kept in pieces and stocked by the box (10
// boxes of 12: 120 pieces at its cost price of 900), a table alone; and the
// payroll summary of this month with one run of two employees, with its
// bars. The real stand-in, the real program without a display, Debian's
// chromium.
//
//   node stock_payroll_reports.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: reports-valuation.png, reports-payroll.png, reports-payroll-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  waitForSyncToSettle,
  workspaceToday,
} from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("stock_payroll_reports.e2e.mjs");

const today = () => workspaceToday();

async function openReport(page, name) {
  await page.goto(new URL("/reports", page.url()).toString());
  await page.getByRole("button", { name }).click({ timeout: 30_000 });
}

async function barsShown(page) {
  await page
    .getByTestId("report-chart")
    .locator(".recharts-bar-rectangle")
    .first()
    .waitFor({ timeout: 20_000 });
}

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { box, product } = await stockedProduct(page);
    const main = await createLocation(page, "Main Warehouse", true);
    const other = await createLocation(page, "City Shop");
    for (const [branch, boxes] of [
      [main, "10"],
      [other, "1"],
    ])
      await adjustStock(page, {
        productId: product.id,
        locationId: branch.id,
        type: "add",
        quantity: boxes,
        unitId: box.id,
        note: "Opening stock",
      });
    const sana = await invokeInPage(page, "hr_create_employee", { req: { fullName: "Sana Mir" } });
    const umar = await invokeInPage(page, "hr_create_employee", {
      req: { fullName: "Umar Farooq" },
    });
    const day = today();
    const item = (userId, gross, allowances, net) => ({
      userId,
      grossAmount: gross,
      allowancesAmount: allowances,
      deductionsAmount: "0",
      netAmount: net,
    });
    const payrollRun = await invokeInPage(page, "finance_create_payroll_run", {
      req: {
        periodStart: `${day.slice(0, 8)}01`,
        periodEnd: day,
        payDate: day,
        items: [item(sana.id, "30000", "500", "30500"), item(umar.id, "20000", "0", "20000")],
      },
    });
    check(payrollRun?.id, `payroll run not created: ${JSON.stringify(payrollRun)}`);
    await waitForSyncToSettle(page);

    // The valuation at the main branch: the pieces, not the boxes.
    await openReport(page, "Inventory Valuation");
    await page
      .getByLabel("Branch (optional)")
      .selectOption({ label: `${main.code} · Main Warehouse` });
    await page.getByRole("button", { name: "Run report" }).click();
    const row = page.getByTestId("report-row").first();
    await row.waitFor({ timeout: 30_000 });
    const cells = await row.innerText();
    check(
      cells.includes("120") && cells.includes("900") && cells.includes("108,000"),
      `valuation row: ${cells}`,
    );
    check((await page.getByTestId("report-row").count()) === 1, "another branch was listed");
    const value = (await page.getByTestId("tile-inventory_value").innerText()).trim();
    check(value === "108,000", `inventory value tile: ${value}`);
    // The valuation is set up as a table: no chart beside it.
    check(
      (await page.getByTestId("report-chart").count()) === 0,
      "the inventory valuation, a table, shows a chart",
    );
    await shot(page, "reports-valuation.png");

    // The payroll summary of this month: one run, its two items.
    await openReport(page, "Payroll Summary");
    await page.getByRole("button", { name: "Run report" }).click();
    const payroll = page.getByTestId("report-row").first();
    await payroll.waitFor({ timeout: 30_000 });
    const payrollCells = await payroll.innerText();
    check(
      payrollCells.includes("50,000") && payrollCells.includes("50,500"),
      `payroll row: ${payrollCells}`,
    );
    await barsShown(page);
    await shot(page, "reports-payroll.png");

    await page.getByTestId("language-switch").click();
    await page.getByRole("button", { name: "رپورٹ چلائیں" }).waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => document.documentElement.dir === "rtl", null, {
      timeout: 20_000,
    });
    await page.getByTestId("report-chart").waitFor({ timeout: 20_000 });
    check((await page.evaluate(() => document.documentElement.dir)) === "rtl", "not right to left");
    await shot(page, "reports-payroll-ur.png");
  },
  { name: "stock_payroll_reports" },
);
