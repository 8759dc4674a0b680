// Decides per path whether the page shows, the user is sent elsewhere, or a
// restricted or offline view takes its place.
import { type ReactNode } from "react";
import { Navigate, useLocation, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { ShieldAlert, WifiOff } from "lucide-react";
import { useSession } from "../state/session";
import type { PermissionCode } from "../lib/permissions";
import { gateDecision } from "./routeGate";
import { Button, Card } from "../components/ui";

function CenteredCard({
  icon,
  title,
  text,
  children,
}: {
  icon: ReactNode;
  title: string;
  text: string;
  children: ReactNode;
}) {
  return (
    <div className="flex h-full items-center justify-center p-6">
      <Card className="max-w-md text-center">
        <div className="mb-3 flex justify-center text-muted">{icon}</div>
        <h1 className="mb-2 text-lg font-semibold">{title}</h1>
        <p className="mb-5 text-sm text-muted">{text}</p>
        <div className="flex justify-center gap-2">{children}</div>
      </Card>
    </div>
  );
}

export function OfflineView() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const setOnline = useSession((s) => s.setOnline);
  return (
    <CenteredCard
      icon={<WifiOff className="h-8 w-8" />}
      title={t("offline.title")}
      text={t("offline.text")}
    >
      <Button onClick={() => setOnline(navigator.onLine !== false)}>{t("offline.retry")}</Button>
      <Button variant="secondary" onClick={() => navigate("/")}>
        {t("offline.back")}
      </Button>
    </CenteredCard>
  );
}

/**
 * A page the role may not open, shown inside the normal frame (the sidebar
 * and the top bar stay, with the account menu): what is missing, and the way
 * back to the start page.
 */
export function AccessRestrictedView({ permission }: { permission: PermissionCode | null }) {
  const { t } = useTranslation("common");
  const navigate = useNavigate();
  const text = permission
    ? t("accessRestricted.missingPermission", { permission })
    : t("accessRestricted.description");
  return (
    <CenteredCard
      icon={<ShieldAlert className="h-8 w-8" />}
      title={t("accessRestricted.title")}
      text={text}
    >
      <Button onClick={() => navigate("/")}>{t("actions.startPage")}</Button>
    </CenteredCard>
  );
}

export function PermissionGate({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const isOwner = useSession((s) => s.isOwner);
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  const decision = gateDecision(pathname, { isOwner, permissions, isOnline });
  switch (decision.kind) {
    case "offline":
      return <OfflineView />;
    case "redirect":
      return <Navigate to={decision.to} replace />;
    case "restricted":
      return <AccessRestrictedView permission={decision.permission} />;
    default:
      return <>{children}</>;
  }
}
