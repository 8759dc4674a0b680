// The salespeople of one bill of a sales order ("Salespeople & Commission —
// <bill>", or "— Order Default" for the order level): each row names an
// employee, a commission type (a fixed amount, or a share of the product
// commission) and its amount or share, with the estimated commission when
// the user may read commission. Saving replaces that bill's salespeople.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Alert, Button, Input, Modal, Select, Spinner } from "../../components/ui";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { employeeStore, type EmployeeRecord } from "../hr/employeesApi";
import {
  useAssignSalesmen,
  useCommissionEstimates,
  useOrderSalesmen,
  type SalesmanAssignment,
} from "./commissionApi";
import {
  assignRequest,
  emptyRow,
  hasErrors,
  rowsOfBill,
  validateSalespeople,
  type SalespeopleErrors,
  type SalespersonRow,
} from "./commissionModel";

export function SalespeopleDialog({
  salesOrderId,
  billReference,
  onClose,
}: {
  salesOrderId: string;
  billReference: string | null;
  onClose: () => void;
}) {
  const { t } = useTranslation("commission");
  const current = useOrderSalesmen(salesOrderId);
  // Held here, so the save on its way keeps the dialog open (Cancel disabled, Escape ignored):
  // the dialog raises its refusal itself. Reading the order's salespeople only makes it wait.
  const assign = useAssignSalesmen();
  const title = t("salespeople.title", {
    bill: billReference ?? t("salespeople.orderDefault"),
  });
  return (
    <Modal open title={title} onClose={onClose} dismissable={!assign.isPending}>
      <div className="flex flex-col gap-3" data-testid="salespeople-dialog">
        <h2 className="text-lg font-semibold">{title}</h2>
        {current.isPending ? (
          <Spinner />
        ) : current.isError ? (
          <Alert>{t("salespeople.loadFailed")}</Alert>
        ) : (
          <SalespeopleEditor
            salesOrderId={salesOrderId}
            billReference={billReference}
            assignments={current.data ?? []}
            assign={assign}
            onClose={onClose}
          />
        )}
      </div>
    </Modal>
  );
}

function SalespeopleEditor({
  salesOrderId,
  billReference,
  assignments,
  assign,
  onClose,
}: {
  salesOrderId: string;
  billReference: string | null;
  assignments: SalesmanAssignment[];
  assign: ReturnType<typeof useAssignSalesmen>;
  onClose: () => void;
}) {
  const { t } = useTranslation(["commission", "common"]);
  const canReadCommission = useSession((s) => s.permissions.has("commission:read"));
  const employees = employeeStore.useListQuery();
  const estimates = useCommissionEstimates([salesOrderId], canReadCommission);
  const [rows, setRows] = useState<SalespersonRow[]>(() => rowsOfBill(assignments, billReference));
  const [errors, setErrors] = useState<SalespeopleErrors>({ rows: {} });
  const active = useMemo(
    () =>
      ((employees.data ?? []) as EmployeeRecord[]).filter(
        (e) => e.status === "active" || rows.some((r) => r.employeeId === e.id),
      ),
    [employees.data, rows],
  );
  // The estimate of a saved assignment, by employee, for this bill.
  const estimateOf = useMemo(() => {
    const byAssignment = new Map((estimates.data ?? []).map((e) => [e.assignmentId, e]));
    const out = new Map<string, string>();
    for (const a of assignments) {
      if ((a.billReference ?? null) !== billReference) continue;
      const e = byAssignment.get(a.id);
      if (e) out.set(a.employeeId, e.estimatedAmount);
    }
    return out;
  }, [estimates.data, assignments, billReference]);

  const setRow = (key: string, patch: Partial<SalespersonRow>) =>
    setRows((all) => all.map((r) => (r.key === key ? { ...r, ...patch } : r)));

  const save = () => {
    const found = validateSalespeople(rows);
    setErrors(found);
    if (hasErrors(found)) return;
    assign.mutate(assignRequest(salesOrderId, billReference, rows), {
      onSuccess: () => {
        showSuccess(t("salespeople.saved"));
        onClose();
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "commission:salespeople.saveFailed" }),
    });
  };

  return (
    <>
      {rows.length === 0 && <p className="text-sm text-muted">{t("salespeople.empty")}</p>}
      {rows.map((row, index) => {
        const n = index + 1;
        const problem = errors.rows[row.key];
        const estimate = estimateOf.get(row.employeeId);
        return (
          <div
            key={row.key}
            className="grid items-end gap-2 md:grid-cols-12"
            data-testid="salesperson"
          >
            <div className="md:col-span-4">
              <RecordChoice
                kind="employee"
                aria-label={t("salespeople.employee", { n })}
                items={active}
                value={row.employeeId}
                invalid={problem === "employee" || problem === "duplicate"}
                placeholder={t("salespeople.chooseEmployee")}
                onChange={(employeeId) => setRow(row.key, { employeeId })}
              />
            </div>

            <Select
              aria-label={t("salespeople.type", { n })}
              className="md:col-span-3"
              value={row.commissionType}
              onChange={(e) =>
                setRow(row.key, {
                  commissionType: e.target.value as SalespersonRow["commissionType"],
                })
              }
            >
              <option value="product_based">{t("salespeople.types.product_based")}</option>
              <option value="fixed_amount">{t("salespeople.types.fixed_amount")}</option>
            </Select>
            <Input
              aria-label={t(
                row.commissionType === "fixed_amount" ? "salespeople.amount" : "salespeople.share",
                { n },
              )}
              className="ltr-field md:col-span-2"
              inputMode="decimal"
              placeholder={
                row.commissionType === "product_based" ? t("salespeople.equalShare") : ""
              }
              value={row.commissionValue}
              aria-invalid={problem === "value" || problem === "share"}
              onChange={(e) => setRow(row.key, { commissionValue: e.target.value })}
            />
            <div
              className="text-end font-mono text-sm md:col-span-2"
              data-testid="salesperson-estimate"
            >
              {canReadCommission && estimate !== undefined ? formatMoney(estimate) : ""}
            </div>
            <Button
              type="button"
              size="sm"
              variant="secondary"
              aria-label={t("salespeople.remove", { n })}
              onClick={() => setRows((all) => all.filter((r) => r.key !== row.key))}
            >
              ×
            </Button>
            {problem && (
              <span className="text-xs text-danger md:col-span-12">
                {t(`salespeople.errors.${problem}`)}
              </span>
            )}
          </div>
        );
      })}
      {errors.shareTotal !== undefined && (
        <Alert>{t("salespeople.errors.shareTotal", { value: errors.shareTotal })}</Alert>
      )}
      <div className="flex justify-between gap-2">
        <Button
          type="button"
          variant="secondary"
          size="sm"
          onClick={() => setRows((all) => [...all, emptyRow()])}
        >
          {t("salespeople.add")}
        </Button>
        <div className="flex gap-2">
          <Button type="button" variant="secondary" disabled={assign.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="button" busy={assign.isPending} onClick={save}>
            {t("salespeople.save")}
          </Button>
        </div>
      </div>
    </>
  );
}
