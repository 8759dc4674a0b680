// Shown while a tenant waits for activation, is suspended or is deactivated.
// Arriving here signs the device out: no session survives a blocked tenant.
import { useEffect } from "react";
import { useLocation, useNavigate, useParams, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { CheckCircle2 } from "lucide-react";
import { Badge, Button, Card } from "../components/ui";
import { AuthLayout } from "./TrustPanel";
import { signOutClient } from "../app/session";
import { queryClient } from "../ipc/queryClient";
import { isUsefulContactHint } from "./authOutcomes";

type Status = "pending" | "suspended" | "deactivated";
const VIEWS: Record<Status, { prefix: string; tone: "warning" | "danger" }> = {
  pending: { prefix: "tenantBlocked", tone: "warning" },
  suspended: { prefix: "tenantSuspended", tone: "danger" },
  deactivated: { prefix: "tenantDeactivated", tone: "danger" },
};

export function statusOf(raw: string | undefined): Status {
  return raw === "suspended" || raw === "deactivated" ? raw : "pending";
}

interface PassedState {
  receipt?: { slug?: string; contactHint?: string } | null;
}

export function TenantStatusPage() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const params = useParams();
  const [query] = useSearchParams();
  const location = useLocation();
  const status = statusOf(params.status);
  const view = VIEWS[status];
  const receipt = (location.state as PassedState | null)?.receipt ?? null;
  const slug = query.get("slug") || receipt?.slug || null;
  const hint = receipt?.contactHint;

  useEffect(() => {
    void signOutClient().then(() => queryClient.clear());
  }, []);

  return (
    <AuthLayout>
      <Card>
        <p className="text-xs font-medium uppercase tracking-wide text-accent">
          {t(`${view.prefix}.eyebrow`)}
        </p>
        <div className="mt-1 flex flex-wrap items-center gap-3">
          <h1 className="text-2xl font-semibold">{t(`${view.prefix}.title`)}</h1>
          <Badge tone={view.tone}>{t(`${view.prefix}.badge`)}</Badge>
        </div>
        <p className="mb-6 text-sm text-muted">{t(`${view.prefix}.subtitle`)}</p>

        {status === "pending" && (
          <>
            <div className="mb-5 rounded-lg border border-success/40 bg-success/10 p-4">
              <p className="flex items-center gap-2 font-medium text-success">
                <CheckCircle2 className="h-4 w-4" aria-hidden />
                {t("tenantBlocked.successTitle")}
              </p>
              <p className="text-sm">{t("tenantBlocked.successText")}</p>
              {slug && (
                <p className="mt-2 text-sm">
                  {t("tenantBlocked.slugLabel")}:{" "}
                  <code className="font-mono" data-testid="tenant-slug">
                    {slug}
                  </code>
                </p>
              )}
            </div>
            <h2 className="mb-2 font-medium">{t("tenantBlocked.stepsTitle")}</h2>
            <ol className="mb-5 list-decimal ps-5 text-sm">
              <li>{t("tenantBlocked.step1")}</li>
              <li>{t("tenantBlocked.step2")}</li>
              <li>{t("tenantBlocked.step3")}</li>
            </ol>
          </>
        )}

        <div className="mb-5 rounded-lg border border-line bg-surface-2 p-4">
          <p className="mb-1 font-medium">{t(`${view.prefix}.contactTitle`)}</p>
          <p className="text-sm">
            {isUsefulContactHint(hint) ? hint : t(`${view.prefix}.contactText`)}
          </p>
        </div>

        {status === "pending" && (
          <div className="flex flex-wrap items-center gap-3">
            <p className="flex-1 text-sm text-muted">{t("tenantBlocked.closeNote")}</p>
            <Button onClick={() => navigate("/login")}>{t("tenantBlocked.backToLogin")}</Button>
          </div>
        )}
      </Card>
    </AuthLayout>
  );
}
