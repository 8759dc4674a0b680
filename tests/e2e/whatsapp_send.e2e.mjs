// End to end: a document sent through the linked WhatsApp account. The real cloud and messaging
// stand-ins, the real program under a virtual X server (its hidden render window prepares the
// PDF). The shop's phone links this computer (the messaging stand-in's control scans the code);
// a customer's statement is shared from its dialog, which now opens the send dialog: the
// customer's own number, a typed number and a number not on WhatsApp; the document goes to the
// two registered ones and lands in their inboxes on the stand-in.
//
//   node whatsapp_send.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin
//        --whatsapp build/tools/whatsapp_standin/ferrovane-whatsapp-standin
//        --out build/e2e-screenshots
//
// Screenshots: whatsapp-send.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startAndRead,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("whatsapp_send.e2e.mjs");
check(args.whatsapp, "no messaging stand-in given (--whatsapp PATH)");

const CUSTOMER = "923001112223";
const TYPED = "923214445556";

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { match } = await startAndRead(
      args.whatsapp,
      ["--port", "0"],
      { PATH: process.env.PATH ?? "/usr/bin:/bin" },
      /listening on (http:\/\/\S+)\r?\ncontrol token: (\S+)/,
      "the messaging stand-in",
    );
    const messaging = { baseUrl: match[1], token: match[2] };
    const control = async (method, route, body) => {
      const res = await fetch(`${messaging.baseUrl}/__standin/${route}`, {
        method,
        headers: { "Content-Type": "application/json", "X-Standin-Control": messaging.token },
        body: body ? JSON.stringify(body) : undefined,
      });
      check(res.status === 200, `${route} answered ${res.status}`);
      return res.json();
    };
    await control("POST", "numbers", { numbers: [CUSTOMER, TYPED] });

    const { run, page } = await startSignedIn({
      ...args,
      display: "xvfb",
      env: { FERROVANE_WHATSAPP_URL: messaging.baseUrl },
    });

    // Linked by the shop's phone.
    await page.goto(new URL("/settings/whatsapp", run.app.address).toString());
    const wa = page.getByTestId("whatsapp-page");
    await wa.getByRole("button", { name: "Link this PC" }).click({ timeout: 20_000 });
    await wa.locator('[data-testid="whatsapp-qr"] img').waitFor({ timeout: 20_000 });
    const code = await wa.getByTestId("whatsapp-qr").getAttribute("data-qr");
    await control("POST", "scan", { code, phone: "923009998887" });
    await wa.getByText("Linked to +92 300 9998887").waitFor({ timeout: 20_000 });

    await invokeInPage(page, "trading_create_customer", {
      req: {
        name: "Bilal Hardware",
        customerType: "retail",
        contact: { phone: "0300-1112223" },
        invoiceNumbers: [],
        creditLimit: "0",
      },
    });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Customers" }).click();
    await page.getByText("Bilal Hardware").first().click();
    await page.getByTestId("party-pane").getByRole("button", { name: "Statement" }).click();
    const statement = page.getByTestId("statement-dialog");
    await statement.getByTestId("statement-sheet").waitFor({ timeout: 20_000 });
    await statement.getByRole("button", { name: "Share to WhatsApp" }).click();

    // The send dialog: the customer's row, a typed number and one not on WhatsApp.
    const send = page.getByTestId("whatsapp-send");
    await send.getByText(/Document ready/).waitFor({ timeout: 30_000 });
    const rows = send.getByTestId("whatsapp-send-row");
    await rows.filter({ hasText: "Bilal Hardware" }).getByText("This party").waitFor();
    const search = send.getByLabel("Add recipient");
    for (const typed of ["0321 4445556", "0333 0000000"]) {
      await search.fill(typed);
      await send.getByRole("option", { name: `Add number ${typed}` }).click();
    }
    await rows
      .filter({ hasText: "0333 0000000" })
      .getByText("Not on WhatsApp")
      .waitFor({ timeout: 20_000 });
    await rows.filter({ hasText: "0321 4445556" }).getByPlaceholder("Contact name").fill("Asad");
    const button = send.getByRole("button", { name: "Send (2)" });
    await button.waitFor({ timeout: 20_000 });
    await shot(page, "whatsapp-send.png");
    await button.click();
    await page.getByText("Sent to 2 on WhatsApp").first().waitFor({ timeout: 30_000 });

    for (const number of [CUSTOMER, TYPED]) {
      const { messages } = await control("GET", `inbox?number=${number}`);
      check(messages.length === 1, `${number} received ${JSON.stringify(messages)}`);
      const [m] = messages;
      check(m.fileName === "Bilal-Hardware-Statement.pdf", `sent as ${m.fileName}`);
      check(m.mimeType === "application/pdf", `sent as ${m.mimeType}`);
      check(m.bytes > 1000, `a PDF of ${m.bytes} bytes`);
    }
    const { messages: none } = await control("GET", "inbox?number=923330000000");
    check(none.length === 0, "the number not on WhatsApp was sent to");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "whatsapp_send" },
);
