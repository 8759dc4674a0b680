// End to end: a stock take counted and completed on its page, and the
// difference in the stock ledger. The real cloud stand-in process, the real
// program without a display (SQLCipher database, command engine), Debian's
// chromium. Two products, a location and their stock (2 boxes of 12 taps and
// 5 bolts) are made through the page's own bridge; the owner opens a count of
// the location on the stock takes page (both products listed with what they
// hold), starts it, counts 20 taps and 5 bolts line by line, and completes it.
// The stock ledger then shows a correction of -4 taps with the stock take's
// number as its source, and the stock overview 20 taps; the page then shows
// in Urdu, right to left.
//
//   node stock_take.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: stock-take-draft.png, stock-take-counted.png, stock-take-ledger.png,
// stock-take-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  waitForSyncToSettle,
  pickRecord,
  plainDecimal,
} from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  inventorySidebar,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("stock_take.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { piece, box, product: tap } = await stockedProduct(page);
    const bolt = await invokeInPage(page, "catalog_create_product", {
      req: {
        sku: "BLT-01",
        name: "Anchor bolt",
        status: "active",
        uom: { stockUnitId: piece.id, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
        costPrice: "10",
        sellPrice: "15",
      },
    });
    const location = await createLocation(page, "Main Warehouse", true);
    const stock = (productId, quantity, unitId) =>
      adjustStock(page, {
        productId,
        locationId: location.id,
        type: "add",
        quantity,
        unitId,
        note: "Opening stock",
      });
    await stock(tap.id, "2", box.id);
    await stock(bolt.id, "5", piece.id);

    // A count of the warehouse: both products with what they hold now.
    const sidebar = await inventorySidebar(page);
    await sidebar.getByRole("link", { name: "Stock Takes" }).click();
    await page.getByText("No stock takes yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/stock-takes", `stock takes page: ${page.url()}`);
    await page.getByRole("button", { name: "New count" }).click();
    const editor = page.getByRole("dialog", { name: "New count" });
    await pickRecord(editor.getByLabel("Location"), "Main", "Main Warehouse");
    await editor.getByLabel("Name").fill("Year end");
    await editor.getByRole("button", { name: "Create count" }).click();
    await page.getByTestId("stock-take-detail").waitFor({ timeout: 20_000 });
    check(/^\/stock-takes\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname), page.url());
    const line = (name) => page.getByTestId("stock-take-line").filter({ hasText: name });
    await line("Anchor bolt").waitFor({ timeout: 20_000 });
    check(
      ((await line("Mixer tap").getByTestId("system-quantity").textContent()) ?? "").includes("24"),
      "the tap's system quantity",
    );
    check(
      ((await line("Anchor bolt").getByTestId("system-quantity").textContent()) ?? "").includes(
        "5",
      ),
      "the bolt's system quantity",
    );
    await page.getByTestId("system-note").waitFor({ timeout: 10_000 });
    await shot(page, "stock-take-draft.png");

    // The rows just written reach the cloud before the count changes them.
    await waitForSyncToSettle(page);
    await page.getByRole("button", { name: "Start count" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Start count" }).click();
    const detail = page.getByTestId("stock-take-detail");
    // The header's status comes before the activity, which records the start as well.
    await detail.getByText("In progress").first().waitFor({ timeout: 20_000 });
    await detail.getByTestId("record-activity").getByText("In progress").waitFor();
    const complete = page.getByRole("button", { name: "Complete Count" });
    check(await complete.isDisabled(), "Complete Count is enabled before every line is counted");

    // Counted line by line: 4 taps short, the bolts as recorded.
    const count = async (name, quantity) => {
      const row = line(name);
      await row.getByLabel(`Counted quantity of ${name}`).fill(quantity);
      await row.getByRole("button", { name: `Save the count of ${name}` }).click();
      await row.getByTestId("line-discrepancy").filter({ hasText: /\d/ }).waitFor({
        timeout: 20_000,
      });
    };
    await count("Mixer tap", "20");
    await count("Anchor bolt", "5");
    await page.getByTestId("stock-take-progress").filter({ hasText: "2 of 2 counted" }).waitFor({
      timeout: 20_000,
    });
    const variance = (await page.getByTestId("stock-take-variance").textContent()) ?? "";
    check(variance.includes("-4"), `net variance: ${variance}`);
    await shot(page, "stock-take-counted.png");

    await complete.click();
    await page.getByRole("dialog").getByRole("button", { name: "Complete Count" }).click();
    await detail.getByText("Completed", { exact: true }).first().waitFor({ timeout: 20_000 });
    await page
      .getByText("This stock take is locked. Open it from the list to review.")
      .waitFor({ timeout: 10_000 });
    const [take] = await invokeInPage(page, "inv_list_stock_takes", {});
    check(take?.status === "completed", `stored stock take: ${JSON.stringify(take)}`);

    // The stock ledger: the correction of -4 taps, sourced from the stock take.
    await sidebar.getByRole("link", { name: "Stock Ledger" }).click();
    const correction = page.getByTestId("ledger-row").filter({ hasText: "Mixer tap" }).first();
    await correction.waitFor({ timeout: 20_000 });
    const quantity = (await correction.getByTestId("quantity").textContent()) ?? "";
    check(quantity.includes("-4"), `correction quantity: ${quantity}`);
    const balance = (await correction.getByTestId("balance").textContent()) ?? "";
    check(balance.includes("20"), `balance after the correction: ${balance}`);
    const source = correction.getByRole("link", { name: take.stockTakeNumber });
    check((await source.getAttribute("href")) === "/stock-takes", "the source link");
    await shot(page, "stock-take-ledger.png");
    const snapshots = await invokeInPage(page, "inv_list_snapshots", {});
    const onHand = (id) => snapshots.find((s) => s.productId === id)?.onHand;
    check(
      plainDecimal(onHand(tap.id)) === "20" && plainDecimal(onHand(bolt.id)) === "5",
      JSON.stringify(snapshots),
    );

    // The stock takes page in Urdu, right to left.
    await sidebar.getByRole("link", { name: "Stock Takes" }).click();
    await page.getByTestId("stock-take-row").first().waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "اسٹاک گنتی" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "stock-take-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "stock-take" },
);
