// Search over the destinations the user may open (Ctrl+K or "/").
import { useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { useSession } from "../state/session";
import { canOpen } from "../app/routeGate";
import { isBuiltPath } from "../app/pages";
import { PALETTE_ENTRIES } from "./navigation";
import { useShell } from "./shellStore";
import { Modal } from "../components/ui";

export function CommandPalette() {
  const { t } = useTranslation(["common", "sidebar"]);
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const open = useShell((s) => s.searchOpen);
  const setOpen = useShell((s) => s.setSearchOpen);
  const isOwner = useSession((s) => s.isOwner);
  const permissions = useSession((s) => s.permissions);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);

  // A move to another page closes the palette. Not its first render: the shell
  // can be shown, and the palette opened, before this effect first runs, and
  // closing it then would swallow that first open. It closes as it leaves, so
  // a shell shown again starts with it closed.
  const shownPath = useRef(pathname);
  useEffect(() => {
    if (shownPath.current === pathname) return;
    shownPath.current = pathname;
    setOpen(false);
  }, [pathname, setOpen]);
  useEffect(() => () => setOpen(false), [setOpen]);
  useEffect(() => {
    if (!open) setQuery("");
  }, [open]);

  const entries = useMemo(
    () =>
      PALETTE_ENTRIES.filter(
        (e) => isBuiltPath(e.path) && canOpen(e.path, isOwner, permissions),
      ).map((e) => ({
        ...e,
        label: t(`sidebar:nav.${e.labelKey}`),
        group: t(`sidebar:groups.${e.groupKey}`),
      })),
    [isOwner, permissions, t],
  );
  const q = query.trim().toLowerCase();
  const results =
    q === "" ? entries : entries.filter((e) => `${e.group} ${e.label}`.toLowerCase().includes(q));
  const current = Math.min(highlight, Math.max(0, results.length - 1));

  const go = (index: number) => {
    const entry = results[index] ?? results[0];
    if (!entry) return;
    setOpen(false);
    navigate(entry.path);
  };

  return (
    <Modal
      open={open}
      title={t("common:commandPalette.title")}
      onClose={() => setOpen(false)}
      edits={false}
    >
      <input
        autoFocus
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setHighlight(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") {
            e.preventDefault();
            setHighlight(Math.min(current + 1, results.length - 1));
          } else if (e.key === "ArrowUp") {
            e.preventDefault();
            setHighlight(Math.max(current - 1, 0));
          } else if (e.key === "Enter") {
            e.preventDefault();
            go(current);
          }
        }}
        placeholder={t("common:commandPalette.placeholder")}
        className="mb-3 h-10 w-full rounded-md border border-line bg-surface px-3 text-sm outline-none focus:border-accent"
      />
      <ul role="listbox" className="max-h-80 overflow-y-auto">
        {results.length === 0 && (
          <li className="p-3 text-sm text-muted">{t("common:commandPalette.noResults")}</li>
        )}
        {results.map((entry, i) => (
          <li
            key={entry.id}
            role="option"
            aria-selected={i === current}
            onMouseEnter={() => setHighlight(i)}
            onClick={() => go(i)}
            className={`flex cursor-pointer items-center justify-between rounded-md px-3 py-2 text-sm ${i === current ? "bg-surface-2" : ""}`}
          >
            <span>
              <span className="font-medium">{entry.label}</span>
              <span className="ms-2 text-xs text-muted">{entry.group}</span>
            </span>
            <span className="font-mono text-xs text-muted">{entry.path}</span>
          </li>
        ))}
      </ul>
    </Modal>
  );
}
