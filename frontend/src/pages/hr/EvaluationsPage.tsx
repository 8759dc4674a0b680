// The evaluations page ("/evaluations"): a day's scorecard per employee by
// category (the active categories in their order, marks up to each maximum,
// the total against the sum of the maxima, the grade band and its bonus),
// saved for the whole day at once; and the scheme itself, the categories and
// grade bands, for users who may configure it. A category's or band's save on
// its way keeps its editor open: closed, it would take the answer with it, and
// a refusal (these saves raise no toast of their own) would reach the user
// nowhere.
import { useMemo, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Card, Input, Modal } from "../../components/ui";
import { PageHeader, QueryStates } from "../../components/ListView";
import { TextRow } from "../../components/FormRows";
import { LoadFailure } from "../../components/LoadFailure";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatNumber, todayText } from "../../lib/format";
import { decCompare, isPlainDecimal } from "../../lib/decimal";
import { useEditRegion } from "../../shell/editGuard";
import { useSession } from "../../state/session";
import {
  useActiveEmployees,
  useDayAttendance,
  useDayEvaluations,
  useDeleteCategory,
  useDeleteGradeBand,
  useEvaluationCategories,
  useGradeBands,
  useSaveCategory,
  useSaveGradeBand,
  useSaveScorecards,
  type EvaluationCategoryRecord,
  type EvaluationGradeBandRecord,
  type ScorecardEntry,
} from "./evaluationsApi";
import {
  gradeFor,
  gradeIsStale,
  markProblem,
  maximumOf,
  scoredCategories,
  totalOf,
} from "./evaluationModel";

type Marks = Record<string, Record<string, string>>; // employee -> category -> typed marks

export function EvaluationsPage() {
  const { t } = useTranslation(["staff", "common"]);
  const permissions = useSession((s) => s.permissions);
  const canConfigure = permissions.has("evaluation_config:manage");
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="evaluations-page">
      <PageHeader title={t("evaluations.title")} subtitle={t("evaluations.subtitle")} />
      <Scorecards />
      {canConfigure && (
        <div className="grid gap-4 lg:grid-cols-2">
          <CategoriesCard />
          <GradeBandsCard />
        </div>
      )}
    </div>
  );
}

function Scorecards() {
  const { t } = useTranslation(["staff", "common"]);
  const permissions = useSession((s) => s.permissions);
  const [day, setDay] = useState(todayText());
  const [edits, setEdits] = useState<Marks>({});
  // The day's marks are an editor beside the day's choice: what was typed asks before it goes,
  // whether by a link or another day chosen in its place.
  const editor = useEditRegion();
  const categories = useEvaluationCategories();
  const bands = useGradeBands();
  const employees = useActiveEmployees(permissions.has("employee:list"));
  const evaluations = useDayEvaluations(day);
  const attendance = useDayAttendance(day, permissions.has("attendance:read"));
  // Who is off that day has no scorecard: nothing is saved before the day's
  // attendance says who that is (a user who may not read it scores everyone);
  // a read that failed says nothing, and the save waits for its retry.
  const offUnread =
    (attendance.isPending && attendance.fetchStatus !== "idle") || attendance.isError;
  const save = useSaveScorecards();
  const canScore = permissions.has("evaluation:create");

  const scored = useMemo(() => scoredCategories(categories.data ?? []), [categories.data]);
  const maximum = maximumOf(scored);
  const off = useMemo(
    () =>
      new Set((attendance.data ?? []).filter((a) => a.status === "off").map((a) => a.employeeId)),
    [attendance.data],
  );
  // What is stored for the day, overlaid by what the user typed since.
  const stored = useMemo(() => {
    const out: Marks = {};
    for (const e of evaluations.data ?? []) {
      out[e.employeeId] = Object.fromEntries(e.marks.map((m) => [m.categoryId, m.marksAwarded]));
    }
    return out;
  }, [evaluations.data]);
  const saved = useMemo(
    () => new Map((evaluations.data ?? []).map((e) => [e.employeeId, e])),
    [evaluations.data],
  );
  const markOf = (employee: string, category: string) =>
    edits[employee]?.[category] ?? stored[employee]?.[category] ?? "";

  const rows = (employees.data ?? []).map((e) => {
    const marks = scored.map((c) => markOf(e.id, c.id));
    const problems = scored.map((c, i) => markProblem(marks[i], c.maxMarks));
    const total = totalOf(marks);
    const grade = gradeFor(total, bands.data ?? []);
    // A saved scorecard left as it is shows its stored grade, the one payroll
    // reads; the current bands may give another until it is re-graded.
    const record = edits[e.id] ? undefined : saved.get(e.id);
    const stale = !!record && !off.has(e.id) && gradeIsStale(record, total, grade);
    return { e, marks, problems, total, grade, record, stale };
  });
  const staleRows = rows.filter((r) => r.stale);
  const invalid = rows.some((r) => r.problems.some((p) => p !== null));
  const changed = Object.keys(edits).filter((id) => !off.has(id));

  const submit = () => {
    const entries: ScorecardEntry[] = [];
    for (const r of rows) {
      if (!changed.includes(r.e.id)) continue;
      const marks = scored
        .map((c, i) => ({ categoryId: c.id, marksAwarded: r.marks[i].trim() }))
        .filter((m) => m.marksAwarded !== "");
      if (marks.length > 0) entries.push({ employeeId: r.e.id, marks });
    }
    if (entries.length === 0) return;
    save.mutate(
      { day, entries },
      {
        onSuccess: () => {
          setEdits({});
          showSuccess(t("evaluations.toasts.saved", { count: entries.length }));
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "staff:evaluations.saveFailed" }),
      },
    );
  };

  // Saving a scorecard again with its stored marks grades it by the bands as
  // they are now (its bonus follows).
  const regrade = () => {
    const entries: ScorecardEntry[] = staleRows
      .map((r) => ({
        employeeId: r.e.id,
        marks: scored
          .map((c, i) => ({ categoryId: c.id, marksAwarded: r.marks[i].trim() }))
          .filter((m) => m.marksAwarded !== ""),
      }))
      .filter((entry) => entry.marks.length > 0);
    if (entries.length === 0) return;
    save.mutate(
      { day, entries },
      {
        onSuccess: () => showSuccess(t("evaluations.regrade.done", { count: entries.length })),
        onError: (err) => errorToast(err, { errorFallbackKey: "staff:evaluations.saveFailed" }),
      },
    );
  };

  return (
    <div ref={editor.ref} className="contents">
      <Card className="flex flex-col gap-3 p-4">
        <div className="flex flex-wrap items-end gap-3">
          <label
            className="flex flex-col gap-1 text-sm"
            htmlFor="evaluation-day"
            data-ferrovane-no-edit
          >
            <span>{t("evaluations.day")}</span>
            <Input
              id="evaluation-day"
              type="date"
              className="ltr-field"
              value={day}
              onChange={(e) => {
                const next = e.target.value;
                editor.ask(() => {
                  setDay(next);
                  setEdits({});
                });
              }}
            />
          </label>
          {canScore && (
            <Button
              data-testid="save-scorecards"
              onClick={submit}
              busy={save.isPending || offUnread}
              disabled={invalid || changed.length === 0 || save.isPending}
            >
              {t("evaluations.save")}
            </Button>
          )}
        </div>
        {staleRows.length > 0 && (
          <Alert tone="warning">
            <div className="flex flex-wrap items-center justify-between gap-2">
              <span data-testid="regrade-note">
                {t("evaluations.regrade.note", { count: staleRows.length })}
              </span>
              {canScore && (
                <Button
                  size="sm"
                  data-testid="regrade-scorecards"
                  busy={save.isPending || offUnread}
                  disabled={save.isPending || changed.length > 0}
                  onClick={regrade}
                >
                  {t("evaluations.regrade.action", { count: staleRows.length })}
                </Button>
              )}
            </div>
          </Alert>
        )}
        {attendance.isError && (
          <div className="flex flex-col gap-1" data-testid="day-attendance-failure">
            <p className="text-sm text-danger">{t("evaluations.attendanceFailed")}</p>
            <LoadFailure
              error={attendance.error}
              fallback={t("evaluations.attendanceFailed")}
              onRetry={() => void attendance.refetch()}
            />
          </div>
        )}
        <QueryStates
          query={categories}
          isEmpty={scored.length === 0}
          loadFailed={t("evaluations.loadFailed")}
          empty={t("evaluations.noCategories")}
        >
          {!permissions.has("employee:list") ? (
            <Alert tone="info">{t("evaluations.needEmployees")}</Alert>
          ) : rows.length === 0 ? (
            <p className="text-sm text-muted">{t("evaluations.noEmployees")}</p>
          ) : (
            <div className="overflow-x-auto">
              <table className="w-full text-sm" data-testid="scorecards">
                <thead>
                  <tr className="text-start text-muted">
                    <th className="px-2 py-1 text-start">{t("evaluations.columns.employee")}</th>
                    {scored.map((c) => (
                      <th key={c.id} className="px-2 py-1 text-start">
                        {c.name}
                        <span className="ms-1 text-xs ltr-field">/ {formatNumber(c.maxMarks)}</span>
                      </th>
                    ))}
                    <th className="px-2 py-1 text-start">{t("evaluations.columns.total")}</th>
                    <th className="px-2 py-1 text-start">{t("evaluations.columns.grade")}</th>
                    <th className="px-2 py-1 text-start">{t("evaluations.columns.bonus")}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((r) => (
                    <tr key={r.e.id} className="border-t border-line" data-testid="scorecard-row">
                      <td className="px-2 py-1">
                        <div>{r.e.fullName}</div>
                        <div className="font-mono text-xs text-muted ltr-field">
                          {r.e.employeeCode}
                        </div>
                      </td>
                      {off.has(r.e.id) ? (
                        <td colSpan={scored.length + 3} className="px-2 py-1 text-muted">
                          {t("evaluations.dayOff")}
                        </td>
                      ) : (
                        <>
                          {scored.map((c, i) => (
                            <td key={c.id} className="px-2 py-1">
                              <Input
                                aria-label={t("evaluations.markFor", {
                                  category: c.name,
                                  employee: r.e.fullName,
                                })}
                                inputMode="decimal"
                                className="w-20 ltr-field"
                                value={r.marks[i]}
                                disabled={!canScore}
                                aria-invalid={r.problems[i] !== null}
                                title={
                                  r.problems[i] === "range"
                                    ? t("evaluations.errors.range", {
                                        max: formatNumber(c.maxMarks),
                                      })
                                    : r.problems[i] === "invalid"
                                      ? t("evaluations.errors.invalid")
                                      : undefined
                                }
                                onChange={(ev) =>
                                  setEdits((prev) => ({
                                    ...prev,
                                    [r.e.id]: { ...prev[r.e.id], [c.id]: ev.target.value },
                                  }))
                                }
                              />
                            </td>
                          ))}
                          <td className="px-2 py-1 ltr-field" data-testid="scorecard-total">
                            {formatNumber(r.total)} / {formatNumber(maximum)}
                          </td>
                          <td className="px-2 py-1" data-testid="scorecard-grade">
                            {r.record
                              ? r.record.gradeBandId
                                ? r.record.gradeLabelSnapshot
                                : t("evaluations.unranked")
                              : r.grade
                                ? r.grade.label
                                : t("evaluations.unranked")}
                            {r.stale && (
                              <div
                                className="text-xs text-warning"
                                data-testid="scorecard-current-grade"
                              >
                                {t("evaluations.regrade.byCurrent", {
                                  grade: r.grade ? r.grade.label : t("evaluations.unranked"),
                                  bonus: formatNumber(r.grade ? r.grade.bonusPercentage : "0"),
                                })}
                              </div>
                            )}
                          </td>
                          <td className="px-2 py-1 ltr-field" data-testid="scorecard-bonus">
                            {formatNumber(
                              r.record
                                ? r.record.bonusPercentage
                                : r.grade
                                  ? r.grade.bonusPercentage
                                  : "0",
                            )}{" "}
                            %
                          </td>
                        </>
                      )}
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </QueryStates>
      </Card>
    </div>
  );
}

/**
 * One list of the scheme (categories or grade bands): its rows with edit and
 * delete, the "new" button, the editor dialog and the delete confirmation.
 */
function SchemeCard<Row extends { id: string }>({
  testId,
  section,
  rows,
  rowTestId,
  nameOf,
  details,
  Editor,
  remove,
}: {
  testId: string;
  section: "categories" | "bands";
  rows: readonly Row[];
  rowTestId: string;
  nameOf: (row: Row) => string;
  details: (row: Row) => ReactNode;
  Editor: (props: { record?: Row; onClose: () => void }) => ReactNode;
  remove: ReturnType<typeof useDeleteCategory>;
}) {
  const { t } = useTranslation(["staff", "common"]);
  const [editing, setEditing] = useState<Row | "new" | null>(null);
  const [deleting, setDeleting] = useState<Row | null>(null);
  return (
    <Card className="flex flex-col gap-2 p-4">
      <div className="flex items-center justify-between" data-testid={testId}>
        <h2 className="font-semibold">{t(`evaluations.${section}.title`)}</h2>
        <Button size="sm" onClick={() => setEditing("new")}>
          {t(`evaluations.${section}.new`)}
        </Button>
      </div>
      <ul className="flex flex-col gap-1">
        {rows.map((row) => (
          <li
            key={row.id}
            className="flex items-center gap-2 border-t border-line py-1 text-sm"
            data-testid={rowTestId}
          >
            <span className="flex-1">{nameOf(row)}</span>
            {details(row)}
            <Button size="sm" variant="secondary" onClick={() => setEditing(row)}>
              {t("evaluations.edit")}
            </Button>
            <Button size="sm" variant="danger" onClick={() => setDeleting(row)}>
              {t("evaluations.delete")}
            </Button>
          </li>
        ))}
      </ul>
      {editing && (
        <Editor record={editing === "new" ? undefined : editing} onClose={() => setEditing(null)} />
      )}
      <ConfirmDeleteDialog
        open={!!deleting}
        title={t("evaluations.deleteTitle", { name: deleting ? nameOf(deleting) : "" })}
        body={t(`evaluations.${section}.deleteBody`)}
        confirmLabel={t("evaluations.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={() =>
          deleting &&
          remove.mutate(deleting.id, {
            onSuccess: () => {
              showSuccess(t("evaluations.toasts.deleted"));
              setDeleting(null);
            },
            onError: (err) => {
              setDeleting(null);
              errorToast(err, { errorFallbackKey: "staff:evaluations.saveFailed" });
            },
          })
        }
      />
    </Card>
  );
}

function CategoriesCard() {
  const { t } = useTranslation(["staff", "common"]);
  const categories = useEvaluationCategories();
  const remove = useDeleteCategory();
  return (
    <SchemeCard
      testId="evaluation-categories"
      section="categories"
      rows={categories.data ?? []}
      rowTestId="category-item"
      nameOf={(c) => c.name}
      details={(c) => (
        <>
          <span className="ltr-field">{formatNumber(c.maxMarks)}</span>
          {!c.isActive && <Badge tone="neutral">{t("evaluations.categories.inactive")}</Badge>}
        </>
      )}
      Editor={CategoryEditor}
      remove={remove}
    />
  );
}

function GradeBandsCard() {
  const { t } = useTranslation(["staff", "common"]);
  const bands = useGradeBands();
  const remove = useDeleteGradeBand();
  return (
    <SchemeCard
      testId="evaluation-grade-bands"
      section="bands"
      rows={bands.data ?? []}
      rowTestId="band-item"
      nameOf={(b) => b.label}
      details={(b) => (
        <>
          <span className="ltr-field">
            {t("evaluations.bands.range", {
              min: formatNumber(b.minScore),
              max: b.maxScore === undefined ? "∞" : formatNumber(b.maxScore),
            })}
          </span>
          <span className="ltr-field">{formatNumber(b.bonusPercentage)} %</span>
        </>
      )}
      Editor={BandEditor}
      remove={remove}
    />
  );
}

function CategoryEditor({
  record,
  onClose,
}: {
  record?: EvaluationCategoryRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["staff", "common"]);
  const save = useSaveCategory();
  const [name, setName] = useState(record?.name ?? "");
  const [maxMarks, setMaxMarks] = useState(record?.maxMarks ?? "");
  const [sortOrder, setSortOrder] = useState(String(record?.sortOrder ?? 0));
  const [active, setActive] = useState(record?.isActive ?? true);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const title = record
    ? t("evaluations.categories.editTitle")
    : t("evaluations.categories.newTitle");

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found: Record<string, string> = {};
    if (!name.trim()) found.name = t("evaluations.errors.nameRequired");
    if (!isPlainDecimal(maxMarks.trim()) || decCompare(maxMarks.trim(), "0") <= 0)
      found.maxMarks = t("evaluations.errors.maxPositive");
    if (!/^-?\d+$/.test(sortOrder.trim())) found.sortOrder = t("evaluations.errors.wholeNumber");
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    save.mutate(
      {
        ...(record ? { id: record.id, version: record.version } : {}),
        name,
        maxMarks: maxMarks.trim(),
        sortOrder: Number(sortOrder.trim()),
        isActive: active,
      },
      {
        onSuccess: () => {
          showSuccess(t("evaluations.toasts.categorySaved"));
          onClose();
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "staff:evaluations.saveFailed" }),
      },
    );
  };
  return (
    <Modal open title={title} onClose={onClose} dismissable={!save.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <TextRow
          id="category-name"
          label={t("evaluations.fields.name")}
          value={name}
          onChange={setName}
          error={errors.name}
          maxLength={120}
        />
        <TextRow
          id="category-max"
          label={t("evaluations.fields.maxMarks")}
          value={maxMarks}
          onChange={setMaxMarks}
          error={errors.maxMarks}
          numeric
        />
        <TextRow
          id="category-sort"
          label={t("evaluations.fields.sortOrder")}
          value={sortOrder}
          onChange={setSortOrder}
          error={errors.sortOrder}
          numeric
        />
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={active} onChange={(e) => setActive(e.target.checked)} />
          {t("evaluations.fields.active")}
        </label>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={save.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={save.isPending}>
            {t("evaluations.saveItem")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

function BandEditor({
  record,
  onClose,
}: {
  record?: EvaluationGradeBandRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["staff", "common"]);
  const save = useSaveGradeBand();
  const [label, setLabel] = useState(record?.label ?? "");
  const [minScore, setMinScore] = useState(record?.minScore ?? "0");
  const [maxScore, setMaxScore] = useState(record?.maxScore ?? "");
  const [bonus, setBonus] = useState(record?.bonusPercentage ?? "0");
  const [meaning, setMeaning] = useState(record?.meaning ?? "");
  const [sortOrder, setSortOrder] = useState(String(record?.sortOrder ?? 0));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const title = record ? t("evaluations.bands.editTitle") : t("evaluations.bands.newTitle");
  const categories = useEvaluationCategories();
  const maximum = maximumOf(scoredCategories(categories.data ?? []));

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found: Record<string, string> = {};
    if (!label.trim()) found.label = t("evaluations.errors.labelRequired");
    if (!isPlainDecimal(minScore.trim())) found.minScore = t("evaluations.errors.invalid");
    if (
      maxScore.trim() &&
      (!isPlainDecimal(maxScore.trim()) ||
        (isPlainDecimal(minScore.trim()) && decCompare(maxScore.trim(), minScore.trim()) < 0))
    )
      found.maxScore = t("evaluations.errors.maxBelowMin");
    if (!isPlainDecimal(bonus.trim()) || decCompare(bonus.trim(), "100") > 0)
      found.bonus = t("evaluations.errors.bonusRange");
    if (!/^-?\d+$/.test(sortOrder.trim())) found.sortOrder = t("evaluations.errors.wholeNumber");
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    save.mutate(
      {
        ...(record ? { id: record.id, version: record.version } : {}),
        label,
        minScore: minScore.trim(),
        ...(maxScore.trim() ? { maxScore: maxScore.trim() } : {}),
        ...(meaning.trim() ? { meaning } : {}),
        bonusPercentage: bonus.trim(),
        sortOrder: Number(sortOrder.trim()),
      },
      {
        onSuccess: () => {
          showSuccess(t("evaluations.toasts.bandSaved"));
          onClose();
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "staff:evaluations.saveFailed" }),
      },
    );
  };
  return (
    <Modal open title={title} onClose={onClose} dismissable={!save.isPending}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted" data-testid="band-unit">
          {t("evaluations.bands.unit", { max: formatNumber(maximum) })}
        </p>
        <TextRow
          id="band-label"
          label={t("evaluations.fields.label")}
          value={label}
          onChange={setLabel}
          error={errors.label}
          maxLength={120}
        />
        <TextRow
          id="band-min"
          label={t("evaluations.fields.minScore")}
          value={minScore}
          onChange={setMinScore}
          error={errors.minScore}
          numeric
        />
        <TextRow
          id="band-max"
          label={t("evaluations.fields.maxScore")}
          value={maxScore}
          onChange={setMaxScore}
          error={errors.maxScore}
          numeric
        />
        <TextRow
          id="band-bonus"
          label={t("evaluations.fields.bonus")}
          value={bonus}
          onChange={setBonus}
          error={errors.bonus}
          numeric
        />
        <TextRow
          id="band-meaning"
          label={t("evaluations.fields.meaning")}
          value={meaning}
          onChange={setMeaning}
        />
        <TextRow
          id="band-sort"
          label={t("evaluations.fields.sortOrder")}
          value={sortOrder}
          onChange={setSortOrder}
          error={errors.sortOrder}
          numeric
        />
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" disabled={save.isPending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={save.isPending}>
            {t("evaluations.saveItem")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
