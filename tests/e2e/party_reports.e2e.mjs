// End to end: a customer with an order and a payment of today; the
// customer's pane shows the statement of this quarter (payment first, then
// the sale, with the running balance) and the payment in its payments tab;
// the receivables aging lists the customer's open balance as current with
// its statement; the closing report of today shows what was received and
// what is still unpaid, and its transaction register; then the aging page in
// Urdu, right to left. The real stand-in, the real program without a
// display, Debian's chromium.
//
//   node party_reports.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: party-statement.png, party-payments.png, receivables-aging.png,
// closing-report.png, receivables-aging-ur.png.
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

const args = e2eArguments("party_reports.e2e.mjs");

const today = () => workspaceToday();
/** The number a money text shows ("Rs 10,400.00" -> 10400). */
const amountOf = (text) => Number(text.replace(/[^\d.-]/g, ""));

/** A confirmed order of 14,400 of today and a cash payment of 4,000 against it. */
async function customerWithOrderAndPayment(page) {
  const { box, product } = await stockedProduct(page);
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
      name: "Bilal Stores",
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
      orderDate: today(),
      shippingAmount: "0",
      items: [
        {
          productId: product.id,
          unitId: box.id,
          billReference: "B-1",
          quantity: "12",
          unitPrice: "1200",
          taxRate: "0",
          discountRate: "0",
        },
      ],
      charges: [],
    },
  });
  await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
  const payment = await invokeInPage(page, "finance_create_transaction", {
    req: {
      txType: "in",
      txDate: today(),
      partyType: "customer",
      partyId: customer.id,
      locationId: branch.id,
      amount: "4000",
      method: "cash",
      notes: "Counter payment",
      allocations: [{ appliesToType: "sales_order", appliesToId: order.id, amount: "4000" }],
      post: true,
    },
  });
  check(payment?.status === "posted", `payment not posted: ${JSON.stringify(payment)}`);
  return customer;
}

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const customer = await customerWithOrderAndPayment(page);
    await waitForSyncToSettle(page);

    // The statement of this quarter in the customer's pane.
    await page.goto(new URL(`/customers/${customer.id}`, page.url()).toString());
    await page.getByRole("tab", { name: "Statement" }).click({ timeout: 30_000 });
    await page.getByTestId("statement-line").nth(1).waitFor({ timeout: 30_000 });
    const lines = await page.getByTestId("statement-line").allInnerTexts();
    check(lines.length === 2, `statement lines: ${JSON.stringify(lines)}`);
    check(lines[0].includes("Payment received"), `first line: ${lines[0]}`);
    check(lines[1].includes("Sale"), `second line: ${lines[1]}`);
    const closing = amountOf(await page.getByTestId("statement-closing").innerText());
    check(closing === 10400, `closing balance: ${closing}`);
    check(
      amountOf(await page.getByTestId("statement-opening").innerText()) === 0,
      "opening balance",
    );
    await shot(page, "party-statement.png");

    await page.getByRole("tab", { name: "Payments" }).click();
    await page.getByTestId("party-payment").first().waitFor({ timeout: 20_000 });
    const payment = await page.getByTestId("party-payment").first().innerText();
    check(payment.includes("Counter payment") && payment.includes("Received"), payment);
    await shot(page, "party-payments.png");

    // The aging of today: the open balance is current.
    await page.goto(new URL("/reports/receivables-aging", page.url()).toString());
    await page.getByTestId("aging-row").first().waitFor({ timeout: 30_000 });
    const row = await page.getByTestId("aging-row").first().innerText();
    check(row.includes("Bilal Stores"), `aging row: ${row}`);
    check(
      amountOf(await page.getByTestId("aging-total-current").innerText()) === 10400,
      "aging current total",
    );
    check(
      amountOf(await page.getByTestId("aging-total-days_90_plus").innerText()) === 0,
      "aging 90+ total",
    );
    await page.getByRole("button", { name: "View statement" }).first().click();
    await page
      .getByRole("dialog")
      .getByTestId("statement-line")
      .nth(1)
      .waitFor({ timeout: 20_000 });
    await shot(page, "receivables-aging.png");
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();

    // The closing report of today.
    await page.goto(new URL("/reports/closing", page.url()).toString());
    await page.getByTestId("closing-unpaid_sales").waitFor({ timeout: 30_000 });
    check(
      amountOf(await page.getByTestId("closing-unpaid_sales").innerText()) === 10400,
      "closing unpaid sales",
    );
    check(
      amountOf(await page.getByTestId("closing-customer_receipts").innerText()) === 4000,
      "closing receipts",
    );
    check(
      amountOf(await page.getByTestId("closing-closing_cash").innerText()) === 4000,
      "cash in drawer",
    );
    await page.getByRole("tab", { name: "Transactions" }).click();
    await page.getByTestId("report-row").first().waitFor({ timeout: 30_000 });
    await shot(page, "closing-report.png");

    await page.goto(new URL("/reports/receivables-aging", page.url()).toString());
    await page.getByTestId("aging-row").first().waitFor({ timeout: 30_000 });
    await page.getByTestId("language-switch").click();
    await page
      .getByRole("heading", { name: "واجب الوصول رقوم کی عمر کا خلاصہ" })
      .waitFor({ timeout: 20_000 });
    check((await page.evaluate(() => document.documentElement.dir)) === "rtl", "not right to left");
    await shot(page, "receivables-aging-ur.png");
  },
  { name: "party_reports" },
);
