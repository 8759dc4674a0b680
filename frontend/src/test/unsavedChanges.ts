// The "Unsaved changes" question in page tests: answered when it must be asked, and its
// absence when nothing typed is held.
import { expect } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useShell } from "../shell/shellStore";

const question = () => screen.queryByRole("dialog", { name: "Unsaved changes" });

/** Nothing typed is held: no question is shown. */
export const asksNothing = () => expect(question()).toBeNull();

/** No editor holds anything typed: leaving would ask nothing. */
export const holdsNothing = () => expect(useShell.getState().dirtyGuardIds).toEqual([]);

/** The question is asked: answers it and waits until it is gone. */
export async function answerUnsaved(answer: "Cancel" | "Leave"): Promise<void> {
  const dialog = await screen.findByRole("dialog", { name: "Unsaved changes" });
  fireEvent.click(within(dialog).getByRole("button", { name: answer }));
  await waitFor(asksNothing);
}
