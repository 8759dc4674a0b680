// The investor commands behind the investors pages, with the cache family
// "investors".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";

export type InvestorType = "individual" | "company";
export type InvestorStatus = "active" | "inactive";

export interface InvestorRecord {
  id: string;
  code: string;
  name: string;
  investorType: InvestorType;
  phone?: string;
  email?: string;
  address?: string;
  status: InvestorStatus;
  notes?: string;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export const investorKeys = familyKeys("investors");

export function useInvestors() {
  return useQuery({
    queryKey: investorKeys.list({}),
    queryFn: () => invoke<InvestorRecord[]>("investor_list"),
  });
}

export function useInvestor(id: string | undefined) {
  return useQuery({
    queryKey: investorKeys.detail(id ?? ""),
    queryFn: () => invoke<InvestorRecord>("investor_get", { id }),
    enabled: !!id,
  });
}

function useInvestorMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => void client.invalidateQueries({ queryKey: investorKeys.all }),
  });
}

export const useCreateInvestor = () =>
  useInvestorMutation<Record<string, unknown>, InvestorRecord>("investor_create", (req) => ({
    req,
  }));
export const useUpdateInvestor = () =>
  useInvestorMutation<Record<string, unknown>, InvestorRecord>("investor_update", (req) => ({
    req,
  }));
export const useDeleteInvestor = () =>
  useInvestorMutation<{ id: string; version: number }, null>("investor_delete", (v) => v);
