// The loyalty page ("/loyalty"): the tenant's programme settings (the
// switch, how points convert, what sale amount they are earned on, the
// redemption ceiling and how long earned points last). A change needs the
// connection: offline the page is read-only.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Card, Field, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorToast, isCommandError, showSuccess } from "../../ipc/errors";
import { useStoredEditorKey } from "../../lib/editorKey";
import { useSession } from "../../state/session";
import {
  CONVERSION_MODES,
  EARN_BASES,
  useLoyaltySettings,
  useSaveLoyaltySettings,
  type ConversionMode,
  type EarnBasis,
} from "./loyaltyApi";
import {
  formOf,
  requestOf,
  validateLoyaltyForm,
  type LoyaltyForm,
  type LoyaltyFormErrors,
} from "./loyaltyModel";

export function LoyaltyPage() {
  const { t } = useTranslation("loyalty");
  const isOnline = useSession((s) => s.isOnline);
  const mayUpdate = useSession((s) => s.permissions.has("loyalty:update"));
  const query = useLoyaltySettings();
  const save = useSaveLoyaltySettings();
  const [form, setForm] = useState<LoyaltyForm | null>(null);
  const [errors, setErrors] = useState<LoyaltyFormErrors>({});

  // The form shows the settings as read, and a new reading of them only as its editor's key
  // moves: a version pulled from another device waits while something typed is held.
  const formKey = useStoredEditorKey(query.data);
  const shownKey = useRef<string | null>(null);
  useEffect(() => {
    if (!query.data || shownKey.current === formKey) return;
    shownKey.current = formKey;
    setForm(formOf(query.data));
  }, [formKey, query.data]);

  const readOnly = !isOnline || !mayUpdate;
  const set = <K extends keyof LoyaltyForm>(key: K, value: LoyaltyForm[K]) =>
    setForm((f) => (f ? { ...f, [key]: value } : f));

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (!form || !query.data || readOnly) return;
    const found = validateLoyaltyForm(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    save.mutate(requestOf(form, query.data.version), {
      onSuccess: () => showSuccess(t("saved")),
      onError: (err) => {
        if (isCommandError(err) && err.code === "CONFLICT") void query.refetch();
        errorToast(err, { errorFallbackKey: "loyalty:saveFailed" });
      },
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="loyalty-page">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("title")}</h1>
          <p className="text-sm text-muted">{t("subtitle")}</p>
        </div>
        <Badge tone={isOnline ? "success" : "warning"}>{isOnline ? t("live") : t("offline")}</Badge>
      </div>
      {!isOnline && <Alert tone="warning">{t("readOnlyOffline")}</Alert>}
      {query.isPending ? (
        <Spinner />
      ) : !query.data ? (
        <LoadFailure
          error={query.error}
          fallback={t("loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : form ? (
        <Card>
          <form className="flex max-w-xl flex-col gap-4" onSubmit={onSubmit} noValidate>
            <fieldset disabled={readOnly} className="flex flex-col gap-4">
              <label className="flex items-center gap-2 text-sm font-medium">
                <input
                  type="checkbox"
                  checked={form.enabled}
                  onChange={(e) => set("enabled", e.target.checked)}
                />
                {t("form.enabled")}
              </label>
              <Field id="loyalty-mode" label={t("form.conversionMode")}>
                <Select
                  id="loyalty-mode"
                  value={form.conversionMode}
                  onChange={(e) => set("conversionMode", e.target.value as ConversionMode)}
                >
                  {CONVERSION_MODES.map((m) => (
                    <option key={m} value={m}>
                      {t(`modes.${m}`)}
                    </option>
                  ))}
                </Select>
              </Field>
              <Field
                id="loyalty-value"
                label={t("form.conversionValue")}
                error={errors.conversionValue && t(errors.conversionValue)}
              >
                <Input
                  id="loyalty-value"
                  inputMode="decimal"
                  value={form.conversionValue}
                  onChange={(e) => set("conversionValue", e.target.value)}
                />
              </Field>
              <Field id="loyalty-basis" label={t("form.earnBasis")}>
                <Select
                  id="loyalty-basis"
                  value={form.earnBasis}
                  onChange={(e) => set("earnBasis", e.target.value as EarnBasis)}
                >
                  {EARN_BASES.map((b) => (
                    <option key={b} value={b}>
                      {t(`bases.${b}`)}
                    </option>
                  ))}
                </Select>
              </Field>
              <Field
                id="loyalty-redeem"
                label={t("form.redeemMaxPercent")}
                hint={t("form.optionalHint")}
                error={errors.redeemMaxPercent && t(errors.redeemMaxPercent)}
              >
                <Input
                  id="loyalty-redeem"
                  inputMode="decimal"
                  value={form.redeemMaxPercent}
                  onChange={(e) => set("redeemMaxPercent", e.target.value)}
                />
              </Field>
              <Field
                id="loyalty-expiry"
                label={t("form.pointsExpireDays")}
                hint={t("form.optionalHint")}
                error={errors.pointsExpireDays && t(errors.pointsExpireDays)}
              >
                <Input
                  id="loyalty-expiry"
                  inputMode="numeric"
                  value={form.pointsExpireDays}
                  onChange={(e) => set("pointsExpireDays", e.target.value)}
                />
              </Field>
            </fieldset>
            {mayUpdate && (
              <div>
                <Button type="submit" disabled={readOnly || save.isPending}>
                  {t("save")}
                </Button>
              </div>
            )}
          </form>
        </Card>
      ) : null}
    </div>
  );
}
