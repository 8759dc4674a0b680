// The search of a list page that filters the rows it has loaded: a row
// matches when each word of the search stands in one of its texts (a
// document number, a party's name, a branch), compared without case. An
// empty search matches every row.

/** The words of a search, lower-cased; none for an empty or blank search. */
function wordsOf(search: string): string[] {
  return search.toLocaleLowerCase().split(/\s+/u).filter(Boolean);
}

/** Whether the texts of a row hold every word of `search`. */
export function matchesSearch(
  search: string,
  texts: readonly (string | null | undefined)[],
): boolean {
  const words = wordsOf(search);
  if (words.length === 0) return true;
  const haystack = texts
    .filter((x): x is string => !!x)
    .join("\n")
    .toLocaleLowerCase();
  return words.every((w) => haystack.includes(w));
}
