// The sales orders page ("/sales-orders"): the orders, most recently changed
// first and more on demand, with their status counts, search, and customer
// and status filters; a row opens the order's workspace ("/sales-orders/:id",
// "/sales-orders/new" for a new order). A user without access to every
// location sees the orders of their branch.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { Plus } from "lucide-react";
import { RecordChoice } from "../../components/RecordChoice";
import { Button, Input, Select } from "../../components/ui";
import { FilterBar, Metric, PageHeader } from "../../components/ListView";
import { formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { rowsOf } from "../inventory/inventoryApi";
import { customerStore } from "../parties/partiesApi";
import { OrderTable, useBranchScope } from "./orderList";
import { STATUSES, type SalesOrderStatus } from "./salesOrderModel";
import { useSalesOrderPages, useStatusCounts } from "./salesOrdersApi";
import { SalesOrderWorkspace } from "./SalesOrderWorkspace";

export function SalesOrdersPage() {
  const { id } = useParams();
  if (id) return <SalesOrderWorkspace key={id} id={id === "new" ? undefined : id} />;
  return <SalesOrderList />;
}

function SalesOrderList() {
  const { t } = useTranslation(["salesOrders", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const branch = useBranchScope();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<"" | SalesOrderStatus>("");
  const [customerId, setCustomerId] = useState("");
  const customers = customerStore.useListQuery();
  const filter = {
    search: search.trim() || undefined,
    status: status || undefined,
    customerId: customerId || undefined,
    locationId: branch || undefined,
  };
  const pages = useSalesOrderPages(filter);
  const counts = useStatusCounts({ customerId: filter.customerId, locationId: filter.locationId });
  const rows = useMemo(() => (pages.data?.pages ?? []).flatMap((p) => p.items), [pages.data]);
  const total = pages.data?.pages[0]?.total ?? 0;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="sales-orders-page">
      <PageHeader
        title={t("list.title")}
        subtitle={t("list.subtitle")}
        actions={
          permissions.has("sales_order:create") && (
            <Button onClick={() => navigate("/sales-orders/new")}>
              <Plus className="h-4 w-4" aria-hidden />
              {t("list.new")}
            </Button>
          )
        }
      />
      <div className="grid grid-cols-2 gap-3 md:grid-cols-5">
        <Metric
          label={t("list.counts.total")}
          value={formatNumber(counts.data?.total ?? 0)}
          testId="so-count-total"
        />
        {STATUSES.map((s) => (
          <Metric
            key={s}
            label={t(`status.${s}`)}
            value={formatNumber(counts.data?.[s] ?? 0)}
            testId={`so-count-${s}`}
          />
        ))}
      </div>
      <FilterBar>
        <Input
          type="search"
          className="min-w-64"
          aria-label={t("list.search")}
          placeholder={t("list.searchPlaceholder")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <div className="w-64">
          <RecordChoice
            kind="customer"
            aria-label={t("list.customerFilter")}
            items={rowsOf(customers.data)}
            value={customerId}
            emptyChoice={t("list.allCustomers")}
            onChange={setCustomerId}
          />
        </div>

        <Select
          aria-label={t("list.statusFilter")}
          value={status}
          onChange={(e) => setStatus(e.target.value as "" | SalesOrderStatus)}
        >
          <option value="">{t("list.allStatuses")}</option>
          {STATUSES.map((s) => (
            <option key={s} value={s}>
              {t(`status.${s}`)}
            </option>
          ))}
        </Select>
      </FilterBar>
      <OrderTable
        query={pages}
        rows={rows}
        empty={search || status || customerId ? t("list.noMatches") : t("list.empty")}
        onOpen={(row) => navigate(`/sales-orders/${row.id}`)}
      />
      {pages.hasNextPage && (
        <div className="flex items-center justify-center gap-3">
          <span className="text-sm text-muted">
            {t("list.shown", { shown: formatNumber(rows.length), total: formatNumber(total) })}
          </span>
          <Button
            variant="secondary"
            busy={pages.isFetchingNextPage}
            onClick={() => void pages.fetchNextPage()}
          >
            {t("list.more")}
          </Button>
        </div>
      )}
    </div>
  );
}
