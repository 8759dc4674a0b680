// What a page shows in place of data it could not read: what happened, what
// to do about it, and a retry where trying again can succeed (a busy
// database, a record that has not reached this computer yet), never after a
// refusal that stands (another branch's record, a missing right).
import { useTranslation } from "react-i18next";
import { Alert, Button } from "./ui";
import { errorText, isNotFound, isOtherBranchRefusal, retryMaySucceed } from "../ipc/errors";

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
  // Another branch's record read by its address is no record made at the wrong branch.
  const text = isOtherBranchRefusal(error)
    ? t("errors.otherBranchRecord")
    : errorText(error, fallback);
  const hint = isNotFound(error) ? t("errors.notOnThisComputer") : null;
  return (
    <div className={`flex flex-col items-start gap-3 ${className}`}>
      <Alert>
        <span className="block">{text}</span>
        {hint && <span className="mt-1 block text-sm">{hint}</span>}
      </Alert>
      {retryMaySucceed(error) && (
        <Button variant="secondary" onClick={onRetry}>
          {t("actions.retry")}
        </Button>
      )}
    </div>
  );
}
