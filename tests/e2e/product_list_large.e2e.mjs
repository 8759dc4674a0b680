// End to end: the products page of a wholesaler with 20,000 articles. The
// real cloud stand-in process, the real program without a display (SQLCipher
// database, command engine), Debian's chromium. The products are created
// through the page's own bridge; the owner opens the products page, which
// shows its first rows and draws only the rows in view, scrolls to the end of
// the list, and searches for one article. While the
// page loads, scrolls and filters, a frame loop in the page records the
// longest time the page went without drawing; a frozen page (every row drawn,
// or the list filtered on the main thread at each key) would hold it for many
// seconds.
//
//   node product_list_large.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: product-list-large.png, product-list-large-search.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  provisionAndSignIn,
  screenshots,
  startApplication,
} from "./harness.mjs";

const args = e2eArguments("product_list_large.e2e.mjs");
const PRODUCTS = 20_000;
// Far above a busy machine's slowest frame, far below what drawing 20,000 rows costs.
const LONGEST_STALL_MS = 4_000;

/** Starts recording the longest gap between two drawn frames of the page. */
const startStallWatch = (page) =>
  page.evaluate(() => {
    const w = window;
    w.__stall = { longest: 0, last: performance.now(), running: true };
    const tick = (now) => {
      const s = w.__stall;
      s.longest = Math.max(s.longest, now - s.last);
      s.last = now;
      if (s.running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
const longestStall = (page) => page.evaluate(() => window.__stall.longest);

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const run = await startApplication({ program: args.program, standin: args.standin });
    const page = await run.newPage();
    await provisionAndSignIn(page, run);
    // The workspace's first sync runs behind a modal: let it end before seeding, so
    // that the seeded rows go out in later cycles and the modal is gone when the page is used.
    const firstSync = page.getByRole("dialog", { name: "Syncing Workspace Data" });
    await firstSync.waitFor({ state: "hidden", timeout: 120_000 });

    const unit = await invokeInPage(page, "catalog_create_uom_unit", {
      req: {
        code: "PC",
        name: "Piece",
        symbol: "pc",
        dimensionKind: "count",
        status: "active",
        precisionScale: 0,
      },
    });
    check(unit?.id, "the unit was not created");
    const started = Date.now();
    const failures = await page.evaluate(
      async ([count, unitId]) => {
        const one = async (i) => {
          const n = String(i).padStart(5, "0");
          const named = i === 12_345;
          const answer = await window.__FERROVANE__.invoke("catalog_create_product", {
            req: {
              sku: `ART-${n}`,
              name: named ? "Galvanised ridge cap" : `Article ${n}`,
              status: "active",
              uom: { stockUnitId: unitId, stockUom: "PC", purchaseUom: "PC", salesUom: "PC" },
              costPrice: "10",
              sellPrice: "15",
            },
          });
          return answer;
        };
        // A creation refused on a busy machine (the background sync holds the
        // database meanwhile) is tried again once its SKU is known to be absent.
        const failed = [];
        let next = 0;
        const worker = async () => {
          while (next < count) {
            const i = next++;
            try {
              await one(i);
            } catch (err) {
              failed.push([i, String(err?.message ?? err)]);
            }
          }
        };
        await Promise.all(Array.from({ length: 8 }, worker));
        if (failed.length === 0) return [];
        const listed = await window.__FERROVANE__.invoke("catalog_list_products", { filter: {} });
        const skus = new Set(
          (typeof listed === "string" ? JSON.parse(listed) : listed).map((p) => p.sku),
        );
        const still = [];
        for (const [i, first] of failed) {
          if (skus.has(`ART-${String(i).padStart(5, "0")}`)) continue;
          try {
            await one(i);
          } catch (err) {
            still.push(`${i}: ${first}; then ${String(err?.message ?? err)}`);
          }
        }
        return still;
      },
      [PRODUCTS, unit.id],
    );
    check(failures.length === 0, `products not created: ${failures.slice(0, 5).join(" | ")}`);
    console.log(`seeded ${PRODUCTS} products in ${((Date.now() - started) / 1000).toFixed(1)} s`);

    // The page opens on the whole list and draws only what is in view.
    await firstSync.waitFor({ state: "hidden", timeout: 300_000 });
    await startStallWatch(page);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Products" }).click();
    const opened = Date.now();
    const rows = page.getByTestId("product-row");
    await rows.first().waitFor({ timeout: 60_000 });
    await page.getByText(`Showing ${PRODUCTS} of ${PRODUCTS}`).waitFor({ timeout: 60_000 });
    console.log(`first rows after ${Date.now() - opened} ms`);
    check((await rows.first().innerText()).includes("ART-00000"), "the first row");
    const drawn = await rows.count();
    check(drawn > 0 && drawn < 200, `${drawn} rows drawn for a list of ${PRODUCTS}`);
    await shot(page, "product-list-large.png");

    // Scrolled to the end: the last article is drawn, still only a window of rows.
    await page.getByTestId("product-rows").evaluate((box) => {
      box.scrollTop = box.scrollHeight;
    });
    await rows.filter({ hasText: "ART-19999" }).waitFor({ timeout: 20_000 });
    check((await rows.count()) < 200, "scrolling drew every row");

    // A search answers with the one article.
    const search = page.getByLabel("Search products");
    await search.pressSequentially("ridge cap", { delay: 30 });
    await page.getByText(`Showing 1 of ${PRODUCTS}`).waitFor({ timeout: 30_000 });
    check((await rows.count()) === 1, "the search left other rows");
    check((await rows.first().innerText()).includes("ART-12345"), "the found article");
    await shot(page, "product-list-large-search.png");
    await search.fill("");
    await page.getByText(`Showing ${PRODUCTS} of ${PRODUCTS}`).waitFor({ timeout: 30_000 });

    const stall = await longestStall(page);
    console.log(`longest time without a frame: ${Math.round(stall)} ms`);
    check(stall < LONGEST_STALL_MS, `the page froze for ${Math.round(stall)} ms`);
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "product-list-large" },
);
