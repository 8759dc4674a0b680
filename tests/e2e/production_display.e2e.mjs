// End to end: a product produced from its own page, and placed on the display
// board. The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. Two products are
// made through the page's own bridge: planks stocked in pieces (a box holds
// 12, 2 boxes in stock) and a bookshelf whose formula takes 4 planks. The
// owner opens the bookshelf, presses "Produce", makes 2 (the inputs follow
// the quantity: 8 planks), saves and posts; the planks drop to 16 and the
// bookshelf stands at 2. Then, on the display board, a
// showroom position A1 is made and the bookshelf placed in slot b2 (kept as
// B2), and taken off again. On the way the board flags the bookshelf as back
// in stock and, at a bulk threshold of 10, the planks as bulk waiting.
//
//   node production_display.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: production-posted.png, display-board.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickRecord,
  screenshots,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("production_display.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    const unit = (code, name) =>
      invokeInPage(page, "catalog_create_uom_unit", {
        req: {
          code,
          name,
          symbol: code.toLowerCase(),
          dimensionKind: "custom",
          status: "active",
          precisionScale: 4,
        },
      });
    const piece = await unit("PCS", "Piece");
    const box = await unit("BOX", "Box");
    const edge = (unitId, toStockFactor, isStock) => ({
      unitId,
      toStockFactor,
      isStock,
      isSales: true,
      isPurchase: true,
      isLoose: false,
      isReporting: false,
    });
    const product = (sku, name, cost, formula) =>
      invokeInPage(page, "catalog_create_product", {
        req: {
          sku,
          name,
          status: "active",
          uom: { stockUnitId: piece.id, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
          costPrice: cost,
          sellPrice: "100",
          draftUomProfile: {
            stockUnitId: piece.id,
            defaultPurchaseUnitId: piece.id,
            defaultSalesUnitId: piece.id,
            edges: [edge(piece.id, "1", true), edge(box.id, "12", false)],
          },
          ...(formula ? { draftFormula: formula } : {}),
        },
      });
    const plank = await product("PLANK-1", "Pine plank", "50");
    const shelf = await product("SHELF-1", "Bookshelf", "0", [
      { inputProductId: plank.id, unitId: piece.id, quantityPerUnit: "4", sortOrder: 0 },
    ]);
    const workshop = await invokeInPage(page, "inv_create_location", {
      req: {
        name: "Workshop",
        code: "",
        locationType: "warehouse",
        isActive: true,
        isDefault: true,
      },
    });
    await invokeInPage(page, "inv_create_adjustment", {
      req: {
        productId: plank.id,
        locationId: workshop.id,
        adjustmentType: "add",
        quantity: "2",
        unitId: box.id,
        auditNote: "Opening stock",
      },
    });

    // Produce from the bookshelf's own page: one unit, filled from the formula.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Products" }).click();
    const row = page.getByTestId("product-row").filter({ hasText: "SHELF-1" });
    await row.waitFor({ timeout: 20_000 });
    await row.getByRole("button", { name: "Open" }).click();
    await page.getByRole("heading", { name: "Bookshelf" }).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Produce" }).click();
    const editor = page.getByRole("dialog", { name: "New production order" });
    await editor.getByText("Filled from formula").waitFor({ timeout: 20_000 });
    check(
      Number(await editor.getByLabel("Input 1 quantity").inputValue()) === 4,
      "one bookshelf takes 4 planks",
    );
    await editor.getByLabel("Output quantity").fill("2");
    check(
      Number(await editor.getByLabel("Input 1 quantity").inputValue()) === 8,
      "two bookshelves take 8 planks",
    );
    await pickRecord(editor.getByLabel("Location"), "Workshop", "Workshop");
    await editor.getByRole("button", { name: "Save and post" }).click();
    const order = page.getByTestId("production-row").filter({ hasText: "Bookshelf" });
    await order.getByText("Posted").waitFor({ timeout: 20_000 });
    await shot(page, "production-posted.png");

    const stock = await invokeInPage(page, "inv_list_snapshots", { locationId: workshop.id });
    const onHand = (id) => stock.find((s) => s.productId === id)?.onHand;
    check(Number(onHand(plank.id)) === 16, `planks after production: ${onHand(plank.id)}`);
    check(Number(onHand(shelf.id)) === 2, `bookshelves after production: ${onHand(shelf.id)}`);

    // The display board: a showroom position, the bookshelf placed in slot b2.
    // The production page lies in the inventory group, which is open.
    const placement = sidebar.getByRole("link", { name: "Product Placement" });
    if (!(await placement.isVisible()))
      await sidebar.getByRole("button", { name: "Inventory" }).click();
    await placement.click();
    await page.getByText("No display positions at this location yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New position" }).click();
    const position = page.getByRole("dialog", { name: "New position" });
    await position.getByLabel("Column").fill(" A ");
    await position.getByLabel("Row").fill("1");
    await position.getByRole("button", { name: "Save position" }).click();
    await page
      .getByTestId("display-position")
      .filter({ hasText: "A1" })
      .waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Not displayed" }).click();
    const waiting = page.getByTestId("waiting-row").filter({ hasText: "Bookshelf" });
    await waiting.waitFor({ timeout: 20_000 });
    // Made from nothing a moment ago: its last stock-in found it at zero.
    await waiting.getByText("Back in stock").waitFor({ timeout: 20_000 });

    // Bulk at 10 pieces: the 16 planks are, the 2 bookshelves are not. The
    // threshold and the chip stand in the address.
    await page.getByLabel("Bulk threshold").fill("10");
    await page.getByRole("button", { name: /Bulk not displayed/ }).click();
    const planks = page.getByTestId("waiting-row").filter({ hasText: "Pine plank" });
    await planks.getByText("Bulk stock waiting for display").waitFor({ timeout: 20_000 });
    await waiting.waitFor({ state: "detached", timeout: 20_000 });
    const address = new URL(page.url());
    check(
      address.searchParams.get("bulkThreshold") === "10" &&
        address.searchParams.get("chip") === "bulk" &&
        address.searchParams.get("tab") === "notDisplayed",
      `display board address: ${address.search}`,
    );
    await page.getByRole("tab", { name: "Not displayed" }).click();
    await waiting.waitFor({ timeout: 20_000 });
    await waiting.getByRole("button", { name: "Place product" }).click();
    const place = page.getByRole("dialog", { name: "Place product" });
    await place.getByLabel("Slot").fill(" b2 ");
    await place.getByRole("button", { name: "Place", exact: true }).click();
    await page.getByRole("tab", { name: "On display" }).click();
    const shown = page.getByTestId("display-row").filter({ hasText: "Bookshelf" });
    await shown.getByText("B2").waitFor({ timeout: 20_000 });
    await shot(page, "display-board.png");

    // The product's panel: where it stands, its stock and its history.
    await shown.getByRole("button", { name: /Bookshelf/ }).click();
    const panel = page.getByRole("dialog", { name: "Bookshelf (SHELF-1)" });
    await panel.getByTestId("panel-placement").filter({ hasText: "A1 / B2" }).waitFor({
      timeout: 20_000,
    });
    await panel.getByTestId("display-event").first().waitFor({ timeout: 20_000 });
    check(
      (await panel.getByTestId("panel-stock").innerText()).includes("2"),
      "the panel shows the stock",
    );
    await panel.getByRole("button", { name: "Close" }).click();
    await panel.waitFor({ state: "detached", timeout: 20_000 });

    // Off the board again: the position's history holds both events.
    await shown.getByRole("button", { name: "Remove" }).click();
    await shown.waitFor({ state: "detached", timeout: 20_000 });
    const events = await invokeInPage(page, "inv_list_product_display_events", {
      productId: shelf.id,
    });
    check(
      events.map((e) => e.eventType).join(",") === "removed,displayed",
      `display events: ${JSON.stringify(events)}`,
    );

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "production-display" },
);
