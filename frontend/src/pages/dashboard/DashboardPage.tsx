// The dashboard ("/"): the month's revenue against last month, what customers
// still owe, the orders pipeline and the size of the catalogue, quick actions
// by permission, and panels leading to the order, delivery and return pages.
// While the report figures are being prepared its revenue is read from the
// documents, as the reports are, and it says so as they do.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import {
  ArrowRight,
  Boxes,
  ClipboardList,
  FileText,
  Package,
  Plus,
  Receipt,
  Truck,
  Wallet,
  type LucideIcon,
} from "lucide-react";
import { Card, Spinner } from "../../components/ui";
import { invoke } from "../../ipc/client";
import { LoadFailure } from "../../components/LoadFailure";
import { formatMoneyWithCode, formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import { useTenantSettings } from "../../app/tenantQueries";
import { isBuiltPath } from "../../app/pages";
import { KeptTablesNotice } from "../reports/KeptTablesNotice";
import { QUICK_ACTIONS, wholePercentChange, type DashboardPayload } from "./dashboardModel";

const ACTION_ICONS: Record<(typeof QUICK_ACTIONS)[number]["key"], LucideIcon> = {
  newSalesOrder: ClipboardList,
  newQuotation: FileText,
  newProduct: Package,
  deliveries: Truck,
};

function useDashboardStats() {
  return useQuery({
    queryKey: ["dashboard", "stats"],
    queryFn: () => invoke<DashboardPayload>("foundation_get_dashboard_stats"),
    // The page shows the failure in place of the figures.
    meta: { suppressErrorToast: true },
  });
}

function Figure({
  title,
  icon: Icon,
  value,
  note,
  testId,
}: {
  title: string;
  icon: LucideIcon;
  value: string;
  note?: string;
  testId: string;
}) {
  return (
    <Card className="p-4">
      <div className="flex items-center justify-between text-sm text-muted">
        <span>{title}</span>
        <Icon className="h-4 w-4" aria-hidden />
      </div>
      <div className="mt-2 text-2xl font-semibold" data-testid={testId}>
        {value}
      </div>
      {note && (
        <div className="mt-1 text-xs text-muted" data-testid={`${testId}-note`}>
          {note}
        </div>
      )}
    </Card>
  );
}

function Panel({
  title,
  count,
  hint,
  to,
}: {
  title: string;
  count: number;
  hint: string;
  to: string;
}) {
  const { t } = useTranslation("dashboard");
  return (
    <Card className="flex flex-col gap-2 p-4">
      <h2 className="text-base font-semibold">{title}</h2>
      <div className="text-3xl font-semibold">{formatNumber(count)}</div>
      <p className="text-sm text-muted">{hint}</p>
      {isBuiltPath(to) && (
        <Link
          to={to}
          className="mt-auto inline-flex items-center gap-1 text-sm font-medium text-accent hover:underline"
        >
          {t("panels.viewAll")}
          <ArrowRight className="h-4 w-4 rtl:rotate-180" aria-hidden />
        </Link>
      )}
    </Card>
  );
}

export function DashboardPage() {
  const { t } = useTranslation(["dashboard", "common"]);
  const permissions = useSession((s) => s.permissions);
  // Read for the formatting locale and currency the figures are shown in.
  useTenantSettings();
  const query = useDashboardStats();
  // Actions and links lead only to pages that are built.
  const actions = QUICK_ACTIONS.filter((a) => permissions.has(a.permission) && isBuiltPath(a.to));
  const kpis = query.data?.kpis;
  const change = kpis ? wholePercentChange(kpis.revenueChangePct) : null;

  return (
    <div className="flex flex-col gap-6 p-6" data-testid="dashboard">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("title")}</h1>
          <p className="text-sm text-muted">{t("subtitle")}</p>
        </div>
        {actions.length > 0 && (
          <nav aria-label={t("quickActions.label")} className="flex flex-wrap gap-2">
            {actions.map((a) => {
              const Icon = ACTION_ICONS[a.key];
              return (
                <Link
                  key={a.key}
                  to={a.to}
                  className="inline-flex items-center gap-2 rounded-md border border-line bg-surface px-3 py-2 text-sm font-medium hover:bg-surface-2"
                >
                  {a.key.startsWith("new") ? (
                    <Plus className="h-4 w-4" aria-hidden />
                  ) : (
                    <Icon className="h-4 w-4" aria-hidden />
                  )}
                  {t(`quickActions.${a.key}`)}
                </Link>
              );
            })}
          </nav>
        )}
      </div>
      <KeptTablesNotice />

      {query.isPending && query.fetchStatus !== "idle" ? (
        <Spinner />
      ) : query.isError || !kpis ? (
        <LoadFailure
          error={query.error}
          fallback={t("loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : (
        <>
          <div className="grid gap-3 sm:grid-cols-2 xl:grid-cols-4">
            <Figure
              testId="monthly-revenue"
              title={t("figures.monthlyRevenue")}
              icon={Wallet}
              value={formatMoneyWithCode(kpis.monthlyRevenue)}
              note={change === null ? undefined : t("figures.revenueChange", { change })}
            />
            <Figure
              testId="pending-receivables"
              title={t("figures.pendingReceivables")}
              icon={Receipt}
              value={formatMoneyWithCode(kpis.pendingInvoices)}
              note={t("figures.pendingInvoices")}
            />
            <Figure
              testId="orders-pipeline"
              title={t("figures.ordersPipeline")}
              icon={ClipboardList}
              value={formatNumber(kpis.pendingOrders)}
              note={t("figures.readyToConfirm", { n: formatNumber(kpis.readyToConfirmCount) })}
            />
            <Figure
              testId="catalog-accounts"
              title={t("figures.catalogAccounts")}
              icon={Boxes}
              value={formatNumber(kpis.totalProducts)}
              note={t("figures.accounts", { n: formatNumber(kpis.activeCustomers) })}
            />
          </div>
          <div className="grid gap-3 md:grid-cols-3">
            <Panel
              title={t("panels.salesOrders")}
              count={kpis.pendingOrders}
              hint={t("panels.salesOrdersHint")}
              to="/sales-orders"
            />
            <Panel
              title={t("panels.deliveries")}
              count={kpis.pendingDeliveries}
              hint={t("panels.deliveriesHint")}
              to="/deliveries"
            />
            <Panel
              title={t("panels.salesReturns")}
              count={kpis.returnsPending}
              hint={t("panels.salesReturnsHint")}
              to="/sales-returns"
            />
          </div>
        </>
      )}
    </div>
  );
}
