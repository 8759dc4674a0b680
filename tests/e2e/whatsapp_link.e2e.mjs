// End to end: linking this computer to the shop's WhatsApp. The real cloud
// stand-in and messaging stand-in processes, the real program without a
// display, Debian's chromium. The owner opens the WhatsApp settings page,
// starts linking, the shop's phone "scans" the code the page shows (the
// messaging stand-in's control), the page shows the linked number, reads in
// Urdu right to left, and unlinking brings back "Link this PC".
//
//   node whatsapp_link.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin
//        --whatsapp build/tools/whatsapp_standin/ferrovane-whatsapp-standin
//        --out build/e2e-screenshots
//
// Screenshots: whatsapp-pairing.png, whatsapp-linked.png, whatsapp-linked-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  startAndRead,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("whatsapp_link.e2e.mjs");
check(args.whatsapp, "no messaging stand-in given (--whatsapp PATH)");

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

    const { run, page } = await startSignedIn({
      ...args,
      env: { FERROVANE_WHATSAPP_URL: messaging.baseUrl },
    });
    await page.goto(new URL("/settings/whatsapp", run.app.address).toString());
    const wa = page.getByTestId("whatsapp-page");
    await wa.getByRole("heading", { name: "WhatsApp" }).waitFor({ timeout: 20_000 });
    await wa.getByTestId("whatsapp-status").getByText("Not linked").waitFor({ timeout: 10_000 });

    // Linking shows the pairing code as a picture; the phone scans it.
    await wa.getByRole("button", { name: "Link this PC" }).click();
    await wa.getByText("Scan with the shop phone").waitFor({ timeout: 20_000 });
    await wa.getByTestId("whatsapp-status").getByText("Waiting for scan").waitFor();
    await wa.locator('[data-testid="whatsapp-qr"] img').waitFor({ timeout: 20_000 });
    const code = await wa.getByTestId("whatsapp-qr").getAttribute("data-qr");
    const { codes } = await control("GET", "codes");
    check(codes.includes(code), `the page shows the offered code (${code} of ${codes})`);
    await shot(page, "whatsapp-pairing.png");
    await control("POST", "scan", { code, phone: "923001234567" });

    // The event brings the linked status without a reload.
    await wa.getByText("Linked to +92 300 1234567").waitFor({ timeout: 20_000 });
    await wa.getByTestId("whatsapp-status").getByText("Linked").waitFor({ timeout: 20_000 });
    await shot(page, "whatsapp-linked.png");

    await page.getByTestId("language-switch").click();
    await wa.getByRole("heading", { name: "واٹس ایپ" }).waitFor({ timeout: 10_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page reads right to left",
    );
    await shot(page, "whatsapp-linked-ur.png");
    await page.getByTestId("language-switch").click();
    await wa.getByRole("heading", { name: "WhatsApp" }).waitFor({ timeout: 10_000 });

    // Unlinking asks first, then the page offers linking again.
    await wa.getByRole("button", { name: "Unlink" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Unlink" }).click();
    await wa.getByRole("button", { name: "Link this PC" }).waitFor({ timeout: 30_000 });
    const { devices } = await control("GET", "devices");
    check(devices.length === 0, `the device was logged out: ${JSON.stringify(devices)}`);

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "whatsapp_link" },
);
