// The set-up form's copy in the window's session storage. The provisioning
// code and the password are never part of it.
export const WELCOME_DRAFT_KEY = "ferrovaneWelcomeSetupDraft";
export const DRAFT_FIELDS = [
  "companyName",
  "slug",
  "currencyCode",
  "timezone",
  "locale",
  "ownerFullName",
  "ownerEmail",
] as const;
export type DraftField = (typeof DRAFT_FIELDS)[number];
export type WelcomeDraft = Partial<Record<DraftField, string>>;

/** Only the text values of the known fields are taken; an unreadable copy is no copy. */
export function parseDraft(raw: string | null): WelcomeDraft {
  if (!raw) return {};
  try {
    const value = JSON.parse(raw) as unknown;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const draft: WelcomeDraft = {};
    for (const field of DRAFT_FIELDS) {
      const v = (value as Record<string, unknown>)[field];
      if (typeof v === "string") draft[field] = v;
    }
    return draft;
  } catch {
    return {};
  }
}

export function readDraft(): WelcomeDraft {
  try {
    return parseDraft(window.sessionStorage.getItem(WELCOME_DRAFT_KEY));
  } catch {
    return {};
  }
}

export function writeDraft(values: Record<string, unknown>): void {
  const draft: WelcomeDraft = {};
  for (const field of DRAFT_FIELDS) {
    const v = values[field];
    if (typeof v === "string") draft[field] = v;
  }
  try {
    window.sessionStorage.setItem(WELCOME_DRAFT_KEY, JSON.stringify(draft));
  } catch {
    // the copy is a convenience only
  }
}

export function deleteDraft(): void {
  try {
    window.sessionStorage.removeItem(WELCOME_DRAFT_KEY);
  } catch {
    // nothing to remove
  }
}
