// End to end: every dialog the pages open can be used with the pointer in the program's own
// window, 1,200 by 800 pixels, in English and in Urdu (right to left). The pages are those the
// command palette offers; on each, every enabled button of the page's header is pressed, and a
// dialog it opens must: settle (no spinner left once its reads are answered), show each of its
// visible buttons as the topmost element at its centre once scrolled to (nothing over it,
// nothing past the dialog's or the window's edge), scroll to its last control, and close by a
// real press of its own Cancel or Close (Escape where it has neither). In a workspace with
// nothing in it yet: the dialogs open as a new owner first sees them. With "--with records", a
// workspace holding a few records of each kind: every button of each list's rows is pressed,
// and every button of the records' own pages, the program refusing whatever they would write.
//
//   node dialog_reach.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: dialog-reach-<language>-<n>.png of each dialog found at fault.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForShell,
} from "./harness.mjs";
import { saleDispatchedToday, today } from "./sale_fixture.mjs";

const args = e2eArguments("dialog_reach.e2e.mjs");
// "--with records": the dialogs a list's records open, in a workspace holding a few of each.
const withRecords = args.with === "records";

// The main window's size as the program opens it.
const WINDOW = { width: 1200, height: 800 };

// Header buttons that start work rather than open a dialog: pressed, they would change the
// workspace the rest of the walk sees (left alone in Urdu too, by their place in the header).
const STARTS_WORK = /^(Sync now|Generate|Export)/;

// Dialogs the walk must come upon: a sign that it reached them, not a list of what it checks.
const EXPECTED = ["Record payment", "New location", "New customer", "New expense"];

// Dialogs the walk over the records must come upon.
const EXPECTED_WITH_RECORDS = [
  "Reverse transaction?",
  "Delete draft?",
  "Allocations",
  "Account statement",
  "Record a payment",
];

// The buttons of a page's header, and the first rows of its lists (the records walked hold a
// row or two of each list; the audit log lists every one of their writes).
const HEADER_BUTTONS = 'main [data-ferrovane-primary-action-container="true"] button';
const ROWS = "main tbody tr:nth-child(-n+3)";

// The commands that write (a sign-in's own are left alone): refused while the walk presses the
// records' buttons.
const WRITES =
  /^(?!auth_|.*_preview$).*_(create|print|prepare|share|update|delete|archive|purge|post|approve|cancel|complete|settle|assign|revoke|reset|save|upsert|reorder|set|receive|adjust|correct|write_off|generate|pay|reverse|allocate|confirm|dispatch|deliver|bulk|send|unlink|link|restore|backup|discard|retry|mark|close|reopen|import|start|finish)(_|$)|^(trigger_sync|restore_database|backup_database)$/;

const pathOf = (page) => new URL(page.url()).pathname;

/**
 * A few records of each kind a list shows: a product in stock, a branch, a customer with a
 * confirmed and dispatched sale, a driver, a supplier with an order, a receipt posted and a
 * payment left a draft, and an employee.
 */
async function seedRecords(page) {
  const { product, branch, customer } = await saleDispatchedToday(page);
  const supplier = await invokeInPage(page, "trading_create_supplier", {
    req: { name: "Karachi Mills", contact: {}, paymentTermsDays: 30, currencyCode: "PKR" },
  });
  await invokeInPage(page, "trading_create_purchase_order", {
    req: {
      supplierId: supplier.id,
      locationId: branch.id,
      orderDate: today(),
      shippingAmount: "0",
      items: [
        {
          productId: product.id,
          quantity: "10",
          unitPrice: "900",
          taxRate: "0",
          discountRate: "0",
        },
      ],
    },
  });
  const transaction = (post, txType, partyType, partyId) =>
    invokeInPage(page, "finance_create_transaction", {
      req: {
        txType,
        txDate: today(),
        partyType,
        partyId,
        locationId: branch.id,
        amount: "500",
        method: "cash",
        allocations: [],
        post,
      },
    });
  await transaction(true, "in", "customer", customer.id);
  await transaction(false, "out", "supplier", supplier.id);
  await invokeInPage(page, "hr_create_employee", { req: { fullName: "Sami Ahmed" } });
}

/**
 * What is wrong with the open dialog on top, scrolled through: each visible button of its own
 * that is not the topmost element at its centre, and its last control when it cannot be reached.
 */
function faultsOf() {
  const dialogs = [...document.querySelectorAll("dialog[open]")];
  const dialog = dialogs.at(-1);
  if (!dialog) return ["closed by itself"];
  const faults = [];
  const reach = (el, what) => {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const inWindow = x >= 0 && y >= 0 && x <= window.innerWidth && y <= window.innerHeight;
    const top = inWindow ? document.elementFromPoint(x, y) : null;
    if (top === el || el.contains(top)) return;
    const over = top
      ? `${top.tagName.toLowerCase()} "${(top.getAttribute("aria-label") ?? top.textContent ?? "").trim().slice(0, 30)}"`
      : "nothing (outside the window)";
    faults.push(`${what} at ${Math.round(x)},${Math.round(y)} is under ${over}`);
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
  };
  const own = (selector) =>
    [...dialog.querySelectorAll(selector)].filter(
      (el) => el.closest("dialog") === dialog && visible(el),
    );
  for (const button of own("button"))
    reach(button, `"${(button.getAttribute("aria-label") ?? button.textContent).trim()}"`);
  const last = own("button, input, select, textarea, a[href]").at(-1);
  if (last) {
    dialog.scrollTop = dialog.scrollHeight;
    reach(last, `its last control (${last.tagName.toLowerCase()})`);
  }
  return faults;
}

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);
    await page.setViewportSize(WINDOW);
    await waitForShell(page);
    // With records, nothing pressed is written: the walk sees the same records throughout.
    const writes = { refused: false };
    if (withRecords) {
      await page.routeWebSocket(/\/remote_ui_ws/, (ws) => {
        const server = ws.connectToServer();
        ws.onMessage((text) => {
          const msg = JSON.parse(String(text));
          if (writes.refused && WRITES.test(msg.cmd ?? "")) {
            ws.send(
              JSON.stringify({
                type: "reply",
                id: msg.id,
                ok: false,
                value: { code: "FORBIDDEN", message: "not written by the dialog walk" },
              }),
            );
            return;
          }
          server.send(text);
        });
        server.onMessage((text) => ws.send(text));
      });
      await page.reload();
      await waitForShell(page);
      await seedRecords(page);
      writes.refused = true;
    }

    // The pages the palette offers.
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await page.locator("main h1").first().waitFor({ timeout: 20_000 });
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Control+k");
    await palette.waitFor({ timeout: 10_000 });
    const paths = await palette
      .getByRole("option")
      .evaluateAll((options) =>
        options.map((o) => o.querySelector(".font-mono")?.textContent?.trim()).filter(Boolean),
      );
    await page.keyboard.press("Escape");
    check(paths.length > 20, `the palette offers ${paths.length} pages`);

    const faults = [];
    const seen = new Set();
    const leftAlone = new Set();
    let pictures = 0;
    let language = "en";

    const open = async (path) => {
      await page.goto(new URL(path, run.app.address).toString());
      await page.locator("main h1").first().waitFor({ timeout: 20_000 });
      // Its buttons once the page has read what it shows.
      await page
        .waitForFunction(() => !document.querySelector("main [role=status]"), null, {
          timeout: 10_000,
        })
        .catch(() => undefined);
    };

    /** Checks the dialog on top, then closes it; false when it stays open. */
    const checkDialog = async (path, action) => {
      const dialog = page.locator("dialog[open]").last();
      const name = (await dialog.getAttribute("aria-label")) ?? action;
      const what = `${language} ${path} "${action}" → ${name}`;
      seen.add(name);
      const settled = await dialog
        .locator("[role=status]")
        .first()
        .waitFor({ state: "hidden", timeout: 10_000 })
        .then(
          () => true,
          () => false,
        );
      const found = settled ? [] : ["still reading after 10 s"];
      found.push(...(await page.evaluate(faultsOf)));
      const picture = async () => {
        pictures += 1;
        await shot(page, `dialog-reach-${language}-${pictures}.png`);
      };
      if (found.length > 0) await picture();
      // Closed by a real press of its own Cancel or Close, else by Escape.
      const close = dialog
        .locator("button")
        .filter({ hasText: /^(Cancel|Close|منسوخ|بند کریں)$/ })
        .or(dialog.getByRole("button", { name: /^(Close|بند کریں)$/ }));
      const closer = (await close.count()) > 0 ? close.last() : null;
      if (closer) await closer.click({ timeout: 5_000 }).catch(() => undefined);
      else await page.keyboard.press("Escape");
      const closed = await dialog.waitFor({ state: "detached", timeout: 5_000 }).then(
        () => true,
        () => false,
      );
      if (!closed) {
        if (found.length === 0) await picture();
        found.push(`does not close by ${closer ? "its own Cancel" : "Escape"}`);
      }
      if (found.length > 0)
        faults.push(`${what}: ${found.join("; ")} (dialog-reach-${language}-${pictures}.png)`);
      return closed;
    };

    /**
     * Presses each enabled button `selector` finds on the page at `path`, one at a time, and
     * checks the dialog it opens; a page it leads to is handed to `reached`.
     */
    const pressEach = async (path, selector, reached) => {
      await open(path);
      const buttons = page.locator(selector);
      const count = await buttons.count();
      for (let i = 0; i < count; i += 1) {
        if (pathOf(page) !== path || (await page.locator("dialog[open]").count()) > 0)
          await open(path);
        const button = buttons.nth(i);
        if (!(await button.isVisible()) || !(await button.isEnabled())) continue;
        const key = `${path}|${selector}|${i}`;
        const action =
          (await button.innerText()).trim() || (await button.getAttribute("aria-label"));
        if (language === "en" && STARTS_WORK.test(action ?? "")) leftAlone.add(key);
        if (leftAlone.has(key)) continue;
        await button.click({ timeout: 5_000 }).catch(() => undefined);
        const opened = await Promise.race([
          page
            .locator("dialog[open]")
            .last()
            .waitFor({ timeout: 1_500 })
            .then(() => "dialog"),
          page
            .waitForFunction((from) => window.location.pathname !== from, path, { timeout: 1_500 })
            .then(() => "page"),
        ]).catch(() => null);
        if (opened === "page") reached?.(pathOf(page));
        else if (opened === "dialog" && !(await checkDialog(path, action))) await open(path);
      }
    };

    for (language of ["en", "ur"]) {
      if (language === "ur") {
        await page.getByTestId("language-switch").click();
        await page.waitForFunction(() => document.documentElement.dir === "rtl", null, {
          timeout: 10_000,
        });
      }
      const records = new Set();
      for (const path of paths) {
        if (!withRecords) {
          await pressEach(path, HEADER_BUTTONS);
          continue;
        }
        // A list's records: their own buttons, and the page the first opens (by its link, or
        // pressed where a row opens its record).
        await open(path);
        if ((await page.locator(ROWS).count()) === 0) continue;
        await pressEach(path, `${ROWS} button`, (to) => records.add(to));
        if (pathOf(page) !== path) await open(path);
        const link = page.locator(`${ROWS} a[href]`).first();
        if ((await link.count()) > 0) {
          const to = new URL(await link.getAttribute("href"), run.app.address).pathname;
          if (to !== path) records.add(to);
        } else {
          await page
            .locator(`${ROWS} td`)
            .first()
            .click({ timeout: 5_000 })
            .catch(() => undefined);
          await page
            .waitForFunction((from) => window.location.pathname !== from, path, { timeout: 1_500 })
            .then(
              () => records.add(pathOf(page)),
              () => undefined,
            );
        }
      }
      // A record's own page: every button on it.
      console.log(`records' pages: ${[...records].join(", ")}`);
      for (const path of records) if (!paths.includes(path)) await pressEach(path, "main button");
    }
    console.log(`dialogs walked: ${[...seen].join(", ")}`);
    const expected = withRecords ? EXPECTED_WITH_RECORDS : EXPECTED;
    check(
      expected.every((name) => seen.has(name)),
      `the walk missed ${expected.filter((name) => !seen.has(name)).join(", ")}`,
    );
    check(faults.length === 0, `dialogs at fault:\n  ${faults.join("\n  ")}`);
  },
  { failureShots: args.out, name: "dialog-reach" },
);
