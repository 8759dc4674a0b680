// End to end: the profit and loss of this month with a sale, run on the
// reports page of a new workspace (its report catalogue arrives with the
// first sync from the cloud stand-in) as the table it is set up as, its
// exports to XLSX and CSV, the sales register's PDF in English and Urdu (read
// back with pdftotext), then the run history and the financial overview. The real stand-in,
// the real program without a display, Debian's chromium; the save dialog is
// answered beforehand through the dialog plug-in's "script_next_pick".
//
//   node reports.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: reports-pnl.png, reports-history.png, reports-overview.png, reports-ur.png.
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { check, e2eArguments, e2eMain, invokeInPage, waitForSyncToSettle } from "./harness.mjs";
import { startStockSession } from "./stock_fixture.mjs";
import { saleDispatchedToday, today } from "./sale_fixture.mjs";

const args = e2eArguments("reports.e2e.mjs");

await e2eMain(
  async () => {
    const { shot, run, page } = await startStockSession(args);
    await saleDispatchedToday(page);
    await waitForSyncToSettle(page);
    const out = path.join(run.home, "reports");
    fs.mkdirSync(out, { recursive: true });

    await page.goto(new URL("/reports", page.url()).toString());
    await page.getByRole("button", { name: "Profit & Loss Summary" }).click({ timeout: 30_000 });
    await page.getByRole("button", { name: "Run report" }).click();
    await page.getByTestId("report-row").first().waitFor({ timeout: 30_000 });
    const revenue = (await page.getByTestId("tile-revenue").innerText()).trim();
    check(revenue === "14,400", `revenue tile: ${revenue}`);
    // The summary is set up as a table: the run's chart is not drawn.
    check(
      (await page.getByTestId("report-chart").count()) === 0,
      "the profit and loss summary, a table, shows a chart",
    );
    await shot(page, "reports-pnl.png");

    for (const format of ["xlsx", "csv"]) {
      const file = path.join(out, `pnl.${format}`);
      await page.getByText("Export saved").first().waitFor({ state: "detached", timeout: 20_000 });
      await invokeInPage(page, "plugin:dialog|script_next_pick", { path: file });
      await page.getByRole("button", { name: `Export as ${format.toUpperCase()}` }).click();
      await page.getByText("Export saved").first().waitFor({ timeout: 30_000 });
      if (format === "csv") {
        const csv = fs.readFileSync(file, "utf8");
        check(csv.startsWith("Date,Revenue,Cogs,"), `CSV: ${csv}`);
        check(csv.includes(`${today()},14400.0000,`), `CSV rows: ${csv}`);
      } else {
        const xml = execFileSync("unzip", ["-p", file, "xl/worksheets/sheet1.xml"], {
          encoding: "utf8",
        });
        check(xml.includes("<v>14400</v>"), `the workbook lacks the revenue: ${xml.slice(0, 400)}`);
      }
    }

    // The sales register as a PDF, in English and in Urdu: every cell as the page shows it
    // (the amount grouped, the day and the status in the page's words), none as stored.
    await page.goto(new URL("/reports", page.url()).toString());
    await page.getByRole("button", { name: "Sales Register" }).click({ timeout: 30_000 });
    const registerPdf = async (language) => {
      const file = path.join(out, `register-${language}.pdf`);
      await page
        .getByText(/Export saved|برآمد محفوظ/)
        .first()
        .waitFor({ state: "detached", timeout: 20_000 });
      await invokeInPage(page, "plugin:dialog|script_next_pick", { path: file });
      await page.getByRole("button", { name: /PDF/ }).click();
      await page
        .getByText(/Export saved|برآمد محفوظ/)
        .first()
        .waitFor({ timeout: 30_000 });
      check(fs.existsSync(file), `no ${language} PDF of the sales register`);
      const cells = await page.getByTestId("report-row").first().locator("td").allInnerTexts();
      const plain = (t) => t.replace(/[\u202a-\u202e\u200e\u200f]/g, "").replace(/\s+/g, "");
      const text = plain(execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }));
      // Word by word. pdftotext gives this file's Urdu in the order its letters are drawn, right
      // to left, so an Urdu word is looked for with its letters either way round.
      const found = (word) =>
        text.includes(plain(word)) ||
        (/[\u0600-\u06ff]/.test(word) && text.includes([...plain(word)].reverse().join("")));
      for (const word of cells.flatMap((c) => c.split(/[\s،]+/)).filter(Boolean))
        check(found(word), `"${word}" missing from the ${language} PDF:\n${text}`);
      check(cells.includes("14,400"), `the page's row: ${cells.join(" | ")}`);
      check(!text.includes("14400.0000"), `a stored amount in the ${language} PDF:\n${text}`);
      return cells;
    };
    const english = await registerPdf("en");
    await page.getByTestId("language-switch").click();
    await page.getByRole("button", { name: /PDF میں/ }).waitFor({ timeout: 20_000 });
    const urdu = await registerPdf("ur");
    check(
      urdu.some((c, i) => c !== english[i] && /[\u0600-\u06ff]/.test(c)),
      `no cell in Urdu words: ${urdu.join(" | ")}`,
    );
    await page.getByTestId("language-switch").click();
    await page.getByRole("button", { name: "Export as PDF" }).waitFor({ timeout: 20_000 });

    await page.goto(new URL("/reports/history", page.url()).toString());
    await page.getByTestId("run-row").nth(2).waitFor({ timeout: 20_000 });
    const first = await page.getByTestId("run-row").first().innerText();
    check(first.includes("Sales Register") && first.includes("PDF"), `newest run: ${first}`);
    await shot(page, "reports-history.png");

    await page.goto(new URL("/reports/financial-overview", page.url()).toString());
    await page.getByRole("button", { name: "Show" }).click({ timeout: 20_000 });
    await page.getByTestId("tile-net_sales").waitFor({ timeout: 30_000 });
    check(
      (await page.getByTestId("tile-revenue").innerText()).trim() === "14,400",
      "overview revenue",
    );
    check(
      (await page.getByTestId("tile-total_orders").innerText()).trim() === "1",
      "overview orders",
    );
    await shot(page, "reports-overview.png");

    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "مالی جائزہ" }).waitFor({ timeout: 20_000 });
    check((await page.evaluate(() => document.documentElement.dir)) === "rtl", "not right to left");
    await shot(page, "reports-ur.png");
  },
  { name: "reports" },
);
