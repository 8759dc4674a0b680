import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { EVENT_HANDLERS } from "../app/events";
import { changeLanguage } from "../i18n";
import { useToastStore } from "../state/toasts";
import { PRINT_JOB_FAILED_EVENT } from "./printJobEvents";

// The files of a worker share one toast store: a toast another file's test left must not be
// taken for this one's.
beforeEach(() => useToastStore.setState({ toasts: [] }));
afterEach(async () => {
  useToastStore.setState({ toasts: [] });
  await changeLanguage("en");
});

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
    await expect.poll(() => useToastStore.getState().toasts.length).toBe(1);
    expect(useToastStore.getState().toasts[0]).toMatchObject({
      variant: "danger",
      title,
      description: lost.message,
      duration: 0,
    });
  });

  it("without a printer name still says the receipt did not print", async () => {
    EVENT_HANDLERS[PRINT_JOB_FAILED_EVENT]({
      message: "print failed: the job was cancelled before it printed",
    });
    await expect.poll(() => useToastStore.getState().toasts.length).toBe(1);
    expect(useToastStore.getState().toasts[0]).toMatchObject({
      variant: "danger",
      title: "Could not print the receipt",
      description: "print failed: the job was cancelled before it printed",
    });
  });
});
