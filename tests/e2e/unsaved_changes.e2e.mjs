// End to end: nothing typed into an editor is lost without a question. The
// editors are found from the sidebar's own list of pages, as the command
// palette offers them: on each page Ctrl+N presses the page's primary action,
// and whatever editor it opens (a dialog with a form, a page of its own, or
// fields it draws on the list's page beside the list) is
// typed into and then left the ways a clerk leaves it: by an entry of the
// sidebar (a page; a dialog keeps the sidebar from the pointer), by Escape (a
// dialog, and by its own Cancel) and by the browser's back. Each time the
// program asks "Unsaved changes", and Cancel keeps the editor with what was
// typed; an editor left untouched goes without a question, and "Leave" goes (a
// dialog's Cancel answered "Leave" closes it, and it opens again empty). A new sales order is
// typed as a clerk types one, a customer and a line of 7, and the manual
// adjustment (a page that is its own editor) is walked the same way.
//
//   node unsaved_changes.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshot: unsaved-changes.png.
import { check, e2eArguments, e2eMain, pickProduct, pickRecord, waitForShell } from "./harness.mjs";
import { startStockSession, tradingSetup } from "./stock_fixture.mjs";

const args = e2eArguments("unsaved_changes.e2e.mjs");

// A field a user types a value into: text or a number, not a type-ahead list or a date.
const TYPED_FIELD =
  "input:is([type=text],[type=number],:not([type])):not([role=combobox]):not([disabled]):not([readonly]), textarea:not([disabled]):not([readonly])";

/** Types "7" into the first typed field of the region; returns that field. */
async function typeInto(region) {
  const field = region.locator(TYPED_FIELD).first();
  await field.fill("7");
  return field;
}

// The pages that are editors themselves, walked by name; every other editor is found by the
// walk over the sidebar's pages.
const PAGE_EDITORS = [
  {
    name: "New sales order",
    page: "Sales Orders",
    open: "New sales order",
    region: (page) => page.getByTestId("sales-order-workspace"),
    leave: "Customers",
    // As a clerk types it: a customer, and a line of 7 of a product.
    type: async (region) => {
      await pickRecord(region.getByLabel("Customer", { exact: true }), "Amna", "Amna Traders");
      await region.getByRole("button", { name: "Add product" }).click();
      await pickProduct(region.getByLabel("Product of line 1"), "tap-01", /Mixer tap/);
      const quantity = region.getByLabel("Quantity of line 1");
      await quantity.fill("7");
      return quantity;
    },
  },
  {
    name: "Manual adjustment",
    page: "Manual Adjustment",
    region: (page) => page.locator("main form").first(),
    leave: "Locations",
  },
];

// Editors the walk must come upon (each list's primary action opens one): a sign that the
// walk reached them, not a list of what it checks. The first four are drawn on their list's page.
const EXPECTED_EDITORS = [
  "New user",
  "New role",
  "New template",
  "New price level",
  "New location",
  "New production order",
  "New count",
  "New transfer",
  "New customer",
  "New supplier",
  "New quotation",
  "New purchase order",
  "New driver",
  "New expense",
  "New employee",
];

const pathOf = (page) => new URL(page.url()).pathname;

await e2eMain(
  async () => {
    const { shot, run, page } = await startStockSession(args);
    const { product, customer } = await tradingSetup(page, { quantity: "10" });

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const question = page.getByRole("dialog", { name: "Unsaved changes" });
    /** The question is asked; Cancel keeps the editor. */
    const askedAndKept = async (what, field) => {
      await question.waitFor({ timeout: 10_000 }).catch(() => {
        throw new Error(`${what}: no "Unsaved changes" question`);
      });
      check(
        (await question.textContent()).includes("You have unsaved changes. Leave without saving?"),
        `${what}: the question's text`,
      );
      await question.getByRole("button", { name: "Cancel" }).click();
      await question.waitFor({ state: "hidden", timeout: 10_000 });
      check((await field.inputValue()) === "7", `${what}: the typed value is gone`);
    };

    const palette = page.getByRole("dialog", { name: "Command palette" });
    const openPalette = async () => {
      // The palette's shortcut is a page's, not a field's: pressed from the page, once the page
      // that opens has put the focus where it belongs (its first field, when it has one).
      await page.locator("main h1").first().waitFor({ timeout: 20_000 });
      for (let tries = 0; tries < 3; tries += 1) {
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press("Control+k");
        if (
          await palette.waitFor({ timeout: 3_000 }).then(
            () => true,
            () => false,
          )
        )
          return;
      }
      throw new Error(`Ctrl+K opened no command palette on ${page.url()}`);
    };

    /**
     * Types into the editor and leaves it: by the sidebar (a page) or Escape (a dialog), then by
     * the browser's back, each asked and cancelled; then back again, and Leave.
     */
    const walk = async ({ name, region, dialog, editorPath, type = typeInto, leave }) => {
      let field = await type(region);
      // The dialog's own Cancel (its footer's, the last), or its Close where it has none.
      const pressCancel = async () => {
        const cancel = region.getByRole("button", { name: "Cancel", exact: true });
        const button =
          (await cancel.count()) > 0
            ? cancel.last()
            : region.getByRole("button", { name: "Close", exact: true }).last();
        await button.click();
      };
      if (dialog) {
        await field.press("Escape");
        await askedAndKept(`${name}, Escape`, field);
        check(await region.isVisible(), `${name}: closed by Escape though Cancel was chosen`);
        await pressCancel();
        await askedAndKept(`${name}, its Cancel`, field);
        check(await region.isVisible(), `${name}: closed by its Cancel though Cancel was chosen`);
      } else {
        const link = leave
          ? sidebar.getByRole("link", { name: leave, exact: true })
          : sidebar.locator(`a[href]:not([href="${editorPath}"]):visible`).first();
        const to = leave ?? (await link.innerText());
        await link.click();
        await askedAndKept(`${name}, the sidebar's ${to}`, field);
        check(pathOf(page) === editorPath, `${name}: left by the sidebar to ${page.url()}`);
      }
      if (name === "New sales order") await shot(page, "unsaved-changes.png");

      await page.evaluate(() => window.history.back());
      await askedAndKept(`${name}, back`, field);
      check(pathOf(page) === editorPath, `${name}: left by back to ${page.url()}`);

      if (dialog) {
        // "Leave" on its Cancel closes it, and what was typed goes with it; opened again and
        // typed into, it is left by back below.
        await pressCancel();
        await question.waitFor({ timeout: 10_000 }).catch(() => {
          throw new Error(`${name}, its Cancel: no "Unsaved changes" question`);
        });
        await question.getByRole("button", { name: "Leave" }).click();
        await question.waitFor({ state: "hidden", timeout: 10_000 });
        await region.waitFor({ state: "hidden", timeout: 10_000 });
        check(pathOf(page) === editorPath, `${name}: its Cancel left for ${page.url()}`);
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press("Control+n");
        await region.locator(TYPED_FIELD).first().waitFor({ timeout: 10_000 });
        check(
          (await region.locator(TYPED_FIELD).first().inputValue()) !== "7",
          `${name}: opened again with what was typed before its Cancel's Leave`,
        );
        field = await type(region);
      }

      await page.evaluate(() => window.history.back());
      await question.waitFor({ timeout: 10_000 });
      await question.getByRole("button", { name: "Leave" }).click();
      await question.waitFor({ state: "hidden", timeout: 10_000 });
      await page.waitForFunction((from) => window.location.pathname !== from, editorPath, {
        timeout: 10_000,
      });
      if (dialog) check(!(await region.isVisible()), `${name}: open after Leave`);
    };

    await page.goto(new URL("/", run.app.address).toString());
    await waitForShell(page);

    // The pages that are editors themselves.
    for (const editor of PAGE_EDITORS) {
      await openPalette();
      await palette.locator("input").fill(editor.page);
      await page.keyboard.press("Enter");
      await palette.waitFor({ state: "hidden", timeout: 10_000 });
      if (editor.open) {
        const opener = page.getByRole("button", { name: editor.open, exact: true }).first();
        await opener.waitFor({ timeout: 20_000 });
        await opener.click();
      }
      const region = editor.region(page);
      await region.waitFor({ timeout: 20_000 });
      await walk({ ...editor, region, dialog: false, editorPath: pathOf(page) });
    }

    // Every page the sidebar offers, and the editor its primary action opens.
    await openPalette();
    const entries = await palette.getByRole("option").count();
    check(entries > 20, `the palette offers ${entries} pages`);
    await page.keyboard.press("Escape");
    const walked = [];
    for (let i = 0; i < entries; i += 1) {
      await openPalette();
      const option = palette.getByRole("option").nth(i);
      const entry = (await option.innerText()).split("\n")[0];
      const entryPath = (await option.locator(".font-mono").innerText()).trim();
      // The page area is drawn anew for each page: the new page's, not the one the page
      // shows until the new one is ready (whose heading and action would be read instead).
      const before =
        entryPath === pathOf(page)
          ? null
          : await page.evaluateHandle(() =>
              document.querySelector("main[data-ferrovane-page-area]"),
            );
      await option.click();
      await palette.waitFor({ state: "hidden", timeout: 10_000 });
      await page.waitForFunction((to) => window.location.pathname === to, entryPath, {
        timeout: 10_000,
      });
      if (before !== null)
        await page.waitForFunction(
          (old) => {
            const area = document.querySelector("main[data-ferrovane-page-area]");
            return area !== null && area !== old;
          },
          before,
          { timeout: 20_000 },
        );
      await page.locator("main h1").first().waitFor({ timeout: 20_000 });
      const listPath = pathOf(page);
      // The page's primary action, once the page shows it (a page may have none).
      const action = await page
        .waitForFunction(
          () => {
            const container = document.querySelector(
              '[data-ferrovane-primary-action-container="true"]',
            );
            const button =
              container?.querySelector('button[data-button-variant="primary"]:not([disabled])') ??
              container?.querySelector("button:not([disabled])");
            return button?.innerText.trim() || null;
          },
          null,
          { timeout: 3_000 },
        )
        .then(
          (answer) => answer.jsonValue(),
          () => null,
        );
      // A page whose primary action opens no editor (none, a sync, a print, a run) is left as it is.
      if (action === null || /^(Sync now|Print|Export|Generate)/.test(action)) continue;
      const dialog = page.locator("dialog[open]").last();
      // Fields the action puts on the page itself (an editor drawn beside the list): those not
      // there before it.
      await page.evaluate((typed) => {
        for (const field of document.querySelectorAll(`main :is(${typed})`))
          field.setAttribute("data-e2e-before", "");
      }, TYPED_FIELD);
      const fresh = page
        .locator("main")
        .locator(
          TYPED_FIELD.split(", ")
            .map((field) => `${field}:not([data-e2e-before])`)
            .join(", "),
        )
        .first();
      // Pressed from the page (twice at most: the page may still be putting its focus in place).
      let opened = null;
      for (let tries = 0; tries < 2 && opened === null; tries += 1) {
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press("Control+n");
        opened = await Promise.race([
          dialog.waitFor({ timeout: 5_000 }).then(() => "dialog"),
          page
            .waitForFunction((from) => window.location.pathname !== from, listPath, {
              timeout: 5_000,
            })
            .then(() => "page"),
          fresh.waitFor({ timeout: 5_000 }).then(() => "fields"),
        ]).catch(() => null);
        // A dialog's or a new page's fields are new too: what opened is told by the path and
        // the dialog.
        if (opened === "fields") {
          if (pathOf(page) !== listPath) opened = "page";
          else if ((await dialog.count()) > 0) opened = "dialog";
        }
      }
      if (opened === null) continue;
      const region = opened === "dialog" ? dialog : page.locator("main");
      const name =
        opened === "dialog" ? ((await dialog.getAttribute("aria-label")) ?? action) : action;
      if (walked.includes(name)) continue;
      // Its fields may come after it (a record it starts from is read first). On the page
      // itself, the fields it put there.
      const typed = opened === "fields" ? fresh : region.locator(TYPED_FIELD).first();
      if (
        !(await typed.waitFor({ timeout: 5_000 }).then(
          () => true,
          () => false,
        ))
      ) {
        if (opened === "dialog") await page.keyboard.press("Escape");
        continue;
      }
      if (opened === "dialog") {
        // Untouched, it closes without a question (Escape from the heading: in a type-ahead
        // field, the first Escape closes the field's list).
        await region.locator("h2").first().click();
        await page.keyboard.press("Escape");
        await region.waitFor({ state: "hidden", timeout: 10_000 });
        check(!(await question.isVisible()), `${name}: asked though nothing was typed`);
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press("Control+n");
        await region.waitFor({ timeout: 10_000 });
      }
      walked.push(name);
      await walk({
        name: `${name} (from ${entry})`,
        region,
        dialog: opened === "dialog",
        editorPath: pathOf(page),
        ...(opened === "fields"
          ? {
              type: async () => {
                await typed.fill("7");
                return typed;
              },
            }
          : {}),
      });
    }
    const missed = EXPECTED_EDITORS.filter((d) => !walked.includes(d));
    check(
      missed.length === 0,
      `the walk did not come upon: ${missed.join(", ")} (walked ${walked.join(", ")})`,
    );
    console.log(`walked ${walked.length + PAGE_EDITORS.length} editors: ${walked.join(", ")}`);
  },
  { name: "unsaved_changes" },
);
