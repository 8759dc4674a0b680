// End to end: a purchase order drafted, confirmed and received in two parts
// on its page, with the stock and its cost afterwards. The real cloud
// stand-in process, the real program without a display (SQLCipher database,
// command engine), Debian's chromium. A product kept in pieces (a box holds
// 12), a warehouse and a supplier are made through the page's own bridge; the
// owner orders 5 boxes at 30 a box (after the editor asks for the expected
// date), confirms, is refused 6 boxes on the page,
// receives 2 boxes (24 pieces at 2.5 a piece, after confirming the receipt)
// and then the rest, which makes the order "Received"; pays the supplier 50
// and reverses that payment from the order's pane; the supplier's pane lists
// the order and its line.
//
//   node purchase_order.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: purchase-order-draft.png, purchase-order-received.png.
import {
  cancelTyped,
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
  pickRecord,
} from "./harness.mjs";
import { checkPrinted } from "./print_fixture.mjs";
import { createLocation, startStockSession, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("purchase_order.e2e.mjs");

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

    // A draft of 5 boxes at 30 a box.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Purchase Orders" }).click();
    await page.getByText("No purchase orders yet.").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "New purchase order" }).click();
    const editor = page.getByRole("dialog", { name: "New purchase order" });
    await pickRecord(editor.getByLabel("Supplier", { exact: true }), "Karachi", "Karachi Mills");
    await pickRecord(
      editor.getByLabel("Receiving branch", { exact: true }),
      "Main",
      "Main Warehouse",
    );

    // A new order comes with its first line. ("Add line" here would give the
    // focus to a second line as it renders, which could close line 1's list
    // while it is typed into.)
    await pickProduct(
      editor.getByLabel("Product of line 1", { exact: true }),
      "tap-01",
      /Mixer tap/,
    );
    const unit = editor.getByLabel("Unit of line 1", { exact: true });
    await unit
      .locator("option", { hasText: "Box" })
      .waitFor({ state: "attached", timeout: 20_000 });
    await unit.selectOption({ label: "Box (BOX)" });
    await editor.getByLabel("Quantity of line 1", { exact: true }).fill("5");
    await editor.getByLabel("Unit price of line 1", { exact: true }).fill("30");
    // An order is saved with the date the goods are expected.
    await editor.getByRole("button", { name: "Save" }).click();
    await editor
      .getByText("Please set an expected date before saving.")
      .waitFor({ timeout: 10_000 });
    await editor.getByLabel("Expected date", { exact: true }).fill("2026-12-31");
    await editor.getByRole("button", { name: "Save" }).click();
    const row = page.getByTestId("purchase-order-row").filter({ hasText: "Karachi Mills" });
    await row.getByText("Draft").waitFor({ timeout: 30_000 });
    check(
      ((await row.textContent()) ?? "").includes("150"),
      `the total: ${await row.textContent()}`,
    );
    await shot(page, "purchase-order-draft.png");

    // Confirmed on its pane.
    await row.click();
    const pane = page.getByTestId("purchase-order-pane");
    await pane.waitFor({ timeout: 20_000 });
    await pane.getByRole("button", { name: "Confirm" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Confirm" }).click();
    await page.getByTestId("po-status").getByText("Confirmed").waitFor({ timeout: 30_000 });

    const receive = async (boxes) => {
      await pane.getByRole("button", { name: "Receive goods" }).click();
      const dialog = page.getByRole("dialog");
      const received = dialog.getByLabel("Unit received on line 1", { exact: true });
      await received
        .locator("option", { hasText: "Box" })
        .waitFor({ state: "attached", timeout: 20_000 });
      await received.selectOption({ label: "Box" });
      await dialog.getByLabel("Quantity received on line 1", { exact: true }).fill(boxes);
      await dialog.getByRole("button", { name: "Receive goods" }).click();
      return dialog;
    };
    // Each receipt is asked for first: nothing is received until the user confirms.
    const confirmReceipt = async () => {
      const ask = page.getByRole("dialog", { name: /^Record receipt for PO-/ });
      await ask.waitFor({ timeout: 20_000 });
      await ask.getByRole("button", { name: "Receive goods" }).click();
    };
    // 6 boxes are more than was ordered: refused on the page before anything is sent.
    const refused = await receive("6");
    await refused
      .getByText("Receive quantity exceeds remaining quantity.")
      .waitFor({ timeout: 20_000 });
    await cancelTyped(page, refused);

    // 2 boxes: 24 pieces in stock at 2.5 a piece; the order waits for the rest.
    await receive("2");
    await confirmReceipt();
    // The 24 pieces received stand in the boxes the line was ordered in.
    await page
      .getByTestId("po-line-received")
      .filter({ hasText: /^2 Box$/ })
      .waitFor({ timeout: 30_000 });
    const ordered = (await page.getByTestId("po-line-ordered").textContent())?.trim();
    check(ordered === "5 Box", `the line's ordered quantity: ${ordered}`);
    const snapshots = await invokeInPage(page, "inv_list_snapshots", {});
    const onHand = snapshots.find(
      (s) => s.productId === product.id && s.locationId === warehouse.id,
    )?.onHand;
    check(Number(onHand) === 24, `stock after the first receipt: ${JSON.stringify(snapshots)}`);
    const ledger = await invokeInPage(page, "inv_list_ledger", { productId: product.id });
    const entries = Array.isArray(ledger) ? ledger : (ledger?.items ?? []);
    const receipt = entries.find((e) => e.movementType === "receipt");
    check(
      receipt &&
        Number(receipt.unitCost) === 2.5 &&
        Number(receipt.quantityIn ?? receipt.quantity) === 24,
      `the receipt: ${JSON.stringify(entries)}`,
    );
    check(
      ((await page.getByTestId("po-status").textContent()) ?? "").includes("Confirmed"),
      "a partial receipt keeps the order confirmed",
    );

    // The other 3 boxes complete it.
    await receive("3");
    await confirmReceipt();
    await page.getByTestId("po-status").getByText("Received").waitFor({ timeout: 30_000 });
    await shot(page, "purchase-order-received.png");
    // The goods received note: the supplier, the line and the order's total of 5 boxes at 30;
    // the 60 pieces received printed as the purchase order prints the line, in boxes by the
    // unit's code.
    await checkPrinted(
      page,
      pane.getByTestId("po-print-grn"),
      [
        "GOODS RECEIVED NOTE",
        "Karachi Mills",
        "TAP-01",
        "RECEIVED",
        "5 BOX",
        "Grand Total",
        "Rs. 150",
      ],
      ["Box", "Piece"],
    );

    // 50 paid to the supplier from the pane, then reversed there: the order owes its 150 again.
    await pane.getByRole("button", { name: "Pay supplier" }).click();
    const pay = page.getByRole("dialog", { name: /^Pay the supplier for PO-/ });
    await pay.getByLabel("Amount").fill("50");
    await pay.getByRole("button", { name: "Pay supplier" }).click();
    await pay.waitFor({ state: "hidden", timeout: 20_000 });
    await pane
      .getByTestId("po-paid")
      .filter({ hasText: /^\D*50(\.0+)?$/ })
      .waitFor({
        timeout: 20_000,
      });
    await pane
      .getByTestId("po-remaining")
      .filter({ hasText: /^\D*100(\.0+)?$/ })
      .waitFor({ timeout: 20_000 });
    const paid = pane.getByTestId("po-payment");
    await paid.getByText("50").first().waitFor({ timeout: 20_000 });
    await paid.getByRole("button", { name: "Reverse" }).click();
    const reverse = page.getByRole("dialog", { name: "Reverse this payment?" });
    await reverse.getByLabel("Reason").fill("Paid twice by mistake");
    await reverse.getByRole("button", { name: "Reverse" }).click();
    await pane
      .getByTestId("po-paid")
      .filter({ hasText: /^\D*0(\.0+)?$/ })
      .waitFor({
        timeout: 20_000,
      });
    const settled = await invokeInPage(page, "trading_get_purchase_order", {
      id: new URL(page.url()).pathname.split("/").pop(),
    });
    check(
      settled.amounts.paid_amount === "0.0000" && settled.amounts.total_amount === "150.0000",
      `the order after the reversal: ${JSON.stringify(settled.amounts)}`,
    );

    // The supplier's pane lists the order and its line.
    await sidebar.getByRole("link", { name: "Suppliers" }).click();
    await page.getByTestId("party-row").filter({ hasText: "Karachi Mills" }).click();
    const orders = page.getByTestId("supplier-orders");
    await orders.getByText("Received").waitFor({ timeout: 30_000 });
    await page.getByRole("tab", { name: "Line items" }).click();
    await page.getByTestId("supplier-lines").getByText("Mixer tap").waitFor({ timeout: 30_000 });

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "purchase-order" },
);
