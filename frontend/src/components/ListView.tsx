// The pieces every list page is made of: the heading with its actions, the
// bar of filters above the list, and the list itself as a table that shows
// the query's spinner, its load failure with a retry, or an empty card; and
// those states alone, for a list that is not a table.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Button, Card, Select, Spinner } from "./ui";
import { LoadFailure } from "./LoadFailure";

export function PageHeader({
  title,
  subtitle,
  actions,
}: {
  title: string;
  subtitle?: string;
  actions?: ReactNode;
}) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3">
      <div>
        <h1 className="text-2xl font-semibold">{title}</h1>
        {subtitle && <p className="text-sm text-muted">{subtitle}</p>}
      </div>
      {/* The first of the actions is the page's primary one (Ctrl+N). */}
      {actions && (
        <div className="flex gap-2" data-ferrovane-primary-action-container="true">
          {actions}
        </div>
      )}
    </div>
  );
}

/** A row of filters; `title` (when given) stands at the start, the filters at the end. */
export function FilterBar({ title, children }: { title?: ReactNode; children: ReactNode }) {
  return (
    <div
      // Filters choose what a list shows: nothing to save.
      data-ferrovane-no-edit
      className={`flex flex-wrap items-center gap-3 ${title ? "justify-between" : "justify-end"}`}
    >
      {title && <h2 className="text-lg font-semibold">{title}</h2>}
      <div className="flex flex-wrap gap-3">{children}</div>
    </div>
  );
}

/** What QueryTable needs of a TanStack query. */
export interface ListQuery {
  isPending: boolean;
  isError: boolean;
  /** What was read last: a read again that failed leaves it shown, and what was typed over it. */
  data?: unknown;
  fetchStatus: string;
  error: unknown;
  refetch: () => unknown;
}

export function QueryTable<Row>({
  query,
  rows,
  columns,
  numeric = [],
  label,
  loadFailed,
  empty,
  children,
}: {
  query: ListQuery;
  rows: readonly Row[];
  columns: readonly string[];
  /** Columns whose cells are numbers, aligned to the end. */
  numeric?: readonly string[];
  label: (column: string) => string;
  loadFailed: string;
  empty: string;
  children: (row: Row) => ReactNode;
}) {
  return (
    <QueryStates query={query} isEmpty={rows.length === 0} loadFailed={loadFailed} empty={empty}>
      <div className="overflow-x-auto rounded-xl border border-line bg-surface">
        <table className="w-full text-sm">
          <thead className="bg-surface-2 text-xs uppercase text-muted">
            <tr>
              {columns.map((c) => (
                <th
                  key={c}
                  scope="col"
                  className={`px-3 py-2 font-medium ${numeric.includes(c) ? "text-end" : "text-start"}`}
                >
                  {label(c)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{rows.map((row) => children(row))}</tbody>
        </table>
      </div>
    </QueryStates>
  );
}

/**
 * What a query shows before its content: the spinner while it loads, its load
 * failure with a retry, or the empty card; else the content.
 */
export function QueryStates({
  query,
  isEmpty,
  loadFailed,
  empty,
  children,
}: {
  query: ListQuery;
  isEmpty: boolean;
  loadFailed: string;
  empty: string;
  children: ReactNode;
}) {
  if (query.isPending && query.fetchStatus !== "idle") return <Spinner />;
  if (query.isError && query.data === undefined)
    return (
      <LoadFailure error={query.error} fallback={loadFailed} onRetry={() => void query.refetch()} />
    );
  if (isEmpty) return <Card className="text-center text-sm text-muted">{empty}</Card>;
  return <>{children}</>;
}

/** One figure of a page's metrics row. */
export function Metric({ label, value, testId }: { label: string; value: string; testId: string }) {
  return (
    <Card>
      <div className="text-xs uppercase text-muted">{label}</div>
      <div className="mt-1 font-mono text-xl" data-testid={testId}>
        {value}
      </div>
    </Card>
  );
}

/**
 * A long list drawn a page at a time: the first `step` rows, and `step` more
 * each time the end of the list scrolls into view (or its "Show more" button
 * is pressed, for keyboards and for windows where nothing scrolls). A change
 * of `resetKey` (a filter) starts from the first page again.
 */
export function useGrowingRows<Row>(
  rows: readonly Row[],
  resetKey: string,
  step = 50,
): { visible: readonly Row[]; more: boolean; showMore: () => void } {
  const [limit, setLimit] = useState({ key: resetKey, count: step });
  const count = limit.key === resetKey ? limit.count : step;
  const showMore = useCallback(
    () => setLimit((l) => ({ key: resetKey, count: (l.key === resetKey ? l.count : step) + step })),
    [resetKey, step],
  );
  return { visible: rows.slice(0, count), more: rows.length > count, showMore };
}

/** The end of a growing list: asks for more when it comes into view, and offers a button. */
export function GrowMoreRow({
  colSpan,
  label,
  onMore,
}: {
  colSpan: number;
  label: string;
  onMore: () => void;
}) {
  const cell = useRef<HTMLTableCellElement | null>(null);
  useEffect(() => {
    const el = cell.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) onMore();
    });
    seen.observe(el);
    return () => seen.disconnect();
  }, [onMore]);
  return (
    <tr className="border-t border-line">
      <td ref={cell} colSpan={colSpan} className="px-3 py-2 text-center">
        <Button size="sm" variant="secondary" onClick={onMore}>
          {label}
        </Button>
      </td>
    </tr>
  );
}

/**
 * The end of a list read a page at a time (usePagedList): "Show more" while the list goes on,
 * busy while the next page is read.
 */
export function ShowMore({
  list,
  label,
}: {
  list: { more: boolean; showMore: () => void; loadingMore: boolean };
  label: string;
}) {
  if (!list.more) return null;
  return (
    <div className="flex justify-center">
      <Button variant="secondary" busy={list.loadingMore} onClick={list.showMore}>
        {label}
      </Button>
    </div>
  );
}

/** A filter of a list: one of `options`, or every row ("") under `allLabel`. */
export function ChoiceFilter({
  label,
  allLabel,
  value,
  options,
  onChange,
}: {
  label: string;
  allLabel: string;
  value: string;
  options: readonly { value: string; label: string }[];
  onChange: (value: string) => void;
}) {
  return (
    <Select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{allLabel}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </Select>
  );
}
