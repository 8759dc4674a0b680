import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { ReceiptPreview } from "./ReceiptPreview";
import { blank, cut, divider, text } from "./escpos";

afterEach(cleanup);

describe("the receipt preview", () => {
  it("shows every line at the paper's width, bold where bold, blanks as a no-break space", () => {
    render(
      <ReceiptPreview
        width={32}
        nodes={[text("Harbor Tiles", "center", true), divider(), blank(), text("Thank you"), cut()]}
      />,
    );
    const preview = screen.getByTestId("receipt-preview");
    const rows = Array.from(preview.children) as HTMLElement[];
    expect(rows.map((r) => r.textContent)).toEqual([
      `          Harbor Tiles          `,
      "-".repeat(32),
      "\u00a0",
      "Thank you".padEnd(32),
      "\u00a0",
    ]);
    expect(rows[0].style.fontWeight).toBe("700");
    expect(rows[1].style.fontWeight).toBe("");
    expect(preview.style.width).toBe("32ch");
  });
});
