// End to end: a sale made with the keyboard alone, from the sales-orders list
// to its payment. Ctrl+N presses a page's primary action (a new order on the
// list, saving a new order, confirming a saved draft, recording the payment
// of a confirmed order); a page opens with the focus on its first field (the
// new order's Customer) or, for a stored record, on the page itself; a dialog
// gives the focus back where it was opened from (or to the page, when that is
// gone); Enter in the payment's Amount records the payment. The whole sale
// takes a bounded number of key presses, every step by Tab from where the
// focus already is.
//
//   node keyboard_sale.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshot: keyboard-sale.png.
import { check, e2eArguments, e2eMain, invokeInPage, waitForShell } from "./harness.mjs";
import { startStockSession, tradingSetup } from "./stock_fixture.mjs";

const args = e2eArguments("keyboard_sale.e2e.mjs");

// The most key presses the whole sale may take (typed characters not counted).
const MOST_PRESSES = 40;

await e2eMain(
  async () => {
    const { shot, run, page } = await startStockSession(args);
    const { piece, product } = await tradingSetup(page, {
      quantity: "10",
      unit: "piece",
    });

    let presses = 0;
    const press = async (key) => {
      presses += 1;
      await page.keyboard.press(key);
    };
    const type = (text) => page.keyboard.type(text);
    /** What has the focus: its label (a field's, an aria-label or a button's text). */
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return "(body)";
        if (el.matches("[data-ferrovane-page-area]")) return "(page)";
        const label =
          el.getAttribute("aria-label") ?? el.labels?.[0]?.innerText ?? el.innerText ?? "";
        return label.trim();
      });
    const focusIs = async (what, expected) => {
      const deadline = Date.now() + 10_000;
      let now = await focused();
      while (now !== expected && Date.now() < deadline) {
        await page.waitForTimeout(100);
        now = await focused();
      }
      check(now === expected, `${what}: the focus is on "${now}", not "${expected}"`);
    };
    /** Tabs (or Shift+Tabs) from where the focus is to the named element, in at most `most`. */
    const tabTo = async (name, { back = false, most = 12 } = {}) => {
      const passed = [];
      for (let i = 0; i < most; i += 1) {
        await press(back ? "Shift+Tab" : "Tab");
        const now = await focused();
        if (now === name) return;
        passed.push(now);
      }
      throw new Error(
        `"${name}" is not within ${most} ${back ? "Shift+Tabs" : "Tabs"}: ${passed.join(" | ")}`,
      );
    };
    const pathOf = () => new URL(page.url()).pathname;
    /** Waits for the page to mark its primary action (the one Ctrl+N presses) as `name`. */
    const primaryIs = (name) =>
      page.waitForFunction(
        (wanted) =>
          document
            .querySelector('[data-ferrovane-primary-action-container="true"]')
            ?.querySelector("button:not([disabled])")
            ?.innerText.trim() === wanted,
        name,
        { timeout: 20_000 },
      );

    await page.goto(new URL("/sales-orders", run.app.address).toString());
    await waitForShell(page);
    await page.getByText("No sales orders yet.").waitFor({ timeout: 20_000 });
    await focusIs("the list page", "(page)");

    // Ctrl+N: a new order, opened on its Customer.
    await press("Control+n");
    await page.waitForURL(/\/sales-orders\/new$/, { timeout: 20_000, waitUntil: "commit" });
    await focusIs("the new order", "Customer");
    await type("Amna");
    await page.getByRole("option", { name: /Amna Traders/ }).waitFor({ timeout: 10_000 });
    await press("Enter");
    const workspace = page.getByTestId("sales-order-workspace");
    const location = workspace.getByLabel("Location", { exact: true });
    if ((await location.inputValue()) === "") {
      await tabTo("Location");
      await type("Main");
      // Enter picks the option shown: wait for it, as for the customer.
      await page
        .locator('li[role="option"]', { hasText: "Main Warehouse" })
        .waitFor({ timeout: 10_000 });
      await press("Enter");
    }
    // A line added is typed into at once: its product, then (once picked) its quantity.
    await tabTo("Add product");
    await press("Enter");
    await focusIs("the added line", "Product of line 1");
    await type("tap-01");
    await page.getByRole("option", { name: /Mixer tap/ }).waitFor({ timeout: 10_000 });
    await press("Enter");
    await focusIs("the picked product's line", "Quantity of line 1");
    await page.keyboard.press("Control+a");
    await type("2");
    // A confirmed order needs each line's bill.
    await tabTo("Bill # of line 1", { most: 5 });
    await type("B-1");
    // Out of the fields (Ctrl+N is a page's key, not a field's), Ctrl+N saves the new order.
    for (
      let i = 0;
      i < 8 && (await page.evaluate(() => !document.activeElement?.matches("button")));
      i += 1
    )
      await press("Tab");
    // Save waits for the order's minimum prices and units to be read.
    await primaryIs("Save");
    await press("Control+n");
    await page.waitForURL(/\/sales-orders\/(?!new$)[^/]+$/, {
      timeout: 20_000,
      waitUntil: "commit",
    });
    const orderPath = pathOf();
    await page.getByTestId("so-status").filter({ hasText: "Draft" }).waitFor({ timeout: 20_000 });

    // The stored draft opens on the page: Ctrl+N confirms it, Tab and Enter in the question.
    await focusIs("the saved order", "(page)");
    await primaryIs("Confirm");
    await press("Control+n");
    const question = page.getByRole("dialog", { name: /^Confirm / });
    await question.waitFor({ timeout: 10_000 });
    if ((await focused()) !== "Confirm") await tabTo("Confirm", { most: 3 });
    await press("Enter");
    await question.waitFor({ state: "hidden", timeout: 20_000 });
    await page
      .getByTestId("so-status")
      .filter({ hasText: "Confirmed" })
      .waitFor({ timeout: 20_000 });
    // The Confirm button is gone with the draft: the focus is back on the page, not lost.
    await focusIs("after the confirmation", "(page)");

    // Ctrl+N: record the payment; the dialog opens on the Amount, filled with what is owed,
    // and Enter records it.
    await primaryIs("Record payment");
    await press("Control+n");
    const payment = page.getByRole("dialog", { name: "Record a payment" });
    await payment.waitFor({ timeout: 10_000 });
    await focusIs("the payment", "Amount");
    const amount = await payment.getByLabel("Amount", { exact: true }).inputValue();
    check(amount.replace(/[,.0]+$/, "").length > 0 && amount !== "0", `amount filled: ${amount}`);
    await shot(page, "keyboard-sale.png");
    await press("Enter");
    await payment.waitFor({ state: "hidden", timeout: 20_000 });
    check(pathOf() === orderPath, `left the order for ${page.url()}`);
    await focusIs("after the payment", "(page)");

    const order = await invokeInPage(page, "trading_get_sales_order", {
      id: orderPath.split("/").pop(),
    });
    check(
      order?.status === "confirmed" && Number(order.amounts.paid_amount) === 2400,
      `the order as stored: ${order?.status}, paid ${order?.amounts?.paid_amount}`,
    );
    check(presses <= MOST_PRESSES, `the sale took ${presses} key presses`);
    console.log(`a keyboard-only sale in ${presses} key presses`);
  },
  { name: "keyboard_sale" },
);
