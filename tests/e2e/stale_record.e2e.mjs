// End to end: a record whose version moves under an open page. The owner
// gives an advance (through the bridge), the upload settles, and the owner
// opens its cancel confirmation on the advances page. Meanwhile another
// device changes the advance, and a sync brings the change (and its version)
// down. Confirming is refused as a lost race: the page says the advance
// changed elsewhere and was reloaded (never "contact support"), and the
// cancellation asked again goes through.
//
//   node stale_record.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: stale-record-reloaded.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  standinControl,
  startSignedIn,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("stale_record.e2e.mjs");

/** The stand-in's stored row of `table` with `id`. */
async function cloudRow(cloud, tenantId, table, id) {
  const res = await fetch(`${cloud.baseUrl}/__standin/sync/rows?tenantId=${tenantId}`, {
    headers: { "X-Standin-Control": cloud.controlToken },
  });
  check(res.status === 200, `stand-in rows: ${res.status}`);
  const [tenant] = (await res.json()).tenants;
  return tenant.rows.find((r) => r.table === table && r.id === id);
}

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);
    const dialog = page.getByRole("dialog");

    const sana = await invokeInPage(page, "hr_create_employee", {
      req: { fullName: "Sana Mir", payType: "monthly", baseRate: "30000" },
    });
    const advance = await invokeInPage(page, "hr_create_advance", {
      req: {
        employeeId: sana.id,
        advanceDate: "2026-02-10",
        amount: "5000",
        paymentMethod: "cash",
      },
    });
    await invokeInPage(page, "trigger_sync", {});
    await waitForSyncToSettle(page);

    await page.goto(new URL("/advances", page.url()).toString());
    const row = page.getByTestId("advance-row").filter({ hasText: advance.advanceNumber });
    await row.waitFor({ timeout: 20_000 });
    const read = (await invokeInPage(page, "hr_list_advances", {})).find(
      (a) => a.id === advance.id,
    );
    await row.getByRole("button", { name: "Cancel advance" }).click();
    await dialog.getByText(`Cancel ${advance.advanceNumber}?`).waitFor();

    // Another device changes the advance; the sync brings its new version down
    // while the confirmation holds the one the page read.
    const uploaded = await cloudRow(run.cloud, advance.tenantId, "salary_advances", advance.id);
    check(
      uploaded,
      `the advance was not uploaded: ${JSON.stringify(await invokeInPage(page, "list_sync_queue", {}))}`,
    );
    await standinControl(run.cloud, "sync/rows", {
      tenantId: advance.tenantId,
      table: "salary_advances",
      id: advance.id,
      data: { ...uploaded.data, notes: "Checked at the head office" },
    });
    await invokeInPage(page, "trigger_sync", {});
    await waitForSyncToSettle(page);
    const moved = (await invokeInPage(page, "hr_list_advances", {})).find(
      (a) => a.id === advance.id,
    );
    check(
      moved.version !== read.version && moved.notes === "Checked at the head office",
      `the sync did not bring the change down: ${JSON.stringify(moved)}`,
    );

    await dialog.getByRole("button", { name: "Cancel advance" }).click();
    const refusal = page.locator("[data-variant=danger]").filter({ hasText: "changed elsewhere" });
    await refusal.waitFor({ timeout: 20_000 });
    const words = await refusal.innerText();
    check(words.includes("reloaded"), `the refusal does not say the page reloaded: ${words}`);
    check(!/contact support/i.test(words), `the refusal sends the user to support: ${words}`);
    await shot(page, "stale-record-reloaded.png");

    // Asked again, on the reloaded advance, it goes through.
    await row.getByRole("button", { name: "Cancel advance" }).click();
    await dialog.getByRole("button", { name: "Cancel advance" }).click();
    await page.getByText("Salary advance cancelled").first().waitFor({ timeout: 20_000 });
    await row.filter({ hasText: "Cancelled" }).waitFor({ timeout: 20_000 });
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "stale_record" },
);
