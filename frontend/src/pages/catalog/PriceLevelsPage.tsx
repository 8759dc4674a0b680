// The price levels page ("/price-levels"): the tenant's named price tiers in
// priority order, with search, creation, inline editing, the default flag,
// deletion with confirmation and reordering by drag and drop (or the arrow
// keys on a row's handle). Every change needs the connection: offline the
// page is read-only.
import { useMemo, useState, type DragEvent, type FormEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { TableExportButton } from "../../components/TableExportButton";
import { GripVertical, Plus, Star } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorToast, isCommandError } from "../../ipc/errors";
import { useEditRegion } from "../../shell/editGuard";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "./ConfirmDeleteDialog";
import {
  matchesSearch,
  moveLevel,
  slugFromName,
  validateLevelForm,
  type LevelForm,
  type LevelFormErrors,
} from "./priceLevelModel";
import {
  priceLevelStore,
  usePriceLevels,
  useReorderPriceLevels,
  type PriceLevelRecord,
} from "./priceLevelsApi";

const FAILURE = { errorFallbackKey: "catalog:priceLevels.saveFailed" };

/** A failed save: a duplicate slug goes on the slug field, anything else is toasted. */
function saveFailure(err: unknown, setErrors: (e: LevelFormErrors) => void) {
  if (isCommandError(err) && err.code === "PRICE_LEVEL_SLUG_DUPLICATE")
    setErrors({ slug: "priceLevels.form.slugTaken" });
  else errorToast(err, FAILURE);
}

export function PriceLevelsPage() {
  const { t } = useTranslation(["catalog", "common"]);
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  // Buttons follow the permissions; offline they stay on screen, disabled.
  const mayUpdate = permissions.has("price_level:update");
  const mayDelete = permissions.has("price_level:delete");
  const canCreate = permissions.has("price_level:create") && isOnline;
  const canUpdate = mayUpdate && isOnline;
  const canDelete = mayDelete && isOnline;

  const query = usePriceLevels();
  const levels = useMemo(() => query.data ?? [], [query.data]);
  const [search, setSearch] = useState("");
  const [creating, setCreating] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  // The new level's form and the level edited in its row are editors of their own: a cancel,
  // or another level opened in the row's place, asks while something typed is not saved.
  const creator = useEditRegion();
  const editor = useEditRegion();
  const [deleting, setDeleting] = useState<PriceLevelRecord | null>(null);
  const [dragId, setDragId] = useState<string | null>(null);

  const update = priceLevelStore.useUpdateMutation();
  const remove = priceLevelStore.useDeleteMutation();
  const reorder = useReorderPriceLevels();

  const searching = search.trim() !== "";
  const visible = useMemo(() => levels.filter((l) => matchesSearch(l, search)), [levels, search]);
  const canReorder = canUpdate && !searching && editingId === null && !reorder.isPending;

  const move = (id: string, target: string) => {
    const ids = levels.map((l) => l.id);
    const next = moveLevel(ids, id, target);
    if (next.some((v, i) => v !== ids[i])) reorder.mutate(next);
  };

  const onDrop = (e: DragEvent, target: string) => {
    e.preventDefault();
    if (dragId && canReorder) move(dragId, target);
    setDragId(null);
  };

  const onHandleKey = (e: KeyboardEvent, index: number) => {
    if (!canReorder) return;
    const step = e.key === "ArrowUp" ? -1 : e.key === "ArrowDown" ? 1 : 0;
    const target = levels[index + step];
    if (step === 0 || !target) return;
    e.preventDefault();
    move(levels[index].id, target.id);
  };

  const makeDefault = (level: PriceLevelRecord) =>
    update.mutate(
      { id: level.id, req: { isDefault: true }, version: level.version },
      { onError: (err) => errorToast(err, FAILURE) },
    );

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="price-levels">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("priceLevels.title")}</h1>
          <p className="text-sm text-muted">{t("priceLevels.subtitle")}</p>
        </div>
        <div className="flex items-center gap-2">
          <TableExportButton
            name={t("priceLevels.title")}
            disabled={visible.length === 0}
            table={() => ({
              columns: (["name", "slug", "priority", "default"] as const).map((c) =>
                t(`priceLevels.columns.${c}`),
              ),
              rows: visible.map((l) => [
                l.name,
                l.slug,
                String(l.priority),
                l.isDefault ? t("common:activity.yes") : t("common:activity.no"),
              ]),
            })}
          />
          <Badge tone={isOnline ? "success" : "warning"}>
            {isOnline ? t("priceLevels.live") : t("priceLevels.offline")}
          </Badge>
          {permissions.has("price_level:create") && (
            <PrimaryAction>
              <Button onClick={() => setCreating(true)} disabled={!canCreate || creating}>
                <Plus className="h-4 w-4" aria-hidden />
                {t("priceLevels.newLevel")}
              </Button>
            </PrimaryAction>
          )}
        </div>
      </div>

      {!isOnline && <Alert tone="warning">{t("priceLevels.readOnlyOffline")}</Alert>}

      <div ref={creator.ref} className="contents">
        {creating && canCreate && (
          <CreateLevelForm
            levels={levels}
            onCancel={() => creator.ask(() => setCreating(false))}
            onDone={() => creator.replace(() => setCreating(false))}
          />
        )}
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-64 flex-1">
          <Input
            type="search"
            aria-label={t("priceLevels.searchLabel")}
            placeholder={t("priceLevels.searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        {mayUpdate && searching && (
          <Badge tone="info" title={t("priceLevels.reorderPausedHint")}>
            {t("priceLevels.reorderPaused")}
          </Badge>
        )}
      </div>

      <div ref={editor.ref} className="contents">
        {query.isPending && query.fetchStatus !== "idle" ? (
          <Spinner />
        ) : query.isError ? (
          <LoadFailure
            error={query.error}
            fallback={t("priceLevels.loadFailed")}
            onRetry={() => void query.refetch()}
          />
        ) : visible.length === 0 ? (
          <Card className="text-center text-sm text-muted">
            {levels.length === 0 ? t("priceLevels.empty") : t("priceLevels.noMatches")}
          </Card>
        ) : (
          <div className="overflow-x-auto rounded-xl border border-line bg-surface">
            <table className="w-full text-sm">
              <thead className="bg-surface-2 text-xs uppercase text-muted">
                <tr>
                  <th scope="col" className="w-10 px-3 py-2">
                    <span className="sr-only">{t("priceLevels.columns.order")}</span>
                  </th>
                  <th scope="col" className="px-3 py-2 text-start font-medium">
                    {t("priceLevels.columns.name")}
                  </th>
                  <th scope="col" className="px-3 py-2 text-start font-medium">
                    {t("priceLevels.columns.slug")}
                  </th>
                  <th scope="col" className="px-3 py-2 text-end font-medium">
                    {t("priceLevels.columns.priority")}
                  </th>
                  <th scope="col" className="px-3 py-2 text-start font-medium">
                    {t("priceLevels.columns.default")}
                  </th>
                  <th scope="col" className="px-3 py-2 text-end font-medium">
                    {t("priceLevels.columns.actions")}
                  </th>
                </tr>
              </thead>
              <tbody>
                {visible.map((level) =>
                  editingId === level.id && canUpdate ? (
                    <EditLevelRow
                      key={level.id}
                      level={level}
                      levels={levels}
                      onCancel={() => editor.ask(() => setEditingId(null))}
                      onDone={() => editor.replace(() => setEditingId(null))}
                    />
                  ) : (
                    <tr
                      key={level.id}
                      data-testid="price-level-row"
                      draggable={canReorder}
                      onDragStart={(e) => {
                        setDragId(level.id);
                        e.dataTransfer?.setData("text/plain", level.id);
                      }}
                      onDragOver={(e) => {
                        if (canReorder && dragId) e.preventDefault();
                      }}
                      onDrop={(e) => onDrop(e, level.id)}
                      onDragEnd={() => setDragId(null)}
                      className={`border-t border-line hover:bg-surface-2 ${dragId === level.id ? "opacity-50" : ""}`}
                    >
                      <td className="px-3 py-2">
                        {mayUpdate && (
                          <button
                            type="button"
                            className="rounded p-1 text-muted hover:text-fg disabled:cursor-not-allowed disabled:opacity-40"
                            aria-label={t("priceLevels.dragHandle", { name: level.name })}
                            title={
                              searching
                                ? t("priceLevels.reorderPausedHint")
                                : t("priceLevels.dragHint")
                            }
                            disabled={!canReorder}
                            onKeyDown={(e) => onHandleKey(e, levels.indexOf(level))}
                          >
                            <GripVertical className="h-4 w-4" aria-hidden />
                          </button>
                        )}
                      </td>
                      <td className="px-3 py-2">
                        <div className="font-medium">{level.name}</div>
                        {level.description && (
                          <div className="text-xs text-muted">{level.description}</div>
                        )}
                      </td>
                      <td className="px-3 py-2 font-mono ltr-field">{level.slug}</td>
                      <td className="px-3 py-2 text-end font-mono">{level.priority}</td>
                      <td className="px-3 py-2">
                        {level.isDefault && (
                          <Badge tone="success">{t("priceLevels.defaultBadge")}</Badge>
                        )}
                      </td>
                      <td className="px-3 py-2">
                        <div className="flex justify-end gap-2">
                          {mayUpdate && !level.isDefault && (
                            <Button
                              size="sm"
                              variant="ghost"
                              // Pressed beside the level edited in its row, it is none of that
                              // editor's steps: what was typed there stays, and asks, until saved.
                              onClick={() => makeDefault(level)}
                              disabled={!canUpdate || update.isPending}
                            >
                              <Star className="h-4 w-4" aria-hidden />
                              {t("priceLevels.makeDefault")}
                            </Button>
                          )}
                          {mayUpdate && (
                            <Button
                              size="sm"
                              variant="secondary"
                              disabled={!canUpdate}
                              onClick={() => editor.ask(() => setEditingId(level.id))}
                              aria-label={t("priceLevels.editLabel", { name: level.name })}
                            >
                              {t("priceLevels.edit")}
                            </Button>
                          )}
                          {mayDelete && (
                            <Button
                              size="sm"
                              variant="danger"
                              disabled={!canDelete || level.isDefault}
                              title={
                                level.isDefault ? t("priceLevels.defaultNotDeletable") : undefined
                              }
                              aria-label={t("priceLevels.deleteLabel", { name: level.name })}
                              onClick={() => setDeleting(level)}
                            >
                              {t("priceLevels.delete")}
                            </Button>
                          )}
                        </div>
                      </td>
                    </tr>
                  ),
                )}
              </tbody>
            </table>
          </div>
        )}
      </div>

      <ConfirmDeleteDialog
        open={deleting !== null}
        title={t("priceLevels.confirmDelete.title")}
        body={t("priceLevels.confirmDelete.body", { name: deleting?.name ?? "" })}
        confirmLabel={t("priceLevels.confirmDelete.confirm")}
        busy={remove.isPending}
        disabled={!canDelete}
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting) remove.mutate(deleting.id, { onSettled: () => setDeleting(null) });
        }}
      />
    </div>
  );
}

/** Name and slug fields; leaving the name fills an empty slug from it. */
function LevelFields({
  idPrefix,
  form,
  errors,
  onChange,
}: {
  idPrefix: string;
  form: LevelForm;
  errors: LevelFormErrors;
  onChange: (form: LevelForm) => void;
}) {
  const { t } = useTranslation("catalog");
  return (
    <>
      <Field
        id={`${idPrefix}-name`}
        label={t("priceLevels.form.name")}
        error={errors.name && t(errors.name)}
      >
        <Input
          id={`${idPrefix}-name`}
          value={form.name}
          aria-invalid={!!errors.name}
          onChange={(e) => onChange({ ...form, name: e.target.value })}
          onBlur={() => {
            if (form.slug.trim() === "") onChange({ ...form, slug: slugFromName(form.name) });
          }}
        />
      </Field>
      <Field
        id={`${idPrefix}-slug`}
        label={t("priceLevels.form.slug")}
        hint={t("priceLevels.form.slugHint")}
        error={errors.slug && t(errors.slug)}
      >
        <Input
          id={`${idPrefix}-slug`}
          className="ltr-field font-mono"
          value={form.slug}
          aria-invalid={!!errors.slug}
          onChange={(e) => onChange({ ...form, slug: e.target.value })}
        />
      </Field>
    </>
  );
}

function CreateLevelForm({
  levels,
  onCancel,
  onDone,
}: {
  levels: readonly PriceLevelRecord[];
  onCancel: () => void;
  /** Once the level is created. */
  onDone: () => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const create = priceLevelStore.useCreateMutation();
  const [form, setForm] = useState<LevelForm>({ name: "", slug: "" });
  const [markDefault, setMarkDefault] = useState(false);
  const [errors, setErrors] = useState<LevelFormErrors>({});
  const first = levels.length === 0;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateLevelForm(form, levels);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    create.mutate(
      // A new level goes last; the first level is always the default.
      {
        name: form.name.trim(),
        slug: form.slug,
        priority: levels.length,
        isDefault: first || markDefault,
      },
      { onSuccess: onDone, onError: (err) => saveFailure(err, setErrors) },
    );
  };

  return (
    <Card className="p-4">
      <form
        onSubmit={submit}
        aria-label={t("priceLevels.createTitle")}
        className="flex flex-col gap-3"
        noValidate
      >
        <h2 className="text-lg font-semibold">{t("priceLevels.createTitle")}</h2>
        <div className="grid gap-3 md:grid-cols-2">
          <LevelFields idPrefix="new-level" form={form} errors={errors} onChange={setForm} />
        </div>
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={first || markDefault}
            disabled={first}
            onChange={(e) => setMarkDefault(e.target.checked)}
          />
          {t("priceLevels.form.isDefault")}
        </label>
        {first && <p className="text-xs text-muted">{t("priceLevels.form.firstIsDefault")}</p>}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onCancel}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={create.isPending}>
            {t("priceLevels.form.create")}
          </Button>
        </div>
      </form>
    </Card>
  );
}

function EditLevelRow({
  level,
  levels,
  onCancel,
  onDone,
}: {
  level: PriceLevelRecord;
  levels: readonly PriceLevelRecord[];
  onCancel: () => void;
  /** Once the level is saved. */
  onDone: () => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const update = priceLevelStore.useUpdateMutation();
  const [form, setForm] = useState<LevelForm>({ name: level.name, slug: level.slug });
  const [errors, setErrors] = useState<LevelFormErrors>({});

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateLevelForm(form, levels, level.id);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    update.mutate(
      { id: level.id, req: { name: form.name.trim(), slug: form.slug }, version: level.version },
      { onSuccess: onDone, onError: (err) => saveFailure(err, setErrors) },
    );
  };

  return (
    <tr className="border-t border-line bg-surface-2" data-testid="price-level-edit-row">
      <td colSpan={6} className="px-3 py-3">
        <form
          onSubmit={submit}
          aria-label={t("priceLevels.editTitle", { name: level.name })}
          className="flex flex-wrap items-end gap-3"
          noValidate
        >
          <div className="grid min-w-64 flex-1 gap-3 md:grid-cols-2">
            <LevelFields
              idPrefix={`edit-${level.id}`}
              form={form}
              errors={errors}
              onChange={setForm}
            />
          </div>
          <div className="flex gap-2">
            <Button variant="secondary" onClick={onCancel}>
              {t("common:actions.cancel")}
            </Button>
            <Button type="submit" busy={update.isPending}>
              {t("priceLevels.form.save")}
            </Button>
          </div>
        </form>
      </td>
    </tr>
  );
}
