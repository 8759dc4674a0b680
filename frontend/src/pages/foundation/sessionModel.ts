// The sessions page's rules: which session is this device's, which are stale,
// the order of the list and the figures above it.

/** One signed-in device as the back end lists it. */
export interface SessionRecord {
  id: string;
  deviceName: string;
  platform: string;
  ipAddress: string;
  /** RFC 3339 date-time of the last request. */
  lastActiveAt: string;
  isCurrent: boolean;
}

/** A session idle for longer than this (48 hours) counts as stale. */
export const STALE_AFTER_MS = 172_800_000;

export type SessionState = "current" | "stale" | "active";

export interface SessionRow extends SessionRecord {
  state: SessionState;
}

export interface SessionMetrics {
  activeDevices: number;
  platforms: number;
  revokable: number;
  stale: number;
}

/** Milliseconds since the epoch; an unreadable time counts as the oldest possible. */
function lastActive(session: SessionRecord): number {
  const ms = Date.parse(session.lastActiveAt);
  return Number.isNaN(ms) ? Number.NEGATIVE_INFINITY : ms;
}

/**
 * The rows in display order: the one current session first (of those the back
 * end reports current, the most recently active), then the rest by last
 * activity, newest first.
 */
export function sessionRows(sessions: readonly SessionRecord[], now: number): SessionRow[] {
  let currentId: string | null = null;
  let currentAt = Number.NEGATIVE_INFINITY;
  for (const s of sessions) {
    if (s.isCurrent && (currentId === null || lastActive(s) > currentAt)) {
      currentId = s.id;
      currentAt = lastActive(s);
    }
  }
  const rows = sessions.map((s): SessionRow => {
    const state: SessionState =
      s.id === currentId ? "current" : now - lastActive(s) > STALE_AFTER_MS ? "stale" : "active";
    return { ...s, state };
  });
  return rows.sort((a, b) => {
    if (a.state === "current" || b.state === "current") return a.state === "current" ? -1 : 1;
    return lastActive(b) - lastActive(a);
  });
}

export function sessionMetrics(rows: readonly SessionRow[]): SessionMetrics {
  return {
    activeDevices: rows.length,
    platforms: new Set(rows.map((r) => r.platform.trim().toLowerCase()).filter((p) => p !== ""))
      .size,
    revokable: rows.filter((r) => r.state !== "current").length,
    stale: rows.filter((r) => r.state === "stale").length,
  };
}
