// The list page every returns document shows alike: the title with its
// "new" action for users allowed to draft, four counts over the rows in
// view, and the table of documents, each row opening its document. The
// page gives its texts' section, its routes, its columns and the cells of a
// row after the number; the editor opens over the list.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { Button } from "../../components/ui";
import { PageHeader, QueryTable, type ListQuery } from "../../components/ListView";
import type { PermissionCode } from "../../lib/permissions";
import { useSession } from "../../state/session";
import { MetricCards } from "../inventory/StockDocumentParts";

export function ReturnsListShell<T extends { id: string }>({
  section,
  testId,
  rowTestId,
  route,
  createPermission,
  query,
  metrics,
  columns,
  number,
  cells,
  editor,
}: {
  /** The texts' section: "<section>.title", ".metrics.*", ".columns.*" and so on. */
  section: string;
  testId: string;
  rowTestId: string;
  /** The list's route; a document is at "<route>/<id>". */
  route: string;
  createPermission: PermissionCode;
  query: ListQuery & { data?: T[] };
  /** The counts over the rows in view, by their texts' keys. */
  metrics: (rows: T[]) => readonly (readonly [string, number])[];
  columns: string[];
  number: (row: T) => string | null | undefined;
  /** The cells after the number. */
  cells: (row: T) => ReactNode;
  editor: (close: () => void, open: (record: { id: string }) => void) => ReactNode;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const [creating, setCreating] = useState(false);
  const rows = query.data ?? [];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid={testId}>
      <PageHeader
        title={t(`${section}.title`)}
        subtitle={t(`${section}.subtitle`)}
        actions={
          permissions.has(createPermission) && (
            <Button onClick={() => setCreating(true)}>{t(`${section}.new`)}</Button>
          )
        }
      />
      <MetricCards
        items={metrics(rows).map(([key, value]) => ({
          key,
          label: t(`${section}.metrics.${key}`),
          value,
        }))}
      />
      <QueryTable
        query={query}
        rows={rows}
        columns={columns}
        label={(c) => t(`${section}.columns.${c}`)}
        loadFailed={t(`${section}.loadFailed`)}
        empty={t(`${section}.empty`)}
      >
        {(r) => (
          <tr
            key={r.id}
            data-testid={rowTestId}
            className="cursor-pointer border-t border-line hover:bg-surface-2"
            onClick={() => void navigate(`${route}/${r.id}`)}
          >
            <td className="px-3 py-2 font-mono ltr-field">
              <Link to={`${route}/${r.id}`} onClick={(e) => e.stopPropagation()}>
                {number(r) ?? "—"}
              </Link>
            </td>
            {cells(r)}
          </tr>
        )}
      </QueryTable>
      {creating &&
        editor(
          () => setCreating(false),
          (record) => void navigate(`${route}/${record.id}`),
        )}
    </div>
  );
}
