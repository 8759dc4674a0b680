// The line editor every document uses (quotations, sales orders, purchase
// orders, stock transfers): one table with a header per column, a product
// chosen by type-ahead, the unit among the product's units (the price follows
// a change of unit, the stock equivalent shows under the quantity), the
// document's own columns (price, discount, tax, bill), the line total, and
// widths that keep every figure readable. Keyboard entry: choosing a product
// moves to its quantity; Enter in a field moves to the same field of the next
// line, and on the last line adds a new one.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { X } from "lucide-react";
import { Button, Input, Select } from "../../components/ui";
import { decCompare, normalizeDecimal } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { unitLabel } from "../../lib/uom";
import { noteEdited } from "../../shell/editGuard";
import { ProductPicker } from "../catalog/ProductPicker";
import type { ProductRecord } from "../catalog/productModel";
import { useProductUom } from "../catalog/uomApi";
import {
  chosenUnit,
  defaultUnitFor,
  priceInUnit,
  quantityInUnit,
  stockEquivalent,
  unitsFor,
  type UnitRole,
} from "./lineEditorModel";

/** The optional columns a document shows besides product, unit and quantity. */
export type LineColumn = "price" | "discount" | "tax" | "bill";
/** Every field of a line, as errors name them. */
export type LineField = "product" | "unit" | "quantity" | LineColumn;

/** What the editor reads and writes of a document's line. */
export interface EditorLine {
  key: string;
  /** Empty for a line without product yet, and for a custom item (which has `customName`). */
  productId: string;
  customName?: string;
  customUnit?: string;
  /** The chosen unit; "" is the product's stock unit. */
  unitId: string;
  /** Stock units in one of the chosen unit. */
  factor: string;
  /** In the chosen unit. */
  quantity: string;
  /** Per chosen unit. */
  unitPrice?: string;
  discountRate?: string;
  taxRate?: string;
  billReference?: string;
  /** A stored quantity in stock units, shown in the line's unit once that unit's factor is known. */
  stockQuantity?: string;
}

export type LinePatch = Partial<Omit<EditorLine, "key">>;

export interface LineError {
  field?: LineField;
  message: string;
}

const FIELD_OF: Record<LineColumn, keyof EditorLine> = {
  price: "unitPrice",
  discount: "discountRate",
  tax: "taxRate",
  bill: "billReference",
};

// The least room of each column: with all of them (a sales order's price,
// discount, tax and bill) the lines fit a 1,280-pixel window beside the
// sidebar, in English and in Urdu, without a sideways scroll.
const WIDTH: Record<"product" | "unit" | "quantity" | LineColumn | "total", string> = {
  product: "min-w-[11rem]",
  unit: "min-w-[6rem]",
  quantity: "min-w-[5rem]",
  price: "min-w-[6.5rem]",
  discount: "min-w-[4rem]",
  tax: "min-w-[4rem]",
  bill: "min-w-[5rem]",
  total: "min-w-[6.5rem]",
};

export interface LineEditorProps<L extends EditorLine> {
  lines: readonly L[];
  columns: readonly LineColumn[];
  /** Which of a product's units are offered, and which one a new line starts in. */
  unitRole: UnitRole;
  products: readonly ProductRecord[];
  editable?: boolean;
  onChange: (key: string, patch: LinePatch) => void;
  onRemove: (key: string) => void;
  /** Adds an empty line (Enter on the last line); none: the keyboard does not add lines. */
  onAdd?: () => void;
  /** What else a newly chosen product sets on its line (a starting price per stock unit). */
  onPick?: (line: L, product: ProductRecord | undefined) => LinePatch;
  /** The line's total as the document computes it; none: no total column. */
  lineTotal?: (line: L) => string;
  /** A refusal per line key, shown under the line with its field highlighted. */
  errors?: Readonly<Record<string, LineError | undefined>>;
  /** A stored line whose product may no longer change. */
  lockProduct?: (line: L) => boolean;
  acceptProduct?: (p: ProductRecord) => boolean;
  /** More under the product (a minimum-price hint). */
  extra?: (line: L) => ReactNode;
  /** More buttons beside "Remove" (a line correction). */
  actions?: (line: L) => ReactNode;
  testId?: string;
  rowTestId?: string;
}

export function LineEditor<L extends EditorLine>(props: LineEditorProps<L>) {
  const { t } = useTranslation("common");
  const { lines, columns, lineTotal, editable = true, onAdd, testId, rowTestId } = props;
  const body = useRef<HTMLTableSectionElement>(null);
  const [focusAt, setFocusAt] = useState<{ index: number; field: string } | null>(null);

  // Focus moves once the wanted line is on screen (a new line renders after the add).
  useEffect(() => {
    if (!focusAt) return;
    const at = `[data-line-index="${focusAt.index}"]`;
    const el = body.current?.querySelector<HTMLElement>(
      focusAt.field === "product"
        ? `${at}[data-line-field="product-wrap"] input`
        : `${at}[data-line-field="${focusAt.field}"]`,
    );
    if (el) {
      el.focus();
      setFocusAt(null);
    }
  }, [focusAt, lines.length]);

  // A line added by a button beside the table ("Add product") is typed into next: the focus
  // goes to its product, as it does for a line added by Enter on the last one (the table
  // itself may come with the first line).
  const shownLines = useRef(0);
  useEffect(() => {
    const added = lines.length > shownLines.current;
    shownLines.current = lines.length;
    const active = document.activeElement;
    if (added && active instanceof HTMLButtonElement && !body.current?.contains(active))
      setFocusAt({ index: lines.length - 1, field: "product" });
  }, [lines.length]);

  const next = (index: number, field: string) => {
    if (index + 1 < lines.length) setFocusAt({ index: index + 1, field });
    else if (onAdd && editable) {
      onAdd();
      setFocusAt({ index: index + 1, field: "product" });
    }
  };

  const heads: { key: string; label: string; end?: boolean }[] = [
    { key: "product", label: t("lineItems.columns.product") },
    { key: "unit", label: t("lineItems.columns.unit") },
    { key: "quantity", label: t("lineItems.columns.quantity"), end: true },
    ...columns.map((c) => ({
      key: c,
      label: t(`lineItems.columns.${c}`),
      end: c !== "bill",
    })),
    ...(lineTotal ? [{ key: "total", label: t("lineItems.columns.total"), end: true }] : []),
  ];

  return (
    <div className="overflow-x-auto">
      <table className="w-full border-separate border-spacing-0 text-sm" data-testid={testId}>
        <thead>
          <tr>
            {heads.map((h) => (
              <th
                key={h.key}
                scope="col"
                className={`${WIDTH[h.key as keyof typeof WIDTH]} border-b border-line px-1.5 py-2 text-xs font-medium text-muted ${h.end ? "text-end" : "text-start"}`}
              >
                {h.label}
              </th>
            ))}
            <th scope="col" className="border-b border-line px-1 py-2">
              <span className="sr-only">{t("lineItems.columns.actions")}</span>
            </th>
          </tr>
        </thead>
        <tbody ref={body}>
          {lines.map((line, index) => (
            <LineRow
              key={line.key}
              {...props}
              line={line}
              index={index}
              editable={editable}
              onNext={(field) => next(index, field)}
              onPicked={() => setFocusAt({ index, field: "quantity" })}
              rowTestId={rowTestId}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}

function LineRow<L extends EditorLine>({
  line,
  index,
  columns,
  unitRole,
  products,
  editable,
  onChange,
  onRemove,
  onPick,
  lineTotal,
  errors,
  lockProduct,
  acceptProduct,
  extra,
  actions,
  onNext,
  onPicked,
  rowTestId,
}: LineEditorProps<L> & {
  line: L;
  index: number;
  editable: boolean;
  onNext: (field: string) => void;
  onPicked: () => void;
}) {
  const { t } = useTranslation("common");
  const n = index + 1;
  const custom = !line.productId && !!line.customName;
  const uom = useProductUom(line.productId || undefined);
  const detail = uom.data;
  const units = unitsFor(detail, unitRole, line.unitId);
  const unit = chosenUnit(detail, line.unitId);
  const stockUnit = (detail?.edges ?? []).find((e) => e.isStock);
  // A product just chosen takes the document's default unit once its units are known.
  const [wantsDefault, setWantsDefault] = useState(false);
  // A price the user typed is the price of the unit chosen then and stays so
  // when the unit changes; a price filled in for the line follows the unit,
  // and the line says so. A unit change never moves the total unseen.
  const [priceTyped, setPriceTyped] = useState(false);
  const [priceNote, setPriceNote] = useState<string | null>(null);
  const error = errors?.[line.key];

  useEffect(() => {
    if (!detail?.profile) return;
    if (wantsDefault) {
      setWantsDefault(false);
      const start = defaultUnitFor(detail, unitRole);
      // The price filled in with the product follows it into that unit; one
      // typed while the units were still read stays as typed, as the
      // quantity does.
      if (start && start.unitId !== line.unitId)
        onChange(line.key, {
          unitId: start.unitId,
          factor: start.toStockFactor,
          ...(line.unitPrice !== undefined && !priceTyped
            ? { unitPrice: priceInUnit(line.unitPrice, line.factor || "1", start.toStockFactor) }
            : {}),
        });
      return;
    }
    if (!unit) return;
    if (line.stockQuantity !== undefined) {
      onChange(line.key, {
        quantity: quantityInUnit(line.stockQuantity, unit.toStockFactor),
        factor: unit.toStockFactor,
        stockQuantity: undefined,
      });
    } else if (
      decCompare(normalizeDecimal(line.factor, "0"), normalizeDecimal(unit.toStockFactor)) !== 0
    ) {
      onChange(line.key, { factor: unit.toStockFactor });
    }
  }, [detail, wantsDefault, unit, line, unitRole, onChange, priceTyped]);

  const keyDown = (field: string) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      onNext(field);
    }
  };
  const invalid = (field: LineField) => (error && error.field === field ? true : undefined);
  const equivalent = stockEquivalent(line.quantity, line.factor);
  const cell = "border-b border-line px-1.5 py-1.5 align-top";
  const total = lineTotal?.(line);

  return (
    <>
      <tr data-testid={rowTestId} data-line-row={n}>
        <td className={cell}>
          {custom ? (
            <div className="py-2">
              <div className="font-medium">{line.customName}</div>
              <div className="text-xs text-muted">{t("lineItems.custom")}</div>
            </div>
          ) : (
            <div data-line-index={index} data-line-field="product-wrap">
              <ProductPicker
                aria-label={t("lineItems.aria.product", { index: n })}
                products={products}
                value={line.productId}
                accept={acceptProduct}
                disabled={!editable || !!lockProduct?.(line)}
                invalid={invalid("product")}
                onChange={(productId) => {
                  const product = products.find((p) => p.id === productId);
                  onChange(line.key, {
                    productId,
                    unitId: "",
                    factor: "1",
                    stockQuantity: undefined,
                    ...onPick?.(line, product),
                  });
                  setWantsDefault(true);
                  setPriceTyped(false);
                  setPriceNote(null);
                  onPicked();
                }}
              />
            </div>
          )}
          {extra?.(line)}
        </td>
        <td className={cell}>
          {custom ? (
            <div className="py-2">{line.customUnit || "Each"}</div>
          ) : (
            <Select
              aria-label={t("lineItems.aria.unit", { index: n })}
              value={unit?.unitId ?? ""}
              disabled={!editable || units.length === 0}
              aria-invalid={invalid("unit")}
              onChange={(e) => {
                const to = units.find((u) => u.unitId === e.target.value);
                if (!to) return;
                const price = line.unitPrice;
                const converted =
                  price !== undefined && !priceTyped
                    ? priceInUnit(price, line.factor, to.toStockFactor)
                    : price;
                const toName = unitLabel({ code: to.unitCode, symbol: to.unitSymbol });
                if (price !== undefined && price.trim() !== "") {
                  setPriceNote(
                    converted !== price
                      ? t("lineItems.priceConverted", {
                          from: price,
                          fromUnit: unit
                            ? unitLabel({ code: unit.unitCode, symbol: unit.unitSymbol })
                            : "",
                          to: converted,
                          toUnit: toName,
                        })
                      : t("lineItems.priceKept", { price, unit: toName }),
                  );
                }
                onChange(line.key, {
                  unitId: to.unitId,
                  factor: to.toStockFactor,
                  ...(converted !== undefined ? { unitPrice: converted } : {}),
                });
              }}
            >
              {units.length === 0 && <option value="">—</option>}
              {units.map((u) => (
                <option key={u.unitId} value={u.unitId}>
                  {u.unitName} ({u.unitCode})
                </option>
              ))}
            </Select>
          )}
        </td>
        <td className={cell}>
          <Input
            aria-label={t("lineItems.aria.quantity", { index: n })}
            inputMode="decimal"
            className="ltr-field text-end"
            data-line-index={index}
            data-line-field="quantity"
            value={line.quantity}
            disabled={!editable}
            aria-invalid={invalid("quantity")}
            onKeyDown={keyDown("quantity")}
            onChange={(e) => onChange(line.key, { quantity: e.target.value })}
          />
          {equivalent && stockUnit && (
            <div className="mt-0.5 text-end text-xs text-muted" data-testid="line-stock-equivalent">
              = <span className="ltr-field">{equivalent}</span>{" "}
              {unitLabel({ code: stockUnit.unitCode, symbol: stockUnit.unitSymbol })}
            </div>
          )}
        </td>
        {columns.map((c) => (
          <td key={c} className={cell}>
            <Input
              aria-label={t(`lineItems.aria.${c}`, { index: n })}
              inputMode={c === "bill" ? undefined : "decimal"}
              className={`ltr-field ${c === "bill" ? "" : "text-end"}`}
              data-line-index={index}
              data-line-field={c}
              value={(line[FIELD_OF[c]] as string | undefined) ?? ""}
              disabled={!editable}
              aria-invalid={invalid(c)}
              onKeyDown={keyDown(c)}
              onChange={(e) => {
                if (c === "price") {
                  setPriceTyped(true);
                  setPriceNote(null);
                }
                onChange(line.key, { [FIELD_OF[c]]: e.target.value });
              }}
            />
            {c === "price" && priceNote && (
              <div
                className="mt-0.5 text-xs text-muted"
                data-testid="line-price-note"
                role="status"
              >
                {priceNote}
              </div>
            )}
          </td>
        ))}
        {total !== undefined && (
          <td className={`${cell} py-3 text-end font-mono`} data-testid="line-total">
            {formatMoney(total)}
          </td>
        )}
        <td className={cell}>
          <div className="flex items-center gap-1">
            {editable && (
              <Button
                size="sm"
                variant="ghost"
                aria-label={t("lineItems.aria.remove", { index: n })}
                title={t("lineItems.remove")}
                onClick={(e) => {
                  // A line removed is an edit of the document, as a field typed into is.
                  noteEdited(e.currentTarget);
                  onRemove(line.key);
                }}
              >
                <X className="h-4 w-4" aria-hidden />
              </Button>
            )}
            {actions?.(line)}
          </div>
        </td>
      </tr>
      {error && (
        <tr>
          <td colSpan={columns.length + 5} className="px-2 pb-2 text-xs text-danger" role="alert">
            {error.message}
          </td>
        </tr>
      )}
    </>
  );
}
