// End to end: the commission rules of a new workspace, managed in the
// products page's "Commission Rules" dialog. The real cloud stand-in process,
// the real program without a display (SQLCipher database, command engine),
// Debian's chromium. The owner creates a rule with two price ranges, finds an
// overlap refused before anything is sent, edits the rule down to one open
// range (its first tier keeps its row), deletes it after confirmation, and
// checks each step in the program's own answer; the dialog then shows in
// Urdu, right to left.
//
//   node commission_rules.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: commission-rules-created.png, commission-rules-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
  plainDecimal,
} from "./harness.mjs";

const args = e2eArguments("commission_rules.e2e.mjs");

/** The rules as the program lists them. */
const storedRules = (page) =>
  page.evaluate(async () => {
    const rules = await window.__FERROVANE__.invoke("catalog_list_commission_rules");
    return typeof rules === "string" ? JSON.parse(rules) : rules;
  });

const bands = (rule) =>
  rule.tiers
    .map(
      (t) =>
        `${plainDecimal(t.minPrice)}-${plainDecimal(t.maxPrice) ?? "open"}:${plainDecimal(t.amountPerUnit)}`,
    )
    .join(" ");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    // The unit the rule counts in.
    await page.evaluate(() =>
      window.__FERROVANE__.invoke("catalog_create_uom_unit", {
        req: {
          code: "CTN",
          name: "Carton",
          symbol: "ctn",
          dimensionKind: "count",
          status: "active",
          precisionScale: 4,
        },
      }),
    );
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Products" }).click();
    await page.getByRole("button", { name: "Commission Rules" }).click();
    const dialog = page.getByRole("dialog", { name: "Commission Rules" });
    await dialog.getByText("No commission rules yet.").waitFor({ timeout: 20_000 });

    // A rule of two ranges: the second starts where the first ends.
    await dialog.getByRole("button", { name: "New rule" }).click();
    await dialog.getByLabel("Rule name").fill("Tile commission");
    await dialog.getByLabel("Unit", { exact: true }).selectOption({ label: "CTN · Carton" });
    await dialog.getByLabel("Price to, range 1").fill("1000");
    await dialog.getByLabel("Commission per unit, range 1").fill("5");
    await dialog.getByRole("button", { name: "Add range" }).click();
    check(
      (await dialog.getByLabel("Price from, range 2").inputValue()) === "1000",
      "the second range does not start at 1000",
    );
    await dialog.getByLabel("Commission per unit, range 2").fill("7.5");

    // An overlap is refused on the form; nothing reaches the program.
    await dialog.getByLabel("Price from, range 2").fill("900");
    await dialog.getByRole("button", { name: "Save rule" }).click();
    await dialog.getByText("Range 2: Commission tiers overlap").waitFor({ timeout: 10_000 });
    check((await storedRules(page)).length === 0, "an overlapping rule was stored");
    await dialog.getByLabel("Price from, range 2").fill("1000");
    await dialog.getByRole("button", { name: "Save rule" }).click();
    await dialog
      .getByTestId("commission-rule")
      .filter({ hasText: "Tile commission" })
      .waitFor({ timeout: 20_000 });
    await dialog.getByText("1000 and above: 7.5 per unit").waitFor({ timeout: 10_000 });
    let rules = await storedRules(page);
    check(
      rules.length === 1 && rules[0].name === "Tile commission" && rules[0].unitSymbol === "ctn",
      `stored: ${JSON.stringify(rules)}`,
    );
    check(bands(rules[0]) === "0-1000:5 1000-open:7.5", `stored ranges: ${bands(rules[0])}`);
    const firstTier = rules[0].tiers[0].id;
    // Once synchronised, the version is the server's, so only its rise is checked.
    const createdVersion = rules[0].version;
    await shot(page, "commission-rules-created.png");

    // Down to one open range: the first tier keeps its row, the version rises.
    await waitForSyncToSettle(page);
    await dialog.getByRole("button", { name: "Edit Tile commission" }).click();
    await dialog.getByRole("button", { name: "Remove range 2" }).click();
    await dialog.getByLabel("Price to, range 1").fill("");
    await dialog.getByRole("button", { name: "Save rule" }).click();
    await dialog.getByText("0 and above: 5 per unit").waitFor({ timeout: 20_000 });
    rules = await storedRules(page);
    check(
      rules[0].version > createdVersion && bands(rules[0]) === "0-open:5",
      `after the edit: ${JSON.stringify(rules)}`,
    );
    check(rules[0].tiers[0].id === firstTier, "the kept range lost its row");

    // Deleted after confirmation.
    await dialog.getByRole("button", { name: "Delete Tile commission" }).click();
    await dialog.getByRole("button", { name: "Delete rule" }).click();
    await dialog.getByText("No commission rules yet.").waitFor({ timeout: 20_000 });
    check((await storedRules(page)).length === 0, "the rule is still listed");

    // In Urdu, right to left.
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.getByTestId("language-switch").click();
    await page.getByRole("button", { name: "کمیشن کے قواعد" }).click();
    await page.getByText("ابھی کوئی کمیشن قاعدہ نہیں۔").waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "commission-rules-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "commission-rules" },
);
