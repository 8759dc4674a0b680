// End to end: a quotation from its draft to the sales order made from it.
// The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. A customer, a
// product stocked in pieces (a box of 12 among its units) and a branch are
// made through the page's bridge. On the quotations page the owner drafts a
// quotation of 2 boxes at 14,400 a box (the editor's own check first refuses
// it without a customer), sends it and accepts it (each after its
// confirmation), and converts it: the new order opens, and the order read
// through the bridge is a draft of that quotation with the same total. The
// quotation then shows "Converted" with a link to its order. With 52 more
// quotations the list shows 50, "Show more" reads the rest from the program,
// and the search finds the converted one; the page shows in Urdu, right to
// left.
//
//   node quotations.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: quotation-form.png, quotation-accepted.png, quotation-converted.png,
// quotations-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
  waitForSyncToSettle,
  pickRecord,
} from "./harness.mjs";
import { checkPrinted } from "./print_fixture.mjs";
import { createLocation, startStockSession, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("quotations.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { box } = await stockedProduct(page);
    await createLocation(page, "Main Branch", true);
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Bilal Traders",
        customerType: "retail",
        contact: {},
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    check(customer?.id, "customer not created");
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const dialog = page.getByRole("dialog");

    // The draft, refused first without a customer.
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Quotations" }).click();
    await page.getByText("No quotations yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New quotation" }).click();
    const editor = page.getByTestId("quotation-editor");
    await pickProduct(editor.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await editor.getByLabel("Quantity of line 1").fill("24");
    await editor.getByLabel("Unit price of line 1").fill("1200");
    await editor.getByTestId("editor-total").filter({ hasText: "28,800" }).waitFor();
    await editor.getByRole("button", { name: "Save quotation" }).click();
    await editor.getByText("Choose a customer.").waitFor({ timeout: 10_000 });
    await pickRecord(editor.getByLabel("Customer", { exact: true }), "Bilal", "Bilal Traders");
    await shot(page, "quotation-form.png");
    await editor.getByRole("button", { name: "Save quotation" }).click();
    const row = () => page.getByTestId("quotation-row").filter({ hasText: "Bilal Traders" });
    await row().filter({ hasText: "Draft" }).waitFor({ timeout: 20_000 });
    const number = /QT-\d{4}-00001/.exec((await row().textContent()) ?? "")?.[0];
    check(number, "quotation number not drawn");
    await page.getByTestId("metric-draft").filter({ hasText: "1" }).waitFor();

    // Send, accept and convert, each after its confirmation.
    const step = async (button, status) => {
      await row().getByRole("button", { name: button, exact: true }).click();
      await dialog
        .getByText(new RegExp(`${number}`))
        .first()
        .waitFor({ timeout: 10_000 });
      await dialog.getByRole("button", { name: button, exact: true }).click();
      if (status) await row().filter({ hasText: status }).waitFor({ timeout: 20_000 });
    };
    await step("Send", "Sent");
    await step("Accept", "Accepted");
    await shot(page, "quotation-accepted.png");
    await waitForSyncToSettle(page);
    // The conversion names the customer it makes the order for.
    await row().getByRole("button", { name: "Convert to sales order", exact: true }).click();
    await dialog
      .getByRole("heading", { name: `Convert ${number} to a sales order?` })
      .waitFor({ timeout: 10_000 });
    await dialog
      .getByText(
        "This will create a sales order for Bilal Traders and move the quotation into a converted state.",
      )
      .waitFor({ timeout: 10_000 });
    await dialog.getByRole("button", { name: "Convert to sales order", exact: true }).click();

    // The new order opens: a draft made from this quotation, with its total and lines.
    await page.waitForURL(/\/sales-orders\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    const orderId = page.url().split("/").pop();
    const order = await invokeInPage(page, "trading_get_sales_order", { id: orderId });
    check(order.status === "draft", `order status ${order.status}`);
    check(/SO-\d{4}-\d{5}/.test(order.soNumber ?? ""), `order number ${order.soNumber}`);
    check(order.notes === `Converted from Quotation #${number}`, `order notes ${order.notes}`);
    check(order.amounts.total_amount === "28800.0000", `order total ${order.amounts.total_amount}`);
    check(
      order.items.length === 1 && order.items[0].quantity === "24.0000",
      `order lines ${JSON.stringify(order.items)}`,
    );
    const [quotation] = await invokeInPage(page, "trading_list_quotations", { filter: {} });
    check(
      quotation.status === "converted" && quotation.convertedToSoId === orderId,
      `quotation ${quotation.status} -> ${quotation.convertedToSoId}`,
    );
    check(order.quotationId === quotation.id, "the order does not name its quotation");
    await page
      .getByText(`${number} was converted to ${order.soNumber}.`)
      .waitFor({ timeout: 20_000 });

    // The quotation shows its order; in Urdu, right to left.
    await page.goto(new URL(`/quotations/${quotation.id}`, page.url()).toString());
    await page.getByTestId("quotation-status").filter({ hasText: "Converted" }).waitFor({
      timeout: 20_000,
    });
    const link = page.getByTestId("quotation-order-link");
    check(
      ((await link.getAttribute("href")) ?? "").endsWith(orderId),
      "the converted quotation does not link its order",
    );
    await shot(page, "quotation-converted.png");
    // The quotation as printed: 24 pieces at 1,200, totalled in every unit as an invoice is.
    await checkPrinted(page, page.getByTestId("print-document"), [
      "QUOTATION / PRICE ESTIMATE",
      number,
      "Valid Until",
      "Bilal Traders",
      "TAP-01",
      "24 PCS",
      "1,200",
      "Total PCS",
      "Total BOX 2 BOX",
      "Grand Total",
      "Rs. 28,800",
    ]);
    await page.goto(new URL("/quotations", page.url()).toString());
    await row().filter({ hasText: "Converted" }).waitFor({ timeout: 20_000 });

    // A longer list comes from the program a page of 50 at a time, "Show more" reading the
    // next; the figures and the search go over the whole list.
    for (let i = 0; i < 52; i += 1) {
      await invokeInPage(page, "trading_create_quotation", {
        req: {
          customerId: customer.id,
          quoteDate: "2026-03-01",
          validUntil: "2026-03-31",
          items: [],
          charges: [],
        },
      });
    }
    await page.reload();
    const rows = page.getByTestId("quotation-row");
    await rows.nth(49).waitFor({ timeout: 20_000 });
    check((await rows.count()) === 50, `first page: ${await rows.count()} rows`);
    await page.getByTestId("metric-all").filter({ hasText: "53" }).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Show more" }).click();
    await rows.nth(52).waitFor({ timeout: 20_000 });
    check((await rows.count()) === 53, `second page: ${await rows.count()} rows`);
    check(
      (await page.getByRole("button", { name: "Show more" }).count()) === 0,
      "more offered past the end of the list",
    );
    await page.getByLabel("Search number, customer or notes").fill(number);
    await rows.filter({ hasText: "Converted" }).waitFor({ timeout: 20_000 });
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="quotation-row"]').length === 1,
      undefined,
      { timeout: 20_000 },
    );
    await page.getByLabel("Search number, customer or notes").fill("");
    await rows.nth(49).waitFor({ timeout: 20_000 });

    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "کوٹیشنز" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "quotations-ur.png");
    check(box?.id, "units not made");
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "quotations" },
);
