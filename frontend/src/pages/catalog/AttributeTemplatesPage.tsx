// The attribute templates page: the list with its system/custom filter and
// search, and the editor of one template (name, description and the schema's
// fields). System templates open read-only.
import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { Plus, Trash2, X } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Modal,
  Select,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { TableExportButton } from "../../components/TableExportButton";
import { errorText } from "../../ipc/errors";
import { useStoredEditorKey } from "../../lib/editorKey";
import { noteEdited, useEditRegion } from "../../shell/editGuard";
import { useSession } from "../../state/session";
import {
  addOption,
  checkDraft,
  createRequest,
  draftFromRecord,
  FIELD_TYPES,
  filterTemplates,
  newField,
  newTemplateDraft,
  normalizeFieldKey,
  schemaFields,
  updateRequest,
  type AttributeTemplateRecord,
  type TemplateDraft,
  type TemplateField,
  type TemplateKind,
} from "./attributeTemplateModel";
import { attributeTemplateStore } from "./attributeTemplatesApi";

type Editing = { kind: "new" } | { kind: "existing"; id: string } | null;

/** The template a delete question was asked for, as it was named then. */
type Deleting = { id: string; name: string } | null;

export function AttributeTemplatesPage() {
  const { t } = useTranslation(["catalog", "common"]);
  const permissions = useSession((s) => s.permissions);
  const canCreate = permissions.has("attribute_template:create");
  const query = attributeTemplateStore.useListQuery();
  const [kind, setKind] = useState<TemplateKind>("all");
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Editing>(null);

  const templates = useMemo(() => query.data ?? [], [query.data]) as AttributeTemplateRecord[];
  const visible = useMemo(
    () => filterTemplates(templates, kind, search),
    [templates, kind, search],
  );
  const open =
    editing?.kind === "existing" ? templates.find((tpl) => tpl.id === editing.id) : undefined;
  const openKey = useStoredEditorKey(open);
  // The editor beside the list is one of its own: what was typed into it asks before it goes,
  // whether by a link, its close, or another template opened in its place.
  const editor = useEditRegion();
  const edit = (next: Editing) => editor.replace(() => setEditing(next));
  const editAsked = (next: Editing) => editor.ask(() => setEditing(next));
  // The delete question is the page's, not the editor's: the editor is drawn afresh when a read
  // brings a version of its template that holds something else (another device's edit pulled by
  // the sync), and a question of its own would go with it, unanswered or with its deletion on
  // its way. Held here, it stays open through any read and its answer is the template's it was
  // asked for.
  const remove = attributeTemplateStore.useDeleteMutation();
  const [deleting, setDeleting] = useState<Deleting>(null);
  const editingNow = useRef(editing);
  editingNow.current = editing;
  const confirmDelete = (id: string) =>
    remove.mutate(id, {
      onSuccess: () => {
        setDeleting(null);
        const shown = editingNow.current;
        if (shown?.kind === "existing" && shown.id === id) edit(null);
      },
      onError: () => setDeleting(null),
    });

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="attribute-templates">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("attributes.title")}</h1>
          <p className="text-sm text-muted">{t("attributes.subtitle")}</p>
        </div>
        <div className="flex items-center gap-2">
          <TableExportButton
            name={t("attributes.title")}
            disabled={query.isPending || query.isError || visible.length === 0}
            table={() => ({
              columns: (["name", "description", "kind", "fields"] as const).map((c) =>
                t(`attributes.columns.${c}`),
              ),
              rows: visible.map((tpl) => [
                tpl.name,
                tpl.description ?? "",
                tpl.isSystem ? t("attributes.kind.system") : t("attributes.kind.custom"),
                String(schemaFields(tpl.schema).length),
              ]),
            })}
          />
          {canCreate && (
            <PrimaryAction>
              <Button onClick={() => editAsked({ kind: "new" })}>
                <Plus className="h-4 w-4" aria-hidden />
                {t("attributes.newTemplate")}
              </Button>
            </PrimaryAction>
          )}
        </div>
      </div>

      <div className="flex flex-wrap gap-3">
        <div className="min-w-64 flex-1">
          <Input
            type="search"
            aria-label={t("attributes.searchLabel")}
            placeholder={t("attributes.searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="w-56">
          <Select
            aria-label={t("attributes.filterLabel")}
            value={kind}
            onChange={(e) => setKind(e.target.value as TemplateKind)}
          >
            <option value="all">{t("attributes.filters.all")}</option>
            <option value="system">{t("attributes.filters.system")}</option>
            <option value="custom">{t("attributes.filters.custom")}</option>
          </Select>
        </div>
      </div>

      <div className="grid gap-4 lg:grid-cols-2">
        <div>
          {query.isPending ? (
            <Spinner />
          ) : query.isError ? (
            <LoadFailure
              error={query.error}
              fallback={t("attributes.loadFailed")}
              onRetry={() => void query.refetch()}
            />
          ) : visible.length === 0 ? (
            <Card className="text-center text-sm text-muted">
              {templates.length === 0 ? t("attributes.empty") : t("attributes.noMatches")}
            </Card>
          ) : (
            <ul className="flex flex-col gap-2">
              {visible.map((tpl) => (
                <li key={tpl.id}>
                  <button
                    type="button"
                    data-testid="template-row"
                    aria-current={
                      editing?.kind === "existing" && editing.id === tpl.id ? "true" : undefined
                    }
                    onClick={() => editAsked({ kind: "existing", id: tpl.id })}
                    className="flex w-full items-start justify-between gap-3 rounded-xl border border-line bg-surface p-4 text-start hover:bg-surface-2"
                  >
                    <div>
                      <div className="font-medium">{tpl.name}</div>
                      {tpl.description && (
                        <div className="text-xs text-muted">{tpl.description}</div>
                      )}
                      <div className="mt-1 text-xs text-muted">
                        {t("attributes.fieldCount", { count: schemaFields(tpl.schema).length })}
                      </div>
                    </div>
                    <Badge tone={tpl.isSystem ? "info" : "neutral"}>
                      {tpl.isSystem ? t("attributes.kind.system") : t("attributes.kind.custom")}
                    </Badge>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div ref={editor.ref} className="contents">
          {editing?.kind === "new" && (
            <TemplateEditor
              key="new"
              templates={templates}
              onClose={() => editAsked(null)}
              onSaved={(saved) => edit({ kind: "existing", id: saved.id })}
            />
          )}
          {open && (
            <TemplateEditor
              key={openKey}
              record={open}
              templates={templates}
              onClose={() => editAsked(null)}
              onDelete={() => setDeleting({ id: open.id, name: open.name })}
            />
          )}
          <Modal
            open={deleting !== null}
            title={t("attributes.delete.title")}
            onClose={() => setDeleting(null)}
          >
            <h2 className="mb-2 text-lg font-semibold">{t("attributes.delete.title")}</h2>
            <p className="mb-5 text-sm text-muted">
              {t("attributes.delete.text", {
                name: templates.find((tpl) => tpl.id === deleting?.id)?.name ?? deleting?.name,
              })}
            </p>
            <div className="flex justify-end gap-2">
              <Button variant="secondary" onClick={() => setDeleting(null)}>
                {t("common:actions.cancel")}
              </Button>
              <Button
                variant="danger"
                busy={remove.isPending}
                onClick={() => deleting && confirmDelete(deleting.id)}
              >
                {t("attributes.delete.confirm")}
              </Button>
            </div>
          </Modal>
        </div>
      </div>
    </div>
  );
}

function TemplateEditor({
  record,
  templates,
  onClose,
  onDelete,
  onSaved,
}: {
  record?: AttributeTemplateRecord;
  templates: readonly AttributeTemplateRecord[];
  /** Its close and cancel: asks first when something typed is not saved. */
  onClose: () => void;
  /** Its Delete: the page asks whether to delete the template. */
  onDelete?: () => void;
  onSaved?: (saved: AttributeTemplateRecord) => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const permissions = useSession((s) => s.permissions);
  const create = attributeTemplateStore.useCreateMutation();
  const update = attributeTemplateStore.useUpdateMutation();
  const [draft, setDraft] = useState<TemplateDraft>(() =>
    record ? draftFromRecord(record) : newTemplateDraft(),
  );
  const [problems, setProblems] = useState<string[]>([]);
  const [saveError, setSaveError] = useState<string | null>(null);

  const isSystem = record?.isSystem === true;
  const canSave =
    !isSystem &&
    permissions.has(record ? "attribute_template:update" : "attribute_template:create");
  const canDelete =
    !!record && !!onDelete && !isSystem && permissions.has("attribute_template:delete");
  const readOnly = !canSave;
  // The save on its way keeps the editor open (Close and Cancel disabled), as the editor
  // alone shows its refusal.
  const saving = create.isPending || update.isPending;

  const setField = (index: number, change: Partial<TemplateField>) =>
    setDraft((d) => ({
      ...d,
      fields: d.fields.map((f, i) => (i === index ? { ...f, ...change } : f)),
    }));

  const save = async () => {
    const found = checkDraft(draft);
    setProblems(found.map((p) => t(p.key, p.values)));
    setSaveError(null);
    if (found.length > 0) return;
    try {
      if (record) {
        await update.mutateAsync({
          id: record.id,
          req: updateRequest(draft),
          version: record.version,
        });
      } else {
        const saved = await create.mutateAsync(
          createRequest(draft, new Set(templates.map((tpl) => tpl.slug ?? ""))),
        );
        onSaved?.(saved);
      }
    } catch (err) {
      // The edits stay in the editor with the failure above them.
      setSaveError(
        errorText(err, t("common:errors.saveFailed", { entity: t("attributes.entity") })),
      );
    }
  };

  return (
    <Card className="flex flex-col gap-4">
      <div className="flex items-start justify-between gap-2">
        <h2 className="text-lg font-semibold">
          {record ? record.name : t("attributes.editor.createTitle")}
        </h2>
        <Button
          size="sm"
          variant="secondary"
          aria-label={t("attributes.editor.close")}
          disabled={saving}
          onClick={onClose}
        >
          <X className="h-4 w-4" aria-hidden />
        </Button>
      </div>
      {isSystem && <Alert tone="info">{t("attributes.editor.systemReadOnly")}</Alert>}
      {problems.length > 0 && (
        <Alert>
          <ul className="list-disc ps-4">
            {problems.map((p, i) => (
              <li key={i}>{p}</li>
            ))}
          </ul>
        </Alert>
      )}
      {saveError && <Alert>{saveError}</Alert>}

      <Field id="template-name" label={t("attributes.editor.name")}>
        <Input
          id="template-name"
          value={draft.name}
          disabled={readOnly}
          onChange={(e) => setDraft((d) => ({ ...d, name: e.target.value }))}
        />
      </Field>
      <Field
        id="template-description"
        label={t("attributes.editor.description")}
        hint={record ? t("attributes.editor.descriptionFixed") : undefined}
      >
        <Input
          id="template-description"
          value={draft.description}
          disabled={readOnly || !!record}
          onChange={(e) => setDraft((d) => ({ ...d, description: e.target.value }))}
        />
      </Field>

      <div className="flex flex-col gap-3">
        <h3 className="text-sm font-semibold">{t("attributes.editor.fields")}</h3>
        {draft.fields.map((field, i) => (
          <FieldEditor
            key={i}
            index={i + 1}
            field={field}
            readOnly={readOnly}
            onChange={(change) => setField(i, change)}
            onRemove={() => setDraft((d) => ({ ...d, fields: d.fields.filter((_, j) => j !== i) }))}
          />
        ))}
        {!readOnly && (
          <div>
            <Button
              variant="secondary"
              size="sm"
              onClick={() =>
                setDraft((d) => ({ ...d, fields: [...d.fields, newField(d.fields.length)] }))
              }
            >
              <Plus className="h-4 w-4" aria-hidden />
              {t("attributes.editor.addField")}
            </Button>
          </div>
        )}
      </div>

      <div className="flex flex-wrap justify-end gap-2">
        {canDelete && (
          <Button variant="danger" onClick={onDelete}>
            {t("attributes.editor.delete")}
          </Button>
        )}
        <Button variant="secondary" disabled={saving} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        {canSave && (
          <Button busy={saving} onClick={() => void save()}>
            {t("attributes.editor.save")}
          </Button>
        )}
      </div>
    </Card>
  );
}

function FieldEditor({
  index,
  field,
  readOnly,
  onChange,
  onRemove,
}: {
  index: number;
  field: TemplateField;
  readOnly: boolean;
  onChange: (change: Partial<TemplateField>) => void;
  onRemove: () => void;
}) {
  const { t } = useTranslation("catalog");
  const [option, setOption] = useState("");
  const options = field.enumOptions ?? [];
  const add = () => {
    onChange({ enumOptions: addOption(options, option) });
    setOption("");
  };
  const onOptionKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    add();
  };

  return (
    <div
      className="flex flex-col gap-2 rounded-lg border border-line p-3"
      data-testid="template-field"
    >
      <div className="grid gap-2 sm:grid-cols-2">
        <Input
          aria-label={t("attributes.editor.fieldKey", { index })}
          placeholder={t("attributes.editor.keyPlaceholder")}
          className="ltr-field font-mono"
          value={field.key}
          disabled={readOnly}
          onChange={(e) => onChange({ key: normalizeFieldKey(e.target.value) })}
        />
        <Input
          aria-label={t("attributes.editor.fieldLabel", { index })}
          placeholder={t("attributes.editor.labelPlaceholder")}
          value={field.label}
          disabled={readOnly}
          onChange={(e) => onChange({ label: e.target.value })}
        />
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <div className="w-48">
          <Select
            aria-label={t("attributes.editor.fieldType", { index })}
            value={field.type}
            disabled={readOnly}
            onChange={(e) => {
              const type = e.target.value as TemplateField["type"];
              onChange(
                type === "enum" ? { type, enumOptions: options } : { type, enumOptions: undefined },
              );
            }}
          >
            {FIELD_TYPES.map((type) => (
              <option key={type} value={type}>
                {t(`attributes.types.${type}`)}
              </option>
            ))}
          </Select>
        </div>
        <label className="inline-flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            aria-label={t("attributes.editor.fieldRequired", { index })}
            checked={field.required}
            disabled={readOnly}
            onChange={(e) => onChange({ required: e.target.checked })}
          />
          {t("attributes.editor.required")}
        </label>
        {!readOnly && (
          <Button
            size="sm"
            variant="secondary"
            className="ms-auto"
            aria-label={t("attributes.editor.removeField", { index })}
            onClick={(e) => {
              noteEdited(e.currentTarget);
              onRemove();
            }}
          >
            <Trash2 className="h-4 w-4" aria-hidden />
          </Button>
        )}
      </div>
      {field.type === "enum" && (
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-2">
            {options.map((o) => (
              <span
                key={o}
                className="inline-flex items-center gap-1 rounded-full bg-surface-2 px-2.5 py-0.5 text-xs"
                data-testid="enum-option"
              >
                {o}
                {!readOnly && (
                  <button
                    type="button"
                    aria-label={t("attributes.editor.removeOption", { option: o })}
                    onClick={() => onChange({ enumOptions: options.filter((x) => x !== o) })}
                  >
                    <X className="h-3 w-3" aria-hidden />
                  </button>
                )}
              </span>
            ))}
          </div>
          {!readOnly && (
            <div className="flex gap-2">
              <Input
                aria-label={t("attributes.editor.newOption", { index })}
                placeholder={t("attributes.editor.optionPlaceholder")}
                value={option}
                onChange={(e) => setOption(e.target.value)}
                onKeyDown={onOptionKey}
              />
              <Button size="sm" variant="secondary" onClick={add}>
                {t("attributes.editor.addOption")}
              </Button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
