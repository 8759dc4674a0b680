// The selling tabs of a customer's detail pane: "Summary" (orders, gross
// sales, line items and the orders by status), "Orders" (the customer's
// orders, more on demand, each opening its workspace), "Line items" (every
// line the customer ordered, with a search, more on demand), "Payments"
// (the money received from and paid to the customer), "Statement" (the
// customer's entries over a range of days with the running balance),
// "Returns" (the customer's sales returns) and "Loyalty" (the customer's
// points balance).
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { Button, Input } from "../../components/ui";
import { Metric, QueryTable } from "../../components/ListView";
import { formatDate, formatMoney, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { STATUSES } from "./salesOrderModel";
import {
  useCustomerLineItems,
  useCustomerSummary,
  useSalesOrderPages,
  useStatusCounts,
} from "./salesOrdersApi";
import { CustomerReturns } from "../returns/OrderReturns";
import { OrderTable, useBranchScope } from "./orderList";
import { CustomerLoyalty } from "../loyalty/CustomerLoyalty";
import { BulkPrintDialog } from "../../printing/PrintButton";
import { PartyPaymentsTab } from "../reports/PartyPaymentsTab";
import { PartyStatementView } from "../reports/PartyStatementView";

type Tab = "summary" | "orders" | "lines" | "payments" | "statement" | "returns" | "loyalty";

export function CustomerSalesTabs({ customerId }: { customerId: string }) {
  const { t } = useTranslation("salesOrders");
  const permissions = useSession((s) => s.permissions);
  const [tab, setTab] = useState<Tab>("summary");
  if (!permissions.has("sales_order:list") && !permissions.has("customer:read")) return null;
  return (
    <div className="flex flex-col gap-3" data-testid="customer-sales-tabs">
      <div role="tablist" className="flex gap-2 border-b border-line">
        {(
          [
            "summary",
            "orders",
            "lines",
            ...(permissions.has("transaction:list") ? (["payments"] as const) : []),
            ...(permissions.has("customer:read") ? (["statement"] as const) : []),
            ...(permissions.has("sales_return:list") ? (["returns"] as const) : []),
            ...(permissions.has("loyalty:read") ? (["loyalty"] as const) : []),
          ] as const
        ).map((k) => (
          <button
            key={k}
            type="button"
            role="tab"
            aria-selected={tab === k}
            className={`px-3 py-2 text-sm ${tab === k ? "border-b-2 border-primary font-semibold" : "text-muted"}`}
            onClick={() => setTab(k)}
          >
            {t(`customer.tabs.${k}`)}
          </button>
        ))}
      </div>
      {tab === "summary" && <Summary customerId={customerId} />}
      {tab === "orders" && <Orders customerId={customerId} />}
      {tab === "lines" && <Lines customerId={customerId} />}
      {tab === "payments" && <PartyPaymentsTab partyType="customer" partyId={customerId} />}
      {tab === "statement" && <PartyStatementView partyType="customer" partyId={customerId} />}
      {tab === "returns" && <CustomerReturns customerId={customerId} />}
      {tab === "loyalty" && <CustomerLoyalty customerId={customerId} />}
    </div>
  );
}

function Summary({ customerId }: { customerId: string }) {
  const { t } = useTranslation("salesOrders");
  const branch = useBranchScope();
  const summary = useCustomerSummary(customerId);
  const counts = useStatusCounts({ customerId, locationId: branch || undefined });
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-4" role="tabpanel">
      <Metric
        label={t("customer.orderCount")}
        value={formatNumber(summary.data?.orderCount ?? 0)}
        testId="customer-order-count"
      />
      <Metric
        label={t("customer.grossSales")}
        value={formatMoney(summary.data?.grossSales ?? "0")}
        testId="customer-gross-sales"
      />
      <Metric
        label={t("customer.lineItems")}
        value={formatNumber(summary.data?.lineItemCount ?? 0)}
        testId="customer-line-count"
      />
      {STATUSES.map((s) => (
        <Metric
          key={s}
          label={t(`status.${s}`)}
          value={formatNumber(counts.data?.[s] ?? 0)}
          testId={`customer-count-${s}`}
        />
      ))}
    </div>
  );
}

function Orders({ customerId }: { customerId: string }) {
  const { t } = useTranslation(["salesOrders", "printing"]);
  const navigate = useNavigate();
  const branch = useBranchScope();
  const permissions = useSession((s) => s.permissions);
  const pages = useSalesOrderPages({ customerId, locationId: branch || undefined });
  const rows = useMemo(() => (pages.data?.pages ?? []).flatMap((p) => p.items), [pages.data]);
  const [checked, setChecked] = useState<Set<string>>(() => new Set());
  const [bulk, setBulk] = useState(false);
  const mayPrint = permissions.has("sales_order:read");
  // The ids in the order the list shows them.
  const ids = rows.filter((r) => checked.has(r.id)).map((r) => r.id);
  return (
    <div className="flex flex-col gap-2" role="tabpanel">
      {mayPrint && (
        <div className="flex justify-end">
          <Button
            variant="secondary"
            size="sm"
            disabled={ids.length === 0}
            data-testid="bulk-print-open"
            onClick={() => setBulk(true)}
          >
            {t("printing:bulk.actionCount", { count: ids.length })}
          </Button>
        </div>
      )}
      <OrderTable
        query={pages}
        rows={rows}
        empty={t("customer.noOrders")}
        onOpen={(r) => navigate(`/sales-orders/${r.id}`)}
        selected={mayPrint ? checked : undefined}
        onSelect={(id, on) =>
          setChecked((cur) => {
            const next = new Set(cur);
            if (on) next.add(id);
            else next.delete(id);
            return next;
          })
        }
      />
      {bulk && <BulkPrintDialog kind="sales_order" ids={ids} open onClose={() => setBulk(false)} />}
      {pages.hasNextPage && (
        <Button
          variant="secondary"
          busy={pages.isFetchingNextPage}
          onClick={() => void pages.fetchNextPage()}
        >
          {t("list.more")}
        </Button>
      )}
    </div>
  );
}

const LINE_COLUMNS = ["order", "date", "product", "quantity", "price", "total"];

function Lines({ customerId }: { customerId: string }) {
  const { t } = useTranslation("salesOrders");
  const navigate = useNavigate();
  const [search, setSearch] = useState("");
  const lines = useCustomerLineItems(customerId, search.trim());
  const rows = useMemo(() => (lines.data?.pages ?? []).flat(), [lines.data]);
  return (
    <div className="flex flex-col gap-2" role="tabpanel">
      <Input
        type="search"
        aria-label={t("customer.searchLines")}
        placeholder={t("customer.searchLines")}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <QueryTable
        query={lines}
        rows={rows}
        columns={LINE_COLUMNS}
        numeric={["quantity", "price", "total"]}
        label={(c) => t(`customer.lineColumns.${c}`)}
        loadFailed={t("customer.loadFailed")}
        empty={t("customer.noLines")}
      >
        {(l) => (
          <tr
            key={l.id}
            className="cursor-pointer border-t border-line hover:bg-surface-2"
            onClick={() => navigate(`/sales-orders/${l.documentId}`)}
          >
            <td className="px-3 py-2 font-mono ltr-field">{l.documentNumber ?? "—"}</td>
            <td className="px-3 py-2">{formatDate(l.orderDate)}</td>
            <td className="px-3 py-2">
              {l.productName}
              {l.productSku && <span className="ms-1 text-xs text-muted">{l.productSku}</span>}
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatNumber(l.stockQuantity)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(l.unitPrice)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(l.lineTotal)}</td>
          </tr>
        )}
      </QueryTable>
      {lines.hasNextPage && (
        <Button
          variant="secondary"
          busy={lines.isFetchingNextPage}
          onClick={() => void lines.fetchNextPage()}
        >
          {t("list.more")}
        </Button>
      )}
    </div>
  );
}
