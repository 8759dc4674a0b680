// The receipt printer and paper width of this computer: the print dialog and the label dialogs
// show it above their receipt, and the printer health dialog opens from it.
import { useTranslation } from "react-i18next";
import { Alert, Button, Field, Select } from "../components/ui";
import { errorText } from "../ipc/errors";
import { PAPER_58MM, PAPER_80MM } from "./escpos";
import { isHealthy, type PrinterInfo } from "./printingApi";
import type { PaperWidth } from "./printerSettings";

export function printerLabel(printer: PrinterInfo, defaultText: string): string {
  return printer.isDefault ? `${printer.name} · ${defaultText}` : printer.name;
}

export function PrinterChoice({
  printers,
  loading,
  error = null,
  printerName,
  onPrinter,
  idPrefix = "thermal",
}: {
  printers: PrinterInfo[] | undefined;
  loading: boolean;
  /** Why the printers could not be listed: an empty choice is then no "no printers". */
  error?: unknown;
  printerName: string | null;
  onPrinter: (name: string) => void;
  idPrefix?: string;
}) {
  const { t } = useTranslation("printing");
  return (
    <Field id={`${idPrefix}-printer`} label={t("thermal.printer")}>
      <Select
        id={`${idPrefix}-printer`}
        value={printerName ?? ""}
        disabled={loading}
        onChange={(e) => onPrinter(e.target.value)}
      >
        <option value="">{t("thermal.selectPrinter")}</option>
        {printerName && !printers?.some((p) => p.systemName === printerName) && (
          <option value={printerName}>{printerName}</option>
        )}
        {(printers ?? []).map((p) => (
          <option key={p.systemName} value={p.systemName}>
            {printerLabel(p, t("thermal.default"))}
          </option>
        ))}
      </Select>
      {!!error && (
        <Alert>
          {t("thermal.listFailed")} {errorText(error, "")}
        </Alert>
      )}
    </Field>
  );
}

export function ThermalPanel({
  width,
  printers,
  loading,
  error = null,
  printerName,
  onWidth,
  onPrinter,
  onRefresh,
  onHealth,
}: {
  width: PaperWidth;
  printers: PrinterInfo[] | undefined;
  loading: boolean;
  error?: unknown;
  printerName: string | null;
  onWidth: (width: PaperWidth) => void;
  onPrinter: (name: string) => void;
  onRefresh: () => void;
  onHealth: () => void;
}) {
  const { t } = useTranslation("printing");
  const chosen = printers?.find((p) => p.systemName === printerName);
  return (
    <div className="flex flex-col gap-3" data-testid="thermal-panel">
      <Field id="thermal-width" label={t("thermal.width")}>
        <Select
          id="thermal-width"
          value={String(width)}
          onChange={(e) => onWidth(Number(e.target.value) === PAPER_58MM ? PAPER_58MM : PAPER_80MM)}
        >
          <option value={PAPER_58MM}>{t("thermal.width58")}</option>
          <option value={PAPER_80MM}>{t("thermal.width80")}</option>
        </Select>
      </Field>
      <PrinterChoice
        printers={printers}
        loading={loading}
        error={error}
        printerName={printerName}
        onPrinter={onPrinter}
      />
      {!loading && printers && printers.length === 0 && (
        <p className="text-sm text-muted">{t("thermal.noPrinters")}</p>
      )}
      <p className="text-xs text-muted">{t("thermal.codePageNote")}</p>
      <div className="flex gap-2">
        <Button variant="secondary" onClick={onRefresh}>
          {t("thermal.refreshPrinters")}
        </Button>
        <Button variant="secondary" onClick={onHealth}>
          {t("health.open")}
        </Button>
      </div>
      {chosen && !isHealthy(chosen) && (
        <Alert tone="warning">
          <p className="font-medium">{t("health.stoppedTitle")}</p>
          <p>{t("health.stoppedMessage")}</p>
          <Button variant="secondary" onClick={onHealth}>
            {t("health.fix")}
          </Button>
        </Alert>
      )}
    </div>
  );
}
