// The reports page in the running application, against a fake back end that
// answers the catalogue and the report run: a list report whose rows stopped
// at the row cap says so beside its figures, which count every row.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, within } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import type { ReportDefinition, ReportRunResult } from "./reportsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./ReportsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

function definition(id: string, code: string, name: string): ReportDefinition {
  return {
    id,
    tenantId: "t1",
    code,
    name,
    parametersSchema: {
      category: "sales",
      parameters: [
        { key: "date_from", type: "date", required: true },
        { key: "date_to", type: "date", required: true },
      ],
    },
    exportFormats: ["csv"],
    status: "active",
    version: 0,
  };
}

const DEFINITIONS = [
  definition("d-register", "sales_register", "Sales register"),
  definition("d-trend", "sales_trend", "Sales trend"),
];

// The register stops at the cap; the trend is under it and says nothing.
function result(reportId: string, capped: boolean): ReportRunResult {
  return {
    reportId,
    summary: [{ id: "total_sales", label: "Total sales", value: "1000.1000" }],
    chart: null,
    rows: [{ so_number: "SO-1", total: "0.1000" }],
    columns: [
      { key: "so_number", label: "Order" },
      { key: "total", label: "Total" },
    ],
    ...(capped ? { capped: true } : {}),
  };
}

function start() {
  return startApp("/reports", {
    auth_restore_session: () => signedIn(["report:read", "report:export"]),
    trigger_sync: () => null,
    customer_programs_report_definition_list: () => DEFINITIONS,
    reporting_run_report: (args) => {
      const id = (args.input as { reportId: string }).reportId;
      return result(id, id === "d-register");
    },
  });
}

const runReport = async (name: string) => {
  fireEvent.click(await screen.findByRole("button", { name }));
  const form = await screen.findByRole("form", { name: new RegExp(name) });
  fireEvent.click(within(form).getByRole("button", { name: /Run report|رپورٹ چلائیں/ }));
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a report stopped at the row cap", () => {
  it("says the rows stop at the cap beside figures of every row, and a report under it says nothing", async () => {
    start();
    await runReport("Sales register");
    expect((await screen.findByTestId("report-capped")).textContent).toBe(
      "Only the first 10,000 rows are listed; the figures above count every row.",
    );
    expect(screen.getByText("1000.1000")).toBeTruthy();

    await runReport("Sales trend");
    expect(await screen.findByText("SO-1")).toBeTruthy();
    expect(screen.queryByTestId("report-capped")).toBeNull();
  });

  it("says it in Urdu", async () => {
    start();
    await screen.findByRole("button", { name: "Sales register" });
    await act(() => changeLanguage("ur"));
    await runReport("Sales register");
    expect((await screen.findByTestId("report-capped")).textContent).toBe(
      "صرف پہلی 10,000 قطاریں دکھائی گئی ہیں؛ اوپر کے اعداد و شمار تمام قطاروں کو شمار کرتے ہیں۔",
    );
  });
});
