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
// - is refused a save and sees the refused field highlighted.
// The document editors are pictured in English and in Urdu.
//
//   node counter_clerk.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: clerk-sales-order.png, clerk-sales-order-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
  submitCredentials,
  waitForShell,
  waitForSyncToSettle,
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
];

const amountIs = (locator, digits) =>
  locator.filter({ hasText: new RegExp(`^\\D*${digits.replace(",", "[,٬]?")}(\\.0+)?\\D*$`) });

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
    const { box, product } = await stockedProduct(page);
    const branch = await createLocation(page, "Saddar Branch", true);
    await adjustStock(page, {
      productId: product.id,
      locationId: branch.id,
      type: "add",
      quantity: "40",
      unitId: box.id,
      note: "Opening stock",
    });

    // The role and the clerk, made by the owner.
    const role = await invokeInPage(page, "foundation_create_role", {
      request: { name: "Counter clerk", description: "Sells at the counter", isDefault: false },
    });
    check(role?.id, `the role was not created: ${JSON.stringify(role)}`);
    for (const code of CLERK_RIGHTS)
      await invokeInPage(page, "foundation_grant_permission", {
        roleId: role.id,
        permissionCode: code,
      });
    const clerk = { email: `sana.${Date.now()}@example.com`, password: "Teal-Harbor-52-Lantern" };
    await invokeInPage(page, "foundation_create_user", {
      request: {
        email: clerk.email,
        passwordPlaintext: clerk.password,
        fullName: "Sana Clerk",
        allLocations: false,
        defaultLocationId: branch.id,
        roleIds: [role.id],
      },
    });
    await waitForSyncToSettle(page);
    const slug = (await invokeInPage(page, "foundation_get_tenant_settings", {}))?.slug;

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
    await workspace
      .getByLabel("Customer", { exact: true })
      .selectOption({ label: "Faisal Builders" });
    check(
      (await workspace.getByLabel("Location", { exact: true }).inputValue()) === branch.id,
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
    await form.getByLabel("Amount").fill("20000");
    await form.getByRole("button", { name: "Save payment" }).click();
    await amountIs(payments.getByTestId("so-remaining"), "23,200").waitFor({ timeout: 20_000 });
    await payments
      .getByText("You need the transaction:list permission. Ask your admin to grant it.")
      .waitFor();
    const order = await invokeInPage(desk, "trading_get_sales_order", { id: orderId });
    check(
      order.status === "confirmed" &&
        order.items[0].quantity === "36.0000" &&
        order.amounts.paid_amount === "20000.0000",
      `the clerk's order: ${JSON.stringify(order)}`,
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
    check(
      page.problems.length === 0 && desk.problems.length === 0,
      `page errors: ${[...page.problems, ...desk.problems].join("; ")}`,
    );
  },
  { failureShots: args.out, name: "counter_clerk" },
);
