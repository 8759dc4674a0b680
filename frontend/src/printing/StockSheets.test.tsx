import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { i18next } from "../i18n";
import { createQueryClient } from "../ipc/queryClient";
import { useSession } from "../state/session";
import type { Translate } from "./documentModel";
import { branding } from "./documentFixtures";
import { CountSheetButton, countSheetModel, stockOverviewModel } from "./StockSheets";

let t: Translate;
beforeAll(async () => {
  await i18next.loadNamespaces("printing");
  t = i18next.getFixedT("en", "printing") as unknown as Translate;
});
afterEach(cleanup);

const ctx = () => ({
  tenantName: "Ravi Hardware",
  currencyCode: "PKR",
  branding: branding({
    companyAddress: "Head office",
    locationOverrides: { l1: { companyAddress: "Branch road", companyPhone: "" } },
  }),
  t,
});

describe("stock sheets", () => {
  it("lists every product of the location with an empty count, in the location's branding", () => {
    const m = countSheetModel(ctx(), { id: "l1", name: "Branch" }, [
      { sku: "TAP-1", productName: "Mixer tap" },
      { sku: "", productName: "Loose nails" },
    ]);
    expect(m.title).toBe("BLANK STOCK TAKE COUNT SHEET");
    expect(m.metaRows).toEqual([{ label: "Location", value: "Branch" }]);
    expect(m.company.lines).toEqual(["Branch road"]);
    expect(m.columns).toEqual({ code: "Code", quantity: "Counted Qty" });
    expect(m.groups[0].items.map((i) => [i.code, i.qtyDisplay])).toEqual([
      ["TAP-1", ""],
      ["Loose nails", ""],
    ]);
    expect(m.totals).toEqual([]);
  });

  it("prints the overview's filters as meta rows and each row's three quantities", () => {
    const m = stockOverviewModel(
      ctx(),
      null,
      [{ label: "Status", value: "Low stock" }],
      [
        {
          sku: "TAP-1",
          productName: "Mixer tap",
          onHand: "24",
          reserved: "4",
          available: "20",
          unit: "pc",
        },
      ],
    );
    expect(m.metaRows).toEqual([{ label: "Status", value: "Low stock" }]);
    expect(m.groups[0].items[0]).toMatchObject({ qtyDisplay: "24 pc", amounts: ["4 pc", "20 pc"] });
  });

  it("offers the count sheet only to users who may start a stock take", () => {
    const show = (codes: string[]) => {
      useSession.setState({ permissions: new Set(codes) as never });
      render(
        <QueryClientProvider client={createQueryClient()}>
          <CountSheetButton initialLocation="" />
        </QueryClientProvider>,
      );
    };
    show(["stock_take:list"]);
    expect(screen.queryByTestId("count-sheet-open")).toBeNull();
    cleanup();
    show(["stock_take:create"]);
    expect(screen.getByTestId("count-sheet-open").textContent).toBe("Print count sheet");
  });
});
