// End to end: a counter sets up its receipt printer on the settings page and
// prints the printer health dialog's test slip. The program talks to a CUPS
// scheduler of the test's own (a raw queue writing each job to a file); the
// bytes that reach the queue are those of the receipt format's test slip for
// 58 mm paper, byte for byte, with the date and time the page printed.
//
//   node receipt_print.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: receipt-printer-health.png.
import fs from "node:fs";
import { check, e2eArguments, e2eMain, screenshots, startSignedIn } from "./harness.mjs";
import { startCups } from "./cups.mjs";

const args = e2eArguments("receipt_print.e2e.mjs");
const QUEUE = "Counter-58";

// The test slip of the receipt format at 32 characters a line, for a printed date text.
function expectedSlip(name, when) {
  const centre = (s) => {
    const left = Math.floor((32 - s.length) / 2);
    return [left, s, 32 - s.length - left];
  };
  const bytes = [];
  const push = (...xs) =>
    xs.forEach((x) =>
      typeof x === "string" ? bytes.push(...Buffer.from(x, "latin1")) : bytes.push(x),
    );
  const spaces = (n) => push(...new Array(n).fill(0x20));
  push(0x1b, 0x40, 0x1c, 0x2e, 0x1b, 0x4d, 0x00, 0x1b, 0x4d, 0x00);
  const [tl, title, tr] = centre("Ferrovane test print");
  push(0x1b, 0x45, 0x01);
  spaces(tl);
  push(0x1b, 0x74, 0x00, title);
  spaces(tr);
  push(
    0x1b,
    0x45,
    0x00,
    0x0a,
    0x0d,
    0x1b,
    0x45,
    0x01,
    0x1b,
    0x45,
    0x00,
    "-".repeat(32),
    0x0a,
    0x0d,
  );
  for (const line of [name, when]) {
    const [l, s, r] = centre(line);
    spaces(l);
    push(s);
    spaces(r);
    push(0x0a, 0x0d);
  }
  for (let i = 0; i < 6; i += 1) push(0x0a, 0x0d);
  push(0x1d, 0x56, 0x00);
  return Buffer.from(bytes);
}

await e2eMain(
  async () => {
    const cups = await startCups();
    if (!cups) {
      console.log("cupsd is not installed: skipped");
      process.exit(77);
    }
    try {
      const out = cups.addRawQueue(QUEUE);
      const { page } = await startSignedIn({ ...args, env: { CUPS_SERVER: cups.socket } });
      const shot = screenshots(args.out);
      const sidebar = page.getByRole("complementary", { name: "Sidebar" });
      await sidebar.getByRole("button", { name: "Foundation" }).click();
      await sidebar.getByRole("link", { name: "Tenant Settings" }).click();

      const printerChoice = page.getByRole("combobox", { name: "Receipt printer" });
      await page
        .getByRole("option", { name: QUEUE })
        .first()
        .waitFor({ state: "attached", timeout: 20_000 });
      await printerChoice.selectOption(QUEUE);
      await page.getByRole("combobox", { name: "Paper width" }).selectOption("32");
      await page.getByRole("button", { name: "Printer health" }).click();
      const health = page.getByTestId("printer-health");
      await health.getByText("Ready", { exact: true }).waitFor({ timeout: 20_000 });
      await shot(page, "receipt-printer-health.png");
      await health.getByRole("button", { name: "Print test slip" }).click();
      await page.getByText("Test slip sent").first().waitFor({ timeout: 20_000 });
      check(await cups.waitIdle(QUEUE), "the test slip stayed in the queue");

      const printed = fs.readFileSync(out);
      // The date line is the fourth text line: find it between its line ends.
      const lines = printed.toString("latin1").split("\n\r");
      const when = lines[3]?.trim();
      check(when && /\d{4}/.test(when), `no date line in ${JSON.stringify(lines)}`);
      const expected = expectedSlip(QUEUE, when);
      check(
        printed.equals(expected),
        `printed bytes differ:\n${printed.toString("hex")}\nexpected:\n${expected.toString("hex")}`,
      );
    } finally {
      await cups.stop();
    }
  },
  { failureShots: args.out, name: "receipt-print" },
);
