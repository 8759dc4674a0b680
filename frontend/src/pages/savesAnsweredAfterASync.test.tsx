// A save in a record's dialog (a quotation's, a payroll run's) whose sync reads the record again
// before the save is answered, in the running application: the sync a save begins pulls, and the
// copy it reads (the server's version, with another device's edit) is newer than the save's
// answer. The page keeps the newer copy, never drawing the answer over it; the dialog closes once
// saved, and what was typed into it after the save was sent stays, asked about before it goes, to
// be saved on the newer copy, which the dialog says changed elsewhere.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../ipc/queryClient";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../test/appHarness";
import { answerUnsaved, holdsNothing } from "../test/unsavedChanges";
import type { QuotationRecord } from "./selling/quotationsApi";
import type { PayrollRunRecord } from "./finance/payrollApi";
// Loaded up front, so the routes' lazy imports find them ready on a busy machine.
import "./selling/QuotationsPage";
import "./finance/PayrollPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

type Args = Record<string, unknown>;
type Stored = { id: string; version: number };

const QUOTATION: QuotationRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001",
  tenantId: "t1",
  quoteNumber: "QT-2026-00007",
  customerId: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830002",
  customerName: "Bilal Traders",
  status: "draft",
  quoteDate: "2026-03-01",
  validUntil: "2026-03-31",
  createdBy: "u1",
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
  amounts: {
    subtotal: "120.0000",
    tax_amount: "0.0000",
    discount_amount: "0.0000",
    total_amount: "120.0000",
  },
  items: [
    {
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830003",
      productId: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830004",
      productName: "Pipe",
      productSku: "P-1",
      quantity: "1.0000",
      unitPrice: "120.0000",
      taxRate: "0.0000",
      discountRate: "0.0000",
      lineTotal: "120.0000",
      baseUom: "Piece",
      displayQuantity: "1.0000",
      displayUnitPrice: "120.0000",
    },
  ],
  charges: [],
};

const EMPLOYEE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830011";
const RUN: PayrollRunRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830012",
  runNumber: "PR-2027-00004",
  periodStart: "2027-03-01",
  periodEnd: "2027-03-31",
  payDate: "2027-04-01",
  paidAmount: "0",
  status: "draft",
  createdBy: "u1",
  version: 1,
  createdAt: "2027-04-01T09:00:00Z",
  updatedAt: "2027-04-01T09:00:00Z",
  itemCount: 1,
  totalGross: "3000.0000",
  totalNet: "3000.0000",
  items: [
    {
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830013",
      userId: EMPLOYEE,
      grossAmount: "3000.0000",
      allowancesAmount: "0.0000",
      overtimeAmount: "0.0000",
      deductionsAmount: "0.0000",
      commissionAmount: "0.0000",
      advanceDeductionAmount: "0.0000",
      netAmount: "3000.0000",
      version: 1,
      createdAt: "2027-04-01T09:00:00Z",
      updatedAt: "2027-04-01T09:00:00Z",
    },
  ],
};

/** One record's dialog: only what differs from the other. */
interface SavedDialog {
  name: string;
  path: string;
  permissions: string[];
  initial: Stored;
  reads: Record<string, (stored: () => Stored) => unknown>;
  /** The save's command, answering the record as it stores what the request holds. */
  write: string;
  written: (stored: Stored, args: Args) => Stored;
  /** The version the request was made on. */
  versionOf: (args: Args) => unknown;
  open: () => Promise<HTMLElement>;
  /** The save, typed and pressed; what is typed after it was sent; another device's edit. */
  typedBefore: [label: string, value: string];
  typedAfter: [label: string, value: string];
  save: string;
  saved: string;
  elsewhere: (stored: Stored) => Stored;
}

const DIALOGS: SavedDialog[] = [
  {
    name: "a quotation's editor",
    path: `/quotations/${QUOTATION.id}`,
    permissions: ["quotation:list", "quotation:read", "quotation:update", "customer:list"],
    initial: QUOTATION,
    reads: {
      trading_get_quotation: (stored) => stored(),
      trading_list_quotations: (stored) => [stored()],
      trading_list_customers: () => [],
      catalog_list_products: () => [],
      catalog_get_product_uom: () => null,
      catalog_get_product_uoms: () => [],
    },
    write: "trading_update_quotation",
    written: (stored, { req }) => ({
      ...stored,
      terms: (req as Args).terms,
      notes: (req as Args).notes,
      version: stored.version + 1,
    }),
    versionOf: ({ req }) => (req as Args).version,
    open: async () => {
      const detail = await screen.findByTestId("quotation-detail");
      fireEvent.click(await within(detail).findByRole("button", { name: "Edit" }));
      return screen.findByRole("dialog", { name: "Edit quotation" });
    },
    typedBefore: ["Terms", "Net 30"],
    typedAfter: ["Notes", "Call before delivery"],
    save: "Save quotation",
    saved: "Quotation saved",
    elsewhere: (stored) => ({ ...stored, customerNotes: "Thank you", version: 7 }),
  },
  {
    name: "a payroll run's editor",
    path: `/payroll/${RUN.id}`,
    permissions: ["payroll:list", "payroll:read", "payroll:update"],
    initial: RUN,
    reads: {
      finance_get_payroll_run: (stored) => stored(),
      finance_list_payroll_runs: (stored) => [stored()],
      hr_get_active_employees: () => [
        { id: EMPLOYEE, employeeCode: "E-1", fullName: "Ayesha Malik" },
      ],
      inv_list_locations: () => [],
    },
    write: "finance_update_payroll_run",
    written: (stored, { req }) => ({
      ...stored,
      notes: (req as Args).notes,
      payDate: (req as Args).payDate,
      version: stored.version + 1,
    }),
    versionOf: ({ req }) => (req as Args).version,
    open: async () => {
      const detail = await screen.findByTestId("payroll-detail");
      fireEvent.click((await within(detail).findAllByRole("button", { name: "Edit" }))[0]);
      return screen.findByRole("dialog", { name: "Edit payroll run" });
    },
    typedBefore: ["Notes", "March"],
    typedAfter: ["Pay date", "2027-04-02"],
    save: "Save run",
    saved: "Payroll run updated",
    elsewhere: (stored) => ({ ...stored, totalNet: "2900.0000", version: 9 }),
  },
];

/** The versions of a record's copy the page holds, in the order it held them. */
function versionsHeld(id: string) {
  const held: number[] = [];
  const stop = queryClient.getQueryCache().subscribe((event) => {
    if (event.type !== "updated" || event.action.type !== "success") return;
    const data = event.query.state.data as Stored | undefined;
    if (event.query.queryKey[1] !== "detail" || data?.id !== id) return;
    if (held.at(-1) !== data.version) held.push(data.version);
  });
  return { held, stop };
}

const CHANGED_ELSEWHERE =
  "This record was changed elsewhere while you typed. What you typed is kept: check it and save again.";

describe("a dialog's save answered after its sync read a newer copy", () => {
  it.each(DIALOGS.flatMap((d) => [false, true].map((typed) => ({ ...d, typed }))))(
    "$name keeps the newer copy, and what was typed since the save (typed: $typed)",
    async (d) => {
      const shown = recordToasts();
      const sync = heldBack();
      let syncs = 0;
      let stored = d.initial;
      const writes: Args[] = [];
      const handlers: Record<string, Handler> = {
        auth_restore_session: () => signedIn(d.permissions),
        trigger_sync: () => (syncs++, sync.answer(null)),
        [d.write]: (args) => (writes.push(args), (stored = d.written(stored, args))),
      };
      for (const [command, read] of Object.entries(d.reads))
        handlers[command] = () => read(() => stored);
      startApp(d.path, handlers);

      const dialog = await d.open();
      const field = (label: string) => within(dialog).getByLabelText(label) as HTMLInputElement;
      fireEvent.change(field(d.typedBefore[0]), { target: { value: d.typedBefore[1] } });
      fireEvent.click(within(dialog).getByRole("button", { name: d.save }));
      await waitFor(() => expect(syncs).toBe(1));
      if (d.typed) fireEvent.change(field(d.typedAfter[0]), { target: { value: d.typedAfter[1] } });
      // The push is taken, and another device's edit pulled with it.
      stored = d.elsewhere(stored);
      const versions = versionsHeld(d.initial.id);
      await act(() => queryClient.invalidateQueries());
      act(() => sync.release());
      await waitFor(() => expect(shown.map((t) => t.title)).toContain(d.saved));
      await act(() => queryClient.invalidateQueries());
      versions.stop();
      expect(versions.held).toEqual([stored.version]);

      if (!d.typed) {
        await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
        return holdsNothing();
      }
      // Closed once saved, it asks first: what was typed since is kept, on the newer copy.
      await answerUnsaved("Cancel");
      expect(field(d.typedAfter[0]).value).toBe(d.typedAfter[1]);
      expect(field(d.typedBefore[0]).value).toBe(d.typedBefore[1]);
      expect(within(dialog).getByText(CHANGED_ELSEWHERE)).toBeTruthy();
      fireEvent.click(within(dialog).getByRole("button", { name: d.save }));
      await waitFor(() => expect(writes).toHaveLength(2));
      expect(d.versionOf(writes[1])).toBe(d.elsewhere(d.initial).version);
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      holdsNothing();
    },
  );
});
