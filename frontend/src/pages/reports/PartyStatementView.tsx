// A customer's or supplier's statement over a range of days: the balance
// brought forward, one line per entry with the running balance, and the
// closing balance (`reporting_get_party_statement`). A branch user sees the
// statement of the own branch; the back end decides that.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Button, Field, Input } from "../../components/ui";
import { QueryTable } from "../../components/ListView";
import { formatDate, formatMoney, monthEnd, todayText } from "../../lib/format";
import {
  usePartyStatement,
  type PartyStatementLine,
  type StatementPartyType,
} from "./statementApi";

const STATEMENT_COLUMNS = [
  "date",
  "kind",
  "reference",
  "billReference",
  "notes",
  "debit",
  "credit",
  "balance",
] as const;

const KNOWN_KINDS = new Set([
  "sale",
  "sale_tax",
  "sale_shipping",
  "sale_adjustment",
  "round_off",
  "payment_in",
  "payment_out",
  "purchase",
  "sales_return",
  "deduction",
  "refund",
  "opening_balance",
  "manual_charge",
]);

/** The quarter of the "YYYY-MM-DD" day `day` as inclusive "YYYY-MM-DD" days. */
export function quarterOf(day: string): { from: string; to: string } {
  const y = day.slice(0, 4);
  const first = Math.floor((Number(day.slice(5, 7)) - 1) / 3) * 3;
  const pad = (n: number) => String(n).padStart(2, "0");
  return { from: `${y}-${pad(first + 1)}-01`, to: monthEnd(`${y}-${pad(first + 3)}-01`) };
}

export function statementKindLabel(
  t: (key: string, o?: Record<string, unknown>) => string,
  kind: string,
) {
  if (KNOWN_KINDS.has(kind)) return t(`statement.kinds.${kind}`);
  if (kind.startsWith("charge_"))
    return t("statement.kinds.charge", { kind: kind.slice("charge_".length).replace(/_/g, " ") });
  return kind;
}

function amountCell(text: string) {
  return text === "" ? "" : formatMoney(text);
}

export function PartyStatementView({
  partyType,
  partyId,
  initialFrom,
  initialTo,
  caption,
}: {
  partyType: StatementPartyType;
  partyId: string;
  initialFrom?: string;
  initialTo?: string;
  caption?: string;
}) {
  const { t } = useTranslation("reports");
  const quarter = quarterOf(todayText());
  const [from, setFrom] = useState(initialFrom ?? quarter.from);
  const [to, setTo] = useState(initialTo ?? quarter.to);
  const [asked, setAsked] = useState({ from, to });
  const valid = Boolean(from && to && from <= to);
  const statement = usePartyStatement(
    { partyType, partyId, dateFrom: asked.from, dateTo: asked.to },
    Boolean(asked.from && asked.to),
  );
  const data = statement.data;
  return (
    <div className="flex flex-col gap-3" role="tabpanel" data-testid="party-statement">
      {caption && <p className="text-sm text-muted">{caption}</p>}
      <div className="flex flex-wrap items-end gap-3">
        <Field id={`statement-from-${partyId}`} label={t("statement.from")}>
          <Input
            id={`statement-from-${partyId}`}
            type="date"
            value={from}
            onChange={(e) => setFrom(e.target.value)}
          />
        </Field>
        <Field id={`statement-to-${partyId}`} label={t("statement.to")}>
          <Input
            id={`statement-to-${partyId}`}
            type="date"
            value={to}
            onChange={(e) => setTo(e.target.value)}
          />
        </Field>
        <Button variant="secondary" disabled={!valid} onClick={() => setAsked({ from, to })}>
          {t("statement.show")}
        </Button>
      </div>
      {!valid && <Alert tone="warning">{t("statement.badRange")}</Alert>}
      {data && (
        <dl className="grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
          <div>
            <dt className="text-muted">{t("statement.opening")}</dt>
            <dd className="font-mono" data-testid="statement-opening">
              {formatMoney(data.openingBalance)}
            </dd>
          </div>
          <div>
            <dt className="text-muted">{t("statement.closing")}</dt>
            <dd className="font-mono" data-testid="statement-closing">
              {formatMoney(data.closingBalance)}
            </dd>
          </div>
          <div>
            <dt className="text-muted">{t("statement.period")}</dt>
            <dd>
              {formatDate(data.dateFrom)} – {formatDate(data.dateTo)}
            </dd>
          </div>
          <div>
            <dt className="text-muted">{t("statement.lineCount")}</dt>
            <dd className="font-mono">{data.lines.length}</dd>
          </div>
        </dl>
      )}
      {data?.linesCapped && <Alert tone="info">{t("statement.capped")}</Alert>}
      <QueryTable<PartyStatementLine>
        query={statement}
        rows={data?.lines ?? []}
        columns={STATEMENT_COLUMNS}
        numeric={["debit", "credit", "balance"]}
        label={(c) => t(`statement.columns.${c}`)}
        loadFailed={t("statement.loadFailed")}
        empty={t("statement.empty")}
      >
        {(line) => (
          <tr
            key={`${line.date}-${line.kind}-${line.referenceId ?? ""}-${line.balanceAfter}-${line.billReference ?? ""}`}
            className="border-t border-line"
            data-testid="statement-line"
          >
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(line.date)}</td>
            <td className="px-3 py-2">{statementKindLabel(t, line.kind)}</td>
            <td className="px-3 py-2 font-mono ltr-field">{line.reference ?? "—"}</td>
            <td className="px-3 py-2 font-mono ltr-field">{line.billReference ?? ""}</td>
            <td className="px-3 py-2">{line.notes ?? ""}</td>
            <td className="px-3 py-2 text-end font-mono">{amountCell(line.debit)}</td>
            <td className="px-3 py-2 text-end font-mono">{amountCell(line.credit)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(line.balanceAfter)}</td>
          </tr>
        )}
      </QueryTable>
    </div>
  );
}
