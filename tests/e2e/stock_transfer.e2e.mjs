// End to end: a stock transfer drafted, shipped and received on its page, and
// the stock of both locations on the stock overview. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. A product stocked in pieces (a box holds 12),
// two locations and 5 boxes at the source are made through the page's own
// bridge; the owner drafts a transfer of 2 boxes on the transfers page, ships
// it (the source drops to 36) and receives it (the destination holds 24).
//
//   node stock_transfer.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: stock-transfer-draft.png, stock-transfer-received.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
  pickRecord,
  plainDecimal,
} from "./harness.mjs";
import { checkPrinted } from "./print_fixture.mjs";
import {
  adjustStock,
  createLocation,
  inventorySidebar,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("stock_transfer.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { box, product } = await stockedProduct(page);
    const source = await createLocation(page, "Main Warehouse", true);
    const target = await createLocation(page, "City Store");
    await adjustStock(page, {
      productId: product.id,
      locationId: source.id,
      type: "add",
      quantity: "5",
      unitId: box.id,
      note: "Opening stock",
    });

    // A draft of 2 boxes from the warehouse to the store.
    const sidebar = await inventorySidebar(page);
    await sidebar.getByRole("link", { name: "Stock Transfers" }).click();
    await page.getByText("No transfers yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New transfer" }).click();
    const editor = page.getByRole("dialog", { name: "New transfer" });
    await editor.getByRole("button", { name: "Save transfer" }).click();
    await editor.getByText("Choose both locations").waitFor({ timeout: 10_000 });
    await pickRecord(editor.getByLabel("From location"), "Main", "Main Warehouse");
    await pickRecord(editor.getByLabel("To location"), "City", "City Store");
    // A new transfer comes with its first line. ("Add line" here would give
    // the focus to a second line as it renders, which could close line 1's
    // list while it is typed into.)
    await pickProduct(editor.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await editor.getByLabel("Unit of line 1").selectOption({ label: "Box (BOX)" });
    await editor.getByLabel("Quantity of line 1").fill("2");
    await editor.getByRole("button", { name: "Save transfer" }).click();
    const row = page.getByTestId("transfer-row").filter({ hasText: "Main Warehouse" });
    await row.getByText("Draft").waitFor({ timeout: 20_000 });
    await shot(page, "stock-transfer-draft.png");

    // Shipped: the stock leaves the warehouse.
    await row.getByRole("button", { name: "Ship" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Ship" }).click();
    await row.getByText("In transit").waitFor({ timeout: 20_000 });
    const afterShip = await invokeInPage(page, "inv_list_snapshots", {});
    const at = (rows, id) => rows.find((r) => r.locationId === id)?.onHand;
    check(
      plainDecimal(at(afterShip, source.id)) === "36",
      `after shipping: ${JSON.stringify(afterShip)}`,
    );

    // Received: the store holds the two boxes.
    await row.getByRole("button", { name: "Receive" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Receive" }).click();
    await row.getByText("Received").waitFor({ timeout: 20_000 });
    // The transfer note: the 2 boxes as entered, not their 24 pieces with the box's name.
    await checkPrinted(
      page,
      row.getByTestId("transfer-print"),
      [
        "STOCK TRANSFER DISPATCH NOTE",
        "Main Warehouse",
        "City Store",
        "TAP-01",
        "Mixer tap",
      ].concat(["2 BOX", "Total BOX"]),
      ["24 BOX"],
    );

    await sidebar.getByRole("link", { name: "Stock Overview" }).click();
    const store = page.getByTestId("stock-row").filter({ hasText: "City Store" });
    await store.waitFor({ timeout: 20_000 });
    check(((await store.getByTestId("on-hand").textContent()) ?? "").includes("24"), "store stock");
    const warehouse = page.getByTestId("stock-row").filter({ hasText: "Main Warehouse" });
    check(
      ((await warehouse.getByTestId("on-hand").textContent()) ?? "").includes("36"),
      "warehouse stock",
    );
    await shot(page, "stock-transfer-received.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "stock-transfer" },
);
