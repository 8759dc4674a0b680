// A gallery of the placeholder skeletons pages show while their data loads.
import { useTranslation } from "react-i18next";

function Bone({ className }: { className: string }) {
  return <div className={`animate-pulse rounded-md bg-surface-2 ${className}`} />;
}

export function FixturesPage() {
  const { t } = useTranslation("common");
  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-8 p-8">
      <header>
        <h1 className="text-xl font-semibold">{t("fixtures.title")}</h1>
        <p className="text-sm text-muted">{t("fixtures.description")}</p>
      </header>
      <section className="grid grid-cols-4 gap-4">
        {[0, 1, 2, 3].map((i) => (
          <Bone key={i} className="h-24" />
        ))}
      </section>
      <section className="flex flex-col gap-2">
        <Bone className="h-10 w-1/3" />
        {[0, 1, 2, 3, 4, 5].map((i) => (
          <Bone key={i} className="h-8" />
        ))}
      </section>
      <section className="grid grid-cols-3 gap-4">
        <Bone className="col-span-2 h-64" />
        <Bone className="h-64" />
      </section>
    </div>
  );
}
