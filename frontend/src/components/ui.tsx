// Small building blocks shared by the pages and the shell.
import {
  cloneElement,
  forwardRef,
  isValidElement,
  useEffect,
  useRef,
  type KeyboardEvent,
  type ButtonHTMLAttributes,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
} from "react";
import { Loader2 } from "lucide-react";
import { i18next } from "../i18n";
import {
  closeGuarded,
  dismissGuarded,
  LEAVES_EDITS_ATTRIBUTE,
  useEditGuard,
} from "../shell/editGuard";

type Variant = "primary" | "secondary" | "ghost" | "danger";

const VARIANTS: Record<Variant, string> = {
  primary: "bg-accent text-accent-fg hover:opacity-90",
  secondary: "border border-line bg-surface text-fg hover:bg-surface-2",
  ghost: "text-fg hover:bg-surface-2",
  danger: "bg-danger text-white hover:opacity-90",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant;
  busy?: boolean;
  size?: "sm" | "md";
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  {
    variant = "primary",
    busy = false,
    size = "md",
    className = "",
    disabled,
    children,
    type = "button",
    ...rest
  },
  ref,
) {
  const sizing = size === "sm" ? "h-8 px-3 text-sm" : "h-10 px-4 text-sm";
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      data-button-variant={variant}
      className={`inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md font-medium transition disabled:cursor-not-allowed disabled:opacity-60 ${sizing} ${VARIANTS[variant]} ${className}`}
      {...rest}
    >
      {busy && <Loader2 className="h-4 w-4 animate-spin" aria-hidden />}
      {children}
    </button>
  );
});

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function Input({ className = "", ...rest }, ref) {
    return (
      <input
        ref={ref}
        className={`h-10 w-full rounded-md border border-line bg-surface px-3 text-sm text-fg outline-none focus:border-accent focus:ring-2 focus:ring-accent/30 aria-[invalid=true]:border-danger ${className}`}
        {...rest}
      />
    );
  },
);

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(
  function Select({ className = "", children, ...rest }, ref) {
    return (
      <select
        ref={ref}
        className={`h-10 w-full rounded-md border border-line bg-surface px-3 text-sm text-fg outline-none focus:border-accent ${className}`}
        {...rest}
      >
        {children}
      </select>
    );
  },
);

/**
 * Marks the page's primary action, the one Ctrl+N presses (its first enabled button);
 * `when` false leaves it unmarked (a record's primary action follows its state).
 */
export function PrimaryAction({ children, when = true }: { children: ReactNode; when?: boolean }) {
  if (!when) return <>{children}</>;
  return (
    <span className="contents" data-ferrovane-primary-action-container="true">
      {children}
    </span>
  );
}

export function Field({
  id,
  label,
  hint,
  error,
  children,
}: {
  id: string;
  label: string;
  hint?: string;
  error?: string;
  children: ReactNode;
}) {
  // The field says what is wrong with it (or what it wants) to a screen reader: its one
  // control is described by the message below it.
  const describedBy = error ? `${id}-error` : hint ? `${id}-hint` : undefined;
  const control =
    describedBy &&
    isValidElement<{ "aria-describedby"?: string }>(children) &&
    children.props["aria-describedby"] === undefined
      ? cloneElement(children, { "aria-describedby": describedBy })
      : children;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {control}
      {error ? (
        <p id={`${id}-error`} role="alert" className="text-xs text-danger">
          {error}
        </p>
      ) : hint ? (
        <p id={`${id}-hint`} className="text-xs text-muted">
          {hint}
        </p>
      ) : null}
    </div>
  );
}

export function Card({ className = "", children }: { className?: string; children: ReactNode }) {
  return (
    <div className={`rounded-xl border border-line bg-surface p-6 shadow-sm ${className}`}>
      {children}
    </div>
  );
}

const BADGES = {
  success: "bg-success/15 text-success",
  warning: "bg-warning/15 text-warning",
  danger: "bg-danger/15 text-danger",
  info: "bg-info/15 text-info",
  neutral: "bg-surface-2 text-muted",
};

export function Badge({
  tone = "neutral",
  children,
  title,
}: {
  tone?: keyof typeof BADGES;
  children: ReactNode;
  title?: string;
}) {
  return (
    <span
      title={title}
      className={`inline-flex items-center whitespace-nowrap rounded-full px-2.5 py-0.5 text-xs font-medium ${BADGES[tone]}`}
    >
      {children}
    </span>
  );
}

export function Alert({
  tone = "danger",
  children,
}: {
  tone?: "danger" | "warning" | "info" | "success";
  children: ReactNode;
}) {
  const tones = {
    danger: "border-danger/40 bg-danger/10 text-danger",
    warning: "border-warning/40 bg-warning/10 text-warning",
    info: "border-info/40 bg-info/10 text-info",
    success: "border-success/40 bg-success/10 text-success",
  };
  return (
    <div role="alert" className={`rounded-md border px-3 py-2 text-sm ${tones[tone]}`}>
      {children}
    </div>
  );
}

/**
 * A modal dialog on the native dialog element (focus trapping and Escape come with it).
 * A dialog with fields is an editor: once the user changed one, Escape, its own Cancel and its
 * Close (or close cross) ask before it closes, and leaving the page asks while it is open.
 */
export function Modal({
  open,
  title,
  onClose,
  children,
  labelledBy,
  dismissable = true,
  wide = false,
  edits = true,
  leavesEdits = false,
}: {
  open: boolean;
  title?: string;
  onClose?: () => void;
  children: ReactNode;
  labelledBy?: string;
  dismissable?: boolean;
  /** Room for a table of lines. */
  wide?: boolean;
  /** Whether its fields hold what is saved; false: they choose what it shows or prints. */
  edits?: boolean;
  /**
   * A question whose step leaves what the editor it is asked over holds typed (a copy made of
   * the stored record): accepted, that editor still holds it. Other questions' steps are the
   * editor's (../shell/editGuard).
   */
  leavesEdits?: boolean;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const guard = useEditGuard(ref, undefined, open && edits);
  // Where the focus was when the dialog opened: it goes back there when the dialog closes.
  const opener = useRef<Element | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current && typeof document !== "undefined")
    opener.current = document.activeElement;
  wasOpen.current = open;
  useEffect(() => {
    if (!open) return;
    return () => {
      const back = opener.current;
      opener.current = null;
      returnFocus(back);
    };
  }, [open]);
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    } else if (!open && dialog.open) {
      if (typeof dialog.close === "function") dialog.close();
      else dialog.removeAttribute("open");
    }
  }, [open]);
  if (!open) return null;
  return (
    <dialog
      ref={ref}
      {...(leavesEdits ? { [LEAVES_EDITS_ATTRIBUTE]: "" } : {})}
      aria-label={labelledBy ? undefined : title}
      aria-labelledby={labelledBy}
      onCancel={(e) => {
        // Escape belongs to the dialog on top alone: React hands a dialog's cancel on to the
        // dialogs it is drawn in, and the one a send dialog sits in would close and take it along.
        if (e.target !== e.currentTarget) return;
        e.preventDefault();
        if (dismissable && onClose) closeGuarded(guard, onClose);
      }}
      onClickCapture={(e) => {
        // Its own dismissal, pressed while it holds something typed, waits for the question
        // (not while it is held open: a write of its own on its way).
        const control = dismissable ? dismissalOf(e.target, e.currentTarget) : null;
        if (control && !dismissGuarded(guard, control)) {
          e.preventDefault();
          e.stopPropagation();
        }
      }}
      onKeyDown={submitOnEnter}
      // A row of buttons set at the dialog's end goes on to a second line when the dialog is too
      // narrow for it (four buttons, or longer words in Urdu): run past the edge it starts from,
      // the first of them would be cut off where no scrolling reaches and the pointer would
      // press the dialog instead.
      className={`m-auto w-full ${wide ? "max-w-5xl" : "max-w-md"} rounded-xl border border-line bg-surface p-6 text-fg shadow-2xl backdrop:bg-black/50 [&_.flex.justify-end]:flex-wrap`}
    >
      {children}
    </dialog>
  );
}

/**
 * The control of `dialog`'s own (not of a dialog drawn inside it) that `target` is in when it
 * dismisses the dialog without saving: a button named with the shared words Cancel or Close,
 * by its text or its label (a close cross), in the language shown.
 */
function dismissalOf(target: EventTarget, dialog: HTMLDialogElement): HTMLElement | null {
  const control = target instanceof Element ? target.closest("button") : null;
  if (!control || control.disabled || control.type === "submit") return null;
  if (control.closest("dialog") !== dialog) return null;
  const name = (control.getAttribute("aria-label") ?? control.textContent ?? "").trim();
  const words = [i18next.t("common:actions.cancel"), i18next.t("common:actions.close")];
  return words.includes(name) ? control : null;
}

/**
 * Gives the focus back to where it was before a dialog opened; when that is gone (the
 * record it belonged to was drawn anew) or was the page itself, to the page area, so
 * that the keyboard goes on from the page and not from the document's start.
 */
function returnFocus(back: Element | null): void {
  if (back instanceof HTMLElement && back.isConnected && back !== document.body) {
    back.focus();
    if (document.activeElement === back) return;
  }
  // Unless something took the focus meanwhile (another dialog, the page opened by the answer).
  const active = document.activeElement;
  if (active && active !== document.body) return;
  document.querySelector<HTMLElement>("[data-ferrovane-page-area]")?.focus();
}

// Fields in which Enter means "done": not a text area (a new line), a list or a choice.
const ENTER_SUBMITS = new Set([
  "text",
  "number",
  "email",
  "password",
  "tel",
  "date",
  "search",
  "url",
]);

/**
 * Enter in a dialog's field submits it: its form when it has one, else its one primary
 * button (a dialog with several leaves Enter alone). A field that takes Enter itself (a
 * type-ahead list choosing its highlighted record) has already used it.
 */
function submitOnEnter(e: KeyboardEvent<HTMLDialogElement>): void {
  if (e.key !== "Enter" || e.defaultPrevented || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey)
    return;
  const field = e.target;
  if (!(field instanceof HTMLInputElement) || !ENTER_SUBMITS.has(field.type)) return;
  if (field.getAttribute("role") === "combobox" || field.closest("dialog") !== e.currentTarget)
    return;
  const form = field.form;
  if (form && e.currentTarget.contains(form)) {
    e.preventDefault();
    form.requestSubmit();
    return;
  }
  const primary = [
    ...e.currentTarget.querySelectorAll<HTMLButtonElement>('button[data-button-variant="primary"]'),
  ].filter((b) => b.closest("dialog") === e.currentTarget && !b.disabled);
  if (primary.length !== 1) return;
  e.preventDefault();
  primary[0]!.click();
}

export function Spinner({ label }: { label?: string }) {
  return (
    <div role="status" aria-label={label} className="flex items-center justify-center p-6">
      <Loader2 className="h-6 w-6 animate-spin text-accent" aria-hidden />
    </div>
  );
}
