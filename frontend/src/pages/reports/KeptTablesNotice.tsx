// The notice the report pages show while the program prepares its report
// figures after a start that made them afresh (an update, a change of the
// business's time zone): the reports answer from the documents meanwhile,
// and may be slower. It asks how far the preparation got every few seconds
// and is gone once it is done (or when the question fails: nothing to say).
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { invoke } from "../../ipc/client";

export interface KeptTablesProgress {
  preparing: boolean;
  percent: number;
  secondsLeft: number | null;
  tables: { table: string; done: number; total: number; finished: boolean }[];
}

/** How often the notice asks again while the figures are being prepared. */
export const KEPT_TABLES_POLL_MS = 5000;

export function useKeptTablesProgress() {
  return useQuery({
    queryKey: ["reports", "keptTables"],
    queryFn: () => invoke<KeptTablesProgress>("reporting_kept_tables_progress"),
    retry: false,
    meta: { suppressErrorToast: true },
    refetchInterval: (query) => (query.state.data?.preparing ? KEPT_TABLES_POLL_MS : false),
  });
}

export function KeptTablesNotice() {
  const { t } = useTranslation("reports");
  const progress = useKeptTablesProgress();
  const p = progress.data;
  if (!p?.preparing) return null;
  const minutes = p.secondsLeft == null ? null : Math.max(1, Math.ceil(p.secondsLeft / 60));
  return (
    <div
      role="status"
      data-testid="kept-tables-notice"
      className="rounded border border-border bg-surface-2 px-3 py-2 text-sm"
    >
      {t("preparing.text", { percent: p.percent })}
      {minutes != null ? ` ${t("preparing.minutes", { count: minutes })}` : ""}
    </div>
  );
}
