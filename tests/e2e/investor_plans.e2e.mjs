// End to end: earning plans, the investor ledger page and ending a branch
// ownership. The real cloud stand-in process, the real program without a
// display (SQLCipher database, command engine), Debian's chromium. An
// investor's investment is recorded; in the workspace the owner creates an
// earning plan by its return type (the form's own checks first) and sees it
// with its next accrual date; on the investor ledger page each entry names its
// investment, "Pay Investor" offers the investment with its outstanding
// balance, and the payout shows in the running balance; on the locations
// page an owner of a branch is added and the ownership ended (its plan saved
// as ended). The ledger page then shows in Urdu.
//
//   node investor_plans.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: investor-plans.png, investor-ledger.png, branch-owner-ended.png,
// investor-ledger-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  workspaceToday,
} from "./harness.mjs";

const args = e2eArguments("investor_plans.e2e.mjs");

const digits = (text) => (text ?? "").replace(/[^\d.-]/g, "");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const dialog = page.getByRole("dialog");
    const go = (path) => page.goto(new URL(path, page.url()).toString());

    const investor = await invokeInPage(page, "investor_create", {
      req: { name: "Amina Capital", investorType: "company" },
    });
    await invokeInPage(page, "investor_create", {
      req: { name: "Bilal Khan", investorType: "individual" },
    });
    const branch = await invokeInPage(page, "inv_create_location", {
      req: {
        name: "Saddar Branch",
        code: "SDR",
        locationType: "store",
        isActive: true,
        isDefault: false,
      },
    });
    const recorded = await invokeInPage(page, "investment_record", {
      req: {
        investorId: investor.id,
        investmentKind: "loan",
        principalAmount: "1000",
        startDate: "2026-01-01",
      },
    });
    check(recorded?.investment?.status === "active", "the investment was not recorded");

    // A plan by its return type, checked by the form first.
    await go(`/investors/${investor.id}`);
    await page.getByRole("heading", { name: "Amina Capital" }).waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Plans" }).click();
    await page.getByText("No earning plans yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New plan" }).click();
    await dialog.getByLabel("Name").fill("Growth");
    await dialog.getByLabel("Return type").selectOption({ label: "Percent of branch net profit" });
    await dialog.getByRole("button", { name: "Save plan" }).click();
    await dialog.getByText("Location is required").waitFor({ timeout: 10_000 });
    await dialog.getByText("Profit share must be above 0 and at most 100").waitFor();
    await dialog.getByLabel("Return type").selectOption({ label: "Percent of company sales" });
    await dialog.getByLabel("Rate (%)").fill("5");
    await dialog.getByLabel("Start date").fill("2026-01-01");
    await dialog.getByRole("button", { name: "Save plan" }).click();
    const planRow = page.getByTestId("plan-row").filter({ hasText: "Growth" });
    await planRow.waitFor({ timeout: 20_000 });
    const rowText = (await planRow.textContent()) ?? "";
    check(rowText.includes("Percent of company sales"), `the plan's type: ${rowText}`);
    check(rowText.includes("Monthly") && rowText.includes("5 %"), `the plan's terms: ${rowText}`);
    const next = (await planRow.getByTestId("plan-next-accrual").textContent()) ?? "";
    check(/31/.test(next) && /2026/.test(next), `the plan's next accrual: ${next}`);
    const [plan] = await invokeInPage(page, "investment_plan_list", {});
    check(
      plan?.method === "profit_share" &&
        plan?.scope === "company" &&
        plan?.profitBasis === undefined &&
        plan?.profitSharePercent === "5.0000" &&
        plan?.period === "monthly" &&
        plan?.investmentId === recorded.investment.id,
      `the stored plan: ${JSON.stringify(plan)}`,
    );
    await shot(page, "investor-plans.png");

    // Paid from the ledger page: the payout in the running balance.
    await go("/investor-ledger");
    await page.getByRole("heading", { name: "Investor ledger" }).waitFor({ timeout: 20_000 });
    const principal = page.getByTestId("ledger-row").filter({ hasText: "Principal Received" });
    await principal.waitFor({ timeout: 20_000 });
    // Each entry names its investment, as the investor's own ledger tab does.
    const number = recorded.investment.investmentNumber;
    await principal
      .getByTestId("ledger-investment")
      .filter({ hasText: number })
      .waitFor({ timeout: 20_000 })
      .catch(async () =>
        check(
          false,
          `the entry's investment: ${await principal.getByTestId("ledger-investment").textContent()}, not ${number}`,
        ),
      );
    await page.getByRole("button", { name: "Pay Investor" }).click();
    const choice = dialog.getByLabel("Investment");
    await choice.waitFor();
    const offered = (await choice.locator("option:checked").textContent()) ?? "";
    check(
      offered.startsWith("Amina Capital — ") &&
        offered.endsWith(" outstanding") &&
        /1,000/.test(offered),
      `the offered investment: ${offered}`,
    );
    check(
      (await dialog.getByLabel("Amount").inputValue()) === "1000",
      "the amount is not pre-filled",
    );
    const today = workspaceToday();
    check(
      (await dialog.getByLabel("Date").inputValue()) === today,
      "the date is not the workspace's business day",
    );
    await dialog.getByLabel("Amount").fill("250");
    await dialog.getByLabel("Method").selectOption({ label: "Bank" });
    await dialog.getByRole("button", { name: "Record payout" }).click();
    await page.getByText("Payout recorded successfully").first().waitFor({ timeout: 20_000 });
    const payout = page.getByTestId("ledger-row").filter({ hasText: "Payout" });
    await payout.waitFor({ timeout: 20_000 });
    check(digits(await payout.getByTestId("ledger-out").textContent()) === "250", "payout out");
    check(
      digits(await payout.getByTestId("ledger-balance").textContent()) === "750",
      "the running balance after the payout",
    );
    check(
      digits(await page.getByTestId("ledger-outstanding").textContent()) === "750",
      "the outstanding total",
    );
    await shot(page, "investor-ledger.png");

    // A branch owner added, then the ownership ended.
    await go("/locations");
    await page.getByRole("button", { name: "Owners of Saddar Branch" }).click();
    const panel = dialog.getByTestId("branch-ownership");
    await panel.getByRole("button", { name: "Add owner" }).click();
    await panel.getByLabel("Investor").selectOption({ label: "Bilal Khan" });
    await panel.getByLabel("Capital invested").fill("50000");
    await panel.getByLabel("Share of net profit (%)").fill("40");
    await panel.getByRole("button", { name: "Record owner" }).click();
    const owner = panel.getByTestId("branch-owner").filter({ hasText: "Bilal Khan" });
    await owner.waitFor({ timeout: 20_000 });
    await owner.getByRole("button", { name: "End ownership" }).click();
    await page
      .getByRole("dialog", { name: "End the ownership of Bilal Khan?" })
      .getByRole("button", { name: "End ownership" })
      .click();
    await panel.getByText("No owner holds a share of this branch's profit.").waitFor({
      timeout: 20_000,
    });
    await shot(page, "branch-owner-ended.png");
    const ownerPlan = (await invokeInPage(page, "investment_plan_list", {})).find(
      (p) => p.locationId === branch.id,
    );
    check(
      ownerPlan?.status === "ended" && ownerPlan?.profitSharePercent === "40.0000",
      `the ended ownership: ${JSON.stringify(ownerPlan)}`,
    );

    // In Urdu, right to left.
    await go("/investor-ledger");
    await page.getByRole("heading", { name: "Investor ledger" }).waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "سرمایہ کار کھاتہ" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "investor-ledger-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "investor_plans" },
);
