// Choosing a record in a type-ahead picker (products, customers, suppliers,
// employees, locations) the way a user does: focus the field, type part of
// the code or name, press the first match.
import { fireEvent, within } from "@testing-library/react";

export async function pickRecord(field: HTMLElement, typed: string): Promise<void> {
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value: typed } });
  const list = document.getElementById(field.getAttribute("aria-controls") ?? "");
  if (!list) throw new Error("the picker shows no list");
  const first = within(list).queryAllByRole("option")[0];
  if (!first) throw new Error(`nothing matches "${typed}"`);
  fireEvent.mouseDown(first);
}

export const pickProduct = pickRecord;
