// A product's status as a coloured badge.
import { useTranslation } from "react-i18next";
import { Badge } from "../../components/ui";

const STATUS_TONES: Record<string, "success" | "warning" | "neutral" | "danger" | "info"> = {
  active: "success",
  draft: "warning",
  archived: "neutral",
  inactive: "neutral",
  discontinued: "danger",
};

export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation("catalog");
  return (
    <Badge tone={STATUS_TONES[status] ?? "neutral"}>
      {t(`products.status.${status}`, { defaultValue: status })}
    </Badge>
  );
}
