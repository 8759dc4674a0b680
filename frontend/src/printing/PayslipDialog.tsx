/**
 * The payslip of one employee in a payroll run: one A4 sheet, printed through the system print.
 *
 *   <PayslipButton run={run} item={item} employeeId={item.userId} />
 */
import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { Printer } from "lucide-react";
import { Button, Modal } from "../components/ui";
import { invoke } from "../ipc/client";
import { useTenantSettings } from "../app/tenantQueries";
import { companyBlock, tenantOf } from "./branding";
import { PrintRoot } from "./PrintDialog";
import { PreviewFrame } from "./PreviewFrame";
import { DocumentHeader } from "./StatementSheets";
import {
  payslipModel,
  type PayslipEmployee,
  type PayslipItem,
  type PayslipModel,
  type PayslipRun,
} from "./payslip";
import { printDocument, sheetClass } from "./sheets";

const MUTED = "#6b7280";
const BRAND = "#2b3a8f";
const box = { border: "1px solid #e2e4ee", borderRadius: 6, padding: "10px 12px" } as const;
const row = { display: "flex", justifyContent: "space-between", padding: "3px 0" } as const;

export function PayslipSheet({ model }: { model: PayslipModel }) {
  const info: [string, string, boolean?][] = [
    ["Employee Name", model.employeeName],
    ["Employee Code", model.employeeCode, true],
    ["Period / Run", `${model.periodLabel} (${model.runNumber})`],
  ];
  if (model.designation) info.push(["Designation", model.designation]);
  if (model.department) info.push(["Department", model.department]);
  const logoHeight = Math.max(48, 16.25 + 13.65 * model.company.lines.length);
  return (
    <section
      className={sheetClass("a4")}
      data-testid="payslip-sheet"
      dir="ltr"
      style={{ fontSize: 12, color: "#2d3340", display: "flex", flexDirection: "column", gap: 12 }}
    >
      <DocumentHeader company={model.company} title={model.title} logoHeight={logoHeight} />
      <div style={{ borderTop: "1.5px solid #0f1117" }} />
      <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 10 }}>
        {info.map(([label, value, mono]) => (
          <div key={label}>
            <div style={{ color: MUTED, fontSize: 10 }}>{label}</div>
            <div
              style={{
                fontWeight: 700,
                fontFamily: mono ? "JetBrains Mono, monospace" : undefined,
              }}
            >
              <bdi>{value}</bdi>
            </div>
          </div>
        ))}
      </div>
      <div style={{ display: "flex", gap: 12 }}>
        <div style={{ ...box, flex: 1 }} data-testid="payslip-earnings">
          <div style={{ fontWeight: 700, marginBottom: 6 }}>Earnings</div>
          {model.earnings.map((e) => (
            <div key={e.label} style={row}>
              <span>{e.label}</span>
              <span>{e.value}</span>
            </div>
          ))}
          <div style={{ ...row, borderTop: "1px solid #e2e4ee", marginTop: 6, fontWeight: 700 }}>
            <span>Total Earnings</span>
            <span>{model.totalEarnings}</span>
          </div>
        </div>
        <div style={{ ...box, flex: 1 }} data-testid="payslip-deductions">
          <div style={{ fontWeight: 700, marginBottom: 6 }}>Deductions</div>
          {model.hasDeductions ? (
            model.deductions.map((d) => (
              <div key={d.label} style={row}>
                <span>{d.label}</span>
                <span>-{d.value}</span>
              </div>
            ))
          ) : (
            <div style={{ color: MUTED }}>No deductions</div>
          )}
          <div style={{ ...row, borderTop: "1px solid #e2e4ee", marginTop: 6, fontWeight: 700 }}>
            <span>Total Deductions</span>
            <span>{model.hasDeductions ? `-${model.totalDeductions}` : "0"}</span>
          </div>
        </div>
      </div>
      <div style={{ ...box, background: "#e8ebf8" }} data-testid="payslip-net">
        <div style={{ fontWeight: 700 }}>Net Payable Amount</div>
        <div style={{ color: MUTED, fontSize: 10 }}>
          Gross + Allowances + Overtime + Commission − Deductions
        </div>
        <div style={{ color: BRAND, fontSize: 20, fontWeight: 700 }}>{model.netPay}</div>
      </div>
      {model.notes && (
        <div style={box}>
          <div style={{ fontWeight: 700 }}>Notes</div>
          <div style={{ whiteSpace: "pre-line" }}>
            <bdi>{model.notes}</bdi>
          </div>
        </div>
      )}
      <div style={{ color: MUTED, fontSize: 10 }}>{model.generatedAtNote}</div>
    </section>
  );
}

export function PayslipDialog({
  open,
  onClose,
  run,
  item,
  employeeId,
}: {
  open: boolean;
  onClose: () => void;
  run: PayslipRun;
  item: PayslipItem;
  employeeId: string;
}) {
  const { t } = useTranslation(["printing", "common"]);
  const settings = useTenantSettings();
  const employee = useQuery({
    queryKey: ["employees", "detail", employeeId],
    queryFn: () => invoke<PayslipEmployee>("hr_get_employee", { id: employeeId }),
    enabled: open && !!employeeId,
    retry: false,
    // Without the record the payslip names the employee from the run.
    meta: { suppressErrorToast: true },
  });
  const rootRef = useRef<HTMLDivElement>(null);
  const tenant = tenantOf(settings.data);
  const model = useMemo(
    () =>
      payslipModel(run, item, employee.data, {
        company: companyBlock(tenant.name, tenant.branding),
        currencyCode: tenant.currencyCode,
      }),
    [run, item, employee.data, tenant.name, tenant.branding, tenant.currencyCode],
  );
  const title = t("kinds.payslip");
  return (
    <Modal open={open} title={title} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="payslip-dialog">
        <h2 className="text-lg font-semibold">{title}</h2>
        <PreviewFrame>
          <PrintRoot rootRef={rootRef}>
            <PayslipSheet model={model} />
          </PrintRoot>
        </PreviewFrame>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          <Button
            disabled={employee.isLoading}
            onClick={() => void printDocument(rootRef.current, "a4", model.title)}
          >
            {t("dialog.print")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export function PayslipButton({
  run,
  item,
  employeeId,
}: {
  run: PayslipRun;
  item: PayslipItem;
  employeeId: string;
}) {
  const { t } = useTranslation("printing");
  const [open, setOpen] = useState(false);
  const label = t("payslip.button");
  return (
    <>
      <Button
        size="sm"
        variant="ghost"
        title={label}
        aria-label={label}
        onClick={() => setOpen(true)}
      >
        <Printer className="h-4 w-4" aria-hidden />
      </Button>
      {open && (
        <PayslipDialog
          open
          onClose={() => setOpen(false)}
          run={run}
          item={item}
          employeeId={employeeId}
        />
      )}
    </>
  );
}
