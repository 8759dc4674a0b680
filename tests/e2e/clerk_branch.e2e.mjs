// End to end: a branch clerk whose role may not list the branches (no
// location:list) sees his branch by its name in every field that shows one:
// the manual adjustment's Location and its review, a new count's Location, a
// new purchase order's "Receiving branch", a new expense's "Branch" and a
// delivery's "Ship from". The owner sets up the branch, a product stocked
// there, a supplier and a delivery from the branch, the role and the clerk;
// the clerk signs in on a second browser context.
//
//   node clerk_branch.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshot: clerk-branch-adjustment.png.
import {
  check,
  e2eArguments,
  e2eMain,
  createBranchUser,
  invokeInPage,
  pickProduct,
  submitCredentials,
  waitForShell,
} from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("clerk_branch.e2e.mjs");

const BRANCH = "Saddar Branch";

const CLERK_RIGHTS = [
  "product:list",
  "product:read",
  "inventory:list",
  "inventory:read",
  "inventory:adjust",
  "stock_take:list",
  "stock_take:read",
  "stock_take:create",
  "supplier:list",
  "supplier:read",
  "purchase_order:list",
  "purchase_order:read",
  "purchase_order:create",
  "expense:list",
  "expense:read",
  "expense:create",
  "expense_category:list",
  "customer:list",
  "customer:read",
  "sales_order:list",
  "sales_order:read",
  "delivery:list",
  "delivery:read",
  "delivery:update",
  "driver:list",
  "driver:read",
];

await e2eMain(
  async () => {
    const { shot, run, page } = await startStockSession(args);
    const { box, product } = await stockedProduct(page);
    await createLocation(page, "Main Warehouse", true);
    const branch = await createLocation(page, BRANCH);
    await adjustStock(page, {
      productId: product.id,
      locationId: branch.id,
      type: "add",
      quantity: "10",
      unitId: box.id,
      note: "Opening stock",
    });
    await invokeInPage(page, "trading_create_supplier", {
      req: { name: "Ravi Tiles", contact: {}, paymentTermsDays: 30, currencyCode: "PKR" },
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
    const driver = await invokeInPage(page, "logistics_create_driver", {
      req: { name: "Imran Khan", phone: "0301-1112223" },
    });
    // A box sold at the branch and sent from it.
    const draft = await invokeInPage(page, "trading_create_sales_order", {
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
            quantity: "12",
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
        customerId: customer.id,
        fromLocationId: branch.id,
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
    check(delivery?.id, `the delivery was not made: ${JSON.stringify(delivery)}`);

    const clerk = { email: `sana.${Date.now()}@example.com`, password: "Teal-Harbor-52-Lantern" };
    await createBranchUser(page, {
      role: { name: "Branch clerk", description: "Works at one branch" },
      rights: CLERK_RIGHTS,
      branchId: branch.id,
      ...clerk,
      fullName: "Sana Clerk",
    });
    const slug = (await invokeInPage(page, "foundation_get_tenant_settings", {}))?.slug;
    await page.close();

    // ---- the clerk signs in on a second browser context ----------------------
    const desk = await run.newPage({ goto: false });
    await desk.goto(run.app.address);
    await waitForShell(desk);
    await desk.getByRole("button", { name: "Log Out" }).click();
    await desk.getByRole("button", { name: "Sign out", exact: true }).click();
    await desk.getByLabel("Workspace ID").fill(slug);
    await desk.getByRole("button", { name: "Continue" }).click();
    await desk.getByLabel("Email", { exact: true }).waitFor({ timeout: 20_000 });
    await submitCredentials(desk, clerk.email, clerk.password);
    await waitForShell(desk);
    const goto = async (path) => {
      await desk.goto(new URL(path, run.app.address).toString());
      await waitForShell(desk);
    };
    /** The field shows the branch by its name. */
    const named = async (what, field) => {
      await field.waitFor({ timeout: 20_000 });
      const deadline = Date.now() + 10_000;
      let value = await field.inputValue();
      while (value !== BRANCH && Date.now() < deadline) {
        await desk.waitForTimeout(200);
        value = await field.inputValue();
      }
      check(value === BRANCH, `${what}: "${value}", not "${BRANCH}"`);
    };

    // Manual adjustments: the Location, and the review step's.
    await goto("/adjustments");
    await named("the adjustment's Location", desk.getByLabel("Location", { exact: true }).first());
    await pickProduct(desk.getByLabel("Product"), "tap-01", /Mixer tap/);
    await desk.getByLabel("Unit").selectOption({ label: "Box (BOX)" });
    await desk.getByLabel("Quantity").fill("1");
    await desk.getByLabel("Audit note").fill("Found in the back");
    await desk.getByRole("button", { name: "Review adjustment" }).click();
    const review = desk.getByRole("dialog", { name: "Review adjustment" });
    await review.getByText(BRANCH, { exact: true }).waitFor({ timeout: 10_000 });
    await shot(desk, "clerk-branch-adjustment.png");
    await review.getByRole("button", { name: "Cancel" }).click();

    // A new count.
    await goto("/stock-takes");
    await desk.getByRole("button", { name: "New count" }).first().click();
    const count = desk.getByRole("dialog", { name: "New count" });
    await named("the new count's Location", count.getByLabel("Location", { exact: true }));

    // A new purchase order.
    await goto("/purchase-orders");
    await desk.getByRole("button", { name: "New purchase order" }).first().click();
    const order = desk.getByRole("dialog", { name: "New purchase order" });
    await named("the order's Receiving branch", order.getByLabel("Receiving branch"));

    // A new expense.
    await goto("/expenses");
    await desk.getByRole("button", { name: "New expense" }).first().click();
    const expense = desk.getByRole("dialog", { name: "New expense" });
    await named("the expense's Branch", expense.getByLabel("Branch", { exact: true }));

    // The delivery from the branch.
    await goto(`/deliveries/${delivery.id}`);
    await named("the delivery's Ship from", desk.getByLabel("Ship from"));

    check(desk.problems.length === 0, `page errors: ${desk.problems.join("; ")}`);
  },
  { name: "clerk_branch" },
);
