import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { changeLanguage } from "../i18n";
import { RecordChoice, RecordChoiceRow, type ChoosableRecord } from "./RecordChoice";

// Five thousand customers, one of them inactive, numbered as the back end numbers them.
const CUSTOMERS = Array.from({ length: 5000 }, (_, i) => ({
  id: `c${i}`,
  code: `CUS-2026-${String(i).padStart(5, "0")}`,
  name: i === 4321 ? "Faisal Builders" : `Customer ${i}`,
  status: i === 77 ? "inactive" : "active",
}));
const EMPLOYEES = [
  { id: "e1", employeeCode: "EMP-7", fullName: "Rafiq Ahmed" },
  { id: "e2", employeeCode: "EMP-8", fullName: "Sana Iqbal" },
];

const shown = (field: HTMLElement) =>
  within(document.getElementById(field.getAttribute("aria-controls")!)!)
    .queryAllByRole("option")
    .map((o) => o.textContent);

function Chooser<T extends ChoosableRecord>(props: {
  kind: "customer" | "employee";
  items: readonly T[];
  start?: string;
  accept?: (item: T) => boolean;
  error?: string;
}) {
  const [value, setValue] = useState(props.start ?? "");
  return (
    <>
      <RecordChoiceRow<T>
        id="chooser"
        label="Chosen"
        kind={props.kind}
        items={props.items}
        accept={props.accept}
        value={value}
        error={props.error}
        onChange={setValue}
      />
      <output data-testid="value">{value || "(none)"}</output>
    </>
  );
}

afterEach(async () => {
  cleanup();
  await changeLanguage("en");
});

describe("RecordChoice", () => {
  it("finds one customer among thousands by name or code and shows at most fifty", () => {
    render(<Chooser kind="customer" items={CUSTOMERS} accept={(c) => c.status === "active"} />);
    const field = screen.getByLabelText("Chosen");
    expect(field.getAttribute("placeholder")).toBe("Type a customer's name or code…");
    fireEvent.focus(field);
    expect(shown(field)).toHaveLength(50);
    expect(screen.getByText("4949 more: keep typing to narrow the list")).toBeTruthy();

    fireEvent.change(field, { target: { value: "faisal" } });
    expect(shown(field)).toEqual(["Faisal BuildersCUS-2026-04321"]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByTestId("value").textContent).toBe("c4321");
    expect((field as HTMLInputElement).value).toBe("Faisal Builders (CUS-2026-04321)");

    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "cus-2026-0007" } });
    // Code prefix: 00070..00079 without the inactive 00077.
    expect(shown(field)).toHaveLength(9);
    expect(shown(field)).not.toContain("Customer 77CUS-2026-00077");
  });

  it("keeps an inactive chosen record in the closed field and offers nothing that does not match", () => {
    render(
      <Chooser
        kind="customer"
        items={CUSTOMERS}
        start="c77"
        accept={(c) => c.status === "active"}
      />,
    );
    const field = screen.getByLabelText("Chosen") as HTMLInputElement;
    expect(field.value).toBe("Customer 77 (CUS-2026-00077)");
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "zzz" } });
    expect(screen.getByText("No customer matches")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(field.value).toBe("Customer 77 (CUS-2026-00077)");
  });

  it("reads employees by full name and employee code, and marks the field its error names", () => {
    render(<Chooser kind="employee" items={EMPLOYEES} error="Choose an employee" />);
    const field = screen.getByLabelText("Chosen");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(field.getAttribute("aria-describedby")).toBe("chooser-error");
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "emp-8" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((field as HTMLInputElement).value).toBe("Sana Iqbal (EMP-8)");
  });

  it("heads a filter's list with its clearing choice and speaks Urdu", async () => {
    await changeLanguage("ur");
    function Filter() {
      const [value, setValue] = useState("e1");
      return (
        <RecordChoice
          kind="employee"
          aria-label="filter"
          items={EMPLOYEES}
          value={value}
          emptyChoice="تمام ملازمین"
          onChange={setValue}
        />
      );
    }
    render(<Filter />);
    const field = screen.getByLabelText("filter") as HTMLInputElement;
    fireEvent.focus(field);
    expect(shown(field)[0]).toBe("تمام ملازمین");
    fireEvent.mouseDown(screen.getByRole("option", { name: "تمام ملازمین" }));
    expect(field.value).toBe("");
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "nobody" } });
    expect(screen.getByText("کوئی ملازم نہیں ملا")).toBeTruthy();
  });
});
