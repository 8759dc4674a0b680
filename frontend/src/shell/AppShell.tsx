// The frame of every signed-in page.
import { Suspense, useEffect, useRef, type ReactNode, type RefObject } from "react";
import { Outlet, useLocation } from "react-router";
import { PermissionGate } from "../app/PermissionGate";
import { invoke } from "../ipc/client";
import { Sidebar } from "./Sidebar";
import { TopBar } from "./TopBar";
import { Banners } from "./Banners";
import { CommandPalette } from "./CommandPalette";
import { useShell } from "./shellStore";
import { SyncOverlay } from "../app/SyncOverlay";
import { UnsavedChangesDialog, useLeaveGuard } from "./navigationGuard";
import { isPageEdit, useEditGuard } from "./editGuard";
import { FloatingCalculator } from "./Calculator";
import { Spinner } from "../components/ui";

export const ACTIVITY_INTERVAL_MS = 60_000;

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable)
    return true;
  const role = target.getAttribute("role");
  return role === "textbox" || role === "combobox";
}

function useShortcuts(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const shell = useShell.getState();
      if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === "c") {
        e.preventDefault();
        shell.setCalculatorOpen(!shell.calculatorOpen);
        return;
      }
      if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === "e" && shell.calculatorOpen) {
        e.preventDefault();
        shell.setCalculatorExpanded(!shell.calculatorExpanded);
        return;
      }
      if (e.key === "Escape" && shell.searchOpen) {
        shell.setSearchOpen(false);
        return;
      }
      if (isTypingTarget(e.target) || e.altKey || shell.searchOpen) return;
      const mod = e.ctrlKey || e.metaKey;
      if ((mod && e.key.toLowerCase() === "k") || (!mod && !e.shiftKey && e.key === "/")) {
        e.preventDefault();
        shell.setSearchOpen(true);
      } else if (e.ctrlKey && !e.shiftKey && e.key.toLowerCase() === "n") {
        // A dialog on top keeps the page's actions from the user, the key's among them.
        if (document.querySelector("dialog[open]")) return;
        const container = document.querySelector(
          '[data-ferrovane-primary-action-container="true"]',
        );
        // Its primary button when it has one (a list's "New ..." beside its print or export).
        const button =
          container?.querySelector<HTMLButtonElement>(
            'button[data-button-variant="primary"]:not([disabled])',
          ) ?? container?.querySelector<HTMLButtonElement>("button:not([disabled])");
        if (button) {
          e.preventDefault();
          button.click();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

/** Reports user activity at most once a minute; the first press after start always reports. */
function useActivityReports(): void {
  const last = useRef(0);
  useEffect(() => {
    const report = () => {
      const now = Date.now();
      if (last.current !== 0 && now - last.current < ACTIVITY_INTERVAL_MS) return;
      last.current = now;
      invoke("report_user_activity").catch(() => undefined);
    };
    window.addEventListener("pointerdown", report);
    window.addEventListener("keydown", report);
    return () => {
      window.removeEventListener("pointerdown", report);
      window.removeEventListener("keydown", report);
    };
  }, []);
}

/** The page area, made anew for each page: an editor too, whose forms and workspaces ask before their typed values go. */
function PageArea({ children }: { children: ReactNode }) {
  const ref = useRef<HTMLElement>(null);
  useEditGuard(ref, isPageEdit);
  useFirstFieldFocus(ref);
  return (
    <main
      ref={ref}
      tabIndex={-1}
      data-ferrovane-page-area
      className="min-h-0 flex-1 overflow-auto outline-none"
    >
      {children}
    </main>
  );
}

/** How long a page's first field may take to show (the page's code and its record loading). */
export const FIRST_FIELD_WAIT_MS = 5_000;

// A page's first field: one of its form or workspace, enabled and shown.
const FIRST_FIELD = [
  "input:not([type=hidden]):not([type=checkbox]):not([type=radio]):not([disabled]):not([readonly])",
  "select:not([disabled])",
  "textarea:not([disabled]):not([readonly])",
].join(", ");

/**
 * A page opens with the focus on its first field (of its form or record workspace; a list's
 * filters are no such field) when that is still to be filled in, else on the page area
 * itself, so that the keyboard starts in the page. The page's code and its record may come later: the fields are looked for as
 * they come, until the user moves the focus himself or a while has passed.
 */
function useFirstFieldFocus(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const area = ref.current;
    if (!area) return;
    const mine = () => {
      const active = document.activeElement;
      return !active || active === document.body || active === area;
    };
    // The first field, when it is still to be filled in (a new record's); null when the first
    // is filled in (a stored record's page opens on the page itself); undefined while none shows.
    const firstField = () => {
      const field = [...area.querySelectorAll<HTMLElement>(FIRST_FIELD)].find(
        (f) =>
          isPageEdit(f) &&
          !f.closest("dialog, [data-ferrovane-no-edit]") &&
          f.offsetParent !== null,
      );
      if (!field) return undefined;
      const value = (field as HTMLInputElement).value;
      return value === "" ? field : null;
    };
    let done = false;
    const look = () => {
      if (done) return;
      if (!mine()) {
        stop();
        return;
      }
      const field = firstField();
      if (field) {
        // Focused for the user, not by him: a type-ahead field opens its list once he types.
        field.dataset.ferrovaneQuietFocus = "true";
        field.focus();
        delete field.dataset.ferrovaneQuietFocus;
        stop();
      } else if (field === null) {
        // A stored record's page: the page area, from which its primary action is one key away.
        stop();
        area.focus({ preventScroll: true });
      } else if (document.activeElement !== area) area.focus({ preventScroll: true });
    };
    const observer = new MutationObserver(look);
    const timer = window.setTimeout(() => stop(), FIRST_FIELD_WAIT_MS);
    function stop() {
      done = true;
      observer.disconnect();
      window.clearTimeout(timer);
    }
    observer.observe(area, { childList: true, subtree: true });
    look();
    return stop;
  }, [ref]);
}

export function AppShell() {
  const { pathname } = useLocation();
  const nonce = useShell((s) => s.navigationResetNonce);
  useShortcuts();
  useActivityReports();
  useLeaveGuard();
  return (
    <div className="flex h-full">
      <Sidebar />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar />
        <Banners />
        <PageArea key={`${pathname}#${nonce}`}>
          <Suspense fallback={<Spinner />}>
            {/* A page the role may not open is refused here, inside the frame. */}
            <PermissionGate>
              <Outlet />
            </PermissionGate>
          </Suspense>
        </PageArea>
      </div>
      <CommandPalette />
      <FloatingCalculator />
      <SyncOverlay />
      <UnsavedChangesDialog />
    </div>
  );
}
