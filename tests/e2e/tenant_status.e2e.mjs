// End to end: the pages of a workspace that is not active, reached the way a
// user reaches them. The real cloud stand-in process, the real program without
// a display, Debian's chromium.
// - With the stand-in set to make new workspaces wait for activation, the
//   set-up ends on the pending page with the new workspace ID; the owner's
//   sign-in is refused onto the same page.
// - A deactivated workspace is refused at look-up onto the deactivated page.
// - A workspace suspended between look-up and sign-in is refused onto the
//   suspended page, which signs the device out.
// - Once the operator activates the pending workspace, its owner signs in.
//
//   node tenant_status.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: tenant-pending.png, tenant-deactivated.png, tenant-suspended.png,
// tenant-suspended-ur.png.
import fs from "node:fs";
import path from "node:path";
import {
  check,
  e2eMain,
  newOwner,
  parseArgs,
  standinControl,
  startApplication,
  submitCredentials,
  submitSetupForm,
  waitForShell,
} from "./harness.mjs";

const args = parseArgs();
if (!args.program || !args.standin || !args.out) {
  console.error("usage: tenant_status.e2e.mjs --program PATH --standin PATH --out DIR");
  process.exit(2);
}

const pathOf = (page) => new URL(page.url()).pathname;

/** Waits for a status page: its path, heading and badge. */
async function statusPage(page, status, title, badge) {
  await page.getByRole("heading", { name: title }).waitFor({ timeout: 20_000 });
  check(pathOf(page) === `/tenant-status/${status}`, `${status} page at ${page.url()}`);
  await page.getByText(badge, { exact: true }).waitFor();
}

/**
 * Looks a workspace up on the sign-in page. When the device remembers a
 * workspace the page opens at the credentials step, and "Use a different
 * workspace" (which forgets it) leads back to the workspace step first.
 */
async function lookUp(page, slug, { remembered }) {
  if (remembered) {
    await page
      .getByRole("button", { name: "Use a different workspace" })
      .click({ timeout: 20_000 });
  }
  await page.getByLabel("Workspace ID").fill(slug);
  await page.getByRole("button", { name: "Continue" }).click();
}

await e2eMain(
  async () => {
    fs.mkdirSync(args.out, { recursive: true });
    const shot = (page, name) => page.screenshot({ path: path.join(args.out, name) });
    const run = await startApplication({ program: args.program, standin: args.standin });
    const cloud = (route, body) => standinControl(run.cloud, route, body);
    const page = await run.newPage();
    const owner = newOwner();

    // New workspaces wait for an operator's activation.
    await cloud("settings", { provisionStatus: "pending_activation" });
    await submitSetupForm(page, run.cloud.provisionCode, owner);
    await statusPage(page, "pending", "Almost ready to sign in", "Pending activation");
    check(
      new URL(page.url()).searchParams.get("slug") === owner.slug,
      `pending page query: ${page.url()}`,
    );
    await page.getByText("Organization created").waitFor();
    check(
      (await page.getByTestId("tenant-slug").textContent()) === owner.slug,
      "the pending page does not name the new workspace",
    );
    await page.getByText("What happens next").waitFor();
    check((await page.title()) === "Tenant pending · Ferrovane", `title: ${await page.title()}`);
    await shot(page, "tenant-pending.png");

    // Its owner is refused onto the same page; the cloud's advice is the
    // generic one, so the page gives its own.
    await page.getByRole("button", { name: "Back to login" }).click();
    await submitCredentials(page, owner.ownerEmail, owner.ownerPassword);
    await statusPage(page, "pending", "Almost ready to sign in", "Pending activation");
    await page
      .getByText(
        "Contact your platform operator with your tenant slug if activation is taking longer than expected.",
      )
      .waitFor();

    // A deactivated workspace is refused at look-up.
    const tag = owner.slug.slice(-6);
    await cloud("seed", { tenant: { slug: `closed-${tag}`, status: "deactivated" } });
    await page.getByRole("button", { name: "Back to login" }).click();
    await lookUp(page, `closed-${tag}`, { remembered: true });
    await statusPage(page, "deactivated", "Account deactivated", "Deactivated");
    await page
      .getByText("If you believe this is an error, contact your platform operator.")
      .waitFor();
    check(
      (await page.getByRole("button", { name: "Back to login" }).count()) === 0,
      "the deactivated page offers the sign-in",
    );
    check(
      (await page.title()) === "Tenant deactivated · Ferrovane",
      `title: ${await page.title()}`,
    );
    await shot(page, "tenant-deactivated.png");

    // A workspace found while active and suspended before the sign-in.
    const frozen = {
      slug: `frozen-${tag}`,
      email: `ice.${tag}@example.com`,
      password: "pass-ice-1",
    };
    await cloud("seed", {
      tenant: { slug: frozen.slug, name: "Frozen Goods" },
      users: [{ email: frozen.email, password: frozen.password, roles: ["Owner"] }],
    });
    await page.goto(new URL("/login", run.app.base).href);
    await lookUp(page, frozen.slug, { remembered: false });
    await page.getByText("Signed in to: Frozen Goods").waitFor({ timeout: 20_000 });
    await cloud("seed", { tenant: { slug: frozen.slug, status: "suspended" } });
    await submitCredentials(page, frozen.email, frozen.password);
    await statusPage(page, "suspended", "Account suspended", "Suspended");
    await page.getByText("How to resolve").waitFor();
    await page
      .getByText("Contact your platform operator or administrator to resolve this suspension.")
      .waitFor();
    check((await page.title()) === "Tenant suspended · Ferrovane", `title: ${await page.title()}`);
    await shot(page, "tenant-suspended.png");
    // The page signed the device out: no session to restore.
    const restored = await page.evaluate(() =>
      window.__FERROVANE__.invoke("auth_restore_session").catch((e) => ({ rejected: e })),
    );
    check(
      restored === null || restored?.success !== true,
      `a session survived: ${JSON.stringify(restored)}`,
    );
    // The same page in Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.waitForFunction(() => document.documentElement.dir === "rtl", null, {
      timeout: 10_000,
    });
    await shot(page, "tenant-suspended-ur.png");
    await page.getByTestId("language-switch").click();
    await page.waitForFunction(() => document.documentElement.dir === "ltr", null, {
      timeout: 10_000,
    });

    // The operator activates the pending workspace: its owner signs in.
    await cloud("seed", { tenant: { slug: owner.slug, status: "active" } });
    await page.goto(new URL("/login", run.app.base).href);
    await lookUp(page, owner.slug, { remembered: true });
    await page.getByText(`Signed in to: ${owner.companyName}`).waitFor({ timeout: 20_000 });
    await submitCredentials(page, owner.ownerEmail, owner.ownerPassword);
    await waitForShell(page);

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "tenant-status" },
);
