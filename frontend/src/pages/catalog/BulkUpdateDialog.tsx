// The "Bulk update" dialog of the product list.
import { useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Button, Field, Input, Modal } from "../../components/ui";
import { invoke } from "../../ipc/client";
import { invalidateGroup } from "../../ipc/entityStore";
import { errorToast } from "../../ipc/errors";
import { useSession } from "../../state/session";
import { toast } from "../../state/toasts";
import { BulkUpdateError, bulkFieldErrors, bulkHasChanges, EMPTY_BULK_FIELDS, runBulkUpdate, type BulkFields } from "./bulkUpdate";
import type { ProductRecord } from "./productModel";

const FIELDS: { key: keyof BulkFields; labelKey: string; costOnly?: boolean }[] = [
  { key: "sellPrice", labelKey: "products.fields.sellPrice" },
  { key: "costPrice", labelKey: "products.fields.costPrice", costOnly: true },
  { key: "weightValue", labelKey: "products.fields.weightValue" },
  { key: "lowStockThreshold", labelKey: "products.fields.lowStockThreshold" },
];

export function BulkUpdateDialog({
  open,
  products,
  onClose,
  onDone,
}: {
  open: boolean;
  products: ProductRecord[];
  onClose: () => void;
  onDone: () => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const client = useQueryClient();
  const canSeeCost = useSession((s) => s.permissions.has("product:cost_read"));
  const [fields, setFields] = useState<BulkFields>(EMPTY_BULK_FIELDS);
  const [invalid, setInvalid] = useState<(keyof BulkFields)[]>([]);
  const [running, setRunning] = useState(false);

  useEffect(() => {
    if (open) {
      setFields(EMPTY_BULK_FIELDS);
      setInvalid([]);
    }
  }, [open]);

  const run = async () => {
    const bad = bulkFieldErrors(fields);
    setInvalid(bad);
    if (bad.length > 0) return;
    setRunning(true);
    try {
      const count = await runBulkUpdate(products, fields, {
        update: (id, req) => invoke<ProductRecord>("catalog_update_product", { id, req }),
        get: (id) => invoke<ProductRecord>("catalog_get_product", { id }),
      });
      toast({ variant: "success", title: t("products.bulk.done", { count }) });
      onDone();
    } catch (err) {
      errorToast(err instanceof BulkUpdateError ? err.cause : err, { errorFallbackKey: "catalog:products.bulk.failed" });
    } finally {
      setRunning(false);
      invalidateGroup(client, "product");
      void invoke("trigger_sync", { ifUrgent: true }).catch(() => undefined);
    }
  };

  return (
    <Modal open={open} title={t("products.bulk.title")} onClose={running ? undefined : onClose}>
      <h2 className="mb-1 text-lg font-semibold">{t("products.bulk.title")}</h2>
      <p className="mb-4 text-sm text-muted">{t("products.bulk.hint", { count: products.length })}</p>
      <div className="flex flex-col gap-3">
        {FIELDS.filter((f) => !f.costOnly || canSeeCost).map((f) => (
          <Field key={f.key} id={`bulk-${f.key}`} label={t(f.labelKey)} error={invalid.includes(f.key) ? t("products.errors.amountInvalid") : undefined}>
            <Input
              id={`bulk-${f.key}`}
              inputMode="decimal"
              className="ltr-field"
              placeholder={t("products.bulk.keep")}
              value={fields[f.key]}
              aria-invalid={invalid.includes(f.key)}
              onChange={(e) => setFields({ ...fields, [f.key]: e.target.value })}
            />
          </Field>
        ))}
      </div>
      <div className="mt-5 flex justify-end gap-2">
        <Button variant="secondary" onClick={onClose} disabled={running}>
          {t("common:actions.cancel")}
        </Button>
        <Button onClick={() => void run()} busy={running} disabled={!bulkHasChanges(fields)}>
          {t("products.bulk.apply")}
        </Button>
      </div>
    </Modal>
  );
}
