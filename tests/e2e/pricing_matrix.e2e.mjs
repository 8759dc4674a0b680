// End to end: a price rule of a new workspace, managed on the product prices
// page. The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. A unit, a product
// priced in it and a price level are made through the page's own bridge; the
// owner adds a rule on the page (refused first at the starting price of 0),
// finds it listed after a reload and in the program's own answer, and
// deletes it after confirmation.
//
//   node pricing_matrix.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: pricing-matrix-form.png, pricing-matrix-saved.png, pricing-matrix-empty.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForShell,
} from "./harness.mjs";

const args = e2eArguments("pricing_matrix.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    // What a rule needs: a unit, a product stocked in it and a price level.
    const unit = await invokeInPage(page, "catalog_create_uom_unit", {
      req: {
        code: "BAG",
        name: "Bag",
        symbol: "bag",
        dimensionKind: "custom",
        status: "active",
        precisionScale: 4,
      },
    });
    const product = await invokeInPage(page, "catalog_create_product", {
      req: {
        sku: "GRT-25",
        name: "Tile grout 25kg",
        status: "active",
        uom: {
          stockUnitId: unit.id,
          stockUom: "BAG",
          looseUom: null,
          purchaseUom: "BAG",
          salesUom: "BAG",
        },
        costPrice: "900",
        sellPrice: "1200",
      },
    });
    const level = await invokeInPage(page, "catalog_create_price_level", {
      req: { name: "Contractor", slug: "contractor", priority: 0, isDefault: true },
    });
    check(unit?.id && product?.id && level?.id, "the unit, product or level was not created");

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Product Prices" }).click();
    await page.getByText("No price rules yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/prices", `prices page: ${page.url()}`);

    // A new rule starts at price 0, which the form refuses.
    await page.getByRole("button", { name: "New price rule" }).click();
    const form = page.getByRole("form", { name: "New price rule" });
    check(
      (await form.getByLabel("Price", { exact: true }).inputValue()) === "0",
      "a new rule's price",
    );
    check(
      (await form.getByLabel("Minimum quantity").inputValue()) === "1",
      "a new rule's minimum quantity",
    );
    // The product is found by typing part of its SKU.
    await form.getByLabel("Product").fill("grt-2");
    await form
      .getByRole("listbox")
      .getByRole("option", { name: /Tile grout 25kg/ })
      .click();
    check(
      (await form.getByLabel("Product").inputValue()) === "Tile grout 25kg (GRT-25)",
      "the chosen product",
    );
    await form.getByText("Price per bag").waitFor({ timeout: 20_000 });
    check(
      (await form.getByLabel("Price level").locator("option:checked").innerText()) === "Contractor",
      "the rule's level",
    );
    await form.getByRole("button", { name: "Save price rule" }).click();
    await form.getByText("Price must be greater than zero").waitFor({ timeout: 10_000 });

    await form.getByLabel("Price", { exact: true }).fill("1150.75");
    await form.getByLabel("Minimum quantity").fill("20");
    await form.getByLabel("Valid from").fill("2026-01-15");
    await shot(page, "pricing-matrix-form.png");
    await form.getByRole("button", { name: "Save price rule" }).click();
    const row = page.getByTestId("price-rule-row").filter({ hasText: "Tile grout 25kg" });
    await row.waitFor({ timeout: 20_000 });
    await form.waitFor({ state: "detached", timeout: 10_000 });

    // Stored as entered, in the product's unit.
    const stored = await invokeInPage(page, "catalog_list_all_product_prices");
    check(stored.length === 1, `stored rules: ${JSON.stringify(stored)}`);
    const [rule] = stored;
    check(
      rule.productId === product.id && rule.priceLevelId === level.id && rule.unitId === unit.id,
      `the stored rule's key: ${JSON.stringify(rule)}`,
    );
    check(
      Number(rule.price) === 1150.75 && Number(rule.minQuantity) === 20,
      `the stored rule's figures: ${JSON.stringify(rule)}`,
    );
    check(
      String(rule.effectiveFrom).startsWith("2026-01-15"),
      `the stored rule's start: ${rule.effectiveFrom}`,
    );
    check(!rule.effectiveUntil, `the stored rule's end: ${rule.effectiveUntil}`);

    // Still listed after a reload, with its names.
    await page.reload();
    await waitForShell(page);
    await row.filter({ hasText: "Contractor" }).waitFor({ timeout: 20_000 });
    const text = (await row.innerText()).replace(/\s+/g, " ");
    for (const part of ["GRT-25", "Contractor", "bag", "1,150.75", "20", "From"])
      check(text.includes(part), `the listed rule lacks "${part}": ${text}`);
    await shot(page, "pricing-matrix-saved.png");

    // Deleted after confirmation.
    await page.getByRole("button", { name: "Delete Tile grout 25kg · Contractor" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await page.getByText("No price rules yet.").waitFor({ timeout: 20_000 });
    check(
      (await invokeInPage(page, "catalog_list_all_product_prices")).length === 0,
      "the rule is still stored",
    );
    await shot(page, "pricing-matrix-empty.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "pricing-matrix" },
);
