// End to end: a customer receipt recorded on the transactions page and
// allocated to a sales order. The real cloud stand-in process, the real
// program without a display (SQLCipher database, command engine), Debian's
// chromium. A branch and a customer are made through the page's own bridge;
// the sales order of 300 reaches the program as another device's change,
// pulled from the stand-in. The owner records a posted receipt of 150 in the
// page's form (after its own checks refuse an empty amount), the receipt is
// allocated 100 to the order, and the page shows the order's number, the
// allocated 100 and an unallocated total of 50; an allocation above what the
// order has open is refused whole; the page then shows in Urdu, right to left.
//
//   node transactions.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: transactions-form.png, transactions-allocated.png, transactions-ur.png.
import crypto from "node:crypto";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickRecord,
  screenshots,
  standinControl,
  startSignedIn,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("transactions.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);

    const branch = await invokeInPage(page, "inv_create_location", {
      req: {
        name: "Main Branch",
        code: "MAIN",
        locationType: "store",
        isActive: true,
        isDefault: true,
      },
    });
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Amna Traders",
        customerType: "retail",
        contact: {},
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    check(branch?.id && customer?.id, "branch or customer not created");
    // The signed-in user, as the creator of a draft that is then removed.
    const probe = await invokeInPage(page, "finance_create_transaction", {
      req: { txType: "out", txDate: "2026-02-01", partyType: "other", amount: "1" },
    });
    await waitForSyncToSettle(page);
    const uploaded = await invokeInPage(page, "finance_get_transaction", { id: probe.id });
    await invokeInPage(page, "finance_delete_transaction", {
      id: probe.id,
      version: uploaded.version,
    });

    // The order arrives from the cloud, written there by another device.
    const order = crypto.randomUUID();
    await standinControl(run.cloud, "sync/rows", {
      tenantId: customer.tenantId,
      table: "sales_orders",
      id: order,
      data: {
        so_number: "SO-E2E-0001",
        customer_id: customer.id,
        location_id: branch.id,
        status: "confirmed",
        order_date: "2026-02-01",
        subtotal: "300.0000",
        tax_amount: "0.0000",
        discount_amount: "0.0000",
        shipping_amount: "0.0000",
        total_amount: "300.0000",
        paid_amount: "0.0000",
        created_by: probe.createdBy,
        deleted_at: null,
        created_at: "2026-02-01T09:00:00.000Z",
        updated_at: "2026-02-01T09:00:00.000Z",
      },
    });
    await invokeInPage(page, "trigger_sync", {});
    await waitForSyncToSettle(page);

    // The receipt, recorded on the page.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Finance" }).click();
    await sidebar.getByRole("link", { name: "Transactions" }).click();
    await page.getByText("No transactions yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/transactions", `transactions page: ${page.url()}`);
    await page.getByRole("button", { name: "Record payment" }).click();
    const form = page.getByTestId("transaction-form");
    await form.getByRole("button", { name: "Record and post" }).click();
    await form.getByText("Amount is required").waitFor({ timeout: 10_000 });
    await form.getByText("Party is required").waitFor({ timeout: 10_000 });
    await pickRecord(form.getByLabel("Party", { exact: true }), "Amna", "Amna Traders");
    await pickRecord(form.getByLabel("Branch"), "Main", "Main Branch");
    await form.getByLabel("Amount").fill("150");
    await form.getByLabel("Method").selectOption({ label: "Bank" });
    await shot(page, "transactions-form.png");
    await form.getByRole("button", { name: "Record and post" }).click();
    const row = page.getByTestId("transaction-row").filter({ hasText: "Amna Traders" });
    await row.waitFor({ timeout: 20_000 });
    check(((await row.textContent()) ?? "").includes("Posted"), `row: ${await row.textContent()}`);

    // Allocated to the order, through the program's own command, with the
    // version the receipt has after its upload.
    await waitForSyncToSettle(page);
    const [receipt] = await invokeInPage(page, "finance_list_transactions", {
      partyType: "customer",
      partyId: customer.id,
    });
    check(
      receipt?.status === "posted" && receipt.amount === "150.0000",
      `receipt: ${JSON.stringify(receipt)}`,
    );
    const refused = await page.evaluate(
      async ([id, version, so]) => {
        try {
          await window.__FERROVANE__.invoke("finance_allocate_transaction", {
            req: {
              id,
              version,
              allocations: [{ appliesToType: "sales_order", appliesToId: so, amount: "150.0001" }],
            },
          });
          return null;
        } catch (e) {
          return typeof e === "string" ? e : JSON.stringify(e);
        }
      },
      [receipt.id, receipt.version, order],
    );
    check(
      refused && refused.includes("allocation total must not exceed transaction amount"),
      `refused: ${refused}`,
    );
    const allocated = await invokeInPage(page, "finance_allocate_transaction", {
      req: {
        id: receipt.id,
        version: receipt.version,
        allocations: [{ appliesToType: "sales_order", appliesToId: order, amount: "100" }],
      },
    });
    check(
      allocated.allocations?.[0]?.referenceNumber === "SO-E2E-0001" &&
        allocated.allocations[0].amount === "100.0000",
      `allocated: ${JSON.stringify(allocated)}`,
    );

    // The page, read again, shows the allocation and what stays open.
    await page.reload();
    const listed = page.getByTestId("transaction-row").filter({ hasText: "SO-E2E-0001" });
    await listed.waitFor({ timeout: 20_000 });
    const allocatedCell = (await listed.getByTestId("transaction-allocated").textContent()) ?? "";
    check(allocatedCell.includes("100"), `allocated cell: ${allocatedCell}`);
    // The totals come in their own read.
    await page
      .getByTestId("metric-unallocated")
      .filter({ hasText: "50" })
      .waitFor({ timeout: 20_000 });
    await page
      .getByTestId("metric-received")
      .filter({ hasText: "150" })
      .waitFor({ timeout: 20_000 });
    await shot(page, "transactions-allocated.png");

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "لین دین" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "transactions-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "transactions" },
);
