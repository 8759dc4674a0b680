/**
 * The account statement of a customer, supplier or investor: a location (not for investors), a
 * period, the paginated sheets, print and share.
 *
 *   <StatementButton partyType="customer" partyId={id} permission="customer:read" />
 *   <StatementButton partyType="investor" partyId={investorId} partyName={name}
 *     permission="investor:read" />
 */
import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { Alert, Button, Field, Input, Modal, Select, Spinner } from "../components/ui";
import { invoke } from "../ipc/client";
import { errorText } from "../ipc/errors";
import { todayText } from "../lib/format";
import { useSession } from "../state/session";
import type { PermissionCode } from "../lib/permissions";
import { useTenantSettings } from "../app/tenantQueries";
import { companyBlock, tenantOf } from "./branding";
import { documentTitle, PrintRoot } from "./PrintDialog";
import { PreviewFrame } from "./PreviewFrame";
import { ShareButton } from "./ShareButton";
import { StatementSheets } from "./StatementSheets";
import { printDocument } from "./sheets";
import {
  investorEntries,
  investorStatementModel,
  partyStatementModel,
  statementFileName,
  type InvestorLedgerEntry,
  type PartyStatementRecord,
  type StatementPartyType,
} from "./statement";

const ALL = "";

/** The period a statement opens on: January 1 of this year to today, the workspace's business day. */
export function openingPeriod(now: Date = new Date()) {
  const today = todayText(now);
  return { dateFrom: `${today.slice(0, 4)}-01-01`, dateTo: today };
}

export function StatementDialog({
  open,
  onClose,
  partyType,
  partyId,
  partyName,
}: {
  open: boolean;
  onClose: () => void;
  partyType: StatementPartyType;
  partyId: string;
  /** The investor's name (customers and suppliers are named by their statement). */
  partyName?: string;
}) {
  const { t } = useTranslation(["printing", "common"]);
  const settings = useTenantSettings();
  const allLocations = useSession((s) => s.allLocations);
  const homeBranchId = useSession((s) => s.homeBranchId);
  const locked = !allLocations;
  const [location, setLocation] = useState<string>(ALL);
  const [period, setPeriod] = useState(openingPeriod);
  const rootRef = useRef<HTMLDivElement>(null);
  const investor = partyType === "investor";
  const locationId = locked ? homeBranchId : location === ALL ? null : location;

  const source = useQuery<InvestorLedgerEntry[] | PartyStatementRecord>({
    queryKey: investor
      ? ["printing", "statement", "investors"]
      : ["printing", "statement", partyType, partyId, period, locationId],
    queryFn: () =>
      investor
        ? invoke<InvestorLedgerEntry[]>("investment_ledger_list")
        : invoke<PartyStatementRecord>("reporting_get_party_statement", {
            input: { partyType, partyId, ...period, locationId },
          }),
    enabled: open && !!partyId && !!period.dateFrom && !!period.dateTo,
    retry: false,
    meta: { suppressErrorToast: true },
  });

  const tenant = tenantOf(settings.data);
  const paper = tenant.branding.defaultPaperSize;
  const model = useMemo(() => {
    if (!source.data) return null;
    const ctx = {
      company: companyBlock(tenant.name, tenant.branding),
      currencyCode: tenant.currencyCode,
      t: t as (key: string, options?: Record<string, unknown>) => string,
    };
    if (investor) {
      const entries = investorEntries(
        source.data as InvestorLedgerEntry[],
        partyId,
        period.dateFrom,
        period.dateTo,
      );
      return investorStatementModel(
        partyName ?? entries[0]?.investorName ?? "",
        entries,
        period,
        ctx,
      );
    }
    return partyStatementModel(source.data as PartyStatementRecord, locationId === null, ctx);
  }, [
    source.data,
    tenant.name,
    tenant.branding,
    tenant.currencyCode,
    t,
    investor,
    partyId,
    partyName,
    period,
    locationId,
  ]);

  const setDate = (key: "dateFrom" | "dateTo", value: string) => {
    // Clearing a date keeps the one before.
    if (value) setPeriod((p) => ({ ...p, [key]: value }));
  };
  const print = () => {
    if (!model) return;
    void printDocument(rootRef.current, paper, model.partyName || model.title);
  };
  const locations = settings.data?.locationOptions ?? [];

  return (
    <Modal open={open} title={t("statement.dialogTitle")} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="statement-dialog">
        <h2 className="text-lg font-semibold">{t("statement.dialogTitle")}</h2>
        <div className="grid gap-3 sm:grid-cols-3">
          {!investor && (
            <Field id="statement-location" label={t("statement.location")}>
              <Select
                id="statement-location"
                value={locked ? (homeBranchId ?? "") : location}
                disabled={locked}
                onChange={(e) => setLocation(e.target.value)}
              >
                {!locked && <option value={ALL}>{t("statement.allBranches")}</option>}
                {locked && !locations.some((l) => l.value === homeBranchId) && (
                  <option value={homeBranchId ?? ""}>{homeBranchId ?? ""}</option>
                )}
                {locations.map((l) => (
                  <option key={l.value} value={l.value}>
                    {l.label}
                  </option>
                ))}
              </Select>
            </Field>
          )}
          <Field id="statement-from" label={t("statement.from")}>
            <Input
              id="statement-from"
              type="date"
              value={period.dateFrom}
              onChange={(e) => setDate("dateFrom", e.target.value)}
            />
          </Field>
          <Field id="statement-to" label={t("statement.to")}>
            <Input
              id="statement-to"
              type="date"
              value={period.dateTo}
              onChange={(e) => setDate("dateTo", e.target.value)}
            />
          </Field>
        </div>
        {source.isLoading ? (
          <Spinner label={t("statement.dialogTitle")} />
        ) : source.error || !model ? (
          <Alert>
            {t("dialog.loadFailed")} {source.error ? errorText(source.error, "") : ""}
          </Alert>
        ) : (
          <PreviewFrame>
            <PrintRoot rootRef={rootRef}>
              <StatementSheets model={model} paper={paper} />
            </PrintRoot>
          </PreviewFrame>
        )}
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          <ShareButton
            getRoot={() => rootRef.current}
            fileName={model ? statementFileName(model.partyName, model.title) : undefined}
            title={model ? documentTitle(model.title, model.partyName.trim() || null) : undefined}
            paper={paper}
            partyName={model?.partyName}
            partyPhone={model?.sharePhone ?? null}
            disabled={!model || source.isFetching}
          />
          <Button disabled={!model || source.isFetching} onClick={print}>
            {t("dialog.print")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export function StatementButton({
  partyType,
  partyId,
  partyName,
  permission,
  size = "md",
}: {
  partyType: StatementPartyType;
  partyId: string | null | undefined;
  partyName?: string;
  permission: PermissionCode;
  size?: "sm" | "md";
}) {
  const { t } = useTranslation("printing");
  const permissions = useSession((s) => s.permissions);
  const [open, setOpen] = useState(false);
  if (!permissions.has(permission)) return null;
  return (
    <>
      <Button size={size} variant="secondary" disabled={!partyId} onClick={() => setOpen(true)}>
        {t("statement.button")}
      </Button>
      {open && partyId && (
        <StatementDialog
          open
          onClose={() => setOpen(false)}
          partyType={partyType}
          partyId={partyId}
          partyName={partyName}
        />
      )}
    </>
  );
}
