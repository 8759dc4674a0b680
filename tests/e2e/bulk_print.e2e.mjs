// End to end: fifty confirmed orders of one customer checked on the customer's orders tab and
// printed at once ("Print Selected (50)"): the bulk dialog shows fifty sheets and a PDF of its
// print root in print media holds every order number. Then a two-bill order's bill B-1 gets its
// own delivery from the workspace (only B-1's line, the bill as the delivery's reference), and,
// once both bills are out, "Return goods of bill B-1" opens the returns page with the order and
// the bill in the address and drafts from B-1's line alone.
//
//   node bulk_print.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: bulk-print.png, bill-delivery.png, bill-return.png.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
} from "./harness.mjs";
import { confirmedOrder, openOrder, systemPrintPdf, tradingSetup } from "./print_fixture.mjs";

const args = e2eArguments("bulk_print.e2e.mjs");
const COUNT = 50;

await e2eMain(
  async () => {
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "fv-bulk-"));
    try {
      const { page } = await startSignedIn(args);
      const shot = screenshots(args.out);
      const setup = await tradingSetup(page);
      const numbers = [];
      for (let i = 0; i < COUNT; i += 1) {
        const o = await confirmedOrder(page, setup, [{ bill: `B-${i + 1}`, boxes: 1 }]);
        numbers.push(o.soNumber);
      }

      const sidebar = page.getByRole("complementary", { name: "Sidebar" });
      await sidebar.getByRole("button", { name: "Trading" }).click();
      await sidebar.getByRole("link", { name: "Customers" }).click();
      const row = page.getByTestId("party-row").filter({ hasText: "Amna Traders" });
      await row.waitFor({ timeout: 20_000 });
      await row.click();
      const tabs = page.getByTestId("customer-sales-tabs");
      await tabs.getByRole("tab", { name: "Orders" }).click();
      const orderRows = tabs.getByTestId("sales-order-row");
      await orderRows.first().waitFor({ timeout: 20_000 });
      // Twenty-five at a time.
      while ((await orderRows.count()) < COUNT) {
        const before = await orderRows.count();
        await tabs.getByRole("button", { name: "Show more" }).click();
        await page.waitForFunction(
          ([n]) => document.querySelectorAll('[data-testid="sales-order-row"]').length > n,
          [before],
          { timeout: 20_000 },
        );
      }
      for (const n of numbers) await tabs.getByRole("checkbox", { name: `Select ${n}` }).check();
      await tabs.getByRole("button", { name: `Print Selected (${COUNT})` }).click();
      const dialog = page.getByTestId("bulk-print-dialog");
      await dialog.getByText(`${COUNT} orders selected`).waitFor({ timeout: 10_000 });
      await page.waitForFunction(
        ([n]) => document.querySelectorAll('[data-testid="document-sheet"]').length === n,
        [COUNT],
        { timeout: 120_000 },
      );
      const print = dialog.getByTestId("bulk-print");
      check(await print.isEnabled(), "bulk print stays disabled with every document loaded");
      check((await dialog.getByTestId("bulk-failed").count()) === 0, "a document failed to load");
      await shot(page, "bulk-print.png");
      const text = await systemPrintPdf(page, print, path.join(tmp, "bulk.pdf"));
      const missing = numbers.filter((n) => !text.includes(n));
      check(missing.length === 0, `order numbers missing from the PDF: ${missing.join(", ")}`);
      const pages = /Pages:\s+(\d+)/.exec(
        execFileSync("pdfinfo", [path.join(tmp, "bulk.pdf")], { encoding: "utf8" }),
      )?.[1];
      check(pages === String(COUNT), `${pages} pages printed for ${COUNT} invoices`);
      // The letter-spaced title comes out a letter at a time.
      const titles = text.replace(/\s+/g, "").match(/SALESORDER/g) ?? [];
      check(titles.length === COUNT, `${titles.length} invoices in the PDF`);
      await dialog.getByRole("button", { name: "Close" }).click();

      // A bill's own delivery.
      const order = await confirmedOrder(page, setup, [
        { bill: "B-1", boxes: 2 },
        { bill: "B-2", boxes: 1 },
      ]);
      const stored = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
      const lineOf = (bill) => stored.items.find((i) => i.billReference === bill);
      const workspace = await openOrder(page, order.soNumber);
      await workspace.getByRole("button", { name: "Create delivery for bill B-1" }).click();
      const create = page.getByTestId("create-delivery");
      await page.getByTestId("create-delivery-bill").getByText("For bill B-1").waitFor();
      check((await create.getByTestId("create-line").count()) === 1, "other bills' lines offered");
      await create.getByLabel("Quantity of Mixer tap to deliver").fill("2");
      await shot(page, "bill-delivery.png");
      await page
        .getByRole("dialog", { name: "Create a delivery" })
        .getByRole("button", { name: "Create delivery", exact: true })
        .click();
      await page.waitForURL(/\/deliveries\/[0-9a-f-]{36}$/, { timeout: 20_000 });
      const deliveryId = new URL(page.url()).pathname.split("/").pop();
      const delivery = await invokeInPage(page, "logistics_get_delivery", { id: deliveryId });
      check(
        delivery.reference === "B-1" &&
          delivery.lineItems?.length === 1 &&
          delivery.lineItems[0].salesOrderItemId === lineOf("B-1").id &&
          delivery.lineItems[0].stockQuantity === "24.0000",
        `the bill's delivery: ${JSON.stringify(delivery)}`,
      );

      // Its delivery note from the delivery's page: this trip of 2 boxes out of 2, bill B-1 only.
      await page.getByTestId("print-document").click();
      const note = page.getByTestId("print-dialog").getByTestId("document-sheet");
      await note.waitFor({ timeout: 20_000 });
      const noteText = (await note.innerText()).replace(/\s+/g, " ");
      for (const t of [
        "DELIVERY NOTE",
        delivery.deliveryNumber,
        order.soNumber,
        "1 of 1",
        "Amna Traders",
        "TAP-01",
        "2 BOX",
        "Loader",
        "Customer / Receiver",
      ])
        check(noteText.includes(t), `"${t}" missing from the delivery note: ${noteText}`);
      await page.getByTestId("print-dialog").getByRole("button", { name: "Close" }).click();

      // Both bills out with a driver, then the return of bill B-1 alone.
      const driver = await invokeInPage(page, "logistics_create_driver", {
        req: { name: "Bilal Ahmed", phone: "0301-1112223" },
      });
      const other = await invokeInPage(page, "logistics_create_delivery", {
        req: {
          salesOrderId: order.id,
          customerId: setup.customer.id,
          fromLocationId: setup.branch.id,
          reference: "B-2",
          deliveryChargeAmount: "0",
          items: [
            {
              productId: setup.product.id,
              unitId: setup.box.id,
              salesOrderItemId: lineOf("B-2").id,
              stockQuantity: "12",
            },
          ],
        },
      });
      for (const id of [deliveryId, other.id]) {
        await invokeInPage(page, "logistics_assign_delivery_driver", {
          input: { id, driverId: driver.id },
        });
        await invokeInPage(page, "logistics_dispatch_delivery", { id });
      }
      const again = await openOrder(page, order.soNumber);
      await again.getByRole("button", { name: "Return goods of bill B-1" }).click();
      await page.waitForURL(/\/sales-returns\?/, { timeout: 20_000 });
      const query = new URL(page.url()).searchParams;
      check(
        query.get("orderId") === order.id && query.get("bill") === "B-1",
        `the returns page was opened with ${page.url()}`,
      );
      const lines = page.getByTestId("returnable-sales-line");
      await lines.first().waitFor({ timeout: 20_000 });
      check((await lines.count()) === 1, `${await lines.count()} lines offered for bill B-1`);
      const shown = await lines.first().innerText();
      check(shown.includes(`${order.soNumber} · B-1`), `the line offered: ${shown}`);
      await shot(page, "bill-return.png");
      check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
  { failureShots: args.out, name: "bulk-print" },
);
