// What a page of an area that is not built yet shows.
import { useTranslation } from "react-i18next";
import { Construction } from "lucide-react";
import { Badge, Card } from "../components/ui";

export function NotAvailablePage({ titleKey }: { titleKey: string | null }) {
  const { t } = useTranslation(["common", "sidebar"]);
  return (
    <div className="flex h-full items-center justify-center p-6" data-testid="not-available">
      <Card className="max-w-lg text-center">
        <div className="mb-3 flex justify-center text-muted">
          <Construction className="h-10 w-10" aria-hidden />
        </div>
        {titleKey && <h1 className="mb-2 text-xl font-semibold">{t(`sidebar:nav.${titleKey}`)}</h1>}
        <div className="mb-3">
          <Badge tone="info">{t("common:notAvailable.badge")}</Badge>
        </div>
        <p className="mb-2 text-sm">{t("common:notAvailable.description")}</p>
        <p className="text-xs text-muted">{t("common:notAvailable.hint")}</p>
      </Card>
    </div>
  );
}
