// End to end: table exports from the list pages' buttons and a template
// download from the exports page. The real cloud stand-in process, the real
// program without a display (SQLCipher database, command engine, the
// renderers), Debian's chromium. The program opens its save dialog itself;
// with no screen, the test answers it beforehand through the dialog
// plug-in's "script_next_pick" and then reads the written file. The locations'
// PDF is read back with pdftotext -bbox: a name wider than its column is cut
// inside it, never drawn under the next one.
//
//   node exports.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: exports-products-menu.png, exports-page.png, exports-page-ur.png.
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { check, e2eArguments, e2eMain, invokeInPage, screenshots } from "./harness.mjs";
import { createLocation, startStockSession, stockedProduct } from "./stock_fixture.mjs";

const args = e2eArguments("exports.e2e.mjs");
const WIDE_NAME = "MUHAMMAD ABDULLAH WHOLESALE TRADERS";

/** The words of a PDF's first page with their boxes (points). */
function wordsOf(file) {
  const html = execFileSync("pdftotext", ["-bbox", "-f", "1", "-l", "1", file, "-"], {
    encoding: "utf8",
  });
  return [
    ...html.matchAll(
      /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g,
    ),
  ].map((m) => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], text: m[5] }));
}

/** Clicks the page's export button, picks a format and waits for the saved file. */
async function exportTo(page, file, format, shot) {
  // The toast of an earlier export must be gone, or it would be taken for this one's.
  await page.getByText("Export saved").first().waitFor({ state: "detached", timeout: 20_000 });
  await invokeInPage(page, "plugin:dialog|script_next_pick", { path: file });
  await page.getByRole("button", { name: "Export", exact: true }).click();
  const item = page.getByRole("menuitem", { name: `Export as ${format.toUpperCase()}` });
  await item.waitFor({ timeout: 10_000 });
  if (shot) await shot(page, "exports-products-menu.png");
  await item.click();
  await page.getByText("Export saved").first().waitFor({ timeout: 30_000 });
  check(fs.existsSync(file), `no ${format} file at ${file}`);
  return fs.readFileSync(file);
}

/** The first sheet's XML of a workbook. */
const sheetXml = (file) =>
  execFileSync("unzip", ["-p", file, "xl/worksheets/sheet1.xml"], { encoding: "utf8" });

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startStockSession(args);
    await stockedProduct(page, { sku: "TAP-01", name: "Mixer tap, chrome" });
    await createLocation(page, "North Yard");
    await createLocation(page, WIDE_NAME);
    const out = path.join(run.home, "exports");
    fs.mkdirSync(out, { recursive: true });

    // The products list: CSV and XLSX from its button.
    await page.goto(new URL("/products", page.url()).toString());
    await page.getByTestId("product-row").first().waitFor({ timeout: 20_000 });
    const csv = (await exportTo(page, path.join(out, "products.csv"), "csv")).toString("utf8");
    const lines = csv.split("\n");
    check(lines[0].startsWith("SKU,Name,Status,Unit"), `products CSV header: ${lines[0]}`);
    check(
      lines.some((l) => l.startsWith('TAP-01,"Mixer tap, chrome",Active,PCS')),
      `products CSV rows: ${csv}`,
    );
    check(csv.endsWith("\n") && !csv.includes("\r"), "the CSV lines do not end with LF alone");
    const xlsxFile = path.join(out, "products.xlsx");
    const xlsx = await exportTo(page, xlsxFile, "xlsx", shot);
    check(xlsx.subarray(0, 2).toString() === "PK", "the products workbook is no zip file");
    check(sheetXml(xlsxFile).includes("<t>TAP-01</t>"), "the workbook lacks the product's SKU");

    // The locations list.
    await page.goto(new URL("/locations", page.url()).toString());
    await page.getByTestId("location-row").first().waitFor({ timeout: 20_000 });
    const locationsCsv = (await exportTo(page, path.join(out, "locations.csv"), "csv")).toString();
    check(
      locationsCsv.split("\n")[0] === "Code,Name,Type,City,Status",
      `locations CSV: ${locationsCsv}`,
    );
    check(locationsCsv.includes("North Yard"), `locations CSV rows: ${locationsCsv}`);
    const locationsXlsx = path.join(out, "locations.xlsx");
    await exportTo(page, locationsXlsx, "xlsx");
    check(
      sheetXml(locationsXlsx).includes("<t>North Yard</t>"),
      "the locations workbook lacks the yard",
    );

    // The locations as a PDF: every cell stays inside its column.
    const locationsPdf = path.join(out, "locations.pdf");
    await exportTo(page, locationsPdf, "pdf");
    const words = wordsOf(locationsPdf);
    const header = (t) => words.find((w) => w.text === t);
    const [name, type] = [header("Name"), header("Type")];
    check(name && type, `no column titles in the locations PDF: ${JSON.stringify(words)}`);
    check(
      words.some((w) => w.text === "MUHAMMAD"),
      `the wide name is missing: ${JSON.stringify(words)}`,
    );
    const across = words.filter((w) => w.x0 >= name.x0 - 1 && w.x0 < type.x0 && w.x1 > type.x0 - 1);
    check(across.length === 0, `cells run under the next column: ${JSON.stringify(across)}`);

    // The exports page lists the workspace's three templates and downloads one.
    await page.goto(new URL("/exports", page.url()).toString());
    await page.getByTestId("export-template-row").nth(2).waitFor({ timeout: 20_000 });
    await page.getByText("Export saved").first().waitFor({ state: "detached", timeout: 20_000 });
    const templateFile = path.join(out, "sales-register.csv");
    await invokeInPage(page, "plugin:dialog|script_next_pick", { path: templateFile });
    await page.getByRole("button", { name: "Download Sales Register" }).click();
    await page.getByText("Template ready").first().waitFor({ timeout: 30_000 });
    const template = fs.readFileSync(templateFile, "utf8");
    check(template.startsWith("Template,Format,Description\nSales Register,CSV,"), template);
    await shot(page, "exports-page.png");

    // The page in Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "برآمدات" }).waitFor({ timeout: 20_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page is not right to left",
    );
    await shot(page, "exports-page-ur.png");
  },
  { name: "exports" },
);
