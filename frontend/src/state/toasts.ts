// The toast stack (top right, newest last).
import { create } from "zustand";

export type ToastVariant = "success" | "warning" | "danger" | "info";

export interface ToastInput {
  variant: ToastVariant;
  title: string;
  description?: string;
  action?: { label: string; onClick: () => void };
  duration?: number;
  playSound?: boolean;
}

export interface Toast extends ToastInput {
  id: string;
}

export const DEFAULT_TOAST_MS = 4000;

interface ToastState {
  toasts: Toast[];
  push: (toast: ToastInput) => string;
  dismiss: (id: string) => void;
}

function newId(): string {
  const uuid =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
      ? crypto.randomUUID()
      : Math.random().toString(16).slice(2) + Date.now().toString(16);
  return `toast-${uuid}`;
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();

export const useToastStore = create<ToastState>((set, get) => ({
  toasts: [],
  push: (input) => {
    const id = newId();
    set((s) => ({ toasts: [...s.toasts, { ...input, id }] }));
    // A toast with an action stays until it is acted on or dismissed.
    const duration = input.duration ?? (input.action ? 0 : DEFAULT_TOAST_MS);
    if (duration > 0)
      timers.set(
        id,
        setTimeout(() => get().dismiss(id), duration),
      );
    return id;
  },
  dismiss: (id) => {
    const timer = timers.get(id);
    if (timer) clearTimeout(timer);
    timers.delete(id);
    set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  },
}));

export function toast(input: ToastInput): string {
  return useToastStore.getState().push(input);
}
