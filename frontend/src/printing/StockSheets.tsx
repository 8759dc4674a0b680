// The two stock sheets with small dialogs of their own: the blank count sheet of a location
// (from the stock takes screen) and the stock overview as the screen shows it (its rows, filters
// and location). Both print through the system print on the tenant's paper, titled as the sheet.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Modal, Select, Spinner } from "../components/ui";
import { useTenantSettings } from "../app/tenantQueries";
import { formatQuantity } from "../lib/format";
import { useSession } from "../state/session";
import { useSnapshots, type StockSnapshot } from "../pages/inventory/stockApi";
import { brandingForLocation, companyBlock } from "./branding";
import { DocumentSheet } from "./DocumentSheet";
import {
  documentContextOf,
  type DocumentContext,
  type PrintDocumentModel,
  type Translate,
} from "./sheetModel";
import { MISSING } from "./format";
import { PrintRoot } from "./PrintDialog";
import { PreviewFrame } from "./PreviewFrame";
import { printDocument } from "./sheets";
import { useLocationNames } from "../pages/inventory/StockDocumentParts";

function sheet(
  ctx: DocumentContext,
  locationId: string | null,
  title: string,
  metaRows: PrintDocumentModel["metaRows"],
  columns: PrintDocumentModel["columns"],
  items: PrintDocumentModel["groups"][number]["items"],
): PrintDocumentModel {
  const b = brandingForLocation(ctx.branding, locationId);
  return {
    company: companyBlock(ctx.tenantName, b),
    title,
    metaRows,
    columns,
    groups: [{ items }],
    totals: [],
    footerNote: b.footerNote.trim(),
    landscape: false,
  };
}

/** The blank count sheet: every product of the location with an empty count. */
export function countSheetModel(
  ctx: DocumentContext,
  location: { id: string; name?: string | null } | null,
  snapshots: readonly Pick<StockSnapshot, "sku" | "productName">[],
): PrintDocumentModel {
  const { t } = ctx;
  return sheet(
    ctx,
    location?.id ?? null,
    t("titles.countSheet"),
    [{ label: t("labels.location"), value: location?.name?.trim() || MISSING }],
    { code: t("columns.code"), quantity: t("columns.countedQty") },
    snapshots.map((s) => ({
      code: s.sku || s.productName,
      description: s.productName,
      qtyDisplay: "",
    })),
  );
}

export interface OverviewRow {
  sku: string;
  productName: string;
  onHand: string;
  reserved: string;
  available: string;
  /** The unit the row shows its quantities in (already converted). */
  unit?: string;
}

/** The stock overview as the screen shows it: its filters as meta rows, its rows. */
export function stockOverviewModel(
  ctx: DocumentContext,
  locationId: string | null,
  filters: { label: string; value: string }[],
  rows: readonly OverviewRow[],
): PrintDocumentModel {
  const { t } = ctx;
  return sheet(
    ctx,
    locationId,
    t("titles.stockOverview"),
    filters,
    {
      code: t("columns.product"),
      quantity: t("columns.onHand"),
      amounts: [t("columns.reserved"), t("columns.available")],
    },
    rows.map((r) => ({
      code: r.sku || r.productName,
      description: r.productName,
      qtyDisplay: formatQuantity(r.onHand, r.unit),
      amounts: [formatQuantity(r.reserved, r.unit), formatQuantity(r.available, r.unit)],
    })),
  );
}

function useContext(): { ctx: DocumentContext; paper: "a4" | "letter" } {
  const { t } = useTranslation("printing");
  const tenant = useTenantSettings();
  const ctx = documentContextOf(tenant.data, t as unknown as Translate);
  return { ctx, paper: ctx.branding.defaultPaperSize };
}

function SheetDialog({
  title,
  model,
  paper,
  loading,
  ready,
  onClose,
  children,
  testId,
}: {
  title: string;
  model: PrintDocumentModel | null;
  paper: "a4" | "letter";
  loading?: boolean;
  ready: boolean;
  onClose: () => void;
  children?: React.ReactNode;
  testId: string;
}) {
  const { t } = useTranslation(["printing", "common"]);
  const rootRef = useRef<HTMLDivElement>(null);
  return (
    <Modal open title={title} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid={testId}>
        <h2 className="text-lg font-semibold">{title}</h2>
        {children}
        {loading ? (
          <Spinner label={title} />
        ) : (
          model && (
            <PreviewFrame>
              <PrintRoot rootRef={rootRef}>
                <DocumentSheet model={model} paper={paper} />
              </PrintRoot>
            </PreviewFrame>
          )
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          <Button
            disabled={!ready || !model}
            onClick={() => model && void printDocument(rootRef.current, paper, model.title)}
          >
            {t("dialog.print")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

/** "Print count sheet" of the stock takes screen (for users who may start a stock take). */
export function CountSheetButton({ initialLocation }: { initialLocation: string }) {
  const { t } = useTranslation("printing");
  const permissions = useSession((s) => s.permissions);
  const [open, setOpen] = useState(false);
  if (!permissions.has("stock_take:create")) return null;
  return (
    <>
      <Button variant="secondary" onClick={() => setOpen(true)} data-testid="count-sheet-open">
        {t("countSheet.action")}
      </Button>
      {open && (
        <CountSheetDialog initialLocation={initialLocation} onClose={() => setOpen(false)} />
      )}
    </>
  );
}

function CountSheetDialog({
  initialLocation,
  onClose,
}: {
  initialLocation: string;
  onClose: () => void;
}) {
  const { t } = useTranslation("printing");
  const { ctx, paper } = useContext();
  const permissions = useSession((s) => s.permissions);
  const [location, setLocation] = useState(initialLocation);
  const locations = useLocationNames()
    .slice()
    .sort((a, b) => a.name.localeCompare(b.name));
  const mayList = permissions.has("inventory:list");
  const snapshots = useSnapshots(location || undefined, !!location && mayList);
  const chosen = locations.find((l) => l.id === location) ?? null;
  const model = location
    ? countSheetModel(
        ctx,
        chosen ? { id: chosen.id, name: chosen.name } : { id: location },
        mayList ? (snapshots.data ?? []) : [],
      )
    : null;
  return (
    <SheetDialog
      title={t("countSheet.action")}
      model={model}
      paper={paper}
      loading={!!location && mayList && snapshots.isPending}
      ready={!!location}
      onClose={onClose}
      testId="count-sheet-dialog"
    >
      <Select
        aria-label={t("labels.location")}
        value={location}
        onChange={(e) => setLocation(e.target.value)}
        className="w-64"
      >
        <option value="">{t("countSheet.chooseLocation")}</option>
        {locations.map((l) => (
          <option key={l.id} value={l.id}>
            {l.name}
          </option>
        ))}
      </Select>
    </SheetDialog>
  );
}

/** The stock overview screen's "Print" (disabled without rows). */
export function StockOverviewPrintButton(props: {
  locationId: string | null;
  filters: { label: string; value: string }[];
  rows: readonly OverviewRow[];
}) {
  const { t } = useTranslation("printing");
  const { ctx, paper } = useContext();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button
        variant="secondary"
        disabled={props.rows.length === 0}
        onClick={() => setOpen(true)}
        data-testid="stock-overview-print"
      >
        {t("actions.print")}
      </Button>
      {open && (
        <SheetDialog
          title={t("titles.stockOverview")}
          model={stockOverviewModel(ctx, props.locationId, props.filters, props.rows)}
          paper={paper}
          ready={props.rows.length > 0}
          onClose={() => setOpen(false)}
          testId="stock-overview-print-dialog"
        />
      )}
    </>
  );
}
