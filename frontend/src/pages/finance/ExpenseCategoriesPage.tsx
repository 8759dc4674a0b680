// The expense categories page ("/expense-categories"): the categories by
// name with their drawn codes, the editor (a new category takes only a name;
// an existing one a new name and active or inactive) and the deletion after
// a confirmation. Expenses keep showing a deleted category's name.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button } from "../../components/ui";
import { PageHeader, QueryTable } from "../../components/ListView";
import { CategoryEditor } from "./CategoryEditor";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { useSession } from "../../state/session";
import {
  useDeleteExpenseCategory,
  useExpenseCategories,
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
