// The profit pool commands behind the pools page, and the accrual run that
// the ledger page and the investor workspace offer ("Generate accruals").
// There is no pool permission: pools are read and changed under the earning
// plans' codes. A pool change refreshes the pools and their periods; an
// accrual run also the ledger and the plans' next accrual dates.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { useSession } from "../../state/session";
import type { InvestmentLedgerEntryRecord, PlanPeriod, PlanScope } from "./investmentsApi";

export type PoolStatus = "draft" | "active" | "closed";
export type PoolPeriod = Exclude<PlanPeriod, "custom">;

export interface PoolMemberRecord {
  id: string;
  investmentId: string;
  sharePercent: string;
}

export interface InvestmentPoolRecord {
  id: string;
  tenantId: string;
  name: string;
  scope: PlanScope;
  locationId: string | null;
  productIds: string[];
  retainedPercent: string;
  period: PoolPeriod;
  startDate: string;
  endDate: string | null;
  status: PoolStatus;
  notes: string | null;
  members: PoolMemberRecord[];
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface PoolMemberInput {
  investmentId: string;
  sharePercent: string;
}

export interface PoolRequest {
  name: string;
  scope: PlanScope;
  locationId?: string;
  productIds: string[];
  retainedPercent: string;
  period: PoolPeriod;
  startDate: string;
  endDate?: string;
  notes?: string;
  members: PoolMemberInput[];
}

export interface UpdatePoolRequest extends PoolRequest {
  id: string;
  status: PoolStatus;
  version: number;
}

export interface PoolMemberAllocation {
  investmentId: string;
  sharePercent: string;
  amount: string;
  ledgerEntryId: string | null;
}

export interface PoolPeriodRecord {
  id: string;
  poolId: string;
  poolName: string;
  periodStart: string;
  periodEnd: string;
  revenue: string;
  returns: string;
  cogs: string;
  returnedCost: string;
  grossProfit: string;
  retainedPercent: string;
  retainedAmount: string;
  distributableAmount: string;
  computedAt: string;
  allocations: PoolMemberAllocation[];
}

export interface AccrualRunResult {
  createdPoolPeriods: PoolPeriodRecord[];
  created: InvestmentLedgerEntryRecord[];
  skippedProfitShare: number;
}

export const poolKeys = familyKeys("pools");
export const poolPeriodKeys = familyKeys("poolPeriods");

export function usePools() {
  const allowed = useSession((s) => s.permissions.has("investment_plan:list"));
  return useQuery({
    queryKey: [...poolKeys.all, "list"],
    queryFn: () => invoke<InvestmentPoolRecord[]>("investment_pool_list"),
    enabled: allowed,
  });
}

export function usePoolPeriods(poolId: string | undefined) {
  const allowed = useSession((s) => s.permissions.has("investment_plan:read"));
  return useQuery({
    queryKey: [...poolPeriodKeys.all, poolId],
    queryFn: () => invoke<PoolPeriodRecord[]>("investment_pool_periods", { poolId }),
    enabled: allowed && !!poolId,
  });
}

export function usePoolPeriod(id: string | undefined) {
  const allowed = useSession((s) => s.permissions.has("investment_plan:read"));
  return useQuery({
    queryKey: [...poolPeriodKeys.all, "one", id],
    queryFn: () => invoke<PoolPeriodRecord>("investment_pool_period_get", { id }),
    enabled: allowed && !!id,
  });
}

function usePoolMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
  refreshed: readonly string[],
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      for (const family of refreshed) void client.invalidateQueries({ queryKey: [family] });
    },
  });
}

const POOL_FAMILIES = ["pools", "poolPeriods"];

export const useCreatePool = () =>
  usePoolMutation<PoolRequest, InvestmentPoolRecord>(
    "investment_pool_create",
    (req) => ({ req }),
    POOL_FAMILIES,
  );
export const useUpdatePool = () =>
  usePoolMutation<UpdatePoolRequest, InvestmentPoolRecord>(
    "investment_pool_update",
    (req) => ({ req }),
    POOL_FAMILIES,
  );
export const useDeletePool = () =>
  usePoolMutation<{ id: string; version: number }, null>(
    "investment_pool_delete",
    (input) => input,
    POOL_FAMILIES,
  );
/** The accrual run: every ended plan and pool period up to today, each once. */
export const useGenerateAccruals = () =>
  usePoolMutation<void, AccrualRunResult>("investment_plan_process_accruals", () => ({}), [
    ...POOL_FAMILIES,
    "investmentLedger",
    "investmentPlans",
  ]);
