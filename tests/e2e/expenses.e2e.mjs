// End to end: an expense from its category to its payment, and a salary
// advance given and cancelled. The real cloud stand-in process, the real
// program without a display (SQLCipher database, command engine), Debian's
// chromium. The owner creates the category "Rent" on the expense categories
// page (after its own check refuses an empty name), records an expense of
// 1200 under it on the expenses page (after the page asks for its branch,
// payee and payer), approves it and marks it paid by bank
// (each after its confirmation); the summary shows the paid total, the
// expense shows what was paid and the transactions page lists the payment of
// 1200. An employee is hired through the bridge; an advance of 500 is given
// on the advances page, shows on the employee's advances tab, and is
// cancelled there. The expenses page then shows in Urdu, right to left.
//
//   node expenses.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: expenses-form.png, expenses-paid.png, advances.png, expenses-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickRecord,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
} from "./harness.mjs";
import { createLocation } from "./stock_fixture.mjs";

const args = e2eArguments("expenses.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await createLocation(page, "Main Shop");
    const dialog = page.getByRole("dialog");

    // The category.
    await sidebar.getByRole("button", { name: "Finance" }).click();
    await sidebar.getByRole("link", { name: "Expense Categories" }).click();
    await page.getByText("No expense categories yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New category" }).click();
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Name is required").waitFor({ timeout: 10_000 });
    await dialog.getByLabel("Name").fill("Rent");
    await dialog.getByRole("button", { name: "Save" }).click();
    const category = page.getByTestId("category-row").filter({ hasText: "Rent" });
    await category.waitFor({ timeout: 20_000 });
    check(/EXC-\d{4}-00001/.test((await category.textContent()) ?? ""), "category code not drawn");

    // The expense, recorded on the page.
    await sidebar.getByRole("link", { name: "Expenses", exact: true }).click();
    await page.getByText("No expenses yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New expense" }).click();
    await dialog.getByLabel("Category").selectOption({ label: "Rent" });
    // The branch, the payee and the payer are asked for before anything is sent.
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Location is required").waitFor({ timeout: 10_000 });
    await dialog.getByText("Payee is required").waitFor({ timeout: 10_000 });
    await dialog.getByText("Payer is required").waitFor({ timeout: 10_000 });
    await pickRecord(dialog.getByLabel("Branch", { exact: true }), "Main", "Main Shop");
    await dialog.getByLabel("Payee").fill("City Properties");
    await dialog.getByLabel("Payer").fill("Front desk");
    await dialog.getByLabel("Description").fill("March rent");
    await dialog.getByLabel("Amount", { exact: true }).fill("1200");
    await dialog.getByTestId("expense-total").filter({ hasText: "1,200" }).waitFor();
    await shot(page, "expenses-form.png");
    await dialog.getByRole("button", { name: "Save" }).click();
    const row = () => page.getByTestId("expense-row").filter({ hasText: "City Properties" });
    await row().filter({ hasText: "Draft" }).waitFor({ timeout: 20_000 });

    // Each step acts on the version the expense has once its upload settled.
    const step = async (button, confirm, status) => {
      await waitForSyncToSettle(page);
      await page.reload();
      await row().filter({ hasText: button }).waitFor({ timeout: 20_000 });
      await row().getByRole("button", { name: button }).click();
      await confirm();
      await row().filter({ hasText: status }).waitFor({ timeout: 20_000 });
    };
    await step(
      "Approve",
      async () => {
        await dialog
          .getByText(/Approve EXP-\d{4}-00001\?/)
          .first()
          .waitFor();
        await dialog.getByRole("button", { name: "Approve" }).click();
      },
      "Approved",
    );
    await step(
      "Mark as paid",
      async () => {
        await dialog.getByLabel("Payment method").selectOption({ label: "Bank" });
        await dialog.getByRole("button", { name: "Mark as paid" }).click();
      },
      "Paid",
    );
    await page.getByTestId("metric-paid-total").filter({ hasText: "1,200" }).waitFor({
      timeout: 20_000,
    });
    await row().getByTestId("expense-paid").filter({ hasText: "1,200" }).waitFor({
      timeout: 20_000,
    });
    await shot(page, "expenses-paid.png");

    // The payment is one of the transactions.
    await sidebar.getByRole("link", { name: "Transactions" }).click();
    const payment = page.getByTestId("transaction-row").filter({ hasText: "1,200" });
    await payment.waitFor({ timeout: 20_000 });
    const paymentText = (await payment.textContent()) ?? "";
    check(
      paymentText.includes("Posted") && paymentText.includes("Paid"),
      `payment: ${paymentText}`,
    );

    // A salary advance, given and cancelled.
    const employee = await invokeInPage(page, "hr_create_employee", {
      req: { fullName: "Rafiq Ahmed" },
    });
    check(employee?.id, "employee not created");
    await sidebar.getByRole("button", { name: "HR" }).click();
    await sidebar.getByRole("link", { name: "Salary Advances" }).click();
    await page.getByText("No salary advances yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Give advance" }).click();
    await pickRecord(dialog.getByLabel("Employee"), "Rafiq", "Rafiq Ahmed");
    await dialog.getByLabel("Amount").fill("500");
    await dialog.getByRole("button", { name: "Save" }).click();
    const advance = page.getByTestId("advance-row").filter({ hasText: "Rafiq Ahmed" });
    await advance.filter({ hasText: "Outstanding" }).waitFor({ timeout: 20_000 });
    await page.getByTestId("metric-outstanding").filter({ hasText: "500" }).waitFor();
    await shot(page, "advances.png");

    await waitForSyncToSettle(page);
    await page.goto(new URL(`/employees/${employee.id}`, page.url()).toString());
    await page.getByRole("heading", { name: "Rafiq Ahmed" }).waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Advances" }).click();
    const onTab = page.getByTestId("employee-advances").getByTestId("advance-row");
    await onTab.filter({ hasText: "Outstanding" }).waitFor({ timeout: 20_000 });
    await onTab.getByRole("button", { name: "Cancel advance" }).click();
    await dialog.getByRole("button", { name: "Cancel advance" }).click();
    await onTab.filter({ hasText: "Cancelled" }).waitFor({ timeout: 20_000 });
    const [stored] = await invokeInPage(page, "hr_list_advances", {});
    const expense = await invokeInPage(page, "finance_get_expense", { id: stored.expenseId });
    check(
      stored.status === "cancelled" && expense.status === "cancelled",
      `advance ${stored.status}, its expense ${expense.status}`,
    );

    // In Urdu, right to left.
    await page.goto(new URL("/expenses", page.url()).toString());
    await row().waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "اخراجات" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "expenses-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "expenses" },
);
