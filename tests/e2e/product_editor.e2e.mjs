// End to end: the first product of a new workspace, made in the product
// editor. The real cloud stand-in process, the real program without a
// display (SQLCipher database, command engine), Debian's chromium. The owner
// of a fresh workspace opens the products page, which has no units and no
// products yet; the editor makes the stock unit from a name and a symbol, and
// a second unit whose symbol gives the same code gets the next free code from
// the program's own refusal; a price tier per box is added at a level shown by
// its name; the product is saved with its units and tier, shows in the list,
// and is still there after a reload. The saved product shows its stored units.
//
//   node product_editor.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: product-editor-units.png, product-editor-saved.png, product-editor-list.png.
import { check, e2eArguments, e2eMain, screenshots, provisionAndSignIn, startApplication, waitForShell } from "./harness.mjs";

const args = e2eArguments("product_editor.e2e.mjs");

/** The codes of the units the program holds, read through the page's own bridge. */
const unitCodes = (page) =>
  page.evaluate(async () => {
    const units = await window.__FERROVANE__.invoke("catalog_list_uom_units");
    return (typeof units === "string" ? JSON.parse(units) : units).map((u) => u.code).sort();
  });

await e2eMain(async () => {
  const shot = screenshots(args.out);
  const run = await startApplication({ program: args.program, standin: args.standin });
  const page = await run.newPage();
  await provisionAndSignIn(page, run);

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
    () => document.querySelector("#product-stock-unit")?.selectedOptions[0]?.text === "M · Square metre",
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
  check(JSON.stringify(await unitCodes(page)) === JSON.stringify(["M", "M2"]), `unit codes: ${await unitCodes(page)}`);
  await page.getByLabel("M in one").fill("1.44");
  await page.getByRole("button", { name: "Add unit" }).click();
  await page.getByText("holds 1.44 M").waitFor({ timeout: 10_000 });
  check((await stockUnit.inputValue()) !== "", "the stock unit was lost");

  // A price tier per box, at the level by its name; it goes out with the new product.
  const tierForm = page.getByTestId("tier-form");
  await tierForm.getByLabel("Price level").waitFor({ timeout: 10_000 });
  check((await tierForm.getByLabel("Price level").locator("option:checked").innerText()) === "Trade counter", "the tier's level");
  await tierForm.getByLabel("Unit", { exact: true }).selectOption({ label: "M2 · Tile box" });
  await tierForm.getByLabel("Price", { exact: true }).fill("2100");
  await tierForm.getByLabel("Minimum quantity").fill("10");
  await tierForm.getByRole("button", { name: "Add tier" }).click();
  await page.getByTestId("price-tiers").filter({ hasText: "Trade counter" }).waitFor({ timeout: 10_000 });
  await shot(page, "product-editor-units.png");

  // Saved: the product opens in its detail view.
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await page.getByRole("heading", { name: "Porcelain floor tile 60x60" }).waitFor({ timeout: 20_000 });
  check(/^\/products\/[0-9a-f-]{36}$/.test(new URL(page.url()).pathname), `after saving: ${page.url()}`);
  await page.getByRole("tab", { name: /Units & Pricing/ }).click();
  await page.getByTestId("stock-unit").filter({ hasText: "M" }).waitFor({ timeout: 10_000 });
  // The box went into the product's stored set-up with its factor.
  await page.getByTestId("saved-units").filter({ hasText: "holds 1.44 M" }).waitFor({ timeout: 10_000 });
  const savedTier = page.getByTestId("price-tiers").locator("tbody tr");
  await savedTier.filter({ hasText: "Trade counter" }).filter({ hasText: "M2" }).waitFor({ timeout: 10_000 });
  check((await savedTier.count()) === 1, `saved tiers: ${await savedTier.count()}`);
  await shot(page, "product-editor-saved.png");

  // In the list, and still there after a reload.
  await page.getByRole("button", { name: "Back to products" }).click();
  const row = page.getByTestId("product-row").filter({ hasText: "TILE-6060" });
  await row.waitFor({ timeout: 20_000 });
  await page.reload();
  await waitForShell(page);
  await page.getByTestId("product-row").filter({ hasText: "Porcelain floor tile 60x60" }).waitFor({ timeout: 20_000 });
  check((await page.getByTestId("product-row").count()) === 1, "the list does not hold exactly the new product");
  await shot(page, "product-editor-list.png");

  check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
}, { failureShots: args.out, name: "product-editor" });
