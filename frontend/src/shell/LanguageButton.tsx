// Switches between English and Urdu; its label names the other language.
import { useTranslation } from "react-i18next";
import { Languages } from "lucide-react";
import { changeLanguage, LANGUAGE_LABELS } from "../i18n";
import { Button } from "../components/ui";

export function LanguageButton({ className = "" }: { className?: string }) {
  const { t, i18n } = useTranslation("sidebar");
  const isUrdu = (i18n.resolvedLanguage ?? i18n.language ?? "").startsWith("ur");
  const other = isUrdu ? "en" : "ur";
  return (
    <Button
      variant="secondary"
      size="sm"
      className={className}
      title={t("language.switch")}
      data-testid="language-switch"
      onClick={() => void changeLanguage(other)}
    >
      <Languages className="h-4 w-4" aria-hidden />
      <span lang={other}>{LANGUAGE_LABELS[other]}</span>
    </Button>
  );
}
