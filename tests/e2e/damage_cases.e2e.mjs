// End to end: damage found in a supplier's delivery. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. A product kept in pieces, a warehouse, a
// supplier and an order of 10 pieces at 2.5 a piece, confirmed and received,
// are made through the page's own bridge. On the purchase order's pane the
// owner reports 2 pieces damaged: the damage case is recorded and completed
// at once, the stock falls to 8, the order's line shows the damage and the
// supplier's balance falls by 5. The damage cases page lists the completed
// case and its detail shows its value; a new case's line shows its unit and
// a long cost whole inside the dialog; the list then shows in Urdu, right to
// left.
//
//   node damage_cases.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: damage-case.png, damage-cases-ur.png.
import {
  cancelTyped,
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
} from "./harness.mjs";
import { checkPrinted } from "./print_fixture.mjs";
import { createLocation, startStockSession, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("damage_cases.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    await page
      .getByRole("dialog", { name: "Syncing Workspace Data" })
      .waitFor({ state: "hidden", timeout: 120_000 });
    const { product } = await stockedProduct(page);
    const warehouse = await createLocation(page, "Main Warehouse", true);
    const supplier = await invokeInPage(page, "trading_create_supplier", {
      req: { name: "Karachi Mills", contact: {}, paymentTermsDays: 30, currencyCode: "PKR" },
    });
    check(supplier?.id, "the supplier was not created");
    const order = await invokeInPage(page, "trading_create_purchase_order", {
      req: {
        supplierId: supplier.id,
        locationId: warehouse.id,
        orderDate: "2026-03-01",
        shippingAmount: "0",
        items: [
          {
            productId: product.id,
            quantity: "10",
            unitPrice: "2.5",
            taxRate: "0",
            discountRate: "0",
          },
        ],
      },
    });
    check(order?.id, "the order was not created");
    await invokeInPage(page, "trading_confirm_purchase_order", { id: order.id });
    const confirmed = await invokeInPage(page, "trading_get_purchase_order", { id: order.id });
    await invokeInPage(page, "trading_receive_purchase_order", {
      id: order.id,
      req: { items: [{ itemId: confirmed.items[0].id, quantity: "10" }] },
    });
    const balance = async () =>
      Number(
        (await invokeInPage(page, "trading_get_supplier", { id: supplier.id })).currentBalance,
      );
    const before = await balance();

    // Two pieces reported damaged on the order's pane.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Purchase Orders" }).click();
    const row = page.getByTestId("purchase-order-row").filter({ hasText: "Karachi Mills" });
    await row.waitFor({ timeout: 30_000 });
    await row.click();
    const pane = page.getByTestId("purchase-order-pane");
    await pane.getByRole("button", { name: "Report damage" }).click();
    const dialog = page.getByRole("dialog");
    // More than was received is refused by the dialog itself.
    await dialog.getByLabel("Damaged quantity of Mixer tap").fill("11");
    await dialog.getByRole("button", { name: "Record damage" }).click();
    await dialog
      .getByTestId("damage-form-error")
      .filter({ hasText: "can be declared damaged" })
      .waitFor({ timeout: 10_000 });
    await dialog.getByLabel("Damaged quantity of Mixer tap").fill("2");
    await dialog.getByLabel("Reason").fill("Cracked in transit");
    await dialog.getByRole("button", { name: "Record damage" }).click();
    await dialog.waitFor({ state: "hidden", timeout: 30_000 });

    const snapshots = await invokeInPage(page, "inv_list_snapshots", {});
    const onHand = snapshots.find(
      (s) => s.productId === product.id && s.locationId === warehouse.id,
    )?.onHand;
    check(Number(onHand) === 8, `stock after the damage: ${onHand}`);
    const after = await balance();
    check(before - after === 5, `supplier balance ${before} -> ${after}`);
    const reread = await invokeInPage(page, "trading_get_purchase_order", { id: order.id });
    check(
      Number(reread.items[0].damagedQuantity) === 2,
      `damaged on the order: ${reread.items[0].damagedQuantity}`,
    );

    // The damage cases page.
    await sidebar.getByRole("button", { name: "Returns & Damage" }).click();
    await sidebar.getByRole("link", { name: "Damage Cases" }).click();
    await page.getByRole("heading", { name: "Damage Cases" }).waitFor({ timeout: 20_000 });
    const caseRow = page.getByTestId("damage-case-row").filter({ hasText: "Completed" });
    await caseRow.waitFor({ timeout: 20_000 });
    check(
      ((await caseRow.textContent()) ?? "").includes("Supplier delivery"),
      `the row: ${await caseRow.textContent()}`,
    );
    await caseRow.click();
    await page.getByTestId("damage-status").getByText("Completed").waitFor({ timeout: 20_000 });
    await page.getByTestId("damage-value").filter({ hasText: "5" }).waitFor();
    await page.getByTestId("damage-activity").filter({ hasText: "Completed" }).waitFor();
    await shot(page, "damage-case.png");
    // The damage case slip: 2 pieces at 2.5 from the supplier's delivery.
    await checkPrinted(page, page.getByTestId("print-document"), [
      "DAMAGE CASE SLIP",
      "Karachi Mills",
      "TAP-01",
      "2 PCS",
      "Total Cost",
      "Rs. 5",
    ]);

    // A new in-house case: the line's quantity, unit and cost all fit the
    // dialog, the unit named, a long cost shown whole.
    await page.getByRole("link", { name: "All damage cases" }).click();
    await page.getByRole("button", { name: "New damage case" }).click();
    const editor = page.getByRole("dialog", { name: "New damage case" });
    await editor.getByRole("button", { name: "Add line" }).click();
    await pickProduct(editor.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await editor.getByLabel("Damaged quantity of line 1").fill("2");
    await editor.getByLabel("Unit cost of line 1").fill("21500.7500");
    await editor.getByTestId("damage-line-unit").filter({ hasText: "PCS" }).waitFor();
    const hidden = await editor.evaluate((box) => {
      const out = [];
      const edge = box.getBoundingClientRect();
      for (const el of box.querySelectorAll(
        '[data-testid="damage-line"] td, [data-testid="damage-line"] input',
      )) {
        const r = el.getBoundingClientRect();
        if (r.right > edge.right + 1 || r.left < edge.left - 1)
          out.push(`outside the dialog: ${el.tagName} ${el.innerText ?? el.value}`);
        if (el.tagName === "INPUT" && el.scrollWidth > el.clientWidth + 1)
          out.push(`cut short: ${el.value} in ${el.clientWidth} px`);
      }
      if (box.scrollWidth > box.clientWidth + 1) out.push("the dialog scrolls sideways");
      return out;
    });
    check(hidden.length === 0, `the damage case editor: ${hidden.join("; ")}`);
    await cancelTyped(page, editor);

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "نقصان کے کیس" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "damage-cases-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "damage_cases" },
);
