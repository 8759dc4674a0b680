// Payslips, product QR codes and price tags: the payslip's rows, the tag sheets, and the thermal
// labels sent one job per tag.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../ipc/queryClient";
import { setTransport } from "../ipc/client";
import { fakeBackend, recordToasts, type Handler } from "../test/appHarness";
import type { ToastInput } from "../state/toasts";
import { useSession } from "../state/session";
import { setFormattingLocale } from "../lib/format";
import { encodeQrLabelsEscPos, PAPER_80MM } from "./escpos";
import { PriceTagsDialog, ProductQrDialog } from "./LabelDialogs";
import { PayslipSheet } from "./PayslipDialog";
import { marginMm } from "./labels";
import { payslipModel } from "./payslip";
import { PRINT_FORMAT_KEY, RECEIPT_PRINTER_KEY } from "./printerSettings";

const company = { name: "Khan Steel", lines: [], logoDataUrl: null };
const PNG = "data:image/png;base64,iVBORw0KGgo=";
let toasts: ToastInput[];

function mount(node: React.ReactNode, handlers: Record<string, Handler> = {}) {
  const backend = fakeBackend({
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Khan Steel", settings: {} }),
    generate_qr_png: () => PNG,
    printing_list_printers: () => [
      {
        name: "Labels",
        systemName: "Labels",
        isDefault: false,
        state: "READY",
        stateReasons: [],
        driverName: "",
        connection: "",
      },
    ],
    printing_print_raw: () => null,
    ...handlers,
  });
  setTransport(backend.transport);
  render(<QueryClientProvider client={createQueryClient()}>{node}</QueryClientProvider>);
  return backend.invocations;
}

const tags = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    id: `t${i}`,
    productId: `p${i}`,
    sku: `SKU-${i}`,
    name: `Tile ${i}`,
    position: i % 2 === 0 ? `A-${i}` : null,
  }));

beforeEach(() => {
  localStorage.clear();
  toasts = recordToasts();
  useSession.setState({ permissions: new Set(["product:read"]) as never });
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("payslip", () => {
  const run = { runNumber: "PR-0007", periodStart: "2026-06-01", periodEnd: "2026-06-30" };

  it("lists only the earnings above zero and says when nothing was deducted", () => {
    setFormattingLocale("en-PK", "PKR");
    const model = payslipModel(
      run,
      {
        grossAmount: "50000",
        allowancesAmount: "0",
        overtimeAmount: "2500",
        commissionAmount: "1000",
        deductionsAmount: "0",
        advanceDeductionAmount: "0",
        netAmount: "53500",
      },
      { fullName: "Bilal Ahmed", code: "EMP-3", designation: "Cashier", department: " " },
      { company, currencyCode: "PKR" },
    );
    expect(model.earnings.map((e) => e.label)).toEqual(["Gross", "Overtime", "Commission"]);
    expect(model.totalEarnings).toBe("Rs. 53,500");
    expect([model.employeeName, model.employeeCode, model.designation, model.department]).toEqual([
      "Bilal Ahmed",
      "EMP-3",
      "Cashier",
      undefined,
    ]);
    render(<PayslipSheet model={model} />);
    const deductions = screen.getByTestId("payslip-deductions");
    expect(deductions.textContent).toContain("No deductions");
    expect(deductions.textContent).toMatch(/Total Deductions0$/);
    expect(screen.getByTestId("payslip-net").textContent).toContain("Rs. 53,500");
    expect(screen.getByTestId("payslip-sheet").textContent).toContain(
      "1 Jun 2026 – 30 Jun 2026 (PR-0007)",
    );
  });

  it("prefixes deductions with a minus and names a missing employee with the mark", () => {
    const model = payslipModel(
      { runNumber: null },
      {
        grossAmount: "30000",
        deductionsAmount: "1000",
        advanceDeductionAmount: "4000",
        netAmount: "25000",
      },
      null,
      { company, currencyCode: "PKR" },
    );
    expect(model.deductions.map((d) => d.label)).toEqual(["Deductions", "Advance"]);
    expect([model.employeeName, model.employeeCode, model.runNumber, model.periodLabel]).toEqual([
      "—",
      "—",
      "—",
      "—",
    ]);
    render(<PayslipSheet model={model} />);
    expect(screen.getByTestId("payslip-deductions").textContent).toMatch(
      /Total Deductions-Rs\. 5,000$/,
    );
  });
});

describe("price tags", () => {
  it.each([
    ["6", 6],
    ["30", 20],
    ["-2", 0],
    ["abc", 0],
    ["4.5", 4.5],
  ])("uses a margin typed as %j as %d mm", (typed, mm) => {
    expect(marginMm(typed)).toBe(mm);
  });

  it("prints 25 tags on three sheets of 12, 12 and 1 with the margins as padding", async () => {
    mount(<PriceTagsDialog open onClose={() => undefined} tags={tags(25)} />);
    expect(screen.getByText("25 products selected")).toBeTruthy();
    const print = screen.getByRole("button", { name: "Print" }) as HTMLButtonElement;
    await waitFor(() => expect(print.disabled).toBe(false));
    const sheets = screen.getAllByTestId("price-tag-sheet");
    expect(sheets.map((s) => within(s).getAllByTestId("price-tag").length)).toEqual([12, 12, 1]);
    fireEvent.change(screen.getByLabelText("Side margin (mm)"), { target: { value: "30" } });
    expect(sheets[0].style.padding).toBe("6mm 20mm");
    // The position is the caption, else the name.
    expect(within(sheets[0]).getAllByTestId("price-tag")[1].textContent).toContain("Tile 1");
    expect(within(sheets[0]).getAllByTestId("price-tag")[0].textContent).toContain("A-0");
  });

  it("prints no sheet while a tag's QR code could not be made, and prints once a retry makes it", async () => {
    let refuse = true;
    mount(<PriceTagsDialog open onClose={() => undefined} tags={tags(3)} />, {
      generate_qr_png: ({ value }) => {
        if (value === "p1" && refuse) throw { code: "TRANSIENT", message: "busy" };
        return PNG;
      },
    });
    const print = screen.getByRole("button", { name: "Print" }) as HTMLButtonElement;
    expect(
      await screen.findByText("A temporary error occurred. Please try again in a moment."),
    ).toBeTruthy();
    expect(print.disabled).toBe(true);

    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(print.disabled).toBe(false));
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    const sheet = screen.getByTestId("price-tag-sheet");
    expect(sheet.querySelectorAll("img")).toHaveLength(3);
  });

  it("sends one thermal label per tag and stops at the first failure", async () => {
    localStorage.setItem(RECEIPT_PRINTER_KEY, JSON.stringify({ printerName: "Labels", width: 56 }));
    let sent = 0;
    const calls = mount(<PriceTagsDialog open onClose={() => undefined} tags={tags(3)} />, {
      printing_print_raw: () => {
        sent += 1;
        if (sent === 2) throw { code: "PRINT_FAILED", message: "Printer went away" };
        return null;
      },
    });
    fireEvent.click(screen.getByRole("radio", { name: "Thermal receipt" }));
    expect(screen.getAllByTestId("label-preview")).toHaveLength(3);
    const print = screen.getByRole("button", { name: "Print receipt" }) as HTMLButtonElement;
    await waitFor(() => expect(print.disabled).toBe(false));
    fireEvent.click(print);
    await waitFor(() =>
      expect(toasts.map((t) => t.title)).toContain("Could not print the receipt"),
    );
    const raws = calls.filter((c) => c.command === "printing_print_raw");
    expect(raws).toHaveLength(2);
    expect(raws[0].args.data).toEqual(
      Array.from(
        encodeQrLabelsEscPos([{ value: "p0", heading: "SKU-0", caption: "A-0" }], PAPER_80MM),
      ),
    );
    // The format is not stored for the labels.
    expect(localStorage.getItem(PRINT_FORMAT_KEY)).toBeNull();
  });
});

describe("product QR code", () => {
  it("waits for the image before printing and prints the product's label", async () => {
    let answer: (v: string) => void = () => undefined;
    localStorage.setItem(RECEIPT_PRINTER_KEY, JSON.stringify({ printerName: "Labels", width: 32 }));
    const calls = mount(
      <ProductQrDialog
        open
        onClose={() => undefined}
        product={{ id: "p-9", name: "Granite Floor Tile", sku: "TILE-600X600-GR", barcode: "8964" }}
      />,
      { generate_qr_png: () => new Promise<string>((resolve) => (answer = resolve)) },
    );
    const print = screen.getByRole("button", { name: "Print" }) as HTMLButtonElement;
    expect(print.disabled).toBe(true);
    answer(PNG);
    await waitFor(() => expect(print.disabled).toBe(false));
    expect(calls.find((c) => c.command === "generate_qr_png")?.args).toEqual({ value: "p-9" });
    expect(screen.getByText("8964")).toBeTruthy();

    fireEvent.click(screen.getByRole("radio", { name: "Thermal receipt" }));
    fireEvent.click(screen.getByRole("button", { name: "Print receipt" }));
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Receipt sent to printer"));
    const raw = calls.find((c) => c.command === "printing_print_raw")!.args;
    expect(raw).toEqual({
      printerName: "Labels",
      data: Array.from(
        encodeQrLabelsEscPos(
          [{ value: "p-9", heading: "TILE-600X600-GR", caption: "Granite Floor Tile" }],
          32,
        ),
      ),
    });
  });
});
