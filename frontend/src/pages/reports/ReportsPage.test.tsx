// The reports page in the running application, against a fake back end that
// answers the catalogue and the report run: a list report whose rows stopped
// at the row cap says so beside its figures, which count every row; a
// report's names, headings, tiles and cells read as the dedicated pages show
// them, by the kind declared for each column, in English and in Urdu.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import { getBusinessZone } from "../../lib/format";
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

describe("while the report figures are being prepared", () => {
  // The progress the back end gives, changed by the test as the build goes.
  let progress: unknown;
  const preparing = (percent: number, secondsLeft: number | null) => ({
    preparing: true,
    percent,
    secondsLeft,
    tables: [{ table: "local_recognized_sales", done: 45, total: 100, finished: false }],
  });
  const startPreparing = () =>
    startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => DEFINITIONS,
      reporting_kept_tables_progress: () => progress,
    });

  it("says how far they are and that the reports read the documents, then is gone", async () => {
    progress = preparing(45, 130);
    startPreparing();
    expect((await screen.findByTestId("kept-tables-notice")).textContent).toBe(
      "Report figures are being prepared (45%). Reports read the documents meanwhile and may " +
        "be slower. About 3 minutes left.",
    );
    progress = { preparing: false, percent: 100, secondsLeft: null, tables: [] };
    await waitFor(() => expect(screen.queryByTestId("kept-tables-notice")).toBeNull());
  });

  it("says it in Urdu, without a time before the first chunk", async () => {
    progress = preparing(0, null);
    startPreparing();
    await screen.findByTestId("kept-tables-notice");
    await act(() => changeLanguage("ur"));
    expect(screen.getByTestId("kept-tables-notice").textContent).toBe(
      "رپورٹ کے اعداد و شمار تیار کیے جا رہے ہیں (0%)۔ اس دوران رپورٹیں دستاویزات سے پڑھی جاتی ہیں اور سست ہو سکتی ہیں۔",
    );
  });

  it("shows nothing when nothing is being prepared", async () => {
    progress = { preparing: false, percent: 100, secondsLeft: null, tables: [] };
    startPreparing();
    await screen.findByRole("button", { name: "Sales Register" });
    expect(screen.queryByTestId("kept-tables-notice")).toBeNull();
  });
});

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
    await runReport("Sales Register");
    expect((await screen.findByTestId("report-capped")).textContent).toBe(
      "Only the first 10,000 rows are listed; the figures above count every row.",
    );
    expect(screen.getByText("1000.1000")).toBeTruthy();

    await runReport("Sales Trend");
    expect(await screen.findByText("SO-1")).toBeTruthy();
    expect(screen.queryByTestId("report-capped")).toBeNull();
  });

  it("says it in Urdu", async () => {
    start();
    await screen.findByRole("button", { name: "Sales Register" });
    await act(() => changeLanguage("ur"));
    await runReport("فروخت رجسٹر");
    expect((await screen.findByTestId("report-capped")).textContent).toBe(
      "صرف پہلی 10,000 قطاریں دکھائی گئی ہیں؛ اوپر کے اعداد و شمار تمام قطاروں کو شمار کرتے ہیں۔",
    );
  });
});

describe("a report's figures", () => {
  const register: ReportRunResult = {
    reportId: "d-register",
    summary: [{ id: "revenue", label: "Orders booked", value: "13272.5000" }],
    chart: null,
    rows: [
      {
        date: "2026-03-02",
        order_number: "SO-7",
        customer_name: "Faisal Builders",
        total_amount: "13272.0000",
        status: "completed",
      },
    ],
    columns: [
      { key: "date", label: "Date" },
      { key: "order_number", label: "Order Number" },
      { key: "customer_name", label: "Customer Name" },
      { key: "total_amount", label: "Total Amount" },
      { key: "status", label: "Status" },
    ],
  };
  const aging: ReportRunResult = {
    reportId: "d-aging",
    summary: [{ id: "overdue_percent", label: "Overdue %", value: "12.5000" }],
    chart: null,
    rows: [
      {
        customer_name: "Faisal Builders",
        current: "1500.0000",
        customer_id: "0190b7a2-6c1e-7a3b-9c4d-5e6f70810a01",
      },
    ],
    columns: [
      { key: "customer_name", label: "Customer Name" },
      { key: "current", label: "Current" },
      { key: "customer_id", label: "Customer Id" },
    ],
  };

  function startWithFigures() {
    return startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [
        definition("d-register", "sales_register", "Sales Register"),
        definition("d-aging", "receivables_aging", "Accounts Receivable Aging"),
      ],
      reporting_run_report: (args) =>
        (args.input as { reportId: string }).reportId === "d-aging" ? aging : register,
    });
  }
  const cells = () => screen.getAllByTestId("report-row")[0]!.querySelectorAll("td");

  it("shows money, dates, codes and percentages as the pages do, and no ids", async () => {
    startWithFigures();
    await runReport("Sales Register");
    await screen.findByTestId("report-result");
    expect(screen.getByRole("columnheader", { name: "Order #" })).toBeTruthy();
    expect(screen.getByTestId("tile-revenue").textContent).toBe("13,272.50");
    expect([...cells()].map((c) => c.textContent)).toEqual([
      "2 Mar 2026",
      "SO-7",
      "Faisal Builders",
      "13,272",
      "Completed",
    ]);

    await runReport("Accounts Receivable Aging");
    await screen.findByText("1,500");
    expect(screen.getByTestId("tile-overdue_percent").textContent).toBe("12.5%");
    expect(screen.queryByRole("columnheader", { name: /Customer ID/i })).toBeNull();
    expect(screen.queryByText(aging.rows[0]!.customer_id as string)).toBeNull();
  });

  it("exports a PDF of the table as the page shows it, in the page's language, and CSV as stored", async () => {
    const exports: Record<string, unknown>[] = [];
    startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read", "report:export"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [
        {
          ...definition("d-aging", "receivables_aging", "Accounts Receivable Aging"),
          exportFormats: ["csv", "pdf"],
        },
      ],
      reporting_run_report: () => aging,
      reporting_export_report: (args) => {
        exports.push(args.input as Record<string, unknown>);
        return true;
      },
    });
    await screen.findByRole("button", { name: "Accounts Receivable Aging" });
    await act(() => changeLanguage("ur"));
    fireEvent.click(await screen.findByRole("button", { name: "واجب الوصول رقوم کی عمر" }));
    const form = await screen.findByRole("form");
    fireEvent.click(within(form).getByRole("button", { name: /PDF/ }));
    await waitFor(() => expect(exports).toHaveLength(1));
    // Run again for the file, and shown: the PDF is what the page now shows.
    await screen.findByText("1,500");
    fireEvent.click(within(form).getByRole("button", { name: /CSV/ }));
    await waitFor(() => expect(exports).toHaveLength(2));
    const [pdf, csv] = exports;
    expect(pdf).toMatchObject({ reportId: "d-aging", format: "pdf" });
    // The customer's id is hidden on the page, and so in the PDF.
    expect(pdf!.shown).toEqual({
      title: "واجب الوصول رقوم کی عمر",
      columns: ["گاہک", "موجودہ"],
      rows: [["Faisal Builders", "1,500"]],
    });
    expect(csv).toMatchObject({ format: "csv" });
    expect(csv).not.toHaveProperty("shown");
  });

  it("names the overview's completed returns as returns, never as refunds", async () => {
    // A return kept as the customer's credit paid nothing back: the figure
    // counts the completed returns' value, and says so in both languages.
    const overview: ReportRunResult = {
      reportId: "d-overview",
      summary: [
        { id: "returns", label: "Returns", value: "826.5000" },
        { id: "refunds", label: "Completed Returns", value: "826.5000" },
      ],
      chart: null,
      rows: [],
      columns: [],
    };
    startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [
        definition("d-overview", "financial_overview", "Financial Overview"),
      ],
      reporting_run_report: () => overview,
    });
    await runReport("Financial Overview");
    const label = async () =>
      (await screen.findByTestId("tile-refunds")).parentElement!.firstElementChild!.textContent;
    expect(await label()).toBe("Completed returns");
    expect(screen.getByTestId("tile-refunds").textContent).toBe("826.50");
    expect(screen.queryByText("Refunds")).toBeNull();
    await act(() => changeLanguage("ur"));
    expect(await label()).toBe("مکمل شدہ واپسیاں");
  });

  it("names the report, its columns and its codes in Urdu", async () => {
    startWithFigures();
    await screen.findByRole("button", { name: "Sales Register" });
    await act(() => changeLanguage("ur"));
    await runReport("فروخت رجسٹر");
    await screen.findByTestId("report-result");
    expect(screen.getByRole("columnheader", { name: "آرڈر نمبر" })).toBeTruthy();
    expect(screen.getByText("آمدنی")).toBeTruthy();
    expect(cells()[4]!.textContent).toBe("مکمل");
  });
});

describe("the run history", () => {
  it("names each run's report in the page's language", async () => {
    startApp("/reports/history", {
      auth_restore_session: () => signedIn(["report:read", "report:export"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [
        definition("d-register", "sales_register", "Sales Register"),
      ],
      reporting_list_report_runs: () => [
        {
          id: "run-1",
          reportId: "d-register",
          format: "csv",
          rowCount: 3,
          status: "completed",
          actorUserId: "u1",
          createdAt: "2026-12-29T10:00:00Z",
        },
      ],
    });
    const row = await screen.findByTestId("run-row");
    await waitFor(() => expect(row.firstElementChild!.textContent).toBe("Sales Register"));
    await act(() => changeLanguage("ur"));
    expect(row.firstElementChild!.textContent).toBe("فروخت رجسٹر");
  });
});

describe("a branch clerk's report", () => {
  it("offers his own branch, never asking for the list his role may not read", async () => {
    const BRANCH = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810b01";
    const byBranch: ReportDefinition = {
      ...definition("d-register", "sales_register", "Sales Register"),
      parametersSchema: {
        category: "sales",
        parameters: [
          { key: "date_from", type: "date", required: true },
          { key: "date_to", type: "date", required: true },
          { key: "location_id", type: "uuid", label: "Branch (optional)" },
        ],
      },
    };
    const backend = startApp("/reports", {
      auth_restore_session: () => ({
        ...signedIn(["report:read"]),
        defaultLocationId: BRANCH,
      }),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [byBranch],
      reporting_run_report: () => result("d-register", false),
    });
    await runReport("Sales Register");
    await screen.findByTestId("report-result");
    const branch = screen.getByLabelText("Branch (optional)") as HTMLSelectElement;
    expect([...branch.options].map((o) => o.textContent)).toEqual(["Your branch"]);
    expect(backend.invocations.some((i) => i.command === "inv_list_locations")).toBe(false);
    const run = backend.invocations.find((i) => i.command === "reporting_run_report");
    expect((run?.args.input as { parameters: Record<string, unknown> }).parameters).toMatchObject({
      location_id: BRANCH,
    });
  });
});

describe("a report's picker whose list cannot be read", () => {
  it("says the customers were not read, in place of a list with none, and offers them once read", async () => {
    const CUSTOMER = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810c01";
    const byCustomer: ReportDefinition = {
      ...definition("d-register", "sales_register", "Sales Register"),
      parametersSchema: {
        category: "sales",
        parameters: [
          { key: "date_from", type: "date", required: true },
          { key: "date_to", type: "date", required: true },
          { key: "customer_id", type: "uuid", label: "Customer (optional)" },
        ],
      },
    };
    let refuse = true;
    startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read", "customer:list"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [byCustomer],
      trading_list_customers: () => {
        if (refuse) throw { code: "TRANSIENT", message: "database is locked" };
        return [{ id: CUSTOMER, code: "C-1", name: "Bilal Traders" }];
      },
      reporting_run_report: () => result("d-register", false),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Sales Register" }));
    const form = await screen.findByRole("form", { name: /Sales Register/ });
    expect(
      await within(form).findByText("A temporary error occurred. Please try again in a moment."),
    ).toBeTruthy();

    refuse = false;
    fireEvent.click(within(form).getByRole("button", { name: "Retry" }));
    const picker = within(form).getByLabelText("Customer (optional)") as HTMLSelectElement;
    await waitFor(() =>
      expect([...picker.options].map((o) => o.textContent)).toEqual(["Any", "C-1 · Bilal Traders"]),
    );
    expect(within(form).queryByRole("button", { name: "Retry" })).toBeNull();
  });
});

describe("a report taken as of a day", () => {
  it("opens on the workspace's today, never on the month's last day", async () => {
    // 19:30 UTC on 1 January is already 2 January in a Karachi workspace. An
    // aging as of 31 January put an order of 25 December (8 days old) at 37
    // days, past due.
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2027-01-01T19:30:00Z") });
    try {
      const aging: ReportDefinition = {
        ...definition("d-aging", "receivables_aging", "Accounts Receivable Aging"),
        parametersSchema: JSON.stringify({
          category: "finance",
          chartType: "bar",
          parameters: [{ name: "as_of_date", type: "date", required: true, label: "As of date" }],
        }),
      };
      const ranged = definition("d-register", "sales_register", "Sales Register");
      const backend = startApp("/reports", {
        auth_restore_session: () => signedIn(["report:read"]),
        trigger_sync: () => null,
        foundation_get_tenant_settings: () => ({
          id: "t1",
          name: "Acme",
          timezone: "Asia/Karachi",
          settings: {},
        }),
        customer_programs_report_definition_list: () => [aging, ranged],
        reporting_run_report: (args) =>
          result((args.input as { reportId: string }).reportId, false),
      });
      await waitFor(() => expect(getBusinessZone()).toBe("Asia/Karachi"));
      await runReport("Accounts Receivable Aging");
      await screen.findByTestId("report-result");
      expect((screen.getByLabelText("As of date") as HTMLInputElement).value).toBe("2027-01-02");
      const runs = () =>
        backend.invocations
          .filter((i) => i.command === "reporting_run_report")
          .map((i) => (i.args.input as { parameters: Record<string, unknown> }).parameters);
      expect(runs()).toEqual([{ as_of_date: "2027-01-02" }]);

      // A range still opens on the whole of this month.
      await runReport("Sales Register");
      await waitFor(() => expect(runs()).toHaveLength(2));
      expect(runs()[1]).toMatchObject({ date_from: "2027-01-01", date_to: "2027-01-31" });
    } finally {
      vi.useRealTimers();
    }
  });
});

// The Daily Cash Book's "Paid by" is required: opened on "Any" the run never
// went out and the page showed nothing under its form.
describe("a report run with no rows", () => {
  it("runs the Daily Cash Book at once, showing its tiles and saying it has no rows", async () => {
    const cashBook: ReportDefinition = {
      ...definition("d-cash", "cash_book", "Daily Cash Book"),
      parametersSchema: JSON.stringify({
        category: "finance",
        chartType: "table",
        parameters: [
          { name: "date_from", type: "date", required: true },
          { name: "date_to", type: "date", required: true },
          {
            name: "method",
            type: "enum",
            required: true,
            values: ["cash", "bank", "card"],
            label: "Paid by",
          },
          { name: "location_id", type: "uuid", label: "Branch (optional)", required: false },
        ],
      }),
    };
    const zero = (id: string, label: string) => ({ id, label, value: "0.0000" });
    const backend = startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read", "location:list"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [cashBook],
      inv_list_locations: () => [],
      reporting_run_report: () => ({
        reportId: "d-cash",
        summary: [
          zero("opening_balance", "Opening Balance"),
          zero("total_received", "Total Received"),
          zero("total_paid", "Total Paid"),
          zero("closing_balance", "Closing Balance"),
        ],
        chart: { data: [], kind: "bar", series: [] },
        rows: [],
        columns: ["date", "tx_number", "party_name", "notes", "received", "paid", "balance"].map(
          (key) => ({ key, label: key }),
        ),
      }),
    });
    await runReport("Daily Cash Book");
    const shown = await screen.findByTestId("report-result");
    expect(within(shown).getByTestId("tile-closing_balance")).toBeTruthy();
    expect(within(shown).getByText("No rows for these parameters.")).toBeTruthy();

    // Its required "Paid by" starts on its first value and offers no "Any".
    const method = screen.getByLabelText("Paid by") as HTMLSelectElement;
    expect([...method.options].map((o) => o.value)).toEqual(["cash", "bank", "card"]);
    const run = backend.invocations.find((i) => i.command === "reporting_run_report");
    expect((run?.args.input as { parameters: Record<string, unknown> }).parameters).toMatchObject({
      method: "cash",
    });
  });
});

describe("a report's chart", () => {
  it("shows for a report set up with a chart type, never for one set up as a table", async () => {
    const withChart = (def: ReportDefinition, chartType: string): ReportDefinition => ({
      ...def,
      parametersSchema: { ...(def.parametersSchema as object), chartType },
    });
    startApp("/reports", {
      auth_restore_session: () => signedIn(["report:read"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [
        withChart(definition("d-statement", "customer_statement", "Customer Statement"), "table"),
        withChart(definition("d-products", "sales_by_product", "Sales by Product"), "bar"),
      ],
      // The run carries a chart whatever the definition asks for.
      reporting_run_report: (args) => ({
        reportId: (args.input as { reportId: string }).reportId,
        summary: [],
        chart: {
          kind: "bar",
          series: [{ key: "amount", label: "Amount" }],
          data: [{ label: "2026-12-29", amount: 10 }],
        },
        rows: [{ date: "2026-12-29", amount: "10.0000" }],
        columns: [
          { key: "date", label: "Date" },
          { key: "amount", label: "Amount" },
        ],
      }),
    });
    await runReport("Customer Statement");
    expect(await screen.findAllByTestId("report-row")).toHaveLength(1);
    expect(screen.queryByTestId("report-chart")).toBeNull();

    await runReport("Sales by Product");
    expect(await screen.findByTestId("report-chart")).toBeTruthy();
  });
});
