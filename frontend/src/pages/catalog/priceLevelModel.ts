// The rules of the price levels page that need no back end: the level form's
// checks, the slug suggested from a name, and moving a level in the order.

/** Lower-case words of letters and digits joined by single hyphens. */
export const SLUG_PATTERN = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

export interface LevelForm {
  name: string;
  slug: string;
}

export type LevelFormErrors = Partial<Record<keyof LevelForm, string>>;

/**
 * The slug a name suggests: lower case, each run of white space a hyphen,
 * every other character that is not a letter a–z, a digit or a hyphen removed.
 */
export function slugFromName(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9-]/g, "");
}

/**
 * The form's failures as catalogue keys (namespace "catalog"): a name and a
 * slug are required, the slug follows the pattern and no other level has it.
 */
export function validateLevelForm(
  form: LevelForm,
  levels: readonly { id: string; slug: string }[],
  ownId?: string,
): LevelFormErrors {
  const errors: LevelFormErrors = {};
  if (form.name.trim() === "") errors.name = "priceLevels.form.nameRequired";
  if (form.slug.trim() === "") errors.slug = "priceLevels.form.slugRequired";
  else if (!SLUG_PATTERN.test(form.slug)) errors.slug = "priceLevels.form.slugPattern";
  else if (levels.some((l) => l.id !== ownId && l.slug === form.slug))
    errors.slug = "priceLevels.form.slugTaken";
  return errors;
}

/** The ids in their new order after moving `id` to the place of `target`; unchanged when either is missing. */
export function moveLevel(ids: readonly string[], id: string, target: string): string[] {
  const from = ids.indexOf(id);
  const to = ids.indexOf(target);
  if (from < 0 || to < 0 || from === to) return [...ids];
  const next = [...ids];
  next.splice(from, 1);
  next.splice(to, 0, id);
  return next;
}

/** Search over name and slug, case-insensitive; blank shows all. */
export function matchesSearch(
  level: { name: string; slug: string; description?: string },
  search: string,
): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [level.name, level.slug, level.description ?? ""].some((text) =>
    text.toLowerCase().includes(q),
  );
}
