// End to end: stock after two adjustments, seen on the stock overview, in the
// stock ledger and on the product's Stock tab. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. A product stocked in pieces (a box holds 12)
// and a location are made through the page's own bridge; 2 boxes come in and
// half a piece goes out. The overview shows 23.5 on hand, its drawer the same
// in boxes; the ledger lists both movements newest first with their running
// balances and the adjustments page as their source, and its closing balance
// once a product and a location are chosen; the product's Stock tab shows the
// location's 23.5. The ledger then shows in Urdu, right to left.
//
//   node stock_ledger.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: stock-overview.png, stock-ledger.png, stock-product-tab.png, stock-ledger-ur.png.
import { check, e2eArguments, e2eMain, pickProduct, pickRecord } from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  inventorySidebar,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("stock_ledger.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { piece, box, product } = await stockedProduct(page);
    const location = await createLocation(page, "Main Warehouse", true);
    const adjust = (type, quantity, unitId, note) =>
      adjustStock(page, {
        productId: product.id,
        locationId: location.id,
        type,
        quantity,
        unitId,
        note,
      });
    await adjust("add", "2", box.id, "Opening stock");
    const second = await adjust("remove", "0.5", piece.id, "Broken seal");
    check(second?.balanceAfter === "23.5", `second adjustment: ${JSON.stringify(second)}`);

    // The stock overview: one row, 23.5 pieces on hand, and in boxes in its drawer.
    const sidebar = await inventorySidebar(page);
    await sidebar.getByRole("link", { name: "Stock Overview" }).click();
    check(new URL(page.url()).pathname === "/stock-overview", `overview page: ${page.url()}`);
    const stockRow = page.getByTestId("stock-row").filter({ hasText: "Mixer tap" });
    await stockRow.waitFor({ timeout: 20_000 });
    const onHand = (await stockRow.getByTestId("on-hand").textContent()) ?? "";
    check(onHand.includes("23.5"), `on hand: ${onHand}`);
    const summary = (await page.getByTestId("stock-summary").textContent()) ?? "";
    check(summary.includes("No negatives"), `summary: ${summary}`);
    await shot(page, "stock-overview.png");
    await stockRow.click();
    const drawer = page.getByRole("dialog", { name: "Mixer tap" });
    await drawer.getByText("No open reservations.").waitFor({ timeout: 10_000 });
    await drawer.getByLabel("Unit").selectOption({ label: "Box (BOX)" });
    const inBoxes = (await drawer.getByTestId("stock-drawer").textContent()) ?? "";
    check(inBoxes.includes("1.9583"), `drawer in boxes: ${inBoxes}`);
    await page.keyboard.press("Escape");

    // The stock ledger: both movements, newest first, with their balances.
    await sidebar.getByRole("link", { name: "Stock Ledger" }).click();
    check(new URL(page.url()).pathname === "/stock-ledger", `ledger page: ${page.url()}`);
    const rows = page.getByTestId("ledger-row");
    await rows.nth(1).waitFor({ timeout: 20_000 });
    check((await rows.count()) === 2, `ledger rows: ${await rows.count()}`);
    const balances = await rows.getByTestId("balance").allTextContents();
    const quantities = await rows.getByTestId("quantity").allTextContents();
    check(
      balances[0].includes("23.5") && balances[1].includes("24"),
      `balances: ${balances.join(" | ")}`,
    );
    check(
      quantities[0].includes("-0.5") && quantities[1].includes("24"),
      `quantities: ${quantities.join(" | ")}`,
    );
    const source = rows.first().getByRole("link", { name: "Manual Adjustment" });
    check((await source.getAttribute("href")) === "/adjustments", "the source link");
    const closing = page.getByTestId("closing-balance");
    check((await closing.textContent())?.trim() === "—", "closing balance before the filters");
    const ledger = page.getByTestId("stock-ledger");
    await pickProduct(ledger.getByLabel("Product"), "tap-01", /Mixer tap/);
    await pickRecord(ledger.getByLabel("Location", { exact: true }), "Main", "Main Warehouse");
    await page
      .getByTestId("closing-balance")
      .filter({ hasText: "23.5" })
      .waitFor({ timeout: 10_000 });
    await ledger.getByLabel("Movement type").selectOption({ label: "Adjustment out" });
    await page.getByTestId("ledger-row").nth(1).waitFor({ state: "detached", timeout: 10_000 });
    check(
      (await page.getByTestId("ledger-row").first().getByTestId("balance").textContent())?.includes(
        "23.5",
      ),
      "a type filter changed the balance",
    );
    await shot(page, "stock-ledger.png");

    // The product's Stock tab.
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Products" }).click();
    const productRow = page.getByTestId("product-row").filter({ hasText: "TAP-01" });
    await productRow.waitFor({ timeout: 20_000 });
    await productRow.getByRole("button", { name: "Open" }).click();
    await page.getByRole("tab", { name: /Stock/ }).click();
    const stockTab = page.getByTestId("product-stock");
    await stockTab.getByText("Main Warehouse").waitFor({ timeout: 20_000 });
    const available = (await stockTab.getByTestId("location-available").textContent()) ?? "";
    check(available.includes("23.5"), `stock tab: ${available}`);
    await shot(page, "stock-product-tab.png");

    // The ledger in Urdu, right to left.
    await sidebar.getByRole("button", { name: "Inventory" }).click();
    await sidebar.getByRole("link", { name: "Stock Ledger" }).click();
    await page.getByTestId("ledger-row").first().waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "اسٹاک کھاتہ" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "stock-ledger-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "stock-ledger" },
);
