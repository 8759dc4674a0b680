// A report's chart as the page shows it: its points labelled as the table
// labels the first column (metrics by name, days in the local form) and its
// legend one separate entry per series, in English and in Urdu.
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { changeLanguage, type LanguageCode } from "../../i18n";
import { formatDate } from "../../lib/format";
import { ReportResultView } from "./ReportResultView";
import type { ReportRunResult } from "./reportsApi";

afterEach(async () => {
  cleanup();
  await changeLanguage("en");
});

const overview: ReportRunResult = {
  reportId: "d-overview",
  summary: [],
  columns: [
    { key: "metric", label: "Metric" },
    { key: "amount", label: "Amount" },
  ],
  rows: [
    { metric: "revenue", amount: "100.0000" },
    { metric: "net_sales", amount: "90.0000" },
    { metric: "damage_loss", amount: "2.0000" },
  ],
  chart: {
    kind: "bar",
    series: [{ key: "amount", label: "Amount", colorToken: "--color-chart-1" }],
    data: [
      { label: "revenue", amount: 100 },
      { label: "net_sales", amount: 90 },
      { label: "damage_loss", amount: 2 },
    ],
  },
};

const statement: ReportRunResult = {
  reportId: "d-statement",
  summary: [],
  columns: [
    { key: "date", label: "Date" },
    { key: "amount", label: "Amount" },
    { key: "balance", label: "Balance" },
    { key: "paid_amount", label: "Paid Amount" },
  ],
  rows: [{ date: "2026-12-29", amount: "10.0000", balance: "4.0000", paid_amount: "6.0000" }],
  chart: {
    kind: "bar",
    series: [
      { key: "amount", label: "Amount", colorToken: "--color-chart-1" },
      { key: "balance", label: "Balance", colorToken: "--color-chart-2" },
      { key: "paid_amount", label: "Paid Amount", colorToken: "--color-chart-3" },
    ],
    data: [{ label: "2026-12-29", amount: 10, balance: 4, paid_amount: 6 }],
  },
};

async function chartTexts() {
  await screen.findAllByTestId("report-chart-legend-entry");
  const chart = screen.getByTestId("report-chart");
  const ticks = [...chart.querySelectorAll('text[orientation="bottom"]')];
  const legend = screen.getAllByTestId("report-chart-legend-entry").map((e) => e.textContent);
  return { ticks: ticks.map((e) => e.textContent), legend };
}

describe("a report's chart", () => {
  it.each<[LanguageCode, string[], string[]]>([
    ["en", ["Revenue", "Net sales", "Damage loss"], ["Amount"]],
    ["ur", ["آمدنی", "خالص فروخت", "نقصان کا خسارہ"], ["رقم"]],
  ])("names the overview's metrics, never their keys (%s)", async (lang, ticks, legend) => {
    await changeLanguage(lang);
    render(<ReportResultView result={overview} report="financial_overview" />);
    expect(await chartTexts()).toEqual({ ticks, legend });
  });

  it("lists the statement's series as separate entries and its days in the local form", async () => {
    render(<ReportResultView result={statement} report="customer_statement" />);
    const { ticks, legend } = await chartTexts();
    expect(legend).toEqual(["Amount", "Balance", "Paid"]);
    expect(ticks).toEqual([formatDate("2026-12-29T00:00:00")]);
    expect(ticks[0]).not.toBe("2026-12-29");
  });
});
