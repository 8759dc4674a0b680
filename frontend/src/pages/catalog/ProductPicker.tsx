// A product choice with type-ahead search over SKU and name: a text field
// that lists the best matches below it (at most fifty, so that a catalogue of
// any size renders at once); arrows move through them, Enter or a click takes
// one, Escape closes the list. A filter passes `emptyChoice` ("All products"):
// that choice heads the list and clears the value.
import { useId, useMemo, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { ProductRecord } from "./productModel";
import { buildPickerIndex, searchPickerIndex } from "./productPickerIndex";

const SHOWN = 50;

export function productChoiceLabel(p: ProductRecord): string {
  return p.sku ? `${p.name} (${p.sku})` : p.name;
}

export function ProductPicker({
  id,
  products,
  value,
  onChange,
  accept,
  disabled,
  invalid,
  placeholder,
  emptyChoice,
  "aria-label": ariaLabel,
}: {
  id?: string;
  products: readonly ProductRecord[];
  /** The chosen product's id, or "". */
  value: string;
  onChange: (id: string) => void;
  /** Which products may be offered (the chosen one shows regardless). */
  accept?: (p: ProductRecord) => boolean;
  disabled?: boolean;
  invalid?: boolean;
  placeholder?: string;
  /** A first choice that clears the value (a filter's "All products"); shown as the placeholder when nothing is chosen. */
  emptyChoice?: string;
  "aria-label"?: string;
}) {
  const { t } = useTranslation("catalog");
  const listId = useId();
  const index = useMemo(() => buildPickerIndex(products), [products]);
  const chosen = useMemo(() => products.find((p) => p.id === value), [products, value]);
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
  const choices = useMemo<(ProductRecord | null)[]>(
    () => (offerEmpty ? [null, ...matches.items] : matches.items),
    [offerEmpty, matches.items],
  );
  const current = Math.min(highlight, Math.max(0, choices.length - 1));

  const take = (p: ProductRecord | null | undefined) => {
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
        autoComplete="off"
        disabled={disabled}
        placeholder={placeholder ?? emptyChoice ?? t("picker.placeholder")}
        value={open ? query : chosen ? productChoiceLabel(chosen) : ""}
        onFocus={() => {
          if (!disabled) setQuery("");
        }}
        onBlur={() => setQuery(null)}
        onChange={(e) => {
          setQuery(e.target.value);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
        className="h-9 w-full rounded-md border border-line bg-surface px-3 text-sm outline-none focus:border-accent disabled:opacity-60 aria-[invalid=true]:border-danger"
      />
      {open && (
        <ul
          id={listId}
          role="listbox"
          className="absolute z-20 mt-1 max-h-72 w-full overflow-y-auto rounded-md border border-line bg-surface shadow-lg"
        >
          {matches.items.length === 0 && (
            <li className="px-3 py-2 text-sm text-muted">{t("picker.noMatches")}</li>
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
                <span className="truncate">{p.name}</span>
                {p.sku && <span className="ltr-field font-mono text-xs text-muted">{p.sku}</span>}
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
