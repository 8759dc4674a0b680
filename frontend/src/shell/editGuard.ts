// The edit guard every editor gets by construction: a dialog, and the page
// area of the shell, watch the fields inside them, and the user's first change
// to one marks that editor dirty until it is saved (a change the program
// accepted after a press inside it, or inside a question asked over it),
// closed or left. A region holding several editors saved apart (a page's
// forms, a document's lines each saved on its own) stays dirty while any of
// them holds something typed: a save clears the one it was pressed in. While
// any editor is dirty, leaving the path asks first (./navigationGuard), and so
// does closing a dirty dialog, by Escape or by its own Cancel or Close.
import { useCallback, useEffect, useId, useRef, type RefObject } from "react";
import { flushSync } from "react-dom";
import { i18next } from "../i18n";
import { useShell } from "./shellStore";

/** The attribute an edit guard marks its region with (its value is the guard's id). */
export const EDIT_GUARD_ATTRIBUTE = "data-ferrovane-edit-guard";
/** A region whose fields choose what is shown, not what is saved (filters, a report's parameters). */
export const NOT_AN_EDIT_ATTRIBUTE = "data-ferrovane-no-edit";
/**
 * A page region (beside a form) whose fields are a record's: a workspace without a form element,
 * or a part of one saved on its own (a document's line), an editor inside the workspace's.
 */
export const EDITOR_ATTRIBUTE = "data-ferrovane-editor";
/** A question whose step leaves what the editor it is asked over holds typed (a copy of the stored record). */
export const LEAVES_EDITS_ATTRIBUTE = "data-ferrovane-leaves-edits";

const GUARD_SELECTOR = `[${EDIT_GUARD_ATTRIBUTE}]`;

// The guard the user last pressed a key or the pointer in, and the editor in it: a change the
// program accepted then is that editor's save.
let lastPressed: PressedEditor = null;

/** The editor a press was made in (its guard's id and the editor), or none. */
export type PressedEditor = { guard: string; editor: Element } | null;

/**
 * The editor the user last pressed in, taken as a step begins: its answer is that editor's,
 * whatever is pressed or typed while it is on its way (another line typed into meanwhile).
 */
export function pressedNow(): PressedEditor {
  return lastPressed;
}
// What the user last pressed, and for each dialog what was pressed as it opened: the control
// (a line's Remove, a form's Review) whose question it asks.
let lastTarget: Element | null = null;
const openedFrom = new WeakMap<Element, Element>();

function guardOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest(GUARD_SELECTOR) : null;
}

// An editor of its own inside a guarded region: a form, or a record's workspace (a line saved
// on its own is one inside its document's).
const PART_SELECTOR = `form, [${EDITOR_ATTRIBUTE}]`;

/** The editor inside `region` that `element` belongs to: the innermost one, else the region. */
function editorOf(element: Element | null, region: Element): Element {
  const part = element?.closest(PART_SELECTOR);
  return part && region.contains(part) && guardOf(part) === region ? part : region;
}

// For each dirty guard, the editors in it whose fields the user changed, each with the mark of
// its latest change.
const editedParts = new Map<string, Map<Element, number>>();

// Every change the user makes takes the next mark: a step begun after it takes what it changed
// along, one begun before it does not.
let lastMark = 0;
// The mark a step answered last was begun at (the latest of them): what was typed since is none
// of its answers'.
let answeredMark = 0;

/** The mark of the user's latest change: a step begun now takes what was typed up to it. */
export function editMark(): number {
  return lastMark;
}

/** The user changed what `part` (an editor in the region of guard `id`, or the region) holds. */
function markPart(id: string, part: Element): void {
  const shell = useShell.getState();
  // Cleared since (saved, closed, left, replaced): what it held typed before is gone.
  let parts = shell.editedGuardIds.includes(id) ? editedParts.get(id) : undefined;
  if (!parts) editedParts.set(id, (parts = new Map()));
  parts.set(part, ++lastMark);
  shell.markEdited(id);
}

/**
 * Whether an editor holds something typed after the step answered last was begun (typed while a
 * save was on its way, or since): no answer of the user's speaks for it, and a newer copy of the
 * record read now leaves it as it is.
 */
export function typedSinceAnswered(): boolean {
  const held = useShell.getState().editedGuardIds;
  return held.some((id) =>
    [...(editedParts.get(id)?.values() ?? [])].some((m) => m > answeredMark),
  );
}

const FIELD_SELECTOR = "input:not([type=hidden]), select, textarea, [contenteditable]";

/** Whether a guarded region draws a field of its own (not one of a region inside it with its own guard). */
function holdsFields(region: Element): boolean {
  return [...region.querySelectorAll(FIELD_SELECTOR)].some(
    (field) => guardOf(field) === region && !field.closest(`[${NOT_AN_EDIT_ATTRIBUTE}]`),
  );
}

/**
 * The editor a press belongs to: the guarded region it was made in or, for a dialog without a
 * field of its own (the question asked before an editor's step: confirm the order, which saves
 * what was typed first, post it, save it below the minimum price), the editor of the control it
 * was opened from (else the one it is drawn in). What the question lets go on is that editor's
 * step: accepted, the editor holds nothing unsaved any more; a question opened from outside
 * every editor (ending one of a list's records beside a form) is none of theirs. A dialog with
 * fields is an editor of its own, and its steps are its; so are those of a question whose step
 * leaves what was typed (a copy made of the stored record).
 */
function pressedEditor(target: EventTarget | null): PressedEditor {
  let at = target instanceof Element ? target : null;
  let region = guardOf(at);
  while (
    region instanceof HTMLDialogElement &&
    !holdsFields(region) &&
    !region.hasAttribute(LEAVES_EDITS_ATTRIBUTE)
  ) {
    // The control it was opened from, when it is in the region the dialog is drawn in (a dialog
    // of the shell's, drawn outside every page, is none of a page's editors' questions).
    const drawnIn = guardOf(region.parentElement);
    if (!drawnIn) break;
    const from = openedFrom.get(region);
    at =
      from?.isConnected && !region.contains(from) && drawnIn.contains(from)
        ? from
        : region.parentElement;
    region = guardOf(at);
  }
  const guard = region?.getAttribute(EDIT_GUARD_ATTRIBUTE);
  return region && guard ? { guard, editor: editorOf(at, region) } : null;
}

if (typeof window !== "undefined") {
  const note = (e: Event) => {
    lastTarget = e.target instanceof Element ? e.target : null;
    lastPressed = pressedEditor(e.target);
  };
  window.addEventListener("pointerdown", note, true);
  window.addEventListener("keydown", note, true);
  window.addEventListener("click", note, true);
}

/**
 * One of the user's own steps was answered (accepted, or refused as made on a record that changed
 * elsewhere, which is reloaded): a record read again after it is read afresh, typed or not.
 */
export function noteAnswered(begunAt: number = lastMark): void {
  answeredMark = Math.max(answeredMark, begunAt);
  useShell.setState((s) => ({ answeredSteps: s.answeredSteps + 1 }));
}

/**
 * A change the program accepted: the editor it was made from holds nothing unsaved any more, nor
 * do the editors inside it (its lines), nor the fields of its region outside any editor of their
 * own; made outside every editor of its region, it leaves what they hold. What was typed into
 * them after the step was begun (`begunAt`, its `editMark`) was not sent with it and stays to
 * be saved. The region stays dirty while another editor in it holds something typed; one no
 * longer drawn holds nothing.
 */
export function noteSaved(pressed: PressedEditor = lastPressed, begunAt: number = lastMark): void {
  noteAnswered(begunAt);
  const shell = useShell.getState();
  if (pressed === null) return;
  const { guard: id, editor } = pressed;
  if (!shell.editedGuardIds.includes(id)) return;
  const parts = editedParts.get(id);
  if (parts) {
    // Pressed outside every editor of the region (a list's step beside a form): the step is
    // none of theirs, and what they hold typed stays to be saved.
    const outside = editor.getAttribute(EDIT_GUARD_ATTRIBUTE) === id;
    for (const [part, mark] of [...parts]) {
      const region = part.getAttribute(EDIT_GUARD_ATTRIBUTE) === id;
      if (!part.isConnected || (mark <= begunAt && (region || (!outside && editor.contains(part)))))
        parts.delete(part);
    }
    if (parts.size > 0) return;
  }
  shell.clearEdited(id);
}

// For each guard, the fields that count as its edits (see useEditGuard).
const countedBy = new Map<string, (field: Element) => boolean>();

/**
 * The user changed what an editor holds without a field (a line or a charge removed by its
 * button): the editor `element` is in holds something unsaved, as a field typed into would.
 */
export function noteEdited(element: Element | null): void {
  const region = guardOf(element);
  const id = region?.getAttribute(EDIT_GUARD_ATTRIBUTE);
  if (!element || !region || !id) return;
  if (element.closest(`[${NOT_AN_EDIT_ATTRIBUTE}]`) || !(countedBy.get(id)?.(element) ?? true))
    return;
  markPart(id, editorOf(element, region));
}

/**
 * A step the program accepted took what `editor` (an editor of its own other than the one the
 * step was pressed in) held typed, or ended it: a delivery's dispatch ships its details as stored
 * (it waits until they show nothing unsaved), its cancel leaves nothing of its cards to save. It
 * holds nothing unsaved any more, nor do the editors inside it; the region stays dirty while
 * another editor in it holds something typed.
 */
export function noteTaken(editor: Element | null): void {
  const id = editor ? guardOf(editor)?.getAttribute(EDIT_GUARD_ATTRIBUTE) : null;
  const shell = useShell.getState();
  if (!editor || !id || !shell.editedGuardIds.includes(id)) return;
  const parts = editedParts.get(id);
  if (!parts) return;
  for (const part of [...parts.keys()]) if (editor.contains(part)) parts.delete(part);
  if (parts.size === 0) shell.clearEdited(id);
}

/**
 * A step that draws another record where `element` was, on the same path (a product's Duplicate
 * opens the copy in the product's place): it asks as leaving the path does while an editor holds
 * something typed, and once let go, what was typed into `element` goes with it, as on leaving.
 */
export function replaceGuarded(element: Element | null, run: () => void): void {
  useShell.getState().confirmLeave(() => {
    noteTaken(element);
    run();
  });
}

/** Whether the edit guard with this id holds a change not saved. */
export function isGuardDirty(id: string): boolean {
  return useShell.getState().dirtyGuardIds.includes(id);
}

/**
 * Guards the fields inside `ref`: the user's first change to one (its input or
 * change event) marks the region dirty. `counts` picks the fields that hold a
 * record's values; a region inside this one with a guard of its own keeps its
 * fields to itself. Returns the guard's id.
 */
export function useEditGuard(
  ref: RefObject<HTMLElement | null>,
  counts: (field: Element) => boolean = () => true,
  active = true,
): string {
  const id = useId();
  const countsRef = useRef(counts);
  countsRef.current = counts;
  useEffect(() => {
    const region = ref.current;
    if (!region || !active) return;
    region.setAttribute(EDIT_GUARD_ATTRIBUTE, id);
    countedBy.set(id, (field) => countsRef.current(field));
    if (region instanceof HTMLDialogElement && lastTarget && !openedFrom.has(region))
      openedFrom.set(region, lastTarget);
    const onEdit = (e: Event) => {
      const field = e.target;
      if (!(field instanceof Element) || guardOf(field) !== region) return;
      if (field.closest(`[${NOT_AN_EDIT_ATTRIBUTE}]`) || !countsRef.current(field)) return;
      markPart(id, editorOf(field, region));
    };
    region.addEventListener("input", onEdit);
    region.addEventListener("change", onEdit);
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (!isGuardDirty(id)) return;
      e.preventDefault();
      // The words of the question, where the window asks it with the page's own (the program's
      // window does; a browser says its own).
      e.returnValue = i18next.t("common:dialogs.unsavedText");
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => {
      region.removeEventListener("input", onEdit);
      region.removeEventListener("change", onEdit);
      window.removeEventListener("beforeunload", onBeforeUnload);
      useShell.getState().clearEdited(id);
      editedParts.delete(id);
      countedBy.delete(id);
      if (lastPressed?.guard === id) lastPressed = null;
    };
  }, [ref, id, active]);
  return id;
}

/** The fields of a page that count as edits: those of a form or of a record's workspace. */
export const isPageEdit = (field: Element) => field.closest(PART_SELECTOR) !== null;

/** Asks before `close` while the edit guard `id` holds a change not saved. */
export function closeGuarded(id: string, close: () => void): void {
  if (!isGuardDirty(id)) {
    close();
    return;
  }
  useShell.setState({ navigationGuardOpen: true, pendingProceed: close, pendingCancel: null });
}

// The dialog's own control whose press is let through once the user chose to leave what was typed.
let dismissalLetGo: Element | null = null;

/**
 * The dialog's own dismissal (`control`: its Cancel, its Close, its close cross) pressed while
 * its edit guard `id` holds a change not saved: the press waits for the question, and "Leave"
 * presses it again, letting it through, and forgets what was typed into the editors the press
 * took away (an inline part of the dialog closed by its own Cancel leaves the rest asking).
 * Returns whether the press may go on now (the dialog holds nothing typed, or it is the press
 * let through).
 */
export function dismissGuarded(id: string, control: HTMLElement): boolean {
  if (dismissalLetGo === control) {
    dismissalLetGo = null;
    return true;
  }
  if (!isGuardDirty(id)) return true;
  useShell.setState({
    navigationGuardOpen: true,
    pendingProceed: () => {
      dismissalLetGo = control;
      try {
        // Drawn at once, so that what the press took away is gone before it is forgotten.
        flushSync(() => control.click());
      } finally {
        dismissalLetGo = null;
      }
      forgetUndrawn(id);
    },
    pendingCancel: null,
  });
  return false;
}

/** The editors of guard `id` no longer drawn hold nothing; the guard is clean once none is left. */
function forgetUndrawn(id: string): void {
  const parts = editedParts.get(id);
  if (!parts) return;
  for (const part of [...parts.keys()]) if (!part.isConnected) parts.delete(part);
  if (parts.size === 0) useShell.getState().clearEdited(id);
}

/**
 * A dialog's save was answered: `close` closes the dialog `element` is in, unless it still holds
 * something typed after the save was sent (which the save's answer leaves to be saved): then it
 * asks first, as any close of it does.
 */
export function closeSaved(element: Element | null, close: () => void): void {
  const id = guardOf(element)?.getAttribute(EDIT_GUARD_ATTRIBUTE);
  if (id) closeGuarded(id, close);
  else close();
}

/**
 * An editor a page draws beside other things (a list, its filters, a day's choice) is an edit
 * region of its own: put `ref` on an element around it (`display: contents` keeps the layout).
 * `replace(run)` runs `run`, which closes the editor or opens another in its place, and forgets
 * what was typed into this one; `ask(run)` does the same after the question while something
 * typed is not saved. `edited()` marks the region dirty for a change made without a field (a
 * button that fills in its rows).
 */
export function useEditRegion<T extends HTMLElement = HTMLDivElement>() {
  const ref = useRef<T>(null);
  const guard = useEditGuard(ref);
  const replace = useCallback(
    (run: () => void) => {
      useShell.getState().clearEdited(guard);
      run();
    },
    [guard],
  );
  const ask = useCallback(
    (run: () => void) => closeGuarded(guard, () => replace(run)),
    [guard, replace],
  );
  const edited = useCallback(() => {
    if (ref.current) markPart(guard, ref.current);
    else useShell.getState().markEdited(guard);
  }, [guard]);
  return { ref, guard, replace, ask, edited };
}
