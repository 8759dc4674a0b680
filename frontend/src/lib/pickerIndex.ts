// Type-ahead search over a list of records by code and name, quick enough for
// a six-figure list: the lower-cased texts are prepared once per list, a query
// is one pass over them, and only the best few matches are kept.

export interface PickerIndex<T> {
  readonly items: readonly T[];
  readonly codes: readonly string[];
  readonly names: readonly string[];
}

/** How a picker reads a record: its code (SKU, customer code; may be empty) and its name. */
export interface PickerFields<T> {
  code: (item: T) => string | null | undefined;
  name: (item: T) => string | null | undefined;
}

/** The index of a list, in name order (compared as lower-cased text: quick for any size). */
export function buildPickerIndex<T>(items: readonly T[], fields: PickerFields<T>): PickerIndex<T> {
  const rows = items.map((item) => ({
    item,
    code: (fields.code(item) ?? "").toLowerCase(),
    name: (fields.name(item) ?? "").toLowerCase(),
  }));
  rows.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return {
    items: rows.map((r) => r.item),
    codes: rows.map((r) => r.code),
    names: rows.map((r) => r.name),
  };
}

export interface PickerMatches<T> {
  items: T[];
  /** How many records matched in all (items holds at most the limit). */
  total: number;
}

// Rank of a match, lower is better: code equal, code prefix, name prefix, a
// word of the name starting with the query, code contains, name contains.
function rankOf(code: string, name: string, q: string): number {
  if (code !== "" && code === q) return 0;
  if (code.startsWith(q)) return 1;
  if (name.startsWith(q)) return 2;
  if (name.includes(" " + q)) return 3;
  if (code.includes(q)) return 4;
  if (name.includes(q)) return 5;
  return -1;
}

/**
 * The records matching the query over code and name, best first (then in name
 * order), at most `limit`; an empty query gives the first `limit` of the list.
 * `accept` leaves records out (archived ones, the record itself).
 */
export function searchPickerIndex<T>(
  index: PickerIndex<T>,
  query: string,
  limit = 50,
  accept: (item: T) => boolean = () => true,
): PickerMatches<T> {
  const q = query.trim().toLowerCase();
  const buckets: T[][] = [[], [], [], [], [], []];
  let total = 0;
  for (let i = 0; i < index.items.length; i += 1) {
    const rank = q === "" ? 0 : rankOf(index.codes[i]!, index.names[i]!, q);
    if (rank < 0) continue;
    const item = index.items[i]!;
    if (!accept(item)) continue;
    total += 1;
    // Every better bucket already full: this one cannot make the cut.
    const bucket = buckets[rank]!;
    let ahead = 0;
    for (let r = 0; r < rank; r += 1) ahead += buckets[r]!.length;
    if (ahead + bucket.length < limit) bucket.push(item);
  }
  return { items: buckets.flat().slice(0, limit), total };
}
