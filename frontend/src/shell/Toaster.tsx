// The toast stack, a live region at the bottom centre of the window, newest
// last. It stays clear of the places where pages keep their actions (the
// header's Save / Save & New / Discard at the top, dialog buttons at the
// bottom end, the sidebar's at the bottom start), and never grows over the
// page: only the newest few toasts show.
import { useTranslation } from "react-i18next";
import { CheckCircle2, AlertTriangle, XCircle, Info, X } from "lucide-react";
import { useToastStore, type ToastVariant } from "../state/toasts";

/** How many toasts show at once; older ones wait out their time unseen. */
export const SHOWN = 3;

const ICONS: Record<ToastVariant, typeof Info> = {
  success: CheckCircle2,
  warning: AlertTriangle,
  danger: XCircle,
  info: Info,
};
const TONES: Record<ToastVariant, string> = {
  success: "text-success",
  warning: "text-warning",
  danger: "text-danger",
  info: "text-info",
};

export function Toaster() {
  const { t } = useTranslation("common");
  const toasts = useToastStore((s) => s.toasts).slice(-SHOWN);
  const dismiss = useToastStore((s) => s.dismiss);
  return (
    <div
      role="region"
      aria-label={t("toasts.region")}
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 bottom-4 z-[60] mx-auto flex w-96 max-w-[calc(100vw-2rem)] flex-col gap-2"
    >
      {toasts.map((toast) => {
        const Icon = ICONS[toast.variant];
        return (
          <div
            key={toast.id}
            data-variant={toast.variant}
            className="pointer-events-auto flex gap-3 rounded-lg border border-line bg-surface p-3 shadow-lg"
          >
            <Icon className={`mt-0.5 h-5 w-5 shrink-0 ${TONES[toast.variant]}`} aria-hidden />
            <div className="min-w-0 flex-1">
              <p className="text-sm font-semibold">{toast.title}</p>
              {toast.description && <p className="text-sm text-muted">{toast.description}</p>}
              {toast.action && (
                <button
                  type="button"
                  className="mt-2 text-sm font-medium text-accent hover:underline"
                  onClick={() => {
                    toast.action!.onClick();
                    dismiss(toast.id);
                  }}
                >
                  {toast.action.label}
                </button>
              )}
            </div>
            <button
              type="button"
              aria-label={t("toasts.dismiss")}
              className="h-6 w-6 shrink-0 rounded text-muted hover:text-fg"
              onClick={() => dismiss(toast.id)}
            >
              <X className="h-4 w-4" aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}
