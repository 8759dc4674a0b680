// Choosing a product in a ProductPicker the way a user does: focus the field,
// type part of the SKU or name, press the first match.
import { fireEvent, within } from "@testing-library/react";

export async function pickProduct(field: HTMLElement, typed: string): Promise<void> {
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value: typed } });
  const list = document.getElementById(field.getAttribute("aria-controls") ?? "");
  if (!list) throw new Error("the product picker shows no list");
  const first = within(list).queryAllByRole("option")[0];
  if (!first) throw new Error(`no product matches "${typed}"`);
  fireEvent.mouseDown(first);
}
