// Localisation: English and Urdu catalogues, one JSON file per language and
// namespace, loaded on first use; the window's "dir" and "lang" follow the
// current language.
import i18next, { type BackendModule, type ReadCallback } from "i18next";
import { initReactI18next } from "react-i18next";
import { setDisplayLanguage } from "../lib/format";

export type LanguageCode = "en" | "ur";
export const SUPPORTED_LANGUAGES: readonly LanguageCode[] = ["en", "ur"];
export const FALLBACK_LANGUAGE: LanguageCode = "en";
export const LANGUAGE_STORAGE_KEY = "ferrovane_language";
export const NAMESPACES = [
  "common",
  "auth",
  "sidebar",
  "sync",
  "calculator",
  "catalog",
  "dashboard",
  "sessions",
  "access",
  "auditLog",
  "settings",
  "parties",
  "staff",
  "inventory",
  "finance",
  "salesOrders",
  "purchasing",
  "quotations",
  "commission",
  "returns",
  "logistics",
  "reports",
  "investors",
  "loyalty",
  "printing",
] as const;
export const LANGUAGE_LABELS: Record<LanguageCode, string> = { en: "English", ur: "اردو" };

export function directionOf(code: string | undefined | null): "ltr" | "rtl" {
  return code === "ur" ? "rtl" : "ltr";
}

function storedLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The stored choice when supported, else the first supported browser language, else English. */
export function detectLanguage(): LanguageCode {
  const stored = storedLanguage();
  if (stored && (SUPPORTED_LANGUAGES as readonly string[]).includes(stored))
    return stored as LanguageCode;
  const browser =
    typeof navigator !== "undefined" ? (navigator.languages ?? [navigator.language]) : [];
  for (const lang of browser) {
    const base = (lang ?? "").toLowerCase().split("-")[0];
    if ((SUPPORTED_LANGUAGES as readonly string[]).includes(base)) return base as LanguageCode;
  }
  return FALLBACK_LANGUAGE;
}

/** True when Urdu is wanted at start: stored "ur" or an Urdu browser language. */
export function wantsUrdu(): boolean {
  if (storedLanguage() === "ur") return true;
  const lang = typeof navigator !== "undefined" ? (navigator.language ?? "") : "";
  return lang.toLowerCase().startsWith("ur");
}

let urduFontsRequested = false;
/** Requests the two Nastaliq style sheets (regular and bold) once. */
export function ensureUrduFonts(): void {
  if (urduFontsRequested) return;
  urduFontsRequested = true;
  void import("@fontsource/noto-nastaliq-urdu/400.css").catch(() => undefined);
  void import("@fontsource/noto-nastaliq-urdu/700.css").catch(() => undefined);
}

const catalogues = import.meta.glob<{ default: Record<string, unknown> }>("../locales/*/*.json");

const catalogueBackend: BackendModule = {
  type: "backend",
  init() {},
  read(language: string, namespace: string, callback: ReadCallback) {
    const load = catalogues[`../locales/${language}/${namespace}.json`];
    if (!load) {
      callback(null, {});
      return;
    }
    load().then(
      (mod) => callback(null, mod.default),
      (err: unknown) => callback(err instanceof Error ? err : new Error(String(err)), false),
    );
  },
};

export function applyDocumentLanguage(code: string): void {
  setDisplayLanguage(code);
  const root = document.documentElement;
  root.setAttribute("dir", directionOf(code));
  root.setAttribute("lang", code);
}

export async function initI18n(language: LanguageCode = detectLanguage()): Promise<typeof i18next> {
  if (!i18next.isInitialized) {
    await i18next
      .use(catalogueBackend)
      .use(initReactI18next)
      .init({
        lng: language,
        fallbackLng: FALLBACK_LANGUAGE,
        supportedLngs: [...SUPPORTED_LANGUAGES],
        ns: [...NAMESPACES],
        defaultNS: "common",
        interpolation: { escapeValue: false, skipOnVariables: false },
        returnNull: false,
        react: { useSuspense: false },
      });
    i18next.on("languageChanged", (code) => applyDocumentLanguage(code));
  }
  applyDocumentLanguage(i18next.language);
  return i18next;
}

/** Switches the window's language, remembers it and loads the Urdu faces when needed. */
export async function changeLanguage(code: LanguageCode): Promise<void> {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // Storage may be unavailable (private window); the switch still applies.
  }
  if (code === "ur") ensureUrduFonts();
  await i18next.changeLanguage(code);
}

export { i18next };
