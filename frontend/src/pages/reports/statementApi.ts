// The party statement: one customer's or supplier's entries over a range of
// days with the balance after each line (`reporting_get_party_statement`).
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";

export type StatementPartyType = "customer" | "supplier";

export interface PartyStatementLine {
  date: string;
  kind: string;
  reference?: string;
  /** Amount text without trailing zeros; "" when zero. */
  debit: string;
  credit: string;
  balanceAfter: string;
  notes?: string;
  referenceType?: string;
  referenceId?: string;
  locationId: string | null;
  billReference?: string;
}

export interface PartyStatement {
  partyType: StatementPartyType;
  partyId: string;
  partyName: string;
  partyCode?: string;
  partyPhone?: string;
  partyAddress?: string;
  dateFrom: string;
  dateTo: string;
  openingBalance: string;
  closingBalance: string;
  lines: PartyStatementLine[];
  /** More entries than the statement lists; the closing balance counts them all. */
  linesCapped: boolean;
}

export interface PartyStatementRequest {
  partyType: StatementPartyType;
  partyId: string;
  dateFrom: string;
  dateTo: string;
  locationId?: string;
}

export function getPartyStatement(input: PartyStatementRequest) {
  return invoke<PartyStatement>("reporting_get_party_statement", { input });
}

export function usePartyStatement(input: PartyStatementRequest, enabled = true) {
  return useQuery({
    queryKey: ["reports", "statement", input],
    queryFn: () => getPartyStatement(input),
    enabled: enabled && Boolean(input.partyId),
    meta: { suppressErrorToast: true },
  });
}
