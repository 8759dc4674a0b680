// End to end: every dialog the pages open from their header (the primary action, a print, a
// setting) can be used with the pointer in the program's own window, 1,200 by 800 pixels, in
// English and in Urdu (right to left). The pages are those the command palette offers; on each,
// every enabled button of the page's header is pressed, and a dialog it opens must: settle (no
// spinner left once its reads are answered), show each of its visible buttons as the topmost
// element at its centre once scrolled to (nothing over it, nothing past the dialog's or the
// window's edge), scroll to its last control, and close by a real press of its own Cancel or
// Close (Escape where it has neither). A workspace with nothing in it yet: the dialogs open as a
// new owner first sees them.
//
//   node dialog_reach.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: dialog-reach-<language>-<n>.png of each dialog found at fault.
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  startSignedIn,
  waitForShell,
} from "./harness.mjs";

const args = e2eArguments("dialog_reach.e2e.mjs");

// The main window's size as the program opens it.
const WINDOW = { width: 1200, height: 800 };

// Header buttons that start work rather than open a dialog: pressed, they would change the
// workspace the rest of the walk sees (left alone in Urdu too, by their place in the header).
const STARTS_WORK = /^(Sync now|Generate|Export)/;

// Dialogs the walk must come upon: a sign that it reached them, not a list of what it checks.
const EXPECTED = ["Record payment", "New location", "New customer", "New expense"];

const pathOf = (page) => new URL(page.url()).pathname;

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
    for (const language of ["en", "ur"]) {
      if (language === "ur") {
        await page.getByTestId("language-switch").click();
        await page.waitForFunction(() => document.documentElement.dir === "rtl", null, {
          timeout: 10_000,
        });
      }
      for (const path of paths) {
        const open = async () => {
          await page.goto(new URL(path, run.app.address).toString());
          await page.locator("main h1").first().waitFor({ timeout: 20_000 });
          // The header's buttons once the page has read what it shows.
          await page
            .waitForFunction(() => !document.querySelector("main [role=status]"), null, {
              timeout: 10_000,
            })
            .catch(() => undefined);
        };
        await open();
        const header = page.locator('main [data-ferrovane-primary-action-container="true"] button');
        const count = await header.count();
        for (let i = 0; i < count; i += 1) {
          if (i > 0 && pathOf(page) !== path) await open();
          const button = header.nth(i);
          if (!(await button.isVisible()) || !(await button.isEnabled())) continue;
          const action = (await button.innerText()).trim();
          if (language === "en" && STARTS_WORK.test(action)) leftAlone.add(`${path}#${i}`);
          if (leftAlone.has(`${path}#${i}`)) continue;
          await button.click();
          const dialog = page.locator("dialog[open]").last();
          if (
            !(await dialog.waitFor({ timeout: 3_000 }).then(
              () => true,
              () => false,
            ))
          )
            continue;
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
          // Whatever is still open goes with the page.
          if (!closed) await open();
        }
      }
    }
    console.log(`dialogs walked: ${[...seen].join(", ")}`);
    check(
      EXPECTED.every((name) => seen.has(name)),
      `the walk missed ${EXPECTED.filter((name) => !seen.has(name)).join(", ")}`,
    );
    check(faults.length === 0, `dialogs at fault:\n  ${faults.join("\n  ")}`);
  },
  { failureShots: args.out, name: "dialog-reach" },
);
