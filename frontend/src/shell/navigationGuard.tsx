// Guards for forms with unsaved changes: leaving the page, closing the window
// and closing a dialog ask first.
//
// Every editor is guarded by construction (./editGuard); one blocker in the
// shell asks before any navigation to another path while an editor is dirty,
// whichever way it comes (a sidebar entry, a link, the browser's back).
import { useCallback, useEffect, useId } from "react";
import { useBlocker } from "react-router";
import { useTranslation } from "react-i18next";
import { i18next } from "../i18n";
import { isFormDirty, useShell } from "./shellStore";
import { Button, Modal } from "../components/ui";

export {
  EDIT_GUARD_ATTRIBUTE,
  EDITOR_ATTRIBUTE,
  NOT_AN_EDIT_ATTRIBUTE,
  closeGuarded,
  isGuardDirty,
  isPageEdit,
  useEditGuard,
} from "./editGuard";

/** While `isDirty`, registers the form and asks the browser before the window closes. */
export function useNavigationGuard(isDirty: boolean): void {
  const id = useId();
  const register = useShell((s) => s.registerDirty);
  const unregister = useShell((s) => s.unregisterDirty);

  useEffect(() => {
    if (!isDirty) return;
    register(id);
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = i18next.t("common:dialogs.unsavedText");
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      unregister(id);
      window.removeEventListener("beforeunload", onBeforeUnload);
    };
  }, [isDirty, id, register, unregister]);
}

/**
 * The shell's one blocker: a navigation to another path while any editor is
 * dirty waits for the user's answer.
 */
export function useLeaveGuard(): void {
  const blocker = useBlocker(
    ({ currentLocation, nextLocation }) =>
      isFormDirty(useShell.getState()) && currentLocation.pathname !== nextLocation.pathname,
  );
  useEffect(() => {
    if (blocker.state !== "blocked") return;
    useShell.setState({
      navigationGuardOpen: true,
      pendingProceed: () => blocker.proceed(),
      pendingCancel: () => blocker.reset(),
    });
  }, [blocker]);
}

/** For dialogs: returns a close function that asks first while the dialog's form is dirty. */
export function useDirtyCloseGuard(isDirty: boolean, close: () => void): () => void {
  return useCallback(() => {
    if (!isDirty) {
      close();
      return;
    }
    useShell.setState({ navigationGuardOpen: true, pendingProceed: close, pendingCancel: null });
  }, [isDirty, close]);
}

export function UnsavedChangesDialog() {
  const { t } = useTranslation("common");
  const open = useShell((s) => s.navigationGuardOpen);
  const resolve = useShell((s) => s.resolveNavigationGuard);
  return (
    <Modal open={open} title={t("dialogs.unsavedTitle")} onClose={() => resolve(false)}>
      <h2 className="mb-2 text-lg font-semibold">{t("dialogs.unsavedTitle")}</h2>
      <p className="mb-5 text-sm text-muted">{t("dialogs.unsavedText")}</p>
      <div className="flex justify-end gap-2">
        <Button variant="secondary" onClick={() => resolve(false)}>
          {t("actions.cancel")}
        </Button>
        <Button variant="danger" onClick={() => resolve(true)}>
          {t("actions.leave")}
        </Button>
      </div>
    </Modal>
  );
}
