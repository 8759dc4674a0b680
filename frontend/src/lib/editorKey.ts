import { useRef } from "react";
import { typedSinceAnswered } from "../shell/editGuard";
import { isFormDirty, useShell } from "../shell/shellStore";

// The key of a stored record's editor. An editor is keyed so that it starts
// afresh when the record it shows is replaced, and only then: the version a
// push or pull stamps on the record (and the time stamp of that change) say
// nothing new about what it holds, so they are left out. Were they in the
// key, a record pushed moments after it was saved would remount its editor,
// closing an open dialog and dropping whatever was typed since the save.
// What the record holds (its fields, lines and status) stays in the key: an
// edit pulled from another device, or the user's own confirm, reads afresh.

/** Fields a push or pull stamps on a record without changing what it holds. */
const BOOKKEEPING = new Set(["version", "updatedAt", "updated_at"]);

/** A short hash of a text (53 bits), enough to tell two versions of one record apart. */
function hashText(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

/** A decimal written with places ("2.0000", "0.50"): its zeros after the last digit say nothing. */
const PLACES = /^-?\d+\.\d*?0+$/;

/** A decimal text as its value: "2.0000" and "2", "0.50" and "0.5" are one figure. */
function plainDecimal(text: string): string {
  return text.replace(/\.?0+$/, "");
}

/**
 * What a stored record holds, as a short text: the same for two copies that differ only in
 * bookkeeping, or in how a figure is written. A write's answer carries the figures it worked
 * out ("0"), the read after it the stored ones ("0.0000"); were they told apart, the version a
 * push stamps just after a save would draw the editor afresh and close the dialog the user
 * opened in the meantime.
 */
export function contentSignature(record: unknown): string {
  // Nothing (a part not held yet) has no text of its own.
  const text = JSON.stringify(record, (k, v: unknown) =>
    BOOKKEEPING.has(k) ? undefined : typeof v === "string" && PLACES.test(v) ? plainDecimal(v) : v,
  );
  return hashText(text ?? "");
}

/** The key of the editor of a stored record: its id and what it holds, never its version. */
export function storedEditorKey(record: { id: string } | null | undefined, none = "new"): string {
  return record ? `${record.id}:${contentSignature(record)}` : none;
}

/**
 * The key an editor keeps while it shows one stored record: it moves only when the record is
 * another one, or when a new version of it holds something else. Two readings of one version
 * may still differ in form (a save's answer beside the read after it, a list's row beside the
 * record); a new version that holds the same (the version a push stamps) is the same record.
 * A new version that came from elsewhere (an edit pulled from another device: none of the
 * user's steps was answered since the editor was drawn) while the page holds something typed
 * and not saved leaves the editor as it is, with what was typed, and is read afresh once
 * nothing typed is held any more (saved or left); after the user's own step (a save, a
 * confirm, a save refused because the record changed elsewhere) it reads afresh as before.
 * An editor of a part of the record (one card of a workspace whose cards are saved apart) gives
 * `part`, what of the record it shows: a version that holds something else outside it (another
 * card saved) leaves it as it is, with what was typed into it.
 */
export function useStoredEditorKey<R extends { id: string; version?: unknown }>(
  record: R | null | undefined,
  none = "new",
  part?: (record: R) => unknown,
): string {
  const last = useRef<{
    id: string;
    version: unknown;
    content: string;
    key: string;
    answered: number;
  } | null>(null);
  if (!record) return none;
  // Read as the record is drawn, not watched: the editor is drawn again when the record is read
  // again (or answered by a save), and that is when these count.
  const shell = useShell.getState();
  const typed = isFormDirty(shell);
  const answered = shell.answeredSteps;
  const content = part
    ? `${record.id}:${contentSignature(part(record))}`
    : storedEditorKey(record, none);
  const before = last.current;
  const changed =
    before !== null && before.version !== record.version && before.content !== content;
  // Held as it was read, so that the version it holds now is told apart once nothing is typed.
  // Typed since the step answered last was begun (while a save was on its way), it is none of
  // that step's: the newer copy leaves it as well.
  if (
    before &&
    before.id === record.id &&
    changed &&
    typed &&
    (before.answered === answered || typedSinceAnswered())
  )
    return before.key;
  if (!before || before.id !== record.id || changed) {
    last.current = { id: record.id, version: record.version, content, key: content, answered };
    return content;
  }
  last.current = { ...before, version: record.version, content };
  return before.key;
}

/** The newest of some copies of one record (by version): what an editor saves on next. */
export function newestCopy<R extends { id: string; version?: unknown }>(
  ...copies: (R | null | undefined)[]
): R | undefined {
  let newest: R | undefined;
  for (const copy of copies) {
    if (!copy || (newest && copy.id !== newest.id)) continue;
    if (!newest || Number(copy.version ?? 0) > Number(newest.version ?? 0)) newest = copy;
  }
  return newest;
}

/**
 * Whether the record beneath an open editor holds something other than what the editor knows of
 * it: the copy it was drawn from, or the newer one its own write answered (`answers`, the last
 * answer of each of its writes). A newer copy read meanwhile (another device's edit the sync
 * pulled while a save was on its way) leaves what was typed as it is, and the editor says so;
 * while a write of its own is on its way (`pending`) its answer is not known yet. `part` is what
 * of the record the editor shows, as for its key.
 */
export function useChangedBeneath<R extends { id: string; version?: unknown }>(
  record: R | null | undefined,
  answers: readonly (R | null | undefined)[],
  pending: boolean,
  part: (record: R) => unknown = (r) => r,
): boolean {
  const drawnFrom = useRef(record);
  if (!drawnFrom.current || (record && drawnFrom.current.id !== record.id))
    drawnFrom.current = record;
  const known = newestCopy(drawnFrom.current, ...answers);
  if (pending || !record || !known || known.id !== record.id) return false;
  if (Number(record.version ?? 0) <= Number(known.version ?? 0)) return false;
  return contentSignature(part(record)) !== contentSignature(part(known));
}
