// A choice among records (customers, suppliers, employees, locations,
// products) with type-ahead search over code and name: a text field that
// lists the best matches below it (at most fifty, so that a list of any size
// renders at once); arrows move through them, Enter or a click takes one,
// Escape closes the list. A filter passes `emptyChoice` ("All customers"):
// that choice heads the list and clears the value.
import { useId, useMemo, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { buildPickerIndex, searchPickerIndex, type PickerFields } from "../lib/pickerIndex";

const SHOWN = 50;

export interface RecordPickerProps<T extends { id: string }> {
  id?: string;
  items: readonly T[];
  /** How the records are searched: their code and name. */
  fields: PickerFields<T>;
  /** The text of the chosen record in the closed field. */
  display: (item: T) => string;
  /** The chosen record's id, or "". */
  value: string;
  onChange: (id: string) => void;
  /** Which records may be offered (the chosen one shows regardless). */
  accept?: (item: T) => boolean;
  disabled?: boolean;
  invalid?: boolean;
  placeholder?: string;
  /** A first choice that clears the value (a filter's "All ..."); shown as the placeholder when nothing is chosen. */
  emptyChoice?: string;
  /** The list's text when nothing matches. */
  noMatches?: string;
  "aria-label"?: string;
  "aria-describedby"?: string;
}

/**
 * What a kind's own picker (customers, products...) takes from its caller: the
 * picker's props without the record list and the kind's readers, which the
 * kind's picker supplies.
 */
export type RecordFieldProps<T extends { id: string }> = Omit<
  RecordPickerProps<T>,
  "items" | "fields" | "display" | "noMatches"
>;

export function RecordPicker<T extends { id: string }>({
  id,
  items,
  fields,
  display,
  value,
  onChange,
  accept,
  disabled,
  invalid,
  placeholder,
  emptyChoice,
  noMatches,
  "aria-label": ariaLabel,
  "aria-describedby": describedBy,
}: RecordPickerProps<T>) {
  const { t } = useTranslation("common");
  const listId = useId();
  const index = useMemo(() => buildPickerIndex(items, fields), [items, fields]);
  const chosen = useMemo(() => items.find((p) => p.id === value), [items, value]);
  const [query, setQuery] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const open = query !== null;
  const matches = useMemo(
    () => (open ? searchPickerIndex(index, query, SHOWN, accept) : { items: [], total: 0 }),
    [index, query, open, accept],
  );
  // The offered choices in list order: the clearing one (null) first while nothing is typed,
  // so that Enter after typing takes the best match.
  const offerEmpty = emptyChoice !== undefined && (query ?? "").trim() === "";
  const choices = useMemo<(T | null)[]>(
    () => (offerEmpty ? [null, ...matches.items] : matches.items),
    [offerEmpty, matches.items],
  );
  const current = Math.min(highlight, Math.max(0, choices.length - 1));

  const take = (p: T | null | undefined) => {
    if (p === undefined) return;
    onChange(p ? p.id : "");
    setQuery(null);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      if (!open) setQuery("");
      else setHighlight(Math.min(current + 1, choices.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight(Math.max(current - 1, 0));
    } else if (e.key === "Enter" && open) {
      e.preventDefault();
      take(choices[current]);
    } else if (e.key === "Escape" && open) {
      e.preventDefault();
      e.stopPropagation();
      setQuery(null);
    }
  };

  return (
    <div className="relative">
      <input
        id={id}
        type="text"
        role="combobox"
        aria-label={ariaLabel}
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-invalid={invalid || undefined}
        aria-describedby={describedBy}
        autoComplete="off"
        disabled={disabled}
        placeholder={placeholder ?? emptyChoice ?? t("picker.placeholder")}
        value={open ? query : chosen ? display(chosen) : ""}
        onFocus={(e) => {
          // Focused for the user as a page opens: the list waits until he types.
          if (e.currentTarget.dataset.ferrovaneQuietFocus) return;
          if (!disabled) setQuery("");
        }}
        onBlur={() => setQuery(null)}
        onChange={(e) => {
          setQuery(e.target.value);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
        className="h-10 w-full rounded-md border border-line bg-surface px-3 text-sm outline-none focus:border-accent disabled:opacity-60 aria-[invalid=true]:border-danger"
      />
      {open && (
        <ul
          id={listId}
          role="listbox"
          className="absolute z-20 mt-1 max-h-72 w-full min-w-[16rem] overflow-y-auto rounded-md border border-line bg-surface shadow-lg"
        >
          {matches.items.length === 0 && (
            <li className="px-3 py-2 text-sm text-muted">{noMatches ?? t("picker.noMatches")}</li>
          )}
          {choices.map((p, i) =>
            p === null ? (
              <li
                key=""
                role="option"
                aria-selected={value === ""}
                data-highlighted={i === current || undefined}
                onMouseDown={(e) => {
                  e.preventDefault();
                  take(null);
                }}
                onMouseEnter={() => setHighlight(i)}
                className={`cursor-pointer px-3 py-1.5 text-sm text-muted ${i === current ? "bg-surface-2" : ""}`}
              >
                {emptyChoice}
              </li>
            ) : (
              <li
                key={p.id}
                role="option"
                aria-selected={p.id === value}
                data-highlighted={i === current || undefined}
                // Taken on mouse down, before the field's blur closes the list.
                onMouseDown={(e) => {
                  e.preventDefault();
                  take(p);
                }}
                onMouseEnter={() => setHighlight(i)}
                className={`flex cursor-pointer items-center justify-between gap-2 px-3 py-1.5 text-sm ${
                  i === current ? "bg-surface-2" : ""
                }`}
              >
                <span className="truncate">{fields.name(p)}</span>
                {fields.code(p) && (
                  <span className="ltr-field font-mono text-xs text-muted">{fields.code(p)}</span>
                )}
              </li>
            ),
          )}
          {matches.total > matches.items.length && (
            <li className="px-3 py-1.5 text-xs text-muted">
              {t("picker.more", { count: matches.total - matches.items.length })}
            </li>
          )}
        </ul>
      )}
    </div>
  );
}
