// The investment ledger as a table: date, reference, type, the investment,
// money in, money out and the investor's running balance after each line.
// Drawn a window at a time, so a ledger of any length renders at once.
import { useTranslation } from "react-i18next";
import { QueryStates, type ListQuery } from "../../components/ListView";
import { formatDate, formatMoney } from "../../lib/format";
import { useWindowedRows } from "../../lib/windowedRows";
import type { InvestmentLedgerLine } from "./investmentsApi";

const COLUMNS = ["date", "reference", "type", "investment", "in", "out", "balance", "notes"];
const NUMERIC = new Set(["in", "out", "balance"]);

export function LedgerTable({
  lines,
  query,
  investmentNumbers,
  showInvestor = false,
}: {
  lines: readonly InvestmentLedgerLine[];
  query: ListQuery;
  /** The investments' numbers by id, where the page knows them. */
  investmentNumbers?: ReadonlyMap<string, string>;
  showInvestor?: boolean;
}) {
  const { t } = useTranslation("investors");
  const rows = useWindowedRows(lines.length, 37);
  const columns = showInvestor ? ["date", "investor", ...COLUMNS.slice(1)] : COLUMNS;
  return (
    <QueryStates
      query={query}
      isEmpty={lines.length === 0}
      loadFailed={t("ledger.loadFailed")}
      empty={t("ledger.empty")}
    >
      <div
        ref={rows.boxRef}
        className="max-h-[70vh] overflow-auto rounded-xl border border-line bg-surface"
        data-testid="ledger-rows"
      >
        <table className="w-full text-sm" aria-rowcount={lines.length + 1}>
          <thead className="sticky top-0 z-10 bg-surface-2 text-xs uppercase text-muted">
            <tr>
              {columns.map((c) => (
                <th
                  key={c}
                  scope="col"
                  className={`px-3 py-2 font-medium ${NUMERIC.has(c) ? "text-end" : "text-start"}`}
                >
                  {t(`ledger.columns.${c}`)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.padTop > 0 && (
              <tr aria-hidden style={{ height: rows.padTop }}>
                <td colSpan={columns.length} />
              </tr>
            )}
            {lines.slice(rows.start, rows.end).map((line, row) => (
              <tr
                key={line.id}
                ref={row === 0 ? rows.rowRef : undefined}
                aria-rowindex={rows.start + row + 2}
                data-testid="ledger-row"
                className="border-t border-line"
              >
                <td className="whitespace-nowrap px-3 py-2">{formatDate(line.occurredAt)}</td>
                {showInvestor && <td className="px-3 py-2">{line.investorName}</td>}
                <td className="px-3 py-2">{line.reference}</td>
                <td className="px-3 py-2">{t(`ledger.types.${line.entryType}`)}</td>
                <td className="px-3 py-2 font-mono ltr-field" data-testid="ledger-investment">
                  {investmentNumbers?.get(line.investmentId) || "—"}
                </td>
                <td className="px-3 py-2 text-end ltr-field" data-testid="ledger-in">
                  {isZero(line.amountIn) ? "" : formatMoney(line.amountIn)}
                </td>
                <td className="px-3 py-2 text-end ltr-field" data-testid="ledger-out">
                  {isZero(line.amountOut) ? "" : formatMoney(line.amountOut)}
                </td>
                <td className="px-3 py-2 text-end ltr-field" data-testid="ledger-balance">
                  {formatMoney(line.balanceAfter)}
                </td>
                <td className="px-3 py-2">{line.notes ?? ""}</td>
              </tr>
            ))}
            {rows.padBottom > 0 && (
              <tr aria-hidden style={{ height: rows.padBottom }}>
                <td colSpan={columns.length} />
              </tr>
            )}
          </tbody>
        </table>
      </div>
    </QueryStates>
  );
}

const isZero = (amount: string) => /^-?0*(\.0*)?$/.test(amount);
