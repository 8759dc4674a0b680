// The setup the document printing browser tests share: the tenant's name and document branding
// set through the page's bridge, a product sold in boxes of 12, a branch with stock, a customer,
// and confirmed sales orders made with the order commands.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { check, invokeInPage } from "./harness.mjs";
import { tradingSetup } from "./stock_fixture.mjs";

export { tradingSetup };

export const TENANT = "Ravi Hardware";
export const ADDRESS = "5 Main Bazar, Lahore";
export const FOOTER = "Thank you for your business";

/** The tenant's name and branding as the printed documents read them. */
export async function brandTenant(page) {
  const current = await invokeInPage(page, "foundation_get_tenant_settings");
  await invokeInPage(page, "foundation_update_tenant_settings", {
    settings: {
      ...current.settings,
      tenantName: TENANT,
      documentBranding: { companyAddress: ADDRESS, companyPhone: "", footerNote: FOOTER },
    },
    version: current.version,
  });
}

/**
 * A confirmed order of the given lines, each {bill, boxes}, at 14,400 a box (1,200 a piece),
 * dated 28 June 2026.
 */
export async function confirmedOrder(page, setup, lines) {
  const order = await invokeInPage(page, "trading_create_sales_order", {
    req: {
      customerId: setup.customer.id,
      locationId: setup.branch.id,
      orderDate: "2026-06-28",
      shippingAmount: "0",
      notes: null,
      items: lines.map((l) => ({
        productId: setup.product.id,
        unitId: setup.box.id,
        billReference: l.bill,
        quantity: String(l.boxes * 12),
        unitPrice: "1200",
        taxRate: "0",
        discountRate: "0",
      })),
      charges: [],
    },
  });
  check(order?.id, "the order was not created");
  await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
  // The number comes with the confirmation.
  const confirmed = await invokeInPage(page, "trading_get_sales_order", { id: order.id });
  check(confirmed.soNumber, `the order has no number: ${JSON.stringify(confirmed)}`);
  return confirmed;
}

/** The text of a PDF file with its runs of white space made single spaces. */
export function pdfText(file) {
  return execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
}

/**
 * What the system print of a dialog prints, as a PDF: the page's print is held back, the button
 * pressed (the application clones its print root and adds its print style, as for the web view's
 * print dialog), the page saved as a PDF in print media with the page size it asks for, and the
 * end of printing announced so that the clone goes again.
 */
export async function systemPrintPdf(page, button, file) {
  await page.evaluate(() => {
    window.__fvPrints = 0;
    window.print = () => {
      window.__fvPrints += 1;
    };
  });
  await button.click();
  await page.waitForFunction(() => window.__fvPrints > 0, null, { timeout: 20_000 });
  await page.emulateMedia({ media: "print" });
  try {
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  } finally {
    await page.emulateMedia({ media: "screen" });
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
  }
  const left = await page.evaluate(
    () => document.querySelectorAll("[data-ferrovane-print-clone]").length,
  );
  check(left === 0, "the print clone stayed in the page after printing");
  return pdfText(file);
}

/** Opens a sales order from the sales orders list. */
export async function openOrder(page, soNumber) {
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  const link = sidebar.getByRole("link", { name: "Sales Orders" });
  if (!(await link.isVisible())) await sidebar.getByRole("button", { name: "Trading" }).click();
  await link.click();
  await page.getByTestId("sales-order-row").filter({ hasText: soNumber }).first().click();
  const workspace = page.getByTestId("sales-order-workspace");
  await workspace
    .getByRole("heading", { name: `Sales order ${soNumber}`, exact: true })
    .waitFor({ timeout: 20_000 });
  return workspace;
}

/**
 * Opens a document's print dialog with `button` and checks its A4 sheet as the system print
 * prints it: every text of `wanted` is in the PDF's text and none of `absent` (compared without
 * white space: the letter-spaced title comes out a letter at a time). Closes the dialog again.
 */
export async function checkPrinted(page, button, wanted, absent = []) {
  await button.click();
  const dialog = page.getByTestId("print-dialog");
  await dialog.getByTestId("document-sheet").first().waitFor({ timeout: 20_000 });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "fv-printed-"));
  try {
    const text = await systemPrintPdf(
      page,
      dialog.getByRole("button", { name: "Print", exact: true }),
      path.join(dir, "document.pdf"),
    );
    const squash = (t) => t.replace(/\s+/g, "");
    for (const t of wanted)
      check(squash(text).includes(squash(t)), `"${t}" missing from:\n${text}`);
    for (const t of absent) check(!squash(text).includes(squash(t)), `"${t}" printed in:\n${text}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  await dialog.getByRole("button", { name: "Close" }).click();
  await dialog.waitFor({ state: "hidden", timeout: 10_000 });
}
