// The one plain sentence a page shows where the signed-in user's role lacks
// the right a part of it needs: the part is left out (its command is never
// called) and this names the missing permission code instead of a refusal.
import { Lock } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { PermissionCode } from "../lib/permissions";

export function MissingRight({
  permission,
  className = "",
}: {
  permission: PermissionCode;
  className?: string;
}) {
  const { t } = useTranslation("common");
  return (
    <p
      className={`flex items-center gap-1.5 text-xs text-muted ${className}`}
      data-testid="missing-right"
      data-permission={permission}
    >
      <Lock className="h-3.5 w-3.5 shrink-0" aria-hidden />
      <span>{t("errors.forbiddenPermission", { permission })}</span>
    </p>
  );
}
