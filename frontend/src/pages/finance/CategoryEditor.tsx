// An expense category's form: a new category takes only a name, an existing
// one a new name and active or inactive. Used by the categories page and, to
// make a category in place, by the expense form.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Button, Modal } from "../../components/ui";
import { SelectRow, TextRow } from "../../components/FormRows";
import { errorToast, showSuccess } from "../../ipc/errors";
import {
  useCreateExpenseCategory,
  useUpdateExpenseCategory,
  type CategoryStatus,
  type ExpenseCategoryRecord,
} from "./expensesApi";

/** A category's form: a new one (handed to `onCreated` once made) or `record`'s edit. */
export function CategoryEditor({
  record,
  onClose,
  onCreated,
}: {
  record?: ExpenseCategoryRecord;
  onClose: () => void;
  onCreated?: (created: ExpenseCategoryRecord) => void;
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
      onSuccess: (saved: ExpenseCategoryRecord) => {
        showSuccess(t(record ? "categories.toasts.updated" : "categories.toasts.created"));
        if (!record) onCreated?.(saved);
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
    <Modal open title={title} onClose={onClose} dismissable={!busy}>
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
          <Button type="button" variant="secondary" disabled={busy} onClick={onClose}>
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
