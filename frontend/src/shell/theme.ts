// Light and dark themes, kept on the body's data-theme attribute.
export const THEME_KEY = "ferrovane-theme-v2";
export type Theme = "dark" | "light";

export function storedOrSystemTheme(): Theme {
  try {
    const stored = window.localStorage.getItem(THEME_KEY);
    if (stored === "dark" || stored === "light") return stored;
  } catch {
    // fall through to the system preference
  }
  return window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light";
}

export function applyTheme(theme: Theme): void {
  document.body.setAttribute("data-theme", theme);
}

export function applyInitialTheme(): Theme {
  const theme = storedOrSystemTheme();
  applyTheme(theme);
  return theme;
}

export function saveTheme(theme: Theme): void {
  try {
    window.localStorage.setItem(THEME_KEY, theme);
  } catch {
    // the theme still applies for this window's life
  }
  applyTheme(theme);
}
