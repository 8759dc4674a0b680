// The collapsible sidebar: brand, the sections the user may open, the footer
// with the user, sign-out, language switch and version.
import { useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronsLeft, ChevronsRight, LogOut, Box, UserCircle2 } from "lucide-react";
import { useSession } from "../state/session";
import { canOpen } from "../app/routeGate";
import { isBuiltPath } from "../app/pages";
import { useSignOutAction } from "../app/session";
import { invoke } from "../ipc/client";
import { NAV_SECTIONS, sectionOfPath } from "./navigation";
import { useShell } from "./shellStore";
import { useShallow } from "zustand/react/shallow";
import { LanguageButton } from "./LanguageButton";
import { Button, Modal } from "../components/ui";

export const FALLBACK_VERSION = "0.6.7";

function Brand({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation("sidebar");
  const { pathname } = useLocation();
  const triggerRouteReset = useShell((s) => s.requestRouteReset);
  const [markFailed, setMarkFailed] = useState(false);
  const size = collapsed ? 32 : 36;
  return (
    <Link
      to="/"
      aria-label={t("brand.goToDashboard")}
      title={t("brand.goToDashboard")}
      onClick={(e) => {
        if (pathname === "/") {
          e.preventDefault();
          triggerRouteReset();
        }
      }}
      className="flex items-center gap-2 px-3 py-4"
    >
      {markFailed ? (
        <Box style={{ width: size, height: size }} className="text-accent" aria-hidden />
      ) : (
        <img
          src="/branding/logo-mark.png"
          alt=""
          width={size}
          height={size}
          onError={() => setMarkFailed(true)}
        />
      )}
      {/* No wordmark image ships, so the name is shown as text. */}
      {!collapsed && (
        <span className="font-sans text-lg font-semibold tracking-tight">Ferrovane</span>
      )}
    </Link>
  );
}

function useAppVersion(): string {
  const { data } = useQuery({
    queryKey: ["app", "version"],
    queryFn: () => invoke<string>("plugin:app|version"),
    meta: { suppressErrorToast: true },
    staleTime: Infinity,
  });
  return typeof data === "string" && data ? data : FALLBACK_VERSION;
}

export function Sidebar() {
  const { t } = useTranslation("sidebar");
  const { pathname, search } = useLocation();
  const isOwner = useSession((s) => s.isOwner);
  const permissions = useSession((s) => s.permissions);
  const user = useSession((s) => s.user);
  const { collapsed, toggleSidebar, expanded, toggleSection, openSection, triggerRouteReset } =
    useShell(
      useShallow((s) => ({
        collapsed: s.sidebarCollapsed,
        toggleSidebar: s.toggleSidebar,
        expanded: s.expandedSectionIds,
        toggleSection: s.toggleSection,
        openSection: s.openSection,
        triggerRouteReset: s.requestRouteReset,
      })),
    );
  const { signOut, busy } = useSignOutAction();
  const [confirmOpen, setConfirmOpen] = useState(false);
  const version = useAppVersion();
  const activeRef = useRef<HTMLAnchorElement | null>(null);

  const activeSection = sectionOfPath(pathname);
  useEffect(() => {
    if (activeSection) openSection(activeSection);
  }, [pathname, activeSection, openSection]);
  useEffect(() => {
    activeRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [pathname]);

  const sections = NAV_SECTIONS.map((section) => ({
    ...section,
    entries: section.entries.filter((entry) => canOpen(entry.path, isOwner, permissions)),
  })).filter((section) => section.entries.length > 0);

  return (
    <aside
      className={`flex h-full shrink-0 flex-col border-e border-line bg-surface ${collapsed ? "w-16" : "w-64"}`}
      aria-label="Sidebar"
    >
      <Brand collapsed={collapsed} />
      <nav className="flex-1 overflow-y-auto px-2 pb-4">
        {sections.map((section) => {
          const Icon = section.icon;
          const open = expanded.includes(section.id);
          return (
            <div key={section.id} className="mb-1" data-section={section.id}>
              <button
                type="button"
                title={collapsed ? t(`groups.${section.titleKey}`) : undefined}
                aria-expanded={open}
                onClick={() => {
                  if (collapsed) {
                    if (!open && activeSection !== section.id) openSection(section.id);
                    toggleSidebar();
                  } else toggleSection(section.id);
                }}
                className={`flex w-full items-center gap-2 rounded-md px-2 py-2 text-start text-sm font-medium hover:bg-surface-2 ${
                  activeSection === section.id ? "text-accent" : "text-fg"
                }`}
              >
                <Icon className="h-4 w-4 shrink-0" aria-hidden />
                {!collapsed && (
                  <>
                    <span className="flex-1">{t(`groups.${section.titleKey}`)}</span>
                    <ChevronDown
                      className={`h-4 w-4 transition ${open ? "rotate-180" : ""}`}
                      aria-hidden
                    />
                  </>
                )}
              </button>
              {open && !collapsed && (
                <ul className="ms-6 mt-1 flex flex-col gap-0.5 border-s border-line ps-2">
                  {section.entries.map((entry) => {
                    const current = pathname === entry.path;
                    const within =
                      !current && entry.path !== "/" && pathname.startsWith(entry.path + "/");
                    if (!isBuiltPath(entry.path)) {
                      // Shown so that the user sees what is coming, but not offered as a link.
                      return (
                        <li key={entry.id}>
                          <span
                            aria-disabled="true"
                            data-not-built="true"
                            title={t("notBuilt")}
                            className="flex cursor-default items-center justify-between gap-2 rounded-md px-2 py-1.5 text-start text-sm text-muted opacity-50"
                          >
                            <span>{t(`nav.${entry.labelKey}`)}</span>
                            <span className="text-[10px] uppercase tracking-wide">
                              {t("notBuiltShort")}
                            </span>
                          </span>
                        </li>
                      );
                    }
                    return (
                      <li key={entry.id}>
                        <Link
                          to={entry.path}
                          ref={current || within ? activeRef : undefined}
                          aria-current={current ? "page" : undefined}
                          onClick={(e) => {
                            if (current && !search) {
                              e.preventDefault();
                              triggerRouteReset();
                            } else if (within) {
                              triggerRouteReset();
                            }
                          }}
                          className={`block rounded-md px-2 py-1.5 text-start text-sm hover:bg-surface-2 ${
                            current || within
                              ? "bg-surface-2 font-medium text-accent"
                              : "text-muted"
                          }`}
                        >
                          {t(`nav.${entry.labelKey}`)}
                        </Link>
                      </li>
                    );
                  })}
                </ul>
              )}
            </div>
          );
        })}
      </nav>
      <footer className="flex flex-col gap-2 border-t border-line p-3">
        {collapsed ? (
          <>
            <button
              type="button"
              onClick={toggleSidebar}
              aria-label={t("actions.expand")}
              className="rounded p-1 hover:bg-surface-2"
            >
              <ChevronsRight className="flip-rtl h-5 w-5" aria-hidden />
            </button>
            <UserCircle2 className="h-6 w-6 text-muted" aria-hidden />
            <button
              type="button"
              onClick={() => setConfirmOpen(true)}
              aria-label={t("actions.logOut")}
              className="rounded p-1 hover:bg-surface-2"
            >
              <LogOut className="flip-rtl h-5 w-5" aria-hidden />
            </button>
          </>
        ) : (
          <>
            <div className="flex items-center gap-2">
              <UserCircle2 className="h-8 w-8 shrink-0 text-muted" aria-hidden />
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium">{user?.name || t("user.missing")}</p>
                <p className="ltr-field truncate text-xs text-muted">
                  {user?.email || t("user.missing")}
                </p>
              </div>
              <button
                type="button"
                onClick={toggleSidebar}
                aria-label={t("actions.collapse")}
                className="rounded p-1 hover:bg-surface-2"
              >
                <ChevronsLeft className="flip-rtl h-4 w-4" aria-hidden />
              </button>
            </div>
            <div className="flex items-center gap-2">
              <Button
                variant="secondary"
                size="sm"
                className="flex-1"
                onClick={() => setConfirmOpen(true)}
              >
                <LogOut className="flip-rtl h-4 w-4" aria-hidden />
                {t("actions.logOut")}
              </Button>
              <LanguageButton />
            </div>
            <p className="text-center text-xs text-muted" title="Ferrovane">
              v{version}
            </p>
          </>
        )}
      </footer>
      <Modal
        open={confirmOpen}
        title={t("actions.signOutTitle")}
        onClose={() => !busy && setConfirmOpen(false)}
      >
        <h2 className="mb-2 text-lg font-semibold">{t("actions.signOutTitle")}</h2>
        <p className="mb-5 text-sm text-muted">{t("actions.signOutText")}</p>
        <div className="flex justify-end gap-2">
          {!busy && (
            <Button variant="secondary" onClick={() => setConfirmOpen(false)}>
              {t("actions.cancel")}
            </Button>
          )}
          <Button
            variant="danger"
            busy={busy}
            onClick={async () => {
              // Signed out, it has gone to the sign-in page; kept (something typed), the page stays.
              await signOut();
              setConfirmOpen(false);
            }}
          >
            {t("actions.signOut")}
          </Button>
        </div>
      </Modal>
    </aside>
  );
}
