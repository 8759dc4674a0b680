// End to end: a customer's account statement and an employee's payslip printed from their
// screens. A sale of 28,800 and a payment of 10,000 are made through the page's bridge; the
// customer's pane opens the statement, an employee's payroll line its payslip, and each sheet is
// printed as the print media shows it (Playwright's page.pdf() of the page, where only the print
// root prints). pdftotext finds the figures in the PDF and nothing of the screen around it.
//
//   node statement_print.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// The product QR code's sheet is printed the same way and its code read back with zbarimg.
//
// Screenshots: statement-dialog.png, payslip-dialog.png.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
  workspaceToday,
} from "./harness.mjs";
import { createLocation, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("statement_print.e2e.mjs");

/** The page as printed, as text (runs of white space made one space) and the QR codes on it. */
async function printedText(page, name) {
  await page.emulateMedia({ media: "print" });
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "fv-print-")), name);
  try {
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
    const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
    const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
    const qrCodes = () => {
      execFileSync("pdftoppm", ["-png", "-r", "150", "-f", "1", "-l", "1", file, `${file}-page`]);
      const image = fs.readdirSync(path.dirname(file)).find((n) => n.endsWith(".png"));
      // zbarimg exits with 4 when it finds no code.
      try {
        return execFileSync("zbarimg", ["-q", "--raw", path.join(path.dirname(file), image)], {
          encoding: "utf8",
        })
          .split("\n")
          .filter(Boolean);
      } catch {
        return [];
      }
    };
    return {
      info,
      text: text.replace(/\s+/g, " "),
      compact: text.replace(/\s+/g, ""),
      qr: qrCodes(),
    };
  } finally {
    await page.emulateMedia({ media: "screen" });
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

const today = () => workspaceToday();

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });

    const branch = await createLocation(page, "Main store", true);
    const customer = await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Acme Traders",
        customerType: "retail",
        contact: { phone: "0300 1234567" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const order = await invokeInPage(page, "trading_create_sales_order", {
      req: {
        customerId: customer.id,
        locationId: branch.id,
        orderDate: today(),
        shippingAmount: "0",
        items: [
          {
            customName: "Steel gate",
            billReference: "B-1",
            quantity: "2",
            unitPrice: "14400",
            taxRate: "0",
            discountRate: "0",
          },
        ],
      },
    });
    const confirmed = await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
    check(confirmed?.soNumber, `order not confirmed: ${JSON.stringify(confirmed)}`);
    const payment = await invokeInPage(page, "finance_create_transaction", {
      req: {
        txType: "in",
        txDate: today(),
        partyType: "customer",
        partyId: customer.id,
        locationId: branch.id,
        amount: "10000",
        method: "cash",
        post: true,
      },
    });
    check(payment?.txNumber, `payment not made: ${JSON.stringify(payment)}`);
    await waitForSyncToSettle(page);

    // The statement from the customer's pane.
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Customers" }).click();
    await page.getByText("Acme Traders").first().click();
    await page.getByTestId("party-pane").getByRole("button", { name: "Statement" }).click();
    const statement = page.getByTestId("statement-dialog");
    const sheet = statement.getByTestId("statement-sheet");
    await sheet.getByText(confirmed.soNumber).waitFor({ timeout: 20_000 });
    await sheet.getByText(payment.txNumber).waitFor();
    await statement.getByTestId("statement-closing").getByText("Rs. 18,800").waitFor();
    await shot(page, "statement-dialog.png");
    const printed = await printedText(page, "statement.pdf");
    for (const want of [
      "Party Statement",
      "Acme Traders",
      "0300 1234567",
      confirmed.soNumber,
      payment.txNumber,
      "28,800",
      "10,000",
      "Total Receivable Balance",
      "Rs. 18,800",
      "Page 1 of 1",
    ])
      check(printed.text.includes(want), `"${want}" missing from the statement:\n${printed.text}`);
    // Only the sheet prints: nothing of the dialog or the page around it.
    for (const absent of ["Account statement", "Share to WhatsApp", "Sidebar", "Customers"])
      check(!printed.text.includes(absent), `"${absent}" printed with the statement`);
    check(/Pages:\s+1\n/.test(printed.info), `the statement is not one page:\n${printed.info}`);
    await statement.getByRole("button", { name: "Close" }).click();

    // A payslip from a payroll run generated from the staff data.
    const employee = await invokeInPage(page, "hr_create_employee", {
      req: { fullName: "Sana Mir", payType: "monthly", baseRate: "30000" },
    });
    check(employee?.id, "employee not created");
    const run = await invokeInPage(page, "finance_generate_payroll_run", {
      req: { periodStart: "2026-03-01", periodEnd: "2026-03-31", payDate: "2026-04-01" },
    });
    check(run?.id, `payroll not generated: ${JSON.stringify(run)}`);
    await page.goto(new URL(`/payroll/${run.id}`, page.url()).toString());
    const line = page.getByTestId("payroll-item").filter({ hasText: "Sana Mir" });
    await line.getByRole("button", { name: "Print Payslip" }).click({ timeout: 20_000 });
    const payslip = page.getByTestId("payslip-dialog");
    await payslip.getByTestId("payslip-sheet").getByText("Sana Mir").waitFor({ timeout: 20_000 });
    await shot(page, "payslip-dialog.png");
    const slip = await printedText(page, "payslip.pdf");
    for (const want of ["Payslip", "Sana Mir", "Net Payable Amount", "Rs. 30,000", "No deductions"])
      check(slip.text.includes(want), `"${want}" missing from the payslip:\n${slip.text}`);
    // A narrow cell may break the run number.
    check(slip.compact.includes(`(${run.runNumber})`), `no run number in:\n${slip.text}`);
    check(!slip.text.includes("Sidebar"), "the page around the payslip printed");

    await payslip.getByRole("button", { name: "Close" }).click();

    // The product's QR code on its A4 sheet decodes back to the product's id.
    const { product } = await stockedProduct(page, { sku: "GATE-01", name: "Steel gate" });
    await page.goto(new URL(`/products/${product.id}`, page.url()).toString());
    await page.getByRole("button", { name: "Generate QR" }).click({ timeout: 20_000 });
    const qr = page.getByTestId("product-qr-dialog");
    await qr.locator("img").waitFor({ timeout: 20_000 });
    const label = await printedText(page, "qr.pdf");
    check(label.text.includes("Steel gate") && label.text.includes("GATE-01"), label.text);
    check(
      label.qr.length === 1 && label.qr[0] === product.id,
      `the printed code reads ${JSON.stringify(label.qr)}, not ${product.id}`,
    );

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "statement-print" },
);
