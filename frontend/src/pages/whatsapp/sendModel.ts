// The send dialog's recipient rows: number normalisation (as the back end's),
// the directory of candidates and the rows after a send.

export type RecipientSource = "party" | "customer" | "supplier" | "contact" | "manual";

export interface RecipientRow {
  key: string;
  name: string;
  phone: string;
  source: RecipientSource;
  selected: boolean;
}

export type SendOutcome = "sent" | "failed";

/** The digits of the text, a leading "0" made "92"; null unless 8 to 15 digits. */
export function normaliseNumber(text: string): string | null {
  let digits = text.replace(/[^0-9]/g, "");
  if (digits.startsWith("0")) digits = `92${digits.slice(1)}`;
  return digits.length >= 8 && digits.length <= 15 ? digits : null;
}

/** Candidates in order; the first per normalised number wins, unusable phones give none. */
export function directory(
  entries: ReadonlyArray<{ name: string; phone: string; source: RecipientSource }>,
): RecipientRow[] {
  const seen = new Set<string>();
  const out: RecipientRow[] = [];
  for (const e of entries) {
    const key = normaliseNumber(e.phone);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    out.push({ key, name: e.name, phone: e.phone, source: e.source, selected: true });
  }
  return out;
}

/** Selects the row with the candidate's number, or appends the candidate selected. */
export function addRow(rows: RecipientRow[], candidate: RecipientRow): RecipientRow[] {
  if (rows.some((r) => r.key === candidate.key)) {
    return rows.map((r) => (r.key === candidate.key ? { ...r, selected: true } : r));
  }
  return [...rows, { ...candidate, selected: true }];
}

/** Candidates matching the query: by name, or by at least three digits. */
export function searchCandidates(candidates: RecipientRow[], query: string): RecipientRow[] {
  const q = query.trim().toLowerCase();
  if (!q) return candidates;
  const digits = q.replace(/[^0-9]/g, "");
  return candidates.filter(
    (c) =>
      c.name.toLowerCase().includes(q) ||
      (digits.length >= 3 &&
        (c.key.includes(digits) || c.phone.replace(/[^0-9]/g, "").includes(digits))),
  );
}

/** Rows sent to are marked; those that went out are deselected. */
export function afterSend(
  rows: RecipientRow[],
  results: ReadonlyArray<{ phone: string; sent: boolean }>,
  outcomes: Record<string, SendOutcome>,
): { rows: RecipientRow[]; outcomes: Record<string, SendOutcome>; sent: number; total: number } {
  const byPhone = new Map(results.map((r) => [r.phone, r.sent]));
  const next = { ...outcomes };
  let sent = 0;
  for (const r of results) if (r.sent) sent += 1;
  const updated = rows.map((row) => {
    if (!byPhone.has(row.phone)) return row;
    const ok = byPhone.get(row.phone) === true;
    next[row.key] = ok ? "sent" : "failed";
    return ok ? { ...row, selected: false } : row;
  });
  return { rows: updated, outcomes: next, sent, total: results.length };
}
