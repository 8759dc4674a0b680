// The top bar: tenant, branch, search, full screen, theme, sync state and user.
import { useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import {
  Search,
  Calculator,
  Maximize2,
  Minimize2,
  Sun,
  Moon,
  RefreshCw,
  CheckCircle2,
  AlertTriangle,
  Clock3,
  CloudOff,
} from "lucide-react";
import { useQueryClient } from "@tanstack/react-query";
import { useSession } from "../state/session";
import { useSyncProgress } from "../state/sync";
import { useSyncStatus, runSyncNow, type SyncStatus } from "../app/syncQueries";
import { toast } from "../state/toasts";
import {
  saveTenantSettings,
  useBuildInfo,
  useTenantSettings,
  tenantNameOf,
  type TenantRecord,
} from "../app/tenantQueries";
import { canOpen } from "../app/routeGate";
import { invoke } from "../ipc/client";
import { errorToast } from "../ipc/errors";
import { storeAnswer } from "../ipc/mutation";
import { isInsideShell } from "../ipc/shellTransport";
import { queryKeys } from "../ipc/queryKeys";
import { formatRelative } from "../lib/format";
import { Badge, Select } from "../components/ui";
import { applyTheme, saveTheme, type Theme } from "./theme";
import { useShell } from "./shellStore";

function initials(name: string | undefined): string {
  return (name ?? "")
    .trim()
    .split(/\s+/)
    .slice(0, 2)
    .map((w) => w.charAt(0).toUpperCase())
    .join("");
}

const STATE_TONES: Record<string, string> = {
  synced: "text-success",
  never: "text-muted",
  offline: "text-warning",
  syncing: "text-info",
  pending: "text-warning",
  failed: "text-danger",
  conflict: "text-warning",
  drift: "text-danger",
};

/**
 * What the indicator shows, from the sync status: a running cycle first, then
 * what needs the user (drift, conflicts), then a failed last cycle (also with
 * writes waiting: they wait because of it), then waiting writes, then synced,
 * which needs a successful cycle on record ("never" otherwise).
 */
export function indicatorState(
  status: SyncStatus | undefined,
  busy: boolean,
  online: boolean,
): keyof typeof STATE_TONES {
  if (busy) return "syncing";
  const state = status?.state ?? "synced";
  if (state === "drift" || state === "conflict") return state;
  if (!online) return "offline";
  if (status?.lastSyncError || state === "failed") return "failed";
  if (state === "pending") return "pending";
  if (!status?.lastSyncedAt) return "never";
  return "synced";
}

function SyncIndicator() {
  const { t } = useTranslation("sync");
  const navigate = useNavigate();
  const { data: status } = useSyncStatus();
  const progress = useSyncProgress();
  const online = useSession((s) => s.isOnline);
  const [running, setRunning] = useState(false);
  const busy =
    running || progress.isSyncing || status?.isSyncing === true || status?.state === "syncing";
  const state = indicatorState(status, busy, online);
  // Conflicts and drift are settled on this PC's sync queue, whose page asks
  // for sync:force (the queue's own commands ask for none, but the route
  // keeps the page to the users who may force a sync). A user who may not
  // open it is told whom to ask, never led to the page's refusal.
  const isOwner = useSession((s) => s.isOwner);
  const permissions = useSession((s) => s.permissions);
  const mayOpenQueue = canOpen("/sync/queue", isOwner, permissions);
  // The failed entries are counted apart from those still waiting, as the
  // queue page's FAILED card counts them.
  const failedEntries = status?.failedCount ?? 0;
  // So are those that wait for another user of this PC to sign in: they are
  // not this user's going out.
  const waiting = status?.waitingCount ?? 0;
  const outbox = Math.max(0, (status?.outboxCount ?? 0) - failedEntries - waiting);
  let text = t(`topbar.${state}`);
  if (state === "syncing" && progress.recordsPulled > 0)
    text = `${text} (${progress.recordsPulled})`;
  else if (state === "failed" && failedEntries > 0)
    text = t("topbar.failedCount", { count: failedEntries });
  else if (state === "pending" && outbox > 0) text = t("topbar.pendingCount", { count: outbox });
  else if (state === "pending" && waiting > 0) text = t("topbar.waitingCount", { count: waiting });
  else if (state === "synced" && status?.lastSyncedAt)
    text = t("topbar.syncedAgo", {
      time: formatRelative(status.lastSyncedAt, undefined, "short"),
    });
  const needsReview = state === "conflict" || state === "drift";
  let tooltip = busy ? text : t("topbar.syncNow");
  if (needsReview)
    tooltip =
      (status?.integrityDriftCount ?? 0) > 0
        ? t("topbar.missingParent", { count: status!.integrityDriftCount })
        : (status?.conflictCount ?? 0) > 0
          ? t("topbar.conflictCount", { count: status!.conflictCount })
          : text;
  if (needsReview && !mayOpenQueue) tooltip = t("topbar.askToSettle", { what: tooltip });
  else if (state === "failed" && status?.lastSyncError)
    tooltip = t("topbar.failedTooltip", { error: status.lastSyncError });
  const Icon =
    state === "syncing"
      ? RefreshCw
      : state === "synced"
        ? CheckCircle2
        : state === "pending" || state === "never"
          ? Clock3
          : state === "offline"
            ? CloudOff
            : AlertTriangle;
  return (
    <button
      type="button"
      title={tooltip}
      data-testid="sync-indicator"
      data-state={state}
      disabled={busy}
      onClick={async () => {
        if (needsReview) {
          if (mayOpenQueue) navigate("/sync/queue");
          else toast({ variant: "warning", title: tooltip });
          return;
        }
        if (busy) return;
        setRunning(true);
        try {
          const outcome = await runSyncNow();
          if (outcome.ok) toast({ variant: "success", title: t("topbar.doneTitle") });
          else
            toast({
              variant: "danger",
              title: t("topbar.failedTitle"),
              description: outcome.error || t("toasts.syncFailed"),
            });
        } finally {
          setRunning(false);
        }
      }}
      className={`flex items-center gap-1.5 whitespace-nowrap rounded-md px-2 py-1 text-sm hover:bg-surface-2 ${STATE_TONES[state]}`}
    >
      <Icon className={`h-4 w-4 ${state === "syncing" ? "animate-spin" : ""}`} aria-hidden />
      <span>{text}</span>
      {(status?.conflictCount ?? 0) > 0 && <Badge tone="warning">{status!.conflictCount}</Badge>}
    </button>
  );
}

let defaultBranchWritten = false;

function BranchControl({ settings }: { settings: TenantRecord | undefined }) {
  const { t } = useTranslation("common");
  const queryClient = useQueryClient();
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const setActiveBranch = useSession((s) => s.setActiveBranch);
  const adoptDefaultBranch = useSession((s) => s.adoptDefaultBranch);
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  const options = settings?.locationOptions ?? [];
  const tenantDefault = settings?.settings?.defaultLocationId ?? null;

  // The branch the user works in changes whatever happens here; a default
  // that could not be written is said, as any failed change is.
  const writeDefault = async (branchId: string) => {
    if (!settings) return;
    try {
      const updated = await saveTenantSettings(
        settings,
        () => ({ defaultLocationId: branchId }),
        (row) => row.settings?.defaultLocationId ?? null,
      );
      storeAnswer(queryClient, queryKeys.tenant.settings(), updated);
    } catch (err) {
      errorToast(err);
      throw err;
    }
  };
  const mayWrite = permissions.has("tenant:update") && isOnline;

  // The tenant's default branch is where a user starts who has chosen none.
  useEffect(() => {
    if (allLocations && tenantDefault && options.some((o) => o.value === tenantDefault))
      adoptDefaultBranch(tenantDefault);
  }, [allLocations, tenantDefault, options, adoptDefaultBranch]);

  useEffect(() => {
    if (
      defaultBranchWritten ||
      !allLocations ||
      !settings ||
      tenantDefault ||
      !activeBranchId ||
      !mayWrite
    )
      return;
    defaultBranchWritten = true;
    writeDefault(activeBranchId).catch(() => {
      defaultBranchWritten = false; // one more try later
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [allLocations, settings, tenantDefault, activeBranchId, mayWrite]);

  if (!allLocations) {
    // A role without "location:list" is sent no branch names: the branch is still the user's own.
    const label =
      options.find((o) => o.value === homeBranchId)?.label ??
      (homeBranchId ? t("labels.yourBranch") : t("topbar.noLocations"));
    return <Badge>{label}</Badge>;
  }
  return (
    <div className="w-48 min-w-[7rem] shrink-[8]">
      <Select
        aria-label={t("topbar.selectLocation")}
        className="h-8"
        disabled={!settings || options.length === 0}
        value={activeBranchId ?? ""}
        onChange={(e) => {
          const branch = e.target.value || null;
          setActiveBranch(branch);
          if (branch && mayWrite && branch !== tenantDefault)
            void writeDefault(branch).catch(() => undefined);
        }}
      >
        <option value="">
          {options.length === 0 ? t("topbar.noLocations") : t("topbar.selectLocation")}
        </option>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </Select>
    </div>
  );
}

export function TopBar() {
  const { t } = useTranslation("common");
  const user = useSession((s) => s.user);
  const { data: settings } = useTenantSettings();
  const { data: buildInfo } = useBuildInfo();
  const setSearchOpen = useShell((s) => s.setSearchOpen);
  const calculatorOpen = useShell((s) => s.calculatorOpen);
  const setCalculatorOpen = useShell((s) => s.setCalculatorOpen);
  const [theme, setTheme] = useState<Theme>(() =>
    document.body.getAttribute("data-theme") === "dark" ? "dark" : "light",
  );
  const insideShell = useMemo(() => isInsideShell(), []);
  const [fullScreen, setFullScreen] = useState(() => !!document.fullscreenElement);

  useEffect(() => applyTheme(theme), [theme]);
  useEffect(() => {
    if (insideShell) {
      // The window's own full-screen state; a change of it resizes the page.
      const read = () =>
        invoke<boolean>("plugin:window|is_fullscreen").then(
          (on) => setFullScreen(on === true),
          () => undefined,
        );
      void read();
      window.addEventListener("resize", read);
      return () => window.removeEventListener("resize", read);
    }
    const onChange = () => setFullScreen(!!document.fullscreenElement);
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, [insideShell]);

  const toggleFullScreen = async () => {
    if (insideShell) {
      const next = !fullScreen;
      try {
        await invoke("plugin:window|set_fullscreen", { value: next });
        setFullScreen(next);
      } catch {
        // the window keeps its state
      }
      return;
    }
    if (document.fullscreenElement) void document.exitFullscreen?.();
    else void document.documentElement.requestFullscreen?.();
  };

  const tenantName = tenantNameOf(settings) ?? t("topbar.tenantFallback");
  const channel = buildInfo?.channel;
  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b border-line bg-surface px-4">
      {/* The company name keeps its room (up to 28rem, a long name whole at
          1,280 px in either language, whatever the sync indicator reads; beyond
          it ends in "…" with the whole name on hover); the branch choice and the
          search's label give way first: its shrink factor is tiny beside the
          branch choice's, so the name loses no pixel while that can give one. */}
      <div className="flex min-w-0 shrink-[0.01] items-center gap-2">
        <span
          className="max-w-[28rem] truncate whitespace-nowrap font-semibold"
          data-testid="tenant-name"
          title={tenantName}
        >
          {tenantName}
        </span>
        {channel && channel !== "prod" && (
          <Badge tone="warning" title={t("topbar.devBadgeTooltip")}>
            {t("topbar.devBadge")}
          </Badge>
        )}
      </div>
      <BranchControl settings={settings} />
      <div className="flex-1" />
      <button
        type="button"
        onClick={() => setSearchOpen(true)}
        aria-label={t("topbar.search")}
        title={t("topbar.search")}
        className="flex h-8 shrink-0 items-center gap-2 whitespace-nowrap rounded-md border border-line px-3 text-sm text-muted hover:bg-surface-2"
      >
        <Search className="h-4 w-4" aria-hidden />
        <span className="hidden 2xl:inline">{t("topbar.search")}</span>
        <kbd className="rounded border border-line px-1 font-mono text-xs">/</kbd>
      </button>
      <button
        type="button"
        title={t("topbar.calculator")}
        aria-label={t("topbar.calculator")}
        aria-pressed={calculatorOpen}
        onClick={() => setCalculatorOpen(!calculatorOpen)}
        className={`rounded-md p-2 hover:bg-surface-2 ${calculatorOpen ? "bg-surface-2 text-accent" : ""}`}
      >
        <Calculator className="h-4 w-4" aria-hidden />
      </button>
      <button
        type="button"
        title={fullScreen ? t("topbar.exitFullScreen") : t("topbar.enterFullScreen")}
        aria-label={fullScreen ? t("topbar.exitFullScreen") : t("topbar.enterFullScreen")}
        onClick={() => void toggleFullScreen()}
        className="rounded-md p-2 hover:bg-surface-2"
      >
        {fullScreen ? (
          <Minimize2 className="h-4 w-4" aria-hidden />
        ) : (
          <Maximize2 className="h-4 w-4" aria-hidden />
        )}
      </button>
      <button
        type="button"
        title={theme === "dark" ? t("topbar.lightMode") : t("topbar.darkMode")}
        aria-label={theme === "dark" ? t("topbar.lightMode") : t("topbar.darkMode")}
        onClick={() => {
          const next = theme === "dark" ? "light" : "dark";
          saveTheme(next);
          setTheme(next);
        }}
        className="rounded-md p-2 hover:bg-surface-2"
      >
        {theme === "dark" ? (
          <Sun className="h-4 w-4" aria-hidden />
        ) : (
          <Moon className="h-4 w-4" aria-hidden />
        )}
      </button>
      <SyncIndicator />
      <div className="flex items-center gap-2">
        <span className="hidden whitespace-nowrap text-sm 2xl:inline">{user?.name}</span>
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent text-xs font-semibold text-accent-fg">
          {initials(user?.name)}
        </span>
      </div>
    </header>
  );
}
