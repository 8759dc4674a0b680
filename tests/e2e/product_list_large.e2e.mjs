// End to end: the products page of a wholesaler with 20,000 articles. The
// real cloud stand-in process, the real program without a display (SQLCipher
// database, command engine), Debian's chromium. The catalogue was made by
// fv_e2e_product_template (once per build of the programs): the first product
// through the program's own bridge, the others sent to the cloud by another
// device of the owner and downloaded by the program's sync, as a catalogue
// kept on two devices is; the test starts from a copy of that workspace, the
// owner signs in and opens the products page, which shows its first rows and
// draws only the rows in view, scrolls to the end of the list, and searches
// for one article.
// While the page loads, scrolls and filters, a frame loop in the page records
// the longest time the page went without drawing; a frozen page (every row
// drawn, or the list filtered on the main thread at each key) would hold it
// for many seconds.
//
//   node product_list_large.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//        --template build/e2e-templates/products-20000
//
// Screenshots: product-list-large.png, product-list-large-search.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  signInFromTemplate,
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
    check(args.template, "no --template given (made by fv_e2e_product_template)");
    const run = await startApplication({
      program: args.program,
      standin: args.standin,
      template: args.template,
    });
    const page = await run.newPage();
    await signInFromTemplate(page, run);
    const firstSync = page.getByRole("dialog", { name: "Syncing Workspace Data" });
    const listed = await invokeInPage(page, "catalog_list_products", { filter: {} });
    check(listed.length === PRODUCTS, `the template holds ${listed.length} products`);
    const status = await invokeInPage(page, "get_sync_status", {});
    console.log(`${status.outboxCount} changes waiting in the outbox at the start`);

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
