import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { ProductPicker } from "./ProductPicker";
import type { ProductRecord } from "./productModel";

const product = (id: string, sku: string, name: string) => ({ id, sku, name }) as ProductRecord;
const PRODUCTS = [product("p1", "TAP-01", "Mixer tap"), product("p2", "GRT-25", "Tile grout 25kg")];

// A filter's picker: "All products" clears the choice.
function Filter({ start }: { start: string }) {
  const [value, setValue] = useState(start);
  return (
    <>
      <ProductPicker
        aria-label="Product"
        products={PRODUCTS}
        value={value}
        emptyChoice="All products"
        onChange={setValue}
      />
      <output data-testid="value">{value || "(all)"}</output>
    </>
  );
}

const options = (field: HTMLElement) =>
  within(document.getElementById(field.getAttribute("aria-controls")!)!)
    .queryAllByRole("option")
    .map((o) => o.textContent);

afterEach(cleanup);

describe("ProductPicker with a clearing choice", () => {
  it("heads an untyped list with the clearing choice, which clears the value", () => {
    render(<Filter start="p2" />);
    const field = screen.getByLabelText("Product");
    expect((field as HTMLInputElement).value).toBe("Tile grout 25kg (GRT-25)");
    fireEvent.focus(field);
    expect(options(field)).toEqual(["All products", "Mixer tapTAP-01", "Tile grout 25kgGRT-25"]);
    fireEvent.mouseDown(screen.getByRole("option", { name: "All products" }));
    expect(screen.getByTestId("value").textContent).toBe("(all)");
    expect((field as HTMLInputElement).value).toBe("");
    expect(field.getAttribute("placeholder")).toBe("All products");
  });

  it("leaves the clearing choice out once something is typed, so Enter takes the best match", () => {
    render(<Filter start="" />);
    const field = screen.getByLabelText("Product");
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "tap" } });
    expect(options(field)).toEqual(["Mixer tapTAP-01"]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByTestId("value").textContent).toBe("p1");
  });
});
