// The product workspace: create, read-only detail and edit of one product,
// with its tabs ("Details", "Units & Pricing", "Formula", "Stock" for a saved
// product, "Attributes"), each with its unsaved marker.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowLeft } from "lucide-react";
import { Button, Field, Input, Modal, Select } from "../../components/ui";
import { errorText, errorToast, isCommandError } from "../../ipc/errors";
import { useDirtyCloseGuard, useNavigationGuard } from "../../shell/navigationGuard";
import { replaceGuarded } from "../../shell/editGuard";
import { useNavigate } from "react-router";
import { useSession } from "../../state/session";
import { RecordActivity } from "../../components/RecordActivity";
import { toast } from "../../state/toasts";
import { useRecordDraft } from "../../ipc/recordDraft";
import {
  checkProductForSave,
  createRequest,
  draftFromRecord,
  nextTierKey,
  updateRequest,
  type DraftTier,
  type ProductDraft,
  type ProductRecord,
  type SaveProblem,
  type WorkspaceTab,
} from "./productModel";
import { productStore, useArchiveProduct, useProductPrices } from "./productsApi";
import { useProductUom, useUnitChoices, type ProductUomDetail } from "./uomApi";
import type { ProfileUnitDraft } from "./profileUnits";
import { PriceTiersPanel } from "./PriceTiersPanel";
import { FormulaPanel } from "./FormulaPanel";
import { StatusBadge } from "./StatusBadge";
import { useCommissionRules } from "./commissionRulesApi";
import { useTemplateChoices } from "./attributeTemplatesApi";
import { MissingRight } from "../../components/MissingRight";
import { productTemplateFields, valuesForTemplate } from "./attributeFields";
import { AttributeFieldsEditor } from "./AttributeFieldsEditor";
import { NameOptions } from "./NameOptions";
import { ProductStockPanel } from "./ProductStockPanel";
import { ProductQrButton } from "../../printing/LabelDialogs";

type Mode = "create" | "detail" | "edit";

/** The units of a saved set-up besides the stock unit, as draft entries. */
function furtherUnits(
  uom: ProductUomDetail | null | undefined,
  stockUnitId: string | null,
): ProfileUnitDraft[] {
  if (!uom?.profile || !stockUnitId) return [];
  return [...(uom.edges ?? [])]
    .filter((e) => e.unitId !== stockUnitId)
    .sort((a, b) => a.sortOrder - b.sortOrder)
    .map((e) => ({
      unitId: e.unitId,
      code: e.unitCode,
      toStockFactor: e.toStockFactor,
      isStock: e.isStock,
      isSales: e.isSales,
      isPurchase: e.isPurchase,
    }));
}

const TABS: WorkspaceTab[] = ["details", "pricing", "formula", "attributes"];
const STATUSES = ["draft", "active", "inactive", "discontinued"];

export interface ProductWorkspaceProps {
  mode: Mode;
  record?: ProductRecord;
  initialDraft?: ProductDraft;
  onClose: () => void;
  onSaved: (saved: ProductRecord, andNew: boolean) => void;
  onEdit?: () => void;
  onDuplicate?: (draft: ProductDraft) => void;
  onArchived?: () => void;
  /** The tab to open on, and where the open tab is reported (kept when the workspace is remounted). */
  initialTab?: string;
  onTabChange?: (tab: string) => void;
}

export function ProductWorkspace({
  mode,
  record,
  initialDraft,
  onClose,
  onSaved,
  onEdit,
  onDuplicate,
  onArchived,
  initialTab,
  onTabChange,
}: ProductWorkspaceProps) {
  const { t } = useTranslation(["catalog", "common"]);
  const navigate = useNavigate();
  const permissions = useSession((s) => s.permissions);
  const canSeeCost = permissions.has("product:cost_read");
  // The activity tab shows what the audit log holds for a saved product.
  // The stock tab (after the formula) shows a saved product's stock by location.
  const saved = !!record?.id && mode !== "create";
  const visibleTabs: string[] = [
    ...TABS.flatMap((tab) =>
      tab === "formula" && saved && permissions.has("inventory:list") ? [tab, "stock"] : [tab],
    ),
    ...(saved && permissions.has("audit:read") ? ["activity"] : []),
  ];
  const source = useMemo<ProductDraft>(() => {
    const base = record ? draftFromRecord(record) : initialDraft!;
    // Without the cost permission the cost stays out of the draft, so a save never sends it.
    return canSeeCost ? base : { ...base, costPrice: undefined };
  }, [record, initialDraft, canSeeCost]);
  const {
    draft,
    setDraft,
    activeTab,
    setActiveTab,
    isDirty,
    tabDirtyState,
    handleChange,
    markSaved,
  } = useRecordDraft(source, {
    tabs: TABS,
    mode,
    initialTab,
  });
  useEffect(() => onTabChange?.(activeTab), [activeTab, onTabChange]);
  // The units and pricing tab, once opened, stays drawn (hidden) under the others.
  const [pricingOpened, setPricingOpened] = useState(activeTab === "pricing");
  if (activeTab === "pricing" && !pricingOpened) setPricingOpened(true);
  const [fieldErrors, setFieldErrors] = useState<
    Partial<Record<NonNullable<SaveProblem["field"]>, string>>
  >({});
  const [formulaError, setFormulaError] = useState<string | undefined>();
  const [confirmArchive, setConfirmArchive] = useState(false);
  const [savedResult, setSavedResult] = useState<{ saved: ProductRecord; andNew: boolean } | null>(
    null,
  );
  const readOnly = mode === "detail";
  useNavigationGuard(isDirty && !readOnly);
  const workspace = useRef<HTMLDivElement>(null);

  const listQuery = productStore.useListQuery();
  const unitChoices = useUnitChoices();
  const stockUnit = useMemo(() => {
    const id = draft.uom.stockUnitId;
    if (!id) return null;
    return unitChoices.find((u) => u.id === id) ?? { id, code: draft.uom.baseUOM };
  }, [draft.uom.stockUnitId, draft.uom.baseUOM, unitChoices]);
  const prices = useProductPrices(mode === "create" ? undefined : record?.id);
  const productUom = useProductUom(mode === "create" ? undefined : record?.id);
  const rules = useCommissionRules();
  const { templates, error: templatesError, denied: templatesDenied } = useTemplateChoices();
  const chosenTemplate = templates?.find((tpl) => tpl.id === draft.attributeTemplateId);
  const fieldsOfTemplate = useMemo(
    () => productTemplateFields(chosenTemplate?.schema),
    [chosenTemplate],
  );

  const create = productStore.useCreateMutation();
  const update = productStore.useUpdateMutation();
  const archive = useArchiveProduct();
  const saving = create.isPending || update.isPending;

  const change = <K extends keyof ProductDraft>(field: K, value: ProductDraft[K]) => {
    handleChange(field, value);
    if (field in fieldErrors) setFieldErrors((e) => ({ ...e, [field]: undefined }));
  };

  const save = async (andNew: boolean) => {
    if (saving) return;
    const profileUnits = new Set([
      ...(stockUnit ? [stockUnit.id] : []),
      ...draft.extraUnits.map((u) => u.unitId),
    ]);
    const templateIds = templates ? new Set(templates.map((tpl) => tpl.id)) : null;
    const problem = checkProductForSave(
      draft,
      mode === "create" ? "create" : "edit",
      profileUnits,
      templateIds,
    );
    if (problem) {
      setActiveTab(problem.tab);
      const title = t(problem.titleKey);
      if (problem.field)
        setFieldErrors({
          [problem.field]: problem.descriptionKey ? t(problem.descriptionKey) : title,
        });
      setFormulaError(problem.tab === "formula" ? title : undefined);
      toast({
        variant: "danger",
        title,
        description: problem.descriptionKey ? t(problem.descriptionKey) : undefined,
      });
      return;
    }
    setFieldErrors({});
    setFormulaError(undefined);
    try {
      const saved =
        mode === "create"
          ? await create.mutateAsync(createRequest(draft, stockUnit))
          : await update.mutateAsync({
              id: record!.id,
              req: updateRequest(draft),
              version: draft.version,
            });
      markSaved(
        canSeeCost ? draftFromRecord(saved) : { ...draftFromRecord(saved), costPrice: undefined },
      );
      // Leave only once the workspace has rendered clean, so the unsaved-changes guard lets the move through.
      setSavedResult({ saved, andNew });
    } catch (err) {
      // The edits stay in the workspace; a duplicate SKU goes on its field.
      if (isCommandError(err) && err.code === "PRODUCT_SKU_DUPLICATE") {
        setActiveTab("details");
        setFieldErrors({ sku: t("common:errors.PRODUCT_SKU_DUPLICATE") });
      }
      errorToast(err, {
        errorFallback: t("common:errors.saveFailed", { entity: t("products.entity") }),
      });
    }
  };

  useEffect(() => {
    if (!savedResult || isDirty) return;
    setSavedResult(null);
    onSaved(savedResult.saved, savedResult.andNew);
  }, [savedResult, isDirty, onSaved]);

  const discard = () => {
    setDraft(source);
    setFieldErrors({});
    onClose();
  };

  // Back to the list (or the product's page) asks first while something typed is not saved;
  // Discard says what it does and asks nothing.
  const closeAsked = useDirtyCloseGuard(isDirty && !readOnly, discard);

  const duplicate = async () => {
    // The tiers are copied too: read them first when they have not arrived yet.
    // One that cannot be read makes no copy: it would be saved without them.
    const tiersRead =
      prices.data === undefined && permissions.has("product_price:read")
        ? await prices.refetch()
        : undefined;
    // So are the profile's further units, for the copied tiers that use them.
    const uomRead = productUom.data === undefined ? await productUom.refetch() : undefined;
    const failure = tiersRead?.error ?? uomRead?.error;
    if (failure) {
      errorToast(failure, { errorTitleKey: "catalog:products.toasts.duplicateFailed" });
      return;
    }
    const tiers = prices.data ?? tiersRead?.data ?? [];
    const uom = productUom.data !== undefined ? productUom.data : uomRead?.data;
    const copy: ProductDraft = {
      ...draft,
      id: undefined,
      version: undefined,
      stored: undefined,
      sku: "",
      status: "draft",
      costPrice: draft.costPrice ?? "0.0000",
      extraUnits: furtherUnits(uom, draft.uom.stockUnitId),
      draftPriceTiers: tiers.map<DraftTier>((p) => ({
        key: nextTierKey(),
        priceLevelId: p.priceLevelId,
        unitId: p.unitId,
        price: p.price,
        minQuantity: p.minQuantity,
      })),
    };
    // The copy takes the product's place: what is typed on it and not saved (a tier not added)
    // asks first, as leaving the product does.
    replaceGuarded(workspace.current, () => {
      toast({
        variant: "info",
        title: t("products.toasts.duplicatedTitle"),
        description: t("products.toasts.duplicated"),
      });
      onDuplicate?.(copy);
    });
  };

  /** One text field of the details tab; amounts and codes read left to right also in Urdu. */
  const textField = (
    field:
      | "name"
      | "sku"
      | "description"
      | "barcode"
      | "costPrice"
      | "sellPrice"
      | "lowStockThreshold"
      | "weightValue",
    id: string,
    kind: { amount?: boolean; code?: boolean } = {},
  ) => {
    const error = fieldErrors[field as keyof typeof fieldErrors];
    return (
      <Field id={id} label={t(`products.fields.${field}`)} error={error}>
        <Input
          id={id}
          inputMode={kind.amount ? "decimal" : undefined}
          className={kind.amount || kind.code ? "ltr-field" : undefined}
          value={draft[field] ?? ""}
          readOnly={readOnly}
          aria-invalid={!!error}
          onChange={(e) => change(field, e.target.value)}
        />
      </Field>
    );
  };

  const title = mode === "create" ? t("products.workspace.createTitle") : (record?.name ?? "");

  return (
    <div
      ref={workspace}
      className="flex flex-col gap-4 p-6"
      data-testid="product-workspace"
      data-mode={mode}
    >
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-center gap-3">
          {/* The save on its way keeps the workspace, as Discard does: left, it would throw
              the edits away and its refusal would name a field no longer shown. */}
          <Button
            variant="ghost"
            size="sm"
            disabled={saving}
            onClick={readOnly || !isDirty ? onClose : closeAsked}
            aria-label={t("products.workspace.backToList")}
          >
            <ArrowLeft className="h-4 w-4 rtl:rotate-180" aria-hidden />
          </Button>
          <div>
            <h1 className="text-2xl font-semibold">{title}</h1>
            {record && (
              <div className="flex items-center gap-2 text-sm text-muted">
                <span className="font-mono ltr-field">{record.sku}</span>
                <StatusBadge status={record.status} />
              </div>
            )}
          </div>
        </div>
        <div className="flex flex-wrap gap-2">
          {readOnly ? (
            <>
              {record?.id && (
                <ProductQrButton
                  product={{
                    id: record.id,
                    name: record.name,
                    sku: record.sku,
                    barcode: record.barcode,
                  }}
                />
              )}
              {record?.id && permissions.has("production:create") && (
                <Button
                  variant="secondary"
                  onClick={() => void navigate(`/production?product=${record.id}`)}
                >
                  {t("products.actions.produce")}
                </Button>
              )}
              {permissions.has("product:create") && (
                <Button variant="secondary" onClick={() => void duplicate()}>
                  {t("products.actions.duplicate")}
                </Button>
              )}
              {permissions.has("product:delete") && (
                <Button variant="secondary" onClick={() => setConfirmArchive(true)}>
                  {t("products.actions.archive")}
                </Button>
              )}
              {permissions.has("product:update") && (
                // A record as a save returns it lacks its recipe; the full read that
                // follows remounts the workspace, which would drop edits begun before it.
                <Button onClick={onEdit} disabled={!source.formula.known}>
                  {t("products.actions.edit")}
                </Button>
              )}
            </>
          ) : (
            <>
              <Button variant="ghost" onClick={discard} disabled={saving}>
                {t("products.actions.discard")}
              </Button>
              <Button variant="secondary" onClick={() => void save(true)} busy={saving}>
                {t("products.actions.saveNew")}
              </Button>
              <Button onClick={() => void save(false)} busy={saving}>
                {t("products.actions.save")}
              </Button>
            </>
          )}
        </div>
      </div>

      <div role="tablist" className="flex gap-1 border-b border-line">
        {visibleTabs.map((tab) => (
          <button
            key={tab}
            role="tab"
            type="button"
            aria-selected={activeTab === tab}
            className={`-mb-px border-b-2 px-4 py-2 text-sm ${activeTab === tab ? "border-accent font-medium text-fg" : "border-transparent text-muted hover:text-fg"}`}
            onClick={() => setActiveTab(tab)}
          >
            {t(`products.tabs.${tab}`)}
            {tabDirtyState[tab] && (
              <span
                className="ms-1 text-warning"
                title={t("products.unsaved")}
                aria-label={t("products.unsaved")}
              >
                •
              </span>
            )}
          </button>
        ))}
      </div>

      {activeTab === "activity" && record?.id ? (
        <div role="tabpanel">
          <RecordActivity recordType="product" recordId={record.id} />
        </div>
      ) : activeTab === "stock" && record?.id ? (
        <div role="tabpanel">
          <ProductStockPanel productId={record.id} />
        </div>
      ) : activeTab === "details" ? (
        <div role="tabpanel" className="grid max-w-3xl grid-cols-1 gap-4 md:grid-cols-2">
          {textField("name", "product-name")}
          {textField("sku", "product-sku", { code: true })}
          <div className="md:col-span-2">{textField("description", "product-description")}</div>
          {textField("barcode", "product-barcode", { code: true })}
          <Field id="product-status" label={t("products.fields.status")}>
            <Select
              id="product-status"
              value={draft.status}
              disabled={readOnly}
              onChange={(e) => change("status", e.target.value)}
            >
              {(STATUSES.includes(draft.status) ? STATUSES : [draft.status, ...STATUSES]).map(
                (s) => (
                  <option key={s} value={s}>
                    {t(`products.status.${s}`, { defaultValue: s })}
                  </option>
                ),
              )}
            </Select>
          </Field>
          {draft.costPrice !== undefined &&
            textField("costPrice", "product-cost", { amount: true })}
          {textField("sellPrice", "product-sell", { amount: true })}
          {textField("lowStockThreshold", "product-threshold", { amount: true })}
          {textField("weightValue", "product-weight", { amount: true })}
          <Field id="product-commission" label={t("products.fields.commissionRule")}>
            <Select
              id="product-commission"
              value={draft.commissionRuleId ?? ""}
              disabled={readOnly}
              onChange={(e) =>
                change("commissionRuleId", e.target.value === "" ? null : e.target.value)
              }
            >
              <option value="">{t("products.commission.none")}</option>
              {/* A rule not (or not yet) among the listed ones stays visible as the product's choice. */}
              {draft.commissionRuleId &&
                !rules.data?.some((r) => r.id === draft.commissionRuleId) && (
                  <option value={draft.commissionRuleId}>
                    {rules.data ? t("products.commission.unavailable") : "…"}
                  </option>
                )}
              <NameOptions items={rules.data} />
            </Select>
          </Field>
        </div>
      ) : activeTab === "attributes" ? (
        <div role="tabpanel" className="flex max-w-3xl flex-col gap-4">
          <Field
            id="product-template"
            label={t("products.fields.attributeTemplate")}
            error={fieldErrors.attributeTemplateId}
            hint={chosenTemplate?.description ?? undefined}
          >
            <Select
              id="product-template"
              value={draft.attributeTemplateId ?? ""}
              disabled={readOnly}
              aria-invalid={!!fieldErrors.attributeTemplateId}
              onChange={(e) => {
                const next = templates?.find((tpl) => tpl.id === e.target.value);
                change("attributeTemplateId", next ? next.id : null);
                // Values of fields the new template also has are kept.
                change(
                  "attributes",
                  next
                    ? valuesForTemplate(draft.attributes, productTemplateFields(next.schema))
                    : [],
                );
              }}
            >
              {/* A saved product's template can be replaced by another but not removed. */}
              {(!source.attributeTemplateId || !draft.attributeTemplateId) && (
                <option value="">{t("products.attributes.noTemplate")}</option>
              )}
              {draft.attributeTemplateId && !chosenTemplate && (
                <option value={draft.attributeTemplateId}>
                  {templates ? t("products.errors.templateUnavailableTitle") : "…"}
                </option>
              )}
              <NameOptions items={templates} />
            </Select>
          </Field>
          {templatesDenied && <MissingRight permission="attribute_template:list" />}
          {templatesError ? (
            <p className="text-sm text-danger">
              {errorText(templatesError, t("products.attributes.loadFailed"))}
            </p>
          ) : null}
          {chosenTemplate &&
            (fieldsOfTemplate.length > 0 ? (
              <AttributeFieldsEditor
                idPrefix="product"
                fields={fieldsOfTemplate}
                values={draft.attributes}
                readOnly={readOnly}
                onChange={(attributes) => change("attributes", attributes)}
              />
            ) : (
              <p className="text-sm text-muted">{t("products.attributes.noFields")}</p>
            ))}
          {!draft.attributeTemplateId && (
            <p className="text-sm text-muted">{t("products.attributes.chooseHint")}</p>
          )}
        </div>
      ) : activeTab === "formula" ? (
        <div role="tabpanel">
          <FormulaPanel
            formula={draft.formula}
            productId={draft.id}
            products={listQuery.data && Array.isArray(listQuery.data) ? listQuery.data : []}
            units={unitChoices}
            readOnly={readOnly}
            error={formulaError}
            onChange={(formula) => {
              change("formula", formula);
              setFormulaError(undefined);
            }}
          />
        </div>
      ) : null}
      {/* Kept once opened, while another tab shows: what is typed into its entries (a tier, a
          further unit) and not yet added stays for when it is shown again. */}
      {pricingOpened && (
        <div role="tabpanel" hidden={activeTab !== "pricing"}>
          <PriceTiersPanel
            mode={mode}
            productId={record?.id}
            stockUnit={stockUnit}
            unitChoices={unitChoices}
            stockUnitError={fieldErrors.stockUnitId}
            extraUnits={draft.extraUnits}
            onExtraUnitsChange={(units) => change("extraUnits", units)}
            onStockUnitChange={(unit) => {
              change("uom", {
                ...draft.uom,
                stockUnitId: unit?.id ?? null,
                baseUOM: unit?.code ?? "Each",
                purchaseUOM: unit?.code ?? "Each",
                salesUOM: unit?.code ?? "Each",
              });
              // The stock unit cannot also be a further unit of the profile.
              if (unit && draft.extraUnits.some((u) => u.unitId === unit.id))
                change(
                  "extraUnits",
                  draft.extraUnits.filter((u) => u.unitId !== unit.id),
                );
              setFieldErrors((e) => ({ ...e, stockUnitId: undefined }));
            }}
            draftTiers={draft.draftPriceTiers}
            onDraftTiersChange={(tiers) => change("draftPriceTiers", tiers)}
            prices={prices.data ?? []}
            pricesError={prices.isError ? errorText(prices.error) : undefined}
            productUom={productUom.data}
          />
        </div>
      )}

      <Modal
        open={confirmArchive}
        title={t("products.archive.title")}
        onClose={() => setConfirmArchive(false)}
      >
        <h2 className="mb-2 text-lg font-semibold">{t("products.archive.title")}</h2>
        <p className="mb-5 text-sm text-muted">
          {t("products.archive.text", { name: record?.name ?? "" })}
        </p>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={() => setConfirmArchive(false)}>
            {t("common:actions.cancel")}
          </Button>
          <Button
            variant="danger"
            busy={archive.isPending}
            onClick={() =>
              record &&
              archive.mutate(
                { id: record.id, version: record.version },
                {
                  onSuccess: () => {
                    setConfirmArchive(false);
                    onArchived?.();
                  },
                  onError: () => setConfirmArchive(false),
                },
              )
            }
          >
            {t("products.archive.confirm")}
          </Button>
        </div>
      </Modal>
    </div>
  );
}
