// The frame of every signed-in page.
import { Suspense, useEffect, useRef, type ReactNode } from "react";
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
        const container = document.querySelector(
          '[data-ferrovane-primary-action-container="true"]',
        );
        const button = container?.querySelector<HTMLButtonElement>("button:not([disabled])");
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
  return (
    <main ref={ref} className="min-h-0 flex-1 overflow-auto">
      {children}
    </main>
  );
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
