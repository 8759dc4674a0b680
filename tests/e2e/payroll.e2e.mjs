// End to end: a payroll run entered by hand, one line edited, approved. The
// real cloud stand-in process, the real program without a display (SQLCipher
// database, command engine), Debian's chromium. Two employees are hired
// through the bridge; on the payroll page the editor first refuses a run
// without dates, then takes a run for March with a line per employee (each
// line's net worked out as the amounts are typed) and saves it as a draft.
// On the run's page Sana's line gets an allowance (its net follows), then the
// run is approved after its confirmation. Sana's payroll tab shows her line
// of the approved run. Umar is given a branch on his form, and a run generated
// for that branch pays him (one for a branch with no staff is refused in words
// that say so); the payroll page then shows in Urdu, right to left.
//
//   node payroll.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: payroll-form.png, payroll-approved.png, payroll-employee.png, payroll-ur.png.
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

const args = e2eArguments("payroll.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const dialog = page.getByRole("dialog");

    const sana = await invokeInPage(page, "hr_create_employee", { req: { fullName: "Sana Mir" } });
    const umar = await invokeInPage(page, "hr_create_employee", {
      req: { fullName: "Umar Farooq" },
    });
    check(sana?.id && umar?.id, "employees not created");
    await waitForSyncToSettle(page);

    // The run, entered by hand.
    await sidebar.getByRole("button", { name: "Finance" }).click();
    await sidebar.getByRole("link", { name: "Payroll" }).click();
    await page.getByText("No payroll runs yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New payroll run" }).click();
    await dialog.getByRole("button", { name: "Save run" }).click();
    await dialog.getByText("Period start date is required").waitFor({ timeout: 10_000 });
    await dialog.getByText("Add at least one employee before saving").waitFor();
    await dialog.getByLabel("Period start").fill("2026-03-01");
    await dialog.getByLabel("Period end").fill("2026-03-31");
    await dialog.getByLabel("Pay date").fill("2026-04-01");
    const lines = [
      [sana, "30000", "1500", "28,500"],
      [umar, "25000", "0", "25,000"],
    ];
    for (const [i, [employee, gross, deductions, net]] of lines.entries()) {
      await dialog.getByRole("button", { name: "Add employee" }).click();
      await pickRecord(
        dialog.locator(`#payroll-line-${i}-employee`),
        employee.code,
        employee.fullName,
      );

      await dialog.locator(`#payroll-line-${i}-grossAmount`).fill(gross);
      await dialog.locator(`#payroll-line-${i}-deductionsAmount`).fill(deductions);
      await dialog.getByTestId("payroll-line-net").nth(i).filter({ hasText: net }).waitFor();
    }
    await shot(page, "payroll-form.png");
    await dialog.getByRole("button", { name: "Save run" }).click();
    const row = page.getByTestId("payroll-row").filter({ hasText: "Draft" });
    await row.waitFor({ timeout: 20_000 });
    const rowText = (await row.textContent()) ?? "";
    check(/PAY-\d{4}-00001/.test(rowText), `run number: ${rowText}`);
    check(rowText.includes("53,500"), `run net: ${rowText}`);

    // One line edited on the run's page, once the upload settled.
    await waitForSyncToSettle(page);
    await row.getByRole("link").click();
    await page.getByTestId("payroll-detail").waitFor({ timeout: 20_000 });
    const sanaLine = page.getByTestId("payroll-item").filter({ hasText: "Sana Mir" });
    await sanaLine.getByRole("button", { name: "Edit" }).click();
    await dialog.locator("#payroll-item-allowancesAmount").fill("2000");
    await dialog.getByTestId("payroll-item-net").filter({ hasText: "30,500" }).waitFor();
    await dialog.getByRole("button", { name: "Save run" }).click();
    await sanaLine.getByTestId("item-netAmount").filter({ hasText: "30,500" }).waitFor({
      timeout: 20_000,
    });
    await page.getByTestId("payroll-net").filter({ hasText: "55,500" }).waitFor();

    // Approved after its confirmation.
    await waitForSyncToSettle(page);
    await page.reload();
    await page.getByTestId("payroll-detail").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Approve" }).click();
    await dialog
      .getByText(/Approve PAY-\d{4}-00001\?/)
      .first()
      .waitFor();
    await dialog.getByRole("button", { name: "Approve" }).click();
    await page.getByTestId("payroll-status").filter({ hasText: "Approved" }).waitFor({
      timeout: 20_000,
    });
    await shot(page, "payroll-approved.png");
    const [stored] = await invokeInPage(page, "finance_list_payroll_runs", {});
    check(
      stored.status === "approved" && stored.itemCount === 2 && stored.approvedBy,
      `stored run: ${JSON.stringify(stored)}`,
    );

    // Sana's payroll tab.
    await page.goto(new URL(`/employees/${sana.id}`, page.url()).toString());
    await page.getByRole("heading", { name: "Sana Mir" }).waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Payroll" }).click();
    const onTab = page.getByTestId("employee-payroll-row");
    await onTab.filter({ hasText: "30,500" }).filter({ hasText: "Approved" }).waitFor({
      timeout: 20_000,
    });
    check((await onTab.count()) === 1, "the tab shows another employee's line");
    await shot(page, "payroll-employee.png");

    // A run of one branch: the branch is chosen on the employee's form, and "Generate" for
    // that branch pays him; for a branch with no one the refusal says so, not "check the form".
    const saddar = await createLocation(page, "Saddar Branch");
    await createLocation(page, "Empty Branch");
    await page.goto(new URL(`/employees/${umar.id}`, page.url()).toString());
    await page.getByRole("button", { name: "Edit employee" }).click();
    await dialog.getByLabel("Branch", { exact: true }).selectOption({ label: "Saddar Branch" });
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await dialog.waitFor({ state: "detached", timeout: 20_000 });
    const moved = await invokeInPage(page, "hr_get_employee", { id: umar.id });
    check(moved.locationId === saddar.id, `Umar's branch: ${JSON.stringify(moved)}`);
    await waitForSyncToSettle(page);
    const generate = async (branchName) => {
      await page.goto(new URL("/payroll", page.url()).toString());
      await page.getByRole("button", { name: "Generate from employees" }).click();
      await dialog.getByLabel("Period start").fill("2026-04-01");
      await dialog.getByLabel("Period end").fill("2026-04-30");
      await dialog.getByLabel("Pay date").fill("2026-05-01");
      await pickRecord(dialog.getByLabel("Branch", { exact: true }), branchName, branchName);
      await dialog.getByRole("button", { name: "Generate", exact: true }).click();
    };
    await generate("Empty Branch");
    const refusal = page.locator("[data-variant]").filter({ hasText: "no active employees" });
    await refusal.waitFor({ timeout: 20_000 });
    check(
      !(await refusal.innerText()).includes("highlighted fields"),
      `the refusal points at fields: ${await refusal.innerText()}`,
    );
    await generate("Saddar Branch");
    await page.waitForURL(/\/payroll\/[0-9a-f-]{36}$/, { timeout: 20_000 });
    const branchRun = await invokeInPage(page, "finance_get_payroll_run", {
      id: new URL(page.url()).pathname.split("/").pop(),
    });
    check(
      branchRun.locationId === saddar.id &&
        branchRun.items.length === 1 &&
        branchRun.items[0].userId === umar.id,
      `the branch's run: ${JSON.stringify(branchRun)}`,
    );

    // In Urdu, right to left.
    await page.goto(new URL("/payroll", page.url()).toString());
    await page.getByTestId("payroll-row").first().waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "تنخواہ" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "payroll-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "payroll" },
);
