// End to end: the investor workspace and the branch owners. The real cloud
// stand-in process, the real program without a display (SQLCipher database,
// command engine), Debian's chromium. The owner opens an investor's
// workspace from the investors list, records an investment (the dialog's
// own check refuses an empty amount first; the recorded investment is
// active at once), sees it with its balance and its principal in the
// ledger, pays out part of it (the dialog offers the whole balance; the
// rest stays outstanding), sees the payout in the overview, the payouts tab
// and the investors list's lifetime payout; then records an owner of a
// branch on the locations page. The workspace then shows in Urdu.
//
//   node investor_workspace.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: investor-workspace.png, investor-payout.png, branch-owners.png,
// investor-workspace-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("investor_workspace.e2e.mjs");

const digits = (text) => (text ?? "").replace(/[^\d.-]/g, "");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const dialog = page.getByRole("dialog");

    const investor = await invokeInPage(page, "investor_create", {
      req: { name: "Amina Capital", investorType: "company" },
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
    check(investor?.id && branch?.id, "investor or branch not created");

    // The workspace, from the investors list.
    await sidebar.getByRole("button", { name: "Investors" }).click();
    await sidebar.getByRole("link", { name: "Investors" }).click();
    await page.getByRole("link", { name: "Amina Capital" }).click();
    await page.getByRole("heading", { name: "Amina Capital" }).waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "Investments" }).click();
    await page.getByText("No investments yet.").waitFor({ timeout: 20_000 });

    // Recorded in one step: created and activated, its principal in the ledger.
    await page.getByRole("button", { name: "Record investment" }).click();
    await dialog.getByLabel("Amount").waitFor();
    await dialog.getByRole("button", { name: "Record" }).click();
    await dialog.getByText("Amount is required").waitFor({ timeout: 10_000 });
    await dialog.getByLabel("Amount").fill("1000");
    await dialog.getByLabel("Kind").selectOption({ label: "Loan" });
    await dialog.getByLabel("Date", { exact: true }).fill("2026-01-01");
    await dialog.getByRole("button", { name: "Record" }).click();
    const row = page.getByTestId("investment-row");
    await row.filter({ hasText: "Active" }).waitFor({ timeout: 20_000 });
    const balance = row.getByTestId("investment-balance");
    await page.waitForFunction(
      () =>
        document.querySelector("[data-testid=investment-balance]")?.textContent?.includes("1,000"),
      undefined,
      { timeout: 20_000 },
    );
    check(((await row.textContent()) ?? "").includes("Loan"), "the investment's kind is not shown");
    const [stored] = await invokeInPage(page, "investment_list", {});
    check(
      stored?.status === "active" &&
        stored?.principalAmount === "1000.0000" &&
        stored?.investmentKind === "loan" &&
        /\d/.test(stored?.investmentNumber ?? ""),
      `stored investment: ${JSON.stringify(stored)}`,
    );
    await page.getByRole("tab", { name: "Ledger" }).click();
    const principal = page.getByTestId("ledger-row").filter({ hasText: "Principal Received" });
    await principal.waitFor({ timeout: 20_000 });
    check(
      digits(await principal.getByTestId("ledger-balance").textContent()) === "1000",
      "the principal entry's running balance is not 1,000",
    );
    await shot(page, "investor-workspace.png");

    // Part of it paid out: the dialog offers the whole balance first.
    await page.getByRole("tab", { name: "Investments" }).click();
    await row.getByRole("button", { name: "Pay out" }).click();
    const amount = dialog.getByLabel("Amount");
    await amount.waitFor();
    check(
      (await amount.inputValue()) === "1000",
      `payout pre-filled with ${await amount.inputValue()}`,
    );
    check(
      (await dialog.getByLabel("Method").inputValue()) === "cash",
      "the payout's method is not cash",
    );
    await amount.fill("1000.01");
    await dialog.getByRole("button", { name: "Record payout" }).click();
    await dialog.getByText("Amount exceeds the outstanding balance.").waitFor({ timeout: 10_000 });
    await amount.fill("400");
    await dialog.getByRole("button", { name: "Record payout" }).click();
    await page.getByText("Payout recorded successfully").first().waitFor({ timeout: 20_000 });
    await page.waitForFunction(
      () =>
        document.querySelector("[data-testid=investment-balance]")?.textContent?.includes("600"),
      undefined,
      { timeout: 20_000 },
    );
    check(digits(await balance.textContent()) === "600", "the balance after the payout");

    await page.getByRole("tab", { name: "Payouts" }).click();
    const payout = page.getByTestId("payout-row");
    await payout.waitFor({ timeout: 20_000 });
    check((await payout.count()) === 1, "not exactly one payout listed");
    check(((await payout.textContent()) ?? "").includes("400"), "the payout's amount");
    await page.getByRole("tab", { name: "Overview" }).click();
    await page.getByTestId("paid-out").filter({ hasText: "400" }).waitFor({ timeout: 10_000 });
    check(digits(await page.getByTestId("outstanding").textContent()) === "600", "outstanding");
    await shot(page, "investor-payout.png");

    await page.getByRole("link", { name: "All investors" }).click();
    const listed = page.getByTestId("investor-row").filter({ hasText: "Amina Capital" });
    await listed.getByTestId("investor-lifetime-payout").filter({ hasText: "400" }).waitFor({
      timeout: 20_000,
    });

    // An owner of a branch: an equity investment with its share of the branch's profit.
    await page.goto(new URL("/locations", page.url()).toString());
    await page.getByRole("button", { name: "Owners of Saddar Branch" }).click();
    const panel = dialog.getByTestId("branch-ownership");
    await panel.getByText("No owner holds a share of this branch's profit.").waitFor({
      timeout: 20_000,
    });
    await panel.getByRole("button", { name: "Add owner" }).click();
    await panel.getByLabel("Investor").selectOption({ label: "Amina Capital" });
    await panel.getByLabel("Capital invested").fill("250000");
    await panel.getByLabel("Share of net profit (%)").fill("30");
    await panel.getByRole("button", { name: "Record owner" }).click();
    const owner = panel.getByTestId("branch-owner");
    await owner.filter({ hasText: "Amina Capital" }).waitFor({ timeout: 20_000 });
    check(
      ((await owner.getByTestId("owner-share").textContent()) ?? "").startsWith("30"),
      "the owner's share",
    );
    await shot(page, "branch-owners.png");
    const investments = await invokeInPage(page, "investment_list", {});
    const equity = investments.find((i) => i.investmentKind === "equity");
    check(
      equity?.status === "active" && equity?.principalAmount === "250000.0000",
      `the owner's investment: ${JSON.stringify(equity)}`,
    );
    const plans = await invokeInPage(page, "investment_plan_list", {});
    check(
      plans.length === 1 &&
        plans[0].investmentId === equity.id &&
        plans[0].scope === "location" &&
        plans[0].locationId === branch.id &&
        plans[0].profitBasis === "net" &&
        plans[0].status === "active",
      `the owner's plan: ${JSON.stringify(plans)}`,
    );
    await dialog.getByRole("button", { name: "Close" }).click();

    // In Urdu, right to left.
    await page.goto(new URL(`/investors/${investor.id}`, page.url()).toString());
    await page.getByRole("heading", { name: "Amina Capital" }).waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("tab", { name: "سرمایہ کاریاں" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "investor-workspace-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "investor_workspace" },
);
