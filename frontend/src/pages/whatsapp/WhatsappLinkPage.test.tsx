// The WhatsApp settings page in the running application: an unreadable link
// status says so in one text and reads it again on "Retry"; the linked number
// is written the way the shop reads it; a pairing code that could not be
// drawn says so and is drawn again on "Retry".
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import { formatLinkedPhone, type WhatsappStatus } from "./whatsappApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./WhatsappLinkPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
});

describe("WhatsApp settings page", () => {
  it("shows one text for an unreadable status and reads it again on Retry", async () => {
    let answer: () => WhatsappStatus = () => {
      throw { code: "INTERNAL", message: "messaging service unreachable" };
    };
    startApp("/settings/whatsapp", {
      auth_restore_session: () => signedIn(["whatsapp:link"]),
      trigger_sync: () => null,
      whatsapp_status: () => answer(),
    });
    expect(await screen.findByText("Could not read the WhatsApp link status.")).toBeTruthy();
    expect(screen.queryByText(/messaging service unreachable/)).toBeNull();

    answer = () => ({ state: "linked", qr: null, phone: "923000000000", connected: true });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect((await screen.findByTestId("whatsapp-linked-as")).textContent).toBe(
      "Linked to +92 300 0000000",
    );
  });

  it("says a pairing code it could not draw was not drawn, and draws it on Retry", async () => {
    let refuse = true;
    startApp("/settings/whatsapp", {
      auth_restore_session: () => signedIn(["whatsapp:link"]),
      trigger_sync: () => null,
      whatsapp_status: () => ({
        state: "pairing",
        qr: "2@pairing-text",
        phone: null,
        connected: false,
      }),
      generate_qr_png: () => {
        if (refuse) throw { code: "TRANSIENT", message: "busy" };
        return "data:image/png;base64,iVBORw0KGgo=";
      },
    });
    const code = await screen.findByTestId("whatsapp-qr");
    expect(await within(code).findByText("The code could not be drawn.")).toBeTruthy();

    refuse = false;
    fireEvent.click(within(code).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(code.querySelector("img")).not.toBeNull());
    expect(within(code).queryByText("The code could not be drawn.")).toBeNull();
  });

  it.each([
    ["923000000000", "+92 300 0000000"],
    ["923001", "+92 300 1"],
    ["92300", "+92300"],
    ["12345678", "+12345678"],
  ])("writes the linked number %s as %s", (digits, shown) => {
    expect(formatLinkedPhone(digits)).toBe(shown);
  });
});
