// The send dialog against a fake back end: its rows from the party and the directory, typed
// numbers, the number check, and a send that reaches only some of the recipients. A send on
// its way keeps the dialog open until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createQueryClient } from "../../ipc/queryClient";
import { setTransport } from "../../ipc/client";
import { fakeBackend, heldBack, recordToasts, type Handler } from "../../test/appHarness";
import type { ToastInput } from "../../state/toasts";
import { WhatsappSendDialog } from "./WhatsappSendDialog";

let toasts: ToastInput[];
const party = { name: "Acme Traders", phone: "0300-0000000" };

function show(handlers: Record<string, Handler>, pending = Promise.resolve("tok-1")) {
  const backend = fakeBackend({
    whatsapp_contacts: () => [{ name: "Bilal", phone: "923214445556" }],
    trading_list_customers: () => [
      { name: "Acme Traders", contact: { mobile: "+92 300 0000000" } },
      { name: "Zahid Steel", contact: { phone: "0333 1234567" } },
    ],
    trading_list_suppliers: () => [],
    whatsapp_check_numbers: (args) =>
      (args.phones as string[]).map((phone) => ({
        phone,
        registered: !phone.startsWith("0345"),
      })),
    ...handlers,
  });
  setTransport(backend.transport);
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={createQueryClient()}>
      <WhatsappSendDialog open onClose={onClose} pending={pending} party={party} />
    </QueryClientProvider>,
  );
  return Object.assign(backend.invocations, { onClose });
}

const rows = () => screen.getAllByTestId("whatsapp-send-row");
const search = (text: string) =>
  fireEvent.change(screen.getByLabelText("Add recipient"), { target: { value: text } });

beforeEach(() => {
  toasts = recordToasts();
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

describe("WhatsappSendDialog", () => {
  it("starts from the party and adds no second row for the same number", async () => {
    show({});
    await screen.findByText(/Document ready/);
    expect(rows()).toHaveLength(1);
    search("Acme");
    fireEvent.click(await screen.findByRole("option", { name: /Acme Traders/ }));
    expect(rows()).toHaveLength(1);
    search("Bil");
    fireEvent.click(await screen.findByRole("option", { name: /Bilal/ }));
    expect(rows()).toHaveLength(2);
    // A contact already among the linked account's contacts needs no saving.
    expect(await within(rows()[0]).findByText("Will be saved")).toBeTruthy();
    expect(within(rows()[1]).queryByText("Will be saved")).toBeNull();
  });

  it("refuses a typed number of five digits and never sends to a number not on WhatsApp", async () => {
    const calls = show({
      whatsapp_send_prepared: (args) =>
        (args.recipients as { phone: string }[]).map((r) => ({ phone: r.phone, sent: true })),
    });
    search("12345");
    fireEvent.click(await screen.findByRole("option", { name: "Add number 12345" }));
    expect(toasts.map((t) => t.title)).toContain("Enter a valid phone number.");
    expect(rows()).toHaveLength(1);
    search("0345 9999999");
    fireEvent.click(await screen.findByRole("option", { name: "Add number 0345 9999999" }));
    const refused = await within(rows()[1]).findByText("Not on WhatsApp");
    expect(refused).toBeTruthy();
    const box = within(rows()[1]).getByRole("checkbox") as HTMLInputElement;
    expect([box.checked, box.disabled]).toEqual([false, true]);
    fireEvent.click(await screen.findByRole("button", { name: "Send (1)" }));
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Sent to 1 on WhatsApp"));
    expect(calls.find((c) => c.command === "whatsapp_send_prepared")?.args).toEqual({
      token: "tok-1",
      recipients: [{ phone: "0300-0000000", name: "Acme Traders" }],
    });
  });

  it("marks the rows a partial send reached and keeps the failed one selected", async () => {
    show({
      whatsapp_send_prepared: (args) =>
        (args.recipients as { phone: string }[]).map((r) => ({
          phone: r.phone,
          sent: r.phone !== "0333 1234567",
        })),
    });
    search("Bil");
    fireEvent.click(await screen.findByRole("option", { name: /Bilal/ }));
    search("Zahid");
    fireEvent.click(await screen.findByRole("option", { name: /Zahid Steel/ }));
    fireEvent.click(await screen.findByRole("button", { name: "Send (3)" }));
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Sent to 2 of 3"));
    const [acme, bilal, zahid] = rows();
    for (const row of [acme, bilal]) {
      expect(within(row).getByText("Sent")).toBeTruthy();
      expect((within(row).getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
    }
    expect(within(zahid).getByText("Failed")).toBeTruthy();
    expect((within(zahid).getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
  });

  it("stays open while a send is on its way, whether cancelled or escaped, to mark the rows it missed", async () => {
    // Closed while the send is on its way, the dialog would take the rows along, and the
    // toast would point at rows marked Failed that are no longer shown.
    const held = heldBack();
    const { onClose } = show({
      whatsapp_send_prepared: async (args) =>
        held.answer(
          (args.recipients as { phone: string }[]).map((r) => ({ phone: r.phone, sent: false })),
        ),
    });
    const send = await screen.findByRole("button", { name: "Send (1)" });
    await waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(send);
    await waitFor(() => expect(send.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent(screen.getByRole("dialog"), new Event("cancel", { cancelable: true }));
    expect(onClose).not.toHaveBeenCalled();

    act(() => held.release());
    await waitFor(() => expect(toasts.map((t) => t.title)).toContain("Sent to 0 of 1"));
    expect(within(rows()[0]).getByText("Failed")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("disables sending for good when the preparation fails", async () => {
    show({}, Promise.reject({ code: "PDF_NOT_PREPARED", message: "gone" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("The document is no longer ready. Please share it again.");
    await waitFor(() =>
      expect((screen.getByRole("button", { name: /^Send/ }) as HTMLButtonElement).disabled).toBe(
        true,
      ),
    );
  });
});
