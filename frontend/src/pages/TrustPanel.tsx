// The brand panel beside the sign-in card, the set-up form and the status page.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Box, Check, WifiOff } from "lucide-react";
import { Badge } from "../components/ui";
import { LanguageButton } from "../shell/LanguageButton";

export function TrustPanel() {
  const { t } = useTranslation("auth");
  const [failed, setFailed] = useState(false);
  return (
    <section
      className="flex flex-col gap-5 self-start rounded-xl border border-line bg-surface-2 p-8"
      aria-label={t("trust.heading")}
    >
      {failed ? (
        <Box className="h-20 w-20 text-accent" aria-hidden />
      ) : (
        <img
          src="/branding/logo-mark.png"
          alt=""
          width={80}
          height={80}
          onError={() => setFailed(true)}
        />
      )}
      <div>
        <h2 className="font-sans text-2xl font-semibold tracking-tight">{t("trust.heading")}</h2>
        <p className="text-sm text-muted">{t("trust.tagline")}</p>
      </div>
      <ul className="flex flex-col gap-2 text-sm">
        {(["point1", "point2", "point3", "point4"] as const).map((k) => (
          <li key={k} className="flex items-center gap-2">
            <Check className="h-4 w-4 shrink-0 text-success" aria-hidden />
            {t(`trust.${k}`)}
          </li>
        ))}
      </ul>
      <div>
        <Badge tone="info">
          <WifiOff className="me-1 h-3 w-3" aria-hidden />
          {t("trust.offlineBadge")}
        </Badge>
      </div>
    </section>
  );
}

/** Two columns: the trust panel and the page's card; stacked on narrow windows. */
export function AuthLayout({ children }: { children: ReactNode }) {
  return (
    <div className="min-h-full overflow-auto bg-bg">
      <div className="flex justify-end p-4">
        <LanguageButton />
      </div>
      <div className="mx-auto grid max-w-5xl gap-6 px-6 pb-10 md:grid-cols-[2fr_3fr]">
        <TrustPanel />
        <div>{children}</div>
      </div>
    </div>
  );
}
