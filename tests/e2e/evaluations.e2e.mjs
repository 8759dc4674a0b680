// End to end: a day's scorecards. The real cloud stand-in process, the real
// program without a display (SQLCipher database, command engine), Debian's
// chromium. Three employees are hired through the bridge. On the evaluations
// page the owner defines two categories ("Punctuality" out of 10, "Quality"
// out of 5, after the editor's own check refuses an empty maximum) and a grade
// band "Gold" from 12 with a 5 % bonus, then scores one day for the three
// employees: the totals and grades follow the typed marks, a mark above its
// maximum blocks saving until it is mended, and the saved day comes back
// after a reload with the grades the back end gave. Gold lowered to 10
// marks: the saved grades stay as stored (shown with what the current bands
// give) until "Re-grade" saves them again, Gold for all three. The page then shows in
// Urdu, right to left.
//
//   node evaluations.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: evaluations.png, evaluations-ur.png.
import {
  cancelTyped,
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("evaluations.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const dialog = page.getByRole("dialog");

    const names = ["Asma Noor", "Bilal Shah", "Kamran Ali"];
    for (const fullName of names) {
      const e = await invokeInPage(page, "hr_create_employee", {
        req: { fullName, baseRate: "30000" },
      });
      check(e?.id, `employee ${fullName} not created`);
    }
    const existing = await invokeInPage(page, "hr_list_evaluation_categories", {});

    await sidebar.getByRole("button", { name: "HR" }).click();
    await sidebar.getByRole("link", { name: "Evaluations" }).click();
    await page.getByRole("heading", { name: "Evaluations" }).waitFor({ timeout: 20_000 });
    if (existing.length === 0) {
      await page
        .getByText("No evaluation categories are configured for this tenant.")
        .waitFor({ timeout: 20_000 });
    }

    // The scheme.
    const addCategory = async (name, max, sort) => {
      await page.getByRole("button", { name: "New category" }).click();
      await dialog.getByLabel("Name").fill(name);
      await dialog.getByLabel("Maximum marks").fill(max);
      await dialog.getByLabel("Sort order").fill(sort);
      await dialog.getByRole("button", { name: "Save" }).click();
      await page
        .getByTestId("category-item")
        .filter({ hasText: name })
        .waitFor({ timeout: 20_000 });
    };
    await page.getByRole("button", { name: "New category" }).click();
    await dialog.getByLabel("Name").fill("Punctuality");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Maximum marks must be greater than zero").waitFor({ timeout: 10_000 });
    await cancelTyped(page, dialog);
    await addCategory("Punctuality", "10", "1");
    await addCategory("Quality", "5", "2");
    await page.getByRole("button", { name: "New grade band" }).click();
    await dialog.getByLabel("Grade", { exact: true }).fill("Gold");
    await dialog.getByLabel("Minimum score").fill("12");
    await dialog.getByLabel("Bonus percentage").fill("5");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByTestId("band-item").filter({ hasText: "Gold" }).waitFor({ timeout: 20_000 });

    // The day's scorecards.
    await page.getByLabel("Day").fill("2026-03-02");
    const rowOf = (name) => page.getByTestId("scorecard-row").filter({ hasText: name });
    await rowOf("Kamran Ali").waitFor({ timeout: 20_000 });
    const mark = (category, name) => page.getByLabel(`${category} marks for ${name}`);
    await mark("Punctuality", "Asma Noor").fill("9");
    await mark("Quality", "Asma Noor").fill("4.5");
    await mark("Punctuality", "Bilal Shah").fill("7");
    await mark("Quality", "Bilal Shah").fill("6"); // above its maximum
    await mark("Punctuality", "Kamran Ali").fill("10");
    await rowOf("Asma Noor")
      .getByTestId("scorecard-total")
      .filter({ hasText: "13.5 / 15" })
      .waitFor();
    await rowOf("Asma Noor").getByTestId("scorecard-grade").filter({ hasText: "Gold" }).waitFor();
    check(await page.getByTestId("save-scorecards").isDisabled(), "a mark above its maximum saves");
    await mark("Quality", "Bilal Shah").fill("3");
    await rowOf("Bilal Shah")
      .getByTestId("scorecard-grade")
      .filter({ hasText: "Unranked" })
      .waitFor();
    await page.getByTestId("save-scorecards").click();
    await page.getByText("3 scorecards saved").waitFor({ timeout: 20_000 });

    await page.reload();
    await page.getByLabel("Day").fill("2026-03-02");
    await rowOf("Kamran Ali")
      .getByTestId("scorecard-total")
      .filter({ hasText: "10 / 15" })
      .waitFor({
        timeout: 20_000,
      });
    const stored = await invokeInPage(page, "hr_list_evaluations", {
      query: { periodStart: "2026-03-02", periodEnd: "2026-03-02" },
    });
    check(stored.length === 3, `stored evaluations: ${stored.length}`);
    const gold = stored.filter((e) => e.gradeLabelSnapshot === "Gold");
    check(
      gold.length === 1 && Number(gold[0].bonusAmount) === 1500,
      `gold: ${JSON.stringify(gold.map((e) => [e.totalScore, e.bonusAmount]))}`,
    );

    // The bands say they compare total marks; lowering Gold to 10 marks leaves
    // the saved day's grades as stored (payroll reads them) until re-graded.
    await page
      .getByTestId("band-item")
      .filter({ hasText: "Gold" })
      .getByText("12 – ∞ marks")
      .waitFor();
    await page
      .getByTestId("band-item")
      .filter({ hasText: "Gold" })
      .getByRole("button", { name: "Edit" })
      .click();
    await dialog.getByTestId("band-unit").filter({ hasText: "now out of 15" }).waitFor();
    await dialog.getByLabel("Minimum score").fill("10");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByTestId("band-item").getByText("10 – ∞ marks").waitFor({ timeout: 20_000 });
    await rowOf("Kamran Ali")
      .getByTestId("scorecard-current-grade")
      .filter({ hasText: "By the current bands: Gold 5 %" })
      .waitFor({ timeout: 20_000 });
    check(
      (await rowOf("Kamran Ali").getByTestId("scorecard-grade").innerText()).startsWith(
        "Unranked",
      ) && (await rowOf("Kamran Ali").getByTestId("scorecard-bonus").innerText()).trim() === "0 %",
      `Kamran's grade: ${await rowOf("Kamran Ali").innerText()}`,
    );
    await page.getByTestId("regrade-note").filter({ hasText: "2 saved scorecards" }).waitFor();
    await page.getByRole("button", { name: "Re-grade 2 saved scorecards" }).click();
    await page.getByText("2 scorecards re-graded").waitFor({ timeout: 20_000 });
    await page.getByTestId("regrade-note").waitFor({ state: "detached", timeout: 20_000 });
    await rowOf("Kamran Ali")
      .getByTestId("scorecard-grade")
      .filter({ hasText: /^Gold$/ })
      .waitFor();
    const regraded = await invokeInPage(page, "hr_list_evaluations", {
      query: { periodStart: "2026-03-02", periodEnd: "2026-03-02" },
    });
    check(
      regraded.filter((e) => e.gradeLabelSnapshot === "Gold").length === 3 &&
        regraded.every((e) => Number(e.bonusPercentage) === 5),
      `re-graded: ${JSON.stringify(regraded.map((e) => [e.totalScore, e.gradeLabelSnapshot]))}`,
    );
    await shot(page, "evaluations.png");

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "جائزے" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "evaluations-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "evaluations" },
);
