// The document branding page ("/settings/documents"): company details, logo, footer, paper size,
// layout switches and per-location address and phone, with a live preview of a sample invoice
// and a sample statement drawn by the documents' own layouts. Saving needs the cloud (online).
import { useMemo, useRef, useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { Alert, Button, Card, Field, Input, Select, Spinner } from "../components/ui";
import { LoadFailure } from "../components/LoadFailure";
import { errorText } from "../ipc/errors";
import { queryKeys } from "../ipc/queryKeys";
import {
  adoptTenantFormats,
  saveTenantSettings,
  useTenantSettings,
  type TenantRecord,
} from "../app/tenantQueries";
import { storeAnswer } from "../ipc/mutation";
import { EDITOR_ATTRIBUTE, NOT_AN_EDIT_ATTRIBUTE, noteEdited } from "../shell/editGuard";
import { useSession } from "../state/session";
import { toast } from "../state/toasts";
import { readBranding, tenantOf, type DocumentBranding } from "./branding";
import { DocumentSheet } from "./DocumentSheet";
import {
  isDirty,
  rebaseEdits,
  LOGO_LIMIT_BYTES,
  LOGO_TYPES,
  sampleInvoice,
  sampleStatement,
} from "./documentSettingsModel";
import { PreviewFrame } from "./PreviewFrame";
import { PrintRoot } from "./PrintDialog";
import { StatementSheets } from "./StatementSheets";
import type { Translate } from "./statement";
import type { PaperKey } from "./sheets";

type SampleKind = "invoice" | "statement";

function TextArea({
  id,
  value,
  placeholder,
  disabled,
  onChange,
}: {
  id: string;
  value: string;
  placeholder?: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <textarea
      id={id}
      rows={2}
      dir="auto"
      value={value}
      placeholder={placeholder}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
      className="w-full rounded-md border border-line bg-surface px-3 py-2 text-sm text-fg outline-none focus:border-accent disabled:opacity-60"
    />
  );
}

function Switch({
  id,
  label,
  checked,
  disabled,
  onChange,
}: {
  id: string;
  label: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label htmlFor={id} className="flex items-center gap-2 text-sm">
      <input
        id={id}
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      {label}
    </label>
  );
}

export function DocumentSettingsPage() {
  const { t } = useTranslation(["printing", "common"]);
  const client = useQueryClient();
  const settings = useTenantSettings();
  const isOnline = useSession((s) => s.isOnline);
  const record = settings.data;
  const stored = useMemo(
    () => readBranding(record?.settings as Record<string, unknown> | undefined),
    [record],
  );
  const storedKey = JSON.stringify(stored);
  const [saved, setSaved] = useState<DocumentBranding>(stored);
  const [edited, setEdited] = useState<DocumentBranding>(stored);
  const [followedKey, setFollowedKey] = useState(storedKey);
  const [saving, setSaving] = useState(false);
  const [location, setLocation] = useState("");
  const [sample, setSample] = useState<SampleKind>("invoice");
  const fileRef = useRef<HTMLInputElement>(null);

  // A save refused because the branding changed elsewhere reads it afresh, as its refusal says.
  const reloadAsked = useRef(false);
  // Both copies follow the stored branding whenever it changes, in the same render: an effect
  // would first draw the form once with the copies of before (the defaults, when the settings
  // arrive after the page opened) and only then with the stored branding. While something typed
  // is held, a change read from elsewhere (a sync's pull) leaves the fields typed as typed, to be
  // saved over it, and every other field follows it, so the save puts back nothing of it.
  if (followedKey !== storedKey) {
    const typed = !reloadAsked.current && isDirty(edited, saved);
    reloadAsked.current = false;
    setFollowedKey(storedKey);
    setSaved(stored);
    setEdited(typed ? rebaseEdits(edited, saved, stored) : stored);
  }

  const dirty = isDirty(edited, saved);
  const disabled = !isOnline;
  const tenant = tenantOf(record);
  const tr = t as unknown as Translate;
  const set = <K extends keyof DocumentBranding>(key: K, value: DocumentBranding[K]) =>
    setEdited((b) => ({ ...b, [key]: value }));
  const setOverride = (field: "companyAddress" | "companyPhone", value: string) =>
    setEdited((b) => {
      const current = b.locationOverrides[location] ?? { companyAddress: "", companyPhone: "" };
      return {
        ...b,
        locationOverrides: { ...b.locationOverrides, [location]: { ...current, [field]: value } },
      };
    });

  const chooseLogo = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = "";
    if (!file) return;
    if (file.size > LOGO_LIMIT_BYTES) {
      toast({ variant: "danger", title: t("settings.saveFailed"), description: "logo too large" });
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result === "string") set("logoDataUrl", reader.result);
    };
    reader.readAsDataURL(file);
  };

  const save = async () => {
    if (!record) return;
    setSaving(true);
    const sent = edited;
    try {
      // The branding alone is sent: the cloud merges it into the stored settings, so a
      // setting another page saves meanwhile (the default branch) stays as it saved it.
      const updated = await saveTenantSettings(
        record,
        () => ({ documentBranding: edited }),
        // The page edits the branding alone: only a change of it elsewhere stands in the way.
        (row) => row.settings?.documentBranding ?? null,
      );
      // A copy the sync read while the save was on its way is newer than the answer: it stays.
      storeAnswer(client, queryKeys.tenant.settings(), updated);
      const newest = client.getQueryData<TenantRecord>(queryKeys.tenant.settings()) ?? updated;
      adoptTenantFormats(newest);
      const next = readBranding(newest.settings as Record<string, unknown> | undefined);
      setSaved(next);
      // What was typed after the save was sent was not saved with it: it stays, over the newest.
      setEdited((current) => rebaseEdits(current, sent, next));
      toast({ variant: "success", title: t("settings.saved") });
    } catch (err) {
      toast({
        variant: "danger",
        title: t("settings.saveFailed"),
        description: errorText(err, t("settings.saveFailed")),
      });
      if (
        typeof err === "object" &&
        err !== null &&
        ["CONFLICT", "VERSION_CONFLICT"].includes((err as { code?: string }).code ?? "")
      ) {
        reloadAsked.current = true;
        void client.invalidateQueries({ queryKey: queryKeys.tenant.settings() });
      }
    } finally {
      setSaving(false);
    }
  };

  if (settings.isPending) return <Spinner label={t("settings.title")} />;
  if (!record)
    return (
      <div className="p-6">
        <LoadFailure
          error={settings.error}
          fallback={t("settings.loadFailed")}
          onRetry={() => void settings.refetch()}
        />
      </div>
    );

  const locations = record.locationOptions ?? [];
  const override = location ? edited.locationOverrides[location] : undefined;
  const paper: PaperKey = edited.defaultPaperSize;
  const field = (
    key: "companyPhone" | "companyEmail",
    id: string,
    placeholder: string,
    label: string,
  ) => (
    <Field id={id} label={label}>
      <Input
        id={id}
        value={edited[key]}
        placeholder={placeholder}
        disabled={disabled}
        dir="ltr"
        onChange={(e) => set(key, e.target.value)}
      />
    </Field>
  );

  return (
    // The page is the branding's editor, guarded as every editor is: what was typed asks before
    // it goes, with the connection or without it (the fields wait for it to save).
    <div
      className="flex flex-col gap-4 p-6"
      data-testid="document-settings"
      {...{ [EDITOR_ATTRIBUTE]: "" }}
    >
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <p className="text-xs font-medium uppercase tracking-wide text-muted">
            {t("settings.eyebrow")}
          </p>
          <h1 className="text-2xl font-semibold">{t("settings.title")}</h1>
          <p className="text-sm text-muted">{t("settings.subtitle")}</p>
        </div>
        <Button disabled={disabled || !dirty} busy={saving} onClick={() => void save()}>
          {t("settings.save")}
        </Button>
      </div>
      {!isOnline && <Alert tone="warning">{t("settings.offline")}</Alert>}
      <div className="grid gap-4 xl:grid-cols-[minmax(0,26rem)_minmax(0,1fr)]">
        <div className="flex flex-col gap-4">
          <Card className="flex flex-col gap-3">
            <h2 className="font-semibold">{t("settings.companySection")}</h2>
            <Field id="branding-company-name" label={t("settings.companyName")}>
              <Input id="branding-company-name" value={tenant.name} readOnly disabled />
            </Field>
            <Field id="branding-address" label={t("settings.address")}>
              <TextArea
                id="branding-address"
                value={edited.companyAddress}
                placeholder={t("settings.addressPlaceholder")}
                disabled={disabled}
                onChange={(v) => set("companyAddress", v)}
              />
            </Field>
            {field(
              "companyPhone",
              "branding-phone",
              t("settings.phonePlaceholder"),
              t("settings.phone"),
            )}
            {field(
              "companyEmail",
              "branding-email",
              t("settings.emailPlaceholder"),
              t("settings.email"),
            )}
            <div className="flex flex-col gap-1">
              <span className="text-sm font-medium">{t("settings.logo")}</span>
              <div className="flex items-center gap-2">
                {edited.logoDataUrl && (
                  <img
                    src={edited.logoDataUrl}
                    alt={t("settings.logo")}
                    data-testid="branding-logo"
                    style={{ height: 48 }}
                  />
                )}
                <input
                  ref={fileRef}
                  type="file"
                  accept={LOGO_TYPES}
                  className="hidden"
                  data-testid="branding-logo-file"
                  onChange={chooseLogo}
                />
                <Button
                  variant="secondary"
                  size="sm"
                  disabled={disabled}
                  onClick={() => fileRef.current?.click()}
                >
                  {t("settings.uploadLogo")}
                </Button>
                {edited.logoDataUrl && (
                  <Button
                    variant="ghost"
                    size="sm"
                    disabled={disabled}
                    onClick={(e) => {
                      noteEdited(e.currentTarget);
                      set("logoDataUrl", null);
                    }}
                  >
                    {t("settings.removeLogo")}
                  </Button>
                )}
              </div>
            </div>
            <Field id="branding-footer" label={t("settings.footerNote")}>
              <TextArea
                id="branding-footer"
                value={edited.footerNote}
                placeholder={t("settings.footerPlaceholder")}
                disabled={disabled}
                onChange={(v) => set("footerNote", v)}
              />
            </Field>
          </Card>
          <Card className="flex flex-col gap-3">
            <h2 className="font-semibold">{t("settings.layoutSection")}</h2>
            <Field id="branding-paper" label={t("settings.paperSize")}>
              <Select
                id="branding-paper"
                value={edited.defaultPaperSize}
                disabled={disabled}
                onChange={(e) =>
                  set("defaultPaperSize", e.target.value === "letter" ? "letter" : "a4")
                }
              >
                <option value="a4">{t("settings.paper.a4")}</option>
                <option value="letter">{t("settings.paper.letter")}</option>
              </Select>
            </Field>
            <Switch
              id="branding-payment-status"
              label={t("settings.showPaymentStatus")}
              checked={edited.showPaymentStatus}
              disabled={disabled}
              onChange={(v) => set("showPaymentStatus", v)}
            />
            <Switch
              id="branding-delivery-grouping"
              label={t("settings.showDeliveryGrouping")}
              checked={edited.showDeliveryGrouping}
              disabled={disabled}
              onChange={(v) => set("showDeliveryGrouping", v)}
            />
            <Switch
              id="branding-signature"
              label={t("settings.showSignatureLine")}
              checked={edited.showSignatureLine}
              disabled={disabled}
              onChange={(v) => set("showSignatureLine", v)}
            />
          </Card>
          <Card className="flex flex-col gap-3">
            <h2 className="font-semibold">{t("settings.overridesSection")}</h2>
            <p className="text-sm text-muted">{t("settings.overridesDescription")}</p>
            {locations.length === 0 ? (
              <p className="text-sm text-muted">{t("settings.noLocations")}</p>
            ) : (
              <>
                {/* Which branch's details are shown below: a choice, not an edit. */}
                <div className="contents" {...{ [NOT_AN_EDIT_ATTRIBUTE]: "" }}>
                  <Field id="branding-location" label={t("settings.location")}>
                    <Select
                      id="branding-location"
                      value={location}
                      disabled={disabled}
                      onChange={(e) => setLocation(e.target.value)}
                    >
                      <option value="">—</option>
                      {locations.map((l) => (
                        <option key={l.value} value={l.value}>
                          {l.label}
                        </option>
                      ))}
                    </Select>
                  </Field>
                </div>
                {location && (
                  <>
                    <Field id="branding-location-address" label={t("settings.address")}>
                      <TextArea
                        id="branding-location-address"
                        value={override?.companyAddress ?? ""}
                        placeholder={t("settings.useDefault")}
                        disabled={disabled}
                        onChange={(v) => setOverride("companyAddress", v)}
                      />
                    </Field>
                    <Field id="branding-location-phone" label={t("settings.phone")}>
                      <Input
                        id="branding-location-phone"
                        dir="ltr"
                        value={override?.companyPhone ?? ""}
                        placeholder={t("settings.useDefault")}
                        disabled={disabled}
                        onChange={(e) => setOverride("companyPhone", e.target.value)}
                      />
                    </Field>
                  </>
                )}
              </>
            )}
          </Card>
        </div>
        <div
          className="hidden min-w-0 flex-col gap-3 rounded-xl border border-line bg-surface p-6 shadow-sm xl:flex"
          data-testid="branding-preview"
        >
          <h2 className="font-semibold">{t("settings.livePreview")}</h2>
          <PreviewFrame
            tools={
              // The sample the preview shows: a choice, not an edit.
              <div className="contents" {...{ [NOT_AN_EDIT_ATTRIBUTE]: "" }}>
                <Field id="branding-sample" label={t("settings.documentType")}>
                  <Select
                    id="branding-sample"
                    value={sample}
                    onChange={(e) =>
                      setSample(e.target.value === "statement" ? "statement" : "invoice")
                    }
                  >
                    <option value="invoice">{t("settings.sampleInvoice")}</option>
                    <option value="statement">{t("settings.sampleStatement")}</option>
                  </Select>
                </Field>
              </div>
            }
          >
            <PrintRoot rootRef={{ current: null }}>
              {sample === "invoice" ? (
                <DocumentSheet
                  model={sampleInvoice(edited, tenant.name, tenant.currencyCode, tr)}
                  paper={paper}
                />
              ) : (
                <StatementSheets
                  model={sampleStatement(edited, tenant.name, tenant.currencyCode, tr)}
                  paper={paper}
                />
              )}
            </PrintRoot>
          </PreviewFrame>
        </div>
      </div>
    </div>
  );
}
