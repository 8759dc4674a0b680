// The export button of a list page: the table as the page shows it (its
// column labels and the texts of its visible rows) saved as CSV, XLSX or PDF
// through `export_table`, which asks where to save. A dismissed dialog is no
// failure and shows nothing.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Download } from "lucide-react";
import { Button } from "./ui";
import { invoke } from "../ipc/client";
import { errorToast, showSuccess } from "../ipc/errors";

export const EXPORT_FORMATS = ["csv", "xlsx", "pdf"] as const;
export type ExportFormat = (typeof EXPORT_FORMATS)[number];

export interface ExportTable {
  columns: string[];
  rows: string[][];
}

/** The `export_table` input of a table: every cell a text. */
export function exportTableInput(name: string, format: ExportFormat, table: ExportTable) {
  return {
    input: {
      name,
      format,
      columns: table.columns,
      rows: table.rows.map((row) => row.map((cell) => String(cell ?? ""))),
    },
  };
}

export function TableExportButton({
  name,
  table,
  disabled,
}: {
  /** The file's base name, e.g. the page title. */
  name: string;
  /** Built when an export is asked for, from what the page shows then. */
  table: () => ExportTable;
  disabled?: boolean;
}) {
  const { t } = useTranslation("reports");
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);

  const run = async (format: ExportFormat) => {
    setOpen(false);
    setBusy(true);
    try {
      const saved = await invoke<boolean>("export_table", exportTableInput(name, format, table()));
      if (saved === true)
        showSuccess(t("export.saved"), t("export.savedAs", { format: format.toUpperCase() }));
    } catch (err) {
      errorToast(err, { errorFallbackKey: "reports:export.failed" });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="relative" ref={box}>
      <Button
        variant="secondary"
        disabled={disabled || busy}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        <Download className="h-4 w-4" aria-hidden />
        {busy ? t("export.busy") : t("export.button")}
      </Button>
      {open && (
        <div
          role="menu"
          aria-label={t("export.menu")}
          className="absolute end-0 z-20 mt-1 flex w-44 flex-col rounded-lg border border-line bg-surface p-1 shadow-lg"
        >
          {EXPORT_FORMATS.map((format) => (
            <button
              key={format}
              type="button"
              role="menuitem"
              className="rounded px-3 py-2 text-start text-sm hover:bg-surface-2"
              onClick={() => void run(format)}
            >
              {t(`export.as.${format}`)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
