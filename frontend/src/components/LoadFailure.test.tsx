// What a page shows for a record it could not read, by the refusal: another
// branch's record says whose it is and offers no retry (none can succeed); a
// record not on this computer says it may come with the next sync and offers
// one; a busy database offers one.
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { LoadFailure } from "./LoadFailure";

afterEach(cleanup);

describe("LoadFailure", () => {
  it.each([
    [
      { code: "FORBIDDEN", message: "You can only create records for your own branch." },
      "This record belongs to another branch. Someone who works at that branch, or at every branch, can open it.",
      false,
    ],
    [
      {
        code: "NOT_FOUND",
        message: "An unexpected error occurred. Please contact support if this persists.",
      },
      "The requested item was not found.If it was just made on another computer, it shows here once this computer has synced. Try again then.",
      true,
    ],
    [
      { code: "TRANSIENT", message: "busy" },
      "A temporary error occurred. Please try again in a moment.",
      true,
    ],
  ])("%o", (error, text, retry) => {
    const onRetry = vi.fn();
    render(<LoadFailure error={error} fallback="Could not load." onRetry={onRetry} />);
    expect(screen.getByRole("alert").textContent).toBe(text);
    const button = screen.queryByRole("button", { name: "Retry" });
    expect(button !== null).toBe(retry);
    if (button) {
      fireEvent.click(button);
      expect(onRetry).toHaveBeenCalledTimes(1);
    }
  });
});
