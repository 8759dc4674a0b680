// End to end: long sales invoices as the program prepares them for sharing (the render page in
// its hidden window under a virtual X server; the share button, without a linked WhatsApp, hands
// the PDF over through the clipboard). Orders of 1, 30 and 120 lines, every line a custom item
// with a total of its own, for a customer whose name and address are Urdu. Read back with
// poppler's tools:
//   - pdftotext -bbox: every page keeps the sheet's margins, repeats the table's header with its
//     columns where the other pages have them, and holds each row's name and figures together;
//     the totals stand on the page of the last row; every figure and a word with a ligature
//     ("finish") is in the PDF's text, as are the amounts of the customer's statement;
//   - pdffonts: the Urdu letters (ہ and ے among them) are drawn with the bundled Nastaliq face,
//     embedded; pdftotext finds the Urdu customer name, address and footer as written (the
//     face's joined forms carry their run's text);
//   - every page is as wide as its paper: the rightmost words reach the sheet's right margin;
//   - an order of fifty lines named in Urdu, 5,000 letters and more in all: every name is in the
//     PDF's text, as are the Urdu notes of twenty lines of a statement of 2,000 (the page hands
//     its runs over however long they are);
//   - pdfinfo: the PDF is titled with the document's kind and number;
//   - an order whose lines are named with Urdu mixed with digits, Latin words and signs (the
//     golden texts of tests/data/printing/urdu_lines.txt): poppler's pdftotext and MuPDF's mutool
//     both give every name in its logical order (white space aside), and MuPDF no U+FFFD, in
//     the English interface and in the Urdu one (whose sheets read mostly right to left), whose
//     title keeps its letters joined where the English one is spaced out;
//   - a quotation whose Urdu terms wrap over many lines and take more than a sheet: each page
//     within its margins, both readers give every term whole and in order, no letter or digit
//     lost where the text is long; below 22 rows, two more than the first sheet holds, the last
//     rows stay together with the totals and the terms' first lines, and the label is there once;
//   - an order whose line is named "لکڑی کا تختہ 2x4 فٹ" and whose other line and bill reference
//     100 and 120 letters without a space: every word stays within the margins (the long ones break
//     inside their cells), "2x4" stays whole, and the Urdu address starts with its house number
//     at its right (each text takes its own direction on the left-to-right sheet);
//   - a statement whose Urdu note is longer than the three lines its cell shows and whose Urdu
//     bill reference is wider than its cell: both readers give the note's shown lines and not its
//     hidden ones, and every reference, number and note of the rows and cells around them;
//   - every kind of the document kinds' list (read from the front end's own declaration; the
//     invoice, quotation and statement are the ones above, the payslip is never shared), made
//     with Urdu in each field it prints, short and long enough to wrap (with words drawn from a
//     fixed seed: vowel marks, ZWNJ, Latin words in brackets, Urdu digits, codes with "-" and
//     "/"), and shared in English and in the Urdu interface: both readers give each text in its
//     order (pdftotext without the drawn words mixed with numbers and Latin ones), MuPDF every
//     word whole and apart from the next text's, no U+FFFD, and the
//     Latin texts beside them (numbers, codes, phones), each code whole on one line, every page
//     within its sheet's margins (the payroll register's landscape sheets too), and a table
//     going on over sheets with its columns where they stand on the others.
//
//   node document_pages.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshot: document-pages-120.png.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  readClipboard,
  screenshots,
  startSignedIn,
  waitForShell,
} from "./harness.mjs";
import { openOrder } from "./print_fixture.mjs";
import { adjustStock, createLocation, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("document_pages.e2e.mjs");
const CUSTOMER = "شکریہ ٹریڈرز";
// The orders' day. The statement opens on January 1 of the business day's year, so it is read
// from this day on: the year of the run never decides what it shows.
const ORDER_DATE = "2026-06-28";
// Read right to left, so its house number stands at its right end.
const CITY = "57 روپے بازار، لاہور";
const PLANK = "لکڑی کا تختہ 2x4 فٹ";
const FOOTER = "خریدا ہوا مال واپس نہیں ہوگا";
const LONG = `FERROVANE${"X".repeat(111)}`;
const LONG_BILL = `BILL${"7".repeat(96)}`;
const MM = 72 / 25.4;
// Ten Urdu words standing for the ten digits, to name many things apart in Urdu alone.
const WORDS = ["سیمنٹ", "بوری", "لکڑی", "تختہ", "بازار", "مال", "رقم", "شکریہ", "دکان", "گاہک"];
const inWords = (n, places) =>
  Array.from({ length: places }, (_, k) => WORDS[Math.floor(n / 10 ** k) % 10]).join(" ");
// Line i of the Urdu order: a hundred letters and more.
const urduName = (i) => `${inWords(i, 2)} ${"خریدا ہوا مال واپس نہیں ہوگا ".repeat(4).trim()}`;
// The note of the statement's line i.
const urduNote = (i) => `${inWords(i, 4)} کی رقم وصول ہوئی`;
// Terms long enough to wrap over many lines and to take more than a sheet, numbered past 100.
const TERM_LINES = Array.from(
  { length: 120 },
  (_, i) =>
    `${i + 1}۔ ${inWords(i, 2)} کا مال بازار سے واپس نہیں ہوگا اور ${100 * (i + 1)} روپے پیشگی`,
);

// A value long enough to wrap in any cell it is printed in, no run of its words twice (so that
// a word lost is never found again further on).
const WAIT = "مال دکان پر پہنچا دیا جائے اور رقم 500 روپے پیشگی ادا کی جائے";
// Words as clerks type them, drawn for each value from a seed of its own first words: Urdu with
// its vowel marks (zer, zabar, pesh) or joined past a ZWNJ, and Urdu with Latin words in
// brackets, Urdu digits, and codes with "-" and "/".
const MARKED = ["بِسْمِ", "مُحَمَّد", "کِتاب", "قِیمَت", "دُکان", "زَبَر", "نیم\u200cپختہ", "ہم\u200cوطن"];
const MIXED = ["(Pvt) Ltd", "۱۲۵۰", "۵۷", "ہاؤس-7", "گلی/5", "(نیا)", "12-B", "Cement"];
const drawn = (head) => {
  // mulberry32, seeded by the value's first words.
  let seed = [...head].reduce((h, c) => Math.imul(h ^ c.codePointAt(0), 16777619), 2166136261);
  const next = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list, n) => Array.from({ length: n }, () => list[Math.floor(next() * list.length)]);
  return { marked: pick(MARKED, 3).join(" "), mixed: pick(MIXED, 4).join(" ") };
};
const longUrdu = (head) => {
  const { marked, mixed } = drawn(head);
  return `${head} ${WORDS.join(" ")} ${marked} ${WAIT} ${WORDS.slice(0, 6).reverse().join(" ")} والے ${mixed}`;
};
// A value as poppler's pdftotext is asked for it: without its drawn Urdu mixed with numbers and
// Latin words, which, ordering a line by place, it gives with a space moved across each number or
// Latin word of right-to-left text ("57 لاہور" as " 57لاہور").
const byPlace = (want) => {
  const { mixed } = drawn(want.split(` ${WORDS.join(" ")} `)[0]);
  return want.endsWith(` ${mixed}`) ? want.slice(0, -mixed.length - 1) : want;
};
/**
 * The words of a text that are not words of what a reader gives, whole (a code may break after
 * its hyphen at a line's end).
 */
function wordsWhole(text, want) {
  const words = new Set(text.replace(/[\u202a-\u202e]/g, "").split(/\s+/));
  return want
    .split(/\s+/)
    .filter(
      (w) => !words.has(w) && !(w.includes("-") && w.split(/(?<=-)/).every((p) => words.has(p))),
    );
}

// A note of a statement's line far longer than the three lines its cell shows, and what ends it.
const HIDDEN_END = "آخری سطر 999";
const HIDDEN_NOTE = `${"مال دکان پر پہنچا دیا جائے اور رقم 500 روپے پیشگی ".repeat(8)}${HIDDEN_END}`;
const CHEQUE = "Cheque 4455 cleared at Habib Bank";
// A bill reference wider than the statement's bill cell, which ends it with an ellipsis.
const WIDE_BILL = "بل نمبر 7788 شاہ عالم مارکیٹ لاہور";

const item = (i) => `Item ${String(i).padStart(3, "0")}`;
// Line i: one piece at 1,000 + i, so every row's total is a figure of its own.
const lineTotal = (i) => (1000 + i).toLocaleString("en-US");

// A reader's text with every white space and bidirectional mark taken out: the order of the
// letters, which is what a search or a copy finds.
const inOrder = (text) => text.replace(/[\s\u202a-\u202e]/g, "");
/** The text of a PDF as MuPDF reads it. */
const mupdfText = (file) =>
  execFileSync("mutool", ["draw", "-F", "txt", file], {
    encoding: "utf8",
    maxBuffer: 1 << 28,
    stdio: ["ignore", "pipe", "ignore"],
  });
const GOLDEN = fs
  .readFileSync(path.join(import.meta.dirname, "../data/printing/urdu_lines.txt"), "utf8")
  .split("\n")
  .filter(Boolean);

/**
 * Whether a reader gives a text's words in their order, with whole lines of other texts allowed
 * between its lines (a reader takes the lines of a row's cells in turn: a name wrapped beside a
 * wrapped note comes line by line with the note's): each piece is the run of its next words
 * found first after the piece before, the longest of those found there. A code may break after
 * a hyphen, which pdftotext drops at the end of a line.
 */
function inLines(text, want) {
  const read = inOrder(text);
  const words = want.split(/\s+|(?<=-)/).filter(Boolean);
  let from = 0;
  for (let k = 0; k < words.length;) {
    let found = null;
    for (let n = words.length - k; n > 0; n -= 1) {
      const piece = inOrder(words.slice(k, k + n).join(""));
      for (const form of piece.endsWith("-") ? [piece, piece.slice(0, -1)] : [piece]) {
        const at = read.indexOf(form, from);
        if (at >= 0 && !(found && found.at <= at)) found = { at, end: at + form.length, n };
      }
    }
    if (!found) return false;
    from = found.end;
    k += found.n;
  }
  return true;
}

/**
 * The document kinds' list as the front end declares it: the kinds of the registry, and those
 * with dialogs of their own.
 */
function documentKinds() {
  const printing = path.join(import.meta.dirname, "../../frontend/src/printing");
  const registry = fs.readFileSync(path.join(printing, "kinds/registry.ts"), "utf8");
  const loaded = /export const KINDS = \{([^}]*)\}/.exec(registry)[1];
  const model = fs.readFileSync(path.join(printing, "documentModel.ts"), "utf8");
  const own = /export const DOCUMENT_KINDS = \[([\s\S]*?)\] as const/.exec(model)[1];
  const kinds = [
    ...[...loaded.matchAll(/^\s*(\w+)\s*[:,]/gm)].map((m) => m[1]),
    ...[...own.matchAll(/"(\w+)"/g)].map((m) => m[1]),
  ];
  check(kinds.length > 10, `the document kinds' list read as ${kinds.join(", ")}`);
  return kinds;
}

/** The words of each page with their boxes (points, from the page's top left). */
function pagesOf(file) {
  const html = execFileSync("pdftotext", ["-bbox", file, "-"], {
    encoding: "utf8",
    maxBuffer: 1 << 28,
  });
  // The text of each page as pdftotext writes it, white space made single spaces.
  const plain = execFileSync("pdftotext", [file, "-"], { encoding: "utf8", maxBuffer: 1 << 28 })
    .split("\f")
    // pdftotext marks a right-to-left run on a left-to-right line with embedding marks.
    .map((t) => t.replace(/[\u202a-\u202e]/g, "").replace(/\s+/g, " "));
  const pages = [];
  for (const block of html.split("<page ").slice(1)) {
    const size = /width="([\d.]+)" height="([\d.]+)"/.exec(block);
    const words = [
      ...block.matchAll(
        /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g,
      ),
    ].map((m) => ({
      x0: +m[1],
      y0: +m[2],
      x1: +m[3],
      y1: +m[4],
      text: m[5].replace(/&amp;/g, "&"),
    }));
    pages.push({
      width: +size[1],
      height: +size[2],
      words,
      text: words.map((w) => w.text).join(" "),
      plain: plain[pages.length] ?? "",
    });
  }
  return pages;
}

/**
 * Every word of a page within the sheet's left and right margins (8 and 10 mm, a few tenths for
 * rounding), and the rightmost ones at the right margin: the sheet is as wide as its paper.
 */
function checkWidth(p, at) {
  const left = Math.min(...p.words.map((w) => w.x0));
  const right = Math.max(...p.words.map((w) => w.x1));
  const outside = p.words.filter((w) => w.x0 < 7.5 * MM || w.x1 > p.width - 9.5 * MM);
  check(outside.length === 0, `words outside the margins on ${at}: ${JSON.stringify(outside)}`);
  check(left < 12 * MM, `${at} starts ${(left / MM).toFixed(1)} mm from the left edge`);
  check(
    right > p.width - 14 * MM,
    `${at} ends ${((p.width - right) / MM).toFixed(1)} mm from the right edge of ${(p.width / MM).toFixed(0)} mm`,
  );
}

/**
 * The item table's columns stand alike on every page it goes on over: the column titles heading
 * the second page (those of its first line that the first page holds too) are at the same
 * places on each page that holds them. A table sizing its columns from its own page's rows
 * lays them out otherwise from one page to the next.
 */
function checkColumns(pages, at) {
  if (pages.length < 2) return;
  const top = Math.min(...pages[1].words.map((w) => w.y0));
  const titles = pages[1].words.filter(
    (t) => t.y0 < top + 2 && pages[0].words.some((w) => w.text === t.text),
  );
  check(titles.length > 0, `no column titles head page 2 of ${at}`);
  for (const [n, p] of pages.entries()) {
    if (!titles.some((t) => p.words.some((w) => w.text === t.text))) continue;
    const moved = titles.filter(
      (t) =>
        !p.words.some(
          (w) => w.text === t.text && Math.abs(w.x0 - t.x0) < 1 && Math.abs(w.x1 - t.x1) < 1,
        ),
    );
    check(
      moved.length === 0,
      `the column titles of page 2 of ${at} stand elsewhere on page ${n + 1}: ${JSON.stringify(moved)}`,
    );
  }
}

/** The PDF the share button prepares: the file the clipboard is given next (after `before`). */
async function sharedPdf(page, run, dialog, before, share = "Share to WhatsApp") {
  await dialog.getByRole("button", { name: share }).click();
  let uri = before;
  for (const end = Date.now() + 60_000; uri === before && Date.now() < end;) {
    await page.waitForTimeout(200);
    uri = (await readClipboard(run.app)).text;
  }
  check(uri?.startsWith("file://") && uri !== before, `no new file on the clipboard: ${uri}`);
  return { uri, file: decodeURIComponent(uri.slice("file://".length)) };
}

await e2eMain(
  async () => {
    const { run, page } = await startSignedIn({ ...args, display: "xvfb" });
    const shot = screenshots(args.out);
    const current = await invokeInPage(page, "foundation_get_tenant_settings");
    await invokeInPage(page, "foundation_update_tenant_settings", {
      settings: { ...current.settings, documentBranding: { footerNote: FOOTER } },
      version: current.version,
    });
    // The shell read the tenant's settings before the branding changed.
    await page.reload();
    await waitForShell(page, 30_000);
    const branch = await createLocation(page, "Main Warehouse", true);
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: CUSTOMER,
        customerType: "retail",
        contact: { phone: "0300-7654321" },
        address: { line1: CITY, country: "PK" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    check(customer?.id, "the customer was not created");

    let clipboard = null;
    for (const count of [1, 30, 120]) {
      const order = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: customer.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          notes: null,
          items: Array.from({ length: count }, (_, k) => ({
            customName: `${item(k + 1)} finish`,
            billReference: "B-1",
            quantity: "1",
            unitPrice: String(1000 + k + 1),
            taxRate: "0",
            discountRate: "0",
          })),
          charges: [],
        },
      });
      await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
      const { soNumber } = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
      const workspace = await openOrder(page, soNumber);
      await workspace.getByTestId("so-print").click();
      const dialog = page.getByTestId("print-dialog");
      await dialog.getByText(item(count)).first().waitFor({ timeout: 30_000 });
      if (count === 120) await shot(page, "document-pages-120.png");
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      const file = shared.file;
      check(
        path.basename(file) === `${soNumber}.pdf`,
        `shared as ${path.basename(file)}, not ${soNumber}.pdf`,
      );
      await dialog.getByRole("button", { name: "Close" }).click();

      const pages = pagesOf(file);
      const where = `the ${count}-line invoice`;
      const title = /^Title:\s+(.*)$/m.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }));
      check(
        title?.[1] === `Sales invoice ${soNumber}`,
        `${where} is titled "${title?.[1]}", not "Sales invoice ${soNumber}"`,
      );
      const all = pages.map((p) => p.text).join(" ");
      // Every row on exactly one page, its name and its total together.
      for (let i = 1; i <= count; i += 1) {
        const on = pages.filter((p) => p.text.includes(item(i)));
        check(on.length === 1, `${item(i)} is on ${on.length} pages of ${where}`);
        check(
          on[0].words.some((w) => w.text === lineTotal(i)),
          `${item(i)}'s total ${lineTotal(i)} is not on its page of ${where}:\n${on[0].text}`,
        );
      }
      const grand = (1000 * count + (count * (count + 1)) / 2).toLocaleString("en-US");
      checkColumns(pages, where);
      for (const [n, p] of pages.entries()) {
        const at = `page ${n + 1} of ${pages.length} of ${where}`;
        check(p.text.includes("CODE") && p.text.includes("TOTAL"), `no table header on ${at}`);
        check(/Item \d{3}/.test(p.text), `no row on ${at}:\n${p.text}`);
        checkWidth(p, at);
        // The sheet's margins: 8 mm above and below (a few tenths of a millimetre for rounding).
        const top = Math.min(...p.words.map((w) => w.y0));
        const bottom = Math.max(...p.words.map((w) => w.y1));
        check(top >= 7.5 * MM, `${at} starts ${(top / MM).toFixed(1)} mm from the edge`);
        check(
          p.height - bottom >= 7.5 * MM,
          `${at} ends ${((p.height - bottom) / MM).toFixed(1)} mm from the edge`,
        );
      }
      const last = pages.at(-1).text;
      check(
        last.includes(item(count)) && last.includes("Grand Total"),
        `the totals left ${where}'s last rows`,
      );
      check(
        last.includes(`Rs. ${grand}`),
        `grand total Rs. ${grand} missing from ${where}:\n${last}`,
      );
      check(all.includes("finish"), `the ligature's letters are missing from ${where}`);
      // The Urdu is the PDF's text as written: the customer's name, the footer and the address's
      // words (pdftotext reads the Arabic comma as a break in the right-to-left run, and puts
      // the parts on each side of it in the line's order).
      for (const want of [CUSTOMER, FOOTER, "روپے بازار", "لاہور"])
        check(
          pages.some((p) => p.plain.includes(want)),
          `"${want}" is not in the text of ${where}:\n${pages.map((p) => p.plain).join("\n")}`,
        );
      if (count === 1) check(pages.length === 1, `${where} has ${pages.length} pages`);
      if (count === 120) check(pages.length >= 3, `${where} has only ${pages.length} pages`);

      // The Urdu name and address are drawn with the bundled face, embedded in the file.
      const fonts = execFileSync("pdffonts", [file], { encoding: "utf8" });
      const urdu = fonts.split("\n").filter((l) => /NotoNastaliqUrdu/i.test(l));
      check(urdu.length > 0, `no Nastaliq face in ${where}:\n${fonts}`);
      check(
        urdu.every((l) => /\byes\b/.test(l)),
        `the Nastaliq face is not embedded:\n${fonts}`,
      );
    }
    // The customer's statement: its amounts (drawn in a face with other figures for tables
    // once) are text in the prepared PDF.
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const customers = sidebar.getByRole("link", { name: "Customers" });
    if (!(await customers.isVisible()))
      await sidebar.getByRole("button", { name: "Trading" }).click();
    await customers.click();
    await page.getByText(CUSTOMER).first().click();
    await page.getByTestId("party-pane").getByRole("button", { name: "Statement" }).click();
    const statement = page.getByTestId("statement-dialog");
    await statement.getByLabel("From").fill(ORDER_DATE);
    await statement
      .getByTestId("statement-closing")
      .getByText("158,726")
      .waitFor({ timeout: 30_000 });
    const { file, uri } = await sharedPdf(page, run, statement, clipboard);
    clipboard = uri;
    const statementPages = pagesOf(file);
    statementPages.forEach((p, n) => checkWidth(p, `page ${n + 1} of the statement`));
    const text = statementPages.map((p) => p.text).join(" ");
    for (const want of ["1,001", "30,465", "127,260", "Rs. 158,726"])
      check(text.includes(want), `"${want}" missing from the statement's text:\n${text}`);

    await statement.getByRole("button", { name: "Close" }).click();

    // An invoice of fifty Urdu names: every one of them in the PDF's text.
    {
      const names = Array.from({ length: 50 }, (_, i) => urduName(i));
      const letters = names.join("").length;
      check(letters >= 5000, `the Urdu names hold only ${letters} letters`);
      const order = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: customer.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          notes: null,
          items: names.map((customName, i) => ({
            customName,
            billReference: "B-1",
            quantity: "1",
            unitPrice: String(100 + i),
            taxRate: "0",
            discountRate: "0",
          })),
          charges: [],
        },
      });
      await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
      const { soNumber } = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
      const workspace = await openOrder(page, soNumber);
      await workspace.getByTestId("so-print").click();
      const dialog = page.getByTestId("print-dialog");
      await dialog.getByText(names[49]).first().waitFor({ timeout: 30_000 });
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      await dialog.getByRole("button", { name: "Close" }).click();
      const text = pagesOf(shared.file)
        .map((p) => p.plain)
        .join(" ");
      const missing = names.filter((n) => !text.includes(n));
      check(
        missing.length === 0,
        `${missing.length} of the 50 Urdu names are not in the PDF's text, the first: ${missing[0]}`,
      );
      for (const want of [CUSTOMER, FOOTER])
        check(text.includes(want), `"${want}" is not in the text of the Urdu order`);
      const mupdf = mupdfText(shared.file);
      const lost = names.filter((n) => !inOrder(mupdf).includes(inOrder(n)));
      check(lost.length === 0, `MuPDF reads ${lost.length} of the 50 Urdu names otherwise`);
    }

    // Urdu mixed with digits, Latin words and signs: every reader gives it in its logical order.
    {
      const order = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: customer.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          notes: null,
          items: GOLDEN.map((customName, i) => ({
            customName,
            billReference: "B-1",
            quantity: "1",
            unitPrice: String(200 + i),
            taxRate: "0",
            discountRate: "0",
          })),
          charges: [],
        },
      });
      await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
      const { soNumber } = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
      const workspace = await openOrder(page, soNumber);
      await workspace.getByTestId("so-print").click();
      const dialog = page.getByTestId("print-dialog");
      await dialog.getByText(GOLDEN[0]).first().waitFor({ timeout: 30_000 });
      await shot(page, "document-pages-mixed-urdu.png");
      const readAll = (file, where) => {
        const readers = {
          pdftotext: execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }),
          "pdftotext -layout": execFileSync("pdftotext", ["-layout", file, "-"], {
            encoding: "utf8",
          }),
          mutool: mupdfText(file),
        };
        for (const [reader, text] of Object.entries(readers)) {
          for (const want of [...GOLDEN, CUSTOMER, FOOTER])
            check(
              inOrder(text).includes(inOrder(want)),
              `${reader} does not give "${want}" in its order ${where}:\n${text}`,
            );
          check(!text.includes("\ufffd"), `${reader} gives U+FFFD ${where}:\n${text}`);
        }
      };
      // How much wider the sheet's title is laid out than its letters standing together.
      const titleSpread = () =>
        page.evaluate(() => {
          const title = document.querySelector(".ferrovane-print-root [data-document-title]");
          const together = title.cloneNode(true);
          together.style.letterSpacing = "normal";
          together.style.position = "absolute";
          title.parentElement.appendChild(together);
          const width = (e) => {
            const range = document.createRange();
            range.selectNodeContents(e);
            return range.getBoundingClientRect().width;
          };
          const spread = width(title) - width(together);
          together.remove();
          return spread;
        });
      const spread = await titleSpread();
      check(spread > 10, `the English title is not spaced out (${spread} px)`);
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      readAll(shared.file, "in English");
      // In the Urdu interface the sheet's own labels are Urdu too (its text mostly reads right
      // to left): every reader still gives each text in its order, and the PDF is titled in Urdu.
      const language = () =>
        page.evaluate(() => document.querySelector('[data-testid="language-switch"]').click());
      await language();
      const urduShare = "واٹس ایپ پر شیئر کریں";
      await dialog.getByRole("button", { name: urduShare }).waitFor({ timeout: 30_000 });
      const urdu = await sharedPdf(page, run, dialog, clipboard, urduShare);
      clipboard = urdu.uri;
      readAll(urdu.file, "in the Urdu interface");
      // The Urdu title keeps its letters joined in its words, not spaced apart.
      const urduSpread = await titleSpread();
      check(Math.abs(urduSpread) < 0.5, `the Urdu title's letters stand ${urduSpread} px apart`);
      const title = /^Title:\s+(.*)$/m.exec(
        execFileSync("pdfinfo", [urdu.file], { encoding: "utf8" }),
      );
      check(title?.[1] === `سیلز انوائس ${soNumber}`, `the Urdu invoice is titled "${title?.[1]}"`);
      await language();
      await dialog.getByRole("button", { name: "Close" }).click();
    }

    // A quotation whose Urdu terms wrap over many lines and go on past its first sheet: every
    // page keeps the sheet's margins, and every reader gives each term whole, in the terms'
    // order, no letter or digit lost ("100" stays "100", "بازار" keeps its two alefs). (The page
    // reads mostly right to left, so the label "Terms:" at the left of the first line comes
    // after that line's Urdu.)
    {
      const terms = TERM_LINES.join(" ");
      const quotation = await invokeInPage(page, "trading_create_quotation", {
        req: {
          customerId: customer.id,
          quoteDate: ORDER_DATE,
          validUntil: ORDER_DATE,
          terms,
          items: [],
          charges: [],
        },
      });
      check(quotation?.id, "the quotation was not created");
      await page.goto(new URL(`/quotations/${quotation.id}`, page.url()).toString());
      await page.getByTestId("print-document").click();
      const dialog = page.getByTestId("print-dialog");
      await dialog.getByText(terms.slice(0, 20)).first().waitFor({ timeout: 30_000 });
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      await dialog.getByRole("button", { name: "Close" }).click();
      const pages = pagesOf(shared.file);
      check(pages.length >= 2, `the quotation's terms take ${pages.length} page`);
      for (const [n, p] of pages.entries()) {
        const at = `page ${n + 1} of ${pages.length} of the quotation`;
        checkWidth(p, at);
        const top = Math.min(...p.words.map((w) => w.y0));
        const bottom = Math.max(...p.words.map((w) => w.y1));
        check(top >= 7.5 * MM && p.height - bottom >= 7.5 * MM, `${at} overflows its sheet`);
      }
      const readers = {
        pdftotext: execFileSync("pdftotext", [shared.file, "-"], { encoding: "utf8" }),
        mutool: mupdfText(shared.file),
      };
      for (const [reader, text] of Object.entries(readers)) {
        const read = inOrder(text);
        let from = 0;
        for (const term of TERM_LINES) {
          const at = read.indexOf(inOrder(term), from);
          check(
            at >= 0,
            `${reader} does not give "${term}" whole after the terms before it:\n${text}`,
          );
          from = at + inOrder(term).length;
        }
      }
    }

    // The same terms below 22 rows, two more than the first sheet holds: the last two rows stand
    // together with the totals and the terms' first lines, no sheet holds a single row for the
    // terms' sake, and the label and every term are in the text once.
    {
      const { piece, product } = await stockedProduct(page);
      const quotation = await invokeInPage(page, "trading_create_quotation", {
        req: {
          customerId: customer.id,
          quoteDate: ORDER_DATE,
          validUntil: ORDER_DATE,
          terms: TERM_LINES.join(" "),
          items: Array.from({ length: 22 }, () => ({
            productId: product.id,
            unitId: piece.id,
            quantity: "1",
            unitPrice: "100",
            taxRate: "0",
            discountRate: "0",
          })),
          charges: [],
        },
      });
      await page.goto(new URL(`/quotations/${quotation.id}`, page.url()).toString());
      await page.getByTestId("print-document").click();
      const dialog = page.getByTestId("print-dialog");
      await dialog.getByText(TERM_LINES[0].slice(0, 10)).first().waitFor({ timeout: 30_000 });
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      await dialog.getByRole("button", { name: "Close" }).click();
      const pages = pagesOf(shared.file);
      const rows = pages.map((p) => p.plain.split(product.name).length - 1).filter((n) => n > 0);
      check(
        rows.reduce((a, b) => a + b, 0) === 22 && rows.slice(0, -1).every((n) => n > 1),
        `the quotation's 22 rows stand ${rows.join(", ")} on its sheets`,
      );
      const last = pages.findIndex((p) => p.plain.includes("Grand Total"));
      check(
        pages[last].plain.split(product.name).length - 1 === rows.at(-1),
        `the totals left the quotation's last rows`,
      );
      const text = pages.map((p) => p.plain).join(" ");
      check(text.split("Terms:").length === 2, `the quotation's terms are labelled otherwise`);
      const read = inOrder(text);
      let from = 0;
      for (const term of TERM_LINES) {
        const at = read.indexOf(inOrder(term), from);
        check(at >= 0, `"${term}" is not whole after the terms before it`);
        from = at + inOrder(term).length;
      }
      for (const [n, p] of pages.entries()) {
        const top = Math.min(...p.words.map((w) => w.y0));
        const bottom = Math.max(...p.words.map((w) => w.y1));
        check(
          top >= 7.5 * MM && p.height - bottom >= 7.5 * MM,
          `page ${n + 1} of the quotation of 22 rows overflows its sheet`,
        );
      }
    }

    // Long words break inside their cells; Urdu keeps its own direction on the sheet.
    {
      const order = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: customer.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          notes: null,
          items: [
            { customName: PLANK, unitPrice: "450", quantity: "2" },
            { customName: LONG, unitPrice: "1000", quantity: "1" },
          ].map((l) => ({ ...l, billReference: LONG_BILL, taxRate: "0", discountRate: "0" })),
          charges: [],
        },
      });
      await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
      const { soNumber } = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
      const workspace = await openOrder(page, soNumber);
      await workspace.getByTestId("so-print").click();
      const dialog = page.getByTestId("print-dialog");
      await dialog.getByText("2x4", { exact: false }).first().waitFor({ timeout: 30_000 });
      await shot(page, "document-pages-long-words.png");
      // The address as the sheet lays it out (the PDF's text is placed for its readers, not as
      // drawn): its house number at the right of its city.
      const houseAtRight = await page.evaluate((city) => {
        const root = document.querySelector(".ferrovane-print-root");
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const at = n.data.indexOf(city);
          if (at < 0) continue;
          const box = (from, to) => {
            const r = document.createRange();
            r.setStart(n, at + from);
            r.setEnd(n, at + to);
            return r.getBoundingClientRect();
          };
          return box(0, 2).left > box(city.length - 5, city.length).right;
        }
        return null;
      }, CITY);
      check(houseAtRight === true, `the address's house number is not at its right`);
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      await dialog.getByRole("button", { name: "Close" }).click();
      const pages = pagesOf(shared.file);
      check(pages.length === 1, `the order of long words has ${pages.length} pages`);
      const [p] = pages;
      checkWidth(p, "the order of long words");
      const squashed = p.words.map((w) => w.text).join("");
      for (const want of [LONG, LONG_BILL, "Rs.1,900"])
        check(
          squashed.includes(want),
          `"${want}" missing from the order of long words:\n${p.text}`,
        );
      check(
        p.words.some((w) => w.text === "2x4"),
        `"2x4" is not one word in the Urdu name:\n${p.text}`,
      );
    }

    // A statement whose notes cell holds an Urdu note of more lines than its three and whose bill
    // cell a reference wider than it: the PDF's text is what the sheet shows, and the hidden
    // lines and the cut reference take no text of the rows and cells around them.
    {
      const party = await invokeInPage(page, "trading_create_customer", {
        req: {
          name: "Clamp Traders",
          customerType: "retail",
          contact: { phone: "0300-2223334" },
          invoiceNumbers: [],
          creditLimit: "0",
        },
      });
      const order = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: party.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          notes: null,
          items: [
            {
              customName: "Item 001 finish",
              billReference: WIDE_BILL,
              quantity: "1",
              unitPrice: "5000",
              taxRate: "0",
              discountRate: "0",
            },
          ],
          charges: [],
        },
      });
      await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
      const { soNumber } = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
      const paid = [];
      for (const notes of [HIDDEN_NOTE, CHEQUE, urduNote(7)]) {
        const tx = await invokeInPage(page, "finance_create_transaction", {
          req: {
            txType: "in",
            txDate: ORDER_DATE,
            partyType: "customer",
            partyId: party.id,
            locationId: branch.id,
            amount: "700",
            method: "cash",
            post: true,
            notes,
          },
        });
        paid.push(tx.txNumber);
      }
      const customerLink = sidebar.getByRole("link", { name: "Customers" });
      if (!(await customerLink.isVisible()))
        await sidebar.getByRole("button", { name: "Trading" }).click();
      await customerLink.click();
      await page.getByText("Clamp Traders").first().click();
      await page.getByTestId("party-pane").getByRole("button", { name: "Statement" }).click();
      const dialog = page.getByTestId("statement-dialog");
      await dialog.getByLabel("From").fill(ORDER_DATE);
      await dialog
        .getByTestId("statement-line")
        .filter({ hasText: paid[2] })
        .first()
        .waitFor({ timeout: 30_000 });
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      await dialog.getByRole("button", { name: "Close" }).click();
      const readers = {
        pdftotext: execFileSync("pdftotext", [shared.file, "-"], { encoding: "utf8" }),
        mutool: mupdfText(shared.file),
      };
      for (const [reader, text] of Object.entries(readers)) {
        const read = inOrder(text);
        for (const want of [soNumber, ...paid, CHEQUE, urduNote(7), HIDDEN_NOTE.slice(0, 20)])
          check(read.includes(inOrder(want)), `${reader} does not give "${want}":\n${text}`);
        check(
          !read.includes(inOrder(HIDDEN_END)),
          `${reader} gives the hidden lines of the note:\n${text}`,
        );
      }
    }

    // Every kind of the document kinds' list, shared in English and in the Urdu interface, its
    // record with Urdu in each field it prints (names, addresses, notes, products), short and
    // long enough to wrap: both readers give each text in its order and no U+FFFD, every Latin
    // text beside them too (a text's box hides nothing of another row), and every page keeps
    // the sheet's margins. The kinds the blocks above read, and the one printed through the
    // system print alone, are named with where they are read.
    {
      const walkedAbove = {
        sales_order: "the invoices above",
        quotation: "the quotations above",
        party_statement: "the statements above and below",
        payslip: "none: printed through the system print alone, never shared",
      };
      const units = await invokeInPage(page, "catalog_list_uom_units", {});
      const pcs = units.find((u) => u.code === "PCS");
      const good = async (sku, name) => {
        const product = await invokeInPage(page, "catalog_create_product", {
          req: {
            sku,
            name,
            status: "active",
            uom: { stockUnitId: pcs.id, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
            costPrice: "900",
            sellPrice: "1200",
            draftUomProfile: {
              stockUnitId: pcs.id,
              defaultPurchaseUnitId: pcs.id,
              defaultSalesUnitId: pcs.id,
              edges: [
                {
                  unitId: pcs.id,
                  toStockFactor: "1",
                  isStock: true,
                  isSales: true,
                  isPurchase: true,
                  isLoose: false,
                  isReporting: false,
                },
              ],
            },
          },
        });
        await adjustStock(page, {
          productId: product.id,
          locationId: branch.id,
          type: "add",
          quantity: "50",
          unitId: pcs.id,
          note: longUrdu(`اسٹاک ${sku}`),
        });
        return product;
      };
      const goods = [
        await good("URD-S", "سیمنٹ کی بوری"),
        await good("URD-L", longUrdu("لکڑی کا تختہ")),
      ];
      const buyer = { name: "حاجی عبدالرحمان اینڈ سنز", address: longUrdu("گلی نمبر 4، مکان 57") };
      const buyerRecord = await invokeInPage(page, "trading_create_customer", {
        req: {
          name: buyer.name,
          customerType: "retail",
          contact: { phone: "0300-5556667" },
          address: { line1: buyer.address, country: "PK" },
          invoiceNumbers: [],
          creditLimit: "0",
        },
      });
      const sale = await invokeInPage(page, "trading_create_sales_order", {
        req: {
          customerId: buyerRecord.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          items: goods.map((p) => ({
            productId: p.id,
            unitId: pcs.id,
            billReference: "B-1",
            quantity: "5",
            unitPrice: "1200",
            taxRate: "0",
            discountRate: "0",
          })),
          charges: [],
        },
      });
      const sold = await invokeInPage(page, "trading_confirm_sales_order", { id: sale.id });
      const driver = { name: "محمد اسلم ڈرائیور", vehicle: "LES-4455" };
      const driverRecord = await invokeInPage(page, "logistics_create_driver", {
        req: { name: driver.name, phone: "0301-8889990" },
      });
      const seller = "کراچی ملز اینڈ کمپنی";
      const sellerRecord = await invokeInPage(page, "trading_create_supplier", {
        req: {
          name: seller,
          contact: { phone: "021-3334445" },
          paymentTermsDays: 30,
          currencyCode: "PKR",
        },
      });
      const purchase = await invokeInPage(page, "trading_create_purchase_order", {
        req: {
          supplierId: sellerRecord.id,
          locationId: branch.id,
          orderDate: ORDER_DATE,
          shippingAmount: "0",
          items: goods.map((p) => ({
            productId: p.id,
            quantity: "10",
            unitPrice: "900",
            taxRate: "0",
            discountRate: "0",
          })),
        },
      });
      await invokeInPage(page, "trading_confirm_purchase_order", { id: purchase.id });
      const bought = await invokeInPage(page, "trading_get_purchase_order", { id: purchase.id });
      await invokeInPage(page, "trading_receive_purchase_order", {
        id: purchase.id,
        req: { items: bought.items.map((i) => ({ itemId: i.id, quantity: "10" })) },
      });
      // A long name and note of one phrase three times over: on the landscape sheet a line of
      // the note just fills its cell as the page measures it, and the print gives its last word
      // to the next line.
      const staff = [{ name: "ثنا میر" }, { name: `عمر فاروق ${WAIT} ${WAIT} ${WAIT}` }];
      const employees = [];
      for (const s of staff)
        employees.push(
          await invokeInPage(page, "hr_create_employee", { req: { fullName: s.name } }),
        );
      const payNotes = ["عید بونس", `دیر سے آمد ${WAIT} ${WAIT} ${WAIT}`];
      const onRow = (row, hasText, button) => () =>
        page.getByTestId(row).filter({ hasText }).getByTestId(button);
      const skus = ["URD-S", "URD-L"];
      const names = goods.map((g) => g.name);

      // Per kind: its record made, the page that prints it and the button there, its Urdu
      // texts and the Latin texts around them.
      const documents = {
        async purchase_order() {
          return {
            url: `/purchase-orders/${purchase.id}`,
            button: () => page.getByTestId("po-print"),
            urdu: [seller, ...names],
            latin: [bought.poNumber, ...skus],
          };
        },
        async purchase_order_grn() {
          return {
            url: `/purchase-orders/${purchase.id}`,
            button: () => page.getByTestId("po-print-grn"),
            urdu: [seller, ...names],
            latin: [bought.poNumber, ...skus],
          };
        },
        async delivery() {
          const d = await invokeInPage(page, "logistics_create_and_dispatch_delivery", {
            req: {
              salesOrderId: sale.id,
              customerId: buyerRecord.id,
              fromLocationId: branch.id,
              driverId: driverRecord.id,
              vehicleNumber: driver.vehicle,
              deliveryAddress: buyer.address,
              items: sold.items.map((l) => ({
                productId: l.productId,
                unitId: pcs.id,
                salesOrderItemId: l.id,
                stockQuantity: "2",
              })),
            },
          });
          const { deliveryNumber } = await invokeInPage(page, "logistics_get_delivery", {
            id: d.id,
          });
          return {
            url: `/deliveries/${d.id}`,
            urdu: [buyer.name, buyer.address, driver.name, ...names],
            latin: [deliveryNumber, driver.vehicle, "0300-5556667", "0301-8889990", ...skus],
          };
        },
        async sales_return() {
          const reason = longUrdu("رنگ غلط نکلا");
          const r = await invokeInPage(page, "returns_create_sales_return", {
            req: {
              customerId: buyerRecord.id,
              locationId: branch.id,
              salesOrderId: sale.id,
              returnDate: ORDER_DATE,
              reason,
              items: sold.items.map((l) => ({
                salesOrderItemId: l.id,
                productId: l.productId,
                unitId: pcs.id,
                stockQuantity: "1",
                unitPrice: "1200",
                condition: "opened",
                restockAction: "restock",
              })),
            },
          });
          return {
            url: `/sales-returns/${r.id}`,
            urdu: [buyer.name, reason, ...names],
            latin: [r.srNumber, "0300-5556667", ...skus],
          };
        },
        async purchase_return() {
          const reason = longUrdu("مال ٹوٹا ہوا پہنچا");
          const r = await invokeInPage(page, "returns_create_purchase_return", {
            req: {
              supplierId: sellerRecord.id,
              locationId: branch.id,
              purchaseOrderId: purchase.id,
              returnDate: ORDER_DATE,
              reason,
              items: bought.items.map((l) => ({
                purchaseOrderItemId: l.id,
                productId: l.productId,
                unitId: pcs.id,
                stockQuantity: "1",
                unitCost: "900",
              })),
            },
          });
          return {
            url: `/purchase-returns/${r.id}`,
            urdu: [seller, reason, ...names],
            latin: [r.prNumber, "021-3334445", ...skus],
          };
        },
        async damage_case() {
          const reason = longUrdu("راستے میں بارش سے خراب ہوا");
          const c = await invokeInPage(page, "returns_create_damage_case", {
            req: {
              kind: "supplier",
              locationId: branch.id,
              purchaseOrderId: purchase.id,
              supplierId: sellerRecord.id,
              damageDate: ORDER_DATE,
              reason,
              items: bought.items.map((l) => ({
                productId: l.productId,
                poItemId: l.id,
                stockQuantity: "1",
                unitCost: "900",
              })),
            },
          });
          return {
            url: `/damage-cases/${c.id}`,
            urdu: [seller, reason, ...names],
            latin: [c.dcNumber, "021-3334445", ...skus],
          };
        },
        async payment() {
          const notes = longUrdu("نقد وصولی");
          const tx = await invokeInPage(page, "finance_create_transaction", {
            req: {
              txType: "in",
              txDate: ORDER_DATE,
              partyType: "customer",
              partyId: buyerRecord.id,
              locationId: branch.id,
              amount: "700",
              method: "cash",
              post: true,
              notes,
            },
          });
          return {
            url: "/transactions",
            button: onRow("transaction-row", tx.txNumber, "transaction-print"),
            urdu: [buyer.name, notes],
            latin: [tx.txNumber, "700"],
          };
        },
        async expense() {
          const category = await invokeInPage(page, "finance_create_expense_category", {
            req: { name: "کرایہ" },
          });
          const e = {
            payeeName: "مالک مکان چوہدری صاحب",
            description: longUrdu("دکان کا کرایہ"),
            notes: longUrdu("جون کا حساب"),
          };
          const expense = await invokeInPage(page, "finance_create_expense", {
            req: {
              expenseDate: ORDER_DATE,
              categoryId: category.id,
              subtotalAmount: "4500",
              taxAmount: "0",
              totalAmount: "4500",
              ...e,
            },
          });
          return {
            url: `/expenses/${expense.id}`,
            urdu: [e.payeeName, "کرایہ", e.description, e.notes],
            latin: [expense.expenseNumber, "4,500"],
          };
        },
        async stock_transfer() {
          const shop = await createLocation(page, "Lahore Shop");
          const notes = longUrdu("دکان کے لیے مال");
          const tr = await invokeInPage(page, "inv_create_transfer", {
            req: {
              fromLocationId: branch.id,
              toLocationId: shop.id,
              notes,
              lineItems: goods.map((g) => ({ productId: g.id, unitId: pcs.id, quantity: "1" })),
            },
          });
          return {
            url: "/stock-transfers",
            button: onRow("transfer-row", tr.transferNumber, "transfer-print"),
            urdu: [...names, notes],
            latin: [tr.transferNumber, ...skus],
          };
        },
        async adjustment_voucher() {
          const [, long] = goods;
          return {
            url: "/adjustments",
            button: () =>
              page
                .getByTestId("adjustment-row")
                .filter({ hasText: "URD-L" })
                .first()
                .getByTestId("adjustment-print"),
            urdu: [long.name, longUrdu("اسٹاک URD-L")],
            latin: ["URD-L", "50"],
          };
        },
        async payroll_register() {
          const run = await invokeInPage(page, "finance_create_payroll_run", {
            req: {
              periodStart: "2026-06-01",
              periodEnd: "2026-06-30",
              payDate: ORDER_DATE,
              items: employees.map((e, k) => ({
                userId: e.id,
                grossAmount: String(30000 + k),
                allowancesAmount: "0",
                deductionsAmount: "0",
                netAmount: String(30000 + k),
                notes: payNotes.join(" · "),
              })),
            },
          });
          return {
            url: `/payroll/${run.id}`,
            urdu: [...staff.map((s) => s.name), ...payNotes],
            latin: [run.runNumber, "30,000", "30,001", ...employees.map((e) => e.code)],
          };
        },
      };
      const listed = documentKinds();
      const unwalked = listed.filter((k) => !(k in documents) && !(k in walkedAbove));
      check(unwalked.length === 0, `the kinds ${unwalked.join(", ")} are not walked`);
      const unknown = Object.keys(documents).filter((k) => !listed.includes(k));
      check(unknown.length === 0, `the walk reads kinds not in the list: ${unknown.join(", ")}`);
      const language = () =>
        page.evaluate(() => document.querySelector('[data-testid="language-switch"]').click());
      const urduShare = "واٹس ایپ پر شیئر کریں";
      for (const [kind, make] of Object.entries(documents)) {
        const doc = await make();
        check(doc.latin.every(Boolean), `the ${kind}'s numbers: ${JSON.stringify(doc.latin)}`);
        await page.goto(new URL(doc.url, page.url()).toString());
        await (doc.button?.() ?? page.getByTestId("print-document")).click({ timeout: 30_000 });
        const dialog = page.getByTestId("print-dialog");
        await dialog.getByTestId("document-sheet").first().waitFor({ timeout: 30_000 });
        for (const [where, share] of [
          ["in English", "Share to WhatsApp"],
          ["in the Urdu interface", urduShare],
        ]) {
          if (share === urduShare) {
            await language();
            await dialog.getByRole("button", { name: urduShare }).waitFor({ timeout: 30_000 });
          }
          const shared = await sharedPdf(page, run, dialog, clipboard, share);
          clipboard = shared.uri;
          const at = `the ${kind} ${where}`;
          const readers = {
            pdftotext: execFileSync("pdftotext", [shared.file, "-"], { encoding: "utf8" }),
            mutool: mupdfText(shared.file),
          };
          for (const [reader, text] of Object.entries(readers)) {
            for (const sent of [...doc.urdu, ...doc.latin]) {
              const want = reader === "pdftotext" ? byPlace(sent) : sent;
              check(inLines(text, want), `${reader} does not give "${want}" of ${at}:\n${text}`);
            }
            // MuPDF, reading in the order the text is written, gives each word apart and whole.
            if (reader === "mutool")
              for (const want of doc.urdu) {
                const broken = wordsWhole(text, want);
                check(
                  broken.length === 0,
                  `${reader} does not give ${JSON.stringify(broken)} of "${want}" whole in ${at}:\n${text}`,
                );
              }
            check(!text.includes("\ufffd"), `${reader} gives U+FFFD in ${at}:\n${text}`);
          }
          const pages = pagesOf(shared.file);
          // A code (a number, a SKU, an employee's code) stands whole on one line.
          for (const code of doc.latin.filter((t) => !/\s/.test(t)))
            check(
              pages.some((p) => p.words.some((w) => w.text === code)),
              `"${code}" is not whole on a line of ${at}`,
            );
          checkColumns(pages, at);
          for (const [n, p] of pages.entries()) {
            const top = Math.min(...p.words.map((w) => w.y0));
            const bottom = Math.max(...p.words.map((w) => w.y1));
            const left = Math.min(...p.words.map((w) => w.x0));
            const right = Math.max(...p.words.map((w) => w.x1));
            check(
              top >= 7.5 * MM &&
                p.height - bottom >= 7.5 * MM &&
                left >= 7.5 * MM &&
                p.width - right >= 9.5 * MM,
              `page ${n + 1} of ${at} leaves its sheet's margins: ${JSON.stringify({ top, bottom, left, right })}`,
            );
          }
          if (share === urduShare) await language();
        }
        await dialog.getByRole("button", { name: "Close" }).click();
      }
    }

    // Statements of 1, 30, 45 and 2,000 lines: a customer paying once a day from 1 January 2015.
    const payer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Daily Payer",
        customerType: "retail",
        contact: { phone: "0300-1112223" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const day = (k) => new Date(Date.UTC(2015, 0, 1 + k)).toISOString().slice(0, 10);
    const payments = [];
    for (let k = 0; k < 2000; k += 50) {
      const batch = await Promise.all(
        Array.from({ length: 50 }, (_, j) =>
          invokeInPage(page, "finance_create_transaction", {
            req: {
              txType: "in",
              txDate: day(k + j),
              partyType: "customer",
              partyId: payer.id,
              locationId: branch.id,
              amount: String(1000 + k + j),
              method: "cash",
              post: true,
              ...((k + j) % 100 === 50 ? { notes: urduNote(k + j) } : {}),
            },
          }),
        ),
      );
      payments.push(...batch.map((t) => t.txNumber));
    }
    const customerLink = sidebar.getByRole("link", { name: "Customers" });
    if (!(await customerLink.isVisible()))
      await sidebar.getByRole("button", { name: "Trading" }).click();
    await customerLink.click();
    await page.getByText("Daily Payer").first().click();
    await page.getByTestId("party-pane").getByRole("button", { name: "Statement" }).click();
    const dialog = page.getByTestId("statement-dialog");
    await dialog.getByLabel("From").fill(day(0));
    for (const count of [1, 30, 45, 2000]) {
      await dialog.getByLabel("To").fill(day(count - 1));
      await dialog
        .getByTestId("statement-line")
        .filter({ hasText: payments[count - 1] })
        .first()
        .waitFor({ timeout: 60_000 });
      const shared = await sharedPdf(page, run, dialog, clipboard);
      clipboard = shared.uri;
      const pages = pagesOf(shared.file);
      const where = `the statement of ${count} lines`;
      const rows = pages.map((p) => {
        const words = new Set(p.words.map((w) => w.text));
        return payments.slice(0, count).filter((n) => words.has(n));
      });
      for (const [n, p] of pages.entries()) {
        const at = `page ${n + 1} of ${pages.length} of ${where}`;
        check(p.text.includes("DATE") && p.text.includes("RECEIVED"), `no column titles on ${at}`);
        check(p.text.includes(`Page ${n + 1} of ${pages.length}`), `${at} is not numbered so`);
        check(
          rows[n].length > 0 && rows[n].length <= 30,
          `${at} holds ${rows[n].length} lines (${payments[0]}):\n${p.text}`,
        );
        const top = Math.min(...p.words.map((w) => w.y0));
        const bottom = Math.max(...p.words.map((w) => w.y1));
        check(top >= 7.5 * MM && p.height - bottom >= 7.5 * MM, `${at} overflows its sheet`);
      }
      // Every line on exactly one page.
      const seen = rows.flat();
      check(
        seen.length === count && new Set(seen).size === count,
        `${where} shows ${seen.length} lines over ${pages.length} pages`,
      );
      if (count === 2000) {
        const text = pages.map((p) => p.plain).join(" ");
        const notes = Array.from({ length: 20 }, (_, n) => urduNote(100 * n + 50));
        const missing = notes.filter((n) => !text.includes(n));
        check(
          missing.length === 0,
          `${missing.length} of the 20 Urdu notes are not in ${where}'s text, the first: ${missing[0]}`,
        );
        const mupdf = inOrder(mupdfText(shared.file));
        const unread = notes.filter((n) => !mupdf.includes(inOrder(n)));
        check(unread.length === 0, `MuPDF does not read ${unread.length} of ${where}'s notes`);
      }
      if (count <= 30) check(pages.length === 1, `${where} has ${pages.length} pages`);
      if (count === 45)
        check(
          rows.map((r) => r.length).join(",") === "30,15",
          `${where} is paged ${rows.map((r) => r.length).join(", ")}`,
        );
    }
    await dialog.getByRole("button", { name: "Close" }).click();

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "document-pages" },
);
