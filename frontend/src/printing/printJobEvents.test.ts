import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { EVENT_HANDLERS } from "../app/events";
import { changeLanguage } from "../i18n";
import { useToastStore } from "../state/toasts";
import { PRINT_JOB_FAILED_EVENT } from "./printJobEvents";

// The files of a worker share one toast store: a toast another file's test left (or one its
// timers raise while this file runs) must not be taken for this one's, so each test looks
// for its own toast by what it says.
beforeEach(() => useToastStore.setState({ toasts: [] }));
afterEach(async () => {
  useToastStore.setState({ toasts: [] });
  await changeLanguage("en");
});

const toastsSaying = (description: string) =>
  useToastStore.getState().toasts.filter((t) => t.description === description);

const lost = {
  printerName: "Counter-1",
  documentName: "Ferrovane Receipt",
  message: "print failed: the printer was removed before the job printed",
};

describe("a receipt job lost after its call answered", () => {
  it.each([
    ["en", "The receipt did not print on Counter-1"],
    ["ur", "رسید Counter-1 پر پرنٹ نہیں ہوئی"],
  ] as const)("is a failure toast that stays, in %s", async (language, title) => {
    await changeLanguage(language);
    EVENT_HANDLERS[PRINT_JOB_FAILED_EVENT](lost);
    await expect.poll(() => toastsSaying(lost.message).length).toBe(1);
    expect(toastsSaying(lost.message)[0]).toMatchObject({
      variant: "danger",
      title,
      description: lost.message,
      duration: 0,
    });
  });

  it("without a printer name still says the receipt did not print", async () => {
    const message = "print failed: the job was cancelled before it printed";
    EVENT_HANDLERS[PRINT_JOB_FAILED_EVENT]({ message });
    await expect.poll(() => toastsSaying(message).length).toBe(1);
    expect(toastsSaying(message)[0]).toMatchObject({
      variant: "danger",
      title: "Could not print the receipt",
      description: "print failed: the job was cancelled before it printed",
    });
  });
});
