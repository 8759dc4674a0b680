// The "Commission Rules" dialog of the products page: the tenant's rules with
// their price ranges, and (with "product:update") creating, editing and
// deleting them. Every change refreshes the rules and the products.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Plus, Trash2 } from "lucide-react";
import { Alert, Badge, Button, Field, Input, Modal, Select, Spinner } from "../../components/ui";
import { errorText, isCommandError } from "../../ipc/errors";
import { editableDecimal } from "../../lib/decimal";
import { useSession } from "../../state/session";
import { toast } from "../../state/toasts";
import {
  useCommissionRules,
  useDeleteCommissionRule,
  useSaveCommissionRule,
  type CommissionRuleRecord,
} from "./commissionRulesApi";
import {
  appendTier,
  draftFromRule,
  newRuleDraft,
  ruleInput,
  ruleProblem,
  type RuleDraft,
  type TierDraft,
} from "./commissionRuleModel";
import { useUnitChoices } from "./uomApi";
import { noteEdited } from "../../shell/editGuard";

// Back-end refusals that have a text of their own here.
const KNOWN_REFUSALS: Record<string, string> = {
  "Validation error: Commission rule name already exists": "commissionRules.errors.nameTaken",
  "Validation error: Commission rule is referenced by products": "commissionRules.errors.inUse",
};

function useFailureText() {
  const { t } = useTranslation(["catalog", "common"]);
  return (err: unknown, fallbackKey: string) => {
    const known =
      isCommandError(err) && err.code === "VALIDATION" ? KNOWN_REFUSALS[err.message] : undefined;
    return known ? t(known) : errorText(err, t(fallbackKey));
  };
}

export function CommissionRulesDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation(["catalog", "common"]);
  const [editing, setEditing] = useState<{ rule?: CommissionRuleRecord; draft: RuleDraft } | null>(
    null,
  );

  // Held here, so a save or deletion on its way keeps the dialog open (Escape ignored, Back
  // and Close disabled): the dialog alone shows their refusals.
  const save = useSaveCommissionRule();
  const remove = useDeleteCommissionRule();
  const writing = save.isPending || remove.isPending;

  useEffect(() => {
    if (open) setEditing(null);
  }, [open]);

  return (
    <Modal open={open} title={t("commissionRules.title")} onClose={onClose} dismissable={!writing}>
      <div
        className="flex max-h-[80vh] flex-col gap-4 overflow-y-auto px-1 py-1"
        data-testid="commission-rules"
      >
        <div>
          <h2 className="text-lg font-semibold">
            {editing
              ? t(editing.rule ? "commissionRules.editTitle" : "commissionRules.newTitle")
              : t("commissionRules.title")}
          </h2>
          <p className="mt-1 text-sm text-muted">{t("commissionRules.hint")}</p>
        </div>
        {editing ? (
          <RuleEditor
            rule={editing.rule}
            initial={editing.draft}
            save={save}
            onDone={() => setEditing(null)}
          />
        ) : (
          <RuleList
            remove={remove}
            onEdit={(rule) => setEditing({ rule, draft: draftFromRule(rule) })}
            onCreate={(draft) => setEditing({ draft })}
            onClose={onClose}
          />
        )}
      </div>
    </Modal>
  );
}

function RuleList({
  remove,
  onEdit,
  onCreate,
  onClose,
}: {
  remove: ReturnType<typeof useDeleteCommissionRule>;
  onEdit: (rule: CommissionRuleRecord) => void;
  onCreate: (draft: RuleDraft) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const canEdit = useSession((s) => s.permissions.has("product:update"));
  const rules = useCommissionRules();
  const units = useUnitChoices();
  const failureText = useFailureText();
  const [confirming, setConfirming] = useState<CommissionRuleRecord | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const onDelete = async (rule: CommissionRuleRecord) => {
    setFailure(null);
    try {
      await remove.mutateAsync({ id: rule.id, version: rule.version });
      setConfirming(null);
    } catch (err) {
      setFailure(failureText(err, "commissionRules.errors.deleteFailed"));
    }
  };

  const band = (tier: CommissionRuleRecord["tiers"][number]) =>
    tier.maxPrice === null
      ? t("commissionRules.bandOpen", {
          from: editableDecimal(tier.minPrice),
          amount: editableDecimal(tier.amountPerUnit),
        })
      : t("commissionRules.band", {
          from: editableDecimal(tier.minPrice),
          to: editableDecimal(tier.maxPrice),
          amount: editableDecimal(tier.amountPerUnit),
        });

  return (
    <>
      {failure && <Alert>{failure}</Alert>}
      {rules.isPending ? (
        <Spinner />
      ) : rules.isError ? (
        <div className="flex flex-col items-start gap-2">
          <Alert>{errorText(rules.error, t("commissionRules.loadFailed"))}</Alert>
          <Button variant="secondary" size="sm" onClick={() => void rules.refetch()}>
            {t("common:actions.retry")}
          </Button>
        </div>
      ) : rules.data.length === 0 ? (
        <p className="text-sm text-muted">{t("commissionRules.empty")}</p>
      ) : (
        <ul className="flex flex-col gap-3">
          {rules.data.map((rule) => (
            <li
              key={rule.id}
              className="rounded-lg border border-line p-3"
              data-testid="commission-rule"
            >
              <div className="flex items-start justify-between gap-2">
                <div>
                  <div className="font-medium">{rule.name}</div>
                  <div className="text-xs text-muted">
                    {[
                      rule.unitSymbol ?? rule.unitName,
                      t("commissionRules.usedBy", { count: rule.productCount }),
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </div>
                </div>
                {canEdit && (
                  <div className="flex gap-1">
                    <Button
                      size="sm"
                      variant="secondary"
                      onClick={() => onEdit(rule)}
                      aria-label={t("commissionRules.editRule", { name: rule.name })}
                    >
                      {t("commissionRules.edit")}
                    </Button>
                    <Button
                      size="sm"
                      variant="secondary"
                      disabled={rule.productCount > 0}
                      title={rule.productCount > 0 ? t("commissionRules.errors.inUse") : undefined}
                      aria-label={t("commissionRules.deleteRule", { name: rule.name })}
                      onClick={() => setConfirming(rule)}
                    >
                      {t("commissionRules.delete")}
                    </Button>
                  </div>
                )}
              </div>
              <ul className="mt-2 flex flex-col gap-0.5 font-mono text-xs ltr-field">
                {rule.tiers.map((tier) => (
                  <li key={tier.id}>{band(tier)}</li>
                ))}
              </ul>
              {rule.notes && <p className="mt-1 text-xs text-muted">{rule.notes}</p>}
              {confirming?.id === rule.id && (
                <div
                  className="mt-3 flex flex-wrap items-center gap-2 rounded-md bg-surface-2 p-2 text-sm"
                  role="group"
                >
                  <span className="flex-1">
                    {t("commissionRules.confirmDelete", { name: rule.name })}
                  </span>
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={() => setConfirming(null)}
                    disabled={remove.isPending}
                  >
                    {t("common:actions.cancel")}
                  </Button>
                  <Button size="sm" onClick={() => void onDelete(rule)} busy={remove.isPending}>
                    {t("commissionRules.confirmDeleteAction")}
                  </Button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      <div className="flex justify-end gap-2">
        <Button variant="secondary" disabled={remove.isPending} onClick={onClose}>
          {t("common:actions.close")}
        </Button>
        {canEdit && (
          <Button onClick={() => onCreate(newRuleDraft(units.length === 1 ? units[0].id : ""))}>
            <Plus className="h-4 w-4" aria-hidden />
            {t("commissionRules.newRule")}
          </Button>
        )}
      </div>
    </>
  );
}

function RuleEditor({
  rule,
  initial,
  save,
  onDone,
}: {
  rule?: CommissionRuleRecord;
  initial: RuleDraft;
  save: ReturnType<typeof useSaveCommissionRule>;
  onDone: () => void;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const units = useUnitChoices();
  const failureText = useFailureText();
  const [draft, setDraft] = useState<RuleDraft>(initial);
  const [failure, setFailure] = useState<string | null>(null);

  // The rule's own unit stays on offer even when it is no longer active.
  const unitOptions =
    rule && !units.some((u) => u.id === rule.unitId)
      ? [
          {
            id: rule.unitId,
            code: rule.unitSymbol ?? rule.unitName ?? rule.unitId,
            name: rule.unitName ?? undefined,
          },
          ...units,
        ]
      : units;

  const setTier = (key: string, patch: Partial<TierDraft>) =>
    setDraft((d) => ({
      ...d,
      tiers: d.tiers.map((tier) => (tier.key === key ? { ...tier, ...patch } : tier)),
    }));

  const submit = async () => {
    const problem = ruleProblem(draft);
    if (problem) {
      setFailure(t(`commissionRules.errors.${problem.key}`, { index: problem.tier }));
      return;
    }
    setFailure(null);
    try {
      await save.mutateAsync({ id: rule?.id, version: rule?.version, req: ruleInput(draft) });
      toast({
        variant: "success",
        title: t(rule ? "commissionRules.toasts.updated" : "commissionRules.toasts.created"),
      });
      onDone();
    } catch (err) {
      setFailure(failureText(err, "commissionRules.errors.saveFailed"));
    }
  };

  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <Field id="commission-rule-name" label={t("commissionRules.fields.name")}>
        <Input
          id="commission-rule-name"
          value={draft.name}
          maxLength={256}
          onChange={(e) => setDraft({ ...draft, name: e.target.value })}
        />
      </Field>
      <Field
        id="commission-rule-unit"
        label={t("commissionRules.fields.unit")}
        hint={t("commissionRules.fields.unitHint")}
      >
        <Select
          id="commission-rule-unit"
          value={draft.unitId}
          onChange={(e) => setDraft({ ...draft, unitId: e.target.value })}
        >
          <option value="">{t("commissionRules.fields.unitPlaceholder")}</option>
          {unitOptions.map((u) => (
            <option key={u.id} value={u.id}>
              {u.name ? `${u.code} · ${u.name}` : u.code}
            </option>
          ))}
        </Select>
      </Field>
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-1 text-sm font-medium">{t("commissionRules.fields.tiers")}</legend>
        {draft.tiers.map((tier, i) => {
          const n = i + 1;
          return (
            <div
              key={tier.key}
              className="grid grid-cols-[1fr_1fr_1fr_auto] items-end gap-2"
              data-testid="commission-tier"
            >
              <TierInput
                caption={t("commissionRules.fields.priceFrom")}
                range={n}
                value={tier.minPrice}
                onChange={(v) => setTier(tier.key, { minPrice: v })}
              />
              <TierInput
                caption={t("commissionRules.fields.priceTo")}
                range={n}
                placeholder={t("commissionRules.fields.noLimit")}
                value={tier.maxPrice}
                onChange={(v) => setTier(tier.key, { maxPrice: v })}
              />
              <TierInput
                caption={t("commissionRules.fields.amount")}
                range={n}
                value={tier.amountPerUnit}
                onChange={(v) => setTier(tier.key, { amountPerUnit: v })}
              />
              <Button
                size="sm"
                variant="secondary"
                aria-label={t("commissionRules.removeTier", { index: n })}
                onClick={(e) => {
                  noteEdited(e.currentTarget);
                  setDraft((d) => ({ ...d, tiers: d.tiers.filter((x) => x.key !== tier.key) }));
                }}
              >
                <Trash2 className="h-4 w-4" aria-hidden />
              </Button>
            </div>
          );
        })}
        <div>
          <Button
            size="sm"
            variant="secondary"
            onClick={() => setDraft((d) => ({ ...d, tiers: appendTier(d.tiers) }))}
          >
            <Plus className="h-4 w-4" aria-hidden />
            {t("commissionRules.addTier")}
          </Button>
        </div>
      </fieldset>
      <Field id="commission-rule-notes" label={t("commissionRules.fields.notes")}>
        <Input
          id="commission-rule-notes"
          value={draft.notes}
          onChange={(e) => setDraft({ ...draft, notes: e.target.value })}
        />
      </Field>
      {failure && <Alert>{failure}</Alert>}
      <div className="flex justify-end gap-2">
        <Button variant="secondary" onClick={onDone} disabled={save.isPending}>
          {t("commissionRules.back")}
        </Button>
        <Button type="submit" busy={save.isPending}>
          {t("commissionRules.save")}
        </Button>
      </div>
      {rule && rule.productCount > 0 && (
        <Badge tone="info">{t("commissionRules.usedBy", { count: rule.productCount })}</Badge>
      )}
    </form>
  );
}

// A small number field: the column's caption is shown, its accessible name also names the range.
function TierInput({
  caption,
  range,
  value,
  placeholder,
  onChange,
}: {
  caption: string;
  range: number;
  value: string;
  placeholder?: string;
  onChange: (value: string) => void;
}) {
  const { t } = useTranslation("catalog");
  return (
    <div className="flex flex-col gap-1 text-xs text-muted">
      <span aria-hidden>{caption}</span>
      <Input
        aria-label={t("commissionRules.fields.inRange", { field: caption, index: range })}
        inputMode="decimal"
        className="ltr-field"
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
