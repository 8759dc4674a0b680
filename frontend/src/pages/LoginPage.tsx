// Sign-in: find the workspace by its ID, then the user's credentials.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { useForm } from "react-hook-form";
import { zodResolver } from "@hookform/resolvers/zod";
import { z } from "zod";
import { invoke } from "../ipc/client";
import { buildLoginPayload, useSession, type LoginResult } from "../state/session";
import { Alert, Button, Card, Field, Input } from "../components/ui";
import { AuthLayout } from "./TrustPanel";
import {
  getRuntimePreferences,
  saveRuntimePreferences,
  updateRuntimePreferences,
} from "./preferences";
import { checkWorkspaceId, loginRefusalEffect, lookupFailureEffect } from "./authOutcomes";

interface Workspace {
  tenantId: string;
  name: string;
  slug: string;
}

const credentialsSchema = z.object({
  email: z.string().trim().pipe(z.email()),
  password: z.string().refine((v) => v.trim().length > 0),
  rememberDevice: z.boolean(),
});
type Credentials = z.input<typeof credentialsSchema>;

function WorkspaceStep({ onFound }: { onFound: (w: Workspace) => void }) {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [value, setValue] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [looking, setLooking] = useState(false);
  const [preparing, setPreparing] = useState(false);

  const lookUp = async () => {
    const checked = checkWorkspaceId(value);
    if ("errorKey" in checked) {
      setError(t(checked.errorKey));
      return;
    }
    setLooking(true);
    try {
      const found = await invoke<Workspace>("foundation_resolve_tenant_slug", {
        slug: checked.value,
      });
      onFound({ tenantId: found.tenantId, name: found.name, slug: found.slug });
    } catch (err) {
      const effect = lookupFailureEffect(err);
      if (effect.kind === "status") navigate(effect.path);
      else if (effect.kind === "text") setError(t(effect.key));
    } finally {
      setLooking(false);
    }
  };

  const registerTenant = async () => {
    setPreparing(true);
    try {
      await invoke("foundation_reset_device_setup");
    } catch {
      await saveRuntimePreferences({
        setupCompleted: false,
        rememberDevice: false,
        lastProvisionReceipt: null,
      }).catch(() => undefined);
    }
    useSession.getState().logout();
    setPreparing(false);
    navigate("/welcome?registerTenant=1", { replace: true });
  };

  return (
    <form
      className="flex flex-col gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        void lookUp();
      }}
    >
      <Field
        id="workspace-id"
        label={t("workspace.label")}
        hint={t("workspace.hint")}
        error={error ?? undefined}
      >
        <Input
          id="workspace-id"
          className="ltr-field"
          autoComplete="organization"
          autoFocus
          value={value}
          aria-invalid={!!error}
          onChange={(e) => {
            setValue(e.target.value);
            setError(null);
          }}
        />
      </Field>
      <Button type="submit" busy={looking}>
        {looking ? t("workspace.lookingUp") : t("workspace.continue")}
      </Button>
      <Button
        variant="ghost"
        busy={preparing}
        disabled={looking}
        onClick={() => void registerTenant()}
      >
        {preparing ? t("workspace.preparing") : t("workspace.register")}
      </Button>
    </form>
  );
}

function CredentialsStep({
  workspace,
  onBack,
}: {
  workspace: Workspace | null;
  onBack: () => void;
}) {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [refusal, setRefusal] = useState<string | null>(null);
  const submitting = useRef(false);
  const {
    register,
    handleSubmit,
    formState: { errors, isSubmitting },
  } = useForm<Credentials>({
    mode: "onChange",
    resolver: zodResolver(credentialsSchema),
    defaultValues: { email: "", password: "", rememberDevice: true },
  });

  const onSubmit = handleSubmit(async (values) => {
    if (submitting.current) return;
    submitting.current = true;
    setRefusal(null);
    try {
      const input: Record<string, unknown> = {
        email: values.email.trim(),
        password: values.password,
        rememberDevice: values.rememberDevice,
      };
      // The chosen workspace decides the tenant of the sign-in.
      if (workspace?.tenantId) input.tenantId = workspace.tenantId;
      const result = await invoke<LoginResult>("auth_login", { input });
      if (result?.success === true && result.user) {
        useSession.getState().login(buildLoginPayload(result));
        navigate("/", { replace: true });
        return;
      }
      const effect = loginRefusalEffect(result?.error?.code);
      if (effect.kind === "status") {
        navigate(effect.path, {
          state: { receipt: { contactHint: result?.error?.message ?? "" } },
        });
      } else if (effect.kind === "workspaceStep") {
        onBack();
      } else {
        setRefusal(t(effect.key));
      }
    } catch {
      setRefusal(t("login.errors.unexpected"));
    } finally {
      submitting.current = false;
    }
  });

  const fieldError =
    errors.email || errors.password ? t("login.errors.invalidCredentials") : undefined;
  return (
    <form className="flex flex-col gap-4" onSubmit={onSubmit} noValidate>
      {workspace && <Alert tone="info">{t("login.signedInTo", { name: workspace.name })}</Alert>}
      {refusal && <Alert>{refusal}</Alert>}
      <Field
        id="login-email"
        label={t("login.email")}
        error={errors.email ? fieldError : undefined}
      >
        <Input
          id="login-email"
          type="email"
          autoComplete="username"
          autoFocus
          aria-invalid={!!errors.email}
          {...register("email")}
        />
      </Field>
      <Field
        id="login-password"
        label={t("login.password")}
        error={!errors.email && errors.password ? fieldError : undefined}
      >
        <Input
          id="login-password"
          type="password"
          autoComplete="current-password"
          aria-invalid={!!errors.password}
          {...register("password")}
        />
      </Field>
      <label className="flex items-center gap-2 text-sm">
        <input
          type="checkbox"
          className="h-4 w-4 accent-[var(--c-accent)]"
          {...register("rememberDevice")}
        />
        {t("login.rememberDevice")}
      </label>
      <Button type="submit" busy={isSubmitting}>
        {isSubmitting ? t("login.submitting") : t("login.submit")}
      </Button>
      <Button
        variant="ghost"
        onClick={async () => {
          await updateRuntimePreferences({ lastProvisionReceipt: null }).catch(() => undefined);
          onBack();
        }}
      >
        {t("login.useDifferentWorkspace")}
      </Button>
    </form>
  );
}

export function SignInCard() {
  const { t } = useTranslation("auth");
  const [step, setStep] = useState<"workspace" | "credentials">("workspace");
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  const [resetKey, setResetKey] = useState(0);

  useEffect(() => {
    let cancelled = false;
    getRuntimePreferences().then(
      (prefs) => {
        const receipt = prefs?.lastProvisionReceipt;
        if (cancelled || !receipt?.tenantId) return;
        setStep("credentials");
        if (receipt.slug) {
          setWorkspace({
            tenantId: receipt.tenantId,
            name: receipt.name?.trim() || receipt.slug,
            slug: receipt.slug,
          });
        }
      },
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, []);

  const backToWorkspace = () => {
    setWorkspace(null);
    setStep("workspace");
    setResetKey((k) => k + 1);
  };

  return (
    <Card>
      <p className="text-xs font-medium uppercase tracking-wide text-accent">
        {t("login.eyebrow")}
      </p>
      <h1 className="mt-1 text-2xl font-semibold">{t("login.title")}</h1>
      <p className="mb-6 text-sm text-muted">{t("login.subtitle")}</p>
      {step === "workspace" ? (
        <WorkspaceStep
          key={resetKey}
          onFound={(w) => {
            setWorkspace(w);
            setStep("credentials");
          }}
        />
      ) : (
        <CredentialsStep workspace={workspace} onBack={backToWorkspace} />
      )}
    </Card>
  );
}

export function LoginPage() {
  const navigate = useNavigate();
  useEffect(() => {
    let cancelled = false;
    getRuntimePreferences().then(
      (prefs) => {
        if (!cancelled && prefs?.setupCompleted !== true) navigate("/welcome", { replace: true });
      },
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, [navigate]);
  return (
    <AuthLayout>
      <SignInCard />
    </AuthLayout>
  );
}
