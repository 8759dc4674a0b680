// End to end: the first product of a new workspace, made in the product
// editor. The real cloud stand-in process, the real program without a
// display (SQLCipher database, command engine), Debian's chromium. The owner
// of a fresh workspace opens the products page, which has no units and no
// products yet; the editor makes the stock unit from a name and a symbol, and
// a second unit whose symbol gives the same code gets the next free code from
// the program's own refusal; a price tier per box is added at a level shown by
// its name; the product is saved with its units and tier, shows in the list,
// and is still there after a reload. The saved product shows its stored units.
// A commission rule and an attribute template made through the bridge are then
// chosen in the editor (each tab marked unsaved on its own) and stored with
// the product; a bulk update clears the rule and merges a template value.
//
//   node product_editor.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: product-editor-units.png, product-editor-saved.png, product-editor-attributes.png,
// product-editor-list.png, product-editor-bulk.png.
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  startSignedIn,
  waitForShell,
} from "./harness.mjs";

const args = e2eArguments("product_editor.e2e.mjs");

/** The codes of the units the program holds, read through the page's own bridge. */
const unitCodes = (page) =>
  page.evaluate(async () => {
    const units = await window.__FERROVANE__.invoke("catalog_list_uom_units");
    return (typeof units === "string" ? JSON.parse(units) : units).map((u) => u.code).sort();
  });

/** The product as the program stores it. */
const storedProduct = (page, id) =>
  page.evaluate(async (productId) => {
    const product = await window.__FERROVANE__.invoke("catalog_get_product", { id: productId });
    return typeof product === "string" ? JSON.parse(product) : product;
  }, id);

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    // An empty workspace: no products, no units.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Products" }).click();
    await page.getByRole("button", { name: "New product" }).waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/products", `products page: ${page.url()}`);
    check((await unitCodes(page)).length === 0, "a fresh workspace already has units");
    // One price level, for a tier of the new product.
    await page.evaluate(() =>
      window.__FERROVANE__.invoke("catalog_create_price_level", {
        req: { name: "Trade counter", slug: "trade-counter", priority: 0, isDefault: true },
      }),
    );

    await page.getByRole("button", { name: "New product" }).click();
    await page.getByLabel("Product name").fill("Porcelain floor tile 60x60");
    await page.getByLabel("SKU").fill("TILE-6060");
    await page.getByLabel("Sell price").fill("1450.50");
    await page.getByRole("tab", { name: /Units & Pricing/ }).click();
    await page.getByText("No units yet. Create one with “New unit”.").waitFor({ timeout: 10_000 });

    // The stock unit, made on the page: code from the symbol.
    await page.getByRole("button", { name: "New unit" }).click();
    await page.getByLabel("Unit name").fill("Square metre");
    await page.getByLabel("Symbol").fill("m²");
    await page.getByRole("button", { name: "Create unit" }).click();
    const stockUnit = page.getByLabel("Stock unit");
    await page.waitForFunction(
      () =>
        document.querySelector("#product-stock-unit")?.selectedOptions[0]?.text ===
        "M · Square metre",
      null,
      { timeout: 20_000 },
    );

    // A box of tiles whose symbol also reads "M": the program refuses the code, the page takes the next one.
    await page.getByRole("button", { name: "New unit" }).click();
    await page.getByLabel("Unit name").fill("Tile box");
    await page.getByLabel("Symbol").fill("m");
    await page.getByRole("button", { name: "Create unit" }).click();
    await page.waitForFunction(
      () => document.querySelector("#profile-unit")?.selectedOptions[0]?.text === "M2 · Tile box",
      null,
      { timeout: 20_000 },
    );
    check(
      JSON.stringify(await unitCodes(page)) === JSON.stringify(["M", "M2"]),
      `unit codes: ${await unitCodes(page)}`,
    );
    await page.getByLabel("M in one").fill("1.44");
    await page.getByRole("button", { name: "Add unit" }).click();
    await page.getByText("holds 1.44 M").waitFor({ timeout: 10_000 });
    check((await stockUnit.inputValue()) !== "", "the stock unit was lost");

    // A price tier per box, at the level by its name; it goes out with the new product.
    const tierForm = page.getByTestId("tier-form");
    await tierForm.getByLabel("Price level").waitFor({ timeout: 10_000 });
    check(
      (await tierForm.getByLabel("Price level").locator("option:checked").innerText()) ===
        "Trade counter",
      "the tier's level",
    );
    await tierForm.getByLabel("Unit", { exact: true }).selectOption({ label: "M2 · Tile box" });
    await tierForm.getByLabel("Price", { exact: true }).fill("2100");
    await tierForm.getByLabel("Minimum quantity").fill("10");
    await tierForm.getByRole("button", { name: "Add tier" }).click();
    await page
      .getByTestId("price-tiers")
      .filter({ hasText: "Trade counter" })
      .waitFor({ timeout: 10_000 });
    await shot(page, "product-editor-units.png");

    // A commission rule counted in the stock unit and an attribute template, made through the bridge.
    const { ruleId, templateId } = await page.evaluate(async () => {
      const bridge = window.__FERROVANE__;
      const parse = (v) => (typeof v === "string" ? JSON.parse(v) : v);
      const units = parse(await bridge.invoke("catalog_list_uom_units"));
      const rule = parse(
        await bridge.invoke("catalog_create_commission_rule", {
          req: {
            name: "Tile fitting",
            unitId: units.find((u) => u.code === "M").id,
            notes: null,
            tiers: [{ id: null, minPrice: "0", maxPrice: null, amountPerUnit: "2" }],
          },
        }),
      );
      const template = parse(
        await bridge.invoke("catalog_create_attribute_template", {
          req: {
            name: "Tile",
            slug: "tile",
            description: null,
            isDefault: false,
            schema: {
              fields: [
                {
                  key: "finish",
                  label: "Finish",
                  type: "enum",
                  required: true,
                  enumOptions: ["Matt", "Gloss"],
                  sortOrder: 0,
                },
                {
                  key: "thickness_mm",
                  label: "Thickness (mm)",
                  type: "number",
                  required: false,
                  sortOrder: 1,
                },
                {
                  key: "frost_proof",
                  label: "Frost proof",
                  type: "boolean",
                  required: false,
                  sortOrder: 2,
                },
              ],
            },
          },
        }),
      );
      return { ruleId: rule.id, templateId: template.id };
    });

    // Saved: the product opens in its detail view.
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page
      .getByRole("heading", { name: "Porcelain floor tile 60x60" })
      .waitFor({ timeout: 20_000 });
    check(
      /^\/products\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname),
      `after saving: ${page.url()}`,
    );
    await page.getByRole("tab", { name: /Units & Pricing/ }).click();
    await page.getByTestId("stock-unit").filter({ hasText: "M" }).waitFor({ timeout: 10_000 });
    // The box went into the product's stored set-up with its factor.
    await page
      .getByTestId("saved-units")
      .filter({ hasText: "holds 1.44 M" })
      .waitFor({ timeout: 10_000 });
    const savedTier = page.getByTestId("price-tiers").locator("tbody tr");
    await savedTier
      .filter({ hasText: "Trade counter" })
      .filter({ hasText: "M2" })
      .waitFor({ timeout: 10_000 });
    check((await savedTier.count()) === 1, `saved tiers: ${await savedTier.count()}`);
    await shot(page, "product-editor-saved.png");
    const productId = new URL(page.url()).pathname.split("/").pop();

    // The rule on the details tab, the template and its values on the attributes tab.
    const workspace = page.getByTestId("product-workspace");
    const unsaved = (tab) =>
      page.getByRole("tab", { name: tab }).getByLabel("Unsaved changes").count();
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    await page.getByRole("tab", { name: /Details/ }).click();
    await page.getByLabel("Commission rule").selectOption({ label: "Tile fitting" });
    await page.getByRole("tab", { name: /Attributes/ }).click();
    await page.getByLabel("Attribute template").selectOption({ label: "Tile" });
    await page.getByLabel("Finish *").selectOption("Gloss");
    await page.getByLabel("Thickness (mm)").fill("9.5");
    await page.getByLabel("Frost proof").selectOption({ label: "Yes" });
    check(
      (await unsaved(/Details/)) === 1 && (await unsaved(/Attributes/)) === 1,
      "the edited tabs are not marked unsaved",
    );
    check(
      (await unsaved(/Units & Pricing/)) === 0 && (await unsaved(/Formula/)) === 0,
      "an untouched tab is marked unsaved",
    );
    await shot(page, "product-editor-attributes.png");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page
      .locator('[data-testid="product-workspace"][data-mode="detail"]')
      .waitFor({ timeout: 20_000 });
    let stored = await storedProduct(page, productId);
    check(stored.commissionRuleId === ruleId, `stored rule: ${stored.commissionRuleId}`);
    check(
      stored.attributeTemplateId === templateId,
      `stored template: ${stored.attributeTemplateId}`,
    );
    const attributes = JSON.stringify(stored.attributes);
    check(
      attributes === JSON.stringify({ finish: "Gloss", frost_proof: "true", thickness_mm: "9.5" }),
      `stored attributes: ${attributes}`,
    );
    // Read back into the detail view.
    await page.getByRole("tab", { name: /Attributes/ }).click();
    check(
      (await workspace.getByLabel("Thickness (mm)").inputValue()) === "9.5",
      "the detail view lost the thickness",
    );

    // In the list, and still there after a reload.
    await page.getByRole("button", { name: "Back to products" }).click();
    const row = page.getByTestId("product-row").filter({ hasText: "TILE-6060" });
    await row.waitFor({ timeout: 20_000 });
    await page.reload();
    await waitForShell(page);
    await page
      .getByTestId("product-row")
      .filter({ hasText: "Porcelain floor tile 60x60" })
      .waitFor({ timeout: 20_000 });
    check(
      (await page.getByTestId("product-row").count()) === 1,
      "the list does not hold exactly the new product",
    );
    await shot(page, "product-editor-list.png");

    // Bulk update: no rule any more, and one more value of the template the product already uses.
    await page.getByLabel("Select TILE-6060").check();
    await page.getByRole("button", { name: "Bulk update" }).click();
    const bulk = page.getByRole("dialog", { name: "Bulk update" });
    await bulk.getByLabel("Commission rule").selectOption({ label: "None" });
    await bulk.getByLabel("Attribute template").selectOption({ label: "Tile" });
    await bulk.getByLabel("Thickness (mm)").fill("10");
    await shot(page, "product-editor-bulk.png");
    await bulk.getByRole("button", { name: "Update products" }).click();
    await page.getByText("Updated 1 products").waitFor({ timeout: 20_000 });
    stored = await storedProduct(page, productId);
    check(!stored.commissionRuleId, `the rule was kept: ${stored.commissionRuleId}`);
    const merged = JSON.stringify(stored.attributes);
    check(
      merged === JSON.stringify({ finish: "Gloss", frost_proof: "true", thickness_mm: "10" }),
      `bulk attributes: ${merged}`,
    );

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "product-editor" },
);
