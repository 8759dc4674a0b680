// End to end: goods sent back to a supplier. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. A product kept in pieces, a warehouse, a
// supplier and an order of 10 pieces at 2.5 a piece, confirmed and received,
// are made through the page's own bridge. From the purchase order's pane the
// owner drafts a return of 3 pieces (more than was received is refused by
// the editor), approves it and closes it on the purchase returns page: the
// stock falls to 7, the ledger holds the return and nothing more can be
// returned than the 7 left. Closing moves no money: "Record the supplier's
// credit" opens a transaction prefilled with the return's 7.50 on credit,
// allocated to its order, which is posted; the order's page shows it as
// credit applied, not as paid. The list then shows in Urdu, right
// to left.
//
//   node purchase_returns.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: purchase-return.png, purchase-returns-ur.png.
import { check, e2eArguments, e2eMain, invokeInPage } from "./harness.mjs";
import { checkPrinted } from "./print_fixture.mjs";
import { createLocation, startStockSession, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("purchase_returns.e2e.mjs");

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
    // A return of 3 pieces drafted from the order's pane.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Purchase Orders" }).click();
    const row = page.getByTestId("purchase-order-row").filter({ hasText: "Karachi Mills" });
    await row.waitFor({ timeout: 30_000 });
    await row.click();
    const pane = page.getByTestId("purchase-order-pane");
    await pane.getByRole("button", { name: "Return goods" }).click();
    const dialog = page.getByRole("dialog");
    const quantity = dialog.getByLabel("Quantity to return of Mixer tap");
    await quantity.fill("11");
    await dialog.getByRole("button", { name: "Save draft" }).click();
    await dialog
      .getByTestId("return-form-error")
      .filter({ hasText: "can be returned" })
      .waitFor({ timeout: 10_000 });
    await quantity.fill("3");
    await dialog.getByLabel("Reason").fill("Wrong colour");
    await dialog.getByRole("button", { name: "Save draft" }).click();
    await page.getByTestId("return-status").getByText("Draft").waitFor({ timeout: 30_000 });

    // Approved, then closed: the goods leave stock.
    await page.getByRole("button", { name: "Approve" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Approve" }).click();
    await page.getByTestId("return-status").getByText("Approved").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Close and send back" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Close and send back" }).click();
    await page.getByTestId("return-status").getByText("Closed").waitFor({ timeout: 30_000 });
    await page.getByText("Closing the return moves no money").waitFor();

    const snapshots = await invokeInPage(page, "inv_list_snapshots", {});
    const onHand = snapshots.find(
      (s) => s.productId === product.id && s.locationId === warehouse.id,
    )?.onHand;
    check(Number(onHand) === 7, `stock after the return: ${onHand}`);
    const lines = await invokeInPage(page, "returns_list_returnable_purchase_lines", {
      supplierId: supplier.id,
    });
    check(
      lines.length === 1 && Number(lines[0].remainingQuantity) === 7,
      `returnable after the return: ${JSON.stringify(lines)}`,
    );
    await shot(page, "purchase-return.png");

    // The supplier's credit, recorded from the closed return: a transaction
    // prefilled with the return's value on credit, settling its order.
    const returnPage = page.url();
    await page.getByRole("button", { name: "Record the supplier's credit" }).click();
    await page.waitForURL((url) => url.pathname === "/transactions", { timeout: 20_000 });
    const editor = page.getByRole("dialog");
    await editor.getByLabel("Amount", { exact: true }).waitFor({ timeout: 20_000 });
    const amount = await editor.getByLabel("Amount", { exact: true }).inputValue();
    const method = await editor.getByLabel("Method").inputValue();
    check(Number(amount) === 7.5 && method === "credit", `prefilled: ${amount} ${method}`);
    await editor.getByRole("button", { name: "Record and post" }).click();
    await page
      .getByTestId("transaction-row")
      .filter({ hasText: "Credit out" })
      .filter({ hasText: "7.50" })
      .waitFor({ timeout: 20_000 });
    const credits = (await invokeInPage(page, "finance_list_transactions", {})).filter(
      (t) => t.method === "credit" && t.txType === "out",
    );
    check(
      credits.length === 1 &&
        Number(credits[0].amount) === 7.5 &&
        credits[0].allocations?.[0]?.appliesToId === order.id &&
        credits[0].partyId === supplier.id,
      `the supplier's credit: ${JSON.stringify(credits)}`,
    );
    // The order counts the credit as credit applied, not as money paid.
    const settledOrder = await invokeInPage(page, "trading_get_purchase_order", { id: order.id });
    await page.goto(new URL(`/purchase-orders/${order.id}`, page.url()).toString());
    await page.getByTestId("po-credit").filter({ hasText: "7.50" }).waitFor({ timeout: 20_000 });
    const shownPaid = Number(
      (await page.getByTestId("po-paid").innerText()).replace(/[^\d.]/g, ""),
    );
    check(
      shownPaid === Number(settledOrder.amounts.paid_amount) - 7.5,
      `paid ${shownPaid} with the order's stored ${settledOrder.amounts.paid_amount}`,
    );
    await page.goto(returnPage);
    await page.getByTestId("return-status").getByText("Closed").waitFor({ timeout: 30_000 });
    // The return slip: 3 pieces back to the supplier, worth 7.50.
    await checkPrinted(page, page.getByTestId("print-document"), [
      "RETURN SLIP",
      "Karachi Mills",
      "TAP-01",
      "3 PCS",
      "Total PCS",
      "Return Value",
      "Rs. 7.50",
    ]);

    // The list, in Urdu, right to left.
    await page.getByRole("link", { name: "All purchase returns" }).click();
    await page.getByTestId("purchase-return-row").filter({ hasText: "Closed" }).waitFor();
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "خریداری کی واپسیاں" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "purchase-returns-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "purchase_returns" },
);
