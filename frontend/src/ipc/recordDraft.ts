// The working copy of a record that a record workspace edits, with its dirty
// flags per tab.
import { useCallback, useEffect, useRef, useState } from "react";

export interface DraftOptions<T> {
  /** Tab keys of the workspace; the first one is the start tab ("overview" when none). */
  tabs?: string[];
  mode: "detail" | "edit" | "create";
  /** Recomputes derived fields (totals and the like) after every change. */
  recalculate?: (draft: T) => T;
  /** A locked record takes edits without becoming dirty (posted documents). */
  locked?: boolean;
  /** The tab to open on instead of the first (a workspace remounted over a fuller read keeps its tab). */
  initialTab?: string;
}

type Versioned = { id?: string; version?: number };

export function useRecordDraft<T extends Versioned>(source: T, options: DraftOptions<T>) {
  const recalc = options.recalculate ?? ((d: T) => d);
  const recalcRef = useRef(recalc);
  recalcRef.current = recalc;
  const firstTab = options.tabs?.[0] ?? "overview";
  const [draft, setDraftState] = useState<T>(() => recalc({ ...source }));
  const [activeTab, setActiveTab] = useState(options.initialTab ?? firstTab);
  const [isDirty, setIsDirty] = useState(false);
  const [tabDirtyState, setTabDirtyState] = useState<Record<string, boolean>>({});
  const seen = useRef({ id: source.id, mode: options.mode, version: source.version });

  useEffect(() => {
    const before = seen.current;
    seen.current = { id: source.id, mode: options.mode, version: source.version };
    if (before.id !== source.id || before.mode !== options.mode) {
      // Another record or mode: start over (another record also starts on the first tab).
      setDraftState(recalcRef.current({ ...source }));
      setIsDirty(false);
      setTabDirtyState({});
      if (before.id !== source.id) setActiveTab(firstTab);
      return;
    }
    if ((source.version ?? 0) > (before.version ?? 0)) {
      if (options.mode === "detail" || !isDirty) {
        setDraftState(recalcRef.current({ ...source }));
      } else {
        // Keep the user's edits and take the new version for the save.
        setDraftState((d) => ({ ...d, version: source.version }));
      }
    }
  }, [source, options.mode, isDirty, firstTab]);

  const setDraft = useCallback((next: T | ((d: T) => T)) => {
    setDraftState((d) =>
      recalcRef.current(typeof next === "function" ? (next as (d: T) => T)(d) : next),
    );
  }, []);

  const handleChange = useCallback(
    <K extends keyof T>(field: K, value: T[K]) => {
      setDraftState((d) => recalcRef.current({ ...d, [field]: value }));
      if (!options.locked) {
        setIsDirty(true);
        setTabDirtyState((s) => ({ ...s, [activeTab]: true }));
      }
    },
    [activeTab, options.locked],
  );

  const markSaved = useCallback((saved: T) => {
    seen.current = { ...seen.current, version: saved.version };
    setDraftState(recalcRef.current({ ...saved }));
    setIsDirty(false);
    setTabDirtyState({});
  }, []);

  return {
    draft,
    setDraft,
    activeTab,
    setActiveTab,
    isDirty,
    tabDirtyState,
    handleChange,
    markSaved,
  };
}
