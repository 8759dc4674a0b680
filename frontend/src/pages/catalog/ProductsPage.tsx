// The products page: the list with its metrics, search and barcode look-up,
// and the product workspace (create, read-only detail, edit) on "/products/:id".
import {
  useCallback,
  useDeferredValue,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
} from "react";
import { useNavigate, useParams } from "react-router";
import { useTranslation } from "react-i18next";
import { ArrowDown, ArrowUp, Plus } from "lucide-react";
import { Badge, Button, Card, Input, Spinner } from "../../components/ui";
import { StatusBadge } from "./StatusBadge";
import { LoadFailure } from "../../components/LoadFailure";
import { TableExportButton } from "../../components/TableExportButton";
import { formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { toast } from "../../state/toasts";
import {
  findByBarcode,
  productMetrics,
  searchProducts,
  sortProducts,
  type SortKey,
} from "./productList";
import { newProductDraft, type ProductDraft, type ProductRecord } from "./productModel";
import { productStore } from "./productsApi";
import { ProductWorkspace } from "./ProductWorkspace";
import { BulkUpdateDialog } from "./BulkUpdateDialog";
import { CommissionRulesDialog } from "./CommissionRulesDialog";
import { PRODUCT_LIST_UNIT_SCOPE, RowUnitCells } from "./RowUnitCells";
import { useProductUoms } from "./uomApi";
import { readLineUnits, setLineUnit } from "../../lib/lineUnits";
import { useWindowedRows } from "../../lib/windowedRows";

export function ProductsPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  // A new (or duplicated) product not saved yet; `round` restarts the workspace for "Save & New".
  const [creating, setCreating] = useState<{ draft: ProductDraft; round: number } | null>(null);
  const [editing, setEditing] = useState(false);

  if (creating) {
    return (
      <ProductWorkspace
        key={`new-${creating.round}`}
        mode="create"
        initialDraft={creating.draft}
        onClose={() => setCreating(null)}
        onSaved={(saved, andNew) => {
          if (andNew) {
            setCreating({ draft: newProductDraft(), round: creating.round + 1 });
          } else {
            setCreating(null);
            setEditing(false);
            navigate(`/products/${saved.id}`);
          }
        }}
      />
    );
  }
  if (id) {
    return (
      <ProductDetail
        id={id}
        editing={editing}
        setEditing={setEditing}
        onDuplicate={(draft) => setCreating({ draft, round: 0 })}
        onNew={() => setCreating({ draft: newProductDraft(), round: 1 })}
      />
    );
  }
  return <ProductList onCreate={() => setCreating({ draft: newProductDraft(), round: 0 })} />;
}

function ProductDetail({
  id,
  editing,
  setEditing,
  onDuplicate,
  onNew,
}: {
  id: string;
  editing: boolean;
  setEditing: (editing: boolean) => void;
  onDuplicate: (draft: ProductDraft) => void;
  onNew: () => void;
}) {
  const navigate = useNavigate();
  const { t } = useTranslation("catalog");
  const query = productStore.useDetailQuery(id);
  // The open tab of this product, kept when the workspace is remounted over the full read.
  const openTab = useRef<{ id: string; tab: string } | null>(null);
  const rememberTab = useCallback(
    (tab: string) => {
      openTab.current = { id, tab };
    },
    [id],
  );
  if (query.isPending) return <Spinner />;
  if (!query.data)
    return (
      <LoadFailure
        error={query.error}
        fallback={t("catalog:products.loadFailed")}
        onRetry={() => void query.refetch()}
        className="p-6"
      />
    );
  return (
    <ProductWorkspace
      // A record without its recipe (as a save returns it) is replaced by the full one when the read arrives.
      key={`${id}:${query.data.formula ? "full" : "partial"}`}
      mode={editing ? "edit" : "detail"}
      record={query.data}
      initialTab={openTab.current?.id === id ? openTab.current.tab : undefined}
      onTabChange={rememberTab}
      onClose={() => {
        if (editing) setEditing(false);
        else navigate("/products");
      }}
      onEdit={() => setEditing(true)}
      onDuplicate={onDuplicate}
      onSaved={(_saved, andNew) => {
        setEditing(false);
        if (andNew) onNew();
      }}
      onArchived={() => {
        setEditing(false);
        navigate("/products");
      }}
    />
  );
}

const SORTABLE: { key: SortKey; labelKey: string; costOnly?: boolean; numeric?: boolean }[] = [
  { key: "sku", labelKey: "products.columns.sku" },
  { key: "name", labelKey: "products.columns.name" },
  { key: "status", labelKey: "products.columns.status" },
];

function ProductList({ onCreate }: { onCreate: () => void }) {
  const { t } = useTranslation(["catalog", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  const canCreate = permissions.has("product:create");
  const canSeeCost = permissions.has("product:cost_read");
  const query = productStore.useListQuery();
  const [search, setSearch] = useState("");
  const [barcode, setBarcode] = useState("");
  const [sort, setSort] = useState<{ key: SortKey; direction: "asc" | "desc" } | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [bulkOpen, setBulkOpen] = useState(false);
  const [rulesOpen, setRulesOpen] = useState(false);
  const canUpdate = permissions.has("product:update");
  // Selection, SKU, name, status, unit, threshold, (cost,) sell price, actions.
  const columnCount = canSeeCost ? 9 : 8;

  const products = useMemo(() => query.data ?? [], [query.data]) as ProductRecord[];
  const metrics = useMemo(() => productMetrics(products), [products]);
  // Typing stays responsive on a long list: the field shows every key at
  // once, the list follows when it has been filtered again.
  const deferredSearch = useDeferredValue(search);
  const visible = useMemo(() => {
    const found = searchProducts(products, deferredSearch);
    return sort ? sortProducts(found, sort.key, sort.direction) : found;
  }, [products, deferredSearch, sort]);

  // Only the rows in view are rendered; each of them reads its units from the
  // product's unit set-up, in batches.
  const rows = useWindowedRows(visible.length, 53);
  const shownIds = useMemo(
    () => visible.slice(rows.start, rows.end).map((p) => p.id),
    [visible, rows.start, rows.end],
  );
  const profiles = useProductUoms(shownIds);
  const [chosenUnits, setChosenUnits] = useState<Record<string, string>>(() =>
    readLineUnits(PRODUCT_LIST_UNIT_SCOPE),
  );
  const chooseUnit = (productId: string, unitId: string) => {
    setLineUnit(PRODUCT_LIST_UNIT_SCOPE, productId, unitId);
    setChosenUnits((cur) => ({ ...cur, [productId]: unitId }));
  };

  // Only products still listed count as selected.
  const selectedProducts = useMemo(
    () => products.filter((p) => selected.has(p.id)),
    [products, selected],
  );
  const allVisibleSelected = visible.length > 0 && visible.every((p) => selected.has(p.id));
  const toggleAll = () =>
    setSelected((s) => {
      const next = new Set(s);
      for (const p of visible) {
        if (allVisibleSelected) next.delete(p.id);
        else next.add(p.id);
      }
      return next;
    });
  const toggleOne = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const onBarcodeKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    const found = findByBarcode(products, barcode);
    if (found) {
      setBarcode("");
      navigate(`/products/${found.id}`);
    } else if (barcode.trim() !== "") {
      toast({
        variant: "danger",
        title: t("products.barcodeNotFoundTitle"),
        description: t("products.barcodeNotFound", { barcode: barcode.trim() }),
      });
    }
  };

  const toggleSort = (key: SortKey) =>
    setSort((s) =>
      s?.key === key
        ? { key, direction: s.direction === "asc" ? "desc" : "asc" }
        : { key, direction: "asc" },
    );

  const header = (key: SortKey, label: string, numeric = false) => (
    <th
      key={key}
      scope="col"
      className={`px-3 py-2 font-medium ${numeric ? "text-end" : "text-start"}`}
      aria-sort={
        sort?.key === key ? (sort.direction === "asc" ? "ascending" : "descending") : "none"
      }
    >
      <button
        type="button"
        className="inline-flex items-center gap-1 hover:text-fg"
        onClick={() => toggleSort(key)}
      >
        {label}
        {sort?.key === key &&
          (sort.direction === "asc" ? (
            <ArrowUp className="h-3 w-3" aria-hidden />
          ) : (
            <ArrowDown className="h-3 w-3" aria-hidden />
          ))}
      </button>
    </th>
  );

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="products-list">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("products.title")}</h1>
          <p className="text-sm text-muted">{t("products.subtitle")}</p>
        </div>
        <div className="flex items-center gap-2">
          {canUpdate && selectedProducts.length > 0 && (
            <Button variant="secondary" onClick={() => setBulkOpen(true)}>
              {t("products.bulk.open")}
            </Button>
          )}
          {permissions.has("product:read") && (
            <Button variant="secondary" onClick={() => setRulesOpen(true)}>
              {t("commissionRules.open")}
            </Button>
          )}
          <TableExportButton
            name={t("products.title")}
            disabled={visible.length === 0}
            table={() => {
              const columns = [
                t("products.columns.sku"),
                t("products.columns.name"),
                t("products.columns.status"),
                t("products.columns.unit"),
                t("products.columns.threshold"),
                ...(canSeeCost ? [t("products.columns.cost")] : []),
                t("products.columns.sell"),
              ];
              const rows = visible.map((p) => {
                const unit = p.uom.salesUom || p.uom.stockUom;
                return [
                  p.sku,
                  p.name,
                  t(`products.status.${p.status}`, { defaultValue: p.status }),
                  unit,
                  p.lowStockThreshold ? `${p.lowStockThreshold} ${unit}` : "",
                  ...(canSeeCost ? [formatMoney(p.costPrice ?? "0")] : []),
                  formatMoney(p.sellPrice),
                ];
              });
              return { columns, rows };
            }}
          />
          <Badge tone={isOnline ? "success" : "warning"}>
            {isOnline ? t("products.live") : t("products.offline")}
          </Badge>
          {canCreate && (
            <Button onClick={onCreate}>
              <Plus className="h-4 w-4" aria-hidden />
              {t("products.newProduct")}
            </Button>
          )}
        </div>
      </div>

      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Metric
          label={t("products.metrics.total")}
          value={metrics.total}
          note={t("products.metrics.showing", { count: visible.length, total: metrics.total })}
        />
        <Metric label={t("products.metrics.active")} value={metrics.active} />
        <Metric
          label={t("products.metrics.draft")}
          value={metrics.draft}
          note={
            metrics.archived > 0
              ? t("products.metrics.archivedNote", { count: metrics.archived })
              : undefined
          }
        />
        <Metric label={t("products.metrics.barcode")} value={metrics.withBarcode} />
      </div>

      <div className="flex flex-wrap gap-3">
        <div className="min-w-64 flex-1">
          <Input
            type="search"
            aria-label={t("products.searchLabel")}
            placeholder={t("products.searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="w-72">
          <Input
            aria-label={t("products.barcodeLabel")}
            className="ltr-field"
            placeholder={t("products.barcodePlaceholder")}
            value={barcode}
            onChange={(e) => setBarcode(e.target.value)}
            onKeyDown={onBarcodeKey}
          />
        </div>
      </div>

      {query.isPending ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("catalog:products.loadFailed")}
          onRetry={() => void query.refetch()}
          className="p-6"
        />
      ) : visible.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {products.length === 0 ? t("products.empty") : t("products.noMatches")}
        </Card>
      ) : (
        <div
          ref={rows.boxRef}
          className="max-h-[70vh] overflow-auto rounded-xl border border-line bg-surface"
          data-testid="product-rows"
        >
          <table className="w-full text-sm" aria-rowcount={visible.length + 1}>
            <thead className="sticky top-0 z-10 bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="w-8 px-3 py-2">
                  <input
                    type="checkbox"
                    aria-label={t("products.selectAll")}
                    checked={allVisibleSelected}
                    onChange={toggleAll}
                  />
                </th>
                {SORTABLE.map((c) => header(c.key, t(c.labelKey)))}
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("products.columns.unit")}
                </th>
                {header("lowStockThreshold", t("products.columns.threshold"), true)}
                {canSeeCost && header("costPrice", t("products.columns.cost"), true)}
                {header("sellPrice", t("products.columns.sell"), true)}
                <th scope="col" className="px-3 py-2 text-end font-medium">
                  {t("products.columns.actions")}
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.padTop > 0 && (
                <tr aria-hidden style={{ height: rows.padTop }}>
                  <td colSpan={columnCount} />
                </tr>
              )}
              {visible.slice(rows.start, rows.end).map((p, row) => {
                return (
                  <tr
                    key={p.id}
                    ref={row === 0 ? rows.rowRef : undefined}
                    aria-rowindex={rows.start + row + 2}
                    className="cursor-pointer border-t border-line hover:bg-surface-2"
                    data-testid="product-row"
                    // The row opens the product's workspace; its own controls keep their clicks.
                    onClick={(e) => {
                      if ((e.target as HTMLElement).closest("input,select,button,a,label")) return;
                      void navigate(`/products/${p.id}`);
                    }}
                  >
                    <td className="px-3 py-2">
                      <input
                        type="checkbox"
                        aria-label={t("products.selectRow", { sku: p.sku })}
                        checked={selected.has(p.id)}
                        onChange={() => toggleOne(p.id)}
                      />
                    </td>
                    <td className="px-3 py-2 font-mono ltr-field">{p.sku}</td>
                    <td className="max-w-md px-3 py-2">
                      <div className="truncate font-medium">{p.name}</div>
                      {p.description && (
                        <div className="truncate text-xs text-muted">{p.description}</div>
                      )}
                    </td>
                    <td className="px-3 py-2">
                      <StatusBadge status={p.status} />
                    </td>
                    <RowUnitCells
                      product={p}
                      detail={profiles[row]?.data}
                      chosenUnitId={chosenUnits[p.id]}
                      onChoose={(u) => chooseUnit(p.id, u)}
                    />
                    {canSeeCost && (
                      <td className="px-3 py-2 text-end font-mono">{formatMoney(p.costPrice)}</td>
                    )}
                    <td className="px-3 py-2 text-end font-mono">{formatMoney(p.sellPrice)}</td>
                    <td className="px-3 py-2 text-end">
                      <Button
                        size="sm"
                        variant="secondary"
                        onClick={() => navigate(`/products/${p.id}`)}
                      >
                        {t("products.open")}
                      </Button>
                    </td>
                  </tr>
                );
              })}
              {rows.padBottom > 0 && (
                <tr aria-hidden style={{ height: rows.padBottom }}>
                  <td colSpan={columnCount} />
                </tr>
              )}
            </tbody>
          </table>
        </div>
      )}
      <CommissionRulesDialog open={rulesOpen} onClose={() => setRulesOpen(false)} />
      <BulkUpdateDialog
        open={bulkOpen}
        products={selectedProducts}
        onClose={() => setBulkOpen(false)}
        onDone={() => {
          setBulkOpen(false);
          setSelected(new Set());
        }}
      />
    </div>
  );
}

function Metric({ label, value, note }: { label: string; value: number; note?: string }) {
  return (
    <Card className="p-4">
      <div className="text-xs text-muted">{label}</div>
      <div className="mt-1 text-2xl font-semibold font-mono">{value}</div>
      {note && <div className="mt-1 text-xs text-muted">{note}</div>}
    </Card>
  );
}
