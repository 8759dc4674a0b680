// The print dialog against a fake back end: the format it opens on, its title, the A4 print,
// the thermal print's bytes, and both roads of the share button. Escape in the send dialog
// closes only that one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../ipc/queryClient";
import { setTransport } from "../ipc/client";
import { fakeBackend, heldBack, recordToasts, type Handler } from "../test/appHarness";
import type { ToastInput } from "../state/toasts";
import { PrintDialog, type PrintableDocument, type PreparedReceipt } from "./PrintDialog";
import { text, cut, encodeEscPos, PAPER_58MM } from "./escpos";
import { PRINT_FORMAT_KEY, RECEIPT_PRINTER_KEY } from "./printerSettings";
import { sheetClass } from "./sheets";

interface Model extends PrintableDocument {
  body: string;
}

const model = (reference: string, extra: Partial<Model> = {}): Model => ({
  metaRows: [
    { label: "Delivery #", value: reference },
    { label: "Date", value: "28 Jun 2026" },
  ],
  party: { name: "Acme Traders" },
  sharePhone: "0300-0000000",
  body: "Sheet body",
  ...extra,
});

const receipt: PreparedReceipt = {
  nodes: [text("RECEIPT", "center", true), cut()],
  loading: false,
};

let toasts: ToastInput[];

function show(
  props: {
    kind?: string;
    model?: Model | null;
    loading?: boolean;
    error?: unknown;
    receipt?: PreparedReceipt;
  },
  handlers: Record<string, Handler> = {},
) {
  const backend = fakeBackend({
    printing_list_printers: () => [
      {
        name: "Counter",
        systemName: "Counter",
        isDefault: true,
        state: "READY",
        stateReasons: [],
        driverName: "Raw",
        connection: "usb://x",
      },
    ],
    printing_set_orientation: () => null,
    printing_print_raw: () => null,
    printing_prepare_pdf: () => "tok-1",
    printing_share_whatsapp: () => "clipboard_fallback",
    whatsapp_status: () => ({ state: "unlinked", qr: null, phone: null, connected: false }),
    whatsapp_contacts: () => [],
    trading_list_customers: () => [],
    trading_list_suppliers: () => [],
    whatsapp_check_numbers: (args) =>
      (args.phones as string[]).map((phone) => ({ phone, registered: true })),
    ...handlers,
  });
  setTransport(backend.transport);
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <PrintDialog<Model>
        open
        onClose={onClose}
        kind={props.kind ?? "delivery"}
        a4={{
          model: props.model === undefined ? model("DN-0001") : props.model,
          paper: "a4",
          loading: props.loading ?? false,
          error: props.error,
        }}
        renderSheets={(m, paper) => <section className={sheetClass(paper)}>{m.body}</section>}
        receipt={props.receipt}
      />
    </QueryClientProvider>,
  );
  return Object.assign(backend.invocations, { onClose });
}

beforeEach(() => {
  localStorage.clear();
  toasts = recordToasts();
});

afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

describe("PrintDialog", () => {
  it("opens on the stored format only for kinds with a receipt", () => {
    localStorage.setItem(PRINT_FORMAT_KEY, JSON.stringify({ delivery: "thermal" }));
    show({ receipt });
    expect(screen.getByTestId("thermal-panel")).toBeTruthy();
    expect(
      screen.getByRole("radio", { name: "Thermal receipt" }).getAttribute("aria-checked"),
    ).toBe("true");
    cleanup();

    // A whole sales invoice has no receipt: no format choice, the stored "thermal" is not read.
    localStorage.setItem(PRINT_FORMAT_KEY, JSON.stringify({ sales_order: "thermal" }));
    show({ kind: "sales_order" });
    expect(screen.queryByRole("radiogroup", { name: "Format" })).toBeNull();
    expect(screen.queryByTestId("thermal-panel")).toBeNull();
    expect(screen.getByText("Sheet body")).toBeTruthy();
    expect(screen.getByText("Sales invoice")).toBeTruthy();
  });

  it("stores the chosen format for the kind", () => {
    show({ receipt });
    fireEvent.click(screen.getByRole("radio", { name: "Thermal receipt" }));
    expect(JSON.parse(localStorage.getItem(PRINT_FORMAT_KEY)!)).toEqual({ delivery: "thermal" });
    expect(screen.getByTestId("receipt-preview").textContent).toContain("RECEIPT");
  });

  it.each([
    ["DN-0001", "Print DN-0001"],
    ["—", "Print preview"],
  ])("titles a document whose first meta value is %s", (reference, title) => {
    show({ model: model(reference) });
    expect(screen.getByRole("heading", { name: title })).toBeTruthy();
  });

  it("shows the load failure, or the fallback text, and disables printing", () => {
    show({ model: null, error: { code: "NOT_FOUND", message: "missing" } });
    expect(screen.getByRole("alert").textContent).not.toBe("");
    expect((screen.getByRole("button", { name: "Print" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    cleanup();
    show({ model: null });
    expect(screen.getByRole("alert").textContent).toBe("Could not load the document for printing.");
  });

  it("prints the sheet through the system print with the reference as title", async () => {
    const print = vi.spyOn(window, "print").mockImplementation(() => undefined);
    const calls = show({ model: model("DN-0001", { landscape: true }) });
    fireEvent.click(screen.getByRole("button", { name: "Print" }));
    await waitFor(() => expect(print).toHaveBeenCalled());
    expect(calls.find((c) => c.command === "printing_set_orientation")?.args).toEqual({
      landscape: true,
    });
    expect(document.title).toBe("DN-0001");
    const clone = document.querySelector("[data-ferrovane-print-clone]");
    expect(clone?.textContent).toBe("Sheet body");
    window.dispatchEvent(new Event("afterprint"));
    expect(document.querySelector("[data-ferrovane-print-clone]")).toBeNull();
  });

  it("sends the receipt's bytes to the stored printer at the stored width", async () => {
    localStorage.setItem(PRINT_FORMAT_KEY, JSON.stringify({ delivery: "thermal" }));
    localStorage.setItem(RECEIPT_PRINTER_KEY, JSON.stringify({ printerName: null, width: 32 }));
    const calls = show({ receipt });
    const print = screen.getByRole("button", { name: "Print receipt" }) as HTMLButtonElement;
    expect(print.disabled).toBe(true); // no printer chosen yet
    const choice = await screen.findByRole("combobox", { name: "Receipt printer" });
    await within(choice).findByRole("option", { name: "Counter · Default" });
    fireEvent.change(choice, { target: { value: "Counter" } });
    fireEvent.click(print);
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Receipt sent to printer"));
    const raw = calls.find((c) => c.command === "printing_print_raw");
    expect(raw?.args).toEqual({
      printerName: "Counter",
      data: Array.from(encodeEscPos(receipt.nodes!, PAPER_58MM)),
    });
  });

  it("says a document without a receipt has none, and a failed print keeps the dialog", async () => {
    localStorage.setItem(PRINT_FORMAT_KEY, JSON.stringify({ delivery: "thermal" }));
    localStorage.setItem(RECEIPT_PRINTER_KEY, JSON.stringify({ printerName: "Counter" }));
    show({ receipt: { nodes: null, loading: false, error: new Error("gone") } });
    expect(screen.getByText("This document has no thermal receipt.")).toBeTruthy();
    cleanup();

    show(
      { receipt },
      {
        printing_print_raw: () => {
          throw { code: "PRINTER_NOT_FOUND", message: "Printer not found: Counter" };
        },
      },
    );
    fireEvent.click(screen.getByRole("button", { name: "Print receipt" }));
    await waitFor(() =>
      expect(toasts.map((t) => t.title)).toContain("Could not print the receipt"),
    );
    expect(screen.getByTestId("print-dialog")).toBeTruthy();
  });

  it("hands the PDF to WhatsApp on the computer when the link is not active", async () => {
    const calls = show({}, { whatsapp_status: () => Promise.reject({ code: "X", message: "x" }) });
    fireEvent.click(screen.getByRole("button", { name: "Share to WhatsApp" }));
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("PDF copied"));
    const prepare = calls.find((c) => c.command === "printing_prepare_pdf")!.args;
    expect(prepare.fileName).toBe("DN-0001");
    expect((prepare.document as { body: string }).body).toContain("Sheet body");
    expect(calls.find((c) => c.command === "printing_share_whatsapp")?.args).toEqual({
      token: "tok-1",
      phone: "0300-0000000",
    });
  });

  it("opens the send dialog with the party row when the link is active", async () => {
    const calls = show(
      {},
      {
        whatsapp_status: () => ({
          state: "linked",
          qr: null,
          phone: "923001112223",
          connected: true,
        }),
        whatsapp_send_prepared: (args) =>
          (args.recipients as { phone: string }[]).map((r) => ({ phone: r.phone, sent: true })),
      },
    );
    fireEvent.click(screen.getByRole("button", { name: "Share to WhatsApp" }));
    const send = await screen.findByTestId("whatsapp-send");
    await within(send).findByText(/Document ready/);
    expect(within(send).getByText("Acme Traders")).toBeTruthy();
    const button = await within(send).findByRole("button", { name: "Send (1)" });
    fireEvent.click(button);
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Sent to 1 on WhatsApp"));
    expect(calls.some((c) => c.command === "printing_share_whatsapp")).toBe(false);
    expect(calls.find((c) => c.command === "whatsapp_send_prepared")?.args).toEqual({
      token: "tok-1",
      recipients: [{ phone: "0300-0000000", name: "Acme Traders" }],
    });
  });
});

describe("a WhatsApp send on its way from the print dialog", () => {
  it("keeps the print dialog, and so the send's rows, when the send dialog is escaped", async () => {
    // Escape reaches the send dialog alone: were the print dialog to close on it as well, it
    // would take the send dialog along, and the rows the answer marks Failed with it.
    const held = heldBack();
    const onClose = show(
      {},
      {
        whatsapp_status: () => ({
          state: "linked",
          qr: null,
          phone: "923001112223",
          connected: true,
        }),
        whatsapp_send_prepared: async (args) =>
          held.answer(
            (args.recipients as { phone: string }[]).map((r) => ({ phone: r.phone, sent: false })),
          ),
      },
    ).onClose;
    fireEvent.click(screen.getByRole("button", { name: "Share to WhatsApp" }));
    const send = await screen.findByTestId("whatsapp-send");
    const button = await within(send).findByRole("button", { name: "Send (1)" });
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(button);
    await waitFor(() => expect(button.getAttribute("aria-busy")).toBe("true"));
    fireEvent(send.closest("dialog")!, new Event("cancel", { cancelable: true }));
    expect(onClose).not.toHaveBeenCalled();

    act(() => held.release());
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Sent to 0 of 1"));
    expect(within(screen.getByTestId("whatsapp-send")).getByText("Failed")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });
});
