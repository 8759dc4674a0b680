import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { SearchX } from "lucide-react";
import { Button, Card } from "../components/ui";

export function NotFoundPage() {
  const { t } = useTranslation("common");
  const navigate = useNavigate();
  return (
    <div className="flex h-full items-center justify-center p-6">
      <Card className="max-w-md text-center">
        <SearchX className="mx-auto mb-3 h-8 w-8 text-muted" aria-hidden />
        <h1 className="mb-2 text-lg font-semibold">{t("notFound.title")}</h1>
        <p className="mb-5 text-sm text-muted">{t("notFound.description")}</p>
        <Button onClick={() => navigate("/")}>{t("notFound.action")}</Button>
      </Card>
    </div>
  );
}
