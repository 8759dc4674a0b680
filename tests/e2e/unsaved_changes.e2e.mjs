// End to end: nothing typed into an editor is lost without a question. Every
// editor below (the pages that are editors and the dialogs with a form) is
// opened from its list, typed into, and then left the ways a clerk leaves it:
// by an entry of the sidebar (a page; a dialog keeps the sidebar from the
// pointer), by Escape (a dialog) and by the browser's back. Each time the
// program asks "Unsaved changes", and Cancel keeps the editor with what was
// typed; a dialog or page left untouched goes without a question, and "Leave"
// goes. A new sales order is typed as a clerk types one: a customer and a
// line of 7.
//
//   node unsaved_changes.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshot: unsaved-changes.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  pickProduct,
  pickRecord,
  waitForShell,
} from "./harness.mjs";
import {
  adjustStock,
  createLocation,
  startStockSession,
  stockedProduct,
} from "./stock_fixture.mjs";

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

// The editors, each opened from its page (reached through the command palette, so the
// browser's back has a page of this session to go back to).
const EDITORS = [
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
  { name: "New location", page: "Locations", open: "New location", dialog: true },
  { name: "New production order", page: "Production", open: "New production order", dialog: true },
  { name: "New count", page: "Stock Takes", open: "New count", dialog: true },
  { name: "New transfer", page: "Stock Transfers", open: "New transfer", dialog: true },
  { name: "New customer", page: "Customers", open: "New customer", dialog: true },
  { name: "New supplier", page: "Suppliers", open: "New supplier", dialog: true },
  { name: "New quotation", page: "Quotations", open: "New quotation", dialog: true },
  {
    name: "New purchase order",
    page: "Purchase Orders",
    open: "New purchase order",
    dialog: true,
  },
  { name: "New driver", page: "Drivers", open: "New driver", dialog: true },
  { name: "New expense", page: "Expenses", open: "New expense", dialog: true },
  { name: "New employee", page: "Employees", open: "New employee", dialog: true },
];

const pathOf = (page) => new URL(page.url()).pathname;

await e2eMain(
  async () => {
    const { shot, run, page } = await startStockSession(args);
    const { box, product } = await stockedProduct(page);
    const branch = await createLocation(page, "Main Warehouse", true);
    await adjustStock(page, {
      productId: product.id,
      locationId: branch.id,
      type: "add",
      quantity: "10",
      unitId: box.id,
      note: "Opening stock",
    });
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Amna Traders",
        customerType: "retail",
        contact: { phone: "0300-7654321" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    check(customer?.id, "the customer was not created");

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
    const openPage = async (label) => {
      // The palette's shortcut is a page's, not a field's.
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press("Control+k");
      const palette = page.getByRole("dialog", { name: "Command palette" });
      await palette.locator("input").fill(label);
      await page.keyboard.press("Enter");
      await palette.waitFor({ state: "hidden", timeout: 10_000 });
    };

    await page.goto(new URL("/", run.app.address).toString());
    await waitForShell(page);
    for (const editor of EDITORS) {
      const { name } = editor;
      await openPage(editor.page);
      const path = pathOf(page);
      let region;
      if (editor.open) {
        const opener = page.getByRole("button", { name: editor.open, exact: true }).first();
        await opener.waitFor({ timeout: 20_000 });
        await opener.click();
      }
      if (editor.dialog) {
        region = page.getByRole("dialog", { name, exact: true });
        await region.waitFor({ timeout: 20_000 });
        // Untouched, it closes without a question (Escape from the heading: in a type-ahead
        // field, the first Escape closes the field's list).
        await region.locator("h2").first().click();
        await page.keyboard.press("Escape");
        await region.waitFor({ state: "hidden", timeout: 10_000 });
        check(!(await question.isVisible()), `${name}: asked though nothing was typed`);
        await page.getByRole("button", { name: editor.open, exact: true }).first().click();
        await region.waitFor({ timeout: 20_000 });
      } else {
        region = editor.region(page);
        await region.waitFor({ timeout: 20_000 });
      }
      const editorPath = pathOf(page);
      const field = await (editor.type ?? typeInto)(region);

      if (editor.dialog) {
        await field.press("Escape");
        await askedAndKept(`${name}, Escape`, field);
        check(await region.isVisible(), `${name}: closed by Escape though Cancel was chosen`);
      } else {
        await sidebar.getByRole("link", { name: editor.leave, exact: true }).click();
        await askedAndKept(`${name}, the sidebar's ${editor.leave}`, field);
        check(pathOf(page) === editorPath, `${name}: left by the sidebar to ${page.url()}`);
      }
      if (name === "New sales order") await shot(page, "unsaved-changes.png");

      await page.evaluate(() => window.history.back());
      await askedAndKept(`${name}, back`, field);
      check(pathOf(page) === editorPath, `${name}: left by back to ${page.url()}`);

      // Leave: the typed values go, and the page that was asked for shows.
      await page.evaluate(() => window.history.back());
      await question.waitFor({ timeout: 10_000 });
      await question.getByRole("button", { name: "Leave" }).click();
      await question.waitFor({ state: "hidden", timeout: 10_000 });
      await page.waitForFunction((from) => window.location.pathname !== from, editorPath, {
        timeout: 10_000,
      });
      check(
        editor.dialog || editorPath !== path || pathOf(page) !== path,
        `${name}: Leave stayed on ${page.url()}`,
      );
      if (editor.dialog) check(!(await region.isVisible()), `${name}: open after Leave`);
    }
  },
  { name: "unsaved_changes" },
);
