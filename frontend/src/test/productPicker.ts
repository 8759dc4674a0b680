// Choosing a record in a type-ahead picker (products, customers, suppliers,
// employees, locations) the way a user does: focus the field, type part of
// the code or name, and press the first match once the list offers one (the
// records may still be on their way).
import { fireEvent, waitFor, within } from "@testing-library/react";

export async function pickRecord(field: HTMLElement, typed: string): Promise<void> {
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value: typed } });
  const first = await waitFor(() => {
    const list = document.getElementById(field.getAttribute("aria-controls") ?? "");
    if (!list) throw new Error("the picker shows no list");
    const option = within(list).queryAllByRole("option")[0];
    if (!option) throw new Error(`nothing matches "${typed}"`);
    return option;
  });
  fireEvent.mouseDown(first);
}

export const pickProduct = pickRecord;
