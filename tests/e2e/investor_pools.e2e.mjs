// End to end: a profit pool and the accrual run. The real cloud stand-in
// process, the real program without a display (SQLCipher database, command
// engine), Debian's chromium. An investment is recorded with a monthly plan
// for January 2025; on the pools page the owner creates a pool for that
// month (the form's own checks first) and activates it; "Generate accruals"
// on the investor ledger page writes the plan's accrual, which the ledger
// lists with its plan and month; the pool's period is shown with its result
// and member allocation; a second run reports that nothing has ended since.
// The pools page then shows in Urdu.
//
//   node investor_pools.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: investor-pools.png, investor-pool-period.png, investor-pools-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("investor_pools.e2e.mjs");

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
    const recorded = await invokeInPage(page, "investment_record", {
      req: {
        investorId: investor.id,
        investmentKind: "loan",
        principalAmount: "1000",
        startDate: "2025-01-01",
        plan: {
          investmentId: investor.id,
          displayName: "Growth",
          method: "fixed_amount",
          period: "monthly",
          scope: "company",
          fixedAmount: "100",
          targetAmount: "0",
          startDate: "2025-01-01",
          endDate: "2025-01-31",
        },
      },
    });
    check(
      recorded?.plan?.status === "active",
      `the plan was not recorded: ${JSON.stringify(recorded)}`,
    );
    const number = recorded.investment.investmentNumber;

    // A pool made on its page, checked by the form first.
    await go("/investor-pools");
    await page.getByRole("heading", { name: "Profit pools" }).waitFor({ timeout: 20_000 });
    await page.getByText("No profit pools yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New pool" }).click();
    const editor = dialog.getByTestId("pool-editor");
    await editor.getByRole("button", { name: "Save pool" }).click();
    await editor.getByText("Enter a pool name").waitFor({ timeout: 10_000 });
    await editor.locator("p", { hasText: "Choose an investment" }).waitFor();
    await editor.getByLabel("Name").fill("Shop pool");
    await editor.getByLabel("Retained percent").fill("20");
    await editor.getByLabel("Start date").fill("2025-01-01");
    await editor.getByLabel("End date").fill("2025-01-31");
    await editor
      .getByLabel("Member investment")
      .selectOption({ label: `${number} · Amina Capital` });
    await editor.getByLabel("Share percent").fill("33.33");
    await editor.getByRole("button", { name: "Save pool" }).click();
    await editor.getByText("Member shares must total 100%").waitFor({ timeout: 10_000 });
    await editor.getByLabel("Share percent").fill("100");
    await editor.getByRole("button", { name: "Save pool" }).click();
    const row = page.getByTestId("pool-row").filter({ hasText: "Shop pool" });
    await row.waitFor({ timeout: 20_000 });
    check(((await row.textContent()) ?? "").includes("Draft"), "the new pool is not a draft");
    await row.getByRole("button", { name: "Activate" }).click();
    await row.getByText("Active").waitFor({ timeout: 20_000 });
    const [pool] = await invokeInPage(page, "investment_pool_list", {});
    check(
      pool?.status === "active" &&
        pool?.retainedPercent === "20.0000" &&
        pool?.members?.[0]?.sharePercent === "100.0000",
      `the stored pool: ${JSON.stringify(pool)}`,
    );
    await shot(page, "investor-pools.png");

    // The accrual run from the ledger page: the plan's month in the ledger.
    await go("/investor-ledger");
    await page.getByRole("heading", { name: "Investor ledger" }).waitFor({ timeout: 20_000 });
    await page.getByTestId("generate-accruals").click();
    await page.getByText("1 accrual(s) generated, 0 skipped").first().waitFor({ timeout: 20_000 });
    const accrual = page.getByTestId("ledger-row").filter({ hasText: "Growth · Jan 2025" });
    await accrual.waitFor({ timeout: 20_000 });
    check(digits(await accrual.getByTestId("ledger-in").textContent()) === "100", "accrual in");
    check(
      digits(await accrual.getByTestId("ledger-balance").textContent()) === "1100",
      "the running balance after the accrual",
    );

    // The pool's period and its result.
    await go("/investor-pools");
    await row.getByRole("button", { name: "Periods" }).click();
    const period = page.getByTestId("pool-period-row");
    await period.waitFor({ timeout: 20_000 });
    check((await period.count()) === 1, "the pool has one period");
    check(
      digits(await period.getByTestId("pool-period-distributable").textContent()) === "0",
      "nothing was sold in January 2025: nothing to distribute",
    );
    await period.getByRole("button", { name: "Open" }).click();
    const detail = dialog.getByTestId("pool-period-detail");
    await detail.waitFor({ timeout: 20_000 });
    const allocation = detail.getByTestId("pool-allocation");
    await allocation.waitFor({ timeout: 20_000 });
    check(
      ((await allocation.textContent()) ?? "").includes("Amina Capital"),
      "the allocation names the member",
    );
    await shot(page, "investor-pool-period.png");
    await detail.getByRole("button", { name: "Close" }).click();

    // Again: nothing has ended since.
    await page.getByTestId("generate-accruals").click();
    await page
      .getByText("No plan period has fully elapsed yet, accruals post at each period end.")
      .first()
      .waitFor({ timeout: 20_000 });
    const ledger = await invokeInPage(page, "investment_ledger_list", {});
    check(
      ledger.filter((l) => l.entryType === "accrual").length === 1,
      `the accruals written: ${JSON.stringify(ledger)}`,
    );

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "منافع پول" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "investor-pools-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "investor_pools" },
);
