// End to end: a confirmed sales order's invoice printed from its workspace. The A4 invoice is
// read back from a PDF of the print root in print media (pdftotext finds its figures) and from
// the PDF the program prepares in its hidden render window (the share button, under a virtual X
// server, hands it over through the clipboard); the order's bill B-1 is printed as an 80 mm
// thermal receipt into a CUPS queue of the test's own and the bytes that reach the queue are
// compared with tests/data/printing/bill_receipt_80mm.hex (the order number patched in).
//
//   node invoice_print.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: invoice-print-a4.png, invoice-print-receipt.png.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  check,
  e2eArguments,
  e2eMain,
  readClipboard,
  screenshots,
  startSignedIn,
  waitForShell,
} from "./harness.mjs";
import { startCups } from "./cups.mjs";
import {
  ADDRESS,
  FOOTER,
  TENANT,
  brandTenant,
  confirmedOrder,
  openOrder,
  pdfText,
  systemPrintPdf,
  tradingSetup,
} from "./print_fixture.mjs";

const args = e2eArguments("invoice_print.e2e.mjs");
const QUEUE = "Counter-80";
const here = path.dirname(fileURLToPath(import.meta.url));
const GOLDEN = path.join(here, "..", "data", "printing", "bill_receipt_80mm.hex");
// The order number the golden receipt was made with; a run's own number replaces it.
const GOLDEN_ORDER = "SO-2026-00001";

await e2eMain(
  async () => {
    const cups = await startCups();
    if (!cups) {
      console.log("cupsd is not installed: skipped");
      process.exit(77);
    }
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "fv-invoice-"));
    try {
      const out = cups.addRawQueue(QUEUE);
      const { page, run } = await startSignedIn({
        ...args,
        display: "xvfb",
        env: { CUPS_SERVER: cups.socket },
      });
      const shot = screenshots(args.out);
      await brandTenant(page);
      const setup = await tradingSetup(page);
      // Two bills: B-1 of 2 boxes, B-2 of 1 box.
      const order = await confirmedOrder(page, setup, [
        { bill: "B-1", boxes: 2 },
        { bill: "B-2", boxes: 1 },
      ]);
      check(order.soNumber?.length === GOLDEN_ORDER.length, `order number ${order.soNumber}`);
      // The shell read the tenant's settings before the branding changed.
      await page.reload();
      await waitForShell(page, 30_000);

      const workspace = await openOrder(page, order.soNumber);
      await workspace.getByTestId("so-print").click();
      const dialog = page.getByTestId("print-dialog");
      const sheet = dialog.getByTestId("document-sheet");
      await sheet.waitFor({ timeout: 20_000 });
      await dialog
        .getByRole("heading", { name: `Print ${order.soNumber}` })
        .waitFor({ timeout: 10_000 });
      await shot(page, "invoice-print-a4.png");

      // The sheet as the system print prints it.
      const expected = [
        "SALES ORDER",
        order.soNumber,
        "B-1, B-2",
        TENANT,
        ADDRESS,
        "Amna Traders",
        "0300-7654321",
        "Unpaid",
        "TAP-01",
        "2 BOX",
        "1,200 / PCS",
        "Total BOX",
        "28,800",
        "Grand Total",
        "Rs. 43,200",
        "Amount Due",
        FOOTER,
      ];
      // Compared without white space: the letter-spaced title comes out a letter at a time.
      const squash = (s) => s.replace(/\s+/g, "");
      const has = (text, t) => squash(text).includes(squash(t));
      const printed = await systemPrintPdf(
        page,
        dialog.getByRole("button", { name: "Print", exact: true }),
        path.join(tmp, "invoice.pdf"),
      );
      for (const t of expected) check(has(printed, t), `"${t}" missing from:\n${printed}`);
      check(!printed.includes("Sales order"), `the page around the sheet printed:\n${printed}`);

      // The PDF the program prepares (share without a linked WhatsApp: the clipboard).
      await dialog.getByRole("button", { name: "Share to WhatsApp" }).click();
      await page.getByText("PDF copied").first().waitFor({ timeout: 30_000 });
      const uri = (await readClipboard(run.app)).text;
      check(uri?.startsWith("file://"), `no file on the clipboard: ${uri}`);
      const file = decodeURIComponent(uri.slice("file://".length));
      check(path.basename(file) === `${order.soNumber}.pdf`, `shared as ${path.basename(file)}`);
      const prepared = pdfText(file);
      for (const t of expected) check(has(prepared, t), `"${t}" missing from:\n${prepared}`);
      await dialog.getByRole("button", { name: "Close" }).click();

      // Bill B-1 as a thermal receipt on the 80 mm queue.
      await workspace.getByRole("button", { name: "Print bill B-1" }).click();
      const bill = page.getByTestId("print-dialog");
      await bill.getByRole("radio", { name: "Thermal receipt" }).click();
      await bill
        .getByRole("option", { name: QUEUE })
        .first()
        .waitFor({ state: "attached", timeout: 20_000 });
      await bill.getByRole("combobox", { name: "Receipt printer" }).selectOption(QUEUE);
      await bill.getByRole("combobox", { name: "Paper width" }).selectOption("56");
      const preview = bill.getByTestId("receipt-preview");
      await preview.getByText("Group Total (Rs.):", { exact: false }).waitFor({ timeout: 20_000 });
      await shot(page, "invoice-print-receipt.png");
      await bill.getByRole("button", { name: "Print receipt" }).click();
      await page.getByText("Receipt sent to printer").first().waitFor({ timeout: 20_000 });
      check(await cups.waitIdle(QUEUE), "the receipt stayed in the queue");

      const bytes = fs.readFileSync(out);
      if (process.env.FV_WRITE_GOLDEN) {
        const golden = Buffer.from(
          bytes.toString("latin1").replaceAll(order.soNumber, GOLDEN_ORDER),
          "latin1",
        );
        fs.mkdirSync(path.dirname(GOLDEN), { recursive: true });
        fs.writeFileSync(GOLDEN, `${golden.toString("hex").replace(/(.{64})/g, "$1\n")}\n`);
      }
      const golden = Buffer.from(fs.readFileSync(GOLDEN, "utf8").replace(/\s+/g, ""), "hex");
      // Worked by hand, so that the recording holds a right receipt and not only the program's:
      // the 80 mm start (initialise, then font B for 56 columns), and bill B-1's line of 2 boxes
      // of 12 at 1,200 a piece = 28,800 in the cells Code (the rest: 56 - 12 - 14 = 30),
      // Quantity (12, right) and Total (14, right), after the bold header row's re-apply and off.
      check(
        golden.subarray(0, 10).equals(Buffer.from("1b401c2e1b4d001b4d01", "hex")),
        `the golden receipt starts ${golden.subarray(0, 10).toString("hex")}`,
      );
      const line = `${"TAP-01".padEnd(30)}${"2 BOX".padStart(12)}${"28,800".padStart(14)}`;
      check(
        golden.includes(Buffer.from(`\x1b\x45\x01\x1b\x45\x00${line}\n\r`, "latin1")),
        `the golden receipt lacks the line "${line}"`,
      );
      const wanted = Buffer.from(
        golden.toString("latin1").replaceAll(GOLDEN_ORDER, order.soNumber),
        "latin1",
      );
      check(
        bytes.equals(wanted),
        `printed bytes differ:\n${bytes.toString("latin1")}\n${bytes.toString("hex")}\nexpected:\n${wanted.toString("hex")}`,
      );
      check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
      await cups.stop();
    }
  },
  { failureShots: args.out, name: "invoice-print" },
);
