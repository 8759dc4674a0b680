// The expense categories page ("/expense-categories"): the categories by
// name with their drawn codes, the editor (a new category takes only a name;
// an existing one a new name and active or inactive) and the deletion after
// a confirmation. Expenses keep showing a deleted category's name.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button, Modal } from "../../components/ui";
import { PageHeader, QueryTable } from "../../components/ListView";
import { SelectRow, TextRow } from "../../components/FormRows";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { useSession } from "../../state/session";
import {
  useCreateExpenseCategory,
  useDeleteExpenseCategory,
  useExpenseCategories,
  useUpdateExpenseCategory,
  type CategoryStatus,
  type ExpenseCategoryRecord,
} from "./expensesApi";

const COLUMNS = ["code", "name", "status", "actions"];

export function ExpenseCategoriesPage() {
  const { t } = useTranslation(["finance", "common"]);
  const permissions = useSession((s) => s.permissions);
  const categories = useExpenseCategories();
  const [editing, setEditing] = useState<ExpenseCategoryRecord | "new" | null>(null);
  const [deleting, setDeleting] = useState<ExpenseCategoryRecord | null>(null);
  const remove = useDeleteExpenseCategory();

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="expense-categories">
      <PageHeader
        title={t("categories.title")}
        subtitle={t("categories.subtitle")}
        actions={
          permissions.has("expense_category:create") && (
            <Button onClick={() => setEditing("new")}>{t("categories.new")}</Button>
          )
        }
      />
      <QueryTable
        query={categories}
        rows={categories.data ?? []}
        columns={COLUMNS}
        label={(c) => t(`categories.columns.${c}`)}
        loadFailed={t("categories.loadFailed")}
        empty={t("categories.empty")}
      >
        {(c) => (
          <tr key={c.id} data-testid="category-row" className="border-t border-line">
            <td className="px-3 py-2 font-mono ltr-field">{c.code}</td>
            <td className="px-3 py-2">{c.name}</td>
            <td className="px-3 py-2">
              <Badge tone={c.status === "active" ? "success" : "neutral"}>
                {t(`categories.statuses.${c.status}`)}
              </Badge>
            </td>
            <td className="px-3 py-2">
              <div className="flex gap-1">
                {permissions.has("expense_category:update") && (
                  <Button size="sm" variant="secondary" onClick={() => setEditing(c)}>
                    {t("categories.edit")}
                  </Button>
                )}
                {permissions.has("expense_category:delete") && (
                  <Button size="sm" variant="danger" onClick={() => setDeleting(c)}>
                    {t("categories.delete")}
                  </Button>
                )}
              </div>
            </td>
          </tr>
        )}
      </QueryTable>
      {editing && (
        <CategoryEditor
          record={editing === "new" ? undefined : editing}
          onClose={() => setEditing(null)}
        />
      )}
      <ConfirmDeleteDialog
        open={!!deleting}
        title={t("categories.deleteTitle", { name: deleting?.name ?? "" })}
        body={t("categories.deleteBody")}
        confirmLabel={t("categories.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={() =>
          deleting &&
          remove.mutate(
            { id: deleting.id, version: deleting.version },
            {
              onSuccess: () => {
                showSuccess(t("categories.toasts.deleted"));
                setDeleting(null);
              },
              onError: (err) => {
                setDeleting(null);
                errorToast(err, { errorFallbackKey: "finance:categories.saveFailed" });
              },
            },
          )
        }
      />
    </div>
  );
}

function CategoryEditor({
  record,
  onClose,
}: {
  record?: ExpenseCategoryRecord;
  onClose: () => void;
}) {
  const { t } = useTranslation(["finance", "common"]);
  const create = useCreateExpenseCategory();
  const update = useUpdateExpenseCategory();
  const [name, setName] = useState(record?.name ?? "");
  const [status, setStatus] = useState<CategoryStatus>(record?.status ?? "active");
  const [error, setError] = useState<string | undefined>();
  const busy = create.isPending || update.isPending;
  const title = record ? t("categories.editTitle") : t("categories.newTitle");

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!name.trim()) {
      setError(t("categories.errors.nameRequired"));
      return;
    }
    const options = {
      onSuccess: () => {
        showSuccess(t(record ? "categories.toasts.updated" : "categories.toasts.created"));
        onClose();
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "finance:categories.saveFailed" }),
    };
    if (record)
      update.mutate({ id: record.id, name: name.trim(), status, version: record.version }, options);
    else create.mutate({ name: name.trim() }, options);
  };

  return (
    <Modal open title={title} onClose={onClose}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        {record && (
          <p className="font-mono text-xs text-muted ltr-field" data-testid="category-code">
            {record.code}
          </p>
        )}
        <TextRow
          id="category-name"
          label={t("categories.fields.name")}
          value={name}
          onChange={setName}
          error={error}
        />
        {record && (
          <SelectRow
            id="category-status"
            label={t("categories.fields.status")}
            value={status}
            onChange={(v) => setStatus(v as CategoryStatus)}
            options={(["active", "inactive"] as const).map((s) => ({
              value: s,
              label: t(`categories.statuses.${s}`),
            }))}
          />
        )}
        <div className="flex justify-end gap-2">
          <Button type="button" variant="secondary" onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("categories.save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
