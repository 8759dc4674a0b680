// The payments tab of a customer's or supplier's pane: the money received
// from and paid to the party (`finance_list_transactions` for the party),
// newest first, with its method, status and notes.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { Badge } from "../../components/ui";
import { QueryTable } from "../../components/ListView";
import { invoke } from "../../ipc/client";
import { formatDate, formatMoney } from "../../lib/format";
import type { TransactionRecord } from "../finance/transactionModel";
import type { StatementPartyType } from "./statementApi";

const PAYMENT_COLUMNS = ["date", "number", "type", "method", "amount", "status", "notes"] as const;

export function PartyPaymentsTab({
  partyType,
  partyId,
}: {
  partyType: StatementPartyType;
  partyId: string;
}) {
  const { t } = useTranslation("reports");
  const payments = useQuery({
    queryKey: ["transactions", "party", partyType, partyId],
    queryFn: () => invoke<TransactionRecord[]>("finance_list_transactions", { partyType, partyId }),
    meta: { suppressErrorToast: true },
  });
  const rows = useMemo(
    () =>
      [...(payments.data ?? [])].sort((a, b) =>
        a.txDate === b.txDate
          ? b.createdAt.localeCompare(a.createdAt)
          : a.txDate < b.txDate
            ? 1
            : -1,
      ),
    [payments.data],
  );
  return (
    <div role="tabpanel" data-testid="party-payments">
      <QueryTable<TransactionRecord>
        query={payments}
        rows={rows}
        columns={PAYMENT_COLUMNS}
        numeric={["amount"]}
        label={(c) => t(`payments.columns.${c}`)}
        loadFailed={t("payments.loadFailed")}
        empty={t("payments.empty")}
      >
        {(tx) => (
          <tr key={tx.id} className="border-t border-line" data-testid="party-payment">
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(tx.txDate)}</td>
            <td className="px-3 py-2 font-mono ltr-field">{tx.txNumber ?? "—"}</td>
            <td className="px-3 py-2">{t(`payments.types.${tx.txType}`)}</td>
            <td className="px-3 py-2">{tx.method ? t(`payments.methods.${tx.method}`) : "—"}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(tx.amount)}</td>
            <td className="px-3 py-2">
              <Badge tone={tx.status === "posted" ? "success" : "neutral"}>
                {t(`payments.statuses.${tx.status}`)}
              </Badge>
            </td>
            <td className="px-3 py-2">{tx.notes ?? ""}</td>
          </tr>
        )}
      </QueryTable>
    </div>
  );
}
