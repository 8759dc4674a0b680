// End to end: the price levels of a new workspace, managed on their page.
// The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. The owner creates
// two levels (the first becomes the default), moves the second to the top by
// drag and drop, hands it the default flag, deletes the first after
// confirmation, and finds the result unchanged after a reload and in the
// program's own answer; the page then shows in Urdu, right to left.
//
//   node price_levels.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: price-levels-created.png, price-levels-final.png, price-levels-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  startSignedIn,
  waitForAnswer,
  waitForShell,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("price_levels.e2e.mjs");

/** The levels as the program lists them: slug, priority and default flag. */
const storedLevels = (page) =>
  page.evaluate(async () => {
    const levels = await window.__FERROVANE__.invoke("catalog_list_price_levels");
    return (typeof levels === "string" ? JSON.parse(levels) : levels).map(
      (l) => `${l.slug}:${l.priority}:${l.isDefault}`,
    );
  });

const rowTexts = async (page) =>
  (await page.getByTestId("price-level-row").allTextContents()).map((t) =>
    t.replace(/\s+/g, " ").trim(),
  );

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Price Levels" }).click();
    await page.getByText("No price levels yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/price-levels", `price levels page: ${page.url()}`);

    // The first level: the slug comes from the name, and it is the default.
    await page.getByRole("button", { name: "New price level" }).click();
    const form = page.getByRole("form", { name: "New price level" });
    await form.getByLabel("Name").fill("Walk-in Retail");
    await form.getByLabel("Slug").focus();
    await page.waitForFunction(
      () => document.querySelector("#new-level-slug")?.value === "walk-in-retail",
      null,
      { timeout: 10_000 },
    );
    await form.getByRole("button", { name: "Create price level" }).click();
    await page
      .getByTestId("price-level-row")
      .filter({ hasText: "Walk-in Retail" })
      .waitFor({ timeout: 20_000 });

    // The second: a taken slug is refused on the form first.
    await page.getByRole("button", { name: "New price level" }).click();
    await form.getByLabel("Name").fill("Wholesale");
    await form.getByLabel("Slug").focus();
    await page.waitForFunction(
      () => document.querySelector("#new-level-slug")?.value === "wholesale",
      null,
      { timeout: 10_000 },
    );
    await form.getByLabel("Slug").fill("walk-in-retail");
    await form.getByRole("button", { name: "Create price level" }).click();
    await form
      .getByText("This slug is already in use by another price level")
      .waitFor({ timeout: 10_000 });
    await form.getByLabel("Slug").fill("wholesale");
    await form.getByRole("button", { name: "Create price level" }).click();
    await page
      .getByTestId("price-level-row")
      .filter({ hasText: "Wholesale" })
      .waitFor({ timeout: 20_000 });
    check(
      JSON.stringify(await storedLevels(page)) ===
        JSON.stringify(["walk-in-retail:0:true", "wholesale:1:false"]),
      `after creating: ${await storedLevels(page)}`,
    );
    await shot(page, "price-levels-created.png");

    // Drag Wholesale onto the first row: it takes position 0.
    const rows = page.getByTestId("price-level-row");
    await rows.nth(1).dragTo(rows.nth(0));
    await page.waitForFunction(
      () =>
        document
          .querySelector('[data-testid="price-level-row"]')
          ?.textContent?.includes("Wholesale"),
      null,
      { timeout: 20_000 },
    );
    await waitForAnswer(
      page,
      "catalog_list_price_levels",
      {},
      (list) => list[0]?.slug === "wholesale" && list[0]?.priority === 0 && list[1]?.priority === 1,
      { what: "the price levels' order" },
    );

    // The default moves to Wholesale; then Walk-in Retail may be deleted, after confirmation.
    await waitForSyncToSettle(page);
    await rows
      .filter({ hasText: "Wholesale" })
      .getByRole("button", { name: "Make default" })
      .click();
    await page.waitForFunction(
      () =>
        document.querySelector('button[aria-label="Delete Walk-in Retail"]')?.disabled === false,
      null,
      { timeout: 20_000 },
    );
    check(
      await page.getByRole("button", { name: "Delete Wholesale" }).isDisabled(),
      "the default level may be deleted",
    );
    await page.getByRole("button", { name: "Delete Walk-in Retail" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await page
      .getByTestId("price-level-row")
      .filter({ hasText: "Walk-in Retail" })
      .waitFor({ state: "detached", timeout: 20_000 });

    await page.reload();
    await waitForShell(page);
    await page.getByTestId("price-level-row").first().waitFor({ timeout: 20_000 });
    const texts = await rowTexts(page);
    check(
      texts.length === 1 && texts[0].includes("Wholesale") && texts[0].includes("Default"),
      `after reload: ${texts}`,
    );
    check(
      JSON.stringify(await storedLevels(page)) === JSON.stringify(["wholesale:0:true"]),
      `stored: ${await storedLevels(page)}`,
    );
    await shot(page, "price-levels-final.png");

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "قیمت کے درجے" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "price-levels-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "price-levels" },
);
