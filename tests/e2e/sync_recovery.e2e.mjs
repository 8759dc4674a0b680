// End to end: a stale-client recovery and the recovery workspace against the
// real stand-in and program. Two price levels are edited on this device while
// its pushes fail and someone else changes them on the server; the server
// then compacts its history, so the device's next pull is answered 410
// STALE_CLIENT (twice: the recovery stops half way, the banner shows and a
// change is refused). The next sync completes the recovery: both overtaken
// edits wait on "/sync/recovery" with their fields compared; one is accepted,
// the other skipped, and the server keeps the other device's data.
//
//   node sync_recovery.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: sync-recovery-banner.png, sync-recovery-inbox.png, sync-recovery-settled.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("sync_recovery.e2e.mjs");

async function control(run, method, path, body) {
  const res = await fetch(`${run.cloud.baseUrl}${path}`, {
    method,
    headers: { "Content-Type": "application/json", "X-Standin-Control": run.cloud.controlToken },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  check(res.ok, `${method} ${path}: ${res.status}`);
  return res.json();
}

/** The failure of a command as text (its error record as JSON), or null when it succeeded. */
function failureOf(page, command, commandArgs) {
  return page.evaluate(
    async ([name, a]) => {
      try {
        await window.__FERROVANE__.invoke(name, a);
        return null;
      } catch (e) {
        return typeof e === "string" ? e : JSON.stringify(e ?? null) + String(e?.message ?? "");
      }
    },
    [command, commandArgs],
  );
}

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { run, page } = await startSignedIn(args);

    const made = [];
    for (const name of ["Wholesale", "Retail"]) {
      made.push(
        await invokeInPage(page, "catalog_create_price_level", {
          req: { name, slug: name.toLowerCase(), priority: made.length, isDefault: false },
        }),
      );
    }
    // Both levels reach the server first (a busy machine may need more than one cycle).
    let rows = null;
    const deadline = Date.now() + 90_000;
    for (;;) {
      await failureOf(page, "trigger_sync", {});
      await waitForSyncToSettle(page, 60_000);
      rows = await control(run, "GET", "/__standin/sync/rows");
      const held = rows.tenants[0]?.rows ?? [];
      if (made.every((l) => held.some((r) => r.id === l.id))) break;
      check(Date.now() < deadline, "the new levels never reached the server");
    }
    const tenantId = rows.tenants[0].id;

    // Offline edits on this device (every push fails) ...
    await control(run, "POST", "/__standin/faults", {
      path: "/v1/sync/push",
      count: 1000,
      status: 503,
    });
    for (const level of made) {
      const current = (await invokeInPage(page, "catalog_list_price_levels", {})).find(
        (l) => l.id === level.id,
      );
      await invokeInPage(page, "catalog_update_price_level", {
        id: level.id,
        req: { name: `${level.name} here`, version: current.version },
      });
    }
    // ... while another device changes the same levels on the server.
    for (const level of made) {
      const held = rows.tenants[0].rows.find((r) => r.id === level.id);
      await control(run, "POST", "/__standin/sync/rows", {
        tenantId,
        table: "price_levels",
        id: level.id,
        data: { ...held.data, name: `${level.name} there`, priority: 7 },
      });
    }
    await control(run, "POST", "/__standin/sync/compact", { tenantId });
    // The history is gone: the pull is told twice that the device is stale.
    const stale = {
      error: { code: "STALE_CLIENT", head_version: 99, min_replayable_version: 98 },
    };
    await control(run, "POST", "/__standin/faults", {
      path: "/v1/sync/pull",
      count: 2,
      status: 410,
      body: stale,
    });
    const stopped = await failureOf(page, "trigger_sync", {});
    check(stopped?.includes("recovery required"), `first recovery sync: ${stopped}`);

    // Half way (the server stays out of reach meanwhile, so no background
    // sync finishes the recovery): changes wait, and the banner says why.
    await control(run, "POST", "/__standin/faults", {
      path: "/v1/sync/pull",
      count: 1000,
      status: 503,
    });
    await page.goto(new URL("/price-levels", run.app.address).toString());
    await page
      .getByText("Sync recovery is in progress.", { exact: false })
      .waitFor({ timeout: 20_000 });
    const refused = await failureOf(page, "catalog_create_price_level", {
      req: { name: "During recovery", slug: "during", priority: 5, isDefault: false },
    });
    check(refused?.includes("SYNC_RECOVERY_ACTIVE"), `change during recovery: ${refused}`);
    await shot(page, "sync-recovery-banner.png");

    // The next sync completes the recovery; the overtaken edits are kept aside.
    await control(run, "DELETE", "/__standin/faults");
    await control(run, "POST", "/__standin/faults", {
      path: "/v1/sync/push",
      count: 1000,
      status: 503,
    });
    const finished = await failureOf(page, "trigger_sync", {});
    check(finished?.includes("SYNC_RECOVERY_REPLAY_FAILED"), `recovery sync: ${finished}`);

    await page.goto(new URL("/sync/recovery", run.app.address).toString());
    await page.getByTestId("recovery-workspace").waitFor({ timeout: 20_000 });
    const items = page.getByTestId("recovery-item");
    await items.first().waitFor({ timeout: 20_000 });
    check((await items.count()) === 2, `items: ${await items.count()}`);
    check(
      (await page.getByTestId("recovery-metric-pendingReview").textContent()) === "2",
      "two pending items",
    );
    // In the order the edits were made.
    const first = items.nth(0);
    await first.getByTestId("recovery-toggle").click();
    const name = first.getByTestId("recovery-field").filter({ hasText: /^Name/ });
    await name.getByTestId("recovery-local").getByText("Wholesale here").waitFor();
    await name.getByTestId("recovery-server").getByText("Wholesale there").waitFor();
    await shot(page, "sync-recovery-inbox.png");

    await first.getByRole("button", { name: "Accept server data" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Accept server data" }).click();
    await page.getByText("Recovery item reviewed").waitFor();
    await page.locator('[data-testid="recovery-item"][data-status="reviewed"]').waitFor();

    const second = items.nth(1);
    await second.getByTestId("recovery-toggle").click();
    await second.getByTestId("recovery-local").getByText("Retail here").waitFor();
    await second.getByRole("button", { name: "Skip" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Skip" }).click();
    await page.getByText("Recovery item skipped").waitFor();
    await page.locator('[data-testid="recovery-item"][data-status="skipped"]').waitFor();
    await page.getByText("All recovery items have been reviewed.").waitFor();
    await shot(page, "sync-recovery-settled.png");

    // The server kept the other device's data, and so did this device.
    await control(run, "DELETE", "/__standin/faults");
    await invokeInPage(page, "trigger_sync", {});
    const after = await control(run, "GET", "/__standin/sync/rows");
    for (const level of made) {
      const row = after.tenants[0].rows.find((r) => r.id === level.id);
      check(row?.data.name === `${level.name} there`, `server row ${JSON.stringify(row)}`);
    }
    const local = await invokeInPage(page, "catalog_list_price_levels", {});
    for (const level of made) {
      const row = local.find((l) => l.id === level.id);
      check(row?.name === `${level.name} there`, `local row ${JSON.stringify(row)}`);
    }
    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "sync-recovery" },
);
