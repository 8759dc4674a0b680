// "Generate accruals": the accrual run, offered on the investor ledger, in the
// investor workspace and on the pools page to a user who may write the
// ledger. It reports how many entries it made and how many plan periods it
// skipped, or that no period has fully elapsed yet.
import { useTranslation } from "react-i18next";
import { Button } from "../../components/ui";
import { errorToast, showSuccess } from "../../ipc/errors";
import { useSession } from "../../state/session";
import { useGenerateAccruals, type AccrualRunResult } from "./poolsApi";

/** The run's report as a message key and its values. */
export function accrualReport(result: AccrualRunResult): {
  key: string;
  values: Record<string, number>;
} {
  const created = result.created.length;
  if (created === 0 && result.createdPoolPeriods.length === 0)
    return { key: "accruals.nothing", values: {} };
  return { key: "accruals.done", values: { created, skipped: result.skippedProfitShare } };
}

export function GenerateAccrualsButton({ size }: { size?: "sm" }) {
  const { t } = useTranslation("investors");
  const allowed = useSession((s) => s.permissions.has("investment_ledger:create"));
  const run = useGenerateAccruals();
  if (!allowed) return null;
  return (
    <Button
      size={size}
      variant="secondary"
      busy={run.isPending}
      data-testid="generate-accruals"
      onClick={() =>
        run.mutate(undefined, {
          onSuccess: (result) => {
            const report = accrualReport(result);
            showSuccess(t(report.key, report.values));
          },
          onError: (err) => errorToast(err, { errorFallbackKey: "investors:accruals.failed" }),
        })
      }
    >
      {t("accruals.generate")}
    </Button>
  );
}
