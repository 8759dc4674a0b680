// The floating calculator: a non-modal dialog dragged by its header and kept
// inside the window. Basic mode evaluates with the exact decimal routines;
// Sales Assist converts between a product's units.
import {
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { useTranslation } from "react-i18next";
import {
  Calculator as CalculatorIcon,
  Delete,
  History,
  Minimize2,
  Maximize2,
  X,
} from "lucide-react";
import { evaluateExpression, normalizeExpressionInput } from "../lib/calculator";
import { formatRelative } from "../lib/format";
import { SalesAssistMode } from "./SalesAssist";
import { addToHistory, clearHistory, readHistory, type CalculatorEntry } from "./calculatorHistory";
import { useShell } from "./shellStore";

const KEYS = [
  "AC",
  "⌫",
  "%",
  "÷",
  "7",
  "8",
  "9",
  "×",
  "4",
  "5",
  "6",
  "−",
  "1",
  "2",
  "3",
  "+",
  "0",
  ".",
  "=",
];

function clamp(pos: { x: number; y: number }, el: HTMLElement | null): { x: number; y: number } {
  const w = el?.offsetWidth ?? 0;
  const h = el?.offsetHeight ?? 0;
  return {
    x: Math.max(0, Math.min(pos.x, window.innerWidth - w)),
    y: Math.max(0, Math.min(pos.y, window.innerHeight - h)),
  };
}

function BasicMode({ onStored }: { onStored: (entries: CalculatorEntry[]) => void }) {
  const { t } = useTranslation("calculator");
  const [expression, setExpression] = useState("");
  const [previous, setPrevious] = useState<string | null>(null);
  const [walk, setWalk] = useState<number | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const value = expression === "" ? "0" : (evaluateExpression(expression) ?? "—");

  const insert = (text: string) => {
    const el = input.current;
    const start = el?.selectionStart ?? expression.length;
    const end = el?.selectionEnd ?? expression.length;
    const next = expression.slice(0, start) + text + expression.slice(end);
    setExpression(normalizeExpressionInput(next));
    requestAnimationFrame(() => {
      el?.focus();
      el?.setSelectionRange(start + text.length, start + text.length);
    });
  };

  const commit = () => {
    const result = evaluateExpression(expression);
    if (result === null) return;
    onStored(
      addToHistory(readHistory(), { mode: "basic", inputs: { expression }, outputs: { result } }),
    );
    setPrevious(`${expression} =`);
    setExpression(result);
    setWalk(null);
  };

  const basicHistory = () => readHistory().filter((e) => e.mode === "basic");
  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" || e.key === "=") {
      e.preventDefault();
      commit();
    } else if (e.key === "Escape" && expression !== "") {
      e.preventDefault();
      e.stopPropagation();
      setExpression("");
    } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      const entries = basicHistory();
      if (entries.length === 0) return;
      e.preventDefault();
      const next =
        e.key === "ArrowUp" ? Math.min((walk ?? -1) + 1, entries.length - 1) : (walk ?? 0) - 1;
      if (next < 0) {
        setWalk(null);
        setExpression("");
      } else {
        setWalk(next);
        setExpression(entries[next].inputs.expression ?? "");
      }
    }
  };

  const press = (key: string) => {
    if (key === "AC") setExpression("");
    else if (key === "⌫") setExpression(expression.slice(0, -1));
    else if (key === "=") commit();
    else insert(key === "−" ? "-" : key);
  };

  return (
    <div className="flex flex-col gap-2">
      <p className="h-4 text-end font-mono text-xs text-muted">{previous}</p>
      <input
        ref={input}
        autoFocus
        dir="ltr"
        value={expression}
        placeholder={t("quickMath.placeholder")}
        onChange={(e) => setExpression(normalizeExpressionInput(e.target.value))}
        onKeyDown={onKeyDown}
        className="h-10 w-full rounded-md border border-line bg-surface px-3 text-end font-mono text-lg outline-none focus:border-accent"
      />
      {walk !== null && (
        <p className="text-xs text-muted">
          {t("history.position", { position: walk + 1, total: basicHistory().length })}
        </p>
      )}
      <p
        dir="ltr"
        className="text-end font-mono text-2xl font-semibold"
        data-testid="calculator-result"
      >
        {value}
      </p>
      <div className="grid grid-cols-4 gap-1.5" dir="ltr">
        {KEYS.map((key) => (
          <button
            key={key}
            type="button"
            aria-label={key === "⌫" ? t("quickMath.backspace") : key}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => press(key)}
            className={`h-10 rounded-md font-mono text-sm ${key === "0" ? "col-span-2" : ""} ${
              key === "=" ? "bg-accent text-accent-fg" : "bg-surface-2 hover:bg-line"
            }`}
          >
            {key === "⌫" ? <Delete className="mx-auto h-4 w-4" aria-hidden /> : key}
          </button>
        ))}
      </div>
    </div>
  );
}

export function FloatingCalculator() {
  const { t } = useTranslation("calculator");
  const open = useShell((s) => s.calculatorOpen);
  const setOpen = useShell((s) => s.setCalculatorOpen);
  const expanded = useShell((s) => s.calculatorExpanded);
  const setExpanded = useShell((s) => s.setCalculatorExpanded);
  const [mode, setMode] = useState<"basic" | "uom">("uom");
  const [showHistory, setShowHistory] = useState(false);
  const [history, setHistory] = useState<CalculatorEntry[]>(() => readHistory());
  const [pos, setPos] = useState({ x: window.innerWidth - 480, y: 80 });
  const box = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<Element | null>(null);
  const drag = useRef<{ dx: number; dy: number } | null>(null);

  useEffect(() => {
    if (!open) return;
    returnFocus.current = document.activeElement;
    setPos((p) => clamp(p, box.current));
    box.current?.focus();
    const onResize = () => setPos((p) => clamp(p, box.current));
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      (returnFocus.current as HTMLElement | null)?.focus?.();
    };
  }, [open]);

  if (!open) return null;

  const onPointerDown = (e: ReactPointerEvent) => {
    if ((e.target as HTMLElement).closest("button")) return;
    drag.current = { dx: e.clientX - pos.x, dy: e.clientY - pos.y };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent) => {
    if (!drag.current) return;
    setPos(clamp({ x: e.clientX - drag.current.dx, y: e.clientY - drag.current.dy }, box.current));
  };

  return (
    <div
      ref={box}
      role="dialog"
      aria-label={t("dialogLabel")}
      tabIndex={-1}
      onKeyDown={(e) => {
        if (e.key === "Escape") setOpen(false);
      }}
      style={{ left: pos.x, top: pos.y }}
      className={`fixed z-50 flex w-full max-w-[28rem] flex-col rounded-xl border border-line bg-surface shadow-2xl outline-none ${
        expanded ? "" : "max-w-[18rem]"
      }`}
    >
      <div
        className="flex cursor-move items-center gap-2 border-b border-line px-3 py-2"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={() => (drag.current = null)}
      >
        <CalculatorIcon className="h-4 w-4 text-accent" aria-hidden />
        <span className="flex-1 text-sm font-medium">{t("dialogLabel")}</span>
        <button
          type="button"
          title={t("history.button")}
          aria-label={t("history.button")}
          onClick={() => setShowHistory((v) => !v)}
          className="rounded p-1 hover:bg-surface-2"
        >
          <History className="h-4 w-4" aria-hidden />
        </button>
        <button
          type="button"
          title={expanded ? t("actions.collapse") : t("actions.expand")}
          aria-label={expanded ? t("actions.collapse") : t("actions.expand")}
          onClick={() => setExpanded(!expanded)}
          className="rounded p-1 hover:bg-surface-2"
        >
          {expanded ? (
            <Minimize2 className="h-4 w-4" aria-hidden />
          ) : (
            <Maximize2 className="h-4 w-4" aria-hidden />
          )}
        </button>
        <button
          type="button"
          title={t("actions.close")}
          aria-label={t("actions.close")}
          onClick={() => setOpen(false)}
          className="rounded p-1 hover:bg-surface-2"
        >
          <X className="h-4 w-4" aria-hidden />
        </button>
      </div>
      <div className="flex gap-1 px-3 pt-3" role="tablist">
        {(["basic", "uom"] as const).map((m) => (
          <button
            key={m}
            type="button"
            role="tab"
            aria-selected={mode === m}
            onClick={() => setMode(m)}
            className={`rounded-md px-3 py-1 text-sm ${mode === m ? "bg-accent text-accent-fg" : "hover:bg-surface-2"}`}
          >
            {t(`tabs.${m}`)}
          </button>
        ))}
      </div>
      <div className="p-3">
        {showHistory ? (
          <div className="flex flex-col gap-2">
            {history.length === 0 ? (
              <p className="text-sm text-muted">{t("history.empty")}</p>
            ) : (
              <ul className="max-h-64 overflow-y-auto text-sm">
                {history.map((entry) => (
                  <li
                    key={entry.id}
                    className="flex justify-between gap-2 border-b border-line py-1.5"
                  >
                    <span dir="ltr" className="font-mono">
                      {Object.values(entry.inputs).join(" ") || t(`tabs.${entry.mode}`)} ={" "}
                      {Object.values(entry.outputs)[0]}
                    </span>
                    <span className="shrink-0 text-xs text-muted">
                      {formatRelative(entry.timestamp)}
                    </span>
                  </li>
                ))}
              </ul>
            )}
            <button
              type="button"
              className="self-start text-sm text-danger hover:underline"
              onClick={() => {
                clearHistory();
                setHistory([]);
              }}
            >
              {t("history.clear")}
            </button>
          </div>
        ) : mode === "basic" ? (
          <BasicMode onStored={setHistory} />
        ) : (
          <SalesAssistMode onStored={setHistory} />
        )}
      </div>
    </div>
  );
}
