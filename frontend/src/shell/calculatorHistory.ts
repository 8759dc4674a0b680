// The calculator's history: up to 50 entries, newest first, in local storage.
export const CALCULATOR_HISTORY_KEY = "ferrovane:calculator";
export const MAX_HISTORY = 50;

export interface CalculatorEntry {
  id: string;
  mode: "basic" | "uom";
  inputs: Record<string, string>;
  outputs: Record<string, string>;
  productId?: string;
  timestamp: string;
}

/** A stored value that is not a list counts as empty; more than 50 are cut. */
export function parseHistory(raw: string | null): CalculatorEntry[] {
  if (!raw) return [];
  try {
    const value = JSON.parse(raw) as unknown;
    return Array.isArray(value) ? (value as CalculatorEntry[]).slice(0, MAX_HISTORY) : [];
  } catch {
    return [];
  }
}

export function readHistory(): CalculatorEntry[] {
  try {
    return parseHistory(window.localStorage.getItem(CALCULATOR_HISTORY_KEY));
  } catch {
    return [];
  }
}

export function addToHistory(
  history: CalculatorEntry[],
  entry: Omit<CalculatorEntry, "id" | "timestamp">,
): CalculatorEntry[] {
  const full: CalculatorEntry = {
    ...entry,
    id: crypto.randomUUID(),
    timestamp: new Date().toISOString(),
  };
  const next = [full, ...history].slice(0, MAX_HISTORY);
  try {
    window.localStorage.setItem(CALCULATOR_HISTORY_KEY, JSON.stringify(next));
  } catch {
    // history is a convenience only
  }
  return next;
}

export function clearHistory(): void {
  try {
    window.localStorage.removeItem(CALCULATOR_HISTORY_KEY);
  } catch {
    // nothing to remove
  }
}
