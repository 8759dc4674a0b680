// What a page shows in place of data it could not read: the decoded error and a retry.
import { useTranslation } from "react-i18next";
import { Alert, Button } from "./ui";
import { errorText } from "../ipc/errors";

export function LoadFailure({
  error,
  fallback,
  onRetry,
  className = "",
}: {
  error: unknown;
  fallback: string;
  onRetry: () => void;
  className?: string;
}) {
  const { t } = useTranslation("common");
  return (
    <div className={`flex flex-col items-start gap-3 ${className}`}>
      <Alert>{errorText(error, fallback)}</Alert>
      <Button variant="secondary" onClick={onRetry}>
        {t("actions.retry")}
      </Button>
    </div>
  );
}
