// The closing report covers the branch chosen in the top bar at first, any
// other branch or all of them on choice; a user bound to a branch closes his.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import "./ClosingReportPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const SADDAR = "0190a2b4-0000-7000-8000-0000000000a1";
const MAIN = "0190a2b4-0000-7000-8000-0000000000a2";

const definition = (code: string) => ({
  id: `def-${code}`,
  tenantId: "t1",
  code,
  name: code,
  parametersSchema: {},
  exportFormats: [],
  status: "active",
  version: 1,
});

function start(allLocations: boolean) {
  return startApp("/reports/closing", {
    auth_restore_session: () => ({
      ...signedIn(["report:read", "location:list"]),
      allLocations,
      defaultLocationId: SADDAR,
    }),
    trigger_sync: () => null,
    customer_programs_report_definition_list: () => [definition("closing_summary")],
    reporting_run_report: () => ({ columns: [], rows: [{ metric: "sales_revenue", value: "0" }] }),
    inv_list_locations: () => [
      { id: SADDAR, code: "S", name: "Saddar Branch", locationType: "store", isActive: true },
      { id: MAIN, code: "M", name: "Main Warehouse", locationType: "warehouse", isActive: true },
    ],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
  });
}

const branchesRun = (backend: ReturnType<typeof start>) =>
  backend.invocations
    .filter((i) => i.command === "reporting_run_report")
    .map((i) => (i.args.input as { parameters: { location_id?: string } }).parameters.location_id);

beforeEach(resetApp);
afterEach(cleanupApp);

describe("closing report", () => {
  it("closes the top bar's branch at first, then the branch chosen or all of them", async () => {
    const backend = start(true);
    const branch = (await screen.findByLabelText("Branch")) as HTMLSelectElement;
    await waitFor(() => expect(branchesRun(backend)).toEqual([SADDAR]));
    expect(branch.value).toBe(SADDAR);
    fireEvent.change(branch, { target: { value: MAIN } });
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    await waitFor(() => expect(branchesRun(backend)).toEqual([SADDAR, MAIN]));
    fireEvent.change(branch, { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    await waitFor(() => expect(branchesRun(backend)).toEqual([SADDAR, MAIN, undefined]));
  });

  it("closes a branch-bound user's own branch, with no other to choose", async () => {
    const backend = start(false);
    const branch = (await screen.findByLabelText("Branch")) as HTMLSelectElement;
    await waitFor(() => expect(branchesRun(backend)).toEqual([SADDAR]));
    expect(branch.disabled).toBe(true);
    expect([...branch.options].map((o) => o.text)).toEqual(["Saddar Branch"]);
  });
});
