// The window title: page title and product name joined by " · ".
import { useEffect } from "react";
import { useLocation } from "react-router";
import { useTranslation } from "react-i18next";
import { navLabelKeyOf } from "../shell/navigation";

const TENANT_STATUS_TITLES: Record<string, string> = {
  pending: "common:documentTitle.tenantPending",
  suspended: "common:documentTitle.tenantSuspended",
  deactivated: "common:documentTitle.tenantDeactivated",
};

/** Translation key of the page title of a path and query. */
export function pageTitleKey(pathname: string, search: string): string {
  const nav = navLabelKeyOf(pathname);
  if (nav) return `sidebar:nav.${nav}`;
  if (pathname === "/login") return "common:documentTitle.signIn";
  if (pathname === "/welcome") {
    return new URLSearchParams(search).get("registerTenant") === "1"
      ? "common:documentTitle.registerTenant"
      : "common:documentTitle.welcome";
  }
  const status = /^\/tenant-status\/([^/]+)$/.exec(pathname);
  if (status) return TENANT_STATUS_TITLES[status[1]] ?? TENANT_STATUS_TITLES.pending;
  if (/^\/stock-takes\/[^/]+$/.test(pathname)) return "common:documentTitle.stockTake";
  if (/^\/production\/[^/]+$/.test(pathname)) return "common:documentTitle.productionOrder";
  // A record's own page ("/customers/<id>") is titled by the list it belongs to.
  for (let path = pathname; path.lastIndexOf("/") > 0;) {
    path = path.slice(0, path.lastIndexOf("/"));
    const parent = navLabelKeyOf(path);
    if (parent) return `sidebar:nav.${parent}`;
  }
  return "common:documentTitle.notFound";
}

export function useDocumentTitle(): void {
  const { pathname, search } = useLocation();
  const { t, ready, i18n } = useTranslation(["common", "sidebar"]);
  useEffect(() => {
    if (!ready) return;
    document.title = `${t(pageTitleKey(pathname, search))} · ${t("common:documentTitle.suffix")}`;
  }, [pathname, search, ready, t, i18n.language]);
}
