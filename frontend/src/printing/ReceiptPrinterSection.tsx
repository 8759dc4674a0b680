// The receipt printer of this computer on the settings page: paper width, printer, and the
// printer health dialog (with its test slip), so a counter can set its printer up before the first
// sale. The choices live in local storage (printerSettings).
import { useState } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { Card } from "../components/ui";
import { PrinterHealthDialog } from "./PrinterHealthDialog";
import { ThermalPanel } from "./ThermalPanel";
import { usePrinters, useRefreshPrinting } from "./printingApi";
import { readReceiptPrinter, writeReceiptPrinter, type ReceiptPrinter } from "./printerSettings";

export function ReceiptPrinterSection() {
  const { t } = useTranslation("printing");
  const [setting, setSetting] = useState<ReceiptPrinter>(() => readReceiptPrinter());
  const [healthOpen, setHealthOpen] = useState(false);
  const printers = usePrinters({ polling: healthOpen });
  const refresh = useRefreshPrinting();
  const change = (next: Partial<ReceiptPrinter>) => setSetting(writeReceiptPrinter(next));
  return (
    <Card>
      <section className="flex flex-col gap-3 p-4">
        <div>
          <h2 className="text-lg font-semibold">{t("thermal.section")}</h2>
          <p className="text-sm text-muted">{t("thermal.sectionHint")}</p>
        </div>
        <ThermalPanel
          width={setting.width}
          printers={printers.data}
          loading={printers.isLoading}
          error={printers.error}
          printerName={setting.printerName}
          onWidth={(width) => change({ width })}
          onPrinter={(printerName) => change({ printerName: printerName || null })}
          onRefresh={() => refresh(setting.printerName)}
          onHealth={() => setHealthOpen(true)}
        />
      </section>
      <PrinterHealthDialog
        open={healthOpen}
        onClose={() => setHealthOpen(false)}
        printerName={setting.printerName}
        width={setting.width}
        onPrinter={(printerName) => change({ printerName: printerName || null })}
      />
    </Card>
  );
}

/** The way to the document branding page from the settings page. */
export function DocumentBrandingLink() {
  const { t } = useTranslation("printing");
  return (
    <Card>
      <section className="flex flex-wrap items-center justify-between gap-3 p-4">
        <div>
          <h2 className="text-lg font-semibold">{t("settings.link")}</h2>
          <p className="text-sm text-muted">{t("settings.linkHint")}</p>
        </div>
        <Link to="/settings/documents" className="text-sm font-medium text-accent">
          {t("settings.title")}
        </Link>
      </section>
    </Card>
  );
}
