// End to end: the sync queue page against the real stand-in and program.
// The owner creates a price level; the stand-in refuses that row for good,
// so it shows on "/sync/queue" as failed with the server's code; once the
// server accepts it again, "Retry" sends it and the queue empties, and the
// top bar's indicator goes through syncing back to synced.
//
//   node sync_queue.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: sync-queue-failed.png, sync-queue-empty.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
} from "./harness.mjs";

const args = e2eArguments("sync_queue.e2e.mjs");

async function control(run, method, path, body) {
  const res = await fetch(`${run.cloud.baseUrl}${path}`, {
    method,
    headers: { "Content-Type": "application/json", "X-Standin-Control": run.cloud.controlToken },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  check(res.ok, `${method} ${path}: ${res.status}`);
  return res.json();
}

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);

    // Pushes fail while the row is made, so that the refusal is in place first.
    await control(run, "POST", "/__standin/faults", {
      path: "/v1/sync/push",
      count: 1000,
      status: 503,
    });
    const level = await invokeInPage(page, "catalog_create_price_level", {
      req: { name: "Refused Level", slug: "refused-level", priority: 0, isDefault: false },
    });
    await control(run, "POST", "/__standin/sync/refusals", {
      table: "price_levels",
      id: level.id,
      code: "SYNC_INVALID_TABLE",
      message: "refused by the test",
    });
    await control(run, "DELETE", "/__standin/faults");

    await page.goto(new URL("/sync/queue", run.app.address).toString());
    await page.getByTestId("sync-queue").waitFor({ timeout: 20_000 });
    // Each filter says what it filters, even when it lets everything through.
    for (const [label, all] of [
      ["Status", "All statuses"],
      ["Operation", "All changes"],
      ["Table", "All record kinds"],
    ]) {
      const shown = await page
        .getByLabel(label, { exact: true })
        .locator("option:checked")
        .innerText();
      check(shown === all, `the ${label} filter shows "${shown}", not "${all}"`);
    }
    // The row names the kind of record, and no id whole.
    const row = page.getByTestId("queue-row").filter({ hasText: "Price level" });
    await row.waitFor({ timeout: 20_000 });
    check(
      !(await row.innerText()).includes(level.id),
      `the queue shows the raw id: ${await row.innerText()}`,
    );

    // The queue keeps retrying after its back-off until the server's refusal lands.
    const deadline = Date.now() + 60_000;
    while (
      !(await row
        .getByText("failed")
        .isVisible()
        .catch(() => false))
    ) {
      check(Date.now() < deadline, "the refused row never showed as failed");
      await page.getByRole("button", { name: "Sync now" }).click();
      await page.waitForTimeout(2_000);
    }
    await row.click();
    // The refusal in words naming the record, not the server's code.
    const details = page.getByTestId("queue-error");
    await details.getByText("The server did not accept Price level Refused Level").waitFor();
    check(
      !(await details.innerText()).includes("SYNC_INVALID_TABLE"),
      `the details show the server's code: ${await details.innerText()}`,
    );
    await shot(page, "sync-queue-failed.png");

    // The server takes the row again: Retry sends it and the queue empties.
    await control(run, "DELETE", "/__standin/sync/refusals");
    await row.getByRole("button", { name: "Retry" }).click();
    await page.getByText("Nothing is waiting to be sent.").waitFor({ timeout: 30_000 });
    const rows = await control(run, "GET", "/__standin/sync/rows");
    const stored = rows.tenants[0].rows.filter((r) => r.table === "price_levels");
    check(
      stored.length === 1 && stored[0].id === level.id,
      `server holds ${JSON.stringify(stored)}`,
    );
    // The indicator settles on "Synced".
    await page.getByRole("button", { name: /^Synced/ }).waitFor({ timeout: 30_000 });
    await shot(page, "sync-queue-empty.png");
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "sync-queue" },
);
