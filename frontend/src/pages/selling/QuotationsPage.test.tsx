// The quotations page in the running application against a fake back end: a
// saved quotation's line retyped in its editor.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
import { piecesAndBoxes } from "../../test/uomFixture";
import type { QuotationRecord } from "./quotationsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./QuotationsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const PRODUCT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820001";
const PIECE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820002";
const BOX = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820003";

// 10 tiles in boxes of 12 at 1,200 a piece, read back as 0.8333 boxes at 14,400: their figures
// give a factor of 12.0005 until the product's units say 12.
const QUOTATION: QuotationRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70820004",
  tenantId: "t1",
  quoteNumber: "QT-2026-00001",
  customerId: "0190f5a2-6c1e-7a3b-9c4d-5e6f70820005",
  customerName: "Bilal Traders",
  status: "draft",
  quoteDate: "2026-03-01",
  validUntil: "2026-03-31",
  createdBy: "u1",
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
  amounts: {
    subtotal: "12000.0000",
    tax_amount: "0.0000",
    discount_amount: "0.0000",
    total_amount: "12000.0000",
  },
  items: [
    {
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70820006",
      productId: PRODUCT,
      productName: "Floor tile",
      productSku: "TILE-1",
      quantity: "10.0000",
      unitPrice: "1200.0000",
      taxRate: "0.0000",
      discountRate: "0.0000",
      lineTotal: "12000.0000",
      unitId: BOX,
      baseUom: "Piece",
      salesUom: "Box",
      displayQuantity: "0.8333",
      displayUnitPrice: "14400.0000",
    },
  ],
  charges: [],
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the quotation editor", () => {
  it("saves a quantity retyped in boxes at the box's size, once the product's units are read", async () => {
    const UOM = piecesAndBoxes(PRODUCT, PIECE, BOX);
    const { answer, release } = heldBack();
    const backend = startApp(`/quotations/${QUOTATION.id}`, {
      auth_restore_session: () =>
        signedIn(["quotation:list", "quotation:read", "quotation:update"]),
      trigger_sync: () => null,
      trading_list_quotations: () => [QUOTATION],
      trading_get_quotation: () => QUOTATION,
      catalog_get_product_uom: () => answer(UOM),
      catalog_get_product_uoms: () => answer([UOM]),
      trading_update_quotation: () => QUOTATION,
    });
    const detail = await screen.findByTestId("quotation-detail");
    fireEvent.click(await within(detail).findByRole("button", { name: "Edit" }));
    const editor = await screen.findByTestId("quotation-editor");
    fireEvent.change(within(editor).getByLabelText("Quantity of line 1"), {
      target: { value: "1" },
    });
    const save = within(editor).getByRole("button", {
      name: "Save quotation",
    }) as HTMLButtonElement;
    // Saved while the units are still read: nothing goes at the figures' factor.
    expect(save.disabled).toBe(true);
    fireEvent.click(save);

    release();
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("trading_update_quotation"));
    const sent = backend.invocations.filter((i) => i.command === "trading_update_quotation");
    expect(sent.map((i) => (i.args as { req: { items: unknown } }).req.items)).toEqual([
      [expect.objectContaining({ unitId: BOX, quantity: "12.0000", unitPrice: "1200.0000" })],
    ]);
  });
});
