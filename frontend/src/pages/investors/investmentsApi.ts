// The investment, earning-plan and investment-ledger commands behind the
// investor workspace, the investor ledger page and the branch-ownership
// panel. Every change refreshes the three families together (a payout moves
// the ledger, a recorded investment adds a principal entry, a plan names its
// investment) and the transactions (activation and payouts post one).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { useSession } from "../../state/session";
import type { PermissionCode } from "../../lib/permissions";

export type InvestmentKind = "equity" | "loan" | "grant";
export type InvestmentStatus = "draft" | "active" | "closed" | "cancelled";

export interface InvestmentRecord {
  id: string;
  investorId: string;
  investorName: string;
  investmentKind: InvestmentKind;
  investmentNumber: string | null;
  principalAmount: string;
  startDate: string;
  endDate: string | null;
  status: InvestmentStatus;
  notes: string | null;
  createdBy: string;
  equityHolderId: string | null;
  shareClassId: string | null;
  shares: string | null;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export type LedgerEntryType =
  "principal_in" | "accrual" | "payout" | "offset" | "credit" | "adjustment";

export interface InvestmentLedgerEntryRecord {
  id: string;
  investmentId: string;
  entryType: LedgerEntryType;
  entryDate: string;
  amount: string;
  referenceType?: string;
  referenceId?: string;
  notes?: string;
  version: number;
}

/** One line of the tenant's ledger, with the investor's running balance after it. */
export interface InvestmentLedgerLine {
  id: string;
  tenantId: string;
  investmentId: string;
  investorId: string;
  investorName: string;
  occurredAt: string;
  reference: string;
  referenceType: string | null;
  referenceId: string | null;
  entryType: LedgerEntryType;
  amountIn: string;
  amountOut: string;
  balanceAfter: string;
  notes: string | null;
  version: number;
}

export type EarningMethod = "profit_share" | "percent_principal" | "fixed_amount";
export type PlanPeriod = "monthly" | "quarterly" | "custom";
export type PlanScope = "company" | "location" | "product";
export type ProfitBasis = "gross" | "net";
export type PlanStatus = "active" | "paused" | "ended";

export interface InvestmentPlanRecord {
  warnings?: string[];
  id: string;
  investmentId: string;
  method: EarningMethod;
  period: PlanPeriod;
  scope: PlanScope;
  locationId?: string;
  profitBasis?: ProfitBasis;
  profitSharePercent?: string;
  ratePercent?: string;
  fixedAmount?: string;
  displayName: string;
  targetAmount: string;
  notes?: string;
  startDate: string;
  endDate?: string;
  status: PlanStatus;
  version: number;
  createdAt: string;
  updatedAt: string;
  productIds?: string[];
}

/** The plan part of a create request (also the plan an investment is recorded with). */
export interface PlanRequest {
  investmentId: string;
  displayName: string;
  method: EarningMethod;
  period: PlanPeriod;
  scope: PlanScope;
  locationId?: string;
  profitBasis?: ProfitBasis;
  profitSharePercent?: string;
  ratePercent?: string;
  fixedAmount?: string;
  targetAmount: string;
  notes?: string;
  startDate: string;
  endDate?: string;
  productIds: string[];
}

export interface RecordInvestmentRequest {
  investorId: string;
  investmentKind: InvestmentKind;
  principalAmount: string;
  startDate: string;
  endDate?: string;
  notes?: string;
  plan?: PlanRequest;
}

export interface RecordInvestmentResult {
  investment: InvestmentRecord;
  plan?: InvestmentPlanRecord;
  ledgerEntry: InvestmentLedgerEntryRecord;
  financeTransaction: { id: string; txNumber?: string | null };
}

export type PayoutMethod = "cash" | "bank" | "card" | "credit" | "other";
/** The methods a payout dialog offers: those that record money ("credit" moves none). */
export const PAYOUT_METHODS: readonly PayoutMethod[] = ["cash", "bank", "card", "other"];

export interface PayoutRequest {
  investmentId: string;
  amount: string;
  date: string;
  method: PayoutMethod;
  notes?: string;
}

export interface PayoutResult {
  ledgerEntry: InvestmentLedgerEntryRecord;
  financeTransactionId: string;
}

export const investmentKeys = familyKeys("investments");
export const investmentPlanKeys = familyKeys("investmentPlans");
export const investmentLedgerKeys = familyKeys("investmentLedger");

const REFRESHED = ["investments", "investmentPlans", "investmentLedger", "transactions"];

/** A list query sent only to a user who holds its code (else it stays idle). */
function useListQuery<T>(family: readonly unknown[], command: string, permission: PermissionCode) {
  const allowed = useSession((s) => s.permissions.has(permission));
  return useQuery({
    queryKey: [...family, "list"],
    queryFn: () => invoke<T[]>(command),
    enabled: allowed,
  });
}

export const useInvestments = () =>
  useListQuery<InvestmentRecord>(investmentKeys.all, "investment_list", "investment:list");
export const useInvestmentPlans = () =>
  useListQuery<InvestmentPlanRecord>(
    investmentPlanKeys.all,
    "investment_plan_list",
    "investment_plan:list",
  );
export const useInvestmentLedger = () =>
  useListQuery<InvestmentLedgerLine>(
    investmentLedgerKeys.all,
    "investment_ledger_list",
    "investment_ledger:list",
  );

function useInvestmentMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      for (const family of REFRESHED) void client.invalidateQueries({ queryKey: [family] });
    },
  });
}

const asReq = <T>(req: T) => ({ req });

export const useRecordInvestment = () =>
  useInvestmentMutation<RecordInvestmentRequest, RecordInvestmentResult>(
    "investment_record",
    asReq,
  );
export const useUpdateInvestment = () =>
  useInvestmentMutation<Record<string, unknown>, InvestmentRecord>("investment_update", asReq);
export const useCloseInvestment = () =>
  useInvestmentMutation<{ id: string; version: number }, InvestmentRecord>(
    "investment_close",
    asReq,
  );
export const usePayout = () =>
  useInvestmentMutation<PayoutRequest, PayoutResult>("investment_payout_create", asReq);
export const useCreatePlan = () =>
  useInvestmentMutation<PlanRequest, InvestmentPlanRecord>("investment_plan_create", asReq);
export const useUpdatePlan = () =>
  useInvestmentMutation<Record<string, unknown>, InvestmentPlanRecord>(
    "investment_plan_update",
    asReq,
  );
export const useDeletePlan = () =>
  useInvestmentMutation<{ id: string; version: number }, null>("investment_plan_delete", (v) => v);
