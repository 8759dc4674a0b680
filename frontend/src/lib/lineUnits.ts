// The unit a user chose for a line, remembered in the browser per scope (a
// page or a document) and line key. Stored under one key as a JSON map
// scope -> (line key -> unit id); anything that is not such a map of texts
// counts as empty, so a damaged entry never breaks a page.
export const LINE_UNITS_KEY = "ferrovane.lineUnits.v1";

type Store = Record<string, Record<string, string>>;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function load(): Store {
  let parsed: unknown;
  try {
    parsed = JSON.parse(window.localStorage.getItem(LINE_UNITS_KEY) ?? "{}");
  } catch {
    return {};
  }
  if (!isPlainObject(parsed)) return {};
  const store: Store = {};
  for (const [scope, lines] of Object.entries(parsed)) {
    if (!isPlainObject(lines) || !Object.values(lines).every((v) => typeof v === "string"))
      return {};
    store[scope] = lines as Record<string, string>;
  }
  return store;
}

function save(store: Store): void {
  try {
    window.localStorage.setItem(LINE_UNITS_KEY, JSON.stringify(store));
  } catch {
    // A full or unavailable storage only loses the remembered choice.
  }
}

/** The remembered units of a scope, by line key. */
export function readLineUnits(scope: string): Record<string, string> {
  return { ...(load()[scope] ?? {}) };
}

/** Remembers the unit of one line. */
export function setLineUnit(scope: string, lineKey: string, unitId: string): void {
  setLineUnits(scope, { [lineKey]: unitId });
}

/** Remembers the units of many lines at once. */
export function setLineUnits(scope: string, entries: Record<string, string>): void {
  const store = load();
  store[scope] = { ...(store[scope] ?? {}), ...entries };
  save(store);
}

/** Forgets the lines of a scope that are not in `keep`; a scope left empty is removed. */
export function pruneLineUnits(scope: string, keep: Iterable<string>): void {
  const store = load();
  const lines = store[scope];
  if (!lines) return;
  const kept = new Set(keep);
  const next = Object.fromEntries(Object.entries(lines).filter(([k]) => kept.has(k)));
  if (Object.keys(next).length === 0) delete store[scope];
  else store[scope] = next;
  save(store);
}
