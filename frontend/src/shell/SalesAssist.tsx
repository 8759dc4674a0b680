// The calculator's Sales Assist mode: a product's units side by side, each
// with a quantity and a price field over one stock quantity and one
// stock-unit price, the summary read from them, and the stock at hand.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useTenantSettings } from "../app/tenantQueries";
import { decCompare, editableDecimal } from "../lib/decimal";
import { displayQuantity } from "../lib/uom";
import { formatMoney, formatWeight } from "../lib/format";
import { productStore } from "../pages/catalog/productsApi";
import { ProductPicker } from "../pages/catalog/ProductPicker";
import { useProductUom, useUomUnits } from "../pages/catalog/uomApi";
import { rowsOf } from "../pages/inventory/inventoryApi";
import { useBranch, useLocationNames } from "../pages/inventory/StockDocumentParts";
import { useSnapshots } from "../pages/inventory/stockApi";
import { useSession } from "../state/session";
import { addToHistory, readHistory, type CalculatorEntry } from "./calculatorHistory";
import {
  assistUnits,
  priceIn,
  quantityIn,
  salesAssistEntry,
  stockPriceFrom,
  stockQuantityFrom,
  summaryLines,
  type AssistUnit,
} from "./salesAssistModel";

type Editing = { unitId: string; field: "qty" | "price"; text: string } | null;

const FIELD =
  "h-9 w-full rounded-md border border-line bg-surface px-2 text-end font-mono text-sm outline-none focus:border-accent";

function BranchStock({
  productId,
  onUse,
}: {
  productId: string;
  onUse: (stockQuantity: string) => void;
}) {
  const { t } = useTranslation("calculator");
  const lockedBranch = useBranch();
  const locked = !useSession((s) => s.allLocations) && lockedBranch !== "";
  const activeBranch = useSession((s) => s.activeBranchId);
  const settings = useTenantSettings();
  const locations = useLocationNames().filter((l) => l.isActive);
  const snapshots = useSnapshots();
  const [chosen, setChosen] = useState("");
  const branch = locked
    ? lockedBranch
    : chosen || activeBranch || settings.data?.settings?.defaultLocationId || "";
  const rows = rowsOf(snapshots.data).filter((s) => s.productId === productId);
  const here = rows.find((s) => s.locationId === branch);
  const available = here?.available ?? "0";
  const elsewhere = rows.filter((s) => s.locationId !== branch && decCompare(s.available, "0") > 0);
  return (
    <div className="flex flex-col gap-1 border-t border-line pt-2 text-sm">
      <div className="flex items-center justify-between gap-2">
        <span className="text-muted">{t("uom.available")}</span>
        {!locked && locations.length > 1 && (
          <select
            aria-label={t("uom.branch")}
            value={branch}
            onChange={(e) => setChosen(e.target.value)}
            className="h-8 rounded-md border border-line bg-surface px-2 text-sm"
          >
            {!locations.some((l) => l.id === branch) && <option value={branch}>—</option>}
            {locations.map((l) => (
              <option key={l.id} value={l.id}>
                {l.name}
              </option>
            ))}
          </select>
        )}
        <button
          type="button"
          title={t("uom.useQuantity")}
          disabled={decCompare(available, "0") <= 0}
          onClick={() => onUse(available)}
          className="font-mono font-semibold text-accent hover:underline disabled:text-muted disabled:no-underline"
          data-testid="sales-assist-available"
        >
          {displayQuantity(available)}
        </button>
      </div>
      {elsewhere.length > 0 && (
        <div className="flex flex-wrap items-center gap-1 text-xs">
          <span className="text-muted">{t("uom.alsoAt")}</span>
          {elsewhere.map((s) => (
            <button
              key={s.locationId}
              type="button"
              disabled={locked}
              onClick={() => setChosen(s.locationId)}
              className="rounded bg-surface-2 px-1.5 py-0.5 hover:bg-line disabled:opacity-60"
            >
              {s.locationName} {displayQuantity(s.available)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function SalesAssistMode({ onStored }: { onStored: (entries: CalculatorEntry[]) => void }) {
  const { t } = useTranslation("calculator");
  const products = productStore.useListQuery();
  const productList = rowsOf(products.data);
  const [productId, setProductId] = useState("");
  const product = productList.find((p) => p.id === productId);
  const uom = useProductUom(productId || undefined);
  const catalogue = useUomUnits();
  const settings = useTenantSettings();
  const currency = settings.data?.currencyCode || "PKR";
  const canSeeStock = useSession((s) => s.permissions.has("inventory:list"));
  const units = useMemo(
    () => assistUnits(uom.data, Array.isArray(catalogue.data) ? catalogue.data : []),
    [uom.data, catalogue.data],
  );
  const [stockQuantity, setStockQuantity] = useState("0");
  const [stockPrice, setStockPrice] = useState("0");
  const [editing, setEditing] = useState<Editing>(null);
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(copyTimer.current), []);

  // A newly chosen product starts from nothing, priced at its sell price.
  useEffect(() => {
    setStockQuantity("0");
    setEditing(null);
    setStockPrice(product && decCompare(product.sellPrice, "0") > 0 ? product.sellPrice : "0");
    // The product's record, not each re-read of the list, starts a conversion.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [productId, product?.sellPrice]);

  const lines = summaryLines(
    { stockQuantity, stockPrice, units, weightValue: product?.weightValue },
    {
      total: (total) => t("uom.total", { total }),
      money: (amount) => `${currency} ${formatMoney(amount)}`,
      weight: (weight) => t("uom.weight", { weight: formatWeight(weight) }),
    },
  );
  const stockUnit = units.find((u) => u.isStock) ?? units[units.length - 1];

  const setQuantity = (unit: AssistUnit, text: string) => {
    setEditing({ unitId: unit.unitId, field: "qty", text });
    setStockQuantity(stockQuantityFrom(text, unit.toStockFactor));
  };
  const setPrice = (unit: AssistUnit, text: string) => {
    setEditing({ unitId: unit.unitId, field: "price", text });
    setStockPrice(stockPriceFrom(text, unit.toStockFactor));
  };
  const shown = (unit: AssistUnit, field: "qty" | "price") =>
    editing?.unitId === unit.unitId && editing.field === field
      ? editing.text
      : field === "qty"
        ? quantityIn(stockQuantity, unit.toStockFactor)
        : priceIn(stockPrice, unit.toStockFactor);

  const save = () => {
    if (!product || units.length === 0) return;
    const qtyUnit =
      editing?.field === "qty" ? units.find((u) => u.unitId === editing.unitId) : undefined;
    const qty = qtyUnit
      ? `${editing!.text} ${qtyUnit.code}`
      : `${displayQuantity(stockQuantity)} ${stockUnit.code}`;
    onStored(addToHistory(readHistory(), salesAssistEntry(qty, lines, product.id)));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      save();
    }
  };
  const copy = () => {
    void navigator.clipboard?.writeText(displayQuantity(stockQuantity)).then(() => {
      setCopied(true);
      clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => setCopied(false), 1000);
    });
  };

  return (
    <div className="flex flex-col gap-3">
      <ProductPicker
        products={productList}
        value={productId}
        onChange={setProductId}
        placeholder={t("uom.search")}
        aria-label={t("uom.search")}
      />
      {!product ? (
        <p className="py-4 text-center text-sm text-muted">{t("uom.noProduct")}</p>
      ) : uom.isPending || catalogue.isPending ? null : units.length === 0 ? (
        <p className="py-4 text-center text-sm text-muted">{t("uom.noUnits")}</p>
      ) : (
        <>
          <div className="flex max-h-64 flex-col gap-2 overflow-y-auto">
            {units.map((unit) => (
              <div key={unit.unitId} className="rounded-md border border-line p-2">
                <div className="mb-1 flex flex-wrap items-center gap-1 text-sm">
                  <span className="font-medium">{unit.name || unit.code}</span>
                  {unit.isStock && <Badge text={t("uom.badges.stock")} />}
                  {unit.isSales && <Badge text={t("uom.badges.sales")} />}
                  {unit.isPurchase && <Badge text={t("uom.badges.purchase")} />}
                  <span className="ms-auto text-xs text-muted" dir="ltr">
                    {unit.isStock
                      ? t("uom.stockUnit")
                      : t("uom.factorHint", {
                          code: unit.code,
                          factor: editableDecimal(unit.toStockFactor),
                          stock: stockUnit.code,
                        })}
                  </span>
                </div>
                <div className="grid grid-cols-2 gap-2">
                  <label className="flex flex-col gap-0.5 text-xs text-muted">
                    {t("uom.quantity")}
                    <input
                      dir="ltr"
                      inputMode="decimal"
                      aria-label={`${t("uom.quantity")} ${unit.code}`}
                      value={shown(unit, "qty")}
                      onChange={(e) => setQuantity(unit, e.target.value)}
                      onKeyDown={onKeyDown}
                      className={FIELD}
                    />
                  </label>
                  <label className="flex flex-col gap-0.5 text-xs text-muted">
                    {t("uom.price", { currency })}
                    <input
                      dir="ltr"
                      inputMode="decimal"
                      aria-label={`${t("uom.price", { currency })} ${unit.code}`}
                      value={shown(unit, "price")}
                      onChange={(e) => setPrice(unit, e.target.value)}
                      onKeyDown={onKeyDown}
                      className={FIELD}
                    />
                  </label>
                </div>
              </div>
            ))}
          </div>
          <ul
            className="flex flex-col gap-0.5 text-sm"
            data-testid="sales-assist-summary"
            dir="ltr"
          >
            {lines.map((line, i) => (
              <li key={i} className={i === 0 ? "font-semibold" : "text-muted"}>
                {line}
              </li>
            ))}
          </ul>
          <div className="flex gap-2">
            <button
              type="button"
              onClick={copy}
              className="rounded-md bg-surface-2 px-3 py-1 text-sm hover:bg-line"
            >
              {copied ? t("uom.copied") : t("uom.copy")}
            </button>
            <button
              type="button"
              onClick={save}
              className="rounded-md bg-accent px-3 py-1 text-sm text-accent-fg"
            >
              {t("uom.save")}
            </button>
          </div>
          {canSeeStock && (
            <BranchStock
              productId={product.id}
              onUse={(q) => setQuantity(stockUnit, displayQuantity(q))}
            />
          )}
        </>
      )}
    </div>
  );
}

function Badge({ text }: { text: string }) {
  return <span className="rounded bg-surface-2 px-1.5 py-0.5 text-[10px] uppercase">{text}</span>;
}
