// End to end: a month's payroll generated from the staff data, approved and
// paid. The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. Three employees
// are hired through the bridge: Sana (monthly, two days absent, an advance
// recovered 2,000 a month), Umar (daily, five days present) and Zara
// (monthly, salesman of a completed order with a fixed commission of 500).
// On the payroll page "Generate from employees" opens on last month, paid
// today, refuses a period without dates, then builds March; the run shows
// each line's pay and notes.
// It is approved and marked as paid after their confirmations; the expenses
// page then shows the payroll expense and the advances page Sana's advance
// with 3,000 left.
//
//   node payroll_pay.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: payroll-generated.png, payroll-paid.png, payroll-paid-expense.png,
// payroll-paid-advance.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
  workspaceToday,
} from "./harness.mjs";
import { createLocation } from "./stock_fixture.mjs";

const args = e2eArguments("payroll_pay.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const dialog = page.getByRole("dialog");

    const hire = (fullName, payType, baseRate) =>
      invokeInPage(page, "hr_create_employee", { req: { fullName, payType, baseRate } });
    const sana = await hire("Sana Mir", "monthly", "30000");
    const umar = await hire("Umar Farooq", "daily", "1000");
    const zara = await hire("Zara Sheikh", "monthly", "20000");
    check(sana?.id && umar?.id && zara?.id, "employees not created");
    const attend = (employee, day, status) =>
      invokeInPage(page, "hr_upsert_attendance", {
        req: { employeeId: employee.id, attendanceDate: day, status },
      });
    await attend(sana, "2026-03-02", "absent");
    await attend(sana, "2026-03-03", "absent");
    for (const day of ["02", "03", "04", "05", "06"])
      await attend(umar, `2026-03-${day}`, "present");
    const advance = await invokeInPage(page, "hr_create_advance", {
      req: {
        employeeId: sana.id,
        advanceDate: "2026-02-10",
        amount: "5000",
        recoveryPerPeriod: "2000",
        paymentMethod: "cash",
      },
    });
    check(advance?.advanceNumber, `advance not created: ${JSON.stringify(advance)}`);

    // Zara's commission: a fixed 500 on an order of a custom line, earned when the order completes.
    const branch = await createLocation(page, "Main store", true);
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Amna Traders",
        customerType: "retail",
        contact: {},
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const orderFields = {
      customerId: customer.id,
      locationId: branch.id,
      orderDate: "2026-03-05",
      shippingAmount: "0",
      items: [
        {
          customName: "Installation",
          billReference: "B-1",
          quantity: "1",
          unitPrice: "10000",
          taxRate: "0",
          discountRate: "0",
        },
      ],
    };
    const order = await invokeInPage(page, "trading_create_sales_order", { req: orderFields });
    await invokeInPage(page, "trading_assign_salesmen", {
      req: {
        salesOrderId: order.id,
        assignments: [
          { employeeId: zara.id, commissionType: "fixed_amount", commissionValue: "500" },
        ],
      },
    });
    const confirmed = await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
    const completed = await invokeInPage(page, "trading_update_sales_order", {
      id: order.id,
      req: {
        ...orderFields,
        items: [{ ...orderFields.items[0], id: confirmed.items?.[0]?.id }],
        version: confirmed.version,
      },
    });
    check(completed?.status === "completed", `order not completed: ${JSON.stringify(completed)}`);
    await waitForSyncToSettle(page);

    // Generated from the staff data.
    await sidebar.getByRole("button", { name: "Finance" }).click();
    await sidebar.getByRole("link", { name: "Payroll" }).click();
    await page.getByText("No payroll runs yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Generate from employees" }).click();
    const today = workspaceToday();
    const [year, month] = today.split("-").map(Number);
    const lastMonth =
      month === 1 ? `${year - 1}-12` : `${year}-${String(month - 1).padStart(2, "0")}`;
    const opened = [
      await dialog.getByLabel("Period start").inputValue(),
      await dialog.getByLabel("Pay date").inputValue(),
    ];
    check(
      opened[0] === `${lastMonth}-01` && opened[1] === today,
      `the run opens on ${opened.join(", paid ")}, not last month paid today`,
    );
    await dialog.getByLabel("Period start").fill("");
    await dialog.getByRole("button", { name: "Generate", exact: true }).click();
    await dialog.getByText("Period start date is required").waitFor({ timeout: 10_000 });
    await dialog.getByLabel("Period start").fill("2026-03-01");
    await dialog.getByLabel("Period end").fill("2026-03-31");
    await dialog.getByLabel("Pay date").fill("2026-04-01");
    await dialog.getByRole("button", { name: "Generate", exact: true }).click();
    await page.getByTestId("payroll-detail").waitFor({ timeout: 20_000 });
    const line = (name) => page.getByTestId("payroll-item").filter({ hasText: name });
    await line("Sana Mir").getByTestId("item-netAmount").filter({ hasText: "25,692" }).waitFor({
      timeout: 20_000,
    });
    await line("Sana Mir")
      .getByText(`Absent 2 days: 2307.69 · Advance ${advance.advanceNumber}: 2000`)
      .waitFor();
    await line("Umar Farooq").getByTestId("item-netAmount").filter({ hasText: "5,000" }).waitFor();
    await line("Zara Sheikh")
      .getByTestId("item-commissionAmount")
      .filter({ hasText: "500" })
      .waitFor();
    await line("Zara Sheikh").getByTestId("item-netAmount").filter({ hasText: "20,500" }).waitFor();
    await page.getByTestId("payroll-net").filter({ hasText: "51,192" }).waitFor();
    await shot(page, "payroll-generated.png");

    // Approved, then paid, each after its confirmation.
    await waitForSyncToSettle(page);
    await page.getByRole("button", { name: "Approve" }).click();
    await dialog.getByRole("button", { name: "Approve" }).click();
    await page.getByTestId("payroll-status").filter({ hasText: "Approved" }).waitFor({
      timeout: 20_000,
    });
    // The sync's accept of the approval gives the run the server's version,
    // which the page reads back when the cycle ends: a payment sent with the
    // version the approval answered before that is refused as changed elsewhere.
    await waitForSyncToSettle(page);
    await page.getByRole("button", { name: "Mark as paid" }).click();
    await dialog
      .getByText(/Mark PAY-\d{4}-00001 as paid\?/)
      .first()
      .waitFor();
    await dialog.getByRole("button", { name: "Mark as paid" }).click();
    await page.getByTestId("payroll-status").filter({ hasText: "Paid" }).waitFor({
      timeout: 20_000,
    });
    await page.getByTestId("payroll-paid").filter({ hasText: "51,192" }).waitFor();
    await shot(page, "payroll-paid.png");
    const [stored] = await invokeInPage(page, "finance_list_payroll_runs", {});
    check(
      stored.status === "paid" && stored.paidAmount === "51192.3100",
      `stored run: ${JSON.stringify(stored)}`,
    );

    // The payroll expense, and what is left of Sana's advance.
    await page.goto(new URL("/expenses", page.url()).toString());
    const expense = page
      .getByTestId("expense-row")
      .filter({ hasText: /Payroll Run #PAY-\d{4}-00001/ });
    await expense.filter({ hasText: "51,192" }).waitFor({ timeout: 20_000 });
    await shot(page, "payroll-paid-expense.png");
    await page.goto(new URL("/advances", page.url()).toString());
    const advanceRow = page.getByTestId("advance-row").filter({ hasText: advance.advanceNumber });
    await advanceRow.filter({ hasText: "3,000" }).waitFor({ timeout: 20_000 });
    await shot(page, "payroll-paid-advance.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "payroll_pay" },
);
