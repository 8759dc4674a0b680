// The "Bulk update" dialog of the product list.
import { useEffect, useMemo, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Button, Field, Input, Modal, Select } from "../../components/ui";
import { invoke } from "../../ipc/client";
import { invalidateGroup } from "../../ipc/entityStore";
import { errorToast } from "../../ipc/errors";
import { useSession } from "../../state/session";
import { toast } from "../../state/toasts";
import {
  BULK_KEEP,
  BULK_NO_RULE,
  BulkUpdateError,
  bulkFieldErrors,
  bulkHasChanges,
  bulkNeedsUnits,
  EMPTY_BULK_FIELDS,
  runBulkUpdate,
  type BulkAmounts,
  type BulkFields,
} from "./bulkUpdate";
import type { ProductRecord } from "./productModel";
import { useCommissionRules } from "./commissionRulesApi";
import { useTemplateChoices } from "./attributeTemplatesApi";
import { productTemplateFields } from "./attributeFields";
import { AttributeFieldsEditor } from "./AttributeFieldsEditor";
import { NameOptions } from "./NameOptions";
import { loadProductUom, priceUnitEdge, useProductUoms } from "./uomApi";

const AMOUNTS: {
  key: keyof BulkAmounts;
  labelKey: string;
  costOnly?: boolean;
  perPriceUnit?: boolean;
}[] = [
  { key: "sellPrice", labelKey: "products.fields.sellPrice", perPriceUnit: true },
  { key: "costPrice", labelKey: "products.fields.costPrice", costOnly: true, perPriceUnit: true },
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
  const [invalid, setInvalid] = useState<(keyof BulkAmounts)[]>([]);
  const [running, setRunning] = useState(false);
  const rules = useCommissionRules();
  const { templates } = useTemplateChoices();
  const chosenTemplate = templates?.find((tpl) => tpl.id === fields.attributeTemplateId);
  const fieldsOfTemplate = useMemo(
    () => productTemplateFields(chosenTemplate?.schema),
    [chosenTemplate],
  );
  // The price unit of each selected product, shown once a price is entered.
  const uoms = useProductUoms(open ? products.map((p) => p.id) : []);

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
        uom: (id) => loadProductUom(client, id),
      });
      toast({ variant: "success", title: t("products.bulk.done", { count }) });
      onDone();
    } catch (err) {
      errorToast(err instanceof BulkUpdateError ? err.cause : err, {
        errorFallbackKey: "catalog:products.bulk.failed",
      });
    } finally {
      setRunning(false);
      invalidateGroup(client, "product");
      void invoke("trigger_sync", { ifUrgent: true }).catch(() => undefined);
    }
  };

  const priceUnits = bulkNeedsUnits(fields)
    ? products.map((p, i) => {
        const q = uoms[i];
        if (!q || q.isPending)
          return { id: p.id, text: t("products.bulk.priceUnitLoading", { sku: p.sku }) };
        if (q.isError)
          return { id: p.id, text: t("products.bulk.priceUnitFailed", { sku: p.sku }) };
        const unit = priceUnitEdge(q.data);
        return {
          id: p.id,
          text: unit
            ? t("products.bulk.priceUnit", { sku: p.sku, unit: unit.unitCode })
            : t("products.bulk.noPriceUnit", { sku: p.sku }),
        };
      })
    : [];

  return (
    <Modal open={open} title={t("products.bulk.title")} onClose={running ? undefined : onClose}>
      {/* The fields scroll between the fixed heading and buttons. */}
      <div className="flex max-h-[80vh] flex-col">
        <h2 className="mb-1 text-lg font-semibold">{t("products.bulk.title")}</h2>
        <p className="mb-4 text-sm text-muted">
          {t("products.bulk.hint", { count: products.length })}
        </p>
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto px-1 py-1">
          {AMOUNTS.filter((f) => !f.costOnly || canSeeCost).map((f) => (
            <Field
              key={f.key}
              id={`bulk-${f.key}`}
              label={t(f.labelKey)}
              hint={f.perPriceUnit ? t("products.bulk.priceHint") : undefined}
              error={invalid.includes(f.key) ? t("products.errors.amountInvalid") : undefined}
            >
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
          {priceUnits.length > 0 && (
            <ul
              className="max-h-24 overflow-y-auto text-xs text-muted"
              data-testid="bulk-price-units"
              aria-label={t("products.bulk.priceUnits")}
            >
              {priceUnits.map((line) => (
                <li key={line.id}>{line.text}</li>
              ))}
            </ul>
          )}
          <Field id="bulk-commission" label={t("products.fields.commissionRule")}>
            <Select
              id="bulk-commission"
              value={fields.commissionRule}
              onChange={(e) => setFields({ ...fields, commissionRule: e.target.value })}
            >
              <option value={BULK_KEEP}>{t("products.bulk.keep")}</option>
              <option value={BULK_NO_RULE}>{t("products.commission.none")}</option>
              <NameOptions items={rules.data} />
            </Select>
          </Field>
          <Field
            id="bulk-template"
            label={t("products.fields.attributeTemplate")}
            hint={
              fields.attributeTemplateId !== BULK_KEEP
                ? t("products.bulk.attributesHint")
                : undefined
            }
          >
            <Select
              id="bulk-template"
              value={fields.attributeTemplateId}
              onChange={(e) =>
                setFields({ ...fields, attributeTemplateId: e.target.value, attributes: [] })
              }
            >
              <option value={BULK_KEEP}>{t("products.bulk.keep")}</option>
              <NameOptions items={templates} />
            </Select>
          </Field>
          {chosenTemplate && (
            <AttributeFieldsEditor
              idPrefix="bulk"
              fields={fieldsOfTemplate}
              values={fields.attributes}
              keepBlank
              onChange={(attributes) => setFields({ ...fields, attributes })}
            />
          )}
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose} disabled={running}>
            {t("common:actions.cancel")}
          </Button>
          <Button onClick={() => void run()} busy={running} disabled={!bulkHasChanges(fields)}>
            {t("products.bulk.apply")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
