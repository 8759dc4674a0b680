// End to end: a counter clerk's day on a fresh workspace, against the real
// program and the real cloud stand-in. The owner sets up a branch, a product
// sold by the piece and by the box of 12 with stock, and a role "Counter
// clerk" with the obvious rights of the counter (customers, quotations, sales
// orders with payments, products, stock; no locations, transactions or
// settings), and a clerk at the branch holding it. The clerk, in a second
// browser context:
// - adds a new customer and sells them 3 boxes on account, confirms the order
//   and takes a payment; the program is never sent a command the clerk may not
//   call, no refusal toast shows, and the part of the page that needs a right
//   the role lacks says so once ("You need the transaction:list permission");
// - quotes 10 boxes, converts the quotation and confirms the order made from it;
// - is refused a save and sees the refused field highlighted;
// - takes back two pieces of boxes the owner delivered at the clerk's branch
//   (a draft return of 2,400 at that branch), and opening the head office's
//   sales order, delivery or sales return by its address shows only that the
//   record belongs to another branch, with no retry, never "Your branch"; the
//   customer's balance says it covers the branch;
// - sees his branch by its name in the top bar and on his documents, and sends
//   two boxes to the head office, found by typing part of its name;
// - records the payment with the dialog's own defaults: the amount remaining
//   and cash, the method beside the amount, and cash is what is saved; more
//   than the bill is marked on the amount with what is owed, and not saved.
// The branch's cashier then finds only the branch's money on the transactions page (the head
// office's 10,000 cash receipt is neither listed nor counted in "Received") and is refused its
// reversal, which leaves it posted.
// Customers and branches are chosen by typing part of their name. The owner
// sees a branch's activity in words, not stored names, JSON or ids, and the
// audit log names every record by its whole id (never by a part of it); a
// report shows its figures formatted and its columns labelled, in Urdu too. The
// document editors and the activity are pictured in English and in Urdu.
//
//   node counter_clerk.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: clerk-sales-order.png, clerk-sales-order-ur.png, clerk-quotation-editor.png,
// clerk-quotation-editor-ur.png, owner-purchase-order-editor.png,
// owner-purchase-order-editor-ur.png, owner-transfer-editor.png, owner-transfer-editor-ur.png,
// owner-location-activity.png, owner-location-activity-ur.png.
import {
  cancelTyped,
  check,
  e2eArguments,
  e2eMain,
  createBranchUser,
  invokeInPage,
  pickProduct,
  submitCredentials,
  waitForShell,
  waitForSyncToSettle,
  pickRecord,
} from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("counter_clerk.e2e.mjs");

const CLERK_RIGHTS = [
  "customer:list",
  "customer:read",
  "customer:create",
  "customer:update",
  "quotation:list",
  "quotation:read",
  "quotation:create",
  "quotation:update",
  "quotation:convert",
  "sales_order:list",
  "sales_order:read",
  "sales_order:create",
  "sales_order:update",
  "sales_order:receive_payment",
  "product:list",
  "product:read",
  "inventory:list",
  "inventory:read",
  "sales_return:list",
  "sales_return:read",
  "sales_return:create",
  "sales_return:update",
  "sales_return:approve",
  "sales_return:process",
  "sales_return:refund",
  "delivery:list",
  "delivery:read",
  "stock_transfer:list",
  "stock_transfer:read",
  "stock_transfer:create",
];

const amountIs = (locator, digits) =>
  locator.filter({ hasText: new RegExp(`^\\D*${digits.replace(",", "[,٬]?")}(\\.0+)?\\D*$`) });

// The language button behind an open dialog: clicked from the page's script, as a modal
// dialog keeps the pointer from it.
const switchLanguage = (page) =>
  page.evaluate(() => document.querySelector('[data-testid="language-switch"]').click());

// Every danger or warning toast the page shows, kept in the page for the test to read.
const RECORD_TOASTS = () => {
  window.__shownToasts = [];
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes) {
        if (!(node instanceof HTMLElement)) continue;
        const toast = node.matches("[data-variant]") ? node : node.querySelector("[data-variant]");
        const variant = toast?.getAttribute("data-variant");
        if (variant === "danger" || variant === "warning")
          window.__shownToasts.push(`${variant}: ${toast.innerText}`);
      }
  }).observe(document, { childList: true, subtree: true });
};

/** Every row the cloud holds for the tenant, as the stand-in stores it. */
async function cloudRows(cloud, tenantId) {
  const res = await fetch(`${cloud.baseUrl}/__standin/sync/rows?tenantId=${tenantId}`, {
    headers: { "X-Standin-Control": cloud.controlToken },
  });
  check(res.status === 200, `stand-in rows: ${res.status}`);
  const [tenant] = (await res.json()).tenants;
  return tenant?.rows ?? [];
}

/** The refusals the program logged since `from` (an offset into its standard output). */
function refusalsSince(run, from) {
  return run.app.child
    .output()
    .stdout.slice(from)
    .split("\n")
    .filter((line) => line.includes(" ERROR ") && line.includes("[FORBIDDEN]"));
}

await e2eMain(
  async () => {
    const { shot, run, page } = await startStockSession(args);
    const { piece, box, product } = await stockedProduct(page);
    const branch = await createLocation(page, "Saddar Branch", true);
    await adjustStock(page, {
      productId: product.id,
      locationId: branch.id,
      type: "add",
      quantity: "40",
      unitId: box.id,
      note: "Opening stock",
    });

    // Goods delivered at the clerk's branch, to come back; and another branch's
    // delivery and return, which the clerk may not open.
    const rafiq = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Rafiq Stores",
        customerType: "retail",
        contact: { phone: "0300-1112223" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const driver = await invokeInPage(page, "logistics_create_driver", {
      req: { name: "Imran Khan", phone: "0301-1112223" },
    });
    const sold = async (locationId) => {
      const draft = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: rafiq.id,
          locationId,
          orderDate: "2026-03-02",
          shippingAmount: "0",
          items: [
            {
              productId: product.id,
              unitId: box.id,
              billReference: "B-1",
              quantity: "24",
              unitPrice: "1200",
              taxRate: "0",
              discountRate: "0",
            },
          ],
          charges: [],
        },
      });
      const confirmed = await invokeInPage(page, "trading_confirm_sales_order", { id: draft.id });
      const delivery = await invokeInPage(page, "logistics_create_and_dispatch_delivery", {
        req: {
          salesOrderId: draft.id,
          customerId: rafiq.id,
          fromLocationId: locationId,
          driverId: driver.id,
          items: [
            {
              productId: product.id,
              unitId: box.id,
              salesOrderItemId: confirmed.items[0].id,
              stockQuantity: "12",
            },
          ],
        },
      });
      check(delivery?.id, `the delivery was not dispatched: ${JSON.stringify(delivery)}`);
      return { order: confirmed, delivery };
    };
    const atBranch = await sold(branch.id);
    const office = await createLocation(page, "Head Office");
    await adjustStock(page, {
      productId: product.id,
      locationId: office.id,
      type: "add",
      quantity: "5",
      unitId: box.id,
      note: "Opening stock",
    });
    const atOffice = await sold(office.id);
    const officeReturn = await invokeInPage(page, "returns_create_sales_return", {
      req: {
        customerId: rafiq.id,
        locationId: office.id,
        salesOrderId: atOffice.order.id,
        returnDate: "2026-03-05",
        reason: "Cracked",
        items: [
          {
            productId: product.id,
            salesOrderItemId: atOffice.order.items[0].id,
            unitId: piece.id,
            stockQuantity: "1",
            unitPrice: "1200",
            condition: "damaged",
            restockAction: "scrap",
          },
        ],
      },
    });
    check(officeReturn?.id, `the head office's return: ${JSON.stringify(officeReturn)}`);

    // The role and the clerk, made by the owner.
    const clerk = { email: `sana.${Date.now()}@example.com`, password: "Teal-Harbor-52-Lantern" };
    await createBranchUser(page, {
      role: { name: "Counter clerk", description: "Sells at the counter" },
      rights: CLERK_RIGHTS,
      branchId: branch.id,
      ...clerk,
      fullName: "Sana Clerk",
    });
    // The branch's cashier, who takes and reverses the branch's money; and a cash receipt of
    // 10,000 taken at the head office, which is not his to see or reverse.
    const cashier = { email: `bilal.${Date.now()}@example.com`, password: "Amber-Quay-71-Meadow" };
    await createBranchUser(page, {
      role: { name: "Cashier", description: "Keeps the branch's drawer" },
      rights: ["transaction:list", "transaction:read", "transaction:reverse"],
      branchId: branch.id,
      ...cashier,
      fullName: "Bilal Cashier",
    });
    const officeReceipt = await invokeInPage(page, "finance_create_transaction", {
      req: {
        txType: "in",
        txDate: "2026-03-05",
        partyType: "customer",
        partyId: rafiq.id,
        locationId: office.id,
        amount: "10000",
        method: "cash",
        notes: "Head office counter",
        allocations: [],
        post: true,
      },
    });
    check(
      officeReceipt?.status === "posted",
      `the office receipt: ${JSON.stringify(officeReceipt)}`,
    );
    await waitForSyncToSettle(page);
    const slug = (await invokeInPage(page, "foundation_get_tenant_settings", {}))?.slug;

    // ---- the other document editors, as the owner sees them, in English and Urdu ----
    const gotoOwner = (path) => page.goto(new URL(path, run.app.address).toString());
    // The workspace ID the clerk's sign-in asks for is on the owner's settings page.
    await gotoOwner("/settings");
    await page
      .getByTestId("workspace-id")
      .filter({ hasText: `Workspace ID: ${slug}` })
      .waitFor({ timeout: 20_000 });
    // The first save of the document branding on this new workspace goes through: the owner
    // made branches (one the default) and wrote nothing else to the settings.
    await gotoOwner("/settings/documents");
    const branding = page.getByTestId("document-settings");
    await branding.getByLabel("Footer note").fill("Goods once sold are exchanged within 7 days");
    await branding.getByRole("button", { name: "Save branding" }).click();
    const brandingToast = page
      .locator("[data-variant]")
      .filter({ hasText: /Document branding saved|Could not save branding/ })
      .first();
    await brandingToast.waitFor({ timeout: 20_000 });
    const brandingAnswer = await brandingToast.innerText();
    check(
      brandingAnswer.includes("Document branding saved"),
      `the first branding save was refused: ${brandingAnswer}`,
    );
    // ---- the branding stays beside what the other writer of the settings saved -------
    // The top bar writes the default branch into the same settings meanwhile; each writes
    // its own key, so after a reload the footer is still there, and the cloud's row holds it.
    await waitForSyncToSettle(page);
    await gotoOwner("/settings/documents");
    const footerNote = "Goods once sold are exchanged within 7 days";
    await page
      .waitForFunction(
        (text) =>
          [
            ...document.querySelectorAll('[data-testid="document-settings"] :is(input, textarea)'),
          ].some((field) => field.value === text),
        footerNote,
        { timeout: 20_000 },
      )
      .catch(() => null);
    const footer = await page
      .getByTestId("document-settings")
      .getByLabel("Footer note")
      .inputValue();
    const settingsRow = await invokeInPage(page, "foundation_get_tenant_settings", {});
    check(
      footer === footerNote && settingsRow?.settings?.documentBranding?.footerNote === footerNote,
      `the branding was lost: the page shows "${footer}", the row ${JSON.stringify(settingsRow?.settings)}`,
    );
    await gotoOwner("/purchase-orders");
    await page.getByRole("button", { name: "New purchase order" }).click();
    const po = page.getByRole("dialog");
    await pickProduct(po.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await po.getByLabel("Unit of line 1").locator("option", { hasText: "Box" }).waitFor({
      state: "attached",
    });
    await po.getByLabel("Unit of line 1").selectOption({ label: "Box (BOX)" });
    await po.getByLabel("Quantity of line 1").fill("5");
    await po.getByLabel("Unit price of line 1").fill("10200");
    await po.getByTestId("line-total").filter({ hasText: "51,000" }).waitFor();
    await shot(page, "owner-purchase-order-editor.png");
    await switchLanguage(page);
    await po.getByRole("columnheader", { name: "مقدار" }).waitFor();
    await shot(page, "owner-purchase-order-editor-ur.png");
    await switchLanguage(page);
    await cancelTyped(page, po);
    await gotoOwner("/stock-transfers");
    await page.getByRole("button", { name: "New transfer" }).click();
    const transfer = page.getByRole("dialog");
    await pickProduct(transfer.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await transfer.getByLabel("Unit of line 1").locator("option", { hasText: "Box" }).waitFor({
      state: "attached",
    });
    await transfer.getByLabel("Unit of line 1").selectOption({ label: "Box (BOX)" });
    await transfer.getByLabel("Quantity of line 1").fill("3");
    await shot(page, "owner-transfer-editor.png");
    await switchLanguage(page);
    await transfer.getByRole("columnheader", { name: "مقدار" }).waitFor();
    await shot(page, "owner-transfer-editor-ur.png");
    await switchLanguage(page);

    // The branch's activity speaks the owner's language: labels, names and dates, no stored
    // field names, JSON, ids or ISO times, in English and in Urdu.
    await gotoOwner("/locations");
    await page.getByRole("button", { name: "Edit Saddar Branch" }).click();
    const activity = page.getByTestId("record-activity");
    const fields = activity.getByTestId("activity-fields").first();
    await fields.waitFor({ timeout: 20_000 });
    const readable = async (what) => {
      const text = await activity.innerText();
      check(
        !/[{}]|[0-9a-f]{8}-[0-9a-f]{4}-|\d{4}-\d{2}-\d{2}T|is_default|isDefault|location_type/.test(
          text,
        ),
        `the ${what} activity shows raw values:\n${text}`,
      );
      return text;
    };
    await fields.scrollIntoViewIfNeeded();
    const english = await readable("English");

    check(
      english.includes("Created") && english.includes("Name") && english.includes("Saddar Branch"),
      `the activity does not label the new branch:\n${english}`,
    );
    await shot(page, "owner-location-activity.png");
    await switchLanguage(page);
    await activity.getByText("نام", { exact: true }).first().waitFor();
    await fields.scrollIntoViewIfNeeded();
    const urdu = await readable("Urdu");

    check(
      /بنایا/.test(urdu) && urdu.includes("گودام"),
      `the Urdu activity does not say what was done in Urdu:\n${urdu}`,
    );

    await shot(page, "owner-location-activity-ur.png");
    await switchLanguage(page);
    await page.keyboard.press("Escape");

    // The audit log names each record by its whole id: the branches made in the same minute
    // as the product are named as branches, and no entry shows a part of an id.
    await gotoOwner("/audit-log");
    const audit = page.getByTestId("audit-row");
    await audit.filter({ hasText: "Saddar Branch" }).first().waitFor({ timeout: 20_000 });
    const entries = await audit.allInnerTexts();
    const misnamed = entries.filter(
      (text) =>
        /\b[0-9a-f]{8}\b/.test(text) ||
        (/Saddar Branch|Head Office/.test(text) && /Mixer tap|TAP-01/.test(text)),
    );
    check(misnamed.length === 0, `audit entries name the wrong record:\n${misnamed.join("\n")}`);

    // A report reads as the pages do: money grouped, dates local, statuses in words, columns
    // labelled; the report and its columns in Urdu too.
    await gotoOwner("/reports");
    await page.getByRole("button", { name: "Sales Register" }).click({ timeout: 20_000 });
    await page.getByLabel("Date From").fill("2026-03-01");
    await page.getByLabel("Date To").fill("2026-03-31");
    await page.getByRole("button", { name: "Run report" }).click();
    const registerRows = page.getByTestId("report-row");
    await registerRows.nth(1).waitFor({ timeout: 30_000 });
    await page.getByRole("columnheader", { name: "Order #" }).waitFor();
    const cellsShown = await page.getByTestId("report-row").locator("td").allInnerTexts();
    const raw = cellsShown.filter((c) => /\.\d{4}$|^\d{4}-\d{2}-\d{2}|^[a-z_]+$/.test(c.trim()));
    check(
      raw.length === 0 && cellsShown.includes("Confirmed") && cellsShown.includes("28,800"),
      `the register shows raw values: ${JSON.stringify(cellsShown)}`,
    );
    await switchLanguage(page);
    await page.getByRole("heading", { name: "فروخت رجسٹر" }).waitFor({ timeout: 20_000 });
    await page.getByRole("columnheader", { name: "آرڈر نمبر" }).waitFor();
    await switchLanguage(page);

    // The device has one session: the owner's window goes before the clerk signs in on it.

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
    await page.close();

    // ---- the clerk signs in on a second browser context ----------------------
    const desk = await run.newPage({ goto: false });
    await desk.addInitScript(RECORD_TOASTS);
    await desk.goto(run.app.address);
    await waitForShell(desk);
    await desk.getByRole("button", { name: "Log Out" }).click();
    await desk.getByRole("button", { name: "Sign out", exact: true }).click();
    await desk.getByLabel("Workspace ID").fill(slug);
    await desk.getByRole("button", { name: "Continue" }).click();
    await desk.getByLabel("Email", { exact: true }).waitFor({ timeout: 20_000 });
    const from = run.app.child.output().stdout.length;
    await submitCredentials(desk, clerk.email, clerk.password);
    await waitForShell(desk);
    const goto = (path) => desk.goto(new URL(path, run.app.address).toString());
    // Nothing refused so far: no call the role may not make, no refusal toast.
    const noRefusals = async () => {
      const refused = refusalsSince(run, from);
      check(
        refused.length === 0,
        `the clerk's pages called what the role may not:\n${refused.join("\n")}`,
      );
      const toasts = await desk.evaluate(() => window.__shownToasts);
      check(toasts.length === 0, `the clerk saw refusals: ${toasts.join(" | ")}`);
    };

    // The top bar names the clerk's branch.
    await desk
      .getByRole("banner")
      .getByText("Saddar Branch", { exact: true })
      .waitFor({ timeout: 20_000 });

    // ---- stock sent to the head office ----------------------------------------------
    // The transfer leaves his branch, named and fixed, and goes to any active location,
    // found by typing part of its name.
    await goto("/stock-transfers");
    await desk.getByRole("button", { name: "New transfer" }).click();
    const sending = desk.getByRole("dialog");
    const fromField = sending.getByLabel("From location");
    await fromField.waitFor({ timeout: 20_000 });
    check(
      (await fromField.inputValue()) === "Saddar Branch" && (await fromField.isDisabled()),
      `the transfer leaves "${await fromField.inputValue()}"`,
    );
    await pickRecord(sending.getByLabel("To location"), "Head", "Head Office");
    await pickProduct(sending.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await sending.getByLabel("Unit of line 1").locator("option", { hasText: "Box" }).waitFor({
      state: "attached",
    });
    await sending.getByLabel("Unit of line 1").selectOption({ label: "Box (BOX)" });
    await sending.getByLabel("Quantity of line 1").fill("2");
    await sending.getByRole("button", { name: "Save transfer" }).click();
    await desk
      .getByTestId("stock-transfers")
      .locator("tr", { hasText: "Head Office" })
      .filter({ hasText: "Saddar Branch" })
      .first()
      .waitFor({ timeout: 20_000 });
    const [sent] = await invokeInPage(desk, "inv_list_transfers", {});
    check(
      sent?.fromLocationId === branch.id && sent?.toLocationId === office.id,
      `the clerk's transfer: ${JSON.stringify(sent)}`,
    );

    // A new customer.
    await goto("/customers");
    await desk.getByRole("button", { name: "New customer" }).click();
    await desk.getByLabel("Name", { exact: true }).fill("Faisal Builders");
    await desk.getByLabel("Phone", { exact: true }).fill("0301-2345678");
    await desk.getByRole("button", { name: "Save", exact: true }).click();
    await desk.getByTestId("party-row").filter({ hasText: "Faisal Builders" }).waitFor({
      timeout: 20_000,
    });

    // 3 boxes on account: the branch is the clerk's own, chosen for them.
    await goto("/sales-orders");
    await desk.getByRole("button", { name: "New sales order" }).click();
    const workspace = desk.getByTestId("sales-order-workspace");
    await workspace.waitFor({ timeout: 20_000 });
    await pickRecord(
      workspace.getByLabel("Customer", { exact: true }),
      "Faisal",
      "Faisal Builders",
    );
    // His branch is named, though his role may not list locations.
    check(
      (await workspace.getByLabel("Location", { exact: true }).inputValue()) === "Saddar Branch",
      "the clerk's order is not at the clerk's branch",
    );
    await workspace.getByRole("button", { name: "Add product" }).click();
    await pickProduct(workspace.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    await workspace.getByLabel("Unit of line 1").selectOption({ label: "Box (BOX)" });
    await workspace.getByLabel("Quantity of line 1").fill("3");
    await workspace.getByLabel("Unit price of line 1").fill("14400");
    await workspace.getByLabel("Bill # of line 1").fill("B-7");
    await amountIs(workspace.getByTestId("so-total"), "43,200").waitFor({ timeout: 10_000 });
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await desk.waitForURL(/\/sales-orders\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    const orderId = new URL(desk.url()).pathname.split("/").pop();
    // The saved order's own page must be showing first: a click on the new-order form that is
    // being replaced by it would be lost with that form.
    const { soNumber } = await invokeInPage(desk, "trading_get_sales_order", { id: orderId });
    await workspace
      .getByRole("heading", { name: `Sales order ${soNumber}`, exact: true })
      .waitFor({ timeout: 20_000 });
    await workspace.getByRole("button", { name: "Confirm", exact: true }).click();
    await desk.getByRole("dialog").getByRole("button", { name: "Confirm" }).click();
    await noRefusals();
    await workspace.getByTestId("so-status").filter({ hasText: "Confirmed" }).waitFor({
      timeout: 20_000,
    });

    // A payment of 20,000; the list of payments needs a right the role lacks, said once.
    const payments = workspace.getByTestId("so-payments");
    await payments.getByRole("button", { name: "Record payment" }).click();
    const form = desk.getByRole("dialog", { name: "Record a payment" });
    // The dialog opens on what remains, as typed, and on cash, with the method beside the
    // amount: a clerk who types only the amount of a cash payment records cash.
    const amountField = form.getByLabel("Amount");
    const methodField = form.getByLabel("Payment method");
    check(
      /^43200(\.00)?$/.test(await amountField.inputValue()) &&
        (await methodField.inputValue()) === "cash",
      `the payment opens on ${await amountField.inputValue()} by ${await methodField.inputValue()}`,
    );
    const [amountBox, methodBox] = [
      await amountField.boundingBox(),
      await methodField.boundingBox(),
    ];
    check(
      Math.abs(amountBox.y - methodBox.y) < 2 && methodBox.width > 40,
      `the method is not beside the amount: ${JSON.stringify({ amountBox, methodBox })}`,
    );
    // The customer hands more than the bill: the amount is marked with what is owed and what
    // to do, nothing is saved and nothing is toasted.
    const toastsBeforeOverpaying = (await desk.evaluate(() => window.__shownToasts)).length;
    await amountField.fill("50000");
    await form.getByRole("button", { name: "Save payment" }).click();
    await form.getByText("Amount exceeds the outstanding balance.").waitFor({ timeout: 10_000 });
    const overHint = await form.getByTestId("pay-over-hint").innerText();
    check(
      (await amountField.getAttribute("aria-invalid")) === "true" &&
        /43,200(\.00)? is owed on this order\. Record that much, and give the rest back as change\./.test(
          overHint,
        ) &&
        (await desk.evaluate(() => window.__shownToasts)).length === toastsBeforeOverpaying,
      `the overpayment is not marked: ${overHint}`,
    );
    await amountField.fill("20000");
    await form.getByRole("button", { name: "Save payment" }).click();
    await amountIs(payments.getByTestId("so-remaining"), "23,200").waitFor({ timeout: 20_000 });
    await payments
      .getByText("You need the transaction:list permission. Ask your admin to grant it.")
      .waitFor();
    const order = await invokeInPage(desk, "trading_get_sales_order", { id: orderId });
    check(
      order.status === "confirmed" &&
        order.locationId === branch.id &&
        order.items[0].quantity === "36.0000" &&
        order.amounts.paid_amount === "20000.0000",
      `the clerk's order: ${JSON.stringify(order)}`,
    );
    await waitForSyncToSettle(desk);
    const receipt = (await cloudRows(run.cloud, order.tenantId)).find(
      (r) => r.table === "transactions" && r.data.party_id === order.customerId,
    );
    check(
      receipt?.data.method === "cash" && /^20000(\.0+)?$/.test(receipt.data.amount),
      `the payment was saved as: ${JSON.stringify(receipt?.data)}`,
    );
    await shot(desk, "clerk-sales-order.png");
    await desk.getByTestId("language-switch").click();
    await desk
      .getByTestId("so-status")
      .filter({ hasText: /[\u0600-\u06FF]/ })
      .waitFor();
    await shot(desk, "clerk-sales-order-ur.png");
    await desk.getByTestId("language-switch").click();

    await noRefusals();

    // ---- a quotation of 10 boxes, converted and confirmed -------------------------
    await goto("/quotations");
    await desk.getByRole("button", { name: "New quotation" }).click();
    const editor = desk.getByTestId("quotation-editor");
    await pickRecord(editor.getByLabel("Customer", { exact: true }), "Faisal", "Faisal Builders");
    await pickProduct(editor.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
    const quoteUnit = editor.getByLabel("Unit of line 1");
    await quoteUnit.locator("option", { hasText: "Box" }).waitFor({ state: "attached" });
    await quoteUnit.selectOption({ label: "Box (BOX)" });
    // The price follows the unit: 1,200 a piece is 14,400 a box.
    check(
      (await editor.getByLabel("Unit price of line 1").inputValue()) === "14400",
      `the box price: ${await editor.getByLabel("Unit price of line 1").inputValue()}`,
    );
    await editor.getByLabel("Quantity of line 1").fill("10");
    await editor.getByTestId("line-stock-equivalent").filter({ hasText: "120" }).waitFor();
    await amountIs(editor.getByTestId("editor-total"), "144,000").waitFor();
    await shot(desk, "clerk-quotation-editor.png");
    await switchLanguage(desk);
    await editor.getByRole("columnheader", { name: "مقدار" }).waitFor();
    await shot(desk, "clerk-quotation-editor-ur.png");
    await switchLanguage(desk);
    await editor.getByRole("button", { name: "Save quotation" }).click();
    const quote = desk.getByTestId("quotation-row").filter({ hasText: "Faisal Builders" });
    await quote.filter({ hasText: "Draft" }).waitFor({ timeout: 20_000 });
    const [stored] = await invokeInPage(desk, "trading_list_quotations", { filter: {} });
    const full = await invokeInPage(desk, "trading_get_quotation", { id: stored.id });
    check(
      full.items[0].quantity === "120.0000" && full.items[0].displayQuantity === "10.0000",
      `the quotation's line: ${JSON.stringify(full.items[0])}`,
    );
    await waitForSyncToSettle(desk);
    await quote.getByRole("button", { name: "Convert to sales order", exact: true }).click();
    await desk.getByRole("dialog").getByRole("button", { name: "Convert to sales order" }).click();
    await desk.waitForURL(/\/sales-orders\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    await workspace.getByLabel("Quantity of line 1").waitFor({ timeout: 20_000 });
    check(
      (await workspace.getByLabel("Quantity of line 1").inputValue()) === "10" &&
        (await workspace.getByLabel("Unit of line 1").locator("option:checked").innerText()) ===
          "Box (BOX)",
      "the converted order does not show the 10 boxes quoted",
    );

    // The form says before any refusal that confirming needs a Bill #; confirming without one
    // points at the Bill # field instead of failing.
    await workspace.getByTestId("so-bill-hint").waitFor();
    await workspace.getByRole("button", { name: "Confirm", exact: true }).click();
    await desk.getByRole("dialog").getByRole("button", { name: "Confirm" }).click();
    await workspace.getByText("Enter a Bill # for this line.").waitFor({ timeout: 10_000 });
    check(
      (await workspace.getByLabel("Bill # of line 1").getAttribute("aria-invalid")) === "true",
      "the missing Bill # is not highlighted",
    );

    // A refused save highlights its field.
    await workspace.getByLabel("Quantity of line 1").fill("0");
    await workspace.getByRole("button", { name: "Save", exact: true }).click();
    await workspace.getByText("Quantity must be greater than zero").first().waitFor();
    check(
      (await workspace.getByLabel("Quantity of line 1").getAttribute("aria-invalid")) === "true",
      "the refused quantity is not highlighted",
    );
    await workspace.getByLabel("Quantity of line 1").fill("10");

    // Confirming with unsaved edits saves them first: the Bill # typed is on the confirmed order.
    await workspace.getByLabel("Bill # of line 1").fill("B-8");
    await workspace.getByRole("button", { name: "Confirm", exact: true }).click();
    await desk.getByTestId("so-confirm-unsaved").waitFor();
    await desk.getByRole("dialog").getByRole("button", { name: "Confirm" }).click();
    await workspace.getByTestId("so-status").filter({ hasText: "Confirmed" }).waitFor({
      timeout: 20_000,
    });
    const converted = await invokeInPage(desk, "trading_get_sales_order", {
      id: new URL(desk.url()).pathname.split("/").pop(),
    });
    check(
      converted.status === "confirmed" &&
        converted.items[0].billReference === "B-8" &&
        converted.items[0].quantity === "120.0000",
      `the converted order: ${JSON.stringify(converted)}`,
    );
    // The toasts stay clear of the workspace's action buttons.
    for (const name of ["Save", "Re-order"]) {
      const button = workspace.getByRole("button", { name, exact: true });
      if (!(await button.isVisible())) continue;
      const hit = await button.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const found = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        if (el === found || el.contains(found)) return null;
        return `${found ? found.outerHTML.slice(0, 200) : "nothing"} at ${Math.round(r.x)},${Math.round(r.y)} in ${innerWidth}x${innerHeight}`;
      });
      check(hit === null, `a toast covers "${name}": ${hit}`);
    }
    await noRefusals();

    // ---- two pieces of the branch's delivered boxes come back --------------------
    await goto(`/sales-orders/${atBranch.order.id}`);
    const returns = desk.getByTestId("so-returns");
    await returns.getByRole("button", { name: "Return goods" }).click({ timeout: 30_000 });
    const back = desk.getByRole("dialog");
    await back.getByTestId("returnable-sales-line").waitFor({ timeout: 20_000 });
    await back.getByLabel("Unit of Mixer tap").selectOption(piece.id);
    // The price follows the unit, as a person types it: no "1200.0000".
    const piecePrice = await back.getByLabel("Unit price of Mixer tap").inputValue();
    check(/^1200(\.00)?$/.test(piecePrice), `the return's price of a piece reads ${piecePrice}`);
    await back.getByLabel("Quantity returned of Mixer tap").fill("2");
    await back.getByLabel("Condition of Mixer tap").selectOption("opened");
    await back.getByLabel("Reason").fill("Wrong colour");
    await back.getByRole("button", { name: "Save draft" }).click();
    await desk.getByTestId("return-status").getByText("Draft").waitFor({ timeout: 30_000 });
    await amountIs(desk.getByTestId("return-total"), "2,400").waitFor({ timeout: 20_000 });
    const drafted = (
      await invokeInPage(desk, "returns_list_sales_returns", { customerId: rafiq.id })
    ).find((r) => r.id !== officeReturn.id);
    check(
      drafted?.location?.id === branch.id && drafted.refundTotal === "2400.0000",
      `the clerk's return: ${JSON.stringify(drafted)}`,
    );
    await noRefusals();

    // The customer's balance says what it covers: the clerk's branch.
    await goto(`/customers/${rafiq.id}`);
    await desk
      .getByTestId("party-balance-covers")
      .filter({ hasText: "At your branch" })
      .waitFor({ timeout: 20_000 });

    // ---- another branch's order, delivery and return, opened by their address -----
    for (const [path, what] of [
      [`/sales-orders/${atOffice.order.id}`, "sales order"],
      [`/deliveries/${atOffice.delivery.id}`, "delivery"],
      [`/sales-returns/${officeReturn.id}`, "sales return"],
    ]) {
      await goto(path);
      await desk
        .getByRole("main")
        .getByText("This record belongs to another branch.", { exact: false })
        .first()
        .waitFor({ timeout: 20_000 });
      const shown = await desk.getByRole("main").innerText();
      // No retry is offered: none could succeed.
      check(
        !shown.includes("You do not have permission") &&
          !shown.includes("Rafiq Stores") &&
          !shown.includes("Your branch") &&
          !shown.includes("create records") &&
          (await desk.getByRole("main").getByRole("button", { name: "Retry" }).count()) === 0,
        `the head office's ${what} shows more than the refusal:\n${shown}`,
      );
    }

    // ---- the clerk's return processed with "Refund 2,400 now", in cash ------------
    // The refund is made: a cash payment out of 2,400 for the return, and nothing is left
    // for the customer to spend again.
    const refundFrom = run.app.child.output().stdout.length;
    const toastsBefore = (await desk.evaluate(() => window.__shownToasts)).length;
    await goto(`/sales-returns/${drafted.id}`);
    const heading = desk.getByTestId("sales-return");
    await heading.getByRole("button", { name: "Approve", exact: true }).click({ timeout: 20_000 });
    await desk.getByRole("dialog").getByRole("button", { name: "Approve", exact: true }).click();
    await desk.getByTestId("return-status").getByText("Approved").waitFor({ timeout: 20_000 });
    await heading.getByRole("button", { name: "Process", exact: true }).click();
    const processing = desk.getByRole("dialog");
    await processing.getByLabel(/^Refund \D*2,400(\.00)? now$/).check();
    check(
      (await processing.getByLabel("Payment method").inputValue()) === "cash",
      "the refund does not open on cash",
    );
    await processing.getByRole("button", { name: "Process", exact: true }).click();
    await desk
      .locator("[data-variant]")
      .filter({ hasText: "Sales return processed and refunded" })
      .first()
      .waitFor({ timeout: 20_000 });
    await desk.getByTestId("return-status").getByText("Completed").waitFor({ timeout: 20_000 });
    await amountIs(desk.getByTestId("return-open-credit"), "0").waitFor({ timeout: 20_000 });
    await amountIs(desk.getByTestId("return-settled"), "2,400").waitFor();
    const refunded = await invokeInPage(desk, "returns_get_sales_return", { id: drafted.id });
    check(
      refunded.creditAmount === "2400.0000" &&
        refunded.settledAmount === "2400.0000" &&
        refunded.openCredit === "0.0000",
      `the refunded return: ${JSON.stringify(refunded)}`,
    );
    await waitForSyncToSettle(desk);
    const moneyOut = (await cloudRows(run.cloud, refunded.tenantId)).filter(
      (r) =>
        r.table === "transactions" &&
        r.data.reference_id === drafted.id &&
        r.data.tx_type === "out" &&
        r.data.status === "posted",
    );
    check(
      moneyOut.length === 1 &&
        moneyOut[0].data.method === "cash" &&
        /^2400(\.0+)?$/.test(moneyOut[0].data.amount) &&
        moneyOut[0].data.location_id === branch.id,
      `the refund paid out: ${JSON.stringify(moneyOut.map((r) => r.data))}`,
    );
    const refusedHere = refusalsSince(run, refundFrom);
    check(refusedHere.length === 0, `processing called what the role may not:\n${refusedHere}`);
    const toastsHere = (await desk.evaluate(() => window.__shownToasts)).slice(toastsBefore);
    check(toastsHere.length === 0, `processing showed refusals: ${toastsHere.join(" | ")}`);

    // ---- the branch's cashier: the head office's money is on none of his lists ------------
    await desk.getByRole("button", { name: "Log Out" }).click();
    await desk.getByRole("button", { name: "Sign out", exact: true }).click();
    const workspaceField = desk.getByLabel("Workspace ID");
    const emailField = desk.getByLabel("Email", { exact: true });
    await workspaceField.or(emailField).first().waitFor({ timeout: 20_000 });
    if (await workspaceField.isVisible()) {
      await workspaceField.fill(slug);
      await desk.getByRole("button", { name: "Continue" }).click();
      await emailField.waitFor({ timeout: 20_000 });
    }
    await submitCredentials(desk, cashier.email, cashier.password);
    await waitForShell(desk);
    await goto("/transactions");
    // Received: the clerk's 20,000 at the branch, not the head office's 10,000.
    await amountIs(desk.getByTestId("metric-received"), "20,000").waitFor({ timeout: 20_000 });
    const ledger = await desk.getByTestId("transactions").innerText();
    check(
      !/10,000|10٬000/.test(ledger) && !ledger.includes("Head office counter"),
      `the cashier's transactions show the head office's receipt:\n${ledger}`,
    );
    const reversal = await invokeInPage(desk, "finance_reverse_transaction", {
      req: { id: officeReceipt.id, reason: "Wrong drawer" },
    }).then(
      () => "reversed",
      (e) => e.message,
    );
    check(
      reversal.includes("You can only create records for your own branch."),
      `the cashier reversing the head office's receipt: ${reversal}`,
    );
    await waitForSyncToSettle(desk);
    const kept = (await cloudRows(run.cloud, order.tenantId)).find(
      (r) => r.table === "transactions" && r.data.id === officeReceipt.id,
    );
    check(
      kept?.data.status === "posted",
      `the head office's receipt: ${JSON.stringify(kept?.data)}`,
    );

    check(desk.problems.length === 0, `page errors: ${desk.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "counter_clerk" },
);
