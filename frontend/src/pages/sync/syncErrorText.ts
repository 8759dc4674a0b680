// What a sync refusal says to a person. The sync client records a refusal as
// "sync HTTP 422 — {body}" (or "sync server error (...): {body}"): the body's
// own message is shown when it carries one, else the caller's plain sentence.
// A text that is not a transport refusal is shown as it is.
export function readableSyncError(text: string, fallback: string): string {
  if (!/^sync\b/.test(text)) return text;
  const start = text.indexOf("{");
  if (start >= 0) {
    try {
      const body: unknown = JSON.parse(text.slice(start));
      const message = messageOf(body);
      if (message) return message;
    } catch {
      // not a JSON body: the plain sentence below
    }
  }
  return fallback;
}

function messageOf(body: unknown): string | null {
  if (!body || typeof body !== "object") return null;
  const record = body as Record<string, unknown>;
  const error = record.error;
  const candidates = [
    error && typeof error === "object" ? (error as Record<string, unknown>).message : undefined,
    record.message,
  ];
  for (const value of candidates)
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  return null;
}
