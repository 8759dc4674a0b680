// End to end: goods a customer brings back. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. A product kept in pieces and sold in boxes of
// 12 is ordered (2 boxes at 100 a piece), confirmed, and one box dispatched
// with a driver, all through the page's own bridge. From the sales order's
// page the owner drafts a return of two pieces of the boxed line (what can
// come back shows as 1 box = 12 pieces, every column fits the dialog; more
// than was delivered is refused by the editor, naming the unit, field marked), then approves it on the sales
// returns page: the return is worth 200, 10 pieces can still come back, and
// the customer's returns tab lists it. It is then processed as customer
// credit (the customer owes 200 less)
// and the credit settled: 150 against a new order, 30 against the return's
// own order and 20 paid back in cash, the customer's balance and the order's
// paid amount shown after each step; one more paisa is refused. The list
// then shows in Urdu, right to left.
//
//   node sales_returns.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: sales-return.png, sales-return-settled.png, sales-returns-ur.png.
import { check, e2eArguments, e2eMain, invokeInPage } from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("sales_returns.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { piece, box, product } = await stockedProduct(page);
    const branch = await createLocation(page, "Main Warehouse", true);
    await adjustStock(page, {
      productId: product.id,
      locationId: branch.id,
      type: "add",
      quantity: "10",
      unitId: box.id,
      note: "Opening stock",
    });
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Amna Traders",
        customerType: "retail",
        contact: { phone: "0300-7654321" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const order = await invokeInPage(page, "trading_create_sales_order", {
      req: {
        customerId: customer.id,
        locationId: branch.id,
        orderDate: "2026-03-02",
        shippingAmount: "0",
        items: [
          {
            productId: product.id,
            unitId: box.id,
            billReference: "B-1",
            quantity: "24",
            unitPrice: "100",
            taxRate: "0",
            discountRate: "0",
          },
        ],
        charges: [],
      },
    });
    const confirmed = await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
    check(confirmed?.status === "confirmed", `order not confirmed: ${JSON.stringify(confirmed)}`);
    // One box goes out with a driver.
    const driver = await invokeInPage(page, "logistics_create_driver", {
      req: { name: "Imran Khan", phone: "0301-1112223" },
    });
    check(driver?.id, "the driver was not created");
    const line = confirmed.items[0];
    const delivery = await invokeInPage(page, "logistics_create_and_dispatch_delivery", {
      req: {
        salesOrderId: order.id,
        customerId: customer.id,
        fromLocationId: branch.id,
        driverId: driver.id,
        items: [
          {
            productId: product.id,
            unitId: box.id,
            salesOrderItemId: line.id,
            stockQuantity: "12",
          },
        ],
      },
    });
    check(delivery?.id, `the delivery was not dispatched: ${JSON.stringify(delivery)}`);

    // Two pieces of the boxed line come back, drafted from the order's page.
    await page.goto(new URL(`/sales-orders/${order.id}`, page.url()).toString());
    const pane = page.getByTestId("so-returns");
    await pane.getByRole("button", { name: "Return goods" }).click({ timeout: 30_000 });
    const dialog = page.getByRole("dialog");
    await dialog.getByTestId("returnable-sales-line").waitFor({ timeout: 20_000 });
    const quantity = dialog.getByLabel("Quantity returned of Mixer tap");
    // What can come back shows in the unit it was sold in, with its stock
    // equivalent; in pieces once pieces are chosen.
    const returnable = dialog.getByTestId("returnable-quantity");
    await returnable.filter({ hasText: /^1\s*BOX\s*=\s*12 PCS$/ }).waitFor({ timeout: 20_000 });
    await dialog.getByLabel("Unit of Mixer tap").selectOption(piece.id);
    await returnable.filter({ hasText: /^12\s*PCS$/ }).waitFor({ timeout: 10_000 });
    await quantity.fill("13");
    await dialog.getByRole("button", { name: "Save draft" }).click();
    await dialog
      .getByTestId("sales-return-form-error")
      .filter({ hasText: "Mixer tap: only 12 PCS can be returned." })
      .waitFor({ timeout: 10_000 });
    check((await quantity.getAttribute("aria-invalid")) === "true", "the quantity is not marked");
    // The columns all fit the dialog: nothing hides behind a sideways scroll.
    const hidden = await dialog.evaluate((box) => {
      const out = [];
      for (const el of box.querySelectorAll("*"))
        if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== "visible")
          out.push(`${el.tagName}.${el.className}`);
      for (const input of box.querySelectorAll('[data-testid="returnable-sales-line"] input'))
        if (input.scrollWidth > input.clientWidth + 1) out.push(`cut short: ${input.value}`);
      const row = box.querySelector('[data-testid="returnable-sales-line"]');
      const edge = box.getBoundingClientRect();
      for (const cell of row.querySelectorAll("td")) {
        const r = cell.getBoundingClientRect();
        if (r.right > edge.right + 1 || r.left < edge.left - 1) out.push(`cell ${cell.innerText}`);
      }
      return out;
    });
    check(hidden.length === 0, `the return dialog scrolls sideways: ${hidden.join(", ")}`);
    await quantity.fill("2");
    const price = await dialog.getByLabel("Unit price of Mixer tap").inputValue();
    check(Number(price) === 100, `the price per piece is not the sold price: ${price}`);
    await dialog.getByLabel("Condition of Mixer tap").selectOption("opened");
    await dialog.getByLabel("Reason").fill("Wrong colour");
    await dialog.getByRole("button", { name: "Save draft" }).click();
    await page.getByTestId("return-status").getByText("Draft").waitFor({ timeout: 30_000 });
    await page.getByTestId("return-total").getByText("200").waitFor();

    // Approved.
    await page.getByRole("button", { name: "Approve" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Approve" }).click();
    await page.getByTestId("return-status").getByText("Approved").waitFor({ timeout: 30_000 });
    await page.getByRole("cell", { name: "Opened" }).waitFor();
    const lines = await invokeInPage(page, "returns_list_returnable_sales_lines", {
      customerId: customer.id,
    });
    check(
      lines.length === 1 && Number(lines[0].remainingQuantity) === 10,
      `returnable after the return: ${JSON.stringify(lines)}`,
    );
    await shot(page, "sales-return.png");

    // Processed as customer credit: the goods come back, the customer owes 200 less.
    const balanceOf = async () =>
      Number(
        (await invokeInPage(page, "trading_get_customer", { id: customer.id })).currentBalance,
      );
    // An amount on the page, waited for until it shows the figure.
    const amountIs = async (testId, figure) => {
      const shown = page.getByTestId(testId);
      let text = "";
      for (let i = 0; i < 150; i += 1) {
        text = await shown.innerText({ timeout: 20_000 }).catch(() => "");
        if (text !== "" && Number(text.replace(/[^0-9.-]/g, "")) === figure) return;
        await page.waitForTimeout(200);
      }
      check(false, `${testId} shows ${text}, not ${figure}`);
    };
    await amountIs("customer-balance", 2400);
    await page.getByRole("button", { name: "Process" }).click();
    const processDialog = page.getByRole("dialog");
    await processDialog.getByLabel("Keep as customer credit").check();
    await processDialog.getByRole("button", { name: "Process" }).click();
    await page.getByTestId("return-status").getByText("Completed").waitFor({ timeout: 30_000 });
    await amountIs("return-open-credit", 200);
    await amountIs("customer-balance", 2200);
    await amountIs("order-paid", 0);
    check((await balanceOf()) === 2200, "the customer's balance after processing");

    // A new order of one box takes 150 of the credit, the return's own order
    // 30, and 20 goes back in cash.
    const next = await invokeInPage(page, "trading_create_sales_order", {
      req: {
        customerId: customer.id,
        locationId: branch.id,
        orderDate: "2026-03-05",
        shippingAmount: "0",
        items: [
          {
            productId: product.id,
            unitId: box.id,
            billReference: "B-2",
            quantity: "12",
            unitPrice: "100",
            taxRate: "0",
            discountRate: "0",
          },
        ],
        charges: [],
      },
    });
    const nextConfirmed = await invokeInPage(page, "trading_confirm_sales_order", { id: next.id });
    await page.reload();
    await amountIs("customer-balance", 3400);
    await page.getByRole("button", { name: "Settle customer credit" }).click();
    const settleDialog = page.getByRole("dialog");
    await settleDialog.getByTestId("credit-order").first().waitFor({ timeout: 20_000 });
    await settleDialog.getByLabel(`Apply to ${nextConfirmed.soNumber}`).fill("150");
    await settleDialog.getByLabel(`Apply to ${confirmed.soNumber}`).fill("30");
    await settleDialog.getByLabel("Cash back").fill("20.01");
    await settleDialog.getByRole("button", { name: "Settle customer credit" }).click();
    await settleDialog
      .getByTestId("settle-error")
      .filter({ hasText: "exceeds the available credit" })
      .waitFor({ timeout: 10_000 });
    await settleDialog.getByLabel("Cash back").fill("20");
    await settleDialog.getByLabel("Payment method").selectOption("cash");
    await settleDialog.getByRole("button", { name: "Settle customer credit" }).click();
    await amountIs("return-open-credit", 0);
    await amountIs("return-settled", 200);
    await amountIs("order-paid", 30);
    // The applications only move credit onto orders; the cash goes back on account.
    await amountIs("customer-balance", 3420);
    const nextPaid = await invokeInPage(page, "trading_get_sales_order", { id: next.id });
    check(
      Number(nextPaid.amounts.paid_amount) === 150,
      `the new order's paid amount: ${JSON.stringify(nextPaid.amounts)}`,
    );
    check(
      (await page.getByRole("button", { name: "Settle customer credit" }).count()) === 0,
      "settling is still offered without open credit",
    );
    await shot(page, "sales-return-settled.png");

    // The customer's returns tab lists it.
    const listed = await invokeInPage(page, "returns_list_sales_returns", {
      customerId: customer.id,
    });
    check(listed.length === 1 && listed[0].status === "completed", JSON.stringify(listed));

    // On the transactions page the credit note is a credit the return wrote:
    // no money received, and changed through the return only.
    const returnPage = page.url();
    await page.goto(new URL("/transactions", page.url()).toString());
    const note = page.getByTestId("transaction-row").filter({ hasText: "Credit in" });
    await note.first().waitFor({ timeout: 20_000 });
    check((await note.count()) === 1, `credit notes listed: ${await note.count()}`);
    await note.getByTestId("transaction-source").filter({ hasText: "Sales return" }).waitFor();
    await note
      .getByTestId("transaction-through-document")
      .filter({ hasText: "sales return" })
      .waitFor();
    check(
      (await page
        .getByTestId("transaction-row")
        .filter({ hasText: "Sales return" })
        .getByRole("button", { name: "Reverse" })
        .count()) === 0,
      "a transaction the return wrote offers its own reversal",
    );
    const received = await page.getByTestId("metric-received").innerText();
    check(!received.includes("200"), `the credit note counts as money received: ${received}`);
    await page.goto(returnPage);

    // The list, in Urdu, right to left.
    await page.getByRole("link", { name: "All sales returns" }).click();
    await page.getByTestId("sales-return-row").filter({ hasText: "Completed" }).waitFor();
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "سیلز واپسی" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "sales-returns-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "sales_returns" },
);
