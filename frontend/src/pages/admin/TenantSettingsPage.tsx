// Tenant settings ("/settings", online only): the general section (name, time
// zone, currency, locale) and the operational section (default branch and
// price level, the round-off limit), with the document prefixes shown
// read-only. A save sends the form's settings and the prefixes with the
// version it was read at (the cloud merges them into the stored settings); a
// stale version whose edited part someone changed brings the server's copy
// back into the form.
import { useEffect, useMemo, useState, type FormEvent, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Alert, Button, Card, Field, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { DocumentBrandingLink, ReceiptPrinterSection } from "../../printing/ReceiptPrinterSection";
import { BackupSection } from "./BackupSection";
import {
  adoptTenantFormats,
  saveTenantSettings,
  useTenantSettings,
  type SelectOption,
  type TenantRecord,
} from "../../app/tenantQueries";
import { invoke } from "../../ipc/client";
import { storeAnswer } from "../../ipc/mutation";
import { errorText, errorToast, isCommandError, showSuccess } from "../../ipc/errors";
import { queryKeys } from "../../ipc/queryKeys";
import { useNavigationGuard } from "../../shell/navigationGuard";
import { useSession } from "../../state/session";
import { toast } from "../../state/toasts";
import {
  LOCALE_CHOICES,
  editedSettings,
  formFromRecord,
  prefixesOf,
  sectionOfFailure,
  settingsPayload,
  validateSettings,
  type SettingsErrors,
  type SettingsForm,
  type SettingsSection,
} from "./tenantSettingsModel";

const SAVE_FALLBACK = "settings:saveFailed";

/** The fields of `form` changed since it was `sent`. */
function typedSince(sent: SettingsForm, form: SettingsForm): Partial<SettingsForm> {
  return Object.fromEntries(
    Object.entries(form).filter(([key, value]) => sent[key as keyof SettingsForm] !== value),
  );
}

export function TenantSettingsPage() {
  const { t } = useTranslation(["settings", "common"]);
  const query = useTenantSettings();
  if (query.isPending) return <Spinner label={t("loading")} />;
  if (!query.data) {
    return (
      <LoadFailure
        error={query.error}
        fallback={t("loadFailed")}
        onRetry={() => void query.refetch()}
        className="p-6"
      />
    );
  }
  return (
    <>
      <SettingsEditor record={query.data} />
      <div className="max-w-4xl px-6 pb-6">
        <BackupSection />
      </div>
      <div className="max-w-4xl px-6 pb-6">
        <ReceiptPrinterSection />
        <DocumentBrandingLink />
      </div>
    </>
  );
}

function SettingsEditor({ record }: { record: TenantRecord }) {
  const { t } = useTranslation(["settings", "common"]);
  const queryClient = useQueryClient();
  const setActiveBranch = useSession((s) => s.setActiveBranch);
  // The record the form was last reset to; the form is dirty when it differs from it.
  // The form and the record it was last reset to, in one state: a newer copy
  // replaces the form only while it is clean, decided as the update applies,
  // so a keystroke that lands together with a refetch is never thrown away.
  const [edit, setEdit] = useState<{ base: TenantRecord; form: SettingsForm }>(() => ({
    base: record,
    form: formFromRecord(record),
  }));
  const { base, form } = edit;
  const [errors, setErrors] = useState<SettingsErrors>({});
  const [failure, setFailure] = useState<{ section: SettingsSection; text: string } | null>(null);
  const [saving, setSaving] = useState(false);

  const saved = useMemo(() => formFromRecord(base), [base]);
  const dirty = JSON.stringify(form) !== JSON.stringify(saved);
  useNavigationGuard(dirty);

  const reset = (next: TenantRecord) => {
    setEdit({ base: next, form: formFromRecord(next) });
    setErrors({});
  };

  // A newer copy read elsewhere (another page's save, a refetch) replaces a clean
  // form; an older one (a local copy not yet caught up with a save) does not.
  useEffect(() => {
    if (saving) return;
    setEdit((current) => {
      if (record === current.base || (record.version ?? 0) < (current.base.version ?? 0))
        return current;
      const clean = JSON.stringify(current.form) === JSON.stringify(formFromRecord(current.base));
      return clean ? { base: record, form: formFromRecord(record) } : current;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [record]);

  const set = <K extends keyof SettingsForm>(key: K, value: SettingsForm[K]) =>
    setEdit((current) => ({ ...current, form: { ...current.form, [key]: value } }));

  const reloadAfterConflict = async () => {
    try {
      const fresh = await queryClient.fetchQuery({
        queryKey: queryKeys.tenant.settings(),
        queryFn: () => invoke<TenantRecord>("foundation_get_tenant_settings"),
        staleTime: 0,
      });
      adoptTenantFormats(fresh);
      reset(fresh);
    } catch (err) {
      errorToast(err, { errorFallbackKey: SAVE_FALLBACK });
      return;
    }
    toast({ variant: "warning", title: t("conflict.title"), description: t("conflict.text") });
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setFailure(null);
    const found = validateSettings(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setSaving(true);
    const sent = form;
    try {
      const updated = await saveTenantSettings(
        base,
        (row) => settingsPayload(row, form),
        editedSettings,
      );
      // The sync reads the settings while the save is on its way: a copy read since is newer
      // than the answer, and the form goes on from it.
      storeAnswer(queryClient, queryKeys.tenant.settings(), updated);
      const newest = queryClient.getQueryData<TenantRecord>(queryKeys.tenant.settings()) ?? updated;
      adoptTenantFormats(newest);
      // What was typed after the save was sent was not saved with it: it stays, over the newest copy.
      setEdit((current) => ({
        base: newest,
        form: { ...formFromRecord(newest), ...typedSince(sent, current.form) },
      }));
      setErrors({});
      const branch = formFromRecord(newest).defaultLocationId;
      if (branch) setActiveBranch(branch);
      showSuccess(t("saved.title"), t("saved.text"));
      void invoke("trigger_sync", { ifUrgent: true }).catch(() => undefined);
    } catch (err) {
      if (isCommandError(err) && (err.code === "CONFLICT" || err.code === "VERSION_CONFLICT")) {
        await reloadAfterConflict();
      } else {
        errorToast(err, { errorFallbackKey: SAVE_FALLBACK });
        const message = isCommandError(err) ? err.message : typeof err === "string" ? err : "";
        setFailure({ section: sectionOfFailure(message), text: errorText(err, t("saveFailed")) });
      }
    } finally {
      setSaving(false);
    }
  };

  const fieldError = (key: keyof SettingsForm) => (errors[key] ? t(errors[key]!) : undefined);
  const localeChoices = [
    ...new Set(
      [...LOCALE_CHOICES, formFromRecord(base).locale, form.locale].filter((l) => l !== ""),
    ),
  ];
  const locationOptions = base.locationOptions;
  const locationChoices = useMemo(
    () => (locationOptions ?? []).map((o) => ({ id: o.value, name: String(o.label) })),
    [locationOptions],
  );

  const priceLevels = base.priceLevelOptions ?? [];
  const prefixes = prefixesOf(base);
  const inlineFailure = (section: SettingsSection) =>
    failure?.section === section && <Alert>{failure.text}</Alert>;

  return (
    <form
      className="flex max-w-4xl flex-col gap-4 p-6"
      onSubmit={(e) => void submit(e)}
      noValidate
      aria-label={t("title")}
      data-testid="tenant-settings"
    >
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("title")}</h1>
          <p className="text-sm text-muted">{t("subtitle")}</p>
          {record.slug && (
            // Signing in again asks for it: the owner finds it here.
            <p className="mt-1 text-sm" data-testid="workspace-id">
              {t("general.workspaceId")}{" "}
              <span className="ltr-field font-mono font-semibold">{record.slug}</span>
              <span className="text-muted"> · {t("general.workspaceIdHint")}</span>
            </p>
          )}
        </div>
        <div className="flex gap-2">
          <Button variant="secondary" disabled={!dirty || saving} onClick={() => reset(base)}>
            {t("discard")}
          </Button>
          <Button type="submit" busy={saving} disabled={!dirty}>
            {t("save")}
          </Button>
        </div>
      </div>

      <Section title={t("general.title")} text={t("general.text")}>
        {inlineFailure("general")}
        <div className="grid gap-3 md:grid-cols-2">
          <Field
            id="settings-name"
            label={t("general.tenantName")}
            error={fieldError("tenantName")}
          >
            <Input
              id="settings-name"
              value={form.tenantName}
              aria-invalid={!!errors.tenantName}
              onChange={(e) => set("tenantName", e.target.value)}
            />
          </Field>
          <Field
            id="settings-timezone"
            label={t("general.timezone")}
            hint={t("general.timezoneHint")}
            error={fieldError("timezone")}
          >
            <Input
              id="settings-timezone"
              className="ltr-field"
              value={form.timezone}
              aria-invalid={!!errors.timezone}
              onChange={(e) => set("timezone", e.target.value)}
            />
          </Field>
          <Field
            id="settings-currency"
            label={t("general.currency")}
            error={fieldError("currencyCode")}
          >
            <Input
              id="settings-currency"
              className="ltr-field font-mono"
              value={form.currencyCode}
              aria-invalid={!!errors.currencyCode}
              onChange={(e) => set("currencyCode", e.target.value)}
            />
          </Field>
          <Field id="settings-locale" label={t("general.locale")}>
            <Select
              id="settings-locale"
              value={form.locale}
              onChange={(e) => set("locale", e.target.value)}
            >
              {localeChoices.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </Select>
          </Field>
        </div>
      </Section>

      <Section title={t("operational.title")} text={t("operational.text")}>
        {inlineFailure("operational")}
        <div className="grid gap-3 md:grid-cols-2">
          <Field id="settings-location" label={t("operational.defaultLocation")}>
            <RecordChoice
              kind="location"
              id="settings-location"
              items={locationChoices}
              value={form.defaultLocationId}
              emptyChoice={t("operational.none")}
              onChange={(v) => set("defaultLocationId", v)}
            />
          </Field>
          <Field id="settings-price-level" label={t("operational.defaultPriceLevel")}>
            <OptionSelect
              id="settings-price-level"
              value={form.defaultPriceLevelId}
              options={priceLevels}
              noneLabel={t("operational.none")}
              onChange={(v) => set("defaultPriceLevelId", v)}
            />
          </Field>
          <Field id="settings-roundoff-type" label={t("operational.roundOffType")}>
            <Select
              id="settings-roundoff-type"
              value={form.roundOffLimitType}
              onChange={(e) =>
                set("roundOffLimitType", e.target.value === "percentage" ? "percentage" : "fixed")
              }
            >
              <option value="fixed">{t("operational.fixed")}</option>
              <option value="percentage">{t("operational.percentage")}</option>
            </Select>
          </Field>
          <Field
            id="settings-roundoff-value"
            label={t("operational.roundOffValue")}
            hint={t("operational.roundOffHint")}
            error={fieldError("roundOffLimitValue")}
          >
            <Input
              id="settings-roundoff-value"
              className="ltr-field font-mono"
              inputMode="decimal"
              value={form.roundOffLimitValue}
              aria-invalid={!!errors.roundOffLimitValue}
              onChange={(e) => set("roundOffLimitValue", e.target.value)}
            />
          </Field>
        </div>
      </Section>

      <Card className="p-4">
        <details>
          <summary className="cursor-pointer text-sm font-semibold">{t("prefixes.title")}</summary>
          <p className="mt-2 text-xs text-muted">{t("prefixes.text")}</p>
          <dl
            className="mt-3 grid grid-cols-2 gap-x-6 gap-y-2 text-sm md:grid-cols-3"
            data-testid="settings-prefixes"
          >
            {prefixes.map(([key, value]) => (
              <div
                key={key}
                className="flex justify-between gap-2 rounded border border-line px-3 py-1"
              >
                <dt className="text-muted">{t(`prefixes.names.${key}`, { defaultValue: key })}</dt>
                <dd className="font-mono" dir="ltr">
                  {value}
                </dd>
              </div>
            ))}
          </dl>
        </details>
      </Card>
    </form>
  );
}

/** A choice among the tenant's options, with "none" first. */
function OptionSelect({
  id,
  value,
  options,
  noneLabel,
  onChange,
}: {
  id: string;
  value: string;
  options: readonly SelectOption[];
  noneLabel: string;
  onChange: (value: string) => void;
}) {
  return (
    <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{noneLabel}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </Select>
  );
}

function Section({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <Card className="flex flex-col gap-3 p-4">
      <div>
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-sm text-muted">{text}</p>
      </div>
      {children}
    </Card>
  );
}
