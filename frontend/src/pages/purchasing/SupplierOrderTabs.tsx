// The supplier pane's tabs: "Orders" and "Line items" (the supplier's purchase
// orders, newest change first, each opening on the purchase orders page, and
// the lines bought from them, searched by product, SKU or order number and
// read a page at a time; for users who may list purchase orders), "Payments"
// (the money paid to and received from the supplier) and "Statement" (its
// entries over a range of days with the running balance).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { Badge, Button, Input, Spinner } from "../../components/ui";
import { ShowMore } from "../../components/ListView";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDate, formatMoney, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { usePurchaseOrderPages, useSupplierLineItems } from "./purchaseOrdersApi";
import { PartyPaymentsTab } from "../reports/PartyPaymentsTab";
import { PartyStatementView } from "../reports/PartyStatementView";

type Tab = "orders" | "lineItems" | "payments" | "statement";

export function SupplierOrderTabs({ supplierId }: { supplierId: string }) {
  const { t } = useTranslation("purchasing");
  const permissions = useSession((s) => s.permissions);
  const tabs: Tab[] = [
    ...(permissions.has("purchase_order:list") ? (["orders", "lineItems"] as const) : []),
    ...(permissions.has("transaction:list") ? (["payments"] as const) : []),
    ...(permissions.has("supplier:read") ? (["statement"] as const) : []),
  ];
  const [chosen, setTab] = useState<Tab | null>(null);
  if (tabs.length === 0) return null;
  const tab = chosen && tabs.includes(chosen) ? chosen : tabs[0];
  return (
    <div className="flex flex-col gap-2">
      <div role="tablist" className="flex gap-2 border-b border-line">
        {tabs.map((key) => (
          <button
            key={key}
            role="tab"
            type="button"
            aria-selected={tab === key}
            className={`px-3 py-1 text-sm ${tab === key ? "border-b-2 border-accent font-semibold" : "text-muted"}`}
            onClick={() => setTab(key)}
          >
            {t(`supplierTabs.${key}`)}
          </button>
        ))}
      </div>
      {tab === "orders" && <SupplierOrders supplierId={supplierId} />}
      {tab === "lineItems" && <SupplierLines supplierId={supplierId} />}
      {tab === "payments" && <PartyPaymentsTab partyType="supplier" partyId={supplierId} />}
      {tab === "statement" && <PartyStatementView partyType="supplier" partyId={supplierId} />}
    </div>
  );
}

function SupplierOrders({ supplierId }: { supplierId: string }) {
  const { t } = useTranslation("purchasing");
  const navigate = useNavigate();
  // A page of the supplier's orders at a time: a supplier of years holds thousands.
  const orders = usePurchaseOrderPages({ supplierId });
  if (orders.query.isPending) return <Spinner />;
  if (orders.query.isError) {
    return (
      <LoadFailure
        error={orders.query.error}
        fallback={t("list.loadFailed")}
        onRetry={() => void orders.query.refetch()}
      />
    );
  }
  if (orders.rows.length === 0)
    return <p className="text-sm text-muted">{t("supplierTabs.noOrders")}</p>;
  return (
    <>
      <table className="w-full text-sm" data-testid="supplier-orders">
        <thead className="text-xs uppercase text-muted">
          <tr>
            {(["number", "date", "status", "total", "paid"] as const).map((c) => (
              <th key={c} scope="col" className="px-2 py-1 text-start font-medium">
                {t(`columns.${c}`)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {orders.rows.map((o) => (
            <tr
              key={o.id}
              className="cursor-pointer border-t border-line hover:bg-surface-2"
              onClick={() => navigate(`/purchase-orders/${o.id}`)}
            >
              <td className="px-2 py-1 font-mono ltr-field">{o.poNumber ?? "—"}</td>
              <td className="px-2 py-1">{formatDate(o.orderDate)}</td>
              <td className="px-2 py-1">
                <Badge tone={o.status === "cancelled" ? "danger" : "neutral"}>
                  {t(`status.${o.status}`)}
                </Badge>
              </td>
              <td className="px-2 py-1 font-mono">{formatMoney(o.amounts.total_amount)}</td>
              <td className="px-2 py-1 font-mono">{formatMoney(o.amounts.paid_amount)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <ShowMore list={orders} label={t("list.more")} />
    </>
  );
}

function SupplierLines({ supplierId }: { supplierId: string }) {
  const { t } = useTranslation("purchasing");
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const lines = useSupplierLineItems(supplierId, search.trim(), page);
  const rows = lines.data ?? [];
  return (
    <div className="flex flex-col gap-2">
      <Input
        type="search"
        aria-label={t("supplierTabs.search")}
        placeholder={t("supplierTabs.search")}
        value={search}
        onChange={(e) => {
          setSearch(e.target.value);
          setPage(1);
        }}
      />
      {lines.isPending ? (
        <Spinner />
      ) : lines.isError ? (
        <LoadFailure
          error={lines.error}
          fallback={t("list.loadFailed")}
          onRetry={() => void lines.refetch()}
        />
      ) : rows.length === 0 ? (
        <p className="text-sm text-muted">{t("supplierTabs.noLines")}</p>
      ) : (
        <table className="w-full text-sm" data-testid="supplier-lines">
          <thead className="text-xs uppercase text-muted">
            <tr>
              <th scope="col" className="px-2 py-1 text-start font-medium">
                {t("columns.number")}
              </th>
              <th scope="col" className="px-2 py-1 text-start font-medium">
                {t("columns.date")}
              </th>
              <th scope="col" className="px-2 py-1 text-start font-medium">
                {t("supplierTabs.product")}
              </th>
              <th scope="col" className="px-2 py-1 text-start font-medium">
                {t("supplierTabs.quantity")}
              </th>
              <th scope="col" className="px-2 py-1 text-start font-medium">
                {t("lines.price")}
              </th>
              <th scope="col" className="px-2 py-1 text-start font-medium">
                {t("lines.lineTotal")}
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((l) => (
              <tr key={l.id} className="border-t border-line">
                <td className="px-2 py-1 font-mono ltr-field">{l.documentNumber ?? "—"}</td>
                <td className="px-2 py-1">{formatDate(l.orderDate)}</td>
                <td className="px-2 py-1">
                  {l.productName}{" "}
                  <span className="font-mono text-xs text-muted">{l.productSku ?? ""}</span>
                </td>
                <td className="px-2 py-1 font-mono">{formatNumber(l.stockQuantity)}</td>
                <td className="px-2 py-1 font-mono">{formatMoney(l.unitPrice)}</td>
                <td className="px-2 py-1 font-mono">{formatMoney(l.lineTotal)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="flex items-center justify-end gap-2 text-sm">
        <Button
          size="sm"
          variant="secondary"
          disabled={page <= 1}
          onClick={() => setPage(page - 1)}
        >
          {t("supplierTabs.previous")}
        </Button>
        <span>{t("supplierTabs.page", { page })}</span>
        <Button
          size="sm"
          variant="secondary"
          disabled={rows.length < 50}
          onClick={() => setPage(page + 1)}
        >
          {t("supplierTabs.next")}
        </Button>
      </div>
    </div>
  );
}
