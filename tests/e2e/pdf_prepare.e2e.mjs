// End to end: prepared PDFs through the real render page. The program runs
// under a virtual X server (the loopback bridge for the browser, a display for
// its hidden render windows); a page on the bridge sends two-sheet documents,
// A4 and an 80 mm receipt roll, to printing_prepare_pdf, shares each token
// (which puts the PDF on the program's clipboard, read back through the
// bridge's control), and the PDF is checked with pdfinfo and pdftotext; then a
// document of 205 sheets, printed in parts and joined, page by page. No print
// file is left in the program's temporary folder.
//
//   node pdf_prepare.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { check, e2eArguments, e2eMain, readClipboard, startApplication } from "./harness.mjs";

const args = e2eArguments("pdf_prepare.e2e.mjs");

const sheets = (widthMm, heightMm, texts) => ({
  styles: [
    "<style>",
    `@page { size: ${widthMm}mm ${heightMm}mm; margin: 0; }`,
    "body { margin: 0; }",
    // As the application's print rules have it: no minimum height, a break after every sheet.
    `.ferrovane-doc-sheet { width: ${widthMm}mm; box-sizing: border-box;`,
    "  padding: 8mm; break-after: page; font: 14px sans-serif; }",
    ".ferrovane-doc-sheet:last-child { break-after: auto; }",
    "</style>",
  ].join("\n"),
  body:
    '<div class="ferrovane-print-root">' +
    texts.map((t) => `<div class="ferrovane-doc-sheet"><h1>${t}</h1></div>`).join("") +
    "</div>",
});

// The command's answer as the page's bridge hands it over (these answer plain texts).
const invoke = (page, name, commandArgs) =>
  page.evaluate(
    ([n, a]) =>
      window.__FERROVANE__.invoke(n, a).catch((e) => {
        throw new Error(`${n} was refused: ${typeof e === "string" ? e : JSON.stringify(e)}`);
      }),
    [name, commandArgs],
  );

function fileOf(uri) {
  check(uri?.startsWith("file://"), `no file on the clipboard: ${uri}`);
  return decodeURIComponent(uri.slice("file://".length));
}

await e2eMain(
  async () => {
    const tmp = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "fv-pdf-tmp-"));
    try {
      const run = await startApplication({
        program: args.program,
        standin: args.standin,
        display: "xvfb",
        env: { TMPDIR: tmp },
      });
      const page = await run.newPage();
      await page.waitForFunction(() => typeof window.__FERROVANE__?.invoke === "function");

      const cases = [
        {
          fileName: "Invoice #12/2024",
          page: { widthMm: 210, heightMm: 297 },
          texts: ["Invoice INV-2041 page one", "Invoice INV-2041 page two"],
          name: "Invoice -12-2024.pdf",
        },
        {
          fileName: "Receipt",
          page: { widthMm: 80, heightMm: 200 },
          texts: ["Receipt R-77 one", "Receipt R-77 two"],
          name: "Receipt.pdf",
        },
      ];
      for (const c of cases) {
        const token = await invoke(page, "printing_prepare_pdf", {
          fileName: c.fileName,
          document: sheets(c.page.widthMm, c.page.heightMm, c.texts),
          page: c.page,
        });
        check(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(token), token);
        const mode = await invoke(page, "printing_share_whatsapp", { token });
        check(mode === "clipboard_fallback", `share answered ${mode}`);
        const file = fileOf((await readClipboard(run.app)).text);
        check(path.basename(file) === c.name, `shared as ${path.basename(file)}`);
        const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
        check(/Pages:\s+2\n/.test(info), `not two pages:\n${info}`);
        // Without a title of its own the document is titled with its name, as it was given.
        check(new RegExp(`Title:\\s+${c.fileName}\n`).test(info), `titled otherwise:\n${info}`);
        // The page as asked, in points (72 to the inch), to the point.
        const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info) ?? [];
        const pts = (mm) => (mm * 72) / 25.4;
        check(
          Math.abs(w - pts(c.page.widthMm)) < 1 && Math.abs(h - pts(c.page.heightMm)) < 1,
          `wrong page size:\n${info}`,
        );
        // Lines a narrow page wraps are joined again.
        const text = execFileSync("pdftotext", [file, "-"], { encoding: "utf8" }).replace(
          /\s+/g,
          " ",
        );
        for (const t of c.texts) check(text.includes(t), `"${t}" missing from:\n${text}`);
      }
      // A long document (a bulk print) is printed in parts and joined: every sheet on its own
      // page, in order, across the parts' seams.
      const count = 205;
      const long = Array.from({ length: count }, (_, i) => `Sheet ${i + 1} of ${count}`);
      const token = await invoke(page, "printing_prepare_pdf", {
        fileName: "Invoices",
        document: sheets(210, 297, long),
        page: { widthMm: 210, heightMm: 297 },
      });
      await invoke(page, "printing_share_whatsapp", { token });
      const file = fileOf((await readClipboard(run.app)).text);
      const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
      check(new RegExp(`Pages:\\s+${count}\\n`).test(info), `not ${count} pages:\n${info}`);
      for (const p of [1, 100, 101, 200, 201, 205]) {
        const text = execFileSync("pdftotext", ["-f", `${p}`, "-l", `${p}`, file, "-"], {
          encoding: "utf8",
        });
        check(text.trim() === `Sheet ${p} of ${count}`, `page ${p} reads "${text.trim()}"`);
      }
      execFileSync("qpdf", ["--check", file], { encoding: "utf8" });
      const left = fs.readdirSync(tmp).filter((n) => n.startsWith("ferrovane-pdf-"));
      check(left.length === 0, `print files left behind: ${left.join(", ")}`);
      check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
    } finally {
      fs.rmSync(tmp, { recursive: true, force: true });
    }
  },
  { failureShots: args.out, name: "pdf-prepare" },
);
