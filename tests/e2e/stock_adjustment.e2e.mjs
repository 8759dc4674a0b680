// End to end: the first location of a new workspace and the first stock of a
// product, on their pages. The real cloud stand-in process, the real program
// without a display (SQLCipher database, command engine), Debian's chromium.
// A unit and a product stocked in it are made through the page's own bridge;
// the owner creates a default location with a generated code on the locations
// page, adds 2 boxes of 12 on the manual adjustments page after the review
// step, sees the adjustment listed with its balance, and finds the same in the
// program's own answers; the calculator's Sales Assist then converts 2 boxes
// of the product (24 pieces at its sell price) with the 24 available at the
// branch; the page then shows in Urdu, right to left.
//
//   node stock_adjustment.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: stock-location.png, stock-adjustment-review.png, stock-adjustment-listed.png,
// stock-sales-assist.png, stock-adjustment-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
  pickRecord,
  plainDecimal,
} from "./harness.mjs";
import { inventorySidebar, startStockSession, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("stock_adjustment.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, page } = await startStockSession(args);
    // A product stocked in pieces, with a box of 12 among its units.
    await stockedProduct(page);

    // The first location, made default, its code left for the program to number.
    const sidebar = await inventorySidebar(page);
    await sidebar.getByRole("link", { name: "Locations" }).click();
    await page.getByText("No locations yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/locations", `locations page: ${page.url()}`);
    await page.getByRole("button", { name: "New location" }).click();
    const editor = page.getByRole("dialog", { name: "New location" });
    await editor.getByRole("button", { name: "Save location" }).click();
    await editor.getByText("Name is required").waitFor({ timeout: 10_000 });
    // A new location's type is chosen, never taken for a warehouse unasked.
    await editor.getByText("Choose the location's type.").waitFor({ timeout: 10_000 });
    await editor.getByLabel("Name", { exact: true }).fill("Main Warehouse");
    await editor.getByLabel("Type", { exact: true }).selectOption("warehouse");
    await editor.getByLabel("City").fill("Lahore");
    await editor.getByLabel("Default location").check();
    await editor.getByRole("button", { name: "Save location" }).click();
    const row = page.getByTestId("location-row").filter({ hasText: "Main Warehouse" });
    await row.waitFor({ timeout: 20_000 });
    const rowText = await row.textContent();
    check(/LOC-\d{4}-00001/.test(rowText ?? ""), `generated code: ${rowText}`);
    check(rowText?.includes("Default"), `default badge: ${rowText}`);
    await shot(page, "stock-location.png");

    // Two boxes in: 24 pieces, after the review step.
    await sidebar.getByRole("link", { name: "Manual Adjustment" }).click();
    await page.getByText("No adjustments yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/adjustments", `adjustments page: ${page.url()}`);
    await page.getByRole("button", { name: "Review adjustment" }).click();
    await page.getByText("Product is required").waitFor({ timeout: 10_000 });
    await pickProduct(page.getByLabel("Product"), "tap-01", /Mixer tap/);
    await pickRecord(
      page.getByLabel("Location", { exact: true }).first(),
      "Main",
      "Main Warehouse",
    );
    await page.getByLabel("Unit").selectOption({ label: "Box (BOX)" });
    await page.getByText("1 BOX = 12 PCS").waitFor({ timeout: 10_000 });
    await page.getByLabel("Quantity").fill("2");
    await page.getByLabel("Audit note").fill("Opening stock");
    await page.getByRole("button", { name: "Review adjustment" }).click();
    const review = page.getByRole("dialog", { name: "Review adjustment" });
    await review.getByText("Opening stock").waitFor({ timeout: 10_000 });
    await shot(page, "stock-adjustment-review.png");
    await review.getByRole("button", { name: "Confirm and Post" }).click();
    const listed = page.getByTestId("adjustment-row").filter({ hasText: "Mixer tap" });
    await listed.waitFor({ timeout: 20_000 });
    const listedText = (await listed.textContent()) ?? "";
    check(
      listedText.includes("Main Warehouse") &&
        listedText.includes("24") &&
        listedText.includes("Opening stock"),
      `listed: ${listedText}`,
    );
    await shot(page, "stock-adjustment-listed.png");

    // The program's own answers: the adjustment, and the location as the default.
    const adjustments = await invokeInPage(page, "inv_list_adjustments", {});
    check(
      adjustments.length === 1 &&
        plainDecimal(adjustments[0].stockQuantity) === "24" &&
        plainDecimal(adjustments[0].balanceAfter) === "24" &&
        adjustments[0].adjustmentType === "add",
      `stored adjustments: ${JSON.stringify(adjustments)}`,
    );
    const locations = await invokeInPage(page, "inv_list_locations", {});
    check(
      locations.length === 1 && locations[0].isDefault,
      `stored locations: ${JSON.stringify(locations)}`,
    );

    // The calculator's Sales Assist: 2 boxes are 24 pieces at the sell price of 1,200 each, with
    // the 24 on hand available at the default branch.
    await page.getByRole("button", { name: "Open calculator (Ctrl+Shift+C)" }).click();
    const calculator = page.getByRole("dialog", { name: "Calculator" });
    await pickProduct(calculator.getByRole("combobox", { name: "Search product…" }), "tap-01");
    await calculator.getByRole("textbox", { name: "Quantity BOX" }).fill("2");
    const pieces = await calculator.getByRole("textbox", { name: "Quantity PCS" }).elementHandle();
    await page.waitForFunction((field) => field.value === "24", pieces, { timeout: 10_000 });
    const summary = calculator.getByTestId("sales-assist-summary");
    await summary.filter({ hasText: /28,?800/ }).waitFor({ timeout: 10_000 });
    const available = calculator.getByTestId("sales-assist-available");
    await available.filter({ hasText: /^\s*24\s*$/ }).waitFor({ timeout: 20_000 });
    await shot(page, "stock-sales-assist.png");
    await page.keyboard.press("Escape");
    await calculator.waitFor({ state: "hidden", timeout: 10_000 });

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "دستی ایڈجسٹمنٹ" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "stock-adjustment-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "stock-adjustment" },
);
