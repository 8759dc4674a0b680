// End to end: document branding reaching printed documents. The program runs under a virtual X
// server (its hidden render windows need a display). The owner opens the document branding page
// from the settings page, gives the shop's address and a footer, sees them on the live preview
// and saves. A customer's statement then carries the address by both roads out: printed as the
// print media shows it (Playwright's page.pdf(), where only the print root prints), and shared
// from its dialog, which prepares its PDF in the program (printing_prepare_pdf through the render
// page) and, with no WhatsApp link, puts the file on the clipboard. pdftotext reads both PDFs.
// A sales invoice whose line is split over a delivery prints every row in the unit codes of its
// quantity totals, priced per piece.
//
//   node document_print.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: document-branding.png, document-branding-ur.png.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  readClipboard,
  screenshots,
  startSignedIn,
} from "./harness.mjs";
import { confirmedOrder, openOrder, systemPrintPdf, tradingSetup } from "./print_fixture.mjs";

const args = e2eArguments("document_print.e2e.mjs");
const ADDRESS = "12 Foundry Lane, Gujranwala";
const FOOTER = "Goods once sold are not taken back.";

const pdfText = (file) =>
  execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn({ ...args, display: "xvfb" });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });

    // The branding page, reached from the settings page.
    await sidebar.getByRole("button", { name: "Foundation" }).click();
    await sidebar.getByRole("link", { name: "Tenant Settings" }).click();
    await page.getByRole("link", { name: "Document branding" }).click();
    const branding = page.getByTestId("document-settings");
    await branding.getByRole("heading", { name: "Document branding" }).waitFor({ timeout: 20_000 });
    const preview = branding.getByTestId("branding-preview");
    await preview.getByText("SO-2606-001").waitFor({ timeout: 20_000 });
    const save = branding.getByRole("button", { name: "Save branding" });
    check(await save.isDisabled(), "saving offered before any change");
    await branding.getByLabel("Address", { exact: true }).first().fill(ADDRESS);
    await branding.getByLabel("Footer note").fill(FOOTER);
    await preview.getByText(ADDRESS).waitFor({ timeout: 10_000 });
    await preview.getByText(FOOTER).waitFor();
    await save.click();
    await page.getByText("Document branding saved").first().waitFor({ timeout: 20_000 });
    await shot(page, "document-branding.png");
    // The page in Urdu reads right to left, its preview still drawn.
    await page.getByTestId("language-switch").click();
    await branding
      .getByRole("heading", { name: "دستاویز کی برانڈنگ" })
      .waitFor({ timeout: 10_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page reads right to left",
    );
    await preview.getByText(ADDRESS).waitFor();
    await shot(page, "document-branding-ur.png");
    await page.getByTestId("language-switch").click();
    await branding.getByRole("heading", { name: "Document branding" }).waitFor({ timeout: 10_000 });
    const stored = await invokeInPage(page, "foundation_get_tenant_settings", {});
    check(
      stored.settings?.documentBranding?.companyAddress === ADDRESS,
      `branding not stored: ${JSON.stringify(stored.settings)}`,
    );
    check(stored.settings?.tenantOwnerName, "the other settings were lost with the save");

    // A statement's PDF prepared by the program and handed over by the share button.
    await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Acme   Traders Ltd",
        customerType: "retail",
        contact: { phone: "0300 1234567" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Customers" }).click();
    await page.getByText("Acme Traders Ltd").first().click();
    await page.getByTestId("party-pane").getByRole("button", { name: "Statement" }).click();
    const statement = page.getByTestId("statement-dialog");
    await statement.getByTestId("statement-sheet").getByText(ADDRESS).waitFor({ timeout: 20_000 });
    // The statement as printed: the sheet alone, on A4.
    await page.emulateMedia({ media: "print" });
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "fv-doc-print-"));
    try {
      const printed = path.join(dir, "statement.pdf");
      await page.pdf({ path: printed, format: "A4", printBackground: true });
      await page.emulateMedia({ media: "screen" });
      const text = pdfText(printed);
      for (const want of ["Party Statement", "Acme Traders Ltd", ADDRESS, "Page 1 of 1"])
        check(text.includes(want), `"${want}" missing from the printed statement:\n${text}`);
      for (const absent of ["Account statement", "Share to WhatsApp", "Zoom in"])
        check(!text.includes(absent), `"${absent}" printed with the sheet`);
      const info = execFileSync("pdfinfo", [printed], { encoding: "utf8" });
      check(/Pages:\s+1\n/.test(info), `the statement is not one A4 page:\n${info}`);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }

    await statement.getByRole("button", { name: "Share to WhatsApp" }).click();
    await page.getByText("PDF copied").first().waitFor({ timeout: 30_000 });
    const uri = (await readClipboard(run.app)).text;
    check(uri?.startsWith("file://"), `no file on the clipboard: ${uri}`);
    const file = decodeURIComponent(uri.slice("file://".length));
    check(path.basename(file) === "Acme-Traders-Statement.pdf", `shared as ${path.basename(file)}`);
    const shared = pdfText(file);
    for (const want of ["Party Statement", "Acme Traders Ltd", ADDRESS, "Total Receivable Balance"])
      check(shared.includes(want), `"${want}" missing from the shared statement:\n${shared}`);

    await statement.getByRole("button", { name: "Close" }).click();
    await statement.waitFor({ state: "hidden", timeout: 10_000 });

    // A sales invoice whose line is split over a delivery: every row, whole or a part, in the
    // unit codes of its totals and at the price per piece, never the units' names.
    const setup = await tradingSetup(page);
    const order = await confirmedOrder(page, setup, [{ bill: "B-1", boxes: 3 }]);
    const delivery = await invokeInPage(page, "logistics_create_delivery", {
      req: {
        salesOrderId: order.id,
        customerId: setup.customer.id,
        fromLocationId: setup.branch.id,
        deliveryChargeAmount: "0",
        items: [
          {
            productId: setup.product.id,
            unitId: setup.box.id,
            salesOrderItemId: order.items[0].id,
            stockQuantity: "12",
          },
        ],
      },
    });
    check(delivery?.deliveryNumber, `the delivery was not created: ${JSON.stringify(delivery)}`);
    const workspace = await openOrder(page, order.soNumber);
    await workspace.getByTestId("so-print").click();
    const invoice = page.getByTestId("print-dialog");
    await invoice.getByTestId("document-sheet").getByText(delivery.deliveryNumber).waitFor({
      timeout: 20_000,
    });
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "fv-doc-units-"));
    try {
      const printed = await systemPrintPdf(
        page,
        invoice.getByRole("button", { name: "Print", exact: true }),
        path.join(tmp, "invoice.pdf"),
      );
      const squashed = printed.replace(/\s+/g, "");
      for (const want of ["Unassigned", delivery.deliveryNumber, "2BOX", "1BOX", "TotalBOX3BOX"])
        check(squashed.includes(want), `"${want}" missing from the grouped invoice:\n${printed}`);
      check(
        (squashed.match(/1,200\/PCS/g) ?? []).length === 2,
        `both rows are not priced per piece:\n${printed}`,
      );
      check(!/Box|Piece/.test(printed), `a unit's name on the grouped invoice:\n${printed}`);
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
    await invoice.getByRole("button", { name: "Close" }).click();

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "document-print" },
);
