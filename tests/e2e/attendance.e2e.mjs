// End to end: a day of attendance for five employees, one of them on leave,
// and the month's summary. The real cloud stand-in process, the real program
// without a display (SQLCipher database, command engine), Debian's chromium.
// Five employees are hired through the bridge and one is put on leave for
// 10 March 2026. On the attendance page the owner opens that day: the leave
// shows in its row, the others are blank. A check-in typed as "9am" is refused
// by the page; then the first employee gets 09:00 to 17:30 and 8.5 hours,
// "Mark blanks present" fills the other blanks and the day is saved: four
// rows are written and the leave stays. The month's summary shows four
// present days, one leave day, the 8.5 hours (8h 30m) and the grade of the
// first employee's later scorecard of the month; her attendance tab shows the
// day and her activity tab her hiring. The page then shows in Urdu,
// right to left.
//
//   node attendance.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: attendance-day.png, attendance-summary.png, attendance-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("attendance.e2e.mjs");
const DAY = "2026-03-10";

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });

    const names = ["Amna Riaz", "Bilal Shah", "Chand Bibi", "Danish Ali", "Erum Khan"];
    const employees = [];
    for (const fullName of names)
      employees.push(await invokeInPage(page, "hr_create_employee", { req: { fullName } }));
    check(
      employees.every((e) => e?.id),
      "employees not created",
    );
    const onLeave = employees[2];
    await invokeInPage(page, "hr_upsert_attendance", {
      req: { employeeId: onLeave.id, attendanceDate: DAY, status: "leave" },
    });
    await waitForSyncToSettle(page);

    // The day, marked on the page.
    await sidebar.getByRole("button", { name: "HR" }).click();
    await sidebar.getByRole("link", { name: "Attendance" }).click();
    const day = page.getByTestId("attendance-day");
    await day.getByLabel("Day").fill(DAY);
    const rows = day.getByTestId("attendance-row");
    const row = (name) => rows.filter({ hasText: name });
    await row(names[4]).waitFor({ timeout: 20_000 });
    check((await rows.count()) === 5, `rows: ${await rows.count()}`);
    // The rows come from the employee list; the day's stored statuses follow.
    const leave = row(onLeave.fullName).getByTestId("attendance-status");
    for (let i = 0; i < 100 && (await leave.inputValue()) !== "leave"; ++i)
      await page.waitForTimeout(200);
    check((await leave.inputValue()) === "leave", "the stored leave is not shown");
    check(
      (await row(names[0]).getByTestId("attendance-status").inputValue()) === "",
      "an unmarked employee is not blank",
    );
    await page.getByText("Leave blank to keep each employee's current status.").waitFor();

    const first = row(names[0]);
    await first.getByTestId("attendance-checkIn").fill("9am");
    await day.getByRole("button", { name: "Mark blanks present" }).click();
    await day.getByTestId("attendance-save").click();
    await page.getByText("Correct the marked fields.").waitFor({ timeout: 10_000 });
    await first.getByTestId("attendance-checkIn").fill("09:00");
    await first.getByTestId("attendance-checkOut").fill("17:30");
    // The hours follow the two times, as the page says, unless they are typed.
    await day.getByTestId("attendance-hours-hint").waitFor();
    const hours = await first.getByTestId("attendance-hoursWorked").inputValue();
    check(hours === "8.5", `hours from 09:00 to 17:30: ${hours}`);
    await shot(page, "attendance-day.png");
    await day.getByTestId("attendance-save").click();
    await page.getByText("Attendance saved for 4 employee(s)").waitFor({ timeout: 20_000 });

    const stored = await invokeInPage(page, "hr_list_attendance", {
      query: { startDate: DAY, endDate: DAY },
    });
    const statusOf = (e) => stored.find((r) => r.employeeId === e.id)?.status;
    check(stored.length === 5, `stored rows: ${stored.length}`);
    check(statusOf(onLeave) === "leave", `the leave became ${statusOf(onLeave)}`);
    check(
      employees.filter((e) => e !== onLeave).every((e) => statusOf(e) === "present"),
      `statuses: ${stored.map((r) => r.status).join(", ")}`,
    );

    // Two days' scorecards of the first employee: the month takes the later one's grade.
    const category = await invokeInPage(page, "hr_upsert_evaluation_category", {
      req: { name: "Punctuality", maxMarks: "10", isActive: true },
    });
    for (const band of [
      { label: "Gold", minScore: "8", bonusPercentage: "10", sortOrder: 0 },
      { label: "Silver", minScore: "0", maxScore: "7.9999", bonusPercentage: "5", sortOrder: 1 },
    ])
      await invokeInPage(page, "hr_upsert_evaluation_grade_band", { req: band });
    for (const [day, marks] of [
      [DAY, "5"],
      ["2026-03-09", "9"],
    ])
      await invokeInPage(page, "hr_upsert_evaluation", {
        req: {
          employeeId: employees[0].id,
          periodStart: day,
          periodEnd: day,
          marks: [{ categoryId: category.id, marksAwarded: marks }],
        },
      });

    // The month's summary.
    const summary = page.getByTestId("attendance-summary");
    await summary.getByLabel("Month").fill("2026-03");
    const summaryRows = summary.getByTestId("summary-row");
    await summaryRows.filter({ hasText: names[4] }).waitFor({ timeout: 20_000 });
    check((await summaryRows.count()) === 5, `summary rows: ${await summaryRows.count()}`);
    const leaveRow = summaryRows.filter({ hasText: onLeave.fullName });
    check(
      (await leaveRow.getByTestId("summary-leave").textContent()) === "1" &&
        (await leaveRow.getByTestId("summary-present").textContent()) === "0",
      `leave row: ${await leaveRow.textContent()}`,
    );
    const firstRow = summaryRows.filter({ hasText: names[0] });
    await firstRow.getByTestId("summary-hours").filter({ hasText: "8h 30m" }).waitFor();
    check(
      (await firstRow.getByTestId("summary-present").textContent()) === "1",
      `first row: ${await firstRow.textContent()}`,
    );
    await firstRow
      .getByTestId("summary-grade")
      .filter({ hasText: /^Silver$/ })
      .waitFor({ timeout: 20_000 })
      .catch(async () =>
        check(
          false,
          `the month's grade: ${await firstRow.getByTestId("summary-grade").textContent()}`,
        ),
      );
    check(
      (await leaveRow.getByTestId("summary-grade").textContent()) === "—",
      `an employee without scorecards: ${await leaveRow.getByTestId("summary-grade").textContent()}`,
    );
    await shot(page, "attendance-summary.png");

    // The employee's tab.
    await page.goto(new URL(`/employees/${employees[0].id}`, page.url()).toString());
    await page.getByRole("heading", { name: names[0] }).waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Attendance" }).click();
    const tab = page.getByTestId("employee-attendance");
    await tab.getByLabel("Month").fill("2026-03");
    await tab.getByTestId("employee-day").filter({ hasText: "Present" }).waitFor({
      timeout: 20_000,
    });
    await tab.getByTestId("employee-hours").filter({ hasText: "8h 30m" }).waitFor();
    // Its activity: the hiring, by whom, with the name recorded.
    await page.getByRole("tab", { name: "Activity" }).click();
    const activity = page.getByTestId("record-activity");
    await activity.getByText("Created").first().waitFor({ timeout: 20_000 });
    check(
      ((await activity.textContent()) ?? "").includes(names[0]),
      `the employee's activity: ${await activity.textContent()}`,
    );

    // In Urdu, right to left.
    await page.goto(new URL("/attendance", page.url()).toString());
    await page.getByTestId("attendance-day").waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "حاضری", exact: true }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "attendance-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "attendance" },
);
