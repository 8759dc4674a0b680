// First run of a device: sign in to the business's existing workspace, or
// provision a new tenant (workspace) on the cloud server. Joining comes
// first: most new PCs belong to a business that already has its workspace.
// "Register a new tenant" on the sign-in page opens the form alone.
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { z } from "zod";
import { invoke } from "../ipc/client";
import { Alert, Button, Card, Field, Input, Select } from "../components/ui";
import { AuthLayout } from "./TrustPanel";
import { updateRuntimePreferences } from "./preferences";
import { provisionErrorText } from "./authOutcomes";
import { deleteDraft, readDraft, writeDraft } from "./welcomeDraft";
import {
  loadScorer,
  MIN_PASSWORD_LENGTH,
  MIN_PASSWORD_SCORE,
  type Scorer,
} from "./passwordStrength";

export { MIN_PASSWORD_LENGTH, MIN_PASSWORD_SCORE };

export const CURRENCIES = ["PKR", "USD", "AED"] as const;
export const TIMEZONES = ["Asia/Karachi", "Asia/Dubai", "UTC"] as const;
export const LOCALES = ["en-PK", "en-US"] as const;

const DEFAULTS = {
  provisionCode: "",
  companyName: "",
  slug: "",
  currencyCode: "PKR",
  timezone: "Asia/Karachi",
  locale: "en-PK",
  ownerFullName: "",
  ownerEmail: "",
  ownerPassword: "",
};
type SetupValues = typeof DEFAULTS;

/**
 * The set-up checks; error values are keys of the "auth" catalogue. The
 * password is judged only by the strength estimator: the check waits for it to
 * load, and refuses the password when it cannot load.
 */
export function setupSchema(scorer: () => Promise<Scorer>) {
  return z.object({
    provisionCode: z
      .string()
      .refine((v) => v.trim() !== "", "provisionCode.required")
      .refine((v) => v.trim() === "" || /^\d{6}$/.test(v.trim()), "provisionCode.format"),
    companyName: z.string().refine((v) => v.trim() !== "", "welcome.errors.companyRequired"),
    slug: z.string().regex(/^[a-z0-9-]{2,64}$/, "welcome.errors.slugFormat"),
    currencyCode: z.enum(CURRENCIES),
    timezone: z.enum(TIMEZONES),
    locale: z.enum(LOCALES),
    ownerFullName: z.string().refine((v) => v.trim() !== "", "welcome.errors.ownerNameRequired"),
    ownerEmail: z.string().trim().pipe(z.email("welcome.errors.ownerEmail")),
    // The strength check is the last one: only a long enough password is scored.
    ownerPassword: z.string().superRefine(async (pw, ctx) => {
      if (pw.length < MIN_PASSWORD_LENGTH) {
        ctx.addIssue({ code: "custom", message: "welcome.errors.passwordShort" });
        return;
      }
      let score: Scorer;
      try {
        score = await scorer();
      } catch {
        ctx.addIssue({ code: "custom", message: "welcome.errors.passwordUnchecked" });
        return;
      }
      if (score(pw) < MIN_PASSWORD_SCORE) {
        ctx.addIssue({ code: "custom", message: "welcome.errors.passwordWeak" });
      }
    }),
  });
}

function StrengthMeter({ score }: { score: number }) {
  const { t } = useTranslation("auth");
  const tones = ["bg-danger", "bg-danger", "bg-warning", "bg-success", "bg-success"];
  return (
    <div className="flex items-center gap-3" aria-live="polite">
      <div className="h-1.5 flex-1 overflow-hidden rounded bg-surface-2">
        <div
          className={`h-full ${tones[score]}`}
          style={{ width: `${((score + 1) / 5) * 100}%` }}
        />
      </div>
      <span className="text-xs text-muted">{t(`welcome.strength.${score}`)}</span>
    </div>
  );
}

export function WelcomeSetupPage() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const registering = params.get("registerTenant") === "1";
  const scorerRef = useRef<Scorer | null>(null);
  const [scorerReady, setScorerReady] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  // The estimator starts loading with the page; a check that finds it still
  // loading waits for it, and one that finds it failed tries again.
  const schema = useMemo(
    () =>
      setupSchema(() =>
        loadScorer().then((scorer) => {
          scorerRef.current = scorer;
          setScorerReady(true);
          return scorer;
        }),
      ),
    [],
  );
  useEffect(() => {
    loadScorer().then(
      (scorer) => {
        scorerRef.current = scorer;
        setScorerReady(true);
      },
      () => undefined,
    );
  }, []);
  const {
    register,
    handleSubmit,
    watch,
    formState: { errors, isSubmitting },
  } = useForm<SetupValues>({
    mode: "onChange",
    resolver: zodResolver(schema) as never,
    defaultValues: { ...DEFAULTS, ...readDraft() },
  });

  useEffect(() => {
    const sub = watch((values) => writeDraft(values as Record<string, unknown>));
    return () => sub.unsubscribe();
  }, [watch]);

  const password = watch("ownerPassword");
  // The meter shows the estimator's score only; until it has loaded there is none.
  const score =
    password && scorerReady && scorerRef.current
      ? Math.max(0, Math.min(4, scorerRef.current(password)))
      : null;

  const onSubmit = handleSubmit(async (values) => {
    setFailure(null);
    try {
      await invoke("foundation_get_runtime_preferences").catch(() => undefined);
      const receipt = await invoke<{ status?: string; slug?: string; tenantId?: string }>(
        "foundation_provision_tenant",
        {
          payload: {
            provisionCode: values.provisionCode.trim(),
            idempotencyKey: crypto.randomUUID(),
            companyName: values.companyName.trim(),
            slug: values.slug.trim(),
            currencyCode: values.currencyCode.trim(),
            timezone: values.timezone.trim(),
            locale: values.locale.trim(),
            ownerFullName: values.ownerFullName.trim(),
            ownerEmail: values.ownerEmail.trim(),
            ownerPasswordPlaintext: values.ownerPassword,
          },
        },
      );
      await updateRuntimePreferences({ setupCompleted: true }).catch(() => undefined);
      deleteDraft();
      if (receipt?.status === "pending_activation") {
        const slug = receipt.slug ?? values.slug.trim();
        navigate(`/tenant-status/pending?slug=${encodeURIComponent(slug)}`, {
          replace: true,
          state: { receipt },
        });
      } else {
        navigate("/login", { replace: true });
      }
    } catch (err) {
      setFailure(provisionErrorText(err, t));
    }
  });

  // Leaves the set-up for the sign-in page: the device counts as set up.
  const toSignIn = async () => {
    await updateRuntimePreferences({ setupCompleted: true }).catch(() => undefined);
    deleteDraft();
    navigate("/login");
  };

  const err = (name: keyof SetupValues) => {
    const message = errors[name]?.message;
    return typeof message === "string" ? t(message) : undefined;
  };

  return (
    <AuthLayout>
      <Card>
        <h1 className="text-2xl font-semibold">
          {registering ? t("welcome.registerTitle") : t("welcome.title")}
        </h1>
        {!registering && (
          <section
            className="my-4 flex flex-col gap-3 rounded-lg border border-line bg-surface-2 p-4"
            aria-labelledby="join-workspace"
            data-testid="join-workspace"
          >
            <div>
              <h2 id="join-workspace" className="font-semibold">
                {t("welcome.join.title")}
              </h2>
              <p className="text-sm text-muted">{t("welcome.join.body")}</p>
            </div>
            <div>
              <Button onClick={() => void toSignIn()}>{t("welcome.join.action")}</Button>
            </div>
          </section>
        )}
        {!registering && <h2 className="font-semibold">{t("welcome.createTitle")}</h2>}
        <p className="mb-6 text-sm text-muted">
          {registering ? t("welcome.registerSubtitle") : t("welcome.subtitle")}
        </p>
        <form
          className="flex flex-col gap-4"
          onSubmit={onSubmit}
          noValidate
          data-scorer-ready={scorerReady}
        >
          <Field
            id="provision-code"
            label={t("provisionCode.label")}
            hint={t("provisionCode.hint")}
            error={err("provisionCode")}
          >
            <Input
              id="provision-code"
              inputMode="numeric"
              maxLength={6}
              className="ltr-field"
              aria-invalid={!!errors.provisionCode}
              {...register("provisionCode")}
            />
          </Field>
          <Field id="company-name" label={t("welcome.companyName")} error={err("companyName")}>
            <Input
              id="company-name"
              aria-invalid={!!errors.companyName}
              {...register("companyName")}
            />
          </Field>
          <Field
            id="tenant-slug"
            label={t("welcome.slug")}
            hint={t("welcome.slugHint")}
            error={err("slug")}
          >
            <Input
              id="tenant-slug"
              className="ltr-field"
              aria-invalid={!!errors.slug}
              {...register("slug")}
            />
          </Field>
          <div className="grid gap-4 sm:grid-cols-3">
            <Field id="currency" label={t("welcome.currency")}>
              <Select id="currency" {...register("currencyCode")}>
                {CURRENCIES.map((c) => (
                  <option key={c}>{c}</option>
                ))}
              </Select>
            </Field>
            <Field id="timezone" label={t("welcome.timezone")}>
              <Select id="timezone" {...register("timezone")}>
                {TIMEZONES.map((c) => (
                  <option key={c}>{c}</option>
                ))}
              </Select>
            </Field>
            <Field id="locale" label={t("welcome.locale")}>
              <Select id="locale" {...register("locale")}>
                {LOCALES.map((c) => (
                  <option key={c}>{c}</option>
                ))}
              </Select>
            </Field>
          </div>
          <Field id="owner-name" label={t("welcome.ownerName")} error={err("ownerFullName")}>
            <Input
              id="owner-name"
              aria-invalid={!!errors.ownerFullName}
              {...register("ownerFullName")}
            />
          </Field>
          <Field id="owner-email" label={t("welcome.ownerEmail")} error={err("ownerEmail")}>
            <Input
              id="owner-email"
              type="email"
              aria-invalid={!!errors.ownerEmail}
              {...register("ownerEmail")}
            />
          </Field>
          <Field
            id="owner-password"
            label={t("welcome.ownerPassword")}
            error={err("ownerPassword")}
          >
            <Input
              id="owner-password"
              type="password"
              autoComplete="new-password"
              aria-invalid={!!errors.ownerPassword}
              {...register("ownerPassword")}
            />
          </Field>
          {score !== null && <StrengthMeter score={score} />}
          {failure && <Alert>{failure}</Alert>}
          <div className="flex flex-wrap gap-2">
            <Button type="submit" busy={isSubmitting}>
              {isSubmitting ? t("welcome.saving") : t("welcome.save")}
            </Button>
            {registering && (
              <Button variant="secondary" onClick={() => void toSignIn()}>
                {t("welcome.backToLogin")}
              </Button>
            )}
          </div>
          <p className="text-xs text-muted">{t("welcome.pendingNote")}</p>
        </form>
      </Card>
    </AuthLayout>
  );
}
