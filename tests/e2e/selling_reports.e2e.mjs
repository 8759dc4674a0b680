// End to end: the selling reports of a new workspace with one sale
// dispatched today: "Sales by Product" with its bar chart and "Daily Sales
// Summary" with its line chart on the reports page, then the product
// insight page for the product sold, in English and in Urdu (right to
// left). The real stand-in (it seeds the report catalogue the first sync
// brings), the real program without a display, Debian's chromium.
//
//   node selling_reports.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: selling-by-product.png, selling-daily.png, product-insight.png,
// product-insight-ur.png.
import { check, e2eArguments, e2eMain, waitForSyncToSettle } from "./harness.mjs";
import { startStockSession } from "./stock_fixture.mjs";
import { saleDispatchedToday } from "./sale_fixture.mjs";

const args = e2eArguments("selling_reports.e2e.mjs");

async function runFromCatalogue(page, name) {
  await page.getByRole("button", { name }).click({ timeout: 30_000 });
  await page.getByRole("button", { name: "Run report" }).click();
  await page.getByTestId("report-row").first().waitFor({ timeout: 30_000 });
}

const text = async (locator) => (await locator.innerText()).trim();

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { product } = await saleDispatchedToday(page);
    await waitForSyncToSettle(page);

    await page.goto(new URL("/reports", page.url()).toString());
    await runFromCatalogue(page, "Sales by Product");
    const revenue = await text(page.getByTestId("tile-revenue"));
    check(revenue === "14,400", `sales by product revenue: ${revenue}`);
    const row = await text(page.getByTestId("report-row").first());
    check(
      row.includes("Mixer tap") && /\b12\b/.test(row) && !row.includes("12.0000"),
      `sales by product row: ${row}`,
    );
    await page
      .getByTestId("report-chart")
      .locator(".recharts-bar-rectangle")
      .first()
      .waitFor({ timeout: 20_000 });
    await shot(page, "selling-by-product.png");

    await runFromCatalogue(page, "Daily Sales Summary");
    const sales = await text(page.getByTestId("tile-sales"));
    check(sales === "14,400", `daily sales: ${sales}`);
    const orders = await text(page.getByTestId("tile-orders"));
    check(orders === "1", `daily orders: ${orders}`);
    // A line chart (one day: a single point, so the line itself has no length).
    await page
      .getByTestId("report-chart")
      .locator(".recharts-line")
      .first()
      .waitFor({ state: "attached", timeout: 20_000 });
    await shot(page, "selling-daily.png");

    await page.getByRole("link", { name: "Product Insight" }).click();
    await page.getByTestId("product-insight").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Show" }).click();
    await page.getByText("This field is required.").waitFor({ timeout: 10_000 });
    await page
      .getByLabel("Product", { exact: true })
      .selectOption({ label: `${product.sku} · ${product.name}` });
    await page.getByRole("button", { name: "Show" }).click();
    await page.getByTestId("insight-revenue").waitFor({ timeout: 30_000 });
    for (const [id, want] of [
      ["quantity_sold", "12"],
      ["order_count", "1"],
      ["revenue", "14,400"],
      ["forecast_30d", "4"],
      ["reserved", "0"],
    ]) {
      const got = await text(page.getByTestId(`insight-${id}`));
      check(got === want, `product insight ${id}: ${got}`);
    }
    // 108 pieces left at 12 sold in 90 days: years of cover, no warning.
    check((await page.getByTestId("insight-low-cover").count()) === 0, "low cover flagged");
    await page.getByTestId("report-row").first().waitFor({ timeout: 10_000 });
    await shot(page, "product-insight.png");

    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "پروڈکٹ کا جائزہ" }).waitFor({ timeout: 20_000 });
    check((await page.evaluate(() => document.documentElement.dir)) === "rtl", "not right to left");
    await shot(page, "product-insight-ur.png");
  },
  { name: "selling_reports" },
);
