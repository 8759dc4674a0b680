// End to end: a sales order taken on its page. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. The owner opens a new order, is refused saving
// it without a customer and without lines, is refused 11 boxes where the
// branch has 10, orders 2 boxes (of 12 pieces) at
// 14,400 a box, saves and confirms it, records 10,000 received from the
// payments section and sees the order "Confirmed" with 18,800 remaining,
// assigns a salesperson to its bill in the salespeople dialog and sees the
// bill's count; in a 1,280-pixel window the order page (English and Urdu)
// is no wider than the window, shows the line total and the whole company
// name; the customer's balance is 18,800 and the order is on the
// customer's orders tab; the list then shows in Urdu, right to left. A save
// of the order whose sync answers late (the order read again and drawn
// afresh before the answer) is answered "Sales order saved." all the same.
//
//   node sales_orders.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: sales-order-confirmed.png, sales-order-customer.png, sales-orders-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  holdSyncReplyUntilRead,
  invokeInPage,
  pickProduct,
  pickRecord,
} from "./harness.mjs";
import { startStockSession, tradingSetup } from "./stock_fixture.mjs";

const args = e2eArguments("sales_orders.e2e.mjs");

const amountIs = (locator, digits) =>
  locator.filter({ hasText: new RegExp(`^\\D*${digits.replace(",", "[,٬]?")}(\\.0+)?\\D*$`) });

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    const { box, product, branch, customer } = await tradingSetup(page, { quantity: "10" });

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Sales Orders" }).click();
    await page.getByText("No sales orders yet.").waitFor({ timeout: 20_000 });

    // Refused without a customer, then without lines.
    await page.getByRole("button", { name: "New sales order" }).click();
    const workspace = page.getByTestId("sales-order-workspace");
    await workspace.waitFor({ timeout: 20_000 });
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await workspace
      .getByText("Please select a customer before saving.")
      .waitFor({ timeout: 10_000 });
    await pickRecord(workspace.getByLabel("Customer", { exact: true }), "Amna", "Amna Traders");
    await pickRecord(workspace.getByLabel("Location", { exact: true }), "Main", "Main Warehouse");
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await workspace
      .getByText("Please add at least one line item before saving.")
      .waitFor({ timeout: 10_000 });

    // 2 boxes at 14,400 a box.
    await workspace.getByRole("button", { name: "Add product" }).click();
    await pickProduct(workspace.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await workspace.getByLabel("Unit of line 1").selectOption({ label: "Box (BOX)" });
    await workspace.getByLabel("Quantity of line 1").fill("2");
    await workspace.getByLabel("Unit price of line 1").fill("14400");
    await workspace.getByLabel("Bill # of line 1").fill("B-1");
    // More than the branch has available (10 boxes) is refused before anything is saved.
    await workspace.getByLabel("Quantity of line 1").fill("11");
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await workspace
      .getByText("Quantity exceeds the available amount.")
      .waitFor({ timeout: 10_000 });
    check(page.url().endsWith("/sales-orders/new"), "an order above the stock was saved");
    await workspace.getByLabel("Quantity of line 1").fill("2");
    await amountIs(workspace.getByTestId("so-total"), "28,800").waitFor({ timeout: 10_000 });
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await page.waitForURL(/\/sales-orders\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    const orderId = new URL(page.url()).pathname.split("/").pop();
    const saved = await invokeInPage(page, "trading_get_sales_order", { id: orderId });
    check(
      saved.items.length === 1 &&
        saved.items[0].quantity === "24.0000" &&
        saved.items[0].displayQuantity === "2.0000" &&
        saved.amounts.total_amount === "28800.0000",
      `saved order: ${JSON.stringify(saved)}`,
    );

    // A save whose sync answers late: the page reads the order again on the sync's "db-synced",
    // and draws it afresh with what was saved, before the sync's own answer reaches the page.
    // The reply to the sync the save begins is held back on the page's socket until the order
    // read again has come through; the save is answered all the same. The saved order's own page
    // shows first.
    await workspace
      .getByRole("heading", { name: `Sales order ${saved.soNumber}`, exact: true })
      .waitFor({ timeout: 20_000 });
    const late = await holdSyncReplyUntilRead(page, "trading_get_sales_order");
    await page.reload();
    await workspace
      .getByRole("heading", { name: `Sales order ${saved.soNumber}`, exact: true })
      .waitFor({ timeout: 20_000 });
    late.holding = true;
    await workspace.getByLabel("Notes", { exact: true }).fill("Deliver after noon");
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await page
      .getByRole("region", { name: "Notifications" })
      .getByText("Sales order saved.")
      .first()
      .waitFor({ timeout: 30_000 });
    check(late.sync !== null && late.reads.size > 0, "the save's sync read the order again");
    late.holding = false;
    const noted = await invokeInPage(page, "trading_get_sales_order", { id: orderId });
    check(noted.notes === "Deliver after noon", `the notes saved: ${noted.notes}`);
    check(
      (await workspace.getByLabel("Notes", { exact: true }).inputValue()) === "Deliver after noon",
      "the order drawn afresh shows the notes saved",
    );

    // Confirmed: the stock is reserved. The saved order's own page must be showing first: a click
    // on the new-order form that is being replaced by it would be lost with that form.
    await workspace
      .getByRole("heading", { name: `Sales order ${saved.soNumber}`, exact: true })
      .waitFor({ timeout: 20_000 });
    await workspace.getByRole("button", { name: "Confirm", exact: true }).click();
    const confirm = page.getByRole("dialog", { name: `Confirm ${saved.soNumber}?` });
    await confirm
      .getByText("This will confirm the order and reserve stock.")
      .waitFor({ timeout: 20_000 });
    await confirm.getByRole("button", { name: "Confirm" }).click();
    await workspace.getByTestId("so-status").filter({ hasText: "Confirmed" }).waitFor({
      timeout: 20_000,
    });

    // 10,000 received from the payments section.
    const payments = workspace.getByTestId("so-payments");
    await payments.getByRole("button", { name: "Record payment" }).click();
    const form = page.getByRole("dialog", { name: "Record a payment" });
    await form.getByLabel("Amount").fill("10000");
    await form.getByRole("button", { name: "Save payment" }).click();
    await amountIs(payments.getByTestId("so-remaining"), "18,800").waitFor({ timeout: 20_000 });
    await amountIs(payments.getByTestId("so-received"), "10,000").waitFor({ timeout: 10_000 });
    check(
      ((await workspace.getByTestId("so-status").textContent()) ?? "").includes("Confirmed"),
      "the order stays confirmed",
    );

    // A salesperson on bill B-1 of the confirmed order.
    const employee = await invokeInPage(page, "hr_create_employee", {
      req: { fullName: "Rafiq Ahmed" },
    });
    check(employee?.id, "the employee was not created");
    const salespeople = workspace.getByTestId("order-salespeople");
    await salespeople.getByRole("button", { name: "B-1: 0 salespeople" }).click();
    const dialog = page.getByTestId("salespeople-dialog");
    await dialog.getByText("No salespeople yet.").waitFor({ timeout: 20_000 });
    await dialog.getByRole("button", { name: "Add salesperson" }).click();
    await pickRecord(dialog.getByLabel("Salesperson 1", { exact: true }), "Rafiq", "Rafiq Ahmed");
    await dialog.getByRole("button", { name: "Save salespeople" }).click();
    await dialog.waitFor({ state: "detached", timeout: 20_000 });
    await salespeople
      .getByRole("button", { name: "B-1: 1 salesperson" })
      .waitFor({ timeout: 20_000 });
    const assigned = await invokeInPage(page, "trading_list_salesmen", { salesOrderId: orderId });
    check(
      assigned.length === 1 &&
        assigned[0].employeeId === employee.id &&
        assigned[0].billReference === "B-1",
      `salespeople: ${JSON.stringify(assigned)}`,
    );
    await shot(page, "sales-order-confirmed.png");
    // In a window of 1,280 pixels, English and Urdu: nothing wider than the
    // window, the line total in sight, the company name whole.
    const layoutFaults = () =>
      page.evaluate(() => {
        const out = [];
        const width = document.documentElement.clientWidth;
        if (document.documentElement.scrollWidth > width + 1)
          out.push(`page ${document.documentElement.scrollWidth} > ${width}`);
        for (const el of document.querySelectorAll("main *")) {
          const style = getComputedStyle(el);
          if (/(auto|scroll)/.test(style.overflowX) && el.scrollWidth > el.clientWidth + 1)
            out.push(`scrolls ${el.tagName}.${el.className} ${el.scrollWidth} > ${el.clientWidth}`);
        }
        for (const cell of document.querySelectorAll('[data-testid="line-total"]')) {
          const r = cell.getBoundingClientRect();
          if (r.right > width + 1 || r.left < -1) out.push(`line total at ${r.left}..${r.right}`);
        }
        const name = document.querySelector('[data-testid="tenant-name"]');
        if (!name || name.scrollWidth > name.clientWidth + 1)
          out.push(`company name cut: ${name?.scrollWidth} > ${name?.clientWidth}`);
        return out;
      });
    const english = await layoutFaults();
    check(english.length === 0, `the order page at 1,280 px: ${english.join("; ")}`);
    await page.getByTestId("language-switch").click();
    await page.getByTestId("so-payments").waitFor();
    await page.waitForFunction(() => document.documentElement.dir === "rtl");
    const urdu = await layoutFaults();
    check(urdu.length === 0, `the Urdu order page at 1,280 px: ${urdu.join("; ")}`);
    await page.getByTestId("language-switch").click();
    await page.waitForFunction(() => document.documentElement.dir === "ltr");

    // The customer owes 18,800 and has the order on its tab.
    const stored = await invokeInPage(page, "trading_get_customer", { id: customer.id });
    check(stored.currentBalance === "18800.0000", `customer balance: ${stored.currentBalance}`);
    await sidebar.getByRole("link", { name: "Customers" }).click();
    const row = page.getByTestId("party-row").filter({ hasText: "Amna Traders" });
    await row.waitFor({ timeout: 20_000 });
    await row.click();
    await amountIs(page.getByTestId("party-balance"), "18,800").waitFor({ timeout: 20_000 });
    const tabs = page.getByTestId("customer-sales-tabs");
    await amountIs(tabs.getByTestId("customer-order-count"), "1").waitFor({ timeout: 20_000 });
    await tabs.getByRole("tab", { name: "Orders" }).click();
    await tabs
      .getByTestId("sales-order-row")
      .filter({ hasText: saved.soNumber })
      .waitFor({ timeout: 20_000 });
    await shot(page, "sales-order-customer.png");

    // In Urdu, right to left.
    await sidebar.getByRole("link", { name: "Sales Orders" }).click();
    await page.getByTestId("sales-order-row").first().waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "سیلز آرڈرز" }).waitFor({ timeout: 10_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page reads right to left",
    );
    await shot(page, "sales-orders-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "sales_orders" },
);
