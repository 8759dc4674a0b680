// End to end: a delivery made from a confirmed sales order. The real cloud
// stand-in process, the real program without a display (SQLCipher
// database, command engine), Debian's chromium. A product sold in boxes of
// 12 pieces is ordered (2 boxes) and confirmed through the bridge. On the
// order's page the deliveries section shows 2 boxes left; the create dialog
// refuses nothing to deliver and more than is left, then sends 1 box with a
// driver made in place from the driver picker. The delivery's page shows the
// box line and the driver; its notes are saved and come back after a reload;
// its quantity is edited in boxes: more than is left marks the field with what
// is left in boxes, and the program's refusal (another device planned a box
// meanwhile) names the stock unit and marks the line, saving nothing;
// the order then shows 1 box on deliveries and 1 left. The delivery is
// dispatched from its page: the stock of the branch falls by the box and the
// order shows it dispatched; its proof of delivery, not offered while it
// was planned, is saved; marked delivered (after its
// confirmation), the order shows it delivered.
// The delivery page shows in Urdu, right to left.
//
//   node deliveries.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: delivery.png, delivery-ur.png.
import { check, e2eArguments, e2eMain, invokeInPage } from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

const args = e2eArguments("deliveries.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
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
            unitPrice: "1200",
            taxRate: "0",
            discountRate: "0",
          },
        ],
        charges: [],
      },
    });
    const confirmed = await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
    check(confirmed?.status === "confirmed", `order not confirmed: ${JSON.stringify(confirmed)}`);

    // The order's deliveries: 2 boxes left.
    await page.goto(new URL(`/sales-orders/${order.id}`, page.url()).toString());
    const progress = page.getByTestId("so-delivery-progress");
    await progress.filter({ hasText: "Mixer tap" }).waitFor({ timeout: 20_000 });
    check(
      /2\s*box\s*$/i.test((await progress.locator("td").last().innerText()).trim()),
      `remaining: ${await progress.innerText()}`,
    );
    await page.getByRole("button", { name: "Create delivery", exact: true }).click();
    const create = page.getByRole("dialog", { name: "Create a delivery" });
    await create.getByRole("button", { name: "Create delivery" }).click();
    await create.getByText("Please add at least one item to deliver.").waitFor({ timeout: 10_000 });
    const quantity = create.getByLabel("Quantity of Mixer tap to deliver");
    await quantity.fill("3");
    await create.getByRole("button", { name: "Create delivery" }).click();
    await create.getByText("Quantity exceeds remaining amount.").waitFor({ timeout: 10_000 });
    await quantity.fill("1");

    // A new driver from the picker.
    await create.getByRole("button", { name: "New driver" }).click();
    const editor = page.getByRole("dialog", { name: "New driver" });
    await editor.getByLabel("Name").fill("Imran Khan");
    await editor.getByLabel("Phone").fill("0301-1112223");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.waitFor({ state: "detached", timeout: 20_000 });
    const driverField = create.getByLabel("Driver");
    await driverField
      .locator("option", { hasText: "Imran Khan" })
      .waitFor({ state: "attached", timeout: 20_000 });
    await page.waitForFunction(
      () => {
        const select = document.getElementById("delivery-driver");
        return select && select.value !== "";
      },
      null,
      { timeout: 20_000 },
    );
    await create.getByRole("button", { name: "Create delivery" }).click();
    await page.waitForURL(/\/deliveries\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    const deliveryId = new URL(page.url()).pathname.split("/").pop();
    const workspace = page.getByTestId("delivery-workspace");
    await workspace.getByTestId("delivery-status").filter({ hasText: "Planned" }).waitFor({
      timeout: 20_000,
    });
    await workspace.getByTestId("delivery-line").filter({ hasText: "BOX" }).waitFor();
    const stored = await invokeInPage(page, "logistics_get_delivery", { id: deliveryId });
    check(
      stored.lineItems?.length === 1 &&
        stored.lineItems[0].stockQuantity === "12.0000" &&
        stored.lineItems[0].unitCode === "BOX" &&
        stored.driver?.name === "Imran Khan",
      `stored delivery: ${JSON.stringify(stored)}`,
    );

    // Its notes, kept across a reload.
    await workspace.getByLabel("Notes").fill("Gate 2, ask for Bilal");
    await workspace.getByRole("button", { name: "Save notes" }).click();
    await page.getByText("Notes saved").waitFor({ timeout: 20_000 });
    await page.reload();
    await page.getByLabel("Notes").and(page.locator("textarea")).waitFor({ timeout: 20_000 });
    check(
      (await page.getByLabel("Notes").inputValue()) === "Gate 2, ask for Bilal",
      "the notes did not come back",
    );

    // The planned delivery's quantity is edited in boxes, as the line was sold.
    const lineQuantity = page.getByLabel("Quantity of Mixer tap", { exact: true });
    await page.waitForFunction(
      () => document.querySelector('[aria-label="Quantity of Mixer tap"]')?.value === "1",
      null,
      { timeout: 20_000 },
    );
    // More than is left (2 boxes, this delivery's own box counted out): the
    // field is marked and says how much in boxes.
    await lineQuantity.fill("3");
    await page.getByRole("button", { name: "Save delivery" }).click();
    await page
      .getByTestId("delivery-line-fault")
      .filter({ hasText: "At most 2 Box remain to deliver." })
      .waitFor({ timeout: 10_000 });
    check((await lineQuantity.getAttribute("aria-invalid")) === "true", "the field is not marked");
    // Another device meanwhile plans a box of the line: the program refuses
    // 2 boxes; its stock figures are named in pieces, and the field is marked.
    const sibling = await invokeInPage(page, "logistics_create_delivery", {
      req: {
        salesOrderId: order.id,
        customerId: customer.id,
        fromLocationId: branch.id,
        deliveryChargeAmount: "0",
        items: [
          {
            productId: product.id,
            unitId: box.id,
            salesOrderItemId: order.items[0].id,
            stockQuantity: "12",
          },
        ],
      },
    });
    await lineQuantity.fill("2");
    await page.getByRole("button", { name: "Save delivery" }).click();
    const refusal = page.getByTestId("delivery-lines-refusal");
    await refusal.waitFor({ timeout: 20_000 });
    const refused = await refusal.innerText();
    check(
      refused.includes("this delivery (24) plus other deliveries (12) would be 36, but only 24") &&
        refused.includes("Quantities in this message are in Piece"),
      `refusal: ${refused}`,
    );
    check(
      (await lineQuantity.getAttribute("aria-invalid")) === "true",
      "the refused line is not marked",
    );
    await invokeInPage(page, "logistics_cancel_delivery", { id: sibling.id, reason: "Duplicate" });
    check(
      (await invokeInPage(page, "logistics_get_delivery", { id: deliveryId })).lineItems[0]
        .stockQuantity === "12.0000",
      "a refused save changed the delivery",
    );
    await page.reload();
    await lineQuantity.waitFor({ timeout: 20_000 });
    await shot(page, "delivery.png");

    // A cancelled delivery offers no new driver: it takes none any more.
    await page.goto(new URL(`/deliveries/${sibling.id}`, page.url()).toString());
    await page.getByTestId("delivery-road").waitFor({ timeout: 20_000 });
    check(
      (await page.getByRole("button", { name: "New driver" }).count()) === 0,
      "the cancelled delivery still offers a new driver",
    );
    await page.goto(new URL(`/deliveries/${deliveryId}`, page.url()).toString());
    await page.getByRole("button", { name: "New driver" }).first().waitFor({ timeout: 20_000 });

    // The order now has 1 box on deliveries and 1 left.
    await page.goto(new URL(`/sales-orders/${order.id}`, page.url()).toString());
    await progress.filter({ hasText: "Mixer tap" }).waitFor({ timeout: 20_000 });
    await page.waitForFunction(
      () => {
        const row = document.querySelector('[data-testid="so-delivery-progress"]');
        const cells = row ? [...row.querySelectorAll("td")].map((c) => c.textContent.trim()) : [];
        return cells.length === 6 && /^1\s*box$/i.test(cells[2]) && /^1\s*box$/i.test(cells[5]);
      },
      null,
      { timeout: 20_000 },
    );

    // Dispatched from its page: the box leaves the branch's stock.
    const onHand = async () =>
      (await invokeInPage(page, "inv_list_snapshots", {})).find(
        (s) => s.productId === product.id && s.locationId === branch.id,
      )?.onHand;
    const before = Number(await onHand());
    await page.goto(new URL(`/deliveries/${deliveryId}`, page.url()).toString());
    const road = page.getByTestId("delivery-road");
    // Before dispatch the page offers no proof of delivery (the program would keep one in
    // any status: a reference can be noted for goods handed over another way).
    await page
      .getByTestId("delivery-pod-later")
      .filter({ hasText: "Proof of delivery can be captured once the delivery is dispatched." })
      .waitFor({ timeout: 20_000 });
    check(
      (await page.getByRole("button", { name: "Save proof of delivery" }).count()) === 0,
      "a planned delivery offers a proof of delivery",
    );
    // In Urdu the driver choice, its label "Assign driver" and its button stay whole inside
    // their card, at 1,366 and at 1,280 pixels.
    await page.getByTestId("language-switch").click();
    await road.getByLabel("ڈرائیور مقرر کریں").waitFor({ timeout: 20_000 });
    for (const width of [1366, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      const cut = await road.evaluate((card) => {
        const box = card.firstElementChild.getBoundingClientRect();
        return [...card.querySelectorAll("select, label, button")]
          .map((el) => ({ el, r: el.getBoundingClientRect() }))
          .filter(({ r }) => r.width > 0 && (r.left < box.left - 1 || r.right > box.right + 1))
          .map(({ el, r }) => `${el.tagName} "${el.innerText ?? ""}" at ${r.left}..${r.right}`);
      });
      check(cut.length === 0, `cut in the Urdu delivery at ${width} px: ${cut.join("; ")}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.getByTestId("language-switch").click();
    await road.getByLabel("Assign driver").waitFor({ timeout: 20_000 });
    await road.getByRole("button", { name: "Dispatch", exact: true }).click();
    // It asks first: nothing has left the shelf yet.
    const ask = page.getByRole("dialog");
    await ask
      .getByText(/^Dispatch DLV-/)
      .first()
      .waitFor({ timeout: 10_000 });
    check(Number(await onHand()) === before, `stock before the confirmation: ${await onHand()}`);
    await ask.getByRole("button", { name: "Dispatch", exact: true }).click();
    await page
      .getByTestId("delivery-status")
      .filter({ hasText: "Dispatched" })
      .waitFor({ timeout: 20_000 });
    check(Number(await onHand()) === before - 12, `stock after dispatch: ${await onHand()}`);
    // Dispatched, it takes its proof of delivery.
    await page.getByLabel("POD reference").fill("DN-4471");
    await page.getByRole("button", { name: "Save proof of delivery" }).click();
    await page.getByText("Proof of delivery saved").first().waitFor({ timeout: 20_000 });
    check(
      (await invokeInPage(page, "logistics_get_delivery", { id: deliveryId })).podReference ===
        "DN-4471",
      "the proof of delivery was not stored",
    );
    const progressCells = async () =>
      page.evaluate(() => {
        const row = document.querySelector('[data-testid="so-delivery-progress"]');
        return row ? [...row.querySelectorAll("td")].map((c) => c.textContent.trim()) : [];
      });
    await page.goto(new URL(`/sales-orders/${order.id}`, page.url()).toString());
    await progress.filter({ hasText: "Mixer tap" }).waitFor({ timeout: 20_000 });
    await page
      .waitForFunction(
        () => {
          const row = document.querySelector('[data-testid="so-delivery-progress"]');
          const cells = row ? [...row.querySelectorAll("td")].map((c) => c.textContent.trim()) : [];
          return /^1\s*box$/i.test(cells[3]) && /^0\s*box$/i.test(cells[4]);
        },
        null,
        { timeout: 20_000 },
      )
      .catch(async () => check(false, `progress after dispatch: ${await progressCells()}`));

    // Marked delivered.
    await page.goto(new URL(`/deliveries/${deliveryId}`, page.url()).toString());
    await road.getByRole("button", { name: "Mark delivered", exact: true }).click();
    // It asks first: the delivery is still on the road until the user confirms.
    const askDelivered = page.getByRole("dialog");
    await askDelivered
      .getByText(/^Mark DLV-\S+ delivered\?$/)
      .first()
      .waitFor({ timeout: 10_000 });
    check(
      ((await page.getByTestId("delivery-status").textContent()) ?? "").includes("Dispatched"),
      "the delivery was marked delivered before the confirmation",
    );
    await askDelivered.getByRole("button", { name: "Mark delivered", exact: true }).click();
    await page
      .getByTestId("delivery-status")
      .filter({ hasText: "Delivered" })
      .waitFor({ timeout: 20_000 });
    await road.getByText("This delivery is finished.").waitFor({ timeout: 10_000 });
    await page.goto(new URL(`/sales-orders/${order.id}`, page.url()).toString());
    await progress.filter({ hasText: "Mixer tap" }).waitFor({ timeout: 20_000 });
    await page
      .waitForFunction(
        () => {
          const row = document.querySelector('[data-testid="so-delivery-progress"]');
          const cells = row ? [...row.querySelectorAll("td")].map((c) => c.textContent.trim()) : [];
          return /^1\s*box$/i.test(cells[4]) && /^1\s*box$/i.test(cells[5]);
        },
        null,
        { timeout: 20_000 },
      )
      .catch(async () => check(false, `progress after delivery: ${await progressCells()}`));

    // In Urdu, right to left.
    await page.goto(new URL(`/deliveries/${deliveryId}`, page.url()).toString());
    await page.getByTestId("delivery-workspace").waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page
      .getByRole("heading", { name: "ڈیلیوری کا ثبوت", exact: true })
      .waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "delivery-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "deliveries" },
);
